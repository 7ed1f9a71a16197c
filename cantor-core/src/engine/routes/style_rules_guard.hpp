// The style-rules guard: generate_full's last look at the voices, after the late passes and before
// humanisation. Where a note breaks a rule its style declares, the guard moves that one note to a pitch
// that breaks none of the voice-leading rules (voice_leading/) and leaves everything else alone; so too
// where a voice lies more than an octave from its neighbour or leaps nine or more. An answer that breaks
// none of these comes back unchanged.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// The rules a style declares, set from its profile and its family.
struct StyleRules {
    bool no_parallel_perfects = false;  // the profile's allowParallelPerfects is false
    // The chord styles: the last sonority has the tonic lowest when the plan ends on the tonic with a
    // voice below the melody, no phrase-final chord is a 6/4, and no chord of three or more parts is
    // hollow where a voice can take the missing tone.
    bool chord_rules = false;
    // The profile's rootPreference: where nothing else mends a phrase-final 6/4, the lowest voice may
    // leap by nine or more to the chord's root or third, as a bass does at a cadence.
    bool root_bass = false;
    // Voices placed above the melody come within the reach a voice usually keeps over it, where a move
    // breaks nothing: for a style whose fixed register leaves them far over a low melody.
    bool near_melody = false;
    // Four-part voices over a bass keep the spacing of their parts: the last resorts for a voice far over a
    // low melody do not take them out of their register, which would drop the chord an octave and back.
    bool parts_keep_spacing = false;
};

struct StyleRulesContext {
    std::vector<Note> melody;  // the melody's line (theory/melody_line)
    // Every melody note, where the line leaves out some that sound with it (none where the line is all): the
    // voices keep their side of each and strike no semitone against any.
    std::vector<Note> sounding_melody;
    // Whether the melody strikes notes beside its line (strikes_beside_line): a double stop, a note entering under
    // a held one. Only then does a voice at the top of its register keep off a minor second from them, and a
    // semitone against them weigh as one against a low melody; in a melody of one line whose notes ring on under
    // the next ones, those notes are the line going on.
    bool strikes_beside_line = false;
    // Per voice, per note: where that note may move. A voice without a list keeps to its own notes' span.
    std::vector<std::vector<VoiceRange>> note_ranges;
    std::optional<std::vector<double>> chord_roots;                       // one a melody onset
    std::optional<std::vector<std::vector<double>>> chord_pitch_classes;  // one a melody onset
    double tonic = 0.0;
    bool minor = false;                    // the key is minor: its raised leading tone keeps the dominant
    std::vector<std::size_t> phrase_ends;  // melody notes that end a phrase; the last note always does
    // For the bound against the melody: the key's scale, and per voice the side of the melody its placement
    // puts it on (Above or Below; any other side, or no entry, names none).
    std::vector<double> scale_pitch_classes;
    std::vector<Side> voice_sides;
    // Per voice, whether no mend may re-pitch it (the drone of the pedal bass); no entry: it may move.
    std::vector<bool> held_voices;
    // Per voice, per note: whether the note, of a voice placed above, stands at the top of its register with no
    // clean tone over the melody (notes_giving_way_under_melody): it may rise past its ceiling, with the voices
    // over it, or give way under the melody; no entry: none does.
    std::vector<std::vector<char>> giving_way_under;
};

// Voices that all lie on the wrong side of the melody at a note, where their side has room for them, are
// first numbered as the voices of their side are, so that the bound's moves, which keep the order they find,
// bring them over in order. Then the bound against the melody (voice_leading/melody_bound): a note off its
// side, more than two octaves over the melody or a chromatic semitone from it, under the engine's floor, or,
// under a low melody, a semitone from it in any key or (in the chord styles) off the planned chord (where the
// melody sounds notes beside its line, `sounding_melody`: the side of each, a semitone from none of them or
// the line in any key and register, and no parallel with its lowest or highest notes), moves
// (where the planned chord leaves a voice placed below no tone of its own between the floor and the melody,
// its side is over the melody: the uppermost voices give way), alone, with a partner,
// with the other voices on its side over a run of up to three chords each way around it (the smoothest
// succession that keeps the bound, where the one chord that does would make a parallel with the chords
// beside it), or a passage of it an octave; a note that cannot keep the bound stays, and its neighbours then
// take no pitch that leaps an octave away from it and back. The notes more than two octaves over the melody
// are looked at first, each after the voices placed below that lie between it and the melody (which move only
// to their side); one that has no room on its side comes within reach where it is. Then all are looked at;
// the answer is looked at again while a look moves a note, each note offered
// a bounded number of times. The bound's mends are tried up to three times, each try starting again from
// the voices as they came and weighing up to the whole budget; the style's mends then weigh up to it once
// more.
// Then, in this order: the ending's lowest note (under a melody so low that the tonic has no room under it,
// the chord's root or third where one lies free under the melody rather than its fifth), phrase-final 6/4s,
// parallel fifths and octaves,
// hollow chords, parallels once more, the spacing over an octave and the leaps of nine or more the
// earlier passes left (a leap by moving one note), the phrase-final 6/4s left, now with as many
// leaps of nine or more as the mends before saved, in a minor key a chord over the raised leading tone
// that reads as another triad than the dominant planned there (one note moves to a tone of that
// dominant), and last, where those mends left a voice leaping an octave or more away and back within a
// beat that did not as it came, one of its three notes turns the leap round (a chord a mend filled may
// fall hollow again for it). Each mend moves one note, or two where one alone does not do (three for the
// ending, and for a parallel in a stack of three voices or fewer, where a close chord leaves no room for fewer),
// to a tone of the planned chord within the note's register (for a parallel
// in such a stack also a tone the event already sounds, so the stack may move its doubling or its
// sixth to another voice), and only where no rule gets worse anywhere
// the notes sound: not the parallels (none new, whatever the style allows), crossings and unisons,
// spacing, clashes with the melody or between a non-chord tone and another part, leaps of nine or more,
// hollow chords, 6/4s, non-chord tones, nor the chord's root and third (so a Picardy third stays), and
// the chord may not come to read as another triad; the ending and a phrase-final 6/4 may leave a chord
// without its fifth and the ending may leap, a parallel may cost a chord its fifth or stand a passing
// chord on its fifth. A fault no such move mends stays. Returns the number of notes moved. Linear in the
// notes: each note is offered a bounded number of times, within the budget of moves a note (so up to four
// budgets in all: three tries of the bound's mends and the style's). A note still under the engine's floor
// then rises by octaves. A texture of more than 63 voices is left as it is.
std::size_t style_rules_guard(std::vector<Voice>& voices, const StyleRulesContext& context, const StyleRules& rules);

}  // namespace cantor::engine

// The voices' sides of the melody and the register each of their notes may move within, as the style-rules
// guard reads them: generate_full sets the guard's context from them, the guard numbers the voices on the
// wrong side first, and the corpus and bound tests read the sides to check the answers.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// The register each note of each voice may move within: the route's range for the voice widened to the
// voice's own notes (the bass voice down to the bass floor, 35 at the lowest), never over the ceiling the
// register rules give the voice at the melody note sounding there (a note already over it keeps its own
// pitch as its ceiling). Where a voice placed above (`voice_sides`, one a voice or none) lies at or under the
// melody note sounding as its note starts (or a chromatic semitone from it, in the key's `scale_pitch_classes`),
// the notes of the voices placed above that sound with it may rise to two octaves over the melody, 108 at
// most: the ceiling gives way, not the side. So too the floor, where a voice placed below lies at or over
// the melody note: the notes of the voices placed below that sound with it may sink to two octaves under
// it, 24 at the lowest. Under a low melody the floors of three or more voices placed below give way
// throughout (voice_leading/melody_bound).
// `route_ranges` has one range a voice, or none.
std::vector<std::vector<VoiceRange>> guard_note_ranges(const std::vector<Voice>& voices,
                                                       const std::vector<VoiceRange>& route_ranges,
                                                       const std::vector<Note>& melody, const AdapterBounds& bounds,
                                                       const std::vector<Side>& voice_sides = {},
                                                       std::span<const double> scale_pitch_classes = {});

// The side of the melody each of a request's voices keeps, read from the request as normalisation leaves it
// on the melody's line (normalize_on_melody_line): the voices above the melody that it counts over it, the
// rest under it; none for a request with no side, the counter melody's line and Open Thirds' octave, which
// may cross. Three voices the close stack puts over the melody (restacks_three_voices_above_melody) all keep
// over it. The corpus check reads sides here too.
std::vector<Side> melody_sides_of_voices(const OracleInput& request, std::size_t voice_count);

// The counter melody's line and Open Thirds' octave: styles whose voices may cross the melody, so that the
// guard reads no side for them and they keep the register their style gives them.
bool lines_cross_melody(StyleId style);

// Per voice, per note: whether the note, of a voice placed above (`voice_sides`, one a voice), stands at the top
// of its register with no clean tone over the melody. It starts over the line (`melody`) a minor second from a
// melody note sounding there (the line, or one beside it in `sounding`, none where the line is all or the melody
// strikes no note beside it), and the pitches over the line up to the note's ceiling (`note_ranges`, one list a
// voice) hold fewer tones of the chord planned there (`chord_pitch_classes`, one list a line note; any pitch
// where none is named), clear of a unison or a minor second with every melody note sounding and of a semitone
// in any octave from the notes beside the line, than the note and the voices placed above over it need. The
// guard lets such a note rise past its ceiling, the voices over it with it, and give way under the melody only
// where nothing over it serves. Read on the voices as the passes wrote them.
std::vector<std::vector<char>> notes_giving_way_under_melody(
    const std::vector<Voice>& voices, const std::vector<Note>& melody, const std::vector<Note>& sounding,
    const std::vector<std::vector<VoiceRange>>& note_ranges, const std::vector<Side>& voice_sides,
    const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes);

// The side each voice was placed on: melody_sides_of_voices, but for the styles whose lines may cross the
// melody the placement as asked (below, the default: every voice; both: all but the first; above: none).
std::vector<Side> placed_sides_of_voices(const OracleInput& request, std::size_t voice_count);

// The side each voice was asked for, before normalisation spreads voices a low or high melody leaves no room
// for to its other side (three placed below a low melody: one kept below, two moved over it): the notices name
// the voices so, as the user placed them.
std::vector<Side> sides_as_asked(const OracleInput& request, std::size_t voice_count);

// The passes number the voices on each side of the melody by the side they sound on: voices on the wrong
// side of it come numbered for that side, and would cross once the bound takes them over to their own, as
// its moves keep the order they find. So where all the voices placed on one side that sound at a melody note
// lie on the other (or meet the melody), they are numbered first as the voices of their side are where they
// keep it (from the melody outwards where they never do together). Where the engine's register leaves them
// no more than a third each on their side, the bound cannot take them there and they keep the order they have.
// `voice_sides` and `held_voices` as the guard's context gives them (one a voice, or fewer); a held voice
// keeps its number.
void number_wrong_side_voices(std::vector<Voice>& voices, const std::vector<Note>& melody,
                              const std::vector<Side>& voice_sides, const std::vector<bool>& held_voices);

}  // namespace cantor::engine

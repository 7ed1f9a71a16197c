// Post-generation repair: the driver that the route runners and the repair format bridge hand
// freshly generated added voices to, and its passes (slot-wise chord-aware repairs, onset-paired
// counts and repairs, side/register/order repair, parallel, leap and chord-completion repairs).
// Every pass works on a copy, changes note pitches only (leap recovery also sorts notes by
// start), reports no counts and raises no errors.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/repair/onset_map.hpp"
#include "engine/theory/chord_at_time.hpp"
#include "engine/records/style_profile.hpp"

namespace cantor::engine {

// ---------------------------------------------------------------------------------------------
// Records

// The harmonic input of the chord-aware passes. With `enabled` false or `chords` absent those
// passes change nothing; of each chord state only `chord` and `position` are read.
struct RepairChordContext {
    bool enabled = false;
    double tonic = 0;
    std::optional<std::vector<ChordState>> chords;
};

// Limits of the voice-pair spacing repair, in semitones (defaults 2 and 24).
struct PairSpacingLimits {
    std::optional<double> minimum;
    std::optional<double> maximum;
};

// Settings of one driver call; every field is optional and filled by the caller.
struct RepairSettings {
    std::optional<double> pitchCeiling;     // highest pitch any pass may write; 96 when absent
    std::optional<double> aboveVoiceCount;  // added voices above the melody for side both
    std::optional<StyleProfile> styleProfile;
    std::optional<RepairChordContext> closingChordContext;  // its presence enables the closing stages
    std::optional<RepairChordContext> chordContext;         // for the non-chord-tone and unison passes
    std::optional<RepairChordContext> plannedChords;        // the plan, for the move rules' chord tones only
    std::optional<std::string> spacingMode;                 // drop-voicing mode; "close" when absent
    std::optional<PairSpacingLimits> pairSpacingLimits;
};

// Switches and limits of the chord-tone and clash repair.
struct ClashRepairOptions {
    std::optional<double> lowPairLimit;   // 55 when absent
    std::optional<double> highPairLimit;  // 60 when absent
    std::optional<std::vector<double>> allowedPitchClasses;
    bool avoidMelodyWholeTone = false;
    bool avoidMelodySemitone = false;
    bool avoidLowWholeTonePairs = false;
    bool avoidHighWholeTonePairs = false;
    bool requireChordTones = false;
};

// One entry of the chord table of the chord-aware passes: a chord position and its pitch classes.
struct ChordTableEntry {
    double position = 0;
    std::vector<double> pitchClasses;
};
using ChordTable = std::vector<ChordTableEntry>;

// What a repair move keeps to, for a profile that forbids parallel perfects: the moved note makes
// no parallel fifth or octave with any other part (added voice or melody) into it or out of it,
// and where `chords` is given a chord tone in force is preferred among the admitted pitches (leap
// recovery leaves a chord tone rather than trade it for a passing tone). The default rules leave
// every pass as it was.
struct RepairMoveRules {
    bool forbidParallels = false;
    const ChordTable* chords = nullptr;
};

// The melody and the added voices indexed by sounding time, to test repair moves against. Borrows
// both lists: pitches may change while it is in use, note times and the lists themselves may not.
// Each voice's notes are taken in start order.
class RepairParts {
public:
    RepairParts(const std::vector<Note>& melody, const std::vector<Voice>& voices);

    // Whether note k of voice v, sounding c instead, moves in parallel fifths or octaves with
    // another part from what sounds just before it, or into the voice's next note.
    bool makes_parallel(std::size_t v, std::size_t k, double c) const;

private:
    std::optional<double> pitch_at(std::size_t part, double t) const;  // part 0 is the melody

    const std::vector<Voice>& voices_;
    std::vector<SoundingNoteIndex> parts_;
};

// ---------------------------------------------------------------------------------------------
// Driver

// Runs the repair sequence over the added voices: up to five iterations measured by the crossing
// and parallel-perfect counts, the closing stages when `closingChordContext` is present, then the
// chord passes when `chordContext` is enabled. Returns the voices in the same order and labels.
std::vector<Voice> post_generation_repair(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                          Side side, const RepairSettings& settings,
                                          const std::optional<std::vector<double>>& allowedPitchClasses);

// ---------------------------------------------------------------------------------------------
// Stages of the driver that compare the added voices with the melody as one more stack member.

// The melody as voice "melody" stacked with the voices: [voices..., melody] for side "above",
// [melody, voices...] otherwise. Gives the stack and the stack index of the first added voice.
std::pair<std::vector<Voice>, std::size_t> stack_melody_with_voices(const std::vector<Note>& melody,
                                                                    const std::vector<Voice>& voices,
                                                                    Side side);

// Neighbours in the melody stack that overlap between consecutive onsets are moved by octaves
// (never below 24, never above `ceiling`); the melody never moves.
std::vector<Voice> repair_voice_overlaps(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                         Side side, double ceiling);

// The same on the half-beat grid: the offending note takes its neighbour's earlier pitch unless
// that is a leap of more than 12 from its own previous note.
std::vector<Voice> repair_grid_overlaps(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                        Side side);

// Leaps of more than an octave inside a voice are shrunk by octave transposition, keeping the
// voice on its side of a sounding melody note.
std::vector<Voice> smooth_wide_leaps(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                     Side side, double ceiling);

// Two voices a semitone apart at a shared onset end a whole tone apart (the lower one moves down).
std::vector<Voice> widen_semitone_pairs(const std::vector<Voice>& voices);

// ---------------------------------------------------------------------------------------------
// Slot-wise chord-aware passes (slot s = note s of every voice, slot time = voice 0's note start).

// Chord positions to pitch classes; a later state at an equal position replaces the entry in place.
ChordTable build_chord_table(const RepairChordContext& context);

// The chord in force at `t`: the entry with the latest position not later than t + 0.01.
std::optional<std::vector<double>> chord_pitch_classes_at(const ChordTable& table, double t);

// The last melody onset when the melody ends on the tonic, and the tones of the chord planned there
// when it is rooted on the tonic: what an added voice may step to where the piece ends.
struct TonicEndingChord {
    double onset = 0.0;
    std::vector<double> tones;
};

// The ending chord of a plan (chords at their positions, as build_chord_table gives them), or
// nothing when the melody ends off the tonic or the chord there is not rooted on it.
std::optional<TonicEndingChord> tonic_ending_chord(const std::vector<Note>& melody, const ChordTable& chords,
                                                   double tonic);

// Builds a chord table as build_chord_table does (a later entry at an equal position replaces the
// earlier in place), finding the equal position by look-up rather than by a walk of the table.
class ChordTableBuilder {
public:
    void add(double position, std::vector<double> pitchClasses);
    ChordTable take() { return std::move(table_); }

private:
    ChordTable table_;
    std::map<double, std::size_t> entryAt_;  // NaN positions equal nothing and stay out
};

// chord_pitch_classes_at for every slot of a pass, with the same answers, through a bisecting index
// of the positions. Borrows the table.
class ChordTableIndex {
public:
    explicit ChordTableIndex(const ChordTable& table);
    const std::vector<double>* at(double t) const;

private:
    const ChordTable& table_;
    LatestStartedIndex byPosition_;
};

// Pitch of the first melody note with start <= t < start + duration.
std::optional<double> sounding_melody_pitch(const std::vector<Note>& melody, double t);
std::optional<double> sounding_melody_pitch(const SoundingNoteIndex& melody, double t);

// Whether pitch `candidate` of voice `voiceIndex` lies on its side of melody pitch `melodyPitch`
// ("both": voices below the above count, 1 when absent, go above). Other sides admit everything.
bool side_admits_pitch(Side side, std::optional<double> aboveCount, double voiceIndex,
                       double candidate, double melodyPitch);

// Moves the later voice of two voices in exact unison onto a nearby chord tone.
std::vector<Voice> repair_voice_unisons(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                        const RepairChordContext& context, Side side,
                                        std::optional<double> aboveCount, double highestPitch,
                                        const RepairMoveRules& rules = {});

// Moves a voice out of a semitone or major-seventh clash with the melody or another voice by at
// most a whole tone, within 24..96.
std::vector<Voice> repair_melody_semitone_clashes(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                                  const std::optional<std::vector<double>>& allowedPitchClasses,
                                                  const RepairMoveRules& rules = {});

// Moves a voice a tritone from the sounding melody onto a nearby consonant chord tone.
std::vector<Voice> repair_harsh_melody_intervals(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                                 const RepairChordContext& context, Side side,
                                                 std::optional<double> aboveCount, const RepairMoveRules& rules = {});

// Moves a voice outside the chord in force onto a chord tone at most a whole tone away.
std::vector<Voice> repair_non_chord_tones(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                          const RepairChordContext& context, Side side,
                                          std::optional<double> aboveCount, double highestPitch,
                                          const RepairMoveRules& rules = {});

// Snaps each pitch class outside `allowed` to the nearest allowed class (a move down wins a tie).
std::vector<double> snap_to_allowed_pitch_classes(const std::vector<double>& pitchClasses,
                                                  const std::vector<double>& allowed);

// Re-voices notes that break one of the switched-on rules onto the nearest admitted chord tone
// (offsets up to an octave, downward first), in at most three sweeps.
std::vector<Voice> repair_chord_tones_and_clashes(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                                  const RepairChordContext& context, Side side,
                                                  std::optional<double> aboveCount, const ClashRepairOptions& options,
                                                  const RepairMoveRules& rules = {});

// ---------------------------------------------------------------------------------------------
// Onset-paired counts and repairs.

std::vector<OnsetNoteMap> voice_onset_note_maps(const std::vector<Voice>& voices);
// An index of each voice's note starts; it reads the notes, which must outlive it and keep their starts.
std::vector<NoteStartIndex> voice_note_start_indexes(const std::vector<Voice>& voices);

// Parallel unisons, octaves and fifths (compound included) between the melody and each voice and
// between every pair of voices, pairing notes by equal onsets.
std::uint64_t count_onset_parallel_perfects(const std::vector<Voice>& voices, const std::vector<Note>& melody);

// How often two voices stand in the reverse of the order they had at their first shared onset.
std::uint64_t count_onset_crossings(const std::vector<Voice>& voices);

// Splits voices closer than the minimum by an octave and brings voices further than the maximum
// an octave closer, pair by pair at shared onsets.
std::vector<Voice> repair_pair_spacing(const std::vector<Voice>& voices, const std::optional<PairSpacingLimits>& limits);

// Where the melody and every voice move the same way, one voice holds or steps against the melody;
// not into the `ending` chord's onset.
std::vector<Voice> repair_lockstep_motion(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                          const std::optional<std::vector<double>>& allowedPitchClasses,
                                          Side side, double highestPitch,
                                          const std::optional<TonicEndingChord>& ending = std::nullopt);

// Removes parallel perfects against the melody, then between voice pairs, one note per position.
std::vector<Voice> repair_parallel_perfects(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                            const std::vector<double>& allowedPitchClasses, Side side,
                                            const std::optional<std::vector<double>>& preferredIntervalClasses,
                                            double ceiling, const RepairMoveRules& rules = {});

// ---------------------------------------------------------------------------------------------
// Side, register and order.

enum class SideDirection { Below, Above };

// The lowest-register fold: a walked value outside [24, ceiling] is brought back into it by octaves
// of the note's own pitch class `pitch`, or pinned to 24 or the ceiling when no such pitch fits.
double fold_into_register(double walked, double pitch, double ceiling);

// The pitch nearest `current` at least a whole tone on the given side of `melodyPitch`, within
// 24..ceiling, from the allowed classes (chromatic when none); ties go to the one generated first.
std::optional<double> nearest_side_pitch(const std::vector<double>& allowedPitchClasses, double melodyPitch,
                                         double current, SideDirection direction, double ceiling);

// Restores the pitch order of one group of voices (indices ascending) at exactly shared starts.
void repair_voice_order(std::vector<Voice>& voices, const std::vector<std::size_t>& group, bool descending,
                        double ceiling);

// Puts wrongly placed notes back on their side of the melody, restores the order within each side
// (at most five sweeps) and shrinks leaps of more than an octave.
std::vector<Voice> repair_side_and_register(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                            Side side, std::optional<double> aboveCount,
                                            const std::optional<std::vector<double>>& allowedPitchClasses,
                                            double ceiling);

// ---------------------------------------------------------------------------------------------
// Leaps and chord completion.

// A leap of more than 7 not answered by a step back moves the next note 1 to 3 semitones back; a
// note sounding with the `ending` chord's onset only to a tone of that chord. Sorts each voice of
// three or more notes by start (stable).
std::vector<Voice> repair_leap_recovery(const std::vector<Voice>& voices,
                                        const std::optional<std::vector<double>>& allowedPitchClasses,
                                        const std::optional<std::vector<Note>>& melody,
                                        const std::optional<std::vector<double>>& preferredIntervalClasses,
                                        double ceiling, const RepairMoveRules& rules = {},
                                        const std::optional<TonicEndingChord>& ending = std::nullopt);

// Where the root, third or seventh of a chord sounds nowhere at its position, a doubled tone moves
// to the nearest pitch of the missing class, without crossing another voice and staying on its
// side of a melody note that starts there.
std::vector<Voice> complete_chord_tones(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                        const RepairChordContext& context, double ceiling);

}  // namespace cantor::engine

// Operations on a planned harmonic skeleton: the ending resolution (tonic under a final tonic
// note, dominant before it), the beat-wise consolidation of a per-note plan with its come-home
// choice, the user's pinned chords, and the per-thread final-note chord memo that generate-full
// clears at its start and takes out later in the same request. Called by the planners and the
// generation pipeline.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// ---- Small chord operations ------------------------------------------------------------------

// Pitch class of the numeral's first chord tone (of the tonic when the chord had none).
double chord_root_pitch_class(std::string_view numeral, double tonic);

// "root", "third", "fifth", "seventh" for entry 0..3 of the chord's classes (first match),
// "nonChord" otherwise; the class is reduced by one fmod 12 first.
std::string_view chord_tone_role(double pitch_class_value, const std::vector<double>& chord_pitch_classes);

// The seventh form of a triad numeral ("I" -> "IMaj7", "V" -> "V7", "ii°" -> "iiø7"); any other
// text maps to itself.
std::string_view seventh_extension(std::string_view numeral);

// The seventh form when extensions are on, the numeral holds no "7" and the scale covers the
// seventh chord; otherwise the numeral itself.
std::string extend_to_seventh(std::string_view numeral, bool use_extensions, double tonic,
                              const std::vector<double>& scale_pitch_classes);

// Index of the note with the greatest start below reference.start - 1e-6 (the later one of equal
// starts), or nothing.
std::optional<size_t> latest_note_before(const std::vector<Note>& melody, const Note& reference);

// When the melody ends on the tonic: the state under the last melody note's onset becomes the tonic
// chord, the one before it the dominant where the approach note allows, and every later state (under
// the held last note) not rooted on the tonic takes the final state's chord. In place; never fails.
void resolve_skeleton_ending(std::vector<ChordState>& skeleton, const std::vector<Note>& melody,
                             const std::vector<double>& scale_pitch_classes, bool minor_key, bool skip,
                             bool use_extensions);

// ---- Beat-wise consolidation and the come-home choice ------------------------------------------

struct CadenceSettings {
    std::vector<double> scalePitchClasses;
    bool comeHome = true;
    bool minor = false;
};

// Whether a stretch of harmony becomes the tonic chord: a locked chord always stands; a stretch
// whose strongest melody class is in the tonic triad at the first or last key goes home; a middle
// stretch whose strongest class is the tonic or the key's third goes home when its chord holds two
// tonic-triad tones and is not rooted on the tonic.
std::string come_home_chord(std::string_view chosen, std::optional<std::string_view> locked,
                            std::optional<double> strongest, double key, double first_key, double last_key,
                            double tonic, bool minor, const std::vector<double>& scale_pitch_classes);

// 0, 1, 2 for the chord's first three classes, 3 otherwise (a seventh counts 3).
int chord_tone_order(double pitch_class_value, std::string_view chord, double tonic);

// One chord per beat (the longest sounding; a locked chord wins), short runs folded into a
// neighbour the melody also fits, ends pulled home; same length and order as the input.
std::vector<ChordState> consolidate_chords_by_beat(const std::vector<ChordState>& states,
                                                   const std::vector<Note>& sorted_melody, double tonic,
                                                   double bar_length, const CadenceSettings& cadence);

// ---- Pinned chords ---------------------------------------------------------------------------

// Locks each pinned chord onto the last state at or before its position (later pins win). A pin
// whose text names no chord of the engine's numeral vocabulary is refused before anything changes.
Status apply_pinned_chords(std::vector<ChordState>& skeleton, const std::vector<PinnedSkeletonChord>& pinned);

// ---- Final-note chord memo (one cell per thread) ------------------------------------------------

struct ChordMemo {
    std::vector<int> pitchClasses;
    std::string quality;
    int root = 0;
    int tonic = 0;
    bool operator==(const ChordMemo&) const = default;
};

void reset_chord_memo();
void store_chord_memo(std::optional<ChordMemo> memo);
std::optional<ChordMemo> take_chord_memo();

}  // namespace cantor::engine

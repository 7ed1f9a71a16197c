// What sounds at one instant: the register-blind chord-symbol recognizer (the same computation as
// the UI's chord labeller) and the full reading of one onset of a harmonised melody. Read by the
// sonority report, the chord alternatives, the skeleton planners' vertical scores, the
// counterpoint policy and several adapter stages.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/chord_alternative_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// One chord template of the recognizer, in search order.
struct ChordSetTemplate {
    std::string_view quality;
    std::string_view suffix;
    std::vector<double> intervals;
};

// The ten templates in search order (dominant7 first, power last).
const std::vector<ChordSetTemplate>& chord_set_templates();

struct RecognizedChord {
    double rootPitchClass = 0.0;
    std::string rootName;
    std::string quality;
    std::string symbol;
    std::vector<double> pitchClasses;
    std::vector<double> matchedPitchClasses;
    std::vector<double> missingPitchClasses;
    std::vector<double> extraPitchClasses;
    double confidence = 0.0;
};

struct SonorityReadingInput {
    std::optional<double> plannedRoot;
    std::vector<double> harmonyPitches;
    std::vector<double> scalePitchClasses;
    std::optional<std::vector<double>> plannedPitchClasses;
    std::optional<std::string> plannedQuality;
    double melodyPitch = 0.0;
    std::optional<bool> carriedFlag;
};

struct SonorityNote {
    std::string role;  // "melody" or "harmony"
    double index = 0.0;  // -1 for the melody note
    double pitch = 0.0;
    double pitchClass = 0.0;
    double intervalAboveMelody = 0.0;
    double melodyMinusPitch = 0.0;
    bool belowMelody = false;
    bool chordTone = false;
    bool inScale = false;
    bool clashesWithMelody = false;
    bool nonChordClash = false;
    bool closeBelowMelody = false;
};

// One per unordered pair of sounding notes, except that the notes of one role at one pitch (voices
// doubling a pitch) pair up as one: `count` says how many note pairs the record stands for, and
// the doubled notes, which make no interval with each other, are not paired among themselves.
struct SonorityPair {
    std::string lowRole;
    std::string highRole;
    double lowIndex = 0.0;
    double lowPitch = 0.0;
    double highIndex = 0.0;
    double highPitch = 0.0;
    double span = 0.0;
    double intervalClass = 0.0;
    bool melodyInvolved = false;
    bool bothHarmony = false;
    bool secondOrSeventh = false;
    bool severe = false;
    bool mud = false;
    double count = 1.0;
};

struct SonorityReading {
    std::optional<double> plannedRoot;
    std::vector<double> chordTonePitchClasses;
    std::optional<std::string> plannedQuality;
    std::vector<double> scalePitchClasses;
    std::vector<SonorityNote> harmonyNotes;
    std::vector<SonorityNote> notes;  // melody first, then the harmony notes
    std::vector<SonorityPair> pairs;
    std::vector<double> soundingPitchClasses;
    std::optional<RecognizedChord> recognizedChord;
    double melodyPitch = 0.0;
    double melodyPitchClass = 0.0;
    double nonChordClashCount = 0.0;
    double nonChordCloseBelowCount = 0.0;
    double clashPairCount = 0.0;
    double severePairCount = 0.0;
    double mudPairCount = 0.0;
    bool melodyInScale = false;
    std::optional<bool> carriedFlag;
};

// Root name of a pitch class ("C" .. "B", sharps only); "undefined" unless it is a whole
// number from 0 to 11.
std::string chord_root_name(double pitch_class);

// Names the set of sounding pitches (or classes; order, register and doubling ignored).
// Absent when nothing sounds or no template matches at least min(2, template size) classes.
// Ties keep the lower root and the earlier template unless the confidence is strictly higher.
// Throws "finite pcs" when a pitch is NaN.
std::optional<RecognizedChord> recognize_chord_set(const std::vector<double>& sounding,
                                                   const std::vector<double>& expected);

// The full reading of one onset; always answers (throws "finite pcs" on NaN pitches). Its pairs
// grow with the distinct pitches, not the notes: a hundred voices on one pitch read as one.
// This is the engine's one reading of a vertical: every stage that classifies what sounds at an
// onset calls it.
SonorityReading read_vertical_sonority(const SonorityReadingInput& input);

// ---- Chord alternatives ----------------------------------------------------------------------

// "adventurous" for add-richness, gospel and quartal presets, "moderate" for basic triads, close
// harmony and smooth pop, "conservative" for anything else.
std::string_view preset_creativity_mode(StyleId preset);

// The candidate's distinct pitch classes, ascending, that also occur among the current tones.
std::vector<double> pitch_class_overlap(const std::vector<double>& candidate, const std::vector<double>& current);

// Related numerals of the current chord at the preset's creativity, each named and compared with
// the current chord, in table order; at most maxSuggestions items (3 when absent, at least 1).
std::vector<ChordAlternative> compute_chord_alternatives(const PresetChordAlternativeInput& input);

}  // namespace cantor::engine

// The counterpoint policy: judges one slot of the "counterpoint" style (a melody note and the added
// pitches against it) from its vertical reading. It never changes a note. The single-voice
// generator, the skeleton planners' vertical scores and the counterpoint clean-ups call it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/style_identity.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"

namespace cantor::engine {

// The policy reads the engine's one reading of a vertical (read_vertical_sonority): chord_known is
// plannedRoot being present, root_pc *plannedRoot, chord_pcs chordTonePitchClasses, voices
// harmonyNotes, sounding_pcs soundingPitchClasses, named_chord recognizedChord (fit = confidence),
// key_is_minor carriedFlag.
using VerticalAssessment = SonorityReading;

struct ChordThirdSounding {
    bool found = false;
    double third_pc = 0.0;  // meaningful only when found
};

struct ChordIdentityFlags {
    bool weak_identity = false;
    bool reads_as_other_chord = false;
};

struct CounterpointPolicyContext {
    StyleId style = StyleId::None;
    Side side = Side::None;
    double voice_count = 0.0;
    bool strict = false;
};

struct CounterpointPolicyFinding {
    std::string code;
    std::string severity;  // "error" or "warning"
    double voice_index = 0.0;
};

struct CounterpointPolicyResult {
    std::vector<CounterpointPolicyFinding> findings;
    double score = 0.0;
};

struct CounterpointPairClass {
    std::vector<std::string> codes;
    bool flagged = false;
    unsigned chord_tone_voices = 0;
    bool chord_known = false;
    unsigned identity_tones = 0;
    unsigned unsupported_dissonances = 0;
    bool melody_chord_tone = false;
    bool root_sounded = false;
    bool third_sounded = false;
    bool reads_as_other_chord = false;
};

// The sounding third of the chord on `root` (or the tone standing in for it in a suspended chord):
// found exactly when root + 2, 3, 4 or 5 sounds; the quality (case-blind) picks which one comes back
// when several do, else 4, 3, 2, 5 are tried in that order. Not found without a root.
ChordThirdSounding chord_third_sounding(std::optional<double> root, const std::optional<std::string>& quality,
                                        const std::vector<double>& pitches);

// (weak identity: neither root nor third sounds, or a low voice hugs the melody while the vertical
// reads as another chord; reads as another chord: the named chord has fit >= 2/3 and another root).
ChordIdentityFlags chord_identity_flags(const VerticalAssessment& assessment);

// Judges the first added voice below the melody; only for style "counterpoint", side "below" and
// one voice (anything else, or no voice, gives no findings and score 0, exactly like a clean
// judgement). Findings come in the order raised; the score can be positive.
CounterpointPolicyResult evaluate_counterpoint_policy(const VerticalAssessment& assessment,
                                                      const CounterpointPolicyContext& context);

// Classifies the added voices above the melody in one slot: codes and flags, no score.
CounterpointPairClass classify_counterpoint_pair(const VerticalAssessment& assessment, bool strong_beat);

}  // namespace cantor::engine

// Tier 1 of the generation pipeline: key and cadence analysis, the choice and run of a skeleton
// planner, the ending settled under a final tonic, and the melody facts later stages read (tension
// curve, register segments, chromatic ratio, range statistics), with the report that reaches the run
// metadata. plan_pipeline calls tier1_orchestrator once per request.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/theory/melody_analysis.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/record_json.hpp"

namespace cantor::engine {

// Skeleton settings derived from the request; every field is optional.
struct SkeletonSettings {
    std::optional<double> beatsPerChord;
    std::optional<std::string> density;
    std::optional<std::string> plannerMode;
    std::optional<std::string> realizationAwareSubstitutionIntensity;
    std::optional<bool> useExtensions;
    std::optional<bool> picardyThird;
    std::optional<bool> penalizeAlternateRootImplication;
    std::optional<bool> useRealizationAwareSubstitutions;
};

struct MelodyStats {
    double lowest = 60.0;
    double highest = 72.0;
    double median = 66.0;
    double range = 12.0;
    double mostCommonOctave = 4.0;
};

struct Tier1Report {
    std::string plannerMode;
    std::string phraseDetectionMethod;
    Json plannerDiagnostics;
    double phraseDetectionConfidence = 0.0;
    bool phraseModelLoaded = false;
};

struct Tier1Result {
    KeyAnalysis analysis;
    std::vector<PhraseBoundary> phrases;
    HarmonicSkeleton skeleton;
    std::vector<double> tensionCurve;  // one value per beat
    std::vector<MelodyRegisterSegment> registerSegments;
    Tier1Report report;
    double chromaticRatio = 0.0;
    MelodyStats melodyStats;
};

// Fails only when a planner refuses the melody (too many slots). `melody_lowest`: no voice will lie
// below the melody, so that it sounds each chord's lowest note. `struck_beside`: the melody's notes struck
// with a note of its line (`input`'s melody) beside it, which the melody-aligned plan keeps a semitone from
// no chord's root.
Result<Tier1Result> tier1_orchestrator(const OracleInput& input, const SkeletonSettings& settings,
                                       const std::vector<PhraseBoundary>& phrases,
                                       const RecordedPhraseDetection& detection, bool melody_lowest,
                                       const std::vector<Note>& struck_beside = {});

// (base, middle, peak, end) levels of the tension curve for a style word.
struct StyleTensionProfile {
    double base, middle, peak, end;
};
StyleTensionProfile style_tension_profile(const std::string& style);

// Per-beat tension, one value for each beat b with b < the melody's end.
std::vector<double> phrase_tension_curve(const std::vector<Note>& melody, const std::vector<PhraseBoundary>& phrases,
                                         const std::string& style, std::optional<double> intensity = std::nullopt);
std::vector<double> single_arc_tension_curve(double totalBeats, const std::string& style);

MelodyStats melody_stats(const std::vector<Note>& melody);

Tier1Report build_tier1_report(const std::string& plannerMode, const RecordedPhraseDetection& detection,
                               double phraseCount, double cadenceCount, double chordCount, double tensionCount);

}  // namespace cantor::engine

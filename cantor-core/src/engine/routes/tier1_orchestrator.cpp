/*
 * Runs the tier in a fixed order: the key and cadence analysis comes first, because the
 * phrase-sequence planner and the settling of the ending both read it; then input.skeletonMode
 * picks one of two planners. The tension curve, register segments, chromatic ratio and melody
 * statistics are computed from the melody itself, not from the skeleton. The report is built last,
 * since it counts the cadences, chords and tension points the earlier steps produced. The helpers
 * keep no shared state: each works from its arguments and returns a fresh value.
 */
#include "engine/routes/tier1_orchestrator.hpp"

#include <algorithm>
#include <cmath>

#include "engine/skeleton/harmonic_skeleton.hpp"
#include "engine/theory/melody_analysis.hpp"
#include "engine/skeleton/skeleton_planner.hpp"
#include "jsmath/jsmath.hpp"

namespace cantor::engine {
namespace {

// A NaN passes through both comparisons unchanged, so callers must keep a zero span out of their
// divisions.
double clamp01(double x) { return std::min(std::max(x, 0.0), 1.0); }

// Read only for the melody-aligned plan, where it sets config.finalNoteChord; a style not listed
// gets false.
bool final_note_chord_style(StyleId style) {
    return style_in(style, {StyleId::BasicTriads, StyleId::CloseHarmony, StyleId::FourPartSatb, StyleId::GospelVoicings,
                            StyleId::QuartalVoicings, StyleId::SmoothPopChords});
}

}  // namespace

// The match is exact and case-sensitive; any other word gets the last row.
StyleTensionProfile style_tension_profile(const std::string& style) {
    if (style == "jazz") return {0.3, 0.6, 0.9, 0.3};
    if (style == "gospel") return {0.3, 0.5, 0.7, 0.7};
    if (style == "classical") return {0.1, 0.4, 0.7, 1.0};
    return {0.2, 0.4, 0.5, 0.5};
}

std::vector<double> phrase_tension_curve(const std::vector<Note>& melody, const std::vector<PhraseBoundary>& phrases,
                                         const std::string& style, std::optional<double> intensity) {
    std::vector<double> curve;
    if (melody.empty()) return curve;
    // The last note in the list sets the end, even if an earlier one rings longer.
    const double total = melody.back().start + melody.back().duration;
    std::vector<PhraseBoundary> boundaries = phrases;
    if (boundaries.empty()) boundaries.push_back(PhraseBoundary{0.0, 0.0, "strong"});
    const StyleTensionProfile profile = style_tension_profile(style);
    const double a = (profile.middle + profile.base) * 0.5;
    // Intensity 0 halves the swing around a, and 1 keeps it whole; leaving it out equals 0.5.
    const double k = intensity ? 0.5 + *intensity * 0.5 : 0.75;
    for (double b = 0.0; b < total; b += 1.0) {
        std::size_t j = 0;
        // The last boundary at or before the beat wins, so the boundaries must come in ascending
        // order. A beat before the first boundary keeps j = 0 and gets a negative u, far down the
        // bell's left side.
        for (std::size_t i = 0; i < boundaries.size(); ++i) {
            if (boundaries[i].position <= b) j = i;
        }
        const double s = boundaries[j].position;
        const double e = j + 1 < boundaries.size() ? boundaries[j + 1].position : total;
        // The test keeps a phrase of no length from dividing by zero.
        const double u = e == s ? 0.0 : (b - s) / (e - s);
        const double v = (u - 0.65) / 0.3;
        const double w = js_exp(-(v * v));
        double x = (w * (profile.peak - profile.base) + profile.base - a) * k + a;
        // The tail fades from c = 0 at u = 0.8, so the curve does not jump where the fade begins.
        // The last phrase sinks all the way towards half the base, while an inner phrase goes only
        // 70% of the way to the base and so keeps some tension for the phrase that follows.
        if (u > 0.8) {
            const double c = (u - 0.8) / 0.2;
            if (j + 1 == boundaries.size()) {
                x = c * (0.5 * profile.base) + (1.0 - c) * x;
            } else {
                const double c2 = 0.7 * c;
                x = x * (1.0 - c2) + c2 * profile.base;
            }
        }
        curve.push_back(clamp01(x));
    }
    return curve;
}

// One bell over the whole melody, peaking at 65% of its length. It has its own high and low levels
// instead of those of style_tension_profile: gospel runs from about 0.4 to 0.9 here, against a
// base of 0.3 and a peak of 0.7 there.
std::vector<double> single_arc_tension_curve(double total, const std::string& style) {
    std::vector<double> curve;
    if (total == 0.0) return curve;
    double high = 0.5, low = 0.2;
    if (style == "jazz") high = 0.9, low = 0.3;
    else if (style == "gospel") high = 0.9, low = 0.4;
    else if (style == "classical") high = 0.7, low = 0.1;
    for (double b = 0.0; b < total; b += 1.0) {
        const double d = (b / total - 0.65) / 0.3;
        curve.push_back(clamp01(js_exp(-(d * d)) * (high - low) + low));
    }
    return curve;
}

// An empty melody returns the defaults declared in MelodyStats, not zeros.
MelodyStats melody_stats(const std::vector<Note>& melody) {
    MelodyStats stats;
    if (melody.empty()) return stats;
    std::vector<double> pitches;
    for (const auto& n : melody) pitches.push_back(n.pitch);
    std::vector<double> sorted = pitches;
    std::sort(sorted.begin(), sorted.end());
    stats.lowest = sorted.front();
    stats.highest = sorted.back();
    stats.range = stats.highest - stats.lowest;
    const std::size_t n = sorted.size();
    // With an even count the mean of the two middle pitches is floored, so 60 and 63 give 61.
    stats.median = n % 2 == 1 ? sorted[n / 2] : std::floor((sorted[n / 2 - 1] + sorted[n / 2]) * 0.5);
    std::vector<std::pair<double, double>> counts;  // octave, count in first-appearance order
    // This walks the unsorted pitches, because the order of first appearance settles ties below.
    // Pitch 60 falls in octave 4 and 59 in octave 3.
    for (double p : pitches) {
        const double octave = std::floor(p / 12.0) - 1.0;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == octave; });
        if (it == counts.end()) counts.emplace_back(octave, 1.0);
        else it->second += 1.0;
    }
    double best = 0.0;
    for (const auto& [octave, count] : counts) {
        // The strict comparison leaves a tie with the octave heard first.
        if (count > best) {
            best = count;
            stats.mostCommonOctave = octave;
        }
    }
    return stats;
}

// The two "used" flags start false; tier1_orchestrator turns usedMelodyAlignedSkeleton on
// afterwards when that plan ran.
Tier1Report build_tier1_report(const std::string& plannerMode, const RecordedPhraseDetection& detection,
                               double phraseCount, double cadenceCount, double chordCount, double tensionCount) {
    Tier1Report report;
    report.plannerMode = plannerMode;
    report.phraseDetectionMethod = detection.method;
    report.phraseDetectionConfidence = detection.confidence;
    report.phraseModelLoaded = detection.modelLoaded;
    Json diagnostics = Json::object();
    diagnostics["cadenceCount"] = cadenceCount;
    diagnostics["phraseCount"] = phraseCount;
    diagnostics["skeletonChordCount"] = chordCount;
    diagnostics["tensionPointCount"] = tensionCount;
    diagnostics["usedMelodyAlignedSkeleton"] = false;
    diagnostics["usedNeuralProposals"] = false;
    report.plannerDiagnostics = std::move(diagnostics);
    return report;
}

Result<Tier1Result> tier1_orchestrator(const OracleInput& input, const SkeletonSettings& settings,
                                       const std::vector<PhraseBoundary>& phrases,
                                       const RecordedPhraseDetection& detection, bool melody_lowest,
                                       const std::vector<Note>& struck_beside) {
    Tier1Result result;
    // These defaults serve the phrase-sequence branch and the report; the melody-aligned branch
    // passes the raw optionals on, so there an unset density stays unset.
    const std::string plannerMode = settings.plannerMode.value_or("greedy-local-fill");
    const std::string density = settings.density.value_or("normal");
    const auto& melody = input.melodyNotes;

    result.analysis = analyze_key_and_cadences(melody, phrases, input.scalePitchClasses, std::nullopt);
    result.phrases = phrases;

    SkeletonGenerationConfig config;
    const bool melodyAligned = input.skeletonMode == "melody-aligned";
    config.beatsPerChord = settings.beatsPerChord;
    config.useExtensions = settings.useExtensions;
    config.penalizeAlternateRootImplication = settings.penalizeAlternateRootImplication;
    if (!melodyAligned) {
        config.density = density;
        config.plannerMode = plannerMode;
        config.realizationAwareSubstitutionIntensity = settings.realizationAwareSubstitutionIntensity;
        config.picardyThird = settings.picardyThird;
        config.useRealizationAwareSubstitutions = settings.useRealizationAwareSubstitutions;
        auto planned = plan_phrase_sequence_skeleton(melody, phrases, result.analysis, input.scalePitchClasses, config);
        // The only early exit: a refused plan returns its error and drops the analysis already
        // made.
        if (!planned) return error_text(planned.error());
        result.skeleton = std::move(planned).value();
    } else {
        config.density = settings.density;
        config.plannerMode = settings.plannerMode;
        config.meter = input.meter;
        config.harmonicPace = input.harmonicPace;
        config.heldChordRhythm = input.heldChordRhythm;
        config.comeHome = input.comeHome;
        config.phrases = phrases;
        config.finalNoteChord = final_note_chord_style(input.styleId);
        config.metricalOnsetGuard = input.styleId == StyleId::BasicTriads;
        config.melodyLowest = melody_lowest;
        config.struckBeside = struck_beside;
        result.skeleton = plan_melody_aligned_skeleton(melody, input.scalePitchClasses, config);
    }
    // The ending is settled here, once for either planner, so everything derived later hears the
    // tonic under a final tonic note; the plan-skeleton entry keeps the planner's own ending.
    resolve_skeleton_ending(result.skeleton.skeleton, melody, input.scalePitchClasses, result.analysis.isMinor,
                            input.styleId == StyleId::PedalBass, settings.useExtensions.value_or(false));

    // Without phrases the single arc is used, so the one-phrase fallback inside
    // phrase_tension_curve is not reached from here. No intensity is passed, which fixes k at
    // 0.75.
    if (!phrases.empty()) {
        result.tensionCurve = phrase_tension_curve(melody, phrases, input.style);
    } else {
        const double total = melody.empty() ? 0.0 : melody.back().start + melody.back().duration;
        result.tensionCurve = single_arc_tension_curve(total, input.style);
    }
    result.registerSegments = melody_register_segments(melody);

    double outside = 0.0;
    for (const auto& note : melody) {
        // The remainder is compared exactly, so a pitch with a fraction counts as outside unless
        // the scale lists that same value. With the scale 0, 2, 4, 5, 7, 9, 11 and the melody 60,
        // 61, 62, 64, one note in four is outside and the ratio is 0.25.
        const double r = std::fmod(note.pitch, 12.0);
        if (std::find(input.scalePitchClasses.begin(), input.scalePitchClasses.end(), r) == input.scalePitchClasses.end()) {
            outside += 1.0;
        }
    }
    result.chromaticRatio = melody.empty() ? 0.0 : outside / static_cast<double>(melody.size());
    result.melodyStats = melody_stats(melody);

    // The chord count is taken after the ending is settled, so it describes the skeleton that is
    // returned.
    result.report = build_tier1_report(plannerMode, detection, static_cast<double>(phrases.size()),
                                       static_cast<double>(result.analysis.cadences.size()),
                                       static_cast<double>(result.skeleton.skeleton.size()),
                                       static_cast<double>(result.tensionCurve.size()));
    // Replaces the mode given above, so that an unset mode is not reported as "greedy-local-fill"
    // when the melody-aligned planner did the work.
    if (melodyAligned) {
        result.report.plannerMode = settings.plannerMode && *settings.plannerMode == "phrase-sequence-planner"
                                        ? "phrase-sequence-planner"
                                        : "melody-aligned-skeleton";
        result.report.plannerDiagnostics["usedMelodyAlignedSkeleton"] = true;
    }
    return result;
}

}  // namespace cantor::engine

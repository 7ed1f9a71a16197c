// Quality score of generated voice lines against the melody: motion, spacing, parallels,
// crossings, leap recovery, the phrase arc and a weighted overall score in 0..100. Every route
// scores its result with it; the tier-3 refinement compares trials by it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/generation_results.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// Entry i of every line pairs with melody pitch i by index, whatever the entries' times.
// Chord states, when given, supply the phrase-arc labels; without them every note reads "I".
QualityScore compute_quality_metrics(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melodyPitches,
                                     const std::optional<std::vector<VoicedChord>>& chordStates = std::nullopt);

// Pitches of entry `index` of every line, in line order; an index past a line's end is a broken
// invariant.
std::vector<double> pitches_at_slot(const std::vector<GeneratedVoice>& lines, std::size_t index);

double contrary_motion_ratio(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melodyPitches);
double common_tone_retention(const std::vector<GeneratedVoice>& lines);
double spacing_quality(const std::vector<GeneratedVoice>& lines);
double count_parallel_perfects(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melodyPitches);
double count_voice_crossings(const std::vector<GeneratedVoice>& lines);

struct PhraseArcTerms {
    double phraseArcScore = 50.0;
    double avgBuildQuality = 0.5;
    double avgResolutionQuality = 0.5;
};
PhraseArcTerms phrase_arc_terms(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melodyPitches,
                                const std::optional<std::vector<std::string>>& chordLabels);

// Weighted sum of the seven measures, rounded half upward and clamped to 0..100.
double overall_quality_score(const QualityScore& score);

// Tension of a Roman-numeral label (0.5 for a label the table does not hold).
double numeral_tension(const std::string& label);

}  // namespace cantor::engine

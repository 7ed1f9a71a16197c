// Phrase-arc score of a harmony: tension that builds, a dominant climax a little after the
// middle, a release onto a consonant interval and a stable chord, and closeness to a target arc.
// The quality metrics call it to fill the phrase-arc fields of a quality score.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace cantor::engine {

struct PhraseArcResult {
    double score = 50.0;
    double buildQuality = 0.5;
    double climaxQuality = 0.5;
    double resolutionQuality = 0.5;
    std::size_t peakIndex = 0;
    double shapeMatch = 0.5;
};

// Scores tension values (one per chord label) against the target arc. `finalInterval` is the
// signed distance from the first added voice to the last melody note. The score is an integer
// value in 0..100 (halves rounded upward); no tensions give 50 and every quality 0.5.
PhraseArcResult score_phrase_arc(const std::vector<double>& tensions, const std::vector<double>& targetArc,
                                 const std::vector<std::string>& labels, double finalInterval);

}  // namespace cantor::engine

/*
 * Grades a tension curve and its chord labels on four qualities, build, climax, resolution and
 * match to a target arc, then weighs them 25, 25, 30 and 20 into a score from 0 to 100. The peak
 * is found first because climax and resolution both depend on it. Missing labels or a missing
 * target give their quality a neutral 0.5.
 */
#include "engine/routes/tier3_phrase_arc_scoring.hpp"

#include <algorithm>
#include <cmath>

#include "engine/base/js_numeric.hpp"
#include "jsmath/jsmath.hpp"

namespace cantor::engine {
namespace {

double clamp01(double x) { return std::min(std::max(x, 0.0), 1.0); }

// The fallback is static because a reference to it is returned.
const std::string& label_or_tonic(const std::vector<std::string>& labels, std::size_t i) {
    static const std::string tonic = "I";
    if (i >= labels.size() || labels[i].empty()) return tonic;
    return labels[i];
}

// "V/V" and "bVII" count as dominant at the climax, yet final_chord_term gives them the ordinary
// 0.2.
bool is_dominant_label(const std::string& label) {
    return label == "V" || label == "V7" || label == "V/V" || label == "viio" || label == "bVII";
}

// Direction and octave drop out: -19 becomes 7 and earns 0.25.
double interval_term(double h) {
    const double w = std::fmod(std::fabs(h), 12.0);
    if (w == 6.0) return 0.025;
    if (w == 0.0 || w == 3.0 || w == 4.0 || w == 7.0 || w == 8.0 || w == 9.0) return 0.25;
    return 0.075;
}

double final_chord_term(const std::string& label) {
    // 0.4 * 0.2 is not the literal 0.08 in binary floating point; the weak endings use the product.
    const double weak = 0.4 * 0.2;
    switch (label.size()) {
        case 1:
            if (label == "I" || label == "i") return 0.4;
            if (label == "V") return weak;
            return 0.2;
        case 2:
            return label == "V7" ? weak : 0.2;
        case 4:
            return label == "viio" ? weak : 0.2;
        default:
            return 0.2;
    }
}

}  // namespace

PhraseArcResult score_phrase_arc(const std::vector<double>& tensions, const std::vector<double>& targetArc,
                                 const std::vector<std::string>& labels, double finalInterval) {
    PhraseArcResult result;
    if (tensions.empty()) return result;
    const std::size_t a = tensions.size();

    std::size_t peak = 0;
    for (std::size_t i = 1; i < a; ++i) {
        // Of equal peaks the first is kept.
        if (tensions[i] > tensions[peak]) peak = i;
    }
    result.peakIndex = peak;

    const std::size_t half = static_cast<std::size_t>(std::ceil(static_cast<double>(a) * 0.5));
    // One or two tensions leave no step to judge, and steps would be zero.
    if (a == 1 || half < 2) {
        result.buildQuality = 0.5;
    } else {
        // For 0.2, 0.4, 0.4 in the first half, the rise counts 1 and the level step 0.2, so the
        // quality is 0.6 * 0.6 + 0.7 * 0.4 = 0.64.
        double sum = 0.0;
        for (std::size_t i = 1; i < half; ++i) {
            const double d = tensions[i] - tensions[i - 1];
            if (d > 0.01) sum += 1.0;
            else if (d >= -0.01) sum += 0.2;
        }
        const double steps = static_cast<double>(half - 1);
        result.buildQuality =
            (sum / steps) * 0.6 + clamp01((tensions[half - 1] - tensions[0]) * 2.0 + 0.3) * 0.4;
    }

    // A curve whose peak is zero is treated as peaking at 0.5, in the release below too.
    const double peakTension = tensions[peak] == 0.0 ? 0.5 : tensions[peak];
    if (labels.empty()) {
        result.climaxQuality = 0.5;
    } else {
        const double dominant = is_dominant_label(label_or_tonic(labels, peak)) ? 0.5 : 0.15;
        const double r = a == 1 ? 0.5 : static_cast<double>(peak) / static_cast<double>(a - 1);
        const double position = std::max(0.0, 1.0 - 2.0 * std::fabs(r - 0.65)) * 0.2;
        result.climaxQuality = std::min(1.0, peakTension / 0.8) * 0.3 + dominant + position;
    }

    const double tf = tensions[a - 1];
    double release = clamp01((peakTension - tf) / 0.6 + 0.2);
    // This can go below zero, hence the floor at 0 where release is used.
    if (tf > 0.4) release -= (tf - 0.4) * 2.0;
    const std::string& lastLabel = label_or_tonic(labels, labels.empty() ? 0 : labels.size() - 1);
    result.resolutionQuality =
        interval_term(finalInterval) + std::max(0.0, release) * 0.35 + final_chord_term(lastLabel);

    if (targetArc.empty()) {
        result.shapeMatch = 0.5;
    } else {
        // Only the shared length is compared; a constant gap of 0.1 gives exp(-0.11), about 0.9.
        const std::size_t n = std::min(targetArc.size(), a);
        double e = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = tensions[i] - targetArc[i];
            e += d * d;
        }
        result.shapeMatch = js_exp(e / static_cast<double>(n) * -11.0);
    }

    const double raw = (result.buildQuality * 0.25 + result.climaxQuality * 0.25 +
                        result.resolutionQuality * 0.3 + result.shapeMatch * 0.2) *
                       100.0;
    result.score = std::min(std::max(js_round(raw), 0.0), 100.0);
    return result;
}

}  // namespace cantor::engine

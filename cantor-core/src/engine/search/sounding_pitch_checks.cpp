/*
 * Judges sounding pitches pair by pair. Both roughness sums walk the index pairs (i < j) and hand
 * each differing pair to one shared function, which measures the critical band in hertz and the
 * spacing in semitones. The parallel check pairs voices by list index, so a voice must keep its
 * index from one sonority to the next. Nothing here keeps state, and the functions can be called
 * in any order.
 */
#include "engine/search/sounding_pitch_checks.hpp"

#include <cmath>
#include <utility>

#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {
namespace {

// Equal temperament anchored at pitch 69 = 440 Hz, with 12 steps doubling the frequency: 57 gives
// 220. Fractional pitches work too.
double frequency(double pitch) { return 440.0 * std::exp2((pitch - 69.0) / 12.0); }

// The gap in semitones below which a pair pays for spacing, by its mean pitch. A mean on a
// boundary takes the next row: 48 gives 5, not 7.
double register_limit(double mean) {
    if (mean < 36) return 12;
    if (mean < 48) return 7;
    if (mean < 60) return 5;
    if (mean < 72) return 3;
    if (mean < 84) return 2;
    return 1;
}

// The critical-band and the register-spacing penalty of two differing pitches, in that order.
std::pair<double, double> pair_roughness(double pi, double pj) {
    const double fi = frequency(pi);
    const double fj = frequency(pj);
    const double lower = fi < fj ? fi : fj;
    const double band = lower < 500.0 ? 100.0 : 100.0 + 0.2 * (lower - 500.0);
    const double r = std::fabs(fi - fj) / band;
    double band_penalty = 0.0;
    // Worked pair 60 and 61: about 261.6 and 277.2 Hz, so r is about 0.156 and the band costs -5.
    // The mean 60.5 gives a limit of 3 against a gap of 1, so the spacing costs -12.
    if (r < 0.15) {
        band_penalty = 0.0;
    } else if (r < 0.25) {
        band_penalty = -5.0;
    } else if (r < 0.5) {
        band_penalty = -8.0;
    } else if (r < 1.0) {
        band_penalty = -3.0;
    }
    const double limit = register_limit((pi + pj) / 2.0);
    const double gap = std::fabs(pj - pi);
    const double spacing_penalty = limit > gap ? -6.0 * (limit - gap) : 0.0;
    return {band_penalty, spacing_penalty};
}

}  // namespace

double roughness_penalty(std::span<const double> pitches) {
    double sum = 0.0;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        for (std::size_t j = i + 1; j < pitches.size(); ++j) {
            // Without this skip a unison would pay the whole spacing limit: two notes at 60 would
            // cost -18.
            if (pitches[i] == pitches[j]) continue;
            const auto [band_penalty, spacing_penalty] = pair_roughness(pitches[i], pitches[j]);
            sum += band_penalty;
            sum += spacing_penalty;
        }
    }
    return sum;
}

double roughness_penalty_of_counts(std::span<const double> pitches, std::span<const double> counts) {
    double sum = 0.0;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        for (std::size_t j = i + 1; j < pitches.size(); ++j) {
            if (pitches[i] == pitches[j]) continue;
            const auto [band_penalty, spacing_penalty] = pair_roughness(pitches[i], pitches[j]);
            const double pairs = counts[i] * counts[j];
            sum += band_penalty * pairs;
            sum += spacing_penalty * pairs;
        }
    }
    return sum;
}

std::vector<ConstraintRecord> find_parallel_perfects(std::span<const double> previous, std::span<const double> current,
                                                     double value) {
    std::vector<ConstraintRecord> out;
    const std::size_t n = previous.size() < current.size() ? previous.size() : current.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const ParallelPerfect kind = parallel_perfect_as_written(previous[i], previous[j], current[i], current[j]);
            if (kind == ParallelPerfect::none) continue;
            const ConstraintRule rule =
                kind == ParallelPerfect::fifths ? ConstraintRule::parallelFifths : ConstraintRule::parallelOctaves;
            out.push_back({{static_cast<double>(i), static_cast<double>(j)}, "hard", value, rule});
        }
    }
    return out;
}

double chord_third_clash_weight(const ChordThirdContext& context, double candidate, std::span<const double> others,
                                double weight) {
    if (!context.root) return 0.0;
    const bool flat_third = context.quality && (*context.quality == "minor" || *context.quality == "diminished");
    // The sum is folded again after adding the third: root class 9 with a major third gives 13,
    // which is class 1.
    const double third = std::fmod(pitch_class(*context.root) + (flat_third ? 3.0 : 4.0), 12.0);
    const double pc = pitch_class(candidate);
    if (pc == third || pitch_class_distance(pc, third) == 1.0) return 0.0;
    for (double other : others) {
        if (!std::isnan(other) && pitch_class(other) == third) return 0.0;
    }
    if (context.reference && pitch_class(*context.reference) == third) return weight;
    return 0.0;
}

}  // namespace cantor::engine

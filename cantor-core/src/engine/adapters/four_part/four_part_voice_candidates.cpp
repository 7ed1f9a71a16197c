#include "engine/adapters/four_part/four_part_voice_candidates.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

std::span<const double> preferred_part_interval_table(std::uint8_t a, std::uint8_t b) {
    static constexpr double kNear[] = {3, 4, 5, 7, 9, 12}, kMiddle[] = {7, 8, 9, 10, 12, 14, 17},
                            kFar[] = {12, 14, 17, 19};
    const int d = std::abs(int(a) - int(b));
    if (d <= 1 && a != kBass && b != kBass) return kNear;
    if (d <= 2) return kMiddle;
    return kFar;
}

std::vector<double> preferred_part_intervals(std::uint8_t a, std::uint8_t b) {
    const std::span<const double> table = preferred_part_interval_table(a, b);
    return {table.begin(), table.end()};
}

CandidateAnchors candidate_anchors(const CandidateRequest& r) {
    CandidateAnchors anchors;
    auto add = [&](double pitch) { anchors.pitches[anchors.count++] = pitch; };
    add(r.current);
    if (r.previous) add(*r.previous);
    if (r.next) add(*r.next);
    const double sign = r.below ? -1.0 : 1.0;
    add(r.melody + sign * 12.0);
    add(r.melody + sign * 19.0);
    return anchors;
}

double candidate_cost(const SatbIntegrityState& state, const CandidateRequest& r, double a) {
    const double b = std::fabs(a - r.melody), c = fmod12(b);
    double cost = 0.0;
    if (b <= 4.0 && (c == 1.0 || c == 2.0 || c == 10.0 || c == 11.0)) cost += 12.0;
    if (b <= 8.0 && (c == 1.0 || c == 6.0 || c == 11.0)) cost += 80.0;
    if (c == 1.0 || c == 11.0) cost += 90.0;
    double fit = std::numeric_limits<double>::infinity();
    for (double d : preferred_part_interval_table(state.melody_role, r.part)) fit = std::min(fit, std::fabs(b - d));
    cost += 10.0 * fit;
    cost += 0.7 * std::fabs(a - r.current);
    if (r.previous) cost += 0.35 * std::fabs(a - *r.previous);
    if (r.next) cost += 0.2 * std::fabs(a - *r.next);
    const double pc = pitch_class(a);
    if (contains_value(r.wanted, pc)) cost -= 18.0;
    if (contains_value(r.avoided, pc)) cost += 10.0;
    if (!r.below && a > 84.0) cost += 6.0;
    return cost;
}

namespace {

constexpr int kCandidateOctaveSteps[] = {-2, -1, 0, 1, 2};

}  // namespace

std::vector<Candidate> voice_candidates(const SatbIntegrityState& state, const CandidateRequest& r) {
    const CandidateAnchors anchors = candidate_anchors(r);
    // The two octaves either side of each anchor's, each octave once: anchors share octaves, and
    // the pitches met again would be dropped below anyway.
    std::array<double, 5 * std::size(kCandidateOctaveSteps)> octaves;
    std::size_t octave_count = 0;
    // An octave wholly outside [low, high] is left out: for a whole o of moderate size o * 12 and
    // (o + 1) * 12 are exact and every o * 12 + t with 0 <= t < 12 rounds between them, so each of
    // its pitches would fail the range test below (a NaN bound prunes nothing).
    const auto outside = [&](double o) {
        return std::fabs(o) < 1e6 && ((o + 1.0) * 12.0 < r.low || o * 12.0 > r.high);
    };
    std::array<double, 5> anchor_octaves{};
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    for (std::size_t a = 0; a < anchors.count; ++a) {
        anchor_octaves[a] = std::floor(anchors.pitches[a] / 12.0);
        lowest = std::min(lowest, anchor_octaves[a]);
        highest = std::max(highest, anchor_octaves[a]);
    }
    const auto near_an_anchor = [&](double o) {
        for (std::size_t a = 0; a < anchors.count; ++a) {
            if (std::fabs(o - anchor_octaves[a]) <= 2.0) return true;
        }
        return false;
    };
    if (std::fabs(lowest) < 1e6 && std::fabs(highest) < 1e6 && highest - lowest <= 24.0) {
        // Whole octaves close together: each one near an anchor is visited once in rising order.
        // The order the candidates are met in does not matter: the pitches are distinct and
        // (cost, pitch) orders them fully below.
        for (double o = lowest - 2.0; o <= highest + 2.0; o += 1.0) {
            if (!outside(o) && near_an_anchor(o)) octaves[octave_count++] = o;
        }
    } else {
        for (std::size_t a = 0; a < anchors.count; ++a) {
            for (const int k : kCandidateOctaveSteps) {
                const double o = anchor_octaves[a] + k;
                if (outside(o)) continue;
                if (!contains_value(std::span<const double>(octaves.data(), octave_count), o))
                    octaves[octave_count++] = o;
            }
        }
    }
    std::vector<Candidate> out;
    out.reserve(r.chord_pcs.size() * octave_count);
    for (double p : r.chord_pcs) {
        const double t = pitch_class(p);
        for (std::size_t o = 0; o < octave_count; ++o) {
            const double x = octaves[o] * 12.0 + t;
            if (x < r.low || x > r.high) continue;
            if (r.below ? !(x < r.melody) : !(x > r.melody)) continue;
            // A pitch met again costs what it cost the first time.
            if (std::any_of(out.begin(), out.end(), [&](const Candidate& c) { return c.pitch == x; })) continue;
            out.push_back({x, candidate_cost(state, r, x)});
        }
    }
    for (const Candidate& c : out) check_invariant(!std::isnan(c.cost), "four-part candidate costs are numbers");
    // No two candidates share a pitch and no cost is NaN, so (cost, pitch) orders them fully and
    // the six first need no stable sort of the rest.
    const std::size_t kept = std::min<std::size_t>(6, out.size());
    std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kept), out.end(),
                      [](const Candidate& a, const Candidate& b) {
                          if (a.cost != b.cost) return a.cost < b.cost;
                          return a.pitch < b.pitch;
                      });
    out.resize(kept);
    return out;
}

ChordTonePreferences chord_tone_preferences(double melody_pitch, std::span<const double> chord_pcs,
                                            std::span<const double> covered, std::optional<double> third,
                                            bool third_rule, bool semitone_rule) {
    ChordTonePreferences out;
    out.wanted = missing_chord_pitch_classes(chord_pcs, covered, melody_pitch, third, third_rule, semitone_rule);
    // A class is wanted when some wanted tone has it (NaN never matches), read in place.
    const auto wanted_class = [&](double pc) {
        return std::any_of(out.wanted.begin(), out.wanted.end(), [&](double w) { return pitch_class(w) == pc; });
    };
    out.avoided.reserve(chord_pcs.size());
    for (double c : chord_pcs) {
        const double pc = pitch_class(c);
        if (contains_value(covered, pc) || !wanted_class(pc)) out.avoided.push_back(c);
    }
    return out;
}

double part_floor(const SatbIntegrityState& state, std::size_t voice, bool below, double m) {
    if (!below) return state.voice_floor;
    const bool bass = voice == state.bass_voice_index || voice + 1 == state.voice_count();
    const double base = bass ? state.bass_floor : state.voice_floor;
    double band = std::numeric_limits<double>::quiet_NaN();
    if (m <= 45.0) band = bass ? 29.0 : 36.0;
    else if (m <= 48.0) band = bass ? 31.0 : 37.0;
    else if (m <= 52.0) band = bass ? 33.0 : 38.0;
    else if (m <= 55.0) band = bass ? 35.0 : 39.0;
    if (std::isnan(band) || std::isnan(base)) return std::isnan(base) ? band : base;
    return std::max(base, band);
}

namespace {

double preferred_fit(double a, double m, std::uint8_t part, std::uint8_t melody_part) {
    double best = std::numeric_limits<double>::infinity();
    for (double d : preferred_part_interval_table(part, melody_part)) best = std::min(best, std::fabs(std::fabs(a - m) - d));
    return best;
}

}  // namespace

std::vector<Candidate> score_candidates_by_distance(const std::vector<double>& pitches, const DistanceScoring& how) {
    std::vector<Candidate> out;
    for (double p : pitches) {
        if (p < how.low || p > how.high || !(p < how.ceiling - 2.0) || harsh_with_melody(p, how.reference)) continue;
        const double g = preferred_fit(p, how.distance_reference, how.part, how.melody_part);
        const double e1 = how.previous ? 0.4 * std::fabs(p - *how.previous) : 0.0;
        const double e2 = how.next ? 0.4 * std::fabs(p - *how.next) : 0.0;
        out.push_back({p, 20.0 * g + (std::fabs(p - how.anchor) + e1 + e2)});
    }
    return out;
}

bool PreferredFitOrder::operator()(const Candidate& x, const Candidate& y) const {
    const double fits = preferred_fit(x.pitch, melody, part, melody_part) - preferred_fit(y.pitch, melody, part, melody_part);
    check_invariant(!std::isnan(fits), "four-part candidate fits compare");
    if (fits != 0.0) return fits < 0.0;
    const double costs = x.cost - y.cost;
    check_invariant(!std::isnan(costs), "four-part candidate costs compare");
    return costs < 0.0;
}

bool PreferredFitNearnessOrder::operator()(const Candidate& x, const Candidate& y) const {
    if (fit(x, y)) return true;
    if (fit(y, x)) return false;
    return std::fabs(x.pitch - reference) < std::fabs(y.pitch - reference);
}

}  // namespace cantor::engine

/*
 * Tests single pitches and sounding voices, and builds and orders the candidates for re-voicing
 * one note. A caller gathers pitches with chord_octave_candidates or passes its own list through
 * lower_candidates, then sorts by how well the distance to the reference suits a set of intervals,
 * with the size of the move as a second term. Nothing is kept between calls, and an empty list
 * means that no pitch met the limits.
 */
#include "engine/adapters/shared/slot_revoicing_search.hpp"

#include <cmath>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

// An absent set and an empty one differ: the first passes any pitch, the second none.
bool allowed_class(const std::optional<std::vector<double>>& allowed, double x) {
    return !allowed || contains_value(*allowed, pitch_class(x));
}

void sort_by_interval_fit(std::vector<double>& candidates, double reference, double current, double weight,
                          const std::vector<double>& targets) {
    const auto key = [&](double x) {
        // Weight 8 makes one unit of misfit dearer than a move of six semitones (7.2) but cheaper
        // than one of seven (8.4).
        return weight * interval_fit(std::fabs(reference - x), targets) + 1.2 * std::fabs(x - current);
    };
    stable_order_by(candidates, [&](double a, double b) { return key(a) < key(b); });
}

}  // namespace

bool has_hard_near_unison_finding(const std::vector<StageFinding>& findings) {
    return has_blocking_finding(findings, "near_unison_competition");
}

bool below_pair_crowds_melody(const std::vector<Note>& melody, const std::vector<Voice>& voices, std::size_t first) {
    for (std::size_t i = 0; i < melody.size(); ++i) {
        std::vector<double> pitches;
        for (const auto& entry : voices_with_note_at(voices, first + i)) pitches.push_back(entry.second->pitch);
        if (pitches.size() < 2) continue;
        stable_order_by(pitches, [](double a, double b) { return a > b; });
        // A top voice at or above the melody gives a gap of 0 or less and counts as no crowding.
        // Melody 60 over 57 and 53 is crowded: the gap of 3 passes the first test, but the voices
        // are 4 apart.
        const double gap = melody[i].pitch - pitches[0];
        if (gap > 0.0 && gap < 3.0) return true;
        if (gap >= 3.0 && pitches[0] - pitches[1] < 5.0) return true;
    }
    return false;
}

bool inner_candidate_allowed(double x, double low, double high, double floor, const AdapterBounds& bounds,
                             const std::optional<std::vector<double>>& allowed, double reference) {
    if (!(low < x && x < high && x >= floor && x <= bounds.above_ceiling)) return false;
    if (!allowed_class(allowed, x)) return false;
    const double e = std::fabs(reference - x);
    if (e <= 12.0 && interval_remainder_in(e, {1.0, 6.0, 11.0})) return false;
    // This adds the plain major second to the refusals: 62 against 60 goes, while 74 against 60 is
    // 14 away and passes both interval tests.
    return !(e <= 5.0 && interval_remainder_in(e, {1.0, 2.0, 10.0, 11.0}));
}

std::vector<double> chord_octave_candidates(const std::vector<double>& chord, double octave_reference, double low,
                                            double high, double floor, const AdapterBounds& bounds,
                                            const std::optional<std::vector<double>>& allowed, double reference) {
    std::vector<double> out;
    // An octave reference of 67 gives o = 5, so class 4 is tried at 40, 52, 64 and 76.
    const double o = std::floor(octave_reference / 12.0);
    for (double c : chord) {
        for (double k = -2.0; k <= 1.0; k += 1.0) {
            const double x = 12.0 * (o + k) + c;
            if (inner_candidate_allowed(x, low, high, floor, bounds, allowed, reference)) out.push_back(x);
        }
    }
    return out;
}

std::vector<double> lower_candidates(std::vector<double> candidates, double high_1, double high_2, double floor,
                                     double ceiling, const std::optional<std::vector<double>>& allowed,
                                     double reference) {
    keep_candidates_where(candidates, [&](double x) {
        if (!(x < high_1 && x < high_2 && x >= floor && x <= ceiling) || !allowed_class(allowed, x)) return false;
        const double e = std::fabs(reference - x);
        return e > 12.0 || !interval_remainder_in(e, {1.0, 6.0, 11.0});
    });
    return candidates;
}

void sort_by_close_interval_fit(std::vector<double>& candidates, double reference, double current) {
    sort_by_interval_fit(candidates, reference, current, 8.0, {7, 8, 9, 12});
}

void sort_by_wide_interval_fit(std::vector<double>& candidates, double reference, double current) {
    sort_by_interval_fit(candidates, reference, current, 12.0, {7, 8, 9, 10, 12});
}

}  // namespace cantor::engine

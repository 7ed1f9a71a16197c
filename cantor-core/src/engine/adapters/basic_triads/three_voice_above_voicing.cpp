/*
 * Finds cheap ascending voicings for voices above the melody. Each position gets a short list of
 * pitches ranked by a quick key, and a depth-first search combines the lists and prices each
 * complete voicing with the full stack cost. The quick key only decides which pitches survive the
 * cap; the stack cost decides the winner. The triad of the slot feeds both the lists and the cost,
 * and the inputs are passed by pointer, so they must stay alive during the search.
 */
#include "engine/adapters/basic_triads/three_voice_above_voicing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine::three_voice_above {

namespace {

constexpr double kTie = 0.000001;
constexpr std::size_t kCandidateCap = 14;
// Smaller moves come first, and down before up. The later sorts are stable, so this order settles
// ties between equally ranked pitches.
constexpr double kNearMoves[] = {-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8, -12, 12};

// Without a list of allowed classes every pitch passes.
bool allowed_class(const Classes& allowed, double c) { return !allowed || is_chord_tone(*allowed, c); }

// One voicing buffer is shared by all levels, each overwriting its own position, and it is copied
// only when a full voicing wins. A position with an empty list stops every branch there, leaving
// the best voicing as it was.
void search_from(const std::vector<std::vector<double>>& candidates, std::vector<double>& voicing, std::size_t j,
                 std::vector<double>& best, double& best_cost, const AboveCostInputs& in) {
    if (j == candidates.size()) {
        for (std::size_t i = 1; i < voicing.size(); ++i)
            if (!(voicing[i] > voicing[i - 1])) return;
        const double cost = above_stack_cost(voicing, in);
        if (best_cost - cost > kTie) best = voicing, best_cost = cost;
        return;
    }
    for (double c : candidates[j]) {
        // Equal pitches are cut as well as lower ones, which prunes the whole branch before
        // anything is priced.
        if (j > 0 && !(c > voicing[j - 1])) continue;
        voicing[j] = c;
        search_from(candidates, voicing, j + 1, best, best_cost, in);
    }
}

}  // namespace

std::optional<std::vector<double>> slot_chord_triad(const std::vector<SlotLabel>& labels, double t, double tonic) {
    const SlotLabel* chosen = slot_at(labels, t, ChordAtTime::LatestStarted, [](const SlotLabel& s) { return s.position; },
                                      has_known_numeral<SlotLabel>);
    if (!chosen) return std::nullopt;
    // The offset and the quality are read without a check, so this depends on the lookup above
    // choosing only labels with a known numeral. An offset of 2 with minor quality over tonic 0
    // gives 2, 5, 9.
    const double root = pitch_class(*roman_numeral_root_offset(chosen->label) + tonic);
    const std::string_view quality = *roman_numeral_triad_quality(chosen->label);
    double third = 4.0, fifth = 7.0;
    if (quality == "minor") third = 3.0;
    else if (quality == "diminished") third = 3.0, fifth = 6.0;
    return std::vector<double>{root, pitch_class(root + third), pitch_class(root + fifth)};
}

// Lower is better, and rebates can make the sum negative. Needs at least one pitch, since the
// first and last are read, and a present list that is not null.
double above_stack_cost(const std::vector<double>& s, const AboveCostInputs& in) {
    const std::vector<double>& present = *in.present;
    const double m = in.melody;
    double cost = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The raw distance and its remainder within the octave are both kept, because the
        // penalties depend on the interval and on how close it lies: 13 has remainder 1 but is
        // charged as a wide clash.
        const double c = s[i], v = std::fabs(c - m), k = std::fmod(v, 12.0);
        cost += 1.4 * std::fabs(c - present[i]);
        if (in.allowed && *in.allowed && !is_chord_tone(**in.allowed, c)) cost += 700.0;
        if (in.triad) {
            if (is_chord_tone(*in.triad, c)) cost -= 16.0;
            else cost += c > m ? 300.0 : 180.0;
        }
        // With crossing allowed, only closeness to the melody costs. Over a melody of 60, pitch 62
        // costs 240, 58 costs 420, 56 costs 160 and 55 nothing. Without crossing, any pitch at or
        // under the melody costs 1800.
        if (in.crossing) {
            if (c > m && c - m < 3.0) cost += 240.0;
            if (c <= m && m - c < 3.0) cost += 420.0;
            if (c <= m && m - c >= 3.0 && m - c < 5.0) cost += 160.0;
        } else if (c <= m) {
            cost += 1800.0;
        }
        // A distance of 1 costs 760 plus 220, a distance of 11 costs 760, and 13 costs 280.
        if (k == 1.0 || k == 11.0) {
            cost += v <= 12.0 ? 760.0 : 280.0;
            if (v <= 8.0) cost += 220.0;
        } else {
            if (k == 6.0 && v <= 12.0) cost += 760.0;
            if (v <= 8.0 && (k == 2.0 || k == 10.0)) cost += 220.0;
        }
        if (in.others) {
            for (double x : *in.others) {
                const double g = std::fabs(c - x), h = std::fmod(g, 12.0);
                if (h == 1.0 || h == 11.0) {
                    cost += g <= 12.0 ? 520.0 : 240.0;
                    if (g <= 6.0) cost += 120.0;
                    // A clash that encloses the melody costs extra, more so when wide. With the
                    // melody at 65, pitches 71 and 60 are 11 apart and cost 520 plus 220; 72 and
                    // 59 are 13 apart and cost 240 plus 420.
                    if ((c > m && m > x) || (c < m && m < x)) cost += g <= 12.0 ? 220.0 : 420.0;
                } else {
                    if (h == 6.0 && g <= 8.0) cost += 180.0;
                    if (g <= 6.0 && (h == 2.0 || h == 10.0)) cost += 120.0;
                }
            }
        }
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            const double a = s[i], b = s[j], g = std::fabs(a - b), h = std::fmod(g, 12.0);
            // The search passes ascending voicings only, so these two terms matter when a voicing
            // is priced directly. An equal pair pays both, 1300 in total.
            if (a >= b) cost += 650.0;
            if (a == b) cost += 650.0;
            if (g <= 8.0) {
                // The two tests overlap: a pair one semitone apart pays 520 and 240, and 160 more
                // if its higher pitch is at least 64.
                if (h == 1.0 || h == 6.0 || h == 11.0) cost += 520.0;
                if (h == 1.0 || h == 2.0 || h == 10.0 || h == 11.0) cost += 240.0;
            }
            if (g <= 2.0 && std::max(a, b) >= 64.0) cost += 160.0;
        }
    }
    const bool all_above = std::all_of(s.begin(), s.end(), [m](double c) { return c > m; });
    const double low = s.front(), top = s.back(), span = top - low;
    // The finer score is added only to stacks that lie wholly above the melody with a moderate
    // span. 64, 67, 72 over 60 qualifies with span 8. When the score has no value, the cost stays
    // as it is.
    if (all_above && span >= 5.0 && span <= 12.0 && top <= 84.0 && in.triad) {
        StackScoreInput score;
        score.voice_pitches = &s;
        score.chord_pitch_classes = in.triad;
        score.previous_pitches = in.present;
        score.melody_pitch = m;
        score.emphasize_top_third = true;
        if (const auto value = score_three_voice_stack(score)) cost += *value;
    }
    return cost;
}

void search_ascending_voicings(const std::vector<std::vector<double>>& candidates, std::vector<double>& best,
                               double& best_cost, const AboveCostInputs& in) {
    // The best voicing and its cost are left alone here. The caller must set the cost beforehand,
    // since the search compares against it before writing it.
    if (candidates.empty()) return;
    std::vector<double> voicing(candidates.size(), 0.0);
    search_from(candidates, voicing, 0, best, best_cost, in);
}

double candidate_rank_key(double c, double p, double m, bool below, std::size_t j, std::size_t n) {
    static constexpr double kLowest[] = {3, 5, 7, 9, 12};
    static constexpr double kUpperOfTwo[] = {7, 9, 12, 15};
    static constexpr double kMiddle[] = {6, 8, 10, 12, 15};
    static constexpr double kHighest[] = {9, 12, 15, 19};
    const double d = std::fabs(c - m);
    double spacing = std::numeric_limits<double>::infinity();
    const auto fit = [&](const auto& table) {
        for (double t : table) spacing = std::min(spacing, std::fabs(d - t));
    };
    // With three voices, positions 0, 1 and 2 use the lowest, middle and highest tables; with two,
    // position 1 has a table of its own.
    if (j == 0) fit(kLowest);
    else if (n == 2) fit(kUpperOfTwo);
    else if (j + 1 < n) fit(kMiddle);
    else fit(kHighest);
    double side = 0.0;
    if (below) {
        if (m < c && c - m < 3.0) side = 80.0;
        else if (c <= m && m - c < 3.0) side = 120.0;
    } else if (c <= m) {
        side = 400.0;
    }
    // Fitting a preferred distance outweighs small moves. For the lowest voice at 65 over melody
    // 60, pitch 67 scores 2 because 7 is in the table, while 66 scores 1 plus 10 for missing by 1.
    return std::fabs(c - p) + 10.0 * spacing + side;
}

std::vector<double> build_voice_candidates(double p, double m, const std::vector<double>* triad, const Classes& allowed,
                                           double floor, double ceiling, std::size_t j, std::size_t n) {
    // The side is taken from the present pitch: a voice at or under the melody may be placed on
    // either side, one above it must stay above.
    const bool below = p <= m;
    std::vector<double> list{p};
    for (double d : kNearMoves) push_unique_value(list, p + d);
    if (triad) {
        const std::vector<double> anchors =
            below ? std::vector<double>{p, m - 15, m - 12, m - 9, m - 7, m - 5, m - 4, m + 2, m + 5}
                  : std::vector<double>{p, m + 2, m + 5, m + 7, m + 9, m + 12};
        for (double a : anchors) {
            // Each triad class is placed in five octaves around the anchor's own. Anchor 67 lies
            // in octave 5, so class 7 gives 43, 55, 67, 79 and 91; the range test removes the
            // extremes later.
            const double o = std::floor(a / 12.0);
            for (double c : *triad)
                for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(list, 12.0 * (o + k) + pitch_class(c));
        }
    }
    const auto in_range = [&](double c) { return floor <= c && c <= ceiling && (below || c > m); };
    std::vector<double> kept;
    for (double c : list)
        if (in_range(c) && allowed_class(allowed, c)) kept.push_back(c);
    if (!kept.empty()) {
        stable_order_by_cost(kept, [&](double c) { return candidate_rank_key(c, p, m, below, j, n); });
    } else {
        // When no pitch in range has an allowed class, the class rule is dropped and the nearest
        // pitches to the present one are taken. The range still holds, so the list can end up
        // empty.
        for (double c : list)
            if (in_range(c)) kept.push_back(c);
        stable_order_by_cost(kept, [p](double c) { return std::fabs(c - p); });
    }
    if (kept.size() > kCandidateCap) kept.resize(kCandidateCap);
    return kept;
}

}  // namespace cantor::engine::three_voice_above

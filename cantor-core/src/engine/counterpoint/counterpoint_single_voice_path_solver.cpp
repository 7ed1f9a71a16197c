/*
 * Chooses one candidate pitch per event so that the summed node and transition scores are highest,
 * by dynamic programming over layers of states. Each layer is built from the one before it,
 * keeping the best way in for each candidate and repeat flag; the result is then read backwards
 * from the best final state through the predecessor keys. Candidates and melody pitches must be
 * finite, and the melody needs an entry per event; an event without candidates gives no path.
 */
#include "engine/counterpoint/counterpoint_single_voice_path_solver.hpp"

#include <cmath>
#include <limits>

#include "engine/counterpoint/counterpoint_melody_queries.hpp"
#include "engine/base/engine_error.hpp"

namespace cantor::engine {

namespace {

// Marks a forbidden move; adding finite scores to it leaves it forbidden.
constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr std::size_t kNoState = static_cast<std::size_t>(-1);

// Candidate 3 reached by repeating its pitch has key 7, by moving to it key 6. The flag lets a
// further repeat be told from the first.
struct PathState {
    std::size_t key = 0;  // 2 * candidate index + repeat flag
    double score = 0;
    std::size_t predecessor = kNoState;  // key in the previous layer
};

// One layer's states in creation order, with a key -> position table for the merge and the back-track.
struct PathLayer {
    std::vector<PathState> states;
    std::vector<std::size_t> slot_of_key;
};

int sign_of(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

bool perfect_class(double k) { return k == 0 || k == 7; }

const PathState& state_with_key(const PathLayer& layer, std::size_t key) {
    if (key >= layer.slot_of_key.size() || layer.slot_of_key[key] == kNoState)
        invariant_failed("path back-track names no state");
    return layer.states[layer.slot_of_key[key]];
}

}  // namespace

std::optional<SingleVoicePath> solve_single_voice_path(const std::vector<std::vector<double>>& candidates,
                                                       const PathNodeScore& node_score, const PathSideRule& side_rule,
                                                       std::span<const double> melody, double repeat_score) {
    const std::size_t n = candidates.size();
    if (n == 0) return std::nullopt;
    for (const auto& list : candidates) {
        if (list.empty()) return std::nullopt;
        for (double c : list)
            if (!std::isfinite(c)) invariant_failed("candidate pitches are finite");
    }
    if (melody.size() < n) invariant_failed("path solver needs a melody pitch per event");
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(melody[i])) invariant_failed("melody pitches in force are finite");

    // The side rule and node score are pure, so each is asked once per event / candidate.
    std::vector<Side> sides;
    sides.reserve(n);
    for (std::size_t i = 0; i < n; ++i) sides.push_back(side_rule(i));
    auto node = [&node_score](double pitch, std::size_t i) {
        const double s = node_score(pitch, i);
        return std::isnan(s) ? kNegInf : s;
    };

    // Sized once, so the references to the previous and current layer stay valid.
    std::vector<PathLayer> layers(n);
    auto pitch_of = [&candidates](std::size_t i, std::size_t key) { return candidates[i][key / 2]; };

    {
        PathLayer& first = layers[0];
        first.slot_of_key.assign(2 * candidates[0].size(), kNoState);
        for (std::size_t j = 0; j < candidates[0].size(); ++j) {
            first.slot_of_key[2 * j] = first.states.size();
            first.states.push_back(PathState{2 * j, node(candidates[0][j], 0), kNoState});
        }
    }

    std::vector<double> node_scores;
    std::vector<char> lands_perfect;  // candidate j makes a unison/octave or fifth with the melody
    for (std::size_t i = 1; i < n; ++i) {
        const std::vector<double>& cands = candidates[i];
        const PathLayer& prev = layers[i - 1];
        PathLayer& layer = layers[i];
        layer.slot_of_key.assign(2 * cands.size(), kNoState);
        layer.states.reserve(2 * cands.size());
        node_scores.clear();
        lands_perfect.clear();
        for (double c : cands) {
            node_scores.push_back(node(c, i));
            lands_perfect.push_back(perfect_class(side_interval_class(c, melody[i], sides[i])) ? 1 : 0);
        }

        const bool side_changed = sides[i] != sides[i - 1];
        // A leap may reach 9 semitones when the line changes side, else 7; beyond that the move is
        // forbidden.
        const double leap_limit = side_changed ? 9 : 7;
        const double dm = melody[i] - melody[i - 1];

        for (const PathState& from : prev.states) {
            const double p = pitch_of(i - 1, from.key);
            const bool from_repeat = (from.key & 1) != 0;
            // The pitch two events back is that of the best path held for `from`, as the key
            // itself does not record it.
            const bool has_before = i >= 2 && from.predecessor != kNoState;
            const double q = has_before ? pitch_of(i - 2, from.predecessor) : 0;
            const bool from_perfect = perfect_class(side_interval_class(p, melody[i - 1], sides[i - 1]));

            for (std::size_t j = 0; j < cands.size(); ++j) {
                const double c = cands[j];
                const double d = c - p;
                // Applies from the third equal pitch on, since `from` must itself be a repeat.
                const double rep = (c == p && from_repeat) ? repeat_score : 0;

                double trans = 0;
                if (std::fabs(d) > leap_limit) {
                    trans = kNegInf;
                } else {
                    // A held pitch costs 30 and a step of up to 2 earns 14; a leap of 5 costs 8 *
                    // 3 = 24, or nothing when the side changes.
                    if (d == 0)
                        trans -= 30;
                    else if (std::fabs(d) <= 2)
                        trans += 14;
                    else if (!side_changed)
                        trans -= 8 * (std::fabs(d) - 2);

                    if (has_before) {
                        const int dir = sign_of(d), before = sign_of(p - q);
                        if (dir != 0 && before != 0 && std::fabs(d) <= 4 && dir == before) trans += 12;
                        if (c == q) trans -= 26;
                    }

                    // Over a held melody note moving earns 18 and staying costs 25; over a moving
                    // one contrary motion earns 6.
                    if (dm == 0) {
                        trans += c != p ? 18 : -25;
                    } else if (d != 0) {
                        if (sign_of(d) != sign_of(dm)) {
                            trans += 6;
                        } else {
                            // The costs of similar motion add up: a step of 2 from a fifth to a
                            // fifth scores 14 - 20 - 38 - 34 = -78 before the other terms.
                            trans -= 20;
                            if (lands_perfect[j] != 0) {
                                trans -= 38;
                                if (from_perfect) trans -= 34;
                            }
                        }
                    }
                }

                double total = rep + trans + from.score + node_scores[j];
                // Infinite scores of opposite sign sum to NaN, which would defeat the comparisons
                // below.
                if (std::isnan(total)) total = kNegInf;
                const std::size_t key = 2 * j + (c == p ? 1 : 0);
                std::size_t& slot = layer.slot_of_key[key];
                if (slot != kNoState) {
                    PathState& held = layer.states[slot];
                    // Strictly greater, so on a tie the way in found first is kept.
                    if (total > held.score) {
                        held.score = total;
                        held.predecessor = from.key;
                    }
                } else {
                    slot = layer.states.size();
                    layer.states.push_back(PathState{key, total, from.key});
                }
            }
        }
    }

    const PathState* best = nullptr;
    double best_score = kNegInf;
    // Forbidden totals never exceed the starting value, so a layer holding nothing else leaves
    // best null; ties keep the earliest state.
    for (const PathState& s : layers[n - 1].states)
        if (s.score > best_score) {
            best_score = s.score;
            best = &s;
        }
    if (best == nullptr) return std::nullopt;

    SingleVoicePath path;
    path.pitches.assign(n, 0);
    path.score = best->score;
    const PathState* at = best;
    // The predecessor is a key in the layer before, which that layer's table turns into a state;
    // event 0 has none to follow.
    for (std::size_t i = n; i-- > 0;) {
        path.pitches[i] = pitch_of(i, at->key);
        if (i > 0) at = &state_with_key(layers[i - 1], at->predecessor);
    }
    return path;
}

}  // namespace cantor::engine

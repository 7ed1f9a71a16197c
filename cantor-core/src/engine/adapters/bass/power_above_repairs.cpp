// Repair stages of the two-voices-above power-chord path: leaps, fifth texture and ideal shapes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/adapters/bass/power_above_pairs.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {
namespace {

// Improves an existing path of voice pairs in place: each stage gathers candidates for one slot, a
// window of three or a longer run, ranks them against the neighbouring pairs, and writes only what
// passes its own test. Rankings use either lexicographic score arrays, where leaps over an octave
// weigh first, or the shared neighbour orderings and motion scores. Writes show at once in the
// path that later slots and stages read, so the order of slots and stages shapes the result, while
// the slot tables are only read. Stages sweep until nothing changes or a cap is reached, except
// the last, which makes a single pass.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The absolute distance drops the direction, so a pitch 7 below the melody gives 7 just like one 7
// or 19 above it, while 5 below gives 5. The callers compare the result exactly with 0.0 and 7.0,
// so a fractional distance such as 7.5 matches neither class.
double interval_to(double p, double m) { return std::fmod(std::fabs(p - m), 12.0); }

// Gives 0, 1 or 2 from the stored flags, not from the pitches, as a double so that it compares
// directly with a slot's shape count.
double above_count(const PairCandidate& p) {
    return static_cast<double>(p.first_above) + static_cast<double>(p.second_above);
}

// Only a loss counts: going from two voices above to one gives 1, going from one to two gives 0.
// Without the clamp, a gain in one slot would offset a loss in another when a run's deficits are
// summed.
double above_deficit(const PairCandidate& present, const PairCandidate& c) {
    return std::max(0.0, above_count(present) - above_count(c));
}

// Lexicographic "a is better than b": a component decides only where the two differ, and a NaN
// never wins.
template <std::size_t N>
bool better(const double (&a)[N], const double (&b)[N]) {
    // {1, 12, 30} beats {1, 14, 5} at the second component, and the third is never read. With a
    // NaN at the first differing place both directions return false, so "neither is better" does
    // not prove that two scores are equal.
    for (std::size_t i = 0; i < N; ++i) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

// Compares pitches and cost only; the melody pitch and the above flags are left out.
bool same_record(const PairCandidate& a, const PairCandidate& b) {
    return a.first_pitch == b.first_pitch && a.second_pitch == b.second_pitch && a.cost == b.cost;
}

// One voice is enough, and the limit is strict: a move of exactly 12 is not a big leap.
bool has_big_leap(const PairCandidate& a, const PairCandidate& b) {
    return std::fabs(a.first_pitch - b.first_pitch) > 12.0 || std::fabs(a.second_pitch - b.second_pitch) > 12.0;
}

// Both voices must be in the fifth class, in any octave and on either side: over melody 60, the
// pair 67 and 79 counts (7 and 19), and so does 53.
bool fifth_pair(const PairCandidate& p) {
    return interval_to(p.first_pitch, p.melody_pitch) == 7.0 && interval_to(p.second_pitch, p.melody_pitch) == 7.0;
}

// Unison with the melody also counts here, as its distance is 0 too.
bool octave_pair(const PairCandidate& p) {
    return interval_to(p.first_pitch, p.melody_pitch) == 0.0 && interval_to(p.second_pitch, p.melody_pitch) == 0.0;
}

// Adds the two voices' leaps between a and b to a (big, max, sum) triple.
void add_leaps(double (&t)[5], const PairCandidate& a, const PairCandidate& b) {
    // Touches only the first three entries; deficit and cost in entries 3 and 4 stay with the
    // caller. Moves of 14 and 3 turn {0, 5, 6} into {1, 14, 23}.
    for (double d : {std::fabs(a.first_pitch - b.first_pitch), std::fabs(a.second_pitch - b.second_pitch)}) {
        if (d > 12.0) t[0] += 1.0;
        t[1] = std::max(t[1], d);
        t[2] += d;
    }
}

// The result is indexed by position in the run, not by slot number. All lists are taken from the
// path as it stands at the call, before the caller writes any pair.
std::vector<std::vector<PairCandidate>> run_candidate_lists(const PowerAboveSlots& slots,
                                                            const std::vector<std::size_t>& run,
                                                            const PairPath& path) {
    std::vector<std::vector<PairCandidate>> lists;
    lists.reserve(run.size());
    for (std::size_t s : run) lists.push_back(power_above_slot_candidates(slots, s, path));
    return lists;
}

// Both ends are included, so 2 and 4 give three slots.
std::vector<std::size_t> slot_range(std::size_t first, std::size_t last) {
    std::vector<std::size_t> run;
    for (std::size_t s = first; s <= last; ++s) run.push_back(s);
    return run;
}

}  // namespace

// Works by dynamic programming: for each candidate of each slot it keeps one best score and the
// predecessor that gave it, then walks back from the best end. The run must hold consecutive slots
// in rising order, because only its front and back are used to find the fixed neighbours outside
// it. The path is written only after the result has been accepted, so a false return leaves it
// untouched.
bool revoice_run(const PowerAboveSlots& slots, const std::vector<std::size_t>& run, bool whole_path, PairPath& path) {
    if (run.empty()) return false;
    const std::size_t first = run.front();
    const std::size_t last = run.back();
    // These pointers stay valid because the path is never resized here and only slots inside the
    // run are written. Null means the run touches that end of the path, and no join is priced
    // there.
    const PairCandidate* before = first > 0 ? &path[first - 1] : nullptr;
    const PairCandidate* after = last + 1 < path.size() ? &path[last + 1] : nullptr;
    const auto lists = run_candidate_lists(slots, run, path);
    // Every later step needs at least one candidate per slot, so a single empty list ends the
    // call.
    for (const auto& l : lists) {
        if (l.empty()) return false;
    }

    struct RunState {
        double score[5] = {0, 0, 0, 0, 0};  // big leaps, max leap, leap sum, deficit, cost sum
        std::size_t back = 0;
    };
    std::vector<std::vector<RunState>> states(run.size());
    for (std::size_t k = 0; k < lists[0].size(); ++k) {
        RunState st;
        if (before) add_leaps(st.score, *before, lists[0][k]);
        // The deficit is measured against the pair the slot holds now, which is still unchanged at
        // this point.
        st.score[3] = above_deficit(path[run[0]], lists[0][k]);
        st.score[4] = lists[0][k].cost;
        states[0].push_back(st);
    }
    for (std::size_t r = 1; r < run.size(); ++r) {
        states[r].resize(lists[r].size());
        for (std::size_t k = 0; k < lists[r].size(); ++k) {
            const PairCandidate& c = lists[r][k];
            const double deficit = above_deficit(path[run[r]], c);
            for (std::size_t j = 0; j < lists[r - 1].size(); ++j) {
                const RunState& p = states[r - 1][j];
                double t[5] = {p.score[0], p.score[1], p.score[2], p.score[3] + deficit, p.score[4] + c.cost};
                add_leaps(t, lists[r - 1][j], c);
                // The first predecessor has to fill the state unconditionally, since the default
                // score of all zeros would beat nearly any real one. After that only a strictly
                // better score replaces it, so the earliest predecessor wins ties.
                if (j == 0 || better(t, states[r][k].score)) {
                    std::copy(std::begin(t), std::end(t), states[r][k].score);
                    states[r][k].back = j;
                }
            }
        }
    }
    const std::size_t tail = run.size() - 1;
    std::size_t best_k = 0;
    double best[5] = {};
    for (std::size_t k = 0; k < lists[tail].size(); ++k) {
        double t[5];
        std::copy(std::begin(states[tail][k].score), std::end(states[tail][k].score), t);
        // The join to the fixed pair after the run is added before the ends are compared;
        // otherwise the run could finish on a pair that leaps into its neighbour.
        if (after) add_leaps(t, lists[tail][k], *after);
        if (k == 0 || better(t, best)) {
            std::copy(std::begin(t), std::end(t), best);
            best_k = k;
        }
    }
    // A whole-path solution may give up at most 12 voices above the melody in total, however many
    // leaps it removes. Shorter runs have no such limit.
    if (whole_path && best[3] > 12.0) return false;

    // The present pairs are scored over the same joins as the new ones, including those to the
    // outside neighbours. Entry 3 stays 0 because the present path has no deficit against itself.
    double present[5] = {0, 0, 0, 0, 0};
    if (before) add_leaps(present, *before, path[first]);
    for (std::size_t r = 1; r < run.size(); ++r) add_leaps(present, path[run[r - 1]], path[run[r]]);
    if (after) add_leaps(present, path[last], *after);
    for (std::size_t s : run) present[4] += path[s].cost;
    const double best_leaps[3] = {best[0], best[1], best[2]};
    const double present_leaps[3] = {present[0], present[1], present[2]};
    // Leap count, largest leap and leap sum decide first, and an improvement there is accepted
    // even if voices drop below the melody.
    bool accept = better(best_leaps, present_leaps);
    // With equal leaps, the new run must keep every slot's count of voices above and also cost
    // strictly less: cost 30 against 31 passes with deficit 0 but fails with deficit 1. The
    // explicit equality tests keep out scores that merely could not be ordered because of a NaN.
    if (!accept && !better(present_leaps, best_leaps) && best[0] == present[0] && best[1] == present[1] &&
        best[2] == present[2]) {
        accept = best[3] == 0.0 && best[4] < present[4];
    }
    if (!accept) return false;

    std::vector<PairCandidate> chosen(run.size());
    std::size_t k = best_k;
    // Each state's back index points into the previous slot's list, so it is read only after this
    // slot's own candidate has been taken.
    for (std::size_t r = run.size(); r-- > 0;) {
        chosen[r] = lists[r][k];
        k = states[r].empty() ? 0 : states[r][k].back;
    }
    for (std::size_t r = 0; r < run.size(); ++r) path[run[r]] = chosen[r];
    return true;
}

// Leaps are counted over every join, including those to the outside pairs when present, but
// deficit and cost cover only the three window slots. The path is read just for the present count
// of voices above, so it must still hold the old pairs, with first_slot matching the window's
// first entry.
WindowScore window_score(const std::optional<PairCandidate>& before, const PairCandidate (&window)[3],
                         const std::optional<PairCandidate>& after, std::size_t first_slot, const PairPath& path) {
    const PairCandidate* seq[5];
    std::size_t len = 0;
    if (before) seq[len++] = &*before;
    for (const PairCandidate& w : window) seq[len++] = &w;
    if (after) seq[len++] = &*after;
    WindowScore out;
    for (std::size_t i = 1; i < len; ++i) {
        for (double d : {std::fabs(seq[i]->first_pitch - seq[i - 1]->first_pitch),
                         std::fabs(seq[i]->second_pitch - seq[i - 1]->second_pitch)}) {
            out.leap_sum += d;
            if (d > 12.0) out.big_leaps += 1.0;
            out.max_leap = std::max(out.max_leap, d);
        }
    }
    for (std::size_t w = 0; w < 3; ++w) {
        out.deficit += above_deficit(path[first_slot + w], window[w]);
        out.cost_sum += window[w].cost;
    }
    // With both outside pairs present, patterns centred on the window's first and last slots count
    // as well as the middle one. Turning fifth, octave, fifth into octave, fifth, octave between
    // two outer fifths therefore scores 2 patterns, not 0.
    for (std::size_t i = 1; i + 1 < len; ++i) {
        if (octave_pair(*seq[i]) && fifth_pair(*seq[i - 1]) && fifth_pair(*seq[i + 1])) out.patterns += 1.0;
    }
    return out;
}

// Tries every combination of the three slots' candidates. With at most 32 per slot that is up to
// 32,768 windows, so the pattern test comes first to keep the search rare.
bool repair_octave_between_fifths(const PowerAboveSlots& slots, std::size_t a, PairPath& path) {
    if (a < 1 || a + 1 >= path.size()) return false;
    if (!octave_pair(path[a]) || !fifth_pair(path[a - 1]) || !fifth_pair(path[a + 1])) return false;
    const std::optional<PairCandidate> before = a >= 2 ? std::optional(path[a - 2]) : std::nullopt;
    const std::optional<PairCandidate> after = a + 2 < path.size() ? std::optional(path[a + 2]) : std::nullopt;
    const auto lists = run_candidate_lists(slots, {a - 1, a, a + 1}, path);
    for (const auto& l : lists) {
        if (l.empty()) return false;
    }
    auto key = [](const WindowScore& s, double (&k)[6]) {
        // Patterns rank above the largest leap, so a window without the pattern wins even if its
        // largest leap grows from 7 to 12, as long as the number of big leaps does not rise.
        const double v[6] = {s.big_leaps, s.patterns, s.max_leap, s.leap_sum, s.deficit, s.cost_sum};
        std::copy(std::begin(v), std::end(v), k);
    };
    const PairCandidate present_window[3] = {path[a - 1], path[a], path[a + 1]};
    const WindowScore present = window_score(before, present_window, after, a - 1, path);
    double best[6];
    key(present, best);
    bool found = false;
    PairCandidate chosen[3];
    PairCandidate triple[3];
    for (const PairCandidate& x : lists[0]) {
        triple[0] = x;
        for (const PairCandidate& y : lists[1]) {
            triple[1] = y;
            for (const PairCandidate& z : lists[2]) {
                triple[2] = z;
                const WindowScore s = window_score(before, triple, after, a - 1, path);
                // Both are hard conditions, apart from the ranking: a window that only shortens
                // leaps but keeps as many patterns is skipped.
                if (s.big_leaps > present.big_leaps || !(s.patterns < present.patterns)) continue;
                double k[6];
                key(s, k);
                if (better(k, best)) {
                    std::copy(std::begin(k), std::end(k), best);
                    std::copy(std::begin(triple), std::end(triple), chosen);
                    found = true;
                }
            }
        }
    }
    if (!found) return false;
    for (std::size_t w = 0; w < 3; ++w) path[a - 1 + w] = chosen[w];
    return true;
}

// The first voice must lie strictly below the second, and both must be in the octave or fifth
// class. For shape counts 0 and 1 any octave will do, provided the flags give the right count.
bool is_ideal_pair(const PairCandidate& p, double shape_count) {
    const double m = p.melody_pitch;
    if (!(p.first_pitch < p.second_pitch)) return false;
    if (above_count(p) != shape_count) return false;
    const double c1 = interval_to(p.first_pitch, m);
    const double c2 = interval_to(p.second_pitch, m);
    if ((c1 != 0.0 && c1 != 7.0) || (c2 != 0.0 && c2 != 7.0)) return false;
    // Together with the strict order this leaves five stacks, as distances above the melody: 7 and
    // 12, 7 and 19, 7 and 24, 12 and 19, 12 and 24. Over melody 60, the pair 67 and 79 passes
    // while 79 and 84 fails.
    if (shape_count == 2.0) {
        const double d1 = p.first_pitch - m;
        const double d2 = p.second_pitch - m;
        if (d1 != 7.0 && d1 != 12.0) return false;
        if (d2 != 12.0 && d2 != 19.0 && d2 != 24.0) return false;
    }
    return true;
}

// Stages 2 to 5: slot-by-slot leap repair, windows around leaps, leap clusters, the whole path.
void power_above_leap_stages(const PowerAboveSlots& slots, PairPath& path) {
    const std::size_t n = path.size();
    auto slot_has_big_leap = [&](std::size_t i) {
        return (i > 0 && has_big_leap(path[i - 1], path[i])) || (i + 1 < n && has_big_leap(path[i], path[i + 1]));
    };
    // Slots change in place, so slot i + 1 is already judged against the new pair at i. The second
    // sweep lets earlier slots respond to later changes.
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!slot_has_big_leap(i)) continue;
            const PairCandidate present = path[i];
            const LeapProfile lp = leap_profile(i, present, path);
            const double present_score[5] = {lp.big_leaps, lp.max_leap, lp.leap_sum, 0.0, present.cost};
            double best_score[5];
            std::copy(std::begin(present_score), std::end(present_score), best_score);
            PairCandidate best = present;
            // Also tries shapes with fewer voices above, down to none. Since the deficit ranks
            // after the three leap values, such a shape replaces the present pair only when it
            // improves the leaps.
            for (double v = slots.slot_shape_count[i]; v >= 0.0; v -= 1.0) {
                for (const PairCandidate& c : pair_candidates_at_slot(slots, i, v, path)) {
                    const LeapProfile cp = leap_profile(i, c, path);
                    const double score[5] = {cp.big_leaps, cp.max_leap, cp.leap_sum, above_deficit(present, c), c.cost};
                    if (better(score, best_score)) {
                        std::copy(std::begin(score), std::end(score), best_score);
                        best = c;
                    }
                }
            }
            if (!same_record(best, present) && better(best_score, present_score)) {
                path[i] = best;
                changed = true;
            }
        }
        if (!changed) break;
    }

    // Each accepted window ends the scan, and the next sweep starts again from the first join,
    // because the rewritten slots may have moved or removed other leaps. A leap into slot 5 of a
    // 7-slot path re-solves slots 2 to 6.
    for (std::size_t sweep = 0; sweep < n; ++sweep) {
        bool changed = false;
        for (std::size_t i = 1; i < n && !changed; ++i) {
            if (!has_big_leap(path[i - 1], path[i])) continue;
            const std::size_t lo = i >= 3 ? i - 3 : 0;
            const std::size_t hi = std::min(i + 3, n - 1);
            changed = revoice_run(slots, slot_range(lo, hi), false, path);
        }
        if (!changed) break;
    }

    for (std::size_t sweep = 0; sweep < n; ++sweep) {
        std::vector<std::size_t> leaps;
        for (std::size_t i = 1; i < n; ++i) {
            if (has_big_leap(path[i - 1], path[i])) leaps.push_back(i);
        }
        if (leaps.empty()) break;
        std::vector<std::pair<std::size_t, std::size_t>> clusters;
        for (std::size_t i : leaps) {
            // A leap joins the cluster when it is at most 12 slots after the cluster's last one:
            // leaps at 4, 16 and 40 give the clusters 4 to 16 and 40 to 40.
            if (!clusters.empty() && i < clusters.back().second + 13) clusters.back().second = i;
            else clusters.emplace_back(i, i);
        }
        bool changed = false;
        for (const auto& [lo_leap, hi_leap] : clusters) {
            const std::size_t lo = lo_leap >= 3 ? lo_leap - 3 : 0;
            const std::size_t hi = std::min(hi_leap + 3, n - 1);
            // A lone leap spans at most 6 here, the same window the previous loop already tried,
            // so only clusters reaching further are solved.
            if (hi - lo < 7) continue;
            if (revoice_run(slots, slot_range(lo, hi), false, path)) {
                changed = true;
                // The leap list and clusters describe the old path once a run has been written, so
                // they are rebuilt in the next sweep.
                break;
            }
        }
        if (!changed) break;
    }

    for (int runs = 0; runs < 2; ++runs) {
        bool any = false;
        for (std::size_t i = 1; i < n && !any; ++i) any = has_big_leap(path[i - 1], path[i]);
        // The leap test must come first: a leap needs at least two slots, so n - 1 is not
        // evaluated for an empty path.
        if (!any || !revoice_run(slots, slot_range(0, n - 1), true, path)) break;
    }
}

// Stages 6 and 12: an octave slot between two fifth slots takes a fifth-class candidate.
void power_above_octave_between_fifths_stage(const PowerAboveSlots& slots, PairPath& path) {
    const std::size_t n = path.size();
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool changed = false;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (!octave_pair(path[i]) || !fifth_pair(path[i - 1]) || !fifth_pair(path[i + 1])) continue;
            // Only path[i] is written in this loop, so these references keep naming unchanged
            // neighbours through the filter and the sort.
            const PairCandidate& prev = path[i - 1];
            const PairCandidate& next = path[i + 1];
            auto motion = [&](const PairCandidate& c) {
                return std::fabs(c.first_pitch - prev.first_pitch) + std::fabs(c.second_pitch - prev.second_pitch) +
                       std::fabs(next.first_pitch - c.first_pitch) + std::fabs(next.second_pitch - c.second_pitch);
            };
            std::vector<PairCandidate> kept;
            for (const PairCandidate& c : pair_candidates_at_slot(slots, i, slots.slot_shape_count[i], path)) {
                if (!fifth_pair(c)) continue;
                // All four moves must stay within an octave, so the change of texture cannot bring
                // in a big leap.
                if (std::fabs(c.first_pitch - prev.first_pitch) > 12.0 ||
                    std::fabs(c.second_pitch - prev.second_pitch) > 12.0 ||
                    std::fabs(next.first_pitch - c.first_pitch) > 12.0 ||
                    std::fabs(next.second_pitch - c.second_pitch) > 12.0) {
                    continue;
                }
                kept.push_back(c);
            }
            if (kept.empty()) continue;
            // Closeness of the first voice to the melody outranks motion: over melody 60, a first
            // voice at 67 goes before one at 79 even if it moves further. Full ties keep the order
            // in which the candidates were listed.
            stable_sort_by(kept, [&](const PairCandidate& a, const PairCandidate& b) {
                const double ra = std::fabs(a.first_pitch - a.melody_pitch);
                const double rb = std::fabs(b.first_pitch - b.melody_pitch);
                if (ra != rb) return ra < rb;
                const double ma = motion(a);
                const double mb = motion(b);
                if (ma != mb) return ma < mb;
                return a.cost < b.cost;
            });
            path[i] = kept.front();
            changed = true;
        }
        if (!changed) break;
    }
}

// Stages 7 and 13: the window search over every inner slot.
void power_above_window_repair_stage(const PowerAboveSlots& slots, PairPath& path) {
    for (int sweep = 0; sweep < 3; ++sweep) {
        bool changed = false;
        // The call stands left of the "or" so that it runs for every slot; with the operands
        // swapped, the first change would short-circuit the rest of the sweep.
        for (std::size_t a = 1; a + 1 < path.size(); ++a) changed = repair_octave_between_fifths(slots, a, path) || changed;
        if (!changed) break;
    }
}

// Stage 8: a non-ideal slot takes the candidate that moves least without a leap over an octave.
void power_above_non_ideal_stage(const PowerAboveSlots& slots, PairPath& path) {
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool changed = false;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (is_ideal_pair(path[i], slots.slot_shape_count[i])) continue;
            auto list = pair_candidates_at_slot(slots, i, slots.slot_shape_count[i], path);
            if (list.empty()) continue;
            stable_sort_by(list, [&](const PairCandidate& a, const PairCandidate& b) {
                return power_above_neighbour_order(a, b, i, path);
            });
            // Only the front of the sorted list is tested. If its cost against the neighbours is
            // infinite, the slot keeps its pair and no second choice is tried.
            if (std::isfinite(neighbour_leap_cost(i, list.front(), path))) {
                path[i] = list.front();
                changed = true;
            }
        }
        if (!changed) break;
    }
}

// Stage 9: a non-ideal slot takes an ideal candidate that scores clearly better by motion.
void power_above_stacked_shape_stage(const PowerAboveSlots& slots, PairPath& path) {
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool changed = false;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const double s = slots.slot_shape_count[i];
            if (is_ideal_pair(path[i], s)) continue;
            auto all = pair_candidates_at_slot(slots, i, s, path);
            for (const PairCandidate& c : stacked_pair_candidates_at_slot(slots, i, path)) all.push_back(c);
            std::vector<PairCandidate> kept;
            for (const PairCandidate& c : all) {
                if (!is_ideal_pair(c, s)) continue;
                auto held = std::find_if(kept.begin(), kept.end(), [&](const PairCandidate& k) {
                    return k.first_pitch == c.first_pitch && k.second_pitch == c.second_pitch;
                });
                // A pitch pair found twice keeps its first position but takes the later record, so
                // the stacked list's cost replaces the one from the general list.
                if (held != kept.end()) *held = c;
                else kept.push_back(c);
            }
            if (kept.empty()) continue;
            double best_score = slot_motion_score(i, path[i], path);
            const PairCandidate* best = nullptr;
            for (const PairCandidate& c : kept) {
                const double score = slot_motion_score(i, c, path);
                // The present pair sets the score to beat, and the small margin stops rounding
                // differences from causing a swap. Among candidates within that margin the earlier
                // one stays.
                if (score < best_score - 1e-6) {
                    best_score = score;
                    best = &c;
                }
            }
            if (best) {
                path[i] = *best;
                changed = true;
            }
        }
        if (!changed) break;
    }
}

// Stage 10: a stack wider than an octave plus two octaves narrows where the neighbours allow.
void power_above_wide_stack_stage(const PowerAboveSlots& slots, PairPath& path) {
    for (int sweep = 0; sweep < 4; ++sweep) {
        bool changed = false;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const PairCandidate& p = path[i];
            const double m = p.melody_pitch;
            if (slots.slot_shape_count[i] != 2.0 || !p.first_above || !p.second_above) continue;
            // Either voice alone makes the stack too wide: over melody 60, 79 and 84 qualifies
            // because 19 is more than 12, while 72 and 84 sits exactly on both limits and is left
            // alone.
            if (!(p.first_pitch - m > 12.0 || p.second_pitch - m > 24.0)) continue;
            std::vector<PairCandidate> kept;
            for (const PairCandidate& c : stacked_pair_candidates_at_slot(slots, i, path)) {
                if (c.first_above && c.second_above && c.first_pitch - m <= 12.0 && c.second_pitch - m <= 24.0) {
                    kept.push_back(c);
                }
            }
            if (kept.empty()) continue;
            stable_sort_by(kept, [&](const PairCandidate& a, const PairCandidate& b) {
                return power_above_neighbour_reach_order(a, b, i, path);
            });
            if (std::isfinite(neighbour_leap_cost(i, kept.front(), path))) {
                path[i] = kept.front();
                changed = true;
            }
        }
        if (!changed) break;
    }
}

// Stage 11: runs of octave slots take the plain fifth voicing when it moves no more.
void power_above_octave_run_stage(const PowerAboveSlots& slots, PairPath& path) {
    const std::size_t n = path.size();
    // Builds the stack of 7 and 19 above the melody, priced against the slot's present pitches. It
    // gives nothing when either pitch leaves the range or the price is infinite; with the default
    // range of 40 to 108 the melody must lie between 33 and 89.
    auto fifth_voicing = [&](std::size_t i) -> std::optional<PairCandidate> {
        const double m = slots.slot_melody[i];
        if (!(slots.settings.floor_pitch <= m + 7.0 && m + 19.0 <= slots.settings.ceiling_pitch)) return std::nullopt;
        const double cost = pair_cost(slots.settings, m + 7.0, m + 19.0, path[i].first_pitch, path[i].second_pitch, m,
                                      slots.slot_chord_pcs[i], 2.0, slots.slot_scale_relaxed[i]);
        if (!std::isfinite(cost)) return std::nullopt;
        return PairCandidate{m + 7.0, m + 19.0, cost, m, true, true};
    };
    // The first slot that gives nothing ends the run, so a run holds only octave slots with shape
    // count 2 that can take the fifth voicing.
    auto run_slot = [&](std::size_t j) -> std::optional<PairCandidate> {
        if (slots.slot_shape_count[j] != 2.0 || !octave_pair(path[j])) return std::nullopt;
        return fifth_voicing(j);
    };
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool changed = false;
        std::size_t i = 0;
        while (i < n) {
            std::vector<PairCandidate> run;
            for (std::size_t j = i; j < n; ++j) {
                const auto v = run_slot(j);
                if (!v) break;
                run.push_back(*v);
            }
            if (run.empty()) {
                ++i;
                continue;
            }
            const std::size_t k = run.size();
            const double fresh = run_motion_cost(i, run, path);
            const std::vector<PairCandidate> held(path.begin() + static_cast<std::ptrdiff_t>(i),
                                                  path.begin() + static_cast<std::ptrdiff_t>(i + k));
            // The old motion gets an allowance of 8 per slot, so the fifths may move somewhat
            // more: for three slots with old motion 20, a new motion up to 44 is accepted.
            const double old = run_motion_cost(i, held, path) + 8.0 * static_cast<double>(k);
            const bool cheaper = std::isfinite(fresh) && fresh <= old;
            bool write = false;
            if (i > 0 && fifth_pair(path[i - 1])) {
                write = cheaper;
            } else {
                // Without a fifth slot just before, the run needs two slots or a fifth slot right
                // after it, so that a lone octave slot does not become a lone fifth.
                write = cheaper && (k >= 2 || (i + k < n && fifth_pair(path[i + k])));
            }
            if (write) {
                for (std::size_t r = 0; r < k; ++r) path[i + r] = run[r];
                changed = true;
            }
            // Moves past the run whether or not it was written; trying again from its second slot
            // would price a part of the same run.
            i += k;
        }
        if (!changed) break;
    }
}

// Stage 14: a slot with two shapes that is still not ideal takes the ideal stack that moves least.
void power_above_final_ideal_stage(const PowerAboveSlots& slots, PairPath& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (slots.slot_shape_count[i] != 2.0 || is_ideal_pair(path[i], 2.0)) continue;
        auto list = stacked_pair_candidates_at_slot(slots, i, path);
        // Slots whose stacks are all filtered out keep their non-ideal pair.
        std::erase_if(list, [&](const PairCandidate& c) { return !is_ideal_pair(c, slots.slot_shape_count[i]); });
        if (list.empty()) continue;
        stable_sort_by(list, [&](const PairCandidate& a, const PairCandidate& b) {
            return power_above_soft_neighbour_order(a, b, i, path);
        });
        // No finite-cost test guards this write, unlike in the earlier neighbour-ordered stages:
        // reaching an ideal shape takes priority here over the size of the move.
        path[i] = list.front();
    }
}

}  // namespace cantor::engine

/*
 * Finds pitch pairs for two added voices that stand in the allowed intervals to the melody, and
 * chains them over the slots. Candidates are listed for each voice, crossed into pairs and priced;
 * a lower price is better, prices may be negative, and infinity marks a pair that breaks a hard
 * rule. The whole-line search then minimises pair prices plus transition prices with dynamic
 * programming. The slot functions instead list or rank replacements for one position of an
 * existing path, reading its neighbours but leaving the path unchanged.
 */
#include "engine/adapters/bass/power_above_pairs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/adapters/bass/power_layered_path.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {
namespace {

// Stands for a forbidden pair or an unreachable state; the list builders test with isfinite before
// they store a priced pair.
constexpr double kInf = std::numeric_limits<double>::infinity();

void add_unique(std::vector<double>& list, double p) {
    if (!contains_value(list, p)) list.push_back(p);
}

bool in_list(const std::vector<double>& list, double p) { return contains_value(list, p); }

// The distance is taken without direction, so this is not a pitch-class difference. Against melody
// 60, both 67 and 53 give 7, while 55 gives 5 although it shares its pitch class with 67.
double interval_to(double p, double m) { return fmod12(std::fabs(p - m)); }

bool allowed_class(const CandidateSettings& settings, double c) {
    return c == settings.allowed_classes[0] || c == settings.allowed_classes[1];
}

// Merges a priced pair into a list: an equal pitch pair takes the new record only when cheaper.
void merge_pair(std::vector<PairCandidate>& list, const PairCandidate& c) {
    // A cheaper record replaces the held one in the same place, so the list order, which later
    // settles equal costs, does not shift.
    for (PairCandidate& held : list) {
        if (held.first_pitch == c.first_pitch && held.second_pitch == c.second_pitch) {
            if (c.cost < held.cost) held = c;
            return;
        }
    }
    list.push_back(c);
}

// The stable sort keeps equal costs in insertion order, which makes it predictable which of them
// survive the cut.
void sort_by_cost_and_cut(std::vector<PairCandidate>& list, std::size_t limit) {
    stable_sort_by(list, [](const PairCandidate& a, const PairCandidate& b) { return a.cost < b.cost; });
    if (list.size() > limit) list.resize(limit);
}

// Both flags use a strict comparison, so a voice in unison with the melody counts as not above it.
PairCandidate priced(double x, double y, double cost, double m) { return {x, y, cost, m, x > m, y > m}; }

double neighbour_motion(const PairCandidate& a, const PairCandidate& b) {
    const double dx = std::fabs(a.first_pitch - b.first_pitch);
    const double dy = std::fabs(a.second_pitch - b.second_pitch);
    // Past an octave the price jumps but stays finite: a move of 14 adds 220 + 84 = 304 on top of
    // the 14 itself. Such a pair ranks low without being ruled out.
    auto g = [](double d) { return d > 12.0 ? 220.0 + 42.0 * (d - 12.0) : 0.0; };
    return dx + dy + g(dx) + g(dy);
}

}  // namespace

// Ranks single pitches so that the list can be cut; the price of a pair is worked out separately
// in pair_cost. With melody 60, current pitch 67, shape count 2 and no scale or chord penalty, 67
// scores -28, 72 scores 24 + 5 - 28 = 1, and 53 scores 14 - 18 + 1400 = 1396.
double octave_fifth_candidate_score(double x, double melody_pitch, double current_pitch, double shape_count,
                                    const CandidateSettings& settings, bool /*scale_relaxed*/,
                                    const std::vector<double>& chord_pcs) {
    const double d = std::fabs(x - melody_pitch);
    const double c = fmod12(d);
    double score = 0.0;
    if (c == 0.0) score += 24.0;
    score += std::fabs(x - current_pitch);
    score += x > melody_pitch ? -28.0 : -18.0;
    // The shape count is how many of the two voices must stand above the melody. At 2 a pitch
    // below cannot be used by either voice, so it is pushed to the end of the ranking.
    if (x < melody_pitch) score += shape_count < 2.0 ? 84.0 : 1400.0;
    if (x > melody_pitch && d > 24.0) score += 6.0 * (d - 24.0);
    if (settings.scale_present && !in_list(settings.scale_pcs, pitch_class(x))) score += 24.0;
    if (!chord_pcs.empty() && !in_list(chord_pcs, pitch_class(x))) score += 18.0;
    return score;
}

namespace {

// Out of range, on the melody, no fifth or octave of it, or off the scale (unless relaxed): dropped.
bool octave_fifth_candidate_kept(double p, const CandidateSettings& settings, double melody_pitch,
                                 bool scale_relaxed) {
    // Both limits are included, and the negated form also turns away a pitch that is not a number.
    if (!(settings.floor_pitch <= p && p <= settings.ceiling_pitch)) return false;
    if (p == melody_pitch) return false;
    // The interval test turns most pitches away and is the cheaper one, so it goes first.
    if (!allowed_class(settings, interval_to(p, melody_pitch))) return false;
    return scale_relaxed || !settings.scale_present || in_list(settings.scale_pcs, pitch_class(p));
}

}  // namespace

std::vector<double> octave_fifth_voice_candidates(const CandidateSettings& settings, double current_pitch,
                                                  double melody_pitch, const std::vector<double>& chord_pcs,
                                                  double shape_count, bool scale_relaxed,
                                                  std::optional<double> previous_pitch,
                                                  std::optional<double> next_pitch) {
    static constexpr double kOffsets[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                          1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 17, 19, 24};
    // Only the pitches the retain step keeps are gathered: it judges each pitch alone, so the first
    // appearances of the kept ones come out in the same order, and the duplicate scans stay short.
    std::vector<double> list;
    list.reserve(64);
    auto add = [&](double p) {
        if (octave_fifth_candidate_kept(p, settings, melody_pitch, scale_relaxed)) add_unique(list, p);
    };
    // The unshifted pitches go in first, which is why the offset table needs no zero. The order of
    // adding also matters later, when equal scores are ranked.
    add(current_pitch);
    if (previous_pitch) add(*previous_pitch);
    if (next_pitch) add(*next_pitch);
    for (double offset : kOffsets) {
        add(current_pitch + offset);
        if (previous_pitch) add(*previous_pitch + offset);
        if (next_pitch) add(*next_pitch + offset);
    }
    // These offer the fifth, the octave and their compounds above the melody however far the voice
    // is from them now, plus the top three semitones of the range. Each still has to pass the same
    // filter.
    std::vector<double> anchors{melody_pitch + 7.0, melody_pitch + 12.0, melody_pitch + 19.0, melody_pitch + 24.0,
                                settings.ceiling_pitch, settings.ceiling_pitch - 1.0, settings.ceiling_pitch - 2.0};
    if (shape_count < 2.0) {
        for (double o : {7.0, 12.0, 19.0, 24.0}) anchors.push_back(melody_pitch - o);
    }
    for (double a : anchors) add(a);
    // From here on the anchors serve only to pick octaves for the chord tones, so these pitches
    // are not added to the list again.
    anchors.push_back(current_pitch);
    anchors.push_back(melody_pitch);
    if (previous_pitch) anchors.push_back(*previous_pitch);
    if (next_pitch) anchors.push_back(*next_pitch);
    // An anchor in an octave offered before offers the same pitches again, which changes nothing.
    std::array<double, 15> octaves_seen{};
    // There are at most 7 + 4 + 2 + 2 = 15 anchors, exactly the size of octaves_seen. Adding
    // another kind of anchor means enlarging that array.
    std::size_t octaves = 0;
    for (double r : anchors) {
        const double k = std::floor(r / 12.0);
        if (std::find(octaves_seen.begin(), octaves_seen.begin() + octaves, k) != octaves_seen.begin() + octaves) {
            continue;
        }
        octaves_seen[octaves++] = k;
        for (double q : chord_pcs) {
            const double v = pitch_class(q);
            // Each chord tone is offered in five octaves around the anchor: for octave 5 and pitch
            // class 7 these are 43, 55, 67, 79 and 91.
            for (double o = -2.0; o <= 2.0; o += 1.0) add((k + o) * 12.0 + v);
        }
    }
    stable_order_by_cost(list, [&](double p) {
        return octave_fifth_candidate_score(p, melody_pitch, current_pitch, shape_count, settings, scale_relaxed,
                                            chord_pcs);
    });
    // Capping each voice at 20 holds the cross product of two voices to 400 pairs.
    if (list.size() > 20) list.resize(20);
    return list;
}

// Hard rules come first and return infinity; what passes gets a sum of penalties and bonuses. With
// melody 60, s = 2, no movement and no chord or scale given, the pair 67 and 79 costs -36 - 32 -
// 18 - 80 = -166. The pair 67 and 72 costs -36 - 32 - 18 + 26 - 18 = -78.
double pair_cost(const CandidateSettings& settings, double x, double y, double cur_x, double cur_y, double m,
                 const std::vector<double>& chord_pcs, double s, bool relaxed) {
    if (!(x < y)) return kInf;
    const double above = static_cast<double>(m < x) + static_cast<double>(m < y);
    // The number of voices above must match s exactly, so a caller that accepts fewer has to ask
    // again with a smaller s.
    if (above != s) return kInf;
    const double cx = interval_to(x, m);
    const double cy = interval_to(y, m);
    if (!allowed_class(settings, cx) || !allowed_class(settings, cy)) return kInf;
    const double ax = std::fabs(x - m);
    const double ay = std::fabs(y - m);
    if (s == 2.0) {
        // Two voices above need at least 4 semitones between them and at least 5 to the melody,
        // which keeps the stack open.
        if (!(y - x >= 4.0 && std::min(ax, ay) >= 5.0 && x > m && y > m)) return kInf;
    } else if (s == 1.0) {
        if (!(x <= m && y > m)) return kInf;
    } else if (x > m || y > m) {
        return kInf;
    }
    // Movement is measured from the pitches the two voices have now, and moving the lower voice
    // costs slightly more.
    double cost = 0.95 * std::fabs(x - cur_x) + 0.9 * std::fabs(y - cur_y);
    cost += cx == 0.0 ? 28.0 : 0.0;
    cost += cy == 0.0 ? 26.0 : 0.0;
    cost += x > m ? -36.0 : -20.0;
    cost += y > m ? -32.0 : -18.0;
    if (s == 2.0) cost -= 18.0;
    if (s == 0.0) cost += 36.0;
    if (s == 2.0) {
        // Other distances stay possible but only as a last resort: a lower voice 19 above the
        // melody adds 1600 + 90 * 7 = 2230.
        if (ax != 7.0 && ax != 12.0) cost += 1600.0 + 90.0 * std::min(std::fabs(ax - 7.0), std::fabs(ax - 12.0));
        if (ay != 12.0 && ay != 19.0 && ay != 24.0) {
            cost += 1900.0 + 110.0 * std::min({std::fabs(ay - 12.0), std::fabs(ay - 19.0), std::fabs(ay - 24.0)});
        }
    }
    if (ax < 3.0) cost += 760.0;
    if (ay < 3.0) cost += 820.0;
    const double d = y - x;
    // The exact octave is tested first, so the penalty for equal pitch classes reaches only wider
    // doublings such as two octaves.
    if (d == 12.0) {
        cost -= 56.0 + 24.0;
    } else if (d == 7.0 || d == 5.0) {
        cost -= 18.0;
    } else if (pitch_class(x) == pitch_class(y)) {
        cost += 140.0;
    }
    // Without chord tones this part is skipped, so an unknown chord does not penalise either
    // voice.
    if (!chord_pcs.empty()) {
        const bool xin = in_list(chord_pcs, pitch_class(x));
        const bool yin = in_list(chord_pcs, pitch_class(y));
        cost += (xin ? 0.0 : 18.0) + (yin ? 0.0 : 18.0);
        if (xin && yin) cost -= 12.0;
    }
    if (settings.scale_present) {
        // Relaxing the scale lowers the price of an off-scale pitch but does not remove it, so
        // pitches in the scale keep an advantage.
        const double off = relaxed ? 28.0 : 260.0;
        if (!in_list(settings.scale_pcs, pitch_class(x))) cost += off;
        if (!in_list(settings.scale_pcs, pitch_class(y))) cost += off;
    }
    return cost;
}

// The bands are tested from the widest down, so the order of the lines matters. A leap of 9 is
// free, 10 costs 72, 12 costs 96, 13 costs 280, and the price is flat at 460 from 19 and at 760
// from 24.
double leap_penalty(double d) {
    if (d >= 24.0) return 760.0;
    if (d >= 19.0) return 460.0;
    if (d >= 13.0) return 260.0 + 20.0 * (d - 12.0);
    if (d >= 10.0) return 60.0 + 12.0 * (d - 9.0);
    return 0.0;
}

namespace {

// The transition with both candidates' interval classes to their melody notes already worked out.
double transition_with_classes(const PairCandidate& prev, const PairCandidate& cur, const PairClasses& p,
                               const PairClasses& c) {
    const double dx = std::fabs(cur.first_pitch - prev.first_pitch);
    const double dy = std::fabs(cur.second_pitch - prev.second_pitch);
    double cost = 0.82 * dx + 0.78 * dy + leap_penalty(dx) + leap_penalty(dy);
    if (dx >= 13.0 && dy >= 13.0) cost += 240.0;
    // Crossing to the other side of the melody is charged per voice, even when the step itself is
    // small.
    if (prev.first_above != cur.first_above) cost += 120.0;
    if (prev.second_above != cur.second_above) cost += 120.0;
    const double pcx = p.first;
    const double ccx = c.first;
    const double pcy = p.second;
    const double ccy = c.second;
    auto perfect = [](double v) { return v == 0.0 || v == 7.0; };
    // Holding the same interval is rewarded, and the perfect bonus below comes on top: a voice
    // that stays a fifth from the melody gains 8 + 12 = 20. Parallel motion is wanted here.
    if (pcx == ccx) cost -= 8.0;
    if (pcy == ccy) cost -= 8.0;
    if (perfect(pcx) && perfect(ccx)) cost -= 12.0;
    if (perfect(pcy) && perfect(ccy)) cost -= 12.0;
    // Direction counts only when the melody moves and neither voice leaps past an octave. If the
    // melody and both voices rise by 2 with their perfect intervals held, the total is 3.2 - 16 -
    // 24 - 36 - 14 = -86.8.
    if (cur.melody_pitch != prev.melody_pitch && dx <= 12.0 && dy <= 12.0) {
        auto sign = [](double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); };
        const int md = sign(cur.melody_pitch - prev.melody_pitch);
        const int xd = sign(cur.first_pitch - prev.first_pitch);
        const int yd = sign(cur.second_pitch - prev.second_pitch);
        for (int vd : {xd, yd}) {
            // A voice that stays put gets neither the bonus nor the penalty.
            if (vd == md) cost -= 18.0;
            else if (vd != 0) cost += 24.0;
        }
        if (xd == md && yd == md) cost -= 14.0;
        if (xd == -md && yd == -md) cost += 32.0;
    }
    return cost;
}

}  // namespace

// Kept separate so that the path search can work out the classes once per candidate and not again
// for each transition.
PairClasses pair_classes(const PairCandidate& c) {
    return {interval_to(c.first_pitch, c.melody_pitch), interval_to(c.second_pitch, c.melody_pitch)};
}

double pair_transition_cost(const PairCandidate& prev, const PairCandidate& cur) {
    return transition_with_classes(prev, cur, pair_classes(prev), pair_classes(cur));
}

// Only the neighbours are read, not path[i], so a candidate can be scored before it is put in
// place. A missing neighbour at either end adds nothing.
double slot_motion_score(std::size_t i, const PairCandidate& c, const PairPath& path) {
    double score = c.cost;
    if (i > 0) score += neighbour_motion(c, path[i - 1]);
    if (i + 1 < path.size()) score += neighbour_motion(c, path[i + 1]);
    return score;
}

// Prices the movement if run replaced the path entries from i onward: the join into the run, the
// steps inside it and the join out of it. The candidates' own costs are left out, so the caller
// must add them if they matter.
double run_motion_cost(std::size_t i, const std::vector<PairCandidate>& run, const PairPath& path) {
    double sum = 0.0;
    auto join = [&sum](const PairCandidate& a, const PairCandidate& b) {
        const double dx = std::fabs(a.first_pitch - b.first_pitch);
        const double dy = std::fabs(a.second_pitch - b.second_pitch);
        // A step of exactly an octave passes; one voice going beyond it makes the whole run
        // unusable.
        if (dx > 12.0 || dy > 12.0) return false;
        sum += dx + dy;
        return true;
    };
    if (run.empty()) return 0.0;
    if (i > 0 && !join(path[i - 1], run[0])) return kInf;
    for (std::size_t j = 1; j < run.size(); ++j) {
        if (!join(run[j - 1], run[j])) return kInf;
    }
    if (i + run.size() < path.size() && !join(run.back(), path[i + run.size()])) return kInf;
    return sum;
}

// Uses the same neighbours as slot_motion_score but with a hard limit: any leap over an octave
// gives infinity instead of a large price.
double neighbour_leap_cost(std::size_t i, const PairCandidate& c, const PairPath& path) {
    double cost = c.cost;
    for (const PairCandidate* r : {i > 0 ? &path[i - 1] : nullptr, i + 1 < path.size() ? &path[i + 1] : nullptr}) {
        if (!r) continue;
        const double dx = std::fabs(c.first_pitch - r->first_pitch);
        const double dy = std::fabs(c.second_pitch - r->second_pitch);
        if (dx > 12.0 || dy > 12.0) return kInf;
        cost += dx + dy;
    }
    return cost;
}

// Each voice is measured against each neighbour, so up to four distances enter the profile. The
// candidate's own cost plays no part.
LeapProfile leap_profile(std::size_t i, const PairCandidate& p, const PairPath& path) {
    LeapProfile out;
    for (const PairCandidate* r : {i > 0 ? &path[i - 1] : nullptr, i + 1 < path.size() ? &path[i + 1] : nullptr}) {
        if (!r) continue;
        for (double d : {std::fabs(p.first_pitch - r->first_pitch), std::fabs(p.second_pitch - r->second_pitch)}) {
            if (d > 12.0) out.big_leaps += 1.0;
            out.max_leap = std::max(out.max_leap, d);
            out.leap_sum += d;
        }
    }
    return out;
}

// The shape count is an argument and not read from the slot, because power_above_slot_candidates
// also asks for pairs with fewer voices above than the slot wants.
std::vector<PairCandidate> pair_candidates_at_slot(const PowerAboveSlots& slots, std::size_t s, double shape_count,
                                                   const PairPath& path) {
    const CandidateSettings& settings = slots.settings;
    const PairCandidate& present = path[s];
    const double m = slots.slot_melody[s];
    const std::vector<double>& chord = slots.slot_chord_pcs[s];
    const bool relaxed = slots.slot_scale_relaxed[s];
    const PairCandidate* prev = s > 0 ? &path[s - 1] : nullptr;
    const PairCandidate* next = s + 1 < path.size() ? &path[s + 1] : nullptr;
    auto opt = [](const PairCandidate* r, bool first) -> std::optional<double> {
        if (!r) return std::nullopt;
        return first ? r->first_pitch : r->second_pitch;
    };
    const std::vector<double> a = octave_fifth_voice_candidates(settings, present.first_pitch, m, chord, shape_count,
                                                                relaxed, opt(prev, true), opt(next, true));
    const std::vector<double> b = octave_fifth_voice_candidates(settings, present.second_pitch, m, chord, shape_count,
                                                                relaxed, opt(prev, false), opt(next, false));
    std::vector<PairCandidate> list;
    list.reserve(a.size() * b.size() + 2);
    for (double e : a) {
        for (double g : b) {
            const double cost =
                pair_cost(settings, e, g, present.first_pitch, present.second_pitch, m, chord, shape_count, relaxed);
            if (std::isfinite(cost)) merge_pair(list, priced(e, g, cost, m));
        }
    }
    if (shape_count == 2.0) {
        // These two pairs, 67 and 79 or 72 and 84 over melody 60, are offered even if the cut to
        // 20 pitches per voice lost one of their members. If they are already listed, merge_pair
        // prevents a duplicate.
        for (double shape : {7.0, 12.0}) {
            const double f = m + shape;
            const double g = f + 12.0;
            // Since g is the higher pitch, checking f against the floor and g against the ceiling
            // covers both.
            if (f < settings.floor_pitch || g > settings.ceiling_pitch) continue;
            const double cost =
                pair_cost(settings, f, g, present.first_pitch, present.second_pitch, m, chord, 2.0, relaxed);
            if (std::isfinite(cost)) merge_pair(list, {f, g, cost, m, true, true});
        }
    }
    sort_by_cost_and_cut(list, 64);
    return list;
}

// Considers only the four fixed stacks above the melody and prices them for two voices above,
// whatever shape count the slot has. The list is empty when none fits the range and the hard
// rules.
std::vector<PairCandidate> stacked_pair_candidates_at_slot(const PowerAboveSlots& slots, std::size_t s,
                                                           const PairPath& path) {
    const CandidateSettings& settings = slots.settings;
    const PairCandidate& present = path[s];
    const double m = slots.slot_melody[s];
    static constexpr double kShapes[4][2] = {{7, 12}, {7, 19}, {12, 19}, {12, 24}};
    std::vector<PairCandidate> list;
    for (const auto& shape : kShapes) {
        const double f = m + shape[0];
        const double g = m + shape[1];
        if (f < settings.floor_pitch || g > settings.ceiling_pitch) continue;
        const double cost = pair_cost(settings, f, g, present.first_pitch, present.second_pitch, m,
                                      slots.slot_chord_pcs[s], 2.0, slots.slot_scale_relaxed[s]);
        // No merge is needed because the four shapes give four different pairs.
        if (std::isfinite(cost)) list.push_back({f, g, cost, m, true, true});
    }
    sort_by_cost_and_cut(list, 4);
    return list;
}

std::vector<PairCandidate> power_above_slot_candidates(const PowerAboveSlots& slots, std::size_t s,
                                                       const PairPath& path) {
    const double g = slots.slot_shape_count[s];
    // A slot that wants 2 above also lists 1 and 0, one that wants 1 also lists 0, and one that
    // wants 0 lists only that.
    std::vector<double> levels{g};
    if (g > 0.0) levels.push_back(g - 1.0);
    if (g == 2.0) levels.push_back(0.0);
    // The pair now in the path competes on its stored cost like the others, so it can be cut from
    // a full list.
    std::vector<PairCandidate> list{path[s]};
    for (double level : levels) {
        for (const PairCandidate& c : pair_candidates_at_slot(slots, s, level, path)) merge_pair(list, c);
    }
    sort_by_cost_and_cut(list, 32);
    return list;
}

namespace {

// Cost plus the motion to the counted neighbours; +infinity past an octave.
double reach_key(const PairCandidate& x, std::size_t h, const PairPath& path) {
    return neighbour_leap_cost(h, x, path);
}

}  // namespace

// Two pairs that both leap past an octave have equal infinite keys, so they are ranked by their
// own cost alone.
bool power_above_neighbour_order(const PairCandidate& a, const PairCandidate& b, std::size_t h, const PairPath& path) {
    const double ka = reach_key(a, h, path);
    const double kb = reach_key(b, h, path);
    if (ka < kb) return true;
    return ka == kb && a.cost < b.cost;
}

bool power_above_neighbour_reach_order(const PairCandidate& a, const PairCandidate& b, std::size_t h,
                                       const PairPath& path) {
    const double ka = reach_key(a, h, path);
    const double kb = reach_key(b, h, path);
    if (ka < kb) return true;
    if (ka != kb) return false;
    // At equal keys the pair whose first voice stands lower relative to its melody wins, and cost
    // decides only after that.
    const double ra = a.first_pitch - a.melody_pitch;
    const double rb = b.first_pitch - b.melody_pitch;
    if (ra < rb) return true;
    return ra == rb && a.cost < b.cost;
}

// Ranks by the finite leap price, so pairs beyond an octave still differ by how far they leap,
// where the other two orders see only infinity.
bool power_above_soft_neighbour_order(const PairCandidate& a, const PairCandidate& b, std::size_t h,
                                      const PairPath& path) {
    const double ka = slot_motion_score(h, a, path);
    const double kb = slot_motion_score(h, b, path);
    if (ka < kb) return true;
    return ka == kb && a.cost < b.cost;
}

std::optional<LayeredPath> cheapest_pair_path(const std::vector<std::vector<PairCandidate>>& lists) {
    // Every transition is at least this: its motion terms are never negative and its bonuses add up
    // to at most 8 + 8 + 12 + 12 + 18 + 18 + 14. Rounding never falls with its operand, so a
    // predecessor whose total plus this already exceeds the held best cannot win, nor tie.
    constexpr double kTransitionFloor = -90.0;
    const std::size_t n = lists.size();
    if (n == 0) return std::nullopt;
    std::vector<std::vector<double>> total(n);
    std::vector<std::vector<std::uint64_t>> back(n);
    std::size_t widest = 0;
    for (std::size_t r = 0; r < n; ++r) {
        // Infinity and the unset link mean not reached; an entry keeps them when its own cost is
        // not finite or no predecessor can be used.
        total[r].assign(lists[r].size(), kInf);
        back[r].assign(lists[r].size(), kUnsetLink);
        widest = std::max(widest, lists[r].size());
    }
    // The interval classes of the layer before and of this one.
    std::vector<PairClasses> before_classes;
    std::vector<PairClasses> classes;
    before_classes.reserve(widest);
    classes.reserve(widest);
    for (const PairCandidate& c : lists[0]) classes.push_back(pair_classes(c));
    for (std::size_t k = 0; k < lists[0].size(); ++k) total[0][k] = lists[0][k].cost;
    // The finite predecessors, cheapest total first (equal totals by index), so the scan can stop.
    std::vector<std::size_t> order;
    order.reserve(widest);
    for (std::size_t r = 1; r < n; ++r) {
        const std::vector<double>& before = total[r - 1];
        // The classes of the previous layer are handed over by swapping, which reuses both buffers
        // and must happen before the new layer is filled in.
        std::swap(before_classes, classes);
        classes.clear();
        for (const PairCandidate& c : lists[r]) classes.push_back(pair_classes(c));
        order.clear();
        for (std::size_t j = 0; j < before.size(); ++j) {
            if (!std::isfinite(before[j])) continue;
            // The upper bound places an equal total after those already held, and since j rises,
            // equal totals stay in index order.
            const auto at = std::upper_bound(order.begin(), order.end(), before[j],
                                             [&](double t, std::size_t held) { return t < before[held]; });
            order.insert(at, j);
        }
        for (std::size_t k = 0; k < lists[r].size(); ++k) {
            const double own = lists[r][k].cost;
            if (!std::isfinite(own)) continue;
            // The lowest total, the earliest predecessor among equal ones, as a scan in index order.
            double best = kInf;
            std::uint64_t from = kUnsetLink;
            for (std::size_t j : order) {
                const double base = before[j] + own;
                // Totals rise along order, so once one predecessor fails this test the rest fail
                // too. With a best of 50, a base of 141 could come down to 51 at the lowest, and
                // the scan stops.
                if (base + kTransitionFloor > best) break;
                const double v = base + transition_with_classes(lists[r - 1][j], lists[r][k], before_classes[j],
                                                                classes[k]);
                // Predecessors arrive by total and not by index, so a tie has to be settled by
                // index explicitly to keep the earliest one.
                if (v < best || (from != kUnsetLink && v == best && j < from)) {
                    best = v;
                    from = j;
                }
            }
            total[r][k] = best;
            back[r][k] = from;
        }
    }
    return layered_path_end(total, back, 0.0);
}

// Lists pairs for each slot from the two given lines, finds the cheapest chain and returns it only
// if it clearly beats the present lines. Whichever is returned, current_pairs ends up with the
// present pair of each slot. Both lines need a pitch for each slot.
PairPath search_pair_path(const PowerAboveSlots& slots, const std::vector<double>& first,
                          const std::vector<double>& second, std::vector<PairCandidate>& current_pairs) {
    const CandidateSettings& settings = slots.settings;
    const std::size_t n = slots.slot_melody.size();
    std::vector<std::vector<PairCandidate>> lists(n);
    current_pairs.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const double m = slots.slot_melody[i];
        const auto& chord = slots.slot_chord_pcs[i];
        const double s = slots.slot_shape_count[i];
        const bool relaxed = slots.slot_scale_relaxed[i];
        const double ai = first[i];
        const double bi = second[i];
        // The previous pitch comes from the given line, not from a chosen candidate, so the lists
        // do not depend on the order in which the path is later built.
        const auto a = octave_fifth_voice_candidates(settings, ai, m, chord, s, relaxed,
                                                     i > 0 ? std::optional<double>(first[i - 1]) : std::nullopt,
                                                     std::nullopt);
        const auto b = octave_fifth_voice_candidates(settings, bi, m, chord, s, relaxed,
                                                     i > 0 ? std::optional<double>(second[i - 1]) : std::nullopt,
                                                     std::nullopt);
        std::vector<PairCandidate>& list = lists[i];
        for (double x : a) {
            for (double y : b) {
                const double cost = pair_cost(settings, x, y, ai, bi, m, chord, s, relaxed);
                if (std::isfinite(cost)) merge_pair(list, priced(x, y, cost, m));
            }
        }
        double c0 = pair_cost(settings, ai, bi, ai, bi, m, chord, s, relaxed);
        // A present pair that breaks a hard rule gets a high but finite price, so the present line
        // still has a total to compare and the pair can still enter the search.
        if (!std::isfinite(c0)) c0 = 2600.0;
        const PairCandidate own = priced(ai, bi, c0, m);
        current_pairs.push_back(own);
        merge_pair(list, own);
        sort_by_cost_and_cut(list, 64);
    }

    const auto found = cheapest_pair_path(lists);

    // The present line is summed with the same pair and transition costs that the search
    // minimises, so the two totals can be compared directly. It is computed apart from the lists
    // because a present pair may have been cut from them.
    double present = current_pairs[0].cost;
    for (std::size_t t = 1; t < n; ++t) {
        present += current_pairs[t].cost + pair_transition_cost(current_pairs[t - 1], current_pairs[t]);
    }
    // The gain must reach 42 before the lines are changed: from a present total of 100, a found
    // total of 58 is taken and one of 60 is not.
    if (found && present - found->total >= 42.0) {
        PairPath path;
        path.reserve(n);
        for (std::size_t t = 0; t < n; ++t) path.push_back(lists[t][found->choice[t]]);
        return path;
    }
    return current_pairs;
}

}  // namespace cantor::engine

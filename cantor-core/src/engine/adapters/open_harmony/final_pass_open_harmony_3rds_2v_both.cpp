/*
 * Reworks two voices slot by slot, a slot being the same note index in both, into a third above
 * the melody with an octave below it, or in inverted mode an octave above with a third below. A
 * first pass goes left to right and replaces pairs that break the shape. If octave leaps remain, a
 * second pass searches for the cheapest path through all slots. The last step may lower the final
 * note of the inverted form. The first two share one candidate builder and one pair cost, and
 * voices[0] is the upper voice throughout.
 */
#include "engine/adapters/open_harmony/final_pass_open_harmony_3rds_2v_both.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/tonic_ending.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A new pair must beat the best so far by more than this, so rounding noise does not replace a
// pair. The ending also uses it to decide whether two notes start together.
constexpr double kTie = 0.000001;
// These caps bound the work: at most 22 * 22 candidate pairs plus the present one per slot, and 24
// * 24 = 576 transitions between neighbouring slots.
constexpr std::size_t kMaxVoiceCandidates = 22;
constexpr std::size_t kMaxSlotPairs = 24;

constexpr double kNeighbourOffsets[] = {-36, -24, -21, -20, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                        1,   2,   3,   4,   5,   7,   8,   9,   10,  12,  14,  16,  20,  21, 24, 36};

// The price of one voice's step between slots: mild up to a sixth, steep from a ninth, steeper from
// an octave.
double move_price(double x) {
    // A step of 8 costs 5.2, one of 9 costs 5.85 + 120 + 16 = 141.85, and an octave costs 7.8 + 54
    // + 760 = 821.8.
    if (x < 9.0) return 0.65 * x;
    if (x < 12.0) return 0.65 * x + 120.0 + 16.0 * (x - 8.0);
    return 54.0 * (x - 11.0) + 0.65 * x + 760.0;
}

// Dereferences ctx.allowed unchecked, so callers test that it is set first.
bool allowed_class(const OpenThirdsContext& ctx, double p) {
    return contains_value(*ctx.allowed, pitch_class(p));
}

struct VoiceRegister {
    double floor;
    double ceiling;
};

// The upper ceiling rises with the melody so that the wanted interval still fits: in standard mode
// a ceiling of 76 and a melody at 74 give 78. A mode that is neither standard nor inverted keeps
// the ceiling as configured.
VoiceRegister voice_register(const OpenThirdsContext& ctx, bool upper, double melody) {
    if (upper) {
        double ceiling = ctx.ceiling_up;
        if (ctx.inverted) ceiling = std::max(ctx.ceiling_up, std::min(melody + 12.0, 108.0));
        else if (ctx.standard_text) ceiling = std::max(ctx.ceiling_up, std::min(melody + 4.0, 108.0));
        return {ctx.other_floor, ceiling};
    }
    // At 62 or lower the melody's band replaces the configured floor; a melody at 60 gives 33. The
    // ceiling reaches at least to the wanted interval under the melody, up to 96.
    double floor = ctx.bass_floor;
    if (melody <= 40.0) floor = 28.0;
    else if (melody <= 48.0) floor = 29.0;
    else if (melody <= 55.0) floor = 31.0;
    else if (melody <= 62.0) floor = 33.0;
    const double reach = ctx.inverted ? melody - 3.0 : melody - 12.0;
    return {floor, std::max(ctx.ceiling_down, std::min(reach, 96.0))};
}

// Ranks the candidates of one voice on its own, before pairs are formed. It decides which ones
// survive the cap, while the final choice belongs to open_thirds_pair_cost.
double voice_candidate_score(const OpenThirdsContext& ctx, bool upper, bool octave_voice, double c, double current,
                             double melody, std::optional<double> previous) {
    const double a = std::fabs(c - melody);
    const double r = std::fmod(a, 12.0);
    const bool above = c > melody;
    double cost = std::fabs(c - current);
    if (upper) cost += above ? 24.0 * interval_fit(a, ctx.upper_above) : 18.0 * interval_fit(a, ctx.upper_below);
    else cost += 18.0 * interval_fit(a, ctx.lower);
    if (previous) cost += move_price(std::fabs(c - *previous));

    const bool off_class = pitch_class(c) != pitch_class(melody);
    if (upper && octave_voice) {
        if (off_class) cost += 1800.0;
        if (!above) cost += 180.0;
        if (a > 12.0) cost += 24.0 * (a - 12.0) + 340.0;
    } else if (upper) {
        if (!above) cost += 180.0;
        if (above && a > 4.0 && ctx.standard_text) cost += 28.0 * (a - 4.0) + 280.0;
    } else if (octave_voice) {
        if (off_class) cost += 1800.0;
        if (a < 10.0) cost += 420.0;
        if (a > 12.0) cost += 22.0 * (a - 12.0) + 280.0;
    } else if (a > 4.0) {
        cost += 26.0 * (a - 4.0) + 260.0;
    }

    if (upper && !above && a < 8.0) cost += 260.0;
    if (upper && above && a < 3.0) cost += 680.0;

    // The surcharges overlap on purpose of their ranges: an upper voice a semitone above the
    // melody pays 680 for closeness, 1400 as harsh and 420 as rough, 2500 in all.
    const bool harsh = a <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0);
    const bool rough = a <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0);
    if (harsh) cost += !upper ? 820.0 : (above ? 1400.0 : 720.0);
    if (rough) cost += !upper ? 220.0 : (above ? 420.0 : 180.0);
    return cost;
}

// The strict form of the shape. The inverted upper voice may be any whole number of octaves above
// the melody, while the octave below must be exactly 12 and thirds exactly 3 or 4.
bool is_exact_shape(const OpenThirdsContext& ctx, bool upper, double c, double melody) {
    if (upper) {
        if (!(c > melody)) return false;
        const double d = c - melody;
        return ctx.inverted ? std::fmod(d, 12.0) == 0.0 : (d == 3.0 || d == 4.0);
    }
    if (!(c < melody)) return false;
    const double d = melody - c;
    return ctx.inverted ? (d == 3.0 || d == 4.0) : d == 12.0;
}

bool harsh_or_rough(double d) {
    return harsh_interval(d) || rough_interval(d);
}

struct SlotState {
    double melody;
    bool at_top;
};

// The melody note is looked up by the upper voice's start, and the lower voice is judged against
// that same note.
SlotState slot_state(const OpenThirdsContext& ctx, const std::vector<Note>& melody, const Voice& upper, std::size_t i) {
    const Note* note = melody_note_for(melody, i, upper.notes[i].start);
    const double m = note->pitch;
    return {m, open_thirds_melody_at_top(ctx, m)};
}

// Whether the pair standing at a slot already has the style's shape, clear of clashes and leaps.
bool slot_is_sound(const OpenThirdsContext& ctx, double d, double x, double m, bool at_top,
                   const std::optional<OpenThirdsPair>& previous) {
    if (!(x < d && x < m)) return false;
    // The upper voice may sit at or under the melody only when there is no usable place above it.
    if (!(m < d || at_top)) return false;
    const double pcm = pitch_class(m);
    if (d > m) {
        if (ctx.inverted) {
            if (!(std::fmod(d - m, 12.0) == 0.0 && (m - x == 3.0 || m - x == 4.0) && pitch_class(d) == pcm))
                return false;
        } else if (!((std::fabs(d - m) == 3.0 || std::fabs(d - m) == 4.0) && m - x == 12.0)) {
            return false;
        }
    } else if (ctx.inverted) {
        if (!((m - x == 3.0 || m - x == 4.0) && pitch_class(d) == pcm)) return false;
    } else if (m - x != 12.0) {
        return false;
    }
    const double s = d - x;
    if (harsh_or_rough(std::fabs(d - m)) || harsh_or_rough(m - x) || harsh_or_rough(std::fabs(s))) return false;
    if (d <= m ? s < 3.0 : s < 12.0) return false;
    if (!ctx.inverted && pitch_class(x) != pcm) return false;
    if (previous && !(std::fabs(d - previous->upper) < 12.0 && std::fabs(x - previous->lower) < 12.0)) return false;
    // Both pitches must be in the scale here, even one that doubles the melody. Failing this test
    // only sends the slot to the search, which can still decide to keep the pair.
    if (ctx.allowed && !(allowed_class(ctx, d) && allowed_class(ctx, x))) return false;
    return true;
}

void repair_slots(std::vector<Voice>& voices, const OpenThirdsContext& ctx, const std::vector<Note>& melody,
                  std::size_t n) {
    // Holds the pair as it stands after repair, so each slot is judged against what will really
    // precede it.
    std::optional<OpenThirdsPair> previous;
    for (std::size_t i = 0; i < n; ++i) {
        Note& up = voices[0].notes[i];
        Note& low = voices[1].notes[i];
        const double d = up.pitch;
        const double x = low.pitch;
        const auto [m, at_top] = slot_state(ctx, melody, voices[0], i);
        if (slot_is_sound(ctx, d, x, m, at_top, previous)) {
            previous = OpenThirdsPair{d, x};
            continue;
        }
        const std::optional<double> prev_up = previous ? std::optional<double>(previous->upper) : std::nullopt;
        const std::optional<double> prev_low = previous ? std::optional<double>(previous->lower) : std::nullopt;
        const std::vector<double> a_list = open_thirds_voice_candidates(ctx, 0, d, m, at_top, prev_up);
        const std::vector<double> b_list = open_thirds_voice_candidates(ctx, 1, x, m, at_top, prev_low);
        const OpenThirdsPair present{d, x};
        // The standing pair is its own reference and pays nothing for displacement. If it crosses
        // the melody its cost is infinite, and the first finite pair then wins.
        const double present_cost = open_thirds_pair_cost(ctx, present, present, previous, m, at_top);
        double best = present_cost;
        OpenThirdsPair chosen = present;
        for (double a : a_list) {
            if (a <= m && !at_top) continue;
            for (double b : b_list) {
                if (b >= m || b >= a) continue;
                const double c = open_thirds_pair_cost(ctx, {a, b}, present, previous, m, at_top);
                if (best > c + kTie) {
                    best = c;
                    chosen = {a, b};
                }
            }
        }
        const double gain = present_cost - best;
        // A gain under 10 is not worth changing the notes. If no finite pair was found the gain
        // can be NaN, which is why the comparison with the present pair comes first.
        if (!(chosen == present) && gain >= 10.0) {
            up.pitch = chosen.upper;
            low.pitch = chosen.lower;
        }
        previous = OpenThirdsPair{up.pitch, low.pitch};
    }
}

// Adds the pair unless it is on the wrong side or forbidden on its own, or already listed.
void add_candidate_pair(std::vector<std::pair<OpenThirdsPair, double>>& registry, OpenThirdsPair pair,
                        const OpenThirdsContext& ctx, OpenThirdsPair present, double m, bool at_top) {
    if (!(pair.lower < pair.upper && pair.lower < m && (pair.upper > m || at_top))) return;
    // Priced without a previous pair, so the shortlist reflects the slot alone; motion is priced
    // later, for each transition.
    const double cost = open_thirds_pair_cost(ctx, pair, present, std::nullopt, m, at_top);
    if (!std::isfinite(cost)) return;
    for (const auto& entry : registry)
        if (entry.first == pair) return;
    registry.emplace_back(pair, cost);
}

void smooth_path(std::vector<Voice>& voices, const OpenThirdsContext& ctx, const std::vector<Note>& melody,
                 std::size_t n) {
    if (n < 2) return;
    std::vector<OpenThirdsPair> present(n);
    std::vector<SlotState> states(n);
    for (std::size_t i = 0; i < n; ++i) {
        present[i] = {voices[0].notes[i].pitch, voices[1].notes[i].pitch};
        states[i] = slot_state(ctx, melody, voices[0], i);
    }
    // The search is only for lines with a step of an octave or more. Without one, the repaired
    // notes stand as they are.
    const double leaps = count_octave_leaps(present);
    if (leaps == 0.0) return;

    std::vector<std::vector<OpenThirdsPair>> pairs(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [m, at_top] = states[i];
        const std::optional<double> prev_up = i > 0 ? std::optional<double>(present[i - 1].upper) : std::nullopt;
        const std::optional<double> prev_low = i > 0 ? std::optional<double>(present[i - 1].lower) : std::nullopt;
        const std::vector<double> a_list = open_thirds_voice_candidates(ctx, 0, present[i].upper, m, at_top, prev_up);
        const std::vector<double> b_list = open_thirds_voice_candidates(ctx, 1, present[i].lower, m, at_top, prev_low);
        std::vector<std::pair<OpenThirdsPair, double>> registry;
        // The present pair goes in first, and the stable ordering keeps it ahead of others at the
        // same cost.
        add_candidate_pair(registry, present[i], ctx, present[i], m, at_top);
        for (double a : a_list)
            for (double b : b_list) add_candidate_pair(registry, {a, b}, ctx, present[i], m, at_top);
        stable_order_by(registry, [](const auto& x, const auto& y) { return x.second < y.second; });
        if (registry.size() > kMaxSlotPairs) registry.resize(kMaxSlotPairs);
        // One slot without a usable pair breaks the chain, so the whole line is left unchanged.
        if (registry.empty()) return;
        for (const auto& entry : registry) pairs[i].push_back(entry.first);
    }

    // value[i][k] is the lowest total for slots 0 to i ending on pair k. back[i][k] is the pair
    // chosen in slot i - 1 to reach it, or -1 if there is none.
    std::vector<std::vector<double>> value(n);
    std::vector<std::vector<long>> back(n);
    for (std::size_t i = 0; i < n; ++i) {
        value[i].assign(pairs[i].size(), kInf);
        back[i].assign(pairs[i].size(), -1);
    }
    for (std::size_t k = 0; k < pairs[0].size(); ++k)
        value[0][k] = open_thirds_pair_cost(ctx, pairs[0][k], present[0], std::nullopt, states[0].melody,
                                            states[0].at_top);
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t k = 0; k < pairs[i].size(); ++k) {
            double best = kInf;
            long link = -1;
            for (std::size_t l = 0; l < pairs[i - 1].size(); ++l) {
                if (!std::isfinite(value[i - 1][l])) continue;
                const double c = open_thirds_pair_cost(ctx, pairs[i][k], present[i], pairs[i - 1][l],
                                                       states[i].melody, states[i].at_top);
                if (!std::isfinite(c)) continue;
                // Transitions are priced against the candidate pair of the slot before, not the
                // present one, so the totals belong to the new path.
                if (value[i - 1][l] + c < best) {
                    best = value[i - 1][l] + c;
                    link = static_cast<long>(l);
                }
            }
            value[i][k] = best;
            back[i][k] = link;
        }
    }
    std::size_t end = 0;
    for (std::size_t k = 1; k < value[n - 1].size(); ++k)
        if (value[n - 1][k] < value[n - 1][end]) end = k;
    const double best_total = value[n - 1][end];
    if (!std::isfinite(best_total)) return;

    std::vector<std::optional<OpenThirdsPair>> cells(n);
    long k = static_cast<long>(end);
    // Walks the links from the last slot to the first. The -1 stored for slot 0 is read only after
    // that slot is filled, so it does not trigger the early return.
    for (std::size_t i = n; i-- > 0;) {
        if (k < 0) return;
        cells[i] = pairs[i][static_cast<std::size_t>(k)];
        k = back[i][static_cast<std::size_t>(k)];
    }
    std::vector<OpenThirdsPair> path;
    path.reserve(n);
    for (const auto& cell : cells) {
        check_invariant(cell.has_value(), "every path cell is filled");
        path.push_back(*cell);
    }

    // The present line is priced with the same function and references as the path, which makes
    // the two totals comparable.
    double present_total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<OpenThirdsPair> prev = i > 0 ? std::optional<OpenThirdsPair>(present[i - 1]) : std::nullopt;
        present_total += open_thirds_pair_cost(ctx, present[i], present[i], prev, states[i].melody, states[i].at_top);
    }
    // The new path must save at least 8 and also have fewer octave leaps. Nothing is written
    // before this point, so each earlier return leaves the voices as they were.
    if (present_total - best_total >= 8.0 && count_octave_leaps(path) < leaps) {
        for (std::size_t i = 0; i < n; ++i) {
            voices[0].notes[i].pitch = path[i].upper;
            voices[1].notes[i].pitch = path[i].lower;
        }
    }
}

// Inverted, a third under a final tonic sounds the submediant lowest (D-D-Bb in D minor is heard
// as B-flat major): the lower voice ends a sixth under the melody instead, on the tonic triad's
// third, as the thirds below come home; the octave above stays. Only a note struck with the last
// melody note moves, so the two voices keep their slots.
void open_thirds_ending_home(std::vector<Voice>& voices, const OpenThirdsContext& ctx, const AdapterContext& context) {
    if (!ctx.inverted) return;
    std::optional<double> tonic = context.tonic;
    // Without an explicit tonic the first entry of the scale stands in for it. With neither, the
    // ending is left alone.
    if (!tonic && context.scale && !context.scale->empty()) tonic = context.scale->front();
    if (!tonic || !melody_ends_on_tonic(*context.melody, *tonic)) return;
    const Note& last = *last_melody_note(*context.melody);
    std::vector<Note>& lower = voices[1].notes;
    const std::optional<std::size_t> k = line_note_at_ending(lower, last.start);
    if (!k || std::fabs(lower[*k].start - last.start) > kTie || !(lower[*k].pitch < last.pitch)) return;
    const std::span<const double> scale =
        context.scale ? std::span<const double>(*context.scale) : std::span<const double>();
    const TonicTriad triad = tonic_triad(*tonic, scale);
    // Measures down from the melody to the nearest pitch of the triad's third. For a final 62 with
    // a third of class 5, 62 - 5 = 57 has class 9, so the voice goes to 62 - 9 = 53.
    const double sixth = last.pitch - pitch_class(last.pitch - triad.third);
    // Too low a sixth is dropped rather than moved up an octave, and the third stays.
    if (sixth < voice_register(ctx, false, last.pitch).floor) return;
    lower[*k].pitch = sixth;
}

}  // namespace

// Turns the mode text into distance lists. A missing or different text takes the standard shape
// but leaves standard_text false, which drops the raised upper ceiling and the extra charge on
// wide upper intervals.
OpenThirdsContext open_thirds_context(std::optional<std::string_view> mode_text,
                                      const std::optional<std::vector<double>>& allowed_list, double ceiling_up,
                                      double ceiling_down, double bass_floor, double other_floor) {
    OpenThirdsContext ctx;
    ctx.inverted = mode_text && *mode_text == "inverted";
    ctx.standard_text = mode_text && *mode_text == "standard";
    if (ctx.inverted) {
        ctx.upper_above = {12};
        ctx.upper_below = {12};
        ctx.lower = {3, 4};
        // lower_targets only seeds the candidates and is wider than lower, which is what the costs
        // measure against.
        ctx.lower_targets = {3, 4, 15, 16};
    } else {
        ctx.upper_above = {3, 4};
        ctx.upper_below = {8, 9, 20, 21};
        ctx.lower = {12};
        ctx.lower_targets = {10, 11, 12, 13, 14, 22, 23, 24, 25, 26, 34, 35, 36};
    }
    // An empty list counts as no scale at all, not as a scale that forbids each pitch.
    if (allowed_list && !allowed_list->empty()) ctx.allowed = distinct_pitch_classes(*allowed_list);
    ctx.ceiling_up = ceiling_up;
    ctx.ceiling_down = ceiling_down;
    ctx.bass_floor = bass_floor;
    ctx.other_floor = other_floor;
    return ctx;
}

// Infinity is kept for pairs in the wrong order around the melody; any other fault in the shape
// has a finite price. A pair can therefore be poor and still win when its rivals are worse. The
// reference is the pair being replaced, while previous is the pair in the slot before and may be
// empty.
double open_thirds_pair_cost(const OpenThirdsContext& ctx, OpenThirdsPair pair, OpenThirdsPair reference,
                             std::optional<OpenThirdsPair> previous, double melody, bool melody_at_top) {
    const double u = pair.upper;
    const double l = pair.lower;
    const double m = melody;
    if (u <= m && !melody_at_top) return kInf;
    if (l >= m || l >= u) return kInf;

    const double a = std::fabs(u - m);
    const double e = m - l;
    const double s = u - l;
    const double ra = std::fmod(a, 12.0);
    const double re = std::fmod(e, 12.0);
    const double rs = std::fmod(s, 12.0);
    const bool above = m < u;
    const bool low = u <= 64.0 && l <= 57.0;

    double cost = 0.9 * std::fabs(u - reference.upper) + 0.8 * std::fabs(l - reference.lower);
    // If both voices leap an octave, this part comes to 2 * 821.8 + 260 = 1903.6.
    if (previous) {
        const double su = std::fabs(u - previous->upper);
        const double sl = std::fabs(l - previous->lower);
        cost += move_price(su);
        cost += move_price(sl);
        const int big = (su >= 12.0 ? 1 : 0) + (sl >= 12.0 ? 1 : 0);
        if (big == 1) cost += 120.0;
        else if (big == 2) cost += 260.0;
    }
    cost += above ? 28.0 * interval_fit(a, ctx.upper_above) : 20.0 * interval_fit(a, ctx.upper_below);
    cost += 18.0 * interval_fit(e, ctx.lower);
    // A third and an octave around the melody span 15 or 16, and 27 or 28 with one more octave.
    // Around a melody at 60, the pair 64 and 48 spans 16 and pays nothing here.
    if (above) {
        cost += 14.0 * std::min(std::min(std::fabs(s - 15.0), std::fabs(s - 16.0)),
                                std::min(std::fabs(s - 27.0), std::fabs(s - 28.0)));
        if (a < 3.0) cost += 1800.0;
    } else {
        cost += 16.0 * std::min(std::min(std::fabs(s - 3.0), std::fabs(s - 4.0)),
                                std::min(std::fabs(s - 15.0), std::fabs(s - 16.0))) +
                180.0;
    }
    if (u <= m && a < 8.0) cost += 420.0;
    if (e < 10.0) cost += 1200.0;
    if (!ctx.inverted && e > 12.0) cost += 24.0 * (e - 12.0) + 320.0;
    if (above) {
        const bool shaped = ctx.inverted ? (u - m != 0.0 && ra == 0.0) : (a == 3.0 || a == 4.0);
        if (!shaped) cost += 2200.0;
    }
    if (!(ctx.inverted ? (e == 3.0 || e == 4.0) : e == 12.0)) cost += 2200.0;

    // The next six checks stack: two voices one semitone apart match both tests on s and pay 2600
    // + 780 = 3380.
    if (a <= 8.0 && (ra == 1.0 || ra == 6.0 || ra == 11.0)) cost += above ? 2600.0 : 1500.0;
    if (a <= 6.0 && (ra == 1.0 || ra == 2.0 || ra == 10.0 || ra == 11.0)) cost += above ? 780.0 : 320.0;
    if (e <= 8.0 && (re == 1.0 || re == 6.0 || re == 11.0)) cost += 1200.0;
    if (e <= 6.0 && (re == 1.0 || re == 2.0 || re == 10.0 || re == 11.0)) cost += 340.0;
    if (s <= 8.0 && (rs == 1.0 || rs == 6.0 || rs == 11.0)) cost += 2600.0;
    if (s <= 6.0 && (rs == 1.0 || rs == 2.0 || rs == 10.0 || rs == 11.0)) cost += 780.0;

    if (!above && s < 3.0) cost += 640.0 * (3.0 - s);
    if (above && s < 12.0) cost += 200.0 * (12.0 - s);
    if (low && s <= 4.0) cost += 1100.0;

    const double pcm = pitch_class(m);
    if (ctx.allowed) {
        // A pitch of the melody's own class is exempt, so the doubling voice can follow a melody
        // that leaves the scale.
        const bool upper_off = pitch_class(u) != pcm && !allowed_class(ctx, u);
        const bool lower_off = pitch_class(l) != pcm && !allowed_class(ctx, l);
        if (upper_off || lower_off) cost += 2200.0;
    }
    if (ctx.inverted && pitch_class(u) != pcm) cost += 3200.0;
    if (!ctx.inverted && pitch_class(l) != pcm) cost += 3200.0;
    return cost;
}

std::vector<double> open_thirds_voice_candidates(const OpenThirdsContext& ctx, int voice, double current, double melody,
                                                 bool melody_at_top, std::optional<double> previous) {
    const bool upper = voice == 0;
    // True for the voice that doubles the melody's class: the upper one in inverted mode, the
    // lower one otherwise.
    const bool octave_voice = upper == ctx.inverted;
    const double m = melody;
    const double pcm = pitch_class(m);

    // The current pitch is first in the list, so at equal score the stable ordering leaves it
    // ahead.
    std::vector<double> raw{current};
    for (double o : kNeighbourOffsets) {
        push_unique_value(raw, current + o);
        if (previous) push_unique_value(raw, *previous + o);
    }
    if (previous) push_unique_value(raw, *previous);
    if (upper) {
        push_unique_value(raw, m + 2.0);
        for (double t : ctx.upper_above) push_unique_value(raw, m + t);
        push_unique_value(raw, m + 5.0);
        push_unique_value(raw, m + 15.0);
        push_unique_value(raw, m + 16.0);
        if (melody_at_top)
            for (double t : ctx.upper_below) push_unique_value(raw, m - t);
    } else {
        for (double t : ctx.lower_targets) push_unique_value(raw, m - t);
        // Adds the melody's class in seven octaves around each reference. For a current pitch of
        // 50 and a melody at 64, the first reference gives 16, 28, 40, 52, 64, 76 and 88; the
        // filters below keep those in the register and under the melody.
        if (!ctx.inverted) {
            std::vector<double> refs{current, m};
            if (previous) refs.push_back(*previous);
            for (double r : refs) {
                const double k = std::floor(r / 12.0);
                for (int j = -3; j <= 3; ++j) push_unique_value(raw, (k + j) * 12.0 + pcm);
            }
        }
    }

    const VoiceRegister reg = voice_register(ctx, upper, m);
    std::vector<double> kept;
    for (double c : raw) {
        if (!(reg.floor <= c && c <= reg.ceiling)) continue;
        // With the melody at the top, the upper voice may also go under it, by less than two
        // octaves.
        if (upper ? !(c > m || (melody_at_top && c > m - 24.0)) : !(c < m)) continue;
        if (ctx.allowed && !(allowed_class(ctx, c) || (octave_voice && pitch_class(c) == pcm))) continue;
        kept.push_back(c);
    }
    // The result is never empty. A bound that is NaN fails the register test for each pitch and
    // leads here, where it is skipped. The floor is applied last and wins if the two bounds
    // conflict. The pitch can miss the side or the scale, and the pair cost has to judge that.
    if (kept.empty()) {
        double x = upper ? (melody_at_top ? m - 20.0 : m + 4.0) : m - 12.0;
        if (!std::isnan(reg.ceiling)) x = std::min(x, reg.ceiling);
        if (!std::isnan(reg.floor)) x = std::max(x, reg.floor);
        return {x};
    }
    if (kept.size() > 1) {
        stable_order_by_cost(kept, [&](double c) {
            return voice_candidate_score(ctx, upper, octave_voice, c, current, m, previous);
        });
        if (kept.size() > kMaxVoiceCandidates) kept.resize(kMaxVoiceCandidates);
    }
    // Exact shapes, if any survived the cap, push out the rest. The near misses are returned only
    // when there is no exact one.
    std::vector<double> exact;
    for (double c : kept)
        if (is_exact_shape(ctx, upper, c, m)) exact.push_back(c);
    return exact.empty() ? kept : exact;
}

// True when no wanted interval above the melody is both in range and in the scale. Near the upper
// limit, a standard melody at 106 would need 109 or 110, past 108, so with a ceiling of 108 or
// less the upper voice may go below.
bool open_thirds_melody_at_top(const OpenThirdsContext& ctx, double melody) {
    if (melody < ctx.ceiling_up - 4.0) return false;
    const double top = std::max(ctx.ceiling_up, std::min(melody + (ctx.inverted ? 12.0 : 4.0), 108.0));
    for (double t : ctx.upper_above) {
        const double p = melody + t;
        if (!(ctx.other_floor <= p && p <= top)) continue;
        if (!ctx.allowed || allowed_class(ctx, p) || (ctx.inverted && pitch_class(p) == pitch_class(melody)))
            return false;
    }
    return true;
}

// Counts transitions, not voices: a step where both leap an octave adds 1.
double count_octave_leaps(const std::vector<OpenThirdsPair>& pairs) {
    double count = 0.0;
    for (std::size_t j = 1; j < pairs.size(); ++j)
        if (std::fabs(pairs[j].upper - pairs[j - 1].upper) >= 12.0 ||
            std::fabs(pairs[j].lower - pairs[j - 1].lower) >= 12.0)
            count += 1.0;
    return count;
}

void final_pass_open_harmony_3rds_2v_both(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    // Both voices and the bounds are used without further tests, so a missing one stops here.
    check_invariant(count >= 2 && voices.size() >= 2, "the open-thirds pass gets two voices");
    check_invariant(context.bounds != nullptr, "the open-thirds pass gets the register plan");
    const AdapterBounds& bounds = *context.bounds;
    std::optional<std::vector<double>> allowed;
    if (context.scale) allowed = *context.scale;
    const OpenThirdsContext ctx =
        open_thirds_context(context.voicing_mode, allowed, bounds.above_ceiling, bounds.below_ceiling,
                            context.lower.value_or(bounds.bass_floor),
                            context.params_as<OpenThirds2vBothParams>().inner_floor.value_or(bounds.lower_band.second));
    // Notes past the end of the shorter voice have no partner and are not touched by the first two
    // passes.
    const std::size_t n = std::min(voices[0].notes.size(), voices[1].notes.size());
    repair_slots(voices, ctx, *context.melody, n);
    smooth_path(voices, ctx, *context.melody, n);
    // Has to come last: the sixth it sets is not the inverted shape, and the earlier passes would
    // treat it as a slot to repair.
    open_thirds_ending_home(voices, ctx, context);
}

}  // namespace cantor::engine

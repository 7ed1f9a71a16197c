// Close harmony with one voice above the melody: the voice is treated as a line, re-chosen as the
// cheapest path of priced pitches per note when that saves enough, then a whole tone over a very
// high melody is widened to a third.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_1v_above_transition_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/close_harmony/close_1v_above_parts.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {
namespace close_1v_above {

namespace {

// Stands for a pitch that may not be used; finite costs are penalties that can be weighed against
// each other, so one infinite cost rules a path out whatever else it saves.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A rival has to be cheaper by more than this to replace the choice held so far, so rounding noise
// cannot decide and equal totals keep the earlier one.
constexpr double kTie = 0.000001;

// Wanted distances over the melody, in semitones. close_1v_above_mode hands out pointers to these
// vectors, so they must outlive each mode; namespace scope gives them that.
const std::vector<double> kRoomTargets{3, 4, 5, 7, 8, 9};
const std::vector<double> kHighTargets{3, 4, 7, 8, 9, 12, 15};
const std::vector<double> kWideTargets{7, 8, 9, 12, 15};

// A missing scale set lets each pitch through.
bool in_scale(const CloseAboveLimits& limits, double p) {
    return !limits.scale_set || contains_value(*limits.scale_set, pitch_class(p));
}

bool chord_holds(const std::optional<std::vector<double>>& chord, double p) {
    return chord && !chord->empty() && contains_value(*chord, pitch_class(p));
}

// Not the negation of chord_holds: with no chord, or an empty one, both return false, so an
// unknown chord earns neither the bonus nor the penalty.
bool chord_lacks(const std::optional<std::vector<double>>& chord, double p) {
    return chord && !chord->empty() && !contains_value(*chord, pitch_class(p));
}

double nearest_target_distance(double a, const std::vector<double>& targets) {
    double best = kInf;
    for (double v : targets) best = std::min(best, std::fabs(a - v));
    return best;
}

// Expects a as an absolute distance and ic as its remainder by 12. Beyond an octave nothing is
// harsh: 11 has remainder 11 and counts, while 13 has remainder 1 and does not.
bool harsh(double a, double ic) { return a <= 12.0 && (ic == 1.0 || ic == 6.0 || ic == 11.0); }
bool second_like(double ic) { return ic == 1.0 || ic == 2.0 || ic == 10.0 || ic == 11.0; }

}  // namespace

// Decides how high the voice may go and which distances it aims for. If a consonant, in-scale
// pitch at least 3 over the melody fits under the ceiling there is room, and the ceiling stays a
// hard limit. With a ceiling of 96, a melody at 94 leaves no room, since 96 is just 2 above it.
CloseAboveMode close_1v_above_mode(const CloseAboveLimits& limits, double m, double o) {
    CloseAboveMode mode;
    // Distances 3 .. 14 over the melody meet every remainder and pitch class once, so a fitting
    // pitch further up always has one an octave lower that fits too.
    for (double r = m + 1.0; r <= limits.ceiling && r <= m + 14.0; r += 1.0) {
        const double d = r - m, rem = fmod12(d);
        if (in_scale(limits, r) && d >= 3.0 && !second_like(rem) && rem != 6.0) {
            mode.room = true;
            break;
        }
    }
    const double h = limits.upper_voice_ceiling;
    if (mode.room) {
        mode.limit = limits.ceiling;
        mode.targets = &kRoomTargets;
        return mode;
    }
    // Without room the limit comes from the upper voice ceiling h, and a melody at h - 1 or higher
    // gets four semitones more. With h = 96, a melody at 95 allows 100, while one at 94 stays at
    // 96.
    mode.limit = m >= h - 1.0 ? h + 4.0 : h;
    // Replaces the limit just set when the voice now holds a whole tone over a very high melody,
    // so that both thirds can fit. With h = 96, m = 97 and o = 99 it gives min(102, 101) = 101,
    // where the line above gave 100.
    if (m >= 97.0 && o - m == 2.0) mode.limit = std::min(h + 6.0, m + 4.0);
    mode.targets = m >= h - 1.0 ? &kHighTargets : &kWideTargets;
    return mode;
}

// Quick ranking key that decides which raw pitches survive the first cut; lower is better. Unlike
// close_1v_above_candidate_cost it looks at both neighbours and forbids nothing. With room, m =
// 72, o = 76, no neighbours and no chord, 76 scores 0, while 74 scores 18 + 2 + 1200 + 900 = 2120.
double close_1v_above_pitch_key(const CloseAboveLimits& limits, double p, double m, double o,
                                std::optional<double> prev, std::optional<double> next, bool room,
                                const std::optional<std::vector<double>>& chord) {
    const double d = p - m, a = std::fabs(d), ic = fmod12(a);
    // Without room the key measures against the wide targets even where the mode chose the high
    // ones, so its order can differ from the later order by cost.
    double key = 18.0 * nearest_target_distance(a, room ? kRoomTargets : kWideTargets) + std::fabs(p - o);
    if (prev) key += 0.18 * std::fabs(p - *prev);
    if (next) key += 0.12 * std::fabs(p - *next);
    if (p <= m) key += 3200.0 + 60.0 * (m - p);
    if (d > 12.0) key += 26.0 * (d - 12.0);
    if (d > 0.0 && d < 3.0) key += 1200.0;
    if (harsh(a, ic)) key += 2200.0;
    else if (a <= 10.0 && second_like(ic)) key += 900.0;
    if (!room && m >= 97.0 && d == 2.0) key += 560.0;
    if (p > limits.ceiling)
        key += chord_holds(chord, p) ? 80.0 + 8.0 * (p - limits.ceiling) : 220.0 + 18.0 * (p - limits.ceiling);
    if (chord_lacks(chord, p)) key += 76.0;
    return key;
}

// Price of one pitch for one note, apart from its neighbours; o is the pitch the voice has now.
// Infinite means outside the limit, the floor or the scale. The mode is worked out from o, not p,
// so the candidates of one note share the same limit and targets.
double close_1v_above_candidate_cost(const CloseAboveLimits& limits, double p, double o, double m,
                                     const std::optional<std::vector<double>>& chord) {
    const CloseAboveMode mode = close_1v_above_mode(limits, m, o);
    if (p > mode.limit || p < limits.floor || !in_scale(limits, p)) return kInf;
    const double d = p - m, a = std::fabs(d), ic = fmod12(a);
    double cost = 30.0 * nearest_target_distance(a, *mode.targets) + 1.08 * std::fabs(p - o);
    if (p <= m) cost += 5200.0 + 85.0 * (m - p);
    if (harsh(a, ic)) cost += 2600.0;
    else if (a <= 10.0 && second_like(ic)) cost += 980.0;
    if (!mode.room && m >= 97.0 && d == 2.0) cost += 760.0;
    if (d > 0.0 && d < 3.0) cost += 1700.0;
    if (d > 12.0) cost += 70.0 * (d - 12.0);
    // Reached just when there is no room, because with room the limit equals the ceiling and a
    // higher pitch has already been turned away above.
    if (p > limits.ceiling)
        cost += chord_holds(chord, p) ? 90.0 + 10.0 * (p - limits.ceiling) : 260.0 + 20.0 * (p - limits.ceiling);
    // The bonus can make a cost negative: a chord tone at a wanted distance that keeps the present
    // pitch costs -44. Code that sums these costs must not assume that totals only grow.
    if (chord && !chord->empty()) cost += chord_holds(chord, p) ? -44.0 : 90.0;
    return cost;
}

// Price of moving between two neighbouring notes. The bands do not add up, as just one applies,
// but an exact octave pays 420 on top of its band. A leap of 11 costs 10.12 + 220 + 40 = 270.12,
// one of 12 costs 11.04 + 1360 + 420 = 1791.04.
double close_1v_above_transition_cost(const CloseAboveCandidate& a, const CloseAboveCandidate& b) {
    const double d = std::fabs(b.pitch - a.pitch);
    double cost = 0.92 * d;
    if (d >= 24.0) cost += 1900.0 + 88.0 * (d - 23.0);
    else if (d >= 12.0) cost += 1280.0 + 80.0 * (d - 11.0);
    else if (d >= 10.0) cost += 220.0 + 20.0 * (d - 9.0);
    if (d == 12.0) cost += 420.0;
    if (a.over_ceiling != b.over_ceiling) cost += 140.0;
    // Staying at or under the melody for two notes costs 520, crossing it in either direction 700,
    // so a path pays again for each further note spent there.
    if (a.at_or_below_melody && b.at_or_below_melody) cost += 520.0;
    else if (a.at_or_below_melody != b.at_or_below_melody) cost += 700.0;
    return cost;
}

namespace {

// Two cuts per note: the 22 best by key are priced, then the 20 cheapest stay. The path search
// compares each pair of neighbouring candidates, so this holds it to 400 pairs per step.
constexpr std::size_t kRanked = 22;
constexpr std::size_t kKept = 20;
// Used for a present pitch whose own cost is infinite. A finite figure keeps the baseline a
// number, and its size makes almost any valid path look like a saving.
constexpr double kUnpricedCurrent = 6800.0;
constexpr double kRequiredSaving = 16.0;

// Collects pitches without judging them: steps around the present pitch and both neighbours, the
// wanted distances over the melody, and chord tones in several octaves. Limits and scale are
// applied by the caller.
std::vector<double> raw_pitches(double o, std::optional<double> prev, std::optional<double> next, double m,
                                const std::vector<double>& targets, const std::optional<std::vector<double>>& chord) {
    std::vector<double> raw{o};
    for (double s : {-24.0, -19.0, -17.0, -14.0, -12.0, -10.0, -9.0, -8.0, -7.0, -6.0, -5.0, -4.0, -3.0, -2.0, -1.0,
                     1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 17.0, 19.0, 24.0}) {
        append_if_new(raw, o + s);
        if (prev) append_if_new(raw, *prev + s);
        if (next) append_if_new(raw, *next + s);
    }
    if (prev) append_if_new(raw, *prev);
    if (next) append_if_new(raw, *next);
    std::vector<double> anchors;
    for (double v : targets) {
        append_if_new(raw, m + v);
        anchors.push_back(m + v);
    }
    if (chord && !chord->empty()) {
        anchors.push_back(o);
        anchors.push_back(m + 12.0);
        for (double a : anchors) {
            // Each chord tone is placed in the anchor's octave and three either way. For an anchor
            // of 76, j is 6, so pitch class 0 gives 36, 48 and so on up to 108.
            const double j = std::floor(a / 12.0);
            for (double c : *chord)
                for (double k = -3.0; k <= 3.0; k += 1.0) append_if_new(raw, 12.0 * (j + k) + pitch_class(c));
        }
    }
    return raw;
}

// A whole tone over a melody at 97 or higher becomes a third when one fits without an octave leap.
void widen_high_whole_tones(std::vector<Note>& notes, const std::vector<double>& melody_at,
                            const std::vector<SlotToneRecord>& slots, double tonic, const CloseAboveLimits& limits) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double v = notes[i].pitch, m = melody_at[i];
        if (!(m >= 97.0 && v - m == 2.0)) continue;
        const std::optional<std::vector<double>> chord = numeral_or_tones_chord_at(slots, notes[i].start, tonic);
        // The previous note as this pass has left it.
        const double* prev = i > 0 ? &notes[i - 1].pitch : nullptr;
        const double* next = i + 1 < notes.size() ? &notes[i + 1].pitch : nullptr;
        std::optional<double> chosen;
        double chosen_score = kInf;
        // Both thirds are tried and the lower score wins. With m = 97, v = 99 and neighbours 98
        // and 102, pitch 100 scores 0.9 + 1.1 + 0.9 = 2.9 and 101 scores 1.8 + 1.65 + 0.45 = 3.9,
        // so 100 is taken. If neither passes the checks, the whole tone stays.
        for (double p : {m + 3.0, m + 4.0}) {
            if (p > limits.upper_voice_ceiling + 6.0 || !in_scale(limits, p) || chord_lacks(chord, p)) continue;
            if ((prev && std::fabs(p - *prev) >= 12.0) || (next && std::fabs(*next - p) >= 12.0)) continue;
            double score = 0.9 * std::fabs(p - v);
            if (prev) score += 0.55 * std::fabs(p - *prev);
            if (next) score += 0.45 * std::fabs(*next - p);
            if (!chosen || score + kTie < chosen_score) {
                chosen = p;
                chosen_score = score;
            }
        }
        if (chosen && *chosen != v) notes[i].pitch = *chosen;
    }
}

}  // namespace

}  // namespace close_1v_above

void output_adapter_close_harmony_1v_above_transition_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                              const AdapterContext& context) {
    using namespace close_1v_above;
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::CloseHarmony) return;
    if (context.side_kind != Side::Above || count != 1) return;
    // The search prices moves between notes, so a voice of one note is left as it is, without the
    // widening too.
    if (voices.empty() || voices[0].notes.size() < 2) return;
    std::vector<Note>& notes = voices[0].notes;
    const AdapterBounds bounds = context.bounds ? *context.bounds : AdapterBounds{};
    CloseAboveLimits limits;
    limits.ceiling = ceiling_for_side(bounds, Side::Above);
    const auto& params = context.params_as<CloseHarmony1vAboveTransitionParams>();
    limits.floor = params.floor;
    // The finalisation's wrapper sets no ceiling: the bounds carry the same 96.
    limits.upper_voice_ceiling = params.upper_voice_ceiling.value_or(bounds.upper_band.second);
    if (context.scale && !context.scale->empty()) limits.scale_set = pitch_classes(*context.scale);
    static const std::vector<SlotToneRecord> kNoSlots;
    const std::vector<SlotToneRecord>& slots = context.tones ? *context.tones : kNoSlots;
    const double tonic = context.tonic.value_or(0.0);

    const std::size_t n = notes.size();
    std::vector<double> melody_at(n);
    std::vector<CloseAboveCandidate> current(n);
    std::vector<std::vector<CloseAboveCandidate>> lists(n);
    // Cleared when some note has no usable candidate. The loop still runs to its end, because the
    // widening pass needs melody_at for each note.
    bool searchable = true;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = notes[k].start, o = notes[k].pitch;
        const double m = melody_pitch_at(*context.melody, k, t);
        melody_at[k] = m;
        const std::optional<std::vector<double>> chord = numeral_or_tones_chord_at(slots, t, tonic);
        // Notes are not written until the search is over, so both neighbours are the pitches held
        // on entry, not earlier choices.
        const std::optional<double> prev = k > 0 ? std::optional<double>(notes[k - 1].pitch) : std::nullopt;
        const std::optional<double> next = k + 1 < n ? std::optional<double>(notes[k + 1].pitch) : std::nullopt;
        const auto record = [&](double p, double cost) {
            return CloseAboveCandidate{p, cost, m, p <= m, p > limits.ceiling};
        };
        const double own = close_1v_above_candidate_cost(limits, o, o, m, chord);
        current[k] = record(o, std::isfinite(own) ? own : kUnpricedCurrent);
        const CloseAboveMode mode = close_1v_above_mode(limits, m, o);

        std::vector<double> pitches = raw_pitches(o, prev, next, m, *mode.targets, chord);
        keep_candidates_where(pitches, [&](double p) { return limits.floor <= p && p <= mode.limit && in_scale(limits, p); });
        // The floor is applied last and wins if the limit lies below it. The clamped pitch may
        // still be out of range or scale; it then prices as infinite and is dropped below.
        if (pitches.empty()) pitches.push_back(std::max(std::min(o, mode.limit), limits.floor));
        stable_sort_by_key(
            pitches,
            [&](double p) { return close_1v_above_pitch_key(limits, p, m, o, prev, next, mode.room, chord); },
            "candidate keys are numbers");
        if (pitches.size() > kRanked) pitches.resize(kRanked);

        std::vector<CloseAboveCandidate>& list = lists[k];
        for (double p : pitches) {
            const double cost = close_1v_above_candidate_cost(limits, p, o, m, chord);
            if (std::isfinite(cost)) list.push_back(record(p, cost));
        }
        // The ranking cut may have removed the present pitch. It is put back at its own price so
        // that leaving the note alone can compete, though the cut by cost can still drop it.
        if (!contains_value(pitches, o) && std::isfinite(own)) list.push_back(record(o, own));
        stable_sort_by_key(list, [](const CloseAboveCandidate& c) { return c.cost; }, "candidate costs are numbers");
        if (list.size() > kKept) list.resize(kKept);
        if (list.empty()) searchable = false;
    }

    if (searchable) {
        const auto items = [](const std::vector<CloseAboveCandidate>& l) -> const std::vector<CloseAboveCandidate>& {
            return l;
        };
        // best[k][j] holds the cheapest total of a path ending on candidate j of note k, and
        // back[k][j] the candidate of note k - 1 it came from. The first note has no move to pay
        // for, so its row is just the candidate costs.
        std::vector<std::vector<double>> best = cost_rows_infinite(lists, items);
        std::vector<std::vector<std::uint64_t>> back = unset_link_rows(lists, items);
        for (std::size_t j = 0; j < lists[0].size(); ++j) best[0][j] = lists[0][j].cost;
        for (std::size_t k = 1; k < n; ++k)
            for (std::size_t j = 0; j < lists[k].size(); ++j)
                for (std::size_t i = 0; i < lists[k - 1].size(); ++i) {
                    const double total = best[k - 1][i] + lists[k][j].cost +
                                         close_1v_above_transition_cost(lists[k - 1][i], lists[k][j]);
                    if (total + kTie < best[k][j]) {
                        best[k][j] = total;
                        back[k][j] = i;
                    }
                }
        std::optional<std::size_t> end;
        for (std::size_t j = 0; j < lists[n - 1].size(); ++j)
            if (std::isfinite(best[n - 1][j]) && (!end || best[n - 1][j] + kTie < best[n - 1][*end])) end = j;
        if (end) {
            std::vector<std::size_t> path(n);
            path[n - 1] = *end;
            bool filled = true;
            // Follows the links from the last note to the first. An unset link leaves the path
            // incomplete, so filled becomes false and nothing is written.
            for (std::size_t k = n - 1; k > 0 && filled; --k) {
                const std::uint64_t link = back[k][path[k]];
                filled = link != kUnsetLink;
                if (filled) path[k - 1] = static_cast<std::size_t>(link);
            }
            // The voice as it stands is summed with the same note and move prices as the path,
            // which makes the two totals comparable.
            double baseline = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                baseline += current[k].cost;
                if (k > 0) baseline += close_1v_above_transition_cost(current[k - 1], current[k]);
            }
            const double total = best[n - 1][*end];
            // The path is taken whole or not at all, since each choice was priced against its
            // neighbours. A baseline of 120 gives way to a total of 104, but not to 105.
            if (filled && std::isfinite(total) && baseline - total >= kRequiredSaving)
                for (std::size_t k = 0; k < n; ++k) notes[k].pitch = lists[k][path[k]].pitch;
        }
    }

    // Runs whether or not the search changed anything, and must come after it, because it scores
    // against the final neighbours and would otherwise be overwritten.
    widen_high_whole_tones(notes, melody_at, slots, tonic, limits);
}

}  // namespace cantor::engine

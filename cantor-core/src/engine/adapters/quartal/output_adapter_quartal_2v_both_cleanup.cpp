/*
 * Re-voices two voices with a dynamic programme over the slots of a phrase. Each slot first gets
 * one candidate list per voice, cut by the two rank functions, and the surviving combinations are
 * priced as pairs and cut again. A table then adds the transition cost between neighbouring slots
 * and keeps the cheapest chain ending in each pair, with a back pointer to its predecessor. The
 * winning chain is written to the notes as the last step, so every early return leaves the voices
 * as they came. The ranks only decide which pitches reach the pair stage; they are not part of the
 * final cost.
 */
#include "engine/adapters/quartal/output_adapter_quartal_2v_both_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/adapters/quartal/quartal_slot_chord.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Semitone steps tried around the current pitch; 0 is absent because voice_list adds the current
// pitch first.
constexpr std::array<double, 17> kMoves{-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 12};
// Up to 14 by 14 = 196 pairs are priced per slot and 18 survive, which bounds each step of the
// chain search at 18 by 18 = 324 transitions.
constexpr std::size_t kVoiceKeep = 14, kPairKeep = 18;



constexpr std::array<double, 7> kUpperTargets{3, 4, 5, 7, 8, 9, 12};
constexpr std::array<double, 5> kLowerTargets{5, 7, 8, 9, 12};

bool chord_tone(const QuartalBothSlot& s, double x) { return contains_value(s.chord, pitch_class(x)); }


// Each seed contributes itself and the chord in five octaves, from two below its own octave to two
// above: seed 103 has q = 8, so pitch class 7 gives 79, 91, 103, 115 and 127. An empty chord
// leaves only the steps and the seeds. Insertion order matters, as it settles ties in the stable
// sort of ranked().
std::vector<double> voice_list(double current, std::initializer_list<double> seeds, const std::vector<double>& chord) {
    std::vector<double> list;
    append_unique(list, current);
    for (double o : kMoves) append_unique(list, current + o);
    for (double p : seeds) {
        append_unique(list, p);
        const double q = std::floor(p / 12.0);
        for (double c : chord)
            for (double k = -2.0; k <= 2.0; k += 1.0) append_unique(list, 12.0 * (q + k) + c);
    }
    return list;
}

// Filters, ranks and cuts one voice's list; the current pitch alone when nothing passes.
template <typename Keep, typename Rank>
std::vector<double> ranked(std::vector<double> list, double current, Keep keep, Rank rank) {
    std::erase_if(list, [&](double x) { return !keep(x); });
    // This pitch has failed the filter, so it may lie outside the range or on the wrong side of
    // the melody; the second case is caught later by the infinite pair cost.
    if (list.empty()) return {current};
    stable_sort_by(list, [&](double a, double b) { return rank(a) < rank(b); });
    if (list.size() > kVoiceKeep) list.resize(kVoiceKeep);
    return list;
}

bool in_scale(const QuartalBothSlot& s, double x) { return !s.scale || contains_value(*s.scale, pitch_class(x)); }

}  // namespace

double quartal_both_upper_rank(const QuartalBothSlot& s, double x) {
    const double d = x - s.melody, r = std::fmod(d, 12.0);
    double key = 0.75 * std::abs(x - s.upper_current) + 18.0 * nearest_distance(d, kUpperTargets);
    if (d <= 8.0 && harsh_class(r)) key += 1200.0;
    if (d <= 5.0 && tense_class(r)) key += 260.0;
    // Starts with a jump: 12 above the melody pays nothing here, 14 above pays 2 * 32 + 160 = 224.
    if (d > 12.0) key += (d - 12.0) * 32.0 + 160.0;
    if (!chord_tone(s, x)) key += 16.0;
    return key;
}

double quartal_both_lower_rank(const QuartalBothSlot& s, double y) {
    const double d = s.melody - y, r = std::fmod(d, 12.0);
    double key = 0.65 * std::abs(y - s.lower_current) + 18.0 * nearest_distance(d, kLowerTargets);
    if (d <= 8.0 && harsh_class(r)) key += 1200.0;
    if (d <= 5.0 && tense_class(r)) key += 260.0;
    // Steeper than for the upper voice: 14 below the melody, which is one of the seeds, pays 2 *
    // 42 + 180 = 264.
    if (d > 12.0) key += (d - 12.0) * 42.0 + 180.0;
    if (!chord_tone(s, y)) key += 16.0;
    return key;
}

double quartal_both_pair_cost(const QuartalBothSlot& s, double x, double y) {
    const double m = s.melody;
    // Written as a negation so that a NaN pitch also gives infinity, since comparisons with NaN
    // are false. Past this line the spacing sp equals d + e.
    if (!(y < m && m < x)) return kInf;
    const double d = x - m, e = m - y, sp = std::abs(x - y);
    const double rd = std::fmod(d, 12.0), re = std::fmod(e, 12.0), rs = std::fmod(sp, 12.0);
    double cost = 0.75 * std::abs(x - s.upper_current) + 0.75 * std::abs(y - s.lower_current);
    cost += 20.0 * nearest_distance(d, kUpperTargets) + 20.0 * nearest_distance(e, kLowerTargets);
    if (d < 3.0) cost += (3.0 - d) * 140.0 + 320.0;
    if (d > 12.0) cost += (d - 12.0) * 40.0 + 180.0;
    if (e < 5.0) cost += (5.0 - e) * 120.0 + 320.0;
    if (e > 12.0) cost += (e - 12.0) * 56.0 + 220.0;
    if (d <= 8.0 && harsh_class(rd)) cost += 1600.0;
    if (e <= 8.0 && harsh_class(re)) cost += 1600.0;
    if (d <= 5.0 && tense_class(rd)) cost += 360.0;
    if (e <= 5.0 && tense_class(re)) cost += 360.0;
    if (sp <= 8.0 && harsh_class(rs)) cost += 1800.0;
    if (sp <= 6.0 && tense_class(rs)) cost += 420.0;
    if (sp < 7.0) cost += (7.0 - sp) * 80.0 + 260.0;
    // Spacing is priced on top of the melody distances: voices 12 above and 12 below each stay
    // within their own limit, yet sp = 24 pays 5 * 20 + 160 = 260.
    if (sp > 19.0) cost += (sp - 19.0) * 20.0 + 160.0;
    const bool xt = chord_tone(s, x), yt = chord_tone(s, y);
    if (!xt) cost += 18.0;
    if (!yt) cost += 18.0;
    // Two chord tones contribute -18 in all, one +18 and none +36, so a pair cost can be negative.
    if (xt && yt) cost -= 18.0;
    return cost;
}

std::vector<QuartalPairCandidate> quartal_both_slot_pairs(const QuartalBothSlot& s) {
    const double m = s.melody, u0 = s.upper_current, l0 = s.lower_current;
    // The melody is a seed only to bring in chord tones around it; its own pitch falls to the x >
    // m test.
    const std::vector<double> uppers = ranked(
        voice_list(u0, {m + 3, m + 4, m + 5, m + 7, m + 8, m + 9, m + 12, u0, m}, s.chord), u0,
        [&](double x) { return s.upper_low <= x && x <= s.upper_high && x > m && in_scale(s, x); },
        [&](double x) { return quartal_both_upper_rank(s, x); });
    const std::vector<double> lowers = ranked(
        voice_list(l0, {m - 5, m - 7, m - 8, m - 9, m - 12, m - 14, l0, m}, s.chord), l0,
        [&](double y) { return s.lower_low <= y && y <= s.lower_high && y < m && in_scale(s, y); },
        [&](double y) { return quartal_both_lower_rank(s, y); });
    std::vector<QuartalPairCandidate> pairs;
    for (double x : uppers)
        for (double y : lowers) {
            const double cost = quartal_both_pair_cost(s, x, y);
            if (std::isfinite(cost)) pairs.push_back({x, y, cost, m});
        }
    stable_sort_by(pairs, [](const QuartalPairCandidate& a, const QuartalPairCandidate& b) { return a.cost < b.cost; });
    if (pairs.size() > kPairKeep) pairs.resize(kPairKeep);
    return pairs;
}

// The surcharges stack: one voice leaping 9 pays 5.85 + 60 = 65.85, and leaping 12 pays 7.8 + 220
// + 60 = 287.8.
double quartal_both_transition_cost(const QuartalPairCandidate& p, const QuartalPairCandidate& c) {
    const double du = std::abs(c.upper - p.upper), dl = std::abs(c.lower - p.lower);
    double cost = 0.65 * du + 0.65 * dl;
    if (du >= 12.0) cost += 220.0;
    if (dl >= 12.0) cost += 220.0;
    if (du >= 9.0) cost += 60.0;
    if (dl >= 9.0) cost += 60.0;
    // These terms apply only when the melody moves, so holding both voices under a repeated melody
    // note costs nothing.
    if (c.melody_pitch != p.melody_pitch) {
        const double pa = p.upper - p.melody_pitch, pb = p.melody_pitch - p.lower;
        const double ca = c.upper - c.melody_pitch, cb = c.melody_pitch - c.lower;
        if (c.upper == p.upper) cost += 220.0;
        if (c.lower == p.lower) cost += 320.0;
        // Exact parallels also meet the looser test below and get its discount. Melody 96 to 98
        // with 103 to 105 and 91 to 93 pays 2.6 for movement, then 180 - 16, which makes 166.6.
        if (ca == pa && cb == pb) cost += 180.0;
        if (std::abs(ca - pa) <= 2.0 && std::abs(cb - pb) <= 2.0) cost -= 16.0;
    }
    return cost;
}

void output_adapter_quartal_2v_both_cleanup(std::vector<Voice>& voices, std::size_t count,
                                            const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::QuartalVoicings) return;
    if (context.side_kind != Side::Both || count != 2 || voices.size() < 2) return;
    // NaN pitches are skipped. A melody of nothing but NaN keeps the infinity and passes the
    // register gate, but its slots then yield no pair and the pass ends unchanged.
    double lowest = kInf;
    for (const Note& note : *context.melody)
        if (!std::isnan(note.pitch)) lowest = std::min(lowest, note.pitch);
    if (!(lowest >= 96.0)) return;
    // Notes beyond the shorter voice have no partner and keep their pitch.
    const std::size_t n = std::min(voices[0].notes.size(), voices[1].notes.size());
    if (n == 0) return;

    std::optional<std::vector<double>> scale;
    if (context.scale && !context.scale->empty()) scale = pitch_classes(*context.scale);
    const double tonic = context.tonic.value_or(0.0);
    const double lower_ceiling = context.top_pitch.value_or(96.0);
    const double default_floor = context.params_as<QuartalFloorParams>().floor;
    // NaN stands for an absent bound from here on.
    const double bass_floor = context.lower.value_or(std::nan(""));
    const double above_ceiling = context.bounds ? ceiling_if_below(*context.bounds, false) : std::nan("");
    const double below_ceiling = context.bounds ? ceiling_if_below(*context.bounds, true) : std::nan("");
    static const std::vector<SlotRecord> kNoSlots;
    const std::vector<SlotRecord>& records = context.records ? *context.records : kNoSlots;

    std::vector<std::vector<QuartalPairCandidate>> lists(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = voices[0].notes[i].start;
        const double m = melody_note_for(*context.melody, i, t)->pitch;
        QuartalBothSlot slot{m, voices[0].notes[i].pitch, voices[1].notes[i].pitch,
                             slot_chord_pitch_classes(records, tonic, t), scale};
        slot.upper_low = default_floor;
        // fmax and fmin ignore a NaN operand, so an absent ceiling drops out, and a present one
        // can only widen the range. With m = 98 the limit is min(110, 108) = 108, and a ceiling of
        // 106 leaves it there.
        slot.upper_high = std::fmax(above_ceiling, std::fmin(m + 12.0, 108.0));
        slot.lower_low = quartal_register_floor({Side::Both, 1.0, 0.0, m, bass_floor, default_floor});
        slot.lower_high = std::fmax(std::fmin(m - 5.0, lower_ceiling), below_ceiling);
        lists[i] = quartal_both_slot_pairs(slot);
        // One slot without an admissible pair would break the chain, so the whole pass gives up,
        // before anything is written.
        if (lists[i].empty()) return;
    }

    // cost[i][j] is the cheapest total of a chain that ends in pair j of slot i, and back[i][j] is
    // the pair of slot i - 1 it came from.
    std::vector<std::vector<double>> cost(n);
    std::vector<std::vector<std::size_t>> back(n);
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < n; ++i) {
        cost[i].assign(lists[i].size(), kInf);
        back[i].assign(lists[i].size(), kNone);
    }
    for (std::size_t j = 0; j < lists[0].size(); ++j) cost[0][j] = lists[0][j].cost;
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = 0; j < lists[i].size(); ++j)
            for (std::size_t k = 0; k < lists[i - 1].size(); ++k) {
                const double total =
                    cost[i - 1][k] + lists[i][j].cost + quartal_both_transition_cost(lists[i - 1][k], lists[i][j]);
                // Strict comparison keeps the first predecessor on a tie, which is the one with
                // the lower pair cost because the lists are sorted.
                if (total < cost[i][j]) {
                    cost[i][j] = total;
                    back[i][j] = k;
                }
            }
    std::size_t end = 0;
    for (std::size_t j = 1; j < cost[n - 1].size(); ++j)
        if (cost[n - 1][j] < cost[n - 1][end]) end = j;
    std::vector<std::size_t> chosen(n);
    chosen[n - 1] = end;
    for (std::size_t i = n - 1; i > 0; --i) {
        const std::size_t k = back[i][chosen[i]];
        // A pair without a predecessor stops the pass here, while the notes are still untouched.
        if (k == kNone || k >= lists[i - 1].size()) return;
        chosen[i - 1] = k;
    }
    for (std::size_t i = 0; i < n; ++i) {
        voices[0].notes[i].pitch = lists[i][chosen[i]].upper;
        voices[1].notes[i].pitch = lists[i][chosen[i]].lower;
    }
}

}  // namespace cantor::engine

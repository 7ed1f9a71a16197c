/*
 * Reworks two voices beneath a melody by pricing pitch pairs slot by slot. A dynamic-programming
 * search first builds the pairs worth trying at each slot and, if a slot breaks a rule, looks for
 * the cheapest path through them all. A second pass then revisits the slots still at fault one at
 * a time, weighing each replacement against its neighbours, and a last loop uncrosses the voices.
 * Both passes share the same candidate lists, pair cost and transition cost, so a changed weight
 * shifts both. The passes write straight into the voices, so their order matters.
 */
#include "engine/adapters/quartal/output_adapter_quartal_2v_below_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_2v_below_machine_clear.hpp"
#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/adapters/four_part/four_part_candidate_orderings.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A new path must save at least kMinGain to replace the present pitches, while a local repair
// needs only to beat them by more than kTie. kInadmissible stands in for a present pair whose
// price is not finite.
constexpr double kTie = 0.000001, kMinGain = 48.0, kInadmissible = 3200.0;
constexpr std::size_t kStateKeep = 80, kVoiceKeep = 16;
// Zero is absent because the current pitch enters the candidate list on its own.
constexpr std::array<double, 20> kMoves{-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};

// The distance is reduced by octaves but not folded, so 11 stays 11 and does not become 1.
double remainder_to(double u, double x) { return std::fmod(std::abs(u - x), 12.0); }

bool chord_tone(const BelowSlotFacts& s, double x) { return contains_value(s.chord, pitch_class(x)); }
bool allowed(const BelowSlotFacts& s, double x) { return !s.scale || contains_value(*s.scale, pitch_class(x)); }
// Both limits must hold: 54 and 62 count as low, 55 and 60 do not, because the lower pitch is
// above 54.
bool low_register(double x0, double x1) { return std::min(x0, x1) <= 54.0 && std::max(x0, x1) <= 62.0; }
// The comparison is exact, so a start slightly off the beat is not strong. Time 6.0 leaves 2.0 and
// passes.
bool strong_beat(double t) {
    const double b = std::fmod(t, 4.0);
    return b == 0.0 || b == 2.0;
}


// Adds the class in five octaves centred on the anchor's own. Anchor 61 with class 7 gives 43, 55,
// 67, 79 and 91. Range is not checked here; the window filter does that later.
void placements(std::vector<double>& list, double anchor, double pc) {
    const double o = std::floor(anchor / 12.0);
    for (double j = -2.0; j <= 2.0; j += 1.0) append_unique(list, (o + j) * 12.0 + pc);
}

// An empty chord sets no demand, so nothing is off chord there.
bool lower_off_chord(const BelowSlotFacts& s, double z) { return !s.chord.empty() && !chord_tone(s, z); }

// Holds the state of one run: references to the caller's voices and context, plus chord events and
// scale classes prepared once. The constructor reads voices 0 and 1 directly, so the caller must
// have checked that both exist.
class Cleanup {
public:
    Cleanup(std::vector<Voice>& voices, const AdapterContext& context) : voices_(voices), context_(context) {
        if (context.records)
            add_chord_events(events_, *context.records);
        if (context.scale && !context.scale->empty()) scale_ = pitch_classes(*context.scale);
        // Work stops at the shorter voice; surplus notes in the longer one keep their pitches.
        n_ = std::min(voices[0].notes.size(), voices[1].notes.size());
    }

    void run() {
        // The index is local and index_ only borrows it, so facts() may be called only while run()
        // is active.
        const ChordEventIndex index(events_);
        index_ = &index;
        global_search();
        local_repair();
        // Comes last because the earlier steps may leave a crossed pair in place when nothing
        // better was found. Only pitches are exchanged; the rest of each note stays put.
        for (std::size_t k = 0; k < n_; ++k)
            if (pitch(0, k) < pitch(1, k)) std::swap(voices_[0].notes[k].pitch, voices_[1].notes[k].pitch);
    }

private:
    double& pitch(int v, std::size_t k) { return voices_[v].notes[k].pitch; }

    BelowSlotFacts facts(std::size_t k) const {
        BelowSlotFacts s;
        s.time = voices_[0].notes[k].start;
        s.melody = melody_note_for(*context_.melody, k, s.time)->pitch;
        const ChordReading r = chord_symbol_quality(*index_, s.time, 0, context_.tonic.value_or(0.0));
        s.root = r.root;
        s.fifth = r.fifth;
        s.chord = r.pitch_classes;
        s.scale = scale_;
        return s;
    }

    // Finds the cheapest path over all slots. total holds the best cost of reaching a state and
    // back the state before it, so the path is read from the end backwards. Nothing is written
    // until the whole path is known to be worth it.
    void global_search() {
        std::vector<std::vector<BelowPairState>> states(n_);
        std::vector<BelowPairState> current(n_);
        bool broken = false;
        for (std::size_t k = 0; k < n_; ++k) {
            const BelowSlotFacts s = facts(k);
            const double a = pitch(0, k), z = pitch(1, k), u = s.melody;
            // The pair is its own reference here, so its movement terms are zero. Candidates below
            // are priced against the same a and z and pay for moving away.
            double own = quartal_below_pair_cost(a, z, a, z, s);
            current[k] = {a, z, std::isfinite(own) ? own : kInadmissible, u};
            std::vector<BelowPairState> list;
            // Without a chord the present pair is the sole state, which pins this slot while its
            // neighbours can still move.
            if (!s.chord.empty()) {
                const std::vector<double> uppers = quartal_below_voice_candidates(0, a, s, context_);
                const std::vector<double> lowers = quartal_below_voice_candidates(1, z, s, context_);
                for (double x0 : uppers) {
                    if (x0 >= u) continue;
                    for (double x1 : lowers) {
                        if (x1 >= x0) continue;
                        const double cost = quartal_below_pair_cost(x0, x1, a, z, s);
                        if (std::isfinite(cost)) list.push_back({x0, x1, cost, u});
                    }
                }
            }
            // These tests only decide whether the search result is used at all. One faulty slot
            // opens every slot to change. They cover wide melody gaps, crossings, rubs, a lower
            // voice off the chord, muddy low spacing and leaps of an octave or more.
            const double d = a - z, r = std::fmod(std::abs(d), 12.0);
            if (u - z > 20.0 || u - a > 12.0 || z >= a || a >= u || z >= u) broken = true;
            if ((std::abs(u - a) <= 8.0 && harsh_class(remainder_to(u, a))) ||
                (std::abs(u - z) <= 8.0 && harsh_class(remainder_to(u, z))))
                broken = true;
            if ((d <= 8.0 && harsh_class(r)) || lower_off_chord(s, z) || (low_register(a, z) && d <= 4.0))
                broken = true;
            if (k > 0 && (std::abs(a - current[k - 1].upper) >= 12.0 || std::abs(z - current[k - 1].lower) >= 12.0))
                broken = true;
            // The present pair always joins the list, even when crossed or outside the candidate
            // window. The merge then holds one state per pair at its lowest price.
            list.push_back(current[k]);
            std::vector<BelowPairState>& merged = states[k];
            for (const BelowPairState& st : list) {
                auto held = std::find_if(merged.begin(), merged.end(), [&](const BelowPairState& h) {
                    return h.upper == st.upper && h.lower == st.lower;
                });
                if (held == merged.end()) merged.push_back(st);
                else if (st.cost < held->cost) held->cost = st.cost;
            }
            stable_sort_by(merged, [](const auto& x, const auto& y) { return x.cost < y.cost; });
            // Up to 16 by 16 candidate pairs are cut to the 80 cheapest. An expensive present pair
            // can fall out here, which is why the comparison further down prices it from current
            // and not from states.
            if (merged.size() > kStateKeep) merged.resize(kStateKeep);
        }
        // The empty case must leave here, since the code below reads states[0] and n_ - 1.
        if (!broken || n_ == 0) return;
        std::vector<std::vector<double>> total(n_);
        std::vector<std::vector<long long>> back(n_);
        for (std::size_t k = 0; k < n_; ++k) {
            total[k].assign(states[k].size(), kInf);
            back[k].assign(states[k].size(), -1);
        }
        for (std::size_t j = 0; j < states[0].size(); ++j) total[0][j] = states[0][j].cost;
        for (std::size_t l = 1; l < n_; ++l)
            for (std::size_t j = 0; j < states[l].size(); ++j)
                for (std::size_t m = 0; m < states[l - 1].size(); ++m) {
                    if (!std::isfinite(total[l - 1][m])) continue;
                    const double t = (total[l - 1][m] + states[l][j].cost) +
                                     quartal_below_transition_cost(states[l - 1][m], states[l][j]);
                    // The strict test keeps the first predecessor on a tie, and as states are
                    // sorted by cost, that is the one with the lower price of its own.
                    if (t < total[l][j]) {
                        total[l][j] = t;
                        back[l][j] = static_cast<long long>(m);
                    }
                }
        std::size_t end = 0;
        for (std::size_t j = 1; j < total[n_ - 1].size(); ++j)
            if (total[n_ - 1][j] < total[n_ - 1][end]) end = j;
        const double best = total[n_ - 1][end];
        std::vector<std::size_t> chosen(n_);
        chosen[n_ - 1] = end;
        for (std::size_t l = n_ - 1; l > 0; --l) {
            const long long m = back[l][chosen[l]];
            // A state that no finite path reached has no predecessor, so the voices are left as
            // they were.
            if (m < 0) return;
            chosen[l - 1] = static_cast<std::size_t>(m);
        }
        // The present line is summed with the same pair and transition costs as the path, so the
        // two totals compare directly. With a present total of 500, a path of 460 is refused and
        // one of 452 is taken. Writing the test as a negation also refuses a present total that is
        // not a number.
        double present = 0.0;
        for (std::size_t k = 0; k < n_; ++k) {
            present += current[k].cost;
            if (k > 0) present += quartal_below_transition_cost(current[k - 1], current[k]);
        }
        if (!std::isfinite(best) || !(present - best >= kMinGain)) return;
        for (std::size_t k = 0; k < n_; ++k) {
            pitch(0, k) = states[k][chosen[k]].upper;
            pitch(1, k) = states[k][chosen[k]].lower;
        }
    }

    // Runs left to right and writes at once, so slot k is weighed against an already repaired k -
    // 1 but a k + 1 that is still to be visited.
    void local_repair() {
        for (std::size_t k = 0; k < n_; ++k) {
            const double a = pitch(0, k), z = pitch(1, k), d = a - z, r = std::fmod(std::abs(d), 12.0);
            const bool low = low_register(a, z);
            const BelowSlotFacts s = facts(k);
            const double u = s.melody;
            const bool off = lower_off_chord(s, z);
            // A crossed pair has a negative d and so is caught by d <= 2.0. At 62 over 58 a gap of
            // 4 is acceptable here, but at 56 over 52 it is low and needs repair.
            const bool needs = d <= 2.0 || (low && d <= 4.0) || (low && d <= 6.0 && tense_class(r)) || u - z > 20.0 ||
                               u - a > 12.0 || off;
            if (!needs) continue;
            std::optional<BelowPairState> prev, next;
            // The neighbours' melody pitches are needed because the transition cost compares gaps
            // to the melody as well as movement.
            if (k > 0) prev = BelowPairState{pitch(0, k - 1), pitch(1, k - 1), 0.0, facts(k - 1).melody};
            if (k + 1 < n_) next = BelowPairState{pitch(0, k + 1), pitch(1, k + 1), 0.0, facts(k + 1).melody};
            auto neighbours = [&](double x0, double x1) {
                const BelowPairState here{x0, x1, 0.0, u};
                double t = 0.0;
                if (prev) t += quartal_below_transition_cost(*prev, here);
                if (next) t += quartal_below_transition_cost(here, *next);
                return t;
            };
            // Surcharges on top of the normal price make a faulty pair easier to displace. A low
            // pair 2 apart gets 2400 and another 1200; an upper voice 14 below the melody adds 220
            // * 2 = 440.
            double keep = 0.0;
            if (d <= 2.0) keep += low ? 2400.0 : 1600.0;
            if (low && d <= 4.0) keep += 1200.0;
            if (low && d <= 6.0 && tense_class(r)) keep += 760.0;
            if (u - a > 12.0) keep += 220.0 * (u - a - 12.0);
            if (u - z > 20.0) keep += 160.0 * (u - z - 20.0);
            if (off) keep += 320.0;
            if (s.root && s.fifth && off && pitch_class(z) != *s.root && pitch_class(z) != *s.fifth) keep += 180.0;
            keep += quartal_below_pair_cost(a, z, a, z, s) + neighbours(a, z);
            double best = keep;
            std::optional<std::pair<double, double>> chosen;
            const std::vector<double> lowers = quartal_below_voice_candidates(1, z, s, context_);
            for (double x0 : quartal_below_voice_candidates(0, a, s, context_)) {
                if (x0 >= u) continue;
                for (double x1 : lowers) {
                    if (x1 >= x0) continue;
                    const double d2 = x0 - x1, r2 = std::fmod(d2, 12.0);
                    const bool low2 = low_register(x0, x1);
                    // A replacement with the same spacing fault is skipped outright, however cheap
                    // it is.
                    if (d2 <= 2.0 || (low2 && d2 <= 4.0) || (low2 && d2 <= 6.0 && tense_class(r2))) continue;
                    // The candidate is its own reference, so leaving the present pitches costs
                    // nothing in itself. Movement counts only through the neighbours, unlike in
                    // global_search().
                    const double score = quartal_below_pair_cost(x0, x1, x0, x1, s) + neighbours(x0, x1);
                    if (score + kTie < best) {
                        best = score;
                        chosen = {x0, x1};
                    }
                }
            }
            // If nothing beat the surcharged price, the slot keeps its pitches, fault included.
            if (chosen) {
                pitch(0, k) = chosen->first;
                pitch(1, k) = chosen->second;
            }
        }
    }

    std::vector<Voice>& voices_;
    const AdapterContext& context_;
    std::vector<ChordEvent> events_;
    // Borrowed from run(), not owned.
    const ChordEventIndex* index_ = nullptr;
    std::optional<std::vector<double>> scale_;
    std::size_t n_ = 0;
};

}  // namespace

// Scores the gap g below melody u; lower is better and a negative value is a reward. At u = 90 a
// gap of 8 gives -64, while 5 gives 40 + 96 + 260 = 396. Under a melody below 88 the same gap of 5
// earns -56.
double upper_gap_score(double g, double u) {
    double s;
    if (u >= 88.0) {
        s = 20.0 * std::min({std::abs(g - 7), std::abs(g - 8), std::abs(g - 9), std::abs(g - 12)});
        if (g < 6.0) s += (6.0 - g) * 96.0 + 260.0;
        if (g > 12.0) s += (g - 12.0) * 60.0 + 220.0;
        if (g >= 7.0 && g <= 9.0) s -= 64.0;
        if (g == 12.0) s -= 28.0;
        return s;
    }
    s = 18.0 * std::min(std::abs(g - 5), std::abs(g - 7));
    if (g < 4.0) s += (4.0 - g) * 36.0 + 170.0;
    if (g == 8.0) s += 42.0;
    if (g >= 10.0 && g <= 12.0) s += (g - 10.0) * 44.0 + 72.0;
    if (g > 12.0) s += (g - 12.0) * 24.0 + 180.0;
    if (g == 5.0 || g == 7.0) s -= 56.0;
    return s;
}

// Same scale as the upper score, with an extra charge on the pitch x itself once it sinks below
// 33. With u = 72, a gap of 12 gives -26 and a gap of 20 gives 27 + 60 + 96 = 183.
double lower_gap_score(double g, double x, double u) {
    double s;
    if (u >= 88.0) {
        s = 9.0 * std::min({std::abs(g - 12), std::abs(g - 14), std::abs(g - 17), std::abs(g - 19)});
        if (g < 10.0) s += (10.0 - g) * 42.0 + 160.0;
    } else {
        s = 9.0 * std::min({std::abs(g - 12), std::abs(g - 14), std::abs(g - 17)});
        if (g < 8.0) s += (8.0 - g) * 30.0 + 120.0;
    }
    if (g > 17.0) s += (g - 17.0) * 20.0 + 96.0;
    if (x < 33.0) s += (33.0 - x) * 10.0 + 52.0;
    if (g >= 11.0 && g <= 14.0) s -= 26.0;
    if (u >= 88.0 && g >= 12.0 && g <= 19.0) s -= 12.0;
    return s;
}

// Adds up soft penalties and rewards, so finite pitches always get a finite price and even a
// crossed pair can be ranked. r0 and r1 are the pitches that movement is measured from; passing x0
// and x1 themselves switches that part off.
double quartal_below_pair_cost(double x0, double x1, double r0, double r1, const BelowSlotFacts& s) {
    const double u = s.melody, gu = u - x0, gl = u - x1, d = x0 - x1, r = std::fmod(std::abs(d), 12.0);
    const bool low = low_register(x0, x1);
    double cost = 0.0;
    if (x0 >= u) cost += 2200.0;
    if (x0 <= x1) cost += 2400.0;
    cost += 1.25 * std::abs(x0 - r0);
    if (!allowed(s, x0)) cost += 1600.0;
    if (!chord_tone(s, x0)) cost += (gu >= 5.0 && gu <= 8.0) ? 68.0 : 120.0;
    const double du = std::abs(u - x0), ku = remainder_to(u, x0);
    if (du <= 8.0 && harsh_class(ku)) cost += 1200.0;
    if (u >= 88.0 && du <= 12.0 && harsh_class(ku)) cost += 1800.0;
    if (du <= 5.0 && tense_class(ku)) cost += 220.0;
    cost += upper_gap_score(gu, u);
    cost += 0.9 * std::abs(x1 - r1);
    if (!allowed(s, x1)) cost += 1600.0;
    const bool t1 = chord_tone(s, x1);
    if (!t1) cost += (gl >= 11.0 && gl <= 17.0) ? 160.0 : 280.0;
    const double p1 = pitch_class(x1), pu = pitch_class(u);
    // The root and fifth rewards need both to be known; with one missing, neither is paid.
    if (s.root && s.fifth) {
        if (p1 == *s.root) cost -= 34.0;
        else if (p1 == *s.fifth) cost -= 22.0;
        else if (!t1) cost += 96.0;
        // With whole-semitone pitches this means exactly an octave under the melody. Together with
        // the same test below, such a note earns 44 + 56 = 100, or just 56 without a root and
        // fifth.
        if (gl >= 12.0 && gl <= 17.0 && p1 == pu) cost -= 44.0;
    }
    const double dl = std::abs(u - x1), kl = remainder_to(u, x1);
    if (dl <= 8.0 && harsh_class(kl)) cost += 380.0;
    if (dl <= 5.0 && tense_class(kl)) cost += 90.0;
    cost += lower_gap_score(gl, x1, u);
    if (gl >= 12.0 && gl <= 17.0 && p1 == pu) cost -= 56.0;
    // The spacing charges stack. A low unison pays 2400 above, then 1200, 2600 and 4 * 140 + 1100
    // = 1660 here.
    if (x0 == x1) cost += 1200.0;
    if (d <= 2.0) cost += low ? 2600.0 : 1200.0;
    if (low) {
        if (d <= 3.0) cost += (4.0 - d) * 140.0 + 1100.0;
        else if (d <= 4.0) cost += 420.0;
    }
    if (d <= 8.0 && harsh_class(r)) cost += 620.0;
    if (low && d <= 6.0 && tense_class(r)) cost += 320.0;
    if (low && d >= 5.0 && d <= 10.0) cost -= 78.0;
    // A gap of 5 or 7 satisfies this line and the next, so it earns 160 in total.
    if (d >= 5.0 && d <= 10.0 && (r == 5.0 || r == 7.0)) cost -= 96.0;
    if (d >= 4.0 && d <= 10.0 && (r == 5.0 || r == 7.0)) cost -= 64.0;
    if (low && s.root && p1 == *s.root && d >= 6.0 && d <= 12.0) cost -= 28.0;
    if (pitch_class(x0) == p1) cost += d == 12.0 ? 80.0 : 160.0;
    if (chord_tone(s, x0) && t1 && strong_beat(s.time)) cost -= 16.0;
    return cost;
}

// Prices the step between two slots and may return a negative value for smooth motion. Melody 72
// to 74 with voices 65 over 60 moving to 67 over 62 costs 4.2 for distance, 180 + 320 for moving
// in parallel, 220 for the fixed 7 and 12 gaps, less 18 for small steps: 706.2.
double quartal_below_transition_cost(const BelowPairState& a, const BelowPairState& b) {
    auto leap = [](double x) {
        if (x >= 24.0) return 900.0;
        if (x >= 19.0) return 540.0;
        if (x >= 12.0) return 260.0;
        if (x >= 9.0) return 90.0;
        return 0.0;
    };
    const double du = std::abs(b.upper - a.upper), dl = std::abs(b.lower - a.lower);
    double t = (1.15 * du + 0.95 * dl) + (leap(du) + leap(dl));
    if (du >= 12.0 && dl >= 12.0) t += 220.0;
    const double s = std::abs((b.upper - b.lower) - (a.upper - a.lower));
    if (s >= 10.0) t += 120.0;
    else if (s >= 7.0) t += 56.0;
    if (du <= 4.0 && dl <= 4.0) t -= 18.0;
    const double au = a.melody - a.upper, bu = b.melody - b.upper, al = a.melody - a.lower, bl = b.melody - b.lower;
    if (a.melody != b.melody) {
        const bool keep = au == bu && al == bl;
        if (keep) t += 180.0;
        if (a.upper == b.upper && std::max(au, bu) > 12.0) t += 220.0;
        const double step = b.melody - a.melody;
        if (keep && b.upper - a.upper == step && b.lower - a.lower == step && step != 0.0) t += 320.0;
    }
    if (al == 12.0 && bl == 12.0 && au == bu && (au == 5.0 || au == 7.0)) t += 220.0;
    // Small changes of gap are rewarded, but not when both gaps stay the same.
    if (std::abs(bu - au) <= 3.0 && std::abs(bl - al) <= 5.0 && !(bu == au && bl == al)) t -= 24.0;
    return t;
}

// Gathers the current pitch, set moves from it and chord tones near preferred melody gaps, then
// filters, ranks and cuts to 16. The result is never empty, but the current pitch can be filtered
// out of a longer list.
std::vector<double> quartal_below_voice_candidates(int v, double b, const BelowSlotFacts& s,
                                                   const AdapterContext& context) {
    const double u = s.melody;
    const auto& params = context.params_as<Quartal2vBelowParams>();
    const double bass_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
    const double lo = quartal_register_floor({Side::Below, 2.0, static_cast<double>(v), u, bass_floor,
                                              params.floor});
    // Without bounds the ceiling is NaN, which fails the window test for every pitch, so the voice
    // just keeps b. std::fmax ignores a NaN, so the raised limit for a high melody still works in
    // that case.
    double hi = context.bounds ? ceiling_for_side(*context.bounds, Side::Below) : std::nan("");
    std::optional<double> top = context.top_pitch;
    if (!top) top = params.top;
    if (v == 0 && u >= 88.0 && top) hi = std::fmax(hi, std::fmin(u - 5.0, *top));
    std::vector<double> list{b};
    for (double o : kMoves) append_unique(list, b + o);
    const bool high = u >= 88.0;
    const std::vector<double> anchors =
        v == 0 ? (high ? std::vector<double>{b, u - 7, u - 8, u - 9, u - 12, u - 14}
                       : std::vector<double>{b, u - 3, u - 5, u - 7, u - 9, u - 12})
               : (high ? std::vector<double>{b, u - 12, u - 14, u - 17, u - 19, u - 21}
                       : std::vector<double>{b, u - 7, u - 10, u - 12, u - 15, u - 19});
    for (double a : anchors)
        for (double c : s.chord) placements(list, a, pitch_class(c));
    if (v == 1 && s.root)
        for (double a : {b, u - 8, u - 12, u - 15, u - 19}) placements(list, a, *s.root);
    if (v == 1 && s.fifth)
        for (double a : {b, u - 7, u - 10, u - 14}) placements(list, a, *s.fifth);
    quartal_below_candidate_window(list, lo, hi, u, s.scale ? &*s.scale : nullptr);
    if (list.empty()) return {b};
    // The lower voice leans to the root and fifth; a very high melody forbids rubs under it.
    quartal_2v_below_candidate_order(
        list, Quartal2vBelowOrder{s.melody, s.chord, v, s.root, s.fifth, s.melody >= 88.0, b});
    // Cutting must follow the ordering, since the order decides which candidates survive.
    if (list.size() > kVoiceKeep) list.resize(kVoiceKeep);
    return list;
}

// Leaves the voices untouched unless there is a melody, chord records, the quartal style and
// exactly two voices on the below side.
void output_adapter_quartal_2v_below_cleanup(std::vector<Voice>& voices, std::size_t count,
                                             const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::QuartalVoicings) return;
    if (context.side_kind != Side::Below || count != 2 || voices.size() < 2) return;
    if (!context.records || context.records->empty()) return;
    Cleanup(voices, context).run();
}

}  // namespace cantor::engine

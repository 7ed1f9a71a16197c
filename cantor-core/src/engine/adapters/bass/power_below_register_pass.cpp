// The register of two power-chord voices below the melody: the upper a fourth or an octave under
// it, the lower an octave, an octave and a fourth or two octaves under it. A spot repair of broken
// slots, then one path over all slots when it is clearly cheaper.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/bass/output_adapter_power_chords_below_family.hpp"
#include "engine/adapters/bass/power_layered_path.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A pair must beat the best one by more than this to replace it, so near ties keep the earlier
// pair. The path search is given the same value.
constexpr double kNearTie = 0.000001;

// Only p is reduced here; the list must already hold pitch classes.
bool has_pc(const std::vector<double>& list, double p) { return contains_value(list, pitch_class(p)); }

double register_term(std::size_t voice, double d) {
    if (voice == 0) return d == 12.0 ? 20.0 : 0.0;
    if (d == 17.0) return 12.0;
    if (d == 24.0) return 24.0;
    return 0.0;
}

bool targets_hold(std::size_t voice, double d) {
    return voice == 0 ? (d == 5.0 || d == 12.0) : (d == 12.0 || d == 17.0 || d == 24.0);
}

}  // namespace

// The first row whose top is not under m decides, so the rows must stay in ascending order. m = 45
// falls to the row of 46 and gives 38 for the upper voice and 31 for the lower. bass_floor counts
// only for the lower voice and only when m is above 55.
double PowerBelowRegister::floor(std::size_t voice, double m) const {
    static constexpr double kRows[5][3] = {{41, 35, 28}, {43, 36, 29}, {46, 38, 31}, {50, 39, 33}, {55, 40, 36}};
    for (const auto& row : kRows) {
        if (m <= row[0]) return voice == 0 ? row[1] : row[2];
    }
    return voice == 0 ? 40.0 : bass_floor;
}

// Lists the target distances that fit between floor and ceiling, ordered by a fixed weight plus
// the move from the current pitch. For the upper voice with m = 72 and current = 60, the pitch 67
// gets 0 + 7 = 7 and 60 gets 38 + 0 = 38, so 67 leads although it means moving.
std::vector<double> power_below_register_candidates(const PowerBelowRegister& reg, std::size_t voice, double current,
                                                    double m) {
    const double floor = reg.floor(voice, m);
    std::vector<std::pair<double, double>> keyed;
    const std::vector<std::pair<double, double>> targets =
        voice == 0 ? std::vector<std::pair<double, double>>{{5.0, 0.0}, {12.0, 38.0}}
                   : std::vector<std::pair<double, double>>{{12.0, 18.0}, {17.0, 12.0}, {24.0, 42.0}};
    for (const auto& [t, weight] : targets) {
        const double c = m - t;
        if (c >= floor && c <= reg.ceiling) keyed.emplace_back(weight + std::fabs(c - current), c);
    }
    // The list is never empty, so the pair loops always run. With m = 39 the upper targets 34 and
    // 27 both lie under the floor of 35, and only the current pitch comes back for
    // power_below_pair_cost to judge.
    if (keyed.empty()) return {current};
    stable_sort_by(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> out;
    for (const auto& k : keyed) out.push_back(k.second);
    return out;
}

// Cost of placing the pair cu over cl under m, when the slot now holds ou and ol; lower is better
// and negative totals are normal. Without chord or scale, m = 72 with 67 over 60 already held
// gives -24 - 18 for the classes, -26 for the gap of 7 and -28 for the lower octave, -96 in all.
double power_below_pair_cost(const PowerBelowRegister& reg, double cu, double cl, double ou, double ol, double m,
                             const PowerBelowChord& chord) {
    double cost = 0.0;
    const double pitches[2] = {cu, cl};
    const double currents[2] = {ou, ol};
    for (std::size_t voice = 0; voice < 2; ++voice) {
        const double c = pitches[voice];
        const double d = std::fabs(c - m);
        const double k = std::fmod(d, 12.0);
        // One failing voice refuses the whole pair. Callers test for this infinity with isfinite
        // before they use a cost.
        if (!(c < m) || c > reg.ceiling || c < reg.floor(voice, m) || (k != 0.0 && k != 5.0) || !targets_hold(voice, d)) {
            return kInf;
        }
        cost += 1.1 * std::fabs(c - currents[voice]);
        if (reg.scale && !has_pc(*reg.scale, c)) cost += 18.0;
        cost += register_term(voice, d);
        cost += k == 5.0 ? -24.0 : -18.0;
        if (chord.root && pitch_class(c) == *chord.root) cost -= 6.0;
        if (chord.fifth && pitch_class(c) == *chord.fifth) cost -= 6.0;
        if (!chord.classes.empty() && !has_pc(chord.classes, c)) cost += 8.0;
    }
    // Both voices may aim 12 under the melody; this refuses that unison as well as a crossing.
    if (!(cl < cu)) return kInf;
    const double q = std::fmod(cu - cl, 12.0);
    if (q == 0.0) cost += 36.0;
    else if (q == 5.0 || q == 7.0) cost -= 26.0;
    if (pitch_class(cu) == pitch_class(cl)) cost += 240.0;
    // Comes on top of the same terms in the loop, so an upper voice 12 under m pays 40 in total.
    cost += register_term(0, m - cu) + register_term(1, m - cl);
    // Root and fifth take precedence when both are known; otherwise all chord classes count, and
    // with none the step is skipped.
    const std::vector<double> allowed =
        chord.root && chord.fifth ? std::vector<double>{*chord.root, *chord.fifth} : chord.classes;
    if (!allowed.empty()) {
        cost += has_pc(allowed, cu) ? -8.0 : 8.0;
        cost += has_pc(allowed, cl) ? -8.0 : 8.0;
    }
    const double pm = pitch_class(m);
    if (pitch_class(cu) == pm) cost -= 18.0;
    if (pitch_class(cl) == pm) cost -= 28.0;
    if (chord.root && chord.fifth) {
        if (pm == *chord.root || pm == *chord.fifth) {
            if (cu == m - 5.0 && cl == m - 12.0) cost -= 72.0;
            if (cu == m - 12.0 && cl == m - 17.0) cost += 96.0;
        }
        auto chordal = [&](double p) { return pitch_class(p) == *chord.root || pitch_class(p) == *chord.fifth; };
        if (chordal(cu)) cost -= 6.0;
        if (chordal(cl)) cost -= 6.0;
    }
    return cost;
}

// Cost of moving from pair p to pair n, each seen against its own melody pitch. Holding 67 over 60
// under a repeated 72 collects only rewards: -18 - 20 - 6 - 6 - 16 = -66.
double power_below_transition_cost(const PowerPairState& p, const PowerPairState& n) {
    const double du = std::fabs(n.upper - p.upper);
    const double dl = std::fabs(n.lower - p.lower);
    double cost = 1.12 * du + 1.02 * dl;
    // The bands run from the widest leap down because the first match wins. A leap of 12 costs
    // 13.44 + 260 + 30 = 303.44, while one of 9 costs just 10.08.
    if (du >= 24.0) cost += 860.0 + 52.0 * (du - 23.0);
    else if (du >= 19.0) cost += 540.0 + 36.0 * (du - 18.0);
    else if (du >= 12.0) cost += 260.0 + 30.0 * (du - 11.0);
    else if (du >= 10.0) cost += 88.0 + 16.0 * (du - 9.0);
    if (dl >= 24.0) cost += 760.0 + 42.0 * (dl - 23.0);
    else if (dl >= 19.0) cost += 460.0 + 30.0 * (dl - 18.0);
    else if (dl >= 12.0) cost += 210.0 + 24.0 * (dl - 11.0);
    else if (dl >= 10.0) cost += 64.0 + 16.0 * (dl - 9.0);
    if (du >= 12.0 && dl >= 12.0) cost += 220.0;
    auto perfect = [](double k) { return k == 0.0 || k == 5.0; };
    const double a = std::fmod(std::fabs(p.melody_pitch - p.upper), 12.0);
    const double b = std::fmod(std::fabs(n.melody_pitch - n.upper), 12.0);
    const double a2 = std::fmod(std::fabs(p.melody_pitch - p.lower), 12.0);
    const double b2 = std::fmod(std::fabs(n.melody_pitch - n.lower), 12.0);
    if (perfect(a) && perfect(b)) cost -= 18.0;
    if (perfect(a2) && perfect(b2)) cost -= 20.0;
    // Rewards an unchanged interval class to the melody, whichever class it is.
    if (a == b) cost -= 6.0;
    if (a2 == b2) cost -= 6.0;
    // Measures how much the gap between the two voices opens or closes, not how far they travel:
    // moving both by the same amount gives 0.
    const double w = std::fabs((n.upper - n.lower) - (p.upper - p.lower));
    if (w >= 12.0) cost += 180.0;
    else if (w >= 8.0) cost += 84.0;
    else if (w >= 5.0) cost += 28.0;
    const double g = std::fabs(n.upper - n.lower);
    if (g <= 4.0 && std::min(n.upper, n.lower) <= 55.0) cost += 160.0;
    const double gq = std::fmod(g, 12.0);
    if (g <= 8.0 && (gq == 1.0 || gq == 6.0 || gq == 11.0)) cost += 240.0;
    if (du <= 5.0 && dl <= 5.0) cost -= 16.0;
    return cost;
}

// Rewrites only the pitches of the first two voices, in place. If a guard fails nothing changes,
// and the presence checks must come before the melody and the records are read.
void power_below_register_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SimpleHarmonyOctavesFifths) return;
    if (context.side_kind != Side::Below) return;
    if (count != 2 || voices.size() < 2) return;
    if (!context.records || context.records->empty()) return;
    std::vector<Note>& upper = voices[0].notes;
    std::vector<Note>& lower = voices[1].notes;
    // Slots are paired by index; notes past the shorter voice keep their pitch.
    const std::size_t n = std::min(upper.size(), lower.size());
    if (n == 0) return;

    PowerBelowRegister reg;
    reg.bass_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
    reg.ceiling = context.bounds ? context.bounds->upper_band.second : 96.0;
    // Without a scale reg.scale stays unset, and the scale checks are skipped rather than failed.
    if (context.scale && !context.scale->empty()) reg.scale = distinct_pitch_classes(*context.scale);
    std::vector<ChordEvent> events;
    for (const SlotRecord& slot : *context.records) events.push_back({slot.position, slot.label, slot.pitch_classes});
    const ChordEventIndex index(events);
    const double tonic = context.tonic.value_or(0.0);

    std::vector<double> melody(n);
    std::vector<PowerBelowChord> chords(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Melody and chord are both looked up at the upper note's start, so lower[i] is taken to
        // belong to the same moment.
        melody[i] = melody_note_for(*context.melody, i, upper[i].start)->pitch;
        const ChordReading reading = chord_symbol_quality(index, upper[i].start, 0, tonic);
        chords[i] = {reading.root, reading.fifth, reading.pitch_classes};
    }

    // Stage 1: slots that break the shape take their best pair when it is clearly cheaper.
    for (std::size_t i = 0; i < n; ++i) {
        const double vu = upper[i].pitch;
        const double vl = lower[i].pitch;
        const double m = melody[i];
        bool in_order = true;
        for (std::size_t voice = 0; voice < 2; ++voice) {
            const double v = voice == 0 ? vu : vl;
            const double k = std::fmod(std::fabs(v - m), 12.0);
            const bool bad_class = k == 1.0 || k == 3.0 || k == 4.0 || k == 5.0 || k == 6.0 || k == 8.0 || k == 9.0 ||
                                   k == 11.0;
            if (!(v < m) || v < reg.floor(voice, m) || (reg.scale && !has_pc(*reg.scale, v)) || bad_class) {
                in_order = false;
            }
        }
        const double gap = std::fabs(vu - vl);
        const double gq = std::fmod(gap, 12.0);
        const bool repair = vl >= vu || (std::min(vu, vl) <= 55.0 && gap <= 4.0) ||
                            (gap <= 8.0 && (gq == 1.0 || gq == 6.0 || gq == 11.0)) || !in_order;
        if (!repair) continue;
        // With the held pitches as candidates the movement term is zero. The result is infinite
        // when the held pair breaks a hard rule.
        const double own = power_below_pair_cost(reg, vu, vl, vu, vl, m, chords[i]);
        double best_cost = own;
        double bu = vu;
        double bl = vl;
        for (double cu : power_below_register_candidates(reg, 0, vu, m)) {
            for (double cl : power_below_register_candidates(reg, 1, vl, m)) {
                const double c = power_below_pair_cost(reg, cu, cl, vu, vl, m, chords[i]);
                if (!std::isfinite(c)) continue;
                // An infinite held cost is beaten by any finite pair.
                if (best_cost > c + kNearTie) {
                    best_cost = c;
                    bu = cu;
                    bl = cl;
                }
            }
        }
        // If no finite pair was found, bu and bl still equal the held pitches and the slot stays.
        // An infinite own cost passes the threshold with any finite pair.
        if ((bu != vu || bl != vl) && own - best_cost >= 14.0) {
            upper[i].pitch = bu;
            lower[i].pitch = bl;
        }
    }

    // Stage 2: one path over every slot.
    if (n < 2) return;
    std::vector<std::vector<PowerPairState>> states(n);
    std::vector<PowerPairState> current(n);
    bool some_empty = false;
    for (std::size_t i = 0; i < n; ++i) {
        // Read after stage 1, so movement is measured from the repaired pitches.
        const double vu = upper[i].pitch;
        const double vl = lower[i].pitch;
        const double m = melody[i];
        const double own = power_below_pair_cost(reg, vu, vl, vu, vl, m, chords[i]);
        std::vector<PowerPairState>& list = states[i];
        // Keeps one state per pair of pitches, with the lower cost, so the held pair does not
        // appear twice when it is also a candidate.
        auto merge = [&list](const PowerPairState& s) {
            for (PowerPairState& held : list) {
                if (held.upper == s.upper && held.lower == s.lower) {
                    if (s.cost < held.cost) held.cost = s.cost;
                    return;
                }
            }
            list.push_back(s);
        };
        for (double cu : power_below_register_candidates(reg, 0, vu, m)) {
            for (double cl : power_below_register_candidates(reg, 1, vl, m)) {
                const double c = power_below_pair_cost(reg, cu, cl, vu, vl, m, chords[i]);
                if (std::isfinite(c)) merge({cu, cl, c, m});
            }
        }
        if (std::isfinite(own)) merge({vu, vl, own, m});
        stable_sort_by(list, [](const PowerPairState& a, const PowerPairState& b) { return a.cost < b.cost; });
        if (list.size() > 56) list.resize(56);
        // 20000 in place of infinity keeps the present total finite, while a slot that breaks a
        // hard rule still weighs heavily towards the new path.
        current[i] = {vu, vl, std::isfinite(own) ? own : 20000.0, m};
        if (list.empty()) some_empty = true;
    }
    // A path needs a state in every slot, so one slot without a finite pair cancels this stage for
    // all of them. Repairs from stage 1 remain.
    if (some_empty) return;
    std::vector<std::size_t> sizes;
    for (const auto& list : states) sizes.push_back(list.size());
    // In the transition callback i indexes the slot before k, so it reads states[k - 1] and needs
    // k to be at least 1.
    const auto found = layered_best_path(
        sizes, [&](std::size_t k, std::size_t j) { return states[k][j].cost; },
        [&](std::size_t k, std::size_t i, std::size_t j) {
            return power_below_transition_cost(states[k - 1][i], states[k][j]);
        },
        kNearTie, kNearTie);
    if (!found) return;
    // Summed with the same slot and transition costs as the search, or the two totals could not be
    // compared. Two slots holding 67 over 60 under 72, without chord or scale, give -96 - 96 - 66
    // = -258.
    double present = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        present += current[k].cost;
        if (k > 0) present += power_below_transition_cost(current[k - 1], current[k]);
    }
    // All slots change together or none does. A present total of -160 gives way to a path of -190,
    // a saving of 30, but not to one of -180.
    if (present - found->total >= 26.0) {
        for (std::size_t k = 0; k < n; ++k) {
            upper[k].pitch = states[k][found->choice[k]].upper;
            lower[k].pitch = states[k][found->choice[k]].lower;
        }
    }
}

}  // namespace cantor::engine

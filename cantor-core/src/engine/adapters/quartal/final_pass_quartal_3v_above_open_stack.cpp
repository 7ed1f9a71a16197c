/*
 * Rebuilds three voices above the melody by a cheapest-path search over onsets. Note starts from
 * the three voices are merged into one list; over the melody note that goes with an onset,
 * candidate triples are listed and priced, and at most 24 of the cheapest stay. A forward pass
 * adds the cost of moving between neighbouring onsets, a backward pass reads off the chosen
 * triples, and these overwrite the pitches of voices 0, 1 and 2 from low to high. Nothing is
 * written before the search ends, so an early return leaves the voices untouched.
 */
#include "engine/adapters/quartal/final_pass_quartal_3v_above_open_stack.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSameOnset = 0.000001;
// Limits the search to 24 times 24 = 576 moves between two neighbouring onsets.
constexpr std::size_t kKeep = 24;
constexpr long long kMidiTop = 127;

// The second remainder is needed for negative input: -1 % 12 is -1 in C++, and adding 12 gives 11.
long long reduced(long long x) { return ((x % 12) + 12) % 12; }

bool has(const std::vector<long long>& list, long long x) { return std::find(list.begin(), list.end(), x) != list.end(); }

double gap_weight(long long g) { return g <= 4 ? 20.0 : g <= 7 ? 0.0 : 8.0; }

// Compares the triples rank by rank, lowest with lowest. Going from 65, 70, 75 to 67, 72, 77 costs
// 3 times 2.5 = 7.5; holding all three earns -18, so a total may be negative; one part moving 8
// semitones costs 10 + 30 = 40.
double step_cost(const OpenStackTriple& from, const OpenStackTriple& to) {
    double cost = 0.0;
    for (const auto& [a, b] : {std::pair{from.lowest, to.lowest}, std::pair{from.middle, to.middle},
                               std::pair{from.highest, to.highest}}) {
        const double change = static_cast<double>(std::llabs(b - a));
        cost += 1.25 * change;
        if (change >= 8.0) cost += 30.0;
        if (change == 0.0) cost -= 6.0;
    }
    return cost;
}

// Quartal stacks move in parallel by nature; a parallel fifth or octave (with the melody too) weighs
// half a semitone of motion, so that of two ways round about as smooth the one with fewer wins.
constexpr double kParallelCost = 0.5;

int parallels_between(const OpenStackTriple& from, double from_melody, const OpenStackTriple& to, double to_melody) {
    const std::array<double, 4> before{from_melody, static_cast<double>(from.lowest), static_cast<double>(from.middle),
                                       static_cast<double>(from.highest)};
    const std::array<double, 4> after{to_melody, static_cast<double>(to.lowest), static_cast<double>(to.middle),
                                      static_cast<double>(to.highest)};
    return parallel_perfects_between(before, after);
}

}  // namespace

// An empty result means a hard rule is broken; otherwise lower is better. Take melody 60 with 65,
// 70, 75, chord classes 0, 5, 10 and no scale: the gaps are all 5 and cost 0, the 75 is off the
// chord for 60, and the span of 15 passes 14 by one for 25, so 85 in all.
std::optional<double> open_stack_triple_cost(const std::array<long long, 3>& s, long long m,
                                             const std::vector<long long>& chord, const std::vector<long long>* scale) {
    // Requiring at least 3 for all gaps also forces the triple to rise strictly from the melody.
    const long long gaps[3] = {s[0] - m, s[1] - s[0], s[2] - s[1]};
    for (long long g : gaps)
        if (g < 3 || g > 9) return std::nullopt;
    if (scale)
        for (long long x : s)
            if (!has(*scale, reduced(x))) return std::nullopt;
    double cost = 0.0;
    bool open_gap = false;
    for (long long g : gaps) {
        cost += gap_weight(g);
        open_gap = open_gap || (g >= 5 && g <= 7);
    }
    if (!open_gap) cost += 100.0;
    const std::array<long long, 4> all{m, s[0], s[1], s[2]};
    if (!chord.empty()) {
        // The melody counts towards hearing a chord tone, so the stack need not double it.
        for (long long pc : chord) {
            bool heard = false;
            for (long long x : all) heard = heard || reduced(x) == pc;
            if (!heard) cost += 120.0;
        }
        for (long long x : s)
            if (!has(chord, reduced(x))) cost += 60.0;
    }
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i + 1; j < 4; ++j) {
            // Folds the distance so that 11 and 13 both read as a semitone; the 11 costs 760 and
            // the 13, past the octave, 90.
            const long long d = std::llabs(all[j] - all[i]), r = d % 12, ic = std::min(r, 12 - r);
            if (ic == 1) cost += d <= 12 ? 760.0 : 90.0;
            if (ic == 6 && d <= 8) cost += 120.0;
        }
    for (long long x : s)
        if (reduced(x) == reduced(m)) cost += 90.0;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j)
            if (reduced(s[i]) == reduced(s[j])) cost += 70.0;
    if (s[2] - m > 14) cost += 25.0 * static_cast<double>(s[2] - m - 14);
    return cost;
}

// The scale must hold at least one class from 0 to 11, or the loop finds no match to end on. From
// 60 with classes 0, 2, 4, 5, 7, 9, 11 it passes 62 and 64 and returns 65.
long long third_scale_step_above(long long pitch, const std::vector<long long>& scale) {
    long long x = pitch;
    for (int found = 0; found < 3;)
        if (has(scale, reduced(++x))) ++found;
    return x;
}

void final_pass_quartal_3v_above_open_stack(std::vector<Voice>& voices, std::size_t count,
                                            const AdapterContext& context) {
    if (context.style != StyleId::QuartalVoicings || count != 3 || voices.size() < 3) return;
    if (context.side_kind != Side::Above || !context.melody || context.melody->empty()) return;
    if (context.above_voice_count) return;

    std::vector<long long> scale_set;
    if (context.scale)
        for (double pc : *context.scale) scale_set.push_back(reduced(round_saturating(pc)));
    std::sort(scale_set.begin(), scale_set.end());
    scale_set.erase(std::unique(scale_set.begin(), scale_set.end()), scale_set.end());
    // Four or fewer distinct classes count as no scale, which lifts the membership test on
    // candidates and in the cost, and leaves the fallback on plain fourths.
    const std::vector<long long>* scale = scale_set.size() > 4 ? &scale_set : nullptr;
    const long long top = round_saturating(context.bounds ? ceiling_if_below(*context.bounds, false) : std::nan(""));

    std::vector<Note> melody = *context.melody;
    stable_sort_by_key(melody, [](const Note& n) { return n.start; }, "melody starts are numbers");
    std::vector<double> onsets;
    for (std::size_t v = 0; v < 3; ++v)
        for (const Note& n : voices[v].notes) onsets.push_back(n.start);
    stable_sort_by_key(onsets, [](double t) { return t; }, "note starts are numbers");
    std::vector<double> kept;
    for (double t : onsets)
        if (kept.empty() || !(std::abs(t - kept.back()) <= kSameOnset)) kept.push_back(t);
    if (kept.empty()) return;

    std::vector<ChordEvent> events;
    if (context.records)
        add_chord_events(events, *context.records);
    const ChordEventIndex index(events);
    const double tonic = context.tonic.value_or(0.0);

    std::vector<std::vector<OpenStackTriple>> stacks(kept.size());
    std::vector<double> partners(kept.size());  // the melody pitch each onset's stack is built over
    for (std::size_t o = 0; o < kept.size(); ++o) {
        const double t = kept[o];
        // The last melody note begun by the onset is the partner; an onset before the whole melody
        // takes the first note.
        const Note* partner = &melody.front();
        for (const Note& n : melody)
            if (n.start <= t + kSameOnset) partner = &n;
        const long long m = round_saturating(partner->pitch);
        partners[o] = static_cast<double>(m);
        std::vector<long long> chord;
        if (!events.empty())
            for (double pc : chord_symbol_quality(index, t, o, tonic).pitch_classes)
                chord.push_back(reduced(round_saturating(pc)));
        // Scale tones over the melody within the bound against it: two octaves at most, and none a
        // chromatic semitone from it.
        std::vector<long long> candidates;
        const auto highest = static_cast<long long>(std::floor(ceiling_over_melody(static_cast<double>(m))));
        for (long long x = m + 3; x <= std::min(highest, top); ++x) {
            if (scale && !has(*scale, reduced(x))) continue;
            if (context.scale && chromatic_clash(static_cast<double>(x), static_cast<double>(m), *context.scale)) continue;
            candidates.push_back(x);
        }
        std::vector<OpenStackTriple>& list = stacks[o];
        // The candidates rise, so the loops can stop once a gap passes 9; gaps under 3 are left
        // for the cost function to refuse.
        for (std::size_t i = 0; i < candidates.size(); ++i)
            for (std::size_t j = i + 1; j < candidates.size() && candidates[j] - candidates[i] <= 9; ++j)
                for (std::size_t k = j + 1; k < candidates.size() && candidates[k] - candidates[j] <= 9; ++k) {
                    const std::array<long long, 3> s{candidates[i], candidates[j], candidates[k]};
                    if (const auto cost = open_stack_triple_cost(s, m, chord, scale))
                        list.push_back({s[0], s[1], s[2], *cost});
                }
        if (list.empty()) {
            // Melody 60 gives 65, 70, 75, or 65, 71, 76 in a scale of classes 0, 2, 4, 5, 7, 9,
            // 11. The cost of 0 sways nothing, as this is the sole stack of its onset.
            OpenStackTriple fallback{m + 5, m + 10, m + 15, 0.0};
            if (scale) {
                const long long s1 = third_scale_step_above(m, *scale), s2 = third_scale_step_above(s1, *scale),
                                s3 = third_scale_step_above(s2, *scale);
                if (s3 <= top) fallback = {s1, s2, s3, 0.0};
            }
            // The plain fallback may sit above the top limit, but never outside MIDI.
            if (fallback.highest > kMidiTop) return;
            // The search below uses the first stack of an onset unchecked, so no list may stay
            // empty.
            list.push_back(fallback);
            continue;
        }
        stable_sort_by(list, [](const OpenStackTriple& a, const OpenStackTriple& b) { return a.cost < b.cost; });
        if (list.size() > kKeep) list.resize(kKeep);
    }

    // path[o][j] is the least total from the first onset up to o that ends in stack j; back[o][j]
    // is the stack before it on that route.
    std::vector<std::vector<double>> path(kept.size());
    std::vector<std::vector<std::size_t>> back(kept.size());
    for (std::size_t o = 0; o < kept.size(); ++o) {
        path[o].assign(stacks[o].size(), kInf);
        back[o].assign(stacks[o].size(), 0);
    }
    for (std::size_t j = 0; j < stacks[0].size(); ++j) path[0][j] = stacks[0][j].cost;
    for (std::size_t o = 1; o < kept.size(); ++o)
        for (std::size_t j = 0; j < stacks[o].size(); ++j)
            for (std::size_t k = 0; k < stacks[o - 1].size(); ++k) {
                const double total = path[o - 1][k] + step_cost(stacks[o - 1][k], stacks[o][j]) + stacks[o][j].cost +
                                     kParallelCost * static_cast<double>(parallels_between(stacks[o - 1][k], partners[o - 1],
                                                                                           stacks[o][j], partners[o]));
                if (total < path[o][j]) {
                    path[o][j] = total;
                    back[o][j] = k;
                }
            }
    std::vector<std::size_t> chosen(kept.size());
    std::size_t end = 0;
    for (std::size_t j = 1; j < path.back().size(); ++j)
        if (path.back()[j] < path.back()[end]) end = j;
    chosen.back() = end;
    for (std::size_t o = kept.size() - 1; o > 0; --o) chosen[o - 1] = back[o][chosen[o]];

    for (std::size_t v = 0; v < 3; ++v)
        for (Note& n : voices[v].notes)
            for (std::size_t o = 0; o < kept.size(); ++o) {
                // The tolerance is the one used to merge starts, so a note whose start was folded
                // into a kept onset still finds it.
                if (!(std::abs(n.start - kept[o]) <= kSameOnset)) continue;
                const OpenStackTriple& s = stacks[o][chosen[o]];
                n.pitch = static_cast<double>(v == 0 ? s.lowest : v == 1 ? s.middle : s.highest);
                break;
            }
}

}  // namespace cantor::engine

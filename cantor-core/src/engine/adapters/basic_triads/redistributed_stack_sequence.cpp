/*
 * Revoices a passage in two steps. The first reads the voices and builds a record for each slot
 * that has a chord, holding either the current stack alone or a ranked list of searched stacks.
 * The second treats the records as columns of a path search, priced by stack cost within a slot
 * and transition cost between neighbouring records, and writes the winning path back into the
 * voices. The records hold copies of the stacks found at collection, so they must be used before
 * anything else changes the voices or the slot indexes.
 */
#include "engine/adapters/basic_triads/redistributed_stack_sequence.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/adapters/basic_triads/redistributed_family_candidates.hpp"
#include "engine/adapters/basic_triads/redistributed_voice_candidates.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/adapter_list_ops.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine::redistributed {

namespace {

constexpr std::size_t kStacksPerSlot = 18;
// A current stack this cheap, without leaps or misplaced voices, stays as it is.
constexpr double kKeepCost = 900.0;

// The comparison is strict, so a voice that moves exactly 12 already counts as a leap: 60 to 71
// passes, 60 to 72 does not.
bool keeps_leap_free(const RedistributedStack& h, const RedistributedStack& p) {
    return std::fabs(h.lower - p.lower) < 12.0 && std::fabs(h.upper - p.upper) < 12.0 &&
           std::fabs(h.bass - p.bass) < 12.0;
}

struct Entry {
    RedistributedStack stack;
    double cost = 0.0;
};

// Tries every combination of the three per-voice lists and ranks those with a finite cost. The
// result is empty when neither the current stack nor any combination has one.
std::vector<RedistributedStack> searched_stacks(const RedistributedWork& work, const RedistributedStack& h, double k,
                                                double m, const std::vector<double>& chord, const BelowFlags& flags,
                                                const std::optional<RedistributedStack>& previous) {
    // The neighbour is the pitch the same voice holds in the previous chord-bearing slot. The
    // first such slot has none, so its lists are built from the current pitch and the melody
    // alone.
    const auto neighbour = [&](std::size_t v) { return previous ? std::optional<double>((*previous)[v]) : std::nullopt; };
    const std::vector<double> lows =
        redistributed_voice_candidates(work, kLower, h.lower, m, chord, false, flags[kLower], neighbour(kLower));
    const std::vector<double> ups =
        redistributed_voice_candidates(work, kUpper, h.upper, m, chord, false, flags[kUpper], neighbour(kUpper));
    const std::vector<double> basses =
        redistributed_voice_candidates(work, kBass, h.bass, m, chord, true, false, neighbour(kBass));

    std::vector<Entry> entries;
    // The current stack is entered by hand because the per-voice lists may have filtered or cut
    // its pitches. Being first, it also stays ahead of any stack of equal cost in the stable sort.
    const bool current_listed = std::isfinite(k);
    if (current_listed) entries.push_back({h, k});
    for (double x : lows) {
        // A voice may never double the melody, and it may sit under it only when its flag allows
        // that. With the melody at 60 and the flag off, 60 and 58 are both skipped.
        if (x == m || (!flags[kLower] && x <= m)) continue;
        for (double y : ups) {
            if (y <= x || y == m || (!flags[kUpper] && y <= m)) continue;
            for (double z : basses) {
                // The bass is checked against the melody only, not against the lower voice, so any
                // ordering between those two is left to the stack cost.
                if (z >= m) continue;
                const RedistributedStack s{x, y, z};
                // The per-voice lists hold no repeats, so only the current stack can come again.
                if (current_listed && s == h) continue;
                const double cost = redistributed_stack_cost(work, s, h, m, chord, flags);
                if (std::isfinite(cost)) entries.push_back({s, cost});
            }
        }
    }

    // Only the indexes are sorted. The stacks below keep the order of the entries, because the
    // ranked indexes refer to positions in that list.
    std::vector<std::size_t> order;
    for (std::int64_t i : index_range(0, static_cast<std::int64_t>(entries.size()))) {
        order.push_back(static_cast<std::size_t>(i));
    }
    stable_sort_by_key(order, [&](std::size_t i) { return entries[i].cost; });
    std::vector<RedistributedStack> stacks;
    stacks.reserve(entries.size());
    for (const Entry& e : entries) stacks.push_back(e.stack);
    return redistributed_candidates::take_ranked_voicings(std::move(order), kStacksPerSlot, stacks);
}

}  // namespace

std::vector<RedistributedSlot> collect_slot_stack_candidates(const std::vector<Voice>& voices,
                                                             const RedistributedWork& work) {
    std::vector<RedistributedSlot> records;
    std::optional<RedistributedStack> previous;
    const AllowedPitchSet allowed = work.scale_pitch_classes ? AllowedPitchSet(work.scale_pitch_classes) : AllowedPitchSet();
    for (std::size_t i = 0; i < work.slot_count; ++i) {
        const std::vector<double>& chord = work.slot_chords[i];
        if (chord.empty()) continue;
        const double m = work.slot_melody[i];
        const RedistributedStack h = stack_at(voices, i);
        // The third flag is the bass, which is handled as a voice below the melody through its own
        // argument instead.
        const BelowFlags flags{upper_voice_may_go_below(work, h.lower, m), upper_voice_may_go_below(work, h.upper, m),
                               false};
        // A voice at or under the melody counts as misplaced only if the search for a higher pitch
        // up to the ceiling finds one. Without such a pitch, the slot is not searched for this
        // reason.
        const bool misplaced = (h.lower <= m || h.upper <= m) && next_pitch_in_set_above(m, work.above_ceiling, allowed);
        const double k = redistributed_stack_cost(work, h, h, m, chord, flags);
        // An infinite cost fails the limit too, so a kept stack has a finite cost. The search is
        // skipped entirely for a kept slot, which leaves the optimiser a single choice there.
        const bool keep = (!previous || keeps_leap_free(h, *previous)) && k < kKeepCost && !misplaced &&
                          h.lower < h.upper && h.bass < m;

        RedistributedSlot record;
        record.chord_pitch_classes = chord;
        record.candidate_stacks =
            keep ? std::vector<RedistributedStack>{h} : searched_stacks(work, h, k, m, chord, flags, previous);
        record.slot_index = i;
        record.melody_pitch = m;
        record.current_stack = h;
        record.below_flags = flags;
        records.push_back(std::move(record));
        // This is the stack as it stands in the voices, not a chosen candidate, because nothing is
        // written during collection. Slots without a chord are passed over, so the leap test can
        // span a gap.
        previous = h;
    }
    return records;
}

void optimise_stack_sequence(std::vector<Voice>& voices, const RedistributedWork& work,
                             const std::vector<RedistributedSlot>& records) {
    if (records.empty()) return;
    // A state is a number so that NaN can stand for the current stack, while any other value is an
    // index into the candidates of that record.
    const auto stack_of = [&](double state, std::size_t r) -> const RedistributedStack& {
        return std::isnan(state) ? records[r].current_stack
                                 : records[r].candidate_stacks[static_cast<std::size_t>(state)];
    };
    // Movement is priced against the stack recorded at collection, so the current path and every
    // alternative are measured from the same starting point.
    const auto node = [&](double state, std::size_t r) {
        const RedistributedSlot& rec = records[r];
        return redistributed_stack_cost(work, stack_of(state, r), rec.current_stack, rec.melody_pitch,
                                        rec.chord_pitch_classes, rec.below_flags);
    };
    const auto transition = [&](double from, double to, std::size_t a, std::size_t b) {
        return redistributed_transition_cost(stack_of(from, a), stack_of(to, b), records[a].melody_pitch,
                                             records[b].melody_pitch);
    };
    const auto items = [](const RedistributedSlot& r) -> const std::vector<RedistributedStack>& {
        return r.candidate_stacks;
    };
    // The NaN rows give the optimiser the unchanged passage as its baseline, and the improvement
    // is measured in the same costs as the paths it compares.
    const SequenceOptimum best =
        optimize_sequence(index_lists(records, items), nan_row_per_record(records), node, transition);
    // A gain of exactly 28 is written and 27.9 is not. Returning here leaves all voices untouched,
    // since the passage is changed as a whole or not at all.
    if (!best.path || best.improvement < kSequenceGain) return;
    for (std::size_t r = 0; r < records.size(); ++r) {
        // A record without candidates keeps its voicing. Skipping it also protects the indexed
        // read below, which needs at least one entry.
        if (records[r].candidate_stacks.empty()) continue;
        const double state = (*best.path)[r];
        const std::size_t index = std::isnan(state) || state < 0.0 ? 0 : static_cast<std::size_t>(state);
        write_stack(voices, records[r].slot_index, records[r].candidate_stacks[index]);
    }
}

}  // namespace cantor::engine::redistributed

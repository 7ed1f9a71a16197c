// The chord sounding at a time: which of a list of chord slots a note starting at t hears. A slot
// has started by t when its start is at most t + 0.01 beat, so a note a hair early still hears the
// chord it leads into. Every stage that reads a chord from its slots at a time asks here; the slot
// record stays the caller's (it hands a start and an acceptance test).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace cantor::engine {

inline constexpr double kChordOnsetSlack = 0.01;

enum class ChordAtTime {
    // The accepted slot with the latest start that has started by t; of equal starts the later slot
    // in the list. A start or time that does not compare (NaN) has never started.
    LatestStarted,
    // The same, of equal starts the earlier slot.
    LatestStartedFirstOfTies,
    // As LatestStarted, but a slot counts unless its start is after t + 0.01: a NaN start (or a NaN
    // time) counts and lifts the floor, so every later slot that is not after t may follow it.
    LatestNotAfter,
    // Reading the list in order, with no slack, up to the first slot that starts after t itself (or
    // whose start does not compare): the last accepted slot before it. Slots after that one are not
    // read, so an unsorted list answers by its leading run. The single-voice search reads so.
    LeadingRunExact,
};

// The index of the slot sounding at t under `policy`, or nothing when no accepted slot has started.
// `start_of(slot)` gives the start as the caller reads it: a double, or an optional whose absent
// value counts as started and lifts the floor (a later slot with any start that has started may
// follow it). `accept(slot)` says whether the slot can give a chord at all (a known numeral, say);
// a slot it turns down is passed over and leaves the floor as it was. The walk keeps list order,
// so unsorted lists keep their answers; it allocates nothing. `accept` sees, in list order, every
// slot that has started and is not below the floor (under LeadingRunExact, every slot of the run),
// so a caller may read each slot it takes.
template <typename Slot, typename StartOf, typename Accept>
std::optional<std::size_t> slot_index_at(const std::vector<Slot>& slots, double t, ChordAtTime policy, StartOf start_of,
                                         Accept accept) {
    std::optional<std::size_t> chosen;
    if (policy == ChordAtTime::LeadingRunExact) {
        for (std::size_t i = 0; i < slots.size() && start_of(slots[i]) <= t; ++i) {
            if (accept(slots[i])) chosen = i;
        }
        return chosen;
    }
    double floor = -std::numeric_limits<double>::infinity();
    const double reach = t + kChordOnsetSlack;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const auto start = start_of(slots[i]);
        double s;
        if constexpr (std::is_same_v<std::decay_t<decltype(start)>, std::optional<double>>) {
            if (!start) {
                if (!accept(slots[i])) continue;
                chosen = i;
                floor = -std::numeric_limits<double>::infinity();
                continue;
            }
            s = *start;
        } else {
            s = start;
        }
        switch (policy) {
            case ChordAtTime::LatestStarted:
                if (!(s <= reach) || s < floor) continue;
                break;
            case ChordAtTime::LatestStartedFirstOfTies:
                if (!(s <= reach) || !(s > floor)) continue;
                break;
            case ChordAtTime::LatestNotAfter:
                if (s > reach || s < floor) continue;
                break;
            case ChordAtTime::LeadingRunExact:
                break;  // read before the walk
        }
        if (!accept(slots[i])) continue;
        chosen = i;
        floor = s;
    }
    return chosen;
}

// Every slot accepted.
template <typename Slot, typename StartOf>
std::optional<std::size_t> slot_index_at(const std::vector<Slot>& slots, double t, ChordAtTime policy, StartOf start_of) {
    return slot_index_at(slots, t, policy, start_of, [](const Slot&) { return true; });
}

// The LatestStarted answer (or, asked for, the LeadingRunExact one) when every slot is accepted and the
// starts never fall (none absent or NaN), by bisection: the last slot whose start has started by t.
template <typename Slot, typename StartOf>
std::optional<std::size_t> rising_slot_index_at(const std::vector<Slot>& slots, double t, StartOf start_of,
                                                ChordAtTime policy = ChordAtTime::LatestStarted) {
    const double reach = policy == ChordAtTime::LeadingRunExact ? t : t + kChordOnsetSlack;
    if (std::isnan(reach)) return std::nullopt;
    const auto past = std::upper_bound(slots.begin(), slots.end(), reach,
                                       [&](double r, const Slot& s) { return r < double(start_of(s)); });
    if (past == slots.begin()) return std::nullopt;
    return static_cast<std::size_t>(past - slots.begin()) - 1;
}

// The LatestStartedFirstOfTies answer for many times over one list whose slots are all accepted:
// the starts are put in order once, and each look-up bisects. A NaN start never starts, and a start
// of -infinity never rises above the walk's first floor, so both are left out.
class LatestStartedIndex {
public:
    template <typename Slot, typename StartOf>
    LatestStartedIndex(const std::vector<Slot>& slots, StartOf start_of) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const double s = start_of(slots[i]);
            if (!std::isnan(s) && s != -std::numeric_limits<double>::infinity()) by_start_.push_back({s, i});
        }
        std::stable_sort(by_start_.begin(), by_start_.end(),
                         [](const Start& a, const Start& b) { return a.start < b.start; });
    }

    std::optional<std::size_t> at(double t) const {
        const double reach = t + kChordOnsetSlack;
        if (std::isnan(reach)) return std::nullopt;
        const auto past = std::upper_bound(by_start_.begin(), by_start_.end(), reach,
                                           [](double r, const Start& s) { return r < s.start; });
        if (past == by_start_.begin()) return std::nullopt;
        // Of the latest start within reach, the first slot in list order.
        const double latest = (past - 1)->start;
        const auto first = std::lower_bound(by_start_.begin(), past, latest,
                                            [](const Start& s, double p) { return s.start < p; });
        return first->index;
    }

private:
    struct Start {
        double start;
        std::size_t index;
    };
    std::vector<Start> by_start_;  // rising start, list order among equal starts
};

// Reading the slots in start order instead, as the passes that also read a slot's neighbours do.
// What ends the reading:
enum class StartOrderStop {
    // The first slot that has not started by t (a start that is not finite never has, and nothing
    // has at a NaN time).
    AtFirstUnstarted,
    // The first slot whose start is after t + 0.01 or not finite (at a NaN time, none).
    AtFirstLaterOrUnset,
};

// The slots' indices in start order: a stable sort, starts that are not finite first.
template <typename Slot, typename StartOf>
std::vector<std::size_t> start_order(const std::vector<Slot>& slots, StartOf start_of) {
    std::vector<std::size_t> order(slots.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto key = [&](std::size_t i) {
        const double s = start_of(slots[i]);
        return std::isfinite(s) ? s : -std::numeric_limits<double>::infinity();
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

// The place in a non-empty `order` of the slot sounding at t: the one before the first later slot
// that ends the reading, the first already when the second does.
template <typename Slot, typename StartOf>
std::size_t start_order_place_at(const std::vector<Slot>& slots, const std::vector<std::size_t>& order, double t,
                                 StartOrderStop stop, StartOf start_of) {
    const double reach = t + kChordOnsetSlack;
    for (std::size_t j = 1; j < order.size(); ++j) {
        const double s = start_of(slots[order[j]]);
        const bool ends = stop == StartOrderStop::AtFirstUnstarted
                              ? !(reach >= (std::isfinite(s) ? s : std::numeric_limits<double>::infinity()))
                              : !std::isfinite(s) || s > reach;
        if (ends) return j - 1;
    }
    return order.size() - 1;
}

// The slot itself, or null.
template <typename Slot, typename StartOf, typename Accept>
const Slot* slot_at(const std::vector<Slot>& slots, double t, ChordAtTime policy, StartOf start_of, Accept accept) {
    const std::optional<std::size_t> i = slot_index_at(slots, t, policy, start_of, accept);
    return i ? &slots[*i] : nullptr;
}

}  // namespace cantor::engine

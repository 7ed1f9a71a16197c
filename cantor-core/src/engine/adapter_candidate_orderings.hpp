// Candidate orderings shared by the adapters: stable ascending sorts by a cost per candidate,
// where equal costs keep the input order and a cost that is not a number is neither lower nor
// higher than another (so NaN never ends a request here, unlike the engine's keyed sorts).
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

namespace cantor::engine {

// Stable merge sort with a "goes before" test that need not be a strict weak order.
template <typename T, typename Before>
void stable_order_by(std::vector<T>& items, Before before) {
    if (items.size() < 2) return;
    std::vector<T> scratch(items.size());
    for (std::size_t width = 1; width < items.size(); width *= 2) {
        for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
            const std::size_t mid = lo + width < items.size() ? lo + width : items.size();
            const std::size_t hi = lo + 2 * width < items.size() ? lo + 2 * width : items.size();
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = before(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) scratch[k++] = items[i++];
            while (j < hi) scratch[k++] = items[j++];
        }
        items.swap(scratch);
    }
}

// Ascending by cost, computed once per item.
template <typename T, typename CostFn>
void stable_order_by_cost(std::vector<T>& items, CostFn cost) {
    std::vector<std::pair<double, T>> keyed;
    keyed.reserve(items.size());
    for (const T& item : items) keyed.emplace_back(static_cast<double>(cost(item)), item);
    stable_order_by(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = keyed[i].second;
}

// Chord tones (pitch class in `classes`) before other pitches; within each kind, nearer to
// `reference` first. True when a goes before b.
bool pitch_class_membership_before(const std::vector<double>& classes, double reference, double a, double b);

}  // namespace cantor::engine

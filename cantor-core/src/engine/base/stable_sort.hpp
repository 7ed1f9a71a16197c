// Stable sorts for candidate lists. Candidate order is part of many engine rules, so every sort
// keeps equal elements in their input order, and a NaN sort key ends the request instead of
// leaving the order to chance.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {

// Stable sort with a strict "a comes before b" predicate; equal elements keep their order.
// The predicate must be a strict weak order (a NaN comparison is not: use stable_sort_by_key).
template <typename T, typename Before>
void stable_sort_by(std::vector<T>& items, Before before) {
    std::stable_sort(items.begin(), items.end(), before);
}

// Each element's key with its input position, the key computed once; a NaN key throws
// EngineInvariantError with `nan_message` before anything moves.
template <typename T, typename KeyFn>
std::vector<std::pair<double, std::size_t>> keyed_positions(const std::vector<T>& items, KeyFn& key,
                                                            const char* nan_message) {
    std::vector<std::pair<double, std::size_t>> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        double k = static_cast<double>(key(items[i]));
        if (std::isnan(k)) invariant_failed(nan_message);
        keyed.emplace_back(k, i);
    }
    return keyed;
}

// Stable sort ascending by a numeric key computed once per element. A NaN key throws
// EngineInvariantError with `nan_message` before anything moves.
template <typename T, typename KeyFn>
void stable_sort_by_key(std::vector<T>& items, KeyFn key, const char* nan_message = "distances are finite") {
    std::vector<std::pair<double, std::size_t>> keyed = keyed_positions(items, key, nan_message);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& entry : keyed) sorted.push_back(std::move(items[entry.second]));
    items = std::move(sorted);
}

// The first `count` elements of stable_sort_by_key's order: a partial sort on (key, input
// position) gives the same elements in the same order without sorting the tail.
template <typename T, typename KeyFn>
std::vector<T> first_by_key(const std::vector<T>& items, std::size_t count, KeyFn key,
                            const char* nan_message = "distances are finite") {
    std::vector<std::pair<double, std::size_t>> keyed = keyed_positions(items, key, nan_message);
    const std::size_t kept = std::min(count, keyed.size());
    std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(kept), keyed.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
    std::vector<T> first;
    first.reserve(kept);
    for (std::size_t j = 0; j < kept; ++j) first.push_back(items[keyed[j].second]);
    return first;
}

// first_by_key in place: the rest dropped.
template <typename T, typename KeyFn>
void keep_first_by_key(std::vector<T>& items, std::size_t count, KeyFn key,
                       const char* nan_message = "distances are finite") {
    items = first_by_key(items, count, key, nan_message);
}

}  // namespace cantor::engine

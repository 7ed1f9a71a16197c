// Row builders of the adapters' dynamic-programming passes (cost rows of +infinity, unset
// predecessor rows, index rows) and the small reference collectors between adapter stages. Each
// returns a new list in input order; `items(record)` reads a record's own list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace cantor::engine {

// The unset predecessor marker: every bit set.
inline constexpr std::uint64_t kUnsetLink = std::numeric_limits<std::uint64_t>::max();

// Per list, a row of +infinity as long as the list.
template <typename Record, typename ItemsFn>
std::vector<std::vector<double>> cost_rows_infinite(const std::vector<Record>& records, ItemsFn items) {
    std::vector<std::vector<double>> rows;
    rows.reserve(records.size());
    for (const Record& r : records) rows.emplace_back(items(r).size(), std::numeric_limits<double>::infinity());
    return rows;
}

// Per list, a row of unset predecessor markers.
template <typename Record, typename ItemsFn>
std::vector<std::vector<std::uint64_t>> unset_link_rows(const std::vector<Record>& records, ItemsFn items) {
    std::vector<std::vector<std::uint64_t>> rows;
    rows.reserve(records.size());
    for (const Record& r : records) rows.emplace_back(items(r).size(), kUnsetLink);
    return rows;
}

// Per record, the index row 0 .. n - 1 (as floats) for its list's length n. The three record
// layouts of the adapters each pass their own `items`.
template <typename Record, typename ItemsFn>
std::vector<std::vector<double>> index_lists(const std::vector<Record>& records, ItemsFn items) {
    std::vector<std::vector<double>> rows;
    rows.reserve(records.size());
    for (const Record& r : records) {
        std::vector<double> row(items(r).size());
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<double>(i);
        rows.push_back(std::move(row));
    }
    return rows;
}
template <typename Record, typename ItemsFn>
std::vector<std::vector<double>> index_lists_b(const std::vector<Record>& records, ItemsFn items) {
    return index_lists(records, items);
}
template <typename Record, typename ItemsFn>
std::vector<std::vector<double>> index_lists_c(const std::vector<Record>& records, ItemsFn items) {
    return index_lists(records, items);
}

// One NaN per record.
template <typename Record>
std::vector<double> nan_row_per_record(const std::vector<Record>& records) {
    return std::vector<double>(records.size(), std::numeric_limits<double>::quiet_NaN());
}

// The first reference when present, then the references of the items whose flag is set, skipping
// the item at `excluded` (a position beyond the list skips nothing).
template <typename Ref>
std::vector<Ref> flatten_optional_lists(const std::optional<Ref>& first, const std::vector<std::pair<bool, Ref>>& items,
                                        std::size_t excluded) {
    std::vector<Ref> out;
    if (first) out.push_back(*first);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != excluded && items[i].first) out.push_back(items[i].second);
    }
    return out;
}
template <typename Ref>
std::vector<Ref> flatten_optional_lists_b(const std::optional<Ref>& first,
                                          const std::vector<std::pair<bool, Ref>>& items) {
    return flatten_optional_lists(first, items, items.size());
}

// The entries that are present.
template <typename T>
std::vector<T> collect_present_entries(const std::vector<std::optional<T>>& entries) {
    std::vector<T> out;
    for (const auto& e : entries) {
        if (e) out.push_back(*e);
    }
    return out;
}

// The members of every list holding more than one member, list after list.
template <typename T>
std::vector<T> flat_pairs_of_long_lists(const std::vector<std::vector<T>>& lists) {
    std::vector<T> out;
    for (const auto& list : lists) {
        if (list.size() > 1) out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

}  // namespace cantor::engine

// The cheapest path through layers of priced candidates, one layer per position: the search every
// power-chord and pedal-bass pass runs over its per-position lists.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/theory/dp_rows.hpp"

namespace cantor::engine {

struct LayeredPath {
    std::vector<std::size_t> choice;  // the chosen candidate index per layer
    double total = 0.0;
};

// The path to the finite end total that is lowest (an earlier end gives way only to one lower by
// more than `end_tie`), traced back through `back`; nothing when no end is finite or the trace
// breaks. `total` and `back` hold one row per layer, at least one layer.
inline std::optional<LayeredPath> layered_path_end(const std::vector<std::vector<double>>& total,
                                                   const std::vector<std::vector<std::uint64_t>>& back,
                                                   double end_tie) {
    const std::size_t n = total.size();
    const std::vector<double>& last = total[n - 1];
    std::optional<std::size_t> end;
    for (std::size_t k = 0; k < last.size(); ++k) {
        if (!std::isfinite(last[k])) continue;
        if (!end || last[*end] - last[k] > end_tie) end = k;
    }
    if (!end) return std::nullopt;
    LayeredPath path;
    path.total = last[*end];
    path.choice.assign(n, 0);
    std::uint64_t k = *end;
    for (std::size_t r = n; r-- > 0;) {
        path.choice[r] = static_cast<std::size_t>(k);
        if (r > 0) {
            k = back[r][k];
            if (k == kUnsetLink) return std::nullopt;
        }
    }
    return path;
}

// node(layer, k): the candidate's own price (a non-finite price bars it); transition(layer, j, k):
// the move from candidate j of the layer before. A held total gives way only to one lower by more
// than `tie` (0: strictly lower), so the earliest predecessor wins ties; the end is the finite
// total that is lowest by the same rule over `end_tie`. Nothing when no end is finite or the
// trace breaks.
template <typename Node, typename Transition>
std::optional<LayeredPath> layered_best_path(const std::vector<std::size_t>& sizes, Node node, Transition transition,
                                             double tie, double end_tie) {
    const std::size_t n = sizes.size();
    if (n == 0) return std::nullopt;
    auto items = [](std::size_t size) { return std::vector<char>(size); };
    std::vector<std::vector<char>> shape;
    shape.reserve(n);
    for (std::size_t s : sizes) shape.push_back(items(s));
    const auto rows = [](const std::vector<char>& row) -> const std::vector<char>& { return row; };
    std::vector<std::vector<double>> total = cost_rows_infinite(shape, rows);
    std::vector<std::vector<std::uint64_t>> back = unset_link_rows(shape, rows);
    for (std::size_t k = 0; k < sizes[0]; ++k) total[0][k] = node(std::size_t{0}, k);
    for (std::size_t r = 1; r < n; ++r) {
        for (std::size_t k = 0; k < sizes[r]; ++k) {
            const double own = node(r, k);
            if (!std::isfinite(own)) continue;
            for (std::size_t j = 0; j < sizes[r - 1]; ++j) {
                if (!std::isfinite(total[r - 1][j])) continue;
                const double v = total[r - 1][j] + own + transition(r, j, k);
                if (total[r][k] - v > tie) {
                    total[r][k] = v;
                    back[r][k] = j;
                }
            }
        }
    }
    return layered_path_end(total, back, end_tie);
}

}  // namespace cantor::engine

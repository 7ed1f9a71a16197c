// The bar a candidate must get under to enter the K cheapest of a stable ranking, for voicing
// searches that skip the candidates a bound shows cannot enter. The passes' rankings put the earlier
// of equal costs first, so once K candidates are in, a later one costing at least the K-th smallest
// of them ranks after all K.
#pragma once
#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace cantor::engine {

class KeptCostBar {
public:
    explicit KeptCostBar(std::size_t keep) : keep_(keep) { costs_.reserve(keep); }

    // The K-th smallest cost offered, +infinity until K are offered (-infinity when K is 0).
    double value() const {
        if (keep_ == 0) return -std::numeric_limits<double>::infinity();
        return costs_.size() < keep_ ? std::numeric_limits<double>::infinity() : costs_.front();
    }

    // Offers a finite cost (a max-heap of the K smallest).
    void offer(double cost) {
        if (!(cost < value())) return;
        if (costs_.size() == keep_) {
            std::pop_heap(costs_.begin(), costs_.end());
            costs_.pop_back();
        }
        costs_.push_back(cost);
        std::push_heap(costs_.begin(), costs_.end());
    }

private:
    std::size_t keep_;
    std::vector<double> costs_;
};

}  // namespace cantor::engine

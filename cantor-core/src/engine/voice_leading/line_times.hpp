// Where the notes of a line start and end, for look-ups by time without a walk of the whole line.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// The notes of one line that a time test can meet, found without a walk of the whole
// line for every onset. Where starts never fall and no time is NaN, the notes with
// start - eps <= t (or start <= t, start < t) are a prefix, and a running maximum of the ends finds
// the first note whose end passes a time: no note before it can pass any end test at that time.
// Each test reads the times as the plain walk does, so the notes found, and their order, are the same.
class LineTimes {
public:
    explicit LineTimes(const std::vector<Note>& notes) : notes_(notes) {
        ends_.reserve(notes.size());
        double previous = -std::numeric_limits<double>::infinity();
        double latest = -std::numeric_limits<double>::infinity();
        for (const Note& n : notes) {
            const double end = n.start + n.duration;
            if (std::isnan(n.start) || std::isnan(end) || n.start < previous) {
                ordered_ = false;
                break;
            }
            previous = n.start;
            latest = std::max(latest, end);
            ends_.push_back(latest);
        }
    }
    bool ordered() const { return ordered_; }
    // The notes [0, i) whose start passes `before` (a test that holds for a prefix of ordered starts).
    template <typename Before>
    std::size_t prefix(Before before) const {
        return index_where(notes_.size(), [&](std::size_t i) { return !before(notes_[i].start); });
    }
    // The first note whose end (start + duration), or an earlier note's, passes `after`: a test
    // that holds for every end past some time.
    template <typename After>
    std::size_t first_ending(After after) const {
        return index_where(ends_.size(), [&](std::size_t i) { return after(ends_[i]); });
    }

private:
    // The least i < n where `holds`, false below it and true from it on; n where none.
    template <typename Holds>
    static std::size_t index_where(std::size_t n, Holds holds) {
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (holds(mid)) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    }

    const std::vector<Note>& notes_;
    std::vector<double> ends_;  // the running maximum of the ends
    bool ordered_ = true;
};

}  // namespace cantor::engine

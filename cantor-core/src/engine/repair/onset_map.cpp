/*
 * Answers which note of a voice starts at, near or across a given time. The map builders and
 * accessors work on exact onsets through OnsetIndex, whose find_or_add decides between a new entry
 * and an existing one. NearNoteIndex and NoteStartIndex work with tolerances: their constructors
 * test whether the list is ordered, and their queries use binary search if it is, or a plain scan
 * with the same result if not.
 */
#include "engine/repair/onset_map.hpp"

#include <algorithm>
#include <cmath>

namespace cantor::engine {

OnsetPitchMap onset_pitch_map(const std::vector<Note>& notes) {
    OnsetPitchMap map;
    map.reserve(notes.size());
    for (const Note& note : notes) set_onset_pitch(map, note.start, note.pitch);
    return map;
}

OnsetNoteMap onset_note_map(const std::vector<Note>& notes) {
    OnsetNoteMap map;
    map.reserve(notes.size());
    bool added = false;
    // Overwrites the index whether or not the entry is new, so the last note wins: starts 0, 1, 0
    // map onset 0 to note 2, where onset_first_note_map gives note 0.
    for (std::size_t i = 0; i < notes.size(); ++i) map.find_or_add(notes[i].start, added).noteIndex = i;
    return map;
}

OnsetNoteMap onset_first_note_map(const std::vector<Note>& notes) {
    OnsetNoteMap map;
    map.reserve(notes.size());
    bool added = false;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        OnsetNote& entry = map.find_or_add(notes[i].start, added);
        if (added) entry.noteIndex = i;
    }
    return map;
}

std::optional<double> onset_pitch_at(const OnsetPitchMap& map, double onset) {
    if (const OnsetPitch* entry = map.find(onset)) return entry->pitch;
    return std::nullopt;
}

std::optional<std::size_t> onset_note_at(const OnsetNoteMap& map, double onset) {
    if (const OnsetNote* entry = map.find(onset)) return entry->noteIndex;
    return std::nullopt;
}

void set_onset_pitch(OnsetPitchMap& map, double onset, double pitch) {
    bool added = false;
    map.find_or_add(onset, added).pitch = pitch;
}

namespace {
constexpr std::size_t kMergedRuns = 16;
}  // namespace

std::vector<double> sorted_distinct_onsets(std::vector<double> values) {
    // A stable sort keeps equal values (0 and -0 among them) in input order, so the first of each
    // run is the first occurrence, which the distinct list keeps. NaN equals nothing: every NaN is
    // kept, last, in input order.
    std::vector<double> numbers, nans;
    numbers.reserve(values.size());
    // NaN must leave before sorting, as it breaks the ordering that the sort and merge require.
    for (double v : values) (std::isnan(v) ? nans : numbers).push_back(v);
    // The values are mostly a few voices' starts one after another, each voice in time order: a stable
    // merge of those runs is the stable sort, for much less.
    std::vector<std::size_t> runs;
    // Collecting stops at 17 run starts, which is enough to know that the full sort will be used.
    for (std::size_t i = 1; i < numbers.size() && runs.size() <= kMergedRuns; ++i) {
        // Holds the start of each run after the first; equal neighbours do not split a run.
        if (numbers[i] < numbers[i - 1]) runs.push_back(i);
    }
    if (runs.size() <= kMergedRuns) {
        auto at = [&](std::size_t i) { return numbers.begin() + static_cast<std::ptrdiff_t>(i); };
        for (std::size_t r = 0; r < runs.size(); ++r) {
            // Everything before runs[r] is already sorted, so each step merges one more run into
            // it. For 0, 1, 2, 0, 2 the only run start is 3, and the merge gives 0, 0, 1, 2, 2. On
            // ties inplace_merge puts the left part first, which keeps input order.
            std::inplace_merge(numbers.begin(), at(runs[r]), r + 1 < runs.size() ? at(runs[r + 1]) : numbers.end());
        }
    } else {
        std::stable_sort(numbers.begin(), numbers.end(), [](double a, double b) { return a < b; });
    }
    std::vector<double> distinct;
    distinct.reserve(numbers.size() + nans.size());
    for (double v : numbers) {
        // Equal values are adjacent after sorting, so comparing with the last kept one is enough.
        if (distinct.empty() || distinct.back() != v) distinct.push_back(v);
    }
    distinct.insert(distinct.end(), nans.begin(), nans.end());
    return distinct;
}

std::optional<std::size_t> last_note_near(const std::vector<Note>& notes, double t) {
    for (std::size_t k = notes.size(); k-- > 0;) {
        const Note& n = notes[k];
        if (n.start <= t + 0.001 && n.start + n.duration > t - 0.001) return k;
    }
    return std::nullopt;
}

// Keeps a reference, so the list must outlive the index and stay unchanged: its order is checked
// here and not again. A NaN start or end fails the comparison and leads to the scan.
NearNoteIndex::NearNoteIndex(const std::vector<Note>& notes) : notes_(notes) {
    for (std::size_t i = 0; i + 1 < notes.size() && ordered_; ++i) {
        ordered_ = notes[i].start <= notes[i + 1].start &&
                   notes[i].start + notes[i].duration <= notes[i + 1].start + notes[i + 1].duration;
    }
    if (notes.size() < 2) ordered_ = false;  // nothing to gain
}

std::optional<std::size_t> NearNoteIndex::at(double t) const {
    if (!ordered_) return last_note_near(notes_, t);
    const double latestStart = t + 0.001;
    const auto after = std::upper_bound(notes_.begin(), notes_.end(), latestStart,
                                        [](double x, const Note& n) { return x < n.start; });
    if (after == notes_.begin()) return std::nullopt;
    // The last note starting in time also has the latest end among those before it, so if it has
    // already ended, they all have.
    const std::size_t k = static_cast<std::size_t>(after - notes_.begin()) - 1;
    const Note& n = notes_[k];
    // The start is tested again for a NaN t: upper_bound then returns the end of the list, and
    // this comparison rejects the note.
    if (n.start <= latestStart && n.start + n.duration > t - 0.001) return k;
    return std::nullopt;
}

NoteStartIndex::NoteStartIndex(const std::vector<Note>& notes) : notes_(notes) {
    for (std::size_t i = 0; i < notes.size() && rising_; ++i) {
        rising_ = std::isfinite(notes[i].start) && (i == 0 || notes[i - 1].start <= notes[i].start);
    }
}

std::optional<std::size_t> NoteStartIndex::first_near(double t) const {
    const auto near = [&](const Note& n) { return std::fabs(n.start - t) < 0.01; };
    if (!rising_) {
        const auto it = std::find_if(notes_.begin(), notes_.end(), near);
        return it != notes_.end() ? std::optional<std::size_t>(static_cast<std::size_t>(it - notes_.begin()))
                                  : std::nullopt;
    }
    // Subtracts in the same way as `near`, so both round alike at the edge. For t = 2 and starts
    // 1.5, 1.995, 2.005 it stops at index 1. The first start past the lower edge may still lie too
    // far ahead, such as 2.5, hence the `near` test that follows.
    const auto first = std::partition_point(notes_.begin(), notes_.end(),
                                            [&](const Note& n) { return !(n.start - t > -0.01); });
    if (first == notes_.end() || !near(*first)) return std::nullopt;
    return static_cast<std::size_t>(first - notes_.begin());
}

}  // namespace cantor::engine

// Onset maps: a voice's notes keyed by their exact start time, as the repair passes and counts
// that pair notes across voices by equal onsets use them. A map is a list in the order in which
// its onsets first appear; a later note with the same start replaces the entry in place
// (the last note at a start wins, at the place of the first). Onsets compare by exact equality.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

struct OnsetPitch {
    double onset = 0;
    double pitch = 0;
};

struct OnsetNote {
    double onset = 0;
    std::size_t noteIndex = 0;
};

// The entries in the order in which their onsets first appeared, with an index sorted by onset
// for the lookups: the passes look up every onset of a voice, which a scan would make quadratic.
// A NaN onset equals nothing, so it gets an entry of its own and is never found.
template <typename Entry>
class OnsetIndex {
public:
    using const_iterator = typename std::vector<Entry>::const_iterator;
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    void reserve(std::size_t n) {
        entries_.reserve(n);
        sorted_.reserve(n);
        sortedOnsets_.reserve(n);
    }

    // The entry at exactly `onset`, or null.
    const Entry* find(double onset) const {
        if (std::isnan(onset)) return nullptr;
        const std::size_t at = lower(onset);
        return at < sortedOnsets_.size() && sortedOnsets_[at] == onset ? &entries_[sorted_[at]] : nullptr;
    }

    // The place of the entry at exactly `onset` among the entries, or none. An entry keeps its
    // place: later entries are appended.
    std::optional<std::size_t> position(double onset) const {
        const Entry* entry = find(onset);
        if (!entry) return std::nullopt;
        return static_cast<std::size_t>(entry - entries_.data());
    }

    // The entry at exactly `onset`; a new one (holding only the onset) is appended when there is
    // none, and `added` tells which.
    Entry& find_or_add(double onset, bool& added) {
        added = false;
        if (!std::isnan(onset)) {
            // Notes mostly come in time order, so a new onset mostly goes last.
            const std::size_t at = sortedOnsets_.empty() || sortedOnsets_.back() < onset ? sortedOnsets_.size()
                                                                                         : lower(onset);
            if (at == sortedOnsets_.size()) {
                sorted_.push_back(entries_.size());
                sortedOnsets_.push_back(onset);
            } else if (sortedOnsets_[at] == onset) {
                return entries_[sorted_[at]];
            } else {
                sorted_.insert(sorted_.begin() + static_cast<std::ptrdiff_t>(at), entries_.size());
                sortedOnsets_.insert(sortedOnsets_.begin() + static_cast<std::ptrdiff_t>(at), onset);
            }
        }
        added = true;
        Entry& entry = entries_.emplace_back();
        entry.onset = onset;
        return entry;
    }

private:
    std::size_t lower(double onset) const {
        return static_cast<std::size_t>(std::lower_bound(sortedOnsets_.begin(), sortedOnsets_.end(), onset) -
                                        sortedOnsets_.begin());
    }

    std::vector<Entry> entries_;
    std::vector<std::size_t> sorted_;  // entry positions by ascending onset, NaN onsets left out
    std::vector<double> sortedOnsets_;  // their onsets, side by side for the searches
};

using OnsetPitchMap = OnsetIndex<OnsetPitch>;
using OnsetNoteMap = OnsetIndex<OnsetNote>;

// Onset to pitch for the notes in list order.
OnsetPitchMap onset_pitch_map(const std::vector<Note>& notes);

// Onset to the index of the note in `notes` (the last note at a start).
OnsetNoteMap onset_note_map(const std::vector<Note>& notes);

// Onset to the index of the first note at that start in `notes`.
OnsetNoteMap onset_first_note_map(const std::vector<Note>& notes);

// The pitch at exactly `onset`, or none.
std::optional<double> onset_pitch_at(const OnsetPitchMap& map, double onset);

// The note index at exactly `onset`, or none.
std::optional<std::size_t> onset_note_at(const OnsetNoteMap& map, double onset);

// Sets the pitch at `onset`, appending the pair when the onset is not in the map yet.
void set_onset_pitch(OnsetPitchMap& map, double onset, double pitch);

// The distinct values of `values` (exact equality), sorted ascending with a stable sort;
// not-a-number values go last.
std::vector<double> sorted_distinct_onsets(std::vector<double> values);

// The last note in list order that sounds at t within 0.001 beat: it starts no later than
// t + 0.001 and ends after t - 0.001.
std::optional<std::size_t> last_note_near(const std::vector<Note>& notes, double t);

// last_note_near for many times against one list. When both the starts and the ends run in list
// order, the notes starting in time form a prefix and the last of it is the answer if any note
// is; found by binary search. Any other list (NaN among them) is scanned.
class NearNoteIndex {
public:
    explicit NearNoteIndex(const std::vector<Note>& notes);
    std::optional<std::size_t> at(double t) const;

private:
    const std::vector<Note>& notes_;
    bool ordered_ = true;
};

// The first note in list order starting within 0.01 beat of t, for many times against one list.
// With the starts finite and rising, start - t rises with the start, so the notes within reach
// are a run and the first of them is the first start above t - 0.01, found by binary search.
// Any other list (NaN, infinities, a start out of order) is scanned.
class NoteStartIndex {
public:
    explicit NoteStartIndex(const std::vector<Note>& notes);
    std::optional<std::size_t> first_near(double t) const;
    bool starts_near(double t) const { return first_near(t).has_value(); }

private:
    const std::vector<Note>& notes_;
    bool rising_ = true;
};

}  // namespace cantor::engine

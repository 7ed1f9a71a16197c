// Queries of the adapters and final passes on the melody, on the added voices at one slot and on
// the sides the voices sit on. All read their inputs and return new values.
#pragma once
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/theory/interval_partner_range.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// The pitch of the note at `slot_index` when the index is inside the melody; the only note's pitch
// for one note; otherwise the note whose start is nearest `time` (the first of equally near).
// An empty melody is a broken invariant.
double melody_pitch_at(const std::vector<Note>& melody, std::size_t slot_index, double time);

// Per voice, the note sounding across [from, to): it starts before to - 1e-6 and ends after
// from + 1e-6 (a duration that is not positive lasts 0.01). A note begun by from + 1e-6 beats one
// not yet begun; among begun notes the later start wins, among the others the earlier (by more than
// 1e-6), else the first in the voice stays.
std::vector<std::optional<Note>> note_sounding_at(const std::vector<Voice>& voices, double from, double to);
// The same choice within one voice, as the note's index.
std::optional<std::size_t> sounding_note_index(const std::vector<Note>& notes, double from, double to);

// sounding_note_index for many windows against one list, with the same answers: when the starts
// and ends both rise (a voice's line) only the notes that can sound in the window are walked.
// Borrows the list: its notes' starts and durations must stay as they are.
class SoundingWindowIndex {
public:
    explicit SoundingWindowIndex(const std::vector<Note>& notes);
    std::optional<std::size_t> at(double from, double to) const;
    // While the starts and ends rise, the first note that ends after `time` (none before it
    // does); otherwise 0.
    std::size_t first_ending_after(double time) const;
    bool ordered() const { return ordered_; }

    // [first, last): the notes whose start passes `starts_by`, a test that holds for every start up
    // to some point, and whose sounding end passes `ends_after`, one that holds from some point on;
    // found by bisection when the starts and ends rise, else every note (the caller tests each).
    template <typename StartTest, typename EndTest>
    std::pair<std::size_t, std::size_t> run(StartTest starts_by, EndTest ends_after) const {
        if (!ordered_) return {0, starts_.size()};
        const auto first = std::partition_point(ends_.begin(), ends_.end(), [&](double e) { return !ends_after(e); });
        const auto last = std::partition_point(starts_.begin(), starts_.end(), starts_by);
        return {static_cast<std::size_t>(first - ends_.begin()), static_cast<std::size_t>(last - starts_.begin())};
    }

private:
    const std::vector<Note>* notes_;
    std::vector<double> starts_;
    std::vector<double> ends_;
    bool ordered_ = true;  // finite starts and ends, neither ever falling
};

// The voices that have more notes than `slot_index`, as (position in the full voice list, pitch)
// pairs in voice order. (The same selection with the notes themselves is voices_with_note_at in
// output_adapter.hpp.)
std::vector<std::pair<std::size_t, double>> voices_with_note_at_b(const std::vector<Voice>& voices,
                                                                  std::size_t slot_index);

// The note of `notes` sounding with [start, start + duration]: the one with the largest overlap
// when that exceeds 1e-6 (the first of equal overlaps), else the one whose start is nearest `start`
// (the first of equals). None for an empty list or when no start distance is finite.
std::optional<std::size_t> overlap_partner_index(const std::vector<Note>& notes, double start, double duration);

// overlap_partner_index for many look-ups in one note list, with the same answers. When the notes'
// starts and ends both rise (a voice's line) a look-up bisects to the notes it can overlap instead
// of scanning the list. Borrows the list: its notes' starts and durations must stay as they are.
class OverlapPartnerIndex {
public:
    explicit OverlapPartnerIndex(const std::vector<Note>& notes);
    std::optional<std::size_t> at(double start, double duration) const;
    // Whether the bisecting look-ups below apply: finite starts and ends, neither ever falling.
    bool ordered() const { return ordered_; }
    const std::vector<double>& starts() const { return starts_; }
    const std::vector<double>& ends() const { return ends_; }  // start + duration per note
    // The widest-overlap half of at() alone (no nearest-start fallback), for an ordered list and a
    // finite window.
    std::optional<std::size_t> widest(double start, double duration) const;

private:
    const std::vector<Note>* notes_;
    std::vector<double> starts_;
    std::vector<double> ends_;
    bool ordered_ = true;  // finite starts and ends, neither ever falling
};

// Over starts that are finite and never fall, the first index whose start is nearest t (what a
// scan keeping each strictly nearer start finds); none for no starts. t must be finite.
std::optional<std::size_t> nearest_start_in_rising(const std::vector<double>& starts, double t);

// Per melody note, the pitches of the voices' notes that sound at its start t (begun by t + 1e-6,
// ending after t + 1e-6), in voice and note order. One sweep over the starts: the work grows with
// the notes, and with the notes that sound together, not with melody notes times voice notes.
std::vector<std::vector<double>> pitches_sounding_at_starts(const std::vector<Voice>& voices,
                                                            const std::vector<Note>& melody);

// Per voice, its notes' pitches in note order.
std::vector<std::vector<double>> voices_to_pitch_lists(const std::vector<Voice>& voices);

// A note as the adapters' event/slot record: up to two start values (the first preferred), pitch
// and duration.
struct VoiceEvent {
    std::optional<double> first_start;
    std::optional<double> second_start;
    double pitch = 0.0;
    double duration = 0.0;
    bool operator==(const VoiceEvent&) const = default;
};

// One record per note: first start = the note's start, no second start.
std::vector<VoiceEvent> notes_to_slot_records(const std::vector<Note>& notes);

// Side queries over voice descriptors; `side` reads a descriptor's side as read from its text
// (`Other` is no side). Each "all" query is true for no descriptors.
template <typename Descriptor, typename SideFn>
bool all_sides_equal(const std::vector<Descriptor>& voices, Side want, SideFn side) {
    for (const Descriptor& d : voices) {
        if (side(d) != want) return false;
    }
    return true;
}
template <typename Descriptor, typename SideFn>
bool all_voices_below(const std::vector<Descriptor>& voices, SideFn side) {
    return all_sides_equal(voices, Side::Below, side);
}
template <typename Descriptor, typename SideFn>
bool all_voices_above(const std::vector<Descriptor>& voices, SideFn side) {
    return all_sides_equal(voices, Side::Above, side);
}
template <typename Descriptor, typename SideFn>
bool all_sides_above_or_below(const std::vector<Descriptor>& voices, SideFn side) {
    for (const Descriptor& d : voices) {
        const Side s = side(d);
        if (s != Side::Above && s != Side::Below) return false;
    }
    return true;
}
template <typename Descriptor, typename SideFn>
bool any_side_below(const std::vector<Descriptor>& voices, SideFn side) {
    for (const Descriptor& d : voices) {
        if (side(d) == Side::Below) return true;
    }
    return false;
}

// The first interval whose partner is in range with the relaxed ceiling, or nothing.
std::optional<double> first_interval_with_partner_in_range(const std::vector<double>& intervals,
                                                           const PartnerRange& range);
// The same with the strict ceiling and side "both" read as "above".
std::optional<double> first_interval_with_partner_in_range_both_as_above(const std::vector<double>& intervals,
                                                                         const PartnerRange& range);
// The intervals whose partner is in range with the strict ceiling, in order.
std::vector<double> intervals_with_partner_in_range(const std::vector<double>& intervals, const PartnerRange& range);
// The same with the relaxed ceiling.
std::vector<double> intervals_with_partner_in_relaxed_range(const std::vector<double>& intervals,
                                                            const PartnerRange& range);
// The same as intervals_with_partner_in_range with side "both" read as "above".
std::vector<double> intervals_with_partner_in_range_both_above(const std::vector<double>& intervals,
                                                               const PartnerRange& range);

// The first candidate strictly below the reference, within [floor, ceiling] and on an allowed
// class (any class without a list), or nothing.
std::optional<double> first_pitch_below_in_range(const std::vector<double>& candidates, double reference, double floor,
                                                 double ceiling, const std::optional<std::vector<double>>& allowed);

// The candidates for which the chain's placement-window check holds, in order.
template <typename Candidate, typename WindowCheck>
std::vector<const Candidate*> filter_by_placement_window(const std::vector<Candidate>& candidates, WindowCheck check) {
    std::vector<const Candidate*> out;
    for (const Candidate& c : candidates) {
        if (check(c)) out.push_back(&c);
    }
    return out;
}

// References to the entries whose level is at most 2, in order.
template <typename Entry, typename LevelFn>
std::vector<const Entry*> keep_shallow_entries(const std::vector<Entry>& entries, LevelFn level) {
    std::vector<const Entry*> out;
    for (const Entry& e : entries) {
        if (level(e) <= 2) out.push_back(&e);
    }
    return out;
}

// Position of `voice` in the captured list, by identity; 0 when it is not listed.
template <typename VoiceRecord>
double listed_voice_position(const std::vector<const VoiceRecord*>& listed, const VoiceRecord* voice) {
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] == voice) return static_cast<double>(i);
    }
    return 0.0;
}

// The bass register window (low, high) of the full-chords pass for a listed voice: its position
// filled in, the window given back unchanged. `window(position)` is the pass's window rule.
template <typename VoiceRecord, typename WindowFn>
auto register_window_for_listed_voice(const std::vector<const VoiceRecord*>& listed, const VoiceRecord* voice,
                                      WindowFn window) {
    return window(listed_voice_position(listed, voice));
}

// The voice floor by side of the full-chords pass for a listed voice, likewise.
template <typename VoiceRecord, typename FloorFn>
double voice_floor_for_listed_voice(const std::vector<const VoiceRecord*>& listed, const VoiceRecord* voice,
                                    FloorFn floor) {
    return floor(listed_voice_position(listed, voice));
}

// The first note in list order sounding at t: start inclusive, end exclusive, no tolerance.
const Note* first_note_sounding_at(const std::vector<Note>& notes, double t);

// first_note_sounding_at for many times against one list. When the notes run in start order and
// each ends by the next one's start, at most one note sounds at any time: the last one starting at
// or before t, found by binary search. Any other list (overlaps, NaN) is scanned.
class SoundingNoteIndex {
public:
    explicit SoundingNoteIndex(const std::vector<Note>& notes);
    const Note* at(double t) const;

private:
    const std::vector<Note>& notes_;
    bool ordered_ = true;
};

}  // namespace cantor::engine

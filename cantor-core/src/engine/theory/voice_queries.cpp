/*
 * Finds which notes sound at a time or across a window, which note overlaps another most, and
 * which candidate intervals or pitches fit a range. The free look-ups scan their list, while the
 * index classes check on construction whether the list is ordered, then bisect if it is and fall
 * back on the matching scan if not. Both paths must pick the same note, so a change to a scan's
 * tolerances or tie rules has to be carried into its index. An index refers to the caller's list
 * instead of copying the notes, so that list must outlive it unchanged. The melody-wide query
 * sorts starts and sweeps them once instead.
 */
#include "engine/theory/voice_queries.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

double melody_pitch_at(const std::vector<Note>& melody, std::size_t slot_index, double time) {
    check_invariant(!melody.empty(), "melody has notes");
    if (slot_index < melody.size()) return melody[slot_index].pitch;
    if (melody.size() == 1) return melody.front().pitch;
    const Note* nearest = &melody.front();
    // If `time` or the first note's start is NaN, `best` is NaN and no later comparison succeeds,
    // so the first note's pitch is returned.
    double best = std::fabs(melody.front().start - time);
    for (const Note& n : melody) {
        const double d = std::fabs(n.start - time);
        if (d < best) {
            best = d;
            nearest = &n;
        }
    }
    return nearest->pitch;
}

namespace {

// The 0.01 lets a note without positive length be found: one at 4 ends at 4.01 and so passes the
// end test for a window from 4. A NaN duration takes the same branch.
double sounding_end(const Note& n) { return n.start + (n.duration > 0 ? n.duration : 0.01); }

// The choice of sounding_note_index over notes [first, last) of the list, in list order.
std::optional<std::size_t> choose_sounding(const std::vector<Note>& notes, std::size_t first, std::size_t last,
                                           double from, double to) {
    const double begun_by = from + 0.000001;
    std::optional<std::size_t> chosen;
    for (std::size_t k = first; k < last; ++k) {
        const Note& n = notes[k];
        const double end = sounding_end(n);
        // Written as a negation so that a note with a NaN start is skipped, not chosen.
        if (!(n.start < to - 0.000001 && end > from + 0.000001)) continue;
        if (!chosen) {
            chosen = k;
            continue;
        }
        const Note& c = notes[*chosen];
        const bool n_begun = n.start <= begun_by;
        const bool chosen_begun = c.start <= begun_by;
        // For the window [4, 6) and sounding notes that start at 3, 4 and 5, the note at 4
        // replaces the one at 3 as the later begun, and the one at 5 cannot displace it because it
        // has not begun by 4.
        if (n_begun != chosen_begun) {
            if (n_begun) chosen = k;
        } else if (n_begun ? n.start > c.start + 0.000001 : n.start < c.start - 0.000001) {
            chosen = k;
        }
    }
    return chosen;
}

}  // namespace

std::optional<std::size_t> sounding_note_index(const std::vector<Note>& notes, double from, double to) {
    return choose_sounding(notes, 0, notes.size(), from, to);
}

SoundingWindowIndex::SoundingWindowIndex(const std::vector<Note>& notes) : notes_(&notes) {
    starts_.reserve(notes.size());
    ends_.reserve(notes.size());
    for (const Note& n : notes) {
        const double end = sounding_end(n);
        // Equal neighbours still count as ordered. Finiteness is tested as well because
        // comparisons with NaN are false and would let it through. Filling goes on after the order
        // breaks, since run() then reports the whole list by the size of `starts_`.
        if (!std::isfinite(n.start) || !std::isfinite(end) ||
            (!starts_.empty() && (n.start < starts_.back() || end < ends_.back())))
            ordered_ = false;
        starts_.push_back(n.start);
        ends_.push_back(end);
    }
}

std::optional<std::size_t> SoundingWindowIndex::at(double from, double to) const {
    if (!ordered_) return sounding_note_index(*notes_, from, to);
    // The walk passes over every note outside the run that starts before `to` and ends after
    // `from` (both less their tolerance).
    const double after = from + 0.000001, before = to - 0.000001;
    // With notes of length 1 at 0, 1, 2 and 3 and the window [1, 3), the ends give first = 1 and
    // the starts give last = 3, so just notes 1 and 2 are walked.
    const auto [first, last] = run([&](double s) { return s < before; }, [&](double e) { return e > after; });
    // A window in a gap yields an empty run: notes over [0, 1) and [5, 6) with the window [2, 3)
    // give {1, 1}.
    if (first >= last) return std::nullopt;
    return choose_sounding(*notes_, first, last, from, to);
}

std::size_t SoundingWindowIndex::first_ending_after(double time) const {
    if (!ordered_) return 0;
    // When no note ends after `time`, or `time` is NaN, this is the size of the list, so the
    // result needs a bounds check before it is used as an index.
    return static_cast<std::size_t>(
        std::partition_point(ends_.begin(), ends_.end(), [&](double e) { return !(e > time); }) - ends_.begin());
}

std::vector<std::optional<Note>> note_sounding_at(const std::vector<Voice>& voices, double from, double to) {
    std::vector<std::optional<Note>> out;
    out.reserve(voices.size());
    for (const Voice& voice : voices) {
        const auto k = sounding_note_index(voice.notes, from, to);
        // A silent voice still gets an empty entry, which keeps positions in the result equal to
        // positions in `voices`.
        out.push_back(k ? std::optional<Note>(voice.notes[*k]) : std::nullopt);
    }
    return out;
}

std::vector<std::pair<std::size_t, double>> voices_with_note_at_b(const std::vector<Voice>& voices,
                                                                  std::size_t slot_index) {
    std::vector<std::pair<std::size_t, double>> out;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        // The position is stored because skipped voices make the output index differ from the
        // voice index.
        if (voices[i].notes.size() > slot_index) out.emplace_back(i, voices[i].notes[slot_index].pitch);
    }
    return out;
}

std::optional<std::size_t> overlap_partner_index(const std::vector<Note>& notes, double start, double duration) {
    const double end = start + duration;
    std::optional<std::size_t> widest;
    double widest_overlap = 0.000001;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const Note& m = notes[k];
        // The plain duration is used here, without the 0.01 minimum of sounding_end, so a
        // zero-length note has no overlap and can be returned only by the nearest-start pass.
        const double m_end = m.start + m.duration;
        const double overlap = (end < m_end ? end : m_end) - (start > m.start ? start : m.start);
        // NaN times never count as overlapping.
        if (std::isnan(end) || std::isnan(m_end) || std::isnan(start) || std::isnan(m.start)) continue;
        // For a query over [2, 5], a note over [0, 3] overlaps by 1 and one over [3, 6] by 2, so
        // the second wins. Notes that merely touch the query overlap by 0 and stay under the
        // initial threshold.
        if (overlap > widest_overlap) {
            widest = k;
            widest_overlap = overlap;
        }
    }
    if (widest) return widest;
    std::optional<std::size_t> nearest;
    double nearest_distance = 0.0;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const double d = std::fabs(notes[k].start - start);
        if (!std::isfinite(d)) continue;
        if (!nearest || d < nearest_distance) {
            nearest = k;
            nearest_distance = d;
        }
    }
    return nearest;
}

OverlapPartnerIndex::OverlapPartnerIndex(const std::vector<Note>& notes) : notes_(&notes) {
    starts_.reserve(notes.size());
    ends_.reserve(notes.size());
    for (const Note& n : notes) {
        const double end = n.start + n.duration;
        if (!std::isfinite(n.start) || !std::isfinite(end) ||
            (!starts_.empty() && (n.start < starts_.back() || end < ends_.back())))
            ordered_ = false;
        starts_.push_back(n.start);
        ends_.push_back(end);
    }
}

std::optional<std::size_t> OverlapPartnerIndex::widest(double start, double duration) const {
    const double end = start + duration;
    // Only notes that start before `end` and end after `start` can overlap by more than 1e-6; with
    // both starts and ends rising they are one run.
    const auto first = static_cast<std::size_t>(
        std::partition_point(ends_.begin(), ends_.end(), [&](double e) { return e <= start; }) - ends_.begin());
    const auto last = static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), end) - starts_.begin());
    std::optional<std::size_t> widest;
    double widest_overlap = 0.000001;
    for (std::size_t k = first; k < last; ++k) {
        // Same arithmetic as the scan in overlap_partner_index, on ends stored from the same sum,
        // so widths and ties come out alike.
        const double overlap = (end < ends_[k] ? end : ends_[k]) - (start > starts_[k] ? start : starts_[k]);
        if (overlap > widest_overlap) {
            widest = k;
            widest_overlap = overlap;
        }
    }
    return widest;
}

std::optional<std::size_t> OverlapPartnerIndex::at(double start, double duration) const {
    const double end = start + duration;
    // Bisection needs ordered lists and a finite window; the scan copes with the rest by skipping
    // NaN overlaps and non-finite distances.
    if (!ordered_ || !std::isfinite(start) || !std::isfinite(end)) return overlap_partner_index(*notes_, start, duration);
    if (const auto k = widest(start, duration)) return k;
    const auto nearest = nearest_start_in_rising(starts_, start);
    // Two finite starts can lie so far apart that their difference overflows to infinity. The scan
    // ignores such distances, so it decides here too.
    if (nearest && !std::isfinite(std::fabs(starts_[*nearest] - start))) return overlap_partner_index(*notes_, start, duration);
    return nearest;
}

std::optional<std::size_t> nearest_start_in_rising(const std::vector<double>& starts, double t) {
    if (starts.empty()) return std::nullopt;
    // The distance to t falls up to the first start at or after t and rises from there (rounding
    // keeps both monotone), so the nearest is that start or the first of the closest run before it.
    const auto after = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), t) - starts.begin());
    std::optional<std::size_t> nearest;
    double nearest_distance = 0.0;
    if (after > 0) {
        const double d = std::fabs(starts[after - 1] - t);
        // Looks for the first of several equal distances: with starts 1, 1, 4 and t = 2, `after`
        // is 2 and d is 1, and the search returns index 0, not 1.
        nearest = static_cast<std::size_t>(
            std::partition_point(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(after),
                                 [&](double s) { return std::fabs(s - t) > d; }) -
            starts.begin());
        nearest_distance = d;
    }
    // Strictly nearer is required, so a tie goes to the earlier start: starts 1 and 3 with t = 2
    // give index 0.
    if (after < starts.size() && (!nearest || std::fabs(starts[after] - t) < nearest_distance)) nearest = after;
    return nearest;
}

std::vector<std::vector<double>> pitches_sounding_at_starts(const std::vector<Voice>& voices,
                                                            const std::vector<Note>& melody) {
    struct Sounding {
        double from;   // start - 1e-6
        double until;  // start + duration - 1e-6
        double pitch;
    };
    std::vector<Sounding> notes;  // in voice and note order
    for (const auto& v : voices) {
        // Shifting both bounds by the tolerance here lets the sweep use the plain test from <= t <
        // until. A zero-length note has equal bounds and therefore sounds at no start.
        for (const auto& n : v.notes) notes.push_back({n.start - 1e-6, n.start + n.duration - 1e-6, n.pitch});
    }
    // A note whose window is not a number sounds at no start.
    std::vector<std::size_t> by_from;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // NaN bounds must be left out before sorting, as they would break the ordering the
        // comparator has to provide.
        if (!std::isnan(notes[i].from) && !std::isnan(notes[i].until)) by_from.push_back(i);
    }
    std::stable_sort(by_from.begin(), by_from.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].from < notes[b].from; });
    std::vector<std::size_t> by_start;  // a melody note starting at no number has nothing sounding
    for (std::size_t i = 0; i < melody.size(); ++i) {
        if (!std::isnan(melody[i].start)) by_start.push_back(i);
    }
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::size_t a, std::size_t b) { return melody[a].start < melody[b].start; });

    // Starts are visited in time order but results are stored by melody index, so the melody
    // itself need not be sorted. Notes left out for a NaN start keep their empty list.
    std::vector<std::vector<double>> out(melody.size());
    std::vector<std::size_t> active;  // begun, not yet known to have ended; a note that has ended
                                      // by one start has ended by every later one
    std::size_t next = 0;
    for (std::size_t k = 0; k < by_start.size(); ++k) {
        const std::size_t m = by_start[k];
        const double t = melody[m].start;
        // Melody notes that share a start share the answer, so the previous list is copied and the
        // active set is left alone.
        if (k > 0 && t == melody[by_start[k - 1]].start) {
            out[m] = out[by_start[k - 1]];
            continue;
        }
        while (next < by_from.size() && notes[by_from[next]].from <= t) active.push_back(by_from[next++]);
        std::erase_if(active, [&](std::size_t i) { return !(t < notes[i].until); });
        std::vector<std::size_t> in_order = active;
        // `active` is in order of beginning; its indices were given out in voice and note order,
        // so sorting a copy restores that order for the output.
        std::sort(in_order.begin(), in_order.end());
        out[m].reserve(in_order.size());
        for (std::size_t i : in_order) out[m].push_back(notes[i].pitch);
    }
    return out;
}

std::vector<std::vector<double>> voices_to_pitch_lists(const std::vector<Voice>& voices) {
    std::vector<std::vector<double>> out;
    out.reserve(voices.size());
    for (const Voice& v : voices) {
        std::vector<double> pitches;
        pitches.reserve(v.notes.size());
        for (const Note& n : v.notes) pitches.push_back(n.pitch);
        out.push_back(std::move(pitches));
    }
    return out;
}

std::vector<VoiceEvent> notes_to_slot_records(const std::vector<Note>& notes) {
    std::vector<VoiceEvent> out;
    out.reserve(notes.size());
    for (const Note& n : notes) out.push_back({n.start, std::nullopt, n.pitch, n.duration});
    return out;
}

namespace {

// Works on a copy, so the caller's range keeps its side.
PartnerRange both_as_above(const PartnerRange& range) {
    PartnerRange copy = range;
    if (copy.side == Side::Both) copy.side = Side::Above;
    return copy;
}

std::vector<double> intervals_passing(const std::vector<double>& intervals, const PartnerRange& range, bool relax) {
    std::vector<double> out;
    for (double c : intervals) {
        if (interval_partner_in_range(range, c, relax)) out.push_back(c);
    }
    return out;
}

// Stops at the first interval that passes, so the order of `intervals` is an order of preference.
std::optional<double> first_interval_passing(const std::vector<double>& intervals, const PartnerRange& range,
                                             bool relax) {
    for (double c : intervals) {
        if (interval_partner_in_range(range, c, relax)) return c;
    }
    return std::nullopt;
}

}  // namespace

// This one passes relax = true, whereas the similarly named intervals_with_partner_in_range passes
// false; the two can disagree on the same input.
std::optional<double> first_interval_with_partner_in_range(const std::vector<double>& intervals,
                                                           const PartnerRange& range) {
    return first_interval_passing(intervals, range, true);
}

std::optional<double> first_interval_with_partner_in_range_both_as_above(const std::vector<double>& intervals,
                                                                         const PartnerRange& range) {
    return first_interval_passing(intervals, both_as_above(range), false);
}

std::vector<double> intervals_with_partner_in_range(const std::vector<double>& intervals, const PartnerRange& range) {
    return intervals_passing(intervals, range, false);
}

std::vector<double> intervals_with_partner_in_relaxed_range(const std::vector<double>& intervals,
                                                            const PartnerRange& range) {
    return intervals_passing(intervals, range, true);
}

std::vector<double> intervals_with_partner_in_range_both_above(const std::vector<double>& intervals,
                                                               const PartnerRange& range) {
    return intervals_passing(intervals, both_as_above(range), false);
}

std::optional<double> first_pitch_below_in_range(const std::vector<double>& candidates, double reference, double floor,
                                                 double ceiling, const std::optional<std::vector<double>>& allowed) {
    for (double x : candidates) {
        // The negated comparisons also reject a NaN candidate. The first match is returned even if
        // a later candidate lies closer to the reference.
        if (!(x < reference) || !(floor <= x && x <= ceiling)) continue;
        if (allowed && !contains_value(*allowed, pitch_class(x))) continue;
        return x;
    }
    return std::nullopt;
}

const Note* first_note_sounding_at(const std::vector<Note>& notes, double t) {
    for (const Note& n : notes) {
        // Since the end is exclusive, notes over [0, 1) and [1, 2) give the second at t = 1. The
        // pointer refers into `notes` and is valid only as long as that element is.
        if (n.start <= t && t < n.start + n.duration) return &n;
    }
    return nullptr;
}

SoundingNoteIndex::SoundingNoteIndex(const std::vector<Note>& notes) : notes_(notes) {
    for (std::size_t i = 0; i + 1 < notes.size() && ordered_; ++i) {
        // Notes sharing a start pass only if the earlier one has no positive length, so the last
        // note starting by t is the only one that can sound. A NaN in either comparison clears the
        // flag.
        ordered_ = notes[i].start <= notes[i + 1].start && notes[i].start + notes[i].duration <= notes[i + 1].start;
    }
    // A single note has no neighbour to be compared with, so its NaN values are tested separately.
    if (notes.size() == 1) ordered_ = !std::isnan(notes[0].start) && !std::isnan(notes[0].duration);
}

const Note* SoundingNoteIndex::at(double t) const {
    if (!ordered_) return first_note_sounding_at(notes_, t);
    if (std::isnan(t)) return nullptr;
    const auto after =
        std::upper_bound(notes_.begin(), notes_.end(), t, [](double x, const Note& n) { return x < n.start; });
    if (after == notes_.begin()) return nullptr;
    // The last note starting by t may already have ended: with notes over [0, 1) and [2, 3) and t
    // = 1.5, the search steps back to the first, whose end rules it out, and the result is null.
    const Note& n = *(after - 1);
    return n.start <= t && t < n.start + n.duration ? &n : nullptr;
}

}  // namespace cantor::engine

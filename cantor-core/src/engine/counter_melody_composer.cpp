/*
 * Turns counter events into notes and then finishes the line: one step shortens notes that run
 * into a melody clash, the other adds notes in the gaps between neighbours. Both judge intervals
 * by the same side-dependent class. Trimming returns one note per input, so placements still match
 * by index afterwards; filling inserts notes and shifts those indexes.
 */
#include "engine/counter_melody_composer.hpp"

#include <cmath>
#include <limits>

#include "engine/counterpoint_dyad_reconciliation.hpp"
#include "engine/counterpoint_melody_queries.hpp"
#include "engine/engine_error.hpp"
#include "engine/js_numeric.hpp"
#include "engine/pitch_class.hpp"
#include "engine/pitch_scan.hpp"

namespace cantor::engine {

namespace {

std::string_view side_of_note(CounterPlacements placements, std::string_view side, std::size_t i) {
    if (placements && i < placements->size()) return (*placements)[i];
    return side;
}

// The finishing steps read the interval upward from the counter pitch only for the side "below".
double finishing_interval_class(double counter, double melody_pitch, std::string_view side) {
    // Direction matters: counter 60 against melody 67 gives 7 for "below", which is consonant, but
    // 5 for another side, which is not.
    return pitch_class(side == "below" ? melody_pitch - counter : counter - melody_pitch);
}

bool is_consonant_class(double k) { return k == 3.0 || k == 4.0 || k == 7.0 || k == 8.0 || k == 9.0; }

}  // namespace

std::vector<Note> counter_notes_from_events(std::span<const CounterEvent> events, std::span<const double> pitches) {
    if (pitches.size() < events.size()) invariant_failed("counter notes: every counter event needs a pitch");
    std::vector<Note> out;
    out.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        out.push_back(Note{pitches[i], events[i].start, events[i].duration, 0.8, std::nullopt});
    return out;
}

std::vector<Note> trim_counter_clashes(std::span<const Note> notes, CounterPlacements placements,
                                       std::string_view side, std::span<const Note> melody, double beats_per_bar) {
    std::vector<Note> out;
    out.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        const std::string_view note_side = side_of_note(placements, side, i);
        double clash = std::numeric_limits<double>::infinity();
        const double end = note.start + note.duration;
        for (const Note& m : melody) {
            // Only melody notes that start after the counter note count, since a clash at its
            // onset leaves nothing to keep.
            if (!melody_note_overlaps(m, note.start, end) || !(m.start > note.start)) continue;
            const double k = finishing_interval_class(note.pitch, m.pitch, note_side);
            const bool harsh = k == 0.0 || k == 1.0 || k == 6.0 || k == 11.0;
            const bool soft = k == 2.0 || k == 5.0 || k == 10.0;
            // A soft interval counts only when it overlaps for at least 0.75 or falls on a strong
            // beat.
            const bool weighs = melody_overlap_length(m, note.start, end) >= 0.75 ||
                                is_strong_beat_position(m.start, beats_per_bar);
            if (harsh || (soft && weighs)) clash = js_min(clash, m.start);
        }
        Note copy = note;
        // Only the earliest clash is tried: for a note at 2, a clash at 3 cuts it to length 1, but
        // one at 2.25 leaves it whole, even if another follows at 3.
        if (std::isfinite(clash) && clash - note.start >= 0.5) copy.duration = clash - note.start;
        out.push_back(copy);
    }
    return out;
}

// Notes must be in time order, because each gap is measured to the next element; nothing is added
// after the last note.
std::vector<Note> fill_counter_gaps(std::span<const Note> notes, std::span<const Note> melody,
                                    std::span<const double> scale, std::string_view side, double low, double high,
                                    CounterPlacements placements) {
    std::vector<Note> out;
    out.reserve(notes.size());
    const double floor = js_max(low, 40.0);
    const double ceiling = js_min(high, 105.0);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        out.push_back(note);
        if (i + 1 >= notes.size()) continue;
        const Note& next = notes[i + 1];
        const double gap_start = note.start + note.duration;
        const double gap = next.start - gap_start;
        // The margin leaves a gap of exactly 0.5 open despite rounding.
        if (!(gap > 0.500001) || ceiling < floor) continue;
        const std::vector<double> gap_pitches = sounding_melody_pitches(melody, gap_start, next.start);
        const bool above = side_of_note(placements, side, i) == "above";
        const std::string_view note_side = side_of_note(placements, side, i);
        std::optional<double> best;
        double best_cost = 0.0;
        scan_pitches(floor, ceiling, [&](double q) {
            if (!pitch_class_in_list(q, scale)) return;
            for (double p : gap_pitches) {
                // A candidate must lie strictly beyond every melody pitch sounding in the gap, on
                // its note's side.
                if (above ? !(q > p) : !(q < p)) return;
                if (!is_consonant_class(finishing_interval_class(q, p, note_side))) return;
            }
            if (std::fabs(q - note.pitch) > 9.0 || std::fabs(next.pitch - q) > 9.0) return;
            const double cost = std::fabs(q - note.pitch) + std::fabs(next.pitch - q);
            // All pitches between the two neighbours cost the same (60 to 67 costs 7 through 62 or
            // 65), so the first one scanned wins.
            if (!best || cost < best_cost) {
                best = q;
                best_cost = cost;
            }
        });
        if (best) out.push_back(Note{*best, gap_start, gap, note.velocity, std::nullopt});
    }
    return out;
}

}  // namespace cantor::engine

/*
 * Measures how parts lie against one another and how they leap, giving an order and fault counts
 * that a caller can compare before and after a move. The functions keep no state and leave their
 * input unchanged. Those that read the sounding grid get a rest as NaN and leave it out of their
 * counts, so a resting part adds no fault by itself.
 */
#include "engine/voice_leading/part_order.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace cantor::engine {

std::vector<std::size_t> parts_high_to_low(const SoundingGrid& grid) {
    struct Mean {
        std::size_t part;
        bool empty;
        double pitch;
    };
    std::vector<Mean> means;
    for (std::size_t p = 0; p < grid.parts.size(); ++p) {
        double sum = 0.0;
        std::size_t count = 0;
        for (const Note& note : *grid.parts[p]) {
            // One NaN would make the whole mean NaN, which the sort below could not order.
            if (std::isnan(note.pitch)) continue;
            sum += note.pitch;
            ++count;
        }
        means.push_back(Mean{p, count == 0, count == 0 ? 0.0 : sum / static_cast<double>(count)});
    }
    std::stable_sort(means.begin(), means.end(), [](const Mean& a, const Mean& b) {
        if (a.empty != b.empty) return b.empty;
        return a.pitch > b.pitch;
    });
    std::vector<std::size_t> order;
    order.reserve(means.size());
    for (const Mean& m : means) order.push_back(m.part);
    return order;
}

bool gap_bridged(double upper, double lower, std::span<const double> between) {
    double at = upper;
    // Taking the lowest pitch in reach is enough, as it reaches whatever a higher one could. From
    // 72 to 48 with 62 and 55 between, the walk goes 72, 62, 55 and stops 7 above the end; without
    // 55 it is stuck at 62, 14 above.
    while (at - lower > 12.0) {
        // The lowest pitch within an octave under where the walk stands, over `lower`.
        double next = at;
        for (double b : between) {
            if (b < at && at - b <= 12.0 && b > lower && b < next) next = b;
        }
        if (next == at) return false;
        at = next;
    }
    return true;
}

std::size_t spacing_faults(std::span<const double> pitches, std::span<const std::size_t> top_down,
                           std::span<const double> between) {
    std::size_t wide = 0;
    // The bound leaves out the lowest pair, and adding 2 to i rather than subtracting from the
    // size avoids unsigned wrap with no parts or one.
    for (std::size_t i = 0; i + 2 < top_down.size(); ++i) {
        const double upper = pitches[top_down[i]], lower = pitches[top_down[i + 1]];
        if (!std::isnan(upper) && !std::isnan(lower) && upper - lower > 12.0 && !gap_bridged(upper, lower, between)) ++wide;
    }
    return wide;
}

std::size_t see_saws_around(const std::vector<Note>& notes, std::size_t n, double pitch) {
    const auto pitch_at = [&](std::size_t k) { return k == n ? pitch : notes[k].pitch; };
    std::size_t turns = 0;
    // The middle note runs over n - 1, n and n + 1 where both neighbours exist: n = 3 tries 2, 3
    // and 4, n = 0 tries just 1. The time held is start to start, so a gap after the note counts
    // in it.
    for (std::size_t mid = n <= 1 ? 1 : n - 1; mid <= n + 1 && mid + 1 < notes.size(); ++mid) {
        turns += is_octave_see_saw(pitch_at(mid - 1), pitch_at(mid), pitch_at(mid + 1), notes[mid + 1].start - notes[mid].start)
                     ? 1
                     : 0;
    }
    return turns;
}

std::size_t heard_see_saws(const SoundingGrid& grid) {
    struct Held {
        double pitch;
        double start;
    };
    std::vector<std::vector<Held>> lines;
    std::vector<double> sounding;
    for (std::size_t e = 0; e < event_count(grid); ++e) {
        sounding.clear();
        for (std::size_t p = 1; p < grid.parts.size(); ++p) {
            const double pitch = sounding_pitch(grid, e, p);
            if (std::isfinite(pitch)) sounding.push_back(pitch);
        }
        std::sort(sounding.begin(), sounding.end(), std::greater<>());
        if (lines.size() < sounding.size()) lines.resize(sounding.size());
        // The loop covers the lines found so far, not just the pitches sounding now, so a line
        // that falls silent gets a NaN entry.
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const double pitch = k < sounding.size() ? sounding[k] : NAN;
            std::vector<Held>& line = lines[k];
            // NaN never equals itself, so two rests in a row need their own test to stay one
            // entry.
            const bool same = !line.empty() && (line.back().pitch == pitch || (std::isnan(pitch) && std::isnan(line.back().pitch)));
            if (!same) line.push_back(Held{pitch, grid.times[e]});
        }
    }
    std::size_t turns = 0;
    for (const std::vector<Held>& line : lines) {
        for (std::size_t n = 1; n + 1 < line.size(); ++n) {
            // A rest ends a line's turn: NaN takes part in no leap.
            turns += is_octave_see_saw(line[n - 1].pitch, line[n].pitch, line[n + 1].pitch, line[n + 1].start - line[n].start)
                         ? 1
                         : 0;
        }
    }
    return turns;
}

std::size_t heard_off_side(const SoundingGrid& grid, std::size_t event, std::span<const Side> sides) {
    const double melody = sounding_pitch(grid, event, 0);
    if (!std::isfinite(melody)) return 0;
    std::size_t placed_above = 0, placed_below = 0, over = 0, under = 0;
    for (std::size_t p = 1; p < grid.parts.size(); ++p) {
        const double pitch = sounding_pitch(grid, event, p);
        if (!std::isfinite(pitch)) continue;
        const Side side = p - 1 < sides.size() ? sides[p - 1] : Side::None;
        placed_above += side == Side::Above ? 1 : 0;
        placed_below += side == Side::Below ? 1 : 0;
        over += pitch > melody ? 1 : 0;
        under += pitch < melody ? 1 : 0;
    }
    // A surplus on one side does not pay for a shortfall on the other: with two parts placed above
    // and one below, but one heard over and two under, the result is 1 + 0. The tests also keep
    // the unsigned subtractions from wrapping.
    return (placed_above > over ? placed_above - over : 0) + (placed_below > under ? placed_below - under : 0);
}

}  // namespace cantor::engine

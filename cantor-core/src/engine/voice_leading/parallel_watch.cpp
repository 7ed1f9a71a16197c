/*
 * Tells whether a trial change of pitches would add a perfect parallel to those the parts already
 * make. watch_parallels samples the parts once into a grid and notes the events each note spans.
 * makes_new_parallel narrows a move to the events it can affect, lists the parallels there, writes
 * the trial pitches, lists again and puts the old pitches back. The second listing sees the trial
 * pitches because the grid points at the callers' note lists, so the voices passed in must be
 * those the watch was built from.
 */
#include "engine/voice_leading/parallel_watch.hpp"

#include <algorithm>

#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

// The parallels into events from..to that part `part` makes with another part, as (event, other part).
void parallels_of_part(const SoundingGrid& grid, std::size_t part, std::size_t from, std::size_t to,
                       std::vector<std::pair<std::size_t, std::size_t>>& out) {
    // Event 0 is left out, since a motion needs an event before it.
    for (std::size_t e = std::max<std::size_t>(from, 1); e <= to; ++e) {
        for (std::size_t q = 0; q < grid.parts.size(); ++q) {
            if (q != part && parallel_perfect_at(grid, e, part, q) != ParallelPerfect::none) out.emplace_back(e, q);
        }
    }
}

}  // namespace

std::optional<ParallelWatch> watch_parallels(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                             bool forbidden) {
    if (!forbidden) return std::nullopt;
    ParallelWatch watch{sounding_grid(melody, voices), {}};
    const SoundingGrid& grid = watch.grid;
    watch.spans.resize(grid.parts.size());
    for (std::size_t p = 0; p < grid.parts.size(); ++p) watch.spans[p].assign(grid.parts[p]->size(), {-1, -1});
    for (std::size_t e = 0; e < event_count(grid); ++e) {
        for (std::size_t p = 0; p < grid.parts.size(); ++p) {
            const std::int32_t n = sounding_note(grid, e, p);
            if (n < 0) continue;
            auto& span = watch.spans[p][static_cast<std::size_t>(n)];
            if (span.first < 0) span.first = static_cast<std::int32_t>(e);
            span.second = static_cast<std::int32_t>(e);
        }
    }
    return watch;
}

bool makes_new_parallel(const std::optional<ParallelWatch>& watch, std::vector<Voice>& voices,
                        std::span<const VoiceNote> moved, std::span<const double> pitches) {
    if (!watch) return false;
    const SoundingGrid& grid = watch->grid;
    const std::size_t events = event_count(grid);
    if (events < 2) return false;
    std::size_t from = events, to = 0;
    for (const VoiceNote& r : moved) {
        const std::size_t part = r.voice + 1;
        if (part >= watch->spans.size() || r.note >= watch->spans[part].size()) continue;
        const auto [first, last] = watch->spans[part][r.note];
        if (first < 0) continue;
        from = std::min(from, static_cast<std::size_t>(first));
        // One event past the last, because leaving the note is a motion too: a note heard in
        // events 3 to 5 of 10 gives 3 to 6, and one held to event 9 stops at 9.
        to = std::max(to, std::min(static_cast<std::size_t>(last) + 1, events - 1));
    }
    if (from > to) return false;
    std::vector<std::pair<std::size_t, std::size_t>> before, after;
    const auto read = [&](std::vector<std::pair<std::size_t, std::size_t>>& out) {
        for (const VoiceNote& r : moved) parallels_of_part(grid, r.voice + 1, from, to, out);
        std::sort(out.begin(), out.end());
    };
    read(before);
    std::vector<double> was(moved.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        double& pitch = voices[moved[i].voice].notes[moved[i].note].pitch;
        was[i] = pitch;
        pitch = pitches[i];
    }
    read(after);
    // Backwards, so that a note listed twice ends at its first saved pitch: 60 moved to 62 and
    // then to 64 saves 60 and 62, and 62 is written back before 60.
    for (std::size_t i = moved.size(); i-- > 0;) voices[moved[i].voice].notes[moved[i].note].pitch = was[i];
    // std::includes needs both lists sorted, which `read` sees to; a parallel that vanishes does
    // not count.
    return !std::includes(before.begin(), before.end(), after.begin(), after.end());
}

bool makes_new_parallel(const std::optional<ParallelWatch>& watch, std::vector<Voice>& voices, std::size_t voice,
                        std::size_t note, double pitch) {
    const VoiceNote moved[1] = {VoiceNote{voice, note}};
    const double pitches[1] = {pitch};
    return makes_new_parallel(watch, voices, moved, pitches);
}

}  // namespace cantor::engine

/*
 * Turns note lists into a table of which note each part sounds at each event. Onsets of all parts
 * are first gathered, sorted and merged into event times; then each part is walked once against
 * those times. The table holds note indices, not pitches, which is why pitch changes show through
 * it while a change in timing does not.
 */
#include "engine/voice_leading/sounding_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cantor::engine {

namespace {

constexpr double kTolerance = 1e-6;

}  // namespace

SoundingGrid sounding_grid(const std::vector<Note>& melody, const std::vector<Voice>& voices, double onset_window) {
    SoundingGrid grid;
    grid.parts.reserve(voices.size() + 1);
    grid.parts.push_back(&melody);
    for (const Voice& voice : voices) grid.parts.push_back(&voice.notes);

    std::vector<double> onsets;
    for (const std::vector<Note>* notes : grid.parts) {
        for (const Note& note : *notes) {
            if (std::isfinite(note.start) && note.duration > 0.0) onsets.push_back(note.start);
        }
    }
    std::sort(onsets.begin(), onsets.end());
    for (std::size_t i = 0; i < onsets.size();) {
        // The window is measured from the group's first onset, so a chain of close onsets cannot
        // stretch it: 0, 0.01 and 0.03 with a window of 0.02 give events at 0.01 and 0.03.
        const double first = onsets[i];
        std::size_t j = i;
        while (j + 1 < onsets.size() && onsets[j + 1] < first + std::max(onset_window, kTolerance)) ++j;
        grid.times.push_back(onsets[j]);
        i = j + 1;
    }

    const std::size_t parts = grid.parts.size();
    grid.sounding.assign(grid.times.size() * parts, -1);
    for (std::size_t p = 0; p < parts; ++p) {
        const std::vector<Note>& notes = *grid.parts[p];
        std::size_t next = 0;  // the first note not yet started
        for (std::size_t e = 0; e < grid.times.size(); ++e) {
            // Event times ascend, so `next` never has to move back.
            const double t = grid.times[e];
            while (next < notes.size() && notes[next].start - kTolerance <= t) ++next;
            if (next == 0) continue;
            // Of notes starting together (a double stop, in whatever order it is listed) the highest, of equal
            // pitches the longest, then the one listed last.
            std::size_t chosen = next - 1;
            for (std::size_t k = chosen; k > 0 && notes[k - 1].start == notes[next - 1].start; --k) {
                const Note& other = notes[k - 1];
                const Note& best = notes[chosen];
                if (other.pitch > best.pitch || (other.pitch == best.pitch && other.duration > best.duration)) chosen = k - 1;
            }
            const Note& latest = notes[chosen];
            // A note that ends just as the event falls is over: one from 0 to 1 leaves -1 at time
            // 1.
            if (t < latest.start + latest.duration - kTolerance) {
                grid.sounding[e * parts + p] = static_cast<std::int32_t>(chosen);
            }
        }
    }
    return grid;
}


}  // namespace cantor::engine

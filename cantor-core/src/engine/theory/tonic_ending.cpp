/*
 * Locates the melody's last note and what sounds with it, and can change a line's pitch from that
 * moment on. tonic_ending_state chains the melody and chord-state lookups and returns the state
 * count when there is no such ending, so compare its result with the count before indexing.
 */
#include "engine/theory/tonic_ending.hpp"

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

bool TonicTriad::holds(double pitch) const {
    const double c = pitch_class(pitch);
    return c == root || c == third || c == fifth;
}

TonicTriad tonic_triad(double tonic, std::span<const double> scale) {
    TonicTriad triad;
    triad.root = pitch_class(tonic);
    bool minor = false;
    // For tonic 0, a scale holding class 3 gives a minor third, even if it holds class 4 too.
    for (double s : scale) minor = minor || pitch_class(s) == pitch_class(tonic + 3.0);
    triad.third = pitch_class(tonic + (minor ? 3.0 : 4.0));
    triad.fifth = pitch_class(tonic + 7.0);
    return triad;
}

const Note* last_melody_note(std::span<const Note> melody) {
    const Note* last = nullptr;
    for (const Note& n : melody) {
        if (!last || n.start >= last->start) last = &n;
    }
    return last;
}

bool melody_ends_on_tonic(std::span<const Note> melody, double tonic) {
    const Note* last = last_melody_note(melody);
    return last && pitch_class(last->pitch) == pitch_class(tonic);
}

std::optional<std::size_t> final_state_index(std::span<const ChordState> states, double t) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (!(states[i].position <= t + 1e-6)) continue;
        if (!found || states[i].position >= states[*found].position) found = i;
    }
    return found;
}

std::size_t tonic_ending_state(std::span<const ChordState> states, std::span<const Note> melody, double tonic) {
    if (!melody_ends_on_tonic(melody, tonic)) return states.size();
    // The pointer is not null here, because an empty melody has already returned above.
    return final_state_index(states, last_melody_note(melody)->start).value_or(states.size());
}

std::optional<std::size_t> line_note_at_ending(std::span<const Note> line, double t) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Only the start has a tolerance: a note that ends exactly at t no longer counts.
        if (line[i].start <= t + 1e-6 && t < line[i].start + line[i].duration) found = i;
    }
    return found;
}

void sound_from(std::vector<Note>& line, std::size_t index, double t, double pitch) {
    Note& note = line[index];
    // A start within 1e-6 of t counts as struck there, which avoids splitting off a sliver.
    if (!(note.start < t - 1e-6)) {
        note.pitch = pitch;
        return;
    }
    Note tail = note;
    tail.start = t;
    // Must be computed before note.duration is shortened. A note at 4 lasting 4, split at t = 6,
    // becomes 4 to 6 and 6 to 8.
    tail.duration = note.start + note.duration - t;
    tail.pitch = pitch;
    note.duration = t - note.start;
    // The insertion can move the storage, so note must not be used after it, and indexes past this
    // one shift by one.
    line.insert(line.begin() + static_cast<std::ptrdiff_t>(index) + 1, tail);
}

}  // namespace cantor::engine

/*
 * Answers small stateless questions about a melody, with times in beats and pitches in semitones.
 * strong_melody_pitches combines the overlap and strong-beat tests; the rest use none of each
 * other.
 */
#include "engine/counterpoint/counterpoint_melody_queries.hpp"

#include <algorithm>
#include <cmath>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

double melody_pitch_in_force(std::span<const Note> melody, double t) {
    if (melody.empty()) return 60.0;
    if (t < melody.front().start) return melody.front().pitch;
    std::size_t k = 0;
    while (k + 1 < melody.size() && melody[k + 1].start <= t) ++k;
    return melody[k].pitch;
}

double side_interval_class(double x, double melody_pitch, Side side) {
    Side read = side;
    if (side == Side::Both) read = x < melody_pitch ? Side::Below : Side::Above;
    const double d = read == Side::Below ? melody_pitch - x : x - melody_pitch;
    return pitch_class(d);
}

double counter_line_floor_below(double m, double lower) {
    if (m <= 42.0) return 29.0;
    if (m <= 45.0) return 31.0;
    if (m <= 48.0) return 33.0;
    if (m <= 52.0) return 35.0;
    return lower;
}

bool is_strong_beat_position(double s, double beats_per_bar) {
    const double b = beats_per_bar;
    // The second fmod folds negative times into [0, b): with b = 4, s = -1 gives -1, then 3, then
    // 3.
    const double pos = std::fmod(std::fmod(s, b) + b, b);
    // The comparison is exact, so a start a hair off the beat counts as weak.
    if (b == 4.0) return pos == 0.0 || pos == 2.0;
    if (b == 3.0 || b == 2.0) return pos == 0.0;
    return std::fmod(pos, 2.0) == 0.0;
}

bool melody_note_overlaps(const Note& note, double start, double end) {
    return note.start < end && start < note.start + note.duration;
}

double melody_overlap_length(const Note& note, double start, double end) {
    return std::min(end, note.start + note.duration) - std::max(start, note.start);
}

std::vector<double> strong_melody_pitches(std::span<const Note> melody, double start, double end,
                                          double beats_per_bar) {
    std::vector<double> out;
    for (const Note& note : melody) {
        if (!melody_note_overlaps(note, start, end)) continue;
        // The beat test reads the note's own start, so a note begun on a strong beat before
        // `start` counts even when only 0.1 beat of it reaches the window.
        if (melody_overlap_length(note, start, end) >= 0.75 || is_strong_beat_position(note.start, beats_per_bar))
            out.push_back(note.pitch);
    }
    return out;
}

}  // namespace cantor::engine

// Orderings and slot services that several basic-triads clean-ups share (three voices above, the
// coverage and below-stack clean-ups, two voices on both sides). Each ordering is a score used with
// a stable sort: a sorts before b exactly when score(a) < score(b).
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// The smallest of `start` and the note counts of the indexed voices (every index must be valid).
std::size_t min_note_count_of_voices(const std::vector<Voice>& voices, const std::vector<std::size_t>& indices,
                                     std::size_t start);

// Motion from the current pitch, the fit of the distance from the melody to the position's
// intervals, and penalties near or under the melody.
struct AboveVoiceOrder {
    double current = 0.0;  // l
    double melody = 0.0;   // c
    std::size_t position = 0;
    std::size_t selected = 0;  // e
    bool below = false;        // the voice sits at or under the melody now
};
double above_voice_candidate_score(const AboveVoiceOrder& o, double v);
void above_voice_candidate_order(std::vector<double>& candidates, const AboveVoiceOrder& o);

// Per slot window [starts[i], ends[i]) of the range, the pitch the voice sounds there: the latest
// note that has begun, else the earliest coming one (times within 1e-6 count as equal).
std::vector<std::optional<double>> voice_pitch_in_slot_windows(const std::vector<Voice>& voices, std::size_t voice,
                                                               const std::vector<double>& starts,
                                                               const std::vector<double>& ends, std::size_t from,
                                                               std::size_t to);

// One note per pitch over the windows from `first`, at least 0.01 beat long.
std::vector<Note> notes_from_slot_pitches(const std::vector<double>& pitches, std::size_t first,
                                          const std::vector<double>& starts, const std::vector<double>& ends,
                                          double velocity);

struct BelowStackOrder {
    std::vector<double> chord_pitch_classes;
    double melody = 0.0;  // H
    int role = 0;         // 0 top, 1 middle, 2 bottom
    double current = 0.0;
};
double below_stack_voice_candidate_score(const BelowStackOrder& o, double v);
void below_stack_voice_candidate_order(std::vector<double>& candidates, const BelowStackOrder& o);

struct TwoVoiceBothOrder {
    double reference = 0.0;  // the melody pitch
    std::vector<double> chord_pitch_classes;
    double current = 0.0;
    bool close_set = false;  // the voice ranked against thirds to fifths rather than fifths to octaves
};
double two_voice_both_candidate_score(const TwoVoiceBothOrder& o, double v);
void two_voice_both_candidate_order(std::vector<double>& candidates, const TwoVoiceBothOrder& o);

}  // namespace cantor::engine

// Line statistics of a pedal bass against the melody: how many notes, how they move, how often
// the bass sounds the pedal or its fifth and how often it clashes. The pedal-bass adapter compares
// them for the line it has and a line it might adopt.
#pragma once
#include <optional>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct PedalLineInput {
    std::optional<double> pedal_pitch_class;  // 0 when absent
    std::vector<Note> melody;
    std::vector<Note> bass;
    std::vector<std::vector<double>> chord_pitch_classes;  // one per melody note
};

struct PedalLineStats {
    double melody_notes = 0.0;
    double bass_notes = 0.0;
    double notes_per_melody_note = 0.0;
    double distinct_pitches = 0.0;
    double pitch_changes = 0.0;
    double repeats = 0.0;
    double pedal_hits = 0.0;
    double off_pedal_hits = 0.0;
    double harsh_clashes = 0.0;
    double second_clashes = 0.0;
    double unsupported_seconds = 0.0;
    double uncovered = 0.0;
    double mean_duration = 0.0;
    double max_duration = 0.0;
    double long_notes = 0.0;
};

// A duration that is not a positive finite number counts as one beat.
double pedal_span_duration(const Note& note);

PedalLineStats output_adapter_pedal_bass_sonority(const PedalLineInput& input);

}  // namespace cantor::engine

// The counter-melody's own rhythm: every event starts on a melody onset, one event holds across
// quick melody notes and slow notes are followed one by one, with a target length set by the
// local and per-phrase melody density and a repeating pattern. Called once per counter-melody.
#pragma once
#include <span>
#include <vector>

#include "engine/counterpoint/counterpoint_phrase_shape.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// One event of the counter-melody's rhythm, in beats.
struct CounterEvent {
    double start = 0;
    double duration = 0;
    bool operator==(const CounterEvent&) const = default;
};

// One density factor per span: how dense the span's melody onsets are against the whole melody,
// clamped to [0.7, 1.6]; a span without onsets gets 0.7.
std::vector<double> phrase_density_factors(std::span<const PhraseSpan> spans, std::span<const Note> melody);

// The counter events in time order. Each ends where the next starts and the last at the
// melody's end; an event never spans a melody stretch wider than 8 semitones and, when it holds
// over several notes, stops short of running past 2 beats. Empty only for an empty melody.
// A melody note whose start is not a number ends the request.
std::vector<CounterEvent> complementary_rhythm(std::span<const Note> melody, std::span<const PhraseSpan> spans,
                                               std::span<const double> factors);

}  // namespace cantor::engine

// Dyad reconciliation of the counter-melody: walks the proposed counter line in time order and
// keeps each pitch whose two-note sonority with the melody, key and leap pass; otherwise it picks
// the best admissible pitch in range, re-choosing earlier pitches when the leap stays too wide.
// The counter-melody composer calls it before turning the line into notes.
#pragma once
#include <optional>
#include <span>
#include <vector>

#include "engine/counterpoint/counterpoint_complementary_rhythm.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// Views owned by the caller.
struct DyadReconciliationInput {
    std::span<const CounterEvent> events;               // time order
    std::span<const double> pitches;                    // at least one per event
    std::span<const Note> melody;                       // time order; pitch, start and duration are read
    std::span<const std::vector<double>> event_chords;  // an event past the end has an empty chord
    std::span<const double> scale;
    Side side = Side::None;  // below, above or both
    double low = 0.0;        // inclusive
    double high = 0.0;       // inclusive
    double beats_per_bar = 4.0;
    std::optional<std::span<const Side>> event_sides;  // an event past the end uses `side`
};

// What a replacement search for one event reads (views into the pass's per-event data).
struct DyadReplacementContext {
    std::optional<double> previous_melody;  // melody in force at the previous event's start
    std::span<const double> chord;
    std::span<const double> scale;
    Side side = Side::None;
    std::span<const double> sounding;
    std::span<const double> strong;
    std::span<const double> overlapping;
    double low = 0.0;
    double high = 0.0;
};

// One pitch per event, in event order. Throws EngineInvariantError when an event has no pitch.
std::vector<double> reconcile_dyads(const DyadReconciliationInput& input);

// The best replacement for `target`, or `target` itself when nothing in range is admissible.
double find_dyad_replacement(double target, double melody_pitch, std::optional<double> previous,
                             const DyadReplacementContext& context);

// The admissible pitches of `classes` in [low, high], ascending; `strict` also asks for
// consonance with every strong melody pitch, a previous pitch for a leap of at most 7.
std::vector<double> collect_dyad_candidates(const DyadReplacementContext& context, double melody_pitch,
                                            std::optional<double> previous, std::span<const double> classes,
                                            bool strict);

// Candidate order: no hidden fifth or octave first (only with a previous pitch and melody), then
// nearer the target, then lower.
bool dyad_candidate_before(double a, double b, double target, double melody_pitch, std::optional<double> previous,
                           const DyadReplacementContext& context);

// The overlapping pitches, or the one melody pitch in force at `start` when nothing overlaps.
std::vector<double> sounding_melody_pitches(std::span<const Note> melody, double start, double end);

// Whether some element of `list` has the pitch class of `pitch`.
bool pitch_class_in_list(double pitch, std::span<const double> list);

}  // namespace cantor::engine

// The clean-up of "gospel-voicings" with one voice below the melody: notes that sit well are held,
// every other note is offered alternatives, and the re-chosen line replaces the old one only when it
// is no worse in any of six interval counts, better in one, and clearly cheaper. The output adapter
// chain calls it in its early stage.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/gospel/gospel_one_voice_context.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct Gospel1vBelowTransitionParams {
    double floor = 36.0;  // the lowest pitch the voice may take
};

void output_adapter_gospel_1v_below_transition_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct GospelBelowLimits {
    double lower = 36.0;                      // L
    double ceiling = 84.0;                    // U, the ceiling below the melody
    std::optional<std::vector<double>> allowed;
};

struct BelowNotePlan {
    std::vector<double> candidates;
    NoteChordContext chord;
    double melody = 0.0;
    double start = 0.0;
    double incoming_pitch = 0.0;
};

struct IntervalTally {
    int harsh = 0;
    int second_or_seventh = 0;
    int at_or_above = 0;
    int off_allowed = 0;
    int off_chord = 0;
    int wide_leaps = 0;
    int octave_leaps = 0;
    bool operator==(const IntervalTally&) const = default;
};

// The lowest pitch below a melody m: a low melody lets the voice reach L, a middle one keeps it at
// 37 or 39 and up.
double gospel_below_floor(const GospelBelowLimits& limits, double melody);
double gospel_below_note_cost(const GospelBelowLimits& limits, double x, const BelowNotePlan& plan);
double gospel_below_motion_cost(double a, double b, double ma, double mb);
IntervalTally below_interval_tally(const std::vector<double>& pitches, const std::vector<BelowNotePlan>& plans,
                                   const std::optional<std::vector<double>>& allowed);

}  // namespace cantor::engine

// The one-voice-above interval family: the single added voice above the melody moves in thirds
// over it ("simple-harmony-3rds") or in sixths ("simple-harmony-6ths"). The chord look-up and the window candidates are shared by the
// family's halves.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct IntervalSingleAboveParams {
    double crossing_floor = 40.0;  // the lowest pitch the voice may cross down to
};

void output_adapter_interval_single_above_family(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

namespace interval_above {

// A pitch fits over melody pitch m when floor <= x, m < x <= top and pc(x) is in the scale set
// (when there is one).
struct RegisterWindow {
    double floor = 40.0;
    double top = 100.0;
    std::optional<std::vector<double>> scale;
};

bool fits_register_window(double x, double melody, const RegisterWindow& window);

// m + o for each offset, in offset order, that fits the window over m.
std::vector<double> offset_candidates_in_window(const std::vector<double>& offsets, double melody,
                                                const RegisterWindow& window);

// The chord that governs note `index` at `time`: with `prefer_per_slot`, a present non-empty
// per-slot entry as it stands; otherwise the last readable chord slot in list order that starts
// no later than 0.01 beat after `time` (a known numeral as its triad over the tonic, else its
// pitches' classes). Absent when none is readable.
std::optional<std::vector<double>> slot_chord_pitch_classes(const std::vector<SlotRecord>& chords,
                                                            const OptionalPitchClassLists* per_slot,
                                                            std::optional<double> tonic, bool prefer_per_slot,
                                                            std::size_t index, double time);

// Leap cost of the thirds-above line: cheap within a sixth, dear from a ninth, prohibitive from an
// octave (an exact octave dearer still).
double thirds_leap_cost(double a, double b);

// Re-voices the first voice in thirds over the melody (melody not empty).
void revoice_thirds_above(std::vector<Voice>& voices, const std::vector<Note>& melody,
                          const std::vector<SlotRecord>& chords, const OptionalPitchClassLists* per_slot,
                          std::optional<double> tonic, const std::vector<double>* scale, double crossing_floor,
                          double upper_limit);

// Re-voices the first voice in sixths over the melody (melody not empty). `fifth_rescue` is the
// engine switch that lets the wide-sixths contract rescue a note with a fifth.
void revoice_sixths_above(std::vector<Voice>& voices, const std::vector<Note>& melody,
                          const std::vector<SlotRecord>& chords, const OptionalPitchClassLists* per_slot,
                          std::optional<double> tonic, const std::vector<double>* scale, double crossing_floor,
                          double upper_limit, bool fifth_rescue);

}  // namespace interval_above

}  // namespace cantor::engine

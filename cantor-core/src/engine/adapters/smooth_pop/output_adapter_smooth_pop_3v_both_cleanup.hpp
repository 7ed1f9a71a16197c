// The clean-up of three "smooth-pop-chords" voices on both sides of the melody: one voice above
// it, two below. The chain calls it in its main block and again in the smooth-pop finalisation;
// it re-voices slots that break its voicing rules, smooths held voices and large leaps, releases a
// pedal bass and repairs coverage and the low register. Only note pitches change.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct SmoothPop3vBothParams {
    double upper_floor = 40.0;    // the floor of a voice that is not the bass
    double reference_top = 96.0;  // the high reference the ceilings over a high melody are read against
};

void output_adapter_smooth_pop_3v_both_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// (top, middle, bottom): the top voice above the melody, the other two below it.
using VoiceStack = std::array<double, 3>;

// What the costs and tests read of the run.
struct BothCleanupParams {
    std::optional<std::vector<double>> allowed;  // allowed pitch classes; absent: no limit
    double upper_floor = 40.0;
    double bottom_floor = 36.0;
};

double both_voice_floor(const BothCleanupParams& params, std::size_t role, double m);
// Lower is better; may be negative. `reference` prices the motion.
double both_stack_cost(const BothCleanupParams& params, const VoiceStack& s, const VoiceStack& reference, double m,
                       const std::vector<double>& tones, std::optional<double> root, double t);
bool both_stack_is_harsh(const VoiceStack& s, double m);
// Entries of the tones sounded by the stack, or by the melody when it sounds a chord tone.
std::size_t covered_chord_tone_count(const VoiceStack& s, double m, const std::vector<double>& tones);

double both_stack_motion_cost(const VoiceStack& a, const VoiceStack& b);
// Positive when the bottom holds under a melodic step of 1 to 3 while the upper voices or the
// root change.
double held_bass_step_cost(const VoiceStack& a, const VoiceStack& b, double ma, double mb, std::optional<double> ra,
                           std::optional<double> rb);
double bass_octave_leap_cost(const VoiceStack& a, const VoiceStack& b, double ma, double mb);

// The placement of pc(a) nearest b with lower <= x < upper (a tie goes to the higher one).
std::optional<double> place_pitch_class_near(const BothCleanupParams& params, double a, double b, double upper,
                                             double lower);

// Whether the bottom voice is a pedal under changing upper voices (one slot per note index).
bool pedal_bass_detection(const std::vector<VoiceStack>& stacks, const std::vector<double>& melody_pitches);

}  // namespace cantor::engine

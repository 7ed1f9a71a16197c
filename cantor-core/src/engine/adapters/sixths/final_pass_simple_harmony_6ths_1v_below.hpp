// The sixths final pass for one voice below the melody ("simple-harmony-6ths", side "below"): the
// voice re-chosen note by note onto an exact sixth under the melody (8 or 9 semitones, or that plus
// one or two octaves), then whole-line searches, leap windows and single-note repairs that remove
// octave leaps while every touched note stays an exact sixth. Also its costs, candidate lists, run
// scores and the greedy parallel-sixth repair.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/theory/voice_motion_cost.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct SimpleHarmony6ths1vBelowParams {
    double above_floor = 40.0;
};

void final_pass_simple_harmony_6ths_1v_below(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct SixthBelowSettings {
    std::vector<double> distances = {8, 9, 20, 21, 32, 33};
    std::vector<double> classes = {8, 9};
    double floor = 28.0;
    double ceiling = 84.0;  // the voice ceiling below the melody
    std::optional<std::vector<double>> scale;
    VoiceMotionCostParams motion;
};

bool is_sixth_distance(double d);
// Class 1, 11 or 6, or a second within 5 semitones.
bool is_harsh_against_melody(double c, double m);

// Always finite for finite inputs: the melody, ceiling and floor are penalties here.
double sixth_below_candidate_cost(const SixthBelowSettings& s, double p, double reference, double melody,
                                  const std::optional<std::vector<double>>& chord, bool relaxed);
double sixth_leap_cost(double a, double b);
// The exact sixths under m that can follow pv in parallel motion (empty when the melody holds).
std::vector<double> sixth_continuations(const SixthBelowSettings& s, double pv, double pm, double m);
// The exact sixths under m inside max(28, min(floor, m - 9)) .. the ceiling under m, nearest o first.
std::vector<double> sixth_below_candidates(const SixthBelowSettings& s, double o, double m);
// The note's own pitch first when it fits, then the sixths below, ranked; [o] when none.
std::vector<double> sixth_slot_candidates(const SixthBelowSettings& s, double o, double m);

// leaps, low notes, motion, rounded motion cost, drift; compared in that order.
using SixthRunScore = std::array<double, 5>;
struct SixthRunBoundary {
    double pitch = 0.0;
    double melody = 0.0;
};
SixthRunScore sixth_run_score(const VoiceMotionCostParams& weights, const std::vector<double>& pitches,
                              const std::vector<double>& melody, const std::vector<double>& initial);
SixthRunScore sixth_window_score(const VoiceMotionCostParams& weights, const std::vector<double>& pitches,
                                 const std::vector<double>& melody, const std::vector<double>& initial,
                                 const std::optional<SixthRunBoundary>& previous,
                                 const std::optional<SixthRunBoundary>& next);

// Wherever the melody moves, the voice follows in parallel sixths below when it does not already.
void sixth_below_greedy_repair(Voice& voice, std::size_t note_count, const std::vector<Note>& melody,
                               const SixthBelowSettings& s, const std::vector<SlotRecord>& chords,
                               std::optional<double> tonic);

}  // namespace cantor::engine

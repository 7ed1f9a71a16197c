// Three quartal voices, two above the melody (voice 0 the middle, voice 1 the top) and one under it
// (voice 2): the three pitches of every slot are re-chosen jointly over the whole piece, kept only
// when the line beats the current one clearly. Also the candidate filter and keys that this pass
// and the soft redistribution clean-up share. The chain runs it in its main block.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct Quartal3vAboveTransitionParams {
    double top_ceiling = 88.0;
    double middle_ceiling = 84.0;
    double other_floor = 40.0;
};

void output_adapter_quartal_3v_above_transition_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                        const AdapterContext& context);

// The gate both three-voice-above clean-ups share: the style, three voices, a melody, a side,
// chord slots and exactly two voices above the melody.
bool quartal_3v_above_cleanup_applies(std::size_t count, const AdapterContext& context);

// Keeps in place, in order, the candidates in [floor, ceiling] on the voice's side (under the
// melody with `below`; anywhere but on it with `both_sides`; else above) and in the scale.
std::size_t three_voice_candidate_filter(std::vector<double>& candidates, double floor, double ceiling, double melody,
                                         bool below, bool both_sides, const std::vector<double>* scale);

struct SoftRedistributionKeyInputs {
    double melody = 0.0;
    const std::vector<double>* chord = nullptr;
    bool below = false;
    std::optional<double> root, fifth;
    bool both_sides = false;
    const std::vector<double>* targets = nullptr;  // never empty
    double current = 0.0;
};
double soft_redistribution_candidate_cost(double x, const SoftRedistributionKeyInputs& in);

struct TransitionKeyInputs {
    double melody = 0.0;
    const std::vector<double>* targets = nullptr;  // never empty
    bool below = false;
    std::size_t voice = 0;
    double current = 0.0;
    std::optional<double> previous;
    const std::vector<double>* chord = nullptr;
    bool both_sides = false;
};
double transition_candidate_cost(double x, const TransitionKeyInputs& in);

// Chord entries (each occurrence counted) found among the voices' pitch classes.
std::size_t chord_coverage_count(const std::vector<double>& chord, const std::vector<double>& voice_classes);

// The bottom voice's floor under a low melody.
double quartal_3v_above_bottom_floor(double melody, double bottom_floor);

using QuartalTriple = std::array<double, 3>;  // middle, top, bottom

struct QuartalTransitionChord {
    std::optional<double> root, fifth;
    std::vector<double> tones;
};

// The pass's windows and scale, read from its context.
struct QuartalTransitionWindow {
    double other_floor = 40.0;
    double bottom_floor = 28.0;
    double below_ceiling = 84.0;
    double top_ceiling = 88.0;
    double middle_ceiling = 84.0;
    std::optional<std::vector<double>> scale;
};

// The melody targets (or the bottom voice's fixed gaps) and the chord-tone placements around the
// seeds that both three-voice-above candidate builders append; octaves from `lowest_octave` to +2.
void append_three_voice_targets(std::vector<double>& list, bool bottom, bool either_side, double melody, double x,
                                double ceiling, const std::vector<double>& targets, const std::vector<double>& seeds,
                                const QuartalTransitionChord& chord, double lowest_octave);

std::vector<double> quartal_transition_voice_candidates(const QuartalTransitionWindow& w, std::size_t voice, double x,
                                                        double melody, const QuartalTransitionChord& chord, bool fix,
                                                        std::optional<double> previous);
double quartal_transition_voicing_cost(const QuartalTransitionWindow& w, const QuartalTriple& t,
                                       const QuartalTriple& current, double melody,
                                       const QuartalTransitionChord& chord, bool middle_fix, bool top_fix,
                                       double time);
double quartal_transition_motion_cost(const QuartalTriple& p, const QuartalTriple& q, double mp, double mc);

// A slot of the three voices as both three-voice-above clean-ups read it: the first voice's note
// start, the melody there, the chord symbol's reading and the voices' pitches now.
struct QuartalThreeAboveSlot {
    double time = 0.0;
    double melody = 0.0;
    QuartalTransitionChord chord;
    QuartalTriple current{};
};

// One slot a note, over the notes all three voices have.
std::vector<QuartalThreeAboveSlot> quartal_3v_above_slots(const std::vector<Voice>& voices, const AdapterContext& context);

}  // namespace cantor::engine

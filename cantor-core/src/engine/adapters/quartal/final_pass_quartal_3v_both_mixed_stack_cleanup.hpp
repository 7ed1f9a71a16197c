// Three quartal voices around the melody (voice 0 above, voices 1 and 2 below): single slots that
// clash or crowd are repaired first, then all slots are re-chosen jointly and kept only when the
// line beats the unchanged piece clearly. The chain runs it among its gated passes.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void final_pass_quartal_3v_both_mixed_stack_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                    const AdapterContext& context);

using MixedVoicing = std::array<double, 3>;  // top, middle, bottom

// What the candidate tests read of the clean-up's context.
struct MixedStackPitchTest {
    const AdapterContext* context = nullptr;
    std::optional<std::vector<double>> scale;  // reduced pitch classes; absent for no restriction
};

double mixed_stack_voice_floor(const MixedStackPitchTest& test, std::size_t voice, double melody);
bool mixed_stack_pitch_admissible(const MixedStackPitchTest& test, std::size_t voice, double x, double melody);

struct MixedStackFilterInputs {
    double floor = 0.0, ceiling = 0.0;
    bool below = false;
    double melody = 0.0;
    const std::vector<double>* scale = nullptr;
};
void mixed_stack_candidate_filter(std::vector<double>& candidates, const MixedStackFilterInputs& in);

struct MixedStackCostInputs {
    const std::vector<double>* chord = nullptr;
    std::size_t voice = 0;
    std::optional<double> root, fifth;
    bool below = false;
    double melody = 0.0;
    double current = 0.0;
};
double mixed_stack_candidate_cost(double x, const MixedStackCostInputs& in);

struct MixedStackChord {
    std::optional<double> root, fifth;
    std::vector<double> tones;
};

std::vector<double> mixed_stack_voice_candidates(const MixedStackPitchTest& test, std::size_t voice, double current,
                                                 double melody, const MixedStackChord& chord, bool below);
double mixed_stack_voicing_cost(const MixedStackPitchTest& test, const MixedVoicing& c, const MixedVoicing& reference,
                                double melody, const MixedStackChord& chord);
double mixed_stack_transition_cost(const MixedVoicing& a, double previous_melody, const MixedVoicing& b,
                                   double next_melody);

// mixed_stack_voicing_cost's terms for one slot, grouped by the pitches they read. For an ordered
// voicing (top over the melody over middle over bottom) the three voices' parts, the two pairs' and
// the missed chord tones sum to the cost up to rounding (the additions run in another order), so the
// searches bound a voicing from per-slot tables and score in full only those that may win.
class MixedStackParts {
public:
    MixedStackParts(const MixedStackPitchTest& test, const MixedVoicing& reference, double melody,
                    const MixedStackChord& chord);
    double voice(std::size_t v, double x) const;
    double upper(double top, double middle) const;
    double lower(double middle, double bottom) const;
    double rest(const MixedVoicing& voicing) const;  // 120 a chord tone no voice sounds

private:
    const MixedStackPitchTest& test_;
    const MixedVoicing& reference_;
    double melody_;
    const MixedStackChord& chord_;
    std::array<double, 3> floor_{};
};

// The repair of one slot: the cheapest voicing of the lists (top, middle, bottom) in list order,
// replacing only on a saving over a millionth, from `current` at `base`, its cost. Bounded, it
// scores in full only the voicings the parts cannot rule out; the choice is the same.
std::pair<MixedVoicing, double> mixed_stack_repair_voicing(const MixedStackPitchTest& test,
                                                           const std::array<std::vector<double>, 3>& lists,
                                                           const MixedVoicing& current, double base, double melody,
                                                           const MixedStackChord& chord, bool bounded);

// The line search's voicings of one slot, at most 20, cheapest first (costs within a millionth
// fall back to the nearer voicing to `current`), `current` first among the listed. Bounded, and
// every pitch a whole number (so costs are multiples of 0.05 and near-equal means equal), it
// skips the voicings the parts show cannot enter; the list is the same.
std::vector<MixedVoicing> mixed_stack_ranked_voicings(const MixedStackPitchTest& test,
                                                      const std::array<std::vector<double>, 3>& lists,
                                                      const MixedVoicing& current, double melody,
                                                      const MixedStackChord& chord, bool bounded);

}  // namespace cantor::engine

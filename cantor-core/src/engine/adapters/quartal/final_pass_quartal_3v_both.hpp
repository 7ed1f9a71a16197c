// The last stage of three quartal voices around the melody (voice 0 above it, voices 1 and 2 below,
// voice 1 over voice 2): ranked three-note stacks per slot, a sequence choice when the current
// stacks leap an octave, then a repair of wide leaps in the two lower voices.
// The chain calls it after its main block.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct Quartal3vBothParams {
    double other_floor = 40.0;   // the floor of the voices over the bottom one
    double top_ceiling = 96.0;
};

void final_pass_quartal_3v_both(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// Top, middle and bottom pitch.
using QuartalStack = std::array<double, 3>;

// The pass's leap curve: 0.8 per semitone below 10, steep from 10 and steeper from 12.
const LeapCostTable& quartal_3v_motion_weights();

struct QuartalStackChord {
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> tones;
};

// The scale filter: on when the context carries scale pitch classes (reduced to 0..11).
struct QuartalScaleFilter {
    bool on = false;
    std::vector<double> classes;
};

// +infinity unless top > melody > middle > bottom.
double quartal_3v_both_voicing_cost(const QuartalScaleFilter& scale, const QuartalStack& candidate,
                                    const QuartalStack& reference, double melody, const QuartalStackChord& chord,
                                    double time);
double quartal_3v_both_transition_cost(const LeapCostTable& curve, const QuartalStack& from, const QuartalStack& to);

// quartal_3v_both_voicing_cost's terms for one slot, grouped by the pitches they read. For an
// ordered stack the three voices' parts, the two pairs' and the rest (chord tones covered, the
// scale) sum to the cost up to rounding, so the stack search bounds a stack from per-slot tables.
class QuartalStackParts {
public:
    QuartalStackParts(const QuartalScaleFilter& scale, const QuartalStack& reference, double melody,
                      const QuartalStackChord& chord, double time);
    double voice(std::size_t v, double x) const;
    double upper(double top, double middle) const;
    double lower(double middle, double bottom) const;
    double rest(const QuartalStack& stack) const;  // at least zero

private:
    const QuartalScaleFilter& scale_;
    const QuartalStack& reference_;
    double melody_;
    const QuartalStackChord& chord_;
    bool strong_ = false;
};

// One slot's stacks from the voices' lists: the 24 cheapest in list order (the earlier of equal
// costs first), then `current` unless among them. Bounded, and no list holding a fraction of a
// semitone, it scores in full only the stacks the parts cannot rule out; the list is the same.
std::vector<QuartalStack> quartal_3v_both_ranked_stacks(const QuartalScaleFilter& scale,
                                                        const std::array<std::vector<double>, 3>& lists,
                                                        const QuartalStack& current, double melody,
                                                        const QuartalStackChord& chord, double time, bool bounded);

// What the voice-candidate builder reads of the pass: windows, scale and curve.
struct QuartalVoiceWindow {
    const AdapterContext* context = nullptr;
    QuartalScaleFilter scale;
    double bottom_floor = 28.0;
    double other_floor = 40.0;
    double top_ceiling = 96.0;
};

// 1 to 16 pitches for one voice, best first.
std::vector<double> quartal_3v_both_voice_candidates(const QuartalVoiceWindow& window, std::size_t voice,
                                                     double current, double melody, const QuartalStackChord& chord,
                                                     std::optional<double> anchor,
                                                     std::optional<double> previous_melody);

}  // namespace cantor::engine

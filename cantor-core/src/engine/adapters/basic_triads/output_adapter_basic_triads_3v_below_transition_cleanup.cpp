// Three basic-triads voices below the melody: when a voice leaps an octave between slots or two
// voices crowd each other low down, the passage is re-voiced at once; every slot then ends strictly
// descending under the melody.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"

#include <algorithm>
#include <string>

#include "engine/adapters/basic_triads/three_voice_below_transition.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

void output_adapter_basic_triads_3v_below_transition_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                             const AdapterContext& context) {
    if (context.style != StyleId::BasicTriads) return;
    if (context.side_kind != Side::Below || count != 3 || voices.size() < 3) return;
    if (!context.melody || context.melody->empty() || !context.records || context.records->empty()) return;
    if (!context.bounds) return;

    three_voice_below::TriadBelowRegister reg;
    const auto& params = context.params_as<BasicTriads3vBelowTransitionParams>();
    reg.bass_floor = params.bass_floor;
    reg.upper_floor = params.upper_floor;
    reg.below_ceiling = ceiling_for_side(*context.bounds, Side::Below);
    if (context.scale && !context.scale->empty()) reg.scale = distinct_pitch_classes(*context.scale);
    const double tonic = context.tonic.value_or(0.0);

    const auto slots = three_voice_below::build_below_transition_slots(voices, context, reg, tonic);
    if (three_voice_below::transitions_need_revoicing(slots))
        three_voice_below::below_transition_sequence_pass(voices, slots, reg.scale);
    three_voice_below::descending_clamp_pass(voices, slots.size(), *context.melody);
}

}  // namespace cantor::engine

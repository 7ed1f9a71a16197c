// The single basic-triads voice below the melody: the whole line re-voiced at once when that is
// clearly better, then notes pulled up under a very high melody, put back on the root or fifth,
// and lifted over the register floor.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_below_cleanup.hpp"

#include <string>

#include "engine/adapters/basic_triads/one_voice_below_passes.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

void output_adapter_basic_triads_1v_below_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    if (context.style != StyleId::BasicTriads) return;
    if (context.side_kind != Side::Below || count != 1) return;
    if (!context.melody || context.melody->empty() || voices.empty() || !context.bounds) return;
    Voice& voice = voices[0];
    if (voice.notes.empty()) return;

    one_voice_below::OneVoiceBelowRegister reg;
    reg.context_floor = context.params_as<BasicTriads1vBelowParams>().floor;
    reg.below_ceiling = ceiling_for_side(*context.bounds, Side::Below);
    reg.above_ceiling = ceiling_for_side(*context.bounds, Side::Above);
    if (context.scale && !context.scale->empty()) reg.allowed = distinct_pitch_classes(*context.scale);
    const double tonic = context.tonic.value_or(0.0);

    if (!one_voice_below::below_path_pass(voice, context, reg, tonic)) return;
    one_voice_below::high_melody_pull_up_pass(voice, context, reg, tonic);
    one_voice_below::chord_tone_repair_pass(voice, context, reg, tonic);
    one_voice_below::floor_lift_pass(voice, context, reg, tonic);
}

}  // namespace cantor::engine

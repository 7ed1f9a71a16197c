// Three basic-triads voices laid out as two upper voices above the melody and a bass below it (the
// layout the user interface asks for with an upper voice count of two): the passage is re-voiced
// as a whole, then octave leaps and standing voices are repaired slot by slot.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/adapters/basic_triads/redistributed_stack_costs.hpp"
#include "engine/adapters/basic_triads/redistributed_stack_repairs.hpp"
#include "engine/adapters/basic_triads/redistributed_stack_sequence.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

// Whether the request's upper voice count (or the side's default) asks for two voices above.
bool asks_for_two_above(Side side, std::optional<double> upper_voice_count) {
    double count = 0.0;
    if (side == Side::Both) count = 1.0;
    else if (side == Side::Above) count = 3.0;
    else return false;
    if (upper_voice_count) count = *upper_voice_count;
    // A NaN count asks for nothing; clamping it would hide that.
    if (std::isnan(count)) return false;
    return std::clamp(count, 0.0, 3.0) == 2.0;
}

}  // namespace

void output_adapter_basic_triads_3v_above_redistributed_family(std::vector<Voice>& voices, std::size_t count,
                                                               const AdapterContext& context) {
    using namespace redistributed;
    if (!context.melody || context.melody->empty() || context.style != StyleId::BasicTriads) return;
    if (count != 3 || voices.size() < 3 || !context.labels || context.labels->empty()) return;
    if (!asks_for_two_above(context.side_kind, context.above_voice_count)) return;

    RedistributedWork work;
    work.tonic = context.tonic.value_or(0.0);
    if (context.bounds) {
        work.above_ceiling = context.bounds->above_ceiling;
        work.below_ceiling = context.bounds->below_ceiling;
        work.bass_voice_index = context.bounds->bass_voice_index;
        work.bass_floor = context.bounds->bass_floor;
    }
    if (context.pivot) work.bass_voice_index = *context.pivot;
    if (context.lower) work.bass_floor = *context.lower;
    work.upper_floor = context.params_as<BasicTriads3vAboveRedistributedParams>().upper_floor;
    if (context.scale && !context.scale->empty()) work.scale_pitch_classes = pitch_classes(*context.scale);
    frame_slots(work, voices, *context.melody, *context.labels);

    const std::vector<RedistributedSlot> records = collect_slot_stack_candidates(voices, work);
    optimise_stack_sequence(voices, work, records);
    repair_upper_octave_leaps(voices, work);
    repair_leap_stacks(voices, work);
    vary_repeated_voices(voices, work);
}

}  // namespace cantor::engine

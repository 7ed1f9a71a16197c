/*
 * Repairs three-voice smooth pop chords that have two voices above the melody and one below,
 * treating the sequence as a whole. It first checks that the request has this layout, then fills
 * one run record with the voices, melody, chords, scale and pitch limits, and hands that record to
 * a fixed series of repair steps. Any failed check returns with the voices unchanged.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_run.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

void output_adapter_smooth_pop_3v_above_sequence_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                         const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SmoothPopChords) return;
    if (count != 3 || voices.size() < 3 || !context.bounds) return;
    const Side side = context.side_kind;
    const bool split =
        side == Side::Above || (side == Side::Both && context.above_voice_count && *context.above_voice_count == 2.0);
    if (!split) return;

    // Two voices above the melody and exactly one below it.
    std::vector<std::size_t> upper, lower;
    for (std::size_t i = 0; i < 3; ++i) {
        if (voice_is_below(*context.bounds, static_cast<double>(i))) {
            lower.push_back(i);
        } else {
            upper.push_back(i);
        }
    }
    // The side setting alone does not settle the layout: even a request for voices above passes
    // only if the bounds place exactly one voice below.
    if (upper.size() != 2 || lower.size() != 1) return;
    const std::size_t slots =
        std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    if (slots == 0) return;

    const std::vector<ChordEvent> events = chord_events_of_records(context.records);
    const ChordEventIndex chords(events);
    SequenceRun run{voices, upper[0], upper[1], lower[0], *context.melody, chords, 0.0, std::nullopt};
    run.tonic = context.tonic.value_or(0.0);
    // Without a scale the allowed classes stay unset, not empty.
    if (context.scale && !context.scale->empty()) run.allowed = pitch_classes(*context.scale);
    run.above_bound = ceiling_if_below(*context.bounds, false);
    run.below_bound = ceiling_if_below(*context.bounds, true);
    run.bass_floor = context.lower.value_or(context.bounds->bass_floor);
    const auto& params = context.params_as<SmoothPop3vAboveSequenceParams>();
    run.voice_floor = params.voice_floor;
    run.reference_top = params.reference_top;
    run.slots = slots;

    // The order matters: each step works on the voices as the steps before it left them, with the
    // broad revoicing first and the narrower repairs after it.
    whole_sequence_revoicing(run);
    inner_chord_tone_repair(run);
    top_melody_clash_repair(run);
    pair_leap_smoothing(run, StackRole::kInner);
    pair_leap_smoothing(run, StackRole::kTop);
    held_top_pair_revoicing(run);
    high_top_run_breaking(run);
    strong_beat_top_coverage(run);
    held_bottom_repick(run);
    doubled_root_bottom_revoicing(run);
    bottom_melody_clash_repair(run);
    top_ceiling_pair_repair(run);
    inner_chord_clash_repair(run);
    missing_tone_and_bottom_octave_repair(run);
}

}  // namespace cantor::engine

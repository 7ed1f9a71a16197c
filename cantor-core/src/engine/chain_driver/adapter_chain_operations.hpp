// The set of operations the output adapter chain calls, as one table of function pointers. The
// engine's table binds the real passes; tests bind recorders to check the chain's step traces.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/adapters/interval_families/interval_family_export_validation.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"

namespace cantor::engine {

// Every pass of the uniform form (voices, count, context), by name.
#define CANTOR_ADAPTER_CHAIN_PASSES(X) \
    X(close_3v_above_melody_clash_pass) \
    X(close_3v_above_melody_nudge_pass) \
    X(close_3v_above_missing_third_pass) \
    X(close_3v_above_stack_pass) \
    X(close_3v_above_step_pass) \
    X(close_chord_revoice_pick) \
    X(counterpoint_1v_below_answer_reuse_cleanup) \
    X(counterpoint_2v_above_upper_answer_variation_cleanup) \
    X(counterpoint_below_note_rescoring) \
    X(early_register_normalization) \
    X(final_pass_close_harmony_3v_both) \
    X(final_pass_open_harmony_3rds_2v_both) \
    X(final_pass_quartal_2v_both) \
    X(final_pass_quartal_3v_above_open_stack) \
    X(final_pass_quartal_3v_above_stack_cleanup) \
    X(final_pass_quartal_3v_both) \
    X(final_pass_quartal_3v_both_mixed_stack_cleanup) \
    X(final_pass_simple_harmony_3rds_2v_above) \
    X(final_pass_simple_harmony_3rds_2v_below) \
    X(final_pass_simple_harmony_3rds_2v_both) \
    X(final_pass_simple_harmony_6ths_1v_below) \
    X(final_pass_simple_harmony_6ths_2v_above) \
    X(final_pass_simple_harmony_6ths_2v_below) \
    X(final_pass_simple_harmony_6ths_2v_both) \
    X(final_pass_smooth_pop_below_stack_normalization) \
    X(final_pass_smooth_pop_upper_m2_cleanup) \
    X(full_chords_third_clash_repair) \
    X(gospel_above_side_restore_pass) \
    X(gospel_low_melody_spread_pass) \
    X(gospel_low_voice_floor_pass) \
    X(gospel_seventh_colour_pass) \
    X(joint_voicing) \
    X(output_adapter_augmented_vertical_soften) \
    X(output_adapter_basic_triads_1v_above_transition_cleanup) \
    X(output_adapter_basic_triads_1v_below_cleanup) \
    X(output_adapter_basic_triads_1v_below_out_of_range_rescue) \
    X(output_adapter_basic_triads_2v_above_cleanup) \
    X(output_adapter_basic_triads_2v_below_cleanup) \
    X(output_adapter_basic_triads_2v_below_harshness_rescue) \
    X(output_adapter_basic_triads_2v_both_cleanup) \
    X(output_adapter_basic_triads_3v_above_cleanup) \
    X(output_adapter_basic_triads_3v_above_cliff_replay) \
    X(output_adapter_basic_triads_3v_above_redistributed_family) \
    X(output_adapter_basic_triads_3v_below_stack_cleanup) \
    X(output_adapter_basic_triads_3v_below_transition_cleanup) \
    X(output_adapter_basic_triads_3v_both_cleanup) \
    X(output_adapter_basic_triads_3v_coverage_cleanup) \
    X(output_adapter_basic_triads_bass_deshadow) \
    X(output_adapter_basic_triads_final_machine_clear_rescue) \
    X(output_adapter_below_hotspot_guard) \
    X(output_adapter_below_register_continuity) \
    X(output_adapter_below_stack_polish) \
    X(output_adapter_basic_triads_1v_above_cleanup) \
    X(output_adapter_chord_tone_rebalance) \
    X(output_adapter_classic_harmony_3rds_late_truth_pass) \
    X(output_adapter_close_harmony_1v_above_transition_cleanup) \
    X(output_adapter_close_harmony_1v_below_cleanup) \
    X(output_adapter_close_harmony_2v_above_cleanup) \
    X(output_adapter_close_harmony_2v_below_cleanup) \
    X(output_adapter_close_harmony_2v_both_cleanup) \
    X(output_adapter_close_harmony_3v_above) \
    X(output_adapter_close_harmony_3v_below_cleanup) \
    X(output_adapter_close_harmony_3v_both_cleanup) \
    X(output_adapter_close_harmony_3v_both_machine_clear_rescue) \
    X(output_adapter_close_harmony_chord_revoice) \
    X(output_adapter_closeness_register_shift) \
    X(output_adapter_counterpoint_1v_below_chord_identity_cleanup) \
    X(output_adapter_early_semitone_smoothing) \
    X(output_adapter_final_range_floor_guard) \
    X(output_adapter_final_same_side_voice_order) \
    X(output_adapter_four_part_satb_held_run_flattener) \
    X(output_adapter_four_part_satb_integrity) \
    X(output_adapter_four_part_satb_tenor_split_anchored_lower_rescue) \
    X(output_adapter_full_chords_chord_tone_integrity) \
    X(output_adapter_gospel_1v_above_transition_cleanup) \
    X(output_adapter_gospel_1v_below_transition_cleanup) \
    X(output_adapter_gospel_3v_both_cleanup) \
    X(output_adapter_gospel_nct_density_cleanup) \
    X(output_adapter_interval_single_above_family) \
    X(output_adapter_interval_single_below_family) \
    X(output_adapter_parallel_perfect_repair) \
    X(output_adapter_pedal_bass_below_family) \
    X(output_adapter_placement_guard) \
    X(output_adapter_power_chords_2v_above_cleanup) \
    X(output_adapter_power_chords_2v_both_cleanup) \
    X(output_adapter_power_chords_below_family) \
    X(output_adapter_power_chords_single_above_cleanup) \
    X(output_adapter_quartal_1v_above_cleanup) \
    X(output_adapter_quartal_2v_above_cleanup) \
    X(output_adapter_quartal_2v_below_cleanup) \
    X(output_adapter_quartal_2v_below_machine_clear) \
    X(final_pass_quartal_2v_both_mild_smoothing) \
    X(output_adapter_quartal_2v_both_cleanup) \
    X(output_adapter_quartal_3v_above_soft_redistribution_cleanup) \
    X(output_adapter_quartal_3v_above_transition_cleanup) \
    X(output_adapter_quartal_extreme_top_3v_fallback) \
    X(output_adapter_close_harmony_single_above_cleanup) \
    X(output_adapter_power_chords_scale_repair) \
    X(output_adapter_smooth_pop_3v_above_sequence_cleanup) \
    X(output_adapter_smooth_pop_3v_below_finalization) \
    X(output_adapter_smooth_pop_3v_both_cleanup) \
    X(output_adapter_smooth_pop_common_tone_retention) \
    X(output_adapter_smooth_pop_pair_above_cleanup) \
    X(output_adapter_smooth_pop_pair_above_transition) \
    X(output_adapter_single_below_severe_cleanup) \
    X(output_adapter_smooth_pop_single_above_transition) \
    X(output_adapter_smooth_pop_single_below_transition) \
    X(output_adapter_vertical_clash_cleanup) \
    X(output_adapter_smooth_pop_split_3v_above_geometry) \
    X(output_adapter_smooth_pop_split_stack_revoice) \
    X(output_adapter_smooth_pop_three_voice_polish) \
    X(output_adapter_smooth_pop_three_voice_stack) \
    X(output_adapter_strict_interval_identity_lock) \
    X(output_adapter_voicing_compaction) \
    X(power_below_register_pass) \
    X(quartal_extreme_top_plan) \
    X(quartal_style_adapter) \
    X(output_adapter_same_side_density_cleanup) \
    X(output_adapter_melody_clash_guard) \
    X(smooth_pop_3v_below_second_pass)

// Passes whose form differs.
using OrderVoicesFn = std::vector<Voice> (*)(std::vector<Voice> voices, const AdapterContext& context);
using NormalizeVoicesFn = std::vector<Voice> (*)(const std::vector<Voice>& voices, std::size_t count,
                                                 const AdapterContext& context);
using ComposeCounterMelodyFn = std::vector<Note> (*)(const std::vector<Voice>& voices, std::size_t count,
                                                     const AdapterContext& context);
using ExportValidationFn = std::optional<ExportValidationReport> (*)(const ExportValidationInput& input);
using ValidationReopenFn = std::optional<ExportValidationReport> (*)(std::vector<Voice>& voices, std::size_t count,
                                                                     const AdapterContext& context,
                                                                     const ExportValidationReport& report);
using SemitoneGateFn = std::vector<ClashPair> (*)(const std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context);

// Holds plain function pointers, so an entry can carry no state: a function or a lambda without
// captures fits, and a recorder has to keep its trace outside the table. The table owns nothing,
// and copying it copies only addresses. Every entry starts as null, and calling a null pointer is
// undefined behaviour, so whoever fills a table must bind each entry that the run can reach.
struct AdapterOperations {
// Turns each listed name into one member spelled exactly like the pass, so a name added to the
// list gains its slot here without a second edit. A name listed twice fails to compile as a
// duplicate member. The semicolon belongs to this macro because the list separates its items only
// with spaces.
#define CANTOR_ADAPTER_CHAIN_FIELD(name) AdapterFn name = nullptr;
    // Members are declared in list order and all share one pointer type. Filling the table by
    // position would therefore depend on that order, and two swapped names would still compile
    // while each slot held the other's pass. Binding by member name stays correct when the list is
    // reordered. The order here schedules nothing by itself.
    CANTOR_ADAPTER_CHAIN_PASSES(CANTOR_ADAPTER_CHAIN_FIELD)
#undef CANTOR_ADAPTER_CHAIN_FIELD
    OrderVoicesFn order_voices_by_side = nullptr;
    // Reads the voices through a const reference and returns a new vector, so a caller that drops
    // the result keeps its voices as they were. It also takes the voice count, which the ordering
    // entry above does without; that is why the two need separate pointer types although both
    // return voices.
    NormalizeVoicesFn output_adapter_voice_order_normalization = nullptr;
    // Returns notes rather than voices, so the result cannot be passed straight on as the input of
    // the next pass: the caller has to place the line in a voice itself. The voices given are
    // const and stay unchanged by the call.
    ComposeCounterMelodyFn compose_counter_melody = nullptr;
    // Takes one input record instead of the voices, count and context, so the caller must assemble
    // that record first. The result is optional and has to be tested before it is read; a report
    // that is present is also what the reopen entry below needs as its last argument.
    ExportValidationFn interval_family_export_validation = nullptr;
    // Takes the voices by mutable reference, so edits land directly in the caller's vector while
    // the return value carries only a report. It requires an existing report, which means
    // validation has to run first and yield a value. Once this has run, the earlier report may
    // describe voices that have since changed; the optional returned here is the one that belongs
    // to the call.
    ValidationReopenFn output_adapter_interval_family_export_validation_reopen = nullptr;
    // Inspects the voices without being able to change them and returns the clashing pairs as a
    // list, so any repair or rejection is up to the caller. An empty vector is the result without
    // pairs; there is no separate status to test, unlike the optional reports of the two
    // validation entries.
    SemitoneGateFn output_adapter_smooth_pop_final_semitone_gate = nullptr;
};

// The engine's own passes.
const AdapterOperations& engine_adapter_operations();

}  // namespace cantor::engine

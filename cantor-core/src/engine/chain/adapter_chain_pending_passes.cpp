// Neutral definitions of the passes whose style subsystems are not built yet. Each leaves the
// voices as they are (or gives the neutral value). A subsystem that builds one of these passes
// deletes its line here and defines it in its own module; the driver never changes for it.
#include "engine/chain/counterpoint_below_note_rescoring.hpp"
#include "engine/adapters/close_harmony/final_pass_close_harmony_3v_both.hpp"
#include "engine/adapters/quartal/final_pass_quartal_2v_both.hpp"
#include "engine/adapters/quartal/final_pass_quartal_3v_above_open_stack.hpp"
#include "engine/adapters/quartal/final_pass_quartal_3v_above_stack_cleanup.hpp"
#include "engine/adapters/quartal/final_pass_quartal_3v_both.hpp"
#include "engine/adapters/quartal/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"
#include "engine/adapters/gospel/final_pass_open_harmony_3rds_2v_both.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_below.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_1v_below.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_above.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_below.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_both.hpp"
#include "engine/adapters/smooth_pop/final_pass_smooth_pop_below_stack_normalization.hpp"
#include "engine/adapters/smooth_pop/final_pass_smooth_pop_upper_m2_cleanup.hpp"
#include "engine/chain/full_chords_third_clash_repair.hpp"
#include "engine/search/joint_voicing_adapter.hpp"
#include "engine/adapters/cross_style/output_adapter_augmented_vertical_soften.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_above_transition_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_below_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_below_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_cliff_replay.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_coverage_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_final_machine_clear_rescue.hpp"
#include "engine/adapters/cross_style/output_adapter_below_hotspot_guard.hpp"
#include "engine/adapters/cross_style/output_adapter_below_register_continuity.hpp"
#include "engine/adapters/cross_style/output_adapter_below_stack_polish.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_1v_above_transition_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_1v_below_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_above_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_below_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_above.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_below_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_both_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_both_machine_clear_rescue.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_chord_revoice.hpp"
#include "engine/adapters/cross_style/output_adapter_closeness_register_shift.hpp"
#include "engine/chain/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"
#include "engine/chain/output_adapter_early_normalization.hpp"
#include "engine/adapters/cross_style/output_adapter_early_semitone_smoothing.hpp"
#include "engine/adapters/cross_style/output_adapter_final_range_floor_guard.hpp"
#include "engine/adapters/cross_style/output_adapter_final_same_side_voice_order.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_held_run_flattener.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_tenor_split_anchored_lower_rescue.hpp"
#include "engine/adapters/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_single_above_family.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_single_below_family.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_1v_above_transition_cleanup.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_3v_both_cleanup.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_nct_density_cleanup.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_register_band.hpp"
#include "engine/adapters/cross_style/output_adapter_parallel_perfect_repair.hpp"
#include "engine/adapters/cross_style/output_adapter_placement_guard.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_1v_above_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_2v_above_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_2v_below_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_2v_below_machine_clear.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_2v_both_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_extreme_top_3v_fallback.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_2v_above_cleanup.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_2v_both_cleanup.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_below_family.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_single_above_cleanup.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_cleanup.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_common_tone_retention.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_pair_above_transition.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_single_above_transition.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_single_below_transition.hpp"
#include "engine/chain/output_adapter_smooth_pop_split_3v_above_geometry.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_three_voice_polish.hpp"
#include "engine/adapters/cross_style/output_adapter_voicing_compaction.hpp"
#include "engine/chain/quartal_repeated_note_breaker.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation_reopen.hpp"
#include "engine/adapters/cross_style/output_adapter_voice_ordering.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"
#include "engine/adapters/cross_style/output_adapter_voice_order_normalization.hpp"

namespace cantor::engine {

// An empty body is the neutral result: the voices arrive by non-const reference and are changed in
// place, so touching nothing hands the caller back the same vector with the same notes in the same
// order. The three parameter types match AdapterFn, so the function can be used wherever that
// pointer type is expected. A definition with other parameter types would be a separate overload,
// not this function.
void close_chord_revoice_pick(std::vector<Voice>&, std::size_t, const AdapterContext&) {}
// The parameters stay unnamed because nothing reads them, which also keeps unused-parameter
// warnings quiet. Since the count is never used as an index, an empty voice list or a count larger
// than the list has no effect here. A body that indexes voices by the count has to check it
// against the size of the vector first.
void output_adapter_basic_triads_1v_below_cleanup(std::vector<Voice>&, std::size_t, const AdapterContext&) {}
// Because the context is not read, params_as never runs here, and a row that hands over another
// pass's parameter struct goes unnoticed. Once a body calls params_as, such a mismatch becomes a
// std::logic_error that names the step and the operation, while a row without parameters gets the
// defaults of the requested struct.
void output_adapter_basic_triads_3v_above_redistributed_family(std::vector<Voice>&, std::size_t, const AdapterContext&) {}
// The function has external linkage, so the program may hold just one definition of it. Defining
// it in another module while this line still stands normally ends in a duplicate symbol error at
// link time, and deleting the line before another definition exists leaves its callers unresolved.
// The two edits belong in the same change.
void output_adapter_basic_triads_3v_below_transition_cleanup(std::vector<Voice>&, std::size_t, const AdapterContext&) {}
// A body that takes this place must test context pointers such as melody, scale and bounds for
// null before using them, since a row may leave them absent. It must also copy whatever it wants
// to keep after returning, because the pointers are borrowed.
void output_adapter_close_harmony_1v_above_transition_cleanup(std::vector<Voice>&, std::size_t, const AdapterContext&) {}
// With no state read or written, this pass gives the same result wherever it stands in the chain
// and however often it runs. That freedom ends as soon as a body changes pitches: whatever runs
// next on the same vector then sees the changed notes, so its position starts to matter.
void output_adapter_close_harmony_1v_below_cleanup(std::vector<Voice>&, std::size_t, const AdapterContext&) {}
// This pass and close_chord_revoice_pick are two independent functions and neither calls the
// other. Giving one of them a body therefore leaves the other neutral until it is replaced as
// well.
void output_adapter_close_harmony_chord_revoice(std::vector<Voice>&, std::size_t, const AdapterContext&) {}


// This pass returns a value and takes an existing report as a fourth argument, so it does not fit
// AdapterFn and has to be called by its own signature. The voices are again a non-const reference,
// which lets a body change them as well as report on them; the incoming report is const and can
// only be read.
std::optional<ExportValidationReport> output_adapter_interval_family_export_validation_reopen(
    std::vector<Voice>&, std::size_t, const AdapterContext&, const ExportValidationReport&) {
    // An empty optional is not the same as an empty report: it says that no new report was made,
    // and a caller must test for it before dereferencing. Returning a default-constructed
    // ExportValidationReport instead would make has_value() true and pass for a real result.
    return std::nullopt;
}


}  // namespace cantor::engine

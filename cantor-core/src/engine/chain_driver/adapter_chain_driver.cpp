// The chain is written as straight code that follows its step tables: each step tests its gate
// against the driver's values, builds the context its row lists and calls one operation. Step ids
// travel in the context so that a recording set of operations can check the trace.
#include "engine/chain_driver/adapter_chain_driver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "engine/adapters/shared/adapter_machine_clear_stages.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/chain_driver/chord_labels_by_position.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_2v_above_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_above_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_above_transition_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_below_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_below_out_of_range_rescue.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_below_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_below_harshness_rescue.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_cliff_replay.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_final_machine_clear_rescue.hpp"
#include "engine/adapters/basic_triads/output_adapter_chord_tone_rebalance.hpp"
#include "engine/adapters/basic_triads/three_voice_both_sequences.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_2v_both_cleanup.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_single_above_cleanup.hpp"
#include "engine/adapters/bass/output_adapter_pedal_bass_below_family.hpp"
#include "engine/adapters/close_harmony/final_pass_close_harmony_3v_both.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_1v_above_transition_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_1v_below_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_above_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_below_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_above.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_below_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_both_cleanup.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_chord_revoice.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_single_above_cleanup.hpp"
#include "engine/adapters/cross_style/output_adapter_augmented_vertical_soften.hpp"
#include "engine/adapters/cross_style/output_adapter_below_hotspot_guard.hpp"
#include "engine/adapters/cross_style/output_adapter_below_stack_polish.hpp"
#include "engine/adapters/cross_style/output_adapter_early_normalization.hpp"
#include "engine/adapters/cross_style/output_adapter_early_semitone_smoothing.hpp"
#include "engine/adapters/cross_style/output_adapter_final_range_floor_guard.hpp"
#include "engine/adapters/cross_style/output_adapter_parallel_perfect_repair.hpp"
#include "engine/adapters/cross_style/output_adapter_placement_guard.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "engine/adapters/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"
#include "engine/adapters/open_harmony/final_pass_open_harmony_3rds_2v_both.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_1v_above_transition_cleanup.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"
#include "engine/adapters/gospel/gospel_voicing.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_3v_both_cleanup.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_nct_density_cleanup.hpp"
#include "engine/adapters/gospel/output_adapter_gospel_register_band.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation_reopen.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_single_above_family.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_single_below_family.hpp"
#include "engine/adapters/interval_families/output_adapter_strict_interval_identity_lock.hpp"
#include "engine/adapters/quartal/final_pass_quartal_2v_both.hpp"
#include "engine/adapters/quartal/final_pass_quartal_3v_both.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_1v_above_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_2v_below_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_extreme_top_3v_fallback.hpp"
#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/adapters/shared/output_adapter_melody_clash_guard.hpp"
#include "engine/adapters/shared/slot_revoicing_search.hpp"
#include "engine/adapters/shared/output_adapter_same_side_density_cleanup.hpp"
#include "engine/adapters/shared/output_adapter_vertical_clash_cleanup.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_1v_below.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_above.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_below.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_both.hpp"
#include "engine/adapters/smooth_pop/final_pass_smooth_pop_below_stack_normalization.hpp"
#include "engine/adapters/smooth_pop/final_pass_smooth_pop_upper_m2_cleanup.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_cleanup.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_both_cleanup.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_pair_above_transition.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_single_above_transition.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_split_3v_above_geometry.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_split_stack_revoice.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_three_voice_stack.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_three_voice_polish.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_below.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "engine/adapters/thirds/output_adapter_classic_harmony_3rds_late_truth_pass.hpp"
#include "engine/counterpoint/counter_melody_composer.hpp"
#include "engine/counterpoint/joint_voicing.hpp"
#include "engine/counterpoint/output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup.hpp"
#include "engine/adapters/interval_families/interval_family_export_validation.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// These strings live for the whole program because style_text, side_text and the L17 probe take
// their address rather than a copy. A local or temporary string passed in their place would leave
// a dangling pointer in the context.
const std::string kBasicTriads = "basic-triads";
const std::string kBelow = "below";
const std::string kAbove = "above";
const std::string kBoth = "both";
const std::string kNormal = "normal";
const std::string kCounterpoint = "counterpoint";

// One Chain holds the state of one run and is passed by reference through the stages. It mixes
// pointers into the caller's input with values owned here, so the input and the operations must
// outlive it. entry fills the basics, B16 fills meta, and shared_finalisation sets strict_lock and
// kept_slots for the steps that follow.
struct Chain {
    const AdapterRunInput& in;
    const AdapterOperations& ops;

    // The working voices that the operations rewrite in place. The gates read the size anew
    // through count() each time, so a step that changed the number of voices would also change
    // which later steps run.
    std::vector<Voice> voices;
    // Null when the input carries no style id. The gates test style_kind instead, which comes from
    // a separate input field, so they still work without the text.
    const std::string* style = nullptr;
    // Held by value because the text comes from one of two places, the traits table or the style
    // id itself. Ctx::family hands out its address, so it must not be reassigned while a context
    // is in use.
    std::optional<std::string> family;
    const std::string* side = nullptr;
    StyleId style_kind = StyleId::None;  // the three above, read once
    StyleId family_kind = StyleId::None;
    Side side_kind = Side::None;
    Side placement_kind = Side::None;
    const std::string* placement = nullptr;  // placement hint, else the side
    const std::vector<Note>* melody = nullptr;
    const std::vector<double>* scale = nullptr;
    std::optional<double> tonic;
    // Absent and zero are different cases. Absent counts as one in above_absent_or_one, but fails
    // above_at_least_two and has gates of its own, such as the one at Q10.
    std::optional<double> above;
    const std::string* role = nullptr;
    std::string spacing = kNormal;
    std::string closeness = kNormal;
    AdapterBounds bounds;
    bool octaves_fifths = false;
    bool octaves_fifths_above = false;
    // Both lists are projected from the same chord slots in entry and so hold equal labels. The
    // first feeds B3, the second feeds the vertical clash cleanups at B10, SF7, SF9 and S1.
    std::vector<SlotLabel> labels_first;
    std::vector<SlotLabel> labels_second;
    // Empty until B16, and it stays empty when the run has no melody notes or no chord slots. Ctx
    // then passes null pointers for it, and code that indexes it directly has to test it first.
    // The steps before B16 do not ask for it.
    ChordMetadata meta;
    // Set when the identity lock runs at SF3 and read in strict_lock_and_quartal, which repeats
    // the lock only for a run that had it there.
    bool strict_lock = false;
    // Filled in shared_finalisation just before SF4, then reused by SF6, K8 and L3. Moving any of
    // those steps ahead of that assignment would hand them an empty list.
    std::vector<SlotRecord> kept_slots;
    // T5 receives a pointer to this counter in its parameters, and run_adapter_chain copies the
    // value to the output once the tail is done.
    std::size_t parallel_repairs_across = 0;

    // Only binds the two references. No gate or context gives a meaningful answer until entry has
    // run on the object.
    Chain(const AdapterRunInput& input, const AdapterOperations& operations) : in(input), ops(operations) {}

    std::size_t count() const { return voices.size(); }
    bool style_is(StyleId id) const { return style_kind == id; }
    bool family_is(StyleId id) const { return family_kind == id; }
    bool side_is(Side s) const { return side_kind == s; }
    // False both for a missing melody and for an empty one. Steps that dereference the melody or
    // index its notes rely on this test, or on one that implies it.
    bool has_melody() const { return melody && !melody->empty(); }
    // True for an empty melody too, so a step gated by this one alone can be called with a list
    // that holds no notes.
    bool has_melody_list() const { return melody != nullptr; }
    bool has_slots() const { return !in.chord_slots.empty(); }
    // With three voices on both sides this selects the split of one voice above the melody, which
    // is also the reading of an absent count. A count of 0 meets neither this test nor
    // above_at_least_two, so steps gated by either of the two are skipped for it.
    bool above_absent_or_one() const { return !above || *above == 1.0; }
    bool above_at_least_two() const { return above && *above >= 2.0; }
    bool count_is(std::size_t n) const { return count() == n; }
    bool is_interval_style() const { return style_traits(style_kind).interval_style; }
};

// The context of one call, filled by the values its row lists.
class Ctx {
public:
    // The builder keeps a reference to the Chain, and most fields it fills are pointers into it. A
    // context therefore shows the chain's current state and must not outlive it. The step id is
    // set at construction, the operation name only in get.
    Ctx(const Chain& chain, std::string_view step) : c_(chain) { ctx_.step = step; }

    Ctx& tonic() { ctx_.tonic = c_.tonic; return *this; }
    Ctx& above() { ctx_.above_voice_count = c_.above; return *this; }
    Ctx& style() { ctx_.style_id = c_.style; ctx_.style = c_.style_kind; return *this; }
    // The family style id; it stands in the style field unless the row also lists the style.
    Ctx& family() {
        ctx_.family_style_id = c_.family ? &*c_.family : nullptr;
        ctx_.family_style = c_.family_kind;
        // The test makes the order of calls harmless. With style().family() the style id is
        // already set and stays, as at L21. With family().style(), as at FC1, the family goes in
        // first and style() then overwrites it. In both cases the family fields keep the family.
        // Only a row that lists the family alone shows it to the operation as the style.
        if (!ctx_.style_id) {
            ctx_.style_id = ctx_.family_style_id;
            ctx_.style = ctx_.family_style;
        }
        return *this;
    }
    // Stores the address of the argument, so the string has to outlive the call. The rows that use
    // it pass the constants at the top of the namespace. The kind is parsed from the same text,
    // which keeps the two fields in step.
    Ctx& style_text(const std::string& text) { ctx_.style_id = &text; ctx_.style = parse_style_id(text); return *this; }
    Ctx& side() { ctx_.side = c_.side; ctx_.side_kind = c_.side_kind; return *this; }
    Ctx& side_text(const std::string& text) { ctx_.side = &text; ctx_.side_kind = parse_side(text); return *this; }
    Ctx& placement() { ctx_.placement = c_.placement; ctx_.placement_kind = c_.placement_kind; return *this; }
    Ctx& melody() { ctx_.melody = c_.melody; return *this; }
    Ctx& scale() { ctx_.scale = c_.scale; return *this; }
    Ctx& bounds() { ctx_.bounds = &c_.bounds; return *this; }
    // Passes the bass voice index as the number the bounds hold, while pivot_count passes the same
    // value through saturating_index. A row uses the form its operation reads, and both also
    // attach the bounds.
    Ctx& pivot() { ctx_.bounds = &c_.bounds; ctx_.pivot = c_.bounds.bass_voice_index; return *this; }
    Ctx& pivot_count() {
        ctx_.bounds = &c_.bounds;
        ctx_.pivot_count = saturating_index(c_.bounds.bass_voice_index);
        return *this;
    }
    Ctx& upper() { ctx_.bounds = &c_.bounds; ctx_.upper = c_.bounds.below_ceiling; return *this; }
    Ctx& lower() { ctx_.bounds = &c_.bounds; ctx_.lower = c_.bounds.bass_floor; return *this; }
    // Flags are combined with OR, so a row can ask for several accessors, as C1 does with
    // side_test and other_side_bound. Attaching the bounds here means that a row listing just an
    // accessor still supplies the data behind it.
    Ctx& accessor(unsigned which) { ctx_.bounds = &c_.bounds; ctx_.accessors |= which; return *this; }
    Ctx& side_test() { return accessor(kSideTest); }
    Ctx& same_side_bound() { return accessor(kSameSideBound); }
    Ctx& other_side_bound() { return accessor(kOtherSideBound); }
    Ctx& side_bound() { return accessor(kSideBound); }
    Ctx& side_name() { return accessor(kSideName); }
    Ctx& note_start() { ctx_.note_start_accessor = true; return *this; }
    // Projected again from the input slots on each call. The input is const, so what an earlier
    // operation did to its own context cannot leak into the labels of a later step.
    Ctx& labels() { ctx_.labels = project_slot_labels(c_.in.chord_slots); return *this; }
    Ctx& labels_from(const std::vector<SlotLabel>& list) { ctx_.labels = list; return *this; }
    Ctx& records() { ctx_.records = voices_to_slot_records(c_.in.chord_slots); return *this; }
    Ctx& records_from(const std::vector<SlotRecord>& list) { ctx_.records = list; return *this; }
    Ctx& tones() { ctx_.tones = collect_slot_label_tone_records(c_.in.chord_slots); return *this; }
    // Chord metadata: a reference or a copy reads the same, since adapters only read it.
    Ctx& pcs() {
        // A pointer into the chain's metadata, or null when B16 produced none. Operations that
        // list this value have to cope with null, because a run without chord slots still reaches
        // many of them.
        ctx_.pitch_classes_by_position =
            c_.meta.chord_pitch_classes_by_position ? &*c_.meta.chord_pitch_classes_by_position : nullptr;
        return *this;
    }
    Ctx& roots() { ctx_.roots = c_.meta.chord_roots ? &*c_.meta.chord_roots : nullptr; return *this; }
    Ctx& qualities() { ctx_.qualities = c_.meta.chord_qualities ? &*c_.meta.chord_qualities : nullptr; return *this; }
    Ctx& metadata() { return pcs().roots().qualities(); }
    Ctx& spacing_closeness() { ctx_.spacing = &c_.spacing; ctx_.closeness = &c_.closeness; return *this; }
    Ctx& closeness() { ctx_.closeness = &c_.closeness; return *this; }
    Ctx& role_text(std::optional<std::string_view> role) { ctx_.role_text = role; return *this; }
    Ctx& mode() {
        // Without a mode in the route output the context keeps its default, so an operation can
        // tell an absent mode from a chosen one.
        if (c_.in.route_output.voicing_mode) ctx_.voicing_mode = *c_.in.route_output.voicing_mode;
        return *this;
    }
    Ctx& top(double pitch) { ctx_.top_pitch = pitch; return *this; }
    // The parameter structs are written with designated initialisers, and a field that a row
    // leaves out keeps the struct's own default. D21, for example, sets upper_reference, while
    // wrap_basic_triads_1v_above_transition passes only inner_floor to the same operation.
    template <class Params>
    Ctx& with(Params params) { ctx_.params = std::move(params); return *this; }
    Ctx& run_input() { ctx_.run_input = &c_.in; return *this; }
    Ctx& parallels_rule() { ctx_.forbid_parallel_perfects = c_.in.forbid_parallel_perfects; return *this; }

    // Stamps the operation name and returns the context held inside the builder. The reference is
    // good only while the builder lives. For a temporary that is the end of the full expression,
    // which covers the call it is passed to. A named builder can be used for two calls, as E3
    // does.
    AdapterContext& get(std::string_view operation) {
        ctx_.operation = operation;
        return ctx_;
    }

private:
    const Chain& c_;
    AdapterContext ctx_;
};

// Takes the builder by non-const reference. A row such as Ctx(c, "B1").above() fits because each
// builder method returns an lvalue reference to the temporary. A bare Ctx(c, "B1") with no method
// after it would not bind.
void call(Chain& c, AdapterFn fn, std::string_view name, Ctx& ctx, std::size_t count) {
    fn(c.voices, count, ctx.get(name));
}

// Both macros need a variable named c in scope, and they take the traced name from the same token
// as the member called, so the two cannot differ. RUN reads the voice count at the moment of the
// call. The commas inside the parameter braces do not split the macro arguments only because the
// braces sit within the parentheses of with(...).
#define RUN(op, ctx) call(c, c.ops.op, #op, ctx, c.count())
// Passes a count fixed by the caller instead of the current size. It is used where a gate has just
// tested the count or where the operation is to be told a set number whatever the size is.
#define RUN_N(op, n, ctx) call(c, c.ops.op, #op, ctx, (n))

// ---- Stage wrappers: the adapter's chord-slot shape and additions, then one call --------------

Ctx wrapper(Chain& c, std::string_view step) { return Ctx(c, step); }

// The role is a parameter and is not read from the chain, because L2 forces "soprano" while the
// other callers pass the role of the input. The floor comes from the bounds, not from kFloor40.
// Without melody notes nothing is called.
void wrap_four_part_integrity(Chain& c, std::string_view step, std::optional<std::string_view> role) {
    if (!c.has_melody()) return;
    RUN(output_adapter_four_part_satb_integrity, wrapper(c, step)
            .style().side().melody().metadata().scale().above().role_text(role)
            .pivot_count().bounds().lower().with(FourPartIntegrityParams{.voice_floor = c.bounds.lower_band.second})
            .side_bound());
}

// There is no gate here. D9 calls it for whatever style and voice count the run has and passes the
// current count, so there the operation has to decide whether it applies. SF12, L1 and L18 pass 3
// after testing for three voices.
void wrap_smooth_pop_3v_below_finalization(Chain& c, std::string_view step, std::size_t count) {
    RUN_N(output_adapter_smooth_pop_3v_below_finalization, count, wrapper(c, step)
              .records().style().side().melody().tonic().scale().metadata().bounds().lower()
              .with(SmoothPop3vBelowParams{.voice_floor = c.bounds.lower_band.second}));
}

// The companion of the finalisation above. Where both run in a row, at SF12 and S2, the
// finalisation goes first and this pass works on its result. At F4 it runs without a gate, long
// after D9.
void wrap_smooth_pop_3v_below_second_pass(Chain& c, std::string_view step) {
    RUN(smooth_pop_3v_below_second_pass, wrapper(c, step)
            .records().style().side().melody().tonic().scale().bounds().lower()
            .with(SmoothPop3vBelowParams{.voice_floor = c.bounds.lower_band.second}));
}

// The flag goes into diminished_tritone_allowed and is true in one place only, the extra run at S5
// when a tension conflict was found. The count is stated as 2 even at D29, where the call has no
// gate, so it describes the pair this operation handles and not the size of the voice list.
void wrap_smooth_pop_pair_above_cleanup(Chain& c, std::string_view step, bool flag) {
    RUN_N(output_adapter_smooth_pop_pair_above_cleanup, 2, wrapper(c, step)
              .records().style().side().melody().tonic().scale().bounds()
              .with(SmoothPopPairAboveParams{.voice_floor = c.bounds.lower_band.second, .soft_ceiling = 84.0,
                                             .reference_top = 96.0, .diminished_tritone_allowed = flag})
              .parallels_rule());
}

// Passes the same limits of 84 and 96 as the pair cleanup, under other field names. A change to
// one of the two should be weighed against the other, because S5 runs them back to back on the
// same two voices.
void wrap_smooth_pop_pair_above_transition(Chain& c, std::string_view step) {
    RUN(output_adapter_smooth_pop_pair_above_transition, wrapper(c, step)
            .records().style().side().melody().tonic().scale().bounds()
            .with(SmoothPopPairAboveTransitionParams{.lower_limit = c.bounds.lower_band.second, .pair_ceiling = 84.0,
                                                     .pair_high_limit = 96.0})
            .parallels_rule());
}

void wrap_smooth_pop_single_below_transition(Chain& c, std::string_view step) {
    RUN(output_adapter_smooth_pop_single_below_transition, wrapper(c, step)
            .records().style().side().melody().tonic().scale().bounds().lower());
}

void wrap_smooth_pop_single_above_transition(Chain& c, std::string_view step) {
    RUN(output_adapter_smooth_pop_single_above_transition, wrapper(c, step)
            .records().style().side().melody().tonic().scale().bounds()
            .with(SmoothPopSingleAboveTransitionParams{.voice_floor = c.bounds.lower_band.second}));
}

void wrap_gospel_1v_above_transition(Chain& c, std::string_view step) {
    RUN(output_adapter_gospel_1v_above_transition_cleanup, wrapper(c, step)
            .tones().style().side().melody().tonic().scale().bounds()
            .with(Gospel1vAboveTransitionParams{.floor = c.bounds.lower_band.second, .high_ceiling = 96.0})
            .side_bound());
}

// The crowding and one-voice-above transition wrappers: tone records, note-start accessor,
// side bound. `family` says whether the row passes the family style id.
void wrap_below_voice_crowding(Chain& c, std::string_view step, bool family) {
    Ctx ctx = wrapper(c, step);
    // The choice decides what the operation sees as the style. The BF and FC steps are gated on
    // the family and pass it, so a style belonging to basic triads is handled as basic triads.
    // SF11 is gated on the style itself and passes that.
    if (family) ctx.family(); else ctx.style();
    RUN(output_adapter_basic_triads_1v_above_cleanup, ctx.bounds().side().melody().run_input().tonic().scale()
            .with(BasicTriads1vAboveParams{.floor = c.bounds.lower_band.second}).tones().note_start().side_bound());
}

// Each caller runs this directly after wrap_below_voice_crowding with the same family flag, so the
// transitions are judged on pitches that the crowding pass has already settled.
void wrap_basic_triads_1v_above_transition(Chain& c, std::string_view step, bool family) {
    Ctx ctx = wrapper(c, step);
    if (family) ctx.family(); else ctx.style();
    RUN(output_adapter_basic_triads_1v_above_transition_cleanup, ctx.bounds().side().melody().run_input().tonic()
            .scale().with(BasicTriads1vAboveTransitionParams{.inner_floor = c.bounds.lower_band.second}).tones()
            .note_start().side_bound());
}

// Used at BW1 and K12 with the floor of the bounds and with chord metadata. D35 and BF3 call the
// same operation with the fixed floor of 40, and D35 passes no metadata, so the calls are not
// interchangeable.
void wrap_basic_triads_2v_above_cleanup(Chain& c, std::string_view step) {
    RUN(output_adapter_basic_triads_2v_above_cleanup, wrapper(c, step)
            .tones().tonic().bounds().family().side().melody().run_input().metadata().scale()
            .with(BasicTriads2vAboveParams{.floor = c.bounds.lower_band.second, .ceiling = 96.0}));
}

// Passes spacing and closeness as well, which the wrappers for pairs above and on both sides do
// not. Both values are "normal" unless the input sets them and the closeness switch is off.
void wrap_basic_triads_2v_below_cleanup(Chain& c, std::string_view step) {
    RUN(output_adapter_basic_triads_2v_below_cleanup, wrapper(c, step)
            .tones().bounds().family().side().melody().run_input().metadata().tonic().scale().lower()
            .with(BasicTriads2vBelowParams{.upper_floor = c.bounds.lower_band.second}).spacing_closeness().note_start()
            .side_bound());
}

void wrap_basic_triads_2v_both_cleanup(Chain& c, std::string_view step) {
    RUN(output_adapter_basic_triads_2v_both_cleanup, wrapper(c, step)
            .records().family().side().melody().run_input().tonic().scale().bounds().lower()
            .with(BasicTriads2vBothParams{.upper_floor = c.bounds.lower_band.second}).note_start().side_test()
            .side_bound());
}

// Needs two floors because the lowest voice may go deeper than the others. The bass floor is the
// first value of the lower band and the floor of the upper voices is the second. C5 runs the same
// operation with 36 and 40 written out.
void wrap_basic_triads_3v_below_stack(Chain& c, std::string_view step) {
    RUN(output_adapter_basic_triads_3v_below_stack_cleanup, wrapper(c, step)
            .melody().records().tonic().scale().bounds()
            .with(BasicTriads3vBelowStackParams{.bass_floor = c.bounds.lower_band.first,
                                                .upper_floor = c.bounds.lower_band.second})
            .note_start().side_bound());
}

// Its callers at BW5, BF5, FC1 and L17 have tested for three voices on both sides with at most the
// default single voice above. A new caller has to make the same test, since nothing is checked
// here.
void wrap_basic_triads_3v_both_cleanup(Chain& c, std::string_view step) {
    RUN(output_adapter_basic_triads_3v_both_cleanup, wrapper(c, step)
            .melody().records().tonic().scale().bounds()
            .with(BasicTriads3vBothParams{.upper_floor = c.bounds.lower_band.second,
                                          .bass_floor = c.bounds.lower_band.first})
            .note_start().same_side_bound());
}

// Takes the labels from the caller so that one projection serves the step. The caller is BF4,
// which runs for a split with exactly two voices above.
void wrap_basic_triads_3v_above_redistributed(Chain& c, std::string_view step, const std::vector<SlotLabel>& labels) {
    RUN(output_adapter_basic_triads_3v_above_redistributed_family, wrapper(c, step)
            .family().melody().side().above().labels_from(labels).tonic().scale().pivot().bounds().lower()
            .with(BasicTriads3vAboveRedistributedParams{.upper_floor = c.bounds.lower_band.second}));
}

void wrap_single_above_path(Chain& c, std::string_view step) {
    RUN(output_adapter_close_harmony_single_above_cleanup, wrapper(c, step)
            .labels().bounds().style().side().melody().run_input().tonic().scale()
            .with(CloseHarmonySingleAboveParams{.floor = c.bounds.lower_band.second}).side_bound());
}

void wrap_close_harmony_1v_above_transition(Chain& c, std::string_view step) {
    RUN(output_adapter_close_harmony_1v_above_transition_cleanup, wrapper(c, step)
            .tones().bounds().style().side().melody().run_input().tonic().scale()
            .with(CloseHarmony1vAboveTransitionParams{.floor = c.bounds.lower_band.second}).side_bound());
}

void wrap_counterpoint_2v_above_variation(Chain& c, std::string_view step) {
    RUN(counterpoint_2v_above_upper_answer_variation_cleanup, wrapper(c, step)
            .labels().style().side().melody().run_input().tonic().scale().bounds()
            .with(CounterpointUpperAnswerVariationParams{.floor = c.bounds.lower_band.second, .cap = 96.0}));
}

// States a count of 1 and does not check it. F8, SF2 and K3 each test for a single voice below the
// melody before they call it.
void wrap_counterpoint_below_rescoring(Chain& c, std::string_view step) {
    RUN_N(counterpoint_below_note_rescoring, 1, wrapper(c, step)
              .labels().tonic().style().side().melody().scale().lower().upper());
}

// At SF2 and K3 this runs just before the rescoring of the same voice, and F7 likewise precedes
// F8. The rescoring then starts from notes whose chord identity has been dealt with. F7 itself is
// called without a gate.
void wrap_chord_identity_cleanup(Chain& c, std::string_view step) {
    RUN(output_adapter_counterpoint_1v_below_chord_identity_cleanup, wrapper(c, step)
            .labels().tonic().style().side().melody().scale().lower().upper().run_input());
}

// Replaces the first voice's notes with the composed line (one added voice only).
void wrap_compose_counter_melody(Chain& c, std::string_view step) {
    // The result overwrites the notes of voice 0, so the step is limited to a single voice. With
    // two voices the second would be left set against a line that had changed beneath it, and with
    // none there would be nothing to write to.
    if (c.count() != 1) return;
    // Static so that the context can hold its address. It stands in when the run has no scale,
    // which gives the composer an empty list to read instead of a null pointer.
    static const std::vector<double> kNoScale;
    Ctx ctx = wrapper(c, step);
    ctx.melody().run_input().tonic().side_text(kBelow).lower().upper();
    // The lower limit is whichever is higher, the bass floor or 36. A bass floor of 28 gives 36,
    // and one of 41 gives 41. The upper limit is the ceiling for voices below the melody.
    ctx.with(ComposeCounterMelodyParams{.low = std::max(c.bounds.bass_floor, 36.0), .high = c.bounds.below_ceiling,
                                        .beats_per_bar = 4.0});
    // This operation returns notes instead of changing the voices, so it cannot go through RUN.
    // The operation name is therefore typed by hand here and must match the member called two
    // statements later.
    AdapterContext& context = ctx.get("compose_counter_melody");
    if (!context.scale) context.scale = c.scale ? c.scale : &kNoScale;
    std::vector<Note> notes = c.ops.compose_counter_melody(c.voices, c.count(), context);
    // Assigned only after the call has returned, because the composer is given the current voices
    // to read. Only the notes change; the other fields of the voice stay as they were.
    c.voices[0].notes = std::move(notes);
}

void wrap_power_chords_2v_above(Chain& c, std::string_view step) {
    RUN(output_adapter_power_chords_2v_above_cleanup, wrapper(c, step)
            .records().bounds().style().side().melody().run_input().tonic().scale()
            .with(PowerChords2vAboveParams{.floor = c.bounds.lower_band.second, .ceiling = 108.0}));
}

void wrap_power_chords_2v_both(Chain& c, std::string_view step) {
    RUN(output_adapter_power_chords_2v_both_cleanup, wrapper(c, step)
            .records().bounds().style().side().melody().run_input().tonic().scale()
            .with(PowerChords2vBothParams{.voice_floor = c.bounds.lower_band.second}));
}

void wrap_power_below_register(Chain& c, std::string_view step) {
    RUN(power_below_register_pass, wrapper(c, step)
            .records().style().side().melody().run_input().tonic().scale().bounds().lower());
}

void wrap_open_harmony_3rds_2v_both(Chain& c, std::string_view step) {
    RUN_N(final_pass_open_harmony_3rds_2v_both, 2, wrapper(c, step)
              .bounds().style().side().melody().run_input().tonic().scale().lower()
              .with(OpenThirds2vBothParams{.inner_floor = c.bounds.lower_band.second}).mode());
}

// The same operation as at B9, but with the floor taken from the bounds. L6 uses it as a repair
// when its probe finds harshness against the melody.
void wrap_repair_bridge_voices(Chain& c, std::string_view step) {
    RUN(output_adapter_melody_clash_guard, wrapper(c, step)
            .style().side().melody().scale().pivot().bounds().lower()
            .with(MelodyClashGuardParams{.common_floor = c.bounds.lower_band.second}));
}

// ---- The interval validation stages --------------------------------------------------------------

ExportValidationInput validation_input(const Chain& c, const std::vector<Voice>& voices) {
    // The result holds pointers to the voices, the bounds and the melody, so it is meant for use
    // at once, while the chain is unchanged. The voices come in by const reference, which means a
    // validation can read them but not alter them.
    ExportValidationInput v;
    v.floor_voice = c.bounds.bass_voice_index;
    v.floor_voice_floor = c.bounds.bass_floor;
    v.floor = c.bounds.lower_band.second;
    v.voices = &voices;
    v.bounds = &c.bounds;
    v.style = c.style_kind;
    // The placement is filled from the side of the run and not from the placement hint that the
    // chain also keeps, so a hint that differs from the side has no effect on validation.
    v.placement = c.side_kind;
    v.melody = c.melody;
    v.mode = c.in.route_output.voicing_mode;
    // The scale is copied, not pointed to. When there is none the field keeps its default, and no
    // null pointer reaches the validator.
    if (c.scale) v.scale = *c.scale;
    v.slot_chord_pitch_classes = c.meta.chord_pitch_classes_by_position;
    if (c.meta.chord_roots) v.slot_roots = wrap_present_values(*c.meta.chord_roots);
    v.slot_labels = c.meta.chord_qualities;
    return v;
}

// `export_validation_stage`: validates the current voices with the driver's context.
std::optional<ExportValidationReport> export_validation_stage(Chain& c, std::string_view step) {
    ExportValidationInput v = validation_input(c, c.voices);
    v.step = step;
    return c.ops.interval_family_export_validation(v);
}

// `interval_final_pass_stage`: validate, and when a report comes back, reopen.
void interval_final_pass_stage(Chain& c, std::string_view step, const std::vector<SlotRecord>& slots) {
    // Without a side, melody notes or voices the step ends before it validates, so neither
    // operation shows up in a trace for such a run.
    if (!c.side || !c.has_melody() || c.voices.empty()) return;
    ExportValidationInput v = validation_input(c, c.voices);
    v.step = step;
    std::optional<ExportValidationReport> report = c.ops.interval_family_export_validation(v);
    // Only a missing report ends the step. A report that came back with no errors is still passed
    // on, and it is up to the reopening operation to act on what the report says.
    if (!report) return;
    Ctx ctx(c, step);
    // The slot records come from the caller: the kept list at SF4, K8 and L3, a fresh projection
    // at SL3. The crossing floor and the upper register are read from the bounds here, whereas SF6
    // passes 40 and 96 to the same operation.
    ctx.tonic().records_from(slots).bounds().style().side().melody().mode().metadata().scale().pivot().lower()
        .with(IntervalReopenParams{.crossing_floor = c.bounds.lower_band.second,
                                   .upper_register = c.bounds.upper_band.second});
    // Nothing validates again after the reopening. A caller that needs to know the outcome has to
    // run export_validation_stage itself.
    c.ops.output_adapter_interval_family_export_validation_reopen(
        c.voices, c.count(), ctx.get("output_adapter_interval_family_export_validation_reopen"), *report);
}

// ---- Stage entry (A) ---------------------------------------------------------------------------

void entry(Chain& c) {
    const AdapterRunInput& in = c.in;
    // With the switch on, any spacing or closeness in the input is ignored and both stay at
    // "normal", the value they were constructed with. With it off, only a missing value falls back
    // to "normal".
    if (!cw_no_closeness()) {
        c.spacing = in.spacing.value_or(kNormal);
        c.closeness = in.closeness.value_or(kNormal);
    }
    c.style_kind = in.style;
    // The family kind is set even when there is no style id, so the gates on the family work for a
    // run that gives only the kind. The text form below is set only when there is an id.
    c.family_kind = style_family(in.style);
    if (in.style_id) {
        c.style = &*in.style_id;
        // A known family gets the text from the traits table, so styles that share a family pass
        // the same string. A family of Other has no text of its own there to stand for it, so the
        // id is used unchanged.
        c.family = c.family_kind == StyleId::Other ? *in.style_id : std::string(style_traits(c.family_kind).text);
    }
    // Converts the input into voices that this run owns. From here on the operations change this
    // copy and the input stays as it was given.
    c.voices = build_harmony_voices(convert_input_events(in.voices), 0, 4.0);
    std::optional<double> high, low;
    if (in.melody && !in.melody->empty()) {
        // Both extremes start at the first pitch and widen from there. Pitches 60, 67, 55 give a
        // high of 67 and a low of 55. With no melody both stay empty, and the bounds are built
        // without them.
        high = low = in.melody->front().pitch;
        for (const Note& n : *in.melody) {
            if (n.pitch > *high) high = n.pitch;
            if (n.pitch < *low) low = n.pitch;
        }
    }
    // From here the chain points into the input instead of copying it. Each null pointer means
    // that the input left the value out, which some gates test directly.
    c.side = in.side ? &*in.side : nullptr;
    c.side_kind = in.side_kind;
    c.placement = in.placement_hint ? &*in.placement_hint : c.side;
    // Text and kind fall back separately: the text when no hint is given, the kind when the hint's
    // kind is None. A hint text whose kind is None is therefore paired with the kind of the side.
    c.placement_kind = in.placement_kind != Side::None ? in.placement_kind : in.side_kind;
    c.melody = in.melody ? &*in.melody : nullptr;
    c.scale = in.scale_pitch_classes ? &*in.scale_pitch_classes : nullptr;
    c.tonic = in.tonic;
    c.above = in.above_voice_count;
    c.role = in.role_hint ? &*in.role_hint : nullptr;
    // Built once and not refreshed afterwards. The later steps share the limits that follow from
    // the original melody and the initial voice count.
    c.bounds = build_adapter_bounds(in.above_voice_count, high, low, c.side_kind, c.style_kind,
                                    static_cast<double>(c.count()));
    c.octaves_fifths = c.style_is(StyleId::SimpleHarmonyOctavesFifths);
    c.octaves_fifths_above = c.octaves_fifths && c.side_is(Side::Above);
    c.labels_first = project_slot_labels(in.chord_slots);
    c.labels_second = project_slot_labels(in.chord_slots);
}

// The floor that the stage rows below pass in their parameters. Wrappers such as
// wrap_basic_triads_2v_above_cleanup read lower_band.second of the bounds instead, so changing
// this constant does not move them.
const double kFloor40 = 40.0;

// The identity lock's parameters are the same at every step that runs it.
StrictIntervalIdentityLockParams identity_lock_params(const Chain& c) {
    // The second flag is true only when the octaves and fifths style is on the side above. SF3 and
    // SL1 run for sixths only, so both flags are false there; they can be true at D2 and K8.
    return {.other_voice_floor = kFloor40,
            .octaves_fifths_above = c.octaves_fifths_above,
            .octaves_fifths = c.octaves_fifths};
}

// ---- Early stage (B) -----------------------------------------------------------------------------

void early_stage(Chain& c) {
    // B1 to B15 are called without any gate, whatever the style or voice count, so an operation
    // that does not apply has to leave the voices alone by itself. Each one starts from the
    // pitches left by the one before, which makes the order part of the result.
    RUN(early_register_normalization, Ctx(c, "B1").above().bounds().melody().side().style().scale().pivot()
            .upper().lower().with(EarlyNormalizationParams{.voice_floor = kFloor40}));
    RUN(output_adapter_early_semitone_smoothing, Ctx(c, "B2").above().bounds().style().side().melody().scale()
            .pivot().lower().with(EarlySemitoneSmoothingParams{.upper_floor = kFloor40}));
    RUN(output_adapter_same_side_density_cleanup, Ctx(c, "B3").tonic().above().labels_from(c.labels_first).bounds().style()
            .side().melody().scale().pivot().lower().with(SameSideDensityCleanupParams{.common_floor = kFloor40}));
    RUN(output_adapter_gospel_nct_density_cleanup, Ctx(c, "B4").tonic().above().labels().bounds().style().side()
            .melody().scale().pivot().lower().with(GospelNctDensityParams{.inner_floor = kFloor40}));
    {
        // The context is filled by hand because this operation is given the voice list and hands a
        // list back, which does not fit the shape that RUN calls. The voices are moved into the
        // call, so the assignment of the result is what restores them. Dropping it would leave the
        // chain with a moved-from list.
        AdapterContext context;
        context.step = "B5";
        context.operation = "order_voices_by_side";
        context.melody = c.melody;
        context.side = c.side;
        context.side_kind = c.side_kind;
        context.above_voice_count = c.above;
        c.voices = c.ops.order_voices_by_side(std::move(c.voices), context);
    }
    RUN(output_adapter_smooth_pop_three_voice_polish, Ctx(c, "B6").tonic().above().labels().bounds().style()
            .side().melody().scale().pivot().lower().with(SmoothPopThreeVoicePolishParams{.voice_floor = kFloor40}));
    RUN(output_adapter_below_stack_polish, Ctx(c, "B7").tonic().above().labels().bounds().style().side().melody()
            .scale().pivot().lower().with(BelowStackPolishParams{.upper_floor = kFloor40}));
    // The top pitch is the upper end of the upper band. F14 runs the same guard again with chord
    // pitch classes, which do not exist yet at this point.
    RUN(output_adapter_placement_guard, Ctx(c, "B8").above().top(c.bounds.upper_band.second).bounds().style()
            .side().melody().scale().pivot().lower().with(PlacementGuardParams{.general_floor = kFloor40}));
    RUN(output_adapter_melody_clash_guard, Ctx(c, "B9").bounds().style().side().melody().scale().pivot().lower()
            .with(MelodyClashGuardParams{.common_floor = kFloor40}));
    RUN(output_adapter_vertical_clash_cleanup, Ctx(c, "B10").tonic().labels_from(c.labels_second).bounds()
            .style().side().melody().scale().pivot().lower()
            .with(VerticalClashCleanupParams{.common_floor = kFloor40}));
    RUN(quartal_style_adapter, Ctx(c, "B11").tonic().records().side_test().other_side_bound().style().side()
            .melody().scale().pivot_count().lower().with(QuartalFloorParams{.floor = kFloor40}));
    RUN(counterpoint_1v_below_answer_reuse_cleanup, Ctx(c, "B12").tonic().labels().style().side().melody()
            .scale().lower().upper());
    RUN(counterpoint_2v_above_upper_answer_variation_cleanup, Ctx(c, "B13").tonic().labels().bounds().style()
            .side().melody().scale().with(CounterpointUpperAnswerVariationParams{.floor = kFloor40, .cap = 96.0}));
    RUN(output_adapter_single_below_severe_cleanup, Ctx(c, "B14").tonic().tones().style().side().melody().scale()
            .lower().upper());
    // The floor is 36 and not 40, the lower of the two fixed floors used in this stage, because
    // the step deals with a single voice under the melody.
    RUN(output_adapter_gospel_1v_below_transition_cleanup, Ctx(c, "B15").tonic().tones().side_bound().style()
            .side().melody().scale().with(Gospel1vBelowTransitionParams{.floor = 36.0}));

    // B16: the chord metadata, one entry per melody note.
    if (c.has_melody() && c.has_slots()) {
        // One start time per melody note, in order, so each metadata list built from them is
        // indexed by melody position. Later code such as position_chord_set and has_chord_entry
        // depends on that alignment.
        std::vector<double> starts;
        starts.reserve(c.melody->size());
        for (const Note& n : *c.melody) starts.push_back(n.start);
        // Without a tonic, pitch class 0 is used to read the chords. The fallback is local to this
        // block: c.tonic stays empty, and later gates such as the one at L11 still see that no
        // tonic was given.
        const double tonic = c.tonic.value_or(0.0);
        ChordLabelsByPosition labels = chord_labels_by_position(c.in.chord_slots, starts, tonic);
        c.meta.chord_roots = std::move(labels.roots);
        OptionalTexts qualities;
        qualities.reserve(labels.qualities.size());
        // Each quality is wrapped as a present optional because the metadata type allows gaps.
        // Readers such as position_chord_set therefore still supply a default for an entry without
        // a value.
        for (auto& q : labels.qualities) qualities.emplace_back(std::move(q));
        c.meta.chord_qualities = std::move(qualities);
        OptionalPitchClassLists pcs;
        // The pitch classes come from a second pass over the slots with the same start times and
        // tonic, so position i refers to the same melody note here as in the roots and qualities.
        for (auto& list : build_chord_metadata(chord_events_of(c.in.chord_slots), starts, tonic))
            pcs.emplace_back(std::move(list));
        c.meta.chord_pitch_classes_by_position = std::move(pcs);
    }
}

// ---- Gated stage (C) -----------------------------------------------------------------------------

void gated_stage(Chain& c) {
    // Unlike the early stage, this one tests style, side and count before it calls. A skipped step
    // builds no context and leaves no entry in a trace.
    if (c.style_is(StyleId::QuartalVoicings) && c.side_is(Side::Both) && c.count_is(2) && c.has_melody() && c.has_slots())
        RUN(final_pass_quartal_2v_both_mild_smoothing, Ctx(c, "C1").tonic().melody().records().side_test()
                .other_side_bound().scale().pivot().lower().with(QuartalFloorParams{.floor = kFloor40}));
    // The part of the test that C2 and C3 share, worked out once. Style, side and melody do not
    // change in between, while C3 reads the count afresh after C2 has run.
    const bool c2 = c.style_is(StyleId::SmoothPopChords) && c.has_melody() && c.side && c.count() >= 2;
    if (c2)
        RUN(final_pass_smooth_pop_upper_m2_cleanup, Ctx(c, "C2").above().melody().side().bounds().scale().pivot()
                .lower().with(SmoothPopUpperM2Params{.upper_floor = kFloor40}));
    if (c2 && c.count_is(3) && c.has_slots())
        RUN_N(output_adapter_smooth_pop_three_voice_stack, 3, Ctx(c, "C3").above().tonic().melody().side()
                  .labels().bounds().scale().pivot().lower()
                  .with(SmoothPopThreeVoiceStackParams{.common_floor = kFloor40}));
    // With both sides this needs at least two voices above, and C7 takes the rest of the usual
    // splits. Three quartal voices with a count of 2 above go here, and with 1 or no count they go
    // to C7. A given count of 0 reaches neither.
    if (c.style_is(StyleId::QuartalVoicings) && c.count_is(3) &&
        ((c.side_is(Side::Both) && c.above_at_least_two()) || c.side_is(Side::Above)) && c.has_melody() && c.has_slots())
        RUN(final_pass_quartal_3v_above_stack_cleanup, Ctx(c, "C4").above().tonic().melody().records().side_test()
                .other_side_bound().side().scale().pivot().lower().with(QuartalFloorParams{.floor = kFloor40}));
    // The floors are written out as 36 for the bass and 40 for the upper voices. The wrapper for
    // the same operation, used at BW4, reads both from the bounds.
    if (c.family_is(StyleId::BasicTriads) && c.side_is(Side::Below) && c.count_is(3) && c.has_melody() && c.has_slots())
        RUN(output_adapter_basic_triads_3v_below_stack_cleanup, Ctx(c, "C5").tonic().melody().records()
                .note_start().side_bound().scale()
                .with(BasicTriads3vBelowStackParams{.bass_floor = 36.0, .upper_floor = kFloor40}));
    // An absent count above is treated as one. Three voices with two above are left to the
    // redistribution at BF4.
    if (c.family_is(StyleId::BasicTriads) && c.side_is(Side::Both) && c.count_is(3) && c.above_absent_or_one() &&
        c.has_melody() && c.has_slots())
        RUN(output_adapter_basic_triads_3v_both_cleanup, Ctx(c, "C6").tonic().melody().records().note_start()
                .same_side_bound().scale().with(BasicTriads3vBothParams{.upper_floor = kFloor40, .bass_floor = 36.0}));
    if (c.style_is(StyleId::QuartalVoicings) && c.side_is(Side::Both) && c.count_is(3) && c.above_absent_or_one() &&
        c.has_melody() && c.has_slots())
        RUN(final_pass_quartal_3v_both_mixed_stack_cleanup, Ctx(c, "C7").tonic().melody().records()
                .other_side_bound().scale().lower().with(QuartalFloorParams{.floor = kFloor40}));
    // Despite the name of the operation, the gate accepts any given side and three or more voices.
    // The side goes along in the context for the operation to judge.
    if (c.style_is(StyleId::SmoothPopChords) && c.count() >= 3 && c.has_melody() && c.side)
        RUN(final_pass_smooth_pop_below_stack_normalization, Ctx(c, "C8").above().tonic().melody().side()
                .records().bounds().scale().pivot().lower().with(SmoothPopBelowStackParams{.upper_floor = kFloor40}));
    // Tests only that a melody list exists, so an empty melody is passed through. The pitch
    // classes may also be null here, namely when B16 had no slots to read.
    if (c.side_is(Side::Below) && c.has_melody_list())
        RUN(output_adapter_below_hotspot_guard, Ctx(c, "C9").tonic().melody().tones().side_bound().family().side()
                .pcs().scale().pivot_count().lower()
                .with(BelowHotspotGuardParams{.bass_register = 36.0, .upper_floor = kFloor40}));
}

// ---- Main stage (D): each adapter tests its own style, side and count --------------------------

void main_stage(Chain& c) {
    // The range guard opens the stage, and it is told the family instead of the style. SF8 runs it
    // again much later with the style, after other passes have moved pitches.
    RUN(output_adapter_final_range_floor_guard, Ctx(c, "D1").above().bounds().family().side().melody().scale()
            .pcs().pivot().lower()
            .with(FinalRangeFloorGuardParams{.bass_register = 36.0, .upper_floor = kFloor40, .upper_register = 96.0}));
    // One of several runs of the lock. SF3, SL1 and K8 repeat it after later passes, each with the
    // same parameters, so that the intervals it enforces do not drift apart between steps.
    RUN(output_adapter_strict_interval_identity_lock, Ctx(c, "D2").style().side().melody().scale().pcs()
            .pivot().lower().bounds().with(identity_lock_params(c)));
    RUN(output_adapter_quartal_2v_above_cleanup, Ctx(c, "D3").tonic().records().other_side_bound().style().side()
            .melody().scale().pivot_count().lower().with(QuartalFloorParams{.floor = kFloor40}));
    RUN(output_adapter_power_chords_single_above_cleanup, Ctx(c, "D4").style().side().melody().scale()
            .with(PowerChordsSingleAboveParams{.floor = kFloor40, .ceiling = 108.0}));
    RUN(output_adapter_power_chords_2v_above_cleanup, Ctx(c, "D5").tonic().records().style().side().melody()
            .scale().with(PowerChords2vAboveParams{.floor = kFloor40, .ceiling = 108.0}));
    RUN(output_adapter_power_chords_2v_both_cleanup, Ctx(c, "D6").tonic().records().bounds().style().side()
            .melody().scale().pivot().lower().with(PowerChords2vBothParams{.voice_floor = kFloor40}));
    RUN(output_adapter_power_chords_below_family, Ctx(c, "D7").tonic().records().bounds().style().side().melody()
            .scale().lower());
    RUN(power_below_register_pass, Ctx(c, "D8").tonic().records().bounds().style().side().melody().scale()
            .lower());
    // The only row among its neighbours that takes its voice floor from the bounds, because it
    // goes through the wrapper. The current count is passed since this stage has no gate.
    wrap_smooth_pop_3v_below_finalization(c, "D9", c.count());
    RUN(output_adapter_close_harmony_3v_below_cleanup, Ctx(c, "D10").tonic().records().side_bound().style()
            .side().melody().scale().lower().with(CloseHarmony3vBelowParams{.other_voice_floor = kFloor40}));
    RUN(output_adapter_close_harmony_2v_both_cleanup, Ctx(c, "D11").tonic().tones().bounds().style().side()
            .melody().scale().pivot().lower()
            .with(CloseHarmony2vBothParams{.voice_floor = kFloor40, .high_melody_ceiling = 88.0}));
    RUN(output_adapter_close_harmony_3v_both_cleanup, Ctx(c, "D12").above().tonic().records().bounds().style()
            .side().placement().melody().scale().lower()
            .with(CloseHarmony3vBothParams{.other_voice_floor = kFloor40}));
    // D13, D14 and D15 work in sequence on three close-harmony voices above the melody and share
    // one floor. Each reads the output of the previous one, and the last is run again at K7 unless
    // the melody is very high.
    RUN(close_3v_above_step_pass, Ctx(c, "D13").tonic().records().side_bound().style().side().melody().scale()
            .pivot().lower().with(CloseHarmony3vAboveParams{.other_floor = kFloor40}));
    RUN(output_adapter_close_harmony_3v_above, Ctx(c, "D14").tonic().records().side_bound().style().side()
            .melody().scale().pivot().lower().with(CloseHarmony3vAboveParams{.other_floor = kFloor40}));
    RUN(close_3v_above_stack_pass, Ctx(c, "D15").tonic().records().side_bound().style().side().melody().scale()
            .with(CloseHarmony3vAboveParams{.other_floor = kFloor40}));
    RUN(output_adapter_close_harmony_1v_below_cleanup, Ctx(c, "D16").tonic().tones().side_bound().style().side()
            .melody().scale().with(CloseHarmony1vBelowParams{.floor = kFloor40}));
    RUN(output_adapter_close_harmony_single_above_cleanup, Ctx(c, "D17").tonic().labels().side_bound().style().side().melody()
            .scale().with(CloseHarmonySingleAboveParams{.floor = kFloor40}));
    RUN(output_adapter_close_harmony_1v_above_transition_cleanup, Ctx(c, "D18").tonic().tones().side_bound()
            .style().side().melody().scale()
            .with(CloseHarmony1vAboveTransitionParams{.floor = kFloor40, .upper_voice_ceiling = 96.0}));
    RUN(output_adapter_basic_triads_1v_below_cleanup, Ctx(c, "D19").tonic().tones().note_start().side_bound()
            .style().side().melody().metadata().scale().with(BasicTriads1vBelowParams{.floor = 36.0}));
    RUN(output_adapter_basic_triads_1v_above_cleanup, Ctx(c, "D20").tonic().tones().note_start().side_bound().style()
            .side().melody().scale().with(BasicTriads1vAboveParams{.floor = kFloor40, .high_base = 96.0}));
    RUN(output_adapter_basic_triads_1v_above_transition_cleanup, Ctx(c, "D21").tonic().tones().note_start()
            .side_bound().style().side().melody().scale()
            .with(BasicTriads1vAboveTransitionParams{.inner_floor = kFloor40, .upper_reference = 96.0}));
    // Also carries the rule on parallel perfect intervals from the input. K11 repeats this call
    // with the same limits, so the two rows should be kept alike.
    RUN(output_adapter_close_harmony_2v_above_cleanup, Ctx(c, "D22").tonic().records().side_bound().style()
            .side().melody().scale()
            .with(CloseHarmony2vAboveParams{.melody_ceiling = 88.0, .upper_ceiling = 96.0, .voice_floor = kFloor40})
            .parallels_rule());
    RUN(close_3v_above_melody_nudge_pass, Ctx(c, "D23").side_bound().style().side().melody().scale());
    RUN(output_adapter_close_harmony_2v_below_cleanup, Ctx(c, "D24").tonic().tones().side_bound().style().side()
            .melody().scale().lower().with(CloseHarmony2vBelowParams{.voice_floor = kFloor40}));
    RUN(output_adapter_quartal_1v_above_cleanup, Ctx(c, "D25").tonic().records().bounds().style().side()
            .melody().scale().with(Quartal1vAboveParams{.floor = kFloor40, .threshold = 96.0}));
    RUN(output_adapter_quartal_2v_below_cleanup, Ctx(c, "D26").tonic().top(96.0).records().side_bound().style()
            .side().melody().scale().lower().with(Quartal2vBelowParams{.floor = kFloor40}));
    RUN(output_adapter_smooth_pop_3v_both_cleanup, Ctx(c, "D27").tonic().above().records().other_side_bound()
            .style().side().melody().scale().lower()
            .with(SmoothPop3vBothParams{.upper_floor = kFloor40, .reference_top = 96.0}));
    RUN(output_adapter_gospel_3v_both_cleanup, Ctx(c, "D28").tonic().above().records().bounds().style().side()
            .melody().scale().lower().with(Gospel3vBothParams{.top_limit = 96.0, .inner_floor = kFloor40}));
    // The flag is false, so diminished tritones are not allowed in this first run of the pair
    // cleanup. S5 is the place that may lift the restriction.
    wrap_smooth_pop_pair_above_cleanup(c, "D29", false);
    RUN(output_adapter_smooth_pop_split_stack_revoice, Ctx(c, "D30").tonic().above().records().bounds().style()
            .side().melody().scale().pivot().lower()
            .with(SmoothPopSplitStackParams{.common_floor = kFloor40, .high_melody_base = 96.0}));
    RUN(output_adapter_basic_triads_3v_above_cleanup, Ctx(c, "D31").above().tonic().labels().bounds().style()
            .melody().side().scale().pivot().lower().with(BasicTriads3vAboveParams{.inner_floor = kFloor40}));
    RUN(output_adapter_chord_tone_rebalance, Ctx(c, "D32").above().tonic().labels().bounds().style().melody()
            .side().scale().pivot().lower().with(ChordToneRebalanceParams{.upper_floor = kFloor40}));
    RUN(output_adapter_basic_triads_3v_above_redistributed_family, Ctx(c, "D33").above().tonic().labels()
            .bounds().style().melody().side().scale().pivot().lower()
            .with(BasicTriads3vAboveRedistributedParams{.upper_floor = kFloor40}));
    RUN(output_adapter_basic_triads_2v_both_cleanup, Ctx(c, "D34").tonic().records().note_start().side_test()
            .side_bound().style().side().melody().scale().lower()
            .with(BasicTriads2vBothParams{.upper_floor = kFloor40}));
    RUN(output_adapter_basic_triads_2v_above_cleanup, Ctx(c, "D35").tonic().tones().bounds().style().side()
            .melody().scale().with(BasicTriads2vAboveParams{.floor = kFloor40, .ceiling = 96.0}));
    // Spacing and closeness are among the inputs of this operation, so both this row and the
    // wrapper used later pass them. Leaving them out of one would make the two runs aim at
    // different layouts.
    RUN(output_adapter_basic_triads_2v_below_cleanup, Ctx(c, "D36").tonic().tones().note_start().side_bound()
            .style().side().melody().scale().lower().with(BasicTriads2vBelowParams{.upper_floor = kFloor40})
            .spacing_closeness());
    RUN(output_adapter_quartal_3v_above_soft_redistribution_cleanup, Ctx(c, "D37").above().tonic().records()
            .bounds().style().side().melody().scale().lower()
            .with(Quartal3vAboveSoftRedistributionParams{.upper_ceiling = 84.0, .other_floor = kFloor40}));
    RUN(output_adapter_quartal_3v_above_transition_cleanup, Ctx(c, "D38").above().tonic().records().bounds()
            .style().side().melody().scale().lower()
            .with(Quartal3vAboveTransitionParams{.top_ceiling = 88.0, .middle_ceiling = 84.0, .other_floor = kFloor40}));
    // Reads the chord pitch classes, which makes this one of the rows that has to come after B16.
    RUN(output_adapter_interval_single_above_family, Ctx(c, "D39").tonic().records().bounds().style().side()
            .melody().pcs().scale().with(IntervalSingleAboveParams{.crossing_floor = kFloor40}));
}

// ---- Interval stage (E) --------------------------------------------------------------------------

bool has_leap_of_an_octave(const Voice& voice) {
    // Starts at the second note, so a voice with fewer than two notes has no leap. The limit is
    // inclusive and ignores direction: 60 to 72 counts, and so does 72 to 60, while 60 to 71 does
    // not.
    for (std::size_t i = 1; i < voice.notes.size(); ++i) {
        if (std::fabs(voice.notes[i].pitch - voice.notes[i - 1].pitch) >= 12.0) return true;
    }
    return false;
}

void interval_stage(Chain& c) {
    if (c.style_is(StyleId::SimpleHarmony6ths)) {
        // The sixths branch treats a melody as a precondition. E2 to E4 have no melody test of
        // their own, so a run without melody notes is reported here before it gets to them.
        if (!c.has_melody()) invariant_failed("has_melody");
        if (c.side_is(Side::Above) && c.count_is(2))
            RUN_N(final_pass_simple_harmony_6ths_2v_above, 2, Ctx(c, "E2").tonic().melody().pcs().records()
                      .scale().with(SimpleHarmony6ths2vAboveParams{.above_floor = kFloor40, .soft_ceiling = 96.0}));
        if (c.side_is(Side::Below) && c.count_is(1)) {
            // The builder is named, not temporary, because the same context may serve two calls.
            Ctx ctx(c, "E3");
            ctx.tonic().melody().records().bounds().scale().lower().with(
                SimpleHarmony6ths1vBelowParams{.above_floor = kFloor40});
            RUN_N(final_pass_simple_harmony_6ths_1v_below, 1, ctx);
            // A leap of an octave or more left in the line earns one more run on the result of the
            // first. There is no loop, so a leap that survives the second run stays. The test for
            // empty protects the access to voice 0.
            if (!c.voices.empty() && has_leap_of_an_octave(c.voices[0]))
                RUN_N(final_pass_simple_harmony_6ths_1v_below, 1, ctx);
        }
        if (c.side_is(Side::Below) && c.has_slots() && c.count_is(2))
            RUN_N(final_pass_simple_harmony_6ths_2v_below, 2, Ctx(c, "E4").tonic().melody().records().bounds()
                      .scale().lower().with(SimpleHarmony6ths2vBelowParams{.upper_floor = kFloor40}));
    }
    // Not part of the sixths branch: this is called for all styles that reach the stage. S6
    // repeats it with the same limits behind a gate.
    RUN(output_adapter_smooth_pop_split_3v_above_geometry, Ctx(c, "E5").tonic().above().records().bounds()
            .style().side().melody().scale().lower()
            .with(SmoothPopSplit3vAboveParams{.second_voice_ceiling = 84.0, .upper_floor = kFloor40,
                                              .reference_top = 96.0}));

    const std::vector<SlotRecord> records = voices_to_slot_records(c.in.chord_slots);
    // Based on the projected records and not on the input list, so slots that yield no record
    // count as none. The three branches below and E10 share this one projection.
    const bool slots = !records.empty();
    // At most one of the three branches runs, since their styles and sides exclude each other.
    // Thirds below the melody are not among them and come last, at E10.
    if (c.style_is(StyleId::SimpleHarmony3rds) && c.side_is(Side::Above) && slots && c.count_is(2) && c.has_melody()) {
        RUN_N(final_pass_simple_harmony_3rds_2v_above, 2, Ctx(c, "E6").tonic().records_from(records).bounds()
                  .melody().scale().with(SimpleHarmony3rds2vAboveParams{.floor = kFloor40, .upper_register = 96.0}));
    } else if (c.style_is(StyleId::SimpleHarmony3rds) && c.side_is(Side::Both) && c.count_is(2) && slots && c.has_melody() &&
               c.above_absent_or_one()) {
        RUN_N(final_pass_simple_harmony_3rds_2v_both, 2, Ctx(c, "E7").tonic().records_from(records).bounds()
                  .melody().scale().lower()
                .with(SimpleHarmony3rds2vBothParams{.upper_floor = kFloor40, .upper_register = 96.0}));
    } else if (c.style_is(StyleId::SimpleHarmony6ths) && c.side_is(Side::Both) && c.count_is(2) && slots && c.has_melody() &&
               c.above_absent_or_one()) {
        RUN_N(final_pass_simple_harmony_6ths_2v_both, 2, Ctx(c, "E8").tonic().melody().records_from(records)
                  .bounds().scale().lower().with(SimpleHarmony6ths2vBothParams{.above_floor = kFloor40}));
    }
    if (c.style_is(StyleId::OpenHarmony3rds) && c.side_is(Side::Both) && c.count_is(2) && c.has_melody() &&
        c.above_absent_or_one()) {
        RUN_N(final_pass_open_harmony_3rds_2v_both, 2, Ctx(c, "E9").bounds().melody().scale().lower()
                  .with(OpenThirds2vBothParams{.inner_floor = kFloor40}).mode());
        // Ends the stage for this style and side. E10 is for another style, so nothing is lost as
        // it stands, but a general step added below this point would be skipped for these runs.
        return;
    }
    if (c.style_is(StyleId::SimpleHarmony3rds) && c.side_is(Side::Below) && slots && c.count_is(2) && c.has_melody())
        RUN_N(final_pass_simple_harmony_3rds_2v_below, 2, Ctx(c, "E10").tonic().records_from(records).bounds()
                  .melody().scale().lower().with(SimpleHarmony3rds2vBelowParams{.upper_floor = kFloor40}));
}

// ---- After stage (F) -----------------------------------------------------------------------------

void after_stage(Chain& c) {
    // Opens a stage that mixes ungated rows with gated ones. F1 to F7, F10, F13 and F14 are called
    // for all runs, the others only when their tests hold.
    RUN(output_adapter_interval_single_below_family, Ctx(c, "F1").tonic().records().bounds().style().side()
            .melody().scale().lower().with(IntervalSingleBelowParams{.crossing_floor = kFloor40}));
    wrap_smooth_pop_single_below_transition(c, "F2");
    wrap_smooth_pop_single_above_transition(c, "F3");
    wrap_smooth_pop_3v_below_second_pass(c, "F4");
    wrap_smooth_pop_pair_above_transition(c, "F5");
    RUN(output_adapter_pedal_bass_below_family, Ctx(c, "F6").tonic().labels().style().side().melody().scale()
            .lower());
    wrap_chord_identity_cleanup(c, "F7");
    // Follows the identity cleanup of F7 and works on its output. SF2 and K3 repeat the pair in
    // the same order.
    if (c.style_is(StyleId::Counterpoint) && c.side_is(Side::Below) && c.count_is(1)) wrap_counterpoint_below_rescoring(c, "F8");
    if (c.style_is(StyleId::QuartalVoicings) && c.side_is(Side::Both) && c.count_is(3) && c.has_melody() &&
        c.above_absent_or_one() && c.has_slots())
        RUN_N(final_pass_quartal_3v_both, 3, Ctx(c, "F9").tonic().melody().records().other_side_bound().scale()
                  .lower().with(Quartal3vBothParams{.other_floor = kFloor40, .top_ceiling = 96.0}));
    RUN(output_adapter_basic_triads_3v_below_transition_cleanup, Ctx(c, "F10").tonic().records().note_start()
            .side_bound().style().side().melody().scale()
            .with(BasicTriads3vBelowTransitionParams{.bass_floor = 36.0, .upper_floor = kFloor40}));
    if (c.style_is(StyleId::CloseHarmony) && c.side_is(Side::Both) && c.count_is(3) && c.has_melody() &&
        c.above_absent_or_one() && c.has_slots())
        RUN(final_pass_close_harmony_3v_both, Ctx(c, "F11").melody().records().tonic().scale().bounds().lower()
                .with(CloseHarmony3vBothFinalParams{.other_voice_floor = kFloor40, .upper_ceiling = 96.0})
                .same_side_bound().other_side_bound());
    // A count above that is given as zero is refused, while an absent one is accepted. Both voices
    // below the melody would not be the two-sided layout that this pass is gated for.
    if (c.style_is(StyleId::QuartalVoicings) && c.side_is(Side::Both) && c.count_is(2) && c.has_melody() &&
        (!c.above || *c.above > 0.0)) {
        // Settles for each of the two voices whether the bounds place it below the melody. The
        // array has two entries and relies on the gate's count of 2.
        const std::array<bool, 2> below = {voice_is_below(c.bounds, 0.0), voice_is_below(c.bounds, 1.0)};
        RUN(final_pass_quartal_2v_both, Ctx(c, "F12").melody().records().tonic().scale().pivot()
                .bounds().lower().other_side_bound()
                .with(Quartal2vBothParams{.voice_below = below, .floor = kFloor40}));
    }
    RUN(output_adapter_smooth_pop_3v_above_sequence_cleanup, Ctx(c, "F13").tonic().above().records().side_test()
            .other_side_bound().style().side().melody().scale().lower()
            .with(SmoothPop3vAboveSequenceParams{.voice_floor = kFloor40, .reference_top = 96.0}));
    // The second run of the placement guard, now with the chord pitch classes that B16 added. It
    // closes the stage, so it sees what the F steps did to the register.
    RUN(output_adapter_placement_guard, Ctx(c, "F14").above().top(c.bounds.upper_band.second).bounds().style()
            .side().melody().scale().pcs().pivot().lower().with(PlacementGuardParams{.general_floor = kFloor40}));
}

// ---- Finalisation (G) ----------------------------------------------------------------------------

// Basic-triads two- and three-voice wrappers.
void basic_triads_wrappers(Chain& c) {
    if (c.family_is(StyleId::BasicTriads) && c.has_melody() && c.has_slots()) {
        // At most one of these wrappers runs. A single voice, or three voices above, matches none
        // of them and goes straight to the two guards below.
        if (c.side_is(Side::Above) && c.count_is(2)) wrap_basic_triads_2v_above_cleanup(c, "BW1");
        else if (c.side_is(Side::Below) && c.count_is(2)) wrap_basic_triads_2v_below_cleanup(c, "BW2");
        else if (c.side_is(Side::Both) && c.count_is(2)) wrap_basic_triads_2v_both_cleanup(c, "BW3");
        else if (c.side_is(Side::Below) && c.count_is(3)) wrap_basic_triads_3v_below_stack(c, "BW4");
        else if (c.side_is(Side::Both) && c.count_is(3) && c.above_absent_or_one()) wrap_basic_triads_3v_both_cleanup(c, "BW5");
        // Runs after whichever wrapper was chosen, so any note that the wrapper moved is still
        // held to the range. The family is passed, which makes the guard treat all basic-triads
        // styles alike.
        RUN(output_adapter_final_range_floor_guard, Ctx(c, "BW6").above().bounds().family().side().melody().scale()
                .pcs().pivot().lower()
                .with(FinalRangeFloorGuardParams{.bass_register = 36.0, .upper_floor = kFloor40, .upper_register = 96.0}));
        RUN(output_adapter_placement_guard, Ctx(c, "BW7").above().top(c.bounds.upper_band.second).bounds().family()
                .side().melody().scale().pcs().pivot().lower().with(PlacementGuardParams{.general_floor = kFloor40}));
    }
    // Outside the family test, so this clash guard is run for all styles and also when there is no
    // melody.
    RUN(output_adapter_melody_clash_guard, Ctx(c, "BW8").bounds().style().side().melody().scale().pivot().lower()
            .with(MelodyClashGuardParams{.common_floor = kFloor40}));
}

void gospel_block(Chain& c) {
    // Acts on gospel runs with a melody and chord slots. S9 repeats the three steps after the
    // smooth-pop block and then adds a clash guard and a voice order pass.
    if (!(c.style_is(StyleId::GospelVoicings) && c.has_melody() && c.has_slots())) return;
    RUN(output_adapter_single_below_severe_cleanup, Ctx(c, "GS1").tonic().tones().style().side().melody().scale().lower()
            .upper());
    wrap_gospel_1v_above_transition(c, "GS2");
    RUN(output_adapter_gospel_3v_both_cleanup, Ctx(c, "GS3").tonic().above().records().bounds().style().side()
            .melody().scale().lower().with(Gospel3vBothParams{.top_limit = 96.0, .inner_floor = kFloor40}));
}

void basic_triads_by_count(Chain& c) {
    if (!(c.family_is(StyleId::BasicTriads) && c.has_melody())) return;
    // Shared by the branches below. It is a lambda because it can be reached directly for three
    // voices or after a shorter branch whose steps changed the count.
    auto three_voice_steps = [&] {
        if (!c.has_slots()) return;
        const std::vector<SlotLabel> labels = project_slot_labels(c.in.chord_slots);
        // Without a given count, all voices are taken to be above. Three voices above with no
        // count give 3, so BF4 is skipped; a given 2 runs it. For both sides there is no such
        // default, and the 2 has to be stated.
        const double above = c.above.value_or(static_cast<double>(c.count()));
        if ((c.side_is(Side::Above) && above == 2.0) || (c.side_is(Side::Both) && c.above && *c.above == 2.0))
            wrap_basic_triads_3v_above_redistributed(c, "BF4", labels);
        // Cannot run together with BF4: that step needs a count of 2, and this one needs an absent
        // count or 1. BF6 follows in either case.
        if (c.side_is(Side::Both) && c.above_absent_or_one()) wrap_basic_triads_3v_both_cleanup(c, "BF5");
        RUN(output_adapter_basic_triads_3v_coverage_cleanup, Ctx(c, "BF6").above().tonic().records().family()
                .side().melody());
    };
    auto two_voice_steps = [&] {
        if (!c.has_slots()) return;
        RUN(output_adapter_basic_triads_2v_above_cleanup, Ctx(c, "BF3").tonic().tones().bounds().family().side()
                .melody().metadata().scale().with(BasicTriads2vAboveParams{.floor = kFloor40, .ceiling = 96.0}));
        // Reads the count again after BF3, since the operation works on the voice list itself.
        // With the count still at 2 the step ends here.
        if (c.count_is(3) && c.has_slots()) three_voice_steps();
    };
    if (c.count_is(1)) {
        // A single voice below the melody, or a run without chord slots, gets nothing from this
        // function.
        if (!(c.side_is(Side::Above) && c.has_slots())) return;
        wrap_below_voice_crowding(c, "BF1", true);
        wrap_basic_triads_1v_above_transition(c, "BF2", true);
        // The same fresh look at the count as in the two-voice steps. As long as BF1 and BF2 leave
        // one voice, neither branch is taken.
        if (c.count_is(2)) two_voice_steps();
        else if (c.count_is(3)) three_voice_steps();
    } else if (c.count_is(2)) {
        two_voice_steps();
    } else if (c.count_is(3)) {
        three_voice_steps();
    }
}

void full_chords_and_four_part(Chain& c) {
    // Lists the family and then the style, so the operation sees the actual style in the style
    // field and the family in its own fields. rescue passes only the family, which then fills
    // both.
    auto integrity = [&](std::string_view step) {
        RUN(output_adapter_full_chords_chord_tone_integrity, Ctx(c, step).above().bounds().family().style().side()
                .melody().metadata().scale().pivot().lower().with(ChordToneIntegrityParams{.default_floor = kFloor40}));
    };
    auto rescue = [&](std::string_view step) {
        RUN(output_adapter_basic_triads_final_machine_clear_rescue, Ctx(c, step).above().bounds().family().side()
                .melody().metadata().scale().pivot().lower()
                .with(BasicTriadsFinalRescueParams{.inner_floor = kFloor40}));
    };
    // A view into the role text of the input, valid because the input outlives the run. It is
    // empty when no role was given, which is not the same as an empty role text.
    const std::optional<std::string_view> role =
        c.role ? std::optional<std::string_view>(*c.role) : std::nullopt;
    if (c.family_is(StyleId::BasicTriads) && c.has_melody()) {
        // Under FC1 the chord-tone integrity comes first and the rescue second, so the rescue has
        // the later say. Three voices on both sides get a further cleanup after that. All of them
        // carry the same step id in the trace.
        integrity("FC1");
        rescue("FC1");
        if (c.side_is(Side::Both) && c.count_is(3) && c.above_absent_or_one()) wrap_basic_triads_3v_both_cleanup(c, "FC1");
    }
    if (c.style_is(StyleId::FourPartSatb) && c.has_melody()) wrap_four_part_integrity(c, "FC2", role);
    if (c.has_melody() && c.family_is(StyleId::BasicTriads))
        RUN(output_adapter_placement_guard, Ctx(c, "FC3").above().top(c.bounds.upper_band.second).bounds().family()
                .side().melody().scale().pcs().pivot().lower().with(PlacementGuardParams{.general_floor = kFloor40}));
    if (c.family_is(StyleId::BasicTriads) && c.has_melody()) {
        // A lone voice above the melody with chord slots is settled by the crowding and transition
        // passes. All other cases, including one voice above without slots, go through the
        // integrity pass.
        if (c.count_is(1) && c.side_is(Side::Above) && c.has_slots()) {
            wrap_below_voice_crowding(c, "FC4", true);
            wrap_basic_triads_1v_above_transition(c, "FC4", true);
        } else {
            integrity("FC4");
        }
    }
    // Repeats FC2 after the placement guard and the FC4 passes, so a four-part run ends this
    // function with its own integrity rules applied to whatever those steps moved.
    if (c.style_is(StyleId::FourPartSatb) && c.has_melody()) wrap_four_part_integrity(c, "FC5", role);
    // Four-part runs are kept out explicitly. If their family is basic triads they would otherwise
    // be reworked here, after the FC5 pass had settled them.
    if (c.family_is(StyleId::BasicTriads) && !c.style_is(StyleId::FourPartSatb) && c.has_melody()) {
        // The reverse of the order under FC1. The integrity pass now comes last, so the final word
        // here is on chord tones and not on the rescue.
        rescue("FC6");
        integrity("FC6");
    }
}

// Called at the end of blocks that may have made voices on one side change places: SF15, Q12, S1,
// S8, S9, S10 and K5. It gets only the side, the count above and the melody, so style plays no
// part in it.
void same_side_voice_order(Chain& c, std::string_view step) {
    RUN(output_adapter_final_same_side_voice_order, Ctx(c, step).side().above().melody());
}

void shared_finalisation(Chain& c) {
    RUN(close_3v_above_melody_clash_pass, Ctx(c, "SF1").tonic().records().side_bound().style().side().melody()
            .scale().with(CloseHarmony3vAboveParams{.other_floor = kFloor40}));
    // Repeats F7 and F8 for the single counterpoint voice, identity before rescoring. The first
    // step of this function can be called for any style, so the tests for this case are made here.
    if (c.style_is(StyleId::Counterpoint) && c.has_melody() && c.side_is(Side::Below) && c.count_is(1)) {
        wrap_chord_identity_cleanup(c, "SF2");
        wrap_counterpoint_below_rescoring(c, "SF2");
    }
    c.strict_lock = false;
    // Two-sided sixths are locked only with two voices, while voices all above or all below are
    // locked at any count. Three voices on both sides leave strict_lock false, and the SL steps
    // are then skipped.
    if (c.style_is(StyleId::SimpleHarmony6ths) &&
        ((c.side_is(Side::Both) && c.count_is(2)) || c.side_is(Side::Above) || c.side_is(Side::Below))) {
        RUN(output_adapter_strict_interval_identity_lock, Ctx(c, "SF3").style().side().melody().scale().pcs()
                .pivot().lower().bounds().with(identity_lock_params(c)));
        c.strict_lock = true;
    }
    // Has to stay ahead of the interval pass below, which reads it. It is assigned for all styles,
    // so K8 and L3 find it filled without checking.
    c.kept_slots = voices_to_slot_records(c.in.chord_slots);
    if (c.is_interval_style()) interval_final_pass_stage(c, "SF4", c.kept_slots);
    RUN(output_adapter_classic_harmony_3rds_late_truth_pass, Ctx(c, "SF5").bounds().style().side().melody()
            .scale().pcs().lower().with(ClassicHarmony3rdsLateTruthParams{.upper_floor = kFloor40}));
    // The thirds layouts that get a second validation: two voices on both sides, two above, or one
    // below. Two thirds voices below the melody are not among them.
    if (c.style_is(StyleId::SimpleHarmony3rds) && ((c.side_is(Side::Both) && c.count_is(2)) ||
                                              (c.side_is(Side::Above) && c.count_is(2)) ||
                                              (c.side_is(Side::Below) && c.count_is(1)))) {
        // Follows the interval pass and the late truth pass, so the report describes the voices
        // after both. Reopening uses 40 and 96 here, while interval_final_pass_stage reads its
        // limits from the bounds.
        std::optional<ExportValidationReport> report = export_validation_stage(c, "SF6");
        if (report) {
            Ctx ctx(c, "SF6");
            ctx.tonic().records_from(c.kept_slots).bounds().style().side().melody().mode().metadata().scale()
                .pivot().lower().with(IntervalReopenParams{.crossing_floor = kFloor40, .upper_register = 96.0});
            c.ops.output_adapter_interval_family_export_validation_reopen(
                c.voices, c.count(), ctx.get("output_adapter_interval_family_export_validation_reopen"), *report);
        }
    }
    auto sonority = [&](std::string_view step) {
        RUN(output_adapter_vertical_clash_cleanup, Ctx(c, step).tonic().labels_from(c.labels_second).bounds()
                .style().side().melody().scale().pivot().lower()
                .with(VerticalClashCleanupParams{.common_floor = kFloor40}));
    };
    // Pairs are enough on both sides or above, but below the melody three voices are needed. Two
    // smooth-pop voices below skip SF7 and still get the same cleanup at SF9.
    if (c.style_is(StyleId::SmoothPopChords) && ((c.side_is(Side::Both) && c.count() >= 2) ||
                                            (c.side_is(Side::Above) && c.count() >= 2) ||
                                            (c.side_is(Side::Below) && c.count() >= 3)))
        sonority("SF7");
    RUN(output_adapter_final_range_floor_guard, Ctx(c, "SF8").above().bounds().style().side().melody().scale()
            .pcs().pivot().lower()
            .with(FinalRangeFloorGuardParams{.bass_register = 36.0, .upper_floor = kFloor40, .upper_register = 96.0}));
    // Runs the cleanup again after the range guard, so it works on pitches that SF8 may have
    // shifted. There is no test of side or count this time, and a single voice is included.
    if (c.style_is(StyleId::SmoothPopChords)) sonority("SF9");
    const bool smooth_pop_above = c.style_is(StyleId::SmoothPopChords) && c.side_is(Side::Above);
    // In effect this withholds only the placement guard from smooth-pop voices above the melody.
    // SF11 belongs to another style and SF12 to the side below, so neither could run for them
    // anyway.
    if (!smooth_pop_above) {
        RUN(output_adapter_placement_guard, Ctx(c, "SF10").above().top(c.bounds.upper_band.second).bounds()
                .style().side().melody().scale().pcs().pivot().lower()
                .with(PlacementGuardParams{.general_floor = kFloor40}));
        // Gated on the style itself and so passes false for the family flag. Other styles of the
        // basic-triads family had their turn at BF1, BF2 and FC4.
        if (c.style_is(StyleId::BasicTriads) && c.side_is(Side::Above) && c.count_is(1) && c.has_melody() && c.has_slots()) {
            wrap_below_voice_crowding(c, "SF11", false);
            wrap_basic_triads_1v_above_transition(c, "SF11", false);
        }
        if (c.style_is(StyleId::SmoothPopChords) && c.side_is(Side::Below)) {
            if (c.count_is(3)) {
                // Finalisation first, then the second pass on its result. S2 uses the same order
                // and adds a closing finalisation.
                wrap_smooth_pop_3v_below_finalization(c, "SF12", 3);
                wrap_smooth_pop_3v_below_second_pass(c, "SF12");
            } else if (c.count_is(1)) {
                RUN(output_adapter_single_below_severe_cleanup, Ctx(c, "SF12").tonic().tones().style().side().melody()
                        .scale().lower().upper());
                wrap_smooth_pop_single_below_transition(c, "SF12");
            }
        }
    }
    if (c.style_is(StyleId::CloseHarmony) && c.side_is(Side::Below) && c.count_is(3))
        RUN_N(output_adapter_close_harmony_3v_below_cleanup, 3, Ctx(c, "SF13").tonic().records().side_bound()
                  .style().side().melody().scale().lower()
                  .with(CloseHarmony3vBelowParams{.other_voice_floor = kFloor40}));
    if (c.style_is(StyleId::CloseHarmony) && c.side_is(Side::Both) && c.count_is(2))
        RUN_N(output_adapter_close_harmony_2v_both_cleanup, 2, Ctx(c, "SF14").tonic().tones().bounds().style()
                  .side().melody().scale().pivot().lower()
                  .with(CloseHarmony2vBothParams{.voice_floor = kFloor40, .high_melody_ceiling = 88.0}));
    // Ends the function for all styles, after the close-harmony repeats at SF13 and SF14 have had
    // their chance to reorder voices.
    same_side_voice_order(c, "SF15");
}

void strict_lock_and_quartal(Chain& c) {
    // True only if SF3 ran, which implies the sixths style. The lock is applied again because SF4
    // to SF15 came in between and could have changed the intervals.
    if (c.strict_lock) {
        RUN(output_adapter_strict_interval_identity_lock, Ctx(c, "SL1").style().side().melody().scale().pcs()
                .pivot().lower().bounds().with(identity_lock_params(c)));
        if (c.side_is(Side::Below) && c.count_is(2) && c.has_melody_list())
            RUN_N(final_pass_simple_harmony_6ths_2v_below, 2, Ctx(c, "SL2").tonic().melody().records().bounds()
                      .scale().lower().with(SimpleHarmony6ths2vBelowParams{.upper_floor = kFloor40}));
        // Projects the slots anew instead of using kept_slots. The input does not change during a
        // run, so both hold the same records.
        if (c.is_interval_style()) interval_final_pass_stage(c, "SL3", voices_to_slot_records(c.in.chord_slots));
    }
    // The rest of the function belongs to the quartal style. Note that the closing voice order
    // pass at Q12 is therefore not run for any other style.
    if (!c.style_is(StyleId::QuartalVoicings)) return;
    // Repeats B11 with the same limits, now on voices that the intermediate stages have changed.
    // Q2, Q3 and Q4 follow without a gate on side or count, as their operations are left to test
    // that.
    RUN(quartal_style_adapter, Ctx(c, "Q1").tonic().records().side_test().other_side_bound().style().side()
            .melody().scale().pivot_count().lower().with(QuartalFloorParams{.floor = kFloor40}));
    RUN(output_adapter_quartal_2v_above_cleanup, Ctx(c, "Q2").tonic().records().other_side_bound().style()
            .side().melody().scale().pivot_count().lower().with(QuartalFloorParams{.floor = kFloor40}));
    RUN(output_adapter_quartal_1v_above_cleanup, Ctx(c, "Q3").tonic().records().bounds().style().side().melody()
            .scale().with(Quartal1vAboveParams{.floor = kFloor40, .threshold = 96.0}));
    RUN(output_adapter_quartal_2v_both_cleanup, Ctx(c, "Q4").tonic().top(96.0).records().other_side_bound()
            .style().side().melody().scale().lower().with(QuartalFloorParams{.floor = kFloor40}));
    // A melody list is required but may be empty. The limit of 96 is also given to the fallback at
    // Q11, so the plan and the fallback share one idea of the top.
    if (c.side_is(Side::Above) && c.has_melody_list())
        RUN(quartal_extreme_top_plan, Ctx(c, "Q5").melody().records().tonic().scale().other_side_bound().lower()
                .with(QuartalExtremeTopParams{.floor = kFloor40, .top = 96.0}));
    RUN(output_adapter_quartal_3v_above_soft_redistribution_cleanup, Ctx(c, "Q6").above().tonic().records()
            .bounds().style().side().melody().scale().lower()
            .with(Quartal3vAboveSoftRedistributionParams{.upper_ceiling = 84.0, .other_floor = kFloor40}));
    RUN(output_adapter_below_stack_polish, Ctx(c, "Q7").tonic().above().labels().bounds().style().side().melody()
            .scale().pivot().lower().with(BelowStackPolishParams{.upper_floor = kFloor40}));
    if (c.side_is(Side::Below) && c.count_is(2) && c.has_melody()) {
        // Looks for the lowest melody note, starting from infinity and passing over pitches that
        // are not numbers. Since the test below asks for the lowest note to be at least 88, a
        // single lower note is enough to rule the step out: 88 and 91 run it, 87 and 95 do not.
        double lowest = std::numeric_limits<double>::infinity();
        for (const Note& n : *c.melody) {
            if (!std::isnan(n.pitch) && n.pitch < lowest) lowest = n.pitch;
        }
        if (lowest >= 88.0)
            RUN(output_adapter_quartal_2v_below_cleanup, Ctx(c, "Q8").records().bounds().style().side().melody()
                    .run_input().tonic().scale().lower().side_bound()
                    .with(Quartal2vBelowParams{.floor = kFloor40, .top = 96.0}));
    }
    if (c.has_melody_list() && c.side)
        RUN(final_pass_quartal_3v_above_stack_cleanup, Ctx(c, "Q9").above().tonic().melody().records()
                .side_test().other_side_bound().side().scale().pivot().lower()
                .with(QuartalFloorParams{.floor = kFloor40}));
    // Needs the count above to be absent, not merely 3, besides three voices all above and the
    // switch being off. A run that states its count relies on Q9 alone for the stack.
    if (!cw_no_quartal_3v_above_stack() && c.count_is(3) && c.side_is(Side::Above) && !c.above && c.has_melody_list())
        RUN(final_pass_quartal_3v_above_open_stack, Ctx(c, "Q10").records().bounds().run_input().style().side()
                .above().melody().scale().tonic());
    RUN(output_adapter_quartal_extreme_top_3v_fallback, Ctx(c, "Q11").tonic().records().bounds().style().side()
            .melody().scale().lower().with(QuartalExtremeTopParams{.floor = kFloor40, .top = 96.0}));
    same_side_voice_order(c, "Q12");
}

// Tension check of the smooth-pop pair finalisation: true when some sounding note is neither a
// chord tone nor an anchored tension.
std::vector<std::uint8_t> flags_bytes(const std::vector<bool>& flags) {
    std::vector<std::uint8_t> out;
    // Copies the flags to one byte each because vector<bool> packs its elements as bits and offers
    // no plain array of them. The order is kept, so entry i still belongs to voice i.
    for (bool f : flags) out.push_back(f ? 1 : 0);
    return out;
}

bool smooth_pop_pair_tension_conflict(Chain& c) {
    // Without melody notes or voices there is nothing to compare, and the answer is no conflict.
    // The same holds further down when no chord data exists, so a missing harmony does not trigger
    // the extra cleanup.
    if (!c.has_melody() || c.voices.empty()) return false;
    std::vector<std::vector<double>> slot_lists;
    // Triads built from root and quality are preferred, and the stored pitch classes serve only
    // when roots or qualities are missing. Tones beyond the triad are then judged as tensions and
    // not as chord tones.
    if (c.meta.chord_roots && c.meta.chord_qualities && !c.meta.chord_roots->empty() &&
        !c.meta.chord_qualities->empty()) {
        std::vector<std::string> qualities;
        // A position without a quality is read as major, which keeps the list as long as the
        // roots. position_chord_set uses the same default.
        for (const auto& q : *c.meta.chord_qualities) qualities.push_back(q.value_or("major"));
        slot_lists = triad_pitch_classes_from_roots(*c.meta.chord_roots, qualities, 0);
    } else if (c.meta.chord_pitch_classes_by_position) {
        for (const auto& entry : *c.meta.chord_pitch_classes_by_position) {
            // A gap becomes an empty list instead of being left out, so the index still equals the
            // melody position. The loop over the slices passes over empty entries.
            slot_lists.push_back(entry.value_or(std::vector<double>{}));
        }
    } else {
        return false;
    }
    if (slot_lists.empty()) return false;

    std::vector<bool> flags;
    // A first guess from the bounds, by voice number alone. The report below replaces it where the
    // actual pitches show something clearer.
    for (std::size_t i = 0; i < c.count(); ++i) flags.push_back(voice_is_below(c.bounds, static_cast<double>(i)));
    const HarmonySideReport side_report =
        harmony_side_report(notes_to_slot_records(*c.melody), voices_to_event_lists(c.voices));
    // Only a report with one entry per voice can be matched by index. Otherwise the guess from the
    // bounds stands for all voices.
    if (side_report.voices.size() == c.count()) {
        for (std::size_t i = 0; i < c.count(); ++i) {
            const auto& v = side_report.voices[i];
            // A voice found only above the melody is marked as above, and one found only below as
            // below. A voice that has been on both sides, or on neither, keeps the guess.
            if (v.above > 0.0 && v.below == 0.0) flags[i] = false;
            else if (v.above == 0.0 && v.below > 0.0) flags[i] = true;
        }
    }
    for (const SoundingSlice& slot : sounding_slices(c.voices, *c.melody, c.side, flags_bytes(flags))) {
        const std::size_t index = slot.note_index;
        // Skips slices whose melody note has no chord data, so a partial harmony is judged only
        // where it is known.
        if (index >= slot_lists.size() || slot_lists[index].empty()) continue;
        const std::vector<double> chord = pitch_classes_of(slot_lists[index]);
        const double r = chord.front();
        std::vector<double> tension;
        // Takes the first pitch class as the root and lists the tensions by their distance from
        // it. A root of 7 gives 9, 0, 4, 5 and 6, since pitch_class wraps the sums at 12.
        for (double step : {2.0, 5.0, 9.0, 10.0, 11.0}) {
            const double t = pitch_class(r + step);
            if (!contains_value(tension, t)) tension.push_back(t);
        }
        // Tensions are accepted only if something in the slice states the chord. One chord tone is
        // enough, in the melody or in any of the added voices.
        bool anchored = contains_value(chord, pitch_class(slot.melody_pitch));
        for (double p : slot.voice_pitches) {
            if (contains_value(chord, pitch_class(p))) anchored = true;
        }
        for (double p : slot.voice_pitches) {
            const double pc = pitch_class(p);
            // With chord classes 0, 4 and 7, a voice on 62 has class 2, a tension. Over a melody
            // on 64 it is anchored and passes. Over 65, with no other voice on a chord tone, it is
            // a conflict. A voice on 61 has class 1, which is in neither list, so it is a conflict
            // even when anchored.
            if (contains_value(chord, pc)) continue;
            if (anchored && contains_value(tension, pc)) continue;
            return true;
        }
    }
    return false;
}

// Runs the pair passes once, measures the result in four ways and decides whether to repeat the
// cleanup. The measurements must come after the two passes, since they judge the pitches those
// leave behind.
void smooth_pop_pair_finalisation(Chain& c) {
    wrap_smooth_pop_pair_above_cleanup(c, "S5", false);
    wrap_smooth_pop_pair_above_transition(c, "S5");
    // Gives the probe an empty melody to refer to when there is none. Being static and of the same
    // type as the real list, it lets the choice below yield a reference without copying any notes.
    static const std::vector<Note> kNoMelody;
    const ProbeResult pair = smooth_pop_pair_machine_clear(c.voices, c.count(), c.melody ? *c.melody : kNoMelody,
                                                               c.side, c.scale, c.bounds.bass_floor,
                                                               c.bounds.lower_band.second, c.bounds);
    const bool conflict = smooth_pop_pair_tension_conflict(c);
    bool near_unison = false;
    if (c.has_melody()) {
        // The crowding report needs melody notes, so near_unison stays false without them. That
        // alone does not prevent the repeat, which also depends on the other measurements.
        const auto report = crowding_report_stage(c.voices, c.count(), *c.melody, c.side, c.style,
                                                  four_part_role_code(c.role), c.bounds);
        near_unison = has_hard_near_unison_finding(report);
    }
    bool high_note = false;
    for (const Voice& v : c.voices) {
        for (const Note& n : v.notes) {
            // Strictly above 84, the soft ceiling that the pair cleanup is given. A note on 84
            // does not count as high.
            if (n.pitch > 84.0) high_note = true;
        }
    }
    // The repeat is skipped only if a high note is present and none of the three problems was
    // found. A pair with no high note is therefore cleaned up again even when all the checks are
    // good.
    const bool skip_rerun = high_note && !near_unison && !conflict && !pair.melody_harshness;
    if (!skip_rerun) wrap_smooth_pop_pair_above_cleanup(c, "S5", false);
    // A conflict also makes skip_rerun false, so such a pair gets both runs: first the usual one,
    // then this one with diminished tritones allowed. The order matters, because the relaxed run
    // starts from the result of the strict one.
    if (conflict) wrap_smooth_pop_pair_above_cleanup(c, "S5", true);
}

void smooth_pop_and_gospel(Chain& c) {
    if (c.style_is(StyleId::SmoothPopChords)) {
        // Repeats the cleanup of SF7 and SF9 and then restores the voice order, so the passes
        // below, which depend on side and count, start from ordered voices.
        RUN(output_adapter_vertical_clash_cleanup, Ctx(c, "S1").tonic().labels_from(c.labels_second).bounds()
                .style().side().melody().scale().pivot().lower()
                .with(VerticalClashCleanupParams{.common_floor = kFloor40}));
        same_side_voice_order(c, "S1");
        if (c.side_is(Side::Below) && c.count_is(3)) {
            // The finalisation runs on both sides of the second pass, so changes made by that pass
            // go through it once more. The last call passes the current count and not 3.
            wrap_smooth_pop_3v_below_finalization(c, "S2", 3);
            wrap_smooth_pop_3v_below_second_pass(c, "S2");
            wrap_smooth_pop_3v_below_finalization(c, "S2", c.count());
        } else if (c.side_is(Side::Below) && c.count_is(1)) {
            RUN_N(output_adapter_single_below_severe_cleanup, 1, Ctx(c, "S3").tonic().tones().style().side().melody()
                      .scale().lower().upper());
            wrap_smooth_pop_single_below_transition(c, "S3");
        } else if (c.side_is(Side::Above) && c.count_is(1)) {
            wrap_smooth_pop_single_above_transition(c, "S4");
        } else if (c.side_is(Side::Above) && c.count_is(2)) {
            smooth_pop_pair_finalisation(c);
        }
        // A separate test and not part of the chain above, though the cases do not overlap: the
        // chain covers three voices only on the side below.
        if ((c.side_is(Side::Above) && c.count_is(3)) || (c.side_is(Side::Both) && c.count_is(3) && c.above_at_least_two())) {
            // The three S6 steps run in the order stack, geometry, sequence, each on the result of
            // the one before. They were called without a gate at D30, E5 and F13 with the same
            // limits.
            RUN(output_adapter_smooth_pop_split_stack_revoice, Ctx(c, "S6").tonic().above().records().bounds().style()
                    .side().melody().scale().pivot().lower()
                    .with(SmoothPopSplitStackParams{.common_floor = kFloor40, .high_melody_base = 96.0}));
            RUN(output_adapter_smooth_pop_split_3v_above_geometry, Ctx(c, "S6").tonic().above().records().bounds()
                    .style().side().melody().scale().lower()
                    .with(SmoothPopSplit3vAboveParams{.second_voice_ceiling = 84.0, .upper_floor = kFloor40,
                                                      .reference_top = 96.0}));
            RUN(output_adapter_smooth_pop_3v_above_sequence_cleanup, Ctx(c, "S6").tonic().above().records()
                    .side_test().other_side_bound().style().side().melody().scale().lower()
                    .with(SmoothPop3vAboveSequenceParams{.voice_floor = kFloor40, .reference_top = 96.0}));
        } else if (c.side_is(Side::Both) && c.count_is(3) && (!c.above || *c.above < 2.0)) {
            RUN_N(output_adapter_smooth_pop_3v_both_cleanup, 3, Ctx(c, "S7").tonic().above().records()
                      .other_side_bound().style().side().melody().scale().lower()
                      .with(SmoothPop3vBothParams{.upper_floor = kFloor40, .reference_top = 96.0}));
        }
        same_side_voice_order(c, "S8");
    }
    // Repeats GS1 to GS3 and adds a clash guard against the melody and a voice order pass. All of
    // them are traced under S9, so the operation name is what tells them apart.
    if (c.style_is(StyleId::GospelVoicings) && c.has_melody() && c.has_slots()) {
        RUN(output_adapter_single_below_severe_cleanup, Ctx(c, "S9").tonic().tones().style().side().melody().scale()
                .lower().upper());
        wrap_gospel_1v_above_transition(c, "S9");
        RUN(output_adapter_gospel_3v_both_cleanup, Ctx(c, "S9").tonic().above().records().bounds().style().side()
                .melody().scale().lower().with(Gospel3vBothParams{.top_limit = 96.0, .inner_floor = kFloor40}));
        RUN(output_adapter_melody_clash_guard, Ctx(c, "S9").bounds().style().side().melody().scale().pivot().lower()
                .with(MelodyClashGuardParams{.common_floor = kFloor40}));
        same_side_voice_order(c, "S9");
    }
    // Run for all styles, including the two that have just been ordered above. For runs that are
    // neither smooth pop nor gospel it is the only step in this function.
    same_side_voice_order(c, "S10");
}

// Chord set of position i for the K12 pair test, or nothing.
std::optional<std::vector<double>> position_chord_set(const Chain& c, std::size_t i) {
    const auto& pcs = c.meta.chord_pitch_classes_by_position;
    // The stored pitch classes come first, provided there is an entry for this position and it is
    // not empty. This is the opposite preference to smooth_pop_pair_tension_conflict, which starts
    // from the roots.
    if (pcs && i < pcs->size() && (*pcs)[i] && !(*pcs)[i]->empty()) return distinct_pitch_classes(*(*pcs)[i]);
    const auto& roots = c.meta.chord_roots;
    if (roots && i < roots->size()) {
        // A missing quality list, a list that is too short and an entry without a value all end up
        // as major, so a root alone is enough to give a chord.
        std::string quality = "major";
        if (c.meta.chord_qualities && i < c.meta.chord_qualities->size())
            quality = (*c.meta.chord_qualities)[i].value_or("major");
        // Asks for the triad of one position by passing lists of length one, and takes the single
        // list that comes back.
        return triad_pitch_classes_from_roots({(*roots)[i]}, {quality}, 0).front();
    }
    // No chord is known here. The caller then skips its chord-tone tests and still applies those
    // on order and distance.
    return std::nullopt;
}

bool harsh_class(double d) {
    // Octaves are removed first, so 13 counts like 1 and 18 like 6, while 12 becomes 0 and is not
    // harsh. The distance has to be zero or more, because fmod keeps the sign and -1 would match
    // nothing. The callers pass absolute values.
    const double m = std::fmod(d, 12.0);
    return m == 1.0 || m == 6.0 || m == 11.0;
}

// The pitches at note index i of the voices that have one, in voice order.
std::vector<double> pitches_at(const std::vector<Voice>& voices, std::size_t i) {
    std::vector<double> pitches;
    // A voice without a note at this index is left out and leaves no gap, so a position in the
    // result is not always a voice number. Callers have to check the length before they read two
    // entries.
    for (const auto& [index, note] : voices_with_note_at(voices, i)) pitches.push_back(note->pitch);
    return pitches;
}

// Answers whether the pair above the melody needs the K12 cleanup and stops at the first melody
// note that says so. It reads the melody without a test, so the caller must have checked
// has_melody. The first voice is expected to be the lower of the two.
bool full_chords_pair_test_fires(const Chain& c) {
    for (std::size_t i = 0; i < c.melody->size(); ++i) {
        const double m = (*c.melody)[i].pitch;
        std::vector<double> pitches = pitches_at(c.voices, i);
        if (pitches.size() < 2) continue;
        const double a = pitches[0], b = pitches[1];
        const auto chord = position_chord_set(c, i);
        // Up to 87 all the tests apply. Over a higher melody note only the order of the pair can
        // fire, since each of the other tests requires low or a pair out of order.
        const bool low = m <= 87.0;
        if (chord && !contains_value(*chord, pitch_class(a)) && (a >= b || low)) return true;
        // Equal pitches count as out of order, so a unison between the two voices fires at any
        // melody height.
        if (a >= b) return true;
        // Each voice has to clear the melody by more than two semitones. Over a melody on 60, a
        // voice on 62 fires and one on 63 does not. This also catches a voice that has dropped
        // below the melody.
        if (low && a <= m + 2.0) return true;
        if (low && (b <= m + 2.0 || (chord && !contains_value(*chord, pitch_class(b))))) return true;
        if (low && (harsh_class(std::fabs(a - m)) || harsh_class(std::fabs(b - m)))) return true;
        // With the distance limited to 8, only a semitone or a tritone between the voices can
        // fire. A gap of 11 is let through here, although the same class against the melody fires
        // one line earlier.
        if (low && std::fabs(b - a) <= 8.0 && harsh_class(std::fabs(b - a))) return true;
    }
    return false;
}

// The counterpart for two voices below. It too dereferences the melody and relies on the test that
// encloses K12.
bool full_chords_below_test_fires(const Chain& c) { return below_pair_crowds_melody(*c.melody, c.voices, 0); }

void second_interval_sequence(Chain& c) {
    // Read once, so all the gates in this function use the count from its start, unlike the
    // count_is tests elsewhere.
    const std::size_t n = c.count();
    const bool above_or_below = c.side_is(Side::Above) || c.side_is(Side::Below);
    bool locked = false;
    // Octaves and fifths are locked only with one voice, thirds at any count above or below, and
    // sixths also with a pair on both sides. The flag then decides about the validation that
    // follows.
    if ((c.style_is(StyleId::SimpleHarmonyOctavesFifths) && n == 1 && above_or_below) ||
        (c.style_is(StyleId::SimpleHarmony3rds) && above_or_below) ||
        (c.style_is(StyleId::SimpleHarmony6ths) && ((c.side_is(Side::Both) && n == 2) || above_or_below))) {
        RUN(output_adapter_strict_interval_identity_lock, Ctx(c, "K8").style().side().melody().scale().pcs()
                .pivot().lower().bounds().with(identity_lock_params(c)));
        locked = true;
    }
    if (locked && c.style_is(StyleId::SimpleHarmony6ths) && c.side_is(Side::Below) && n == 2) {
        // Saves the pitches of all voices, so that the trial pass below can be undone if it makes
        // the validation worse.
        std::vector<std::vector<double>> saved;
        for (const Voice& v : c.voices) {
            std::vector<double> pitches;
            for (const Note& note : v.notes) pitches.push_back(note.pitch);
            saved.push_back(std::move(pitches));
        }
        const std::optional<ExportValidationReport> before = export_validation_stage(c, "K8");
        // Only the pass depends on the melody list. Both validations are made in any case, so
        // without a list they judge the same voices.
        if (c.has_melody_list())
            RUN_N(final_pass_simple_harmony_6ths_2v_below, 2, Ctx(c, "K8").tonic().melody().records_from(c.kept_slots)
                      .bounds().scale().lower().with(SimpleHarmony6ths2vBelowParams{.upper_floor = kFloor40}));
        const std::optional<ExportValidationReport> after = export_validation_stage(c, "K8");
        // The trial stands if there is no report afterwards, if the voices passed before and still
        // pass, if they failed before and have no more errors now, or if there was no report
        // before and there are no errors now. Going from 3 errors to 3 stands, 3 to 4 is undone,
        // and a pass that turns into a failure is undone.
        const bool stands = !after || (before && before->passed && after->passed) ||
                            (before && !before->passed && after->error_count <= before->error_count) ||
                            (!before && after->error_count == 0);
        if (!stands) {
            // Puts back pitches only. Starts and lengths are not saved, and a voice or note beyond
            // the saved ones is left alone, which is what the two size tests guard.
            for (std::size_t v = 0; v < c.voices.size() && v < saved.size(); ++v) {
                auto& notes = c.voices[v].notes;
                for (std::size_t i = 0; i < notes.size() && i < saved[v].size(); ++i) notes[i].pitch = saved[v][i];
            }
        }
    }
    // Comes after the decision on the trial, so the pass works on the version that was kept. It
    // validates for itself and does not reuse the reports above.
    if (locked) interval_final_pass_stage(c, "K8", c.kept_slots);
    if (c.style_is(StyleId::SimpleHarmony3rds) && above_or_below) {
        RUN(output_adapter_classic_harmony_3rds_late_truth_pass, Ctx(c, "K8").bounds().style().side().melody()
                .scale().pcs().lower().with(ClassicHarmony3rdsLateTruthParams{.upper_floor = kFloor40}));
        // Thirds get a second validation because the truth pass has just altered voices that were
        // validated a few lines earlier.
        interval_final_pass_stage(c, "K8", c.kept_slots);
    }
    if (c.style_is(StyleId::OpenHarmony3rds) && c.side_is(Side::Both) && n == 2 && c.has_melody()) {
        wrap_open_harmony_3rds_2v_both(c, "K8");
        interval_final_pass_stage(c, "K8", c.kept_slots);
    }
    // A pair of octaves and fifths is not covered by the lock above, so this is its only
    // validation in this function. The power-chord wrapper goes first and the interval pass checks
    // what it leaves.
    if (c.style_is(StyleId::SimpleHarmonyOctavesFifths) && c.has_melody()) {
        if (c.side_is(Side::Above) && n == 2) {
            wrap_power_chords_2v_above(c, "K8");
            interval_final_pass_stage(c, "K8", c.kept_slots);
        } else if (c.side_is(Side::Both) && n == 2) {
            wrap_power_chords_2v_both(c, "K8");
            interval_final_pass_stage(c, "K8", c.kept_slots);
        }
    }
}

void closing_style_passes(Chain& c) {
    if (c.style_is(StyleId::CloseHarmony) && c.side_is(Side::Above) && c.count_is(1) && c.has_melody()) {
        wrap_single_above_path(c, "K1");
        wrap_close_harmony_1v_above_transition(c, "K1");
    }
    if (c.style_is(StyleId::Counterpoint) && c.has_melody() && c.side_is(Side::Above) && c.count_is(2))
        wrap_counterpoint_2v_above_variation(c, "K2");
    // The order matters most here. Identity and rescoring adjust the existing line, and the
    // composer is then given that line and replaces its notes, so nothing done by the first two
    // would survive if they came after it in purpose alone.
    if (c.style_is(StyleId::Counterpoint) && c.has_melody() && c.side_is(Side::Below) && c.count_is(1)) {
        wrap_chord_identity_cleanup(c, "K3");
        wrap_counterpoint_below_rescoring(c, "K3");
        wrap_compose_counter_melody(c, "K3");
    }
    // Repeats F6 for a single voice, but with room_under_floor set, which the earlier row leaves
    // at its default.
    if (c.style_is(StyleId::PedalBass) && c.side_is(Side::Below) && c.count_is(1))
        RUN_N(output_adapter_pedal_bass_below_family, 1, Ctx(c, "K4").tonic().labels().style().side().melody()
                  .scale().lower().with(PedalBassParams{.room_under_floor = true}));
    same_side_voice_order(c, "K5");
    RUN(close_3v_above_melody_clash_pass, Ctx(c, "K6").tonic().records().side_bound().style().side().melody()
            .scale().with(CloseHarmony3vAboveParams{.other_floor = kFloor40}));
    // True if any melody note is over 92. A missing melody leaves it false, so K7 is then run.
    bool high_melody = false;
    if (c.melody) {
        for (const Note& n : *c.melody) {
            if (n.pitch > 92.0) high_melody = true;
        }
    }
    // The stack pass is withheld only from three close-harmony voices above a very high melody.
    // All other runs get the call, including those of other styles, for which the operation has to
    // decide.
    if (!(c.style_is(StyleId::CloseHarmony) && c.side_is(Side::Above) && c.count_is(3) && high_melody))
        RUN(close_3v_above_stack_pass, Ctx(c, "K7").tonic().records().side_bound().style().side().melody().scale()
                .with(CloseHarmony3vAboveParams{.other_floor = kFloor40}));
    if (c.is_interval_style()) second_interval_sequence(c);
    if (c.style_is(StyleId::SmoothPopChords) && c.side_is(Side::Both) && c.count_is(3) && c.above_absent_or_one())
        RUN_N(output_adapter_smooth_pop_three_voice_polish, 3, Ctx(c, "K9").tonic().above().labels().bounds()
                  .style().side().melody().pcs().scale().pivot().lower()
                  .with(SmoothPopThreeVoicePolishParams{.voice_floor = kFloor40}));
    if (c.style_is(StyleId::CloseHarmony) && c.side_is(Side::Below) && c.count_is(2))
        RUN_N(output_adapter_close_harmony_2v_below_cleanup, 2, Ctx(c, "K10").tonic().tones().side_bound().style()
                  .side().melody().scale().lower().with(CloseHarmony2vBelowParams{.voice_floor = kFloor40}));
    if (c.style_is(StyleId::CloseHarmony) && c.side_is(Side::Above) && c.count_is(2))
        RUN_N(output_adapter_close_harmony_2v_above_cleanup, 2, Ctx(c, "K11").tonic().records().side_bound()
                  .style().side().melody().scale()
                  .with(CloseHarmony2vAboveParams{.melody_ceiling = 88.0, .upper_ceiling = 96.0,
                                                  .voice_floor = kFloor40})
                  .parallels_rule());
    if (c.family_is(StyleId::BasicTriads) && c.has_melody()) {
        // Integrity first, then the repair of third clashes, and only then the tests below, which
        // look at the pitches that these two have left.
        RUN(output_adapter_full_chords_chord_tone_integrity, Ctx(c, "K12").above().bounds().family().style().side()
                .melody().metadata().scale().pivot().lower().with(ChordToneIntegrityParams{.default_floor = kFloor40}));
        RUN(full_chords_third_clash_repair, Ctx(c, "K12").style().melody().metadata().scale());
        // The pair wrappers are costly in the sense that they may rework a finished pair, so they
        // run only if a test finds a fault in the current pitches. Each side has its own test, and
        // the melody they read is covered by the enclosing gate.
        if (c.side_is(Side::Above) && c.count_is(2) && full_chords_pair_test_fires(c))
            wrap_basic_triads_2v_above_cleanup(c, "K12");
        if (c.side_is(Side::Below) && c.count_is(2) && full_chords_below_test_fires(c))
            wrap_basic_triads_2v_below_cleanup(c, "K12");
    }
}

// ---- Late sequence (L1..L22) -----------------------------------------------------------------------

std::optional<std::string_view> role_view(const Chain& c) {
    // Returns a view of the text in the input, not a copy. It stays valid for the run and is empty
    // when no role was given.
    return c.role ? std::optional<std::string_view>(*c.role) : std::nullopt;
}

void four_part_soprano_and_spacing(Chain& c) {  // L2
    if (!(c.style_is(StyleId::FourPartSatb) && c.has_melody() && c.count() >= 1)) return;
    const unsigned char role = four_part_role_code(c.role);
    // Checks made only when the melody is the soprano with the voices below it. A wrong order, an
    // overlap or harshness against the melody brings in the integrity pass with the role named
    // outright.
    if (c.role && *c.role == "soprano" && c.side_is(Side::Below)) {
        const ProbeResult probe = machine_clear_probe(c.voices, c.count(), *c.melody, c.side, c.scale,
                                                      c.bounds.bass_floor, c.bounds.lower_band.second, c.bounds);
        if (probe.order_or_overlap_violation || probe.melody_harshness)
            wrap_four_part_integrity(c, "L2", std::string_view("soprano"));
    }
    // Counted after the possible repair above, so it judges the repaired voices. One blocking
    // finding is enough, and a soprano run can thus go through the integrity pass twice.
    if (spacing_doubling_blocking_count(c.voices, c.count(), *c.melody, c.side, c.tonic, role, c.bounds) >= 1)
        wrap_four_part_integrity(c, "L2", role_view(c));
}

void four_part_bass_trio_above(Chain& c) {  // L6
    // The melody is the bass here, with three voices over it. Other problems that the probe
    // reports are ignored, and only harshness against the melody brings in the clash guard.
    if (!(c.style_is(StyleId::FourPartSatb) && c.role && *c.role == "bass" && c.side_is(Side::Above) && c.count_is(3) &&
          c.has_melody()))
        return;
    const ProbeResult probe = machine_clear_probe(c.voices, 3, *c.melody, c.side, c.scale, c.bounds.bass_floor,
                                                  c.bounds.lower_band.second, c.bounds);
    if (probe.melody_harshness) wrap_repair_bridge_voices(c, "L6");
}

void four_part_three_check_review(Chain& c) {  // L14
    if (!(c.style_is(StyleId::FourPartSatb) && c.has_melody() && c.count() >= 1)) return;
    const unsigned char role = four_part_role_code(c.role);
    // Both measurements are taken before the role is tested, and they only read the voices.
    // Without a role the step then ends with no change.
    const auto crowding = crowding_report_stage(c.voices, c.count(), *c.melody, c.side, c.style, role, c.bounds);
    const bool crowded = has_finding(crowding, "near_unison_competition");
    const bool overlapped = four_part_overlap_found(c.voices, c.count(), *c.melody, c.side, c.tonic, role, c.bounds);
    if (!c.role) return;
    // An absent count above is accepted as the expected split in either case. A stated count has
    // to match: one voice above for alto and tenor, three for bass.
    const bool g1 = !c.above || *c.above == 1.0;
    const bool g3 = !c.above || *c.above == 3.0;
    const std::string& r = *c.role;
    bool rescue = false;
    // Each layout answers to one measurement only. The two tenor cases react to overlap, while
    // alto and bass react to crowding. A tenor run that is crowded but has no overlap is left
    // alone.
    if (c.count_is(3) && r == "alto" && c.side_is(Side::Both) && g1) rescue = crowded;
    else if (c.count_is(3) && r == "bass" && c.side_is(Side::Both) && g3) rescue = crowded;
    else if (c.count_is(2) && r == "tenor" && c.side_is(Side::Both) && g1) rescue = overlapped;
    else if (c.count_is(2) && r == "bass" && c.side_is(Side::Above)) rescue = crowded;
    else if (c.count_is(1) && r == "tenor" && c.side_is(Side::Below)) rescue = overlapped;
    if (rescue) wrap_four_part_integrity(c, "L14", role_view(c));
}

std::vector<double> slot_chord_set(const Chain& c, std::size_t m) {
    std::vector<double> out;
    // Reads the entry without testing it, so has_chord_entry must have returned true for the same
    // position. Both callers make that test first.
    const auto& entry = (*c.meta.chord_pitch_classes_by_position)[m];
    for (double p : *entry) {
        const double pc = pitch_class(p);
        // Keeps the first appearance of each class, so the order of the chord is preserved and a
        // doubled tone is not offered twice as a candidate.
        if (!contains_value(out, pc)) out.push_back(pc);
    }
    return out;
}

std::optional<std::vector<double>> scale_set_of(const Chain& c) {
    // A missing scale and an empty one give the same answer, no scale at all. An empty set would
    // otherwise look like a scale that no pitch belongs to.
    if (!c.scale || c.scale->empty()) return std::nullopt;
    return pitch_classes_of(*c.scale);
}

bool has_chord_entry(const Chain& c, std::size_t m) {
    const auto& pcs = c.meta.chord_pitch_classes_by_position;
    // Tests the list, its length, the entry and its content from left to right, so each access is
    // covered by the test before it.
    return pcs && m < pcs->size() && (*pcs)[m] && !(*pcs)[m]->empty();
}

void quartal_both_clash_revoicing(Chain& c) {  // L9
    // The gate operation only lists clashing pairs, so it is called directly and its name is given
    // by hand. The count of 2 and the side are fixed, as the caller has tested both.
    const std::vector<ClashPair> pairs = c.ops.output_adapter_smooth_pop_final_semitone_gate(
        c.voices, 2, Ctx(c, "L9").above().melody().bounds().side_text(kBoth).style().get(
                         "output_adapter_smooth_pop_final_semitone_gate"));
    const auto scale_set = scale_set_of(c);
    for (const ClashPair& pair : pairs) {
        const std::size_t m = pair.melody_index;
        // Only the first voice is revoiced. Clashes that involve the second one are passed over,
        // since its pitch serves below as the lower limit for the new candidates.
        if (pair.voice_index != 0) continue;
        if (!has_chord_entry(c, m) || m >= c.melody->size()) continue;
        if (c.voices.size() < 2 || c.voices[0].notes.size() <= m || c.voices[1].notes.size() <= m) continue;
        const double u = c.voices[0].notes[m].pitch, l = c.voices[1].notes[m].pitch, mp = (*c.melody)[m].pitch;
        // Acts only if both voices lie under the melody and in order, with no equal pitches. A
        // normal split around the melody is therefore left as it is, even if it clashes.
        if (!(l < u && u < mp)) continue;
        std::vector<double> kept = chord_octave_candidates(slot_chord_set(c, m), u, l, mp, c.bounds.lower_band.second,
                                                           c.bounds, scale_set, mp);
        sort_by_close_interval_fit(kept, mp, u);
        // The list is sorted with the best fit to the melody and the old pitch in front. If no
        // candidate is left, the clash stays, which is preferred to a note outside the chord or
        // the limits.
        if (!kept.empty()) c.voices[0].notes[m].pitch = kept.front();
    }
}

void smooth_pop_above_clash_revoicing(Chain& c) {  // L10
    const std::vector<ClashPair> pairs = c.ops.output_adapter_smooth_pop_final_semitone_gate(
        c.voices, 3, Ctx(c, "L10").above().melody().bounds().side_text(kAbove).style().get(
                         "output_adapter_smooth_pop_final_semitone_gate"));
    const auto scale_set = scale_set_of(c);
    for (const ClashPair& pair : pairs) {
        const std::size_t m = pair.melody_index;
        // Handles only the third voice, the lowest place that this function rewrites. The clash
        // list may name other voices, and those pairs are skipped.
        if (pair.voice_index != 2 || m >= c.melody->size()) continue;
        if (c.voices.size() < 3 || c.voices[0].notes.size() <= m || c.voices[2].notes.size() <= m) continue;
        if (!has_chord_entry(c, m)) continue;
        const double u0 = c.voices[0].notes[m].pitch, p = c.voices[2].notes[m].pitch, mp = (*c.melody)[m].pitch;
        std::vector<double> placements;
        for (double pc : slot_chord_set(c, m)) {
            // Offers each chord class in four octaves around the region eight semitones under the
            // melody. For a melody on 64, floor(56 / 12) is 4, so the octaves start at 24, 36, 48
            // and 60, and class 4 gives 28, 40, 52 and 64. lower_candidates then selects from
            // these.
            for (double k : {-2.0, -1.0, 0.0, 1.0}) placements.push_back(12.0 * (std::floor((mp - 8.0) / 12.0) + k) + pc);
        }
        std::vector<double> kept =
            lower_candidates(std::move(placements), mp, u0, c.bounds.bass_floor, c.bounds.below_ceiling, scale_set, mp);
        sort_by_wide_interval_fit(kept, mp, p);
        // Pairs are handled one at a time and written at once, so a later pair at the same
        // position reads the new pitch. An empty list leaves the old note in place.
        if (!kept.empty()) c.voices[2].notes[m].pitch = kept.front();
    }
}

void counterpoint_scale_snap(Chain& c) {  // L20
    // Reads the scale without a test. The gate at L20 has made sure that it exists and is not
    // empty.
    const std::vector<double> classes = pitch_classes(*c.scale);
    for (Voice& v : c.voices) {
        for (Note& n : v.notes) {
            if (contains_value(classes, pitch_class(n.pitch))) continue;
            // The order of the steps prefers the nearest scale note and goes down when two are
            // equally near. In a scale with classes 0, 2, 4, 5, 7, 9 and 11, a note on 61 becomes
            // 60 and not 62. If nothing within two semitones fits, the note keeps its pitch.
            for (double step : {-1.0, 1.0, -2.0, 2.0}) {
                if (contains_value(classes, pitch_class(n.pitch + step))) {
                    n.pitch += step;
                    break;
                }
            }
        }
    }
}

void sixths_low_melody_rescue(Chain& c) {  // L19
    // Both the scale and the metadata are read here without a test; the gate at L19 covers them.
    // Entries at single positions can still be missing and are tested in the loop.
    const std::vector<double> scale_set = distinct_pitch_classes(*c.scale);
    const auto& pcs = *c.meta.chord_pitch_classes_by_position;
    for (std::size_t m = 0; m < c.melody->size(); ++m) {
        if (c.voices.size() < 2 || c.voices[0].notes.size() <= m || c.voices[1].notes.size() <= m) continue;
        const double u_old = c.voices[0].notes[m].pitch, l_old = c.voices[1].notes[m].pitch;
        const double mp = (*c.melody)[m].pitch;
        // If both voices already fit the scale the position is left alone, so this touches only
        // places where at least one note is foreign to it.
        if (contains_value(scale_set, pitch_class(u_old)) && contains_value(scale_set, pitch_class(l_old))) continue;
        if (m >= pcs.size() || mp > 43.0 || !pcs[m] || pcs[m]->empty()) continue;
        const std::vector<double>& entry = *pcs[m];
        auto fits = [&](double x) { return contains_value(scale_set, pitch_class(x)) && contains_value(entry, pitch_class(x)); };
        bool done = false;
        // Tries a sixth under the melody, nine semitones and then eight, for the upper voice, and
        // a third or fourth under that for the lower one. With a melody on 43, scale classes 0, 2,
        // 4, 5, 7, 9, 11 and chord classes 7, 11, 2, the 34 fails, 35 fits, 32 fails and 31 fits,
        // so the pair becomes 35 and 31.
        for (double du : {9.0, 8.0}) {
            const double u = mp - du;
            // The floor of 31 sets the lowest melody note that can be served: 39 still allows 31
            // at eight semitones, while 38 reaches only 30 and is left alone.
            if (done || !(u < mp) || u < 31.0 || !fits(u)) continue;
            for (double dl : {3.0, 4.0, 5.0}) {
                const double l = u - dl;
                if (l >= 28.0 && l < u && l < mp && fits(l)) {
                    // Both voices are written together, and only once a lower partner has been
                    // found. An upper note that fits but has no partner changes nothing, and the
                    // next distance is tried.
                    c.voices[0].notes[m].pitch = u;
                    c.voices[1].notes[m].pitch = l;
                    done = true;
                    break;
                }
            }
        }
    }
}

void octaves_fifths_below(Chain& c) {  // L3
    // The report is taken before the interval pass, and it is this earlier state that decides
    // about the register pass. That pass therefore runs after a failed validation even if the
    // reopening has since cured the errors.
    const std::optional<ExportValidationReport> report = export_validation_stage(c, "L3");
    const bool failed = report && report->error_count != 0;
    interval_final_pass_stage(c, "L3", c.kept_slots);
    if (failed) wrap_power_below_register(c, "L3");
}

void basic_triads_both_machine_clear(Chain& c) {  // L17
    // The side is passed as the constant for both sides and the count as 3, in line with the gate
    // at L17. The crowding report below uses the values of the chain instead, which are the same
    // here.
    const ProbeResult probe = machine_clear_probe(c.voices, 3, *c.melody, &kBoth, c.scale, c.bounds.bass_floor,
                                                  c.bounds.lower_band.second, c.bounds);
    const auto report = crowding_report_stage(c.voices, c.count(), *c.melody, c.side, c.style,
                                              four_part_role_code(c.role), c.bounds);
    // Any one of the three findings is enough: harshness against the melody, a voice in the wrong
    // place or a hard near unison. Without them the three voices are not touched again.
    if (probe.melody_harshness || probe.placement_violation || has_hard_near_unison_finding(report))
        wrap_basic_triads_3v_both_cleanup(c, "L17");
}

// Most steps here are narrow repairs, each for one style, side and count, and they are run in the
// order of their ids. Several helpers read the melody, the scale or the metadata unchecked, so the
// gate in front of a call is part of its contract.
void late_sequence(Chain& c) {
    if (c.style_is(StyleId::SmoothPopChords) && c.side_is(Side::Below) && c.count_is(3))
        wrap_smooth_pop_3v_below_finalization(c, "L1", 3);
    four_part_soprano_and_spacing(c);
    if (c.style_is(StyleId::SimpleHarmonyOctavesFifths) && c.side_is(Side::Below) && c.count_is(2) && c.has_melody())
        octaves_fifths_below(c);
    if (c.style_is(StyleId::CloseHarmony) && c.side_is(Side::Above) && c.count_is(3)) {
        // The nudge comes first and the search for a missing third second, so the third is looked
        // for in the voices as nudged.
        RUN_N(close_3v_above_melody_nudge_pass, 3, Ctx(c, "L4").side_bound().style().side().melody().scale());
        RUN(close_3v_above_missing_third_pass, Ctx(c, "L4").tonic().records().side_bound().style().side().melody().scale());
    }
    if (c.melody && low_clash_gate_applies(c.count(), c.above, *c.melody, c.side_kind, c.style_kind)) {
        const std::vector<ClashPair> pairs = c.ops.output_adapter_smooth_pop_final_semitone_gate(
            c.voices, c.count(), Ctx(c, "L5").above().melody().bounds().side().style().get(
                                     "output_adapter_smooth_pop_final_semitone_gate"));
        // Only clashes under a melody note of 60 or lower matter here. The index is tested before
        // the melody is read, since the pairs come from an operation.
        const bool low = std::any_of(pairs.begin(), pairs.end(), [&](const ClashPair& p) {
            return p.melody_index < c.melody->size() && (*c.melody)[p.melody_index].pitch <= 60.0;
        });
        // One low clash is enough to run the guard, and the guard then works on the whole voice
        // list, not only on the pairs that were found.
        if (low)
            RUN(output_adapter_melody_clash_guard, Ctx(c, "L5").bounds().style().side().melody().scale().pivot().lower()
                    .with(MelodyClashGuardParams{.common_floor = kFloor40}));
    }
    four_part_bass_trio_above(c);
    // Style and side are given as constants that agree with the gate, so the context does not
    // depend on the texts of the input, which may be absent.
    if (c.style_is(StyleId::BasicTriads) && c.side_is(Side::Below) && c.count_is(1) && c.has_melody())
        RUN_N(output_adapter_basic_triads_1v_below_out_of_range_rescue, 1, Ctx(c, "L7").bounds()
                  .style_text(kBasicTriads).side_text(kBelow).melody().scale().metadata().lower()
                  .with(BasicTriads1vBelowRescueParams{.inner_floor = kFloor40}));
    if (c.style_is(StyleId::QuartalVoicings) && c.side_is(Side::Below) && c.count_is(2) && c.has_melody())
        RUN_N(output_adapter_quartal_2v_below_machine_clear, 2, Ctx(c, "L8").side_test().side_bound().style()
                  .side().melody().scale().pcs().roots().lower().with(QuartalFloorParams{.floor = kFloor40}));
    if (c.style_is(StyleId::QuartalVoicings) && c.side_is(Side::Both) && c.count_is(2) && c.has_melody())
        quartal_both_clash_revoicing(c);
    if (c.style_is(StyleId::SmoothPopChords) && c.side_is(Side::Above) && c.count_is(3) && c.has_melody())
        smooth_pop_above_clash_revoicing(c);
    // Needs more than the other gates: chord pitch classes, a scale and a tonic. A counterpoint
    // pair above the melody without one of them keeps its earlier voicing.
    if (c.style_is(StyleId::Counterpoint) && c.side_is(Side::Above) && c.count_is(2) && c.has_melody() && c.has_slots() &&
        c.meta.chord_pitch_classes_by_position && c.scale && c.tonic)
        RUN(joint_voicing, Ctx(c, "L11").melody().side_text(kAbove).scale().pcs().bounds().tonic()
                .with(JointVoicingParams{.low = c.bounds.lower_band.second}));
    // L12 and L13 are called without a gate, for all styles. The steps around them test theirs
    // here, so these two are the ones whose operations must turn away runs that do not concern
    // them.
    RUN(output_adapter_close_harmony_3v_both_machine_clear_rescue, Ctx(c, "L12").above().bounds().style().side()
            .melody().scale().pcs().roots());
    RUN(output_adapter_four_part_satb_tenor_split_anchored_lower_rescue, Ctx(c, "L13").above().style().side()
            .role_text(role_view(c)).melody().pcs());
    four_part_three_check_review(c);
    if (c.style_is(StyleId::FourPartSatb) && c.has_melody())
        RUN(output_adapter_four_part_satb_held_run_flattener, Ctx(c, "L15").melody().side().tonic().bounds()
                .role_text(role_view(c)).style().metadata());
    // Does not name a side, since at least two voices above can occur with voices all above or on
    // both sides. The count above has to be stated, because an absent one fails the test.
    if (c.family_is(StyleId::BasicTriads) && c.count_is(3) && c.above_at_least_two() && c.has_melody())
        RUN_N(output_adapter_basic_triads_3v_above_cliff_replay, 3, Ctx(c, "L16").above().bounds().style()
                  .melody().side().lower().with(BasicTriads3vAboveCliffParams{.inner_floor = kFloor40}));
    if (c.family_is(StyleId::BasicTriads) && c.side_is(Side::Both) && c.count_is(3) && c.above_absent_or_one() &&
        c.has_melody())
        basic_triads_both_machine_clear(c);
    // Repeats L1 at this point, so three smooth-pop voices below go through their finalisation
    // once more after the ungated steps in between.
    if (c.style_is(StyleId::SmoothPopChords) && c.side_is(Side::Below) && c.count_is(3))
        wrap_smooth_pop_3v_below_finalization(c, "L18", 3);
    // sixths_low_melody_rescue dereferences the scale, the melody and the pitch classes straight
    // away, so each of the three tests is required.
    if (c.style_is(StyleId::SimpleHarmony6ths) && c.side_is(Side::Below) && c.count_is(2) && c.scale && !c.scale->empty() &&
        c.has_melody() && c.meta.chord_pitch_classes_by_position)
        sixths_low_melody_rescue(c);
    // Comes after joint_voicing at L11, so that the pitches chosen there are also brought into the
    // scale. No melody is needed, because the snap looks at each added note by itself.
    if (c.style_is(StyleId::Counterpoint) && c.side_is(Side::Above) && c.count_is(2) && c.scale && !c.scale->empty())
        counterpoint_scale_snap(c);
    if (c.family_is(StyleId::BasicTriads) && c.side_is(Side::Below) && c.count_is(2) && c.has_melody())
        RUN_N(output_adapter_basic_triads_2v_below_harshness_rescue, 2, Ctx(c, "L21").tonic().bounds().style()
                  .family().side_text(kBelow).melody().scale().pcs().lower()
                  .with(BasicTriads2vBelowHarshnessParams{.harmony_floor = kFloor40}));
    if (c.style_is(StyleId::SimpleHarmonyOctavesFifths))
        RUN(output_adapter_power_chords_scale_repair, Ctx(c, "L22").style().melody().scale().lower());
}

// ---- Tail (T1..T15) -------------------------------------------------------------------------------

void tail(Chain& c) {
    // The tail starts with passes for all styles. T1, T2, T4, T5 and T11 to T14 are called in any
    // run, and where a pass is meant for some styles only, that is told through the context or the
    // parameters.
    RUN(output_adapter_augmented_vertical_soften, Ctx(c, "T1").bounds().style().melody().pcs().scale().lower()
            .with(AugmentedVerticalSoftenParams{.upper_floor = kFloor40}));
    RUN(output_adapter_below_register_continuity, Ctx(c, "T2").lower().style().melody().side_bound());
    if ((c.style_is(StyleId::GospelVoicings) || c.style_is(StyleId::BasicTriads)) && c.count_is(3))
        RUN(output_adapter_basic_triads_bass_deshadow, Ctx(c, "T3").lower().style().melody().roots());
    RUN(output_adapter_closeness_register_shift, Ctx(c, "T4").lower().style().closeness().melody().roots()
            .qualities().side_bound());
    // Called for all styles, with the style test carried in run instead of in a gate, so the step
    // is present in the trace either way. The operation can write to the chain's counter through
    // moves_across, which makes this the source of parallel_repairs_across.
    RUN(output_adapter_parallel_perfect_repair, Ctx(c, "T5").style()
            .melody().pcs().roots().lower().bounds()
            .with(ParallelPerfectRepairParams{.run = c.style_is(StyleId::BasicTriads), .keep_third = false,
                                              .across = c.in.parallel_repair_across,
                                              .moves_across = &c.parallel_repairs_across}));
    if (c.style_is(StyleId::SmoothPopChords))
        RUN(output_adapter_smooth_pop_common_tone_retention, Ctx(c, "T6").bounds().style().melody().pcs().roots()
                .lower());
    if (c.style_is(StyleId::GospelVoicings)) {
        // The gospel passes follow a fixed order: colour first, then the floor of 36 for low
        // voices, then the above side and the spread over a low melody, both with a ceiling of 84.
        // The register passes thus act on the notes that the colour pass chose.
        RUN(gospel_seventh_colour_pass, Ctx(c, "T7").lower().style().melody().pcs().roots().scale()
                .side_bound());
        RUN(gospel_low_voice_floor_pass, Ctx(c, "T8").above().with(GospelLowVoiceFloorParams{.floor = 36.0}).style()
                .side().melody());
        RUN(gospel_above_side_restore_pass, Ctx(c, "T9").with(GospelAboveSideRestoreParams{.ceiling = 84.0}).style()
                .side().melody());
        RUN(gospel_low_melody_spread_pass, Ctx(c, "T10").with(GospelLowMelodySpreadParams{.ceiling = 84.0}).style()
                .side().melody());
    }
    RUN(output_adapter_voicing_compaction, Ctx(c, "T11").bounds().style().melody().roots().lower());
    // T12 and T13 belong together: the revoicing comes first and the pick then runs on its result.
    // Neither has a gate here.
    RUN(output_adapter_close_harmony_chord_revoice, Ctx(c, "T12").lower().with(CloseChordRevoiceParams{.ceiling = 84.0})
            .style().side().melody().roots().qualities().scale().parallels_rule());
    RUN(close_chord_revoice_pick, Ctx(c, "T13").lower().style().side().melody());
    // Requires both the side and the placement to be on both sides, so a run whose placement hint
    // says otherwise is left out. The switch in the next line is consulted only if all of this
    // holds.
    bool close_break = c.style_is(StyleId::CloseHarmony) && c.side_is(Side::Both) && c.placement_kind == Side::Both &&
                       c.count_is(3) && c.above_absent_or_one() && c.has_melody();
    if (close_break) close_break = !cw_no_close_parallel_break();
    // The second run of the repair, for close harmony and with keep_third set. It passes neither
    // across nor a counter, so the number returned to the caller reflects T5 alone.
    RUN(output_adapter_parallel_perfect_repair, Ctx(c, "T14").style().melody().pcs()
            .roots().lower().bounds().with(ParallelPerfectRepairParams{.run = close_break, .keep_third = true}));
    // Chord styles end with a normalised voice order. The operation returns the list, and the
    // context carries nothing but the step and the name, so it works from the voices alone.
    // Anything that reorders voices has to come before it.
    if (style_traits(c.style_kind).chord_style) {
        AdapterContext context;
        context.step = "T15";
        context.operation = "output_adapter_voice_order_normalization";
        c.voices = c.ops.output_adapter_voice_order_normalization(c.voices, c.count(), context);
    }
}

// The passes that remember results between their calls within one run: each run starts and ends
// without any, so a run never gains from an earlier request and holds nothing once it is done.
struct RunMemos {
    // Clearing on entry removes what an earlier run might have left. Clearing in the destructor
    // also covers a run that ends in an exception, which a plain call at the end of the run would
    // miss.
    RunMemos() { forget(); }
    ~RunMemos() { forget(); }
    // Copying is ruled out because the destructor of a copy would clear the memories in the middle
    // of a run.
    RunMemos(const RunMemos&) = delete;
    RunMemos& operator=(const RunMemos&) = delete;
    // The remembered results live outside the Chain, so they do not vanish with it. A new pass
    // that keeps results between calls has to be added to this list, or a later run could read
    // what an earlier one stored.
    static void forget() {
        forget_gospel_voicing_searches();
        three_voice_both::forget_upper_pair_candidates();
        forget_smooth_pop_3v_below_slot_searches();
        forget_thirds_below_slot_candidates();
        forget_interval_validation_findings();
    }
};

}  // namespace

AdapterRunOutput run_adapter_chain(const AdapterRunInput& input, const AdapterOperations& operations) {
    // Declared before the chain, so it is destroyed after it and the memories are cleared once
    // nothing of the run is left. The object is not used by name; its lifetime is its purpose.
    const RunMemos memos;
    Chain c(input, operations);
    // The stage order carries dependencies. entry has to come first, B16 in early_stage supplies
    // the metadata for what follows, and shared_finalisation supplies strict_lock and kept_slots
    // for the functions after it.
    entry(c);
    early_stage(c);
    gated_stage(c);
    main_stage(c);
    interval_stage(c);
    after_stage(c);
    basic_triads_wrappers(c);
    gospel_block(c);
    basic_triads_by_count(c);
    full_chords_and_four_part(c);
    shared_finalisation(c);
    strict_lock_and_quartal(c);
    smooth_pop_and_gospel(c);
    closing_style_passes(c);
    late_sequence(c);
    tail(c);

    AdapterRunOutput out;
    // The results are moved out of the chain, which is not used as a voice list again after this
    // point. The stages must therefore all be finished here.
    out.voices = std::move(c.voices);
    out.chord_roots = std::move(c.meta.chord_roots);
    out.chord_qualities = std::move(c.meta.chord_qualities);
    out.chord_pitch_classes_by_position = std::move(c.meta.chord_pitch_classes_by_position);
    // Taken over from the input's route output without change. The chain does not compute a new
    // score for the voices it has altered.
    out.quality_score = input.route_output.quality_score;
    out.parallel_repairs_across = c.parallel_repairs_across;
    return out;
}

AdapterRunOutput adapter_chain_driver(const AdapterRunInput& input) {
    // Binds the chain to the engine's own set of operations. run_adapter_chain takes the set as an
    // argument, so the same steps can be run with another one, for instance one that records the
    // calls.
    return run_adapter_chain(input, engine_adapter_operations());
}

}  // namespace cantor::engine

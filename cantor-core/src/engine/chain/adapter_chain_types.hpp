// The output adapter chain's contract: what generate-full hands the chain, what it gets back, the
// chord-slot projections the style adapters read, and the one context record every adapter and
// final pass receives. Style modules include this header; it includes nothing of theirs.
//
// Other parts of the engine know some of these under other names: the register record
// (`RegisterContext`, `RegisterLimits`, `AdapterRegisterBounds`, `AdapterRegisterLimits`,
// `RegisterPlan`, `VoicePlacement`, the result of `bridge_pipeline_output_to_adapter_input`) is
// `AdapterBounds`; only the per-question record of the voice register rules keeps the name
// `RegisterContext` (adapters/full_chords/voice_register_by_side). `is_known_roman_numeral` is
// `roman_numeral_root_offset`; the chain's result (`GenerateOutput`) is `AdapterRunOutput`; the
// arrangement of the run input is `route_output`.
//
// The helpers every style family calls, each written once (look here before writing one):
// - pitch arithmetic: `pitch_class`, `pitch_classes`, `distinct_pitch_classes` (also
//   `collect_pitch_classes_of_slice`) in base/pitch_class; the key class (nearest whole number,
//   halves away from zero, NaN as 0, saturating) is `integer_pitch_class` in final_sonority_checks; the
//   harsh tests `harsh_within_eight` and `harsh_within_six` are `harsh_interval` and
//   `rough_interval` (chain/adapter_candidate_orderings); `is_harsh_pitch_class_pair` is in
//   basic_triads/harsh_pitch_class_tests.
// - chord at a time: which slot sounds at a time is `slot_index_at` (theory/chord_at_time), with
//   its named policies; what a slot gives is the caller's (`label_chord_at`,
//   `numeral_or_tones_chord_at`, `chord_pitch_classes_at_time` of the sixths passes). The slots
//   read in start order are `chord_event_at` and `chord_symbol_quality` (a known numeral read
//   first) and `slot_chord_at_time` (its own fallbacks). Do not swap one for another.
// - melody note of an added note: `melody_pitch_at` and `melody_pitch_at_note` are
//   `melody_note_for` (adapters/shared/output_adapter); the note a voice sounds in a window is
//   `voice_pitch_in_slot_windows` (basic_triads_slot_services).
// - the upper-group test: `voice_is_below` (also `voice_lies_below_melody`,
//   `voice_outside_upper_group`, per index `lower_group_voice_mask`).
// - register windows and floors: `voice_floor_by_side`, `harmony_voice_ceiling_by_side`,
//   `upper_voice_ceiling_for_high_melody` (voice_register_by_side); the chain's high-melody raises
//   (chain/adapter_register_raises); `close_voice_floor`; `quartal_register_floor` and
//   `quartal_pair_floor`.
// - candidate filters: every window, side and pitch-class filter is `keep_candidates`
//   (theory/pitch_set_filters), called through a small named filter of the family that keeps
//   its own window, side or class list (shared_candidate_filters,
//   gospel/shared_candidate_pitch_filters, close_harmony/chord_tone_candidate_filters,
//   four_part_candidate_lists, interval_above_pair_filter).
// - orderings: stable sorts by a cost; `stable_order_by` never ends a request on a cost that does
//   not compare, `stable_sort_by_key` ends it on a NaN key (base/stable_sort).
// - the sequence optimiser `optimize_sequence` (also `final_pass_sequence_optimizer`) with its DP
//   rows (`cost_rows_infinite`, `back_pointer_rows_unset` as `unset_link_rows`, theory/dp_rows).
// - a float index as a count: `saturating_index` (base/js_numeric).
#pragma once
#include <any>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// One chord position of the generation: its Roman-numeral label, the chord's pitch classes and
// its start in beats (NaN when the slot has no start time).
struct ChordSlot {
    std::string label;
    std::vector<double> pitch_classes;
    double position = 0.0;
    double inversion = 0.0;  // carried along, not read by the chain
};

struct SlotLabel {
    std::string label;
    double position = 0.0;
};

struct SlotRecord {
    std::optional<double> position;
    std::string label;
    std::vector<double> pitch_classes;
};

struct SlotToneRecord {
    std::string label;
    std::vector<double> pitch_classes;
    double position = 0.0;
};

// Per melody note: the chord sounding at the note's start.
using OptionalPitchClassLists = std::vector<std::optional<std::vector<double>>>;
using OptionalTexts = std::vector<std::optional<std::string>>;

struct ChordMetadata {
    std::optional<std::vector<double>> chord_roots;
    std::optional<OptionalTexts> chord_qualities;
    std::optional<OptionalPitchClassLists> chord_pitch_classes_by_position;
};

// The part of the route's result the chain reads.
struct RouteOutputHead {
    double quality_score = 0.0;
    // Orientation of the open-thirds frame ("standard" or "inverted"); also the voicing mode that
    // the interval validation reads.
    std::optional<std::string> voicing_mode;
};

struct AdapterRunInput {
    RouteOutputHead route_output;
    std::vector<GeneratedVoice> voices;  // the route's added voices, in route order
    std::vector<ChordSlot> chord_slots;
    std::optional<double> tonic;
    std::optional<double> above_voice_count;
    std::optional<std::vector<Note>> melody;
    std::optional<std::string> side;            // resolved placement
    std::optional<std::string> placement_hint;  // the request's placement text
    std::optional<std::vector<double>> scale_pitch_classes;
    std::optional<std::string> style_id;
    // The three texts above as the caller read them: the chain tests these. The texts stay for the
    // passes and reports that carry them on (a family alias keeps its own id).
    StyleId style = StyleId::None;
    Side side_kind = Side::None;
    Side placement_kind = Side::None;  // None: no hint, the side stands in
    std::optional<std::string> role_hint;  // four-part role
    std::optional<std::string> spacing;    // "compact", "normal", "open"
    std::optional<std::string> closeness;  // "hug", "normal", "roomy"
    bool forbid_parallel_perfects = false;  // the style's profile sets allowParallelPerfects false
    // The tail's parallel repair of Full Chords may move a voice across the melody or another voice; the
    // caller then checks the finished answer (AdapterRunOutput::parallel_repairs_across).
    bool parallel_repair_across = false;
};

struct AdapterRunOutput {
    std::vector<Voice> voices;
    std::optional<std::vector<double>> chord_roots;
    std::optional<OptionalTexts> chord_qualities;
    std::optional<OptionalPitchClassLists> chord_pitch_classes_by_position;
    double quality_score = 0.0;
    std::size_t parallel_repairs_across = 0;  // moves the parallel repair made across a part
};

// Accessors of AdapterBounds that a call hands to its adapter (bit flags).
enum BoundsAccessor : unsigned {
    kSideTest = 1u,        // voice_is_below
    kSameSideBound = 2u,   // ceiling_if_above
    kOtherSideBound = 4u,  // ceiling_if_below
    kSideBound = 8u,       // ceiling_for_side
    kSideName = 16u,       // side_of_voice
};

// The context of one adapter call. The driver fills only what the call's row lists; everything
// else stays absent (a null pointer or an empty optional). Pointers borrow the driver's values for
// the duration of the call. A pass's numbers and switches travel in `params`; 88/96 and 36/40 are
// also the bounds' `upper_band` and `lower_band`.
struct AdapterContext {
    std::string_view step;       // the chain step ("B2", "D12", "SF6", ...)
    std::string_view operation;  // the adapter's name

    const std::string* style_id = nullptr;  // the requested style id, or the family id where a row says so
    const std::string* family_style_id = nullptr;
    const std::string* side = nullptr;
    // The same four, read once by the driver: passes ask these rather than compare texts.
    StyleId style = StyleId::None;
    StyleId family_style = StyleId::None;
    Side side_kind = Side::None;
    Side placement_kind = Side::None;
    const std::string* placement = nullptr;
    const std::vector<Note>* melody = nullptr;
    const std::vector<double>* scale = nullptr;
    std::optional<double> tonic;
    std::optional<double> above_voice_count;

    const AdapterBounds* bounds = nullptr;
    unsigned accessors = 0;  // BoundsAccessor flags handed over (bound to `bounds`)
    bool note_start_accessor = false;
    std::optional<double> pivot;                // bounds.bass_voice_index
    std::optional<std::size_t> pivot_count;     // the pivot as a whole number (saturating)
    std::optional<double> upper;                // bounds.below_ceiling
    std::optional<double> lower;                // bounds.bass_floor

    // Chord-slot projections built for this call (absent when the row names none).
    std::optional<std::vector<SlotLabel>> labels;
    std::optional<std::vector<SlotRecord>> records;
    std::optional<std::vector<SlotToneRecord>> tones;

    // Chord metadata (by reference, or copies the driver holds for the call); null when absent.
    const OptionalPitchClassLists* pitch_classes_by_position = nullptr;
    const std::vector<double>* roots = nullptr;
    const OptionalTexts* qualities = nullptr;

    const std::string* spacing = nullptr;
    const std::string* closeness = nullptr;
    std::optional<std::string_view> role_text;
    std::optional<std::string_view> voicing_mode;
    std::optional<double> top_pitch;  // "an optional upper pitch present with the value ..."
    // The style's profile forbids parallel fifths and octaves: the passes that choose voicings over a
    // line weigh against them.
    bool forbid_parallel_perfects = false;
    const AdapterRunInput* run_input = nullptr;
    // The pass's own parameters: a struct declared beside the pass, its fields set by name in the
    // driver's row. A row that sets none leaves the pass its struct's defaults.
    std::any params;

    template <class Params>
    const Params& params_as() const {
        static const Params defaults{};
        if (!params.has_value()) return defaults;
        if (const Params* given = std::any_cast<Params>(&params)) return *given;
        throw std::logic_error("the chain step " + std::string(step) + " handed " + std::string(operation) +
                               " another pass's parameters");
    }
};

// Every adapter and final pass: changes the voices in place; `count` is the number of added voices.
using AdapterFn = void (*)(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine

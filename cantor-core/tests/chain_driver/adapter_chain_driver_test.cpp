/*
 * Runs the adapter chain with operations that log their step and name instead of changing notes,
 * then reads from the log which passes a request turns on and in what order. A request shape is
 * expanded into a full run input, the chain runs on it, and the log is compared with the entries a
 * case expects and forbids. The log is one static list shared by the logging operations, so it has
 * to be emptied before a run whose trace is read. The last two tests look at the chain's output
 * instead of the log.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/cross_style/output_adapter_parallel_perfect_repair.hpp"
#include "engine/chain_driver/adapter_chain_driver.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;

// Every operation records "STEP:operation" (and the repair's switches it was given) instead of acting.
std::vector<std::string>& trace() {
    static std::vector<std::string> t;
    return t;
}

// The parallel repair alone gets a suffix, first the digit for run and then the one for
// keep_third: run off and keep_third on at T14 gives
// "T14:output_adapter_parallel_perfect_repair(01)". Expected entries for that pass must carry the
// digits too.
void record(const AdapterContext& ctx) {
    std::string line = std::string(ctx.step) + ":" + std::string(ctx.operation);
    if (ctx.operation == "output_adapter_parallel_perfect_repair") {
        const auto& params = ctx.params_as<ParallelPerfectRepairParams>();
        line += "(";
        line += params.run ? "1" : "0";
        line += params.keep_third ? "1" : "0";
        line += ")";
    }
    trace().push_back(line);
}

// The voices are neither read nor changed, so these passes leave the input's notes in place for
// whatever follows them in the chain.
void record_pass(std::vector<Voice>&, std::size_t, const AdapterContext& ctx) { record(ctx); }

AdapterOperations recording_operations() {
    AdapterOperations ops;
// The pass list applies BIND to each name it holds, so those passes share one logging function.
// Operations with another signature are assigned by hand below, because they have to return a
// value as well.
#define BIND(name) ops.name = &record_pass;
    CANTOR_ADAPTER_CHAIN_PASSES(BIND)
#undef BIND
    ops.order_voices_by_side = [](std::vector<Voice> v, const AdapterContext& ctx) {
        record(ctx);
        return v;
    };
    ops.output_adapter_voice_order_normalization = [](const std::vector<Voice>& v, std::size_t,
                                                      const AdapterContext& ctx) {
        record(ctx);
        return v;
    };
    ops.compose_counter_melody = [](const std::vector<Voice>&, std::size_t, const AdapterContext& ctx) {
        record(ctx);
        return std::vector<Note>{Note{50, 0, 4, std::nullopt, std::nullopt}};
    };
    ops.interval_family_export_validation = [](const ExportValidationInput& in) -> std::optional<ExportValidationReport> {
        // This operation gets no AdapterContext, just an input that carries the step, so its name
        // is written out here.
        trace().push_back(std::string(in.step) + ":interval_family_export_validation");
        return std::nullopt;
    };
    ops.output_adapter_interval_family_export_validation_reopen =
        [](std::vector<Voice>&, std::size_t, const AdapterContext& ctx,
           const ExportValidationReport&) -> std::optional<ExportValidationReport> {
        record(ctx);
        return std::nullopt;
    };
    ops.output_adapter_smooth_pop_final_semitone_gate = [](const std::vector<Voice>&, std::size_t,
                                                           const AdapterContext& ctx) {
        record(ctx);
        return std::vector<ClashPair>{};
    };
    return ops;
}

// The cases fill this aggregate by position, so one that sets a late field must spell out those
// before it: the close harmony cases repeat the defaults for above, melody and slots just to reach
// placement. Reordering the fields would change what the cases mean.
struct RequestShape {
    std::optional<std::string> style;
    std::optional<std::string> side;
    std::size_t voices = 2;
    std::optional<double> above = std::nullopt;
    std::vector<double> melody = {72, 74, 76, 77};
    bool slots = true;
    std::optional<std::string> placement = std::nullopt;
    double voice_pitch = 60;
    double leap = 0;  // added to every second note of each voice
};

// Each voice gets one note for each melody note, all one beat long, so an empty melody also gives
// voices without notes.
AdapterRunInput make_input(const RequestShape& r) {
    AdapterRunInput in;
    in.style_id = r.style;
    in.side = r.side;
    in.placement_hint = r.placement;
    // The text ids are kept beside their parsed kinds, and both must come from the same shape
    // field. A missing id reaches the parser as a null pointer, not as an empty string.
    in.style = parse_style_id(r.style ? &*r.style : nullptr);
    in.side_kind = parse_side(r.side ? &*r.side : nullptr);
    in.placement_kind = parse_side(r.placement ? &*r.placement : nullptr);
    in.above_voice_count = r.above;
    in.tonic = 0;
    in.scale_pitch_classes = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
    in.route_output.quality_score = 0.75;
    std::vector<Note> melody;
    for (std::size_t i = 0; i < r.melody.size(); ++i)
        melody.push_back(Note{r.melody[i], static_cast<double>(i), 1, std::nullopt, std::nullopt});
    in.melody = melody;
    for (std::size_t v = 0; v < r.voices; ++v) {
        GeneratedVoice voice;
        // Voices lie three semitones apart: by default voice 0 is at 60, voice 1 at 57 and voice 2
        // at 54. The leap goes to notes with an odd index, so a leap of 12 turns voice 0 into 60,
        // 72, 60, 72.
        for (std::size_t i = 0; i < r.melody.size(); ++i)
            voice.notes.push_back(VoicedNote{r.voice_pitch - 3.0 * v + (i % 2 ? r.leap : 0), static_cast<double>(i), 1, true});
        in.voices.push_back(voice);
    }
    if (r.slots) {
        in.chord_slots = {ChordSlot{"I", {0, 4, 7}, 0, 0}, ChordSlot{"V", {7, 11, 2}, 2, 0}};
    }
    return in;
}

// Returns a copy, so a later run cannot change a trace already held. The operations can be built
// once and reused because they keep no state besides the log, which is cleared first.
std::vector<std::string> run_trace(const RequestShape& r) {
    trace().clear();
    static const AdapterOperations ops = recording_operations();
    run_adapter_chain(make_input(r), ops);
    return trace();
}

// Whole strings are compared, so a count of zero for a repair entry ending in (11) still allows
// the same step with other switches.
int count_of(const std::vector<std::string>& t, const std::string& entry) {
    return static_cast<int>(std::count(t.begin(), t.end(), entry));
}

// Entries in `ordered` appear in that order (not necessarily adjacent).
bool in_order(const std::vector<std::string>& t, const std::vector<std::string>& ordered) {
    // The search resumes one past the last match, so an entry listed twice must also occur twice.
    // An empty list is in order in any trace.
    auto it = t.begin();
    for (const auto& e : ordered) {
        it = std::find(it, t.end(), e);
        if (it == t.end()) return false;
        ++it;
    }
    return true;
}

// Entries of the trace that are in neither list are ignored, so a case names just the passes its
// gate decides.
struct TraceCase {
    const char* name;
    RequestShape request;
    std::vector<std::string> present_in_order;
    std::vector<std::string> absent;
};

TEST(AdapterChainDriver, StepTracesFollowTheGates) {
    // Some neighbouring cases change one thing to pin a gate. The two quartal cases below the
    // melody differ in its first and lowest note, 87 against 88, and Q8 runs only with 88. The two
    // close harmony cases differ in the placement hint, both against above, and the T14 switches
    // go from (11) to (01).
    const std::vector<TraceCase> cases = {
        {"no style id runs only the ungated passes",
         {std::nullopt, "above", 2},
         {"B1:early_register_normalization", "D1:output_adapter_final_range_floor_guard",
          "BW8:output_adapter_melody_clash_guard",
          "SF1:close_3v_above_melody_clash_pass", "SF5:output_adapter_classic_harmony_3rds_late_truth_pass",
          "SF8:output_adapter_final_range_floor_guard", "SF10:output_adapter_placement_guard",
          "SF15:output_adapter_final_same_side_voice_order",
          "T14:output_adapter_parallel_perfect_repair(01)"},
         {"C2:final_pass_smooth_pop_upper_m2_cleanup",
          "FC1:output_adapter_full_chords_chord_tone_integrity", "T15:output_adapter_voice_order_normalization",
          "BW6:output_adapter_final_range_floor_guard"}},
        {"four-part two below runs the basic-triads two-voice below wrapper",
         {"four-part-satb", "below", 2},
         {"BW2:output_adapter_basic_triads_2v_below_cleanup", "BW6:output_adapter_final_range_floor_guard",
          "BW7:output_adapter_placement_guard", "FC1:output_adapter_full_chords_chord_tone_integrity",
          "FC2:output_adapter_four_part_satb_integrity", "FC5:output_adapter_four_part_satb_integrity",
          "L15:output_adapter_four_part_satb_held_run_flattener", "T15:output_adapter_voice_order_normalization"},
         {"FC6:output_adapter_basic_triads_final_machine_clear_rescue",
          "T5:output_adapter_parallel_perfect_repair(11)"}},
        {"basic-triads three both with two above skips BW5 but keeps BW6 and BW7",
         {"basic-triads", "both", 3, 2.0},
         {"BW6:output_adapter_final_range_floor_guard", "BW7:output_adapter_placement_guard",
          "BF4:output_adapter_basic_triads_3v_above_redistributed_family",
          "BF6:output_adapter_basic_triads_3v_coverage_cleanup",
          "L16:output_adapter_basic_triads_3v_above_cliff_replay", "T5:output_adapter_parallel_perfect_repair(10)"},
         {"BW5:output_adapter_basic_triads_3v_both_cleanup", "BF5:output_adapter_basic_triads_3v_both_cleanup"}},
        {"basic-triads without chord slots skips the wrapper block but runs BW8",
         {"basic-triads", "above", 2, std::nullopt, {72, 74, 76, 77}, false},
         {"BW8:output_adapter_melody_clash_guard"},
         {"BW1:output_adapter_basic_triads_2v_above_cleanup", "BW6:output_adapter_final_range_floor_guard",
          "BF3:output_adapter_basic_triads_2v_above_cleanup", "C5:output_adapter_basic_triads_3v_below_stack_cleanup"}},
        {"quartal below two voices with the melody below 88 skips Q8",
         {"quartal-voicings", "below", 2, std::nullopt, {87, 89, 90, 91}},
         {"Q1:quartal_style_adapter", "Q7:output_adapter_below_stack_polish",
          "Q12:output_adapter_final_same_side_voice_order", "L8:output_adapter_quartal_2v_below_machine_clear"},
         {"Q8:output_adapter_quartal_2v_below_cleanup"}},
        {"quartal below two voices with the melody at 88 runs Q8",
         {"quartal-voicings", "below", 2, std::nullopt, {88, 89, 90, 91}},
         {"Q7:output_adapter_below_stack_polish", "Q8:output_adapter_quartal_2v_below_cleanup"},
         {}},
        {"close harmony three on both sides gets the parallel break",
         {"close-harmony", "both", 3, std::nullopt, {72, 74, 76, 77}, true, "both"},
         {"F11:final_pass_close_harmony_3v_both", "T14:output_adapter_parallel_perfect_repair(11)",
          "T15:output_adapter_voice_order_normalization"},
         {}},
        {"close harmony placement hint above: no parallel break",
         {"close-harmony", "both", 3, std::nullopt, {72, 74, 76, 77}, true, "above"},
         {"T14:output_adapter_parallel_perfect_repair(01)"},
         {}},
        {"counterpoint one below composes the line",
         {"counterpoint", "below", 1},
         {"F8:counterpoint_below_note_rescoring", "SF2:output_adapter_counterpoint_1v_below_chord_identity_cleanup",
          "K3:counterpoint_below_note_rescoring", "K3:compose_counter_melody"},
         {"T15:output_adapter_voice_order_normalization"}},
        {"sixths below two voices run the strict lock twice and the pass in SL2",
         {"simple-harmony-6ths", "below", 2},
         {"SF3:output_adapter_strict_interval_identity_lock", "SL1:output_adapter_strict_interval_identity_lock",
          "SL2:final_pass_simple_harmony_6ths_2v_below", "K8:output_adapter_strict_interval_identity_lock"},
         {}},
        {"smooth-pop above two runs the pair finalisation and skips the placement guard of SF10",
         {"smooth-pop-chords", "above", 2},
         {"S1:output_adapter_vertical_clash_cleanup", "S5:output_adapter_smooth_pop_pair_above_cleanup",
          "S5:output_adapter_smooth_pop_pair_above_transition", "S8:output_adapter_final_same_side_voice_order",
          "T6:output_adapter_smooth_pop_common_tone_retention"},
         {"SF10:output_adapter_placement_guard", "SF12:output_adapter_single_below_severe_cleanup"}},
        {"gospel runs its block and the register band passes",
         {"gospel-voicings", "both", 3},
         {"GS1:output_adapter_single_below_severe_cleanup", "GS2:output_adapter_gospel_1v_above_transition_cleanup",
          "GS3:output_adapter_gospel_3v_both_cleanup", "S9:output_adapter_final_same_side_voice_order",
          "S10:output_adapter_final_same_side_voice_order", "T3:output_adapter_basic_triads_bass_deshadow",
          "T7:gospel_seventh_colour_pass", "T10:gospel_low_melody_spread_pass"},
         {}},
    };
    for (const auto& c : cases) {
        const auto t = run_trace(c.request);
        EXPECT_TRUE(in_order(t, c.present_in_order)) << c.name;
        for (const auto& a : c.absent) EXPECT_EQ(count_of(t, a), 0) << c.name << ": " << a;
    }
}

// The two leaps enclose the threshold: a voice of 60, 72, 60, 72 makes E3 run twice, while 60,
// 71.9, 60, 71.9 makes it run once.
TEST(AdapterChainDriver, SixthsOneBelowRepeatsThePassAfterAnOctaveLeap) {
    RequestShape leap{"simple-harmony-6ths", "below", 1};
    leap.leap = 12.0;
    EXPECT_EQ(count_of(run_trace(leap), "E3:final_pass_simple_harmony_6ths_1v_below"), 2);
    leap.leap = 11.9;
    EXPECT_EQ(count_of(run_trace(leap), "E3:final_pass_simple_harmony_6ths_1v_below"), 1);
}

TEST(AdapterChainDriver, SixthsWithoutMelodyEndsTheRequest) {
    RequestShape r{"simple-harmony-6ths", "below", 1};
    r.melody.clear();
    try {
        run_trace(r);
        // Reached only if the chain returned normally. An exception of another type is not caught
        // below, and GoogleTest reports it as a failure.
        FAIL() << "expected an invariant error";
    } catch (const EngineInvariantError& e) {
        EXPECT_STREQ(e.what(), "has_melody");
    }
}

TEST(AdapterChainDriver, EntryBuildsVoicesMetadataAndResult) {
    RequestShape r{"basic-triads", "above", 2};
    AdapterRunInput in = make_input(r);
    const AdapterRunOutput out = run_adapter_chain(in, recording_operations());
    ASSERT_EQ(out.voices.size(), 2u);
    EXPECT_EQ(out.voices[0].id, "harmony-1");
    EXPECT_EQ(out.voices[1].id, "harmony-2");
    EXPECT_FALSE(out.voices[0].notes[0].id.has_value());
    ASSERT_TRUE(out.voices[0].notes[0].velocity.has_value());
    EXPECT_GE(*out.voices[0].notes[0].velocity, 0.4);
    EXPECT_LE(*out.voices[0].notes[0].velocity, 1.0);
    ASSERT_TRUE(out.chord_roots.has_value());
    EXPECT_EQ(*out.chord_roots, (std::vector<double>{0, 0, 7, 7}));
    ASSERT_TRUE(out.chord_qualities.has_value());
    EXPECT_EQ((*out.chord_qualities)[2], std::optional<std::string>("major"));
    EXPECT_EQ(out.quality_score, 0.75);

    // The voices and chord slots stay as they were. Unlike the sixths request above, this one runs
    // to its end without a melody, and the chord metadata is absent rather than an empty list.
    in.melody = std::vector<Note>{};
    const AdapterRunOutput empty = run_adapter_chain(in, recording_operations());
    EXPECT_FALSE(empty.chord_roots.has_value());
    EXPECT_FALSE(empty.chord_pitch_classes_by_position.has_value());
}

TEST(AdapterChainDriver, EngineOperationsLeaveVoicesOfAnUnbuiltStyleAlone) {
    RequestShape r{"quartal-voicings", "above", 1};
    const AdapterRunInput in = make_input(r);
    // No operations are passed in, so the logging functions take no part. The comparison covers
    // the number of voices and notes, not pitches or times.
    const AdapterRunOutput out = adapter_chain_driver(in);
    ASSERT_EQ(out.voices.size(), 1u);
    EXPECT_EQ(out.voices[0].notes.size(), in.voices[0].notes.size());
}

}  // namespace

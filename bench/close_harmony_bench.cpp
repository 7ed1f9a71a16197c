// The two heaviest close-harmony searches on 256 slots: the step pass with six voices above the
// melody (ten candidates per voice, a depth-first search per slot), and the sequence phase of the
// three-voice final pass (up to 30 voicings per slot handed to the sequence optimiser).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/adapters/close_harmony/close_both_final_pass_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_above.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

constexpr std::size_t kSlots = 256;

Voice voice(const std::vector<double>& cycle) {
    Voice v;
    for (std::size_t i = 0; i < kSlots; ++i) v.notes.push_back(Note{cycle[i % cycle.size()], double(i), 1.0, 0.8, {}});
    return v;
}

void BM_StepPassSixVoicesAbove(benchmark::State& state) {
    const std::string style = "close-harmony", side = "above";
    const Voice melody = voice({60, 62, 64, 65});
    const std::vector<SlotRecord> slots = {{0.0, "I", {}}, {64.0, "IV", {}}, {128.0, "V", {}}, {192.0, "vi", {}}};
    AdapterBounds bounds;
    bounds.above_ceiling = 108.0;
    AdapterContext context;
    cantor::engine::testing::set_style(context, style);
    cantor::engine::testing::set_side(context, side);
    context.melody = &melody.notes;
    context.records = slots;
    context.tonic = 0.0;
    context.bounds = &bounds;
    context.pivot = -1.0;
    context.lower = 28.0;
    // Rubbing, crowded stacks so every slot searches.
    const std::vector<Voice> start = {voice({86, 85}), voice({82, 81}), voice({78, 77}),
                                      voice({73, 74}), voice({68, 69}), voice({61, 63})};
    for (auto _ : state) {
        std::vector<Voice> voices = start;
        close_3v_above_step_pass(voices, 6, context);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_StepPassSixVoicesAbove)->Unit(benchmark::kMillisecond);

void BM_FinalPassSequencePhase(benchmark::State& state) {
    const Voice melody = voice({67, 69, 71, 72});
    const std::vector<SlotRecord> slots = {{0.0, "I", {}}, {2.0, "IV", {}}, {4.0, "V", {}}, {6.0, "I", {}}};
    CloseBothScoring scoring;
    scoring.above_pitch_limit = 96.0;
    scoring.general_pitch_limit = 84.0;
    scoring.other_voice_floor = 40.0;
    scoring.last_voice_floor = 28.0;
    const CloseBothPass pass(melody.notes, slots, 0.0, scoring);
    // The lower pair jumps an octave every other slot, so the optimiser always runs.
    const std::vector<Voice> start = {voice({72, 76}), voice({64, 52}), voice({55, 43})};
    for (auto _ : state) {
        std::vector<Voice> voices = start;
        pass.sequence_optimisation(voices);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_FinalPassSequencePhase)->Unit(benchmark::kMillisecond);

}  // namespace

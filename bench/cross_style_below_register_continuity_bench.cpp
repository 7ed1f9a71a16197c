// Below register continuity: the exhaustive strictly-falling octave search for six voices under a
// high melody in a wide register (about eight octave candidates per voice), per slot.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/adapters/cross_style/output_adapter_below_register_continuity.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

void BM_BelowRegisterContinuitySixVoices(benchmark::State& state) {
    const int slots = static_cast<int>(state.range(0));
    std::vector<Note> melody;
    std::vector<Voice> base(6);
    for (int i = 0; i < slots; ++i) {
        melody.push_back(Note{108, static_cast<double>(i), 1, std::nullopt, std::nullopt});
        for (int v = 0; v < 6; ++v) {
            // Alternate between a low and a high layout so every slot wants to move.
            const double pitch = (i % 2 == 0 ? 74.0 : 14.0) + 5.0 * (5 - v) + (i % 2 == 0 ? 0.0 : 1.0);
            base[static_cast<std::size_t>(v)].notes.push_back(Note{pitch, static_cast<double>(i), 1, std::nullopt, std::nullopt});
        }
    }
    const std::string style = "basic-triads";
    AdapterContext context;
    cantor::engine::testing::set_style(context, style);
    context.melody = &melody;
    context.lower = 10.0;
    for (auto _ : state) {
        auto voices = base;
        output_adapter_below_register_continuity(voices, voices.size(), context);
        benchmark::DoNotOptimize(voices);
    }
    state.SetItemsProcessed(state.iterations() * slots);
}
BENCHMARK(BM_BelowRegisterContinuitySixVoices)->Arg(2)->Arg(64);

}  // namespace

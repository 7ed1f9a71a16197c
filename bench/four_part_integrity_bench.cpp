// One call of the four-part integrity pass on a 128-note melody with three added voices, where
// every slot is faulty (non-chord tones, a voice a semitone from the melody, crossed lower parts);
// and the same melody at growing lengths with voices holding notes over two slots, so that the
// pass cuts them, to show how the call grows with the melody.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

struct Fixture {
    std::string style = "four-part-satb", side = "both";
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    std::vector<Note> melody;
    std::vector<double> chord_roots;
    OptionalPitchClassLists tones;
    std::vector<Voice> base = std::vector<Voice>(3);
    AdapterBounds bounds;

    // With `held` every voice note lasts two melody notes.
    Fixture(int n, bool held) {
        const double roots[] = {0, 5, 7, 9};
        for (int i = 0; i < n; ++i) {
            const double m = 60 + scale[(i * 3) % 7];
            melody.push_back({m, double(i), 1.0});
            const double r = roots[(i / 2) % 4];
            chord_roots.push_back(r);
            tones.push_back(std::vector<double>{r, double((int(r) + 4) % 12), double((int(r) + 7) % 12)});
            if (held && i % 2 == 1) continue;
            const double length = held ? 2.0 : 1.0;
            base[0].notes.push_back({m + 1, double(i), length});  // a semitone over the melody
            base[1].notes.push_back({m - 6, double(i), length});  // a tritone under it
            base[2].notes.push_back({m - 5, double(i), length});  // above the voice it should lie under
        }
    }
    AdapterContext context() const {
        AdapterContext ctx;
        cantor::engine::testing::set_style(ctx, style);
        cantor::engine::testing::set_side(ctx, side);
        ctx.melody = &melody;
        ctx.scale = &scale;
        ctx.roots = &chord_roots;
        ctx.pitch_classes_by_position = &tones;
        ctx.bounds = &bounds;
        ctx.pivot_count = 2;
        ctx.lower = bounds.bass_floor;
        ctx.params = FourPartIntegrityParams{.voice_floor = bounds.lower_band.second};
        return ctx;
    }
};

void run(benchmark::State& state, const Fixture& f) {
    const AdapterContext ctx = f.context();
    for (auto _ : state) {
        std::vector<Voice> voices = f.base;
        output_adapter_four_part_satb_integrity(voices, voices.size(), ctx);
        benchmark::DoNotOptimize(voices);
    }
}

void BM_FourPartIntegrity128(benchmark::State& state) { run(state, Fixture(128, false)); }
BENCHMARK(BM_FourPartIntegrity128)->Unit(benchmark::kMillisecond);

void BM_FourPartIntegrityHeldNotes(benchmark::State& state) {
    run(state, Fixture(static_cast<int>(state.range(0)), true));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FourPartIntegrityHeldNotes)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

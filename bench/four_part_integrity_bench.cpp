// One call of the four-part integrity pass on a 128-note melody with three added voices, where
// every slot is faulty (non-chord tones, a voice a semitone from the melody, crossed lower parts).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"

namespace {

using namespace cantor::engine;

void BM_FourPartIntegrity128(benchmark::State& state) {
    const std::string style = "four-part-satb", side = "both";
    const double scale[] = {0, 2, 4, 5, 7, 9, 11};
    const double roots[] = {0, 5, 7, 9};
    std::vector<Note> melody;
    std::vector<double> chord_roots;
    OptionalPitchClassLists tones;
    std::vector<Voice> base(3);
    for (int i = 0; i < 128; ++i) {
        const double m = 60 + scale[(i * 3) % 7];
        melody.push_back({m, double(i), 1.0});
        const double r = roots[(i / 2) % 4];
        chord_roots.push_back(r);
        tones.push_back(std::vector<double>{r, double((int(r) + 4) % 12), double((int(r) + 7) % 12)});
        base[0].notes.push_back({m + 1, double(i), 1.0});   // a semitone over the melody
        base[1].notes.push_back({m - 6, double(i), 1.0});   // a tritone under it
        base[2].notes.push_back({m - 5, double(i), 1.0});   // above the voice it should lie under
    }
    const std::vector<double> scale_list(std::begin(scale), std::end(scale));
    AdapterBounds bounds;
    AdapterContext ctx;
    ctx.style_id = &style;
    ctx.side = &side;
    ctx.melody = &melody;
    ctx.scale = &scale_list;
    ctx.roots = &chord_roots;
    ctx.pitch_classes_by_position = &tones;
    ctx.bounds = &bounds;
    ctx.pivot_count = 2;
    ctx.lower = bounds.bass_floor;
    ctx.constants = {bounds.lower_band.second};
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        output_adapter_four_part_satb_integrity(voices, voices.size(), ctx);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_FourPartIntegrity128)->Unit(benchmark::kMillisecond);

}  // namespace

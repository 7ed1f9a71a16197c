// Three quartal passes on 256 slots: the three-voice both-sides final pass (up to 4,096 stacks per
// slot), the soft redistribution clean-up (up to 4,096 combinations per slot) and the open-stack
// pass (every triple from 25 candidates per onset).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/adapters/quartal/final_pass_quartal_3v_above_open_stack.hpp"
#include "engine/adapters/quartal/final_pass_quartal_3v_both.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

// Each benchmark fills a Fixture with a melody, chords and limits, builds three starting voices
// beside it, and in every iteration hands a new copy of those voices and the fixture's context to
// one pass. Melody and voices line up by index: slot i is a one-beat note starting at beat i, so
// this constant sets the length of them all. The context holds pointers into the fixture, which
// therefore has to stay in place while the loop runs.
constexpr std::size_t kSlots = 256;

// Cycles through the contour with a modulo, so any non-empty contour fills all slots; an empty one
// would divide by zero.
std::vector<Note> line(const std::vector<double>& contour, double shift) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < kSlots; ++i)
        notes.push_back(Note{contour[i % contour.size()] + shift, static_cast<double>(i), 1.0, 0.8, std::nullopt});
    return notes;
}

// Owns everything the context points at. A copied or moved fixture would carry a context that
// still points into the old object, so each benchmark builds its own in place.
struct Fixture {
    std::string style = "quartal-voicings";
    std::string side;
    std::vector<Note> melody;
    std::vector<SlotRecord> records;
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    AdapterBounds bounds;
    AdapterContext context;

    explicit Fixture(std::string s, double above) : side(std::move(s)) {
        static const std::vector<double> contour{72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 69, 71};
        melody = line(contour, 0.0);
        static const char* const numerals[] = {"I", "IV", "V", "vi"};
        // One chord for every two slots: beats 0, 2, 4 and 6 get I, IV, V and vi, and beat 8
        // starts again at I.
        for (std::size_t i = 0; i < kSlots; i += 2) records.push_back({static_cast<double>(i), numerals[(i / 2) % 4], {}});
        bounds.side = parse_side(side);
        bounds.above_voice_count = above;
        bounds.voice_count = 3;
        bounds.above_ceiling = 108;
        bounds.below_ceiling = 84;
        cantor::engine::testing::set_style(context, style);
        cantor::engine::testing::set_side(context, side);
        context.melody = &melody;
        context.records = records;
        context.bounds = &bounds;
        context.tonic = 0.0;
        context.lower = 28.0;
    }
};

void BM_final_pass_quartal_3v_both(benchmark::State& state) {
    Fixture f("both", 1.0);
    // The constructor leaves the scale pointer alone; only this benchmark sets it, so the other
    // two passes run without this scale.
    f.context.scale = &f.scale;
    static const std::vector<double> top{79, 81, 84}, middle{67, 55, 64}, bottom{60, 43, 57};
    const std::vector<Voice> voices{{"a", line(top, 0)}, {"b", line(middle, 0)}, {"c", line(bottom, 0)}};
    for (auto _ : state) {
        // The copy is made inside the timed loop so that no iteration starts from voices already
        // changed by the one before; its cost is part of the result.
        std::vector<Voice> v = voices;
        final_pass_quartal_3v_both(v, 3, f.context);
        benchmark::DoNotOptimize(v);
    }
}

void BM_soft_redistribution(benchmark::State& state) {
    Fixture f("above", 2.0);
    // This count is a separate field from the one in bounds, which the constructor sets from its
    // argument; both have to say 2.
    f.context.above_voice_count = 2.0;
    // Upper voices a semitone apart: every slot is searched.
    static const std::vector<double> middle{76, 78, 79}, upper{77, 79, 80}, bottom{60, 62, 64};
    const std::vector<Voice> voices{{"a", line(middle, 0)}, {"b", line(upper, 0)}, {"c", line(bottom, 0)}};
    for (auto _ : state) {
        std::vector<Voice> v = voices;
        output_adapter_quartal_3v_above_soft_redistribution_cleanup(v, 3, f.context);
        benchmark::DoNotOptimize(v);
    }
}

void BM_open_stack(benchmark::State& state) {
    Fixture f("above", 3.0);
    static const std::vector<double> flat{72};
    // Assigning to the member keeps its address, so context.melody sees the flat line without
    // being set again.
    f.melody = line(flat, 0.0);  // candidates 75 .. 99 under the 108 limit
    // Fourths stacked over the flat 72: 76, 81 and 86 lie five semitones apart.
    static const std::vector<double> a{76}, b{81}, c{86};
    const std::vector<Voice> voices{{"a", line(a, 0)}, {"b", line(b, 0)}, {"c", line(c, 0)}};
    for (auto _ : state) {
        std::vector<Voice> v = voices;
        final_pass_quartal_3v_above_open_stack(v, 3, f.context);
        benchmark::DoNotOptimize(v);
    }
}

BENCHMARK(BM_final_pass_quartal_3v_both)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_soft_redistribution)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_stack)->Unit(benchmark::kMillisecond);

}  // namespace

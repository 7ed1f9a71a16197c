// The basic-triads redistributed family on a long passage: the slot candidate search and the
// whole-passage stack choice over 256 slots, with every slot searched (18 stacks each), and the
// whole adapter.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"
#include "engine/adapters/basic_triads/redistributed_stack_sequence.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::redistributed;

// Times the redistributed family at three depths on the same 256-slot passage: gathering candidate
// stacks, choosing among stacks already gathered, and running the whole adapter. The first two
// work from the framed slots in `work`, while the adapter gets the melody, labels and limits
// through a context instead. Where voices are rewritten, each iteration starts from a copy of the
// passage's voices, and that copy is timed too.
constexpr std::size_t kSlots = 256;
const char* kLabels[] = {"I", "vi", "IV", "V"};

// Steps up 5 or down 4 semitones, going 63, 68, 64, 69 and so on. As 5 and 9 share no factor, all
// nine pitches from 63 to 71 occur before the line repeats.
double melody_pitch(std::size_t k) { return 67.0 + static_cast<double>((k * 5) % 9) - 4.0; }

struct Passage {
    std::vector<Note> melody;
    std::vector<SlotLabel> labels;
    // Makes three empty voices, not one voice built from 3; the constructor indexes all three.
    std::vector<Voice> voices{3};
    RedistributedWork work;

    Passage() {
        for (std::size_t k = 0; k < kSlots; ++k) {
            const double t = static_cast<double>(k);
            const double m = melody_pitch(k);
            melody.push_back(Note{m, t, 1.0, std::nullopt, std::nullopt});
            labels.push_back(SlotLabel{kLabels[k % 4], t});
            // Upper voices under the melody and the bass leaping by octaves: no slot can stay.
            voices[0].notes.push_back(Note{m - 3.0, t, 1.0, std::nullopt, std::nullopt});
            voices[1].notes.push_back(Note{m + 4.0, t, 1.0, std::nullopt, std::nullopt});
            // Even slots get 48 and odd ones 36, which is exactly the bass floor set below.
            voices[2].notes.push_back(Note{k % 2 ? 36.0 : 48.0, t, 1.0, std::nullopt, std::nullopt});
        }
        work.above_ceiling = 88.0;
        work.below_ceiling = 72.0;
        work.bass_floor = 36.0;
        work.scale_pitch_classes = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
        // Has to follow the loop, since it is handed the finished voices, melody and labels.
        frame_slots(work, voices, melody, labels);
    }
};

void BM_RedistributedSlotCandidates(benchmark::State& state) {
    const Passage p;
    for (auto _ : state) benchmark::DoNotOptimize(collect_slot_stack_candidates(p.voices, p.work));
}
BENCHMARK(BM_RedistributedSlotCandidates)->Unit(benchmark::kMillisecond);

void BM_RedistributedSequencePass(benchmark::State& state) {
    const Passage p;
    // Gathered once, off the clock, from the voices that each iteration copies, so the records
    // still describe the voices being optimised.
    const std::vector<RedistributedSlot> records = collect_slot_stack_candidates(p.voices, p.work);
    std::size_t stacks = 0;
    for (const RedistributedSlot& r : records) stacks += r.candidate_stacks.size();
    state.counters["stacks_per_slot"] = static_cast<double>(stacks) / static_cast<double>(records.size());
    for (auto _ : state) {
        std::vector<Voice> voices = p.voices;
        optimise_stack_sequence(voices, p.work, records);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_RedistributedSequencePass)->Unit(benchmark::kMillisecond);

void BM_RedistributedFamilyAdapter(benchmark::State& state) {
    const Passage p;
    const std::string style = "basic-triads";
    const std::string side = "above";
    const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    AdapterBounds bounds;
    // These limits and the scale repeat the values in `Passage::work`, which this benchmark does
    // not pass on. Change both places together, or the adapter and the two partial benchmarks will
    // no longer run under the same limits.
    bounds.above_ceiling = 88.0;
    bounds.below_ceiling = 72.0;
    bounds.bass_floor = 36.0;
    AdapterContext c;
    cantor::engine::testing::set_style(c, style);
    cantor::engine::testing::set_side(c, side);
    c.melody = &p.melody;
    c.scale = &scale;
    c.tonic = 0.0;
    c.above_voice_count = 2.0;
    c.bounds = &bounds;
    // Reads the floor from `bounds`, so it must come after the 36 is assigned there.
    c.lower = bounds.bass_floor;
    c.labels = p.labels;
    c.params = BasicTriads3vAboveRedistributedParams{.upper_floor = 40.0};
    for (auto _ : state) {
        std::vector<Voice> voices = p.voices;
        output_adapter_basic_triads_3v_above_redistributed_family(voices, 3, c);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_RedistributedFamilyAdapter)->Unit(benchmark::kMillisecond);

}  // namespace

// The interval families' validation-and-reopen step on a 256-note "simple-harmony-3rds" result
// with two voices around the melody and an error on every slot (both voices at the melody pitch):
// the worst case, where both stages run with every final-pass re-run, repair and validation.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation_reopen.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

void BM_IntervalReopenThirds256(benchmark::State& state) {
    const std::string style = "simple-harmony-3rds", side = "both";
    const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
    std::vector<Note> melody;
    std::vector<SlotRecord> records;
    OptionalPitchClassLists chords;
    std::vector<Voice> base = {Voice{"upper", {}}, Voice{"lower", {}}};
    const char* labels[] = {"I", "IV", "V", "vi"};
    // Parallel to labels: both are indexed by (i / 2) % 4, so a chord lasts two slots and the
    // progression repeats every eight, in step with the melody figure.
    const std::vector<double> triads[] = {{0, 4, 7}, {5, 9, 0}, {7, 11, 2}, {9, 0, 4}};
    const double steps[] = {0, 2, 4, 5, 7, 5, 4, 2};
    for (int i = 0; i < 256; ++i) {
        const double t = i;
        const double m = 64.0 + steps[i % 8];
        melody.push_back(Note{m, t, 1.0, std::nullopt, std::nullopt});
        records.push_back(SlotRecord{t, labels[(i / 2) % 4], {}});
        chords.emplace_back(triads[(i / 2) % 4]);
        base[0].notes.push_back(Note{m, t, 1.0, std::nullopt, std::nullopt});
        base[1].notes.push_back(Note{m, t, 1.0, std::nullopt, std::nullopt});
    }
    // 71 and 64 are the highest and lowest melody pitches, from 64 plus steps of 0 to 7; a change
    // to the steps has to be carried over here.
    const AdapterBounds bounds = build_adapter_bounds(std::nullopt, 71.0, 64.0, side, style, 2.0);
    // The context keeps pointers to the melody, scale, bounds and chords above, so these locals
    // must outlive the timed loop.
    AdapterContext context;
    context.step = "SF6";
    cantor::engine::testing::set_style(context, style);
    cantor::engine::testing::set_side(context, side);
    context.melody = &melody;
    context.scale = &scale;
    context.tonic = 0.0;
    context.records = records;
    context.bounds = &bounds;
    context.pivot = bounds.bass_voice_index;
    context.lower = bounds.bass_floor;
    context.pitch_classes_by_position = &chords;
    context.params = IntervalReopenParams{.crossing_floor = 40.0, .upper_register = 96.0};
    // Validated once, outside the timing. The report fits every iteration because each one starts
    // from an identical copy of base.
    const std::optional<ExportValidationReport> report = interval_reopen::validate(base, context);
    // The empty report is ruled out before error_count is read. The threshold is a total of 256,
    // one error per slot on average, and it stops the benchmark from timing an easier case
    // unnoticed. SkipWithError doesn't leave the function, hence the return.
    if (!report || report->error_count < 256) {
        state.SkipWithError("the starting result must carry an error on every slot");
        return;
    }
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        // Wrapping the call keeps its return value observable, and the next statement does the
        // same for the voices.
        benchmark::DoNotOptimize(
            output_adapter_interval_family_export_validation_reopen(voices, 2, context, *report));
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_IntervalReopenThirds256)->Unit(benchmark::kMillisecond);

}  // namespace

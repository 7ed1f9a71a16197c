// How long the audio thread takes per 512-frame stereo block while a full arrangement plays:
// melody, counter-melody, four harmony parts and the click, with reverb and chorus on, through
// FluidSynth and the General MIDI SoundFont. "realtime_factor" is block length / render time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/arrangement_payload.hpp"
#include "audio/audio_engine.hpp"
#include "audio/audio_stream.hpp"

namespace {

using namespace lumivox::audio;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;

// Sixteen bars at 120 BPM: eighth-note melody and counter-melody, four sustained harmony parts
// changing every half bar, and a click on every beat.
ArrangementPayload full_arrangement() {
    ArrangementPayload p;
    const double beat = 0.5;
    const int programs[] = {0, 40, 48, 52, 19, 32};
    const int pans[] = {64, 64, 44, 84, 30, 98};
    const int channels[] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i) {
        p.program_changes.push_back({channels[i], programs[i]});
        for (auto [controller, value] : {std::pair{7, 127}, {10, pans[i]}, {91, 88}, {93, 22}}) {
            p.control_changes.push_back({channels[i], controller, value});
        }
    }
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int step = 0; step < 16 * 8; ++step) {
        const double t = step * beat / 2;
        p.notes.push_back({0, scale[(step * 3) % 8] + 12, 96, t, beat / 2 * 0.9, false});
        p.notes.push_back({1, scale[(step * 5 + 2) % 8], 80, t, beat / 2 * 0.9, false});
    }
    const int chords[4][4] = {{48, 55, 64, 67}, {45, 57, 60, 64}, {41, 53, 60, 65}, {43, 55, 59, 62}};
    for (int half = 0; half < 32; ++half) {
        for (int v = 0; v < 4; ++v) p.notes.push_back({2 + v, chords[half % 4][v], 70, half * 2 * beat, 2 * beat, false});
    }
    for (int b = 0; b < 64; ++b) p.notes.push_back({9, b % 4 == 0 ? 76 : 77, 76, b * beat, 0.06, true});
    return p;
}

void BM_RenderBlockFullArrangement(benchmark::State& state) {
    auto synth = fluid_synth_maker()(kRate, LUMIVOX_BENCH_SOUNDFONT);
    if (!synth) {
        state.SkipWithError(synth.error().c_str());
        return;
    }
    auto cells = std::make_shared<EngineCells>();
    auto channel = std::make_shared<CommandChannel>();
    CommandProducer producer(channel);
    RenderState render(std::move(synth).value(), channel, 1.0f, 2, cells);
    const ArrangementPayload payload = full_arrangement();
    std::vector<float> buffer(kBlock * 2);
    std::uint64_t generation = 0;

    auto install = [&] {
        AudioCommand play = cmd::PlayArrangement{build_arrangement_events(payload, kRate), ++generation, false};
        producer.push(play);
        producer.free_retired();
    };
    install();
    for (auto _ : state) {
        render_output_block(render, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        if (!render.playback.active) {  // the piece ended: start it again, off the clock
            state.PauseTiming();
            install();
            state.ResumeTiming();
        }
    }
    const double block_seconds = static_cast<double>(kBlock) / kRate;
    state.counters["realtime_factor"] =
        benchmark::Counter(block_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["events"] = static_cast<double>(2 * payload.notes.size() + payload.program_changes.size() +
                                                   payload.control_changes.size());
}
BENCHMARK(BM_RenderBlockFullArrangement)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// The same blocks with nothing playing: the synthesiser's and the effects' own floor.
void BM_RenderBlockSilence(benchmark::State& state) {
    auto synth = fluid_synth_maker()(kRate, LUMIVOX_BENCH_SOUNDFONT);
    if (!synth) {
        state.SkipWithError(synth.error().c_str());
        return;
    }
    auto cells = std::make_shared<EngineCells>();
    RenderState render(std::move(synth).value(), std::make_shared<CommandChannel>(), 1.0f, 2, cells);
    std::vector<float> buffer(kBlock * 2);
    for (auto _ : state) {
        render_output_block(render, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(kBlock) / kRate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderBlockSilence)->Unit(benchmark::kMicrosecond);

}  // namespace

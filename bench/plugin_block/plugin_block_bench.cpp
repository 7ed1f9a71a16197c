// How long the plug-in's audio thread takes per 512-frame stereo block with a six-part
// arrangement: melody, counter-melody and four harmony parts over sixteen bars at 120 bpm (the
// desktop audio_render_bench plays the same material). "realtime_factor" is block length /
// render time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "lumivox_processor.hpp"

namespace {

using lumivox::plugin::LumivoxProcessor;

constexpr double kRate = 48000;
constexpr int kBlock = 512;
constexpr double kBeats = 64;  // sixteen bars

class MovingPlayHead : public juce::AudioPlayHead {
public:
    double beat = 0;
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setPpqPosition(beat);
        return info;
    }
};

// Notes in beats: eighth-note melody and counter-melody, four sustained parts every half bar.
std::string six_parts_json() {
    std::string notes;
    auto add = [&](int voice, int pitch, double start, double duration) {
        if (!notes.empty()) notes += ',';
        notes += "{\"voice\":" + std::to_string(voice) + ",\"pitch\":" + std::to_string(pitch) +
                 ",\"startBeats\":" + std::to_string(start) + ",\"durationBeats\":" + std::to_string(duration) +
                 ",\"velocity\":0.75}";
    };
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int step = 0; step < 16 * 8; ++step) {
        add(0, scale[(step * 3) % 8] + 12, step * 0.5, 0.45);
        add(1, scale[(step * 5 + 2) % 8], step * 0.5, 0.45);
    }
    const int chords[4][4] = {{48, 55, 64, 67}, {45, 57, 60, 64}, {41, 53, 60, 65}, {43, 55, 59, 62}};
    for (int half = 0; half < 32; ++half) {
        for (int v = 0; v < 4; ++v) add(2 + v, chords[half % 4][v], half * 2.0, 2.0);
    }
    return "{\"perPartChannels\":true,\"notes\":[" + notes + "]";
}

std::unique_ptr<LumivoxProcessor> prepared() {
    ::setenv("LUMIVOX_SOUNDFONT", LUMIVOX_BENCH_SOUNDFONT, 1);
    auto p = std::make_unique<LumivoxProcessor>();
    p->setRateAndBufferSizeDetails(kRate, kBlock);
    p->prepareToPlay(kRate, kBlock);
    return p;
}

// Times one block per iteration while the host's play head moves on (and loops at the end).
void run_blocks(benchmark::State& state, LumivoxProcessor& p, MovingPlayHead& head) {
    juce::AudioBuffer<float> audio(2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    const double step = 120.0 / 60.0 / kRate * kBlock;
    double messages = 0;
    for (auto _ : state) {
        audio.clear();
        midi.clear();
        p.processBlock(audio, midi);
        messages += midi.getNumEvents();
        benchmark::DoNotOptimize(audio.getReadPointer(0));
        benchmark::DoNotOptimize(midi.data.getRawDataPointer());
        head.beat += step;
        if (head.beat >= kBeats) head.beat = 0;  // the host loops: a jump the processor follows
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        kBlock / kRate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["midi_out_per_block"] = messages / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    p.setPlayHead(nullptr);
}

// The live arrangement follows the host's play head and goes to the MIDI output.
void BM_PluginBlockLiveSixParts(benchmark::State& state) {
    auto p = prepared();
    MovingPlayHead head;
    p->setPlayHead(&head);
    p->set_live_arrangement(six_parts_json() + "}");
    run_blocks(state, *p, head);
}
BENCHMARK(BM_PluginBlockLiveSixParts)->Unit(benchmark::kMicrosecond);

// The same six parts as a looping preview through FluidSynth and the General MIDI SoundFont,
// while the live arrangement plays too.
void BM_PluginBlockPreviewSixPartsSoundFont(benchmark::State& state) {
    auto p = prepared();
    if (p->current_synth() == nullptr) {
        state.SkipWithError(p->synth_status().c_str());
        return;
    }
    MovingPlayHead head;
    p->setPlayHead(&head);
    p->set_live_arrangement(six_parts_json() + "}");
    const int programs[] = {0, 40, 48, 52, 19, 32};
    for (int part = 0; part < 6; ++part) p->set_part_program(part, programs[part]);
    p->set_preview_arrangement(six_parts_json() + ",\"loop\":true,\"loopLengthBeats\":64}");
    run_blocks(state, *p, head);
}
BENCHMARK(BM_PluginBlockPreviewSixPartsSoundFont)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace

// The render step and the command queue, driven block by block without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audio_engine.hpp"
#include "support/recording_synth.hpp"

namespace lumivox::audio {
namespace {

using testing::RecordingSynth;
using testing::SynthLog;

// Holds both ends of the command queue and the render state on one thread, so a test decides
// exactly which commands are waiting when a block begins. `level` sets the sample value the
// recording synthesiser produces, and `volume` is the master volume the state starts with.
struct Rig {
    explicit Rig(std::uint32_t channels = 2, float level = 0.0f, float volume = 1.0f)
        : log(std::make_shared<SynthLog>()),
          cells(std::make_shared<EngineCells>()),
          channel(std::make_shared<CommandChannel>()),
          producer(channel),
          state(std::make_unique<RecordingSynth>(log, level), channel, volume, channels, cells) {}

    // False means the queue was full and the command was not taken.
    bool push(AudioCommand c) { return producer.push(c); }
    // Renders one device callback's worth of interleaved samples. The render step is given the
    // sample count, not the frame count: 480 frames on two channels pass 960.
    std::vector<float> block(std::size_t frames) {
        std::vector<float> buffer(frames * state.channel_count, 0.0f);
        render_output_block(state, buffer.data(), buffer.size());
        return buffer;
    }
    // The synthesiser calls made during the next block.
    std::vector<std::string> calls_of_block(std::size_t frames) {
        // Drops calls logged by earlier blocks, so the result holds this block's calls alone.
        log->clear();
        block(frames);
        return log->snapshot();
    }

    // Members are initialised in declaration order, whatever the constructor's list says. The log,
    // cells and channel must stay above `producer` and `state`, which receive them.
    std::shared_ptr<SynthLog> log;
    std::shared_ptr<EngineCells> cells;
    std::shared_ptr<CommandChannel> channel;
    CommandProducer producer;
    RenderState state;
};

// Note-on for channel 0 at velocity 100; the logged call is then `on 0 <key> 100`.
ScheduledEvent on(std::uint64_t frame, int key, bool click = false) {
    return {ScheduledEvent::NoteOn, click, 0, key, 100, frame};
}
// Carries no click flag even when it ends a click note, as in the events built from a payload.
ScheduledEvent off(std::uint64_t frame, int key) { return {ScheduledEvent::NoteOff, false, 0, key, 0, frame}; }

// A full queue must turn away new commands, not overwrite old ones, whatever the kind of command.
TEST(RenderTest, FullQueueRefusesEveryKindAndKeepsTheFirst1024) {
    const std::vector<std::pair<const char*, AudioCommand>> kinds = {
        {"note on", cmd::NoteOn{0, 60, 100}},
        {"note off", cmd::NoteOff{0, 60}},
        {"all notes off", cmd::AllNotesOff{0}},
        {"program", cmd::ProgramChange{0, 1}},
        {"controller", cmd::ControlChange{0, 7, 1}},
        {"play", cmd::PlayArrangement{{on(0, 60)}, 1, false}},
        {"stop", cmd::StopArrangement{1}},
        {"volume", cmd::SetMasterVolume{0.5f}},
        {"click", cmd::SetPlaybackClick{true}},
    };
    Rig rig;
    // The key follows the position, so a later log line tells which command it came from.
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(rig.push(cmd::NoteOn{0, i % 128, 1})) << i;
    for (const auto& [name, command] : kinds) EXPECT_FALSE(rig.push(command)) << name;
    EXPECT_EQ(rig.producer.queued(), 1024u);
    EXPECT_EQ(rig.calls_of_block(64).size(), 64u);
    // The first block took commands 0 to 63, so the next begins with number 64, whose key is 64.
    // Had a refused command displaced an early one, this line would differ.
    EXPECT_EQ(rig.calls_of_block(64)[0], "on 0 64 1");
}

// The limit bounds the work one block does for a long queue; the rest waits for the next block.
// Here 100 commands split into 64 and 36.
TEST(RenderTest, AtMost64CommandsAreTakenPerBlockInOrder) {
    Rig rig;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(rig.push(cmd::ProgramChange{0, i}));
    auto first = rig.calls_of_block(128);
    auto second = rig.calls_of_block(128);
    // Sizes are asserted first because `front()` and `back()` on an empty vector are undefined.
    ASSERT_EQ(first.size(), 64u);
    ASSERT_EQ(second.size(), 36u);
    EXPECT_EQ(first.front(), "pc 0 0");
    EXPECT_EQ(first.back(), "pc 0 63");
    EXPECT_EQ(second.front(), "pc 0 64");
    EXPECT_EQ(second.back(), "pc 0 99");
}

TEST(RenderTest, EventsGoOutAtTheFirstBlockStartAtOrAfterTheirFrame) {
    Rig rig;
    // Frame 1000 falls inside the block that starts at 960, so its events wait for the start at
    // 1440. There they go out together with the event for frame 1440, in list order.
    ASSERT_TRUE(rig.push(cmd::PlayArrangement{{on(0, 60), on(1000, 62), off(1000, 60), on(1440, 64)}, 1, false}));
    // Blocks of 480 frames start at elapsed 0, 480, 960, 1440.
    EXPECT_EQ(rig.calls_of_block(480), (std::vector<std::string>{"all -1", "on 0 60 100"}));
    EXPECT_TRUE(rig.calls_of_block(480).empty());
    EXPECT_TRUE(rig.calls_of_block(480).empty());
    EXPECT_EQ(rig.calls_of_block(480), (std::vector<std::string>{"on 0 62 100", "off 0 60", "on 0 64 100"}));
    // Playback ends as soon as the last event has gone out, and the shared flag is cleared with
    // it.
    EXPECT_FALSE(rig.state.playback.active);
    EXPECT_FALSE(rig.cells->arrangement_active.load());
}

TEST(RenderTest, ArrangementClockStartsAtTheBlockThatInstallsIt) {
    Rig rig;
    rig.block(1000);  // the counter is not at 0 when the arrangement arrives
    ASSERT_TRUE(rig.push(cmd::PlayArrangement{{on(0, 60), on(500, 61)}, 1, false}));
    EXPECT_EQ(rig.calls_of_block(400), (std::vector<std::string>{"all -1", "on 0 60 100"}));
    EXPECT_TRUE(rig.calls_of_block(400).empty());  // elapsed 400
    // The block starts at elapsed 800, the first start at or past 500. Had the clock run from the
    // render counter, already at 1000, this note would have gone out in the first block.
    EXPECT_EQ(rig.calls_of_block(400), (std::vector<std::string>{"on 0 61 100"}));
}

// Mute is applied when an event falls due, not when the arrangement is installed. The note-on at 0
// is dropped, yet its note-off at 100 is still sent; after the unmute the note-on at 200 plays.
TEST(RenderTest, ClickNoteOnsFollowTheClickMuteAndTheirNoteOffsAlwaysGo) {
    Rig rig;
    std::vector<ScheduledEvent> events = {on(0, 76, true), off(100, 76), on(200, 77, true), off(300, 77)};
    ASSERT_TRUE(rig.push(cmd::PlayArrangement{events, 1, true}));
    EXPECT_EQ(rig.calls_of_block(100), (std::vector<std::string>{"all -1"}));
    EXPECT_EQ(rig.calls_of_block(100), (std::vector<std::string>{"off 0 76"}));
    // True here turns the click on, the opposite sense of the last field of `PlayArrangement`. The
    // command is taken before the block's events, so it already counts for frame 200.
    ASSERT_TRUE(rig.push(cmd::SetPlaybackClick{true}));
    EXPECT_EQ(rig.calls_of_block(100), (std::vector<std::string>{"on 0 77 100"}));
    EXPECT_EQ(rig.calls_of_block(100), (std::vector<std::string>{"off 0 77"}));
}

// Against a running generation 5, a stop for 4 is stale and changes nothing. Stops for 5 and 6
// both silence the synthesiser, and the state then keeps the stop's own number.
TEST(RenderTest, StopIsIgnoredForAnOlderGenerationOnly) {
    struct Case {
        std::uint64_t stop;
        bool stops;
    };
    for (const Case c : {Case{4, false}, Case{5, true}, Case{6, true}}) {
        Rig rig;
        // The distant note-off keeps the arrangement active past the first block; without it,
        // playback would have ended before the stop arrived.
        ASSERT_TRUE(rig.push(cmd::PlayArrangement{{on(0, 60), off(100000, 60)}, 5, false}));
        // Installs the arrangement here, so that its own `all -1` is not mistaken for the stop's.
        rig.block(64);
        ASSERT_TRUE(rig.push(cmd::StopArrangement{c.stop}));
        auto calls = rig.calls_of_block(64);
        EXPECT_EQ(rig.state.playback.active, !c.stops) << c.stop;
        EXPECT_EQ(calls, c.stops ? std::vector<std::string>{"all -1"} : std::vector<std::string>{}) << c.stop;
        EXPECT_EQ(rig.state.playback.generation, c.stops ? c.stop : 5u) << c.stop;
    }
}

// Note 60 has no note-off, so it may still sound after the event list has run out. The generation
// stays on record, and the matching stop must still silence it.
TEST(RenderTest, FinishedArrangementStillAcceptsItsStop) {
    Rig rig;
    ASSERT_TRUE(rig.push(cmd::PlayArrangement{{on(0, 60)}, 3, false}));
    rig.block(64);
    EXPECT_FALSE(rig.state.playback.active);
    ASSERT_TRUE(rig.push(cmd::StopArrangement{3}));
    EXPECT_EQ(rig.calls_of_block(64), (std::vector<std::string>{"all -1"}));
}

// With no events the arrangement is installed and over within one block, but whatever sounded
// before is silenced and the new generation and mute state stay.
TEST(RenderTest, EmptyArrangementSilencesAndSetsGenerationAndClick) {
    Rig rig;
    ASSERT_TRUE(rig.push(cmd::PlayArrangement{{}, 7, true}));
    EXPECT_EQ(rig.calls_of_block(64), (std::vector<std::string>{"all -1"}));
    EXPECT_FALSE(rig.state.playback.active);
    EXPECT_EQ(rig.state.playback.generation, 7u);
    EXPECT_TRUE(rig.state.playback.click_muted);
}

// Each sample is tanh(level * volume), with the volume held to 0..1. Level 0.5 at volume 0.5 gives
// tanh(0.25); scaling after the clip would give 0.5 * tanh(0.5), a different value. An absent
// volume sends no command and leaves the rig's initial 1.
TEST(RenderTest, VolumeScalesBeforeTheSoftClip) {
    struct Case {
        const char* name;
        std::optional<float> volume;
        float expected;
    };
    const std::vector<Case> cases = {
        {"unity leaves tanh only", std::nullopt, std::tanh(0.5f)},
        {"half", 0.5f, std::tanh(0.25f)},
        {"above one plays as one", 2.0f, std::tanh(0.5f)},
        {"negative is silence", -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Rig rig(2, 0.5f);
        if (c.volume) {
            ASSERT_TRUE(rig.push(cmd::SetMasterVolume{*c.volume}));
        }
        auto out = rig.block(32);
        for (float s : out) ASSERT_FLOAT_EQ(s, c.expected) << c.name;
    }
    // Ties the expected values to a written number, as the cases take theirs from the same `tanh`.
    EXPECT_NEAR(std::tanh(0.5f), 0.4621f, 1e-4);
}

// Mono is 0.707 times the sum of left and right, so two sides at 0.25 give 0.707 * 0.5 before the
// clip. A six-channel device gets the stereo pair on channels 0 and 1 and silence on the other
// four.
TEST(RenderTest, MonoAndWideDevicesGetTheirMix) {
    Rig mono(1, 0.25f);
    for (float s : mono.block(16)) ASSERT_FLOAT_EQ(s, std::tanh(0.707f * 0.5f));
    Rig wide(6, 0.25f);
    auto out = wide.block(16);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_FLOAT_EQ(out[i], i % 6 < 2 ? std::tanh(0.25f) : 0.0f) << i;
    }
}

TEST(RenderTest, LargeDeviceBuffersAreRenderedWholeAndCountedInFull) {
    Rig rig(2, 0.25f);
    auto out = rig.block(10000);
    // Checks samples on both sides of the internal block joins, where a wrong offset would leave a
    // gap.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], std::tanh(0.25f)) << "sample " << i;
    EXPECT_EQ(rig.cells->render_counter.load(), 10000u);
    EXPECT_EQ(rig.log->blocks, 3u);  // 4096 + 4096 + 1808
}

// The render step does not free an event list it has finished with; it passes the list back
// through `retired`, and the pushing side frees it. This keeps memory release out of the audio
// callback.
TEST(RenderTest, ReplacedEventListsGoBackToTheWriterToBeFreed) {
    Rig rig;
    // The note-off at frame 1000000 keeps the list in use, so the next arrangement has something
    // to replace.
    ASSERT_TRUE(rig.push(cmd::PlayArrangement{{on(0, 60), off(1000000, 60)}, 1, false}));
    rig.block(64);
    ASSERT_TRUE(rig.push(cmd::PlayArrangement{{on(0, 62), off(1000000, 62)}, 2, false}));
    rig.block(64);
    EXPECT_EQ(rig.channel->retired.size(), 1u);  // the first list, replaced
    ASSERT_TRUE(rig.push(cmd::StopArrangement{2}));  // a push frees what came back
    // No block has run since the push, so the stop is still queued and the second list has not
    // come back yet.
    EXPECT_EQ(rig.channel->retired.size(), 0u);
    rig.block(64);
    EXPECT_EQ(rig.channel->retired.size(), 1u);  // the second list, stopped
    rig.producer.free_retired();
    EXPECT_EQ(rig.channel->retired.size(), 0u);
    EXPECT_TRUE(rig.state.playback.events.empty());
}

// Runs the real synthesiser through the same render step and judges the result by energy and peak,
// which do not depend on exact samples.
TEST(RenderTest, RendersTheGeneralMidiSoundFontOffline) {
    auto made = fluidsynth_safe::synth_new(48000, fluidsynth_safe::SynthSettings{});
    ASSERT_TRUE(made.ok());
    fluidsynth_safe::Synth synth = std::move(made).value();
    ASSERT_TRUE(fluidsynth_safe::synth_sfload(synth, LUMIVOX_TEST_SOUNDFONT, true).ok());
    auto cells = std::make_shared<EngineCells>();
    auto channel = std::make_shared<CommandChannel>();
    CommandProducer producer(channel);
    RenderState state(std::make_unique<FluidSynthPort>(std::move(synth)), channel, 1.0f, 2, cells);

    std::vector<ScheduledEvent> chord;
    for (int key : {60, 64, 67}) {
        chord.push_back({ScheduledEvent::NoteOn, false, 0, key, 110, 0});
        chord.push_back({ScheduledEvent::NoteOff, false, 0, key, 0, 24000});
    }
    // Pairs were appended per key, so frames run 0, 24000, 0, 24000. Sorting by frame alone brings
    // the three note-ons to the front and keeps the key order inside each group.
    std::stable_sort(chord.begin(), chord.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
    AudioCommand play = cmd::PlayArrangement{chord, 1, false};
    ASSERT_TRUE(producer.push(play));

    std::vector<float> buffer(512 * 2);
    double sound = 0.0, after = 0.0;
    float peak = 0.0f;
    // 375 blocks of 512 frames make four seconds.
    for (int b = 0; b < 48000 * 4 / 512; ++b) {
        render_output_block(state, buffer.data(), buffer.size());
        double energy = 0.0;
        for (float s : buffer) {
            energy += s * s;
            peak = std::max(peak, std::fabs(s));
        }
        // The first 40 blocks end at frame 20480, before the note-offs at 24000. Blocks from 341
        // on begin at frame 174592, about three seconds after them, which leaves time for the
        // release and any effects to fade.
        if (b < 40) sound += energy;
        if (b > 340) after += energy;
    }
    EXPECT_GT(sound, 1.0);     // the chord sounds
    EXPECT_LT(peak, 1.0f);     // and never leaves the soft clip's range
    EXPECT_LT(after, sound * 1e-3);  // it has died away after its note-offs
}

}  // namespace
}  // namespace lumivox::audio

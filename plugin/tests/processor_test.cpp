#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <future>
#include <sstream>
#include <thread>

#include "engine/records/generation_request_check.hpp"
#include "cantor_ffi.h"
#include "host_state.hpp"
#include "processor_harness.hpp"

namespace lumivox::plugin {
namespace {

using testing::Block;
using testing::describe;
using testing::Message;
using testing::prepared;
using testing::run_block;
using testing::ScriptedPlayHead;

using Layout = juce::AudioProcessor::BusesLayout;

Layout layout(juce::AudioChannelSet in, juce::AudioChannelSet out) {
    Layout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

TEST(Processor, IdentityAndBusLayouts) {
    LumivoxProcessor p;
    EXPECT_EQ(p.getName(), "Lumivox");
    EXPECT_EQ(p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    using S = juce::AudioChannelSet;
    EXPECT_TRUE(p.isBusesLayoutSupported(layout(S::stereo(), S::stereo())));
    EXPECT_TRUE(p.isBusesLayoutSupported(layout(S::mono(), S::mono())));
    EXPECT_FALSE(p.isBusesLayoutSupported(layout(S::mono(), S::stereo())));
    EXPECT_FALSE(p.isBusesLayoutSupported(layout(S::create5point1(), S::create5point1())));
    EXPECT_FALSE(p.isBusesLayoutSupported(layout(S::disabled(), S::stereo())));
    // Never prepared: no SoundFont synthesiser and nothing to report.
    EXPECT_EQ(p.current_synth(), nullptr);
    EXPECT_EQ(juce::JSON::parse(p.synth_status())["voice"].toString(), "sine");
    EXPECT_EQ(juce::JSON::parse(p.synth_status())["detail"].toString(), "");
}

TEST(Processor, PreparingMakesTheSynthesiserOncePerRate) {
    ::setenv("LUMIVOX_SOUNDFONT", LUMIVOX_TEST_SOUNDFONT, 1);
    LumivoxProcessor p;
    p.prepareToPlay(0, 512);
    EXPECT_EQ(p.prepared_rate(), 48000.0);
    p.prepareToPlay(44100, 512);
    CantorSynth* first = p.current_synth();
    ASSERT_NE(first, nullptr) << p.synth_status();
    EXPECT_EQ(juce::JSON::parse(p.synth_status())["voice"].toString(), "soundfont");
    p.prepareToPlay(44100.4, 512);
    EXPECT_EQ(p.current_synth(), first);
    p.prepareToPlay(48000, 512);
    EXPECT_NE(p.current_synth(), nullptr);
    p.releaseResources();
    EXPECT_EQ(p.current_synth(), nullptr);
    p.prepareToPlay(48000, 512);
    EXPECT_NE(p.current_synth(), nullptr);
}

// 120 bpm at 48 kHz: 24000 samples a beat, notes end 6 ms (288 samples) early.
TEST(Processor, APreviewOnTheMidiOutputKeepsItsTimingAndEndsSilenced) {
    auto p = prepared(48000, 4800, false);
    p->set_preview_arrangement(R"({"tempoBpm":120,"masterGain":1,"midiOut":true,"notes":[
        {"pitch":60,"startBeats":0,"durationBeats":0.5,"velocity":1,"voice":0},
        {"pitch":64,"startBeats":0.25,"durationBeats":0.25,"velocity":0.5,"voice":1}]})");
    // The install's stop request is taken by the first block; the preview starts in the next.
    EXPECT_EQ(describe(run_block(*p, 4800).midi), "@0: b0 7b 00; ");
    const std::vector<std::string> expected = {
        "@0: 90 3c 7f; ",  // velocity 1 at full gain
        "@1200: 90 40 40; ",  // 0.5 x 127 = 63.5, halves to even
        "@2112: 80 3c 00; @2112: 80 40 00; ",
        "",
        "@4799: b0 7b 00; ",  // length 12000 + a quarter second: the preview ends here
    };
    for (std::size_t b = 0; b < expected.size(); ++b) {
        EXPECT_EQ(describe(run_block(*p, 4800).midi), expected[b]) << "block " << b;
    }
    EXPECT_FALSE(p->preview_playing.load());
    EXPECT_EQ(describe(run_block(*p, 4800).midi), "");
}

TEST(Processor, StoppingAPreviewReleasesExactlyTheHeldNotes) {
    auto p = prepared(48000, 480, false);
    p->set_preview_arrangement(R"({"midiOut":true,"perPartChannels":true,"masterGain":1,"activeMask":5,"notes":[
        {"pitch":60,"durationBeats":4,"voice":2},{"pitch":62,"durationBeats":4,"voice":1},
        {"pitch":67,"durationBeats":4,"voice":2}]})");
    run_block(*p, 480);
    // Voice 1 is muted (mask 5 = voices 0 and 2); the velocity 0.8 x 127 = 101.6 gives 102.
    EXPECT_EQ(describe(run_block(*p, 480).midi), "@0: 92 3c 66; @0: 92 43 66; ");
    p->stop_preview();
    EXPECT_EQ(describe(run_block(*p, 480).midi), "@0: 82 3c 00; @0: 82 43 00; ");
    EXPECT_EQ(describe(run_block(*p, 480).midi), "");
}

TEST(Processor, ALoopingPreviewSilencesBeforeEachWrapAndGoesOnInTheSameBlock) {
    auto p = prepared(48000, 4800, false);
    p->set_preview_arrangement(R"({"midiOut":true,"loop":true,"loopLengthBeats":0.25,"masterGain":1,"notes":[
        {"pitch":72,"startBeats":0,"durationBeats":0.1,"velocity":1}]})");
    run_block(*p, 4800);
    // Loop of 6000 samples; the note lasts 2400 - 288 samples.
    EXPECT_EQ(describe(run_block(*p, 4800).midi), "@0: 90 48 7f; @2112: 80 48 00; ");
    EXPECT_EQ(describe(run_block(*p, 4800).midi), "@1199: b0 7b 00; @1200: 90 48 7f; @3312: 80 48 00; ");
}

TEST(Processor, PreviewsSoundThroughTheSineVoiceWithoutASoundFont) {
    auto p = prepared(44100, 512, false);
    ASSERT_EQ(p->current_synth(), nullptr);
    p->set_preview_arrangement(R"({"notes":[{"pitch":69,"durationBeats":2}]})");
    double total = 0;
    for (int b = 0; b < 20; ++b) total += testing::energy(run_block(*p, 512).audio);
    EXPECT_GT(total, 1.0);
    p->stop_preview();
    run_block(*p, 512);
    EXPECT_EQ(testing::energy(run_block(*p, 512).audio), 0.0);
}

TEST(Processor, PreviewsSoundThroughTheSoundFontAndLeaveATail) {
    auto p = prepared(48000, 512, true);
    ASSERT_NE(p->current_synth(), nullptr) << p->synth_status();
    p->set_part_program(0, 40);
    p->set_part_mix(0, 110, 64, 40, -5);
    p->set_preview_arrangement(R"({"notes":[{"pitch":64,"durationBeats":0.5,"velocity":1}]})");
    double during = 0;
    for (int b = 0; b < 40; ++b) during += testing::energy(run_block(*p, 512).audio);
    EXPECT_GT(during, 0.1);
    p->stop_preview();
    double tail = 0;
    for (int b = 0; b < 4; ++b) tail += testing::energy(run_block(*p, 512).audio);
    EXPECT_GT(tail, 0.0);  // the reverb rings on after the stop
}

// b = 2^-15 beats a sample at 87.890625 bpm and 48 kHz: every position below is exact.
constexpr double kExactTempo = 87.890625;

TEST(Processor, ALiveArrangementFollowsTheHostsPosition) {
    auto p = prepared(48000, 512, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_live_arrangement(R"({"perPartChannels":true,"notes":[
        {"startBeats":1.0,"durationBeats":0.5,"pitch":67,"velocity":1,"voice":17},
        {"startBeats":1.5,"durationBeats":0.5,"pitch":67,"velocity":0.5,"voice":0}]})");
    head.set(true, 0.984375, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "");  // the install's stop request, with nothing held
    head.set(true, 1.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 91 43 7f; ");  // voice 17: channel 2
    // A locate: the held note is released, then the events from the new position play, the
    // note-off before the note-on at the same beat.
    head.set(true, 1.5 - 256.0 / 32768.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 81 43 00; @256: 81 43 00; @256: 90 43 40; ");
    head.set(false, 1.5 + 256.0 / 32768.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 80 43 00; ");  // the host stopped
    // Back to the start: the first note plays again.
    head.set(true, 1.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 91 43 7f; ");
    p->stop_live();
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 81 43 00; ");
    p->setPlayHead(nullptr);
}

TEST(Processor, ALiveArrangementOnOneChannelStopsWithAllNotesOff) {
    auto p = prepared(48000, 512, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_live_arrangement(R"({"notes":[{"startBeats":0,"durationBeats":8,"pitch":60,"velocity":1,"voice":3}]})");
    head.set(true, 0.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: b0 7b 00; ");
    head.set(true, 0.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 90 3c 7f; ");
    p->set_preview_mix(0.8, ~(1 << 3));
    p->stop_live();
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 80 3c 00; @0: b0 7b 00; ");
    p->setPlayHead(nullptr);
}

// A host that deactivates the plug-in (VST3's setActive) while its notes sound, and activates it
// again, hears their note-offs first.
TEST(Processor, AReactivatedPluginFirstEndsTheNotesThatSounded) {
    auto p = prepared(48000, 512, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_preview_arrangement(R"({"midiOut":true,"perPartChannels":true,"masterGain":1,"notes":[{"pitch":64,"durationBeats":8}]})");
    p->set_live_arrangement(R"({"notes":[{"startBeats":0,"durationBeats":8,"pitch":60,"velocity":1}]})");
    head.set(true, 0.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: b0 7b 00; ");
    head.set(true, 0.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 90 3c 7f; @0: 90 40 66; ");
    p->releaseResources();
    p->prepareToPlay(48000, 512);
    head.set(true, 1 / 64.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 80 3c 00; @0: b0 7b 00; @0: 80 40 00; ");
    p->setPlayHead(nullptr);
}

TEST(Processor, EchoesOfTheOwnOutputAreDroppedAndPlayedNotesPass) {
    auto p = prepared(48000, 480, false);
    p->set_preview_arrangement(R"({"midiOut":true,"masterGain":1,"notes":[{"pitch":60,"velocity":1,"durationBeats":0.05}]})");
    run_block(*p, 480);
    EXPECT_EQ(describe(run_block(*p, 480).midi), "@0: 90 3c 7f; ");
    // The host routes the output back on another channel a block later; a played note passes.
    const Block back = run_block(*p, 480, {{5, {0x94, 60, 127}}, {7, {0x91, 64, 90}}});
    EXPECT_EQ(describe(back.midi), "@7: 91 40 5a; @432: 80 3c 00; ");
    EXPECT_EQ(p->echoes_dropped(), 1);
    // The dropped note-on's release comes back too.
    EXPECT_EQ(describe(run_block(*p, 480, {{2, {0x84, 60, 0}}}).midi), "");
    EXPECT_EQ(p->echoes_dropped(), 2);
    // A played repeat of a message that passed through within the window (1440 samples here)
    // counts as its echo.
    EXPECT_EQ(describe(run_block(*p, 480, {{9, {0x91, 64, 90}}}).midi), "");
    EXPECT_EQ(p->echoes_dropped(), 3);
    // The played note's release passes: its note-on went through.
    EXPECT_EQ(describe(run_block(*p, 480, {{3, {0x81, 64, 0}}}).midi), "@3: 81 40 00; ");
    // System messages are never taken for echoes.
    EXPECT_EQ(describe(run_block(*p, 480, {{1, {0xF8}}}).midi), "@1: f8; ");
}

// Sample positions where a click starts: a sounding sample after at least 200 silent ones.
std::vector<int> click_starts(LumivoxProcessor& p, int blocks, int n) {
    std::vector<int> starts;
    int silent = 1000;
    for (int b = 0; b < blocks; ++b) {
        const Block block = run_block(p, n);
        for (int i = 0; i < n; ++i) {
            if (block.audio.getSample(0, i) != 0.0f) {
                if (silent >= 200) starts.push_back(b * n + i);
                silent = 0;
            } else {
                ++silent;
            }
        }
    }
    return starts;
}

TEST(Processor, TheOwnClockCountsInWithAccentedBarLines) {
    auto p = prepared(48000, 4800, false);
    p->set_metronome(1, 1.0);
    p->start_clock(120, -4, 4, 4);
    // A click starts at phase 0, so its first sounding sample is one after the beat.
    EXPECT_EQ(click_starts(*p, 40, 4800), (std::vector<int>{1, 24001, 48001, 72001}));
    EXPECT_TRUE(p->transport_playing.load());
    p->stop_clock();
    run_block(*p, 4800);
    EXPECT_FALSE(p->transport_playing.load());
}

TEST(Processor, PreviewClicksFollowALoopAndAccentItsStart) {
    auto p = prepared(48000, 4800, false);
    p->set_metronome(2, 1.0);
    p->set_preview_arrangement(R"({"loop":true,"loopLengthBeats":2,"clickOriginBeats":0,"clickBarBeats":4,"notes":[]})");
    // Two beats of 24000 samples, the loop wrapping after the second: every beat clicks.
    EXPECT_EQ(click_starts(*p, 21, 4800), (std::vector<int>{1, 24001, 48001, 72001, 96001}));
}

TEST(Processor, NoClickStartsWhileTheHostGivesAPosition) {
    auto p = prepared(48000, 4800, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    head.set(true, 3.0);
    p->set_metronome(2, 1.0);
    p->start_clock(120, 0, 4, 4);
    EXPECT_TRUE(click_starts(*p, 20, 4800).empty());
    EXPECT_EQ(p->current_tempo_bpm.load(), 120.0);
    p->setPlayHead(nullptr);
}

TEST(Processor, ThePlayRequestReachesOnlyAHostThatHasAPlayHead) {
    auto p = prepared(48000, 512, false);
    p->request_transport_play();
    run_block(*p, 512);
    EXPECT_FALSE(p->can_control_transport());
    EXPECT_FALSE(p->transport_playing.load());
    ScriptedPlayHead head;
    head.can_control = true;
    head.set(false, 16.0, 90.0);
    p->setPlayHead(&head);
    run_block(*p, 512);
    EXPECT_EQ(head.play_requests, 0);  // the earlier request was dropped
    p->request_transport_play();
    p->request_transport_play();
    run_block(*p, 512);
    EXPECT_EQ(head.play_requests, 1);  // raised twice, acted on once
    EXPECT_TRUE(p->can_control_transport());
    EXPECT_EQ(p->transport_beats.load(), 16.0);
    EXPECT_EQ(p->current_tempo_bpm.load(), 90.0);
    // A position without a musical position: the own clock, when running, gives the beat.
    head.set(true, std::nullopt, 90.0);
    p->start_clock(120, 2, 4, 4);
    run_block(*p, 512);
    EXPECT_TRUE(p->transport_playing.load());
    EXPECT_EQ(p->transport_beats.load(), 2.0);
    p->stop_clock();
    head.set(false, std::nullopt);
    run_block(*p, 512);
    EXPECT_FALSE(p->transport_playing.load());
    EXPECT_EQ(p->transport_beats.load(), 2.0);  // kept from the last block that had one
    p->setPlayHead(nullptr);
}

TEST(Processor, CapturedNotesComeBackAsAPhrase) {
    auto p = prepared(48000, 480, false);
    p->start_clock(120, 8, 3, 8);
    run_block(*p, 480);  // beat 8.0 to 8.02
    p->set_armed(true);
    run_block(*p, 480, {{0, {0x90, 60, 127}}, {240, {0x80, 60, 0}}, {100, {0x90, 64, 64}}, {300, {0x90, 62, 100}}});
    run_block(*p, 480, {{480 - 240, {0x80, 62, 0}}});
    const juce::var phrase = juce::JSON::parse(p->captured_phrase_json());
    EXPECT_EQ(static_cast<double>(phrase["bpm"]), 120.0);
    EXPECT_EQ(static_cast<int>(phrase["timeSigNum"]), 3);
    EXPECT_EQ(static_cast<int>(phrase["timeSigDen"]), 8);
    EXPECT_DOUBLE_EQ(static_cast<double>(phrase["originBeat"]), 8.02);
    const auto* notes = phrase["notes"].getArray();
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->size(), 3);
    EXPECT_EQ(static_cast<int>((*notes)[0]["pitch"]), 60);
    EXPECT_NEAR(static_cast<double>((*notes)[0]["durationBeats"]), 0.01, 1e-12);
    // Still held as the phrase is fetched: it ends where the take last took notes, beat 8.06.
    EXPECT_EQ(static_cast<int>((*notes)[1]["pitch"]), 64);
    EXPECT_NEAR(static_cast<double>((*notes)[1]["durationBeats"]), 8.06 - (8.02 + 100 / 24000.0), 1e-12);
    EXPECT_EQ(static_cast<int>((*notes)[2]["pitch"]), 62);
    EXPECT_NEAR(static_cast<double>((*notes)[2]["startBeats"]), 0.0125, 1e-12);
    EXPECT_NEAR(static_cast<double>((*notes)[2]["velocity"]), 100 / 127.0, 1e-6);
    // The queue was drained.
    EXPECT_EQ(juce::JSON::parse(p->captured_phrase_json())["notes"].getArray()->size(), 0);
}

// A host that gives its position: what is played while it stands, or while the plug-in is
// switched off, stays out of the take, and a key held as it starts rolling (or is switched on)
// sounds from there.
TEST(Processor, TheTakeHoldsWhatWasPlayedWhileTheHostRolled) {
    auto p = prepared(48000, 480, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_armed(true);
    head.set(false, 4.0);
    run_block(*p, 480, {{0, {0x90, 60, 100}}, {100, {0x80, 60, 0}}, {200, {0x90, 62, 100}}});
    run_block(*p, 480, {{0, {0x90, 64, 100}}, {100, {0x80, 64, 0}}});
    head.set(true, 4.0);
    run_block(*p, 480, {{240, {0x80, 62, 0}}});  // 4.0 to 4.02 at 120 a minute
    head.set(true, 4.02);
    run_block(*p, 480, {{0, {0x90, 65, 100}}}, true);  // struck while off, it sounds from 4.04
    head.set(true, 4.04);
    run_block(*p, 480, {{240, {0x80, 65, 0}}, {240, {0x90, 67, 100}}});
    head.set(false, 4.06);
    run_block(*p, 480, {{0, {0x80, 67, 0}}});  // stopped: 67 ends at 4.06
    const juce::var phrase = juce::JSON::parse(p->captured_phrase_json());
    EXPECT_DOUBLE_EQ(static_cast<double>(phrase["originBeat"]), 4.0);
    const auto* notes = phrase["notes"].getArray();
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->size(), 3) << juce::JSON::toString(phrase);
    const std::pair<int, double> wanted[] = {{62, 0.01}, {65, 0.01}, {67, 0.01}};
    const double starts[] = {0, 0.04, 0.05};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<int>((*notes)[static_cast<int>(i)]["pitch"]), wanted[i].first) << i;
        EXPECT_NEAR(static_cast<double>((*notes)[static_cast<int>(i)]["startBeats"]), starts[i], 1e-12) << i;
        EXPECT_NEAR(static_cast<double>((*notes)[static_cast<int>(i)]["durationBeats"]), wanted[i].second, 1e-12) << i;
    }
    p->setPlayHead(nullptr);
}

// Ardour's Record with count-in, block by block as its LV2 positions give it: through the count-in
// the transport stands where the take starts (speed 0, its frames counting up below it), the
// cycle the count-in ends in is split into a standing part and a rolling one, and from there it
// rolls, its positions ahead by the latency behind the plug-in. What is played during the
// count-in stays out; a key held across its end sounds from the take's first beat, where the
// transport stood.
TEST(Processor, AKeyHeldAcrossACountInSoundsFromTheFirstRollingBeat) {
    struct Case {
        const char* name;
        int cycle;
        int split;  // the count-in's samples in the cycle it ends in; 0: it ends with a cycle
        double from;
        int ahead;  // samples of latency behind the plug-in
    };
    const Case cases[] = {
        {"1,024-sample cycles, the last split in halves", 1024, 512, 0.0, 0},
        {"512-sample cycles", 512, 0, 0.0, 0},
        {"from bar 3, the split uneven", 1024, 100, 8.0, 0},
        {"525 samples of latency: the first rolling block 13 samples past beat 0", 512, 13, 0.0, 13},
        {"525 samples of latency, the count-in ending with a cycle", 512, 0, 0.0, 525},
    };
    for (const Case& c : cases) {
        auto p = prepared(48000, c.cycle, false);
        ScriptedPlayHead head;
        p->setPlayHead(&head);
        p->set_armed(true);
        head.set(false, c.from);
        for (int k = 0; k < 20; ++k) {
            std::vector<Message> keys;
            if (k == 5) keys = {{10, {0x90, 60, 100}}, {300, {0x80, 60, 0}}};  // played in the count-in
            if (k == 15) keys = {{400, {0x90, 62, 100}}};                      // held across its end
            run_block(*p, c.cycle, keys);
        }
        if (c.split > 0) run_block(*p, c.split);
        const double b = 120.0 / 60.0 / 48000.0;
        head.set(true, c.from + c.ahead * b);
        const int first = c.cycle - c.split;
        run_block(*p, first);
        for (int k = 0; k < 10; ++k) {
            head.set(true, c.from + (c.ahead + first + k * c.cycle) * b);
            run_block(*p, c.cycle, k == 9 ? std::vector<Message>{{0, {0x80, 62, 0}}} : std::vector<Message>{});
        }
        const juce::var phrase = juce::JSON::parse(p->captured_phrase_json());
        const auto* notes = phrase["notes"].getArray();
        ASSERT_NE(notes, nullptr);
        ASSERT_EQ(notes->size(), 1) << c.name << ": " << juce::JSON::toString(phrase);
        EXPECT_EQ(static_cast<int>((*notes)[0]["pitch"]), 62) << c.name;
        EXPECT_EQ(static_cast<double>(phrase["originBeat"]), c.from) << c.name;
        EXPECT_NEAR(static_cast<double>((*notes)[0]["durationBeats"]), (c.ahead + first + 9 * c.cycle) * b, 1e-9) << c.name;
        p->setPlayHead(nullptr);
    }
}

// The phrase's notes are `want`, {pitch, start beat, duration} each, in order.
void expect_phrase_notes(const juce::var& phrase, const std::vector<std::array<double, 3>>& want, const std::string& name) {
    const auto* notes = phrase["notes"].getArray();
    ASSERT_NE(notes, nullptr) << name;
    ASSERT_EQ(notes->size(), static_cast<int>(want.size())) << name << ": " << juce::JSON::toString(phrase);
    for (int i = 0; i < notes->size(); ++i) {
        const auto& n = (*notes)[i];
        const auto& w = want[static_cast<std::size_t>(i)];
        EXPECT_EQ(static_cast<int>(n["pitch"]), static_cast<int>(w[0])) << name << " " << i;
        EXPECT_NEAR(static_cast<double>(phrase["originBeat"]) + static_cast<double>(n["startBeats"]), w[1], 1e-9)
            << name << " " << i;
        EXPECT_NEAR(static_cast<double>(n["durationBeats"]), w[2], 1e-9) << name << " " << i;
    }
}

// The panel's melody plays out as the live arrangement while the same notes come in at its
// velocity, now a block behind it, now a block ahead, as a host's region replaying the melody
// does: what matches the output is dropped as its echo, and each note-off ends the note-on it
// belongs to, so that no key is left held, in this take or the next. Blocks of 512 samples, 64 a
// beat; each note {pitch, block of its note-on, block of its note-off}.
TEST(Processor, EchoesOfTheLiveArrangementLeaveNoKeyHeld) {
    auto p = prepared(48000, 512, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_live_arrangement(R"({"notes":[{"startBeats":1,"durationBeats":0.5,"pitch":72,"velocity":1},
        {"startBeats":2,"durationBeats":0.5,"pitch":72,"velocity":1},
        {"startBeats":3,"durationBeats":0.25,"pitch":76,"velocity":1}]})");
    struct Played {
        int pitch, on, off;
    };
    const auto take = [&](const std::vector<Played>& played, int blocks) {
        p->set_armed(true);
        for (int b = 0; b < blocks; ++b) {
            head.set(b + 1 < blocks, b / 64.0, kExactTempo);
            std::vector<Message> input;
            for (const Played& n : played) {
                if (n.on == b) input.push_back({0, {0x90, n.pitch, 127}});
                if (n.off == b) input.push_back({0, {0x80, n.pitch, 0}});
            }
            run_block(*p, 512, input);
        }
        p->set_armed(false);
        return juce::JSON::parse(p->captured_phrase_json());
    };
    // C5 a block behind the output's (its note-on an echo, its note-off not: the output's comes
    // later), C5 a block ahead of it (its note-on passes, the output's note-off comes before its
    // own), E5 with it to the sample.
    const juce::var first = take({{72, 65, 95}, {72, 127, 161}, {76, 192, 208}}, 240);
    expect_phrase_notes(first, {{72, 127 / 64.0, 34 / 64.0}, {76, 3.0, 0.25}}, "the melody played in with its output");
    EXPECT_EQ(p->echoes_dropped(), 1);
    const juce::var second = take({{62, 10, 20}}, 40);
    expect_phrase_notes(second, {{62, 10 / 64.0, 10 / 64.0}}, "the next take");
    p->setPlayHead(nullptr);
}

// A host that gives no musical position (JACK's transport with no timebase master; a host with
// no play head): the take counts its beats at the project's tempo from the beat it was armed
// at, over the blocks the host rolls; the panel is told that count as the position.
TEST(Processor, WithoutAMusicalPositionTheTakeCountsItsOwnBeats) {
    struct Case {
        const char* name;
        bool play_head;
        double beats_after_roll;
        std::vector<std::array<double, 3>> take;  // pitch, start, duration
    };
    // 480 samples at 90 a minute and 48 kHz: 0.015 beat, 0.00003125 a sample.
    const Case cases[] = {
        {"the host says when it stands and rolls: a key held as it rolls sounds from the start beat",
         true,
         8 + 99 * 0.015,
         {{62, 8.0, 0.15}, {64, 8.1575, 0.7425}, {65, 8.9, 0.59996875}}},
        {"a host that says nothing of its transport: everything from the arming on",
         false,
         8.015 + 99 * 0.015,
         {{60, 8.003125, 0.003125},
          {62, 8.009375, 0.155625},
          {64, 8.1725, 0.7425},
          {65, 8.915, 0.59996875},
          {67, 9.515, 0.0003125}}},
    };
    for (const Case& c : cases) {
        auto p = prepared(48000, 480, false);
        ScriptedPlayHead head;
        if (c.play_head) p->setPlayHead(&head);
        head.set(false, std::nullopt, std::nullopt);
        run_block(*p, 480);
        p->set_armed(true, 90.0, 8.0);
        EXPECT_EQ(p->transport_beats.load(), 8.0) << c.name << ": the panel is told the start before the next block";
        run_block(*p, 480, {{100, {0x90, 60, 100}}, {200, {0x80, 60, 0}}, {300, {0x90, 62, 100}}});
        head.set(true, std::nullopt, std::nullopt);
        for (int k = 0; k < 100; ++k) {
            std::vector<Message> keys;
            if (k == 10) keys = {{0, {0x80, 62, 0}}, {240, {0x90, 64, 100}}};
            if (k == 60) keys = {{0, {0x80, 64, 0}}, {0, {0x90, 65, 100}}};
            if (k == 99) keys = {{479, {0x80, 65, 0}}};
            run_block(*p, 480, keys);
        }
        EXPECT_NEAR(p->transport_beats.load(), c.beats_after_roll, 1e-9) << c.name;
        head.set(false, std::nullopt, std::nullopt);
        run_block(*p, 480, {{0, {0x90, 67, 100}}, {10, {0x80, 67, 0}}});
        const juce::var phrase = juce::JSON::parse(p->captured_phrase_json());
        EXPECT_EQ(static_cast<double>(phrase["bpm"]), 90.0) << c.name;
        expect_phrase_notes(phrase, c.take, c.name);
        p->setPlayHead(nullptr);
    }
}

// The same host giving its transport's time in samples (jalv's time:frame): a cycle it missed
// moves the count as it moved the transport.
TEST(Processor, WithoutAMusicalPositionTheTakeFollowsTheHostsTime) {
    auto p = prepared(48000, 480, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_armed(true, 120.0, 0.0);  // 24,000 samples a beat
    for (int k = 0; k < 10; ++k) {
        if (k == 5) continue;  // the host missed this cycle
        head.set(k > 0, std::nullopt, std::nullopt);
        head.position->setTimeInSamples(k > 0 ? k * 480 - 480 : 0);
        std::vector<Message> keys;
        if (k == 6) keys = {{0, {0x90, 60, 100}}};
        if (k == 8) keys = {{0, {0x80, 60, 0}}};
        run_block(*p, 480, keys);
    }
    const juce::var phrase = juce::JSON::parse(p->captured_phrase_json());
    const auto* notes = phrase["notes"].getArray();
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->size(), 1) << juce::JSON::toString(phrase);
    EXPECT_NEAR(static_cast<double>(phrase["originBeat"]), 5 * 480 / 24000.0, 1e-12);
    EXPECT_NEAR(static_cast<double>((*notes)[0]["durationBeats"]), 2 * 480 / 24000.0, 1e-12);
    p->setPlayHead(nullptr);
}

// A timebase master that comes or goes while JACK's transport rolls on: the host gives its time in
// samples throughout and the master's beats (frame / 24,000 at 120 a minute) only while it runs.
// The take's beats go on from frame to frame: from the master's last beat at its pace once it
// left; from the count (start beat 6 at the project's 100 a minute) before it came, and from
// where that count stood, at the master's pace, after it came with other beats, so that nothing
// played lands over what was played before; a relocation back as it comes is the later
// playing's, as any relocation. JACK's transport stands for a moment as its master leaves, and
// goes on two blocks back: the count follows it there.
TEST(Processor, ATimebaseMasterThatComesOrGoesMidTakeLosesNoNote) {
    struct Case {
        const char* name;
        int master_from, master_to;  // the blocks with the master's beats
        int relocate_at;             // the block the transport moves back to frame 144,000 at; -1: none
        int stand_at;                // the block it stands in, two blocks back; -1: none
        std::vector<std::pair<int, int>> keys;             // blocks of a note's on and off
        std::vector<std::array<double, 3>> take;           // the key's index, start, duration
    };
    constexpr double kCounted = 960 / 28800.0;  // two blocks at 100 a minute
    const Case cases[] = {
        {"the master leaves: a key held across it is one note, and the count goes on at its pace",
         0, 50, -1, -1,
         {{10, 12}, {40, 42}, {48, 52}, {60, 62}, {90, 92}},
         {{0, 4.2, 0.04}, {1, 4.8, 0.04}, {2, 4.96, 0.08}, {3, 5.2, 0.04}, {4, 5.8, 0.04}}},
        {"the master comes behind the count and goes: the take goes on from the count at its pace, in the order played",
         30, 150, -1, -1,
         {{10, 12}, {20, 22}, {40, 42}, {100, 102}, {120, 122}, {170, 172}},
         {{0, 6 + 4800 / 28800.0, kCounted}, {1, 6 + 9600 / 28800.0, kCounted}, {2, 6.7, 0.04}, {3, 7.9, 0.04}, {4, 8.3, 0.04},
          {5, 9.3, 0.04}}},
        {"the master comes as the transport relocates back: what it plays again is the later playing's",
         30, 200, 30, -1,
         {{10, 12}, {20, 22}, {38, 40}, {50, 52}},
         {{2, 6.16, 0.04}, {3, 6.4, 0.04}}},
        {"the master leaves as JACK's transport does it: what is played after is where its frames put it",
         0, 50, -1, 50,
         {{10, 12}, {40, 42}, {60, 62}, {90, 92}},
         {{0, 4.2, 0.04}, {1, 4.8, 0.04}, {2, 5.14, 0.04}, {3, 5.74, 0.04}}},
        {"the master leaves as JACK's transport does it while a key is held: it is one note",
         0, 50, -1, 50,
         {{10, 12}, {40, 60}, {49, 51}, {70, 72}},
         {{0, 4.2, 0.04}, {1, 4.8, 0.34}, {2, 4.98, 0.0}, {3, 5.34, 0.04}}},
    };
    for (const Case& c : cases) {
        auto p = prepared(48000, 480, false);
        ScriptedPlayHead head;
        p->setPlayHead(&head);
        p->set_armed(true, 100.0, 6.0);
        std::int64_t frame = 96000;
        for (int k = 0; k < 200; ++k) {
            if (k == c.relocate_at) frame = 144000;
            if (k == c.stand_at) frame -= 960;
            const bool master = k >= c.master_from && k < c.master_to;
            head.set(k != c.stand_at, master ? std::optional<double>(frame / 24000.0) : std::nullopt,
                     master ? std::optional<double>(120.0) : std::nullopt);
            head.position->setTimeInSamples(frame);
            std::vector<Message> keys;
            for (std::size_t i = 0; i < c.keys.size(); ++i) {
                const int pitch = 60 + static_cast<int>(i);
                if (c.keys[i].first == k) keys.push_back({0, {0x90, pitch, 100}});
                if (c.keys[i].second == k) keys.push_back({0, {0x80, pitch, 0}});
            }
            run_block(*p, 480, keys);
            if (k != c.stand_at) frame += 480;
        }
        std::vector<std::array<double, 3>> take;
        for (const auto& [key, start, duration] : c.take) take.push_back({60 + key, start, duration});
        expect_phrase_notes(juce::JSON::parse(p->captured_phrase_json()), take, c.name);
        p->setPlayHead(nullptr);
    }
}

// The stretches the phrase says its passes rolled over, {start, end} in beats.
std::vector<std::array<double, 2>> phrase_passes(const juce::var& phrase) {
    std::vector<std::array<double, 2>> out;
    const double origin = phrase["originBeat"];
    if (const auto* passes = phrase["passes"].getArray()) {
        for (const auto& s : *passes) {
            out.push_back({origin + static_cast<double>(s["startBeats"]), origin + static_cast<double>(s["endBeats"])});
        }
    }
    return out;
}

// jalv says nothing of its transport until it first changes: armed while it stands where it
// started, the plug-in has no report and takes what comes, as from a host without a transport.
// When the host rolls and tells so, what was taken before it is given up (it was played standing):
// the take starts where the host rolls, a key held then from there, and its own count, where the
// host gives no beats, from the playhead. C4 on each beat and D4 between, 0.375 beat long, 70
// blocks (1.4 s) before the report and 130 after.
TEST(Processor, WhatIsTakenBeforeTheHostFirstTellsOfItsTransportWasPlayedStanding) {
    struct Case {
        const char* name;
        bool beats;  // the report gives a master's beats, from 0
        double first;  // where the take starts
    };
    const Case cases[] = {
        {"a timebase master's beats as the host rolls", true, 0.0},
        {"no beats as the host rolls: the count from the playhead at beat 4", false, 4.0},
    };
    for (const Case& c : cases) {
        auto p = prepared(48000, 480, false);
        ScriptedPlayHead head;
        p->setPlayHead(&head);
        p->set_armed(true, 120.0, 4.0);
        std::vector<std::array<double, 3>> want;
        const int keys[] = {60, 62};
        for (int k = 0; k < 200; ++k) {
            if (k < 70) {
                head.position.reset();
            } else {
                head.set(true, c.beats ? std::optional<double>((k - 70) * 0.02) : std::nullopt,
                         c.beats ? std::optional<double>(120.0) : std::nullopt);
                head.position->setTimeInSamples((k - 70) * 480);
            }
            // Every 25 blocks (half a beat) a key, let go 18.75 blocks on, on a block's first sample
            // or at sample 360 of the next.
            std::vector<Message> input;
            const int key = keys[(k / 25) % 2];
            if (k % 25 == 0) input.push_back({0, {0x90, key, 100}});
            if ((k - 18) % 25 == 0 && k >= 18) input.push_back({360, {0x80, keys[((k - 18) / 25) % 2], 0}});
            run_block(*p, 480, input);
            const double at = c.first + (k - 70) * 0.02;
            if (k % 25 == 0 && k >= 70 && k < 190) want.push_back({static_cast<double>(key), at, 0.375});
        }
        // The key pressed at block 50 is let go in block 68, before the host tells of its
        // transport: the take holds nothing of it.
        expect_phrase_notes(juce::JSON::parse(p->captured_phrase_json()), want, c.name);
        p->setPlayHead(nullptr);
    }
}

// A relocation forward while rolling, as Ardour 7's positions give it (every block, a block
// standing at the new place as it locates, then rolling from there): each pass says the stretch it
// rolled over, from where it began to its last note's end, and nothing lies between.
TEST(Processor, EachPassSaysTheStretchItRolledOver) {
    auto p = prepared(48000, 512, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_armed(true);
    const double b = 512 * 120.0 / 60.0 / 48000.0;  // beats a block
    double beat = 0;
    for (int k = 0; k < 1200; ++k) {
        bool rolling = true;
        if (k == 560) {  // near beat 12: Ardour's ruler clicked at bar 24
            beat = 92;
            rolling = false;
        }
        head.set(rolling, beat);
        std::vector<Message> input;
        if (k % 50 == 10) input.push_back({0, {0x90, 60 + k % 7, 100}});
        if (k % 50 == 30) input.push_back({0, {0x80, 60 + (k - 20) % 7, 0}});
        run_block(*p, 512, input);
        if (rolling) beat += b;
    }
    const juce::var phrase = juce::JSON::parse(p->captured_phrase_json());
    const auto passes = phrase_passes(phrase);
    ASSERT_EQ(passes.size(), 2u) << juce::JSON::toString(phrase);
    EXPECT_NEAR(passes[0][0], 0.0, 1e-9);
    EXPECT_NEAR(passes[0][1], 530 * b, 1e-9);  // the last note let go before the click
    EXPECT_NEAR(passes[1][0], 92.0, 1e-9);
    EXPECT_NEAR(passes[1][1], 92 + (1180 - 561) * b, 1e-9);
    p->setPlayHead(nullptr);
}

// A key still held when Record is clicked again in the panel ends where the take stopped, also when
// it is let go in the blocks before the phrase is fetched.
TEST(Processor, AKeyHeldAsRecordingStopsEndsWhereTheTakeStopped) {
    auto p = prepared(48000, 480, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_armed(true);
    for (int k = 0; k < 30; ++k) {
        if (k == 20) p->set_armed(false);
        head.set(true, k * 0.02);
        std::vector<Message> input;
        if (k == 2) input = {{0, {0x90, 64, 100}}, {240, {0x80, 64, 0}}};
        if (k == 5) input = {{0, {0x90, 67, 100}}};
        if (k == 25) input = {{0, {0x80, 67, 0}}};
        run_block(*p, 480, input);
    }
    expect_phrase_notes(juce::JSON::parse(p->captured_phrase_json()), {{64, 0.04, 0.01}, {67, 0.1, 0.3}},
                        "held as recording stopped");
    p->setPlayHead(nullptr);
}

// A take far longer than the queue holds comes back whole when it is collected while recording,
// as the editor's timer does, a burst of 10,000 events in one block among it; past the notes the
// plug-in holds the rest is counted as left out, and what a queue never collected had no room for
// is counted as lost.
TEST(Processor, ALongTakeComesBackWholeAndWhatIsNotKeptIsCounted) {
    struct Case {
        const char* name;
        int burst;         // notes struck and let go in the first block
        int notes;         // one a block after it, on its first sample, let go half-way
        int collect_every;  // blocks; 0: never before the phrase
        int kept;
        std::int64_t left_out, lost;
    };
    const Case cases[] = {
        {"12,000 notes", 0, 12000, 50, 12000, 0, 0},
        {"a burst of 10,000 events, then a tune", 5000, 16, 50, 5016, 0, 0},
        {"41,000 notes: the first 40,000 are kept", 0, 41000, 50, 40000, 1000, 0},
        {"20,000 notes never collected: what found no room in the queue is lost", 0, 20000, 0, 16383, 0, 3617},
    };
    for (const Case& c : cases) {
        auto p = prepared(48000, 480, false);
        ScriptedPlayHead head;
        p->setPlayHead(&head);
        p->set_armed(true);
        std::vector<Message> burst;
        for (int i = 0; i < c.burst; ++i) {
            burst.push_back({i % 480, {0x90, 20 + i % 24, 100}});
            burst.push_back({i % 480, {0x80, 20 + i % 24, 0}});
        }
        head.set(true, 0.0);
        run_block(*p, 480, burst);
        for (int k = 1; k <= c.notes; ++k) {
            head.set(true, k * 0.02);
            const int pitch = 60 + k % 12;
            run_block(*p, 480, {{0, {0x90, pitch, 100}}, {240, {0x80, pitch, 0}}});
            if (c.collect_every > 0 && k % c.collect_every == 0) p->collect_capture();
        }
        const juce::var phrase = juce::JSON::parse(p->captured_phrase_json());
        const auto* notes = phrase["notes"].getArray();
        ASSERT_NE(notes, nullptr);
        EXPECT_EQ(notes->size(), c.kept) << c.name;
        EXPECT_EQ(static_cast<juce::int64>(phrase["leftOut"]), c.left_out) << c.name;
        EXPECT_EQ(static_cast<juce::int64>(phrase["lost"]), c.lost) << c.name;
        if (notes->isEmpty()) continue;
        // The notes after the burst, each at its block's beat.
        const auto& last = notes->getReference(notes->size() - 1);
        const int last_block = c.kept - c.burst;
        EXPECT_NEAR(static_cast<double>(phrase["originBeat"]) + static_cast<double>(last["startBeats"]), last_block * 0.02,
                    1e-9) << c.name;
        EXPECT_EQ(static_cast<int>(last["pitch"]), 60 + last_block % 12) << c.name;
        EXPECT_NEAR(static_cast<double>(last["durationBeats"]), 0.01, 1e-9) << c.name;
        p->setPlayHead(nullptr);
    }
}

TEST(Processor, TheStateRecordRestoresIntoAnotherInstanceByteForByte) {
    LumivoxProcessor first;
    juce::MemoryBlock fresh;
    first.getStateInformation(fresh);
    EXPECT_EQ(fresh.toString().length(), 2);  // "{}" and then the size
    EXPECT_EQ(fresh.getSize(), 12u);

    const std::string live = R"({"perPartChannels":true,"notes":[{"startBeats":0,"durationBeats":1,"pitch":60}]})";
    first.set_panel_state(R"({"project":"Song","tempo":96})");
    first.editor_width = 1500;
    first.editor_height = 900;
    first.set_live_arrangement(live);
    juce::MemoryBlock saved;
    first.getStateInformation(saved);

    LumivoxProcessor second;
    second.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(second.get_panel_state(), R"({"project":"Song","tempo":96})");
    EXPECT_EQ(second.editor_width.load(), 1500);
    EXPECT_TRUE(second.live_active.load());
    juce::MemoryBlock again;
    second.getStateInformation(again);
    EXPECT_EQ(again, saved);

    // Refused records keep everything as it was.
    for (int size : {0, -1, -123456}) second.setStateInformation(saved.getData(), size);
    second.setStateInformation(nullptr, 40);
    juce::MemoryBlock kept;
    second.getStateInformation(kept);
    EXPECT_EQ(kept, saved);
}

// A state the host hands back restores what it can of it, and the panel is told what it could not.
TEST(Processor, DamagedStatesRestoreTheirSoundPartAndSayWhatWasLeftOut) {
    const auto record = [](const std::string& live) {
        return std::string("{\"p\":1}\0", 8) + std::string("\xDC\x05\0\0\x84\x03\0\0", 8) + live + std::string(1, '\0');
    };
    const std::string two_notes = R"({"notes":[{"startBeats":1e308,"durationBeats":1e308,"pitch":60,"velocity":1},)"
                                  R"({"startBeats":0,"durationBeats":1,"pitch":62,"velocity":1},)"
                                  R"({"startBeats":99999.5,"durationBeats":1,"pitch":64,"velocity":1}]})";
    std::string chord;  // two notes more than sound at once
    for (std::size_t i = 0; i < kMaxLiveNotesSounding + 2; ++i) {
        chord += (i == 0 ? "" : ",") + std::string(R"({"startBeats":0,"durationBeats":1,"velocity":1,"pitch":)") +
                 std::to_string(i % 128) + "}";
    }
    constexpr int kWhole = std::numeric_limits<int>::max();  // the record's own size
    struct Case {
        const char* name;
        std::string bytes;
        int size;
        HostContainer container;
        std::string notice;
        bool restored;
    };
    const std::vector<Case> cases = {
        {"a sound record", record(R"({"notes":[]})"), kWhole, HostContainer::sound, "", true},
        {"notes off the timeline", record(two_notes), kWhole, HostContainer::sound,
         "2 notes of the saved live arrangement lay beyond the timeline and were left out.", true},
        {"notes whose pitch, start or velocity is no number, beside one off the timeline",
         record(R"({"notes":[{"startBeats":"x","durationBeats":1,"pitch":"C4","velocity":{}},)"
                R"({"startBeats":0,"durationBeats":1,"pitch":{},"velocity":1},)"
                R"({"startBeats":1e308,"durationBeats":1e308,"pitch":60,"velocity":1}]})"),
         kWhole, HostContainer::sound,
         "2 notes of the saved live arrangement had a pitch, start or velocity that is missing or not a number and "
         "were left out. 1 note of the saved live arrangement lay beyond the timeline and was left out.",
         true},
        {"notes that lack a pitch, a start or a velocity, and an empty one",
         record(R"({"notes":[{"startBeats":0,"durationBeats":1,"velocity":1},{"durationBeats":1,"pitch":60,"velocity":1},)"
                R"({"startBeats":0,"durationBeats":1,"pitch":60},{},{"startBeats":0,"pitch":62,"velocity":1}]})"),
         kWhole, HostContainer::sound,
         "4 notes of the saved live arrangement had a pitch, start or velocity that is missing or not a number and "
         "were left out.",
         true},
        {"a voice beyond 64 bits beside a sound note",
         record(R"({"notes":[{"startBeats":0,"durationBeats":1,"pitch":60,"velocity":1,"voice":9223372036854775808},)"
                R"({"startBeats":1,"durationBeats":1,"pitch":62,"velocity":1}]})"),
         kWhole, HostContainer::sound, "", true},
        {"more notes at once than the output holds", record(R"({"notes":[)" + chord + "]}"), kWhole,
         HostContainer::sound,
         "2 notes of the saved live arrangement would have sounded beside 1024 others, more than the output holds, "
         "and were left out.",
         true},
        {"a live text nested 50,000 levels", record(std::string(50000, '[') + std::string(50000, ']')), kWhole,
         HostContainer::sound, "The saved live arrangement could not be read, so none was restored.", true},
        {"a mended LV2 state string", record(""), kWhole, HostContainer::mended,
         "The host handed back a damaged saved state; what it still held was restored.", true},
        {"a negative size", record(""), -7, HostContainer::sound,
         "The host handed back a saved state that could not be read; the plug-in kept the state it had.", false},
        {"an LV2 state string that held nothing", record(""), 0, HostContainer::mended,
         "The host handed back a saved state that could not be read; the plug-in kept the state it had.", false},
        {"a VST3 state its wrapper refused, handed on as a stand-in", record(""), kWhole, HostContainer::refused,
         "The host handed back a saved state that could not be read; the plug-in kept the state it had.", false},
        {"nothing at all", record(""), 0, HostContainer::sound, "", false},
    };
    for (const Case& c : cases) {
        LumivoxProcessor p;
        note_host_container(c.container);
        p.setStateInformation(c.bytes.data(), c.size == kWhole ? static_cast<int>(c.bytes.size()) : c.size);
        EXPECT_EQ(p.take_restore_notice(), c.notice) << c.name;
        EXPECT_EQ(p.take_restore_notice(), "") << c.name << ": the notice is told once";
        EXPECT_EQ(p.get_panel_state(), c.restored ? "{\"p\":1}" : "{}") << c.name;
        EXPECT_EQ(p.editor_width.load(), c.restored ? 1500 : 1240) << c.name;
        EXPECT_EQ(take_host_container_note(), HostContainer::sound) << c.name;
    }
}

// An opening panel is told what the processor holds to play: the fingerprint of the text it read
// and how many of its notes play, whether it came from the panel or from the host's saved state.
TEST(Processor, TellsThePanelWhichLiveArrangementItHolds) {
    const std::string two = R"({"notes":[{"startBeats":0,"durationBeats":1,"pitch":60,"velocity":1},)"
                            R"({"startBeats":1,"durationBeats":1,"pitch":62,"velocity":1}]})";
    const std::string cut = two.substr(0, two.size() / 2);
    const auto held = [](const std::string& fingerprint, int notes) {
        return R"({"fingerprint": ")" + fingerprint + R"(", "notes": )" + std::to_string(notes) + "}";
    };
    LumivoxProcessor p;
    EXPECT_EQ(p.live_held_json(), held("none", 0));
    p.set_live_arrangement(two);
    EXPECT_EQ(p.live_held_json(), held(live_fingerprint(two), 2));
    p.stop_live();
    EXPECT_EQ(p.live_held_json(), held("none", 0));
    struct Case {
        const char* name;
        std::string live;
        int notes;
    };
    const Case cases[] = {
        {"a whole arrangement", two, 2},
        {"one cut short, which reads as none", cut, 0},
        {"one with a note that lacks its velocity", R"({"notes":[{"startBeats":0,"pitch":60},)" + two.substr(10), 2},
    };
    for (const Case& c : cases) {
        LumivoxProcessor restored;
        const std::string record = write_host_state("{}", EditorSize{1240, 740}, c.live);
        restored.setStateInformation(record.data(), static_cast<int>(record.size()));
        EXPECT_EQ(restored.live_held_json(), held(live_fingerprint(c.live), c.notes)) << c.name;
    }
}

// A saved live arrangement with damaged notes plays only what it holds as numbers, never note 0
// for a value that is not one.
TEST(Processor, ARestoredLiveArrangementPlaysNoNoteForValuesThatAreNotNumbers) {
    const std::string live = R"({"notes":[{"startBeats":"x","durationBeats":1,"pitch":"C4","velocity":{}},)"
                             R"({"startBeats":0,"durationBeats":0.01,"pitch":1e300,"velocity":1},)"
                             R"({"startBeats":0,"durationBeats":0.01,"pitch":62,"velocity":1}]})";
    const std::string record = write_host_state("{}", EditorSize{1240, 740}, live);
    auto p = prepared(48000, 512, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->setStateInformation(record.data(), static_cast<int>(record.size()));
    run_block(*p, 512);  // the install's stop request
    head.set(true, 0.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 90 7f 7f; @0: 90 3e 7f; @327: 80 7f 00; @327: 80 3e 00; ");
    p->setPlayHead(nullptr);
}

// Live notes as JSON: `count` notes from beat `start`, `step` beats apart, each `duration` long,
// their pitches counting up from `first_pitch` round the 128 keys.
std::string live_notes(int count, double start, double step, double duration, int first_pitch) {
    std::ostringstream text;
    text.precision(17);
    for (int i = 0; i < count; ++i) {
        text << (i == 0 ? "" : ",") << R"({"startBeats":)" << start + i * step << R"(,"durationBeats":)" << duration
             << R"(,"pitch":)" << (first_pitch + i) % 128 << R"(,"velocity":0.5})";
    }
    return text.str();
}

struct LiveCounts {
    int ons = 0, offs = 0, most_ons_in_a_block = 0, most_messages_in_a_block = 0;
    std::vector<std::pair<int, Message>> with_pitch;  // (block, message) of the watched pitch's note-ons
};

// Rolls `blocks` blocks of `n` samples from beat 0 at kExactTempo; counts the note-ons and
// note-offs, and notes the note-ons of `pitch`.
LiveCounts roll_live(LumivoxProcessor& p, ScriptedPlayHead& head, int blocks, int n, int pitch) {
    LiveCounts c;
    for (int b = 0; b < blocks; ++b) {
        head.set(true, b * n / 32768.0, kExactTempo);
        int ons = 0;
        const std::vector<Message> midi = run_block(p, n).midi;
        c.most_messages_in_a_block = std::max(c.most_messages_in_a_block, static_cast<int>(midi.size()));
        for (const Message& m : midi) {
            if ((m.bytes[0] & 0xF0) == 0x90) ++ons;
            if ((m.bytes[0] & 0xF0) == 0x80) ++c.offs;
            if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[1] == pitch) c.with_pitch.push_back({b, m});
        }
        c.ons += ons;
        c.most_ons_in_a_block = std::max(c.most_ons_in_a_block, ons);
    }
    return c;
}

// A burst of 20,000 notes at one beat: the output strikes as many as it holds, each with its
// note-off, and the note two beats later plays at its sample.
TEST(Processor, ABurstOfLiveNotesPlaysWhatTheOutputHoldsEachWithItsNoteOff) {
    auto p = prepared(48000, 512, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_live_arrangement(R"({"notes":[)" + live_notes(20000, 0, 0, 1, 0) + "," +
                            R"({"startBeats":2.0078125,"durationBeats":0.5,"pitch":60,"velocity":1}]})");
    head.set(true, 0.0, kExactTempo);
    run_block(*p, 512);  // the install's stop request
    // 2^-15 beats a sample: a block of 512 is 1/64 beat; beat 2.0078125 is sample 256 of block 128.
    const LiveCounts c = roll_live(*p, head, 64 * 3, 512, 60);
    const int kept = static_cast<int>(kMaxLiveNotesSounding) + 1;
    EXPECT_EQ(c.ons, kept);
    EXPECT_EQ(c.offs, kept);
    EXPECT_EQ(c.most_ons_in_a_block, static_cast<int>(kMaxLiveNotesSounding));
    EXPECT_EQ(c.most_messages_in_a_block, static_cast<int>(kMaxLiveNotesSounding));
    ASSERT_FALSE(c.with_pitch.empty());
    EXPECT_EQ(c.with_pitch.back().first, 128);
    EXPECT_EQ(describe({c.with_pitch.back().second}), "@256: 90 3c 7f; ");
    p->setPlayHead(nullptr);
}

// Notes at beats so close that many generations of them start and end within one long block: the
// block sends at most kMaxLiveNotesSounding messages and looks at a bounded number of events; the
// note-offs it had no room for go out at the next block's start, the note-ons it could not take
// are left out with their note-offs, and what follows plays on time.
TEST(Processor, ALiveBlockStrikesABoundedNumberOfNotesAndLeavesOutTheRestWithTheirNoteOffs) {
    auto p = prepared(48000, 8192, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    const int cap = static_cast<int>(kMaxLiveNotesSounding);
    std::string notes;
    for (int g = 0; g < 4; ++g) notes += live_notes(cap, 0.03 * g, 1e-7, 0.01, 0) + ",";
    p->set_live_arrangement(R"({"notes":[)" + notes + R"({"startBeats":1.0,"durationBeats":0.5,"pitch":127,"velocity":1}]})");
    head.set(true, 0.0, kExactTempo);
    run_block(*p, 8192);  // the install's stop request
    // A block of 8192 samples is a quarter beat: the four generations fall in the first one.
    const LiveCounts c = roll_live(*p, head, 8, 8192, 127);
    EXPECT_EQ(c.ons, cap + 1) << "one generation and the late note";
    EXPECT_EQ(c.offs, c.ons);
    EXPECT_EQ(c.most_ons_in_a_block, cap);
    EXPECT_LE(c.most_messages_in_a_block, cap);
    ASSERT_EQ(c.with_pitch.size(), static_cast<std::size_t>(cap / 128 + 1));
    EXPECT_EQ(c.with_pitch.back().first, 4);
    EXPECT_EQ(describe({c.with_pitch.back().second}), "@0: 90 7f 7f; ");
    p->setPlayHead(nullptr);
}

// An LV2 host's output port takes kLv2MidiOutputBytes of MIDI a block, and JUCE's wrapper leaves
// out, unsaid, what does not fit. What a block would send beyond that waits for the next: every
// note struck ends, a played note passed through keeps its place, and a stop or the end of a
// preview sends all its note-offs and then the all-notes-off.
TEST(Processor, InAnLv2HostEveryBlockFitsThePortAndEveryNoteStruckEnds) {
    struct Case {
        std::string name;
        std::string live, preview;  // the arrangement played, one of the two
        double stop_beat;           // the host plays the live arrangement from beat 0 up to here
        int blocks;
    };
    const std::string burst = R"({"notes":[)" + live_notes(20000, 0, 0, 0.25, 0) + "," +
                              R"({"startBeats":1,"durationBeats":0.5,"pitch":60,"velocity":1}]})";
    // Ten notes a block, each sounding on to beat 8.
    const std::string rising = R"({"notes":[)" + live_notes(1000, 0, 1.0 / 640, 8, 0) + "]}";
    const std::string preview_chord =
        R"({"tempoBpm":120,"masterGain":1,"midiOut":true,"notes":[)" + live_notes(500, 0, 0, 0.5, 0) + "]}";
    for (const Case& c : {Case{"a burst of 20,000 live notes at one beat", burst, "", 2.0, 160},
                          Case{"a stop while 1,000 live notes sound", rising, "", 2.0, 140},
                          Case{"a preview chord of 500 notes on the MIDI output", "", preview_chord, 0, 60}}) {
        SCOPED_TRACE(c.name);
        auto p = prepared(48000, 512, false);
        p->midi_output_bytes = kLv2MidiOutputBytes;
        ScriptedPlayHead head;
        p->setPlayHead(&head);
        if (c.live.empty()) {
            p->set_preview_arrangement(c.preview);
        } else {
            p->set_live_arrangement(c.live);
        }
        // A played D2 in the blocks of the burst's note-ons and note-offs (a block is 1/64 beat).
        const std::vector<Message> played_on = {{0, {0x90, 38, 0x11}}}, played_off = {{0, {0x80, 38, 0x11}}};
        std::map<std::pair<int, int>, int> sounding;  // (channel, key): note-ons less note-offs
        int ons = 0, played = 0;
        std::vector<Message> last;
        for (int b = 0; b < c.blocks; ++b) {
            const double beat = std::max(b - 1, 0) / 64.0;  // the first block takes the install's stop
            head.set(!c.live.empty() && beat < c.stop_beat, beat, kExactTempo);
            const auto midi = run_block(*p, 512, b == 1 ? played_on : b == 17 ? played_off : std::vector<Message>{}).midi;
            std::int64_t bytes = 0;
            for (const Message& m : midi) {
                bytes += lv2_event_bytes(static_cast<int>(m.bytes.size()));
                const int kind = m.bytes[0] & 0xF0;
                if (m.bytes.size() == 3 && m.bytes[1] == 38 && m.bytes[2] == 0x11) ++played;
                if (kind == 0x90) ++ons;
                if (kind == 0x90 || kind == 0x80) sounding[{m.bytes[0] & 15, m.bytes[1]}] += kind == 0x90 ? 1 : -1;
            }
            EXPECT_LE(bytes, kLv2MidiOutputBytes) << "block " << b;
            if (!midi.empty()) last = midi;
        }
        EXPECT_GT(ons, 300);
        EXPECT_EQ(played, 2) << "the played note-on and note-off pass";
        for (const auto& [note, count] : sounding) EXPECT_EQ(count, 0) << "channel " << note.first + 1 << " key " << note.second;
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(describe({last.back()}).substr(describe({last.back()}).find(':')), ": b0 7b 00; ") << "the all-notes-off last";
        p->setPlayHead(nullptr);
    }
}

// Hundreds of notes struck on one key and channel, in per-part mode (which sends no all-notes-off),
// each end at a stop: the host's stop for the live arrangement, the panel's for the preview.
TEST(Processor, EveryNoteStruckOnOneKeyEndsAtAStop) {
    // From beat 1/32, the live arrangement's second block.
    std::string chord;
    for (int i = 0; i < 300; ++i) {
        chord += std::string(i == 0 ? "" : ",") + R"({"startBeats":0.03125,"durationBeats":8,"pitch":60,"velocity":1})";
    }
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "preview");
        auto p = prepared(48000, 512, false);
        p->midi_output_bytes = kLv2MidiOutputBytes;
        ScriptedPlayHead head;
        p->setPlayHead(&head);
        if (live) {
            p->set_live_arrangement(R"({"perPartChannels":true,"notes":[)" + chord + "]}");
        } else {
            p->set_preview_arrangement(R"({"midiOut":true,"perPartChannels":true,"masterGain":1,"notes":[)" + chord + "]}");
        }
        int ons = 0, offs = 0, others = 0;
        for (int b = 0; b < 12; ++b) {
            head.set(b < 4, b / 64.0, kExactTempo);
            if (b == 4 && !live) p->stop_preview();
            for (const Message& m : run_block(*p, 512).midi) {
                if (m.bytes == std::vector<int>{0x90, 60, 127}) {
                    ++ons;
                } else if (m.bytes == std::vector<int>{0x80, 60, 0}) {
                    ++offs;
                } else {
                    ++others;
                }
            }
        }
        EXPECT_EQ(ons, 300);
        EXPECT_EQ(offs, 300);
        EXPECT_EQ(others, 0);
        p->setPlayHead(nullptr);
    }
}

// A host as the plug-in sees it: its position in every block (VST3), or only when it changes
// (LV2's time extension, as jalv and Ardour send it). 512 samples at kExactTempo: 1/64 beat a block.
struct SimulatedHost {
    ScriptedPlayHead head;
    bool every_block = false;
    bool playing = false;
    double beat = 0;
    bool changed = true;
    bool deactivated = false;

    std::string blocks(LumivoxProcessor& p, int count, bool bypassed) {
        std::string out;
        for (int b = 0; b < count; ++b) {
            if (every_block || changed) {
                head.set(playing, beat, kExactTempo);
            } else {
                head.position.reset();
            }
            changed = false;
            out += describe(run_block(p, 512, {}, bypassed).midi);
            if (playing) beat += 1.0 / 64;
        }
        return out;
    }
};

// Switched off (JUCE's wrappers call processBlockBypassed for LV2's lv2:enabled port and VST3's
// bypass parameter) the plug-in ends what sounds, strikes nothing, and follows the host's
// transport: switched on again it plays only while the host rolls, from where the host stands. A
// deactivation (VST3: releaseResources and prepareToPlay; LV2: activate, which JUCE's wrapper
// does not pass on) across a stop that the plug-in never saw ends what sounded and plays nothing.
TEST(Processor, ABypassedPluginFollowsTheHostsTransportAndPlaysNothing) {
    // Per-part channels, so that only note-offs end notes: 60 (channel 1) at beat 0, 62 (2) at
    // 1/16, 64 (3) at 1 and 67 (1) at 2, half a beat each.
    const std::string live = R"({"perPartChannels":true,"notes":[
        {"startBeats":0,"durationBeats":0.5,"pitch":60,"velocity":1,"voice":0},
        {"startBeats":0.0625,"durationBeats":0.5,"pitch":62,"velocity":1,"voice":1},
        {"startBeats":1,"durationBeats":0.5,"pitch":64,"velocity":1,"voice":2},
        {"startBeats":2,"durationBeats":0.5,"pitch":67,"velocity":1,"voice":0}]})";
    struct Step {
        const char* what;  // roll, stop, locate (to `value`), off, on, deactivate, activate, or blocks
        double value = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string expected;  // each step's name, then what the blocks after it sent
        bool follows_position = true;
    };
    const std::vector<Case> cases = {
        {"off while rolling, stopped, on while standing",
         {{"roll"}, {"blocks", 2}, {"off"}, {"blocks", 1}, {"stop"}, {"blocks", 3}, {"on"}, {"blocks", 200}},
         "roll @0: 90 3c 7f; |off @0: 80 3c 00; |stop |on "},
        {"relocated while off, stopped, on while standing, then rolled",
         {{"roll"}, {"blocks", 2}, {"off"}, {"blocks", 1}, {"locate", 63 / 64.0}, {"blocks", 3}, {"stop"},
          {"blocks", 2}, {"on"}, {"blocks", 100}, {"roll"}, {"blocks", 64}},
         // From beat 1 1/32: the note-off of 64, whose note-on lay before, and 67 at beat 2.
         "roll @0: 90 3c 7f; |off @0: 80 3c 00; |locate |stop |on |roll @0: 82 40 00; @0: 90 43 7f; "},
        {"relocated while off, on while rolling",
         {{"roll"}, {"blocks", 2}, {"off"}, {"blocks", 1}, {"locate", 62 / 64.0}, {"blocks", 1}, {"on"}, {"blocks", 3}},
         "roll @0: 90 3c 7f; |off @0: 80 3c 00; |locate |on @0: 92 40 7f; "},
        {"deactivated while rolling, stopped, activated",
         {{"roll"}, {"blocks", 2}, {"deactivate"}, {"stop"}, {"activate"}, {"blocks", 200}},
         "roll @0: 90 3c 7f; |deactivate |stop |activate @0: 80 3c 00; ",
         false},
    };
    for (const bool every_block : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (every_block ? ", a position every block" : ", positions as they change"));
            auto p = prepared(48000, 512, false);
            SimulatedHost host;
            host.every_block = every_block;
            p->setPlayHead(&host.head);
            p->set_live_arrangement(live);
            ASSERT_EQ(host.blocks(*p, 1, false), "");  // the install's stop request
            bool bypassed = false;
            std::string out;
            for (const Step& step : c.steps) {
                const std::string what = step.what;
                if (what == "blocks") {
                    out += host.blocks(*p, static_cast<int>(step.value), bypassed);
                    continue;
                }
                out += (out.empty() ? "" : "|") + what + " ";
                if (what == "roll" || what == "stop") host.playing = what == "roll";
                if (what == "locate") host.beat = step.value;
                host.changed = true;
                bypassed = what == "off" || (bypassed && what != "on");
                if (what == "deactivate" && every_block) p->releaseResources();
                if (what == "activate") {
                    if (every_block) {
                        p->prepareToPlay(48000, 512);
                    } else {
                        p->resume_after_deactivation();
                        host.changed = false;  // what it sent meanwhile was lost
                    }
                }
            }
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(p->transport_playing.load(), host.playing);
            if (c.follows_position || every_block) EXPECT_DOUBLE_EQ(p->transport_beats.load(), host.beat - (host.playing ? 1 / 64.0 : 0));
            p->setPlayHead(nullptr);
        }
    }
}

// While bypassed, what the preview sounds ends and its time goes on unheard: on the MIDI output,
// and through the sine voice.
TEST(Processor, ABypassedPreviewEndsWhatSoundsAndGoesOnUnheard) {
    auto p = prepared(48000, 4800, false);
    // 24000 samples a beat: 60 from 0 to 23712, 64 from beat 1.
    p->set_preview_arrangement(R"({"midiOut":true,"perPartChannels":true,"masterGain":1,"notes":[
        {"pitch":60,"durationBeats":1,"velocity":1},{"pitch":64,"startBeats":1,"durationBeats":0.5,"velocity":1}]})");
    EXPECT_EQ(describe(run_block(*p, 4800).midi), "");  // the install's stop request
    EXPECT_EQ(describe(run_block(*p, 4800).midi), "@0: 90 3c 7f; ");
    EXPECT_EQ(describe(run_block(*p, 4800, {}, true).midi), "@0: 80 3c 00; ");
    EXPECT_EQ(describe(run_block(*p, 4800, {}, true).midi), "");
    EXPECT_EQ(describe(run_block(*p, 4800, {}, true).midi), "");
    // On again at sample 19200: the note-off of 60 that was due, then 64 at its time.
    EXPECT_EQ(describe(run_block(*p, 4800).midi), "@4512: 80 3c 00; ");
    EXPECT_EQ(describe(run_block(*p, 4800).midi), "@0: 90 40 7f; ");

    // Through the sine voice: 69 for two beats, 72 from beat 3; off during the first, on at 1.5.
    p = prepared(48000, 4800, false);
    p->set_preview_arrangement(R"({"notes":[{"pitch":69,"durationBeats":2},{"pitch":72,"startBeats":3,"durationBeats":1}]})");
    const auto sound = [&p](int blocks, bool bypassed) {
        std::vector<bool> sounded;
        for (int b = 0; b < blocks; ++b) sounded.push_back(testing::energy(run_block(*p, 4800, {}, bypassed).audio) > 0);
        return sounded;
    };
    EXPECT_EQ(sound(3, false), std::vector<bool>(3, true));
    EXPECT_EQ(sound(5, true), std::vector<bool>(5, false));
    EXPECT_EQ(sound(7, false), std::vector<bool>(7, false)) << "69 does not sound on";
    EXPECT_EQ(sound(2, false), std::vector<bool>(2, true)) << "72 at beat 3";
}

// Hosts on LV2's time extension send the position only when it changes (jalv): a live arrangement
// plays on from the last position sent while the host said it rolls, and stops when it says so.
TEST(Processor, ALiveArrangementPlaysOnFromTheLastPositionTheHostSent) {
    auto p = prepared(48000, 512, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_live_arrangement(R"({"notes":[{"startBeats":0,"durationBeats":0.015625,"pitch":60,"velocity":1},
        {"startBeats":0.03125,"durationBeats":0.015625,"pitch":62,"velocity":1}]})");
    head.set(true, 0.0, kExactTempo);  // 2^-15 beats a sample: 0.015625 beats are one block
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: b0 7b 00; ");  // the install's stop request
    head.set(true, 0.0, kExactTempo);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 90 3c 7f; ");
    head.position.reset();  // from here on the host sends nothing while it plays
    std::string played;
    for (int b = 0; b < 4; ++b) played += describe(run_block(*p, 512).midi);
    EXPECT_EQ(played, "@0: 80 3c 00; @0: 90 3e 7f; @0: 80 3e 00; ");
    EXPECT_TRUE(p->transport_playing.load());
    EXPECT_DOUBLE_EQ(p->transport_beats.load(), 4 * 0.015625);  // the last block's start
    head.set(false, 0.09375, kExactTempo);  // a stop is sent once, and holds
    run_block(*p, 512);
    head.position.reset();
    run_block(*p, 512);
    EXPECT_FALSE(p->transport_playing.load());
    EXPECT_DOUBLE_EQ(p->transport_beats.load(), 0.09375);
    p->setPlayHead(nullptr);
}

// LV2 hosts count beats and tempo in the meter's unit; VST3 hosts count quarter notes.
TEST(HostPosition, BeatsInTheMetersUnitBecomeQuarterNotes) {
    struct Case {
        int numerator, denominator;
        bool in_meter_unit;
        double beat, bpm, want_ppq, want_bpm;
    };
    for (const auto& c : {Case{6, 8, true, 9.0, 192.0, 4.5, 96.0}, Case{3, 4, true, 9.0, 96.0, 9.0, 96.0},
                          Case{2, 2, true, 3.0, 60.0, 6.0, 120.0}, Case{6, 8, false, 9.0, 96.0, 9.0, 96.0},
                          Case{2, 2, true, 1.7e308, 60.0, 0, 120.0}}) {
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying(true);
        info.setPpqPosition(c.beat);
        info.setBpm(c.bpm);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{c.numerator, c.denominator});
        HostPositionMemory memory;
        const auto position = memory.next(info, 480, 48000, c.in_meter_unit);
        const auto label = std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " at " +
                           std::to_string(c.beat);
        ASSERT_TRUE(position && position->bpm) << label;
        EXPECT_EQ(*position->bpm, c.want_bpm) << label;
        if (c.want_ppq == 0) {
            EXPECT_FALSE(position->ppq) << label;  // twice the largest beat is no number
            continue;
        }
        ASSERT_TRUE(position->ppq) << label;
        EXPECT_EQ(*position->ppq, c.want_ppq) << label;
        // Carried on without a report, the next block starts one block of quarter notes later.
        const auto carried = memory.next({}, 480, 48000, c.in_meter_unit);
        EXPECT_DOUBLE_EQ(*carried->ppq, c.want_ppq + c.want_bpm / 60.0 / 48000 * 480) << label;
    }
}

// Positions as jalv (on a JACK timebase in 6/8 at 192 eighths a minute) and Ardour 7 (6/8 at 96
// quarter notes a minute, and 3/4) sent them, each at a frame of a 48 kHz transport rolling from 0.
TEST(HostPosition, LV2PositionsGetTheirBeatsAndTempoInTheMetersUnit) {
    struct Case {
        const char* host;
        bool ardour;
        LV2Position sent;
        double frame;
        std::optional<double> want_bpm;  // replaced
        double eighths_a_minute;         // the transport's true pace; 0: the position is left as it is
    };
    const auto at = [](double bar, double bar_beat, double per_bar, double unit, double bpm) {
        return LV2Position{std::nullopt, bar, bar_beat, per_bar, unit, bpm};
    };
    const Case cases[] = {
        {"jalv 6/8", false, at(1, 0.348799, 6, 8, 192), 95232, std::nullopt, 192},
        {"Ardour 6/8 late in an eighth", true, at(0, 0.478125, 6, 8, 96), 14336, 192.0, 192},
        {"Ardour 6/8 early in the next", true, at(0, 1.01198, 6, 8, 96), 15360, 192.0, 192},
        {"Ardour 6/8 bar 2", true, at(1, 0.310938, 6, 8, 96), 99328, 192.0, 192},
        {"Ardour 3/4", true, at(2, 1.5, 3, 4, 96), 0, std::nullopt, 0},
        {"beats since the start given", true, LV2Position{7.0, 1, 1, 6, 8, 96}, 0, std::nullopt, 0},
        {"no bar", false, LV2Position{std::nullopt, std::nullopt, 1, 6, 8, 192}, 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto mend = mend_lv2_position(c.sent, c.ardour);
        EXPECT_EQ(mend.bpm, c.want_bpm) << c.host;
        if (c.eighths_a_minute == 0) {
            if (!c.sent.beat && c.sent.bar) {
                EXPECT_EQ(mend.beat, *c.sent.bar * *c.sent.beats_per_bar + *c.sent.bar_beat) << c.host;
            } else {
                EXPECT_FALSE(mend.beat) << c.host;
            }
            continue;
        }
        ASSERT_TRUE(mend.beat) << c.host;
        // Within one of Ardour's ticks (1,920 a quarter note) of where the transport is.
        EXPECT_NEAR(*mend.beat, c.frame / 48000 * c.eighths_a_minute / 60, 2.0 / 1920) << c.host;
    }
    // No transport stands at a beat outside its bar: jalv's bar and beat after a relocation under a
    // timebase master that filled in the position from JACK's empty frame rate (each int32 field
    // INT32_MIN), a beat past the bar's last, one before its first, a bar of no beats.
    for (const bool ardour : {false, true}) {
        for (const LV2Position& sent : {at(-2147483648.0, -2147483648.0 - 2147483648.0 / 1920000, 4, 4, 120),
                                        at(3, 4.5, 4, 4, 120), at(3, -0.25, 4, 4, 120), at(3, 1, 0, 4, 120)}) {
            EXPECT_FALSE(mend_lv2_position(sent, ardour).beat) << *sent.bar << ", " << *sent.bar_beat;
        }
    }
}

// jalv on a JACK timebase in blocks of 512 frames at 48 kHz: a roll from 0 in one meter, a stop, a
// relocation to 0 while stopped and a roll in the other meter. jalv sends a position only when the
// transport stops, starts or moves (bar and beat in the bar of the meter's unit, the beat a float),
// and JUCE's wrapper reads the tempo as a float. Every block must start at the transport's quarter
// note, whatever meter and tempo came before.
TEST(HostPosition, AMeterAndTempoChangeBetweenRollsLeavesNoStaleBeat) {
    struct Roll {
        int per_bar, unit;
        double bpm;  // of the meter's unit
    };
    // A roll that ends in another tempo than the next one starts in, as after a change while rolling.
    const Roll three_four{3, 4, 96}, three_four_fast{3, 4, 132}, six_eight{6, 8, 192}, six_eight_fast{6, 8, 264};
    const auto juce_reads = [](const Roll& r, double frame, bool rolling) {
        const double beats = frame / 48000 * r.bpm / 60;
        const double bar = std::floor(beats / r.per_bar);
        const LV2Position sent{std::nullopt, bar, static_cast<float>(beats - bar * r.per_bar), r.per_bar, r.unit, r.bpm};
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying(rolling);
        info.setPpqPosition(mend_lv2_position(sent, false).beat);
        info.setBpm(static_cast<float>(r.bpm));
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{r.per_bar, r.unit});
        return info;
    };
    for (const auto& order : {std::array{three_four_fast, six_eight}, std::array{six_eight_fast, three_four}}) {
        HostPositionMemory memory;
        for (const auto& r : order) {
            const auto label = std::to_string(r.per_bar) + "/" + std::to_string(r.unit) + " at " +
                               std::to_string(r.bpm) + (&r == &order[0] ? " first" : " second");
            memory.next(juce_reads(r, 0, false), 512, 48000, true);  // relocated to 0, stopped
            const double quarters_a_frame = r.bpm * 4 / r.unit / 60 / 48000;
            constexpr int kBlocks = 700;  // past quarter note 10 at the slowest
            for (int block = 0; block < kBlocks; ++block) {
                juce::Optional<juce::AudioPlayHead::PositionInfo> sent;  // jalv is silent while it rolls on
                if (block == 0) sent = juce_reads(r, 0, true);
                const auto position = memory.next(sent, 512, 48000, true);
                ASSERT_TRUE(position && position->ppq && position->bpm) << label << ", block " << block;
                ASSERT_TRUE(position->playing) << label << ", block " << block;
                EXPECT_EQ(*position->bpm, r.bpm * 4 / r.unit) << label;
                // Well within a frame of the transport.
                ASSERT_NEAR(*position->ppq, block * 512 * quarters_a_frame, 0.01 * quarters_a_frame)
                    << label << ", block " << block;
            }
            const double stopped_at = kBlocks * 512;
            const auto stopped = memory.next(juce_reads(r, stopped_at, false), 512, 48000, true);
            ASSERT_TRUE(stopped && stopped->ppq) << label;
            EXPECT_FALSE(stopped->playing) << label;
            EXPECT_NEAR(*stopped->ppq, stopped_at * quarters_a_frame, 1e-5) << label;  // a float's beat in the bar
        }
    }
}

// Ardour 7 rolling a 6/8 map at 192 eighths a minute in blocks of 1,024 frames at 48 kHz, its tempo
// given in the map's pulse: 96 for a quarter-note pulse, 192 for an eighth-note one. Its beat in the
// bar is the eighth, plus the quarter-note ticks (1,920 a quarter) since it began, over 1,920.
TEST(HostPosition, ArdoursPulseIsReadFromThePaceOfItsPositions) {
    const auto sent = [](double frame, double bpm) {
        const double ticks = std::floor(frame / 48000 * 96 / 60 * 1920);  // quarter-note ticks
        const double eighths = std::floor(ticks / 960);
        const double bar = std::floor(eighths / 6);
        return LV2Position{std::nullopt, bar, eighths - bar * 6 + (ticks - eighths * 960) / 1920, 6, 8, bpm};
    };
    struct Case {
        double bpm;
        double locate_to;  // a jump of the transport at the fifth block; 0: none
    };
    for (const auto& c : {Case{96, 0}, Case{192, 0}, Case{96, 480000}, Case{192, 480000}}) {
        ArdourPulse pulse;
        std::optional<double> bpm;
        double frame = 0;
        for (int block = 0; block < 20; ++block, frame += 1024) {
            if (block == 5 && c.locate_to > 0) frame = c.locate_to;
            for (int seen = 0; seen < 2; ++seen) {  // each event is looked at twice
                const auto position = sent(frame, c.bpm);
                const auto mend = mend_lv2_position(position, true);
                pulse.observe(*mend.beat, frame, true, c.bpm, 8, 48000);
                bpm = mend_lv2_position(position, true, pulse.in_quarters()).bpm.value_or(c.bpm);
            }
        }
        EXPECT_EQ(*bpm, 192) << "pulse bpm " << c.bpm << ", locate to " << c.locate_to;
        EXPECT_EQ(pulse.in_quarters(), c.bpm == 96) << "pulse bpm " << c.bpm << ", locate to " << c.locate_to;
    }
}

TEST(Processor, NonFiniteAndHugeTimesNeitherHangNorOverflow) {
    auto p = prepared(48000, 512, false);
    ScriptedPlayHead head;
    p->setPlayHead(&head);
    p->set_metronome(2, 1.0);
    p->set_preview_arrangement(R"({"tempoBpm":1e999,"midiOut":true,"clickOriginBeats":1e300,"notes":[
        {"pitch":60,"startBeats":1e300,"durationBeats":1},{"pitch":61,"startBeats":0,"durationBeats":1e308}]})");
    p->set_live_arrangement(R"({"notes":[{"startBeats":1e308,"durationBeats":1e308,"pitch":60,"velocity":1},
        {"startBeats":-1e308,"durationBeats":1,"pitch":61,"velocity":1}]})");
    const double positions[] = {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity(), 9.007199254740993e15};
    for (double ppq : positions) {
        head.set(true, ppq, 1e300);
        run_block(*p, 512);
    }
    p->setPlayHead(nullptr);
    p->start_clock(std::numeric_limits<double>::infinity(), 1e300, 4, 4);
    run_block(*p, 512);
    p->start_clock(1e300, 9.007199254740993e15, 4, 4);
    for (int b = 0; b < 4; ++b) run_block(*p, 512);
    EXPECT_LE(p->current_tempo_bpm.load(), kMaxTempoBpm);
    // The note that starts beyond any playable length was dropped; the other one plays.
    p->set_preview_arrangement(R"({"midiOut":true,"masterGain":1,"notes":[{"pitch":60,"startBeats":1e300},{"pitch":61,"velocity":1}]})");
    run_block(*p, 512);
    EXPECT_EQ(describe(run_block(*p, 512).midi), "@0: 90 3d 7f; ");
}

// The longest request the engine takes: the sample's phrase repeated to the most notes a melody may
// have, with the most voices.
std::string endless_request() {
    std::ifstream in(LUMIVOX_SOURCE_DIR "/tools/cantor-cli/samples/plan_pipeline_request.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string request = text.str();
    const int pitches[] = {60, 60, 67, 67, 69, 69, 67, 65, 65, 64, 64, 62, 62, 60};
    std::string notes;
    std::string melody;
    for (int i = 0; i < static_cast<int>(cantor::engine::kMaxMelodyNotes); ++i) {
        const int pitch = pitches[i % 14];
        if (i > 0) {
            notes += ",";
            melody += ",";
        }
        notes += "{\"id\":\"m" + std::to_string(i + 1) + "\",\"pitch\":" + std::to_string(pitch) +
                 ",\"start\":" + std::to_string(i) + ",\"duration\":1,\"velocity\":0.8}";
        melody += std::to_string(pitch);
    }
    auto replace_list = [&](const std::string& key, const std::string& items) {
        const std::size_t open = request.find('[', request.find("\"" + key + "\""));
        int depth = 0;
        std::size_t close = open;
        for (; close < request.size(); ++close) {
            if (request[close] == '[') ++depth;
            if (request[close] == ']' && --depth == 0) break;
        }
        request.replace(open, close - open + 1, "[" + items + "]");
    };
    replace_list("melodyNotes", notes);
    replace_list("melodyPitches", melody);
    const std::string two_voices = "\"voiceCount\": 2";
    request.replace(request.find(two_voices), two_voices.size(),
                    "\"voiceCount\": " + std::to_string(static_cast<int>(cantor::engine::kMaxVoiceCount)));
    return request;
}

TEST(Processor, AGenerationAnswersThroughTheJobPool) {
    LumivoxProcessor p;
    std::ifstream in(LUMIVOX_SOURCE_DIR "/tools/cantor-cli/samples/plan_pipeline_request.json");
    std::stringstream text;
    text << in.rdbuf();
    std::promise<std::string> answer;
    p.queue_generation(text.str(), [&](std::string response) { answer.set_value(std::move(response)); });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(future.get().rfind("{\"output\":", 0), 0u);
}

TEST(Processor, DestroyingTheProcessorDuringAGenerationNeitherWaitsForItNorAnswers) {
    auto called = std::make_shared<std::atomic<int>>(0);
    {
        LumivoxProcessor p;
        p.queue_generation(endless_request(), [called](std::string) { ++*called; });
        p.queue_generation("{}", [called](std::string) { ++*called; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }  // a hang here is caught by the test's time limit
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(called->load(), 0);
}

}  // namespace
}  // namespace lumivox::plugin

#include <gtest/gtest.h>

#include <string>

#include "arrangements.hpp"

namespace lumivox::plugin {
namespace {

TEST(PreviewArrangement, UnreadableTextPlaysAQuarterSecondOfSilenceWithDefaults) {
    for (const std::string text : {"", "not json", "[1,2]", "{}"}) {
        const PreviewArrangement p = read_preview_arrangement(text, 48000);
        EXPECT_TRUE(p.events.empty()) << text;
        EXPECT_EQ(p.length_samples, 12000) << text;
        EXPECT_FLOAT_EQ(p.master_gain, 0.8f);
        EXPECT_EQ(p.active_mask, -1);
        EXPECT_FALSE(p.has_click_origin);
        EXPECT_DOUBLE_EQ(p.samples_per_beat, 24000.0);
    }
}

TEST(PreviewArrangement, ValuesAreClampedAndNotesPlacedInSamples) {
    const PreviewArrangement p = read_preview_arrangement(
        R"({"tempoBpm":5,"masterGain":7,"activeMask":4294967295,"clickOriginBeats":null,"clickBarBeats":0.1,"notes":[
            {"pitch":200,"startBeats":-3,"durationBeats":0.0001,"velocity":2,"voice":40},
            "not an object"]})",
        48000);
    EXPECT_DOUBLE_EQ(p.samples_per_beat, 48000.0 * 60 / 20);  // tempo held at 20
    EXPECT_FLOAT_EQ(p.master_gain, 1.0f);
    EXPECT_EQ(p.active_mask, -1);  // wraps to 32 bits
    EXPECT_TRUE(p.has_click_origin);
    EXPECT_DOUBLE_EQ(p.click_origin_beats, 0.0);
    EXPECT_DOUBLE_EQ(p.click_bar_beats, 0.25);
    ASSERT_EQ(p.events.size(), 4u);
    EXPECT_EQ(p.events[0].sample, 0);
    EXPECT_TRUE(p.events[0].is_on);
    EXPECT_EQ(p.events[0].pitch, 127);
    EXPECT_EQ(p.events[0].voice, 31);
    EXPECT_FLOAT_EQ(p.events[0].velocity, 1.0f);
    // The element that is no object is a note with every default: pitch 60 for half a beat.
    EXPECT_EQ(p.events[1].pitch, 60);
    EXPECT_EQ(p.events[2].sample, 7200 - 288);  // the shortest note is 0.05 beats, less 6 ms
    EXPECT_FALSE(p.events[2].is_on);
    EXPECT_EQ(p.events[3].sample, 72000 - 288);
    EXPECT_EQ(p.length_samples, 72000 + 12000);
}

TEST(PreviewArrangement, ANoteShorterThanTheGapStillEndsOneSampleAfterItStarts) {
    const auto p = read_preview_arrangement(R"({"tempoBpm":1000,"notes":[{"startBeats":1,"durationBeats":0.05}]})", 48000);
    ASSERT_EQ(p.events.size(), 2u);
    EXPECT_EQ(p.events[0].sample, 2880);
    EXPECT_EQ(p.events[1].sample, 2881);
    EXPECT_EQ(p.length_samples, 2881 + 288 + 12000);
}

TEST(PreviewArrangement, ALoopLengthReplacesTheLength) {
    const auto p = read_preview_arrangement(R"({"loop":true,"loopLengthBeats":1.5,"notes":[{"startBeats":4}]})", 48000);
    EXPECT_EQ(p.length_samples, 36000);
    EXPECT_EQ(read_preview_arrangement(R"({"loop":false,"loopLengthBeats":1.5})", 48000).length_samples, 12000);
    EXPECT_EQ(read_preview_arrangement(R"({"loop":true,"loopLengthBeats":1e300})", 48000).length_samples,
              kMaxPreviewSamples);
}

TEST(LiveArrangement, NotesBecomeSortedEventsOnTheirChannels) {
    const LiveArrangement live = read_live_arrangement(R"({"perPartChannels":true,"notes":[
        {"startBeats":1,"durationBeats":1,"pitch":64,"velocity":0.5,"voice":17},
        {"startBeats":0,"durationBeats":1,"pitch":64,"velocity":2,"voice":-1},
        {"pitch":61}, 7,
        {"startBeats":3,"durationBeats":0,"pitch":-4}]})");
    EXPECT_TRUE(live.per_part_channels);
    struct Expected {
        double beat;
        bool on;
        int pitch;
        int channel;
    };
    // The element 7 is skipped; missing times read as 0; at beat 1 a note-off comes first.
    const Expected expected[] = {{0, true, 64, 16},  {0, true, 61, 1},  {0.01, false, 61, 1}, {1, false, 64, 16},
                                 {1, true, 64, 2},   {2, false, 64, 2}, {3, true, 0, 1},      {3.01, false, 0, 1}};
    ASSERT_EQ(live.events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_DOUBLE_EQ(live.events[i].beat, expected[i].beat) << i;
        EXPECT_EQ(live.events[i].is_on, expected[i].on) << i;
        EXPECT_EQ(live.events[i].pitch, expected[i].pitch) << i;
        EXPECT_EQ(live.events[i].channel, expected[i].channel) << i;
    }
    EXPECT_FLOAT_EQ(live.events[0].velocity, 1.0f);
    EXPECT_TRUE(read_live_arrangement("[]").events.empty());
    EXPECT_FALSE(read_live_arrangement("[]").per_part_channels);
}

}  // namespace
}  // namespace lumivox::plugin

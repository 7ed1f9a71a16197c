#include "engine/repair/repair_format_bridge.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

GeneratedVoice gline(std::vector<double> pitches, double index = 0, VoiceRange range = {36, 96}) {
    GeneratedVoice l;
    l.voiceIndex = index;
    l.range = range;
    for (std::size_t i = 0; i < pitches.size(); ++i) l.notes.push_back(VoicedNote{pitches[i], double(i), 1, i != 1});
    return l;
}
std::vector<double> pitches(const GeneratedVoice& l) {
    std::vector<double> out;
    for (const auto& n : l.notes) out.push_back(n.pitch);
    return out;
}
StyleProfile preferring(std::vector<double> intervals) {
    StyleProfile p;
    p.voiceLeading.preferredIntervals = intervals;
    return p;
}

TEST(RepairFormBridge, Conversions) {
    EXPECT_EQ(voice_line_to_voice(gline({60}, 1)).id, "voice-1");
    EXPECT_EQ(voice_line_to_voice(gline({60}, 1.5)).id, "voice-1.5");
    EXPECT_EQ(voice_line_to_voice(gline({60}, -0.0)).id, "voice-0");
    const Voice v = voice_line_to_voice(gline({60, 62}));
    EXPECT_EQ(v.notes[1], (Note{62, 1, 1, 0.75, std::nullopt}));
    // Extra notes of a repaired voice are chord tones; index and range come from the input line.
    Voice longer = v;
    longer.notes.push_back(Note{64, 2, 1, {}, {}});
    const auto back = voices_to_voice_lines({longer}, {gline({60, 62}, 3, {40, 80})});
    ASSERT_EQ(back[0].notes.size(), 3u);
    EXPECT_FALSE(back[0].notes[1].isChordTone);
    EXPECT_TRUE(back[0].notes[2].isChordTone);
    EXPECT_EQ(back[0].voiceIndex, 3);
    EXPECT_EQ(back[0].range, (VoiceRange{40, 80}));
}

TEST(RepairFormBridge, SideChoiceForOneLine) {
    // A voice 14 above the melody stays where it is when the side is "above"; on the side "below"
    // the distance correction lowers it by octaves until it lies at least a whole tone under.
    struct Case {
        const char* name;
        std::optional<StyleProfile> profile;
        std::optional<RepairBridgeContext> context;
        std::vector<double> voice;
        std::vector<double> result;
    };
    const std::vector<double> mel{60, 60, 60};
    const std::vector<Case> cases = {
        {"negative intervals give below", preferring({-3, -4}), {}, {74, 74, 74}, {50, 50, 50}},
        {"positive intervals give above", preferring({3, 4}), {}, {74, 74, 74}, {74, 74, 74}},
        {"mixed intervals: the melody vote", preferring({-3, 4}), {}, {74, 74, 74}, {74, 74, 74}},
        {"zeros count as neither", preferring({0}), {}, {74, 74, 74}, {74, 74, 74}},
        {"context side wins", preferring({3, 4}), RepairBridgeContext{{}, StyleId::None, Side::Below}, {74, 74, 74},
         {50, 50, 50}},
    };
    for (const Case& c : cases) {
        const auto out = repair_via_format_bridge({gline(c.voice)}, mel, {}, c.profile, c.context);
        EXPECT_EQ(pitches(out.at(0)), c.result) << c.name;
    }
}

TEST(RepairFormBridge, TiedVoteIsBelow) {
    // Three entries above and three below the melody: "below", so the upper ones are folded under.
    const auto out = repair_via_format_bridge({gline({67, 67, 67, 55, 55, 55})}, {60, 60, 60, 60, 60, 60}, {}, {}, {});
    for (double p : pitches(out[0])) EXPECT_LT(p, 60);
}

TEST(RepairFormBridge, SingleVoiceDistance) {
    // 30 above a melody of 60 with range min 50: lowered to 78 and stopped there.
    auto out = repair_via_format_bridge({gline({90}, 0, {50, 96})}, {60}, {}, preferring({3}), {});
    EXPECT_EQ(pitches(out[0]), std::vector<double>{78});
    // "simple-harmony-6ths" allows 48.
    RepairBridgeContext sixths{{}, StyleId::SimpleHarmony6ths, Side::Above};
    out = repair_via_format_bridge({gline({90}, 0, {50, 96})}, {60}, {}, {}, sixths);
    EXPECT_EQ(pitches(out[0]), std::vector<double>{90});
    // At the melody pitch on the above side: raised an octave when the range allows.
    RepairBridgeContext above{{}, StyleId::SimpleHarmony3rds, Side::Above};
    out = repair_via_format_bridge({gline({60}, 0, {48, 72})}, {60}, {}, {}, above);
    EXPECT_EQ(pitches(out[0]), std::vector<double>{72});
}

TEST(RepairFormBridge, MelodyFromTheContextOrThePitches) {
    EXPECT_TRUE(repair_via_format_bridge({}, {60, 62}, {}, {}, {}).empty());
    // Two lines and no context side: always below, whatever the profile says. The lines cross, so
    // the repair iterations run and keep both under the context melody.
    RepairBridgeContext ctx;
    ctx.melody = std::vector<Note>{Note{72, 0, 2, {}, {}}};
    const auto out = repair_via_format_bridge({gline({60, 67}, 0), gline({67, 60}, 1)}, {}, {}, preferring({3}), ctx);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(pitches(out[0]), (std::vector<double>{60, 67}));
    EXPECT_EQ(pitches(out[1]), (std::vector<double>{55, 60}));
    EXPECT_EQ(out[1].voiceIndex, 1);
}

}  // namespace
}  // namespace cantor::engine

namespace cantor::engine {
namespace {

TEST(RepairFormBridge, HugePitchesDoNotHang) {
    RepairBridgeContext above{{}, StyleId::None, Side::Above};
    const auto out = repair_via_format_bridge({gline({1e300}, 0, {-1e300, 1e300})}, {60}, {}, {}, above);
    EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace cantor::engine

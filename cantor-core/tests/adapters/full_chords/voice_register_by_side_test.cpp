/*
 * Checks the register limits given to one harmony voice from its side, its index, the number of
 * voices and the melody pitch. Every row fills a RegisterContext through one helper and compares a
 * single function's result with an exact number. Two tests cover ceilings, first the rule for high
 * melodies and then the wider rule by side; the last covers floors, which change in steps as the
 * melody rises.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/full_chords/voice_register_by_side.hpp"

namespace {

using namespace cantor::engine;

// Gives every row the same baseline, so a result can be traced to a limit: 84 is the default
// ceiling, 80 both the lower-voice ceiling and the upper base, 28 the lowest voice's floor and 40
// the default floor. The upper voice count stays 1 whatever the side, so with "both" voice 0 is
// above the melody and later ones are under it.
RegisterContext query(std::optional<std::string> side, double n, double index, double melody, bool under = false) {
    RegisterContext q;
    q.side = parse_side(side ? &*side : nullptr);
    q.voice_count = n;
    q.voice_index = index;
    q.lowest_voice_index = n - 1;
    q.upper_voice_count = 1;
    q.melody_pitch = melody;
    q.default_ceiling = 84;
    q.lower_voice_ceiling = 80;
    q.upper_ceiling_base = 80;
    q.lowest_voice_floor = 28;
    q.default_floor = 40;
    q.allow_under_melody = under;
    return q;
}

struct Case {
    std::string name;
    RegisterContext q;
    double expected;
};

TEST(VoiceRegisterBySide, UpperVoiceCeilingForHighMelody) {
    // Where a row's name shows min(a, b), a is a fixed cap and b follows the melody. For melody
    // 84, voice 0 gets 84 + 9 = 93, below its cap of 100; for melody 83, voice 1 would get 83 + 14
    // = 97 but is held at 96.
    const std::vector<Case> cases = {
        {"two above, melody 84, voice 0: min(100, 93)", query("above", 2, 0, 84), 93},
        {"two above, melody 84, voice 1: min(108, 98)", query("above", 2, 1, 84), 98},
        {"two above, melody 83: min(96, 97)", query("above", 2, 1, 83), 96},
        {"two above, melody 78: min(88, 92)", query("above", 2, 0, 78), 88},
        {"two above, melody 71 keeps the default", query("above", 2, 0, 71), 84},
        {"one above, melody 95: min(108, 104)", query("above", 1, 0, 95), 104},
        {"one above, melody 80: min(96, 89)", query("above", 1, 0, 80), 89},
        {"both, two voices, upper voice, melody 79", query("both", 2, 0, 79), 84},
        {"both, two voices, upper voice, melody 90", query("both", 2, 0, 90), 95},
        {"both, two voices, the voice under the melody keeps the default", query("both", 2, 1, 90), 84},
        {"allowed under the melody skips every rule", query("above", 2, 0, 84, true), 84},
        {"no side keeps the default", query(std::nullopt, 2, 0, 90), 84},
        {"a side text of another case counts as none", query("Above", 2, 0, 90), 84},
    };
    for (const auto& c : cases) EXPECT_EQ(upper_voice_ceiling_for_high_melody(c.q), c.expected) << c.name;
}

TEST(VoiceRegisterBySide, HarmonyVoiceCeiling) {
    // The high-melody ceiling still counts here: in the first row base + 14 is only 94, so the 104
    // from min(108, 95 + 9) stands. In the second row the base is raised to 96, and 110 beats 108.
    // With the flag set, voices under the melody are limited to one semitone below it or a fixed
    // cap, whichever is lower.
    const std::vector<Case> cases = {
        {"one above, melody 95, flag clear: at least base + 14", query("above", 1, 0, 95), 104},
        {"one above, melody 100: base + 14 beats min(108, 109)", [] { auto q = query("above", 1, 0, 100); q.upper_ceiling_base = 96; return q; }(), 110},
        {"two below, flag set, melody 93, voice 0: min(96, 92)", query("below", 2, 0, 93, true), 92},
        {"two below, flag set, melody 93, voice 1 keeps the default", query("below", 2, 1, 93, true), 84},
        {"three below, melody 95: no rule yet", query("below", 3, 0, 95, true), 84},
        {"three below, melody 96, voice 1: min(91, 95)", query("below", 3, 1, 96, true), 91},
        {"below with the flag clear keeps r", query("below", 1, 0, 99), 84},
        {"both, two voices, upper voice: at least the base", query("both", 2, 0, 70), 84},
        {"both, two voices, lower voice, flag clear: at least the lower ceiling", [] { auto q = query("both", 2, 1, 70); q.lower_voice_ceiling = 86; return q; }(), 86},
        {"both, two voices, lower voice, flag set, melody 96: 88", query("both", 2, 1, 96, true), 88},
        {"both, two voices, lower voice, flag set, melody 95 keeps r", query("both", 2, 1, 95, true), 84},
        {"both, three voices, flag set, a = u: min(98, m - 1)", query("both", 3, 1, 97, true), 96},
        {"both, three voices, flag set, a > u: min(91, m - 1)", query("both", 3, 2, 97, true), 91},
        {"both, three voices, flag clear, upper voice: base + 12", query("both", 3, 0, 97), 92},
        {"above, three voices, flag set, voice 1: min(91, m - 1)", query("above", 3, 1, 95, true), 91},
        {"above, three voices, flag clear: base + 12", query("above", 3, 2, 95), 92},
    };
    for (const auto& c : cases) EXPECT_EQ(harmony_voice_ceiling_by_side(c.q), c.expected) << c.name;
}

TEST(VoiceRegisterBySide, VoiceFloor) {
    std::vector<Case> cases;
    // These pairs sit on both sides of the step edges: 42 still belongs to the first step and 43
    // opens the next, while 46 and 47 part the second from the third. Past 55 no step applies, and
    // the floor drops from 35 back to the lowest voice's plain 28.
    for (auto [m, f] : std::vector<std::pair<double, double>>{{42, 29}, {43, 31}, {46, 31}, {47, 33}, {55, 35}, {56, 28}}) {
        cases.push_back({"two below, lowest voice, melody " + std::to_string(m), query("below", 2, 1, m), f});
    }
    cases.push_back({"two below, upper voice, melody 42", query("below", 2, 0, 42), 33});
    // Each step is bounded by its top value, so a fractional melody between two steps takes the
    // upper one.
    cases.push_back({"one below, melody 45.5 takes the 48 step", query("below", 1, 0, 45.5), 36});
    cases.push_back({"three below, voice 1, melody 50", query("below", 3, 1, 50), 35});
    cases.push_back({"three below, voice 0, melody 50", query("below", 3, 0, 50), 38});
    cases.push_back({"three below, lowest voice, melody 60", query("below", 3, 2, 60), 28});
    cases.push_back({"above: the default, even for the lowest voice", query("above", 2, 1, 30), 40});
    cases.push_back({"both, upper voice: the plain floor", query("both", 2, 0, 30), 40});
    cases.push_back({"both, lowest voice, melody 46", query("both", 2, 1, 46), 33});
    cases.push_back({"both, three voices, first under the melody, melody 52", query("both", 3, 1, 52), 35});
    cases.push_back({"both, four voices, between, melody 52", query("both", 4, 2, 52), 39});
    cases.push_back({"both, four voices, between, melody 54: default", query("both", 4, 2, 54), 40});
    cases.push_back({"no side: the plain floor of the lowest voice", query(std::nullopt, 2, 1, 30), 28});
    // Comparisons with NaN are false, so each step is passed over. The result is the default 40,
    // not 28, although this single voice is also the lowest.
    cases.push_back({"a NaN melody matches no step", query("below", 1, 0, std::nan("")), 40});
    for (const auto& c : cases) EXPECT_EQ(voice_floor_by_side(c.q), c.expected) << c.name;
}

}  // namespace

/*
 * Checks which voices count as the stack below the melody, and that low seconds, low bare octaves
 * and crossings in that stack are repaired while the same intervals higher up are kept. The stack
 * comes from the side and the above count, so side "above" leaves nothing to polish. The remaining
 * tests cover the voice count needed by the quartal style and the octave and interval helpers.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_below_stack_polish.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

TEST(BelowStackPolish, BelowStackFromTheAboveCount) {
    struct Case {
        std::string name, side;
        std::optional<double> above;
        std::vector<std::size_t> stack;
    };
    // For three voices, the stack is what remains after the voices above are taken off the front.
    // A count of 1.5 removes only voice 0, and 5 leaves an empty list, not an error.
    const std::vector<Case> cases = {
        {"below: every voice", "below", std::nullopt, {0, 1, 2}},
        {"both without a count: voice 0 above", "both", std::nullopt, {1, 2}},
        {"a negative count reads as none above", "both", -1.0, {0, 1, 2}},
        {"a fractional count keeps the bass", "both", 1.5, {1, 2}},
        {"a count past the voices leaves none", "both", 5.0, {}},
        {"above: none", "above", std::nullopt, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(below_stack_indices(parse_side(c.side), c.above, 3), c.stack) << c.name;
}

TEST(BelowStackPolish, BadPairsUnderTheMelodyAreRepaired) {
    struct Case {
        std::string name, style;
        std::vector<double> pitches;
        bool changed;
    };
    // The interval alone does not decide: 50 over 48 and 62 over 60 are both 2 apart, yet only the
    // low pair moves. The two octave rows make the same contrast.
    const std::vector<Case> cases = {
        {"a second low down", "smooth-pop-chords", {50, 48}, true},
        {"the same second an octave higher", "smooth-pop-chords", {62, 60}, false},
        {"a bare octave low down", "gospel-voicings", {48, 36}, true},
        {"an octave higher", "gospel-voicings", {60, 48}, false},
        {"crossed", "smooth-pop-chords", {55, 60}, true},
    };
    for (const Case& c : cases) {
        GuardSetup setup(c.style, "below", 2);
        setup.melody_at({64});  // under 67: no spacing for a high melody
        auto voices = voices_at({{c.pitches[0]}, {c.pitches[1]}});
        output_adapter_below_stack_polish(voices, 2, setup.context());
        const auto got = pitches_at(voices, 0);
        EXPECT_EQ(got != c.pitches, c.changed) << c.name;
        // The exact repair is left open; a changed pair must only end strictly falling.
        if (c.changed) {
            EXPECT_GT(got[0], got[1]) << c.name;
        }
    }
}

TEST(BelowStackPolish, QuartalLowNinthsAndGates) {
    GuardSetup quartal("quartal-voicings", "below", 3);
    quartal.melody_at({60});
    auto voices = voices_at({{57}, {50}, {40}});
    output_adapter_below_stack_polish(voices, 3, quartal.context());
    EXPECT_NE(pitches_at(voices, 0), (std::vector<double>{57, 50, 40})) << "50 over 40 is a low ninth for quartal";

    GuardSetup two("quartal-voicings", "below", 2);
    two.melody_at({60});
    // The same low second that is repaired for smooth pop in the test above, so the voice count is
    // what holds it here.
    auto pair = voices_at({{50}, {48}});
    output_adapter_below_stack_polish(pair, 2, two.context());
    EXPECT_EQ(pitches_at(pair, 0), (std::vector<double>{50, 48})) << "quartal needs three voices";

    GuardSetup above("gospel-voicings", "above", 2);
    above.melody_at({40});
    auto high = voices_at({{50}, {48}});
    output_adapter_below_stack_polish(high, 2, above.context());
    EXPECT_EQ(pitches_at(high, 0), (std::vector<double>{50, 48}));
}

TEST(BelowStackPolish, PlacementsAndIntervalTest) {
    // Five octaves of 52, centred on the one nearest 60: 64 is 4 away and 52 is 8 away, so the
    // list runs two octaves either side of 64.
    EXPECT_EQ(octave_placements(52, 60), (std::array<double, 5>{40, 52, 64, 76, 88}));
    // Intervals are reduced by octaves: 74 - 48 = 26 leaves 2, a second, while 72 - 42 = 30 leaves
    // 6.
    EXPECT_TRUE(is_second_or_seventh(48, 74));
    EXPECT_FALSE(is_second_or_seventh(42, 72));
}

}  // namespace

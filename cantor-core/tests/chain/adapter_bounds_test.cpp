/*
 * Pins the ceilings, bass floor and bass voice index that build_adapter_bounds derives from the
 * melody range, style, side and voice count. The table test covers the derivation; the later tests
 * build single bounds and ask the accessors which side a voice falls on and which ceiling applies.
 * An absent count, side, style or melody pitch is a case of its own and not the same as zero.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain/adapter_bounds.hpp"

namespace {

using cantor::engine::AdapterBounds;
using cantor::engine::build_adapter_bounds;
using cantor::engine::Side;

// Rows are filled by position, so a new row must keep this field order. It differs from the
// argument order of build_adapter_bounds, where the above count and the melody pitches come first.
struct BoundsCase {
    const char* name;
    std::optional<std::string> style;
    std::optional<std::string> side;
    double count;
    std::optional<double> above;
    std::optional<double> high;
    std::optional<double> low;
    double above_ceiling;
    double below_ceiling;
    double bass_floor;
    double bass_voice_index;
};

TEST(AdapterBounds, TableByStyleSideAndCount) {
    // A high melody of 73 gives 73 + 16 = 89, while 100 would give 116 and is held at 108. In the
    // row with two voices above, the floor of 45 lies 12 under the low melody of 57. The bass
    // index is the count less one for "both", and for "below" with two or more voices; otherwise
    // it is -1.
    const std::vector<BoundsCase> cases = {
        {"basic-triads three above follow the melody +16", "basic-triads", "above", 3, {}, 73, 60, 89, 84, 28, -1},
        {"basic-triads three above clamp at 108", "basic-triads", "above", 3, {}, 100, 60, 108, 84, 28, -1},
        {"basic-triads three above without melody", "basic-triads", "above", 3, {}, {}, {}, 108, 84, 28, -1},
        {"quartal three above follow the melody +18", "quartal-voicings", "above", 3, {}, 71, 60, 89, 84, 28, -1},
        {"basic-triads both, two above: floor follows the low melody", "basic-triads", "both", 3, 2.0, 80, 57, 108, 84, 45, 2},
        {"basic-triads both, fractional above count", "basic-triads", "both", 3, 1.5, 80, 57, 84, 84, 36, 2},
        {"four-part without side", "four-part-satb", {}, 3, {}, 80, 60, 84, 100, 36, -1},
        {"four-part two below", "four-part-satb", "below", 2, {}, 80, 60, 84, 100, 43, 1},
        {"one voice below has no bass index", "smooth-pop-chords", "below", 1, {}, 80, 60, 84, 84, 28, -1},
        {"both with four voices: last voice is the bass", "close-harmony", "both", 4, {}, 80, 60, 84, 84, 28, 3},
        {"sixths below two voices", "simple-harmony-6ths", "below", 2, {}, 80, 60, 96, 96, 28, 1},
        {"octaves-fifths above", "simple-harmony-octaves-fifths", "above", 1, {}, 80, 60, 108, 84, 28, -1},
        {"counterpoint one voice", "counterpoint", "above", 1, {}, 80, 60, 108, 108, 28, -1},
        {"unknown style keeps defaults", "jazz", "both", 2, {}, 80, 60, 84, 84, 28, 1},
        {"no style keeps defaults", {}, "above", 2, {}, 80, 60, 84, 84, 28, -1},
    };
    for (const auto& c : cases) {
        const AdapterBounds b = build_adapter_bounds(c.above, c.high, c.low, c.side, c.style, c.count);
        EXPECT_EQ(b.above_ceiling, c.above_ceiling) << c.name;
        EXPECT_EQ(b.below_ceiling, c.below_ceiling) << c.name;
        EXPECT_EQ(b.bass_floor, c.bass_floor) << c.name;
        EXPECT_EQ(b.bass_voice_index, c.bass_voice_index) << c.name;
        // The two bands are the same in every row, whatever the style, side or count.
        EXPECT_EQ(b.upper_band, std::make_pair(88.0, 96.0)) << c.name;
        EXPECT_EQ(b.lower_band, std::make_pair(36.0, 40.0)) << c.name;
    }
}

TEST(AdapterBounds, NanMelodyPitchGivesNanCeiling) {
    // NaN has to show in the result. A clamp such as std::min can swallow it, depending on the
    // argument order, and then return an ordinary-looking ceiling.
    const auto b = build_adapter_bounds({}, std::nan(""), 60.0, "above", "basic-triads", 3);
    EXPECT_TRUE(std::isnan(b.above_ceiling));
}

TEST(AdapterBounds, UpperGroupAccessors) {
    // The count outranks the side text: with one voice above, voices 1 and 2 are below although
    // the side says "above".
    const auto above = build_adapter_bounds(1.0, 80, 60, "above", "basic-triads", 3);
    EXPECT_EQ(side_of_voice(above, 0), Side::Above);
    EXPECT_EQ(side_of_voice(above, 1), Side::Below);
    EXPECT_TRUE(voice_is_below(above, 2));

    // Without a count, "both" puts just the first voice above.
    const auto both = build_adapter_bounds({}, 80, 60, "both", "basic-triads", 3);
    EXPECT_EQ(side_of_voice(both, 0), Side::Above);
    EXPECT_EQ(side_of_voice(both, 1), Side::Below);

    const auto none = build_adapter_bounds({}, 80, 60, "above", "basic-triads", 0);
    EXPECT_TRUE(voice_is_below(none, 0));
    // No index is less than NaN, so no voice gets into the upper group. A side text that is not
    // recognised, as in the next case, ends the same way.
    const auto nan_count = build_adapter_bounds(std::nan(""), 80, 60, "above", "basic-triads", 2);
    EXPECT_TRUE(voice_is_below(nan_count, 0));
    const auto other_side = build_adapter_bounds({}, 80, 60, "middle", "basic-triads", 2);
    EXPECT_TRUE(voice_is_below(other_side, 0));
}

TEST(AdapterBounds, CeilingLookupsAreExact) {
    // This setup gives two different ceilings, 88 and 84, so an accessor that mixed them up would
    // be caught.
    const auto b = build_adapter_bounds({}, 80, 60, "above", "quartal-voicings", 2);
    EXPECT_EQ(ceiling_for_side(b, Side::Above), 88.0);
    EXPECT_EQ(ceiling_for_side(b, Side::Other), 84.0);
    EXPECT_EQ(ceiling_if_above(b, true), 88.0);
    EXPECT_EQ(ceiling_if_above(b, false), 84.0);
    // The flag has the opposite sense to the one in ceiling_if_above: true picks the lower group's
    // 84 here.
    EXPECT_EQ(ceiling_if_below(b, true), 84.0);
    EXPECT_EQ(ceiling_if_below(b, false), 88.0);
}

}  // namespace

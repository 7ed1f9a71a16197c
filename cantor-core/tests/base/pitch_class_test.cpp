/*
 * Checks the reduction of pitches to classes from 0 up to 12, the interval and octave-shift
 * helpers, and the stable sorts. Most tests send a table of cases through one function and stream
 * the case name or input, so a failure tells which row broke. Results are compared exactly rather
 * than within a tolerance, and NaN is checked with std::isnan because it never equals itself. The
 * last test holds the whole-number path against std::fmod down to the bits.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace {

using namespace cantor::engine;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PitchClass, ReducesIntoZeroToTwelve) {
    struct Case {
        const char* name;
        double pitch;
        double pc;
    };
    // A plain remainder keeps the sign of the pitch: fmod(-1, 12) is -1 and needs 12 added to
    // reach 11. At -12 the remainder is zero, which has to stay 0 and not become 12.
    const std::vector<Case> cases = {
        {"middle C", 60.0, 0.0},       {"B below", 59.0, 11.0},   {"-1 is 11", -1.0, 11.0},
        {"-12 is 0", -12.0, 0.0},      {"-13 is 11", -13.0, 11.0}, {"12 is 0", 12.0, 0.0},
        {"fraction kept", 60.5, 0.5},  {"negative fraction", -0.5, 11.5}, {"71 is 11", 71.0, 11.0},
    };
    for (const auto& c : cases) EXPECT_EQ(pitch_class(c.pitch), c.pc) << c.name;
    EXPECT_TRUE(std::isnan(pitch_class(kNaN)));
    EXPECT_TRUE(std::isnan(pitch_class(std::numeric_limits<double>::infinity())));
}

TEST(PitchClass, IntervalClassAndCircularDistance) {
    struct Case {
        double d;
        double ic;
    };
    // The interval is reduced to an octave and folded at 6: 9 gives 12 - 9 = 3, 23 reduces to 11
    // and gives 1, and 7.5 gives 4.5. The sign of the input makes no difference.
    const std::vector<Case> cases = {{0, 0}, {3, 3}, {9, 3}, {-3, 3}, {-9, 3}, {6, 6}, {12, 0}, {13, 1}, {23, 1}, {7.5, 4.5}};
    for (const auto& c : cases) EXPECT_EQ(interval_class(c.d), c.ic) << c.d;
    EXPECT_TRUE(std::isnan(interval_class(kNaN)));
    EXPECT_EQ(pitch_class_distance(11, 0), 1.0);
    // The direct way is 11 - 4 = 7, so the way round the octave is shorter: 12 - 7 = 5.
    EXPECT_EQ(pitch_class_distance(4, 11), 5.0);
    EXPECT_EQ(pitch_class_distance(7, 7), 0.0);
}

TEST(PitchClass, ListHelpersKeepOrder) {
    const std::vector<double> pitches = {-1, 12, 60.5, 71, 59, 64};
    EXPECT_EQ(pitch_classes(pitches), (std::vector<double>{11, 0, 0.5, 11, 11, 4}));
    EXPECT_EQ(pitch_classes_of(pitches), pitch_classes(pitches));
    // The first occurrence keeps its place and later ones are dropped: -1, 71 and 59 all reduce to
    // 11, which appears once, in front.
    EXPECT_EQ(distinct_pitch_classes(pitches), (std::vector<double>{11, 0, 0.5, 4}));
    EXPECT_TRUE(contains_value(pitches, 71));
    // The search goes by equality, so a NaN is not found even in a list that holds one.
    EXPECT_FALSE(contains_value(std::vector<double>{kNaN}, kNaN));
}

TEST(StableSort, EqualKeysKeepInputOrderAndNaNKeyThrows) {
    struct Item {
        double key;
        std::string name;
    };
    std::vector<Item> items = {{2, "a"}, {1, "b"}, {2, "c"}, {1, "d"}, {0, "e"}};
    stable_sort_by_key(items, [](const Item& i) { return i.key; });
    std::string order;
    for (const auto& i : items) order += i.name;
    // Key 0 brings e, key 1 brings b then d, key 2 brings a then c. Within a key the input order
    // must survive.
    EXPECT_EQ(order, "ebdac");

    std::vector<Item> bad = {{1, "a"}, {kNaN, "b"}};
    // A NaN key compares false with everything, which breaks the ordering a sort relies on, so it
    // is refused with an exception. FAIL is reached only when nothing was thrown.
    try {
        stable_sort_by_key(bad, [](const Item& i) { return i.key; });
        FAIL() << "expected an invariant failure";
    } catch (const EngineInvariantError& e) {
        EXPECT_STREQ(e.what(), "distances are finite");
    }
    // After the throw, b is still in second place.
    EXPECT_EQ(bad[1].name, "b");

    std::vector<int> values = {5, 3, 5, 1};
    // The callback answers whether a goes before b, so greater-than gives a descending list.
    stable_sort_by(values, [](int a, int b) { return a > b; });
    EXPECT_EQ(values, (std::vector<int>{5, 5, 3, 1}));
}

TEST(PitchClass, KeyClassRoundsHalvesAwayFromZeroAndSaturates) {
    // 60.5 rounds to 61 and gives 1; -0.5 rounds to -1 and gives 11. Rounding halves to even would
    // give 0 for both.
    const struct {
        const char* name;
        double pitch;
        int expected;
    } cases[] = {
        {"60.5 rounds up", 60.5, 1},
        {"-0.5 rounds away from zero", -0.5, 11},
        {"NaN reads as 0", std::nan(""), 0},
        {"+infinity saturates", std::numeric_limits<double>::infinity(), 7},  // (2^63 - 1) mod 12
        {"just under 2^63 is not saturated early", 9.21e18, static_cast<int>(9210000000000000000LL % 12)},
    };
    for (const auto& c : cases) EXPECT_EQ(integer_pitch_class(c.pitch), c.expected) << c.name;
}

TEST(PitchClass, MidiRangeShiftMovesAWholeGroupTheShortestWay) {
    // One shift serves both ends of the group. For 140 to 150, -12 still leaves 138 on top, so -24
    // is needed. For -1 to 127, +12 would lift the top to 139, so the group stays where it is.
    const struct {
        const char* name;
        double lowest, highest, shift;
    } cases[] = {
        {"inside", 0, 127, 0},
        {"a voice an octave under the floor", -12, -7, 12},
        {"one note a semitone under", -1, 45, 12},
        {"over the top", 120, 130, -12},
        {"two octaves over", 140, 150, -24},
        {"too wide to move as a whole", -1, 127, 0},
        {"not finite", -std::numeric_limits<double>::infinity(), 60, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(midi_range_octave_shift(c.lowest, c.highest), c.shift) << c.name;
    // A single pitch moves by octaves only as far as it must: -13 + 24 = 11 and 128 - 12 = 116,
    // while 0 and 127 are already inside.
    const struct {
        double pitch, expected;
    } pitches[] = {{-1, 11}, {-12, 0}, {-13, 11}, {128, 116}, {60, 60}, {0, 0}, {127, 127}};
    for (const auto& p : pitches) EXPECT_EQ(pitch_in_midi_range(p.pitch), p.expected) << p.pitch;
}

TEST(PitchClass, IntegerPathAgreesWithFmodBitForBit) {
    // The whole-number path must give what std::fmod gives, zero signs and NaN included.
    std::vector<double> values = {0.0, -0.0, 12.0, -12.0, -24.0, 2147483647.0, -2147483647.0, 2147483648.0,
                                  -2147483648.0, 4294967296.0 * 4096.0, -9007199254740993.0, 1e300, -1e300,
                                  60.5, -0.5, -11.999999999, 1e-300, -1e-300, kNaN, -kNaN,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (int p = -300; p <= 300; ++p) {
        values.push_back(p);
        values.push_back(p + 0.25);
    }
    // Plain equality would treat 0.0 and -0.0 as the same, so the bits are compared; memcpy reads
    // them without breaking the aliasing rules.
    auto bits = [](double x) {
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    // Two NaNs may differ in their bits, so any pair of them counts as equal.
    auto same = [&](double a, double b) { return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b); };
    for (double p : values) {
        EXPECT_TRUE(same(pitch_class(p), pitch_class_fmod(p))) << p;
        EXPECT_TRUE(same(fmod12(p), std::fmod(p, 12.0))) << p;
    }
}

}  // namespace

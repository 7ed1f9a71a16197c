/*
 * Checks the random source behind sampling and the choice of the best k entries. A seeded source
 * must give the same draws everywhere, so its first values are compared exactly. An injected
 * source passes on what its generator returns, and RepeatableDraws replays draws already taken
 * before it asks the source for more.
 */
#include "engine/search/stochastic_sampling.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/engine_error.hpp"

using namespace cantor::engine;

namespace {

struct SeedCase {
    const char* name;
    std::uint32_t seed;
    std::vector<double> expected;
};

TEST(RandomSource, SeededSequencesMatchMulberry32) {
    const std::vector<SeedCase> cases = {
        {"seed 0", 0, {0.26642920868471265, 0.0003297457005828619, 0.2232720274478197}},
        {"seed 1", 1, {0.6270739405881613, 0.002735721180215478}},
        {"seed 42", 42, {0.6011037519201636}},
    };
    for (const auto& c : cases) {
        RandomSource source = RandomSource::seeded(c.seed);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(source.getRandom(), c.expected[i]) << c.name << " draw " << i;
        }
    }
}

TEST(RandomSource, StateAdvancesAndWraps) {
    RandomSource zero = RandomSource::seeded(0);
    zero.getRandom();
    EXPECT_EQ(zero.state(), 0x6D2B79F5u);

    // The state is an unsigned 32-bit number: adding the step to 0xFFFFFFFF wraps round to the
    // step minus 1.
    RandomSource top = RandomSource::seeded(0xFFFFFFFFu);
    top.getRandom();
    EXPECT_EQ(top.state(), 0x6D2B79F5u - 1u);
}

TEST(RandomSource, ValuesStayInUnitInterval) {
    RandomSource source = RandomSource::seeded(12345);
    for (int i = 0; i < 100000; ++i) {
        const double v = getRandom(source);
        // ASSERT ends the test at the first bad value instead of reporting up to 100000 of them.
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
    }
}

struct FixedGenerator : RandomGenerator {
    double value;
    explicit FixedGenerator(double v) : value(v) {}
    double getRandom() override { return value; }
};

TEST(RandomSource, InjectedPassesValuesOnAndUnseededEndsTheRequest) {
    FixedGenerator fixed(1.75);
    // The source is handed the address of a local generator, which must outlive it. 1.75 lies
    // outside the unit interval and still comes back unchanged: injected values are not clamped.
    RandomSource injected = RandomSource::injected(&fixed);
    EXPECT_EQ(injected.getRandom(), 1.75);

    // Building a source without a generator succeeds; the error comes at the first draw.
    RandomSource unseeded = RandomSource::injected(nullptr);
    try {
        unseeded.getRandom();
        FAIL() << "expected an invariant error";
    } catch (const EngineInvariantError& e) {
        EXPECT_STREQ(e.what(), "unseeded getRandom(): production entropy not injected (parity paths must seed)");
    }
}

TEST(RepeatableDraws, RewoundGivesTheSameDrawsThenFreshOnes) {
    RandomSource reference = RandomSource::seeded(7);
    const double first = reference.getRandom(), second = reference.getRandom(), third = reference.getRandom();

    RandomSource source = RandomSource::seeded(7);
    RepeatableDraws draws(source);
    EXPECT_EQ(draws.getRandom(), first);
    EXPECT_EQ(draws.getRandom(), second);
    draws.rewind();
    EXPECT_EQ(draws.getRandom(), first);   // kept
    EXPECT_EQ(draws.getRandom(), second);  // kept
    EXPECT_EQ(draws.getRandom(), third);   // fresh from the source, which gave only two so far
    // Five draws were answered but the source was asked three times, as often as the reference, so
    // replayed draws do not move its state.
    EXPECT_EQ(source.state(), reference.state());
    draws.rewind();
    EXPECT_EQ(draws.getRandom(), first);
}

TEST(Softmax, TopKKeepsHighestWithStableTies) {
    // The answers are indices, best value first: 9 at index 4, then the three fives at 1, 2 and 6
    // in input order, then 3 at index 3. Asking for more than there are gives them all.
    EXPECT_EQ(top_k_indices({1, 5, 5, 3, 9, 0, 5}, 5), (std::vector<double>{4, 1, 2, 6, 3}));
    EXPECT_EQ(top_k_indices({2, 1}, 5), (std::vector<double>{0, 1}));
    EXPECT_TRUE(top_k_indices({}, 5).empty());
}

}  // namespace

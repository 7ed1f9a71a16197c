/*
 * Thins a long list of voicings so that each inversion stays represented. Lists of up to 200 pass
 * through whole. Longer ones first keep up to 20 voicings per inversion, then add weighted extras,
 * which can leave the result well short of 200.
 */
#include "engine/search/inversion_diversity.hpp"

#include <gtest/gtest.h>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {
namespace {

// Each voicing's single pitch is its position in the list, so a result can be traced back to where
// it stood in the input.
std::vector<Voicing> voicings(std::size_t root, std::size_t first, std::size_t second, double secondInversion = 2.0) {
    std::vector<Voicing> list;
    auto add = [&](std::size_t count, double inversion) {
        for (std::size_t i = 0; i < count; ++i) {
            Voicing v;
            v.pitches = {static_cast<double>(list.size())};
            v.inversion = inversion;
            list.push_back(v);
        }
    };
    add(root, 0.0);
    add(first, 1.0);
    add(second, secondInversion);
    return list;
}

// For 150, 100 and 50, the guaranteed 60 plus 63, 23 and 13 make 159. One voicing over the limit
// already matters: 201 go in and 139 come out.
TEST(InversionDiversity, SharesPerInversion) {
    struct Case {
        const char* name;
        std::size_t root, first, second;
        std::size_t expected;
        std::size_t expectedRoot, expectedFirst, expectedSecond;
    };
    const std::vector<Case> cases = {
        {"200 or fewer come back whole", 100, 60, 40, 200, 100, 60, 40},
        {"150/100/50 keep 20 each then 63, 23, 13", 150, 100, 50, 159, 83, 43, 33},
        {"root position only", 300, 0, 0, 101, 101, 0, 0},
        {"few roots and firsts", 10, 10, 250, 78, 10, 10, 58},
        {"a single second inversion", 100, 100, 1, 139, 92, 46, 1},
    };
    for (const auto& c : cases) {
        const auto result = diversify_by_inversion(voicings(c.root, c.first, c.second));
        std::size_t counts[3] = {0, 0, 0};
        // The inversion serves as an array index, which works because these cases use just 0, 1
        // and 2.
        for (const auto& v : result) counts[static_cast<std::size_t>(v.inversion)]++;
        EXPECT_EQ(result.size(), c.expected) << c.name;
        EXPECT_EQ(counts[0], c.expectedRoot) << c.name;
        EXPECT_EQ(counts[1], c.expectedFirst) << c.name;
        EXPECT_EQ(counts[2], c.expectedSecond) << c.name;
    }
}

TEST(InversionDiversity, GuaranteedSharesComeFirstInInputOrder) {
    const auto result = diversify_by_inversion(voicings(150, 100, 50));
    ASSERT_GE(result.size(), 60u);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(result[i].pitches[0], static_cast<double>(i));
    // Input positions 150 and 250 are the first voicings of the second and third group, so the
    // guaranteed blocks of 20 follow one another before any extras.
    EXPECT_EQ(result[20].pitches[0], 150.0);
    EXPECT_EQ(result[40].pitches[0], 250.0);
    EXPECT_EQ(result[60].pitches[0], 20.0);  // weighted roots continue after the guaranteed ones
}

TEST(InversionDiversity, HighInversionsCountAsSecondAndInvalidOnesEndTheRequest) {
    // The two voicings with inversion 5 land in bucket 2, the highest one.
    const auto buckets = categorizeByInversion(voicings(1, 1, 2, 5.0));
    EXPECT_EQ(buckets[2].size(), 2u);

    Voicing bad;
    bad.inversion = -1.0;
    try {
        categorizeByInversion({bad});
        FAIL() << "expected the request to end";
    } catch (const EngineInvariantError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "!categorizeByInversion: inversion -1 \xE2\x86\x92 bucket -1 is a TS TypeError "
                  "(buckets.get(bucket) is undefined) \xE2\x80\x94 invalid input on both sides");
    }
}

}  // namespace
}  // namespace cantor::engine

/*
 * Pins two small rules of the analysis with fixed tables. A side name, a voice count and an
 * optional count above become one byte per voice, and findings are tallied by their code into one
 * summary. Neither test keeps state, so rows can be added or reordered freely.
 */
#include "engine/global_machine_clear_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cantor::engine {
namespace {

TEST(VoiceSideMask, AssignsSides) {
    using Mask = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        const char* side;
        std::size_t count;
        std::optional<double> above;
        // Voices above come first as 0 and those below follow as 1, so "both" with three voices
        // and no count gives {0, 1, 1}. A count of 1.5 becomes two above, {0, 0, 1}.
        Mask mask;
    };
    const std::vector<Case> cases = {
        {"below", "below", 2, {}, {1, 1}},
        {"both defaults to one above", "both", 3, {}, {0, 1, 1}},
        {"both with a fractional count rounds up", "both", 3, 1.5, {0, 0, 1}},
        {"both with not-a-number", "both", 2, std::nan(""), {1, 1}},
        {"both with a negative count", "both", 2, -1.0, {1, 1}},
        {"above with a smaller count splits", "above", 2, 1.0, {0, 1}},
        {"above without a count", "above", 2, {}, {0, 0}},
        {"other text", "Above", 2, 1.0, {0, 0}},
        {"no voices", "both", 0, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(voice_side_mask(c.side, c.count, c.above), c.mask) << c.name;
}

TEST(GlobalMachineClear, ChecksAndCounts) {
    const auto checks = global_machine_clear_checks();
    // Stops the test here on a wrong size, since index 8 is read next.
    ASSERT_EQ(checks.size(), 9u);
    EXPECT_EQ(checks[0].name, "missing_harmony");
    EXPECT_EQ(checks[8].name, "melody_harshness");
    for (const auto& c : checks) EXPECT_FALSE(c.warningOnly);
    std::vector<GlobalMachineClearFinding> findings(3);
    findings[0].code = "out_of_range";
    findings[1].code = "out_of_range";
    findings[2].code = "melody_harshness";
    const auto summary = count_global_findings(findings);
    EXPECT_EQ(summary.outOfRange, 2);
    EXPECT_EQ(summary.melodyHarshness, 1);
    EXPECT_EQ(summary.total, 3);
}

}  // namespace
}  // namespace cantor::engine

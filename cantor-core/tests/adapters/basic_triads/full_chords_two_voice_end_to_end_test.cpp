// The basic-triads two-voice clean-ups and the final rescue through the whole chain, on the
// shared fixture's melodies.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// At every onset of the first voice: the pair in order (voice 0 over voice 1).
std::optional<std::string> pair_in_order(const StyleCase&, const FixtureMelody&, const GenerateFullResponse& r) {
    const auto& voices = r.output.voices;
    if (voices.size() != 2) return "expected two voices";
    for (const Note& upper : voices[0].notes) {
        for (const Note& lower : voices[1].notes) {
            const double end = lower.start + lower.duration;
            if (lower.start <= upper.start + 1e-6 && end > upper.start + 1e-6 && lower.pitch >= upper.pitch)
                return "crossed at " + std::to_string(upper.start);
        }
    }
    return std::nullopt;
}

TEST(FullChordsTwoVoices, FixtureAnswersHoldSidesOrderAndSeeds) {
    struct Case {
        StyleCase style;
        bool ordered;
    };
    const std::vector<Case> cases{
        {{"basic-triads", 2, "below", std::nullopt}, true},
        {{"basic-triads", 2, "both", 1.0}, false},
        {{"basic-triads", 1, "below", std::nullopt}, false},
    };
    for (const Case& c : cases) {
        const FixtureFindings found = run_style_fixture(c.style, c.ordered ? FamilyCheck(pair_in_order) : nullptr);
        EXPECT_TRUE(found.faults.empty()) << c.style.voices << "v " << c.style.side << ": "
                                          << (found.faults.empty() ? "" : found.faults.front());
    }
}

}  // namespace

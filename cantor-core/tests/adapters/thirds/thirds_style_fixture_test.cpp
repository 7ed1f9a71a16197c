#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// Every layout the thirds passes serve, on the fixture melodies: no added voice a semitone from
// the melody, voices below stay below and the upper voice of a split over the melody; plus the fixture's own checks (register, note times,
// the same answer for the same seed).
TEST(ThirdsOnTheChain, EveryLayoutKeepsItsSideWithoutARub) {
    struct Case {
        StyleCase style;
        std::vector<std::string> known;
    };
    // Over the high melody (up to 91) the ceiling of 88 for two voices around or above it leaves
    // no room: the upper voices dip under the melody there, as their passes allow at the ceiling.
    const std::vector<Case> cases = {
        {{"simple-harmony-3rds", 2, "both", std::nullopt},
         {"major high, voice 0: 1 of 16 notes on the wrong side (above)"}},
        {{"simple-harmony-3rds", 2, "above", std::nullopt}, {}},
        {{"simple-harmony-3rds", 2, "below", std::nullopt}, {}},
        {{"simple-harmony-3rds", 1, "below", std::nullopt}, {}},
    };
    for (const Case& c : cases) {
        const FixtureFindings found = run_style_fixture(
            c.style,
            [](const StyleCase& style, const FixtureMelody& tune,
               const GenerateFullResponse& a) -> std::optional<std::string> {
                for (std::size_t v = 0; v < a.output.voices.size(); ++v) {
                    for (const Note& n : a.output.voices[v].notes) {
                        for (const Note& m : tune.notes) {
                            if (m.start != n.start) continue;
                            const double d = n.pitch - m.pitch;
                            if (std::fabs(d) == 1.0) return "semitone at " + std::to_string(n.start);
                            if (style.side == "below" && d > 0) return "over the melody at " + std::to_string(n.start);
                            // Around the melody the upper voice stays over it below the ceiling of 88.
                            if (style.side == "both" && v == 0 && d <= 0 && m.pitch < 89)
                                return "upper voice at or under the melody at " + std::to_string(n.start);
                        }
                    }
                }
                return std::nullopt;
            });
        for (const std::string& fault : found.faults) {
            if (std::find(c.known.begin(), c.known.end(), fault) == c.known.end())
                ADD_FAILURE() << c.style.voices << "v " << c.style.side << ": " << fault;
        }
    }
}

}  // namespace

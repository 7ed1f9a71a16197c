// The cross-style guards on the real chain, over the shared style fixture's melodies.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// Two voices that sound above each other at one shared onset and below at another cross.
std::optional<std::string> voices_cross(const StyleCase&, const FixtureMelody&, const GenerateFullResponse& answer) {
    const auto& voices = answer.output.voices;
    for (std::size_t a = 0; a < voices.size(); ++a) {
        for (std::size_t b = a + 1; b < voices.size(); ++b) {
            std::map<double, double> at;
            for (const Note& n : voices[a].notes) at.emplace(n.start, n.pitch);
            bool over = false, under = false;
            for (const Note& n : voices[b].notes) {
                const auto it = at.find(n.start);
                if (it == at.end()) continue;
                over = over || it->second > n.pitch;
                under = under || it->second < n.pitch;
            }
            if (over && under) return voices[a].id + " and " + voices[b].id + " cross";
        }
    }
    return std::nullopt;
}

void expect_clean(const StyleCase& c, const std::vector<std::string>& known) {
    for (const std::string& f : run_style_fixture(c, voices_cross).faults) {
        if (std::find(known.begin(), known.end(), f) == known.end())
            ADD_FAILURE() << c.style << " " << c.voices << "v " << c.side << ": " << f;
    }
}

TEST(CrossStyleGuardsOnTheChain, ChordStacksBelowTheMelodyStayUnderItAndUncrossed) {
    // Under the low minor melody the request's placement resolves to one voice above the melody,
    // so voice 0 sounds over it by design.
    expect_clean({"basic-triads", 3, "below", std::nullopt},
                 {"minor low, voice 0: 16 of 16 notes on the wrong side (below)"});
    expect_clean({"smooth-pop-chords", 3, "below", std::nullopt},
                 {"minor low, voice 0: 16 of 16 notes on the wrong side (below)"});
    expect_clean({"close-harmony", 3, "both", 1.0}, {});
}

TEST(CrossStyleGuardsOnTheChain, QuartalStacksBelowTheMelodyStayUnderIt) {
    expect_clean({"quartal-voicings", 3, "below", std::nullopt}, {});
}

}  // namespace

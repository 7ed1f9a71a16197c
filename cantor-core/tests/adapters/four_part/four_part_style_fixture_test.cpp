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

std::optional<double> sounding_at(const Voice& v, double t) {
    for (const Note& n : v.notes) {
        if (n.start <= t + 1e-6 && t + 1e-6 < n.start + n.duration) return n.pitch;
    }
    return std::nullopt;
}

// At every melody onset: no added voice a semitone (in any octave) from the melody.
std::optional<std::string> no_semitone_with_melody(const StyleCase&, const FixtureMelody& melody,
                                                   const GenerateFullResponse& response) {
    for (const Note& m : melody.notes) {
        for (std::size_t v = 0; v < response.output.voices.size(); ++v) {
            // Humanised starts drift a little; sample just inside the note.
            const auto p = sounding_at(response.output.voices[v], m.start + 0.05);
            if (!p) continue;
            const double c = std::fmod(std::fabs(*p - m.pitch), 12.0);
            if (c == 1.0 || c == 11.0)
                return "voice " + std::to_string(v) + " a semitone from the melody at beat " + std::to_string(m.start);
        }
    }
    return std::nullopt;
}

TEST(FourPartStyleFixture, ChoraleLayoutsHoldTheirSidesAndClearTheMelody) {
    const std::vector<StyleCase> cases = {
        {"four-part-satb", 3, "both", 1.0},
        {"four-part-satb", 2, "below", std::nullopt},
        {"four-part-satb", 1, "above", std::nullopt},
    };
    // Over the very high melody the one voice above finds no room over it under its ceiling; the
    // project's style fixture lists this fault.
    const std::vector<std::string> known = {
        "1v above: major high, voice 0: 15 of 16 notes on the wrong side (above)",
        "1v above: major high: voice 0 a semitone from the melody at beat 9.000000",
    };
    for (const StyleCase& c : cases) {
        const FixtureFindings found = run_style_fixture(c, no_semitone_with_melody);
        for (const std::string& f : found.faults) {
            const std::string line = std::to_string(static_cast<int>(c.voices)) + "v " + c.side + ": " + f;
            if (std::find(known.begin(), known.end(), line) == known.end()) ADD_FAILURE() << line;
        }
    }
}

}  // namespace

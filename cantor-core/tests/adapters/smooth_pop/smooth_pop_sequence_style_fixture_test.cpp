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

const Note* sounding_at(const std::vector<Note>& melody, double t) {
    for (const Note& m : melody) {
        if (m.start <= t + 1e-6 && t + 1e-6 < m.start + m.duration) return &m;
    }
    return nullptr;
}

// Upper voices that sit a semitone, a major seventh or a close tritone from the melody.
std::optional<std::string> upper_rubs(const StyleCase& c, const FixtureMelody& tune, const GenerateFullResponse& a) {
    const std::size_t upper = c.side == "above" ? static_cast<std::size_t>(c.above_voice_count.value_or(c.voices))
                                                : static_cast<std::size_t>(c.above_voice_count.value_or(1));
    for (std::size_t v = 0; v < std::min(upper, a.output.voices.size()); ++v) {
        for (const Note& n : a.output.voices[v].notes) {
            const Note* m = sounding_at(tune.notes, n.start);
            if (!m || n.pitch <= m->pitch) continue;
            const double d = n.pitch - m->pitch, r = std::fmod(d, 12.0);
            if (r == 1.0 || r == 11.0 || (d <= 8.0 && r == 6.0)) {
                return tune.name + ": " + a.output.voices[v].id + " at " + std::to_string(n.start);
            }
        }
    }
    return std::nullopt;
}

TEST(SmoothPopSequenceStyleFixture, VoicesKeepTheirSideAndClearOfTheMelody) {
    struct Case {
        StyleCase style;
        // Over the high melody the ceilings give way, not the side: the single voice takes the octave
        // over the melody's 89 once, past the generic register window, and the split stack sits above
        // the melody, past it too.
        std::vector<std::string> known;
    };
    const std::vector<Case> cases{
        {{"smooth-pop-chords", 1, "above", std::nullopt}, {"major high, voice 0: 1 notes outside the register"}},
        {{"smooth-pop-chords", 1, "below", std::nullopt}, {}},
        {{"smooth-pop-chords", 2, "above", std::nullopt}, {}},
        {{"smooth-pop-chords", 3, "both", 2.0},
         {"major high, voice 0: 16 notes outside the register", "major high, voice 1: 16 notes outside the register",
          "major high, voice 2: 1 notes outside the register"}},
    };
    for (const Case& c : cases) {
        const FixtureFindings found = run_style_fixture(c.style, upper_rubs);
        for (const std::string& f : found.faults) {
            EXPECT_NE(std::find(c.known.begin(), c.known.end(), f), c.known.end())
                << c.style.voices << "v " << c.style.side << ": " << f;
        }
    }
}

}  // namespace

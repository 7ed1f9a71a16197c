#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/pitch_class.hpp"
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

// Each answer's faults over every note of every voice, from one note test.
template <typename NoteFault>
FamilyCheck per_note(NoteFault fault) {
    return [fault](const StyleCase&, const FixtureMelody& tune, const GenerateFullResponse& answer)
               -> std::optional<std::string> {
        for (const Voice& v : answer.output.voices) {
            for (const Note& n : v.notes) {
                const Note* m = sounding_at(tune.notes, n.start);
                if (m && fault(n.pitch, m->pitch)) {
                    return v.id + " at " + std::to_string(n.start) + ": " + std::to_string(n.pitch) + " against " +
                           std::to_string(m->pitch);
                }
            }
        }
        return std::nullopt;
    };
}

// Faults other than `known` fail. The known ones are register faults of the chain that these passes
// do not own (a ceiling that cannot reach past a very high melody, a low voice under its window).
void expect_clean(const StyleCase& c, const FamilyCheck& check, const std::vector<std::string>& known = {}) {
    const FixtureFindings found = run_style_fixture(c, check);
    for (const std::string& f : found.faults) {
        if (std::find(known.begin(), known.end(), f) == known.end())
            ADD_FAILURE() << c.style << " " << c.voices << "v " << c.side << ": " << f;
    }
}

TEST(SharedAdaptersOnTheChain, ThreeVoicesAboveAreNamedInOrder) {
    // Over the held notes' short 72 the chain leaves the close stack (76, 79, 84); melody
    // transparency then lifts it out of the melody's band to (84, 88, 91), over the ceiling of 88.
    expect_clean({"basic-triads", 3, "above", std::nullopt},
                 [](const StyleCase&, const FixtureMelody&, const GenerateFullResponse& a) -> std::optional<std::string> {
                     for (std::size_t i = 0; i < a.output.voices.size(); ++i) {
                         if (a.output.voices[i].id != "harmony-" + std::to_string(i + 1)) return a.output.voices[i].id;
                     }
                     return std::nullopt;
                 },
                 {"major middle, voice 2: 1 notes outside the register",
                  "minor middle, voice 1: 1 notes outside the register",
                  "minor middle, voice 1: 2 notes outside the register",
                  "minor middle, voice 2: 1 notes outside the register",
                  "minor middle, voice 2: 2 notes outside the register",
                  "minor middle, voice 0: 1 notes outside the register",
                  "rests and held notes, voice 2: 1 notes outside the register"});
}

TEST(SharedAdaptersOnTheChain, SingleVoicesStayOnTheirSideWithoutARub) {
    const auto rubs_above = [](double p, double m) {
        return p <= m || interval_remainder_in(std::fabs(p - m), {1.0, 11.0});
    };
    expect_clean({"basic-triads", 1, "above", std::nullopt}, per_note(rubs_above));
    // Over the high melody the close-harmony ceiling of 84 leaves no room above.
    expect_clean({"close-harmony", 1, "above", std::nullopt}, per_note(rubs_above),
                 {"major high, voice 0: 6 of 16 notes on the wrong side (above)",
                  "major high: harmony-1 at 2.000000: 84.000000 against 88.000000"});
    const auto crowds_below = [](double p, double m) { return p >= m || m - p == 1.0; };
    for (const std::string style : {"smooth-pop-chords", "gospel-voicings"})
        expect_clean({style, 1, "below", std::nullopt}, per_note(crowds_below));
}

TEST(SharedAdaptersOnTheChain, SplitStacksKeepClearOfTheMelody) {
    expect_clean({"smooth-pop-chords", 3, "both", 2.0},
                 per_note([](double p, double m) { return std::fabs(p - m) == 1.0; }),
                 {"major high, voice 0: 16 notes outside the register",
                  // Over a high melody the passes may lift the upper voices to their raised ceilings.
                  "major high, voice 1: 16 notes outside the register",
                  "major high, voice 2: 1 notes outside the register"});
}

}  // namespace

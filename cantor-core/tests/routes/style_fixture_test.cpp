#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/generation_requests.hpp"
#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// Every style on today's chain, in the layouts a user picks most: one voice above, two below and
// three on both sides (one above).
std::vector<StyleCase> every_style() {
    std::vector<StyleCase> cases;
    for (const std::string& id : shipped_style_ids()) {
        const double most = shipped_max_voices(id);
        cases.push_back({id, 1, "above", std::nullopt});
        if (most >= 2) cases.push_back({id, 2, "below", std::nullopt});
        if (most >= 3) cases.push_back({id, 3, "both", 1.0});
    }
    return cases;
}

// What today's chain leaves outside the fixture's checks. A fault that disappears or appears fails
// the test, so the list stays the truth.
const std::vector<std::string> kKnownFaults = {
    // Over the very high melody the ceiling of a voice above gives way, up to two octaves over the
    // melody, so that the voice keeps its side and strikes no minor second against it: past the generic
    // register window.
    "add-richness 3v both: major high, voice 0: 16 notes outside the register",
    "gospel-voicings 3v both: major high, voice 0: 10 notes outside the register",
    "pedal-bass 3v both: major high, voice 0: 16 notes outside the register",
    "smooth-pop-chords 3v both: major high, voice 0: 16 notes outside the register",
    // Three voices around the low melody take two of them above it, by design.
    "basic-triads 3v both: minor low, voice 1: 16 of 16 notes on the wrong side (below)",
    "smooth-pop-chords 3v both: minor low, voice 1: 16 of 16 notes on the wrong side (below)",
    // Open Thirds' octave may cross the melody: the side does not hold it.
    "open-harmony-3rds 1v above: major high, voice 0: 15 of 16 notes on the wrong side (above)",
};

TEST(StyleFixture, EveryStyleOnTodaysChain) {
    std::vector<std::string> found;
    for (const StyleCase& c : every_style()) {
        for (const std::string& f : run_style_fixture(c).faults) {
            found.push_back(c.style + " " + std::to_string(static_cast<int>(c.voices)) + "v " + c.side + ": " + f);
        }
    }
    for (const std::string& f : found) {
        EXPECT_NE(std::find(kKnownFaults.begin(), kKnownFaults.end(), f), kKnownFaults.end()) << "new fault: " << f;
    }
    for (const std::string& f : kKnownFaults) {
        EXPECT_NE(std::find(found.begin(), found.end(), f), found.end()) << "mended, drop it from the list: " << f;
    }
}

TEST(StyleFixture, CatchesWhatAListenerHearsAsBroken) {
    const StyleCase style{"basic-triads", 2, "both", 1.0};
    const FixtureMelody& melody = fixture_melodies().front();
    GenerateFullResponse answer;
    answer.output.voices.resize(2);
    for (const Note& m : melody.notes) {
        answer.output.voices[0].notes.push_back(Note{m.pitch + 4, m.start, m.duration, std::nullopt, std::nullopt});
        answer.output.voices[1].notes.push_back(Note{m.pitch - 8, m.start, m.duration, std::nullopt, std::nullopt});
    }
    EXPECT_TRUE(check_style_answer(style, melody, answer).empty());

    struct Case {
        std::string name;
        std::size_t voice;
        Note note;
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"an upper voice under the melody", 0, {50, 0, 1, {}, {}}, "major middle, voice 0: 1 of 16 notes on the wrong side (above)"},
        {"a lower voice over the melody", 1, {80, 0, 1, {}, {}}, "major middle, voice 1: 1 of 16 notes on the wrong side (below)"},
        {"a pitch beyond MIDI", 0, {128, 0, 1, {}, {}}, "major middle, voice 0: pitch 128 outside 0..127"},
        {"a bass far under its floor", 1, {12, 0, 1, {}, {}}, "major middle, voice 1: 1 notes outside the register"},
        {"a note moved off the melody's onsets", 0, {71, 0.25, 0.75, {}, {}}, "major middle, voice 0: note moved to 0.25"},
    };
    for (const Case& c : cases) {
        GenerateFullResponse broken = answer;
        broken.output.voices[c.voice].notes[0] = c.note;
        const auto faults = check_style_answer(style, melody, broken);
        EXPECT_NE(std::find(faults.begin(), faults.end(), c.fault), faults.end()) << c.name;
    }
}

TEST(StyleFixture, AFamilyAddsItsOwnInvariantInALine) {
    // The family's check runs on every fixture answer; what it finds comes back under the melody's
    // name, beside the fixture's own faults.
    const StyleCase style{"pedal-bass", 1, "above", std::nullopt};
    const auto findings = run_style_fixture(style, [](const StyleCase&, const FixtureMelody& m, const GenerateFullResponse& r) {
        return r.output.voices.size() == 1 && m.name != "minor low" ? std::nullopt
                                                                       : std::optional<std::string>("family rule broken");
    });
    EXPECT_NE(std::find(findings.faults.begin(), findings.faults.end(), "minor low: family rule broken"),
              findings.faults.end());
}

}  // namespace

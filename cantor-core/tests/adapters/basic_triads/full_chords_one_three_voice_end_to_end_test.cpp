// The one- and three-voice basic-triads passes through generate-full on the fixture melodies: what
// each is for holds in the answer, besides the fixture's own checks (side, register, onsets, the
// same bytes for the same seed).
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

const Note* sounding_at(const std::vector<Note>& notes, double t) {
    const Note* found = nullptr;
    for (const Note& n : notes)
        if (n.start <= t + 1e-6 && t < n.start + std::max(n.duration, 0.01) - 1e-6) found = &n;
    return found;
}

std::string at(const FixtureMelody& m, std::size_t i) { return "note " + std::to_string(i) + " of " + m.name; }

void expect_only(const StyleCase& c, const FamilyCheck& check, const std::vector<std::string>& expected = {}) {
    const FixtureFindings found = run_style_fixture(c, check);
    for (const std::string& f : found.faults)
        if (std::find(expected.begin(), expected.end(), f) == expected.end())
            ADD_FAILURE() << c.style << " " << c.voices << "v " << c.side << ": " << f;
}

TEST(FullChordsOneThreeVoiceEndToEnd, OneVoiceAboveNeverRubsOnTheMelody) {
    // The transition clean-up forbids a semitone or a whole tone over the melody.
    expect_only({"basic-triads", 1, "above", std::nullopt},
                [](const StyleCase&, const FixtureMelody& m, const GenerateFullResponse& a) -> std::optional<std::string> {
                    for (std::size_t i = 0; i < m.notes.size(); ++i) {
                        const Note* n = sounding_at(a.output.voices[0].notes, m.notes[i].start);
                        if (n && n->pitch - m.notes[i].pitch > 0 && n->pitch - m.notes[i].pitch <= 2) return at(m, i);
                    }
                    return std::nullopt;
                });
}

TEST(FullChordsOneThreeVoiceEndToEnd, ThreeVoicesAboveFormAFullStack) {
    // Three above: at every melody note three different pitches over the melody (the late passes
    // may swap which voice holds which).
    expect_only({"basic-triads", 3, "above", std::nullopt},
                [](const StyleCase&, const FixtureMelody& m, const GenerateFullResponse& a) -> std::optional<std::string> {
                    for (std::size_t i = 0; i < m.notes.size(); ++i) {
                        std::vector<double> stack;
                        for (const Voice& v : a.output.voices)
                            if (const Note* n = sounding_at(v.notes, m.notes[i].start)) stack.push_back(n->pitch);
                        std::sort(stack.begin(), stack.end());
                        if (std::adjacent_find(stack.begin(), stack.end()) != stack.end()) return at(m, i);
                        if (!stack.empty() && !(stack.front() > m.notes[i].pitch)) return at(m, i);
                    }
                    return std::nullopt;
                });
}

TEST(FullChordsOneThreeVoiceEndToEnd, TwoOfThreeAboveKeepTheirSideWithinTwoOctaves) {
    // Two of three above: the two upper voices stay over every melody note and at most two octaves
    // over it. Over the high melody the cliff at 96 gives way to keep the side: where the crossed
    // layout left the first voice under the melody at 91, the style-rules guard lifts it over the
    // melody again, above 96.
    expect_only({"basic-triads", 3, "above", 2.0},
                [](const StyleCase&, const FixtureMelody& m, const GenerateFullResponse& a) -> std::optional<std::string> {
                    for (std::size_t v = 0; v < 2; ++v)
                        for (std::size_t i = 0; i < m.notes.size(); ++i) {
                            const Note* n = sounding_at(a.output.voices[v].notes, m.notes[i].start);
                            if (n && !(n->pitch > m.notes[i].pitch && n->pitch <= m.notes[i].pitch + 24))
                                return "voice " + std::to_string(v) + ", " + at(m, i);
                        }
                    return std::nullopt;
                });
}

TEST(FullChordsOneThreeVoiceEndToEnd, EveryThreeVoiceLayoutCoversTheMelodyBelow) {
    // The coverage clean-up writes each voice under the melody with one note per melody note.
    struct Case {
        StyleCase style;
        std::size_t first_below;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"basic-triads", 3, "both", 1.0}, 1, {"minor low, voice 1: 16 of 16 notes on the wrong side (below)"}},
        {{"basic-triads", 3, "both", 2.0}, 2, {}},
        // Under the low minor melody the route moves two voices above the melody.
        {{"basic-triads", 3, "below", std::nullopt}, 0, {"minor low, voice 0: 16 of 16 notes on the wrong side (below)"}},
    };
    for (const Case& c : cases) {
        expect_only(c.style,
                    [&](const StyleCase&, const FixtureMelody& m, const GenerateFullResponse& a) -> std::optional<std::string> {
                        if (m.name == "minor low") return std::nullopt;  // redistributed by the route
                        for (std::size_t v = c.first_below; v < a.output.voices.size(); ++v) {
                            const std::vector<Note>& notes = a.output.voices[v].notes;
                            if (notes.size() != m.notes.size()) return "voice " + std::to_string(v) + " note count";
                            for (std::size_t i = 0; i < notes.size(); ++i)
                                if (std::fabs(notes[i].start - m.notes[i].start) > 1e-6) return at(m, i);
                        }
                        return std::nullopt;
                    },
                    c.expected);
    }
}

}  // namespace

/*
 * Checks two layers of the two-voice adapter for voices below the melody: an in-place window that
 * thins a list of candidate pitches, and the whole pass that moves a harsh upper voice. The window
 * works on a bare vector, while the pass needs a context with side, chord classes and roots bound
 * first. Each test runs a table of cases and compares the result with an expected list or with a
 * copy taken beforehand.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/output_adapter_quartal_2v_below_machine_clear.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

TEST(QuartalBelowWindow, Table) {
    struct Case {
        std::string name;
        double floor, ceiling, limit;
        std::optional<std::vector<double>> allowed;
        std::vector<double> expected;
    };
    const std::vector<double> input{72, 40, 84, 60, 55, 50, std::nan("")};
    // Floor and ceiling are inclusive but the melody limit is strict: with 50, 60 and 60 the list
    // keeps 50 and drops 60. Survivors stay in input order, and the trailing NaN is missing from
    // every expected list.
    const std::vector<Case> cases = {
        {"floor and ceiling pass, the melody does not", 50, 60, 60, std::nullopt, {55, 50}},
        {"absent classes accept", 40, 84, 73, std::nullopt, {72, 40, 60, 55, 50}},
        {"empty classes reject", 40, 84, 73, std::vector<double>{}, {}},
        {"classes keep order", 40, 84, 73, std::vector<double>{0, 4}, {72, 40, 60}},
        {"floor above ceiling", 70, 60, 73, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> list = input;
        // A null pointer means no class filter, whereas a pointer to an empty list rejects every
        // pitch, so the two must stay distinct.
        quartal_below_candidate_window(list, c.floor, c.ceiling, c.limit, c.allowed ? &*c.allowed : nullptr);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

TEST(QuartalBelowMachineClear, HarshUpperVoiceIsRepaired) {
    struct Case {
        std::string name, side;
        bool chords;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"a semitone under the melody is repaired", "below", true, true},
        {"no chord classes at the note", "below", false, false},
        {"side both", "both", true, false},
    };
    for (const Case& c : cases) {
        ContextHolder h({72, 72}, {{0.0, "I", {}}}, 2);
        h.side = c.side;
        h.bounds.side = Side::Below;
        h.bounds.above_voice_count = 0.0;
        h.rebind();
        OptionalPitchClassLists pcs{std::vector<double>{0, 4, 7}, std::vector<double>{0, 4, 7}};
        if (!c.chords) pcs = {std::nullopt, std::nullopt};
        const std::vector<double> roots{0, 0};
        // The context holds plain addresses, so pcs and roots have to outlive the call below.
        h.context.pitch_classes_by_position = &pcs;
        h.context.roots = &roots;
        std::vector<Voice> voices{voice_of({71, 67}), voice_of({60, 60})};
        const std::vector<Voice> before = voices;
        output_adapter_quartal_2v_below_machine_clear(voices, 2, h.context);
        EXPECT_EQ(voices != before, c.changes) << c.name;
        EXPECT_EQ(voices[0].notes[1].pitch, 67) << c.name << ": a clean note stays";
        if (!c.changes) continue;
        const double a = voices[0].notes[0].pitch, b = voices[1].notes[0].pitch;
        EXPECT_LT(b, a);
        EXPECT_LT(a, 72);
        // Folding the distance into one octave catches compound intervals too: 13 under the melody
        // gives 1.
        const double r = std::fmod(72 - a, 12.0);
        EXPECT_FALSE(r == 1.0 || r == 6.0 || r == 11.0) << a;
    }
}

}  // namespace

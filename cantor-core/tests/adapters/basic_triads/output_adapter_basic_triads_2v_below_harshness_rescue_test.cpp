/*
 * Runs the two-voice rescue on one slot at a time, with both voices below the melody. A Fixture
 * holds one melody pitch and an optional chord; run() builds two voices, lets the adapter edit
 * them in place and returns both pitches. An expected pair equal to the input therefore means that
 * nothing moved.
 */
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_below_harshness_rescue.hpp"

#include <gtest/gtest.h>
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_family_style;
using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace cantor::engine {
namespace {

Note note(double pitch) { return Note{pitch, 0, 1, std::nullopt, std::nullopt}; }

struct Fixture {
    std::string family = "basic-triads";
    std::string side = "below";
    std::vector<Note> melody;
    OptionalPitchClassLists slots;
    AdapterBounds bounds;
    // Side and family are declared first, so their defaults are ready when the bounds are built.
    // The ceiling must be set after that call, since the assignment replaces the whole object.
    Fixture(double m, std::optional<std::vector<double>> chord) : melody{note(m)}, slots{std::move(chord)} {
        bounds = build_adapter_bounds(std::nullopt, std::nullopt, std::nullopt, side, family, 2.0);
        bounds.below_ceiling = 96;
    }
    // The context points into this fixture, which must outlive it. Side is read on each call, so a
    // test may change it after construction.
    AdapterContext context() const {
        AdapterContext c;
        set_family_style(c, family);
        set_style(c, family);
        set_side(c, side);
        c.melody = &melody;
        c.pitch_classes_by_position = &slots;
        c.bounds = &bounds;
        c.lower = 24.0;
        c.params = BasicTriads2vBelowHarshnessParams{.harmony_floor = 24.0};
        return c;
    }
};

std::vector<double> run(const Fixture& f, double upper, double lower, std::size_t count = 2) {
    std::vector<Voice> voices{Voice{"a", {note(upper)}}, Voice{"b", {note(lower)}}};
    output_adapter_basic_triads_2v_below_harshness_rescue(voices, count, f.context());
    return {voices[0].notes[0].pitch, voices[1].notes[0].pitch};
}

TEST(TwoBelowHarshnessRescue, MovesTheClashingNoteToTheOneCleanChordTone) {
    // 76 and 79 are above the melody, 48 and 52 not above voice 1, 60 and 72 a semitone off 73,
    // 55 and 67 a tritone off it: only 64 is left, though it shares its class with voice 1.
    const Fixture f(73, std::vector<double>{60, 64, 67});
    EXPECT_EQ(run(f, 72, 52), (std::vector<double>{64, 52}));
}

TEST(TwoBelowHarshnessRescue, GatesAndMissingChords) {
    const Fixture no_chord(73, std::nullopt);
    EXPECT_EQ(run(no_chord, 72, 52), (std::vector<double>{72, 52}));
    const Fixture empty(73, std::vector<double>{});
    EXPECT_EQ(run(empty, 72, 52), (std::vector<double>{72, 52}));
    const Fixture f(73, std::vector<double>{60, 64, 67});
    EXPECT_EQ(run(f, 72, 52, 3), (std::vector<double>{72, 52}));  // not two voices
    // The bounds were already built for "below"; only the context sees the new side.
    Fixture above(73, std::vector<double>{60, 64, 67});
    above.side = "above";
    EXPECT_EQ(run(above, 72, 52), (std::vector<double>{72, 52}));
}

TEST(TwoBelowHarshnessRescue, LowVoiceUnderADiminishedChordListedFromItsRoot) {
    // 47 is a semitone-class under 60: tolerated only for B diminished listed from its root.
    const Fixture root_first(60, std::vector<double>{59, 62, 65});
    EXPECT_EQ(run(root_first, 53, 47), (std::vector<double>{53, 47}));
    const Fixture other_order(60, std::vector<double>{62, 65, 59});
    EXPECT_NE(run(other_order, 53, 47)[1], 47);
    // 72 over 59 is 13 semitones, the same gap as 60 over 47, so the register of the low voice
    // decides this case, not the interval.
    const Fixture high_bass(72, std::vector<double>{59, 62, 65});  // 59 lies above 48: not tolerated
    EXPECT_NE(run(high_bass, 65, 59)[1], 59);
}

}  // namespace
}  // namespace cantor::engine

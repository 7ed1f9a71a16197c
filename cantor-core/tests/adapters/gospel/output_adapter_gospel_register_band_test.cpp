/*
 * Checks the gospel passes that move notes into a better register or colour: the minor seventh in
 * place of a fifth, octave lifts for low voices, the return of a voice to the upper side, and the
 * opening of a close pair over a low melody. BandRun prepares a context over its own melody, scale
 * and bounds, and a test adds chords or pass parameters before the call. The passes change the
 * voices in place. Most tests pair a case that moves a note with neighbouring cases where the same
 * pass must hold back.
 */
#include "engine/adapters/gospel/output_adapter_gospel_register_band.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

// The context refers to members of this object by address, so a test may still change scale after
// construction and the pass sees the new values. For the same reason the object must not be copied
// and the original dropped.
struct BandRun {
    std::vector<Note> melody;
    AdapterBounds plan;
    std::string style = "gospel-voicings";
    std::string side;
    // Both 10 and 11 are present, so over a root of 0 the minor seventh is in the scale unless a
    // test takes it out.
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 10, 11};
    std::vector<double> roots;
    OptionalPitchClassLists chords;
    AdapterContext context;
    BandRun(const std::vector<double>& pitches, const std::string& placement) : side(placement) {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        plan.above_ceiling = 84;
        plan.below_ceiling = 84;
        context.melody = &melody;
        set_style(context, style);
        set_side(context, side);
        context.scale = &scale;
        context.bounds = &plan;
        context.accessors = kSideBound;
        context.lower = 28.0;
    }
    // Call this once per melody position, in order: roots and chords grow together and an index
    // must mean the same position in both. The context receives the addresses of the vectors, not
    // of their elements, so later growth does no harm.
    void chord(double root, std::vector<double> tones) {
        roots.push_back(root);
        chords.emplace_back(std::move(tones));
        context.roots = &roots;
        context.pitch_classes_by_position = &chords;
    }
};

TEST(GospelSeventhColour, MovesTheFifthOntoTheMinorSeventh) {
    BandRun run({76}, "both");
    run.chord(0, {60, 64, 67});
    std::vector<Voice> voices = voices_at({{67}, {64}, {60}});
    gospel_seventh_colour_pass(voices, 3, run.context);
    // 67 is the fifth over root 0, and the next pitch of class 10 is 70, three semitones up. It is
    // still under the melody at 76, so the voice keeps its side.
    EXPECT_EQ(voices, voices_at({{70}, {64}, {60}})) << "the lowest voice and the only third stay";

    struct Gate {
        std::string name;
        std::vector<std::vector<double>> lines;
        std::vector<double> scale;
    };
    // Each row departs from the passing case in one respect, the number of voices or the missing
    // 10 in the scale, so a failure points to one gate.
    const std::vector<Gate> gates = {
        {"two voices", {{67}, {60}}, {0, 2, 4, 5, 7, 9, 10, 11}},
        {"four voices", {{67}, {64}, {60}, {48}}, {0, 2, 4, 5, 7, 9, 10, 11}},
        {"the seventh is outside the scale", {{67}, {64}, {60}}, {0, 2, 4, 5, 7, 9, 11}},
    };
    for (const Gate& g : gates) {
        BandRun gated({76}, "both");
        gated.chord(0, {60, 64, 67});
        gated.scale = g.scale;
        std::vector<Voice> v = voices_at(g.lines);
        gospel_seventh_colour_pass(v, g.lines.size(), gated.context);
        EXPECT_EQ(v, voices_at(g.lines)) << g.name;
    }
}

TEST(GospelSeventhColour, NeverWritesTheSeventhUnder52OrAcrossTheMelody) {
    // The only places for B flat on the fifth's side of the melody lie at 46 (under 52) or above it.
    BandRun low({50}, "both");
    low.chord(0, {36, 40, 43});
    std::vector<Voice> voices = voices_at({{55}, {40}, {36}});
    gospel_seventh_colour_pass(voices, 3, low.context);
    // 55 is a fifth above the melody at 50, and 58 is the first B flat over it. It clears both the
    // melody and the limit of 52.
    EXPECT_EQ(voices[0].notes[0].pitch, 58) << "the voice above stays above the melody";
    BandRun under({56}, "both");
    under.chord(0, {36, 40, 43});
    // Here the fifth is voice 1 at 43, under a melody of 56. 46 is too low and 58 would cross the
    // melody.
    std::vector<Voice> kept = voices_at({{60}, {43}, {36}});
    gospel_seventh_colour_pass(kept, 3, under.context);
    EXPECT_NE(kept[1].notes[0].pitch, 46) << "46 is under 52";
}

TEST(GospelLowVoiceFloor, LiftsLowVoicesByOctaves) {
    struct Case {
        std::string name;
        double melody;
        double pitch;
        double expected;
    };
    // With the floor at 36, a pitch of 30 needs one octave. In the second row neither octave fits
    // around the melody at 43, so the low note is kept rather than forced.
    const std::vector<Case> cases = {
        {"30 under 60 becomes 42", 60, 30, 42},
        {"42 would sit a semitone under 43 and 54 is above it: stays", 43, 30, 30},
        {"a pitch that is not a number stays", 60, std::nan(""), std::nan("")},
    };
    for (const Case& c : cases) {
        BandRun run({c.melody}, "both");
        run.context.params = GospelLowVoiceFloorParams{.floor = 36.0};
        std::vector<Voice> voices = voices_at({{c.melody + 4}, {c.pitch}});
        gospel_low_voice_floor_pass(voices, 2, run.context);
        // NaN never compares equal to itself, so this row needs isnan instead of EXPECT_EQ.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(voices[1].notes[0].pitch)) << c.name;
        else EXPECT_EQ(voices[1].notes[0].pitch, c.expected) << c.name;
    }
    BandRun top({60}, "both");
    std::vector<Voice> voices = voices_at({{20}, {50}});
    gospel_low_voice_floor_pass(voices, 2, top.context);
    // The side follows from the voice's index and not from its pitch: 20 is far under the melody
    // at 60, yet the note is not lifted.
    EXPECT_EQ(voices[0].notes[0].pitch, 20) << "voice 0 lies above the melody under \"both\"";
}

TEST(GospelAboveSideRestore, PutsTheVoiceBackAboveOnItsPitchClass) {
    BandRun run({67}, "above");
    run.context.params = GospelAboveSideRestoreParams{.ceiling = 84.0};
    std::vector<Voice> voices = voices_at({{76}, {72}, {62}});
    gospel_above_side_restore_pass(voices, 3, run.context);
    // 62 lies under the melody at 67. One octave up gives 74, the same pitch class, above the
    // melody and within the ceiling of 84.
    EXPECT_EQ(voices[2].notes[0].pitch, 74);

    for (const std::string side : {"both", "below"}) {
        BandRun other({67}, side);
        std::vector<Voice> v = voices_at({{76}, {72}, {62}});
        gospel_above_side_restore_pass(v, 3, other.context);
        EXPECT_EQ(v[2].notes[0].pitch, 62) << side;
    }
}

TEST(GospelLowMelodySpread, OpensAClosePairOverALowMelody) {
    BandRun run({40, 48}, "both");
    run.context.params = GospelLowMelodySpreadParams{.ceiling = 84.0};
    std::vector<Voice> voices = voices_at({{60, 53}, {55, 52}});
    gospel_low_melody_spread_pass(voices, 2, run.context);
    // The second notes, 53 and 52, are a semitone apart, and the upper one goes up an octave. The
    // melody there is 48; the 40 at the first position is what makes the line count as low.
    EXPECT_EQ(voices[0].notes[1].pitch, 65);
    EXPECT_EQ(voices[1].notes[1].pitch, 52);

    // 45 is the boundary itself and does not count as low, so the same close pair stays.
    BandRun high({45, 48}, "both");
    std::vector<Voice> same = voices_at({{60, 53}, {55, 52}});
    gospel_low_melody_spread_pass(same, 2, high.context);
    EXPECT_EQ(same, voices_at({{60, 53}, {55, 52}})) << "no melody note under 45";
}

}  // namespace

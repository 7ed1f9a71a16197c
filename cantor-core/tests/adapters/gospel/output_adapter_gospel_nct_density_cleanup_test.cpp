/*
 * Checks how the gospel style thins notes outside the chord, first through the single-note helper
 * move_note_to_chord_tone and then through the whole cleanup pass. Both edit the voices in place,
 * so a test builds rows of pitches with voices_at, runs the code and compares the result with
 * expected pitches or with a fresh build of the same rows. NctRun supplies the melody, bounds and
 * chord labels that the context refers to. The whole-pass tests first pin the cases where nothing
 * may change, then the ones where a note has to give way.
 */
#include "engine/adapters/gospel/output_adapter_gospel_nct_density_cleanup.hpp"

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

// The context stores the addresses of this object's own melody and plan. A copied NctRun would
// therefore still refer to the first object's data, so each test builds one in place and keeps it
// alive through the call.
struct NctRun {
    std::vector<Note> melody;
    AdapterBounds plan;
    std::string style = "gospel-voicings";
    std::string side;
    AdapterContext context;
    NctRun(const std::vector<double>& pitches, const std::string& placement, std::vector<SlotLabel> labels,
        std::optional<double> above = std::nullopt) : side(placement) {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        plan.side = parse_side(placement);
        plan.above_voice_count = above;
        plan.voice_count = 3;
        context.melody = &melody;
        context.bounds = &plan;
        set_style(context, style);
        set_side(context, side);
        context.tonic = 0.0;
        context.above_voice_count = above;
        context.labels = std::move(labels);
        context.pivot = 2.0;
        context.lower = 28.0;
        context.params = GospelNctDensityParams{.inner_floor = 40.0};
    }
};

// With the tonic at 0 this label stands for pitch classes 0, 4 and 7, the same three that the
// counting loop further down treats as chord tones.
const std::vector<SlotLabel> kTonic = {{"I", 0.0}};

TEST(GospelNoteReplacement, NearestAcceptableChordTone) {
    NctRun run({70}, "above", kTonic, 3.0);
    const NctPassState state{run.context, 3.0, std::nullopt};
    const NctSlot slot{70, {0, 4, 7}};
    std::vector<Voice> voices = voices_at({{65}, {}, {}});
    EXPECT_TRUE(move_note_to_chord_tone(slot, state, voices, 0, 0, {{0, 0, 65, false, false}}, 0));
    EXPECT_EQ(voices[0].notes[0].pitch, 76) << "64, 67 and 60 lie under the melody; 72 rubs against it";

    // Mode 1 moves a lower voice down before up.
    NctRun below({72}, "both", kTonic);
    const NctPassState lower_state{below.context, 1.0, std::nullopt};
    std::vector<Voice> lower = voices_at({{}, {62}, {}});
    // 60 and 64 both lie two semitones from 62, so distance alone cannot decide. The last
    // argument, 1, settles the tie downwards.
    EXPECT_TRUE(move_note_to_chord_tone({72, {0, 4, 7}}, lower_state, lower, 1, 0, {}, 1));
    EXPECT_EQ(lower[1].notes[0].pitch, 60);

    // A candidate a semitone class from another voice's note is refused.
    const NctSlot low_melody{60, {0, 4, 7}};
    // The state from the first run is reused although its context holds a melody of 70. The slot's
    // own 60 is what counts: 67 could not be accepted above a melody of 70.
    std::vector<Voice> crowded = voices_at({{65}, {77}, {}});
    const std::vector<SlotNote> list = {{0, 0, 65, false, false}, {1, 0, 77, false, false}};
    EXPECT_TRUE(move_note_to_chord_tone(low_melody, state, crowded, 0, 0, list, 0));
    // 64 is the nearer choice, but 77 - 64 = 13 folds to one semitone. 67 is two steps from 65 and
    // 77 - 67 = 10, so it passes.
    EXPECT_EQ(crowded[0].notes[0].pitch, 67) << "64 lies a minor ninth under 77";
    EXPECT_FALSE(move_note_to_chord_tone(low_melody, state, crowded, 0, 5, list, 0)) << "no such note";
    // Under the upper voice above it, with nothing free between the melody and 66, nothing moves.
    std::vector<Voice> boxed = voices_at({{65}, {66}, {}});
    // A refusal has to leave the voice as it was, so the false answer is checked together with the
    // pitch.
    EXPECT_FALSE(move_note_to_chord_tone(slot, state, boxed, 0, 0, {{0, 0, 65, false, false}, {1, 0, 66, false, false}}, 0));
    EXPECT_EQ(boxed[0].notes[0].pitch, 65);
}

TEST(GospelNctDensity, GatesLeaveTheVoicesAlone) {
    // Each of these pitches lies off the tonic chord: the classes are 3, 1, 2 at the first
    // position and 6, 2, 3 at the second. The pass would have plenty to thin, so unchanged voices
    // show that a gate stopped it.
    const std::vector<std::vector<double>> lines = {{63, 66}, {61, 62}, {50, 51}};
    for (const std::string side : {"below", "both"}) {
        NctRun run({60, 60}, side, kTonic);
        std::vector<Voice> voices = voices_at(lines);
        // Two gates are tried here: "both" with a count of only 2, and "below" with the full 3.
        output_adapter_gospel_nct_density_cleanup(voices, side == "both" ? 2 : 3, run.context);
        EXPECT_EQ(voices, voices_at(lines)) << side;
    }
    NctRun other({60, 60}, "above", kTonic);
    std::string style = "smooth-pop-chords";
    set_style(other.context, style);
    std::vector<Voice> voices = voices_at(lines);
    output_adapter_gospel_nct_density_cleanup(voices, 3, other.context);
    EXPECT_EQ(voices, voices_at(lines)) << "another style";
}

TEST(GospelNctDensity, ThinsNonChordTonesOnlyWhenTwoSound) {
    NctRun run({60}, "both", kTonic);
    // Classes 4 and 7 belong to the chord and only 50, class 2, does not.
    std::vector<Voice> one = voices_at({{64}, {55}, {50}});
    output_adapter_gospel_nct_density_cleanup(one, 3, run.context);
    EXPECT_EQ(one, voices_at({{64}, {55}, {50}})) << "a single non-chord tone stays";

    // Lowering 55 to 53 adds class 5 beside class 2, so two notes are now off the chord and one
    // has to move.
    std::vector<Voice> two = voices_at({{64}, {53}, {50}});
    output_adapter_gospel_nct_density_cleanup(two, 3, run.context);
    int off = 0;
    for (const Voice& v : two) {
        const int pc = static_cast<int>(v.notes[0].pitch) % 12;
        if (pc != 0 && pc != 4 && pc != 7) ++off;
    }
    // The check leaves open which of the two moves and where it lands; only the number still off
    // the chord matters.
    EXPECT_LE(off, 1);
}

TEST(GospelNctDensity, SeventhLabelsAddTheirSeventh) {
    // Over "I7" the 46 (B flat) is a chord tone, so only one non-chord tone sounds; over "IMaj7" the
    // seventh is B and 46 counts against the chord.
    NctRun seventh({60}, "both", {{"I7", 0.0}});
    std::vector<Voice> a = voices_at({{64}, {46}, {38}});
    output_adapter_gospel_nct_density_cleanup(a, 3, seventh.context);
    EXPECT_EQ(a, voices_at({{64}, {46}, {38}}));

    NctRun major({60}, "both", {{"IMaj7", 0.0}});
    std::vector<Voice> b = voices_at({{64}, {46}, {38}});
    output_adapter_gospel_nct_density_cleanup(b, 3, major.context);
    // From 46 the nearest tone of the chord is 47, but 60 - 47 = 13. The next one, 48, is a plain
    // octave under the melody.
    EXPECT_EQ(b[1].notes[0].pitch, 48) << "the nearer non-chord tone moves; B would be a minor ninth under the melody";
}

TEST(GospelNctDensity, WholeToneRubUnderTheMelodyMovesTheLowerNote) {
    // Melody 64: the two lower voices at 62 (off the chord) and 60 rub a whole tone close under it.
    // 62 has no chord tone between 60 and the melody, so the 60 gives way.
    NctRun run({64}, "both", kTonic);
    std::vector<Voice> voices = voices_at({{72}, {62}, {60}});
    output_adapter_gospel_nct_density_cleanup(voices, 3, run.context);
    EXPECT_EQ(voices[0].notes[0].pitch, 72);
    EXPECT_EQ(voices[1].notes[0].pitch, 62);
    // 60 is itself a chord tone, so giving way means going to the next one down, which is 55. That
    // leaves 7 semitones to the 62 and 9 to the melody.
    EXPECT_EQ(voices[2].notes[0].pitch, 55);
}

}  // namespace

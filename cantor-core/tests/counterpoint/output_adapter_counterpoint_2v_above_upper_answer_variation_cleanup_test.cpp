#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_error.hpp"
#include "engine/counterpoint/output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

struct Fixture {
    std::vector<double> melody;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<SlotLabel> labels{SlotLabel{"I", 0}};
    std::string style = "counterpoint";
    std::string side = "above";
    std::size_t count = 2;
    std::vector<double> scale = kCMajor;
};

std::vector<double> run(const Fixture& f) {
    std::vector<Note> melody;
    for (std::size_t i = 0; i < f.melody.size(); ++i) melody.push_back(note(f.melody[i], static_cast<double>(i)));
    AdapterBounds bounds;  // above-melody ceiling 84
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, f.style);
    cantor::engine::testing::set_side(ctx, f.side);
    ctx.melody = &melody;
    ctx.scale = &f.scale;
    ctx.tonic = 0;
    ctx.labels = f.labels;
    ctx.bounds = &bounds;
    ctx.params = CounterpointUpperAnswerVariationParams{.floor = 40, .cap = 96};
    std::vector<Voice> voices = voices_at({f.lower, f.upper});
    const std::vector<Voice> before = voices;
    counterpoint_2v_above_upper_answer_variation_cleanup(voices, f.count, ctx);
    EXPECT_EQ(voices[0], before[0]) << "the lower voice never changes";
    std::vector<double> out;
    for (std::size_t i = 0; i < voices[1].notes.size(); ++i) {
        const Note& a = voices[1].notes[i];
        const Note& b = before[1].notes[i];
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.duration, b.duration);
        out.push_back(a.pitch);
    }
    return out;
}

// Melody 67 returns at slot 2; the upper voice answers it again with the pitch it used at slot 0.
Fixture repeated_answer(double answer) { return Fixture{{67, 65, 67}, {72, 70, 72}, {answer, 74, answer}}; }

// The upper voice sits 16 semitones over the melody; the fifth G, as low as the next answer allows, is far cheaper.
Fixture wide_answer() { return Fixture{{60, 60, 64}, {62, 62, 60}, {69, 76, 74}}; }

TEST(UpperAnswerVariationCleanup, MovesTriggeredAnswersAndLeavesTheRest) {
    struct Case {
        const char* name;
        Fixture fixture;
        std::vector<double> expected;
    };
    Fixture other_style = wide_answer();
    other_style.style = "basic-triads";
    Fixture below = wide_answer();
    below.side = "below";
    Fixture one_voice = wide_answer();
    one_voice.count = 1;
    Fixture no_scale = wide_answer();
    no_scale.scale.clear();
    const std::vector<Case> cases{
        {"an answer 16 above the melody moves", wide_answer(), {69, 67, 74}},
        {"a repeated answer at a major sixth moves", repeated_answer(76), {76, 74, 77}},
        {"a repeated answer at a minor seventh is no trigger", repeated_answer(77), {77, 74, 77}},
        {"varied answers a sixth above stay", Fixture{{60, 62, 64, 65}, {64, 65, 67, 69}, {69, 71, 72, 74}},
         {69, 71, 72, 74}},
        {"another style is left alone", other_style, {69, 76, 74}},
        {"side below is left alone", below, {69, 76, 74}},
        {"one added voice is left alone", one_voice, {69, 76, 74}},
        {"an empty scale is left alone", no_scale, {69, 76, 74}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.fixture), c.expected) << c.name;
}

TEST(UpperAnswerVariationCleanup, TheSlotChordIsTheLatestKnownLabelStartedByTheSlot) {
    // Slot 1 (beat 1) of wide_answer(): over the lower voice's D, ii makes A (its fifth) the answer;
    // under I the fifth G is.
    struct Case {
        const char* name;
        std::vector<SlotLabel> labels;
        double expected;
    };
    const std::vector<Case> cases{
        {"a label 0.005 beat late counts", {{"I", 0}, {"ii", 1.005}}, 69},
        {"a label 0.02 beat late does not", {{"I", 0}, {"ii", 1.02}}, 67},
        {"of equal times the later in the list wins", {{"ii", 1}, {"I", 1}}, 67},
        {"an unknown numeral is passed over", {{"ii", 1}, {"IX", 1}}, 69},
    };
    for (const Case& c : cases) {
        Fixture f = wide_answer();
        f.labels = c.labels;
        EXPECT_EQ(run(f)[1], c.expected) << c.name;
    }
}

TEST(UpperAnswerVariationCleanup, AChangedNoteNeverLeapsMoreThanASeventhFromItsNeighbours) {
    // Every slot doubles the melody an octave up, so every slot is worked on.
    const Fixture f{{60, 64, 62, 67, 65, 60}, {64, 67, 65, 71, 69, 64}, {72, 76, 74, 79, 77, 72}};
    const std::vector<double> out = run(f);
    bool changed = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        changed = changed || out[i] != f.upper[i];
        if (i > 0) {
            EXPECT_LE(std::fabs(out[i] - out[i - 1]), 7.0) << "slot " << i;
        }
        EXPECT_GT(out[i], f.melody[i]);
    }
    EXPECT_TRUE(changed);
}

TEST(UpperAnswerVariationCleanup, ACountAboveTheVoiceListIsABrokenInvariant) {
    const std::string style = "counterpoint", side = "above";
    const std::vector<Note> melody{note(60, 0)};
    AdapterContext ctx;
    cantor::engine::testing::set_style(ctx, style);
    cantor::engine::testing::set_side(ctx, side);
    ctx.melody = &melody;
    ctx.scale = &kCMajor;
    std::vector<Voice> voices = voices_at({{64}});
    EXPECT_THROW(counterpoint_2v_above_upper_answer_variation_cleanup(voices, 2, ctx), EngineInvariantError);
}

// One slot under a C major chord: melody 67, lower voice 72, current answer 76 (a major sixth).
UpperAnswerSlot plain_slot() {
    static const std::vector<Note> upper{note(76, 0)};
    UpperAnswerSlot s;
    s.upper_notes = &upper;
    s.melody = 67;
    s.lower = 72;
    s.upper = 76;
    s.ceiling = 84;
    s.floor = 40;
    s.chord = UpperAnswerChord{0, 4, 7};
    s.scale_classes = &kCMajor;
    return s;
}

TEST(UpperAnswerVariationCost, InadmissiblePitchesCostInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double x;
        std::optional<double> previous, next;
    };
    const std::vector<Case> cases{
        {"at the melody", 67, {}, {}},
        {"at the lower voice", 72, {}, {}},
        {"above the ceiling", 86, {}, {}},
        {"out of the scale", 78, {}, {}},
        {"a leap of a minor sixth from the previous answer", 77, 69, {}},
        {"a leap of a minor sixth to the next answer", 77, {}, 85},
    };
    for (const Case& c : cases) {
        UpperAnswerSlot s = plain_slot();
        s.previous_upper = c.previous;
        s.next_upper = c.next;
        EXPECT_EQ(answer_variation_cost(s, c.x), inf) << c.name;
    }
    UpperAnswerSlot s = plain_slot();
    s.floor = 78;
    EXPECT_EQ(answer_variation_cost(s, 77), inf) << "below the floor";
    s.previous_upper = 70;
    s.floor = 40;
    EXPECT_LT(answer_variation_cost(s, 77), inf) << "a leap of a seventh is allowed";
}

TEST(UpperAnswerVariationCost, WeighsTheAnswerAgainstMelodyLowerVoiceAndChord) {
    UpperAnswerSlot s = plain_slot();
    // 76: 0.8*0 - 10 (chord tone) - 42 (third, lower voice not on it) + 3*|4-7| + 4*|9-9| = -43.
    EXPECT_DOUBLE_EQ(answer_variation_cost(s, 76), -43.0);
    // 79 doubles the melody's class an octave up: 2.4 - 10 - 28 (fifth over the root) + 0 + 12 + 1200.
    EXPECT_DOUBLE_EQ(answer_variation_cost(s, 79), 1176.4);
    // Without a chord only distance, intervals and the octave terms stay: 76 gives 9, 79 gives 1214.4.
    s.chord.reset();
    EXPECT_DOUBLE_EQ(answer_variation_cost(s, 76), 9.0);
    EXPECT_DOUBLE_EQ(answer_variation_cost(s, 79), 1214.4);
    // An earlier slot that gave the same answer to the same melody pitch adds 156 to that answer only.
    static const std::vector<Note> upper{note(76, 0), note(76, 1)};
    s.upper_notes = &upper;
    s.index = 1;
    s.repeated_answers = {0};
    EXPECT_DOUBLE_EQ(answer_variation_cost(s, 76), 165.0);
    EXPECT_DOUBLE_EQ(answer_variation_cost(s, 77), 0.8 + 6.0 + 4.0);
}

TEST(UpperAnswerVariationCost, SimilarMotionCountsBothNeighbours) {
    UpperAnswerSlot s = plain_slot();
    s.previous_upper = 74;
    s.previous_lower = 70;
    s.previous_melody = 65;
    s.next_upper = 77;
    s.next_lower = 74;
    s.next_melody = 69;
    struct Case {
        double x, pair, texture;
    };
    // 76: up from 74 with lower and melody, then up to 77 with them: both neighbours.
    // 74: no move from 74 at the previous neighbour.  72: down from 74 while the others rise.
    for (const Case& c : std::vector<Case>{{76, 2, 2}, {74, 1, 1}, {72, 1, 1}, {78, 1, 1}}) {
        EXPECT_EQ(voice_pair_similar_motion(s, c.x), c.pair) << c.x;
        EXPECT_EQ(texture_similar_motion(s, c.x), c.texture) << c.x;
    }
    s.next_melody = 64;  // the melody falls into the next slot: no texture motion there
    EXPECT_EQ(texture_similar_motion(s, 76), 1);
    EXPECT_EQ(voice_pair_similar_motion(s, 76), 2);
}

}  // namespace

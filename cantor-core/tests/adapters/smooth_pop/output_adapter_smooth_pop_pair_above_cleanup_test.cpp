/*
 * Tests the cleanup of two voices above a melody at two levels: the shape, ceiling, cost and
 * repair functions called with fixed numbers, then the whole adapter through PairFixture. run()
 * builds the melody, records and context from the fixture's fields, lets the adapter edit the
 * voices in place and returns only their pitches. The adapter tests compare those pitches with the
 * input or check them against the melody slot by slot.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_close_shapes.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_pair_above_pricing.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

// Each row is a three-note stack from low to high, and the flag picks which of the two shape
// functions judges it. For the minor third on top, 74, 78, 81 has gaps 4 and 3 and passes even
// with only its upper two notes in {6, 9}. A gap of 5 under the third passes and 6 does not. For
// the second on top, 105, 109, 111 passes with two of its pitch classes 9, 1, 3 in the chord, but
// not with one.
TEST(SmoothPopCloseShapes, MinorThirdAndSecondOnTop) {
    struct Case {
        const char* name;
        bool second;
        double a, b, c;
        std::vector<double> chord;
        bool expected;
    };
    const std::vector<Case> cases{
        {"three chord tones", false, 74, 78, 81, {2, 6, 9}, true},
        {"under 74", false, 73.5, 77.5, 80.5, {2, 6, 9}, false},
        {"two-note chord", false, 74, 78, 81, {6, 9}, true},
        {"four-note chord needs three", false, 74, 78, 81, {2, 6, 9, 0}, true},
        {"top off the chord", false, 76, 79, 82, {4, 7, 11}, false},
        {"fourth under the third", false, 74, 79, 82, {2, 7, 10}, true},
        {"tritone under the third", false, 74, 80, 83, {2, 8, 11}, false},
        {"empty chord", false, 74, 78, 81, {}, false},
        {"second on top", true, 105, 109, 111, {9, 1, 4}, true},
        {"second under 105", true, 104, 108, 110, {8, 0, 2}, false},
        {"second with only the low note", true, 105, 109, 111, {9}, false},
    };
    for (const Case& c : cases) {
        const bool got = c.second ? close_shape_second_top(c.a, c.b, c.c, c.chord)
                                  : close_shape_minor_third_top(c.a, c.b, c.c, c.chord);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(SmoothPopPairPricing, CeilingAndCrossing) {
    const PairCleanupSettings s;
    // The ceiling is flat at 84 for melody 70 and has switched to the raised value by 83.
    EXPECT_EQ(pair_ceiling(s, 70), 84);
    EXPECT_EQ(pair_ceiling(s, 83), raised_pair_ceiling(s, 83));
    EXPECT_GT(pair_ceiling(s, 90), 84);
    EXPECT_FALSE(pair_may_cross_melody(s, 70, 60, 62, {0, 4, 7}));  // 79 and 84 fit above
    // No clean chord-tone pair (an empty chord): crossing depends on the voices and on m >= 90.
    EXPECT_FALSE(pair_may_cross_melody(s, 89.5, 95, 99, {}));
    // At 89.5 a pair wholly above the melody may not cross, while at 90 the same pair may. At 89.5
    // it is also allowed once one voice, here 85, is already under the melody.
    EXPECT_TRUE(pair_may_cross_melody(s, 90, 95, 99, {}));
    EXPECT_TRUE(pair_may_cross_melody(s, 89.5, 85, 99, {}));
}

TEST(SmoothPopPairPricing, PairCostTerms) {
    const PairCleanupSettings s;
    const PairChordTones c_major{{0, 4, 7}, 0.0, 4.0, 7.0};
    // Below the melody, not relaxed: 2200 once plus 1300 and 2100 for the voices.
    const double below = pair_cost(s, 55, 60, 55, 60, 62, c_major, false, 1.0);
    const double above = pair_cost(s, 67, 72, 67, 72, 62, c_major, false, 1.0);
    EXPECT_GT(below - above, 2200 + 1300 + 2100 - 400);
    // A diminished chord a tritone apart above the melody: 1400 only without the flag.
    const PairChordTones dim{{11, 2, 5}, 11.0, 2.0, 5.0};
    PairCleanupSettings allow = s;
    allow.diminished_tritone_allowed = true;
    // 71 and 77 are six semitones apart. The two settings differ only in the flag, so the
    // subtraction isolates the tritone penalty.
    EXPECT_DOUBLE_EQ(pair_cost(s, 71, 77, 71, 77, 62, dim, false, 1.0) -
                         pair_cost(allow, 71, 77, 71, 77, 62, dim, false, 1.0),
                     1400);
    // Strong beats are 0 and 2 modulo 4.
    EXPECT_LT(pair_cost(s, 67, 72, 67, 72, 62, c_major, false, 6.0), pair_cost(s, 67, 72, 67, 72, 62, c_major, false, 2.5));
}

TEST(SmoothPopPairPricing, ClashRepairPitch) {
    const PairCleanupSettings s;
    EXPECT_EQ(clash_repair_pitch(s, 72, {0, 4, 7}, 78, 79, 84, 75, false), std::optional<double>(79));
    // With 85 in place of 79 the value lies above the 84 that follows it, and the result is empty
    // instead of a pitch beyond that limit.
    EXPECT_EQ(clash_repair_pitch(s, 72, {0, 4, 7}, 78, 85, 84, 75, false), std::nullopt);
    // Moving the lower voice under another at 80: nothing at or above 80.
    const auto lower = clash_repair_pitch(s, 60, {0, 4, 7}, 66, 61, 90, 80, true);
    // The assertion stops the test here on an empty result, because the next line dereferences it.
    ASSERT_TRUE(lower.has_value());
    EXPECT_LT(*lower, 80);
}

struct PairFixture {
    std::string style = "smooth-pop-chords";
    std::string side = "above";
    std::size_t count = 2;
    std::vector<double> melody_pitches{62, 64, 65, 67};
    std::vector<std::string> labels{"V", "I", "IV", "I"};
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    bool empty_plan = false;

    std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& pitches) const {
        std::vector<Note> melody;
        for (std::size_t k = 0; k < melody_pitches.size(); ++k) {
            melody.push_back(Note{melody_pitches[k], double(k), 1.0, std::nullopt, std::nullopt});
        }
        AdapterContext ctx;
        set_style(ctx, style);
        set_side(ctx, side);
        ctx.melody = &melody;
        ctx.scale = &scale;
        ctx.tonic = 0.0;
        std::vector<SlotRecord> records;
        // An empty plan leaves records without entries while the melody keeps its four notes,
        // which tests the missing plan on its own.
        if (!empty_plan) {
            for (std::size_t k = 0; k < labels.size(); ++k) records.push_back(SlotRecord{double(k), labels[k], {}});
        }
        ctx.records = records;
        ctx.params = SmoothPopPairAboveParams{.voice_floor = 40.0, .soft_ceiling = 84.0, .reference_top = 96.0,
                                              .diminished_tritone_allowed = false};
        std::vector<Voice> voices(pitches.size());
        for (std::size_t v = 0; v < pitches.size(); ++v) {
            // The size is read before the note is appended, so the second field counts 0, 1, 2
            // within each voice.
            for (double p : pitches[v]) voices[v].notes.push_back(Note{p, double(voices[v].notes.size()), 1.0, 0.7, "p"});
        }
        output_adapter_smooth_pop_pair_above_cleanup(voices, count, ctx);
        std::vector<std::vector<double>> out;
        for (const Voice& v : voices) {
            out.emplace_back();
            for (const Note& n : v.notes) out.back().push_back(n.pitch);
        }
        return out;
    }
};

// A semitone over the melody, the pair crossed, a tritone over the melody, a clean pair.
const std::vector<std::vector<double>> kRough{{63, 72, 71, 72}, {67, 67, 74, 76}};

TEST(SmoothPopPairCleanup, GatesLeaveOtherRequestsAlone) {
    std::vector<PairFixture> fixtures(5);
    fixtures[0].side = "both";
    fixtures[1].style = "basic-triads";
    fixtures[2].count = 3;
    fixtures[3].melody_pitches.clear();
    fixtures[4].empty_plan = true;
    // RepairsClashesAndOrder shows that the default fixture does change kRough, so equality here
    // means that the one altered field stopped the adapter.
    for (const PairFixture& f : fixtures) EXPECT_EQ(f.run(kRough), kRough);
    // A passage above a melody that reaches 86, under the raised ceiling: left alone.
    PairFixture high;
    high.melody_pitches = {86, 84, 83, 81};
    // The upper voice, 93 down to 89, is over the soft ceiling of 84 in every slot, so a fixed
    // ceiling would have forced changes here.
    const std::vector<std::vector<double>> over{{88, 87, 86, 83}, {93, 91, 90, 89}};
    EXPECT_EQ(high.run(over), over);
}

TEST(SmoothPopPairCleanup, RepairsClashesAndOrder) {
    const PairFixture fixture;
    const auto out = fixture.run(kRough);
    for (std::size_t k = 0; k < 4; ++k) {
        const double m = fixture.melody_pitches[k];
        EXPECT_LT(out[0][k], out[1][k]) << k;
        EXPECT_GT(out[0][k], m) << k;
        for (double p : {out[0][k], out[1][k]}) {
            // The signed distance is passed, and both voices are tested, since the upper one can
            // clash with the melody as well.
            EXPECT_TRUE(melody_clear(p - m)) << k << " " << p;
        }
    }
    EXPECT_EQ(out[0][3], 72);  // the clean pair stays
    EXPECT_EQ(out[1][3], 76);
    // run() starts again from kRough, not from out, so this checks that equal input gives equal
    // output.
    EXPECT_EQ(fixture.run(kRough), out);
}

TEST(SmoothPopPairCleanup, ShorterVoiceBoundsTheSlots) {
    const PairFixture fixture;
    // The first voice ends after two notes, so slots 2 and 3 have no pair to work on and the
    // longer voice keeps 74 and 76 there, although melody and records cover four slots.
    const auto out = fixture.run({{63, 72}, {67, 67, 74, 76}});
    EXPECT_EQ(out[1][2], 74);
    EXPECT_EQ(out[1][3], 76);
}

}  // namespace

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_error.hpp"
#include "engine/theory/voice_motion_cost.hpp"

namespace {

using namespace cantor::engine;

TEST(VoiceMotionCost, DefaultParameters) {
    struct Case {
        const char* name;
        double vp, vc, mp, mc, cost;
    };
    const std::vector<Case> cases = {
        {"melody holds", 55, 57, 60, 60, 0},
        {"oblique", 55, 55, 60, 62, 109},
        {"similar within span", 55, 57, 60, 62, -48},
        {"contrary", 55, 53, 60, 62, 188},
        {"similar, sizes differ", 55, 58, 60, 64, 1.1 * 1 - 48},
        {"wide similar", 40, 60, 60, 80, 0 + 8 * 8 + 92},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(voice_motion_cost(c.vp, c.vc, c.mp, c.mc), c.cost) << c.name;
    EXPECT_TRUE(std::isnan(voice_motion_cost(NAN, 57, 60, 62)));
    VoiceMotionCostParams below{11, 54, 210, 136, 96, std::nullopt};
    EXPECT_DOUBLE_EQ(voice_motion_cost(55, 55, 60, 62, below), 136 + 0.5 * 9);
    EXPECT_DOUBLE_EQ(voice_motion_cost(55, 53, 60, 62, below), 210 + 0.8 * 9);
}

TEST(VoiceMotionCost, PlacementCandidatesMoveWithTheMelody) {
    PlacementCandidateRequest request;
    request.side = Side::Below;
    request.allowed_intervals = {3, 4, 8, 9};
    request.voice_previous = 55;
    request.melody_previous = 60;
    request.melody_current = 62;
    request.lowest = 40;
    request.highest = 70;
    // Upward moves below 62 at thirds and sixths: 53 (9) is down, 54 (8), 58 (4), 59 (3); up from 55 only.
    EXPECT_EQ(placement_pitch_candidates(request), (std::vector<double>{58, 59}));

    request.melody_current = 60;
    EXPECT_TRUE(placement_pitch_candidates(request).empty()) << "the melody holds";

    // Equal moves are ordered by the kept vertical distance, then by pitch.
    PlacementCandidateRequest both;
    both.side = Side::Both;
    both.allowed_intervals = {0, 3, 4, 5, 7, 8, 9};
    both.voice_previous = 64;
    both.melody_previous = 60;
    both.melody_current = 62;
    both.lowest = 60;
    both.highest = 70;
    both.max_move = 2;
    // 65 (move 1, vertical |3 - 4| = 1) and 66 (move 2, |4 - 4| = 0); 63 and 62 would move down.
    EXPECT_EQ(placement_pitch_candidates(both), (std::vector<double>{65, 66}));
    both.allowed_pitch_classes = std::vector<double>{6};
    EXPECT_EQ(placement_pitch_candidates(both), (std::vector<double>{66}));

    PlacementCandidateRequest broken = request;
    broken.melody_current = 62;
    broken.melody_previous = NAN;
    EXPECT_THROW(placement_pitch_candidates(broken), EngineInvariantError);  // a NaN pitch cannot be ordered
}

TEST(VoiceMotionCost, QuartalLowerVoiceDistanceTerms) {
    // Isolate the step-6 distance terms: allowed classes empty, no guides, previous = x, pitch far
    // above 31, and the distance-fit term subtracted.
    auto step6 = [](double c) {
        QuartalPairContext ctx{72, 72 - c, QuartalVoiceRole::lower, {}, std::nullopt, std::nullopt};
        double x = 72 - c;
        double fit = 1e9;
        for (double i : {5.0, 7.0, 8.0, 10.0, 12.0}) fit = std::fmin(fit, std::fabs(c - i));
        double same_class = std::fmod(c, 12.0) == 0.0 ? (c <= 12 ? 180.0 : 90.0) : 0.0;
        return quartal_pair_candidate_cost(ctx, x) - 12 * fit - same_class;
    };
    struct Case {
        double c, extra;
    };
    for (const Case& k : std::vector<Case>{{4, 120}, {8, -10}, {12, -18}, {15, 36}, {16, 0}, {17, 42}, {20, 168}}) {
        EXPECT_DOUBLE_EQ(step6(k.c), k.extra) << "c = " << k.c;
    }
}

TEST(VoiceMotionCost, QuartalRolesAndPenalties) {
    QuartalPairContext upper{60, 64, QuartalVoiceRole::upper, {0, 5, 10}, std::nullopt, std::nullopt};
    // 65: c = 5 fits; |65 - 64| * 1.05; class 5 allowed.
    EXPECT_DOUBLE_EQ(quartal_pair_candidate_cost(upper, 65), 1.05);
    // 66: c = 6 -> fit 1 (16), move 2 (2.1), class 6 not allowed (+40).
    EXPECT_DOUBLE_EQ(quartal_pair_candidate_cost(upper, 66), 16 + 2.1 + 40);
    // 84: c = 24 -> fit 9 (144), move 20 (21), class 0 allowed, 4 above reference + 20 (72).
    EXPECT_DOUBLE_EQ(quartal_pair_candidate_cost(upper, 84), 144 + 21 + 72);

    QuartalPairContext lower{60, 53, QuartalVoiceRole::lower, {5, 10}, 5.0, 10.0};
    // 53: c = 7 fits, no move, allowed, a guide, well above 31.
    EXPECT_DOUBLE_EQ(quartal_pair_candidate_cost(lower, 53), 0);
    // 52: c = 8 (-10), move 1 (0.95), class 4 not allowed (+96), no guide (+34).
    EXPECT_DOUBLE_EQ(quartal_pair_candidate_cost(lower, 52), 0.95 + 96 + 34 - 10);
    QuartalPairContext one_guide = lower;
    one_guide.guide_b.reset();
    EXPECT_DOUBLE_EQ(quartal_pair_candidate_cost(one_guide, 52), 0.95 + 96 - 10);
    // An octave under the reference fits the lower voice (the melody's class still costs 180), while a
    // voice of neither role is two semitones off its nearest distance, the tenth.
    QuartalPairContext octave{60, 48, QuartalVoiceRole::lower, {}, std::nullopt, std::nullopt};
    EXPECT_DOUBLE_EQ(quartal_pair_candidate_cost(octave, 48), 180 - 18);
    octave.role = QuartalVoiceRole::other;
    EXPECT_DOUBLE_EQ(quartal_pair_candidate_cost(octave, 48), 12 * 2);
    // Below 31 each semitone costs 14.
    QuartalPairContext deep{40, 29, QuartalVoiceRole::lower, {}, std::nullopt, std::nullopt};
    EXPECT_DOUBLE_EQ(quartal_pair_candidate_cost(deep, 29), 12 * 1 + 2 * 14 + 11 * 0);
}

}  // namespace

namespace {

using namespace cantor::engine;

TEST(VoiceMotionCost, UnboundedRangeEndsAtTheReachOfTheVoice) {
    PlacementCandidateRequest request;
    request.side = Side::Above;
    request.allowed_intervals = {3, 4, 8, 9};
    request.voice_previous = 64;
    request.melody_previous = 60;
    request.melody_current = 61;
    request.lowest = -std::numeric_limits<double>::infinity();
    request.highest = std::numeric_limits<double>::infinity();
    // Up from 64 by at most 11, a third or sixth above 61: 65 (4), 69 (8), 70 (9); 64 itself never.
    EXPECT_EQ(placement_pitch_candidates(request), (std::vector<double>{65, 69, 70}));
    request.lowest = 0.5;
    request.highest = 1e300;
    EXPECT_TRUE(placement_pitch_candidates(request).empty()) << "only half-step offsets from 0.5: none at an interval";
}

}  // namespace

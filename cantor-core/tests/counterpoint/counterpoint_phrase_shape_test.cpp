/*
 * Checks how a piece is cut into phrases and how those phrases then shape a counter line. Spans
 * come first; a target distance from the melody is read off a curve over each span, and the
 * melody's opening steps are laid onto the events at the start of a span as weighted anchors,
 * snapped to the scale on the way. The tests walk tables of named cases, and the name is printed
 * when a case fails. Bad numbers have three outcomes here, depending on the function: ignored, an
 * empty result, or an EngineInvariantError.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counterpoint/counterpoint_phrase_shape.hpp"
#include "engine/base/engine_error.hpp"

namespace cantor::engine {
// GoogleTest finds these printers by argument-dependent lookup, so they must stay in the namespace
// of the types they print. In the anonymous namespace below they would not be picked up for values
// inside a vector.
void PrintTo(const PhraseSpan& s, std::ostream* os) { *os << "(" << s.start << ", " << s.end << ")"; }
void PrintTo(const PhraseAnchor& a, std::ostream* os) { *os << "#" << a.index << ":" << a.pitch << "/" << a.weight; }
}  // namespace cantor::engine

namespace {

using namespace cantor::engine;

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Pitch classes counted in semitones from C, so a pitch belongs to the scale when its remainder by
// 12 is listed.
const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

Note tone(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

TEST(CounterpointPhraseShape, PhraseSpans) {
    struct Case {
        const char* name;
        double end;
        std::vector<double> boundaries;
        double bar;
        std::vector<PhraseSpan> expected;
    };
    // The default grid steps by four bars: with 4-beat bars and an end of 40 it cuts at 16 and 32,
    // which leaves a short span of 8. In the sorted-neighbour case the gaps are 0.0000008 each,
    // under the 1e-6 tolerance, so 8.0000016 is dropped too although it lies more than 1e-6 from
    // the 8 that is kept.
    const std::vector<Case> cases = {
        {"four-bar phrases, short last", 40, {}, 4, {{0, 16}, {16, 32}, {32, 40}}},
        {"a default boundary at the end is not inside", 32, {}, 4, {{0, 16}, {16, 32}}},
        {"three-beat bars", 30, {}, 3, {{0, 12}, {12, 24}, {24, 30}}},
        {"near-duplicate and end boundary dropped", 20, {8, 8.0000005, 20}, 4, {{0, 8}, {8, 20}}},
        {"each value is compared with its sorted neighbour", 20, {8.0000016, 8, 8.0000008}, 4, {{0, 8}, {8, 20}}},
        {"boundaries are sorted; 0, negatives and NaN ignored", 16, {12, 0, -3, kNan, 4}, 4,
         {{0, 4}, {4, 12}, {12, 16}}},
        {"given boundaries replace the default grid", 40, {10}, 4, {{0, 10}, {10, 40}}},
        {"an end at 0 gives the degenerate span", 0, {4}, 4, {{0, 0}}},
        {"a negative end too", -5, {}, 4, {{0, 0}}},
        {"a bar of 0 beats gives one phrase", 40, {}, 0, {{0, 40}}},
        {"a negative bar gives one phrase", 40, {}, -4, {{0, 40}}},
        {"a bar that is not a number gives one phrase", 40, {}, kNan, {{0, 40}}},
    };
    for (const auto& c : cases) EXPECT_EQ(build_phrase_spans(c.end, c.boundaries, c.bar), c.expected) << c.name;

    // An end that is infinite or not a number cannot close the last span. The finite 1e12 fails
    // for another reason: a 16-beat grid would need over 60 billion cuts. With one given boundary
    // no grid is built, so the same end passes and gives two spans.
    EXPECT_THROW(build_phrase_spans(kInf, {}, 4), EngineInvariantError);
    EXPECT_THROW(build_phrase_spans(kNan, {}, 4), EngineInvariantError);
    EXPECT_THROW(build_phrase_spans(1e12, {}, 4), EngineInvariantError);
    EXPECT_EQ(build_phrase_spans(1e12, std::vector<double>{8}, 4).size(), 2u);  // no grid needed
}

// A target pairs the peak's place in the phrase, 0.62 of its length, with the distance there,
// which grows by 2 from phrase to phrase: 7, 9, 11.
TEST(CounterpointPhraseShape, TargetsAndDistances) {
    EXPECT_TRUE(phrase_targets(0).empty());
    EXPECT_EQ(phrase_targets(1), (std::vector<PhraseTarget>{{0.62, 7}}));
    EXPECT_EQ(phrase_targets(3), (std::vector<PhraseTarget>{{0.62, 7}, {0.62, 9}, {0.62, 11}}));

    const std::vector<PhraseSpan> spans{{0, 16}, {16, 32}, {32, 40}};
    const std::vector<PhraseTarget> targets = phrase_targets(3);
    struct Case {
        const char* name;
        double t;
        std::optional<double> expected;
    };
    // A phrase opens at 0.3 of its peak distance, hence 0.3 * 7 = 2.1 and 0.3 * 9 = 2.7. In the
    // first span the peak falls at 0.62 * 16 = 9.92. The fraction 0.81 is halfway from 0.62 to 1,
    // so the distance has lost half of the remaining 0.7: 0.65 * 9 = 5.85. Times are matched with
    // a tolerance of 1e-6, which shifts both edges of a span slightly earlier.
    const std::vector<Case> cases = {
        {"first phrase start", 0, 2.1},
        {"second phrase start", 16, 2.7},
        {"third phrase start", 32, 3.3},
        {"peak at 62 % of the phrase", 9.92, 7},
        {"falling half", 16 + 16 * 0.81, (0.3 + 0.7 * 0.5) * 9},
        {"just before the start still counts", -1e-7, 2.1},
        {"before the first phrase", -1, std::nullopt},
        {"at the end", 40, std::nullopt},
        {"within 1e-6 of the end", 40 - 5e-7, std::nullopt},
        {"not a number", kNan, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = phrase_target_distance(spans, targets, c.t);
        // This must be an ASSERT: it leaves the test on a mismatch, so the comparison below does
        // not dereference an empty expected value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-6) << c.name;
        }
    }
    // Time 20 lies in the second span, but there is a target for the first one only.
    EXPECT_THROW(phrase_target_distance(spans, phrase_targets(1), 20), EngineInvariantError);
}

TEST(CounterpointPhraseShape, HeadMotif) {
    struct Case {
        const char* name;
        std::vector<Note> melody;
        std::optional<HeadMotif> expected;
    };
    // The motif holds the steps between neighbouring notes, not distances from the first: 60, 64,
    // 67 gives 4 and 3. At most three notes count, so the 72 at time 3 adds nothing.
    const std::vector<Case> cases = {
        {"no melody", {}, std::nullopt},
        {"one note", {tone(60, 0)}, std::nullopt},
        {"two notes", {tone(60, 0), tone(67, 1)}, HeadMotif{{7}}},
        {"first three by start", {tone(72, 3), tone(67, 2), tone(60, 0), tone(64, 1)}, HeadMotif{{4, 3}}},
        {"equal starts keep list order", {tone(64, 0), tone(60, 0), tone(67, 1)}, HeadMotif{{-4, 7}}},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_head_motif(c.melody), c.expected) << c.name;
    // A start that is not a number has no place in an ordering by time, so it is refused rather
    // than sorted.
    EXPECT_THROW(extract_head_motif(std::vector<Note>{tone(60, 0), tone(62, kNan)}), EngineInvariantError);
}

TEST(CounterpointPhraseShape, SnapToScale) {
    struct Case {
        const char* name;
        double x;
        std::vector<double> scale;
        double expected;
    };
    // The search widens by one semitone at a time up to six and looks down before up at each
    // distance. From 61 both 60 and 62 are one away, and 60 wins. Scale entries are reduced to
    // 0..11 first, so 14 acts as 2 and -1 as 11.
    const std::vector<Case> cases = {
        {"scale tone stays", 60, kCMajor, 60},
        {"the lower neighbour wins a tie", 61, kCMajor, 60},
        {"F sharp to F", 66, kCMajor, 65},
        {"up when only the upper is near", 63, {4}, 64},
        {"six away, lower first", 66, {0}, 60},
        {"scale given as pitches", 61, {14}, 62},
        {"negative scale entries reduce", 70, {-1}, 71},
        {"empty scale", 61, {}, 61},
        {"fractional pitch matches no class", 60.5, kCMajor, 60.5},
    };
    for (const auto& c : cases) EXPECT_EQ(snap_to_scale(c.x, c.scale), c.expected) << c.name;
}

TEST(CounterpointPhraseShape, MotifAnchors) {
    // Motif +3, +2; the second phrase starts on 72.
    const std::vector<Note> melody{tone(64, 0), tone(67, 1), tone(69, 2), tone(72, 16), tone(74, 17)};
    const std::vector<PhraseSpan> spans{{0, 16}, {16, 32}};
    const std::vector<double> onsets{0, 1, 2, 16, 17, 18};
    struct Case {
        const char* name;
        std::vector<Note> melody;
        std::vector<PhraseSpan> spans;
        std::vector<double> onsets;
        Side side;
        std::vector<double> scale;
        std::vector<PhraseAnchor> expected;
    };
    // Each step starts from the snapped pitch before it. Below, 64 - 4 = 60, then 60 + 3 = 63
    // snaps to 62, then 62 + 2 = 64; adding to the unsnapped 63 would have ended on 65. The second
    // phrase starts from the melody's 72: 68 snaps to 67, 70 to 69, and 69 + 2 = 71.
    const std::vector<Case> cases = {
        {"below: a major third under, snapped step by step", melody, spans, onsets, Side::Below, kCMajor,
         {{0, 60, 18}, {1, 62, 18}, {2, 64, 18}, {3, 67, 18}, {4, 69, 18}, {5, 71, 18}}},
        {"above only for exactly above", melody, spans, onsets, Side::Above, kCMajor,
         {{0, 67, 18}, {1, 69, 18}, {2, 71, 18}, {3, 76, 18}, {4, 79, 18}, {5, 81, 18}}},
        {"both counts as below", melody, {{0, 16}}, onsets, Side::Both, kCMajor, {{0, 60, 18}, {1, 62, 18}, {2, 64, 18}}},
        {"F start snaps 61 down to 60", {tone(65, 0), tone(67, 1)}, {{0, 16}}, {0, 1}, Side::Below, kCMajor,
         {{0, 60, 18}, {1, 62, 18}}},
        {"empty scale leaves the pitches", melody, {{0, 16}}, onsets, Side::Below, {}, {{0, 60, 18}, {1, 63, 18}, {2, 65, 18}}},
        {"motif must end inside the phrase; later events are not tried", melody, spans, {0, 1, 16, 17, 18}, Side::Below,
         kCMajor, {{2, 67, 18}, {3, 69, 18}, {4, 71, 18}}},
        {"too few events left", melody, spans, {0, 1, 2, 16, 17}, Side::Below, kCMajor,
         {{0, 60, 18}, {1, 62, 18}, {2, 64, 18}}},
        {"a phrase without events is skipped", melody, {{0, 16}, {16, 32}, {32, 48}}, {0, 1, 2, 32, 33, 34}, Side::Below,
         kCMajor, {{0, 60, 18}, {1, 62, 18}, {2, 64, 18}, {3, 69, 18}, {4, 72, 18}, {5, 74, 18}}},
        {"one-note melody has no motif", {tone(64, 0)}, spans, onsets, Side::Below, kCMajor, {}},
        // Overlapping spans: the second anchors replace entries 1 and 2 in place.
        {"a later anchor replaces in place", melody, {{0, 16}, {1, 16}}, {0, 1, 2, 3}, Side::Below, kCMajor,
         {{0, 60, 18}, {1, 62, 18}, {2, 65, 18}, {3, 67, 18}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phrase_motif_anchors(c.melody, c.spans, c.onsets, c.side, c.scale), c.expected) << c.name;

    const std::vector<PhraseAnchor> anchors{{2, 60, 18}, {5, 64, 18}};
    // The lookup goes by event index, not by place in the list: 5 finds the second entry, and 3
    // finds nothing although it lies between two anchors.
    EXPECT_EQ(phrase_anchor_at(anchors, 5), (AnchorPull{64, 18}));
    EXPECT_EQ(phrase_anchor_at(anchors, 3), std::nullopt);
}

}  // namespace

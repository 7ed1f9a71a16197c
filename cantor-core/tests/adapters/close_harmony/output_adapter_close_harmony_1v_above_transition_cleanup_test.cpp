/*
 * Pins down the pass that re-chooses one harmony line above the melody, first through its parts
 * and then as a whole. The parts tests fix when a third still fits under the ceiling, which limit
 * and target table follow, and what a pitch and a move between two pitches cost. The later tests
 * hand the pass a voice, a voice count and a context; it edits the voice in place, and the checks
 * are on properties of the line, not exact pitches. The context points into a Line, which has to
 * outlive the call.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_1v_above_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_1v_above_transition_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::close_1v_above;
using List = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Close1vAboveLimits, RoomLimitAndTargets) {
    CloseAboveLimits open;  // ceiling 84, floor 40, upper voice ceiling 96, no scale
    CloseAboveLimits only_c = open;
    only_c.scale_set = List{0};
    struct Case {
        const char* name;
        // The table refers to open and only_c instead of copying them, so both have to exist
        // before it and stay alive while it is walked.
        const CloseAboveLimits& limits;
        double melody, current;
        bool room;
        double limit;
        std::size_t targets;
    };
    // The smallest third is 3 semitones: 81 + 3 = 84 just fits, 82 + 3 = 85 does not, and the
    // limit then moves from 84 to 96. With only C in the scale, 57 still has room because 72 is 15
    // up, which is 3 modulo 12. At 95 and 98 the limit is 4 over the larger of 96 and the melody,
    // so 100 and 102.
    const std::vector<Case> cases = {
        {"a minor third fits under the ceiling", open, 81, 84, true, 84, 6},
        {"no third fits", open, 82, 84, false, 96, 5},
        {"a scale pitch a minor third up", only_c, 81, 84, true, 84, 6},
        {"the only scale pitch a semitone up is no room", only_c, 83, 84, false, 96, 5},
        {"a scale pitch 15 up counts as a minor third", only_c, 57, 72, true, 84, 6},
        {"a melody one under the upper ceiling raises the limit by 4", open, 95, 97, false, 100, 7},
        {"two under it does not", open, 94, 96, false, 96, 5},
        {"a whole tone over a very high melody", open, 98, 100, false, 102, 7},
    };
    for (const Case& c : cases) {
        const CloseAboveMode mode = close_1v_above_mode(c.limits, c.melody, c.current);
        EXPECT_EQ(mode.room, c.room) << c.name;
        EXPECT_EQ(mode.limit, c.limit) << c.name;
        // The size tells the target tables apart: 6 with room, 5 without, 7 once the limit is
        // raised past the upper voice ceiling.
        EXPECT_EQ(mode.targets->size(), c.targets) << c.name;
    }
}

TEST(Close1vAboveCosts, PricesAndKeys) {
    CloseAboveLimits l;
    const std::optional<List> c_major = List{0, 4, 7};
    struct Case {
        const char* name;
        double pitch, current, melody;
        // Left empty, neither the chord bonus of -44 nor the charge of 90 enters the price.
        std::optional<List> chord;
        double expected;
    };
    // Sums are spelled out term by term: 1.08 per semitone from the current pitch and 30 per
    // semitone between the interval and its nearest target. For 60 at the melody with a current
    // pitch of 64, the interval 0 is 3 from a target and the move is 4, plus a flat 5200. One over
    // the ceiling (85) or one under the floor (39) is infinite, so no saving elsewhere can buy it.
    const std::vector<Case> cases = {
        {"a chord tone a third up", 64, 64, 60, c_major, -44},
        {"not a chord tone, a fourth up", 65, 64, 60, c_major, 1.08 + 90},
        {"at the melody", 60, 64, 60, std::nullopt, 30 * 3 + 1.08 * 4 + 5200},
        {"a whole tone up", 62, 62, 60, std::nullopt, 30 * 1 + 980 + 1700},
        {"a tritone up", 66, 66, 60, std::nullopt, 30 * 1 + 2600},
        {"over the limit", 85, 85, 60, std::nullopt, kInf},
        {"under the floor", 39, 39, 36, std::nullopt, kInf},
        // Without room the wide table holds: a major third is 3 from the nearest target.
        {"between the ceiling and the raised limit, a chord tone", 88, 88, 84, List{4}, 30 * 3 + 90 + 40 - 44},
        {"between the ceiling and the raised limit, no chord tone", 88, 88, 84, List{5}, 30 * 3 + 260 + 80 + 90},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(close_1v_above_candidate_cost(l, c.pitch, c.current, c.melody, c.chord), c.expected) << c.name;
    CloseAboveLimits in_scale = l;
    in_scale.scale_set = List{0, 2, 4, 5, 7, 9, 11};
    // 63 is a minor third over 60 and so a target interval, but its pitch class 3 is not in the
    // scale, and that alone rules it out.
    EXPECT_EQ(close_1v_above_candidate_cost(in_scale, 63, 63, 60, std::nullopt), kInf) << "out of the scale";

    // The ranking key: under the melody far dearer than a leap, the wide table without room.
    EXPECT_DOUBLE_EQ(close_1v_above_pitch_key(l, 64, 60, 64, std::nullopt, std::nullopt, true, c_major), 0);
    // The key takes the melody before the current pitch, the reverse of the candidate cost. The
    // two optional pitches add distance terms: 67 is 3 from 64, and 72 is 8 from it.
    EXPECT_DOUBLE_EQ(close_1v_above_pitch_key(l, 64, 60, 64, 67.0, 72.0, true, c_major), 0.18 * 3 + 0.12 * 8);
    EXPECT_DOUBLE_EQ(close_1v_above_pitch_key(l, 58, 60, 58, std::nullopt, std::nullopt, true, std::nullopt),
                     18 * 1 + 3200 + 120 + 900);
    // Without room a major third is no longer a target: 4 is 3 short of 7, so a pitch that was
    // free above now costs 54.
    EXPECT_DOUBLE_EQ(close_1v_above_pitch_key(l, 64, 60, 64, std::nullopt, std::nullopt, false, std::nullopt), 18 * 3);
    EXPECT_DOUBLE_EQ(close_1v_above_pitch_key(l, 100, 98, 100, std::nullopt, std::nullopt, false, std::nullopt),
                     18 * 5 + 1200 + 900 + 560 + 220 + 18 * 16);

    struct Move {
        const char* name;
        // Written as pitch, a 0 that adds nothing here, melody, then two flags: at or under the
        // melody, and over the ceiling.
        CloseAboveCandidate from, to;
        double expected;
    };
    // One end at or under the melody costs 700, more than the 520 when both ends are, so entering
    // or leaving that region is dearer than staying in it.
    const std::vector<Move> moves = {
        {"a step above", {64, 0, 60, false, false}, {65, 0, 62, false, false}, 0.92},
        {"an exact octave", {64, 0, 60, false, false}, {76, 0, 72, false, false}, 0.92 * 12 + 1280 + 80 + 420},
        {"a tenth", {64, 0, 60, false, false}, {74, 0, 70, false, false}, 0.92 * 10 + 220 + 20},
        {"two octaves", {52, 0, 48, false, false}, {76, 0, 72, false, false}, 0.92 * 24 + 1900 + 88},
        {"over the ceiling", {84, 0, 80, false, false}, {86, 0, 82, false, true}, 0.92 * 2 + 140},
        {"one at the melody", {64, 0, 64, true, false}, {65, 0, 62, false, false}, 0.92 + 700},
        {"both under the melody", {60, 0, 64, true, false}, {61, 0, 62, true, false}, 0.92 + 520},
    };
    for (const Move& m : moves) EXPECT_NEAR(close_1v_above_transition_cost(m.from, m.to), m.expected, 1e-9) << m.name;
}

struct Line {
    std::string style = "close-harmony";
    std::string side = "above";
    std::vector<Note> melody;
    AdapterBounds bounds;

    AdapterContext context() const {
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        // Melody and bounds are stored as pointers into this Line, so a context must not be used
        // after its Line is gone.
        c.melody = &melody;
        c.tones = std::vector<SlotToneRecord>{{"I", {}, 0.0}};
        c.tonic = 0.0;
        c.bounds = &bounds;
        c.accessors = kSideBound;
        c.params = CloseHarmony1vAboveTransitionParams{.floor = 40.0, .upper_voice_ceiling = 96.0};
        return c;
    }
};

Line line_over(const List& melody) {
    Line l;
    // Notes start at 0, 1, 2 and so on, as in voice_of, so note i of the voice sounds with note i
    // of the melody.
    for (std::size_t i = 0; i < melody.size(); ++i) l.melody.push_back(Note{melody[i], double(i), 1, 0.8, std::nullopt});
    l.bounds.above_ceiling = 84;
    return l;
}

std::vector<Voice> voice_of(const List& pitches) {
    Voice v{"v", {}};
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1, 0.8, std::nullopt});
    return {v};
}

TEST(Close1vAboveTransitionCleanup, SmoothsTheLineAndWidensHighWholeTones) {
    // Octave leaps, a note under the melody and one over the ceiling: a line of chord tones above.
    const Line line = line_over({64, 67, 72, 67, 64});
    std::vector<Voice> voices = voice_of({76, 64, 88, 79, 67});
    output_adapter_close_harmony_1v_above_transition_cleanup(voices, 1, line.context());
    for (std::size_t i = 0; i < 5; ++i) {
        const double p = voices[0].notes[i].pitch, m = line.melody[i].pitch;
        // Over the melody's 72 this leaves only 76, 79 and 84 as chord tones, so the 88 has to
        // come down.
        EXPECT_GE(p - m, 3) << i;
        EXPECT_LE(p, 84) << i;
        const double pc = std::fmod(p, 12.0);
        EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7) << i << ": " << p;
        if (i > 0) {
            EXPECT_LT(std::fabs(p - voices[0].notes[i - 1].pitch), 12) << i;
        }
    }

    // A whole tone over a melody at 98: a third up instead (no chord tones, no scale here).
    const Line high = line_over({98, 98});
    // 98 + 3 is far over the ceiling of 84, so the limit is 98 + 4 = 102 and both thirds stay in
    // reach. Two notes are needed, since a lone note is left alone.
    std::vector<Voice> tone = voice_of({100, 100});
    output_adapter_close_harmony_1v_above_transition_cleanup(tone, 1, high.context());
    for (const Note& n : tone[0].notes) EXPECT_TRUE(n.pitch == 101 || n.pitch == 102) << n.pitch;
}

TEST(Close1vAboveTransitionCleanup, GatesLeaveTheVoicesAlone) {
    Line line = line_over({98});
    const std::vector<Voice> single = voice_of({100});
    std::vector<Voice> v = single;
    output_adapter_close_harmony_1v_above_transition_cleanup(v, 1, line.context());
    EXPECT_EQ(v, single) << "a single note, not even widened";

    line = line_over({64, 67, 72});
    // These are the first three notes of the line repaired above, so an unchanged result shows the
    // gate at work and not a line that needed nothing.
    const std::vector<Voice> start = voice_of({76, 64, 88});
    std::vector<Voice> two = start;
    two.push_back(start[0]);
    v = two;
    output_adapter_close_harmony_1v_above_transition_cleanup(v, 2, line.context());
    EXPECT_EQ(v, two) << "two voices";
    for (const char* side : {"below", "both"}) {
        line.side = side;
        v = start;
        output_adapter_close_harmony_1v_above_transition_cleanup(v, 1, line.context());
        EXPECT_EQ(v, start) << side;
    }
}

}  // namespace

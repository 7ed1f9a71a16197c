/*
 * Pins down the pass that re-chooses two harmony voices together above the melody. The parts tests
 * cover the question of room, the candidate list of one voice, the price of a pair and the price
 * of moving from one pair to the next. The whole pass then runs on voices in place, with index 0
 * as the lower voice and 1 as the upper, and has to keep melody, lower and upper in strict rising
 * order. The last test shows how forbidding parallel perfects changes the pairs chosen for the
 * same input.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_2v_above_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_above_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::close_2v_above;
using List = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Chord tones first, then root, third and fifth. PairPosition keeps a pointer to it, so it lives
// at namespace scope and outlasts each test.
const ChordRoles kC{{0, 4, 7}, 0.0, 4.0, 7.0};

TEST(Close2vAboveRoom, LacksRoom) {
    const CloseAboveSettings s;
    EXPECT_TRUE(close_2v_above_lacks_room(s, 95, 96, 97, {0, 4, 7}));
    // The melody comes first, then the lower and upper voice. Over 60 there is room even for a
    // chord of two pitch classes that neither voice is singing.
    EXPECT_FALSE(close_2v_above_lacks_room(s, 60, 64, 69, {1, 3}));
    EXPECT_TRUE(close_2v_above_lacks_room(s, 90, 89, 95, {0, 4, 7}));
}

TEST(Close2vAboveCandidates, FilterAndFallback) {
    CloseAboveSettings s;
    const List lower = close_2v_above_voice_candidates(s, PairVoice::lower, 64, 69, 60, kC, false, false, std::nullopt);
    EXPECT_LE(lower.size(), 18u);
    // The voice's own pitch, a major third over the melody and a chord tone, ranks first; the list
    // is cut at 18.
    EXPECT_EQ(lower.front(), 64);
    for (double x : lower) {
        const double d = x - 60;
        EXPECT_GT(d, 0) << x;
        for (double bad : {2.0, 6.0, 11.0, 13.0}) EXPECT_NE(d, bad) << x;
    }
    // Nothing fits under a ceiling at the melody: the ceiling itself.
    s.lower_ceiling = 60;
    // The filter otherwise bars the melody's own pitch, but the list must not come back empty, or
    // there would be nothing to build a pair from.
    EXPECT_EQ(close_2v_above_voice_candidates(s, PairVoice::lower, 64, 69, 60, kC, false, false, std::nullopt),
              List{60});
}

TEST(Close2vAboveCosts, PairAndTransition) {
    const CloseAboveSettings s;
    // Melody 48, current lower 50 and upper 54. A doubled pitch and a crossed pair are infinite,
    // and so is 50 with 53 although it is in order, while 50 with 54 keeps a finite price.
    PairPosition p{48, 50, 54, &kC, false, 1.0};
    EXPECT_EQ(close_2v_above_pair_cost(s, 54, 54, p), kInf);
    EXPECT_EQ(close_2v_above_pair_cost(s, 56, 54, p), kInf);
    EXPECT_EQ(close_2v_above_pair_cost(s, 50, 53, p), kInf);
    EXPECT_TRUE(std::isfinite(close_2v_above_pair_cost(s, 50, 54, p)));
    PairPosition q{60, 64, 67, &kC, false, 0.0};
    EXPECT_EQ(close_2v_above_pair_cost(s, 60, 67, q), kInf) << "with room, nothing at the melody";
    const double on_beat = close_2v_above_pair_cost(s, 64, 67, q);
    q.start = 1.0;
    // Only the start differs between the two calls, so the difference isolates the 12 added at
    // beat 1 against beat 0.
    EXPECT_DOUBLE_EQ(close_2v_above_pair_cost(s, 64, 67, q) - on_beat, 12.0);

    const PairVoicing a{64, 69, 0, 4, 9}, same{64, 69, 0, 4, 9}, up{76, 81, 0, 16, 21};
    // Standing still earns 8 for each voice whose offset from the melody is kept.
    EXPECT_DOUBLE_EQ(close_2v_above_transition_cost(a, same), -16.0);
    EXPECT_DOUBLE_EQ(close_2v_above_transition_cost(a, up), 248 + 218 + 220 - 16) << "offsets kept modulo the octave";
    // The offsets are read as stored. The upper one stays at 8 and earns its 8; the lower goes
    // from -4 to 8 and earns nothing, so a negative offset is not folded up into the octave.
    const PairVoicing negative{56, 68, 0, -4, 8}, positive{64, 68, 0, 8, 8};
    EXPECT_DOUBLE_EQ(close_2v_above_transition_cost(negative, positive), 0.68 * 8 + 80 - 8);
}

TEST(Close2vAboveCleanup, CloseStacksAboveAndGates) {
    const std::string style = "close-harmony";
    std::string side = "above";
    std::vector<Note> melody;
    for (int i = 0; i < 4; ++i) melody.push_back(Note{60.0 + 2 * (i % 2), double(i), 1, 0.8, std::nullopt});
    AdapterBounds bounds;
    bounds.above_ceiling = 84;
    AdapterContext c;
    set_style(c, style);
    set_side(c, side);
    c.melody = &melody;
    c.records = std::vector<SlotRecord>{{0.0, "I", {}}};
    c.tonic = 0.0;
    c.bounds = &bounds;
    c.params = CloseHarmony2vAboveParams{.melody_ceiling = 88.0, .upper_ceiling = 96.0, .voice_floor = 40.0};
    const auto make = [] {
        std::vector<Voice> v(2);
        // The start breaks the rules in several ways: 72 lies over 67 in the first pair, 73 is 11
        // over the melody's 62 in the second, and 61 is under the melody in the last.
        const List lo{72, 73, 72, 61}, up{67, 74, 79, 66};
        for (std::size_t i = 0; i < 4; ++i) {
            v[0].notes.push_back(Note{lo[i], double(i), 1, 0.8, std::nullopt});
            v[1].notes.push_back(Note{up[i], double(i), 1, 0.8, std::nullopt});
        }
        return v;
    };
    std::vector<Voice> v = make();
    output_adapter_close_harmony_2v_above_cleanup(v, 2, c);
    for (std::size_t i = 0; i < 4; ++i) {
        const double m = melody[i].pitch, a = v[0].notes[i].pitch, b = v[1].notes[i].pitch;
        EXPECT_TRUE(m < a && a < b) << i;
        for (double x : {a, b}) {
            const double r = std::fmod(x - m, 12.0);
            EXPECT_TRUE(r != 1 && r != 11) << x;
        }
    }
    const std::vector<Voice> start = make();
    std::vector<Voice> three = make();
    // The count says 3 while two voices are present, so the pass has to stop on the count before
    // it reaches for a third.
    output_adapter_close_harmony_2v_above_cleanup(three, 3, c);
    EXPECT_EQ(three, start);
    side = "both";
    set_side(c, side);
    std::vector<Voice> both = make();
    output_adapter_close_harmony_2v_above_cleanup(both, 2, c);
    EXPECT_EQ(both, start);
}


// The melody steps E-F-G under I-IV-V. Where parallels are forbidden the pairs leave the fifths and
// octaves they would make with it, but only through the chords planned: A and D over F (heard as D
// minor) would cost as much as a parallel, so F takes A and C; and not through a hollow chord: G
// doubled over the melody's G leaves V without its fifth, so the line takes B and D there.
TEST(Close2vAboveCleanup, WhereParallelsAreForbiddenThePairsKeepThePlannedChords) {
    const std::string style = "close-harmony", side = "above";
    std::vector<Note> melody;
    const List tune{64, 65, 67}, lower{72, 69, 71}, upper{76, 72, 74};
    for (std::size_t i = 0; i < 3; ++i) melody.push_back(Note{tune[i], double(i), 1, 0.8, std::nullopt});
    AdapterBounds bounds;
    bounds.above_ceiling = 84;
    struct Case {
        const char* name;
        bool forbid;
        List pairs;  // lower, upper at each note
    };
    // The input pairs are already the answer when parallels are allowed. There the upper voice
    // goes from 72 over 65 to 74 over 67, a fifth to a fifth. When they are forbidden, the lower
    // voice's intervals over the melody run 8, 7, 4 and the upper's 15, 16, 7, so no fifth or
    // octave follows another of its kind.
    const std::vector<Case> cases = {
        {"parallels allowed", false, {72, 76, 69, 72, 71, 74}},
        {"parallels forbidden: F major kept over F, V whole over G", true, {72, 79, 72, 81, 71, 74}},
    };
    for (const Case& k : cases) {
        // A fresh context and fresh voices for each case leave the parallels flag as the only
        // difference.
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        c.melody = &melody;
        c.records = std::vector<SlotRecord>{{0.0, "I", {}}, {1.0, "IV", {}}, {2.0, "V", {}}};
        c.tonic = 0.0;
        c.bounds = &bounds;
        c.params = CloseHarmony2vAboveParams{.melody_ceiling = 88.0, .upper_ceiling = 96.0, .voice_floor = 40.0};
        c.forbid_parallel_perfects = k.forbid;
        std::vector<Voice> v(2);
        for (std::size_t i = 0; i < 3; ++i) {
            v[0].notes.push_back(Note{lower[i], double(i), 1, 0.8, std::nullopt});
            v[1].notes.push_back(Note{upper[i], double(i), 1, 0.8, std::nullopt});
        }
        output_adapter_close_harmony_2v_above_cleanup(v, 2, c);
        List pairs;
        for (std::size_t i = 0; i < 3; ++i) {
            // Lower before upper at each note, the order in which the expected lists are written.
            pairs.push_back(v[0].notes[i].pitch);
            pairs.push_back(v[1].notes[i].pitch);
        }
        EXPECT_EQ(pairs, k.pairs) << k.name;
    }
}

}  // namespace

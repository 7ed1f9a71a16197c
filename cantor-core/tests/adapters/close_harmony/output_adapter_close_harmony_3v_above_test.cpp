/*
 * Pins close stacks of voices above a melody, first through the cost, candidate and transition
 * helpers, then through the passes that rewrite voices in place. Worked slots are written as
 * stacks from the top voice down, transposed into one voice per position, sent through a pass and
 * read back as a stack. A fixture supplies the melody, chord slots, side and style, and tests of
 * the key-bound passes add a scale. Further tests draw many slots and require the pruned searches
 * to match the unpruned ones.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_3v_above_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_above.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "support/adapter_context.hpp"
#include "support/stack_slot_cases.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::close_above;
using List = std::vector<double>;
// Root, third and fifth in that order, not sorted: the missing-third test needs to know which
// class is the third, as with 11 in {7, 11, 2} below.
const Triad kC = std::array<double, 3>{0, 4, 7};

Voice voice_of(const List& pitches) {
    Voice v;
    for (std::size_t i = 0; i < pitches.size(); ++i)
        v.notes.push_back(Note{pitches[i], static_cast<double>(i), 1.0, 0.8, "n" + std::to_string(i)});
    return v;
}

TEST(Close3vAboveTriad, ListOrderWalkOverNumerals) {
    struct Case {
        const char* name;
        // List order counts: with V at 4, then IV without a start, then ii at 1, time 5 yields ii.
        // Without the entry in the middle, the earlier start of ii would not displace V.
        std::vector<SlotRecord> slots;
        double tonic;
        double time;
        Triad expected;
    };
    const std::vector<Case> cases = {
        {"a start 0.01 after the time counts", {{0.0, "I", {}}, {1.01, "V", {}}}, 0, 1.0,
         std::array<double, 3>{7, 11, 2}},
        {"0.02 after does not", {{0.0, "I", {}}, {1.02, "V", {}}}, 0, 1.0, kC},
        {"of equal starts the later wins", {{0.0, "I", {}}, {0.0, "ii", {}}}, 0, 0.0, std::array<double, 3>{2, 5, 9}},
        {"an unknown numeral leaves the chord in force", {{0.0, "I", {}}, {0.5, "Xyz", {}}}, 0, 1.0, kC},
        {"diminished", {{0.0, "vii°", {}}}, 0, 0.0, std::array<double, 3>{11, 2, 5}},
        {"tonic 2 moves the root", {{0.0, "V", {}}}, 2, 0.0, std::array<double, 3>{9, 1, 4}},
        {"a slot without a start lifts the bar", {{4.0, "V", {}}, {std::nullopt, "IV", {}}, {1.0, "ii", {}}}, 0, 5.0,
         std::array<double, 3>{2, 5, 9}},
        {"only later slots", {{2.0, "I", {}}}, 0, 1.0, std::nullopt},
        {"no slots", {}, 0, 1.0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(chord_triad_pcs_at_time(c.slots, c.tonic, c.time), c.expected) << c.name;
}

TEST(Close3vAboveCost, WorkedStacks) {
    const Stack close{76, 72, 67};
    EXPECT_DOUBLE_EQ(close_3v_above_voicing_cost(close, close, 60, false, kC, std::nullopt), 0.0);
    EXPECT_NEAR(close_3v_above_voicing_cost({76, 72, 61}, close, 60, false, kC, std::nullopt), 3344.9, 1e-9);
    // The stack is its own reference, so movement is zero and the price comes from the stack
    // itself, whose upper two voices are crossed.
    EXPECT_GE(close_3v_above_voicing_cost({72, 76, 67}, {72, 76, 67}, 60, false, kC, std::nullopt), 2200.0);
    // Unisons: cheap under the high register, 220 otherwise.
    const Stack u01{101, 101, 97}, u12{105, 98, 98};
    const double high01 = close_3v_above_voicing_cost(u01, u01, 94, true, std::nullopt, std::nullopt);
    const double low01 = close_3v_above_voicing_cost(u01, u01, 94, false, std::nullopt, std::nullopt);
    EXPECT_GT(low01 - high01, 100.0);
    EXPECT_GT(close_3v_above_voicing_cost(u12, u12, 94, true, std::nullopt, std::nullopt), 120.0);
    // The missing third: a melody on the third or a semitone from it excuses it.
    const Triad g = std::array<double, 3>{7, 11, 2};
    EXPECT_TRUE(missing_third({79, 74, 67}, 62, g));
    // 59 is the third itself, class 11; 58 and 60 are its neighbours, and 60 has class 0, so the
    // semitone has to be measured across the octave boundary.
    for (double m : {59.0, 58.0, 60.0}) EXPECT_FALSE(missing_third({79, 74, 67}, m, g)) << m;
    // The sign counts: minus eleven is a semitone modulo 12, plus eleven is not, so callers must
    // not swap the pitches they subtract.
    EXPECT_TRUE(harsh_distance(-11.0));
    EXPECT_FALSE(harsh_distance(11.0));
    EXPECT_TRUE(high_register(101, 60, 108));
    EXPECT_FALSE(high_register(100, 100, 108));
}

TEST(Close3vAboveCandidates, TargetsRangeAndOrder) {
    AboveRange range;
    range.limit = 108;
    range.other_voice_floor = 40;
    const List bottom = close_3v_above_voicing_candidates(2, 64, 100, true, std::nullopt, range, std::nullopt);
    for (double x : bottom) EXPECT_TRUE(x > 100 && x <= 108) << x;
    EXPECT_EQ(bottom.front(), 103) << "a third above the melody, nearest the current pitch";
    const List top = close_3v_above_voicing_candidates(0, 72, 60, false, kC, range, std::nullopt);
    EXPECT_EQ(top.size(), 20u);
    // An admissible current pitch leads the list. In the first call 64 lay under the melody at
    // 100, so it could not, and 103 led instead.
    EXPECT_EQ(top.front(), 72);
    // Nothing passes: the current pitch alone, even under the melody.
    range.limit = 60;
    // With the limit at the melody no pitch can be both above 60 and at most 60. The fallback
    // keeps the list non-empty, so a search over it still has a choice for this voice.
    EXPECT_EQ(close_3v_above_voicing_candidates(1, 55, 60, false, kC, range, std::nullopt), List{55});
    range.limit = 108;
    const ScaleSet scale = List{0, 2, 4, 5, 7, 9, 11};
    // The current pitch 66 has class 6, outside this scale, so it too has to drop out when other
    // candidates exist.
    for (double x : close_3v_above_voicing_candidates(1, 66, 60, false, kC, range, scale)) {
        const double q = std::fmod(x, 12.0);
        EXPECT_TRUE(q != 1 && q != 3 && q != 6 && q != 8 && q != 10) << x;
    }
}

TEST(Close3vAboveTransition, WorkedMoves) {
    const Stack s{76, 72, 67};
    // Holding all three voices earns a credit instead of costing zero, so a sum of transitions can
    // fall as the path grows and may be negative.
    EXPECT_DOUBLE_EQ(close_3v_above_voicing_transition_cost(s, s), -24.0);
    EXPECT_NEAR(close_3v_above_voicing_transition_cost(s, {77, 73, 68}), -21.879, 1e-9);
    EXPECT_NEAR(close_3v_above_voicing_transition_cost(s, {88, 84, 79}), 1697.47, 1e-9);
    // One voice leaping an octave costs 382.92, while the whole stack leaping costs over four
    // times that, 1697.47; the block is charged beyond its single voices.
    EXPECT_NEAR(close_3v_above_voicing_transition_cost(s, {88, 72, 67}), 382.92, 1e-9);
}

struct AboveFixture {
    std::vector<Note> melody;
    std::vector<SlotRecord> slots{{0.0, "I", {}}};
    AdapterBounds bounds;
    std::string style = "close-harmony";
    std::string side = "above";
    AboveFixture() { bounds.above_ceiling = 108; }
    // Melody and bounds are passed by address, so the fixture must outlive the context. Side and
    // style are applied during the call, so set them first. No scale is set here.
    AdapterContext context() const {
        AdapterContext c;
        c.melody = &melody;
        c.records = slots;
        c.tonic = 0.0;
        set_style(c, style);
        set_side(c, side);
        c.bounds = &bounds;
        c.pivot = -1.0;
        c.lower = 28.0;
        c.params = CloseHarmony3vAboveParams{.other_floor = 40.0};
        return c;
    }
};

TEST(Close3vAboveMainPass, ClashingSlotRevoicedCleanSlotKept) {
    AboveFixture f;
    f.melody = {Note{60, 0, 1, 0.8, std::nullopt}};
    std::vector<Voice> clean = {voice_of({72}), voice_of({67}), voice_of({64})};
    output_adapter_close_harmony_3v_above(clean, 3, f.context());
    EXPECT_EQ(clean[2].notes[0].pitch, 64);

    // Only the 61 rubs, a semitone over the melody. It has to rise to 64, the chord's missing
    // third, while the upper two stay, so the repair must not drift into a full revoicing.
    std::vector<Voice> rub = {voice_of({72}), voice_of({67}), voice_of({61})};
    output_adapter_close_harmony_3v_above(rub, 3, f.context());
    EXPECT_EQ(rub[0].notes[0].pitch, 72);
    EXPECT_EQ(rub[1].notes[0].pitch, 67);
    EXPECT_EQ(rub[2].notes[0].pitch, 64);
}

TEST(Close3vAboveMainPass, GatesAndShortVoices) {
    AboveFixture f;
    f.melody = {Note{60, 0, 1, 0.8, std::nullopt}, Note{62, 1, 1, 0.8, std::nullopt}};
    // The lowest voice has two notes and the others three, so only two slots are complete; the
    // pass must stop there rather than index past the short voice.
    const std::vector<Voice> start = {voice_of({72, 72, 72}), voice_of({67, 67, 67}), voice_of({61, 61})};
    for (const char* side : {"below", "both"}) {
        f.side = side;
        std::vector<Voice> v = start;
        output_adapter_close_harmony_3v_above(v, 3, f.context());
        EXPECT_EQ(v, start) << side;
    }
    f.side = "above";
    f.style = "basic-triads";
    std::vector<Voice> other = start;
    output_adapter_close_harmony_3v_above(other, 3, f.context());
    EXPECT_EQ(other, start);
    f.style = "close-harmony";
    std::vector<Voice> two = start;
    output_adapter_close_harmony_3v_above(two, 2, f.context());
    EXPECT_EQ(two, start);

    std::vector<Voice> v = start;
    output_adapter_close_harmony_3v_above(v, 3, f.context());
    EXPECT_NE(v[2].notes[0].pitch, 61);
    EXPECT_EQ(v[0].notes[2].pitch, 72) << "the third slot is beyond the shortest voice";
    for (std::size_t i = 0; i < 2; ++i) {
        const double m = f.melody[i].pitch;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_GT(v[k].notes[i].pitch, m);
            if (k > 0) {
                EXPECT_LE(v[k].notes[i].pitch, v[k - 1].notes[i].pitch);
            }
        }
    }
}

TEST(Close3vAboveSmoothing, OctaveJumpOfTheBlockIsSmoothed) {
    AboveFixture f;
    for (int i = 0; i < 4; ++i) f.melody.push_back(Note{60, static_cast<double>(i), 1, 0.8, std::nullopt});
    // The second slot is the same stack an octave higher, with the same pitch classes as its
    // neighbours. What speaks against it is the transition cost, 1697.47 for this very move.
    std::vector<Voice> v = {voice_of({76, 88, 76, 76}), voice_of({72, 84, 72, 72}), voice_of({67, 79, 67, 67})};
    output_adapter_close_harmony_3v_above(v, 3, f.context());
    for (std::size_t i = 1; i < 4; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_LT(std::fabs(v[k].notes[i].pitch - v[k].notes[i - 1].pitch), 12.0) << i << " " << k;
}

// Turns one stack per slot into one voice per position. The first stack sets the number of voices,
// so the outer list must not be empty and later stacks need at least as many pitches.
std::vector<Voice> voices_of(const std::vector<List>& stacks) {
    std::vector<Voice> v(stacks.front().size());
    for (std::size_t i = 0; i < stacks.size(); ++i)
        for (std::size_t k = 0; k < v.size(); ++k)
            v[k].notes.push_back(Note{stacks[i][k], static_cast<double>(i), 1.0, 0.8, std::nullopt});
    return v;
}

List slot_of(const std::vector<Voice>& v, std::size_t i) { return slot_pitches(v, i); }

TEST(Close3vAboveStepPass, WorkedSlotGainAndGates) {
    EXPECT_DOUBLE_EQ(close_3v_above_step_cost({72, 67, 61}, {72, 67, 61}, 60, kC), 720.0);
    // Moving 61 up three semitones to 64 turns 720 into -1.2, a gain of 721.2. The result is below
    // zero, so a search must not take zero as the lowest possible cost.
    EXPECT_NEAR(close_3v_above_step_cost({72, 67, 64}, {72, 67, 61}, 60, kC), -1.2, 1e-9);
    EXPECT_DOUBLE_EQ(close_3v_above_step_cost({67, 67, 60}, {67, 67, 60}, 50, std::nullopt), 780.0);

    AboveFixture f;
    f.bounds.above_ceiling = 84;
    f.melody = {Note{60, 0, 1, 0.8, std::nullopt}, Note{90, 1, 1, 0.8, std::nullopt}};
    // The second slot's melody lies over the limit: no voice has a candidate there.
    std::vector<Voice> v = voices_of({{72, 67, 61}, {72, 67, 61}});
    close_3v_above_step_pass(v, 3, f.context());
    EXPECT_EQ(slot_of(v, 0), (List{72, 67, 64}));
    EXPECT_EQ(slot_of(v, 1), (List{72, 67, 61}));

    const std::vector<Voice> start = voices_of({{72, 67, 61}});
    std::vector<Voice> two = voices_of({{72, 67}});
    const std::vector<Voice> two_before = two;
    close_3v_above_step_pass(two, 2, f.context());
    EXPECT_EQ(two, two_before);
    f.side = "both";
    std::vector<Voice> both = start;
    close_3v_above_step_pass(both, 3, f.context());
    EXPECT_EQ(both, start);
    f.side = "above";
    std::vector<Voice> four = voices_of({{76, 72, 67, 61}});
    close_3v_above_step_pass(four, 4, f.context());
    EXPECT_EQ(slot_of(four, 0)[3], 64);
}

TEST(Close3vAboveStepPass, PruningKeepsTheExhaustiveAnswer) {
    // Six voices and messy lists: the cut search returns what a plain walk over every
    // descending voicing returns.
    const std::vector<List> lists = {{84, 83, 86, 79, 81}, {79, 80, 76, 78, 74}, {76, 75, 72, 74, 73},
                                     {72, 71, 69, 67, 70}, {67, 68, 66, 64, 65}, {64, 63, 62, 61, 60}};
    const List reference{84, 80, 75, 71, 66, 61};
    for (const Triad& triad : {kC, Triad{}}) {
        List best = reference;
        double best_cost = close_3v_above_step_cost(reference, reference, 59, triad);
        // The last two arguments are both input and output: the search starts from the reference
        // and its cost, and they stay as they are if no voicing beats it.
        close_3v_above_step_search(lists, reference, 59, triad, best, best_cost);

        List plain = reference, chosen(6);
        double plain_cost = close_3v_above_step_cost(reference, reference, 59, triad);
        const auto walk = [&](auto&& self, std::size_t k) -> void {
            if (k == 6) {
                const double c = close_3v_above_step_cost(chosen, reference, 59, triad);
                // A voicing replaces the best one only when it is cheaper by more than 0.000001.
                // Equal costs leave the first in list order, so the pruned search has to settle
                // ties the same way.
                if (plain_cost > c + 0.000001) plain = chosen, plain_cost = c;
                return;
            }
            for (double x : lists[k]) {
                if (k > 0 && !(x < chosen[k - 1])) continue;
                chosen[k] = x;
                self(self, k + 1);
            }
        };
        walk(walk, 0);
        EXPECT_EQ(best, plain);
        EXPECT_DOUBLE_EQ(best_cost, plain_cost);
    }
}

TEST(Close3vAboveMelodyNudge, WorkedSlots) {
    AboveFixture f;
    f.bounds.above_ceiling = 84;
    struct Case {
        const char* name;
        double melody;
        List before;
        List after;
    };
    // In the first slot 73 is thirteen over 60 and goes to 74, then the stack is written back from
    // the top down. In the last, 97 goes to 98, past the ceiling of 84 set above.
    const std::vector<Case> cases = {
        {"a ninth above moves up and the stack is sorted", 60, {67, 64, 73}, {74, 67, 64}},
        {"a tritone and a semitone above", 60, {72, 66, 61}, {72, 67, 63}},
        {"nothing rubs, the order is still rewritten", 55, {60, 64, 67}, {67, 64, 60}},
        {"a voice under the melody is never moved", 60, {67, 64, 59}, {67, 64, 59}},
        {"the limit is never below 100", 60, {97, 67, 64}, {98, 67, 64}},
    };
    for (const Case& c : cases) {
        f.melody = {Note{c.melody, 0, 1, 0.8, std::nullopt}};
        std::vector<Voice> v = voices_of({c.before});
        close_3v_above_melody_nudge_pass(v, 3, f.context());
        EXPECT_EQ(slot_of(v, 0), c.after) << c.name;
    }
    // Without melody notes the top voice rubs against itself minus one and steps up a tone.
    f.melody.clear();
    AdapterContext c = f.context();
    // With no melody pointer the pass measures from 72 - 1 = 71. The top voice is then a semitone
    // above and goes to 74, while 67 and 64 lie under 71 and stay.
    c.melody = nullptr;
    std::vector<Voice> v = voices_of({{72, 67, 64}});
    close_3v_above_melody_nudge_pass(v, 3, c);
    EXPECT_EQ(slot_of(v, 0), (List{74, 67, 64}));
}

TEST(Close3vAboveMissingThird, WorkedSlots) {
    AboveFixture f;
    f.bounds.above_ceiling = 84;
    struct Case {
        const char* name;
        double melody;
        List before;
        List after;
    };
    // The third to add is class 4. In 84, 78, 72 moving 78 to 76 costs 2 plus 6, since nothing
    // doubles it, while 72 is doubled by 84 and reaches 76 for 4. In 84, 80, 72 that choice would
    // leave 80 thirteen over the melody at 67, so 80 moves instead.
    const std::vector<Case> cases = {
        {"doubled classes cost nothing to give up", 67, {84, 79, 72}, {84, 76, 72}},
        {"melody on the third", 64, {84, 79, 72}, {84, 79, 72}},
        {"melody a semitone from the third", 65, {84, 79, 72}, {84, 79, 72}},
        {"an undoubled class costs 6 more", 67, {84, 78, 72}, {84, 78, 76}},
        {"a ninth from the melody is refused", 67, {84, 80, 72}, {84, 76, 72}},
    };
    for (const Case& c : cases) {
        f.melody = {Note{c.melody, 0, 1, 0.8, std::nullopt}};
        std::vector<Voice> v = voices_of({c.before});
        close_3v_above_missing_third_pass(v, 3, f.context());
        EXPECT_EQ(slot_of(v, 0), c.after) << c.name;
    }
    f.melody = {Note{67, 0, 1, 0.8, std::nullopt}};
    f.slots = {{0.0, "i", {}}};  // minor: the third is 3
    std::vector<Voice> minor = voices_of({{84, 79, 72}});
    close_3v_above_missing_third_pass(minor, 3, f.context());
    EXPECT_EQ(slot_of(minor, 0), (List{84, 79, 75}));
}

const List kCMajor{0, 2, 4, 5, 7, 9, 11};

TEST(Close3vAboveUnderMelody, CandidatesAndWorkedSlot) {
    EXPECT_EQ(close_3v_above_stack_candidates(0, 79, 86, std::nullopt, kCMajor, 40, 84),
              (List{79, 77, 81, 83, 74, 84, 76, 72, 71, 69, 67, 65, 62, 60, 55}));
    // Distance is not the only sort key. Without a chord 84, five from 79, comes before the nearer
    // 76; with the C chord it rises to second place, and 64, 52 and 48 join the list.
    EXPECT_EQ(close_3v_above_stack_candidates(0, 79, 86, kC, kCMajor, 40, 84),
              (List{79, 84, 77, 81, 76, 83, 74, 72, 71, 69, 67, 65, 64, 62, 60, 55, 52, 48}));

    AboveFixture f;
    f.bounds.above_ceiling = 84;
    f.slots = {{0.0, "IV", {}}};
    const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    struct Case {
        const char* name;
        double melody;
        List before;
        List after;
    };
    // The voices lie under a melody at 89, and 83 is a tritone from it, so the stack becomes 84,
    // 81, 77, the tones of IV. The melody must be strictly over the limit: at 84 even a voice at
    // 83 is left alone.
    const std::vector<Case> cases = {
        {"a tritone under a high melody", 89, {86, 83, 79}, {84, 81, 77}},
        {"a clean stack stays", 89, {84, 81, 77}, {84, 81, 77}},
        {"a melody at the limit is not examined", 84, {83, 80, 78}, {83, 80, 78}},
        {"order alone is no offence", 89, {79, 81, 77}, {79, 81, 77}},
    };
    for (const Case& c : cases) {
        f.melody = {Note{c.melody, 0, 1, 0.8, std::nullopt}};
        AdapterContext context = f.context();
        context.scale = &scale;
        std::vector<Voice> v = voices_of({c.before});
        close_3v_above_stack_pass(v, 3, context);
        EXPECT_EQ(slot_of(v, 0), c.after) << c.name;
    }
    EXPECT_DOUBLE_EQ(close_3v_above_stack_cost({86, 83, 79}, {86, 83, 79}, 89, kCMajor,
                                               std::array<double, 3>{5, 9, 0}),
                     1184.0);
    // No scale: the pass does nothing.
    f.melody = {Note{89, 0, 1, 0.8, std::nullopt}};
    std::vector<Voice> v = voices_of({{86, 83, 79}});
    close_3v_above_stack_pass(v, 3, f.context());
    EXPECT_EQ(slot_of(v, 0), (List{86, 83, 79}));
}

TEST(Close3vAboveMelodyClash, CandidatesAndWorkedSlots) {
    EXPECT_EQ(close_3v_above_clash_candidates(0, 72, 60, kCMajor, 40, 84),
              (List{72, 69, 67, 71, 74, 65, 76, 77, 79, 81, 84}));
    EXPECT_EQ(close_3v_above_clash_candidates(2, 65, 60, kCMajor, 40, 84),
              (List{65, 64, 67, 62, 69, 72, 74, 76, 77, 79}));
    // A melody over the limit leaves no room, and here the list comes back empty, with no fallback
    // to the current pitch as in the voicing candidates. A caller has to cope with that.
    EXPECT_TRUE(close_3v_above_clash_candidates(0, 92, 90, kCMajor, 40, 84).empty());
    EXPECT_DOUBLE_EQ(close_3v_above_clash_cost({72, 69, 65}, {72, 69, 65}, 60, std::nullopt, std::nullopt), 260.0);

    AboveFixture f;
    f.bounds.above_ceiling = 84;
    const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    struct Case {
        const char* name;
        double melody;
        List before;
        List after;
    };
    // A broken order is a fault for this pass, unlike the pass for high melodies above, which
    // keeps 79, 81, 77. In the tritone case 71 stands six over 65, and all three voices move.
    const std::vector<Case> cases = {
        {"no fault", 60, {72, 69, 65}, {72, 69, 65}},
        {"a tritone over the melody", 65, {79, 71, 69}, {81, 77, 72}},
        {"the upper pair a semitone apart", 60, {77, 76, 67}, {76, 72, 67}},
        {"the order broken", 60, {72, 65, 69}, {76, 72, 67}},
        {"voices under the melody are not tested", 60, {57, 55, 52}, {57, 55, 52}},
    };
    for (const Case& c : cases) {
        // A D after the worked note keeps it from being a final tonic.
        f.melody = {Note{c.melody, 0, 1, 0.8, std::nullopt}, Note{62, 1, 1, 0.8, std::nullopt}};
        AdapterContext context = f.context();
        context.scale = &scale;
        std::vector<Voice> v = voices_of({c.before});
        close_3v_above_melody_clash_pass(v, 3, context);
        EXPECT_EQ(slot_of(v, 0), c.after) << c.name;
    }
    // Over a final tonic under a chord on the tonic the stack keeps to that chord's tones.
    const std::vector<Case> endings = {
        {"a seventh over the final tonic", 64, {79, 74, 71}, {79, 76, 71}},
        {"the tonic chord's own stack stays", 64, {79, 76, 71}, {79, 76, 71}},
    };
    AboveFixture e_minor;
    e_minor.slots = {{0.0, "i", {}}};
    const std::vector<double> e_scale{4, 6, 7, 9, 11, 0, 2};
    for (const Case& c : endings) {
        // The second note is the last one and has the tonic's class: 64 modulo 12 is 4. The single
        // slot at time 0 still supplies the chord E, G, B there, so 74, a D, gives way to 76.
        e_minor.melody = {Note{66, 0, 1, 0.8, std::nullopt}, Note{c.melody, 1, 1, 0.8, std::nullopt}};
        AdapterContext context = e_minor.context();
        context.tonic = 4.0;
        context.scale = &e_scale;
        std::vector<Voice> v = voices_of({List{78, 74, 69}, c.before});
        close_3v_above_melody_clash_pass(v, 3, context);
        EXPECT_EQ(slot_of(v, 1), c.after) << c.name;
    }
    // Slots past the melody's last note are not visited.
    f.melody = {Note{60, 0, 1, 0.8, std::nullopt}};
    AdapterContext context = f.context();
    context.scale = &scale;
    std::vector<Voice> v = voices_of({{72, 69, 65}, {72, 65, 69}});
    close_3v_above_melody_clash_pass(v, 3, context);
    EXPECT_EQ(slot_of(v, 1), (List{72, 65, 69}));
}

// A minor: the voices hold G# in a close E major chord over the melody's E. Planned as V, the raised
// leading tone is the chord's own and stays; planned as v, it is foreign to key and chord alike.
TEST(Close3vAboveMelodyClash, KeepsThePlannedChordsTonesOutsideTheKey) {
    AboveFixture f;
    f.melody = {Note{64, 0, 1, 0.8, std::nullopt}};
    const std::vector<double> natural_minor{9, 11, 0, 2, 4, 5, 7};
    struct Case {
        const char* name;
        std::string numeral;
        bool keeps_leading_tone;
    };
    const std::vector<Case> cases = {
        {"planned V: the stack stays", "V", true},
        {"planned v: the G# is mended", "v", false},
    };
    for (const Case& c : cases) {
        // On tonic 9 both numerals have root 4; V has the classes 4, 8, 11 and v has 4, 7, 11.
        // Class 8 is not in the scale, so the chord alone decides whether the 68 may stay.
        f.slots = {{0.0, c.numeral, {}}};
        AdapterContext context = f.context();
        context.tonic = 9.0;
        context.scale = &natural_minor;
        std::vector<Voice> v = voices_of({{76, 71, 68}});
        close_3v_above_melody_clash_pass(v, 3, context);
        const List after = slot_of(v, 0);
        if (c.keeps_leading_tone) EXPECT_EQ(after, (List{76, 71, 68})) << c.name;
        else EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](double p) { return pitch_class(p) == 8.0; }))
            << c.name;
    }
}

}  // namespace

namespace {

using cantor::engine::testing::Draw;
using cantor::engine::testing::stack_slot_cases;
using cantor::engine::testing::StackSlotCase;
using cantor::engine::testing::drawn_stacks;
using cantor::engine::testing::parts_sum;

// Every fifth slot without a triad, every third one high, every other one in a key.
struct AboveSlot {
    Triad triad;
    ScaleSet scale;
    bool high;
};
// The periods 5 and 3 share no factor, so fifteen cases in a row give every mix: 0 is high without
// a chord, 5 has neither, 3 has both.
AboveSlot above_slot(const StackSlotCase& c, int n) {
    AboveSlot a;
    if (n % 5 != 0) a.triad = std::array<double, 3>{c.tones[0], c.tones[1], c.tones[2]};
    a.scale = c.scale;
    a.high = n % 3 == 0;
    return a;
}

TEST(Close3vAboveStackSearch, PartsSumToTheCost) {
    Draw d{13};
    int n = 0;
    for (const StackSlotCase& c : stack_slot_cases(200, StackShape::AllOver)) {
        const AboveSlot a = above_slot(c, n++);
        // The split holds only if no term is counted twice or left out, whatever the stack, hence
        // the comparison on drawn stacks. The tolerance allows for a different order of addition.
        const AboveParts parts(c.current, c.melody, a.high, a.triad, a.scale);
        for (const Stack& s : drawn_stacks(c, StackShape::AllOver, d))
            EXPECT_NEAR(parts_sum(parts, s), close_3v_above_voicing_cost(s, c.current, c.melody, a.high, a.triad, a.scale), 1e-9)
                << c.melody << " " << s[0] << " " << s[1] << " " << s[2];
    }
}

TEST(Close3vAboveStackSearch, BoundedSearchesMatchThePlainOnes) {
    int n = 0;
    for (const StackSlotCase& c : stack_slot_cases(400, StackShape::AllOver)) {
        const AboveSlot a = above_slot(c, n++);
        const double current = close_3v_above_voicing_cost(c.current, c.current, c.melody, a.high, a.triad, a.scale);
        Stack bounded = c.current, plain = c.current;
        double bounded_cost = current, plain_cost = current;
        // Each search updates its stack and cost in place, so both need their own copy of the same
        // start. The last argument is the only other difference: true prunes, false does not.
        close_3v_above_voicing_search(c.lists, c.current, c.melody, a.high, a.triad, a.scale, bounded, bounded_cost, true);
        close_3v_above_voicing_search(c.lists, c.current, c.melody, a.high, a.triad, a.scale, plain, plain_cost, false);
        EXPECT_EQ(bounded, plain) << c.melody;
        EXPECT_EQ(bounded_cost, plain_cost) << c.melody;
        // The index has already been advanced, so the first case has the limit 84 + 6 = 90; the
        // following ones get 96, 102, 84 and 90 again.
        const double limit = 84.0 + (n % 4) * 6.0;
        EXPECT_EQ(close_3v_above_ranked_stacks(c.lists, c.current, c.melody, a.high, a.triad, a.scale, limit, true),
                  close_3v_above_ranked_stacks(c.lists, c.current, c.melody, a.high, a.triad, a.scale, limit, false))
            << c.melody;
    }
}

// Greensleeves' half cadence in A minor: the melody's G# planned as V with the three voices above
// it. A stack of the key's tones around the G# (C-F, C-E) is heard as another chord; the pass rebuilds
// it of the dominant's tones, also where the stack is otherwise clean. A stack that holds V stays.
TEST(Close3vAboveMelodyClash, RaisedLeadingToneKeepsThePlannedDominant) {
    AboveFixture f;
    f.melody = {Note{69, 0, 1, 0.8, std::nullopt}, Note{68, 1, 1, 0.8, std::nullopt},
                Note{69, 2, 1, 0.8, std::nullopt}};
    f.slots = {{0.0, "i", {}}, {1.0, "V", {}}, {2.0, "i", {}}};
    const std::vector<double> natural_minor{9, 11, 0, 2, 4, 5, 7};
    const std::vector<double> dominant{4, 8, 11};
    struct Case {
        const char* name;
        List before;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"heard as F minor", {80, 77, 72}, false},
        {"heard as C augmented", {88, 84, 80}, false},
        {"out of order", {71, 76, 83}, false},
        {"the dominant itself", {83, 80, 76}, true},
    };
    for (const Case& c : cases) {
        AdapterContext context = f.context();
        context.tonic = 9.0;
        context.scale = &natural_minor;
        std::vector<Voice> v = voices_of({{84, 76, 72}, c.before, {84, 76, 72}});
        close_3v_above_melody_clash_pass(v, 3, context);
        const List after = slot_of(v, 1);
        if (c.kept) EXPECT_EQ(after, c.before) << c.name;
        // The melody's own 68 is part of what is heard, so it is judged together with the three
        // voices against root 4.
        const List sounding{68, after[0], after[1], after[2]};
        EXPECT_FALSE(heard_as_another_triad(sounding, 4.0, dominant)) << c.name;
        EXPECT_TRUE(after[0] > after[1] && after[1] > after[2] && after[2] > 68.0) << c.name;
        // The seventh, class 2, may appear next to 4, 8 and 11, so the rebuilt stack is not held
        // to the bare triad.
        const List dominant_seventh{4, 8, 11, 2};
        EXPECT_TRUE(std::all_of(after.begin(), after.end(),
                                [&](double p) { return contains_value(dominant_seventh, pitch_class(p)); }))
            << c.name;
        // The tonic's slots around it are left as they were.
        EXPECT_EQ(slot_of(v, 0), (List{84, 76, 72})) << c.name;
    }
}

}  // namespace

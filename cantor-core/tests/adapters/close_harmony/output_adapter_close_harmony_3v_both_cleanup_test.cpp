/*
 * Runs the three-voice cleanup for stacks split around the melody at three levels: the whole pass
 * on one slot, single terms of its cost and candidate list, and its search against a plain
 * reckoning. The pass rewrites pitches in place, so the gate checks build fresh voices for each
 * call and read the stack back afterwards. The search tests take varied slots from shared
 * generated cases; they demand that the split cost adds up to the full one and that both search
 * modes pick the same stack.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_3v_both_cleanup_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_both_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"
#include "support/stack_slot_cases.hpp"

using cantor::engine::testing::set_placement;
using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::close_both_cleanup;
using List = std::vector<double>;
const List kC{0, 4, 7};

// Gives each voice a single note at start 0, in line with the fixture's melody note. The stack is
// indexed without a check, so it must hold three pitches, voice 0 first.
std::vector<Voice> voices_of(const List& stack) {
    std::vector<Voice> v(3);
    for (std::size_t k = 0; k < 3; ++k) v[k].notes.push_back(Note{stack[k], 0.0, 1.0, 0.8, std::nullopt});
    return v;
}

List slot_of(const std::vector<Voice>& v) { return {v[0].notes[0].pitch, v[1].notes[0].pitch, v[2].notes[0].pitch}; }

// The defaults let the pass run on a melody note of 67; a test closes one gate by changing one
// field.
struct BothFixture {
    std::vector<Note> melody{Note{67, 0, 1, 0.8, std::nullopt}};
    std::vector<SlotRecord> slots{{0.0, "I", {}}};
    AdapterBounds bounds;
    std::string style = "close-harmony", side = "both", placement = "both";
    std::optional<double> above;
    BothFixture() {
        bounds.above_ceiling = 88;
        bounds.below_ceiling = 84;
    }
    // The context points at this fixture's melody and bounds, so the fixture must outlive every
    // use of the context.
    AdapterContext context() const {
        AdapterContext c;
        c.melody = &melody;
        c.records = slots;
        c.tonic = 0.0;
        set_style(c, style);
        set_side(c, side);
        set_placement(c, placement);
        c.above_voice_count = above;
        c.bounds = &bounds;
        c.lower = 28.0;
        c.params = CloseHarmony3vBothParams{.other_voice_floor = 40.0};
        return c;
    }
};

TEST(Close3vBothCleanup, RepairTestAndGates) {
    BothFixture f;
    std::vector<Voice> crowded = voices_of({72, 64, 60});  // lower pair a third apart in the close register
    output_adapter_close_harmony_3v_both_cleanup(crowded, 3, f.context());
    const List after = slot_of(crowded);
    EXPECT_NE(after, (List{72, 64, 60}));
    // One voice stays over the melody and two stay under it, in order; the next check wants the
    // lower pair more than the old 64 - 60 = 4 apart.
    EXPECT_TRUE(after[0] > 67 && 67 > after[1] && after[1] > after[2]);
    EXPECT_GT(after[1] - after[2], 4.0);

    std::vector<Voice> open = voices_of({72, 64, 48});
    output_adapter_close_harmony_3v_both_cleanup(open, 3, f.context());
    EXPECT_EQ(slot_of(open), (List{72, 64, 48}));

    // Uses the very stack that was repaired above, so an unchanged result means a gate stopped the
    // pass, not that there was nothing to mend. The fixture comes by value and lives through the
    // call.
    const auto unchanged = [&](BothFixture g, std::size_t count) {
        std::vector<Voice> v = voices_of({72, 64, 60});
        output_adapter_close_harmony_3v_both_cleanup(v, count, g.context());
        return slot_of(v) == List{72, 64, 60};
    };
    BothFixture g = f;
    g.side = "above";
    EXPECT_TRUE(unchanged(g, 3));
    g = f;
    g.placement = "below";
    EXPECT_TRUE(unchanged(g, 3));
    g = f;
    g.above = 2.0;
    EXPECT_TRUE(unchanged(g, 3));
    // Three voices are present, but the count passed in decides.
    EXPECT_TRUE(unchanged(f, 2));
    g = f;
    // An explicit count of 1 matches the single voice over 67, so the repair runs just as it does
    // with the count unset.
    g.above = 1.0;
    EXPECT_FALSE(unchanged(g, 3));
}

TEST(Close3vBothCleanup, CostTerms) {
    CleanupContext c;
    // Two voices on the same pitch (64) are ruled out by an infinite cost, as is a top voice on
    // the melody's own 67 below.
    EXPECT_EQ(close_3v_both_cleanup_cost({72, 64, 64}, {72, 64, 64}, 67, kC, 0.0, 0, c),
              std::numeric_limits<double>::infinity());
    EXPECT_EQ(close_3v_both_cleanup_cost({67, 64, 60}, {67, 64, 60}, 67, kC, 0.0, 0, c),
              std::numeric_limits<double>::infinity());
    const Voicing rooted{64, 55, 48};
    // Only the time varies in these calls, so subtracting cancels all the other terms. Times 2.0
    // and 4.0 cost the same, while 1.0 and 2.5 each add 16.
    const double on_beat = close_3v_both_cleanup_cost(rooted, rooted, 60, kC, 0.0, 4.0, c);
    for (double t : {1.0, 2.5}) EXPECT_DOUBLE_EQ(close_3v_both_cleanup_cost(rooted, rooted, 60, kC, 0.0, t, c) - on_beat, 16.0);
    EXPECT_DOUBLE_EQ(close_3v_both_cleanup_cost(rooted, rooted, 60, kC, 0.0, 2.0, c), on_beat);
    // The top voice a semitone over the melody.
    const double semitone = close_3v_both_cleanup_cost({61, 55, 48}, {61, 55, 48}, 60, {1, 5, 8}, std::nullopt, 1, c);
    // Each chord list holds its own top voice's class (61 gives 1, 64 gives 4). The middle 55
    // belongs to the second chord only, so the difference is not the semitone charge alone and
    // just a lower bound is checked.
    const double third = close_3v_both_cleanup_cost({64, 55, 48}, {64, 55, 48}, 60, {4, 7, 11}, std::nullopt, 1, c);
    EXPECT_GT(semitone - third, 2000.0);
    // Candidates: the current chord tone at an ideal distance heads the list.
    c.above_pitch_limit = c.general_pitch_limit = 96;
    EXPECT_EQ(close_3v_both_cleanup_candidates(0, 72, 67, kC, 0.0, c).front(), 72);
    // A limit of 60 lies under the melody at 67, leaving no room above it. The list then falls
    // back to the current pitch, even though 72 exceeds the limit, so it is not empty.
    c.above_pitch_limit = 60;
    EXPECT_EQ(close_3v_both_cleanup_candidates(0, 72, 67, kC, 0.0, c), List{72});
}

}  // namespace

namespace {

using cantor::engine::testing::Draw;
using cantor::engine::testing::stack_slot_cases;
using cantor::engine::testing::StackSlotCase;

CleanupContext drawn_cleanup_context(const StackSlotCase& c) {
    CleanupContext cx;
    cx.other_voice_floor = 40.0;
    cx.last_voice_floor = 28.0;
    cx.above_pitch_limit = 96.0;
    cx.general_pitch_limit = 84.0;
    cx.scale_set = c.scale;
    return cx;
}

TEST(Close3vBothCleanupSearch, PartsSumToTheCost) {
    Draw d{3};
    for (const StackSlotCase& c : stack_slot_cases(200)) {
        const CleanupContext cx = drawn_cleanup_context(c);
        // Built once per slot and reused for all 20 stacks: nothing in the parts may depend on the
        // stack except through the arguments of their methods.
        const CleanupParts parts(c.current, c.melody, c.tones, c.root, c.time, cx);
        for (int i = 0; i < 20; ++i) {
            // Braced initialisers are evaluated left to right, so the three draws keep a fixed
            // order and a failure can be repeated.
            const Voicing v{c.lists[0][d.below(int(c.lists[0].size()))], c.lists[1][d.below(int(c.lists[1].size()))],
                            c.lists[2][d.below(int(c.lists[2].size()))]};
            const double cost = close_3v_both_cleanup_cost(v, c.current, c.melody, c.tones, c.root, c.time, cx);
            // A forbidden stack costs infinity, and a difference from infinity cannot be held to a
            // tolerance.
            if (!std::isfinite(cost)) continue;
            const double sum = parts.voice(0, v[0]) + parts.voice(1, v[1]) + parts.voice(2, v[2]) +
                               parts.upper(v[0], v[1]) + parts.lower(v[1], v[2]) + parts.rest(v);
            EXPECT_NEAR(sum, cost, 1e-9) << c.melody << " " << v[0] << " " << v[1] << " " << v[2];
        }
    }
}

TEST(Close3vBothCleanupSearch, BoundedChoiceIsThePlainOne) {
    for (const StackSlotCase& c : stack_slot_cases(400)) {
        const CleanupContext cx = drawn_cleanup_context(c);
        // The calls differ only in the last flag. The comparison is exact, so a tie in cost must
        // also be settled the same way in both modes.
        EXPECT_EQ(close_3v_both_cleanup_choice(c.lists, c.current, c.melody, c.tones, c.root, c.time, cx, true),
                  close_3v_both_cleanup_choice(c.lists, c.current, c.melody, c.tones, c.root, c.time, cx, false))
            << c.melody;
    }
}

}  // namespace

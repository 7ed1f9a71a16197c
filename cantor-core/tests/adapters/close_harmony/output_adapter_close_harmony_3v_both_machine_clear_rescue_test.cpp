/*
 * Checks the rescue of a stack whose middle voice clashes with the melody, first through its
 * candidate filter and then through the whole pass. The filter edits a list in place; the pass
 * edits the voices, so each run starts from a newly built stack. Closed gates must hand that stack
 * back as it was.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_both_machine_clear_rescue.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

TEST(Close3vBothRescue, RetainKeepsOrderAndDuplicates) {
    List c{50, 61, 50, 30, 55, 54};
    retain_rescue_candidates(c, 60, 40, 84, List{0, 2, 4, 5, 7, 9, 11});
    // 61 lies over the melody, 30 under the floor of 40, and 54 (class 6) off the scale. Both 50s
    // survive in place: the filter neither sorts nor removes repeats.
    EXPECT_EQ(c, (List{50, 50, 55}));
    List open{59, 60, 39};
    retain_rescue_candidates(open, 60, 40, 84, std::nullopt);
    // Without a scale only the range counts: 60 equals the melody and goes, while 59 stays
    // although it is a semitone under it.
    EXPECT_EQ(open, (List{59}));
}

TEST(Close3vBothRescue, MiddleSemitoneUnderTheMelodyIsRevoiced) {
    const std::string style = "close-harmony", side = "both";
    const std::vector<Note> melody{Note{60, 0, 1, 0.8, std::nullopt}};
    const AdapterBounds bounds = build_adapter_bounds(1.0, 60.0, 60.0, side, style, 3.0);
    const OptionalPitchClassLists tones{List{0, 4, 7}};
    const List roots{0};
    AdapterContext c;
    set_style(c, style);
    set_side(c, side);
    c.melody = &melody;
    c.bounds = &bounds;
    c.above_voice_count = 1.0;
    c.pitch_classes_by_position = &tones;
    c.roots = &roots;
    const auto run = [&](const AdapterContext& context, std::size_t count) {
        std::vector<Voice> v(3);
        const List start{64, 59, 48};
        for (std::size_t k = 0; k < 3; ++k) v[k].notes.push_back(Note{start[k], 0, 1, 0.8, std::nullopt});
        output_adapter_close_harmony_3v_both_machine_clear_rescue(v, count, context);
        return List{v[0].notes[0].pitch, v[1].notes[0].pitch, v[2].notes[0].pitch};
    };
    const List after = run(c, 3);
    EXPECT_EQ(after[0], 64);
    EXPECT_NE(after[1], 59);
    EXPECT_TRUE(after[1] < 60 && after[2] < after[1]);
    // Folds the distance into one octave, so 47 (13 under) would count as a semitone just like 59.
    // Semitones, tritones and major sevenths are all refused.
    const double r = std::fmod(60 - after[1], 12.0);
    EXPECT_TRUE(r != 1 && r != 6 && r != 11) << after[1];

    AdapterContext gated = c;
    // The starting stack has one voice over the melody, so a count of 2 closes the gate.
    gated.above_voice_count = 2.0;
    EXPECT_EQ(run(gated, 3), (List{64, 59, 48}));
    EXPECT_EQ(run(c, 2), (List{64, 59, 48}));
    AdapterContext no_tones = c;
    no_tones.pitch_classes_by_position = nullptr;
    EXPECT_EQ(run(no_tones, 3), (List{64, 59, 48}));
}

}  // namespace

/*
 * Checks the repair of a single voice under the melody when it reaches the melody or comes too
 * close to it. The run helper builds the context and applies the whole pass, which picks a new
 * pitch or leaves the note; the cost test calls the scoring of one candidate directly, so its
 * terms can be checked one by one. The pass works only for one voice, side below and certain
 * styles.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/output_adapter_single_below_severe_cleanup.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

struct Call {
    std::string style = "smooth-pop-chords";
    std::string side = "below";
    double melody = 72;
    std::optional<std::vector<double>> scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
    std::vector<SlotToneRecord> tones;
    double floor = 36;
    double ceiling = 84;
};

std::vector<double> run(const Call& c, const std::vector<std::vector<double>>& lines) {
    auto voices = voices_at(lines);
    const std::vector<Note> melody{note(c.melody, 0)};
    AdapterContext ctx;
    ctx.tonic = 0;
    cantor::engine::testing::set_style(ctx, c.style);
    cantor::engine::testing::set_side(ctx, c.side);
    ctx.melody = &melody;
    // A null scale means no scale limit, so clearing the optional is different from giving an
    // empty list.
    ctx.scale = c.scale ? &*c.scale : nullptr;
    ctx.tones = c.tones;
    ctx.lower = c.floor;
    ctx.upper = c.ceiling;
    output_adapter_single_below_severe_cleanup(voices, voices.size(), ctx);
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes.at(0).pitch);
    return out;
}

TEST(SingleBelowSevereCleanup, RepairsNotesAtOrCloseUnderTheMelody) {
    Call plain;
    Call crowded;
    // With the melody at 50 and the floor at 50, the highest pitch under the melody, 49, is
    // already below the floor. No candidate is left and the note stays, even though 48 is itself
    // under the floor.
    crowded.melody = 50;
    crowded.floor = 50;
    Call far;
    far.melody = 50;
    far.floor = 40;
    // Class 4 has a single pitch between the floor of 40 and the melody at 50, which is 40 itself,
    // so the fallback has just one answer.
    far.scale = std::vector<double>{4};
    struct Case {
        std::string name;
        Call call;
        double pitch, expected;
    };
    const std::vector<Case> cases = {
        {"a third under stays", plain, 69, 69},
        {"on the melody: the best pitch under it", plain, 72, 69},
        {"a whole tone under with the floor over m - 1: stays", crowded, 48, 48},
        {"every raw candidate out of range: the in-scale fallback under the melody", far, 80, 40},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.call, {{c.pitch}})[0], c.expected) << c.name;
}

TEST(SingleBelowSevereCleanup, GatesLeaveTheVoicesUntouched) {
    Call two;
    // The first voice sits on the melody, which would be repaired to 69 if it were alone.
    EXPECT_EQ(run(two, {{72}, {60}}), (std::vector<double>{72, 60})) << "two voices";
    Call both;
    both.side = "both";
    EXPECT_EQ(run(both, {{72}}), (std::vector<double>{72}));
    Call close;
    close.style = "close-harmony";
    EXPECT_EQ(run(close, {{72}}), (std::vector<double>{72}));
}

TEST(SingleBelowSevereCleanup, CandidateCostTerms) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::optional<std::vector<double>> none;
    const std::optional<std::vector<double>> chord = std::vector<double>{9};
    struct Case {
        std::string name;
        double x;
        std::optional<double> previous;
        double expected;
    };
    // Lower is better, and infinity rules a candidate out. The chord tone at 69 costs 3.3 - 12 =
    // -8.7, while 70 comes to 4866.2, so a whole tone under wins only when nothing better is in
    // range. Coming from 57, the leap of 12 adds 6 + 24 + 180 + 120 = 330, and 69 then costs
    // 321.3.
    const std::vector<Case> cases = {
        {"a chord tone a third under", 69, std::nullopt, 1.1 * 3 - 12},
        {"a whole tone under, off the chord", 70, std::nullopt, 18 + 1.1 * 2 + 46 + 2200 + 2600},
        {"at the melody", 72, std::nullopt, inf},
        {"under the floor", 39, std::nullopt, inf},
        {"an octave leap from the previous note", 69, 57.0, 1.1 * 3 - 12 + 0.5 * 12 + 24 + 180 + 120},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(severe_cleanup_candidate_cost(40, 84, none, c.x, 72, 72, chord, c.previous, std::nullopt),
                         c.expected)
            << c.name;
    }
    EXPECT_DOUBLE_EQ(severe_cleanup_candidate_cost(40, 84, none, 69, 72, 72, none, std::nullopt, std::nullopt),
                     1.1 * 3 - 12)
        << "no chord counts as a chord tone";
}

TEST(SingleBelowSevereCleanup, ATonesOnlySlotGivesTheChordSet) {
    Call c;
    // With the scale cleared, 70 and 71 are held back only by the slot's tones, classes 2, 6 and
    // 9.
    c.scale.reset();
    c.melody = 74;
    c.tones = {{"N.C.", {2, 6, 9}, 0}};
    // 71 and 70 fit the interval best but are off the chord; 69, a fourth under, is a chord tone.
    EXPECT_EQ(run(c, {{74}})[0], 69);
}

}  // namespace

/*
 * Checks the family that sets a single voice in thirds under the melody. Tests describe a request
 * in a BelowRun, usually through melody_of, and its run method builds the context, calls the
 * adapter on a copy of the voices and returns that copy. The leap cost behind the choice of notes
 * is also tested directly.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/output_adapter_interval_single_below_family.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

// The defaults describe a request the family accepts once a melody is set, so a test changes only
// what it is about. run is const and works on its own copy of the voices, so one object can be run
// repeatedly.
struct BelowRun {
    std::string style = "simple-harmony-3rds";
    std::string side = "below";
    std::vector<Note> melody;
    std::vector<double> scale;
    AdapterBounds bounds;

    std::vector<Voice> run(std::vector<Voice> voices, std::size_t count) const {
        AdapterContext c;
        cantor::engine::testing::set_style(c, style);
        cantor::engine::testing::set_side(c, side);
        c.melody = &melody;
        // An empty list means no scale: the context keeps its own default instead of a pointer to
        // an empty list.
        if (!scale.empty()) c.scale = &scale;
        c.bounds = &bounds;
        c.lower = 28.0;
        c.params = IntervalSingleBelowParams{.crossing_floor = 40.0};
        output_adapter_interval_single_below_family(voices, count, c);
        return voices;
    }
};

List pitches(const Voice& v) {
    List out;
    for (const Note& n : v.notes) out.push_back(n.pitch);
    return out;
}

BelowRun melody_of(const List& line) {
    BelowRun r;
    // Notes start on beats 0, 1, 2 and so on, in step with the voices under test. The context's
    // melody pointer is taken later, inside run, so returning this object by value leaves nothing
    // dangling.
    for (std::size_t i = 0; i < line.size(); ++i) r.melody.push_back(note(line[i], static_cast<double>(i)));
    return r;
}

TEST(IntervalSingleBelowFamily, GuardsLeaveTheVoicesAlone) {
    // Each note is a semitone under its melody note, not a third, so the family would have reason
    // to move it if a guard let the request through.
    const std::vector<Voice> semitones = voices_at({{71, 73, 75}});
    struct Case {
        const char* name;
        const char* style;
        const char* side;
        std::size_t count;
        bool empty_melody;
    };
    const Case cases[] = {
        {"sixths", "simple-harmony-6ths", "below", 1, false},
        {"octaves and fifths", "simple-harmony-octaves-fifths", "below", 1, false},
        {"above", "simple-harmony-3rds", "above", 1, false},
        {"both", "simple-harmony-3rds", "both", 1, false},
        {"two voices", "simple-harmony-3rds", "below", 2, false},
        {"no melody", "simple-harmony-3rds", "below", 1, true},
    };
    for (const Case& c : cases) {
        BelowRun r = melody_of(c.empty_melody ? List{} : List{72, 74, 76});
        r.style = c.style;
        r.side = c.side;
        EXPECT_EQ(r.run(semitones, c.count), semitones) << c.name;
    }
}

TEST(IntervalSingleBelowFamily, SemitonesUnderTheMelodyBecomeThirdsInTheScale) {
    BelowRun r = melody_of({72, 74, 76});
    r.scale = {0, 2, 4, 5, 7, 9, 11};
    const std::vector<Voice> out = r.run(voices_at({{71, 73, 75}}), 1);
    // The only in-scale thirds under C, D and E.
    EXPECT_EQ(pitches(out[0]), (List{69, 71, 72}));
    // Only pitches change.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(out[0].notes[i].start, static_cast<double>(i));
}

TEST(IntervalSingleBelowFamily, KeptThirdsStayAndAKeptSixthIsRepairedToAThird) {
    BelowRun r = melody_of({72, 74, 76});
    // A major and a minor third are kept; the major sixth under 76 is kept by the sequence choice
    // but the third repair pulls it to the nearest third under the melody.
    const std::vector<Voice> out = r.run(voices_at({{68, 71, 67}}), 1);
    EXPECT_EQ(pitches(out[0]), (List{68, 71, 72}));
}

TEST(IntervalSingleBelowFamily, RepeatedRunsGiveTheSameVoice) {
    BelowRun r = melody_of({60, 67, 64, 72, 71, 62, 60});
    // The input breaks the rule in several ways: 61, 70 and 64 are over the melody, 71 and 59 a
    // semitone under it, and 40 is 31 below.
    const std::vector<Voice> in = voices_at({{61, 70, 50, 71, 40, 64, 59}});
    const std::vector<Voice> a = r.run(in, 1);
    EXPECT_EQ(a, r.run(in, 1));
    for (std::size_t i = 0; i < a[0].notes.size(); ++i) {
        const double y = r.melody[i].pitch;
        EXPECT_LT(a[0].notes[i].pitch, y) << "note " << i << " stays under the melody";
    }
}

TEST(IntervalSingleBelowFamily, LeapCostSteps) {
    // Each semitone costs 0.7. From 10 up, 170 is added plus 22 for each semitone past 9; from 12
    // up it is 950 plus 82 for each semitone past 11, so 24 pays 82 thirteen times.
    const std::vector<std::pair<double, double>> cases = {{9, 6.3}, {10, 7 + 170 + 22}, {11, 7.7 + 170 + 44},
                                                          {12, 8.4 + 950 + 82}, {24, 16.8 + 950 + 82 * 13}};
    for (const auto& [d, cost] : cases) {
        EXPECT_NEAR(below_family_leap_cost(60, 60 + d), cost, 1e-9) << d;
        EXPECT_NEAR(below_family_leap_cost(60 + d, 60), cost, 1e-9) << "symmetric " << d;
    }
}

}  // namespace

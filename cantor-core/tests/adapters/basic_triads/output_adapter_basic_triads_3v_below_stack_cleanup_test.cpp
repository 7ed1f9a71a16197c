#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"
#include "engine/adapters/basic_triads/three_voice_below_stack.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::three_voice_below_stack;
using List = std::vector<double>;

const List kC{0, 4, 7};

TEST(BasicTriadsBelowStackCandidates, FloorsCeilingsAndFallback) {
    const StackWindow w;  // the chain's floors 36 and 40, ceilings 84
    struct Case {
        double m;
        double floors[3];
    };
    for (const Case& c : std::vector<Case>{{52, {38, 35, 27}}, {53, {40, 36, 29}}, {45, {36, 29, 24}}, {70, {40, 40, 40}}})
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(below_stack_voice_floor(k, c.m, w), c.floors[k]) << c.m << " " << k;
    EXPECT_EQ(below_stack_voice_ceiling(0, 70, w), 84);
    EXPECT_EQ(below_stack_voice_ceiling(0, 100, w), 96);
    EXPECT_EQ(below_stack_voice_ceiling(1, 100, w), 91);

    // Candidates: below the melody, inside the window, at most 18, the present pitch first when it
    // fits best; [x] when nothing passes (a NaN ceiling, or every class outside the scale).
    const List got = below_stack_voice_candidates(0, 67, 72, kC, std::nullopt, w);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), 67);
    EXPECT_LE(got.size(), 18u);
    for (double p : got) {
        EXPECT_LT(p, 72);
        EXPECT_GE(p, 40);
    }
    StackWindow no_ceiling = w;
    no_ceiling.below_ceiling = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(below_stack_voice_candidates(1, 75, 72, kC, std::nullopt, no_ceiling), List{75});
    EXPECT_EQ(below_stack_voice_candidates(2, 50, 72, kC, List{0.5}, w), List{50});
}

TEST(BasicTriadsBelowStackCost, Terms) {
    const StackChord chord{&kC, 0.0, 7.0};
    const auto cost = [&](const Stack& s, double m) { return below_stack_cost(std::nullopt, s, s, m, chord); };
    // A unison pair: 1500 + 900 on top of everything else the doubled class brings.
    const double unison = cost({67, 64, 64}, 72);
    const double apart = cost({67, 64, 52}, 72);
    EXPECT_GT(unison - apart, 2400 - 1);
    // The bass on the root is favoured by 46 under a melody at 55 or lower, by 28 above; on the
    // fifth by 28 and 16. Compare against the same stacks scored on a chord without root or fifth.
    const StackChord bare{&kC, std::nullopt, std::nullopt};
    struct Case {
        Stack s;
        double m;
        double bonus;
    };
    for (const Case& c : std::vector<Case>{{{52, 47, 36}, 55, -46}, {{67, 64, 48}, 72, -28},
                                           {{52, 48, 43}, 55, -28}, {{67, 64, 55}, 72, -16}}) {
        const List voices(c.s.begin(), c.s.end());
        const auto stack = [&](const StackChord& k) {
            return score_three_voice_stack({k.root, k.fifth, &voices, &kC, &voices, c.m, false}).value_or(0.0);
        };
        const double with = below_stack_cost(std::nullopt, c.s, c.s, c.m, chord) - stack(chord);
        const double without = below_stack_cost(std::nullopt, c.s, c.s, c.m, bare) - stack(bare);
        EXPECT_DOUBLE_EQ(with - without, c.bonus - (c.m <= 52 ? 42 : 0)) << c.s[2];
    }
}

struct Fixture {
    std::vector<Note> melody;
    AdapterBounds bounds;
    AdapterContext context;

    explicit Fixture(const List& pitches) {
        for (std::size_t i = 0; i < pitches.size(); ++i)
            melody.push_back(Note{pitches[i], double(i), 1.0, 0.8, std::nullopt});
        context.melody = &melody;
        context.tonic = 0.0;
        context.bounds = &bounds;
        context.records = std::vector<SlotRecord>{{0.0, "I", {}}};
        context.params = BasicTriads3vBelowStackParams{.bass_floor = 36.0, .upper_floor = 40.0};
    }

    std::vector<List> run(const std::vector<List>& lines, std::size_t count = 3) {
        std::vector<Voice> voices = cantor::engine::testing::voices_at(lines);
        output_adapter_basic_triads_3v_below_stack_cleanup(voices, count, context);
        std::vector<List> out;
        for (const Voice& v : voices) {
            List p;
            for (const Note& n : v.notes) p.push_back(n.pitch);
            out.push_back(p);
        }
        return out;
    }
};

TEST(BasicTriadsBelowStackCleanup, SoundStaysForcedIsRepaired) {
    const List scale{0, 2, 4, 5, 7, 9, 11};
    {   // Sound: 72, 67, 60 under 76 in C major.
        Fixture f({76});
        f.context.scale = &scale;
        const std::vector<List> sound{{72}, {67}, {60}};
        EXPECT_EQ(f.run(sound), sound);
        // Two or four voices: nothing changes.
        EXPECT_EQ(f.run(sound, 2), sound);
    }
    {   // The bottom voice on 64 doubles the melody's class in a complete chord: forced.
        Fixture f({76});
        f.context.scale = &scale;
        EXPECT_NE(f.run({{72}, {67}, {64}}), (std::vector<List>{{72}, {67}, {64}}));
    }
    {   // Crossed and on the melody, over three slots; a melody shorter than the voices; the later
        // notes of a longer voice stay. Every written stack descends strictly under the melody.
        Fixture f({72, 74});
        const auto out = f.run({{60, 74, 61}, {67, 62, 70}, {72, 50, 55, 99}});
        const List m{72, 74, 74};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_GT(m[i], out[0][i]) << i;
            EXPECT_GT(out[0][i], out[1][i]) << i;
            EXPECT_GT(out[1][i], out[2][i]) << i;
        }
        EXPECT_EQ(out[2][3], 99);
    }
    {   // No chord plan: left alone even when forced.
        Fixture f({72});
        f.context.records = std::vector<SlotRecord>{};
        EXPECT_EQ(f.run({{60}, {67}, {72}}), (std::vector<List>{{60}, {67}, {72}}));
    }
}

}  // namespace

/*
 * Checks how a melody is cut into the events of a second rhythm, and how the factors that stretch
 * those events are derived from onset density. The two functions are tested apart: the event table
 * passes its factors by hand, so a change in the density formula cannot disturb it. Small builders
 * supply melodies whose onsets, lengths and pitch steps make the expected events easy to work out.
 * Events are compared exactly, which works because nearly all the times are binary fractions.
 */
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counterpoint/counterpoint_complementary_rhythm.hpp"
#include "engine/base/engine_error.hpp"

namespace cantor::engine {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// CounterEvent rather than in the anonymous one below. It only affects how failed comparisons
// read.
void PrintTo(const CounterEvent& e, std::ostream* os) { *os << "(" << e.start << ", " << e.duration << ")"; }
}  // namespace cantor::engine

namespace {

using namespace cantor::engine;

const double kNan = std::numeric_limits<double>::quiet_NaN();

Note tone(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

// Notes of one pitch and length at the given onsets.
std::vector<Note> even(const std::vector<double>& onsets, double duration, double pitch = 60) {
    std::vector<Note> out;
    for (double t : onsets) out.push_back(tone(pitch, t, duration));
    return out;
}

std::vector<Note> eighths() { return even({0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 0.5); }

// Steps of 3 semitones make the pitch limit bite quickly: three notes in a row span 6 semitones,
// four span 9.
std::vector<Note> rising_sixteenths() {
    std::vector<Note> out;
    for (int k = 0; k < 16; ++k) out.push_back(tone(60 + 3 * k, 0.25 * k, 0.25));
    return out;
}

TEST(CounterpointComplementaryRhythm, Events) {
    // One span of four beats with a factor of 1 leaves the event lengths unstretched, so rows
    // using both show the bare pattern.
    const std::vector<PhraseSpan> bar{{0, 4}};
    const std::vector<double> one{1};
    struct Case {
        const char* name;
        std::vector<Note> melody;
        std::vector<PhraseSpan> spans;
        std::vector<double> factors;
        std::vector<CounterEvent> expected;
    };
    // In the rising row the event at 0.5 takes in 66, 69 and 72 and stops at 1.25, because 75
    // would widen it to 9 semitones. In the held row the event at 0.5 has absorbed the onset at
    // 0.75, whose note rings until 3; running on to 3 would last 2.5 beats, so it ends at 0.75
    // instead. The row with spans {0, 2} and {2, 4} but one factor stretches the event at 1, then
    // reads 1 at beat 3 and falls back to half-beat events. A melody without usable length still
    // yields a positive duration, 1e-9.
    const std::vector<Case> cases = {
        {"eighths follow the length pattern", eighths(), bar, one,
         {{0, 0.5}, {0.5, 1.0}, {1.5, 1.0}, {2.5, 0.5}, {3.0, 0.5}, {3.5, 0.5}}},
        {"an event never spans more than 8 semitones", rising_sixteenths(), bar, one,
         {{0, 0.5}, {0.5, 0.75}, {1.25, 0.75}, {2, 0.5}, {2.5, 0.5}, {3, 0.75}, {3.75, 0.25}}},
        {"a dense phrase stretches the events", eighths(), bar, {1.6}, {{0, 1}, {1, 2}, {3, 1}}},
        {"no span holds the onset: the last factor", eighths(), {{0, 2}}, {1.6}, {{0, 1}, {1, 2}, {3, 1}}},
        {"a span without a factor reads 1", eighths(), {{0, 2}, {2, 4}}, {1.6},
         {{0, 1}, {1, 2}, {3, 0.5}, {3.5, 0.5}}},
        {"no spans at all read 1", eighths(), {}, {},
         {{0, 0.5}, {0.5, 1.0}, {1.5, 1.0}, {2.5, 0.5}, {3.0, 0.5}, {3.5, 0.5}}},
        {"melody order does not matter", even({3.5, 3, 2.5, 2, 1.5, 1, 0.5, 0}, 0.5), bar, one,
         {{0, 0.5}, {0.5, 1.0}, {1.5, 1.0}, {2.5, 0.5}, {3.0, 0.5}, {3.5, 0.5}}},
        {"one note lasts to its end", {tone(60, 1, 3)}, bar, one, {{1, 3}}},
        {"shared onsets give one event", {tone(60, 0, 1), tone(64, 0, 1), tone(67, 1, 1)}, bar, one,
         {{0, 1}, {1, 1}}},
        // The 12-semitone pair stops the first attempt at a zero-length event; the pattern still moves
        // on, so the next attempt targets 1.5 beats and holds over the 0.75 onset.
        {"a zero-length attempt advances the pattern",
         {tone(60, 0, 0.5), tone(72, 0, 0.5), tone(70, 0.75, 0.5), tone(70, 1.5, 0.5)}, bar, one,
         {{0, 1.5}, {1.5, 0.5}}},
        {"a held event stops at its last absorbed onset rather than pass 2 beats",
         {tone(60, 0, 0.25), tone(60, 0.25, 0.25), tone(60, 0.5, 0.25), tone(60, 0.75, 2.25), tone(60, 3, 1),
          tone(60, 4, 1)},
         {{0, 8}}, one, {{0, 0.5}, {0.5, 0.25}, {0.75, 2.25}, {3, 1}, {4, 1}}},
        {"reaching the last note runs to the end", {tone(60, 0, 1), tone(60, 1, 0.25), tone(60, 1.25, 4)}, {{0, 8}},
         one, {{0, 1}, {1, 4.25}}},
        {"a zero-length melody still gives one event", {tone(60, 2, 0)}, bar, one, {{2, 1e-9}}},
        {"a duration that is not a number is ignored", {tone(60, 2, kNan)}, bar, one, {{2, 1e-9}}},
        {"no melody", {}, bar, one, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(complementary_rhythm(c.melody, c.spans, c.factors), c.expected) << c.name;

    // An onset that is not a number cannot be put in order, so it raises an error, unlike such a
    // duration, which the table above shows being ignored.
    EXPECT_THROW(complementary_rhythm(std::vector<Note>{tone(60, 0, 1), tone(62, kNan, 1)}, bar, one),
                 EngineInvariantError);
}

TEST(CounterpointComplementaryRhythm, DensityFactors) {
    // Eight onsets in the first span, one in the second (just inside its 1e-6 lead), none in the third.
    std::vector<Note> melody = eighths();
    // The onset at 3.9999995 must count for the span starting at 4. If it did not, that span would
    // be empty and give 0.7 instead of about 0.722.
    melody.push_back(tone(60, 4 - 5e-7, 1));
    // Nine onsets over 16 beats give an overall density of 0.5625. The first span has 8 / 4 = 2,
    // and 1 + 0.5 * (2 / 0.5625 - 1) is about 2.28, hence the cap at 1.6. With no onsets the same
    // formula gives 0.5, which is raised to 0.7.
    const std::vector<double> got = phrase_density_factors(std::vector<PhraseSpan>{{0, 4}, {4, 8}, {8, 16}}, melody);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], 1.6);  // capped
    EXPECT_NEAR(got[1], 1 + 0.5 * ((1.0 / 4) / (9.0 / 16) - 1), 1e-12);
    EXPECT_EQ(got[2], 0.7);  // no onsets

    // A lone span has exactly the overall density, so its ratio and its factor are both 1.
    EXPECT_EQ(phrase_density_factors(std::vector<PhraseSpan>{{0, 4}}, eighths()), (std::vector<double>{1}));
    // Without onsets the overall density is 0 as well, and the result must still be the lower
    // limit rather than 0 / 0.
    EXPECT_EQ(phrase_density_factors(std::vector<PhraseSpan>{{0, 4}}, {}), (std::vector<double>{0.7}));
    EXPECT_EQ(phrase_density_factors(std::vector<PhraseSpan>{{0, 0}}, eighths()), (std::vector<double>{0.7}));  // empty span, no division by 0
    EXPECT_TRUE(phrase_density_factors({}, eighths()).empty());
}

}  // namespace

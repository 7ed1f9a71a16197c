#include "engine/adapters/cross_style/output_adapter_chord_tone_coverage.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/sounding_grid.hpp"
#include "support/voice_fixtures.hpp"

namespace cantor::engine {
namespace {

using testing::note;
using testing::voices_at;

ChordToneCoverageContext context(std::vector<std::vector<double>> chords, std::vector<double> melody) {
    ChordToneCoverageContext c;
    c.chordPitchClassesByPosition = std::move(chords);
    for (std::size_t i = 0; i < melody.size(); ++i) c.melody.push_back(note(melody[i], static_cast<double>(i)));
    c.enabled = true;
    return c;
}

void expect_lines(const std::vector<Voice>& voices, const std::vector<std::vector<double>>& expected,
                  const char* name) {
    for (std::size_t v = 0; v < voices.size(); ++v)
        for (std::size_t i = 0; i < voices[v].notes.size(); ++i)
            EXPECT_EQ(voices[v].notes[i].pitch, expected[v][i]) << name << " voice " << v << " note " << i;
}

TEST(ChordToneCoverage, MovesOneDoublingVoiceToTheMissingTone) {
    struct Case { const char* name; std::vector<std::vector<double>> lines; std::vector<double> melody;
                  std::vector<std::vector<double>> expected; };
    const std::vector<Case> cases{
        {"complete triad stays", {{64}, {55}}, {72}, {{64}, {55}}},
        // G missing; voice 1 doubles C: 31, 43, 55 fit between the floor and 64; 55 is nearest 60.
        {"nearest placement below the neighbour", {{64}, {60}}, {72}, {{64}, {55}}},
        // previous pitch 45 pulls the choice down to 43
        {"previous pitch decides", {{64, 64}, {45, 60}}, {71, 72}, {{64, 64}, {45, 43}}},
        // above the melody: E at 88 (4 away) beats G at 79 (5 away)
        {"keeps its side of the melody", {{84}}, {72}, {{88}}},
    };
    for (const Case& c : cases) {
        auto voices = voices_at(c.lines);
        auto ctx = context(std::vector<std::vector<double>>(c.melody.size(), {0, 4, 7}), c.melody);
        output_adapter_chord_tone_coverage(voices, ctx);
        expect_lines(voices, c.expected, c.name);
    }
}

TEST(ChordToneCoverage, RootWeightsFavourTheThird) {
    // E and G both missing; with the root known the third (weight 100) beats the fifth (10).
    auto voices = voices_at({{60}});
    auto ctx = context({{0, 4, 7}}, {72});
    ctx.roots = std::vector<std::optional<double>>{0.0};
    output_adapter_chord_tone_coverage(voices, ctx);
    EXPECT_EQ(voices[0].notes[0].pitch, 64);
    // Without roots both weigh 25: E at 64 (4 away) beats G at 55 (5 away).
    auto plain = voices_at({{60}});
    ctx.roots.reset();
    output_adapter_chord_tone_coverage(plain, ctx);
    EXPECT_EQ(plain[0].notes[0].pitch, 64);
}

TEST(ChordToneCoverage, OffOrEmptyChangesNothing) {
    auto voices = voices_at({{64}, {60}});
    auto ctx = context({{0, 4, 7}}, {72});
    ctx.enabled = false;
    EXPECT_EQ(output_adapter_chord_tone_coverage(voices, ctx), 0u);
    ctx.enabled = true;
    ctx.chordPitchClassesByPosition = {{}};
    EXPECT_EQ(output_adapter_chord_tone_coverage(voices, ctx), 0u);
    EXPECT_EQ(voices, voices_at({{64}, {60}}));
}

TEST(ChordToneCoverage, HelperLists) {
    EXPECT_EQ(missing_chord_pitches({0, 4, 7}, {72, 64}), (std::vector<double>{7}));
    EXPECT_EQ(doubled_voice_indices({64.0, std::nullopt, 60.0}, {72, 64, 60}), (std::vector<std::size_t>{2}));
}

TEST(ChordToneCoverage, AnUnboundedCeilingWalksNothing) {
    // An infinite ceiling used to walk the octaves forever; now no placement is tried.
    auto voices = voices_at({{64}, {60}});
    auto ctx = context({{0, 4, 7}}, {72});
    ctx.ceiling = std::numeric_limits<double>::infinity();
    output_adapter_chord_tone_coverage(voices, ctx);
    EXPECT_EQ(voices[1].notes[0].pitch, 60);
}

// F major to G minor over a melody stepping F4 to G4, the lower voice doubling the G: its only fill, D5, moves
// in fifths with the melody from C5. Where the style forbids parallels the chord before sounds its C an octave
// up, over the A (A5, C6), and the fill is made from there; where the style allows them the fill is made as
// it stands.
TEST(ChordToneCoverage, AFillThatMakesAParallelVoicesTheChordBeforeAgain) {
    struct Case { const char* name; bool no_new_parallels; std::vector<std::vector<double>> expected; };
    const std::vector<Case> cases{
        {"forbidden: the chord before takes its C an octave up", true, {{81, 74}, {84, 82}}},
        {"allowed: the fill as it stands", false, {{72, 74}, {81, 82}}},
    };
    for (const Case& c : cases) {
        auto voices = voices_at({{72, 79}, {81, 82}});
        auto ctx = context({{5, 9, 0}, {7, 10, 2}}, {65, 67});
        ctx.no_new_parallels = c.no_new_parallels;
        EXPECT_EQ(output_adapter_chord_tone_coverage(voices, ctx), 1u) << c.name;
        expect_lines(voices, c.expected, c.name);
        if (c.no_new_parallels) EXPECT_TRUE(parallel_perfects_in(sounding_grid(ctx.melody, voices)).empty()) << c.name;
    }
}

// B minor to A major to D major over a melody B4, A4, D5, the voices doubling the C# in the A chord. Its E
// as E5 moves in fifths with the melody from F#5; as E6 it leaves the C#5 under it more than an octave away.
// Where the style forbids parallels the C# sounds an octave up, under the E6; where it allows them E5 is
// the fill.
TEST(ChordToneCoverage, AFillThatOpensAGapOverAnOctaveTakesTheOtherVoiceNearer) {
    struct Case { const char* name; bool no_new_parallels; std::vector<std::vector<double>> expected; };
    const std::vector<Case> cases{
        {"forbidden: the C# an octave up under the E6", true, {{78, 85, 81}, {86, 88, 90}}},
        {"allowed: E5 as it stands", false, {{78, 76, 81}, {86, 85, 90}}},
    };
    for (const Case& c : cases) {
        auto voices = voices_at({{78, 73, 81}, {86, 85, 90}});
        auto ctx = context({{11, 2, 6}, {9, 1, 4}, {2, 6, 9}}, {71, 69, 74});
        ctx.no_new_parallels = c.no_new_parallels;
        EXPECT_EQ(output_adapter_chord_tone_coverage(voices, ctx), 1u) << c.name;
        expect_lines(voices, c.expected, c.name);
        if (c.no_new_parallels) EXPECT_TRUE(parallel_perfects_in(sounding_grid(ctx.melody, voices)).empty()) << c.name;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_LE(std::fabs(voices[1].notes[i].pitch - voices[0].notes[i].pitch), 12.0) << c.name << " note " << i;
    }
}

}  // namespace
}  // namespace cantor::engine

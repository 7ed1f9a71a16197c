/*
 * Checks the pass that repairs the lowest voice at the first and last melody notes when its pitch
 * does not suit the root. It tries to lift the bass by octaves, then to exchange pitch classes
 * with another voice, and afterwards restores the order of the voices. The return value counts the
 * changed positions. The order restore is also tested on its own, with missing and NaN entries.
 */
#include "engine/adapters/bass/output_adapter_structural_bass.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/base/engine_error.hpp"
#include "support/voice_fixtures.hpp"

namespace cantor::engine {
namespace {

using testing::note;
using testing::voices_at;

// Roots run parallel to the melody, one entry for each note, and an empty optional stands for a
// position with no known root.
StructuralBassContext context(std::vector<double> melody, std::vector<std::optional<double>> roots) {
    StructuralBassContext c;
    for (std::size_t i = 0; i < melody.size(); ++i) c.melody.push_back(note(melody[i], static_cast<double>(i)));
    c.roots = std::move(roots);
    c.enabled = true;
    return c;
}

// Each voice must have a note at p, since nothing here checks the length.
std::vector<double> pitches_at(const std::vector<Voice>& voices, std::size_t p) {
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes[p].pitch);
    return out;
}

TEST(StructuralBass, ReplacesAnUnsoundOuterBass) {
    struct Case { const char* name; std::vector<std::vector<double>> lines; std::vector<double> melody;
                  std::vector<std::optional<double>> roots; std::vector<double> expected_last; unsigned changed; };
    const std::vector<Case> cases{
        // G2 lifts to G3; after the order restore C3, E3, G3 from low to high.
        {"fifth in the bass is lifted", {{43}, {48}, {52}}, {72}, {0.0}, {48, 52, 55}, 1},
        {"root bass stays", {{48}, {55}, {64}}, {72}, {0.0}, {48, 55, 64}, 0},
        {"minor third bass stays", {{51}, {55}}, {72}, {0.0}, {51, 55}, 0},
        {"melody is the bass", {{79}, {76}}, {72}, {0.0}, {79, 76}, 0},
        {"melody and one voice only", {{43}}, {72}, {0.0}, {43}, 0},
        {"no root", {{43}, {48}, {52}}, {72}, {std::nullopt}, {43, 48, 52}, 0},
        // the middle note is never examined
        {"first and last only", {{43, 43, 43}, {48, 48, 48}}, {72, 72, 72}, {0.0, 0.0, 0.0}, {48, 55}, 2},
    };
    for (const Case& c : cases) {
        auto voices = voices_at(c.lines);
        EXPECT_EQ(output_adapter_structural_bass(voices, context(c.melody, c.roots)), c.changed) << c.name;
        // The expected pitches are in voice order, not sorted, so a correct set of notes handed to
        // the wrong voices fails.
        EXPECT_EQ(pitches_at(voices, c.melody.size() - 1), c.expected_last) << c.name;
        if (c.melody.size() == 3) {
            EXPECT_EQ(voices[0].notes[1].pitch, 43) << c.name;
        }
    }
}

TEST(StructuralBass, ExchangesClassesWhenNoLiftFits) {
    // Melody at 50: the bass G (43) cannot rise under it without passing it; G and C trade places.
    auto voices = voices_at({{43}, {60}});
    // A lift would put G at 55, over the melody's 50. Exchanging gives the bass C at 48 and the
    // other voice G at 55, which keeps a voice under the melody.
    const unsigned changed = output_adapter_structural_bass(voices, context({50}, {0.0}));
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{48, 55}));
}

TEST(StructuralBass, OrderRestoreKeepsThePitchSet) {
    auto voices = voices_at({{60}, {50}, {55}});
    // An entry without a value leaves its voice out of the ordering. Once the third entry is 50,
    // the ranks of 48, 40 and 50 decide who gets the sorted pitches: voice 1 the 50, voice 0 the
    // 55 and voice 2 the 60.
    restore_voice_order_at_note(voices, 0, {48.0, 40.0, std::nullopt});
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{60, 50, 55}));
    restore_voice_order_at_note(voices, 0, {48.0, 40.0, 50.0});
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{55, 50, 60}));
}

TEST(StructuralBass, AnUnboundedCeilingWalksNothing) {
    // An infinite ceiling used to walk the octaves forever; now neither the lift nor the exchange
    // finds a placement.
    for (const double ceiling : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        // The same voices, melody and root give one change under the default ceiling, so the zero
        // here comes from the ceiling alone.
        auto voices = voices_at({{43}, {48}, {52}});
        auto ctx = context({72}, {0.0});
        ctx.ceiling = ceiling;
        EXPECT_EQ(output_adapter_structural_bass(voices, ctx), 0u);
        EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{43, 48, 52}));
    }
}

TEST(StructuralBass, ANaNPitchInTheOrderRestoreEndsTheRequest) {
    auto voices = voices_at({{60}, {50}});
    // NaN has no place in an ordering and would break the rules a sort relies on. The first call
    // has it among the reference entries and the second in a note's pitch.
    EXPECT_THROW(restore_voice_order_at_note(voices, 0, {std::nan(""), 40.0}), EngineInvariantError);
    voices[1].notes[0].pitch = std::nan("");
    EXPECT_THROW(restore_voice_order_at_note(voices, 0, {48.0, 40.0}), EngineInvariantError);
}

}  // namespace
}  // namespace cantor::engine

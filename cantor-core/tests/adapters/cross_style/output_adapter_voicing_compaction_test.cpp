/*
 * Checks the pass that raises voices by octaves to close wide gaps, measured from the melody for
 * the top voice and from the neighbour above for the others. It also covers the bass, which holds
 * its octave while the root repeats.
 */
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_voicing_compaction.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

TEST(VoicingCompaction, WideGapsUnderTheMelodyClose) {
    struct Case {
        const char* name;
        double melody;
        std::vector<double> pitches;
        std::vector<double> expected;
    };
    // In the third row 50 is 17 under the melody and rises to 62. That widens the gap to 45 from 5
    // to 17, so 45 rises to 57. In the last row 63, an octave of 39, would lie a semitone under
    // 64.
    const std::vector<Case> cases = {
        {"the lower of a wide pair rises to under its neighbour", 72, {60, 40}, {60, 52}},
        {"a gap of 13 stays", 72, {60, 47}, {60, 47}},
        {"the top entry measures against the melody", 67, {50, 45}, {62, 57}},
        {"a raise onto a semitone from another voice is not made", 72, {64, 39}, {64, 39}},
    };
    for (const Case& c : cases) {
        GuardSetup setup("gospel-voicings", "below", 2);
        setup.melody_at({c.melody});
        auto voices = voices_at({{c.pitches[0]}, {c.pitches[1]}});
        output_adapter_voicing_compaction(voices, 2, setup.context());
        EXPECT_EQ(pitches_at(voices, 0), c.expected) << c.name;
    }
}

TEST(VoicingCompaction, ARepeatedRootKeepsTheBassOctave) {
    GuardSetup setup("basic-triads", "below", 3);
    setup.melody_at({72, 72});
    setup.roots = std::vector<double>{7, 7};
    auto voices = voices_at({{60, 64}, {50, 60}, {43, 55}});
    output_adapter_voicing_compaction(voices, 3, setup.context());
    EXPECT_EQ(voices[2].notes[1].pitch, 43);
    setup.roots = std::vector<double>{7, 0};
    // Fresh voices are needed because the first call has already lowered the bass from 55 to 43.
    auto changed = voices_at({{60, 64}, {50, 60}, {43, 55}});
    output_adapter_voicing_compaction(changed, 3, setup.context());
    EXPECT_EQ(changed[2].notes[1].pitch, 55);
}

}  // namespace

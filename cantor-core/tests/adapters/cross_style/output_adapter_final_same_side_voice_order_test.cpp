/*
 * Checks that voices on one side of the melody are put in order outwards, the lower index nearest
 * to the melody. The pass exchanges pitches among the notes sounding at a melody onset and leaves
 * their times alone. When there is no melody it sorts the voices of a side slot by slot instead,
 * and there a pitch that is not a number is an error.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_final_same_side_voice_order.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

TEST(FinalSameSideVoiceOrder, OrdersEachSideOfEveryMelodyNoteOutwards) {
    struct Case {
        std::string name;
        std::vector<std::vector<double>> voices;
        std::vector<double> expected;
    };
    // Over 64 the pitches 72 and 67 become 67 and 72, so voice 0 is the nearer. Under it 50 and 55
    // become 55 and 50. A voice on neither side keeps its pitch while the others are still
    // ordered.
    const std::vector<Case> cases = {
        {"already in order", {{67}, {72}, {55}}, {67, 72, 55}},
        {"above re-dealt upwards", {{72}, {67}, {55}}, {67, 72, 55}},
        {"below re-dealt downwards", {{72}, {50}, {55}}, {72, 55, 50}},
        {"a unison with the melody stays", {{64}, {50}, {55}}, {64, 55, 50}},
        {"a pitch that is not a number joins no side", {{std::nan("")}, {50}, {55}}, {std::nan(""), 55, 50}},
    };
    GuardSetup setup("close-harmony", "both", 3);
    setup.melody_at({64});
    for (const Case& c : cases) {
        auto voices = voices_at(c.voices);
        output_adapter_final_same_side_voice_order(voices, 3, setup.context());
        const auto got = pitches_at(voices, 0);
        for (std::size_t v = 0; v < 3; ++v) {
            // A value that is not a number is unequal even to itself, so an equality check would
            // fail on the expected result.
            if (std::isnan(c.expected[v])) EXPECT_TRUE(std::isnan(got[v])) << c.name;
            else EXPECT_EQ(got[v], c.expected[v]) << c.name;
        }
    }
}

TEST(FinalSameSideVoiceOrder, ChoosesTheNoteSoundingAtTheOnset) {
    GuardSetup setup("basic-triads", "below", 2);
    setup.melody = {Note{64, 1, 0, std::nullopt, std::nullopt}};  // no length: lasts 0.01
    // At onset 1 voice 0 sounds 50, begun at 0.5, and voice 1 sounds 55, so those two exchange
    // pitches. The 60 at 1.005 falls within the melody note's 0.01 but after its onset, so it
    // takes no part.
    std::vector<Voice> voices(2);
    voices[0].notes = {note(40, 0), Note{50, 0.5, 1, std::nullopt, std::nullopt}, note(60, 1.005)};
    voices[1].notes = {note(55, 1), note(58, 2)};
    output_adapter_final_same_side_voice_order(voices, 2, setup.context());
    EXPECT_EQ(voices[0].notes[1].pitch, 55) << "the note begun latest before the onset";
    EXPECT_EQ(voices[1].notes[0].pitch, 50) << "a note starting at the onset counts as begun";
    EXPECT_EQ(voices[0].notes[2].pitch, 60);
}

TEST(FinalSameSideVoiceOrder, WithoutAMelodyTheSideGroupsAreSortedSlotBySlot) {
    GuardSetup both("basic-triads", "both", 3);
    auto voices = voices_at({{60}, {50}, {55}});
    output_adapter_final_same_side_voice_order(voices, 3, both.context());
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{60, 55, 50}));

    GuardSetup above("basic-triads", "above", 3);
    // With one voice above, voices 1 and 2 belong to no group here, and their 60 and 65 stay
    // unsorted.
    above.set_above(1);
    auto lone = voices_at({{72}, {60}, {65}});
    output_adapter_final_same_side_voice_order(lone, 3, above.context());
    EXPECT_EQ(pitches_at(lone, 0), (std::vector<double>{72, 60, 65})) << "the only group is voice 0";

    auto broken = voices_at({{60}, {std::nan("")}, {55}});
    // With a melody such a pitch just joins no side, but the sort without one needs comparable
    // pitches.
    EXPECT_THROW(output_adapter_final_same_side_voice_order(broken, 3, both.context()), EngineInvariantError);
}

}  // namespace

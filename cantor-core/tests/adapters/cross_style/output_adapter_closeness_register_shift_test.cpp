/*
 * Checks how the closeness setting moves two voices below a one-note melody: "hug" restacks them
 * on chord tones just beneath it, and "roomy" is undone when it would bring them nearer. The chord
 * comes from a root and a quality, so an unrecognised quality changes nothing. The last test
 * covers the choice of a chord tone within a range and the harshness check.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_closeness_register_shift.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// Root and quality get one entry each, matching the single melody note. Returning by value works
// because pointers are taken only when the caller asks for context().
GuardSetup closeness_setup(const std::string& style, const std::string& closeness, double melody, double root,
                           const std::string& quality) {
    GuardSetup setup(style, "below", 2);
    setup.closeness = closeness;
    setup.melody_at({melody});
    setup.roots = std::vector<double>{root};
    setup.qualities = OptionalTexts{quality};
    return setup;
}

TEST(ClosenessRegisterShift, HugStacksChordTonesUnderTheMelody) {
    const GuardSetup setup = closeness_setup("basic-triads", "hug", 64, 0, "major");
    auto voices = voices_at({{55}, {50}});
    // Without the melody's class 4, the highest tones under 64 are 60 (class 0) and then 55 (class
    // 7).
    output_adapter_closeness_register_shift(voices, 2, setup.context());
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{60, 55})) << "the melody holds the third: pool [0, 7]";
}

TEST(ClosenessRegisterShift, RoomyThatWouldComeNearerIsUndone) {
    const GuardSetup setup = closeness_setup("smooth-pop-chords", "roomy", 64, 0, "major");
    auto voices = voices_at({{40}, {30}});
    // The melody is 24 above 40 and 34 above 30; the new places would cut that to 16 and 21.
    output_adapter_closeness_register_shift(voices, 2, setup.context());
    EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{40, 30})) << "48 and 43 would be nearer: put back";
}

TEST(ClosenessRegisterShift, NormalOtherStylesAndUnknownChordsChangeNothing) {
    struct Case {
        std::string name, style, closeness, quality;
    };
    // Each row differs from the hug test above in a single setting, with the same starting voices,
    // so that setting is what prevents the move to 60 and 55.
    for (const Case& c : std::vector<Case>{{"normal", "basic-triads", "normal", "major"},
                                           {"four-part", "four-part-satb", "hug", "major"},
                                           {"unknown quality", "basic-triads", "hug", "sus4"}}) {
        const GuardSetup setup = closeness_setup(c.style, c.closeness, 64, 0, c.quality);
        auto voices = voices_at({{55}, {50}});
        output_adapter_closeness_register_shift(voices, 2, setup.context());
        EXPECT_EQ(pitches_at(voices, 0), (std::vector<double>{55, 50})) << c.name;
    }
}

TEST(ClosenessRegisterShift, ToneHelpers) {
    // The result pairs an index into the given classes with the pitch; the last argument picks the
    // highest match when true and the lowest when false.
    EXPECT_EQ(pick_chord_tone_pitch({0, 7}, 50, 61, true), (std::pair<std::size_t, double>{0, 60}));
    EXPECT_EQ(pick_chord_tone_pitch({7, 0}, 50, 61, false), (std::pair<std::size_t, double>{0, 55}))
        << "55 (class 7) against 60: the lowest wins";
    EXPECT_EQ(pick_chord_tone_pitch({0, 0}, 50, 61, true), (std::pair<std::size_t, double>{0, 60})) << "first on a tie";
    // Class 0 falls on 60 and 72, both outside 61 to 71, so there is no pitch to return.
    EXPECT_FALSE(pick_chord_tone_pitch({0}, 61, 71, false));
    EXPECT_TRUE(is_harsh_tone_set({5}, 4)) << "a semitone from the melody";
    EXPECT_TRUE(is_harsh_tone_set({4, 8}, 0)) << "an augmented triad with the melody";
    EXPECT_FALSE(is_harsh_tone_set({0, 7}, 4));
}

}  // namespace

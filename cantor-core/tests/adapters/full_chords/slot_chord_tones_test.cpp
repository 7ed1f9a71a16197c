/*
 * Checks how a chord slot is turned into pitch classes, a root and a fifth. A root in the context
 * decides the chord together with its quality; without a root, the pitches listed for the slot are
 * folded into one octave, and no root or fifth is reported. A slot with neither source gives an
 * empty result.
 */
#include "engine/adapters/full_chords/slot_chord_tones.hpp"

#include <gtest/gtest.h>

namespace cantor::engine::full_chords {
namespace {

TEST(SlotChordTones, RootWinsWithItsQualityElseTheListedPitches) {
    struct Case {
        const char* name;
        std::optional<double> root;
        std::optional<std::string> quality;
        std::optional<std::vector<double>> listed;
        std::vector<double> pcs;
        std::optional<double> fifth;
    };
    // Classes are built upward from the root and wrapped at 12: diminished on 59 starts at 11,
    // then 14 and 17 wrap to 2 and 5. A root of -1 must wrap to 11, which a plain fmod would not
    // do. Listed pitches 72 and 76 repeat classes 0 and 4 and are dropped.
    const std::vector<Case> cases{
        {"minor on 62", 62.0, "minor", std::nullopt, {2, 5, 9}, 9.0},
        {"diminished on 59", 59.0, "diminished", std::nullopt, {11, 2, 5}, 5.0},
        {"augmented on 60", 60.0, "augmented", std::nullopt, {0, 4, 8}, 8.0},
        {"capitalised quality is major", 60.0, "Minor", std::nullopt, {0, 4, 7}, 7.0},
        {"no quality is major", 60.0, std::nullopt, std::nullopt, {0, 4, 7}, 7.0},
        {"root ignores the listed chord", 60.0, "minor", std::vector<double>{62, 65, 69}, {0, 3, 7}, 7.0},
        {"negative root", -1.0, std::nullopt, std::nullopt, {11, 3, 6}, 6.0},
        {"listed pitches without root", std::nullopt, std::nullopt, std::vector<double>{60, 64, 67, 72, 76}, {0, 4, 7},
         std::nullopt},
        {"nothing to read", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The context stores the addresses of these vectors, so they must be declared outside the
        // if block to be alive at the call.
        std::vector<double> roots;
        OptionalTexts qualities;
        OptionalPitchClassLists slots{c.listed};
        AdapterContext ctx;
        if (c.root) {
            roots = {*c.root};
            qualities = {c.quality};
            ctx.roots = &roots;
            ctx.qualities = &qualities;
        }
        const SlotChordTones got = slot_chord_tones(ctx, &slots, slots.size(), 0);
        EXPECT_EQ(got.pitch_classes, c.pcs) << c.name;
        EXPECT_EQ(got.fifth, c.fifth) << c.name;
        EXPECT_EQ(got.root.has_value(), c.root.has_value()) << c.name;
    }
}

TEST(SlotChordTones, SlotPastTheListsIsEmpty) {
    OptionalPitchClassLists slots{std::vector<double>{60, 64, 67}};
    AdapterContext ctx;
    // There is one listed slot, so index 1 lies just past the end.
    EXPECT_TRUE(slot_chord_tones(ctx, &slots, slots.size(), 1).pitch_classes.empty());
    EXPECT_TRUE(slot_chord_tones(ctx, nullptr, 0, 0).pitch_classes.empty());
    std::vector<double> roots{62.0};
    ctx.roots = &roots;  // a root without a quality list: major
    EXPECT_EQ(slot_chord_tones(ctx, nullptr, 0, 0).pitch_classes, (std::vector<double>{2, 6, 9}));
}

}  // namespace
}  // namespace cantor::engine::full_chords

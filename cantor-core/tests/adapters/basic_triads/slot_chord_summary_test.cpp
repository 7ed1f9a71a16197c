/*
 * Checks how a slot's chord is found from competing sources and reduced to pitch classes, a root
 * and a fifth. An explicit root with its quality is tried against a timeline, then the timeline
 * against the pitches stored for the slot, and last a context with nothing set. An earlier source
 * hides the later ones, and a row proves that only while its sources would give different chords.
 */
#include "engine/adapters/basic_triads/slot_chord_summary.hpp"

#include <gtest/gtest.h>

namespace cantor::engine::two_above {
namespace {

struct Expect {
    // Compared in order, root first and unsorted: G major is 7, 11, 2.
    std::vector<double> pcs;
    std::optional<double> root;
    std::optional<double> fifth;
};

void expect(const SlotChordSummary& got, const Expect& e, const char* name) {
    EXPECT_EQ(got.pitch_classes, e.pcs) << name;
    EXPECT_EQ(got.root, e.root) << name;
    EXPECT_EQ(got.fifth, e.fifth) << name;
}

TEST(SlotChordSummary, ExplicitRootAndItsQuality) {
    struct Case {
        const char* name;
        std::optional<std::string> quality;
        bool quality_list;
        Expect expected;
    };
    // Root 62 is class 2. "Minor" with a capital gets the major third, 2 + 4 = 6, where a minor
    // third would give 5.
    const std::vector<Case> cases{
        {"diminished", "diminished", true, {{2, 5, 8}, 2.0, 8.0}},
        {"capital M is major", "Minor", true, {{2, 6, 9}, 2.0, 9.0}},
        {"no quality list is major", std::nullopt, false, {{2, 6, 9}, 2.0, 9.0}},
    };
    for (const Case& c : cases) {
        std::vector<double> roots{62};
        OptionalTexts qualities{c.quality};
        std::vector<SlotToneRecord> timeline{{"vi", {}, 0.0}};  // a root beats the timeline
        AdapterContext ctx;
        ctx.roots = &roots;
        if (c.quality_list) ctx.qualities = &qualities;
        ctx.tones = timeline;
        expect(slot_chord_summary(ctx, 0, 0.0), c.expected, c.name);
    }
}

TEST(SlotChordSummary, TimelineChordAtTheSlotStartThenTheChordSlot) {
    struct Case {
        const char* name;
        std::vector<SlotToneRecord> timeline;
        std::optional<double> tonic;
        Expect expected;
    };
    // Numerals count from the tonic's class: 67 is 7, so ii (2, 5, 9) becomes 9, 12, 16 and wraps
    // to 9, 0, 4. Raw pitches drop repeated classes, so 72 adds nothing after 60.
    const std::vector<Case> cases{
        {"later of two equal starts", {{"I", {}, 1.0}, {"V", {}, 1.0}}, 0.0, {{7, 11, 2}, 7.0, 2.0}},
        {"starts just after the slot", {{"I", {}, 0.0}, {"IV", {}, 2.005}}, 0.0, {{5, 9, 0}, 5.0, 0.0}},
        {"starts too late", {{"I", {}, 0.0}, {"IV", {}, 2.02}}, 0.0, {{0, 4, 7}, 0.0, 7.0}},
        {"absent tonic is 0", {{"ii", {}, 0.0}}, std::nullopt, {{2, 5, 9}, 2.0, 9.0}},
        {"tonic shifts the numeral", {{"ii", {}, 0.0}}, 67.0, {{9, 0, 4}, 9.0, 4.0}},
        {"unknown label reads its pitches", {{"??", {60, 64, 67, 72}, 0.0}}, 0.0, {{0, 4, 7}, 0.0, 7.0}},
        {"two pitches: the second stands for the fifth", {{"??", {60, 64}, 0.0}}, 0.0, {{0, 4}, 0.0, 4.0}},
        {"one pitch: no fifth", {{"??", {60}, 0.0}}, 0.0, {{0}, 0.0, std::nullopt}},
        {"unknown and empty is passed over", {{"V", {}, 0.0}, {"??", {}, 1.0}}, 0.0, {{7, 11, 2}, 7.0, 2.0}},
        {"nothing sounding yet: the chord slot", {{"V", {}, 3.0}}, 0.0, {{9, 1, 4}, 9.0, 4.0}},
    };
    // Reduces to 9, 1, 4, a chord that no timeline row yields, so the last row can only pass
    // through this fallback.
    OptionalPitchClassLists slots{std::vector<double>{69, 73, 76}};
    for (const Case& c : cases) {
        AdapterContext ctx;
        ctx.tones = c.timeline;
        ctx.tonic = c.tonic;
        ctx.pitch_classes_by_position = &slots;
        // The slot starts at 2.0, with a small tolerance: a label at 2.005 already sounds, one at
        // 2.02 does not.
        expect(slot_chord_summary(ctx, 0, 2.0), c.expected, c.name);
    }
}

TEST(SlotChordSummary, NothingKnownIsEmpty) {
    AdapterContext ctx;
    const SlotChordSummary got = slot_chord_summary(ctx, 3, 0.0);
    EXPECT_TRUE(got.pitch_classes.empty());
    EXPECT_FALSE(got.root);
    EXPECT_FALSE(got.fifth);
}

}  // namespace
}  // namespace cantor::engine::two_above

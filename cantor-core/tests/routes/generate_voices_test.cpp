#include "engine/routes/generate_voices.hpp"
#include "engine/theory/tonic_ending.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

Voicing single(double pitch) {
    Voicing v;
    v.pitches = {pitch};
    return v;
}

Voicing chord(std::vector<double> pitches) {
    Voicing v;
    v.pitches = std::move(pitches);
    return v;
}

std::vector<double> firsts(const std::vector<Voicing>& list) {
    std::vector<double> out;
    for (const auto& v : list) out.push_back(v.pitches.empty() ? -1 : v.pitches[0]);
    return out;
}

MelodyRegisterSegment segment(const char* band, double reference) {
    MelodyRegisterSegment s;
    s.band = band;
    s.start = 0;
    s.end = 8;
    s.medianPitch = reference;
    return s;
}

TEST(RegisterShift, ShiftsByBand) {
    struct Case {
        const char* name;
        std::optional<MelodyRegisterSegment> segment;
        std::vector<VoiceRange> ranges;
        std::vector<VoiceRange> expected;
    };
    const std::vector<Case> cases = {
        {"high moves down", segment("high", 72), {{60, 79}}, {{52, 71}}},
        {"low takes the half-up centre and the floor", segment("low", 50), {{60, 79}, {48, 67}}, {{43, 62}, {40, 50}}},
        {"a shift that empties a range keeps the ranges", segment("veryHigh", 52), {{60, 79}, {40, 55}},
         {{60, 79}, {40, 55}}},
        {"middle keeps the ranges", segment("middle", 60), {{60, 79}}, {{60, 79}}},
        {"no segment", std::nullopt, {{60, 79}}, {{60, 79}}},
    };
    for (const auto& c : cases) EXPECT_EQ(shift_ranges_for_register(c.ranges, c.segment), c.expected) << c.name;
}

TEST(SlotFilters, AnchorConsonance) {
    EXPECT_EQ(firsts(prefer_consonant_first_voice({single(60), single(64), single(66)}, 67)), (std::vector<double>{60}));
    EXPECT_EQ(firsts(prefer_consonant_first_voice({single(64), single(63)}, 67)), (std::vector<double>{64, 63}));
    EXPECT_TRUE(prefer_consonant_first_voice({single(66), chord({})}, 67).empty());
}

TEST(SlotFilters, SingleVoiceWindow) {
    const std::vector<double> major = {0, 2, 4, 5, 7, 9, 11};
    const auto inRange = single_voice_window_candidates(72, major, Side::Below, 2, 24, {48, 67}, 4, "V");
    ASSERT_GE(inRange.size(), 5u);
    EXPECT_EQ(firsts(std::vector<Voicing>(inRange.begin(), inRange.begin() + 5)), (std::vector<double>{67, 65, 64, 62, 60}));
    EXPECT_EQ(inRange.back().pitches[0], 48.0);
    EXPECT_EQ(inRange[0].chord, "V");
    EXPECT_EQ(inRange[0].position, 4.0);
    // A range that misses the window: the candidates come from the window alone (48..70).
    const auto window = single_voice_window_candidates(72, major, Side::Below, 2, 24, {30, 40}, 0, "I");
    EXPECT_EQ(window.front().pitches[0], 69.0);
    EXPECT_EQ(window.back().pitches[0], 48.0);
}

TEST(SlotFilters, SingleVoiceFallbackUnderAFinalTonic) {
    auto skeleton_of = [](std::vector<std::pair<double, const char*>> states) {
        HarmonicSkeleton s;
        s.tonic = 0;
        for (const auto& [position, chord] : states) {
            ChordState c;
            c.position = position;
            c.chord = chord;
            s.skeleton.push_back(c);
        }
        return s;
    };
    auto note = [](double pitch, double start, double duration) { return Note{pitch, start, duration, {}, {}}; };
    // V at 4, I struck at 6 before the last C at 7, and a chord placed at 9 while that C is held.
    const HarmonicSkeleton plan = skeleton_of({{0, "I"}, {4, "V"}, {6, "I"}, {9, "I"}});
    const std::vector<Note> home = {note(64, 4, 2), note(62, 6, 1), note(60, 7, 4)};
    auto ending_of = [](const HarmonicSkeleton& s, const std::vector<Note>& melody) {
        return tonic_ending_state(s.skeleton, melody, s.tonic);
    };

    struct Case {
        const char* name;
        HarmonicSkeleton skeleton;
        std::size_t slot;
        std::optional<std::vector<double>> want;
    };
    const std::vector<Case> cases = {
        {"the slot struck before the last note takes the chord's tones", plan, 2, std::vector<double>{0, 4, 7}},
        {"a slot placed under the held last note too", plan, 3, std::vector<double>{0, 4, 7}},
        {"a slot before the ending keeps the scale", plan, 1, std::nullopt},
        {"a chord off the tonic at the end keeps the scale", skeleton_of({{0, "I"}, {6, "V"}}), 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(home_chord_classes(c.skeleton, c.slot, ending_of(c.skeleton, home)), c.want);
    }
}

TEST(SlotFilters, NarrowingFiltersKeepInputOrder) {
    // Two voices whose candidates all hold a fifth against the melody: the filter empties the list,
    // so the cascade keeps it; the filter itself reports nothing.
    EXPECT_TRUE(without_melody_fifths({chord({67, 55}), chord({53, 48})}, 60).empty());

    std::vector<Voicing> ten;
    for (int i = 0; i < 2; ++i) ten.push_back(chord({72, 67}));      // one doubling
    for (int i = 0; i < 3; ++i) ten.push_back(chord({72, 84, 67}));  // two doublings, one voice free
    for (int i = 0; i < 5; ++i) ten.push_back(chord({72, 84}));      // every voice doubles
    const auto limited = limit_melody_doubling(ten, 60);
    // A (at most one doubling) holds 2, below max(3, 2): the five with a free voice remain.
    ASSERT_EQ(limited.size(), 5u);
    EXPECT_EQ(limited[4].pitches.size(), 3u);
    std::vector<Voicing> allOnce(10, chord({72, 67}));
    EXPECT_EQ(limit_melody_doubling(allOnce, 60).size(), 10u);
    // A unison with the melody is no doubling; the same class an octave away is.
    EXPECT_EQ(firsts(limit_melody_doubling({single(72), single(60), single(64)}, 60)), (std::vector<double>{60, 64}));

    EXPECT_EQ(firsts(no_harsh_first_voice({single(66), single(71), single(64)}, 60)), (std::vector<double>{64}));
    EXPECT_EQ(firsts(side_window({single(58), single(62), single(61)}, 60, Side::Above, 24)), (std::vector<double>{62}));
    EXPECT_EQ(firsts(side_window({single(58), single(62)}, 60, Side::Other, 24)), (std::vector<double>{62}));
    EXPECT_EQ(firsts(side_window({single(58), single(62)}, 60, Side::Below, 24)), (std::vector<double>{58}));
    // Multi-voice lists with fewer than three clash-free voicings are kept whole.
    EXPECT_EQ(without_semitone_clashes({chord({61, 48}), chord({64, 48}), chord({67, 48})}, 60).size(), 3u);
}

TEST(SlotFilters, TheEndingsRootBassIsNoDoubling) {
    // The melody ends on C5: a single bass on C is kept at the last slot of a piece ending home.
    EXPECT_EQ(firsts(limit_melody_doubling({single(60), single(55), single(52)}, 72)), (std::vector<double>{55, 52}));
    EXPECT_EQ(firsts(limit_melody_doubling({single(60), single(55), single(52)}, 72, 0.0)),
              (std::vector<double>{60, 55, 52}));
    // Only the lowest voice, and only below the melody: an upper voice on C still doubles.
    EXPECT_EQ(limit_melody_doubling({chord({60, 48}), chord({67, 48})}, 72, 0.0).size(), 2u);
    EXPECT_EQ(firsts(limit_melody_doubling({single(84), single(55)}, 72, 0.0)), (std::vector<double>{55}));
}

TEST(VoiceRanges, SpacingOfThreeOrMore) {
    EXPECT_EQ(space_voice_ranges({{60, 79}, {59, 78}, {58, 77}}, 3),
              (std::vector<VoiceRange>{{60, 79}, {59, 77}, {58, 75}}));
    EXPECT_EQ(space_voice_ranges({{48, 72}, {48, 72}, {48, 72}}, 3),
              (std::vector<VoiceRange>{{48, 72}, {48, 70}, {48, 68}}));
    EXPECT_EQ(space_voice_ranges({{60, 79}, {59, 78}}, 2), (std::vector<VoiceRange>{{60, 79}, {59, 78}}));
}

TEST(TensionCurve, SampledAtSlotPositions) {
    std::vector<ChordState> states(3);
    states[0].position = 0;
    states[1].position = 2.5;
    states[2].position = 40;
    // Slot 1 reads beat 2, not the second beat; a slot past the curve reads its last value.
    EXPECT_EQ(tension_at_slots({0.1, 0.2, 0.3, 0.4}, states), (std::vector<double>{0.1, 0.3, 0.4}));
    EXPECT_EQ(tension_at_slots({}, states), (std::vector<double>{0.3, 0.3, 0.3}));
}

}  // namespace
}  // namespace cantor::engine

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "four_part_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::four_part_test;
using List = std::vector<double>;

// One note per melody note in every voice, one chord per slot.
struct Piece {
    Call call;
    std::vector<Voice> voices;
    std::optional<SatbIntegrityState> state;
    Piece(std::string role, std::optional<double> above, std::vector<List> parts, List melody, std::vector<List> chords) {
        call.role = std::move(role);
        call.above = above;
        call.melody = line(melody).notes;
        for (const List& c : chords) call.tones.push_back(c);
        for (const List& p : parts) voices.push_back(line(p));
        state = build_satb_integrity_state(voices, call.context());
        state->bass_voice_index = voices.size() - 1;
    }
    Piece(const Piece&) = delete;
    double at(std::size_t v, std::size_t s) const { return voices[v].notes[s].pitch; }
};

double ic(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }

TEST(FourPartMovesParallelToMelody, ReadsTheVoicesPreviousNoteAgainstTheEarlierMelodyStep) {
    // Melody 60 -> 62 -> 64; the alto voice below sounds 53, 55, 57: its note at slot 1 is member e.
    Piece p("soprano", std::nullopt, {{53, 55, 57}}, {60, 62, 64}, {{0, 4, 7}, {2, 7, 11}, {0, 4, 7}});
    const SlotMember e = slot_members(*p.state, 1)[0];
    struct Case {
        std::size_t s;
        double x;
        bool parallel;
        const char* why;
    };
    const std::vector<Case> cases = {
        {2, 55, true, "fifth 60/53 then fifth 62/55, both rising"},
        {2, 43, false, "contrary motion"},
        {2, 53, false, "the voice holds its pitch"},
        {2, 57, false, "a fourth is no perfect interval here"},
        {2, 69, true, "a fifth below, then a fifth above the melody: same class"},
        {1, 55, false, "no slot before the earlier melody note"},
        {4, 55, false, "past the melody"},
    };
    for (const Case& c : cases) EXPECT_EQ(moves_parallel_to_melody(*p.state, c.s, e, c.x), c.parallel) << c.why;
    SlotMember first = e;
    first.note = 0;
    EXPECT_FALSE(moves_parallel_to_melody(*p.state, 2, first, 55)) << "a first note has no previous note";

    Piece unison("soprano", std::nullopt, {{48, 50}}, {60, 60, 64}, {{0, 4, 7}, {0, 4, 7}, {0, 4, 7}});
    EXPECT_FALSE(moves_parallel_to_melody(*unison.state, 2, slot_members(*unison.state, 1)[0], 60))
        << "a repeated melody note makes no parallel";
    Piece octaves("soprano", std::nullopt, {{48, 50}}, {60, 62, 64}, {{0, 4, 7}, {2, 7, 11}, {0, 4, 7}});
    EXPECT_TRUE(moves_parallel_to_melody(*octaves.state, 2, slot_members(*octaves.state, 1)[0], 50))
        << "octave then octave";
}

TEST(FourPartUpperPartParallels, TheEarlierNoteOfThePartAboveMoves) {
    // Alto melody 64 -> 65 with the soprano an octave above at both slots, both rising.
    Piece p("alto", std::nullopt, {{76, 77}, {55, 57}, {48, 53}}, {64, 65}, {{0, 4, 7}, {5, 9, 0}});
    ASSERT_TRUE(p.state->is_alto_3v);
    repair_upper_part_parallels_over_inner_melody(*p.state);
    EXPECT_EQ(p.at(0, 1), 77) << "the later note stays";
    EXPECT_NE(p.at(0, 0), 76);
    EXPECT_GT(p.at(0, 0), 64);
    const double c = ic(p.at(0, 0), 64);
    EXPECT_TRUE(c != 0 && c != 7) << p.at(0, 0);
    PartVoicing before, after;
    before.parts = {p.at(0, 0), 64.0, p.at(1, 0), p.at(2, 0)};
    after.parts = {p.at(0, 1), 65.0, p.at(1, 1), p.at(2, 1)};
    EXPECT_FALSE(has_order_breach(before));
    EXPECT_EQ(count_parallel_perfects(before, after), 0.0);
}

TEST(FourPartUpperPartParallels, LeftAloneWithoutParallelMotion) {
    // Each case leaves the soprano where it is.
    const auto unchanged = [](std::string role, std::optional<double> above, std::vector<List> parts, List melody) {
        Piece p(role, above, parts, melody, {{0, 4, 7}, {5, 9, 0}});
        const std::vector<Voice> before = p.voices;
        repair_upper_part_parallels_over_inner_melody(*p.state);
        return p.voices == before;
    };
    EXPECT_TRUE(unchanged("alto", std::nullopt, {{76, 76}, {55, 57}, {48, 53}}, {64, 64})) << "held melody";
    EXPECT_TRUE(unchanged("alto", std::nullopt, {{76, 72}, {55, 57}, {48, 53}}, {64, 65})) << "contrary motion";
    EXPECT_TRUE(unchanged("soprano", std::nullopt, {{52, 53}, {45, 48}, {36, 41}}, {64, 65}))
        << "an outer melody has no part above";
    // Tenor melody with the alto a fifth above at both slots, both rising, and no admissible pitch:
    // the chord offers nothing but fifths and octaves inside the alto's window.
    Piece t("tenor", 2.0, {{62, 64}, {67, 69}, {43, 45}}, {55, 57}, {{7, 2}, {9, 4}});
    const std::vector<Voice> before = t.voices;
    t.state->scale_pitch_classes = nullptr;
    repair_upper_part_parallels_over_inner_melody(*t.state);
    EXPECT_EQ(t.voices, before) << "only candidates that lower the parallel count are taken";
}

TEST(FourPartInnerMelodySlotPairs, RunsOnlyForTheInnerLayouts) {
    // Soprano melody with three voices below: not an inner layout.
    Piece outer("soprano", std::nullopt, {{71, 71}, {66, 66}, {30, 30}}, {72, 74}, {{0, 4, 7}, {2, 7, 11}});
    const std::vector<Voice> before = outer.voices;
    inner_melody_slot_pair_sweep(*outer.state);
    EXPECT_EQ(outer.voices, before);

    // Tenor melody with one voice below: fewer than two voices.
    Piece single("tenor", 0.0, {{30, 30}}, {55, 57}, {{0, 4, 7}, {5, 9, 0}});
    const std::vector<Voice> alone = single.voices;
    inner_melody_slot_pair_sweep(*single.state);
    EXPECT_EQ(single.voices, alone);
}

TEST(FourPartInnerMelodySlotPairs, ParallelsAroundAnAltoMelodyAreBroken) {
    // Alto melody 64 -> 66 with soprano, tenor and bass all in parallel perfects with it.
    Piece p("alto", std::nullopt, {{76, 78}, {57, 59}, {52, 54}}, {64, 66}, {{9, 0, 4}, {11, 2, 6}});
    ASSERT_TRUE(p.state->is_alto_3v);
    const auto voicing = [&](std::size_t s, double m) {
        PartVoicing v;
        v.parts = {p.at(0, s), m, p.at(1, s), p.at(2, s)};
        return v;
    };
    const double parallels = count_parallel_perfects(voicing(0, 64), voicing(1, 66));
    inner_melody_slot_pair_sweep(*p.state);
    EXPECT_LT(count_parallel_perfects(voicing(0, 64), voicing(1, 66)), parallels);
    for (std::size_t s = 0; s < 2; ++s) {
        EXPECT_FALSE(has_order_breach(voicing(s, s == 0 ? 64 : 66))) << "slot " << s;
        EXPECT_EQ(p.voices[0].notes.size(), 2u);
    }
}

}  // namespace

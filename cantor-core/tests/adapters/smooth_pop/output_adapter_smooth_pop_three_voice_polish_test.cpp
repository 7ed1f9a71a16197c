/*
 * Checks the adapter that moves stray notes of three voices onto chord tones, each on its own side
 * of the melody, and the slot helpers that read chords and judge candidates. The helper tests fill
 * a PolishRun by hand, while PolishFixture goes through the full context and returns each voice's
 * pitches. Chords come from labels with start times, or from explicit pitch lists when these are
 * given. The gate tests expect unsuitable requests to return exactly as they came.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_three_voice_polish.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_polish_slots.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

// With side "both" and no above count, the adapter is expected to keep voice 0 over the melody and
// the other two under it.
struct PolishFixture {
    std::string style = "smooth-pop-chords";
    std::string side = "both";
    std::optional<double> above;
    std::vector<double> melody_pitches{72, 74, 76, 72};
    std::vector<SlotLabel> labels{{"I", 0}, {"V", 1}, {"I", 2}, {"IV", 3}};
    std::optional<OptionalPitchClassLists> slot_pitches;

    std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& pitches) const {
        std::vector<Note> melody;
        for (std::size_t k = 0; k < melody_pitches.size(); ++k) {
            melody.push_back(Note{melody_pitches[k], double(k), 1.0, std::nullopt, std::nullopt});
        }
        const AdapterBounds bounds = build_adapter_bounds(above, 76, 72, side, style, double(pitches.size()));
        AdapterContext ctx;
        set_style(ctx, style);
        set_side(ctx, side);
        ctx.above_voice_count = above;
        ctx.melody = &melody;
        ctx.bounds = &bounds;
        ctx.tonic = 0.0;
        ctx.labels = labels;
        ctx.pivot = bounds.bass_voice_index;
        ctx.lower = bounds.bass_floor;
        ctx.params = SmoothPopThreeVoicePolishParams{.voice_floor = 40.0};
        // The context points into the fixture's own optional and is left unset when that is empty,
        // so the labels decide the chords.
        if (slot_pitches) ctx.pitch_classes_by_position = &*slot_pitches;
        std::vector<Voice> voices(pitches.size());
        for (std::size_t v = 0; v < pitches.size(); ++v) {
            for (double p : pitches[v]) voices[v].notes.push_back(Note{p, double(voices[v].notes.size()), 1.0, 0.7, "q"});
        }
        output_adapter_smooth_pop_three_voice_polish(voices, voices.size(), ctx);
        std::vector<std::vector<double>> out;
        for (const Voice& v : voices) {
            out.emplace_back();
            for (const Note& n : v.notes) out.back().push_back(n.pitch);
        }
        return out;
    }
};

// Off-chord notes in every voice: D over I, C over V, F over I, and a doubled G in the bass pair.
const std::vector<std::vector<double>> kStray{{76, 79, 81, 77}, {62, 60, 65, 57}, {55, 55, 48, 53}};

TEST(SmoothPopPolishSlots, ChordPitchClassesOfASlot) {
    std::vector<Voice> voices(3);
    const std::vector<Note> melody{Note{60, 0, 1, std::nullopt, std::nullopt}};
    const std::vector<SlotLabel> labels{{"I", 0}, {"V", 2}, {"IV", 1}, {"bVII", 2.5}, {"vi", 3.005}};
    PolishRun run{voices, 3, 0.0, labels, nullptr, melody, std::nullopt, 84, 84, -1, 28, 40, {}, {}, {}};
    EXPECT_EQ(slot_chord_pitch_classes(run, 0, 2.9), (std::vector<double>{7, 11, 2}));  // IV starts before V
    EXPECT_EQ(slot_chord_pitch_classes(run, 0, 3.0), (std::vector<double>{9, 0, 4}));   // 0.005 late is taken
    EXPECT_EQ(slot_chord_pitch_classes(run, 0, 2.98), (std::vector<double>{7, 11, 2}));  // 0.025 late is not
    const std::vector<SlotLabel> minor{{"viiø7", 0}, {"VI", 1}};
    PolishRun other{voices, 3, 0.0, minor, nullptr, melody, std::nullopt, 84, 84, -1, 28, 40, {}, {}, {}};
    EXPECT_EQ(slot_chord_pitch_classes(other, 0, 0), (std::vector<double>{11, 2, 5}));
    EXPECT_EQ(slot_chord_pitch_classes(other, 0, 1), (std::vector<double>{8, 0, 3}));
    // An explicit list outranks the label, which would give 8, 0, 3 at this time. Its pitches are
    // reduced to classes without repeats, so 72 folds into the 0 already given by 60.
    const OptionalPitchClassLists given{std::vector<double>{60, 64, 67, 72}};
    other.slot_chord_pitches = &given;
    EXPECT_EQ(slot_chord_pitch_classes(other, 0, 1), (std::vector<double>{0, 4, 7}));
}

// Voice 1 has 67 above it, 52 below it and the melody at 72. The candidate 64 keeps clear of all
// three, while 68 and 50 would swap the order of the voices. 58 is the tritone over 52.
TEST(SmoothPopPolishSlots, CandidateTests) {
    std::vector<Voice> voices{Voice{"a", {Note{67, 0, 1, {}, {}}}}, Voice{"b", {Note{60, 0, 1, {}, {}}}},
                              Voice{"c", {Note{52, 0, 1, {}, {}}}}};
    const std::vector<Note> melody{Note{72, 0, 1, std::nullopt, std::nullopt}};
    const std::vector<SlotLabel> labels{{"I", 0}};
    PolishRun run{voices, 3, 0.0, labels, nullptr, melody, std::nullopt, 84, 96, -1, 28, 40, {}, {0, 1, 2}, {}};
    EXPECT_FALSE(accepts_below_candidate(run, 1, 72, 0, 0, 72));  // the melody itself
    EXPECT_FALSE(accepts_below_candidate(run, 1, 70, 0, 0, 72));  // a whole tone under it
    EXPECT_TRUE(accepts_below_candidate(run, 1, 64, 0, 0, 72));
    EXPECT_FALSE(accepts_below_candidate(run, 1, 68, 0, 0, 72));  // over voice 0
    EXPECT_FALSE(accepts_below_candidate(run, 1, 50, 0, 0, 72));  // under voice 2
    // A tritone to another voice: the side test rejects it, the below test does not.
    EXPECT_TRUE(accepts_below_candidate(run, 1, 58, 0, 0, 72));
    EXPECT_FALSE(accepts_side_candidate(run, 1, 58, 0, 0, 72, false));
    // An above-group pitch may reach the raised ceiling.
    run.below_voices = {1, 2};
    run.above_voices = {0};
    EXPECT_TRUE(accepts_side_candidate(run, 0, 88, 0, 0, 72, true));
    // 88 lies between the run's two ceilings, 84 and 96, so voice 0 in the above group may take it
    // while voice 1 may not, even with the melody raised to 90.
    EXPECT_FALSE(accepts_side_candidate(run, 1, 88, 0, 0, 90, false));
}

TEST(SmoothPopPolish, GatesLeaveOtherRequestsAlone) {
    std::vector<PolishFixture> fixtures(5);
    fixtures[0].side = "above";
    fixtures[1].style = "basic-triads";
    fixtures[2].above = 3.0;
    // Explicit pitch lists do not stand in for missing labels here: without any label the adapter
    // leaves the voices alone.
    fixtures[3].labels.clear();
    fixtures[3].slot_pitches = OptionalPitchClassLists{std::vector<double>{0, 4, 7}};
    fixtures[4].melody_pitches.clear();
    for (const PolishFixture& f : fixtures) EXPECT_EQ(f.run(kStray), kStray);
    const PolishFixture two;
    EXPECT_EQ(two.run({{76, 79}, {62, 60}}), (std::vector<std::vector<double>>{{76, 79}, {62, 60}}));
}

// Exact pitches are left open; what must hold is one voice over the melody, two under it in order,
// and chord tones throughout. The second run has to give the same answer.
TEST(SmoothPopPolish, PutsEveryVoiceOnAChordToneOnItsSide) {
    const PolishFixture fixture;
    const auto out = fixture.run(kStray);
    const std::vector<std::vector<double>> chords{{0, 4, 7}, {7, 11, 2}, {0, 4, 7}, {5, 9, 0}};
    for (std::size_t k = 0; k < 4; ++k) {
        const double m = fixture.melody_pitches[k];
        EXPECT_GT(out[0][k], m) << k;
        EXPECT_LT(out[1][k], m) << k;
        EXPECT_LT(out[2][k], out[1][k]) << k;
        for (std::size_t v = 0; v < 3; ++v) {
            const double pc = std::fmod(out[v][k], 12.0);
            EXPECT_NE(std::find(chords[k].begin(), chords[k].end(), pc), chords[k].end()) << v << " " << k;
        }
    }
    EXPECT_EQ(fixture.run(kStray), out);
}

// All the input notes already lie under the melody, so this checks that polishing pushes none of
// them up to it or past it, voice 0 included.
TEST(SmoothPopPolish, SideBelowUsesOnlyTheBelowTests) {
    PolishFixture fixture;
    fixture.side = "below";
    const auto out = fixture.run({{69, 67, 69, 67}, {62, 60, 65, 57}, {55, 55, 48, 53}});
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t v = 0; v < 3; ++v) EXPECT_LT(out[v][k], fixture.melody_pitches[k]) << v << " " << k;
    }
}

}  // namespace

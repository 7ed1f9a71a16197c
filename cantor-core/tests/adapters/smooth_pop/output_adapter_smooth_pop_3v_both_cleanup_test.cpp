/*
 * Runs the three-voice cleanup on small hand-made voices and also calls its cost, harshness,
 * placement and pedal functions directly with fixed numbers. In the adapter tests a Fixture holds
 * the settings, context() packs them, and the adapter edits the voices in place, so the checks
 * read the same vector afterwards. The other tests need no fixture: they pin single cost terms,
 * often by subtracting two calls that differ in one argument.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_both_cleanup.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// As a gate this is a present value that equals nothing, so it must act like a wrong count and not
// like an absent gate.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const List kCMajor = {0, 4, 7};

Voice voice_of(const List& pitches) {
    Voice v;
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1.0, 0.8, std::nullopt});
    return v;
}

// The defaults pass every gate, so a test changes just the field it is about. The context stores
// the addresses of melody and bounds, so the fixture must outlive the adapter call that uses it.
struct Fixture {
    std::string style = "smooth-pop-chords";
    std::string side = "both";
    std::vector<Note> melody;
    std::vector<SlotRecord> slots{SlotRecord{0.0, "I", {}}};
    AdapterBounds bounds;
    std::optional<double> gate;

    AdapterContext context() {
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        c.melody = &melody;
        c.records = slots;
        c.bounds = &bounds;
        c.above_voice_count = gate;
        c.lower = 36.0;
        c.params = SmoothPop3vBothParams{.upper_floor = 40.0, .reference_top = 96.0};
        return c;
    }
};

std::vector<Note> melody_of(const List& pitches) { return voice_of(pitches).notes; }

// A slot with a semitone between the top voice and the melody, so the search always runs.
std::vector<Voice> clashing_voices() { return {voice_of({65, 65}), voice_of({55, 55}), voice_of({48, 48})}; }

TEST(SmoothPopBothCleanup, GatesAndVoiceCounts) {
    struct Case {
        const char* name;
        std::string side;
        std::size_t count;
        std::optional<double> gate;
        bool changes;
    } cases[] = {
        {"gate absent", "both", 3, std::nullopt, true},
        {"gate 1", "both", 3, 1.0, true},
        {"gate 2", "both", 3, 2.0, false},
        {"gate 0.5", "both", 3, 0.5, false},
        {"gate 0", "both", 3, 0.0, false},
        {"gate NaN", "both", 3, kNaN, false},
        {"side below", "below", 3, std::nullopt, false},
        {"side above", "above", 3, std::nullopt, false},
        {"two voices", "both", 2, std::nullopt, false},
        {"four voices", "both", 4, std::nullopt, false},
    };
    // The input always has a clash (top 65 over melody 64), so an unchanged result shows that the
    // gate held the adapter back, not that there was nothing to repair.
    for (const Case& k : cases) {
        Fixture f;
        f.side = k.side;
        f.gate = k.gate;
        f.melody = melody_of({64, 64});
        std::vector<Voice> voices = clashing_voices();
        const std::vector<Voice> before = voices;
        output_adapter_smooth_pop_3v_both_cleanup(voices, k.count, f.context());
        EXPECT_EQ(voices != before, k.changes) << k.name;
    }
}

TEST(SmoothPopBothCleanup, KeepsACleanSlotAndTheTailOfLongerVoices) {
    Fixture f;
    f.melody = melody_of({64, 64});
    std::vector<Voice> voices{voice_of({67, 67, 61}), voice_of({60, 60}), voice_of({52, 52, 30, 31})};
    output_adapter_smooth_pop_3v_both_cleanup(voices, 3, f.context());
    EXPECT_EQ(voices[0].notes[0].pitch, 67.0);
    EXPECT_EQ(voices[1].notes[0].pitch, 60.0);
    EXPECT_EQ(voices[2].notes[0].pitch, 52.0);
    EXPECT_EQ(voices[0].notes[2].pitch, 61.0);
    EXPECT_EQ(voices[2].notes[2].pitch, 30.0);
    EXPECT_EQ(voices[2].notes[3].pitch, 31.0);
}

TEST(SmoothPopBothCleanup, SearchedSlotEndsOnItsSide) {
    Fixture f;
    f.melody = melody_of({64, 64});
    std::vector<Voice> voices = clashing_voices();
    output_adapter_smooth_pop_3v_both_cleanup(voices, 3, f.context());
    for (std::size_t k = 0; k < 2; ++k) {
        // Melody 64 splits the stack: the first voice has to end above it and the other two below
        // it in strictly falling order, so a unison between the lower voices also fails.
        const VoiceStack s{voices[0].notes[k].pitch, voices[1].notes[k].pitch, voices[2].notes[k].pitch};
        EXPECT_GT(s[0], 64.0);
        EXPECT_TRUE(64 > s[1] && s[1] > s[2]);
        EXPECT_FALSE(both_stack_is_harsh(s, 64));
    }
}

TEST(SmoothPopBothCleanup, StackCostAndHarshness) {
    const BothCleanupParams p;
    const VoiceStack clean{67, 55, 48}, clash{61, 55, 48};
    // Both stacks share 55 and 48; only the top differs, 7 semitones over melody 60 in one and 1
    // semitone in the other.
    EXPECT_LT(both_stack_cost(p, clean, clean, 60, kCMajor, 0.0, 1.0), both_stack_cost(p, clash, clash, 60, kCMajor, 0.0, 1.0));
    // Bottom on the root, fifth, third and elsewhere: -45, -18, 0, +36; nothing without a root.
    const auto bottom_term = [&](double b, std::optional<double> root) {
        const VoiceStack s{76, 60, b};
        // Subtracting the same call without a root cancels every term that ignores the root, and
        // the empty chord list is the same on both sides, so only the bottom voice's root term
        // remains.
        return both_stack_cost(p, s, s, 72, {}, root, 1.0) - both_stack_cost(p, s, s, 72, {}, std::nullopt, 1.0);
    };
    EXPECT_EQ(bottom_term(48, 0.0), -45.0);
    EXPECT_EQ(bottom_term(55, 0.0), -18.0);
    EXPECT_EQ(bottom_term(52, 0.0), 0.0);
    EXPECT_EQ(bottom_term(50, 0.0), 36.0);
    EXPECT_TRUE(both_stack_is_harsh({76, 65, 59}, 72)) << "bottom 13 below the melody";
    // Raising the bottom from 46 to 47 narrows the gap under the middle voice at 50 from 4
    // semitones to 3, and that alone turns the result harsh.
    EXPECT_FALSE(both_stack_is_harsh({76, 50, 46}, 72));
    EXPECT_TRUE(both_stack_is_harsh({76, 50, 47}, 72)) << "a low cluster";
    // 76 and 64 are both pitch class 4 and count once, 48 gives 0, and melody 79 gives the missing
    // 7: three tones from two distinct ones in the stack.
    EXPECT_EQ(covered_chord_tone_count({76, 64, 48}, 79, kCMajor), 3u) << "the melody sounds the fifth";
    const double weak = both_stack_cost(p, clean, clean, 60, kCMajor, 0.0, 5.0);
    // Only the last argument changes, from 5.0 to 6.0, so the difference of 10 is entirely the
    // discount for that position.
    EXPECT_EQ(both_stack_cost(p, clean, clean, 60, kCMajor, 0.0, 6.0) - weak, -10.0);
}

TEST(SmoothPopBothCleanup, TransitionCosts) {
    const VoiceStack a{76, 60, 48};
    // Holding all three voices is rewarded with a negative cost, while lifting just the top by an
    // octave, 76 to 88, costs 816.8.
    EXPECT_EQ(both_stack_motion_cost(a, a), -18.0);
    EXPECT_NEAR(both_stack_motion_cost(a, {88, 60, 48}), 816.8, 1e-9);
    EXPECT_EQ(bass_octave_leap_cost(a, a, 72, 73), 0.0);
    // The bottom holds 48 in all five calls. With the melody stepping 72 to 74, a fully held stack
    // is free over an unchanged root and costs 720 when the root moves 0 to 5. Moving the middle
    // voice by 2 costs 800, or 1040 with the root change. A melody move of 4 semitones switches
    // the term off.
    EXPECT_EQ(held_bass_step_cost(a, a, 72, 74, 0.0, 0.0), 0.0);
    EXPECT_EQ(held_bass_step_cost(a, a, 72, 74, 0.0, 5.0), 720.0);
    EXPECT_EQ(held_bass_step_cost(a, {76, 62, 48}, 72, 74, 0.0, 0.0), 800.0);
    EXPECT_EQ(held_bass_step_cost(a, {76, 62, 48}, 72, 74, 0.0, 5.0), 1040.0);
    EXPECT_EQ(held_bass_step_cost(a, {76, 62, 48}, 72, 76, 0.0, 5.0), 0.0);
    // Bottom 12 below the melody drops an octave while the melody rises a semitone.
    EXPECT_EQ(bass_octave_leap_cost({80, 60, 60}, {90, 70, 48}, 72, 73), 420.0 + 36.0 + 120.0);
    // Same bass drop, but the top holds 80 and the middle moves 2 instead of both rising 10, which
    // raises the total from 576 to 846.
    EXPECT_EQ(bass_octave_leap_cost({80, 60, 60}, {80, 62, 48}, 72, 73), 576.0 + 180.0 + 90.0);
}

TEST(SmoothPopBothCleanup, PlacePitchClassNear) {
    const BothCleanupParams p;
    EXPECT_EQ(place_pitch_class_near(p, 0, 59, 61, 40), 60.0);
    // The upper limit is exclusive: with 60 itself as the limit, pitch class 0 falls to the next
    // octave down, 48.
    EXPECT_EQ(place_pitch_class_near(p, 0, 59, 60, 40), 48.0);
    EXPECT_EQ(place_pitch_class_near(p, 0, 54, 72, 40), 60.0) << "a tie goes to the higher placement";
    BothCleanupParams limited;
    limited.allowed = List{2, 4};
    // Pitch class 0 is not in the allowed list {2, 4}, so the result is empty instead of a nearby
    // allowed pitch.
    EXPECT_FALSE(place_pitch_class_near(limited, 0, 59, 72, 40));
}

TEST(SmoothPopBothCleanup, PedalDetectionLimits) {
    // Bottom 40 under three rotating shapes above a melody at 60.
    const auto run = [](std::size_t slots, std::size_t held, std::size_t shapes) {
        std::vector<VoiceStack> stacks;
        List melody;
        for (std::size_t j = 0; j < slots; ++j) {
            const double shape = static_cast<double>(j % shapes);
            // The shape moves the upper two voices apart, so three shapes give (64, 55), (65, 54)
            // and (66, 53). Slots from held onward put the bottom on 43, which breaks the pedal
            // without changing the upper voices.
            stacks.push_back(VoiceStack{64 + shape, 55 - shape, j < held ? 40.0 : 43.0});
            melody.push_back(60);
        }
        return pedal_bass_detection(stacks, melody);
    };
    EXPECT_TRUE(run(40, 40, 3));
    EXPECT_FALSE(run(39, 39, 3)) << "39 slots";
    EXPECT_FALSE(run(40, 40, 2)) << "two shapes";
    EXPECT_TRUE(run(40, 32, 3)) << "32 of 40: 0.8";
    EXPECT_FALSE(run(40, 31, 3)) << "31 of 40";
}

}  // namespace

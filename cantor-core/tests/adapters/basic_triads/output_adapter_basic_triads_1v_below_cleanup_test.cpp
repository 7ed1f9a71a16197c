/*
 * Checks the clean-up for one voice below the melody at two levels: the whole adapter, and its
 * passes called one by one. A fixture owns the melody, bounds and context, and the context points
 * back into it, so tests edit the fixture between runs and the next run sees the change. Adapter
 * tests cover the gates, the case without candidates and a full re-voicing; the pass tests call
 * the path, pull-up, chord-tone and floor-lift passes on a single note each, so that no other pass
 * can hide the result.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/one_voice_below_passes.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_below_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::one_voice_below;
using List = std::vector<double>;

// A context as the chain builds it: chord slots by label, the side ceilings, floor 36.
struct Fixture {
    std::string style = "basic-triads";
    std::string side = "below";
    std::vector<Note> melody;
    AdapterBounds bounds;
    AdapterContext context;

    // The context stores the addresses of this object's melody and bounds, so a copied fixture
    // would still point at the first one. Style and side go through setters, which is why tests
    // that change those strings call the setter again.
    explicit Fixture(const List& melody_pitches, std::vector<SlotToneRecord> slots = {{"I", {}, 0}}) {
        for (std::size_t i = 0; i < melody_pitches.size(); ++i)
            melody.push_back(Note{melody_pitches[i], double(i), 1.0, 0.8, std::nullopt});
        bounds.below_ceiling = 84;
        bounds.above_ceiling = 84;
        set_style(context, style);
        set_side(context, side);
        context.melody = &melody;
        context.bounds = &bounds;
        context.tones = std::move(slots);
        context.params = BasicTriads1vBelowParams{.floor = 36.0};
    }

    // Repeats the floor of 36 and the ceilings of 84 from the constructor as fixed numbers; it
    // does not follow later edits to bounds or params.
    OneVoiceBelowRegister reg() const { return OneVoiceBelowRegister{36, 84, 84, std::nullopt}; }

    static Voice voice_of(const List& pitches) {
        Voice v;
        for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1.0, 0.7, "h"});
        return v;
    }
    static List pitches(const Voice& v) {
        List out;
        for (const Note& n : v.notes) out.push_back(n.pitch);
        return out;
    }
    // There is one voice whatever count says. Passing 2 therefore tests the voice-count gate
    // alone, and that gate has to act before anything reads a second voice.
    List run(const List& voice_pitches, std::size_t count = 1) {
        std::vector<Voice> voices{voice_of(voice_pitches)};
        output_adapter_basic_triads_1v_below_cleanup(voices, count, context);
        return pitches(voices[0]);
    }
};

TEST(OneVoiceBelowCleanup, GatesLeaveTheVoiceAlone) {
    const List line{60, 64, 62, 61};  // a unison and a semitone under the melody: the clean-up would act
    Fixture f({60, 65, 64, 62});
    // This control run proves the line is one the adapter changes; without it the gate checks
    // below would also pass for an adapter that did nothing.
    EXPECT_NE(f.run(line), line) << "the clean-up acts on this line";
    EXPECT_EQ(f.run(line, 2), line) << "two voices";
    f.side = "both";
    set_side(f.context, f.side);
    EXPECT_EQ(f.run(line), line) << "side both";
    // Side goes back to below before the style changes, so that each check has a single reason to
    // leave the line alone.
    f.side = "below";
    set_side(f.context, f.side);
    f.style = "close-harmony";
    set_style(f.context, f.style);
    EXPECT_EQ(f.run(line), line) << "another style";
    f.style = "basic-triads";
    set_style(f.context, f.style);
    // Empties the list the context already points to, so the pointer stays valid and non-null.
    f.melody.clear();
    EXPECT_EQ(f.run(line), line) << "no melody";
}

TEST(OneVoiceBelowCleanup, NoNoteWithoutACandidateAndNoLaterPassWhenOneLacksIt) {
    // The floor over the ceiling leaves no candidate anywhere: even the floor lift stays away.
    Fixture f({67, 67});
    // 90 lies over both ceilings of 84. The first note, 30, is far under any floor used here, so a
    // lift that still ran would show up as a changed pitch.
    f.context.params = BasicTriads1vBelowParams{.floor = 90.0};
    EXPECT_EQ(f.run({30, 55}), (List{30, 55}));
}

TEST(OneVoiceBelowCleanup, ReVoicedLineLandsOnChordTonesInsideTheWindow) {
    Fixture f({72, 71, 72, 74, 76, 74, 72, 71}, {{"I", {}, 0}, {"V", {}, 2}, {"I", {}, 4}, {"V", {}, 6}});
    f.bounds.below_ceiling = 70;
    // The input mixes notes a semitone under the melody (71 under 72, 73 under 74), notes over the
    // ceiling of 70 and one very low note, 47.
    const List got = f.run({71, 70, 47, 73, 75, 62, 71, 70});
    ASSERT_EQ(got.size(), 8u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_LT(got[i], f.melody[i].pitch) << i;
        EXPECT_GE(got[i], 36) << i;
        EXPECT_LE(got[i], 70) << i;
        // Chords change every two notes, matching slot starts 0, 2, 4 and 6. For i = 5, 5 / 2 is 2
        // and 2 % 2 is 0, so the chord is C E G; for i = 3 it is G B D.
        const List chord = i / 2 % 2 == 0 ? List{0, 4, 7} : List{7, 11, 2};
        EXPECT_TRUE(contains_value(chord, pitch_class(got[i]))) << i << ": " << got[i];
    }
}

TEST(OneVoiceBelowPathPass, SingleNoteTakesTheCheapestCandidateOnlyWhenClearlyBetter) {
    Fixture f({67});
    // 60 is a fifth under the melody on the root: nothing is cheaper by 12.
    Voice kept = Fixture::voice_of({60});
    // The pass returns true although the note stays, so the return value does not mean that
    // something changed.
    EXPECT_TRUE(below_path_pass(kept, f.context, f.reg(), 0));
    EXPECT_EQ(kept.notes[0].pitch, 60);
    // On the melody's own pitch the keep cost counts as 3200: the path is taken.
    Voice unison = Fixture::voice_of({67});
    EXPECT_TRUE(below_path_pass(unison, f.context, f.reg(), 0));
    EXPECT_LT(unison.notes[0].pitch, 67);
}

TEST(OneVoiceBelowPathPass, TransitionCostTable) {
    struct Case {
        std::string name;
        PathCandidate p, q;
        double want;
    };
    // The first term of each sum is 0.9 per semitone moved: 60 to 70 gives 9, 60 to 48 gives 10.8.
    // The first case earns the -6 because both notes lie 7 under their own melody note, 67 - 60
    // and 69 - 62. In the last case 53 is over a melody at 50, and the flag on that candidate is
    // set to match.
    const std::vector<Case> cases{
        {"a step keeping its distance class", {60, 0, 67, false}, {62, 0, 69, false}, 1.8 - 6},
        {"a ninth-and-more leap", {60, 0, 67, false}, {70, 0, 76, false}, 9 + 10 + 52},
        {"an octave", {60, 0, 67, false}, {48, 0, 66, false}, 10.8 + 16 + 190},
        {"an octave and a half", {40, 0, 67, false}, {58, 0, 66, false}, 16.2 + 20 + 360},
        {"crossing the melody", {45, 0, 50, false}, {53, 0, 50, true}, 7.2 + 170},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(path_transition_cost(c.p, c.q), c.want) << c.name;
}

TEST(OneVoiceBelowRepairPasses, EachPassActsOnItsOwnTrigger) {
    struct Case {
        std::string name;
        List melody;
        double pitch;
        int pass;  // 0 pull-up, 1 chord-tone repair, 2 floor lift
        std::vector<SlotToneRecord> slots;
        double want;
    };
    // Being a chord tone does not protect a note: 72 is the root, but it sits 2 under the melody
    // at 74 and moves to 67, the fifth, 7 under. In the first case 84 is a full octave under 96
    // and rises to 91, only 5 under. The floor cases start at 31, under the register's 36, and
    // land on 48, an octave under the melody.
    const std::vector<Case> cases{
        {"under a very high melody the fourth below wins", {96}, 84, 0, {{"I", {}, 0}}, 91},
        {"a gap of 8 under a high melody stays", {96}, 88, 0, {{"I", {}, 0}}, 88},
        {"a chord tone a second under the melody is harsh", {74}, 72, 1, {{"I", {}, 0}}, 67},
        {"a non-chord tone moves to the root or fifth", {72}, 62, 1, {{"I", {}, 0}}, 60},
        {"a note under the floor is lifted onto a chord tone", {60}, 31, 2, {{"I", {}, 0}}, 48},
        {"without a chord the floor lift still lifts", {60}, 31, 2, {}, 48},
    };
    for (const Case& c : cases) {
        Fixture f(c.melody, c.slots);
        Voice v = Fixture::voice_of({c.pitch});
        if (c.pass == 0) high_melody_pull_up_pass(v, f.context, f.reg(), 0);
        if (c.pass == 1) chord_tone_repair_pass(v, f.context, f.reg(), 0);
        if (c.pass == 2) floor_lift_pass(v, f.context, f.reg(), 0);
        EXPECT_EQ(v.notes[0].pitch, c.want) << c.name;
    }
    // With root and fifth known the repair never picks the third; under the floor every candidate
    // at or over the floor is above the melody, so the note stays.
    for (double g : {49.0, 51.0, 54.0, 56.0, 58.0, 61.0}) {
        // None of the starting pitches belongs to C E G, so each one calls for a repair. From 51
        // the third at 52 is a single semitone away and still must not be chosen.
        Fixture f({69});
        Voice v = Fixture::voice_of({g});
        chord_tone_repair_pass(v, f.context, f.reg(), 0);
        EXPECT_NE(pitch_class(v.notes[0].pitch), 4.0) << g;
    }
    // Melody and register floor are both 36 here, which leaves no pitch that is at or over the
    // floor and also under the melody.
    Fixture low({36});
    Voice v = Fixture::voice_of({30});
    floor_lift_pass(v, low.context, low.reg(), 0);
    EXPECT_EQ(v.notes[0].pitch, 30);
}

}  // namespace

// The smooth-pop final passes: the upper whole-tone clean-up, the final semitone gate and the
// below-stack normalisation.
#include <any>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/final_pass_smooth_pop_below_stack_normalization.hpp"
#include "engine/adapters/smooth_pop/final_pass_smooth_pop_upper_m2_cleanup.hpp"
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// Note i starts at beat i, so with the default duration the notes follow each other without a gap,
// and the same index in two voices means the same moment.
Voice voice_of(const List& pitches, double duration = 1.0) {
    Voice v;
    for (std::size_t i = 0; i < pitches.size(); ++i)
        v.notes.push_back(Note{pitches[i], double(i), duration, std::nullopt, std::nullopt});
    return v;
}

std::vector<Note> melody_of(const List& pitches) { return voice_of(pitches).notes; }

// The context carries its parameters in a std::any, which keeps the exact type, so each pass is
// given its own struct although the field and the value are the same.
const SmoothPopUpperM2Params kUpperFloor{.upper_floor = 40.0};
const SmoothPopBelowStackParams kStackFloor{.upper_floor = 40.0};

// Holds what a context points to. The context keeps the addresses of melody and bounds, so the
// fixture must outlive it and stay where it is.
struct Fixture {
    std::string style = "smooth-pop-chords";
    std::string side = "below";
    std::vector<Note> melody;
    AdapterBounds bounds;
    std::optional<double> above;
    std::vector<SlotRecord> slots;

    // Copies side and upper count into the bounds at the time of the call, so a test that changes
    // either must ask for a new context. The ceilings are left alone and can be set beforehand.
    // The bounds' voice count is 3 whatever number of voices the test passes.
    AdapterContext context(std::any params = {}) {
        bounds.side = parse_side(side);
        bounds.above_voice_count = above;
        bounds.voice_count = 3;
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        c.melody = &melody;
        c.bounds = &bounds;
        c.above_voice_count = above;
        c.pivot = bounds.bass_voice_index;
        c.lower = bounds.bass_floor;
        c.params = std::move(params);
        // With no slots the records keep their default, which is how the tests without chords run.
        if (!slots.empty()) c.records = slots;
        return c;
    }
};

// Reads one column across the voices. The index is unchecked, so each voice needs more than i
// notes.
List pitches_at(const std::vector<Voice>& voices, std::size_t i) {
    List out;
    for (const Voice& v : voices) out.push_back(v.notes[i].pitch);
    return out;
}

TEST(SmoothPopUpperWholeToneCleanup, MovesTheHigherVoiceOfAHighWholeTone) {
    // In the first row 69 and 67 are 2 apart, and the higher one rises to 70, which leaves a gap
    // of 3. The second row swaps the voices to show that pitch, not position, decides which one
    // moves. With the ceiling at 60 there is no room for that step, so the pair stays.
    struct Case {
        const char* name;
        std::string side;
        List voices;
        double melody;
        double ceiling;
        List expected;
    } cases[] = {
        {"67 and 69 under 80", "below", {69, 67}, 80, 84, {70, 67}},
        {"the lower voice first in the pair", "below", {67, 69}, 80, 84, {67, 70}},
        {"below 65", "below", {64, 62}, 80, 84, {64, 62}},
        {"a semitone is not a whole tone", "below", {69, 68}, 80, 84, {69, 68}},
        {"no step fits the bounds", "below", {69, 67}, 80, 60, {69, 67}},
        {"across the melody with side both", "both", {71, 69, 50}, 70, 84, {71, 69, 50}},
    };
    for (const Case& k : cases) {
        Fixture f;
        f.side = k.side;
        f.melody = melody_of({k.melody});
        // Both ceilings get the same value, so the limit is the same for rows with side below and
        // side both.
        f.bounds.below_ceiling = k.ceiling;
        f.bounds.above_ceiling = k.ceiling;
        std::vector<Voice> voices;
        for (double p : k.voices) voices.push_back(voice_of({p}));
        final_pass_smooth_pop_upper_m2_cleanup(voices, voices.size(), f.context(kUpperFloor));
        EXPECT_EQ(pitches_at(voices, 0), k.expected) << k.name;
    }
}

TEST(SmoothPopFinalSemitoneGate, FlagsSemitonesAgainstTheMelody) {
    Fixture f;
    f.melody = melody_of({72, 72});
    // Octaves do not hide a semitone: 72 - 59 = 13 and 72 - 61 = 11 both clash, while 72 - 64 = 8
    // and 72 - 52 = 20 do not. Each pair is melody note index, then voice index.
    const std::vector<Voice> voices{voice_of({59, 64}), voice_of({52, 61})};
    EXPECT_EQ(output_adapter_smooth_pop_final_semitone_gate(voices, 2, f.context()),
              (std::vector<ClashPair>{{0, 0}, {1, 1}}));
    f.melody.clear();
    EXPECT_TRUE(output_adapter_smooth_pop_final_semitone_gate(voices, 2, f.context()).empty());
    // The melody is filled again so that the voice count of 0 is the only cause of the empty
    // result.
    f.melody = melody_of({72});
    EXPECT_TRUE(output_adapter_smooth_pop_final_semitone_gate(voices, 0, f.context()).empty());
}

TEST(SmoothPopFinalSemitoneGate, DeepBassException) {
    // The bass at 37 lies 25 under 62, two octaves and a semitone, so it clashes unless another
    // voice covers it. 55 is 7 below the melody and does.
    const std::vector<Note> melody = melody_of({62});
    struct Case {
        const char* name;
        List others;
        bool flagged;
    } cases[] = {
        {"a fifth below the melody covers it", {55}, false},
        {"a whole tone below does not", {60}, true},
        {"a semitone below does not", {61}, true},
        {"alone", {}, true},
    };
    for (const Case& k : cases) {
        std::vector<Voice> voices;
        for (double p : k.others) voices.push_back(voice_of({p}));
        // The bass goes in last, so its voice index is voices.size() - 1 in each row, also when it
        // is alone.
        voices.push_back(voice_of({37}));
        std::vector<std::uint8_t> mask(voices.size(), 1);
        const std::vector<ClashPair> clashes = semitone_gate_collect_clashes(melody, voices, mask);
        // Only the bass pair is looked up, because another voice can clash as well: 61 is itself a
        // semitone from 62.
        const bool bass_flagged = std::find(clashes.begin(), clashes.end(), ClashPair{0, voices.size() - 1}) != clashes.end();
        EXPECT_EQ(bass_flagged, k.flagged) << k.name;
    }
    // With an all-zero mask no voice has the exception.
    const std::vector<Voice> voices{voice_of({55}), voice_of({37})};
    // 55 would cover the bass if the mask were set, so the pair for voice 1 shows that the
    // exception depends on the mask.
    EXPECT_EQ(semitone_gate_collect_clashes(melody, voices, {0, 0}), (std::vector<ClashPair>{{0, 1}}));
    // A melody note of zero duration still opens a window at its start.
    std::vector<Note> instant = melody;
    instant[0].duration = 0.0;
    EXPECT_EQ(semitone_gate_collect_clashes(instant, {voice_of({61})}, {1}), (std::vector<ClashPair>{{0, 0}}));
}

TEST(SmoothPopFinalSemitoneGate, SideMaskReadsOwnSidesOnlyForChordStyles) {
    Fixture f;
    f.side = "both";
    f.melody = melody_of({60, 60});
    // Against the melody at 60, voices 0 and 2 lie below and voice 1 above. A 1 in the mask marks
    // a voice taken as below.
    const std::vector<Voice> voices{voice_of({50, 50}), voice_of({70, 70}), voice_of({40, 40})};
    // The bounds put voice 0 above; the voices' own sides say voice 1 is.
    EXPECT_EQ(semitone_gate_side_mask(voices, 3, f.context()), (std::vector<std::uint8_t>{1, 0, 1}));
    f.style = "basic-triads";
    EXPECT_EQ(semitone_gate_side_mask(voices, 3, f.context()), (std::vector<std::uint8_t>{0, 1, 1}));
}

TEST(SmoothPopBelowStackNormalization, GatesAndClashRepair) {
    {
        Fixture f;
        f.melody = melody_of({77});
        // 72 and 71 rub, and the same two pitches are repaired further down once a third voice
        // joins them. That they stay here is due to the voice count.
        std::vector<Voice> two{voice_of({72}), voice_of({71})};
        const std::vector<Voice> before = two;
        final_pass_smooth_pop_below_stack_normalization(two, 2, f.context(kStackFloor));
        EXPECT_EQ(two, before) << "two voices";
        f.side = "above";
        std::vector<Voice> three{voice_of({72}), voice_of({71}), voice_of({60})};
        const std::vector<Voice> kept = three;
        final_pass_smooth_pop_below_stack_normalization(three, 3, f.context(kStackFloor));
        EXPECT_EQ(three, kept) << "side above";
    }
    Fixture f;
    f.melody = melody_of({77});
    // The middle voice drops from 71 to 68 and the outer two stay, so the gaps go from 1 and 11 to
    // 4 and 8.
    std::vector<Voice> voices{voice_of({72}), voice_of({71}), voice_of({60})};
    final_pass_smooth_pop_below_stack_normalization(voices, 3, f.context(kStackFloor));
    EXPECT_EQ(pitches_at(voices, 0), (List{72, 68, 60}));
    // A whole tone low in the register clashes; the same higher up does not.
    std::vector<Voice> low{voice_of({60}), voice_of({54}), voice_of({52})};
    final_pass_smooth_pop_below_stack_normalization(low, 3, f.context(kStackFloor));
    // Asks only that the stack changes, not which pitches it ends on.
    EXPECT_NE(pitches_at(low, 0), (List{60, 54, 52}));
    std::vector<Voice> high{voice_of({70}), voice_of({66}), voice_of({64})};
    final_pass_smooth_pop_below_stack_normalization(high, 3, f.context(kStackFloor));
    EXPECT_EQ(pitches_at(high, 0), (List{70, 66, 64}));
}

TEST(SmoothPopBelowStackNormalization, ChordTonesReplaceNonChordTonesAndFillTheMissingTone) {
    Fixture f;
    f.melody = melody_of({79});
    f.slots = {SlotRecord{0.0, "I", {}}};
    // D is no chord tone, and E is missing under a doubled C.
    std::vector<Voice> voices{voice_of({74}), voice_of({72}), voice_of({60})};
    final_pass_smooth_pop_below_stack_normalization(voices, 3, f.context(kStackFloor));
    const List s = pitches_at(voices, 0);
    // The exact pitches are left open. What counts is that the stack stays under the melody and
    // falls strictly from voice to voice, with no unison.
    EXPECT_TRUE(79 > s[0] && s[0] > s[1] && s[1] > s[2]);
    for (double p : s) {
        const double c = std::fmod(p, 12.0);
        EXPECT_TRUE(c == 0 || c == 4 || c == 7) << p;
    }
    // Side both without an upper count orders voices 1 and 2 only: voice 0 stays.
    Fixture both;
    both.side = "both";
    both.melody = melody_of({72});
    both.slots = {SlotRecord{0.0, "I", {}}};
    // Voices 1 and 2 start crossed, 62 under 64, so the last check fails unless the pass reorders
    // them. Voice 0 at 75 is over the melody and is no chord tone either, yet it must not move.
    std::vector<Voice> split{voice_of({75}), voice_of({62}), voice_of({64})};
    final_pass_smooth_pop_below_stack_normalization(split, 3, both.context(kStackFloor));
    EXPECT_EQ(split[0].notes[0].pitch, 75.0);
    EXPECT_GT(split[1].notes[0].pitch, split[2].notes[0].pitch);
}

}  // namespace

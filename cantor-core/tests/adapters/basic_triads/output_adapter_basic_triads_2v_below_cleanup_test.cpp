/*
 * Tests the clean-up for two voices below the melody from its building blocks up to the full
 * adapter. The first tests check how a slot finds its chord, which gap profile the spacing words
 * select, how candidates are ranked and how a pair of pitches is priced; these are the parts the
 * passes rely on. The adapter tests then cover gates, repairs and the effect of spacing, and the
 * last group runs single passes by number so that each trigger is seen alone. Voice 0 is the upper
 * voice and voice 1 the lower throughout.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_below_cleanup.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/adapters/basic_triads/two_voice_below_services.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::two_voice_below;
using List = std::vector<double>;

Voice voice_of(const List& pitches) {
    Voice v;
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1.0, 0.8, "n"});
    return v;
}

struct Fixture {
    std::string style = "basic-triads";
    std::string side = "below";
    std::vector<Note> melody;
    AdapterBounds bounds;
    AdapterContext context;

    // The context points at this object's melody and bounds, so a fixture must stay in place while
    // its context is used. The slots are moved into the context, and tests that need other chords
    // assign context.tones directly.
    explicit Fixture(const List& melody_pitches, std::vector<SlotToneRecord> slots = {{"I", {}, 0.0}}) {
        for (std::size_t i = 0; i < melody_pitches.size(); ++i)
            melody.push_back(Note{melody_pitches[i], double(i), 1.0, 0.8, std::nullopt});
        set_style(context, style);
        set_side(context, side);
        context.melody = &melody;
        context.tones = std::move(slots);
        context.tonic = 0.0;
        context.bounds = &bounds;
        context.lower = 40.0;
        context.params = BasicTriads2vBelowParams{.upper_floor = 40.0};
    }
};

TEST(TwoVoiceBelowSlotChord, TimeRuleEqualStartsAndFallbacks) {
    Fixture f({72}, {{"I", {}, 0.0}, {"V", {}, 2.0}});
    const BelowCleanup setup(f.context);
    // Both calls pass position 0, so the time alone decides. At 1.98 the tolerance reaches just
    // 1.99, short of the second slot's start at 2.
    EXPECT_EQ(setup.slot_chord_tones(0, 1.995).tones, (List{7, 11, 2})) << "2 <= 1.995 + 0.01";
    EXPECT_EQ(setup.slot_chord_tones(0, 1.98).tones, (List{0, 4, 7}));

    f.context.tones = std::vector<SlotToneRecord>{{"I", {}, 0.0}, {"IV", {}, 0.0}, {"??", {}, 0.0}};
    const BelowCleanup same_start(f.context);
    const SlotChordTones last = same_start.slot_chord_tones(0, 0.0);
    EXPECT_EQ(last.tones, (List{5, 9, 0})) << "the last usable slot of equal start wins";

    f.context.tones = std::vector<SlotToneRecord>{{"?", {67, 71, 74}, 0.0}};
    const SlotChordTones unknown = BelowCleanup(f.context).slot_chord_tones(0, 0.0);
    // With no readable label the chord comes from the slot's own pitches, reduced to classes in
    // their given order: 67, 71, 74 become 7, 11, 2. The root is then 7 and the fifth 2, since 7 +
    // 7 = 14 wraps to 2.
    EXPECT_EQ(unknown.tones, (List{7, 11, 2}));
    EXPECT_EQ(unknown.root, 7.0);
    EXPECT_EQ(unknown.fifth, 2.0);

    f.context.tones = std::vector<SlotToneRecord>{{"I", {}, 0.0}, {"?", {62}, 1.0}};
    const SlotChordTones single = BelowCleanup(f.context).slot_chord_tones(0, 1.0);
    EXPECT_EQ(single.tones, (List{2}));
    EXPECT_EQ(single.root, 2.0);
    // A single pitch gives a root but no fifth; callers must be ready for the empty value.
    EXPECT_FALSE(single.fifth.has_value());

    // The per-position lists come before the chord slots. Root 71 reduces to 11, and the
    // diminished fifth is 11 + 6 = 17, which wraps to 5; a perfect fifth would give 6.
    const OptionalPitchClassLists per_slot{List{11, 2, 5}, List{}};
    const List roots{71, 60};
    const OptionalTexts qualities{std::string("diminished"), std::nullopt};
    f.context.pitch_classes_by_position = &per_slot;
    f.context.roots = &roots;
    f.context.qualities = &qualities;
    const BelowCleanup wrapped(f.context);
    EXPECT_EQ(wrapped.slot_chord_tones(0, 0.0).fifth, 5.0) << "root 71 diminished: fifth 6 above";
    EXPECT_EQ(wrapped.slot_chord_tones(1, 1.0).tones, (List{2})) << "an empty entry falls back to the chord slots";
}

TEST(TwoVoiceBelowProfile, SpreadsAndCloseness) {
    const auto hug = two_voice_below_spread_profile(StyleId::BasicTriads, "normal", "hug");
    ASSERT_TRUE(hug);
    // Repeated gaps stay in the list, so its length and order are part of the result.
    EXPECT_EQ(hug->upper_gaps, (List{3, 3, 3, 5}));
    EXPECT_EQ(hug->lowest_gaps, (List{5, 6, 7, 8, 10}));
    EXPECT_EQ(hug->upper_reach, 10);
    EXPECT_EQ(hug->lowest_reach, 18);
    EXPECT_EQ(hug->high_melody_upper_reach, 8);
    const auto roomy = two_voice_below_spread_profile(StyleId::BasicTriads, "open", "roomy");
    ASSERT_TRUE(roomy);
    EXPECT_EQ(roomy->upper_gaps, (List{8, 10, 11, 12, 15}));
    EXPECT_EQ(roomy->lowest_gaps, (List{13, 15, 17, 19, 22}));
    EXPECT_EQ(roomy->upper_reach, 18);
    // The spacing word is matched with its case, and an unknown word gives no profile instead of a
    // default one. The line below gets none because of its style.
    EXPECT_FALSE(two_voice_below_spread_profile(StyleId::BasicTriads, "Open", "normal"));
    EXPECT_FALSE(two_voice_below_spread_profile(StyleId::CloseHarmony, "open", "normal"));
}

TEST(TwoVoiceBelowCandidates, OrderFilterAndFallback) {
    Fixture f({67});
    const BelowCleanup setup(f.context);
    const SlotChordTones c_major{{0, 4, 7}, 0.0, 7.0};
    const List upper = setup.below_voice_candidates(kUpper, 60, 67, c_major);
    ASSERT_GE(upper.size(), 4u);
    // The current pitch leads because it is a chord tone at no distance. 64 follows although 62
    // and 63 are nearer to 60, since those two are outside the chord.
    EXPECT_EQ(List(upper.begin(), upper.begin() + 4), (List{60, 64, 62, 63}));
    EXPECT_LE(upper.size(), 16u);
    for (double x : upper) EXPECT_LT(x, 67);

    // A lower candidate a tritone under the melody within the octave sinks behind its neighbours.
    const List lower = setup.below_voice_candidates(kLower, 61, 67, c_major);
    // The current pitch is itself the tritone here, 67 - 61 = 6, so staying put does not win and
    // 60 leads.
    EXPECT_EQ(lower.front(), 60);

    // High melody: upper candidates stay within the high-melody reach.
    for (double x : setup.below_voice_candidates(kUpper, 55, 70, c_major)) EXPECT_LE(70 - x, 10);

    // Floor above the ceiling: nothing survives, the current pitch comes back alone.
    f.bounds.below_ceiling = 30;
    // The ceiling changed after setup was made, so a new BelowCleanup is built from the context
    // for this check.
    EXPECT_EQ(BelowCleanup(f.context).below_voice_candidates(kUpper, 60, 67, c_major), (List{60}));
}

TEST(TwoVoiceBelowPairCost, TermsOfTheNormalProfile) {
    Fixture f({67});
    const BelowCleanup setup(f.context);
    const SlotChordTones c_major{{0, 4, 7}, 0.0, 7.0};
    // Computes the shared stack score with the same chord, voices and reference as the call under
    // test, so the expected sums need to spell out just the pair's own terms. value() throws if
    // the scorer returns nothing, which fails the test instead of comparing against a made-up
    // number.
    const auto stack = [&](List voices, List previous, double m) {
        const StackScoreInput in{0.0, 7.0, &voices, &c_major.tones, &previous, m, false};
        return score_three_voice_stack(in).value();
    };
    // Missing third: 40 + 1500; every fit 0; b = 55 with d = 5 gives -60.
    EXPECT_DOUBLE_EQ(setup.below_pair_cost(60, 55, 60, 55, 67, c_major), 1480 + stack({60, 55}, {60, 55}, 67));
    // Against another reference the moves cost 1.25 a semitone.
    EXPECT_DOUBLE_EQ(setup.below_pair_cost(60, 55, 62, 52, 67, c_major),
                     1480 + 1.25 * 5 + stack({60, 55}, {62, 52}, 67));
    // Unison pays 2600 + 1200 on top.
    const double unison = setup.below_pair_cost(60, 60, 60, 60, 67, c_major);
    // 3800 is 2600 + 1200, used as a lower bound because the other terms are not worked out here.
    EXPECT_GT(unison, 3800);
}

TEST(TwoVoiceBelowCleanup, GatesLeaveVoicesUnchanged) {
    // Upper and lower are a semitone apart in both slots, and the first upper note is a semitone
    // under the melody at 67, so there is something to repair if a gate fails to hold.
    const std::vector<Voice> start{voice_of({66, 65}), voice_of({65, 64})};
    struct Case {
        const char* name;
        std::string style, side;
        std::size_t count;
        bool melody;
        bool slots;
    };
    const std::vector<Case> cases{
        {"other style", "close-harmony", "below", 2, true, true},
        {"side above", "basic-triads", "above", 2, true, true},
        {"three voices", "basic-triads", "below", 3, true, true},
        {"no melody", "basic-triads", "below", 2, false, true},
        {"no chord slots", "basic-triads", "below", 2, true, false},
    };
    for (const Case& c : cases) {
        Fixture f({67, 67});
        f.style = c.style;
        set_style(f.context, f.style);
        f.side = c.side;
        set_side(f.context, f.side);
        // This gate is tested with a null melody pointer, not with an empty list.
        if (!c.melody) f.context.melody = nullptr;
        if (!c.slots) f.context.tones = std::vector<SlotToneRecord>{};
        std::vector<Voice> voices = start;
        // A real third voice is added so that the count and the vector agree. Only the first two
        // are compared.
        if (c.count == 3) voices.push_back(voice_of({40, 40}));
        output_adapter_basic_triads_2v_below_cleanup(voices, c.count, f.context);
        EXPECT_EQ(voices[0], start[0]) << c.name;
        EXPECT_EQ(voices[1], start[1]) << c.name;
    }
}

TEST(TwoVoiceBelowCleanup, SoundSlotStaysAndBadSlotsAreRepaired) {
    Fixture sound({67});
    // 64 is 3 under the melody at 67 and 55 is 9 under the upper voice, both on the chord, so the
    // slot has to come through unchanged.
    std::vector<Voice> voices{voice_of({64}), voice_of({55})};
    output_adapter_basic_triads_2v_below_cleanup(voices, 2, sound.context);
    EXPECT_EQ(voices[0].notes[0].pitch, 64);
    EXPECT_EQ(voices[1].notes[0].pitch, 55);

    // Crowded, crossed and off-chord pairs under a C-major melody; the third voice beyond the
    // shorter voice's length is never touched.
    Fixture bad({67, 72, 64, 67});
    // The upper voice has five notes and the lower one four, so its last note, 50, has no partner.
    // Among the paired slots, 70 against 71 and 63 against 64 are crossed, and that 64 sits on the
    // melody itself.
    std::vector<Voice> two{voice_of({66, 70, 63, 61, 50}), voice_of({65, 71, 64, 62})};
    output_adapter_basic_triads_2v_below_cleanup(two, 2, bad.context);
    for (std::size_t k = 0; k < 4; ++k) {
        const double m = bad.melody[k].pitch, u = two[0].notes[k].pitch, l = two[1].notes[k].pitch;
        EXPECT_LT(u, m) << k;
        // Five semitones is the least gap accepted between the voices after repair; the difference
        // is signed, so a crossed pair would fail as well.
        EXPECT_GE(u - l, 5) << k;
        EXPECT_TRUE(pitch_class(u) == 0 || pitch_class(u) == 4 || pitch_class(u) == 7) << k;
        EXPECT_TRUE(pitch_class(l) == 0 || pitch_class(l) == 4 || pitch_class(l) == 7) << k;
        // Repairs may change pitch alone: start and velocity have to come out as they went in.
        EXPECT_EQ(two[0].notes[k].start, double(k));
        EXPECT_EQ(two[0].notes[k].velocity, 0.8);
    }
    EXPECT_EQ(two[0].notes[4].pitch, 50);
}

}  // namespace

namespace {

TEST(TwoVoiceBelowCleanup, SpreadWidensTheVoicing) {
    const List melody{72, 74, 76, 77, 79, 77, 76, 74, 72};
    // Returns the summed distance of both voices under the melody over the whole line, so a larger
    // number means a wider voicing. Each call starts from the same melody and voices, and the two
    // words are the only difference between calls.
    const auto spans = [&](const std::string& spread, const std::string& closeness) {
        Fixture f(melody);
        f.context.spacing = &spread;
        f.context.closeness = &closeness;
        std::vector<Voice> voices{voice_of({69, 71, 72, 72, 74, 72, 72, 71, 69}), voice_of({65, 67, 67, 69, 71, 69, 67, 67, 65})};
        output_adapter_basic_triads_2v_below_cleanup(voices, 2, f.context);
        const auto voices_under = [&](std::size_t k) {
            // For the first slot as given, a melody at 72 over 69 and 65 counts 3 + 7 = 10.
            return (melody[k] - voices[0].notes[k].pitch) + (melody[k] - voices[1].notes[k].pitch);
        };
        double total = 0;
        for (std::size_t k = 0; k < melody.size(); ++k) total += voices_under(k);
        return total;
    };
    const std::string open = "open", compact = "compact", hug = "hug", roomy = "roomy", normal = "normal";
    // One word varies while the other stays normal, so each comparison tests a single setting.
    // Comparing order instead of exact sums leaves room for changed weights.
    EXPECT_GT(spans(open, normal), spans(compact, normal));
    EXPECT_GT(spans(normal, roomy), spans(normal, hug));
}

}  // namespace

namespace {

List pitches_at(const std::vector<Voice>& voices, std::size_t k) { return {voices[0].notes[k].pitch, voices[1].notes[k].pitch}; }

TEST(TwoVoiceBelowPasses, ShapeGatesOfPassesOneAndFive) {
    Fixture f({67});
    const BelowCleanup setup(f.context);
    struct Case {
        const char* name;
        int pass;
        List pair;
        bool changes;
    };
    const std::vector<Case> cases{
        {"sound slot, pass 1", 1, {64, 55}, false},
        {"sound slot, pass 5", 5, {64, 55}, false},
        {"upper a semitone under the melody, pass 1", 1, {66, 60}, true},
        {"upper a semitone under the melody, pass 5", 5, {66, 60}, true},
        {"voices a semitone apart, pass 5", 5, {60, 59}, true},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices{voice_of({c.pair[0]}), voice_of({c.pair[1]})};
        // The list names the passes to run, so a single entry keeps the other passes from causing
        // or hiding a change.
        const int passes[] = {c.pass};
        run_below_cleanup_passes(voices, setup, passes);
        EXPECT_EQ(pitches_at(voices, 0) != c.pair, c.changes) << c.name;
        if (c.changes) {
            const SlotChordTones chord = setup.slot_chord_tones(0, 0.0);
            const List after = pitches_at(voices, 0);
            // Both prices use the starting pair as reference. The old pair thus pays nothing for
            // movement while the new one does, and it must still come out cheaper.
            EXPECT_LT(setup.below_pair_cost(after[0], after[1], c.pair[0], c.pair[1], 67, chord),
                      setup.below_pair_cost(c.pair[0], c.pair[1], c.pair[0], c.pair[1], 67, chord))
                << c.name;
        }
    }
}

TEST(TwoVoiceBelowPasses, FallingMelodyAnticipation) {
    struct Case {
        const char* name;
        List melody;
        List upper;
        double lower;
        bool changes;
    };
    // The pass writes only a pair that fits under the next note with 5 between the voices: under 67
    // the cheapest pair is (64, 60), so nothing is written there.
    const std::vector<Case> cases{
        {"next note 1 above the upper voice", {64, 60}, {59, 59}, 48, true},
        {"next note at the upper voice", {64, 60}, {60, 59}, 50, true},
        {"the best pair 4 apart is not written", {72, 67}, {65, 64}, 55, false},
        {"next note 3 above the upper voice", {72, 67}, {64, 64}, 52, false},
        {"a rising melody", {72, 74}, {73, 64}, 60, false},
    };
    for (const Case& c : cases) {
        Fixture f(c.melody);
        const BelowCleanup setup(f.context);
        std::vector<Voice> voices{voice_of(c.upper), voice_of({c.lower, 57})};
        // The pair is read before the run because the passes write into the voices directly.
        const List before = pitches_at(voices, 0);
        const int passes[] = {4};
        run_below_cleanup_passes(voices, setup, passes);
        const List after = pitches_at(voices, 0);
        EXPECT_EQ(after != before, c.changes) << c.name;
        if (c.changes) {
            // Measured against the next melody note, not the one sounding with the pair: under a
            // next note of 60 the upper voice has to end at 57 or lower.
            EXPECT_GE(c.melody[1] - after[0], 3) << c.name;
            EXPECT_GE(after[0] - after[1], 5) << c.name;
        }
        EXPECT_EQ(voices[0].notes[1].pitch, c.upper[1]) << c.name << ": the last slot has no next note";
    }
}

TEST(TwoVoiceBelowPasses, RootLiftUnderARootMelody) {
    Fixture f({72});
    const BelowCleanup setup(f.context);
    std::vector<Voice> voices{voice_of({67}), voice_of({48})};
    const int passes[] = {3};
    // The lower voice starts on the root, 24 under the melody and 19 under the upper voice.
    // Raising it by 12 keeps it on the root and closes most of the gap.
    run_below_cleanup_passes(voices, setup, passes);
    EXPECT_EQ(voices[1].notes[0].pitch, 60) << "7 under the upper voice, an octave under the melody";
}

}  // namespace


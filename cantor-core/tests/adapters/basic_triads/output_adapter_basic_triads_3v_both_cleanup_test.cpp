#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"
#include "engine/adapters/basic_triads/three_voice_both_passes.hpp"
#include "engine/adapters/basic_triads/three_voice_both_sequences.hpp"
#include "engine/adapters/basic_triads/three_voice_both_services.hpp"
#include "engine/adapters/basic_triads/three_voice_both_stack_rescue.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::three_voice_both;
using List = std::vector<double>;

Voice voice_of(const List& pitches) {
    Voice v;
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1.0, 0.8, "n"});
    return v;
}

List pitches(const Voice& v) {
    List out;
    for (const Note& n : v.notes) out.push_back(n.pitch);
    return out;
}

struct Fixture {
    std::vector<Note> melody;
    AdapterBounds bounds;
    AdapterContext context;

    explicit Fixture(const List& melody_pitches, std::vector<std::string> labels = {"I"}) {
        for (std::size_t i = 0; i < melody_pitches.size(); ++i)
            melody.push_back(Note{melody_pitches[i], double(i), 1.0, 0.8, std::nullopt});
        bounds.side = Side::Both;
        bounds.voice_count = 3;
        bounds.above_ceiling = 100;
        bounds.below_ceiling = 84;
        context.melody = &melody;
        std::vector<SlotRecord> records;
        for (std::size_t i = 0; i < labels.size(); ++i) records.push_back({double(i), labels[i], {}});
        context.records = records;
        context.tonic = 0.0;
        context.bounds = &bounds;
        context.accessors = kSameSideBound;
        context.params = BasicTriads3vBothParams{.upper_floor = 40.0, .bass_floor = 36.0};
    }

    std::vector<List> run(const List& top, const List& middle, const List& bass, std::size_t count = 3) {
        std::vector<Voice> voices{voice_of(top), voice_of(middle), voice_of(bass)};
        output_adapter_basic_triads_3v_both_cleanup(voices, count, context);
        return {pitches(voices[0]), pitches(voices[1]), pitches(voices[2])};
    }

    // Runs the named passes alone, in order.
    template <typename... Pass>
    std::vector<List> passes(const List& top, const List& middle, const List& bass, Pass... pass) {
        std::vector<Voice> voices{voice_of(top), voice_of(middle), voice_of(bass)};
        const BothCleanupWork work(context);
        (pass(voices, work), ...);
        return {pitches(voices[0]), pitches(voices[1]), pitches(voices[2])};
    }
};

constexpr auto kHighMelody = [](std::vector<Voice>& v, const BothCleanupWork& w) {
    high_melody_semitone_pass(v, w);
    high_melody_chord_tone_pass(v, w);
};

TEST(BasicTriadsThreeVoiceBoth, LeavesTheVoicesWhenAGateFails) {
    const List top{62}, middle{62}, bass{60};  // crossed: the clean-up would move them
    Fixture wrong_count({67});
    EXPECT_EQ(wrong_count.run(top, middle, bass, 2), (std::vector<List>{top, middle, bass}));
    Fixture no_records({67});
    no_records.context.records = std::vector<SlotRecord>{};
    EXPECT_EQ(no_records.run(top, middle, bass), (std::vector<List>{top, middle, bass}));
    Fixture no_melody({});
    EXPECT_EQ(no_melody.run(top, middle, bass), (std::vector<List>{top, middle, bass}));
}

TEST(BasicTriadsThreeVoiceBoth, LowerCrossingSwapsOrPushesUnderTheMelody) {
    struct Case {
        double melody, middle, bass, new_middle, new_bass;
    };
    const Case cases[] = {
        {67, 60, 62, 62, 60},  // swapped: both stay under the melody
        {61, 60, 62, 60, 59},  // the higher pitch is over the melody: middle 61 - 1, bass under it
        {67, 60, 60, 60, 59},  // unison
        {67, 62, 60, 62, 60},  // already in order
    };
    for (const Case& c : cases) {
        Fixture f({c.melody});
        const auto out = f.passes({76}, {c.middle}, {c.bass}, lower_crossing_pass);
        EXPECT_EQ(out[1], List{c.new_middle}) << c.melody << " " << c.middle << " " << c.bass;
        EXPECT_EQ(out[2], List{c.new_bass}) << c.melody << " " << c.middle << " " << c.bass;
    }
}

TEST(BasicTriadsThreeVoiceBoth, LowerCrossingWritesTheBassNoteSoundingUnderTheMiddle) {
    Fixture f({67, 67});
    std::vector<Voice> voices{voice_of({76, 76}), voice_of({55, 60}), Voice{}};
    voices[2].notes.push_back(Note{62, 0.0, 2.0, 0.8, "n"});  // one long bass note under both middle notes
    lower_crossing_pass(voices, BothCleanupWork(f.context));
    // Middle 55 over bass 62 becomes 62 / 55; then middle 60 over the moved bass 55 is in order.
    EXPECT_EQ(pitches(voices[1]), (List{62, 60}));
    EXPECT_EQ(pitches(voices[2]), List{55});
}

TEST(BasicTriadsThreeVoiceBoth, OpeningRepeatCopiesOnlyAProperSecondStack) {
    struct Case {
        List melody;
        std::vector<std::string> labels;
        List middle;
        List bass;
        bool copied;
    };
    const Case cases[] = {
        {{67, 67}, {"I", "I"}, {60, 64}, {48, 55}, true},
        {{67, 69}, {"I", "I"}, {60, 64}, {48, 55}, false},  // melody moves
        {{67, 67}, {"I", "IV"}, {60, 64}, {48, 55}, false},  // chord changes
        {{67, 67}, {"I", "I"}, {60, 64}, {48, 64}, false},  // middle and bass equal
        {{67, 67}, {"I", "I"}, {60, 68}, {48, 55}, false},  // middle above the melody
    };
    for (const Case& c : cases) {
        Fixture f(c.melody, c.labels);
        const auto out = f.passes({72, 76}, c.middle, c.bass, opening_repeat_pass);
        const List top0{out[0][0], out[1][0], out[2][0]};
        EXPECT_EQ(top0, c.copied ? (List{76, c.middle[1], c.bass[1]}) : (List{72, c.middle[0], c.bass[0]}))
            << c.melody[1] << " " << c.labels[1] << " " << c.middle[1] << " " << c.bass[1];
    }
}

TEST(BasicTriadsThreeVoiceBoth, SlotChordReadsTheNumeralOverTheTonic) {
    Fixture f({67}, {"ii", "vii°", "V"});
    f.context.tonic.reset();
    const BothCleanupWork work(f.context);
    const SlotChord ii = work.slot_chord(0, 0.0);
    EXPECT_EQ(ii.root, 2.0);
    EXPECT_EQ(ii.pitch_classes, (List{2, 5, 9}));
    EXPECT_EQ(work.slot_chord(1, 1.0).pitch_classes, (List{11, 2, 5}));
    // Past the records: the chord sounding at the time.
    EXPECT_EQ(work.slot_chord(7, 2.5).pitch_classes, (List{7, 11, 2}));

    f.context.tonic = 2.0;  // D major
    const BothCleanupWork in_d(f.context);
    EXPECT_EQ(in_d.slot_chord(2, 2.0).pitch_classes, (List{9, 1, 4}));
}

TEST(BasicTriadsThreeVoiceBoth, PitchSoundingAtTakesTheLatestSoundingThenTheLatestStarted) {
    std::vector<Note> notes{Note{60, 0.0, 4.0, 0.8, "n"}, Note{62, 1.0, 1.0, 0.8, "n"}, Note{64, 5.0, 1.0, 0.8, "n"}};
    EXPECT_EQ(pitch_sounding_at(notes, 0.5), 60);
    EXPECT_EQ(pitch_sounding_at(notes, 1.5), 62);   // both sound: the later start
    EXPECT_EQ(pitch_sounding_at(notes, 2.5), 60);   // the long note still sounds
    EXPECT_EQ(pitch_sounding_at(notes, 4.5), 62);   // a rest: the latest started
    EXPECT_EQ(pitch_sounding_at(notes, -3.0), 60);  // before every note: the first
    EXPECT_EQ(pitch_sounding_at(notes, 1.0 - 0.0000005), 62);
}

TEST(BasicTriadsThreeVoiceBoth, HighMelodySemitoneMovesTheTopToTheNearestClearPitch) {
    Fixture f({95, 95});
    // Ceiling min(98, 100 + 2): 97 and 98 are tried; 97 is nearer.
    EXPECT_EQ(f.passes({96, 96}, {80, 80}, {60, 60}, kHighMelody)[0], (List{97, 97}));

    Fixture low_ceiling({94, 94});
    low_ceiling.bounds.above_ceiling = 93;  // ceiling 95 = m + 1: nothing to try
    EXPECT_EQ(low_ceiling.passes({95, 95}, {80, 80}, {60, 60}, kHighMelody)[0], (List{95, 95}));

    Fixture no_bounds({95, 95});
    no_bounds.context.bounds = nullptr;  // no ceiling: nothing is tried
    EXPECT_EQ(no_bounds.passes({96, 96}, {80, 80}, {60, 60}, kHighMelody)[0], (List{96, 96}));

    Fixture single({95});  // no neighbour: the semitone repair leaves it
    EXPECT_EQ(single.passes({96}, {80}, {60}, kHighMelody)[0], List{96});
}

TEST(BasicTriadsThreeVoiceBoth, HighMelodyChordToneMovesOnlyANonChordTop) {
    struct Case {
        double melody, top, middle, expected;
    };
    const Case cases[] = {
        {88, 90, 80, 91},  // nearest chord tone clear of the melody
        {88, 91, 80, 91},  // already a chord tone
        {88, 90, 89, 90},  // middle above the melody
        {87, 90, 80, 90},  // melody not high enough
        {89, 90, 80, 96},  // 91 sits a whole tone over the melody
    };
    for (const Case& c : cases) {
        Fixture f({c.melody});
        EXPECT_EQ(f.passes({c.top}, {c.middle}, {60}, kHighMelody)[0], List{c.expected}) << c.melody << " " << c.top;
    }
}

TEST(BasicTriadsThreeVoiceBoth, HighMelodyRepairsKeepScaleAndLineWithoutNewOctaveLeaps) {
    Fixture scale({88, 88});
    const List c_major_scale{0, 2, 4, 5, 7, 9, 11};
    scale.context.scale = &c_major_scale;
    // Second note moves: 90 (pc 6) is no chord tone; 91 is, and stays in the scale.
    EXPECT_EQ(scale.passes({91, 90}, {80, 80}, {60, 60}, kHighMelody)[0], (List{91, 91}));

    Fixture leap({88, 88, 88});
    // 79 -> 90 is under an octave; 91 would make it 12, 96 more: nothing acceptable.
    EXPECT_EQ(leap.passes({79, 79, 90}, {70, 70, 70}, {60, 60, 60}, kHighMelody)[0], (List{79, 79, 90}));
}

TEST(BasicTriadsThreeVoiceBothRescue, StackCostWorkedExamples) {
    Fixture f({72});
    const BothCleanupWork work(f.context);
    const Stack s{79, 64, 48};
    // Middle 8 under the melody -18, root in the bass -36; under a melody at 72 the lower pair
    // lies wide: bass 24 under it +432, gap 16 +168, gap over the middle's distance +22.
    EXPECT_DOUBLE_EQ(rescue_stack_cost(work, s, s, 72, {0, 4, 7}, 0.0), 568.0);
    EXPECT_DOUBLE_EQ(rescue_stack_cost(work, s, s, 72, {0, 4, 7}, std::nullopt), 604.0);
    // No chord: every voice pays for a non-chord tone, nothing is missing.
    EXPECT_DOUBLE_EQ(rescue_stack_cost(work, s, s, 72, {}, std::nullopt), 604.0 + 3 * 1400.0);
    // Motion is priced against the current stack.
    EXPECT_DOUBLE_EQ(rescue_stack_cost(work, s, Stack{76, 64, 48}, 72, {0, 4, 7}, 0.0), 568.0 + 1.35 * 3);
}

TEST(BasicTriadsThreeVoiceBothRescue, FaultTests) {
    const List c{0, 4, 7};
    struct Case {
        Stack stack;
        double melody;
        bool faulty;
    };
    const Case cases[] = {
        {{76, 60, 48}, 67, false},
        {{68, 60, 48}, 67, true},  // top a semitone over the melody
        {{67, 60, 48}, 67, true},  // top not above the melody
        {{76, 65, 48}, 67, true},  // middle a whole tone under the melody
        {{76, 60, 57}, 67, true},  // low pair three apart
        {{76, 64, 60}, 67, true},  // mid-register pair four apart
        {{76, 64, 52}, 67, false},
        {{91, 84, 72}, 88, false},
        {{90, 84, 72}, 88, true},  // above a high melody on a non-chord tone
    };
    for (const Case& k : cases)
        EXPECT_EQ(stack_needs_rescue(k.stack, k.melody, c), k.faulty) << k.stack[0] << " " << k.stack[1] << " "
                                                                      << k.stack[2] << " / " << k.melody;
}

TEST(BasicTriadsThreeVoiceBothRescue, VoiceCandidatesAreCappedSidedAndFallBackToTheCurrentPitch) {
    Fixture f({67});
    const BothCleanupWork work(f.context);
    const List c{0, 4, 7};
    for (std::size_t v : {kTop, kMiddle, kBass}) {
        const double b = v == kTop ? 72 : v == kMiddle ? 60 : 48;
        const List list = rescue_voice_candidates(work, v, b, 67, c, v == kTop, 0.0);
        EXPECT_EQ(list.size(), 12u) << v;
        for (double p : list) EXPECT_TRUE(v == kTop ? p > 67 : p < 67) << v << " " << p;
    }
    EXPECT_EQ(rescue_voice_candidates(work, kBass, 48, 67, c, false, 0.0).front(), 48.0);  // the root, held

    f.bounds.above_ceiling = 95;
    const BothCleanupWork high(f.context);
    // A top at or under a melody at 94 or more reaches two over the ceiling; one above it does not.
    EXPECT_EQ(rescue_voice_candidates(high, kTop, 95, 95, c, true, 0.0), (List{96, 97}));
    EXPECT_EQ(rescue_voice_candidates(high, kTop, 96, 95, c, true, 0.0), List{96});

    f.context.bounds = nullptr;  // no ceiling: nothing survives the window
    const BothCleanupWork unbounded(f.context);
    EXPECT_EQ(rescue_voice_candidates(unbounded, kMiddle, 61, 67, c, false, 0.0), List{61});
}

TEST(BasicTriadsThreeVoiceBothRescue, RepairsOnlyFaultyStacksWithAClearGain) {
    Fixture f({67, 67, 67}, {"I", "I", "I"});
    const auto out = f.passes({76, 68, 76}, {60, 60, 60}, {48, 48, 48}, stack_rescue_pass);
    EXPECT_EQ(out[0][0], 76);
    EXPECT_EQ(out[0][2], 76);
    const double top = out[0][1], middle = out[1][1], bass = out[2][1];
    EXPECT_NE(top, 68);
    EXPECT_GT(top, 67);
    EXPECT_LT(middle, 67);
    EXPECT_LT(bass, middle);
    EXPECT_FALSE(stack_needs_rescue({top, middle, bass}, 67, {0, 4, 7}));

    // The only top candidate under the melody: no stack is searched and the slot stays.
    Fixture no_room({67});
    no_room.bounds.above_ceiling = 66;
    EXPECT_EQ(no_room.passes({67}, {60}, {48}, stack_rescue_pass), (std::vector<List>{{67}, {60}, {48}}));
}

TEST(BasicTriadsThreeVoiceBothRescue, StopsAtTheShortestVoice) {
    Fixture f({67, 67, 67}, {"I", "I", "I"});
    // The bass is one note short: slot 2 keeps its faulty top voice.
    const auto out = f.passes({76, 68, 68}, {60, 60, 60}, {48, 48}, stack_rescue_pass);
    EXPECT_NE(out[0][1], 68);
    EXPECT_EQ(out[0][2], 68);
}

TEST(BasicTriadsThreeVoiceBothSequences, MotionPriceStepsAtTheSeventhAndTheOctave) {
    EXPECT_DOUBLE_EQ(sequence_motion_price(12, 0.92), 845.04);
    EXPECT_DOUBLE_EQ(sequence_motion_price(10, 0.92), 147.2);
    EXPECT_DOUBLE_EQ(sequence_motion_price(9, 0.92), 0.92 * 9);
    // One voice leaping an octave adds 120 on top of its price, both add 260.
    std::vector<UpperPairSlot> records(2);
    records[0].current = {72, 60};
    records[1].current = {84, 60};
    EXPECT_DOUBLE_EQ(upper_pair_transition_cost(records, std::nan(""), std::nan(""), 0, 1), 845.04 + 120);
    records[1].current = {84, 72};
    EXPECT_DOUBLE_EQ(upper_pair_transition_cost(records, std::nan(""), std::nan(""), 0, 1),
                     845.04 + sequence_motion_price(12, 0.82) + 260);
}

TEST(BasicTriadsThreeVoiceBothSequences, VoiceCandidatesStayInTheWindowNearestFirst) {
    Fixture f({67});
    const BothCleanupWork work(f.context);
    // No test against the melody: 67 is offered to the middle voice.
    EXPECT_EQ(sequence_voice_candidates(work, kMiddle, 60, 67, false), (List{60, 55, 65, 53, 67, 51, 69, 48}));
    EXPECT_EQ(sequence_voice_candidates(work, kTop, 72, 67, true), (List{72, 60, 84, 48, 96}));
    const List scale{0, 2, 4, 5, 7, 9, 11};
    f.context.scale = &scale;
    const BothCleanupWork in_scale(f.context);
    EXPECT_EQ(sequence_voice_candidates(in_scale, kBass, 48, 67, false), (List{48, 43, 53, 41, 55, 57}));
    f.context.bounds = nullptr;
    const BothCleanupWork unbounded(f.context);
    EXPECT_EQ(sequence_voice_candidates(unbounded, kBass, 48, 67, false), List{48});
}

TEST(BasicTriadsThreeVoiceBothSequences, UnorderedCandidatesLeaveTheCurrentPairAlone) {
    Fixture f({47});
    f.bounds.above_ceiling = 50;
    std::vector<Voice> voices{voice_of({45}), voice_of({60}), voice_of({36})};
    const auto records = upper_pair_slots(voices, BothCleanupWork(f.context));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pairs, (std::vector<Pair>{{45, 60}}));
    voices[2].notes.clear();  // no bass: no records
    EXPECT_TRUE(upper_pair_slots(voices, BothCleanupWork(f.context)).empty());
}

// A slot's remembered pair list is taken only for the very same slot input: after a warm call on
// one input, a call on a changed input gives what it gives after a fresh start.
TEST(BasicTriadsThreeVoiceBothSequences, RememberedPairListsGiveWhatAFreshSearchGives) {
    const List melody{67, 69, 71, 72, 64};
    const std::vector<std::string> labels{"I", "IV", "V", "I", "vi"};
    const std::vector<List> base{{76, 77, 74, 79, 72}, {60, 65, 62, 64, 57}, {48, 53, 43, 48, 45}};
    const List scale{0, 2, 4, 5, 7, 9, 11};
    const List other_scale{0, 2, 3, 5, 7, 8, 10};
    struct Case {
        const char* name;
        std::vector<List> lines;
        List melody;
        std::vector<std::string> labels;
        const List* scale;
        double above_ceiling;
        double below_ceiling;
        double upper_floor;
        double bass_floor = 36.0;
    } cases[] = {
        {"the same input", base, melody, labels, &scale, 100, 84, 40},
        {"another bass note", {base[0], base[1], {48, 53, 43, 50, 45}}, melody, labels, &scale, 100, 84, 40},
        {"another middle note", {base[0], {60, 65, 59, 64, 57}, base[2]}, melody, labels, &scale, 100, 84, 40},
        {"another top note", {{76, 77, 74, 76, 72}, base[1], base[2]}, melody, labels, &scale, 100, 84, 40},
        {"another melody note", base, {67, 69, 71, 72, 62}, labels, &scale, 100, 84, 40},
        {"another chord", base, melody, {"I", "IV", "V", "vi", "vi"}, &scale, 100, 84, 40},
        {"another scale", base, melody, labels, &other_scale, 100, 84, 40},
        {"no scale", base, melody, labels, nullptr, 100, 84, 40},
        {"a lower top ceiling", base, melody, labels, &scale, 78, 84, 40},
        {"a lower side ceiling", base, melody, labels, &scale, 100, 62, 40},
        {"a higher floor", base, melody, labels, &scale, 100, 84, 46},
        {"a higher bass floor", base, melody, labels, &scale, 100, 84, 40, 44},
        {"-0 for 0 in a pitch", {base[0], base[1], {48, 53, 43, 48, -0.0}}, melody, labels, &scale, 100, 84, 40},
    };
    // The pairs with their node costs, each cost also as a fresh upper_pair_node_cost gives it.
    const auto pair_lists = [](const std::vector<UpperPairSlot>& records, const BothCleanupWork& work) {
        std::vector<std::pair<std::vector<Pair>, List>> out;
        for (std::size_t k = 0; k < records.size(); ++k) {
            const UpperPairSlot& r = records[k];
            List costs = r.pair_costs;
            costs.push_back(r.current_cost);
            EXPECT_EQ(r.pair_costs.size(), r.pairs.size());
            for (std::size_t i = 0; i < r.pair_costs.size(); ++i)
                EXPECT_EQ(r.pair_costs[i], upper_pair_node_cost(work, records, double(i), k));
            EXPECT_EQ(r.current_cost, upper_pair_node_cost(work, records, std::nan(""), k));
            out.push_back({r.pairs, costs});
        }
        return out;
    };
    for (const Case& k : cases) {
        forget_upper_pair_candidates();
        Fixture warm_run(melody, labels);
        warm_run.context.scale = &scale;
        const std::vector<Voice> first{voice_of(base[0]), voice_of(base[1]), voice_of(base[2])};
        (void)upper_pair_slots(first, BothCleanupWork(warm_run.context));
        Fixture second(k.melody, k.labels);
        second.context.scale = k.scale;
        second.bounds.above_ceiling = k.above_ceiling;
        second.bounds.below_ceiling = k.below_ceiling;
        second.context.params = BasicTriads3vBothParams{.upper_floor = k.upper_floor, .bass_floor = k.bass_floor};
        const std::vector<Voice> voices{voice_of(k.lines[0]), voice_of(k.lines[1]), voice_of(k.lines[2])};
        const BothCleanupWork work(second.context);
        const auto warm = pair_lists(upper_pair_slots(voices, work), work);
        forget_upper_pair_candidates();
        const auto fresh = pair_lists(upper_pair_slots(voices, work), work);
        EXPECT_EQ(warm, fresh) << k.name;
        EXPECT_FALSE(fresh.empty()) << k.name;
    }
    forget_upper_pair_candidates();
}

TEST(BasicTriadsThreeVoiceBothSequences, UpperPairLineLiftsATopUnderTheMelodyUpToTheMiddleLength) {
    Fixture f({67, 67, 67, 67}, {"I", "I", "I", "I"});
    const auto out = f.passes({72, 64, 72, 60}, {60, 60, 60}, {48, 48, 48, 48}, upper_pair_sequence_pass);
    EXPECT_GT(out[0][1], 67);
    EXPECT_LT(out[1][1], 67);
    EXPECT_EQ(out[0][3], 60);  // past the middle voice's notes
}

TEST(BasicTriadsThreeVoiceBothSequences, BassLineMovesUnderTheMiddleAndOntoChordTones) {
    Fixture f({72, 72, 72}, {"I", "I", "I"});
    const auto out = f.passes({76, 76, 76}, {64, 64, 64}, {48, 66, 48}, bass_sequence_pass);
    // The fifth a ninth under the middle covers the chord that root and third left open; the
    // crossed 66 reaches no chord tone by its steps and drops under the middle to 59.
    EXPECT_EQ(out[2], (List{55, 59, 55}));

    // Worked node costs under a melody at 72 over top 76 and middle 64, C major.
    Fixture g({72});
    const BothCleanupWork work(g.context);
    std::vector<BassSlot> records(1);
    records[0] = BassSlot{0.0, {0, 4, 7}, {48, 64, 71}, 0, 76, 64, 72, 48};
    const double held = bass_node_cost(work, records, 0, 0);
    // Root held -28, the fifth missing +260; with the middle 16 and the melody 24 above:
    // 72 x (24 - 15), 30 x (16 - 9) and 28 x (16 - 8 - 7).
    EXPECT_DOUBLE_EQ(held, -28 + 260 + 72 * 9 + 30 * 7 + 28 * 1);
    EXPECT_DOUBLE_EQ(bass_node_cost(work, records, std::nan(""), 0), held);  // NaN reads the current pitch
    // On the middle voice's pitch: not below it, same class within 12, plus motion and coverage.
    EXPECT_DOUBLE_EQ(bass_node_cost(work, records, 1, 0), 0.65 * 16 + 260 + 2200 + 260);
}

// The index answers as the scan it replaces: ties of starts, notes held over later ones, gaps
// (the latest started note), times before the first start, falling starts and NaN.
TEST(ThreeVoiceBothSoundingAtIndex, AnswersAsTheScan) {
    const auto line = [](std::vector<std::pair<double, double>> spans) {
        std::vector<Note> notes;
        for (auto [start, duration] : spans) notes.push_back(Note{60, start, duration, std::nullopt, std::nullopt});
        return notes;
    };
    const double nan = std::nan("");
    const std::vector<std::pair<std::string, std::vector<Note>>> lists = {
        {"empty", {}},
        {"a legato line", line({{0, 1}, {1, 1}, {2, 0.5}, {2.5, 1.5}, {4, 2}})},
        {"equal starts", line({{0, 1}, {0, 2}, {1, 1}, {1, 1}, {3, 1}})},
        {"gaps and zero durations", line({{0, 0.5}, {1, 0}, {2, 0.25}, {4, 1}})},
        {"starts a tolerance apart", line({{0, 1}, {0.0000005, 1}, {1, 1}, {1.0000015, 1}})},
        {"a held note under later ones", line({{0, 4}, {1, 1}, {2, 1}, {5, 1}})},
        {"falling starts", line({{4, 1}, {0, 1}, {2, 1}})},
        {"a NaN start", line({{0, 1}, {nan, 1}, {2, 1}})},
    };
    const double probes[] = {-1, 0, 0.0000005, 0.5, 0.9999995, 1, 1.0000015, 1.5, 2, 2.75, 3.5, 4, 6, 100, nan};
    for (const auto& [name, notes] : lists) {
        const SoundingAtIndex index(notes);
        for (double t : probes) EXPECT_EQ(index.at(t), note_sounding_at(notes, t)) << name << " at " << t;
    }
}

}  // namespace

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"
#include "engine/adapters/basic_triads/three_voice_both_services.hpp"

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
        bounds.side = "both";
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
        context.constants = {40.0, 36.0};
    }

    std::vector<List> run(const List& top, const List& middle, const List& bass, std::size_t count = 3) {
        std::vector<Voice> voices{voice_of(top), voice_of(middle), voice_of(bass)};
        output_adapter_basic_triads_3v_both_cleanup(voices, count, context);
        return {pitches(voices[0]), pitches(voices[1]), pitches(voices[2])};
    }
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
        const auto out = f.run({76}, {c.middle}, {c.bass});
        EXPECT_EQ(out[1], List{c.new_middle}) << c.melody << " " << c.middle << " " << c.bass;
        EXPECT_EQ(out[2], List{c.new_bass}) << c.melody << " " << c.middle << " " << c.bass;
    }
}

TEST(BasicTriadsThreeVoiceBoth, LowerCrossingWritesTheBassNoteSoundingUnderTheMiddle) {
    Fixture f({67, 67});
    std::vector<Voice> voices{voice_of({76, 76}), voice_of({55, 60}), Voice{}};
    voices[2].notes.push_back(Note{62, 0.0, 2.0, 0.8, "n"});  // one long bass note under both middle notes
    output_adapter_basic_triads_3v_both_cleanup(voices, 3, f.context);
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
        const auto out = f.run({72, 76}, c.middle, c.bass);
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
    EXPECT_EQ(f.run({96, 96}, {80, 80}, {60, 60})[0], (List{97, 97}));

    Fixture low_ceiling({94, 94});
    low_ceiling.bounds.above_ceiling = 93;  // ceiling 95 = m + 1: nothing to try
    EXPECT_EQ(low_ceiling.run({95, 95}, {80, 80}, {60, 60})[0], (List{95, 95}));

    Fixture no_bounds({95, 95});
    no_bounds.context.bounds = nullptr;  // no ceiling: nothing is tried
    EXPECT_EQ(no_bounds.run({96, 96}, {80, 80}, {60, 60})[0], (List{96, 96}));

    Fixture single({95});  // no neighbour: the semitone repair leaves it
    EXPECT_EQ(single.run({96}, {80}, {60})[0], List{96});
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
        EXPECT_EQ(f.run({c.top}, {c.middle}, {60})[0], List{c.expected}) << c.melody << " " << c.top;
    }
}

TEST(BasicTriadsThreeVoiceBoth, HighMelodyRepairsKeepScaleAndLineWithoutNewOctaveLeaps) {
    Fixture scale({88, 88});
    const List c_major_scale{0, 2, 4, 5, 7, 9, 11};
    scale.context.scale = &c_major_scale;
    // Second note moves: 90 (pc 6) is no chord tone; 91 is, and stays in the scale.
    EXPECT_EQ(scale.run({91, 90}, {80, 80}, {60, 60})[0], (List{91, 91}));

    Fixture leap({88, 88, 88});
    // 79 -> 90 is under an octave; 91 would make it 12, 96 more: nothing acceptable.
    EXPECT_EQ(leap.run({79, 79, 90}, {70, 70, 70}, {60, 60, 60})[0], (List{79, 79, 90}));
}

}  // namespace

/*
 * Checks the passes that rewrite generated voices after their notes are chosen: humanizing,
 * articulation, trimming of repeated notes, re-spacing around the melody, three-voice stacking,
 * and the final wrapping of chord data. The voice passes change their argument in place, so the
 * tests build fresh voices with the two small helpers, run one pass, then read pitches, starts,
 * durations or velocities back by index. Many tests loop over a table of named cases, and the name
 * is streamed into the failure text to show which row broke. Pitches are semitone numbers with 12
 * to the octave, and starts and durations are in beats.
 */
#include "engine/routes/generate_output_wrapping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace cantor::engine {
namespace {

// Velocity is among the optional fields left absent here, so a test can tell a pass that filled it
// in from one that left the note alone.
Note note(double pitch, double start, double duration = 1.0) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

Voice voice(std::vector<Note> notes) { return Voice{"voice", std::move(notes)}; }

// Pins the exact output, so any change to how offsets are derived shows up here. Voice 0 and voice
// 1 both have a note at beat 4, yet they move by -0.0055 and -0.0233: the voice counts as well as
// the note, otherwise simultaneous notes would shift together.
TEST(Humanize, DeterministicOffsetsPerVoiceAndNote) {
    std::vector<Voice> voices = {voice({note(60, 4), note(62, 5)}), voice({note(55, 4)})};
    humanize_notes(voices, std::string("loose"), 120.0);
    struct Expect {
        std::size_t v, n;
        double velocity, offset;
    };
    // Rounded to four decimals, which is why the comparisons below allow 5e-5, half a unit in the
    // last place.
    const std::vector<Expect> expected = {{0, 0, 0.6966, -0.0055}, {0, 1, 0.8456, 0.0122}, {1, 0, 0.6392, -0.0233}};
    for (const auto& e : expected) {
        const Note& got = voices[e.v].notes[e.n];
        // Must be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(got.velocity.has_value());
        EXPECT_NEAR(*got.velocity, e.velocity, 5e-5) << e.v << "/" << e.n;
        // The written start is rebuilt as 4 + n, which holds only while the notes of each voice
        // above sit on consecutive beats from 4.
        EXPECT_NEAR(got.start - (4.0 + static_cast<double>(e.n)), e.offset, 5e-5) << e.v << "/" << e.n;
    }
}

TEST(Humanize, NeverPullsANoteBeforeBeatZero) {
    // Unclamped, the first note of voice 0 would start at about -0.0055 beat.
    std::vector<Voice> voices = {voice({note(60, 0), note(62, 1)}), voice({note(55, -1.0)})};
    humanize_notes(voices, std::string("loose"), 120.0);
    EXPECT_EQ(voices[0].notes[0].start, 0.0);
    // The second note still moves later, so the clamp acts on the one note that would cross zero
    // and does not switch the timing change off for the voice.
    EXPECT_GT(voices[0].notes[1].start, 1.0);
    EXPECT_EQ(voices[1].notes[0].start, -1.0);  // already before 0: not moved further
}

TEST(Humanize, LevelsThatChangeNothingAndUnknownLevels) {
    const std::vector<Voice> original = {voice({note(60, 0), note(62, 1)})};
    // Comparing whole voices also proves that no velocity was filled in: these levels return the
    // notes exactly as written.
    for (const std::optional<std::string>& level : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                    std::optional<std::string>{"off"}}) {
        auto voices = original;
        humanize_notes(voices, level, 120.0);
        EXPECT_EQ(voices, original);
    }
    // An unknown level is not the same as "off". Timing stays as written, but velocities are still
    // processed: a missing one becomes 0.7 and a written 0.3 comes back as 0.35. The exact
    // comparisons show that no random part is added.
    auto voices = original;
    voices[0].notes[1].velocity = 0.3;
    humanize_notes(voices, std::string("wobbly"), 120.0);
    EXPECT_EQ(voices[0].notes[0].velocity, 0.7);
    EXPECT_EQ(voices[0].notes[1].velocity, 0.35);
    EXPECT_EQ(voices[0].notes[0].start, 0.0);
    EXPECT_EQ(voices[0].notes[1].start, 1.0);
}

// Ties humanize_notes to humanized_onset_spread: for the same level and tempo, the second must
// bound how far apart the first can push notes written on one beat. Changing the offset range in
// one without the other breaks this test.
TEST(Humanize, NotesWrittenAtOneOnsetStayWithinTheSpread) {
    struct Case {
        std::optional<std::string> level;
        double tempo;
    };
    // The last two cases expect no movement at all. The absent level comes with tempo 0, so a
    // spread computed by dividing by the tempo would give infinity or NaN and fail one of the
    // checks below.
    for (const Case& c : {Case{"natural", 96.0}, Case{"loose", 150.0}, Case{"off", 96.0}, Case{std::nullopt, 0.0}}) {
        std::vector<Voice> voices;
        for (int v = 0; v < 6; ++v) {
            std::vector<Note> notes;
            // Beats start at 1, not 0, so the clamp at beat zero cannot shorten an offset and
            // narrow the measured spread.
            for (int beat = 1; beat <= 40; ++beat) notes.push_back(note(60 + v, beat));
            voices.push_back(voice(notes));
        }
        humanize_notes(voices, c.level, c.tempo);
        const double spread = humanized_onset_spread(c.level, c.tempo);
        double widest = 0.0;
        for (std::size_t n = 0; n < 40; ++n) {
            // Starting from the two infinities lets the first voice set both ends, whatever its
            // start.
            double low = INFINITY, high = -INFINITY;
            for (const Voice& v : voices) {
                low = std::min(low, v.notes[n].start);
                high = std::max(high, v.notes[n].start);
            }
            widest = std::max(widest, high - low);
        }
        EXPECT_LE(widest, spread) << c.level.value_or("absent");
        // Keeps the bound tight as well as valid: over 40 onsets of six voices, the widest gap has
        // to exceed half the promised spread. A zero spread is skipped, since nothing can be
        // greater than zero there.
        if (spread > 0.0) {
            EXPECT_GT(widest, spread / 2.0) << c.level.value_or("absent");
        }
    }
}

TEST(Articulation, DurationsByMode) {
    struct Case {
        const char* mode;
        double before, after;
    };
    // Half of 0.15 would be 0.075, but staccato stops at 0.1, while 1.0 is simply halved to 0.5.
    // "normal" leaves even 0.05 alone, so the 0.1 floor is not applied in that mode, whereas
    // "tenuto" does raise 0.05 to 0.1.
    const std::vector<Case> cases = {{"staccato", 0.15, 0.1}, {"staccato", 1.0, 0.5}, {"legato", 1.0, 1.15},
                                     {"normal", 0.05, 0.05},  {"", 0.05, 0.05},       {"tenuto", 0.05, 0.1}};
    for (const auto& c : cases) {
        std::vector<Voice> voices = {voice({note(60, 0, c.before)})};
        apply_articulation_to_voices(voices, std::string(c.mode));
        EXPECT_DOUBLE_EQ(voices[0].notes[0].duration, c.after) << c.mode;
    }
}

TEST(RepeatedNoteTrim, TrimsOnlySamePitchNeighboursInStartOrder) {
    // In the first voice the list order is the reverse of the time order: the note at 0 lasting 2
    // runs into the one at 1 and must shrink to 1. The second voice overlaps in the same way but
    // on different pitches, so it is kept.
    std::vector<Voice> voices = {voice({note(60, 1, 1), note(60, 0, 2)}), voice({note(60, 0, 2), note(62, 1, 1)}),
                                 voice({note(64, 0, 4), note(64, 1, 4), note(64, 2, 1)})};
    // Neighbours are found by start time, yet the notes keep their places in the list; the index
    // used for the first voice below depends on that.
    trim_repeated_note_overlaps(voices);
    EXPECT_EQ(voices[0].notes[1].duration, 1.0);  // listed second but starts first
    EXPECT_EQ(voices[1].notes[0].duration, 2.0);
    // Each note is cut at the next start of its pitch, not at the last: the note at 0 ends at 1
    // and the note at 1 ends at 2, both down from 4 beats. The final note has no successor and
    // keeps its length.
    EXPECT_EQ(voices[2].notes[0].duration, 1.0);
    EXPECT_EQ(voices[2].notes[1].duration, 1.0);
    EXPECT_EQ(voices[2].notes[2].duration, 1.0);
}

TEST(CrowdingRelief, MovesVoicesJustAboveTheMelody) {
    const std::vector<Note> melody = {note(60, 0)};
    // Pitch classes rather than pitches, in one inner list for the single melody note.
    const std::vector<std::vector<double>> chord = {{0, 4, 7}};
    struct Case {
        const char* name;
        std::vector<double> voices;
        // When true, a position where just one voice lies above the melody is left as it is,
        // however close that voice sits.
        bool loneSkip;
        std::vector<double> expected;
    };
    // Two remedies are covered. A voice whose pitch class is its own goes up an octave, as 62 to
    // 74. A voice whose class is doubled takes another chord tone: 63 shares its class with 75 and
    // 51, and 64 would still crowd the melody at 60, so it lands on 67. Both remedies must stay
    // below the next voice up, so 62 does not move when 67 is above it, since 74 would cross.
    const std::vector<Case> cases = {
        {"lone skip keeps a position with one voice above", {62, 55}, true, {62, 55}},
        {"without lone skip the voice 2 above moves up an octave", {62, 55}, false, {74, 55}},
        {"a class another voice holds is re-picked to the lowest free chord tone", {63, 75, 51}, true, {67, 75, 51}},
        {"a voice at the melody or a fourth above stays", {60, 65}, true, {60, 65}},
        {"an octave lift that would pass the voice above is not taken", {62, 67}, true, {62, 67}},
        {"an octave lift that stays under the voice above is taken", {62, 79}, true, {74, 79}},
        {"a re-picked tone stays under the voice above", {64, 75, 52}, true, {67, 75, 52}},
        {"no tone under the voice above: the voice stays", {64, 66, 52}, true, {64, 66, 52}},
    };
    for (const auto& c : cases) {
        std::vector<Voice> voices;
        for (double p : c.voices) voices.push_back(voice({note(p, 0)}));
        relieve_melody_band_crowding(voices, melody, chord, 96.0, c.loneSkip, false);
        std::vector<double> got;
        for (const auto& v : voices) got.push_back(v.notes[0].pitch);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(LowIntervalRespread, LiftsTheUpperNoteOfALowPair) {
    struct Case {
        const char* name;
        double melody;
        double low, high;
        double ceiling;
        std::vector<double> expected;
    };
    // The lift is one octave on the upper note only: 43 becomes 55 and 63 becomes 75. Where 75
    // would go over a melody at 70 or a ceiling of 72, the pair is left close rather than moved to
    // some other pitch.
    const std::vector<Case> cases = {
        {"minor third under 48", 80, 40, 43, 96, {40, 55}},
        {"semitone under 64", 80, 62, 63, 96, {62, 75}},
        {"the lift would cross the melody", 70, 62, 63, 96, {62, 63}},
        {"the lift would pass the ceiling", 100, 62, 63, 72, {62, 63}},
        {"a semitone high enough has no limit", 100, 88, 89, 96, {88, 89}},
    };
    for (const auto& c : cases) {
        std::vector<Voice> voices = {voice({note(c.low, 0)}), voice({note(c.high, 0)})};
        respread_low_interval_limits(voices, {note(c.melody, 0)}, c.ceiling, true, false);
        EXPECT_EQ((std::vector<double>{voices[0].notes[0].pitch, voices[1].notes[0].pitch}), c.expected) << c.name;
    }
    // The same pair, melody and ceiling as the first case, which lifted 43 to 55. Only the fourth
    // argument differs, and with false the pair stays.
    std::vector<Voice> voices = {voice({note(40, 0)}), voice({note(43, 0)})};
    respread_low_interval_limits(voices, {note(80, 0)}, 96.0, false, false);
    EXPECT_EQ(voices[1].notes[0].pitch, 43.0);
}

TEST(PhraseBoundaryPositions, KeepsWholeIndicesInsideTheMelody) {
    // Positions are doubles, so they need filtering before they become indices: -1 cannot be
    // represented as an unsigned index, 2.5 lies between notes, and 5 is one past the last of five
    // notes (0 to 4). Only 3 survives.
    const std::vector<PhraseBoundary> phrases = {{-1, 0, "weak"}, {2.5, 0, "weak"}, {3, 0, "strong"}, {5, 0, "strong"}};
    EXPECT_EQ(collect_phrase_boundary_positions(phrases, 5), (std::vector<std::size_t>{3}));
}

TEST(ChordStyle, TheSixChordBedStyles) {
    // Going through parse_style_id pins the id strings too: an id that parsed to None would fail
    // here, because None is not a chord style.
    for (const char* id : {"basic-triads", "add-richness", "close-harmony", "four-part-satb", "gospel-voicings",
                           "smooth-pop-chords"}) {
        EXPECT_TRUE(is_chord_style(parse_style_id(id))) << id;
    }
    EXPECT_FALSE(is_chord_style(StyleId::QuartalVoicings));
    EXPECT_FALSE(is_chord_style(StyleId::None));
}

TEST(ThreeVoiceStack, CloseStackJustAboveTheMelody) {
    const std::vector<ChordPitchSlot> tonicChord = {{"I", {60, 64, 67}, 0.0}};
    struct Case {
        const char* name;
        std::vector<double> sounding;
        double melody;
        std::vector<double> expected;
    };
    // The voices supply the pitch classes and the stack takes the lowest matching tones strictly
    // above the melody, highest tone in voice 0. Over 72, the classes 0, 4 and 7 give 76, 79 and
    // 84. With only 0 and 7 sounding, the third (class 4) joins over 62, giving 64, 67 and 72.
    // Over 104 the picks are 108, 112 and 115; folding the upper two down would give 100 and 103,
    // below the melody, so they stay.
    const std::vector<Case> cases = {
        {"a full triad", {60, 64, 67}, 72, {84, 79, 76}},
        {"the third is added when it is safe", {60, 67, 72}, 62, {72, 67, 64}},
        {"the melody already sounds the third", {60, 67, 72}, 64, {79, 72, 67}},
        {"a third a semitone from the melody is not added", {60, 67, 72}, 65, {79, 72, 67}},
        {"picks above 108 fold only when they stay above the base", {60, 64, 67}, 104, {115, 112, 108}},
    };
    for (const auto& c : cases) {
        std::vector<Voice> voices;
        for (double p : c.sounding) voices.push_back(voice({note(p, 0)}));
        stack_three_voices_above_melody(voices, Side::Above, StyleId::GospelVoicings, {note(c.melody, 0)}, 0.0,
                                        std::vector<double>{0, 2, 4, 5, 7, 9, 11}, tonicChord);
        EXPECT_EQ((std::vector<double>{voices[0].notes[0].pitch, voices[1].notes[0].pitch, voices[2].notes[0].pitch}),
                  c.expected)
            << c.name;
    }
}

TEST(ThreeVoiceStack, UnderACeilingAStackOfOneClassClosesWithTheChord) {
    const std::vector<ChordPitchSlot> tonicChord = {{"I", {60, 64, 67}, 0.0}};
    // Returns 96 whatever it is given, so in this test the presence of a ceiling matters more than
    // its value: no expected pitch comes near it.
    const std::function<double(double)> ceiling = [](double) { return 96.0; };
    struct Case {
        const char* name;
        double sounding;
        double melody;
        bool ceiling;
        std::vector<double> expected;
    };
    // All three voices sound one class, so the stack has to borrow tones. Without a ceiling only
    // the third is added: classes 7 and 4 over 72 give 76, 79, then 88. With one, the missing
    // chord tone comes in as well, and 84 takes the place of 88.
    const std::vector<Case> cases = {
        {"no ceiling: the fifth and the added third span an octave and a sixth", 67, 72, false, {88, 79, 76}},
        {"a ceiling: the chord's root closes the stack", 67, 72, true, {84, 79, 76}},
        {"no ceiling: the root and its third climb an octave", 60, 62, false, {76, 72, 64}},
        {"a ceiling: the chord's fifth closes the stack", 60, 62, true, {72, 67, 64}},
    };
    for (const auto& c : cases) {
        std::vector<Voice> voices;
        for (int i = 0; i < 3; ++i) voices.push_back(voice({note(c.sounding, 0)}));
        // An empty std::function means there is no ceiling.
        stack_three_voices_above_melody(voices, Side::Above, StyleId::SmoothPopChords, {note(c.melody, 0)}, 0.0,
                                        std::vector<double>{0, 2, 4, 5, 7, 9, 11}, tonicChord, false,
                                        c.ceiling ? ceiling : std::function<double(double)>{});
        EXPECT_EQ((std::vector<double>{voices[0].notes[0].pitch, voices[1].notes[0].pitch, voices[2].notes[0].pitch}),
                  c.expected)
            << c.name;
    }
}

// The side comes before the cap: where three tones do not fit over the melody under it, the cap gives way.
TEST(ThreeVoiceStack, UnderACeilingNoToneGoesOver96NorTwoOctavesOverTheMelodyWhereTheStackFitsOverIt) {
    const std::vector<double> major = {0, 2, 4, 5, 7, 9, 11};
    struct Case {
        const char* name;
        std::vector<ChordPitchSlot> slots;
        std::vector<double> voicePitches;  // each voice one note over beats 0-4
        std::vector<Note> melody;
        double ceiling;  // the style's: NaN for none
        std::vector<double> expected;
        // Defaulted so that just the row testing another style has to name one.
        StyleId style = StyleId::SmoothPopChords;
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    // Two limits apply under a ceiling. The first is two octaves over the lowest melody note
    // during the chord: a dip to 55 allows up to 79, so over 71 the tones 72, 76 and 79 fit, but
    // over 72 only 76 and 79 do, and the limit yields. The second is the ceiling, with 96 at most:
    // over 86 the close stack 91, 95, 98 is too high, so 86 itself becomes the lowest tone. Full
    // Chords refuses that unison and keeps 98.
    const std::vector<Case> cases = {
        {"no ceiling: the close stack over the melody's top note, high over its dip",
         {{"I", {60, 64, 67}, 0.0}}, {60, 64, 67}, {note(72, 0, 2), note(55, 2, 2)}, none, {84, 79, 76}},
        {"a chord held over a melody dip stays within two octaves of its low note, over its top one",
         {{"I", {60, 64, 67}, 0.0}}, {60, 64, 67}, {note(71, 0, 2), note(55, 2, 2)}, 96, {79, 76, 72}},
        {"two octaves over the dip leave no three tones over the top note: the cap gives way, not the side",
         {{"I", {60, 64, 67}, 0.0}}, {60, 64, 67}, {note(72, 0, 2), note(55, 2, 2)}, 96, {84, 79, 76}},
        {"no ceiling: over a high melody the close stack reaches D7",
         {{"V", {67, 71, 74}, 0.0}}, {67, 71, 74}, {note(86, 0, 4)}, none, {98, 95, 91}},
        {"never over 96: the stack takes the melody's own octave for its lowest tone",
         {{"V", {67, 71, 74}, 0.0}}, {67, 71, 74}, {note(86, 0, 4)}, 96, {95, 91, 86}},
        {"a close stack over the style's ceiling gives way to one under it",
         {{"I", {60, 64, 67}, 0.0}}, {60, 64, 67}, {note(67, 0, 4)}, 77, {76, 72, 67}},
        {"Full Chords keeps off the melody's unison: its stack goes over 96 rather than onto it",
         {{"V", {67, 71, 74}, 0.0}}, {67, 71, 74}, {note(86, 0, 4)}, 96, {98, 95, 91}, StyleId::BasicTriads},
    };
    for (const auto& c : cases) {
        std::vector<Voice> voices;
        for (double p : c.voicePitches) voices.push_back(voice({note(p, 0, 4)}));
        // Copied to a local so the lambda can capture the number by value. NaN has to be detected
        // with isnan, since it compares unequal even to itself.
        const double ceiling = c.ceiling;
        stack_three_voices_above_melody(voices, Side::Above, c.style, c.melody, 0.0, major, c.slots, true,
                                        std::isnan(ceiling) ? std::function<double(double)>{}
                                                            : std::function<double(double)>([ceiling](double) { return ceiling; }));
        EXPECT_EQ((std::vector<double>{voices[0].notes[0].pitch, voices[1].notes[0].pitch, voices[2].notes[0].pitch}),
                  c.expected)
            << c.name;
    }
}

TEST(ThreeVoiceStack, WhereParallelsAreForbiddenTheStackMovesAgainstTheMelody) {
    // The melody steps C-D under I-ii: the close stack on D (F A D) would move in octaves and fifths
    // with it; the free one keeps the stack close and takes the next chord tones up instead, all three
    // of them: F D F over the melody's D would sound hollow.
    const std::vector<ChordPitchSlot> slots = {{"I", {60, 64, 67}, 0.0}, {"ii", {62, 65, 69}, 1.0}};
    const std::vector<Note> melody = {note(60, 0), note(62, 1)};
    struct Case {
        const char* name;
        bool forbid;
        std::vector<double> second;
    };
    // From the first chord, 72 to 74 over a melody moving 60 to 62 keeps a distance of 12, and 67
    // to 69 keeps 7: parallel octaves and fifths. Starting the stack at 69 gives 69, 74 and 77, so
    // no voice keeps its octave or fifth.
    const std::vector<Case> cases = {
        {"parallels allowed: the lowest three above the melody", false, {74, 69, 65}},
        {"parallels forbidden: the stack climbs off the melody's octave and fifth to A D F", true, {77, 74, 69}},
    };
    for (const auto& c : cases) {
        std::vector<Voice> voices = {voice({note(60, 0), note(62, 1)}), voice({note(64, 0), note(65, 1)}),
                                     voice({note(67, 0), note(69, 1)})};
        stack_three_voices_above_melody(voices, Side::Above, StyleId::SmoothPopChords, melody, 0.0,
                                        std::vector<double>{0, 2, 4, 5, 7, 9, 11}, slots, c.forbid);
        // The first chord has nothing before it to run parallel with, so both settings must give
        // the same stack.
        EXPECT_EQ((std::vector<double>{voices[0].notes[0].pitch, voices[1].notes[0].pitch, voices[2].notes[0].pitch}),
                  (std::vector<double>{72, 67, 64}))
            << c.name;
        EXPECT_EQ((std::vector<double>{voices[0].notes[1].pitch, voices[1].notes[1].pitch, voices[2].notes[1].pitch}),
                  c.second)
            << c.name;
    }
}

TEST(ThreeVoiceStack, TheOnsetSearchFindsWhatAWalkOfEveryLineFinds) {
    // A note starting at NaN meets no time test and puts its line out of order, which makes the
    // stack walk that line whole: the answers must not differ.
    const std::vector<ChordPitchSlot> slots = {{"I", {60, 64, 67}, 0.0}, {"IV", {65, 69, 72}, 2.0}, {"V", {67, 71, 74}, 4.0}};
    struct Case {
        const char* name;
        std::vector<std::vector<Note>> voices;
        std::vector<Note> melody;
        bool forbid;
    };
    // These lines are chosen to trip a search by start time: notes that began long before the
    // onset in question and still sound, such as the one held from 0 to 6, melody notes that
    // overlap, melody gaps, and a melody note at 8 after the voices have ended.
    const std::vector<Case> cases = {
        {"held notes under moving ones, a held melody note over others",
         {{note(60, 0, 6)}, {note(64, 0), note(65, 1), note(67, 2, 3)},
          {note(67, 0, 0.5), note(69, 0.5, 0.5), note(71, 1, 2), note(72, 3, 3)}},
         {note(72, 0, 4), note(74, 1), note(76, 2), note(77, 5)},
         false},
        {"the same with parallels forbidden",
         {{note(60, 0, 6)}, {note(64, 0), note(65, 1), note(67, 2, 3)},
          {note(67, 0, 0.5), note(69, 0.5, 0.5), note(71, 1, 2), note(72, 3, 3)}},
         {note(72, 0, 4), note(74, 1), note(76, 2), note(77, 5)},
         true},
        {"one class sounding, gaps in the melody",
         {{note(60, 0), note(60, 3)}, {note(60, 0), note(67, 3)}, {note(60, 0, 2), note(64, 3)}},
         {note(62, 0, 1), note(64, 1.5), note(65, 3, 2), note(67, 8)},
         true},
    };
    // Pitch 61 belongs to none of the chords or the scale used here, so it would be likely to
    // alter the result if it were ever counted as sounding.
    const Note stray = note(61, std::numeric_limits<double>::quiet_NaN());
    for (const Case& c : cases) {
        std::vector<Voice> ordered, walked;
        for (const auto& notes : c.voices) {
            ordered.push_back(voice(notes));
            walked.push_back(voice(notes));
            walked.back().notes.push_back(stray);
        }
        // The melody gets the stray note too, so its own lookup is also compared, not just those
        // of the voices.
        std::vector<Note> walkedMelody = c.melody;
        walkedMelody.push_back(stray);
        const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
        stack_three_voices_above_melody(ordered, Side::Above, StyleId::SmoothPopChords, c.melody, 0.0, scale, slots,
                                        c.forbid);
        stack_three_voices_above_melody(walked, Side::Above, StyleId::SmoothPopChords, walkedMelody, 0.0, scale, slots,
                                        c.forbid);
        // The stray must go before comparing: it makes the line one note longer, and its NaN start
        // would not equal even itself. This relies on the pass leaving it last in the list.
        for (Voice& v : walked) v.notes.pop_back();
        EXPECT_EQ(ordered, walked) << c.name;
    }
}

// Full Chords with every voice above is restacked too (see the ceiling cases); other styles and sides are not.
TEST(ThreeVoiceStack, OtherRequestsAreLeftAlone) {
    // A restack over 72 would give 76, 79 and 84, so unchanged voices really do mean that the pass
    // declined.
    const std::vector<Voice> original = {voice({note(60, 0)}), voice({note(64, 0)}), voice({note(67, 0)})};
    const std::vector<ChordPitchSlot> slots = {{"I", {60, 64, 67}, 0.0}};
    // One copy serves all four calls, and the check after each call confirms that the next starts
    // from the original notes.
    auto voices = original;
    stack_three_voices_above_melody(voices, Side::Both, StyleId::GospelVoicings, {note(72, 0)}, 0.0, std::nullopt, slots);
    EXPECT_EQ(voices, original);
    stack_three_voices_above_melody(voices, Side::Both, StyleId::BasicTriads, {note(72, 0)}, 0.0, std::nullopt, slots);
    EXPECT_EQ(voices, original);
    stack_three_voices_above_melody(voices, Side::Above, StyleId::CloseHarmony, {note(72, 0)}, 0.0, std::nullopt, slots);
    EXPECT_EQ(voices, original);
    // Side and style both qualify here; the empty melody alone stops the pass, as there is nothing
    // to stack above.
    stack_three_voices_above_melody(voices, Side::Above, StyleId::SmoothPopChords, {}, 0.0, std::nullopt, slots);
    EXPECT_EQ(voices, original);
}

// If the search lost its stopping rule, this test would hang instead of failing a comparison: from
// 72, whole steps reach 73, 74 and so on, never a pitch ending in .5.
TEST(ThreeVoiceStack, AFractionalPitchEndsTheSearchInsteadOfLooping) {
    std::vector<Voice> voices = {voice({note(60.5, 0)}), voice({note(60.5, 0)}), voice({note(60.5, 0)})};
    const auto before = voices;
    // The sounding class 0.5 is never met by whole steps from a whole base: the note stays.
    stack_three_voices_above_melody(voices, Side::Above, StyleId::SmoothPopChords, {note(72, 0)}, 0.0, std::nullopt,
                                    {});
    EXPECT_EQ(voices, before);
}

TEST(OutputWrapping, ChordListsPerMelodyOnset) {
    const std::vector<Note> melody = {note(60, 0), note(62, 1), note(64, 2), note(65, 3)};
    // The second chord starts slightly before beat 2, so the melody notes at 2 and 3 both fall
    // under it, while those at 0 and 1 keep the first. Each output list has one entry per melody
    // note, not per chord.
    const std::vector<VoicedChord> chords = {{0, "I", {60, 64, 67}, 0}, {1.995, "ii", {62, 65, 69}, 0}};
    CompactOutput output;
    wrap_generate_output(output, melody, chords, 0.0);
    EXPECT_EQ(output.chordRoots, (std::vector<double>{0, 0, 2, 2}));
    EXPECT_EQ(output.chordQualities, (std::vector<std::string>{"major", "major", "minor", "minor"}));
    ASSERT_TRUE(output.chordPitchClassesByPosition.has_value());
    // 62, 65 and 69 reduced modulo 12.
    EXPECT_EQ(output.chordPitchClassesByPosition->at(3), (std::vector<double>{2, 5, 9}));
    // The same output object is reused on purpose: the roots filled by the first call must be gone
    // after wrapping with an empty melody, not left over from before.
    wrap_generate_output(output, {}, chords, 0.0);
    EXPECT_FALSE(output.chordRoots.has_value());
    // Without chords the fields are absent rather than empty lists, so a reader can test for chord
    // data with has_value.
    wrap_generate_output(output, melody, {}, 0.0);
    EXPECT_FALSE(output.chordQualities.has_value());
    EXPECT_FALSE(output.chordPitchClassesByPosition.has_value());
}

}  // namespace
}  // namespace cantor::engine

#include "engine/routes/style_rules_guard.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::notes_at;
using cantor::engine::testing::pitches_of;
using cantor::engine::testing::voices_at;

struct Chord {
    double root;
    std::vector<double> classes;
};

const Chord kC{0, {0, 4, 7}};
const Chord kD{2, {2, 6, 9}};
const Chord kDm{2, {2, 5, 9}};
const Chord kF{5, {5, 9, 0}};
const Chord kG{7, {7, 11, 2}};
const Chord kAm{9, {9, 0, 4}};
const Chord kE{4, {4, 8, 11}};
const Chord kA{9, {9, 1, 4}};
const Chord kBbm{10, {10, 1, 5}};
const Chord kBb{10, {10, 2, 5}};
const Chord kEb{3, {3, 7, 10}};
const Chord kFsm{6, {6, 9, 1}};
const Chord kDm7{2, {2, 5, 9, 0}};
const Chord kEm{4, {4, 7, 11}};

struct Case {
    const char* name;
    std::vector<double> melody;
    std::vector<std::vector<double>> voices;  // top down
    std::vector<VoiceRange> ranges;  // one a voice, for each of its notes
    std::vector<Chord> chords;       // one a melody note
    double tonic;
    std::vector<std::size_t> phrase_ends;
    StyleRules rules;
    std::vector<std::vector<double>> expected;
    std::vector<std::vector<VoiceRange>> note_ranges = {};  // one a note of each voice, in place of `ranges`
    bool minor = false;
    std::vector<Side> sides = {};  // one a voice: the side of the melody its placement gives it
    std::vector<double> scale = {};  // the key's pitch classes
};

std::vector<std::vector<double>> guarded(const Case& c) {
    std::vector<Voice> voices = voices_at(c.voices);
    StyleRulesContext context;
    context.melody = notes_at(c.melody);
    for (std::size_t v = 0; v < c.ranges.size(); ++v) context.note_ranges.emplace_back(c.voices[v].size(), c.ranges[v]);
    if (!c.note_ranges.empty()) context.note_ranges = c.note_ranges;
    context.chord_roots.emplace();
    context.chord_pitch_classes.emplace();
    for (const Chord& chord : c.chords) {
        context.chord_roots->push_back(chord.root);
        context.chord_pitch_classes->push_back(chord.classes);
    }
    context.tonic = c.tonic;
    context.minor = c.minor;
    context.phrase_ends = c.phrase_ends;
    context.voice_sides = c.sides;
    context.scale_pitch_classes = c.scale;
    style_rules_guard(voices, context, c.rules);
    return pitches_of(voices);
}

const StyleRules kNoParallels{.no_parallel_perfects = true, .chord_rules = false};
const StyleRules kChordStyle{.no_parallel_perfects = true, .chord_rules = true};
const StyleRules kChordStyleAllowingParallels{.no_parallel_perfects = false, .chord_rules = true};
const StyleRules kRootBassChordStyle{.no_parallel_perfects = true, .chord_rules = true, .root_bass = true};
const std::vector<VoiceRange> kSatb = {{60, 72}, {52, 67}, {40, 57}};

TEST(StyleRulesGuard, MendsParallelFifthsAndOctaves) {
    const std::vector<Case> cases = {
        {"octaves and fifths over a rising bass: the bass takes another tone of the chord, not its fifth",
         {72, 74}, {{67, 69}, {64, 65}, {48, 50}}, {{60, 72}, {52, 67}, {40, 55}}, {kC, kDm}, 0, {}, kChordStyle,
         {{67, 69}, {64, 65}, {48, 53}}},
        {"fifths between two voices: the inner voice moves, the bass keeps its root",
         {76, 76}, {{72, 72}, {67, 64}, {48, 45}}, {{60, 76}, {55, 70}, {40, 55}}, {kC, kAm}, 0, {}, kNoParallels,
         {{72, 72}, {67, 69}, {48, 45}}},
        {"a parallel stays where every tone of the chord lies outside the voice's range",
         {72, 74}, {{60, 62}}, {{60, 62}}, {kC, kG}, 0, {}, kNoParallels,
         {{60, 62}}},
        {"a style that allows parallels keeps them",
         {72, 74}, {{67, 69}, {64, 65}, {48, 50}}, {{60, 72}, {52, 67}, {40, 55}}, {kC, kDm}, 0, {}, StyleRules{},
         {{67, 69}, {64, 65}, {48, 50}}},
        {"a close stack over the melody gives up its octave doubling: the top takes the sixth the middle held",
         {73, 74, 73}, {{85, 86, 85}, {83, 83, 83}, {81, 78, 81}}, {{75, 86}, {75, 86}, {75, 86}}, {kFsm, kD, kFsm}, 2,
         {}, kChordStyle,
         {{85, 83, 85}, {83, 81, 83}, {81, 78, 81}}},
        {"a close stack moves all three voices where one or two would cross or meet another",
         {74, 72}, {{86, 84}, {84, 81}, {81, 77}}, {{75, 86}, {75, 86}, {75, 86}}, {kDm7, kF}, 5, {}, kChordStyle,
         {{84, 84}, {81, 81}, {77, 77}}},
        {"an answer that breaks no rule is left as it is",
         {72, 74}, {{67, 69}, {64, 65}, {48, 53}}, {{60, 72}, {52, 67}, {40, 55}}, {kC, kDm}, 0, {}, kChordStyle,
         {{67, 69}, {64, 65}, {48, 53}}},
    };
    for (const Case& c : cases) EXPECT_EQ(guarded(c), c.expected) << c.name;
}

TEST(StyleRulesGuard, EndsHomeWithoutASixFourAtAPhraseEnd) {
    const std::vector<Case> cases = {
        {"the bass takes the tonic, and the tenor the third the bass gave up",
         {74, 72}, {{71, 67}, {62, 60}, {55, 52}}, kSatb, {kG, kC}, 0, {}, kChordStyle,
         {{71, 67}, {62, 64}, {55, 48}}},
        {"a Picardy third stays while the bass goes home",
         {71, 69}, {{64, 64}, {56, 61}, {52, 52}}, kSatb, {kE, kA}, 9, {}, kChordStyle,
         {{64, 64}, {56, 61}, {52, 57}}},
        {"no ending rule where the plan does not end on the tonic",
         {74, 74}, {{71, 71}, {62, 59}, {55, 55}}, kSatb, {kG, kG}, 0, {}, kChordStyle,
         {{71, 71}, {62, 59}, {55, 55}}},
        {"a phrase-final 6/4: the bass takes the root",
         {71, 72, 74}, {{67, 67, 71}, {62, 64, 62}, {55, 55, 55}}, {{60, 72}, {52, 67}, {40, 60}}, {kG, kC, kG}, 0, {1},
         kChordStyle,
         {{67, 67, 71}, {62, 64, 62}, {55, 60, 55}}},
        {"the bass takes the tonic with two voices over it: with either alone it makes parallels or a unison; the top "
         "then fills the hollow last chord with its fifth, its note before moving too",
         {57, 58}, {{60, 61}, {48, 46}, {41, 41}}, {{55, 72}, {44, 60}, {36, 50}}, {kF, kBbm}, 10, {}, kChordStyle,
         {{69, 65}, {48, 49}, {41, 46}}},
        {"over the melody as the lowest part, a voice leaves the triad the 6/4 reads as for the planned chord",
         {69, 67}, {{77, 76}, {72, 72}}, {{70, 84}, {68, 80}}, {kF, kG}, 0, {}, kChordStyle,
         {{77, 74}, {72, 72}}},
        {"a 6/4 inside a phrase is left",
         {71, 72, 74}, {{67, 67, 71}, {62, 64, 62}, {55, 55, 55}}, {{60, 72}, {52, 67}, {40, 60}}, {kG, kC, kG}, 0, {},
         kChordStyle,
         {{67, 67, 71}, {62, 64, 62}, {55, 55, 55}}},
    };
    for (const Case& c : cases) EXPECT_EQ(guarded(c), c.expected) << c.name;
}

// A tune in A minor ending on A3, one voice below on E1 under its last two notes, which may go no higher than
// G sharp 1. Over a drone A1 held under the line the chord stands on the voice's E1, a bare fourth under the
// drone, where the tonic has no room and C1 lies free: it ends on the third. Without the drone the melody is
// not low, and the voice keeps its note.
TEST(StyleRulesGuard, AnEndingUnderADroneStandsOnTheThirdRatherThanTheFifth) {
    struct DroneCase {
        const char* name;
        std::vector<Note> drone;
        std::vector<double> expected;
    };
    const std::vector<DroneCase> cases = {
        {"over the drone A1", {Note{33, 0, 2, std::nullopt, std::nullopt}}, {28, 24}},
        {"over the line alone", {}, {28, 28}},
    };
    for (const DroneCase& c : cases) {
        StyleRulesContext context;
        context.melody = notes_at({71, 69});
        if (!c.drone.empty()) {
            context.sounding_melody = context.melody;
            context.sounding_melody.insert(context.sounding_melody.begin(), c.drone.begin(), c.drone.end());
        }
        context.note_ranges = {{{24, 32}, {24, 32}}};
        context.chord_roots = std::vector<double>{kE.root, kAm.root};
        context.chord_pitch_classes = std::vector<std::vector<double>>{kE.classes, kAm.classes};
        context.tonic = 9;
        context.minor = true;
        context.phrase_ends = {1};
        context.voice_sides = {Side::Below};
        context.scale_pitch_classes = {9, 11, 0, 2, 4, 5, 7};
        std::vector<Voice> voices = voices_at({{28, 28}});
        style_rules_guard(voices, context, kChordStyle);
        EXPECT_EQ(pitches_of(voices), std::vector<std::vector<double>>{c.expected}) << c.name;
    }
}

// Whether `pitch` lies a semitone, in any octave, from `other`.
bool a_semitone_from(double pitch, double other) {
    const int apart = static_cast<int>(std::fabs(pitch - other)) % 12;
    return apart == 1 || apart == 11;
}

// A short line in G, B2 A2 G2 A2 B2 A2 G2 G2, over a drone G1 held under all of it, one voice below on the
// natural voicing just under the line: G2 under B2 and G2, F sharp 2 under A2, all of them over the drone and
// every F sharp a semitone from it. The voice keeps its line between the drone and the line: it once went
// under the drone to D1, an octave under its line, for every note but the last. Now no note goes under the
// drone, and none strikes a semitone against it.
TEST(StyleRulesGuard, AVoiceUnderADroneStrikesNoSemitoneAgainstIt) {
    const std::vector<double> line = {47, 45, 43, 45, 47, 45, 43, 43};
    const std::vector<double> voice = {43, 42, 43, 42, 43, 42, 43, 43};
    StyleRulesContext context;
    context.chord_roots.emplace();
    context.chord_pitch_classes.emplace();
    for (const double m : line) {
        const Chord& chord = m == 45 ? kD : kG;
        context.chord_roots->push_back(chord.root);
        context.chord_pitch_classes->push_back(chord.classes);
    }
    context.melody = notes_at(line);
    context.sounding_melody = context.melody;
    context.sounding_melody.insert(context.sounding_melody.begin(),
                                   Note{31, 0, static_cast<double>(line.size()), std::nullopt, std::nullopt});
    context.note_ranges = {std::vector<VoiceRange>(voice.size(), VoiceRange{24, 45})};
    context.tonic = 7;
    context.phrase_ends = {line.size() - 1};
    context.voice_sides = {Side::Below};
    context.scale_pitch_classes = {7, 9, 11, 0, 2, 4, 6};
    std::vector<Voice> voices = voices_at({voice});
    style_rules_guard(voices, context, kChordStyle);
    const std::vector<Note>& notes = voices[0].notes;
    for (std::size_t n = 0; n < notes.size(); ++n) {
        EXPECT_GT(notes[n].pitch, 31) << "at beat " << notes[n].start;
        EXPECT_LE(notes[n].pitch, line[n]) << "at beat " << notes[n].start;
    }
    for (const Note& n : notes) EXPECT_FALSE(a_semitone_from(n.pitch, 31)) << n.pitch << " at beat " << n.start;
}

// A five-string line in D, F sharp 1, A1, F sharp 1 under D, A and D, with D1 held under the A1 as a double
// stop at a phrase end, one voice below on D1 either side of it. Under D1 the floor leaves A major only C
// sharp 1, a semitone from D1, so the voice gives way over D1; between it and the line it has E1, the fifth,
// which over the double stop's D1 stands no chord on its fifth. It takes E1 rather than C sharp 2, a semitone
// from the D1, or E2, an octave and back within a beat.
TEST(StyleRulesGuard, AVoiceGivingWayOverADoubleStopTakesTheFifthOverItsLowerNote) {
    StyleRulesContext context;
    context.melody = notes_at({30, 33, 30});
    context.sounding_melody = {note(30, 0), note(26, 1), note(33, 1), note(30, 2)};
    context.note_ranges = {{{24, 40}, {24, 40}, {24, 40}}};
    context.chord_roots = std::vector<double>{kD.root, kA.root, kD.root};
    context.chord_pitch_classes = std::vector<std::vector<double>>{kD.classes, kA.classes, kD.classes};
    context.tonic = 2;
    context.phrase_ends = {1};
    context.voice_sides = {Side::Below};
    context.scale_pitch_classes = {2, 4, 6, 7, 9, 11, 1};
    std::vector<Voice> voices = voices_at({{26, 37, 26}});
    style_rules_guard(voices, context, kChordStyle);
    EXPECT_EQ(pitches_of(voices), (std::vector<std::vector<double>>{{26, 28, 26}}));
}

TEST(StyleRulesGuard, LeapsTheBassOutOfAPhraseFinalSixFourWhereNothingSmootherDoes) {
    // C/G at a phrase end; the upper voices and the bass note before it cannot move, so the bass can
    // reach the root or the third only by a leap of nine or more: the style's 6/4 rule outranks the leap,
    // whether or not it prefers root basses.
    const std::vector<Note> melody = notes_at({74, 76, 74});
    StyleRulesContext context;
    context.melody = melody;
    context.note_ranges = {{{71, 71}, {72, 72}, {71, 71}}, {{67, 67}, {67, 67}, {67, 67}}, {{62, 62}, {40, 58}, {55, 55}}};
    context.chord_roots = std::vector<double>{kG.root, kC.root, kG.root};
    context.chord_pitch_classes = std::vector<std::vector<double>>{kG.classes, kC.classes, kG.classes};
    context.phrase_ends = {1};
    for (const StyleRules& rules : {kChordStyle, kRootBassChordStyle}) {
        std::vector<Voice> voices = voices_at({{71, 72, 71}, {67, 67, 67}, {62, 55, 55}});
        style_rules_guard(voices, context, rules);
        EXPECT_EQ(pitches_of(voices), (std::vector<std::vector<double>>{{71, 72, 71}, {67, 67, 67}, {62, 48, 55}}))
            << "root bass " << rules.root_bass;
    }
}

TEST(StyleRulesGuard, PaysOneWideLeapOrAHollowChordForAPhraseFinalSixFour) {
    // Only the notes at the phrase end may move (the ranges pin the others), so every way out of the 6/4
    // costs a leap of nine or more.
    const std::vector<Case> cases = {
        {"an added sixth heard as the relative minor's 6/4 gives way to the planned fifth, a leap of nine after the "
         "melody's octave drop",
         {79, 67, 67}, {{71, 64, 62}, {67, 59, 59}}, {}, {kG, kG, kG}, 7, {1}, kChordStyle,
         {{71, 62, 62}, {67, 59, 59}},
         {{{71, 71}, {55, 76}, {62, 62}}, {{67, 67}, {59, 59}, {59, 59}}}},
        {"the bass under a low melody note leaps to the third; the chord goes without its fifth, as no voice can "
         "take it",
         {70, 64, 67}, {{65, 60, 64}, {62, 55, 60}}, {}, {kBb, kC, kC}, 5, {1}, kChordStyle,
         {{65, 60, 64}, {62, 52, 60}},
         {{{65, 65}, {60, 60}, {64, 64}}, {{62, 62}, {43, 64}, {60, 60}}}},
        {"the bass leaps to the third and the voice over the melody takes the fifth it left, keeping the chord whole",
         {70, 63, 63}, {{74, 67, 70}, {65, 58, 55}}, {}, {kBb, kEb, kEb}, 3, {1}, kChordStyle,
         {{74, 70, 70}, {65, 55, 55}},
         {{{74, 74}, {64, 72}, {70, 70}}, {{65, 65}, {48, 62}, {55, 55}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(guarded(c), c.expected) << c.name;
}

TEST(StyleRulesGuard, FillsHollowChordsWhereAVoiceCanTakeTheMissingTone) {
    const std::vector<Case> cases = {
        {"a doubled root in an inner voice takes the third",
         {72}, {{67}, {60}, {48}}, kSatb, {kC}, 0, {}, kChordStyle,
         {{67}, {64}, {48}}},
        {"over a melody outside the chord the third would make it read as another triad, so the fifth comes in",
         {69}, {{60}, {48}}, {{52, 67}, {40, 57}}, {kC}, 0, {}, kChordStyle,
         {{67}, {48}}},
        {"the only fill would move into parallel fifths, so the chord stays hollow even where parallels are allowed",
         {79, 81}, {{74, 77}, {67, 65}}, {{72, 80}, {65, 67}}, {kG, kF}, 0, {}, kChordStyleAllowingParallels,
         {{74, 77}, {67, 65}}},
        {"a fill that would move into parallel fifths takes the voice's note before along, out of the fifth",
         {79, 81}, {{74, 77}, {67, 65}}, {{70, 80}, {65, 67}}, {kG, kF}, 0, {}, kChordStyleAllowingParallels,
         {{71, 72}, {67, 65}}},
        {"a fill whose partner would bring the planned third into a chord heard as another triad is not made",
         {72, 68}, {{57, 59}, {45, 52}}, {{50, 59}, {40, 55}}, {kAm, kAm}, 0, {}, kChordStyle,
         {{57, 59}, {45, 52}}},
        {"a voice sounding its class alone takes the missing fifth and hands its third to the doubled bass, which "
         "alone would stand the chord on its fifth",
         {64}, {{68}, {52}}, {{64, 76}, {45, 60}}, {kE}, 0, {}, kChordStyle,
         {{71}, {56}}},
        {"a chord the later mends leave hollow is filled at the end: once the spacing mend takes the bass down to the "
         "root, the third doubled over it takes the fifth",
         {69, 76}, {{57, 55}, {48, 52}}, {{55, 67}, {40, 57}}, {kAm, kC}, 9, {1}, kChordStyle,
         {{64, 67}, {48, 48}}},
        {"no hand-over where the lone voice has no room for the missing tone in its range",
         {64}, {{68}, {52}}, {{64, 70}, {45, 60}}, {kE}, 0, {}, kChordStyle,
         {{68}, {52}}},
        {"the interval styles keep their chords as they are",
         {72}, {{67}, {60}, {48}}, kSatb, {kC}, 0, {}, kNoParallels,
         {{67}, {60}, {48}}},
    };
    for (const Case& c : cases) EXPECT_EQ(guarded(c), c.expected) << c.name;
}

TEST(StyleRulesGuard, ClearsWideSpacingAndLeapsWhereNothingElseGetsWorse) {
    const std::vector<Case> cases = {
        {"an alto more than an octave under the melody moves up to a tone of the chord",
         {76}, {{60}, {55}, {48}}, kSatb, {kC}, 0, {}, kChordStyle,
         {{64}, {55}, {48}}},
        {"a bass leaping nine takes the nearest tone that neither hollows the chord nor stands it on its fifth",
         {76, 77, 76}, {{67, 72, 67}, {48, 57, 48}}, {{55, 76}, {40, 57}}, {kC, kF, kC}, 0, {}, kChordStyle,
         {{67, 72, 67}, {48, 45, 48}}},
        {"a voice over the melody comes within an octave with the bass taking over the third it gives up",
         {62}, {{78}, {57}, {50}}, {{70, 84}, {52, 61}, {40, 55}}, {kD}, 7, {}, kChordStyle,
         {{74}, {57}, {54}}},
        {"a leap stays where the voice's range holds no other tone of the chord",
         {76, 77, 76}, {{67, 72, 67}, {48, 57, 48}}, {{55, 76}, {56, 58}}, {kC, kF, kC}, 0, {}, kChordStyle,
         {{67, 72, 67}, {48, 57, 48}}},
        {"in an interval style too a leaping note keeps the chord's core: the root, not the fifth the melody holds",
         {79, 79, 79}, {{64, 76, 64}}, {{66, 77}}, {kC, kC, kC}, 0, {}, kNoParallels,
         {{64, 72, 64}}},
        {"without a planned chord a leaping voice keeps its pitch class in another octave",
         {72, 72, 72}, {{60, 71, 60}}, {{55, 72}}, {}, 0, {}, kNoParallels,
         {{60, 59, 60}}},
    };
    for (const Case& c : cases) EXPECT_EQ(guarded(c), c.expected) << c.name;
}

// Greensleeves' turn A-G#-A in A minor with the two voices above it, the G# planned as V: a repair
// stepped the lower voice from E to F, and F-B over G# reads as F diminished.
TEST(StyleRulesGuard, KeepsThePlannedDominantOverARaisedLeadingTone) {
    const std::vector<double> melody{69, 68, 69};
    const std::vector<std::vector<double>> turn{{84, 83, 84}, {76, 77, 76}};
    const std::vector<Chord> chords{kAm, kE, kAm};
    const std::vector<VoiceRange> ranges{{72, 96}, {69, 90}};
    const std::vector<Case> cases = {
        {"the voice off the chord takes the dominant's root", melody, turn, ranges, chords, 9, {},
         kChordStyleAllowingParallels, {{84, 83, 84}, {76, 76, 76}}, {}, true},
        {"where the chord's tones lie outside the voice's range it stays", melody, turn, {{72, 96}, {77, 90}}, chords, 9,
         {}, kChordStyleAllowingParallels, turn, {}, true},
        {"a major key has no raised seventh to keep", melody, turn, ranges, chords, 9, {},
         kChordStyleAllowingParallels, turn, {}, false},
        {"a style without the chord rules keeps it", melody, turn, ranges, chords, 9, {}, kNoParallels, turn, {},
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(guarded(c), c.expected) << c.name;
}

TEST(StyleRulesGuard, KeepsEachVoiceOnItsSideOfTheMelody) {
    const std::vector<Side> kAbove3 = {Side::Above, Side::Above, Side::Above};
    const std::vector<Side> kAboveBelowBelow = {Side::Above, Side::Below, Side::Below};
    const std::vector<VoiceRange> kHigh = {{70, 108}, {70, 108}, {70, 108}};
    const std::vector<Case> cases = {
        {"three voices over C7: the one stack over it makes fifths with the chords beside it, so they change too",
         {93, 96, 93}, {{108, 103, 108}, {100, 88, 100}, {96, 84, 96}}, kHigh, {kAm, kC, kAm}, 9, {}, kChordStyle,
         {{108, 108, 108}, {105, 103, 105}, {100, 100, 100}}, {}, false, kAbove3},
        {"a voice placed below that lies over the voice placed above passes under it again",
         {40}, {{43}, {47}, {31}}, {{40, 55}, {24, 55}, {24, 40}}, {kEm}, 7, {}, kChordStyle,
         {{43}, {35}, {31}}, {}, false, kAboveBelowBelow},
        {"a note with no room under a low melody comes an octave nearer it, so its neighbours may pass under it",
         {33, 28, 33}, {{45, 47, 45}}, {{24, 55}}, {kAm, kEm, kAm}, 0, {}, kChordStyle,
         {{28, 35, 28}}, {}, false, {Side::Below}},
        {"under a low melody a note's register gives way: over E1, with no tone of E minor left under it, the voice "
         "takes B1 over it, and its neighbours come under A1",
         {33, 28, 33}, {{45, 47, 45}}, {}, {kAm, kEm, kAm}, 0, {}, kChordStyle,
         {{28, 35, 28}}, {{{24, 55}, {40, 55}, {24, 55}}}, false, {Side::Below}},
        {"two voices placed below, both over the melody and numbered for that side, keep their order under it",
         {48, 50, 48}, {{52, 53, 52}, {55, 57, 55}}, {{24, 60}, {24, 60}}, {kC, kDm, kC}, 0, {}, kChordStyle,
         {{43, 45, 43}, {40, 41, 40}}, {}, false, {Side::Below, Side::Below}},
        // Under a chromatic passing note the chord's third is the one tone below: with the melody's D sharp,
        // G and B only sound like an augmented chord, and D would clash with it.
        {"a voice over a chromatic passing note takes the chord's third under it",
         {38, 39, 40}, {{35, 43, 31}, {31, 31, 24}}, {{24, 55}, {24, 55}}, {kG, kG, kC}, 0, {}, kChordStyle,
         {{35, 35, 31}, {31, 31, 24}}, {}, false, {Side::Below, Side::Below}, {0, 2, 4, 5, 7, 9, 11}},
    };
    for (const Case& c : cases) EXPECT_EQ(guarded(c), c.expected) << c.name;
}

// In F sharp minor over a five-string line, F sharp 1, G1, A1: the chord on G1 is G sharp diminished, and its
// root can start nowhere within two octaves of the melody without a semitone against it. The voice holding it
// at G sharp 3, more than two octaves over G1, comes down and the chord sounds without its root, as the
// voicing over the melody as written does.
TEST(StyleRulesGuard, BringsAVoiceWithinReachWhereOnlyAClashingToneWouldKeepItOver) {
    const Chord kGsdim{8, {8, 11, 2}};
    const Case c{"three voices below a five-string line",
                 {30, 31, 33}, {{49, 56, 49}, {45, 47, 40}, {25, 26, 28}}, {{24, 60}, {24, 60}, {24, 60}},
                 {kFsm, kGsdim, kA}, 6, {}, kChordStyle,
                 {{45, 47, 37}, {37, 35, 28}, {25, 26, 25}}, {}, true, {Side::Below, Side::Below, Side::Below},
                 {6, 8, 9, 11, 1, 2, 4}};
    const std::vector<std::vector<double>> voices = guarded(c);
    EXPECT_EQ(voices, c.expected);
    for (const std::vector<double>& voice : voices) {
        for (std::size_t i = 0; i < voice.size(); ++i) EXPECT_LE(voice[i], c.melody[i] + 24) << "note " << i;
    }
}

// Four-Part over a bass line in C major, A1, G sharp 1, A1 under A minor, F and D minor: the chord's third,
// A2, struck over the chromatic passing G sharp 1, growls a semitone over it, and every tone that clears it
// within the voices' usual reach over the melody would cross or meet another voice. The top voice goes past
// that reach to the root, still within two octaves over the melody, and the middle one takes the fifth: the
// passing chord sounds hollow for a moment rather than growl.
TEST(StyleRulesGuard, GoesPastTheUsualReachRatherThanStrikeASemitoneOverALowMelody) {
    const StyleRules kFourPart{.no_parallel_perfects = true, .chord_rules = true, .near_melody = true};
    const Case c{"three voices over a chromatic passing bass",
                 {33, 32, 33}, {{48, 48, 50}, {45, 45, 45}, {40, 41, 41}}, {{45, 60}, {40, 55}, {40, 50}},
                 {kAm, kF, kDm}, 0, {}, kFourPart,
                 {{48, 53, 50}, {45, 48, 45}, {40, 41, 41}}, {}, false, {Side::Above, Side::Above, Side::Above},
                 {0, 2, 4, 5, 7, 9, 11}};
    EXPECT_EQ(guarded(c), c.expected) << c.name;
}

// Four-Part over a bass line in C, G1, F sharp 1, G1 under C major: the soprano, which keeps its part's register
// further over so low a melody than the reach, holds G3 over the neighbour F sharp 1, a semitone from it two
// octaves up. It takes the root there rather than rub, the voices under it staying where they are.
TEST(StyleRulesGuard, AFourPartVoiceBeyondTheReachKeepsOffASemitoneFromALowMelody) {
    const StyleRules kFourPart{.no_parallel_perfects = true, .chord_rules = true, .parts_keep_spacing = true};
    const VoiceRange soprano{55, 67};
    const Case c{"a soprano over a neighbour F sharp 1", {31, 30, 31}, {{55, 55, 55}, {52, 52, 52}, {48, 48, 48}},
                 {}, {kC, kC, kC}, 0, {}, kFourPart,
                 {{55, 60, 55}, {52, 52, 52}, {48, 48, 48}},
                 {{soprano, soprano, soprano}, {{52, 52}, {52, 52}, {52, 52}}, {{48, 48}, {48, 48}, {48, 48}}}, false,
                 {Side::Above, Side::Above, Side::Above}, {0, 2, 4, 5, 7, 9, 11}};
    EXPECT_EQ(guarded(c), c.expected) << c.name;
}

// Two voices below a five-string line in A flat major, F1, G1, A flat 1 under D flat, A flat and D flat: the
// passing G1 leaves its chord two tones under it, E flat 1 and C1, and the voices on them move in fifths with
// the melody into the D flat chord, whose two tones under A flat 1 are all the voices have there. The upper
// voice, struck on F sharp 1 a semitone under G1, leaves the chord for F1, a tone of the key that holds into
// the next chord, rather than growl.
TEST(StyleRulesGuard, LeavesTheChordRatherThanStrikeASemitoneUnderAPassingLowNote) {
    const Chord kDb{1, {1, 5, 8}};
    const Chord kAb{8, {8, 0, 3}};
    const Case c{"two voices under a passing G1",
                 {29, 31, 32}, {{32, 30, 29}, {25, 27, 25}}, {{24, 60}, {24, 60}}, {kDb, kAb, kDb}, 8, {}, kChordStyle,
                 {{32, 29, 29}, {25, 27, 25}}, {}, false, {Side::Below, Side::Below}, {8, 10, 0, 1, 3, 5, 7}};
    EXPECT_EQ(guarded(c), c.expected) << c.name;
}

// Two voices placed below a five-string line in F: under G1 they hold E1 and C1 of C major, and over F1, a
// phrase end with no tone under it but the fifth, they give way to C2 and A1 of F major. No two parts move
// in fifths, but the lines heard by pitch do: G1 over C1 rises to C2 over F1. The upper voice takes A2
// there, and the lower C2, coming down to the chord they had as the melody holds.
TEST(StyleRulesGuard, ClearsAFifthHeardAsALowMelodyTradesPlacesWithTheVoices) {
    const Case c{"two voices giving way over F1 after holding under G1",
                 {31, 29, 29}, {{28, 36, 36}, {24, 33, 33}}, {{24, 60}, {24, 60}}, {kC, kF, kF}, 5, {1}, kChordStyle,
                 {{28, 45, 36}, {24, 36, 33}}, {}, false, {Side::Below, Side::Below}, {5, 7, 9, 10, 0, 2, 4}};
    EXPECT_EQ(guarded(c), c.expected) << c.name;
}

TEST(StyleRulesGuard, ReadsAtMostSixtyThreeVoices) {
    // Voices a fifth apart, all rising by a step: parallels between every pair. 63 voices are the most
    // the guard reads; one more and the answer is left as it is.
    for (const std::size_t count : {std::size_t{63}, std::size_t{64}}) {
        std::vector<std::vector<double>> lines;
        for (std::size_t v = 0; v < count; ++v) {
            const double low = 20.0 + static_cast<double>(v % 12) * 7.0;
            lines.push_back({low, low + 2.0});
        }
        std::vector<Voice> voices = voices_at(lines);
        StyleRulesContext context;
        context.melody = notes_at({110, 112});
        const std::size_t moved = style_rules_guard(voices, context, kNoParallels);
        if (count == 64) {
            EXPECT_EQ(moved, 0u);
            EXPECT_EQ(pitches_of(voices), lines);
        }
    }
}

}  // namespace

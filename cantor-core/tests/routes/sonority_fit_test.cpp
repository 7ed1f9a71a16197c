/*
 * Checks the sonority report, which gathers the harmony heard at a melody onset, applies the rules
 * of the style's family and turns the issues found into a fit score. Small helpers build one-onset
 * inputs for table-driven rule cases; later tests go through the whole report to cover gathering,
 * planned chord data, parallels and consistency across onsets. Issue order, severity and message
 * text are mostly compared exactly, so rewording a message or reordering the checks shows up here.
 * Pitches are semitone numbers, and planned roots and chord classes are pitch classes from 0 to
 * 11.
 */
#include "engine/routes/sonority_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/engine_error.hpp"
#include "engine/search/sounding_pitch_checks.hpp"

namespace cantor::engine {

// Lets googletest show an issue's fields when a comparison fails. It is found by
// argument-dependent lookup in the issue type's namespace, so it has to stay outside the unnamed
// namespace below.
void PrintTo(const SonorityIssue& i, std::ostream* os) { *os << "{" << i.code << ", " << i.severity << ", " << i.detail << "}"; }

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// The parts of a chord plan that a case may supply. Each part can be absent on its own, which lets
// a case give a root and quality without listing the chord's classes.
struct Planned {
    std::optional<double> root;
    std::optional<std::string> quality;
    std::optional<std::vector<double>> classes;
};

const Planned kCTriad{0, "major", std::vector<double>{0, 4, 7}};
const Planned kNone{};

// Gives each pitch its own voice holding a single note, named v0, v1 and so on. All the notes
// share one start and duration, so the pitches sound together as a chord.
std::vector<Voice> voices_at(const std::vector<double>& pitches, double start = 0, double duration = 1) {
    std::vector<Voice> v;
    for (size_t i = 0; i < pitches.size(); ++i)
        v.push_back(Voice{"v" + std::to_string(i), {Note{pitches[i], start, duration, {}, {}}}});
    return v;
}

// Runs the assessment for a single melody note of length 1 starting at 0, with the whole harmony
// sounding under or over it. Checks that compare neighbouring onsets need a longer melody and are
// tested without this helper.
SonorityAssessment assess(const std::string& style, double melody, const std::vector<double>& harmony,
                          const Planned& planned, std::optional<std::string> placement = std::nullopt,
                          double voices = 1) {
    // The builder takes planned data as one list entry per melody note, so a supplied value is
    // wrapped in a one-element list. An absent value stays nullopt for the whole list rather than
    // becoming an empty list.
    const auto out = build_sonority_assessments(
        {Note{melody, 0, 1, {}, {}}}, voices_at(harmony), kCMajor, parse_style_id(style),
        parse_side(placement ? &*placement : nullptr),
        planned.root ? std::optional<std::vector<double>>(std::vector<double>{*planned.root}) : std::nullopt,
        planned.quality ? std::optional<std::vector<std::string>>(std::vector<std::string>{*planned.quality}) : std::nullopt,
        planned.classes ? std::optional<std::vector<std::vector<double>>>(std::vector<std::vector<double>>{*planned.classes})
                        : std::nullopt,
        voices, false);
    EXPECT_EQ(out.size(), 1u);
    return out.front();
}

// The voices field is the requested voice count and is passed separately from harmony, whose size
// is the number of notes sounding. The default of one is used for several three-note chords, so
// the two need not agree.
struct IssueCase {
    const char* name;
    std::string style;
    double melody;
    std::vector<double> harmony;
    Planned planned;
    std::optional<std::string> placement;
    double voices;
    std::vector<SonorityIssue> want;
};

// Compares the complete issue list, including its order and wording. An empty want therefore
// asserts that no rule at all reported anything, not merely that one particular issue is missing.
void run_cases(const std::vector<IssueCase>& cases) {
    for (const auto& c : cases) {
        // Adds the case name to any failure in this iteration, including one raised inside
        // assess().
        SCOPED_TRACE(c.name);
        const auto a = assess(c.style, c.melody, c.harmony, c.planned, c.placement, c.voices);
        EXPECT_EQ(a.issues, c.want);
    }
}

// Covers the checks on how the bass and the sounding stack relate to the planned chord. For the
// hollow third, 48 and 55 under 67 sound classes 0 and 7, so the planned 4 is missing; with 65 in
// the melody the same harmony is accepted.
TEST(SonorityChecks, ChordalFamily) {
    // The fifth of G is class (7 + 7) mod 12 = 2, so the 50 in the bass of the six-four case is
    // that fifth.
    const Planned g_major{7, "major", std::nullopt};
    const Planned c_root_only{0, "major", std::nullopt};
    // In the bass-colour case the severe pair is 47 against the melody's 72: they lie 25 semitones
    // apart, a semitone once octaves are removed. The same B in the bass is info for basic triads
    // but a warning for the gospel style. The last case keeps the D bass that re-roots a
    // three-note harmony, yet with two harmony notes the label issue is gone and the register
    // check still reports.
    run_cases({
        {"hollow third", "basic-triads", 67, {48, 55}, kCTriad, {}, 1,
         {{"hollow_missing_third", "warning", "planned chord's 3rd ([4.0]) absent from stack [0.0, 7.0]"}}},
        {"no hollow third beside an F melody", "basic-triads", 65, {48, 55}, kCTriad, {}, 1, {}},
        {"six-four", "close-harmony", 74, {50, 59, 67}, g_major, {}, 1,
         {{"six_four", "info", "G with the 5th in the bass (6/4) \u2014 unstable unless cadential/passing"}}},
        {"bass re-roots", "basic-triads", 72, {50, 64, 67}, kCTriad, {}, 1,
         {{"low_register_mud", "warning", "1 muddy low-register pair(s)"},
          {"bass_reroot", "warning",
           "bass D is a non-chord-tone of C and re-roots the sonority to D (salience gap 4 \u2014 the chord you HEAR "
           "\u2260 the chord planned)"}}},
        {"bass colours", "basic-triads", 72, {47, 64, 67}, kCTriad, {}, 1,
         {{"severe_pair", "error", "1 severe non-chord-tone dissonant pair(s)"},
          {"nct_bass_color", "info", "bass B is a non-chord-tone of C (recolors the chord; projection ambiguous, gap 2)"}}},
        {"bass colours a gospel chord as a warning", "gospel-voicings", 72, {47, 64, 67, 70}, kCTriad, {}, 1,
         {{"severe_pair", "error", "3 severe non-chord-tone dissonant pair(s)"},
          {"nct_bass_color", "warning",
           "bass B is a non-chord-tone of C (recolors the chord; projection ambiguous, gap 0)"}}},
        {"two harmony notes skip the label checks", "basic-triads", 72, {50, 64}, c_root_only, {}, 1,
         {{"low_register_mud", "warning", "1 muddy low-register pair(s)"}}},
    });
}

TEST(SonorityChecks, ColorFamilies) {
    // 64, 67 and the melody's 72 sound classes 4, 7 and 0. The melody counts as part of the stack,
    // and nothing in it lies outside the plain triad.
    const auto color = assess("add-richness", 72, {64, 67}, kCTriad);
    ASSERT_FALSE(color.issues.empty());
    EXPECT_EQ(color.issues[0].code, "no_color_added");
    EXPECT_EQ(color.issues[0].severity, "info");
    // rfind with position 0 can match only at the start, so this pins the beginning of the message
    // and leaves its ending free.
    EXPECT_EQ(color.issues[0].detail.rfind("Add Color: no extension/color tone in the stack [0.0, 4.0, 7.0]", 0), 0u);
    // The plan now includes the seventh, class 10, which the same three sounding notes leave out.
    const Planned c7{0, "major", std::vector<double>{0, 4, 7, 10}};
    const auto warm = assess("gospel-voicings", 72, {64, 67}, c7);
    ASSERT_FALSE(warm.issues.empty());
    EXPECT_EQ(warm.issues[0].code, "warmth_extension_dropped");
    EXPECT_EQ(warm.issues[0].severity, "warning");
    // 62 has class 2, the ninth above C. Other issues may still appear, so the loop rules out this
    // one code instead of asking for an empty list.
    for (const auto& issue : assess("add-richness", 72, {62, 67}, kCTriad).issues)  // the ninth is a colour tone
        EXPECT_NE(issue.code, "no_color_added");
}

TEST(SonorityChecks, MismatchMudAndSeverePairs) {
    // A over C and E with G planned absent: the set reads as A minor.
    const Planned c_root{0, "major", std::nullopt};
    // The melody's 69 joins 60 and 64 to sound classes 9, 0 and 4, which spell A minor while the
    // planned root is 0.
    const auto mismatch = assess("four-part-satb", 69, {60, 64}, c_root);
    ASSERT_FALSE(mismatch.issues.empty());
    EXPECT_EQ(mismatch.issues[0].code, "planned_vs_sounding_mismatch");
    EXPECT_EQ(mismatch.issues[0].detail,
              "planned root pc 0 but the sounding pitch-class SET reads as Am (bass-blind set recognizer, confidence 1.00)");
    // Every planned class sounds: not a mismatch, whatever the recognizer says.
    const Planned with_a{0, "major", std::vector<double>{0, 4, 9}};
    EXPECT_TRUE(assess("four-part-satb", 69, {60, 64}, with_a).issues.empty());

    // 40 and 41 form one pair that breaks two rules at once: it is low and close, and it is a
    // semitone. It is counted under both headings, and no chord plan is needed for either.
    const auto mud = assess("smooth-pop-chords", 72, {40, 41}, kNone);
    ASSERT_EQ(mud.issues.size(), 2u);
    EXPECT_EQ(mud.issues[0], (SonorityIssue{"low_register_mud", "warning", "1 muddy low-register pair(s)"}));
    EXPECT_EQ(mud.issues[1], (SonorityIssue{"severe_pair", "error", "1 severe non-chord-tone dissonant pair(s)"}));
    EXPECT_EQ(mud.severePairCount, 1.0);
    EXPECT_EQ(mud.lowRegisterMudPairCount, 1.0);
    // A warning costs 0.15 and an error 0.4, leaving 0.45.
    EXPECT_DOUBLE_EQ(mud.presetFitScore, 1 - (0.15 + 0.4));
}

// Covers styles judged by the distance between each harmony note and the melody. No case supplies
// a chord plan, so the verdicts come from the intervals, the requested side and the voice count.
TEST(SonorityChecks, IntervalFamily) {
    // Gaps are harmony minus melody, so they are negative below: 62 and 67 under 72 give -10 and
    // -5. A gap of 16 is a third plus an octave, so it passes as a third with an info note. In the
    // open frame, 57 lies 15 below 72, a third plus an octave, and 84 lies an octave above; 60 and
    // 69 have the right classes but are both below. With one voice, neither the frame nor the
    // missing-fifth rule reports.
    run_cases({
        {"third above passes", "simple-harmony-3rds", 60, {64}, kNone, "above", 1, {}},
        {"fifth above fails", "simple-harmony-3rds", 60, {67}, kNone, "above", 1,
         {{"wrong_interval", "error",
           "gaps [7] do not honor the 1v above interval role table for simple-harmony-3rds (melody 60, harmony [67.0])"}}},
        {"a voice on the wrong side skips the note", "simple-harmony-3rds", 60, {59}, kNone, "above", 1, {}},
        {"compound third", "simple-harmony-3rds", 60, {76}, kNone, "above", 1,
         {{"compound_interval", "info", "interval 16 exceeds an octave (compound substitution)"}}},
        {"two voices above", "simple-harmony-3rds", 60, {65, 67}, kNone, "above", 2,
         {{"wrong_interval", "error",
           "gaps [5, 7] do not honor the 2v above interval role table for simple-harmony-3rds (melody 60, harmony "
           "[65.0, 67.0])"}}},
        {"sixths below pass", "simple-harmony-6ths", 72, {63, 67}, kNone, "below", 2, {}},
        {"sixths below fail", "simple-harmony-6ths", 72, {62, 67}, kNone, "below", 2,
         {{"wrong_interval", "error",
           "gaps [-10, -5] do not honor the 2v below interval role table for simple-harmony-6ths (melody 72, harmony "
           "[62.0, 67.0])"}}},
        {"octaves only", "simple-harmony-octaves-fifths", 72, {48, 60}, kNone, "below", 2,
         {{"missing_fifth", "error",
           "power-chord stack has no perfect-fifth voice (octave-only doubling) against melody 72: [48.0, 60.0]"}}},
        {"one octave", "simple-harmony-octaves-fifths", 72, {60}, kNone, "below", 1, {}},
        {"power chord third", "simple-harmony-octaves-fifths", 72, {65, 68}, kNone, "below", 2,
         {{"contains_third", "error", "power-chord preset voiced a 3rd/6th-class tone (68) against melody 72"}}},
        {"power chord second", "simple-harmony-octaves-fifths", 72, {70}, kNone, "below", 1,
         {{"wrong_interval", "error", "interval-class 2 is not a perfect class"}}},
        {"open frame", "open-harmony-3rds", 72, {57, 84}, kNone, {}, 2, {}},
        {"open frame one-sided", "open-harmony-3rds", 72, {60, 69}, kNone, {}, 2,
         {{"topology_violation", "error",
           "open-thirds frame requires a 3rd-class voice + an octave-class voice on OPPOSITE sides; got [60.0, 69.0] "
           "against 72"}}},
        {"open frame one voice", "open-harmony-3rds", 72, {69}, kNone, {}, 1, {}},
    });
}

TEST(SonorityChecks, QuartalCounterpointAndPedal) {
    // 60, 63, 67 stacks steps of 3 and 4, both thirds, while 60, 65, 70 stacks two steps of 5. Two
    // notes a third apart are not reported as tertian. In the counterpoint case 70 sits a second
    // below the melody and its class, 10, is not in the planned triad; 67 is in it and adds
    // nothing to the count.
    run_cases({
        {"tertian stack", "quartal-voicings", 72, {60, 63, 67}, kNone, {}, 3,
         {{"tertian_fallback", "warning", "quartal preset voiced a purely tertian stack (adjacent intervals [3.0, 4.0])"}}},
        {"quartal stack", "quartal-voicings", 72, {60, 65, 70}, kNone, {}, 3, {}},
        {"two quartal notes", "quartal-voicings", 72, {60, 63}, kNone, {}, 2, {}},
        {"unsupported second", "counterpoint", 72, {70, 67}, kCTriad, {}, 2,
         {{"unsupported_dissonance", "warning", "1 unsupported dissonance(s) against the melody"}}},
        {"perfect fourth is fine", "counterpoint", 72, {65}, kNone, {}, 1, {}},
    });
    // Built by hand because the pedal rule compares an onset with the one before it, which takes
    // several notes in one voice. The last step goes from class 0 to class 7.
    const auto pedal = build_sonority_assessments(
        {Note{60, 0, 1, {}, {}}, Note{64, 1, 1, {}, {}}, Note{64, 2, 1, {}, {}}},
        {Voice{"p", {Note{36, 0, 1, {}, {}}, Note{48, 1, 1, {}, {}}, Note{43, 2, 1, {}, {}}}}}, kCMajor, StyleId::PedalBass,
        Side::None, std::nullopt, std::nullopt, std::nullopt, 1, false);
    EXPECT_TRUE(pedal[0].issues.empty());
    EXPECT_TRUE(pedal[1].issues.empty());  // 36 to 48 keeps its pitch class
    EXPECT_EQ(pedal[2].issues,
              (std::vector<SonorityIssue>{{"pedal_pitch_change", "info", "pedal moved 48 \u2192 43 (fine at formal pivots; frequent = walking)"}}));
}

// Covers which notes count as heard at an onset, and planned lists that are absent or shorter than
// the melody.
TEST(SonorityReport, GatheringPlannedFieldsAndScores) {
    const std::vector<Note> melody = {Note{72, 0, 1, {}, {}}, Note{74, 1, 1, {}, {}}, Note{76, 2, 1, {}, {}}};
    // One note ends just after the second onset, another starts just after the third.
    const std::vector<Voice> voices = {
        Voice{"a", {Note{64, 0, 1.0000005, {}, {}}, Note{67, 2.0000005, 1, {}, {}}}}};
    // The offsets of 0.0000005 are treated as rounding noise. The first note's overhang does not
    // make it heard at onset 1, and the late start of the second still counts at onset 2. A strict
    // comparison of times would get both wrong.
    const auto r = sonority_report_from_generation(melody, kCMajor, StyleId::BasicTriads, Side::None, 1, false, voices,
                                                   std::nullopt, std::vector<std::string>{"major"}, std::nullopt, "shell-fill");
    EXPECT_EQ(r.route, "shell-fill");
    ASSERT_EQ(r.assessments.size(), 3u);
    EXPECT_EQ(r.assessments[0].harmonyPitches, (std::vector<double>{64}));
    EXPECT_TRUE(r.assessments[1].harmonyPitches.empty());
    EXPECT_EQ(r.assessments[2].harmonyPitches, (std::vector<double>{67}));
    EXPECT_FALSE(r.assessments[0].plannedChordRoot);
    EXPECT_EQ(r.assessments[0].plannedChordQuality, std::optional<std::string>("major"));
    // The quality list has a single entry, so later onsets have no planned quality; the first
    // entry is not repeated for them.
    EXPECT_FALSE(r.assessments[1].plannedChordQuality);
    // An onset with no harmony sounding has nothing to mark down and keeps the full score.
    EXPECT_EQ(r.assessments[1].presetFitScore, 1.0);
    EXPECT_EQ(r.assessments[2].onsetIndex, 2.0);
    // An empty melody gives a report with no assessments and does not count as an error.
    EXPECT_TRUE(sonority_report_from_generation({}, kCMajor, StyleId::Other, Side::None, 1, false, {}, std::nullopt,
                                                std::nullopt, std::nullopt, "r")
                    .assessments.empty());
    // A pitch that is not a number is rejected with an exception instead of flowing into the pair
    // counts.
    EXPECT_THROW(build_sonority_assessments(melody, voices_at({std::nan("")}), kCMajor, StyleId::Other, Side::None, std::nullopt,
                                            std::nullopt, std::nullopt, 1, false),
                 EngineInvariantError);
}

// A hundred and fifty melody notes start together over as many notes in each of two voices: every
// assessment hears all three hundred, and its counts and roughness are those of every note pair.
TEST(SonorityReport, ManyNotesAtOneOnsetAreEachHeardWithEverySoundingNote) {
    // Large enough that the pair counts reach five digits, while the expected values can still be
    // worked out by hand below.
    constexpr size_t kTogether = 150;
    std::vector<Note> melody(kTogether, Note{60, 0, 2, {}, {}});
    // One more onset at time 2, exactly where the long notes end, shows that the crowd does not
    // carry over.
    melody.push_back(Note{64, 2, 1, {}, {}});
    std::vector<Voice> voices = {Voice{"high", std::vector<Note>(kTogether, Note{61, 0, 2, {}, {}})},
                                 Voice{"low", std::vector<Note>(kTogether, Note{48, 0, 2, {}, {}})}};
    voices[0].notes.push_back(Note{67, 2, 1, {}, {}});
    voices[1].notes.push_back(Note{48, 2, 1, {}, {}});
    const std::vector<double> roots(melody.size(), 0);
    const std::vector<std::string> qualities(melody.size(), "major");
    const auto r = sonority_report_from_generation(melody, kCMajor, StyleId::BasicTriads, Side::Below, 2, false, voices, roots,
                                                   qualities, std::nullopt, "shell-fill");
    ASSERT_EQ(r.assessments.size(), kTogether + 1);

    // The voice holding 61 is listed first, yet the 48s are expected first: harmony pitches come
    // out in ascending order, with duplicates kept.
    std::vector<double> together(kTogether, 48);
    together.insert(together.end(), kTogether, 61);
    std::vector<double> every_note = together;
    // A single 60 is added, not 150. Each assessment pairs the harmony with its own melody note
    // and leaves out the other melody notes sharing the onset.
    every_note.push_back(60);
    // C#-C against the melody 150 times, and 48 under 61 (a low minor ninth) 150 x 150 times.
    const double severe = kTogether + kTogether * kTogether;
    const double mud = kTogether * kTogether;
    for (size_t i = 0; i < kTogether; ++i) {
        const SonorityAssessment& a = r.assessments[i];
        ASSERT_EQ(a.harmonyPitches, together) << i;
        EXPECT_EQ(a.severePairCount, severe);
        EXPECT_EQ(a.lowRegisterMudPairCount, mud);
        // Compared without a tolerance, so the report has to arrive at the very same double as the
        // direct call. A faster way of summing repeated pitches must not change the rounding.
        EXPECT_EQ(a.roughnessScore, roughness_penalty(every_note));
        ASSERT_EQ(a.issues.size(), 2u);
        EXPECT_EQ(a.issues[0], (SonorityIssue{"low_register_mud", "warning", "22500 muddy low-register pair(s)"}));
        EXPECT_EQ(a.issues[1],
                  (SonorityIssue{"severe_pair", "error", "22650 severe non-chord-tone dissonant pair(s)"}));
    }
    // The notes of length 2 stop at this onset and are no longer heard, leaving one from each
    // voice.
    EXPECT_EQ(r.assessments.back().harmonyPitches, (std::vector<double>{48, 67}));
    EXPECT_EQ(r.assessments.back().severePairCount, 0.0);
}

// Enters through the request and the generated answer instead of separate arguments. Style, side
// and voice count come from the request; voices, chord roots and route come from the answer.
TEST(SonorityReport, ReadsTheRequestAndTheGenerationAnswer) {
    PlanPipelineRequest request;
    request.input.melodyNotes = {Note{72, 0, 1, {}, {}}};
    request.input.scalePitchClasses = kCMajor;
    request.input.preset = "simple-harmony-3rds";
    request.input.placement = "below";
    // Called once the preset and placement names are in place, since the input is all this call is
    // given to work from.
    identify_style(request.input);
    request.input.voiceCount = 1;
    GenerateFullResponse generation;
    generation.output.voices = voices_at({67});
    generation.output.chordRoots = std::vector<double>{0};
    generation.route = "per-voice-viterbi";
    const auto r = sonority_report_for_output(request, generation);
    EXPECT_EQ(r.route, "per-voice-viterbi");
    ASSERT_EQ(r.assessments.size(), 1u);
    EXPECT_EQ(r.assessments[0].plannedChordRoot, std::optional<double>(0));
    ASSERT_EQ(r.assessments[0].issues.size(), 1u);
    // 67 - 72 = -5, a fourth below, which is not a third. The exact text also shows that the
    // preset name, side and voice count got through.
    EXPECT_EQ(r.assessments[0].issues[0].detail,
              "gaps [-5] do not honor the 1v below interval role table for simple-harmony-3rds (melody 72, harmony [67.0])");
}

// Melody 72 to 74 and harmony 60 to 62 both rise by 2 and stay 12 apart, which makes parallel
// octaves. The issue belongs to the note where the motion arrives, so the first onset stays empty
// in all three cases.
TEST(SonorityReport, ListsTheParallelsLeftWhereTheStyleForbidsThem) {
    struct Case {
        const char* name;
        bool allowed;
        std::string humanize;
        // At 0.012 the second harmony note starts at 1.012 against a melody onset of 1, far beyond
        // the rounding slack seen in the gathering test. It is still matched to that onset when
        // humanising is on.
        double voice_shift;  // how far humanised timing moved the voice's second note
        std::vector<SonorityIssue> second_note_issues;
    };
    const SonorityIssue octaves{"parallel_perfect", "warning", "parallel octaves between the melody and harmony-1"};
    const std::vector<Case> cases = {
        {"forbidden: a warning", false, "off", 0.0, {octaves}},
        {"allowed: nothing", true, "off", 0.0, {}},
        {"humanised onsets are heard together", false, "natural", 0.012, {octaves}},
    };
    for (const Case& c : cases) {
        PlanPipelineRequest request;
        request.input.melodyNotes = {Note{72, 0, 1, {}, {}}, Note{74, 1, 1, {}, {}}};
        request.input.scalePitchClasses = kCMajor;
        request.input.preset = "basic-triads";
        identify_style(request.input);
        request.input.voiceCount = 1;
        request.input.tempo = 100;
        request.input.humanizeLevel = c.humanize;
        // Set after identify_style, so this value is the one in place when the report reads the
        // request.
        request.input.styleProfile.voiceLeading.allowParallelPerfects = c.allowed;
        GenerateFullResponse generation;
        // The voice's id is quoted in the issue text, so it has to match the name in the expected
        // message.
        generation.output.voices = {Voice{"harmony-1", {Note{60, 0, 1, {}, {}}, Note{62, 1 + c.voice_shift, 1, {}, {}}}}};
        const auto r = sonority_report_for_output(request, generation);
        ASSERT_EQ(r.assessments.size(), 2u) << c.name;
        EXPECT_TRUE(r.assessments[0].issues.empty()) << c.name;
        EXPECT_EQ(r.assessments[1].issues, c.second_note_issues) << c.name;
        EXPECT_EQ(r.assessments[1].presetFitScore, c.second_note_issues.empty() ? 1.0 : 0.85) << c.name;
    }
}

// Pins the score down to its last bit. Penalties are added in issue order, and because
// floating-point addition rounds at each step, sorting the issues or grouping them by severity
// would change the result.
TEST(SonorityReport, FitScoreSumsInIssueOrder) {
    auto issues = [](std::initializer_list<const char*> severities) {
        std::vector<SonorityIssue> out;
        for (const char* s : severities) out.push_back({"c", s, ""});
        return out;
    };
    EXPECT_EQ(sonority_fit_score(issues({"warning", "warning", "error"})), 1 - ((0.0 + 0.15 + 0.15) + 0.4));
    EXPECT_EQ(sonority_fit_score(issues({"warning", "warning", "error"})), 0.30000000000000004);
    // The same three penalties as above with the error first: 0.4 + 0.15 + 0.15 rounds to slightly
    // more than 0.7, so the score lands just under 0.3 instead of just over it.
    EXPECT_EQ(sonority_fit_score(issues({"error", "warning", "warning"})), 0.29999999999999993);
    EXPECT_EQ(sonority_fit_score(issues({"warning"})), 0.85);
    // Seven warnings add up to 1.05, which would give a negative score; the result stops at 0.
    EXPECT_EQ(sonority_fit_score(issues({"warning", "warning", "warning", "warning", "warning", "warning", "warning"})), 0.0);
    EXPECT_EQ(sonority_fit_score(issues({"info"})), 0.95);
    // A name that matches no style falls back to the chordal checks.
    EXPECT_EQ(sonority_style_family(parse_style_id("none-of-these")), "chordal");
}

// The family selects the rules, so moving a style here changes which issues it can receive. A
// family does not shut out every other check: the gospel style is listed as warmth, yet an earlier
// case shows it getting the bass-colour issue too.
TEST(SonorityReport, EachStyleIsCheckedByItsFamily) {
    const std::vector<std::pair<const char*, const char*>> families = {
        {"simple-harmony-3rds", "interval"}, {"simple-harmony-6ths", "interval"},
        {"simple-harmony-octaves-fifths", "interval"}, {"open-harmony-3rds", "interval"},
        {"add-richness", "color"}, {"gospel-voicings", "warmth"}, {"quartal-voicings", "quartal"},
        {"counterpoint", "counterpoint"}, {"pedal-bass", "pedal"}, {"four-part-satb", "chordal"},
        {"basic-triads", "chordal"}, {"smooth-pop-chords", "chordal"}, {"close-harmony", "chordal"},
    };
    for (const auto& [style, family] : families) EXPECT_EQ(sonority_style_family(parse_style_id(style)), family) << style;
}

// Covers the pass that compares onsets sharing a melody pitch. Both -3 and -4 are thirds and pass
// the interval rule alone, so the fault appears only against the rest of the song.
TEST(SonorityReport, IntervalConsistencyPass) {
    // Each number is how far the harmony lies below a repeated melody note of 67, so {3, 3, 3, 4}
    // yields 64 three times and then 63.
    auto report = [](const std::vector<double>& below) {
        std::vector<Note> melody;
        std::vector<Voice> voices(1);
        for (size_t i = 0; i < below.size(); ++i) {
            melody.push_back(Note{67, double(i), 1, {}, {}});
            voices[0].notes.push_back(Note{67 - below[i], double(i), 1, {}, {}});
        }
        return sonority_report_from_generation(melody, kCMajor, StyleId::SimpleHarmony3rds, Side::Below, 1, false, voices,
                                               std::nullopt, std::nullopt, std::nullopt, "r");
    };
    const auto four = report({3, 3, 3, 4});
    EXPECT_TRUE(four.assessments[0].issues.empty());
    ASSERT_EQ(four.assessments[3].issues.size(), 1u);
    EXPECT_EQ(four.assessments[3].issues[0],
              (SonorityIssue{"interval_inconsistency", "error",
                             "this onset's intervals [-4] differ from the song's dominant pattern [-3] for melody pitch 67"}));
    // The score includes the issue found by this pass: 1 - 0.4 = 0.6. An issue added after scoring
    // without updating the score would leave it at 1.
    EXPECT_DOUBLE_EQ(four.assessments[3].presetFitScore, 0.6);
    // Two onsets agreeing against one is not enough to establish a dominant pattern, so the odd
    // one is not reported.
    const auto three = report({3, 3, 4});
    for (const auto& a : three.assessments) EXPECT_TRUE(a.issues.empty());
}

// Fixes the number formats used in issue messages. In a list, whole floats keep their ".0" and
// negative zero keeps its sign, while a single float drops the ".0". That is why a message can
// read "melody 60, harmony [67.0]".
TEST(SonorityNumberText, Lists) {
    EXPECT_EQ(sonority_float_list_text({60, 64.5}), "[60.0, 64.5]");
    EXPECT_EQ(sonority_float_list_text({}), "[]");
    EXPECT_EQ(sonority_float_list_text({1e16, 0.00001, -0.0}), "[1e16, 1e-5, -0.0]");
    EXPECT_EQ(sonority_int_list_text({3, -4}), "[3, -4]");
    EXPECT_EQ(sonority_float_text(60.0), "60");
}

}  // namespace
}  // namespace cantor::engine

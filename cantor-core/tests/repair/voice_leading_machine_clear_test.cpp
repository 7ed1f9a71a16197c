/*
 * Checks the voice-leading, crowding and four-part reports on small hand-made textures, comparing
 * exact message lists, counts and pass states. Small builders turn plain pitch lists into voices
 * and a melody whose notes start at 0, 1, 2 and last one unit, so a note's index equals its start
 * time. The voice-leading tests first pass these through the clone step, which cuts the music into
 * one slice per melody note, while the crowding and four-part tests hand over melody and voices
 * directly. Side flags run through the file: 1 puts a voice below the melody, 0 above it.
 */
#include "engine/repair/voice_leading_machine_clear.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

// Start equals index and length is 1, so the notes abut without overlapping and exactly one note
// of the line sounds in each melody window.
Voice line(std::vector<double> pitches) {
    Voice v;
    v.id = "v";
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1.0, {}, {}});
    return v;
}
// All the voices get the same id, so findings can tell them apart only by their place in the list.
// On either side of the melody the lists run from the nearest voice outward.
std::vector<Voice> voices(std::vector<std::vector<double>> ls) {
    std::vector<Voice> out;
    for (auto& l : ls) out.push_back(line(l));
    return out;
}
std::vector<Note> melody(std::vector<double> pitches) { return line(std::move(pitches)).notes; }

// Give one side byte per voice. Side::Below is only the fallback for a byte list of the wrong
// length, and such a list would still be copied unchanged into sideFlags, leaving slices and flags
// in disagreement.
VoiceLeadingClearInput vl_input(std::vector<double> mel, std::vector<std::vector<double>> vs,
                                std::vector<std::uint8_t> sides) {
    VoiceLeadingClearInput in;
    in.slices = clone_machine_clear_input({}, sides, Side::Below, melody(mel), voices(vs)).slices;
    in.sideFlags = sides;
    return in;
}

// A template because the voice-leading, crowding and four-part checks are all read through it; a
// report type needs only findings that carry a message. The order of the findings is kept, so
// comparisons also pin the order of reporting.
template <typename Report>
std::vector<std::string> messages(const Report& r) {
    std::vector<std::string> out;
    for (const auto& f : r.findings) out.push_back(f.message);
    return out;
}

// ---- machine-clear input ---------------------------------------------------------------------

TEST(MachineClearInput, PicksTheNoteThatSoundsInEachWindow) {
    // In the second window, from 1 to 2, both 50 and 52 sound and 52 is picked, giving 62 - 52 =
    // 10. The zero-length 55 at 1.5 is passed over although it starts later still.
    Voice v;
    v.notes = {Note{50, 0, 2, {}, {}}, Note{52, 1, 1, {}, {}}, Note{55, 1.5, 0, {}, {}}};
    std::vector<Note> mel{Note{60, 0, 1, {}, {}}, Note{62, 1, 1, {}, {}}, Note{64, 1.25, 0, {}, {}}};
    const auto clone = clone_machine_clear_input({}, {}, Side::Below, mel, {v});
    EXPECT_EQ(clone.sideFlags, std::vector<std::uint8_t>{1});
    ASSERT_EQ(clone.slices.size(), 3u);
    EXPECT_EQ(clone.slices[0].sounding.at(0).pitch, 50);
    EXPECT_EQ(clone.slices[1].sounding.at(0).pitch, 52);  // the latest begun note wins
    EXPECT_EQ(clone.slices[1].sounding.at(0).distance, 10);
    EXPECT_EQ(clone.slices[1].sounding.at(0).distanceClass, 10);
    EXPECT_EQ(clone.slices[2].windowEnd, 1.26);  // a zero-length melody note gets 0.01
    // No side and no side bytes: every voice above.
    EXPECT_EQ(clone_machine_clear_input({}, {}, Side::None, mel, {v, v}).sideFlags, (std::vector<std::uint8_t>{0, 0}));
    // Side bytes of the wrong length are replaced by the mask.
    EXPECT_EQ(clone_machine_clear_input({}, std::vector<std::uint8_t>{0}, Side::Below, mel, {v, v}).sideFlags,
              (std::vector<std::uint8_t>{1, 1}));
}

// ---- voice leading ---------------------------------------------------------------------------

TEST(VoiceLeadingClear, FindingsAndTheirMessages) {
    struct Case {
        const char* name;
        std::vector<double> mel;
        std::vector<std::vector<double>> vs;
        std::vector<std::uint8_t> sides;
        std::vector<std::string> messages;
    };
    // Worked numbers: 60 over 53 and 62 over 55 are both 7 apart and rising, hence parallel. 60
    // over 48 going to 62 over 55 changes from 12 to 7, so two different perfects in a row are
    // not. In the overlap case voice 0 rises to 69, past the 67 voice 1 has just left. Both
    // hidden-perfect cases go from 15 apart to 12 with both parts rising; only the size of the top
    // part's step, 4 against 2, separates them.
    const std::vector<Case> cases = {
        {"parallel fifths with the melody into note 3",
         {60, 62, 64, 65},
         {{53, 55, 57, 58}},
         {1},
         {"melody and voice 0 move in parallel perfects into note 1",
          "melody and voice 0 move in parallel perfects into note 2",
          "melody and voice 0 move in parallel perfects into note 3"}},
        {"held part takes no part", {60, 62}, {{53, 53}}, {1}, {}},
        {"octave into fifth is no parallel", {60, 62}, {{48, 55}}, {1}, {}},
        {"unison into octave is a parallel", {60, 64}, {{60, 52}}, {1}, {}},  // contrary motion
        {"overlap above the melody names the upper voice first",
         {60, 60},
         {{64, 69}, {67, 72}},
         {0, 0},
         {"voice 1 and voice 0 overlap across the transition into note 1"}},
        {"hidden octave with a top leap",
         {60, 64},
         {{45, 52}},
         {1},
         {"melody and voice 0 move directly into a perfect interval at note 1"}},
        {"top moving by a whole tone is no hidden perfect", {62, 64}, {{47, 52}}, {1}, {}},
    };
    // The whole message list is compared, so an extra finding of another kind fails a case just as
    // a missing one does.
    for (const Case& c : cases) {
        auto report = voice_leading_machine_clear(vl_input(c.mel, c.vs, c.sides));
        EXPECT_EQ(messages(report), c.messages) << c.name;
    }
}

TEST(VoiceLeadingClear, UnisonMovingIntoOctaveInSimilarMotion) {
    // Both voices fall by 8, from 60 over 48 to 52 over 40. The melody rises meanwhile, so its own
    // moves, from 0 to 12 against voice 0 and from 12 to 24 against voice 1, are contrary motion
    // and add no finding.
    auto report = voice_leading_machine_clear(vl_input({60, 64}, {{60, 52}, {48, 40}}, {1, 1}));
    // voice 0 and voice 1 go from 12 apart to 12 apart, both down.
    EXPECT_EQ(messages(report), std::vector<std::string>{"voice 0 and voice 1 move in parallel perfects into note 1"});
    // The finding is placed at the note the parts arrive on, not the one they leave.
    EXPECT_EQ(report.findings[0].noteIndex, 1);
    EXPECT_EQ(report.findings[0].time, 1);
}

TEST(VoiceLeadingClear, HiddenDirectIsWarningOnlyAndPasses) {
    // The parts close from 15 to 12 apart, both rising, with the melody leaping 4. The check turns
    // to warn while the report as a whole still passes.
    auto report = voice_leading_machine_clear(vl_input({60, 64}, {{45, 52}}, {1}));
    EXPECT_TRUE(report.passed);
    EXPECT_EQ(report.status, kReportPass);
    ASSERT_EQ(report.checks.size(), 3u);
    EXPECT_EQ(report.checks[2].status, kCheckWarn);
    EXPECT_EQ(report.summary.hiddenDirectPerfect, 1);
    EXPECT_EQ(report.summary.warningOnly, 1);
    EXPECT_EQ(report.notes, std::vector<std::string>{"Hidden/direct perfects remain warning-only until representative "
                                                     "packet evidence shows they are stable across families."});
}

TEST(VoiceLeadingClear, OverlapAllowancesAndCrossedParts) {
    // The melody (tenor) leaps an octave up while the voice above it rises past its old pitch.
    VoiceLeadingClearInput in = vl_input({60, 72}, {{64, 76}}, {0});
    // The melody lands on 72, above the 64 that the upper voice held before, which counts as one
    // overlap. The leap is exactly 12, so the allowance switched on next removes it.
    EXPECT_EQ(voice_leading_machine_clear(in).summary.voiceOverlap, 1);
    in.allowOctaveLeapOverlap = true;
    EXPECT_EQ(voice_leading_machine_clear(in).summary.voiceOverlap, 0);
    // Parts that cross are never reported as overlapping.
    EXPECT_EQ(voice_leading_machine_clear(vl_input({60, 60}, {{64, 58}}, {0})).summary.voiceOverlap, 0);
}

TEST(VoiceLeadingClear, FewerThanTwoSlicesIsNotEvaluated) {
    // One melody note makes one slice, so there is no transition to judge. The report then counts
    // as passed but not evaluated; callers that need a real verdict must read evaluated as well as
    // passed. The side flags are still handed back.
    auto report = voice_leading_machine_clear(vl_input({60}, {{53}}, {1}));
    EXPECT_FALSE(report.evaluated);
    EXPECT_TRUE(report.passed);
    EXPECT_EQ(report.status, kReportNotEvaluated);
    EXPECT_TRUE(report.notes.empty());
    EXPECT_EQ(report.sideFlags, std::vector<std::uint8_t>{1});
}

TEST(VoiceLeadingClear, TopDownOrderAndLabels) {
    // Voices above are listed from the highest index down, then the melody, then voices below in
    // rising index order. This follows from index 0 being the voice nearest the melody on the
    // upper side.
    EXPECT_EQ(parts_top_down({0, 0, 1}), (std::vector<ArrangementPart>{{true, 1}, {true, 0}, {false, 0}, {true, 2}}));
    std::vector<std::optional<std::string>> labels{std::string("alto"), std::nullopt};
    // An unset label and an index past the end of the list both fall back to the numbered name.
    EXPECT_EQ(part_label(true, 0, labels, std::string("soprano")), "alto");
    EXPECT_EQ(part_label(true, 1, labels, std::string("soprano")), "voice 1");
    EXPECT_EQ(part_label(true, 5, labels, std::string("soprano")), "voice 5");
    EXPECT_EQ(part_label(false, 0, labels, std::string("soprano")), "soprano");
    // Without voice labels the melody's own label is ignored too, and the generic name is used.
    EXPECT_EQ(part_label(false, 0, {}, std::string("soprano")), "melody");
}

// ---- crowding ------------------------------------------------------------------------------------

MelodyClarityInput crowd_input(std::vector<double> mel, std::vector<std::vector<double>> vs, const char* side,
                               std::optional<std::string> style = {}, std::uint8_t part = 0) {
    // With no style given, the check runs without any style's allowance. The part number is the
    // melody's place among the four parts: 0 soprano, 1 alto, 2 tenor.
    MelodyClarityInput in;
    in.melody = melody(mel);
    in.voices = voices(vs);
    in.side = std::string(side);
    in.styleId = style;
    in.melodyPart = part;
    return in;
}

TEST(Crowding, NearUnisonIsHard) {
    // Both notes lie 2 apart, 60 over 58 and 62 over 60. Unlike band crowding, this closeness
    // fails the report.
    auto report = check_satb_crowding(crowd_input({60, 62}, {{58, 60}}, "below"));
    EXPECT_EQ(messages(report), (std::vector<std::string>{"voice 0 competes too near the melody at note 0",
                                                          "voice 0 competes too near the melody at note 1"}));
    EXPECT_FALSE(report.passed);
    EXPECT_EQ(report.status, kReportFail);
    EXPECT_EQ(report.findings[0].voiceIndex, 0);
}

TEST(Crowding, SmoothPopAllowsOneWholeToneWithSupport) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> vs;
        std::size_t findings;
    };
    // The near voice is 2 or 1 below the melody at 60. A gap of 2 is let through only with a
    // second voice close enough to support it: 53, at 7 away, serves, while 35, at 25 away, does
    // not.
    const std::vector<Case> cases = {
        {"whole tone with a voice a fifth away", {{58}, {53}}, 0},
        {"semitone is never allowed", {{59}, {53}}, 1},
        {"support 25 away does not count", {{58}, {35}}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_satb_crowding(crowd_input({60}, c.vs, "below", "smooth-pop-chords")).findings.size(), c.findings)
            << c.name;
}

TEST(Crowding, RunsOfCrowdedNotesMask) {
    // At notes 0 to 2 the voices lie 3 and 4 below the melody, and at note 3 they drop 20 and 24
    // below, which ends the run. That gives three crowding warnings plus one for the run, the four
    // counted in warningOnly.
    auto report = check_satb_crowding(crowd_input({60, 60, 60, 60}, {{57, 57, 57, 40}, {56, 56, 56, 36}}, "below"));
    EXPECT_EQ(messages(report),
              (std::vector<std::string>{"multiple harmony voices crowd the melody band at note 0",
                                        "multiple harmony voices crowd the melody band at note 1",
                                        "multiple harmony voices crowd the melody band at note 2",
                                        "melody masking persists across 3 windows starting at note 0"}));
    EXPECT_TRUE(report.passed);
    // The run finding carries the time of the run's first note, not of the note where it ended.
    EXPECT_EQ(report.findings[3].time, 0);
    EXPECT_EQ(report.summary.maskingRun, 1);
    EXPECT_EQ(report.summary.warningOnly, 4);
    // A run lasting to the end gives its masking finding last; a single crowded note none.
    auto tail = check_satb_crowding(crowd_input({60, 60, 60}, {{40, 57, 57}, {36, 56, 56}}, "below"));
    // Nothing follows to break this run, so it has to be closed after the last note or its finding
    // would be lost.
    EXPECT_EQ(tail.findings.back().message, "melody masking persists across 2 windows starting at note 1");
    auto single = check_satb_crowding(crowd_input({60, 60, 60}, {{40, 57, 40}, {36, 56, 36}}, "below"));
    EXPECT_EQ(single.findings.size(), 1u);
}

TEST(Crowding, InnerPartAllowance) {
    // Melody as alto: one voice above and one below within a fourth is fine, two above are not.
    EXPECT_EQ(check_satb_crowding(crowd_input({60}, {{64}, {56}}, "both", "four-part-satb", 1)).findings.size(), 0u);
    // Both voices sit on one side, 4 and 3 above the melody, so the allowance for one neighbour on
    // each side does not cover them.
    auto twoAbove = crowd_input({60}, {{64}, {63}}, "above", "four-part-satb", 1);
    EXPECT_EQ(check_satb_crowding(twoAbove).findings.size(), 1u);
    // The same pitches that pass with the melody as alto are reported when it is the soprano.
    EXPECT_EQ(check_satb_crowding(crowd_input({60}, {{64}, {56}}, "both", "four-part-satb", 0)).findings.size(), 1u);
}

TEST(Crowding, EmptyInputIsNotEvaluated) {
    // The voice has a note but the melody has none, and that alone leaves every check unevaluated.
    auto report = check_satb_crowding(crowd_input({}, {{60}}, "below"));
    EXPECT_FALSE(report.evaluated);
    EXPECT_EQ(report.status, kReportNotEvaluated);
    for (const auto& c : report.checks) EXPECT_EQ(c.status, kCheckNotEvaluated);
}

// ---- four-part spacing and doubling ---------------------------------------------------------------

TEST(SatbParts, AssignedAroundTheMelodysPart) {
    using P = SatbPart;
    EXPECT_EQ(satb_voice_parts(0, 3, 0), (std::vector<P>{P::Alto, P::Tenor, P::Bass}));
    // With the melody as tenor, voice 0 is the nearest above and becomes alto, voice 1 soprano and
    // voice 2 bass. The result is indexed by voice, so it need not run from top to bottom.
    EXPECT_EQ(satb_voice_parts(2, 3, 2), (std::vector<P>{P::Alto, P::Soprano, P::Bass}));
    EXPECT_EQ(satb_voice_parts(1, 3, 1), (std::vector<P>{P::Soprano, P::Tenor, P::Bass}));
    // Only three parts remain beside the melody, so a fourth voice gets no entry. Check the size
    // before indexing the result by voice.
    EXPECT_EQ(satb_voice_parts(0, 4, 0), (std::vector<P>{P::Alto, P::Tenor, P::Bass}));
}

SatbClearInput satb_input(std::vector<double> mel, std::vector<std::vector<double>> vs, const char* side,
                          std::uint8_t part, std::optional<double> tonic = {}) {
    SatbClearInput in;
    in.melody = melody(mel);
    in.voices = voices(vs);
    in.side = std::string(side);
    in.melodyPart = part;
    in.tonic = tonic;
    return in;
}

TEST(SatbSpacing, UpperSpacingDoublingAndVoiceLeading) {
    struct Case {
        const char* name;
        SatbClearInput input;
        std::vector<std::string> messages;
        bool passed;
    };
    // Spacing beyond 12 and parallel perfects fail the report, while a doubled leading tone only
    // warns. In the spacing cases 79 - 66 = 13 is reported and 79 - 67 = 12 is not.
    const std::vector<Case> cases = {
        {"soprano and alto 13 apart", satb_input({79}, {{66}, {55}, {48}}, "below", 0),
         {"soprano-alto spacing opens beyond an octave at note 0"}, false},
        {"12 apart is fine", satb_input({79}, {{67}, {55}, {48}}, "below", 0), {}, true},
        {"tenor melody measures soprano over alto between voices 1 and 0",
         [] {
             auto in = satb_input({55}, {{60}, {73}, {40}}, "both", 2);
             // Two voices lie above the tenor melody, so the pair measured is 73 over 60, again
             // 13, with neither pitch belonging to the melody.
             in.aboveVoiceCount = 2;
             return in;
         }(),
         {"soprano-alto spacing opens beyond an octave at note 0"}, false},
        {"doubled leading tone warns only", satb_input({71}, {{59}, {50}, {43}}, "below", 0, 0.0),
         {"leading tone is doubled at note 0"}, true},
        {"no tonic, no leading-tone check", satb_input({71}, {{59}, {50}, {43}}, "below", 0), {}, true},
        {"parallel fifth names soprano then alto", satb_input({72, 74}, {{65, 67}, {57, 57}, {41, 41}}, "below", 0),
         {"soprano and alto move in parallel perfects into note 1"}, false},
    };
    for (const Case& c : cases) {
        auto report = check_satb_spacing_doubling(c.input);
        EXPECT_EQ(messages(report), c.messages) << c.name;
        EXPECT_EQ(report.passed, c.passed) << c.name;
    }
}

TEST(SatbSpacing, FourthVoiceHasNoPartButCountsForTheLeadingTone) {
    // The doubling is between the melody's 71 and the fourth voice's 59; the three voices that
    // hold parts have no leading tone.
    auto report = check_satb_spacing_doubling(satb_input({71}, {{67}, {62}, {55}, {59}}, "below", 0, 0.0));
    EXPECT_EQ(messages(report), std::vector<std::string>{"leading tone is doubled at note 0"});
    EXPECT_TRUE(report.passed);
    EXPECT_EQ(report.checks[1].status, kCheckWarn);
    EXPECT_EQ(report.notes, std::vector<std::string>{"SATB retains stricter hard-fail promotion for spacing, parallel "
                                                     "perfects, and overlap than broader chordal families."});
    // The fourth voice is named by its index in the voice-leading messages.
    auto named = check_satb_spacing_doubling(satb_input({72, 72}, {{64, 64}, {55, 57}, {48, 48}, {43, 45}}, "below", 0));
    // Tenor and fourth voice move from 55 over 43 to 57 over 45, an octave both times. The bass
    // holds 48, so it moves in parallel with neither.
    EXPECT_EQ(messages(named), std::vector<std::string>{"tenor and voice 3 move in parallel perfects into note 1"});
    EXPECT_EQ(named.summary.parallelPerfect, 1);
    EXPECT_EQ(named.summary.hard, 1);
}

TEST(SatbSpacing, EmptyMelodyIsNotEvaluated) {
    SatbClearInput in = satb_input({}, {{60}}, "below", 0);
    // The sides are set explicitly here, and the report returns them even though nothing is
    // evaluated. The four checks are still listed, so code that reads them by position keeps
    // working.
    in.voiceSides = std::vector<std::uint8_t>{1};
    auto report = check_satb_spacing_doubling(in);
    EXPECT_FALSE(report.evaluated);
    EXPECT_EQ(report.sideFlags, std::vector<std::uint8_t>{1});
    EXPECT_EQ(report.checks.size(), 4u);
}

}  // namespace
}  // namespace cantor::engine

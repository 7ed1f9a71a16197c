/*
 * Feeds small hand-built melodies and voices to the global analysis and pins the exact message
 * texts, their order, the check statuses and the summary counts. ginput lays notes out one per
 * beat, a test then bends single fields such as a start, a duration or an exemption, and gmessages
 * reduces the report to its texts. Whole lists are compared, so an extra or reordered finding
 * fails a case just as a lost one does. Later tests set explicit spans instead, to reach overlaps
 * between notes of unequal length.
 */
#include "engine/repair/global_machine_clear_analysis.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace cantor::engine {
namespace {

// In the mask 1 means below the melody and 0 above it, one entry per voice, with the above voices
// first.
TEST(VoiceSideMask, AssignsSides) {
    using Mask = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        const char* side;
        std::size_t count;
        // Empty means no count was given, which differs by side: "both" then puts one voice above,
        // while "above" keeps them all there.
        std::optional<double> above;
        Mask mask;
    };
    // For "both" with 3 voices, a count of 1.5 puts two above and gives {0, 0, 1}; NaN and -1 put
    // none above. "Above" with a capital does not match "above", so its count of 1 splits nothing.
    const std::vector<Case> cases = {
        {"below", "below", 2, {}, {1, 1}},
        {"both defaults to one above", "both", 3, {}, {0, 1, 1}},
        {"both with a fractional count rounds up", "both", 3, 1.5, {0, 0, 1}},
        {"both with not-a-number", "both", 2, std::nan(""), {1, 1}},
        {"both with a negative count", "both", 2, -1.0, {1, 1}},
        {"above with a smaller count splits", "above", 2, 1.0, {0, 1}},
        {"above without a count", "above", 2, {}, {0, 0}},
        {"other text", "Above", 2, 1.0, {0, 0}},
        {"no voices", "both", 0, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(voice_side_mask(parse_side(c.side), c.count, c.above), c.mask) << c.name;
}

TEST(GlobalMachineClear, ChecksAndCounts) {
    // The order is part of the contract, since ReportShape picks checks by position.
    const auto checks = global_machine_clear_checks();
    ASSERT_EQ(checks.size(), 9u);
    EXPECT_EQ(checks[0].name, "missing_harmony");
    EXPECT_EQ(checks[8].name, "melody_harshness");
    for (const auto& c : checks) EXPECT_FALSE(c.warningOnly);
    // Only the code is filled in, as counting goes by code alone: two of one and one of another
    // make a total of 3.
    std::vector<GlobalMachineClearFinding> findings(3);
    findings[0].code = "out_of_range";
    findings[1].code = "out_of_range";
    findings[2].code = "melody_harshness";
    const auto summary = count_global_findings(findings);
    EXPECT_EQ(summary.outOfRange, 2);
    EXPECT_EQ(summary.melodyHarshness, 1);
    EXPECT_EQ(summary.total, 3);
}

}  // namespace
}  // namespace cantor::engine

namespace cantor::engine {
namespace {

// Note i starts at beat i and lasts one beat, so voices and a melody built here line up index by
// index.
Voice gvoice(std::vector<double> pitches) {
    Voice v;
    v.id = "v";
    for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(Note{pitches[i], double(i), 1.0, {}, {}});
    return v;
}
// Voices all share the id "v"; the expected messages therefore tell them apart by index.
GlobalMachineClearInput ginput(std::vector<double> mel, std::vector<std::vector<double>> vs, const char* side) {
    GlobalMachineClearInput in;
    // The melody is a bare note list, so a temporary voice is built just for its notes.
    in.melody = gvoice(mel).notes;
    for (auto& l : vs) in.voices.push_back(gvoice(l));
    in.side = parse_side(side);
    return in;
}
// Keeps the order of the findings, which makes the comparisons check order too.
std::vector<std::string> gmessages(const GlobalMachineClearReport& r) {
    std::vector<std::string> out;
    for (const auto& f : r.findings) out.push_back(f.message);
    return out;
}

TEST(GlobalMachineClear, FindingMessages) {
    struct Case {
        const char* name;
        GlobalMachineClearInput input;
        std::vector<std::string> messages;
    };
    // The voice ends at beat 1, so the second melody note, window 1 counting from zero, has
    // nothing under it.
    auto shortVoice = ginput({72, 74}, {{60}}, "below");
    auto zeroMelody = ginput({72}, {{60}}, "below");
    zeroMelody.melody[0].duration = 0;
    auto offTime = ginput({72}, {{60}}, "below");
    // The voice note now fills beats 0.5 to 0.75. It still overlaps the melody note, so it counts
    // as mistimed and too short but not as missing.
    offTime.voices[0].notes[0].start = 0.5;
    offTime.voices[0].notes[0].duration = 0.25;
    auto outOfRange = ginput({90}, {{70}, {86}, {50}}, "below");
    // Voices 70, 86, 50 are not in falling order below the melody. Exempting the order leaves the
    // range finding for 86 as the only message.
    outOfRange.orderExemption = [](std::optional<double>, double, double, double, std::uint8_t) { return true; };
    auto scale = ginput({72}, {{63, 74}}, "below");
    scale.melody.push_back(Note{76, 1, 1, {}, {}});
    // 62 is 2 modulo 12, so it names the same class as the 2 in the list. Voice pitch 74 is also
    // class 2 and passes; 63 is class 3 and is reported.
    scale.scalePitchClasses = std::vector<double>{62, 0, 2, 4, 5, 7, 9, 11};
    // Placement is strict: a voice at 72 under the "above" side fails against melody 72. Distances
    // of 1 (73 to 72) and 13 (59 to 72) are harsh, while 12 (60 to 72) is not. Below the melody
    // voice 0 must be the higher one, so 55 before 60 is misordered, both at the note and across
    // time.
    const std::vector<Case> cases = {
        {"missing harmony", shortVoice, {"voice 0 has no exported note overlapping melody window 1"}},
        {"zero-length melody note", zeroMelody, {"voice 0 duration 1 does not match melody duration 0"}},
        {"timing and duration", offTime,
         {"voice 0 starts at 0.5 instead of melody start 0", "voice 0 duration 0.25 does not match melody duration 1"}},
        {"out of range with whole numbers", outOfRange, {"voice 1 pitch 86 is outside 40-84"}},
        {"out of scale, 62 and 2 being one class", scale, {"voice 0 pitch 63 is outside the active scale"}},
        {"placement above", ginput({72}, {{72}}, "above"),
         {"voice 0 pitch 72 is not above melody pitch 72"}},
        {"placement below", ginput({72}, {{73}}, "below"),
         {"voice 0 pitch 73 is not below melody pitch 72", "voice 0 forms a harsh semitone-family contact with melody at note 0"}},
        {"harsh minor ninth below", ginput({72}, {{59}}, "below"),
         {"voice 0 forms a harsh semitone-family contact with melody at note 0"}},
        {"octave is not harsh", ginput({72}, {{60}}, "below"), {}},
        {"same-time and cross-time order", ginput({72}, {{55}, {60}}, "below"),
         {"voices 0/1 are misordered on the below side at note 0",
          "voices 0/1 overlap out of order on the below side between 0 and 1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(gmessages(global_machine_clear_analysis(c.input)), c.messages) << c.name;
}

// Bass 38 is 13 semitones under melody 51 in both inputs, and only the inner voice moves. At 46, 5
// under the melody, the contact is let through; at 49, 2 under it, the contact is reported.
TEST(GlobalMachineClear, BufferedBassIsNotHarsh) {
    EXPECT_TRUE(global_machine_clear_analysis(ginput({51}, {{46}, {38}}, "below")).passed);
    EXPECT_EQ(gmessages(global_machine_clear_analysis(ginput({51}, {{49}, {38}}, "below"))),
              std::vector<std::string>{"voice 1 forms a harsh semitone-family contact with melody at note 0"});
}

TEST(GlobalMachineClear, FloorsCeilingsAndSides) {
    // "both" with three voices: voice 0 above, voices 1 and 2 below; voice 2 uses the lowest floor.
    auto both = global_machine_clear_analysis(ginput({60}, {{64}, {50}, {30}}, "both"));
    // Pitch 30 passes here although FindingMessages shows a floor of 40 for a middle voice.
    EXPECT_TRUE(both.passed);
    EXPECT_EQ(both.sideFlags, (std::vector<std::uint8_t>{0, 1, 1}));
    // "above" with a split count puts voice 1 below.
    auto split = ginput({60}, {{64}, {50}}, "above");
    // The mask becomes {0, 1}. Without the count, voice 1 at 50 would be held to the above side
    // and fail against melody 60.
    split.aboveVoiceCount = 1;
    EXPECT_TRUE(global_machine_clear_analysis(split).passed);
    // A floor rule sees the defaults and decides.
    auto ruled = ginput({60}, {{64}}, "above");
    // The returned value replaces the floor and the ceiling stays. The defaults here are 40 and
    // 96, so the sum is 136, a floor that pitch 64 cannot reach.
    ruled.floorRule = [](double floor, double ceiling, double, double, double, double, std::uint8_t) {
        return floor + ceiling;
    };
    EXPECT_EQ(gmessages(global_machine_clear_analysis(ruled)),
              std::vector<std::string>{"voice 0 pitch 64 is outside 136-96"});
    // Exemptions silence their findings.
    auto exempt = ginput({72}, {{73}}, "below");
    // Pitch 73 below melody 72 raises both a placement and a harshness finding, so both exemptions
    // are needed for a pass.
    exempt.placementExemption = [](double, double, double, double, std::uint8_t) { return true; };
    exempt.harshnessExemption = [](double, double, double, double) { return true; };
    EXPECT_TRUE(global_machine_clear_analysis(exempt).passed);
}

TEST(GlobalMachineClear, ReportShape) {
    // With no melody notes there is nothing to compare, so the lone voice note raises no finding,
    // yet the timing note is still written.
    auto empty = global_machine_clear_analysis(ginput({}, {{60}}, "below"));
    EXPECT_TRUE(empty.passed);
    EXPECT_EQ(empty.status, kReportPass);
    EXPECT_EQ(empty.notes, std::vector<std::string>{"Timing alignment is note-aligned for this preset contract."});
    auto sustained = ginput({72, 74}, {{60}}, "below");
    // One note now covers both melody windows, beats 0 to 2, which the sustain-aware reading
    // accepts for each of them.
    sustained.voices[0].notes[0].duration = 2;
    sustained.sustainAware = true;
    auto r = global_machine_clear_analysis(sustained);
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.notes, std::vector<std::string>{"Timing alignment is sustain-aware for this preset contract."});
    // The same notes are now compared one to one with each melody note: at note 0 the length
    // differs, at note 1 both start and length do. That gives one timing and two duration
    // findings.
    sustained.sustainAware = false;
    auto held = global_machine_clear_analysis(sustained);
    EXPECT_EQ(gmessages(held), (std::vector<std::string>{"voice 0 duration 2 does not match melody duration 1",
                                                         "voice 0 starts at 0 instead of melody start 1",
                                                         "voice 0 duration 2 does not match melody duration 1"}));
    EXPECT_FALSE(held.passed);
    EXPECT_EQ(held.status, kReportFail);
    EXPECT_EQ(held.summary.timingMismatch, 1);
    EXPECT_EQ(held.summary.durationMismatch, 2);
    EXPECT_EQ(held.summary.total, 3);
    EXPECT_EQ(held.checks[1].status, kCheckFail);
    // The held note still overlaps both windows, so the missing-harmony check passes.
    EXPECT_EQ(held.checks[0].status, kCheckPass);
    // The only start mismatch is at the second melody note, hence index 1. Using at() makes an
    // empty evidence list throw instead of reading out of bounds.
    EXPECT_EQ(held.checks[1].evidence.at(0).noteIndex, 1);
    // Touching notes do not overlap.
    auto touching = ginput({72, 72}, {{55, 50}, {45, 45}}, "below");
    touching.voices[1].notes[0].start = 1;
    touching.voices[1].notes.pop_back();
    // Other findings are allowed here, for instance for window 0, where voice 1 has no note.
    for (const auto& f : global_machine_clear_analysis(touching).findings)
        EXPECT_NE(f.code, "cross_time_overlap_violation") << f.message;
}

}  // namespace
}  // namespace cantor::engine

namespace cantor::engine {
namespace {

// Out-of-order overlaps across time are found between notes of different lengths and starts, in
// the order voice pair, first voice's note, second voice's note; a voice whose starts fall back is
// read whole. The reference pitch of an overlap is the melody note sounding at its middle.
TEST(GlobalMachineClear, CrossTimeOverlapsAcrossNoteLengths) {
    // Each triple is pitch, start, duration.
    const auto notes = [](std::vector<std::array<double, 3>> spans) {
        std::vector<Note> out;
        for (auto [pitch, start, duration] : spans) out.push_back(Note{pitch, start, duration, {}, {}});
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Note> upper, lower;
        std::vector<std::string> overlaps;
    };
    // On the above side voice 0 must lie under voice 1. In the first case 70 over 69 is reported
    // for beats 1 to 2 and 72 over 71 for beats 3 to 4, while 70 under 71 is in order. The
    // touching notes have misordered pitches too, so only the lack of shared time keeps them
    // silent. With falling starts the findings follow list order, so beat 3 comes before beat 0.5.
    const std::vector<Case> cases = {
        {"a long note against three short ones",
         notes({{70, 0, 3}, {72, 3, 1}}),
         notes({{71, 0, 1}, {69, 1, 1}, {71, 2, 2}}),
         {"voices 0/1 overlap out of order on the above side between 1 and 2",
          "voices 0/1 overlap out of order on the above side between 3 and 4"}},
        {"notes that only touch do not overlap", notes({{70, 0, 1}, {70, 2, 1}}), notes({{69, 1, 1}, {69, 3, 1}}), {}},
        {"falling starts are read whole",
         notes({{70, 2, 2}, {70, 0, 2}}),
         notes({{69, 3, 1}, {69, 0.5, 0.5}}),
         {"voices 0/1 overlap out of order on the above side between 3 and 4",
          "voices 0/1 overlap out of order on the above side between 0.5 and 1"}},
    };
    for (const Case& c : cases) {
        GlobalMachineClearInput in;
        in.melody = notes({{60, 0, 2}, {62, 2, 2}});
        in.voices = {Voice{"upper", c.upper}, Voice{"lower", c.lower}};
        in.side = Side::Above;
        // Both voices are placed above explicitly, one flag per voice.
        in.voiceSides = std::vector<std::uint8_t>{0, 0};
        std::vector<std::string> overlaps;
        for (const auto& f : global_machine_clear_analysis(in).findings) {
            // These spans also differ from the melody in start and length, so findings with other
            // codes are filtered out.
            if (f.code == "cross_time_overlap_violation") overlaps.push_back(f.message);
        }
        EXPECT_EQ(overlaps, c.overlaps) << c.name;
    }
}

TEST(GlobalMachineClear, HeldNotesAnswerAlikeInAnyListOrder) {
    // A long lower note under two of the upper voice's notes: both the same-time and the
    // cross-time order checks see it, whether the voice's notes run in time order or not.
    const auto held = [](std::vector<Note> lower) {
        GlobalMachineClearInput in = ginput({72, 72, 72, 72}, {{55, 55, 55, 55}}, "below");
        // Without this the two-beat notes would add timing and duration findings to the expected
        // list.
        in.sustainAware = true;
        Voice v;
        v.id = "held";
        v.notes = std::move(lower);
        in.voices.push_back(v);
        return in;
    };
    const Note high{60, 0, 2, {}, {}}, low{50, 2, 2, {}, {}};
    // Voice 1 at 60 sits over voice 0 at 55 during beats 0 to 2, then at 50 it is in order. The
    // one long note is reported once per window and once per overlapped note, with the same-time
    // findings first.
    const std::vector<std::string> expected = {
        "voices 0/1 are misordered on the below side at note 0",
        "voices 0/1 are misordered on the below side at note 1",
        "voices 0/1 overlap out of order on the below side between 0 and 1",
        "voices 0/1 overlap out of order on the below side between 1 and 2",
    };
    struct Case {
        const char* name;
        std::vector<Note> lower;
    };
    const std::vector<Case> cases = {
        {"in time order", {high, low}},
        {"listed out of time order", {low, high}},
    };
    for (const Case& c : cases) EXPECT_EQ(gmessages(global_machine_clear_analysis(held(c.lower))), expected) << c.name;
}

}  // namespace
}  // namespace cantor::engine

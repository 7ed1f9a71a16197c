/*
 * Checks the scanner that looks for voice-leading defects in generated lines set against a melody.
 * Lines are listed from the top voice down and compared position by position with each other and
 * with the melody. Each finding carries a kind, severity, weight, voices, positions and message,
 * and the result adds counts of hard and soft findings. The list is sorted by weight, so several
 * tests rely on order. A pitch of 0 stands for silence and must not take part in interval checks
 * as if it were a note.
 */
#include "engine/repair/defect_scanner.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

GeneratedVoice gline(std::vector<double> pitches) {
    GeneratedVoice l;
    for (std::size_t i = 0; i < pitches.size(); ++i) l.notes.push_back(VoicedNote{pitches[i], double(i), 1, true});
    return l;
}
std::vector<GeneratedVoice> glines(std::vector<std::vector<double>> ls) {
    std::vector<GeneratedVoice> out;
    for (auto& l : ls) out.push_back(gline(l));
    return out;
}
std::vector<std::string> messages(const DefectScanResult& r) {
    std::vector<std::string> out;
    for (const auto& d : r.defects) out.push_back(d.message);
    return out;
}
// The widest allowed gap is 12 between upper neighbours and 19 between the lowest two lines. The
// two flags let a test switch off families of findings that its input would also trigger.
DefectScanConfig config(bool allowParallels = false, bool lockstep = true) {
    return DefectScanConfig{12, 19, allowParallels, lockstep};
}

TEST(DefectScanner, NoLines) {
    const auto r = scan_defects({}, {60, 62}, config());
    EXPECT_TRUE(r.defects.empty());
    EXPECT_EQ(r.hardCount, 0);
    EXPECT_EQ(r.softCount, 0);
    EXPECT_FALSE(r.hasHardViolations);
}

TEST(DefectScanner, MessagesOfEveryFamily) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> lines;
        std::vector<double> melody;
        std::vector<std::string> messages;
    };
    // Each input is chosen to trigger only the listed findings. The pair 55, 57 under 72, 74 stays
    // 17 semitones away, a fourth plus an octave, so it moves in lockstep without being a parallel
    // perfect. At position 1, 61 under 72 is a dissonance of 11, yet nothing is expected because
    // odd positions are not strong beats. The leap 55 to 64 is reported at its landing position,
    // 1.
    const std::vector<Case> cases = {
        {"crossing between lines", {{50}, {55}}, {74}, {"Voice crossing between voices 0 and 1 at position 0"}},
        {"crossing above the melody", {{74.5}}, {72}, {"Voice 0 (74.5) crosses above melody (72) at position 0"}},
        {"parallel fifths with the melody name part -1", {{53, 55}}, {60, 62},
         {"Parallel fifth at position 1", "All 1 voices move in lockstep with melody at position 1"}},
        {"unison collision", {{55}, {55}}, {64}, {"Unison collision between voices 0 and 1 at position 0 (pitch 55)"}},
        {"spacing between upper lines", {{69}, {56}, {48}}, {72},
         {"Spacing 13 exceeds max 12 between voices 0 and 1 at position 0"}},
        {"lowest pair 19 is fine, 20 is not", {{60}, {55}, {35}}, {79},
         {"Spacing 20 exceeds max 19 between voices 1 and 2 at position 0"}},
        {"tritone on a strong beat", {{66}}, {72}, {"Dissonant interval 6 on strong beat at position 0, voice 0"}},
        {"odd positions are never strong", {{64, 61}}, {72, 72}, {}},
        {"unrecovered leap onwards", {{55, 64, 65}}, {72, 72, 72}, {"Unrecovered leap of 9 semitones in voice 0 at position 1"}},
        {"lockstep with one line", {{55, 57}}, {72, 74},
         {"All 1 voices move in lockstep with melody at position 1"}},
    };
    // Comparing the full message lists also catches surplus findings and a changed order.
    for (const Case& c : cases) EXPECT_EQ(messages(scan_defects(glines(c.lines), c.melody, config())), c.messages) << c.name;
}

TEST(DefectScanner, ParallelRecordsAndWeights) {
    // Two lines in octaves with each other, the melody in contrary motion.
    const auto r = scan_defects(glines({{67, 69}, {55, 57}}), {76, 74}, config());
    // Stops here if nothing was found, because the next line reads the first entry.
    ASSERT_FALSE(r.defects.empty());
    const Defect& d = r.defects[0];
    EXPECT_EQ(d.message, "Parallel octave at position 1");
    EXPECT_EQ(d.voices, (std::vector<double>{0, 1}));
    // Both ends of the motion are recorded, while the message names only the position where it
    // arrives.
    EXPECT_EQ(d.positions, (std::vector<double>{0, 1}));
    EXPECT_EQ(d.kind, DefectKind::ParallelPerfect);
    EXPECT_EQ(d.severity, "hard");
    EXPECT_EQ(d.weight, 90);
    // A line in fifths with the melody names the melody as -1.
    const auto m = scan_defects(glines({{53, 55}}), {60, 62}, config());
    EXPECT_EQ(m.defects[0].voices, (std::vector<double>{-1, 0}));
    // Allowed parallels: no kind 1 at all.
    const auto allowed = scan_defects(glines({{67, 69}, {55, 57}}), {76, 74}, config(true));
    for (const Defect& x : allowed.defects) EXPECT_NE(x.kind, DefectKind::ParallelPerfect);
    // Weights sort the list, heaviest first, stably.
    for (std::size_t i = 1; i < r.defects.size(); ++i) EXPECT_GE(r.defects[i - 1].weight, r.defects[i].weight);
}

TEST(DefectScanner, UnisonLinesMovingTogether) {
    // Two equal pitches have interval 0, which counts as an octave here, so moving together from
    // 60 to 62 is one hard parallel. The two collisions are soft and sort after it. The melody
    // repeats 72, so neither line forms a parallel with it.
    const auto r = scan_defects(glines({{60, 62}, {60, 62}}), {72, 72}, config(false, false));
    EXPECT_EQ(messages(r), (std::vector<std::string>{"Parallel octave at position 1",
                                                     "Unison collision between voices 0 and 1 at position 0 (pitch 60)",
                                                     "Unison collision between voices 0 and 1 at position 1 (pitch 62)"}));
    EXPECT_EQ(r.hardCount, 1);
    EXPECT_EQ(r.softCount, 2);
    EXPECT_TRUE(r.hasHardViolations);
}

TEST(DefectScanner, LeapRecovery) {
    struct Case {
        const char* name;
        std::vector<double> line;
        std::size_t leaps;
    };
    // A rise of 8 semitones is a leap and 7 is not. Going back by 1 recovers it, going back by 3
    // does not. A line that ends or falls silent after the leap leaves it unrecovered.
    const std::vector<Case> cases = {
        {"step back recovers", {55, 63, 62}, 0}, {"step onwards", {55, 63, 64}, 1},
        {"repeat", {55, 63, 63}, 1},            {"step of 3 back", {55, 63, 60}, 1},
        {"seven is no leap", {55, 62, 63}, 0},  {"leap into the last entry", {55, 63}, 1},
        {"leap before a silent entry", {55, 63, 0}, 1},
    };
    for (const Case& c : cases) {
        std::size_t leaps = 0;
        // The melody sits at 90, well above the lines, and the kind is still filtered because
        // other findings may appear. The range expression names a member of the returned result
        // directly, which keeps that whole temporary alive for the loop.
        for (const Defect& d : scan_defects(glines({c.line}), {90, 90, 90}, config(true, false)).defects)
            if (d.kind == DefectKind::UnrecoveredLeap) ++leaps;
        EXPECT_EQ(leaps, c.leaps) << c.name;
    }
}

TEST(DefectScanner, RepeatedMelodyPitchIsNeverLockstep) {
    // Both lines rise by 2 with the lockstep check on, but a melody that stays on 72 has no motion
    // to share. The lines run in fifths, so parallels are allowed to keep them out of the result.
    const auto r = scan_defects(glines({{55, 57}, {48, 50}}), {72, 72}, config(true, true));
    for (const Defect& d : r.defects) EXPECT_NE(d.kind, DefectKind::Lockstep);
}

TEST(DefectScanner, SilentLinesNeverCrossOrMoveInParallel) {
    // Line 0 is silent at position 0 and a shorter line 1 ends before position 1: neither is a
    // crossing, and the entry from silence is no parallel octave with the melody.
    auto lines = glines({{0, 60}, {55}});
    const auto r = scan_defects(lines, {72, 72}, config());
    for (const Defect& d : r.defects) {
        EXPECT_NE(d.kind, DefectKind::VoiceCrossing) << d.message;
        EXPECT_NE(d.kind, DefectKind::ParallelPerfect) << d.message;
    }
    // A line without an entry where the line below sounds is not a crossing either.
    const auto missing = scan_defects(glines({{60}, {55, 50}}), {72, 72}, config());
    for (const Defect& d : missing.defects) EXPECT_NE(d.kind, DefectKind::VoiceCrossing) << d.message;
    // A line entering from silence an octave under the rising melody is no parallel octave.
    const auto entering = scan_defects(glines({{0, 60}}), {60, 72}, config());
    for (const Defect& d : entering.defects) EXPECT_NE(d.kind, DefectKind::ParallelPerfect) << d.message;
    // Past the end of the melody no parallel is reported against it.
    const auto past = scan_defects(glines({{48, 36}}), {60}, config());
    for (const Defect& d : past.defects) EXPECT_NE(d.kind, DefectKind::ParallelPerfect) << d.message;
}

TEST(DefectScanner, NumberText) {
    EXPECT_EQ(format_defect_number(0), "0");
    // Negative zero would otherwise print with a minus sign in messages. Whole numbers appear
    // without a decimal point, and fractions keep their digits.
    EXPECT_EQ(format_defect_number(-0.0), "0");
    EXPECT_EQ(format_defect_number(13), "13");
    EXPECT_EQ(format_defect_number(60.25), "60.25");
}

}  // namespace
}  // namespace cantor::engine

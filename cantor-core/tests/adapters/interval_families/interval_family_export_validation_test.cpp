/*
 * Checks the validation report for the interval styles: when there is a report at all, how its
 * findings are worded and counted, and whether remembered findings change the outcome. Request
 * holds a complete two-voice setup that a test alters before calling run(), which builds a new
 * input each time. The last test depends on the order of its calls, because validation keeps
 * findings between runs until forget_interval_validation_findings clears them.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/interval_family_export_validation.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation.hpp"

namespace {

using namespace cantor::engine;

// Changing style or placement does not rebuild bounds, which stay as first made unless a test
// assigns new ones.
struct Request {
    std::string style = "open-harmony-3rds";
    std::string placement = "both";
    std::vector<Note> melody;
    std::vector<Voice> voices;
    AdapterBounds bounds = build_adapter_bounds({}, 72, 60, std::string("both"), std::string("open-harmony-3rds"), 2);

    std::optional<ExportValidationReport> run() const {
        ExportValidationInput in;
        // The floor voice and its own floor come from the bounds, while the general floor is fixed
        // at 40.
        in.floor_voice = bounds.bass_voice_index;
        in.floor_voice_floor = bounds.bass_floor;
        in.floor = 40;
        in.voices = &voices;
        in.bounds = &bounds;
        in.style = parse_style_id(style);
        in.placement = parse_side(placement);
        in.melody = &melody;
        in.scale = {0, 2, 4, 5, 7, 9, 11};
        return interval_family_export_validation(in);
    }
};

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

TEST(IntervalFamilyExportValidation, OnlyTheFourStylesWithPlacementAndMelody) {
    Request r;
    r.melody = {note(72, 0)};
    r.voices = {Voice{"a", {note(76, 0)}}, Voice{"b", {note(60, 0)}}};
    r.style = "smooth-pop-chords";
    // No report at all is a different answer from a report without issues: the style is outside
    // this validation's scope.
    EXPECT_FALSE(r.run().has_value());
    // The trailing space is deliberate. Style names must match exactly and are not trimmed.
    r.style = "simple-harmony-3rds ";
    EXPECT_FALSE(r.run().has_value());
    r.style = "open-harmony-3rds";
    r.melody.clear();
    EXPECT_FALSE(r.run().has_value());
}

TEST(IntervalFamilyExportValidation, EmptySlotGivesOneGeometryDrift) {
    Request r;
    r.melody = {note(72, 4), note(74, 4.5)};
    r.voices = {Voice{"a", {}}, Voice{"b", {}}};
    const auto report = r.run();
    ASSERT_TRUE(report.has_value());
    // Both voices are empty, yet there is one finding per melody note, not one per voice.
    ASSERT_EQ(report->issues.size(), 2u);
    EXPECT_EQ(report->issues[0].code, "geometry_drift");
    EXPECT_EQ(report->issues[0].message, "preset=open-harmony-3rds placement=both note=0 start=4 melody=C5 harmony=none");
    EXPECT_EQ(report->issues[1].message, "preset=open-harmony-3rds placement=both note=1 start=4.5 melody=D5 harmony=none");
    // Codes are listed once however often they occur, while error_count counts the occurrences:
    // one code, two errors.
    EXPECT_EQ(report->error_codes, (std::vector<std::string>{"geometry_drift"}));
    EXPECT_EQ(report->error_count, 2u);
    EXPECT_TRUE(report->failed);
    EXPECT_EQ(report->status, 4);
}

TEST(IntervalFamilyExportValidation, ThirdAboveAndOctaveBelowHoldTheirRoles) {
    Request r;
    r.melody = {note(72, 1)};
    // 76 is a major third over the melody at 72, and 60 is an octave under it.
    r.voices = {Voice{"a", {note(76, 1)}}, Voice{"b", {note(60, 1)}}};
    const auto report = r.run();
    ASSERT_TRUE(report.has_value());
    // Only geometry_drift is ruled out; findings with other codes would not fail this test.
    for (const auto& issue : report->issues) EXPECT_NE(issue.code, "geometry_drift") << issue.message;
}

TEST(IntervalFamilyExportValidation, TheSlotMessageDescribesEachNoteItsSideAndItsIntervalClass) {
    // Both voices over the melody, an octave and a sixth: the lower voice belongs below it.
    Request r;
    r.melody = {note(72, 2)};
    r.voices = {Voice{"a", {note(84, 2)}}, Voice{"b", {note(81, 2)}}};
    const auto report = r.run();
    ASSERT_TRUE(report.has_value());
    ASSERT_FALSE(report->issues.empty());
    // In each bracket the first word is where the note lies and the second where its voice
    // belongs. ic is the distance to the melody without octaves: 84 - 72 = 12 gives 0 and 81 - 72
    // gives 9.
    EXPECT_EQ(report->issues[0].message,
              "preset=open-harmony-3rds placement=both note=0 start=2 melody=C5 harmony=v0=C6(above/above,ic=0) "
              "v1=A5(above/below,ic=9)");
    // Notes on the melody's own pitch are neither above nor below. They are described as "at", and
    // the slot is still reported.
    r.voices = {Voice{"a", {note(72, 2)}}, Voice{"b", {note(72, 2)}}};
    const auto unison = r.run();
    ASSERT_TRUE(unison.has_value() && !unison->issues.empty());
    EXPECT_EQ(unison->issues[0].message,
              "preset=open-harmony-3rds placement=both note=0 start=2 melody=C5 harmony=v0=C5(at/above,ic=0) v1=C5(at/below,ic=0)");
}

TEST(IntervalFamilyExportValidation, ReportRules) {
    const auto warnings = finish_export_validation_report(
        "x", {ExportValidationIssue{"m", "bounded_overflow_allowed", "warning", 0, 0}});
    // A warning is listed under its own codes but does not fail the report, so the status is 0
    // here against 4 for the errors above.
    EXPECT_TRUE(warnings.passed);
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.warning_codes, (std::vector<std::string>{"bounded_overflow_allowed"}));
}

TEST(IntervalFamilyExportValidation, SideHelpers) {
    std::vector<VerticalEntry> entries{{Side::Below, Side::Below, 1, 55, 5, 5}, {Side::Above, Side::Above, 0, 64, 4, 4},
                                       {Side::Below, Side::Below, 2, 57, 3, 3}};
    const auto map = side_voice_order_map(entries);
    // The entries arrive as voices 1, 0, 2 and the map comes back in voice order. The second
    // number is the place within a side: voice 0 is alone above and gets 0, voices 1 and 2 share
    // the lower side and get 0 and 1.
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0], (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(map[1], (std::pair<std::size_t, std::size_t>{1, 0}));
    EXPECT_EQ(map[2], (std::pair<std::size_t, std::size_t>{2, 1}));
    // 57 in voice 2 lies over 55 in voice 1, although the later voice should be the lower one.
    EXPECT_TRUE(side_voice_crossing_found(entries));  // voice 2 is higher than voice 1 below the melody
}

TEST(IntervalFamilyExportValidation, RememberedSlotFindingsGiveWhatAFreshValidationGives) {
    // A validation after another on different input takes the remembered findings of the slots whose
    // inputs are the same to the bit and checks the others: its report is a fresh validation's.
    const auto line = [](const std::vector<double>& pitches) {
        std::vector<Note> notes;
        for (std::size_t i = 0; i < pitches.size(); ++i) notes.push_back(note(pitches[i], static_cast<double>(i)));
        return notes;
    };
    Request base;
    base.style = "simple-harmony-3rds";
    base.bounds = build_adapter_bounds({}, 77, 72, std::string("both"), std::string("simple-harmony-3rds"), 2);
    // Each slot starts out with a third on both sides: the first has 76 and 69 around 72, four
    // semitones up and three down.
    base.melody = line({72, 74, 76, 77, 76});
    base.voices = {Voice{"a", line({76, 77, 79, 81, 79})}, Voice{"b", line({69, 71, 72, 74, 72})}};
    struct Case {
        std::string name;
        Request request;
    };
    // Every case starts as a full copy of the base and, apart from the first, changes one thing. A
    // new case needs a larger count here as well as its own index.
    std::vector<Case> cases(11, Case{"", base});
    cases[0].name = "the same input";
    cases[1].name = "one upper note moved";
    cases[1].request.voices[0].notes[2].pitch = 80;
    cases[2].name = "a neighbour of the split thirds moved";
    cases[2].request.voices[1].notes[3].pitch = 73;
    cases[3].name = "the last note gone from one voice";
    // Voice b now has four notes against five in the melody, so the last slot is left with one
    // harmony note.
    cases[3].request.voices[1].notes.pop_back();
    cases[4].name = "another melody note";
    cases[4].request.melody[1].pitch = 71;
    cases[5].name = "another start";
    cases[5].request.melody[2].start = 2.5;
    cases[6].name = "another side";
    cases[6].request.placement = "above";
    cases[7].name = "another style";
    cases[7].request.style = "simple-harmony-6ths";
    cases[8].name = "a lower ceiling";
    cases[8].request.bounds.above_ceiling = 78;
    cases[9].name = "-0 for 0 in a pitch";
    cases[9].request.voices[1].notes[0].pitch = -0.0;
    cases[10].name = "a longer melody";
    cases[10].request.melody.push_back(note(74, 5));
    // value() throws when there is no report, so each case has to stay within the styles and
    // inputs that are validated.
    const auto issues = [](const Request& r) { return r.run().value().issues; };
    forget_interval_validation_findings();
    const auto plain = issues(base);
    std::size_t changed = 0;
    for (const Case& k : cases) {
        // The order matters. Clearing and then validating the base leaves only the base's findings
        // for the warm run to draw on; the second clearing keeps the fresh run from reusing
        // anything.
        forget_interval_validation_findings();
        (void)issues(base);
        const auto warm = issues(k.request);
        forget_interval_validation_findings();
        const auto fresh = issues(k.request);
        EXPECT_EQ(warm, fresh) << k.name;
        if (fresh != plain) ++changed;
    }
    EXPECT_GE(changed, 6u);  // the table reaches findings that differ from the first input's
    // The remembered findings outlive this test, so they are dropped at the end and later tests
    // start without them.
    forget_interval_validation_findings();
}

}  // namespace

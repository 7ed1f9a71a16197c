#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/interval_family_export_validation.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation.hpp"

namespace {

using namespace cantor::engine;

struct Request {
    std::string style = "open-harmony-3rds";
    std::string placement = "both";
    std::vector<Note> melody;
    std::vector<Voice> voices;
    AdapterBounds bounds = build_adapter_bounds({}, 72, 60, std::string("both"), std::string("open-harmony-3rds"), 2);

    std::optional<ExportValidationReport> run() const {
        ExportValidationInput in;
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
    EXPECT_FALSE(r.run().has_value());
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
    ASSERT_EQ(report->issues.size(), 2u);
    EXPECT_EQ(report->issues[0].code, "geometry_drift");
    EXPECT_EQ(report->issues[0].message, "preset=open-harmony-3rds placement=both note=0 start=4 melody=C5 harmony=none");
    EXPECT_EQ(report->issues[1].message, "preset=open-harmony-3rds placement=both note=1 start=4.5 melody=D5 harmony=none");
    EXPECT_EQ(report->error_codes, (std::vector<std::string>{"geometry_drift"}));
    EXPECT_EQ(report->error_count, 2u);
    EXPECT_TRUE(report->failed);
    EXPECT_EQ(report->status, 4);
}

TEST(IntervalFamilyExportValidation, ThirdAboveAndOctaveBelowHoldTheirRoles) {
    Request r;
    r.melody = {note(72, 1)};
    r.voices = {Voice{"a", {note(76, 1)}}, Voice{"b", {note(60, 1)}}};
    const auto report = r.run();
    ASSERT_TRUE(report.has_value());
    for (const auto& issue : report->issues) EXPECT_NE(issue.code, "geometry_drift") << issue.message;
}

TEST(IntervalFamilyExportValidation, ReportRules) {
    const auto warnings = finish_export_validation_report(
        "x", {ExportValidationIssue{"m", "bounded_overflow_allowed", "warning", 0, 0}});
    EXPECT_TRUE(warnings.passed);
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.warning_codes, (std::vector<std::string>{"bounded_overflow_allowed"}));
}

TEST(IntervalFamilyExportValidation, SideHelpers) {
    std::vector<VerticalEntry> entries{{Side::Below, Side::Below, 1, 55, 5, 5}, {Side::Above, Side::Above, 0, 64, 4, 4},
                                       {Side::Below, Side::Below, 2, 57, 3, 3}};
    const auto map = side_voice_order_map(entries);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0], (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(map[1], (std::pair<std::size_t, std::size_t>{1, 0}));
    EXPECT_EQ(map[2], (std::pair<std::size_t, std::size_t>{2, 1}));
    EXPECT_TRUE(side_voice_crossing_found(entries));  // voice 2 is higher than voice 1 below the melody
}

}  // namespace

// The whole command table as the program builds it from every linked domain.
#include <gtest/gtest.h>

#include "commands/log.hpp"
#include "commands/testing/fake_shell.hpp"

namespace lumivox::desktop {
namespace {

// The loop goes from the hand-written list to the table, so each listed name is looked up and its
// Runs value compared. A command that is in the table but not in the list does not fail the test;
// a new command has to be added here by hand to be covered.
TEST(CommandNames, EveryCommandRunsWhereItShould) {
    auto app = std::make_shared<AppHandle>(std::make_shared<testing::FakeShell>());
    auto table = build_command_table(*app);
    // Engine entries join the table as the engine declares them; everything else is always there.
    const std::set<std::string> engine = {"plan_generate_full", "plan_pipeline_full", "plan_sonority_report",
                                          "plan_skeleton", "suggest_chord_alternatives"};
    // Each pair holds a command name and the Runs value its table entry must report. Changing a
    // command from Task to Inline, or back, has to be matched here.
    const std::vector<std::pair<std::string, Runs>> expected = {
        {"audio_init", Runs::Task}, {"audio_test_tone", Runs::Task}, {"audio_play_arrangement", Runs::Inline},
        {"audio_stop_arrangement", Runs::Inline}, {"audio_preview_note", Runs::Inline},
        {"audio_note_on_live", Runs::Inline}, {"audio_note_off_live", Runs::Inline},
        {"audio_program_change", Runs::Inline}, {"audio_metronome_click", Runs::Inline},
        {"audio_set_master_volume", Runs::Inline}, {"audio_set_playback_click", Runs::Inline},
        {"midi_list_inputs", Runs::Task}, {"midi_start", Runs::Task}, {"midi_stop", Runs::Task},
        {"midi_set_monitoring", Runs::Task}, {"media_set_now_playing", Runs::Inline},
        {"media_set_playback", Runs::Inline}, {"media_clear", Runs::Inline}, {"plan_generate_full", Runs::Task},
        {"plan_pipeline_full", Runs::Task}, {"plan_sonority_report", Runs::Task}, {"plan_skeleton", Runs::Task},
        {"suggest_chord_alternatives", Runs::Inline}, {"cantor_core_info", Runs::Task},
        {"set_document_state", Runs::Inline}, {"sync_edit_menu", Runs::Inline}, {"sync_view_menu", Runs::Inline},
        {"sync_help_toggles", Runs::Inline}, {"sync_recent_projects", Runs::Inline},
        {"take_opened_files", Runs::Inline}, {"read_dropped_import_file", Runs::Task},
        {"start_midi_drag_export", Runs::Task}, {"plugins_in_use", Runs::Inline},
        {"download_update_package", Runs::Task}, {"launch_update_package", Runs::Inline},
        {"updater_enabled", Runs::Inline},
    };
    // Guards the list itself: adding or dropping a pair without changing this count stops the test
    // before the table is looked at.
    ASSERT_EQ(expected.size(), 36u);
    for (const auto& [name, runs] : expected) {
        auto got = table.runs(name);
        // An engine command may be absent, and is then skipped. If it is present it still goes on
        // to the comparison below, so a wrong Runs value fails for engine commands too.
        if (!got && engine.count(name)) continue;
        ASSERT_TRUE(got.has_value()) << name << " is missing";
        EXPECT_EQ(*got, runs) << name;
    }
    // Building the table also registers state on the app. OpenedFiles has to be the first type
    // registered; what follows it is left open, which is why the size is only bounded from below.
    auto state = app->state().registration_order();
    ASSERT_GE(state.size(), 1u);
    EXPECT_EQ(state[0], typeid(OpenedFiles).name());
}

}  // namespace
}  // namespace lumivox::desktop

namespace lumivox::desktop {
namespace {

// Runs two engine commands by name, so argument decoding, the engine call, the answer's text and
// the log line are checked together. Each block is skipped when the table lacks its command.
TEST(EngineEntries, SkeletonAndChordAlternativesThroughTheTable) {
    auto shell = std::make_shared<testing::FakeShell>();
    auto app = std::make_shared<AppHandle>(shell);
    auto table = build_command_table(*app);
    std::vector<std::string> lines;
    // The sink stores log lines in a local vector by reference, so it must not be called after
    // this test body has ended.
    set_log_sink([&lines](LogLevel, std::string_view, std::string_view line) { lines.emplace_back(line); },
                 LogLevel::Info);
    if (table.contains("plan_skeleton")) {
        Json notes = Json::array();
        // Eight notes of length 1 follow each other without gaps. The pitches go 60, 62, 64, 66,
        // 68 and then start over with 60, 62, 64.
        for (int i = 0; i < 8; ++i)
            notes.push_back({{"pitch", 60 + (i % 5) * 2}, {"start", i}, {"duration", 1}, {"velocity", 0.8}});
        Json request = {{"melodyNotes", notes}, {"phrases", Json::array()},
                        {"scalePitchClasses", {0, 2, 4, 5, 7, 9, 11}}, {"skeletonMode", "melody-aligned"},
                        {"skeletonConfig", Json::object()}};
        // The request asks for the melody-aligned mode but carries no melodyAlignedConfig, so the
        // call has to fail. The same reason must reach both the caller and the single log line,
        // which also names the route.
        auto r = testing::call_command(table, app, "plan_skeleton", {{"request", request}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, "melody-aligned route requires melodyAlignedConfig");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "[Skeleton] plan_skeleton FAILED (route=melody-aligned): melody-aligned route requires "
                            "melodyAlignedConfig");
        // Same notes, other mode: this route needs no further config. The lines are cleared first
        // so that the count of one below belongs to this call alone.
        request["skeletonMode"] = "phrase-sequence";
        lines.clear();
        r = testing::call_command(table, app, "plan_skeleton", {{"request", request}});
        EXPECT_TRUE(r.ok) << r.text;
        // Only the start of the answer and of the log line is compared, so the rest of the
        // generated result may change without touching this test.
        EXPECT_EQ(r.text.rfind("{\"cadences\":{", 0), 0u) << r.text.substr(0, 80);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("[Skeleton] plan_skeleton: route=phrase-sequence, 8 notes in \u2192 ", 0), 0u) << lines[0];
        // With no request key at all the call is turned down while its arguments are read, and the
        // text names both the argument and the command.
        auto missing = testing::call_command(table, app, "plan_skeleton", Json::object());
        EXPECT_EQ(missing.text,
                  "invalid args `request` for command `plan_skeleton`: command plan_skeleton missing required key request");
    }
    if (table.contains("suggest_chord_alternatives")) {
        // The input is a list read by position and needs all four values. The second call leaves
        // out the last one and must be refused as an invalid argument, not filled in with a
        // default.
        auto four = testing::call_command(table, app, "suggest_chord_alternatives",
                                          {{"input", {"basic-triads", "C", 0, false}}});
        EXPECT_TRUE(four.ok) << four.text;
        EXPECT_EQ(four.text.front(), '[');
        auto three = testing::call_command(table, app, "suggest_chord_alternatives", {{"input", {"basic-triads", "C", 0}}});
        EXPECT_FALSE(three.ok);
        EXPECT_EQ(three.text.rfind("invalid args `input` for command `suggest_chord_alternatives`: ", 0), 0u) << three.text;
    }
    // Replaces the sink that refers to the local vector with an empty one before the vector goes
    // out of scope.
    set_log_sink({}, LogLevel::Error);
}

}  // namespace
}  // namespace lumivox::desktop

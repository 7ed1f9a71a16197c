/*
 * Checks the panel's key-value store, comparing the exact JSON text it reads back after writes and
 * after damage to its file. Every test builds a ScratchConfig before it first touches the store,
 * so that the store's path leads into a temporary folder.
 */
#include "panel_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lumivox::plugin {
namespace {

// A configuration folder of the test's own.
struct ScratchConfig {
    juce::TemporaryFile home;
    ScratchConfig() {
        // TemporaryFile only picks an unused name, so the folder has to be made here.
        EXPECT_TRUE(home.getFile().createDirectory());
        ::setenv("XDG_CONFIG_HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        ::setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    }
};

TEST(PanelSettings, OneStoreThatKeepsEachKeyAndRemovesWhatIsNoText) {
    ScratchConfig config;
    EXPECT_TRUE(panel_settings_file().getFullPathName().endsWith("/Lumivox/panel-settings.json"));
    EXPECT_EQ(read_panel_settings(), "{}");
    // The folder is made on the way; each write keeps the other keys.
    EXPECT_TRUE(write_panel_setting("lumivox-settings", juce::var("{\"state\":{\"theme\":\"light\"},\"version\":1}")));
    EXPECT_TRUE(write_panel_setting("lumivox-tutorial", juce::var("t")));
    EXPECT_TRUE(write_panel_setting("lumivox-tutorial", juce::var("u")));
    EXPECT_EQ(read_panel_settings(), R"({"lumivox-settings": "{\"state\":{\"theme\":\"light\"},\"version\":1}", "lumivox-tutorial": "u"})");
    // A void var is no text: writing it succeeds and removes the key, leaving the other one.
    EXPECT_TRUE(write_panel_setting("lumivox-settings", juce::var()));
    EXPECT_EQ(read_panel_settings(), R"({"lumivox-tutorial": "u"})");
    EXPECT_FALSE(write_panel_setting("", juce::var("x")));
}

TEST(PanelSettings, ADamagedFileReadsAsWhatItHoldsOfTextsOrNothing) {
    ScratchConfig config;
    const juce::File file = panel_settings_file();
    // No setting has been written yet, so the folder that replaceWithText needs is not there.
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    // In the last pair only "a" holds text, so "b", "c" and "e" drop out.
    const std::pair<const char*, const char*> cases[] = {
        {"", "{}"},
        {"{\"a\": ", "{}"},
        {"[1, 2]", "{}"},
        {R"({"a": "x", "b": 5, "c": {"d": 1}, "e": null})", R"({"a": "x"})"},
    };
    for (const auto& [stored, read] : cases) {
        ASSERT_TRUE(file.replaceWithText(stored));
        EXPECT_EQ(read_panel_settings(), read) << stored;
    }
    // A write over a damaged file starts from what it could read.
    ASSERT_TRUE(file.replaceWithText("not json"));
    EXPECT_TRUE(write_panel_setting("k", juce::var("v")));
    EXPECT_EQ(read_panel_settings(), R"({"k": "v"})");
}

}  // namespace
}  // namespace lumivox::plugin

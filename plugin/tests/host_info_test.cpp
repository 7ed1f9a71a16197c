/*
 * Pins the two texts built about the host, the wrapper's name and a one-line JSON object, then
 * takes the update preferences through writing and reading in a temporary home folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "host_info.hpp"

namespace lumivox::plugin {
namespace {

TEST(HostInfo, NamesTheWrapperOnOneLine) {
    using W = juce::AudioProcessor::WrapperType;
    EXPECT_EQ(wrapper_name(W::wrapperType_VST3), "VST3");
    EXPECT_EQ(wrapper_name(W::wrapperType_LV2), "LV2");
    EXPECT_EQ(wrapper_name(W::wrapperType_Standalone), "Standalone");
    EXPECT_EQ(wrapper_name(W::wrapperType_AudioUnitv3), "AUv3");
    EXPECT_EQ(wrapper_name(static_cast<W>(99)), "");
    // Searching backwards from position 0 can only match at the start, so this checks a prefix and
    // leaves the host's name open.
    EXPECT_EQ(host_info_json(W::wrapperType_VST3).rfind("{\"wrapper\":\"VST3\",\"host\":\"", 0), 0u);
    EXPECT_NE(host_info_json(W::wrapperType_VST3).find("\",\"kind\":\"effect\"}"), std::string::npos);
}

TEST(UpdatePrefs, KeptInTheUsersConfigurationWithWindowsLineEnds) {
    juce::TemporaryFile home;
    ASSERT_TRUE(home.getFile().createDirectory());
    ::setenv("XDG_CONFIG_HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    ::setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    const juce::File file = update_prefs_file();
    EXPECT_TRUE(file.getFullPathName().endsWith("/Lumivox/update-prefs.json")) << file.getFullPathName();
    EXPECT_EQ(read_update_prefs(), "{}");
    write_update_prefs(R"({"channel":"stable"})");  // the folder is made on the way
    EXPECT_EQ(read_update_prefs(), R"({"channel":"stable"})");
    // The bare line feed gains a carriage return, while the pair already there stays as it is and
    // is not doubled.
    write_update_prefs("{\n\"a\":1\r\n}");
    EXPECT_EQ(read_update_prefs(), "{\r\n\"a\":1\r\n}");
    ASSERT_TRUE(file.replaceWithText(""));
    EXPECT_EQ(read_update_prefs(), "{}");
    ASSERT_TRUE(file.deleteFile());
    // A folder in the file's place reads as an empty object, just like a missing or an empty file.
    ASSERT_TRUE(file.createDirectory());
    EXPECT_EQ(read_update_prefs(), "{}");
}

}  // namespace
}  // namespace lumivox::plugin

/*
 * Checks how the plugin picks a SoundFont and how it loads the FluidSynth library. The search
 * cases make their own files under a temporary root and pass its paths in, so the result depends
 * on what each case has created. The loading cases look at the outcome or at the start of the
 * failure text, and those that expect a failure skip themselves once the process holds the
 * library.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "fluidsynth_safe/runtime_library.hpp"
#include "synth_loading.hpp"

namespace lumivox::plugin {
namespace {

struct SoundFontSearch : ::testing::Test {
    juce::TemporaryFile folder;
    std::string root;
    void SetUp() override {
        ASSERT_TRUE(folder.getFile().createDirectory());
        root = folder.getFile().getFullPathName().toStdString();
    }
    // Returns the full path as the search gives it back, so results compare as plain strings. The
    // text written is no real SoundFont: being a file is enough for the search.
    std::string make(const std::string& relative) {
        const juce::File file(root + "/" + relative);
        EXPECT_TRUE(file.getParentDirectory().createDirectory());
        EXPECT_TRUE(file.replaceWithText("sf2"));
        return file.getFullPathName().toStdString();
    }
    SoundFontPlaces places() const {
        SoundFontPlaces p;
        p.user_data_folder = root + "/user";
        p.install_prefixes = {root + "/opt", "relative/prefix", root + "/opt", root + "/usr"};
        p.system_soundfont_folder = root + "/sf2";
        return p;
    }
};

TEST_F(SoundFontSearch, CandidatesGoFromTheUserToTheInstallationsToTheSystem) {
    // Two names in each of the four folders that remain, plus default-GM.sf2 in the system folder
    // alone, make nine. None of these files exist here: the list holds places to look, not finds.
    const std::vector<std::string> expected = {
        root + "/user/lumivox/soundfonts/Lumivox.sf2",     root + "/user/lumivox/soundfonts/MuseScore_General.sf2",
        root + "/opt/share/lumivox/soundfonts/Lumivox.sf2", root + "/opt/share/lumivox/soundfonts/MuseScore_General.sf2",
        root + "/usr/share/lumivox/soundfonts/Lumivox.sf2", root + "/usr/share/lumivox/soundfonts/MuseScore_General.sf2",
        root + "/sf2/Lumivox.sf2",                          root + "/sf2/MuseScore_General.sf2",
        root + "/sf2/default-GM.sf2",
    };
    EXPECT_EQ(soundfont_candidates(places()), expected);  // the relative prefix and the repeat are skipped
}

TEST_F(SoundFontSearch, TheFirstExistingFileWinsAndTheEnvironmentComesFirst) {
    SoundFontPlaces p = places();
    EXPECT_EQ(find_soundfont(p), "");
    // Files appear from the lowest rank to the highest, so each new one has to displace the result
    // before it.
    const std::string system = make("sf2/default-GM.sf2");
    EXPECT_EQ(find_soundfont(p), system);
    const std::string installed = make("usr/share/lumivox/soundfonts/MuseScore_General.sf2");
    EXPECT_EQ(find_soundfont(p), installed);
    juce::File(root + "/user/lumivox/soundfonts/Lumivox.sf2").createDirectory();  // a folder is no SoundFont
    EXPECT_EQ(find_soundfont(p), installed);
    // A path that names no file falls back to the search instead of ending it.
    p.environment_soundfont = root + "/missing.sf2";
    EXPECT_EQ(find_soundfont(p), installed);
    p.environment_soundfont = make("chosen.sf2");
    EXPECT_EQ(find_soundfont(p), *p.environment_soundfont);
}

TEST(FluidSynthLoading, AMissingLibraryNamesWhereItWasLookedFor) {
    // A process loads FluidSynth once; these need a process of their own (as ctest runs each case).
    if (fluidsynth_safe::runtime_library_loaded()) GTEST_SKIP() << "FluidSynth already loaded in this process";
    // The made-up second name keeps the fallback from finding an installed FluidSynth.
    const LibraryLoad load = open_fluidsynth("/nowhere", "libfluidsynth-missing.so.3");
    EXPECT_FALSE(load.loaded);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // reason in brackets open.
    EXPECT_EQ(load.failure.rfind("libfluidsynth.so.3 is not beside the plugin (/nowhere) and the system's failed to load (", 0),
              0u)
        << load.failure;
}

TEST(FluidSynthLoading, ABrokenLibraryBesideThePluginIsReported) {
    // A process loads FluidSynth once; these need a process of their own (as ctest runs each case).
    if (fluidsynth_safe::runtime_library_loaded()) GTEST_SKIP() << "FluidSynth already loaded in this process";
    juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    ASSERT_TRUE(folder.getFile().getChildFile("libfluidsynth.so.3").replaceWithText("not a library"));
    // A broken file beside the plugin ends the attempt: falling back to an installed library would
    // set loaded and fail this case.
    const LibraryLoad load = open_fluidsynth(folder.getFile().getFullPathName().toStdString(), kFluidSynthLibrary);
    EXPECT_FALSE(load.loaded);
    EXPECT_EQ(load.failure.rfind("libfluidsynth.so.3 failed to load (", 0), 0u) << load.failure;
}

TEST(FluidSynthLoading, TheSystemLibraryLoadsOncePerProcess) {
    const LibraryLoad& first = load_fluidsynth_library();
    EXPECT_TRUE(first.loaded) << first.failure;
    EXPECT_EQ(&load_fluidsynth_library(), &first);
    EXPECT_FALSE(plugin_module_folder().empty());
}

}  // namespace
}  // namespace lumivox::plugin

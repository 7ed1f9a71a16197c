/*
 * Drives the synth interface through its C functions: failing creates, a note played and rendered,
 * null handles, and creation while FluidSynth is not loaded. The fixture loads the library before
 * each of its cases. The last case stands outside the fixture because it needs a process in which
 * nothing has loaded the library yet. Error texts pass through create_error, which hands the
 * library's string to take, so it is freed once copied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cantor_ffi.h"
#include "fluidsynth_safe/runtime_library.hpp"
#include "test_support.hpp"

namespace cantor::ffi {
namespace {

using testing::take;

class SynthInterface : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no case goes on without
        // the library.
        ASSERT_TRUE(fluidsynth_safe::load_runtime_library("libfluidsynth.so.3", &error)) << error;
    }
};

// The error text of a failing create, or "<made>" when it gave a handle (which is destroyed).
std::string create_error(std::uint32_t rate, const char* path) {
    // Starts null so that the check below can show a successful create leaves it alone.
    char* error = nullptr;
    CantorSynth* synth = cantor_synth_create(rate, path, &error);
    if (synth != nullptr) {
        EXPECT_EQ(error, nullptr);
        cantor_synth_destroy(synth);
        return "<made>";
    }
    return take(error);
}

// A plain sum of squares, not divided by the number of samples: the limits in the tests below hold
// for buffers of 4410 samples.
double energy(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return sum;
}

TEST_F(SynthInterface, CreationFailuresComeBackAsText) {
    const std::string not_a_soundfont = ::testing::TempDir() + "not-a-soundfont.sf2";
    // The unnamed stream closes at the end of this statement, so the text is in the file before a
    // create reads it.
    std::ofstream(not_a_soundfont) << "plain text";
    // The file goes whatever the checks below find.
    struct RemovedAfter {
        const std::string& path;
        ~RemovedAfter() { std::remove(path.c_str()); }
    } removed_after{not_a_soundfont};
    // Both arguments are wrong here, which pins the order of the checks: the path comes before the
    // rate.
    EXPECT_EQ(create_error(0, nullptr), "null soundfont path");
    EXPECT_EQ(create_error(48000, nullptr), "null soundfont path");
    EXPECT_EQ(create_error(0, LUMIVOX_TEST_SOUNDFONT), "sample rate is zero");
    // The byte 0xFF never occurs in UTF-8.
    EXPECT_EQ(create_error(48000, "/tmp/\xFF.sf2"), "soundfont path is not valid UTF-8");
    const std::string load = create_error(48000, not_a_soundfont.c_str());
    // rfind with position 0 can match only at the start, so this compares the prefix and leaves
    // open what the library adds after it.
    EXPECT_EQ(load.rfind("load soundfont " + not_a_soundfont + ": fluid_synth_sfload failed for '" + not_a_soundfont +
                             "': ",
                         0),
              0u)
        << load;
    EXPECT_EQ(create_error(48000, LUMIVOX_TEST_SOUNDFONT), "<made>");
    // Without an error out the failure is only the null handle.
    EXPECT_EQ(cantor_synth_create(0, LUMIVOX_TEST_SOUNDFONT, nullptr), nullptr);
}

TEST_F(SynthInterface, PlaysRendersAndIgnoresWhatItCannotTake) {
    CantorSynth* synth = cantor_synth_create(44100, LUMIVOX_TEST_SOUNDFONT, nullptr);
    ASSERT_NE(synth, nullptr);
    std::vector<float> left(4410, 0.0f), right(4410, 0.0f);
    cantor_synth_render(synth, 4410, left.data(), right.data());
    EXPECT_LT(energy(left) + energy(right), 1e-9);  // only the effects' noise floor

    cantor_synth_program_change(synth, 0, 0);
    cantor_synth_control_change(synth, 0, 7, 100);
    cantor_synth_note_on(synth, 0, 60, 110);
    cantor_synth_note_on(synth, 99, 60, 110);  // no such channel: refused, silently
    // Key 400 lies outside MIDI's 0..127. The call returns nothing, so the test can only see that
    // rendering still works afterwards.
    cantor_synth_note_on(synth, 0, 400, 110);
    cantor_synth_render(synth, 4410, left.data(), right.data());
    EXPECT_GT(energy(left), 1e-3);
    EXPECT_GT(energy(right), 1e-3);

    // Nothing is written for no frames or a missing buffer.
    std::vector<float> untouched(16, 7.0f);
    cantor_synth_render(synth, 0, untouched.data(), untouched.data());
    cantor_synth_render(synth, 16, untouched.data(), nullptr);
    cantor_synth_render(synth, 16, nullptr, untouched.data());
    for (float s : untouched) EXPECT_EQ(s, 7.0f);

    cantor_synth_note_off(synth, 0, 60);
    cantor_synth_all_notes_off(synth, -1);
    cantor_synth_destroy(synth);
}

TEST_F(SynthInterface, NullHandlesDoNothing) {
    // A value that silence would not produce, so a render that cleared the buffer would be noticed
    // too.
    float sample = 3.0f;
    cantor_synth_note_on(nullptr, 0, 60, 100);
    cantor_synth_note_off(nullptr, 0, 60);
    cantor_synth_control_change(nullptr, 0, 7, 100);
    cantor_synth_program_change(nullptr, 0, 1);
    cantor_synth_all_notes_off(nullptr, -1);
    cantor_synth_render(nullptr, 1, &sample, &sample);
    cantor_synth_destroy(nullptr);
    EXPECT_EQ(sample, 3.0f);
}

TEST(SynthInterfaceUnloaded, WithoutTheLibraryCreationFailsWithTheWrappersText) {
    // Meaningful only in a process of its own (as ctest runs each case); a whole-suite run has loaded it.
    if (fluidsynth_safe::runtime_library_loaded()) GTEST_SKIP() << "FluidSynth already loaded in this process";
    EXPECT_EQ(create_error(48000, LUMIVOX_TEST_SOUNDFONT),
              "create FluidSynth: fluid_settings_new returned NULL (allocation failed)");
    std::string error;
    // The failed load must name the path that was tried.
    EXPECT_FALSE(fluidsynth_safe::load_runtime_library("/nonexistent/libfluidsynth.so.3", &error));
    EXPECT_NE(error.find("/nonexistent/libfluidsynth.so.3"), std::string::npos) << error;
}

}  // namespace
}  // namespace cantor::ffi

/*
 * Checks the wrapper against the real FluidSynth library, by its error texts, by controller values
 * read back and by the level of rendered audio. Most tests take a 48000 Hz synthesiser without
 * effects from make_synth, load LUMIVOX_TEST_SOUNDFONT where notes must sound, then make the call
 * under test. A result is checked for success before its value or error is read, because reading
 * the wrong side of the variant throws. The build-count test must come before anything else in the
 * process that builds a synthesiser, since the warm-up it counts happens once.
 */
#include "fluidsynth_safe/synth.hpp"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace fluidsynth_safe {
namespace {

// With reverb and chorus off, the level peak_of measures comes from the voices alone, and no
// effect tail outlasts a released note.
SynthSettings dry_settings() {
    SynthSettings s;
    s.reverb_active = false;
    s.chorus_active = false;
    return s;
}

Synth make_synth(const SynthSettings& settings = dry_settings()) {
    SynthResult<Synth> made = synth_new(48000, settings);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return a Synth. After a failed build, value() below throws and ends the test.
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().text());
    return std::move(made).value();
}

// Largest absolute sample over both channels. Each call renders the next stretch of audio, so it
// also moves the synthesiser forward: 4800 frames are 0.1 s at 48000 Hz.
float peak_of(Synth& synth, std::size_t frames) {
    std::vector<float> left(frames), right(frames);
    synth_render(synth, frames, left.data(), right.data());
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    return peak;
}

TEST(SynthTest, FirstBuildOfTheProcessAlsoBuildsTheWarmUpSynthesiser) {
    const std::uint64_t before = synthesisers_built();
    { Synth first = make_synth(); }
    // Two builds: the warm-up and the one asked for. The count is of synthesisers built, not of
    // those alive, so destroying the first does not lower it.
    EXPECT_EQ(synthesisers_built() - before, 2u);
    { Synth second = make_synth(); }
    EXPECT_EQ(synthesisers_built() - before, 3u);
}

TEST(SynthTest, RefusedSettingNamesItsKeyAndType) {
    struct Case {
        const char* name;
        std::function<void(SynthSettings&)> change;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"polyphony below the library's range", [](SynthSettings& s) { s.polyphony = 0; },
         "fluid_settings_setint failed for key 'synth.polyphony'"},
        {"chorus voice count above the range", [](SynthSettings& s) { s.chorus_nr = 1000; },
         "fluid_settings_setint failed for key 'synth.chorus.nr'"},
        {"gain above the range", [](SynthSettings& s) { s.gain = 50.0; },
         "fluid_settings_setnum failed for key 'synth.gain'"},
        {"reverb level below the range", [](SynthSettings& s) { s.reverb_level = -1.0; },
         "fluid_settings_setnum failed for key 'synth.reverb.level'"},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each case, so that the changed value is the only one the library can
        // refuse.
        SynthSettings settings;
        c.change(settings);
        SynthResult<Synth> made = synth_new(44100, settings);
        ASSERT_FALSE(made.ok()) << c.name;
        EXPECT_EQ(made.error().kind, SynthErrorKind::SettingRefused) << c.name;
        EXPECT_EQ(made.error().text(), c.expected) << c.name;
    }
}

TEST(SynthTest, LoadsTheGeneralMidiSoundFont) {
    Synth synth = make_synth();
    // FluidSynth numbers loaded SoundFonts from 1 and reports failure as -1.
    SynthResult<std::int32_t> id = synth_sfload(synth, LUMIVOX_TEST_SOUNDFONT, true);
    ASSERT_TRUE(id.ok()) << id.error().text();
    EXPECT_GE(id.value(), 1);
}

TEST(SynthTest, FailedLoadsGiveTheirFixedTexts) {
    struct Case {
        const char* name;
        std::string path;
        std::string expected_prefix;
        SynthErrorKind kind;
        std::string reason = {};  // part of the library's logged cause
    };
    // The byte 0xFF is never valid UTF-8 and is expected back as U+FFFD, the bytes EF BF BD. The
    // NUL path gives its length, 12, because a plain literal would end at the NUL; six characters
    // stand before it, hence position 6.
    const std::vector<Case> cases = {
        {"missing file", "/nonexistent/Lumivox.sf2", "fluid_synth_sfload failed for '/nonexistent/Lumivox.sf2': ",
         SynthErrorKind::SoundFontLoad, "does not exist"},
        {"not a SoundFont", "/etc/hostname", "fluid_synth_sfload failed for '/etc/hostname': ",
         SynthErrorKind::SoundFontLoad},
        {"invalid UTF-8 is replaced", std::string("/nonexistent/a\xff.sf2"),
         "fluid_synth_sfload failed for '/nonexistent/a\xEF\xBF\xBD.sf2': ", SynthErrorKind::SoundFontLoad},
        {"NUL inside the path", std::string("/tmp/a\0b.sf2", 12),
         "CString conversion failed: nul byte found in provided data at position: 6",
         SynthErrorKind::StringConversion},
    };
    for (const Case& c : cases) {
        Synth synth = make_synth();
        SynthResult<std::int32_t> id = synth_sfload(synth, c.path, true);
        ASSERT_FALSE(id.ok()) << c.name;
        EXPECT_EQ(id.error().kind, c.kind) << c.name;
        const std::string text = id.error().text();
        EXPECT_EQ(text.substr(0, c.expected_prefix.size()), c.expected_prefix) << c.name << ": " << text;
        if (c.kind == SynthErrorKind::SoundFontLoad) {
            // The library's getter is empty; the logged reason takes its place.
            const std::string message = text.substr(c.expected_prefix.size());
            EXPECT_FALSE(message.empty()) << c.name;
            EXPECT_NE(message, "unknown error") << c.name;
            // Only the missing file names a reason; for the other load failures find matches at
            // position 0 and the check passes.
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(SynthTest, FailedLoadLeavesTheSynthesiserUsable) {
    Synth synth = make_synth();
    ASSERT_FALSE(synth_sfload(synth, "/nonexistent/x.sf2", true).ok());
    ASSERT_TRUE(synth_sfload(synth, LUMIVOX_TEST_SOUNDFONT, true).ok());
    // The note must be heard, not merely accepted, to show that the earlier failure left nothing
    // broken.
    ASSERT_TRUE(synth_note_on(synth, 0, 60, 100).ok());
    EXPECT_GT(peak_of(synth, 4800), 0.01f);
}

TEST(SynthTest, EffectSendsAreHeldToTheControllerRange) {
    Synth synth = make_synth();
    ASSERT_TRUE(set_effect_sends(synth, 200, -5).ok());
    for (int channel = 0; channel < 16; ++channel) {
        // -1 lies outside the controller range, so a getter that wrote nothing would fail the
        // checks below. A reverb send of 200 must read back as 127.
        int reverb = -1, chorus = -1;
        fluid_synth_get_cc(synth.raw(), channel, 91, &reverb);
        fluid_synth_get_cc(synth.raw(), channel, 93, &chorus);
        EXPECT_EQ(reverb, 127) << channel;
        EXPECT_EQ(chorus, 0) << channel;
    }
}

TEST(SynthTest, CallsRefusedByTheLibraryNameTheirOperation) {
    Synth synth = make_synth();
    ASSERT_TRUE(synth_sfload(synth, LUMIVOX_TEST_SOUNDFONT, true).ok());
    struct Case {
        const char* name;
        std::function<SynthStatus()> call;
        const char* expected;
    };
    // The wrapper passes integers unchanged, so these refusals are the library's own. The lambdas
    // hold synth by reference and run while it is still alive.
    const std::vector<Case> cases = {
        {"note on, channel 99", [&] { return synth_note_on(synth, 99, 60, 100); },
         "fluid_synth call returned FLUID_FAILED for note_on"},
        {"note off, channel 99", [&] { return synth_note_off(synth, 99, 60); },
         "fluid_synth call returned FLUID_FAILED for note_off"},
        {"all notes off, channel 99", [&] { return synth_all_notes_off(synth, 99); },
         "fluid_synth call returned FLUID_FAILED for all_notes_off"},
        {"controller 200", [&] { return synth_control_change(synth, 0, 200, 1); },
         "fluid_synth call returned FLUID_FAILED for control_change"},
        {"program on channel -3", [&] { return synth_program_change(synth, -3, 1); },
         "fluid_synth call returned FLUID_FAILED for program_change"},
    };
    for (const Case& c : cases) {
        SynthStatus status = c.call();
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().text(), c.expected) << c.name;
    }
    // Accepted calls after the refusals, the first with the highest channel, key and velocity.
    EXPECT_TRUE(synth_note_on(synth, 15, 127, 127).ok());
    EXPECT_TRUE(synth_control_change(synth, 3, 7, 100).ok());
    EXPECT_TRUE(synth_program_change(synth, 3, 40).ok());
}

TEST(SynthTest, AllNotesOffOnChannelMinusOneSilencesEveryChannel) {
    Synth synth = make_synth();
    ASSERT_TRUE(synth_sfload(synth, LUMIVOX_TEST_SOUNDFONT, true).ok());
    // Sustained organ so that only a release ends the notes.
    for (int channel : {0, 5, 14}) {
        ASSERT_TRUE(synth_program_change(synth, channel, 19).ok());
        ASSERT_TRUE(synth_note_on(synth, channel, 60 + channel, 110).ok());
    }
    // Proves the notes sound first; otherwise the silence check at the end would pass with nothing
    // played.
    EXPECT_GT(peak_of(synth, 9600), 0.01f);
    ASSERT_TRUE(synth_all_notes_off(synth, -1).ok());
    (void)peak_of(synth, 48000 * 2);  // release tails
    EXPECT_LT(peak_of(synth, 4800), 1e-4f);
}

TEST(SynthTest, MovedHandleOwnsTheSynthesiser) {
    Synth a = make_synth();
    fluid_synth_t* raw = a.raw();
    Synth b(std::move(a));
    // The source must give up its pointer, or both destructors would destroy the same synthesiser.
    EXPECT_EQ(a.raw(), nullptr);
    EXPECT_EQ(b.raw(), raw);
    Synth c = make_synth();
    // Here c already owns a synthesiser, so this covers assignment over a live handle as well as
    // construction.
    c = std::move(b);
    EXPECT_EQ(c.raw(), raw);
}

}  // namespace
}  // namespace fluidsynth_safe

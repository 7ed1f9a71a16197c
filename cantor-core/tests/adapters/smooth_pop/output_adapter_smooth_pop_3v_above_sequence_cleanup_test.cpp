/*
 * Checks a cleanup that repairs three-voice stacks with two voices over the melody and one under
 * it. A fixture holds the request settings, builds voices, melody and chord records on one time
 * grid and runs the cleanup on the voices in place. The tests change one setting at a time to see
 * the cleanup stand aside, then check repaired stacks, stacks that need no repair and voices of
 * unequal length. Comparisons with a freshly built set of voices show what changed.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_cleanup.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

// Four slots under a melody around G4: C, F, C, G chords; voices 0 and 1 above, voice 2 below.
struct SequenceFixture {
    std::string style = "smooth-pop-chords";
    std::string side = "both";
    std::optional<double> above = 2.0;
    std::size_t count = 3;
    std::vector<double> melody_pitches{67, 69, 67, 65};
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    std::vector<std::string> labels{"I", "IV", "I", "V"};

    // Slot k starts at 2k and lasts 2 in every voice, matching the melody and the records in run,
    // so one index means the same moment everywhere. The ids repeat from voice to voice.
    std::vector<Voice> voices(const std::vector<std::vector<double>>& pitches) const {
        std::vector<Voice> out;
        for (std::size_t v = 0; v < pitches.size(); ++v) {
            Voice voice{"harmony-" + std::to_string(v + 1), {}};
            for (std::size_t k = 0; k < pitches[v].size(); ++k) {
                voice.notes.push_back(Note{pitches[v][k], static_cast<double>(2 * k), 2.0, 0.7, "n" + std::to_string(k)});
            }
            out.push_back(voice);
        }
        return out;
    }

    void run(std::vector<Voice>& voices) const {
        std::vector<Note> melody;
        for (std::size_t k = 0; k < melody_pitches.size(); ++k) {
            melody.push_back(Note{melody_pitches[k], static_cast<double>(2 * k), 2.0, std::nullopt, std::nullopt});
        }
        // 69 and 65 are the highest and lowest pitch of the default melody; they stay fixed when a
        // test replaces the melody.
        const AdapterBounds bounds = build_adapter_bounds(above, 69, 65, side, style, static_cast<double>(count));
        AdapterContext ctx;
        set_style(ctx, style);
        set_side(ctx, side);
        ctx.above_voice_count = above;
        // The context points to locals of this function and to the fixture's scale, so it is
        // usable only while run is active.
        ctx.melody = &melody;
        ctx.scale = &scale;
        ctx.bounds = &bounds;
        ctx.tonic = 0.0;
        ctx.lower = bounds.bass_floor;
        std::vector<SlotRecord> records;
        // The tones are left empty, so the labels and the tonic 0 are the sole source of the
        // chords.
        for (std::size_t k = 0; k < labels.size(); ++k) records.push_back(SlotRecord{2.0 * k, labels[k], {}});
        ctx.records = records;
        ctx.params = SmoothPop3vAboveSequenceParams{.voice_floor = 40.0, .reference_top = 96.0};
        output_adapter_smooth_pop_3v_above_sequence_cleanup(voices, count, ctx);
    }
};

// Inner a semitone over the melody at slot 1, bottom doubling the melody's class at slot 3.
const std::vector<std::vector<double>> kFaulty{{72, 70, 72, 71}, {76, 77, 76, 74}, {48, 53, 48, 53}};

// Flattens voice by voice, so two results are equal only if each pitch sits in the same voice and
// slot.
std::vector<double> pitches_of(const std::vector<Voice>& voices) {
    std::vector<double> out;
    for (const Voice& v : voices) {
        for (const Note& n : v.notes) out.push_back(n.pitch);
    }
    return out;
}

TEST(SmoothPopSequenceCleanup, GatesLeaveOtherRequestsAlone) {
    struct Case {
        const char* name;
        SequenceFixture fixture;
    };
    std::vector<Case> cases;
    // The base settings do lead to repairs, as the next test shows. Each case copies them and
    // changes one condition, so an untouched result can be put down to that condition.
    SequenceFixture base;
    cases.push_back({"another style", base});
    cases.back().fixture.style = "close-harmony";
    cases.push_back({"side below", base});
    cases.back().fixture.side = "below";
    cases.push_back({"both with one above", base});
    cases.back().fixture.above = 1.0;
    cases.push_back({"both without an above count", base});
    cases.back().fixture.above = std::nullopt;
    // Without a count, side "above" puts all three voices over the melody, so there is no lower
    // voice to complete the stack.
    cases.push_back({"above with every voice above", base});
    cases.back().fixture.side = "above";
    cases.back().fixture.above = std::nullopt;
    cases.push_back({"no melody", base});
    cases.back().fixture.melody_pitches.clear();
    for (const Case& c : cases) {
        std::vector<Voice> voices = c.fixture.voices(kFaulty);
        c.fixture.run(voices);
        EXPECT_EQ(pitches_of(voices), pitches_of(c.fixture.voices(kFaulty))) << c.name;
    }
    // The count and the number of voices both go up to four, so the request stays consistent; even
    // the three voices with known faults must then be left alone.
    SequenceFixture four;
    four.count = 4;
    std::vector<std::vector<double>> with_fourth = kFaulty;
    with_fourth.push_back({40, 41, 40, 43});
    std::vector<Voice> voices = four.voices(with_fourth);
    four.run(voices);
    EXPECT_EQ(pitches_of(voices), pitches_of(four.voices(with_fourth))) << "a fourth voice";
}

TEST(SmoothPopSequenceCleanup, RepairsTheStacksAroundTheMelody) {
    const SequenceFixture fixture;
    std::vector<Voice> voices = fixture.voices(kFaulty);
    fixture.run(voices);
    // Exact pitches are not fixed, only the rules of a good stack: bottom under the melody, inner
    // over it, top over inner, and no harsh interval among the melody and the two upper voices.
    // The bottom voice is checked for its side alone.
    for (std::size_t k = 0; k < 4; ++k) {
        const double m = fixture.melody_pitches[k];
        const double in = voices[0].notes[k].pitch, top = voices[1].notes[k].pitch, bot = voices[2].notes[k].pitch;
        EXPECT_GT(in, m) << "slot " << k;
        EXPECT_GT(top, in) << "slot " << k;
        EXPECT_LT(bot, m) << "slot " << k;
        EXPECT_FALSE(harsh_within_eight(in - m)) << "slot " << k;
        EXPECT_FALSE(harsh_within_eight(top - m)) << "slot " << k;
        EXPECT_FALSE(harsh_within_eight(top - in)) << "slot " << k;
    }
    // Only pitches change.
    const std::vector<Voice> before = fixture.voices(kFaulty);
    for (std::size_t v = 0; v < 3; ++v) {
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(voices[v].notes[k].start, before[v].notes[k].start);
            EXPECT_EQ(voices[v].notes[k].duration, before[v].notes[k].duration);
            EXPECT_EQ(voices[v].notes[k].id, before[v].notes[k].id);
        }
    }
    // The same input has to give the same output on a second run.
    std::vector<Voice> again = fixture.voices(kFaulty);
    fixture.run(again);
    EXPECT_EQ(pitches_of(again), pitches_of(voices));
}

TEST(SmoothPopSequenceCleanup, CleanStacksStay) {
    SequenceFixture fixture;
    // The last melody note becomes 62 so that slot 3 is consonant too: 67 and 71 lie 5 and 9 over
    // it, and 55 lies 7 under.
    fixture.melody_pitches = {67, 69, 67, 62};
    const std::vector<std::vector<double>> clean{{72, 72, 72, 67}, {76, 77, 76, 71}, {48, 53, 48, 55}};
    std::vector<Voice> voices = fixture.voices(clean);
    fixture.run(voices);
    EXPECT_EQ(pitches_of(voices), pitches_of(fixture.voices(clean)));
}

TEST(SmoothPopSequenceCleanup, UnequalVoiceLengthsTouchOnlyTheCommonSlots) {
    const SequenceFixture fixture;
    std::vector<std::vector<double>> pitches = kFaulty;
    // The inner voice now ends after slot 1, so slots 2 and 3 have no full stack. Their notes must
    // stay, even the bottom 53 at slot 3 that doubles the melody's 65 an octave down.
    pitches[0].resize(2);
    std::vector<Voice> voices = fixture.voices(pitches);
    fixture.run(voices);
    EXPECT_EQ(voices[1].notes[2].pitch, 76);
    EXPECT_EQ(voices[1].notes[3].pitch, 74);
    EXPECT_EQ(voices[2].notes[2].pitch, 48);
    EXPECT_EQ(voices[2].notes[3].pitch, 53);
}

}  // namespace

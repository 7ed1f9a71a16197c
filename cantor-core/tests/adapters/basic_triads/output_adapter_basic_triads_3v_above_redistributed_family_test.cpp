// The redistributed family's entry: its gates, what it leaves alone, and the whole chain on the
// shared fixture's melodies with two voices above the melody and a bass below.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain_driver/adapter_chain_driver.hpp"
#include "engine/chain_driver/adapter_chain_operations.hpp"
#include "support/style_fixture.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

const std::string kStyle = "basic-triads";
const std::string kAbove = "above";
const std::string kBelow = "below";
const std::string kOther = "smooth-pop-chords";

Note note(double pitch, double start) { return Note{pitch, start, 1.0, std::nullopt, std::nullopt}; }

// Four slots of C major under a melody around middle C; the upper voices sit under the melody and
// the bass an octave and more away, so every slot asks for a new stack.
struct Scene {
    std::vector<Note> melody{note(67, 0), note(69, 1), note(67, 2), note(65, 3)};
    std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
    std::vector<SlotLabel> labels{{"I", 0.0}, {"IV", 1.0}, {"I", 2.0}, {"V", 3.0}};
    AdapterBounds bounds;
    std::vector<Voice> voices;

    Scene() {
        bounds.above_ceiling = 88.0;
        bounds.below_ceiling = 72.0;
        bounds.bass_floor = 36.0;
        const std::vector<std::vector<double>> pitches{{60, 60, 60, 62}, {64, 65, 64, 65}, {36, 65, 36, 64}};
        for (const auto& line : pitches) {
            Voice v;
            for (std::size_t i = 0; i < line.size(); ++i) v.notes.push_back(note(line[i], static_cast<double>(i)));
            voices.push_back(v);
        }
    }

    AdapterContext context(const std::string* style, const std::string* side, std::optional<double> above) const {
        AdapterContext c;
        if (style) set_style(c, *style);
        if (side) set_side(c, *side);
        c.melody = &melody;
        c.scale = &scale;
        c.tonic = 0.0;
        c.above_voice_count = above;
        c.bounds = &bounds;
        c.pivot = bounds.bass_voice_index;
        c.lower = bounds.bass_floor;
        c.labels = labels;
        c.params = BasicTriads3vAboveRedistributedParams{.upper_floor = 40.0};
        return c;
    }
};

TEST(RedistributedFamilyEntry, RunsOnlyForTwoVoicesAboveInBasicTriads) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const std::string* style;
        const std::string* side;
        std::optional<double> above;
        std::size_t count;
        bool runs;
    };
    const std::vector<Case> cases{
        {"above with two above runs", &kStyle, &kAbove, 2.0, 3, true},
        {"above without a count defaults to three", &kStyle, &kAbove, std::nullopt, 3, false},
        {"a count of 2.5 stays 2.5", &kStyle, &kAbove, 2.5, 3, false},
        {"a count of 7 clamps to 3", &kStyle, &kAbove, 7.0, 3, false},
        {"a NaN count asks for nothing", &kStyle, &kAbove, nan, 3, false},
        {"side below", &kStyle, &kBelow, 2.0, 3, false},
        {"another style", &kOther, &kAbove, 2.0, 3, false},
        {"two voices", &kStyle, &kAbove, 2.0, 2, false},
        {"no side", &kStyle, nullptr, 2.0, 3, false},
    };
    for (const Case& c : cases) {
        Scene scene;
        std::vector<Voice> voices = scene.voices;
        output_adapter_basic_triads_3v_above_redistributed_family(voices, c.count, scene.context(c.style, c.side, c.above));
        EXPECT_EQ(voices != scene.voices, c.runs) << c.name;
    }
    Scene scene;
    AdapterContext no_labels = scene.context(&kStyle, &kAbove, 2.0);
    no_labels.labels = std::vector<SlotLabel>{};
    std::vector<Voice> voices = scene.voices;
    output_adapter_basic_triads_3v_above_redistributed_family(voices, 3, no_labels);
    EXPECT_EQ(voices, scene.voices) << "no chord labels";
}

TEST(RedistributedFamilyEntry, WritesPitchesOnlyAndLeavesSlotsWithoutAChord) {
    Scene scene;
    // Slot 1 carries a label no numeral reading knows, and slot 0 comes before the first label.
    scene.labels = {{"??", 1.0}, {"I", 2.0}, {"V", 3.0}};
    scene.labels.insert(scene.labels.begin(), SlotLabel{"I", 0.5});
    // The bass is one note longer than the others: that note is never read or written.
    scene.voices[2].notes.push_back(note(30, 4));
    std::vector<Voice> voices = scene.voices;
    output_adapter_basic_triads_3v_above_redistributed_family(voices, 3, scene.context(&kStyle, &kAbove, 2.0));

    for (std::size_t v = 0; v < 3; ++v) {
        ASSERT_EQ(voices[v].notes.size(), scene.voices[v].notes.size());
        EXPECT_EQ(voices[v].notes[0].pitch, scene.voices[v].notes[0].pitch) << "voice " << v << " before any chord";
        for (std::size_t i = 0; i < voices[v].notes.size(); ++i) {
            EXPECT_EQ(voices[v].notes[i].start, scene.voices[v].notes[i].start);
            EXPECT_EQ(voices[v].notes[i].duration, scene.voices[v].notes[i].duration);
        }
    }
    EXPECT_EQ(voices[2].notes[4].pitch, 30.0);
    // The slots under a known chord were re-voiced above and below the melody.
    EXPECT_NE(voices, scene.voices);
    for (std::size_t i = 2; i < 4; ++i) {
        const double m = scene.melody[i].pitch;
        EXPECT_GT(voices[0].notes[i].pitch, m) << "slot " << i;
        EXPECT_GT(voices[1].notes[i].pitch, voices[0].notes[i].pitch) << "slot " << i;
        EXPECT_LT(voices[2].notes[i].pitch, m) << "slot " << i;
    }
}

TEST(RedistributedFamilyEntry, MelodyShorterThanTheVoicesUsesTheNearestNote) {
    Scene scene;
    scene.melody.resize(2);  // slots 2 and 3 read the note at beat 1
    std::vector<Voice> voices = scene.voices;
    output_adapter_basic_triads_3v_above_redistributed_family(voices, 3, scene.context(&kStyle, &kAbove, 2.0));
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_GT(voices[0].notes[i].pitch, 69.0) << "slot " << i;
        EXPECT_LT(voices[2].notes[i].pitch, 69.0) << "slot " << i;
    }
}

// Voices 0 and 1 above the melody wherever it sounds, voice 2 under it.
std::optional<std::string> two_above_bass_below(const StyleCase&, const FixtureMelody& melody,
                                                const GenerateFullResponse& r) {
    const auto& voices = r.output.voices;
    if (voices.size() != 3) return "expected three voices";
    for (const Note& b : voices[2].notes) {
        for (const Note& m : melody.notes) {
            if (std::fabs(m.start - b.start) < 1e-6 && b.pitch >= m.pitch)
                return "bass at or over the melody at " + std::to_string(b.start);
        }
    }
    return std::nullopt;
}

TEST(RedistributedFamilyEndToEnd, FixtureAnswersKeepTheLayoutRegisterAndSeeds) {
    // Over the high melody the layout is crossed (voice 1 on top, voice 0 between it and the bass) and
    // the cliff replay drops voice 0 under the melody at 91; the style-rules guard brings it back over
    // the melody, so every answer keeps its layout.
    const FixtureFindings found = run_style_fixture({"basic-triads", 3, "above", 2.0}, two_above_bass_below);
    EXPECT_EQ(found.faults, std::vector<std::string>{});
}

TEST(RedistributedFamilyEndToEnd, TheChainAnswerDiffersFromTheNeutralOne) {
    // A stack that stands still over a stepping melody while the chord moves I, IV, V, I every two
    // notes. Under one chord alone the later passes of the chain re-voice the same slots and reach
    // the same answer either way; under moving chords the family's stacks survive to the answer.
    AdapterRunInput in;
    const std::vector<double> melody{64, 65, 64, 62, 64, 65, 64, 62};
    const std::vector<double> stack{67, 72, 48};
    for (double p : stack) {
        GeneratedVoice g;
        for (std::size_t i = 0; i < melody.size(); ++i) g.notes.push_back(VoicedNote{p, double(i), 1.0, true});
        in.voices.push_back(g);
    }
    const std::vector<ChordSlot> progression{
        {"I", {0, 4, 7}, 0.0, 0.0}, {"IV", {5, 9, 0}, 0.0, 0.0}, {"V", {7, 11, 2}, 0.0, 0.0}, {"I", {0, 4, 7}, 0.0, 0.0}};
    for (std::size_t i = 0; i < melody.size(); ++i) {
        ChordSlot slot = progression[i / 2];
        slot.position = double(i);
        in.chord_slots.push_back(slot);
    }
    std::vector<Note> tune;
    for (std::size_t i = 0; i < melody.size(); ++i) tune.push_back(note(melody[i], double(i)));
    in.melody = tune;
    in.tonic = 0.0;
    in.above_voice_count = 2.0;
    in.side = "above";
    in.placement_hint = "above";
    in.scale_pitch_classes = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
    in.style_id = "basic-triads";
    in.style = StyleId::BasicTriads;
    in.side_kind = in.placement_kind = Side::Above;

    AdapterOperations neutral = engine_adapter_operations();
    neutral.output_adapter_basic_triads_3v_above_redistributed_family = [](std::vector<Voice>&, std::size_t,
                                                                           const AdapterContext&) {};
    const AdapterRunOutput with_family = run_adapter_chain(in, engine_adapter_operations());
    const AdapterRunOutput without = run_adapter_chain(in, neutral);
    EXPECT_NE(with_family.voices, without.voices);
    EXPECT_EQ(with_family.voices, run_adapter_chain(in, engine_adapter_operations()).voices);
}

}  // namespace

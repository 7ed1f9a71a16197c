/*
 * Spreads close chords by lowering chosen voices an octave, and checks that only pitches change.
 * Each case builds voices from pitch lists, applies a mode and compares the result, while ids,
 * starts and velocities must match the input, which itself stays unmodified.
 */
#include "engine/search/drop_voicings.hpp"

#include <gtest/gtest.h>

using namespace cantor::engine;

namespace {

std::vector<Voice> chord_voices(const std::vector<std::vector<double>>& lines) {
    std::vector<Voice> voices;
    for (std::size_t v = 0; v < lines.size(); ++v) {
        Voice voice;
        voice.id = "voice-" + std::to_string(v);
        for (std::size_t i = 0; i < lines[v].size(); ++i) {
            Note n;
            n.pitch = lines[v][i];
            n.start = double(i);
            n.duration = 1;
            n.velocity = 0.8;
            voice.notes.push_back(n);
        }
        voices.push_back(voice);
    }
    return voices;
}

std::vector<std::vector<double>> pitches_of(const std::vector<Voice>& voices) {
    std::vector<std::vector<double>> out;
    for (const auto& v : voices) {
        out.emplace_back();
        for (const auto& n : v.notes) out.back().push_back(n.pitch);
    }
    return out;
}

// Voices are counted from the top at each note index. For 72 67 64 60, drop2 lowers 67 to 55, and
// the pitches are then dealt out again from high to low, giving 72 64 60 55. With voices 60 and 72
// the second highest is 60, so voice 0 gets 48 and remains the lower one. At an index where one
// voice sounds alone, as with 74, nothing is dropped. The floor of 24 raises a 20 even in an
// unknown mode, but not in close mode.
TEST(DropVoicings, ModesOnOneChord) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> voices;
        std::string mode;
        std::vector<std::vector<double>> expected;
    };
    const std::vector<Case> cases = {
        {"drop2", {{72}, {67}, {64}, {60}}, "drop2", {{72}, {64}, {60}, {55}}},
        {"drop3", {{72}, {67}, {64}, {60}}, "drop3", {{72}, {67}, {60}, {52}}},
        {"drop2and4", {{72}, {67}, {64}, {60}}, "drop2and4", {{72}, {64}, {55}, {48}}},
        {"drop3 with two voices", {{72}, {67}}, "drop3", {{72}, {67}}},
        {"unknown mode still floors at 24", {{40}, {20}}, "wide", {{40}, {24}}},
        {"close leaves everything", {{40}, {20}}, "close", {{40}, {20}}},
        {"each voice keeps its registral place", {{60}, {72}}, "drop2", {{48}, {72}}},
        {"missing notes: lone index keeps its pitch", {{72, 74}, {67}}, "drop2", {{72, 74}, {55}}},
        {"one voice", {{72}}, "drop2", {{72}}},
    };
    for (const auto& c : cases) {
        const auto in = chord_voices(c.voices);
        const auto out = apply_drop_voicing(in, c.mode);
        EXPECT_EQ(pitches_of(out), c.expected) << c.name;
        EXPECT_EQ(pitches_of(in), c.voices) << c.name << " (input untouched)";
        // The loop indexes both lists together, so a size mismatch has to stop the test first.
        ASSERT_EQ(out.size(), in.size());
        for (std::size_t v = 0; v < out.size(); ++v) {
            EXPECT_EQ(out[v].id, in[v].id);
            for (std::size_t i = 0; i < out[v].notes.size(); ++i) {
                EXPECT_EQ(out[v].notes[i].start, in[v].notes[i].start);
                EXPECT_EQ(out[v].notes[i].velocity, in[v].notes[i].velocity);
            }
        }
    }
    EXPECT_TRUE(apply_drop_voicing({}, "drop2").empty());
}

}  // namespace

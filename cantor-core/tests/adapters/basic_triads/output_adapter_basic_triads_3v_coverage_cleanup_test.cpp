/*
 * Checks that the three-voice cleanup replaces the voices below the melody with one note per
 * melody note, and that its gates leave the voices as they were. A fixture owns the melody and the
 * context that points at it, and builds input voices with twice as many notes as the melody. The
 * note count therefore tells a rewritten voice from an untouched one. The tests adjust the fixture
 * first and then call the adapter, which edits the voices in place.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_coverage_cleanup.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// The context keeps the address of melody, so a fixture has to stay where it was built: the
// context of a copy would still point at the first fixture's melody.
struct Fixture {
    std::vector<Note> melody;
    std::string style = "basic-triads";
    std::string side = "both";
    AdapterContext context;

    // Note i starts on beat i. Pitches past the end of durations last 1.0, so {72, 74, 76} alone
    // gives three one-beat notes.
    explicit Fixture(const List& pitches, const List& durations = {}) {
        for (std::size_t i = 0; i < pitches.size(); ++i)
            melody.push_back(Note{pitches[i], double(i), i < durations.size() ? durations[i] : 1.0, 0.8, std::nullopt});
        context.melody = &melody;
        set_style(context, style);
        set_side(context, side);
        context.tonic = 0.0;
        // This one "I" record with tonic 0 serves the whole melody, which is why the first test
        // accepts only classes 0, 4 and 7.
        context.records = std::vector<SlotRecord>{{0.0, "I", {}}};
    }

    // Voices of two half-beat notes per melody note, with ids and velocities.
    std::vector<Voice> voices(const std::vector<double>& pitches) {
        std::vector<Voice> out(3);
        for (std::size_t v = 0; v < 3; ++v) {
            out[v].id = "harmony-" + std::to_string(v + 1);
            // Three melody notes give six notes here, at 0, 0.5 and so on to 2.5. Voice 2 gets no
            // velocity, so that a filled-in value can be told from a copied one.
            for (std::size_t i = 0; i < 2 * melody.size(); ++i)
                out[v].notes.push_back(Note{pitches[v], 0.5 * double(i), 0.5, v == 2 ? std::nullopt : std::optional(0.6),
                                            std::string("n")});
        }
        return out;
    }
};

TEST(BasicTriadsCoverageCleanup, RewritesTheVoicesBelowTheMelodyOnly) {
    struct Case {
        const char* name;
        std::string side;
        std::optional<double> above;
        std::vector<bool> rewritten;
    };
    // Without a count, side "both" spares voice 0 as the one above; a count of 2 spares voices 0
    // and 1. A NaN count acts as if no voice were above, so even side "above" has all three
    // rewritten.
    const std::vector<Case> cases = {
        {"above, no count", "above", std::nullopt, {false, false, false}},
        {"both", "both", std::nullopt, {false, true, true}},
        {"below", "below", std::nullopt, {true, true, true}},
        {"both, two above", "both", 2.0, {false, false, true}},
        {"a NaN count", "above", std::nan(""), {true, true, true}},
    };
    for (const Case& c : cases) {
        Fixture f({72, 74, 76});
        f.side = c.side;
        // The constructor has already set the context up for "both", so a changed side must be set
        // again.
        set_side(f.context, f.side);
        f.context.above_voice_count = c.above;
        const std::vector<Voice> before = f.voices({79, 65, 52});
        std::vector<Voice> voices = before;
        output_adapter_basic_triads_3v_coverage_cleanup(voices, 3, f.context);
        for (std::size_t v = 0; v < 3; ++v) {
            EXPECT_EQ(voices[v].id, before[v].id);
            if (!c.rewritten[v]) {
                EXPECT_EQ(voices[v].notes.size(), before[v].notes.size()) << c.name << " voice " << v;
                continue;
            }
            // Fatal on failure, because the loop below indexes three notes.
            ASSERT_EQ(voices[v].notes.size(), 3u) << c.name << " voice " << v;
            for (std::size_t i = 0; i < 3; ++i) {
                const Note& n = voices[v].notes[i];
                EXPECT_EQ(n.start, double(i));
                EXPECT_EQ(n.duration, 1.0);
                EXPECT_FALSE(n.id) << "ids are dropped";
                // Voices 0 and 1 carry over their 0.6; voice 2 came in without a velocity and gets
                // 0.7.
                EXPECT_EQ(*n.velocity, v == 2 ? 0.7 : 0.6);
                EXPECT_LT(n.pitch, f.melody[i].pitch) << c.name;
                EXPECT_TRUE(contains_value(List{0, 4, 7}, pitch_class(n.pitch))) << c.name << " " << n.pitch;
            }
        }
        // Voices below stay in order: each rewritten voice under the one rewritten before it.
        for (std::size_t v = 1; v < 3; ++v) {
            // A voice left alone may lie anywhere. In "both", voice 0 stays at 79 over the melody,
            // so only voices 1 and 2 are compared.
            if (!(c.rewritten[v] && c.rewritten[v - 1])) continue;
            for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(voices[v].notes[i].pitch, voices[v - 1].notes[i].pitch) << c.name;
        }
    }
}

TEST(BasicTriadsCoverageCleanup, ShortNotesAndAnEmptyWindow) {
    // A melody note without a positive duration yields a note of 0.01 beat. Under side "below" a
    // melody at 40 leaves no window (floor 40, ceiling 39): the fallback ends on 39; at 38 on 37.
    Fixture f({40, 38}, {0.0, 1.0});
    f.side = "below";
    set_side(f.context, f.side);
    std::vector<Voice> voices = f.voices({36, 34, 30});
    output_adapter_basic_triads_3v_coverage_cleanup(voices, 3, f.context);
    ASSERT_EQ(voices[0].notes.size(), 2u);
    EXPECT_DOUBLE_EQ(voices[0].notes[0].duration, 0.01);
    // Both results lie one semitone under their melody note, in classes 3 and 1: with no window
    // left, staying below the melody matters more than being a triad tone.
    EXPECT_EQ(voices[0].notes[0].pitch, 39);
    EXPECT_EQ(voices[0].notes[1].pitch, 37);
}

TEST(BasicTriadsCoverageCleanup, GatesLeaveTheVoicesAlone) {
    // Gate 0 is another style, 1 an empty record list, 2 an empty melody, and 3 a count of 2
    // although three voices are passed.
    for (int gate = 0; gate < 4; ++gate) {
        Fixture f({72, 74});
        if (gate == 0) {
            f.style = "gospel-voicings";
            set_style(f.context, f.style);
        }
        if (gate == 1) f.context.records = std::vector<SlotRecord>{};
        const std::vector<Voice> before = f.voices({79, 65, 52});
        // Cleared only after the voices are built, since their length comes from the melody;
        // cleared earlier, they would be empty and the size check would compare 0 with 0.
        if (gate == 2) f.melody.clear();
        std::vector<Voice> voices = before;
        output_adapter_basic_triads_3v_coverage_cleanup(voices, gate == 3 ? 2 : 3, f.context);
        for (std::size_t v = 0; v < 3; ++v) EXPECT_EQ(voices[v].notes.size(), before[v].notes.size()) << gate;
    }
}

}  // namespace

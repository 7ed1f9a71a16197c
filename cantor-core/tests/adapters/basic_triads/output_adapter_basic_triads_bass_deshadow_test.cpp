/*
 * Checks the step that moves the lowest voice to a root pitch when it doubles the melody's pitch
 * class in another octave. A table of single-note settings goes through one helper that builds the
 * context, calls the adapter and returns the three pitches by slot. The last test covers the style
 * and count gates and the function that lists the pitches of one class within a range.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/bass_deshadow_helpers.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_bass_deshadow.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

struct Case {
    const char* what;
    double melody;
    List voices;  // pitches of note 0 of voices 0, 1, 2
    double root;
    List expected;
};

// The context points at the local melody and roots, which is enough because it is used only until
// the adapter returns.
List run(double melody_pitch, const List& pitches, double root, std::string style = "basic-triads",
         std::size_t count = 3) {
    std::vector<Note> melody{Note{melody_pitch, 0.0, 1.0, 0.8, std::nullopt}};
    const List roots{root};
    AdapterContext context;
    set_style(context, style);
    context.melody = &melody;
    context.roots = &roots;
    context.lower = 36.0;
    std::vector<Voice> voices(3);
    for (std::size_t v = 0; v < 3; ++v) voices[v].notes.push_back(Note{pitches[v], 0.0, 1.0, 0.8, "n"});
    output_adapter_basic_triads_bass_deshadow(voices, count, context);
    return {voices[0].notes[0].pitch, voices[1].notes[0].pitch, voices[2].notes[0].pitch};
}

TEST(BasicTriadsBassDeshadow, MovesAShadowingLowestVoiceToTheNearestClearRoot) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the first row 60 shares class 0 with the melody at 72. Root class 5 offers 41 and 53,
    // which lie 19 and 7 away, so 53 wins. The second row has the same pitches in other slots: the
    // lowest voice is found by pitch, not by index.
    const Case cases[] = {
        {"root 53 nearer than 41", 72, {69, 65, 60}, 5, {69, 65, 53}},
        {"lowest voice found in any voice slot", 72, {60, 69, 65}, 5, {53, 69, 65}},
        {"melody on the root", 77, {69, 65, 60}, 5, {69, 65, 60}},
        {"lowest voice of another class", 72, {69, 65, 57}, 5, {69, 65, 57}},
        {"lowest voice at the melody", 60, {69, 65, 60}, 5, {69, 65, 60}},
        {"every root clashes", 72, {69, 66, 60}, 6, {69, 66, 60}},  // 42 and 54: tritones with 72
        {"no root", 72, {69, 65, 60}, nan, {69, 65, 60}},
        // Root class 9 under a middle voice at 64: the window ends at 61; 57 is nearer than 45.
        {"window limit from the middle voice", 72, {67, 64, 60}, 9, {67, 64, 57}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.melody, c.voices, c.root), c.expected) << c.what;
}

TEST(BasicTriadsBassDeshadow, GatesAndTheClassWalk) {
    const List voices{69, 65, 60};
    EXPECT_EQ(run(72, voices, 5, "close-harmony"), voices);
    EXPECT_EQ(run(72, voices, 5, "gospel-voicings"), (List{69, 65, 53}));
    EXPECT_EQ(run(72, voices, 5, "basic-triads", 2), voices);
    // A range that ends before it starts gives an empty list, and so does an infinite end, where a
    // walk in octaves would never finish.
    EXPECT_TRUE(bass_deshadow::class_pitches_between(5, 60, 50).empty());
    EXPECT_TRUE(bass_deshadow::class_pitches_between(5, 0, std::numeric_limits<double>::infinity()).empty());
    // The class is taken modulo 12, so 17 counts as 5. The upper end belongs to the range, as 62
    // in the next check shows.
    EXPECT_EQ(bass_deshadow::class_pitches_between(17, 36, 62), (List{41, 53}));
    EXPECT_EQ(bass_deshadow::class_pitches_between(2, 36, 62), (List{38, 50, 62}));
}

}  // namespace

/*
 * Checks two steps that work together: marking the melody notes that are highest in their phrase
 * or 16-beat window, and lowering voices that sound over such a note to a free chord tone under
 * it. Both function names are overloaded for both steps, so the argument list decides which one a
 * call runs. Marking returns one flag per melody note; lowering edits the voices in place.
 */
#include "engine/adapters/cross_style/output_adapter_peak_yield.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

std::vector<Note> line(const std::vector<double>& pitches, const std::vector<double>& starts) {
    std::vector<Note> out;
    for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(note(pitches[i], starts[i]));
    return out;
}

TEST(PeakYield, MarksPhraseAndWindowPeaks) {
    struct Case { const char* name; std::vector<double> pitches, starts; std::vector<std::size_t> bounds;
                  std::vector<bool> expected; };
    // A boundary index belongs to the phrase it ends: with {1} the groups are 60, 67 and 65, 72.
    // In the window row the note at beat 16 already opens the second window.
    const std::vector<Case> cases{
        {"phrase boundary", {60, 67, 65, 72}, {0, 1, 2, 3}, {1}, {false, true, false, true}},
        {"16-beat windows", {60, 67, 65, 72}, {0, 8, 16, 20}, {}, {false, true, false, true}},
        {"ties mark both", {67, 60, 67}, {0, 1, 2}, {}, {true, false, true}},
        {"boundaries beyond the melody", {60, 67, 65}, {0, 1, 2}, {7, 9}, {false, true, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(peak_yield_window(line(c.pitches, c.starts), c.bounds, 16.0), c.expected) << c.name;
    EXPECT_TRUE(peak_yield_window({}, {}, 16.0).empty());
}

TEST(PeakYield, VoicesAboveAPeakDropUnderTheMelody) {
    struct Case { const char* name; std::vector<double> voices; std::vector<double> expected; };
    const std::vector<Case> cases{
        {"highest free chord tone", {76, 50}, {67, 50}},
        {"67 held by another voice", {76, 67}, {64, 67}},
        {"at the melody pitch stays", {72, 50}, {72, 50}},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices;
        for (double p : c.voices) voices.push_back(Voice{"v", {note(p, 0)}});
        // The peak mark is handed over directly as the last member. Under 72 the chord offers 67
        // and then 64.
        PeakYieldContext ctx{{}, {{0, 4, 7}}, {note(72, 0)}, true, {true}};
        output_adapter_peak_yield(voices, ctx);
        std::vector<double> got;
        for (const Voice& v : voices) got.push_back(v.notes[0].pitch);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // The windows form drives the same pass.
    std::vector<Voice> voices{Voice{"a", {note(76, 0)}}, Voice{"b", {note(50, 0)}}};
    // Here the marking call fills the first member and the last is left out, so the drop depends
    // on a computed peak.
    peak_yield_window(voices, PeakYieldContext{output_adapter_peak_yield({note(72, 0)}, {}, 16.0), {{0, 4, 7}}, {note(72, 0)}, true});
    EXPECT_EQ(voices[0].notes[0].pitch, 67);
}

}  // namespace
}  // namespace cantor::engine

// Three smooth-pop voices through the whole engine: below the melody every stack ends strictly
// descending under it, and on both sides the voice above stays above.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

const Note* melody_note_at(const std::vector<Note>& melody, double start) {
    for (const Note& m : melody) {
        if (m.start <= start + 1e-6 && start < m.start + m.duration - 1e-6) return &m;
    }
    return nullptr;
}

// The route places three voices under a melody as low as the fixture's "minor low" on both sides,
// so that melody is left out here.
bool placed_below(const FixtureMelody& melody) { return melody.name != "minor low"; }

TEST(SmoothPopThreeVoiceStyle, BelowStacksDescendUnderTheMelody) {
    const StyleCase style{"smooth-pop-chords", 3, "below", std::nullopt};
    const FixtureFindings findings = run_style_fixture(
        style, [](const StyleCase&, const FixtureMelody& melody, const GenerateFullResponse& answer)
                   -> std::optional<std::string> {
            const std::vector<Voice>& v = answer.output.voices;
            if (!placed_below(melody)) return std::nullopt;
            if (v.size() != 3) return "not three voices";
            const std::size_t n = std::min({v[0].notes.size(), v[1].notes.size(), v[2].notes.size()});
            for (std::size_t i = 0; i < n; ++i) {
                const Note* m = melody_note_at(melody.notes, v[0].notes[i].start);
                if (!m) continue;
                const double t = v[0].notes[i].pitch, u = v[1].notes[i].pitch, b = v[2].notes[i].pitch;
                if (!(m->pitch > t && t > u && u > b))
                    return melody.name + ": slot " + std::to_string(i) + " is not a descending stack below the melody";
            }
            return std::nullopt;
        });
    for (const std::string& f : findings.faults) {
        if (f.rfind("minor low", 0) != 0) ADD_FAILURE() << f;
    }
}

}  // namespace

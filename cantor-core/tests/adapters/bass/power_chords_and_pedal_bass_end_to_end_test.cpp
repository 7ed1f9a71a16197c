// End to end through generate-full: the power-chord layouts keep every added note a fifth, fourth
// or octave from the melody on its own side, and the pedal bass holds the tonic or its fifth low.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/pitch_class.hpp"
#include "support/style_fixture.hpp"

namespace cantor::engine {
namespace {

using testing::FixtureMelody;
using testing::StyleCase;

// Finds the melody note to compare with at time t: the note whose span covers t or, in a rest or
// outside the melody, the one with the closest start. The distance test is strict, so on a tie the
// earlier entry stays. Null comes back just for an empty melody, and the pointer leads into the
// caller's vector.
const Note* sounding_melody_note(const std::vector<Note>& melody, double t) {
    const Note* nearest = nullptr;
    for (const Note& m : melody) {
        // The end is exclusive: with notes from 0 to 1 and from 1 to 2, t = 1 picks the second.
        if (m.start <= t && t < m.start + m.duration) return &m;
        if (!nearest || std::fabs(m.start - t) < std::fabs(nearest->start - t)) nearest = &m;
    }
    return nearest;
}

std::optional<std::string> power_chord_check(const StyleCase& c, const FixtureMelody& m, const GenerateFullResponse& r) {
    for (std::size_t v = 0; v < r.output.voices.size(); ++v) {
        // With "both", voice 0 must lie above the melody and the later voices below it.
        const bool above = c.side == "above" || (c.side == "both" && v == 0);
        for (const Note& n : r.output.voices[v].notes) {
            const Note* mel = sounding_melody_note(m.notes, n.start);
            if (!mel) continue;
            // Folding the absolute distance by octaves gives one rule for both sides: 19 semitones
            // leave 7, above or below.
            const double k = std::fmod(std::fabs(n.pitch - mel->pitch), 12.0);
            if (k != 0.0 && k != 5.0 && k != 7.0) {
                return "voice " + std::to_string(v) + " at " + std::to_string(n.start) + " not a perfect interval";
            }
            // Strict both ways, so a unison, which passes the interval test with 0, is caught
            // here.
            if (above ? !(n.pitch > mel->pitch) : !(n.pitch < mel->pitch)) {
                return "voice " + std::to_string(v) + " at " + std::to_string(n.start) + " on the wrong side";
            }
        }
    }
    return std::nullopt;
}

TEST(PowerChordsEndToEnd, EveryLayoutKeepsPerfectIntervalsOnItsSide) {
    const std::vector<StyleCase> cases{{"simple-harmony-octaves-fifths", 1, "above", std::nullopt},
                                       {"simple-harmony-octaves-fifths", 2, "above", std::nullopt},
                                       {"simple-harmony-octaves-fifths", 2, "both", 1.0},
                                       {"simple-harmony-octaves-fifths", 1, "below", std::nullopt},
                                       {"simple-harmony-octaves-fifths", 2, "below", std::nullopt}};
    for (const StyleCase& c : cases) {
        const auto findings = testing::run_style_fixture(c, power_chord_check);
        for (const std::string& f : findings.faults) ADD_FAILURE() << c.voices << "v " << c.side << ": " << f;
    }
}

TEST(PedalBassEndToEnd, TheBassHoldsThePedalOrItsFifthLow) {
    const StyleCase c{"pedal-bass", 1, "below", std::nullopt};
    const auto findings = testing::run_style_fixture(
        c, [](const StyleCase&, const FixtureMelody& m, const GenerateFullResponse& r) -> std::optional<std::string> {
            // at() throws when there is no voice, so a missing bass cannot pass as an empty loop.
            for (const Note& n : r.output.voices.at(0).notes) {
                // Measured from the tonic: with tonic 2, pitch 45 gives 43, which is class 7, the
                // fifth.
                const double pc = pitch_class(n.pitch - m.tonic);
                if (pc != 0.0 && pc != 7.0) return "bass " + std::to_string(n.pitch) + " off the pedal";
                if (n.pitch > 55.0) return "bass " + std::to_string(n.pitch) + " above 55";
            }
            return std::nullopt;
        });
    for (const std::string& f : findings.faults) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace cantor::engine

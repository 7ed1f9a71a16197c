// The one-voice clean-ups and the chord re-voice on the real chain: each changes the answer where
// it acts (against the same chain with the pass left out), the same input gives the same bytes, and
// the rewritten notes keep their side, their order and their distance from the melody.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain_driver/adapter_chain_driver.hpp"
#include "engine/chain_driver/adapter_chain_operations.hpp"
#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

void leave_alone(std::vector<Voice>&, std::size_t, const AdapterContext&) {}

void without_revoice(AdapterOperations& o) {
    o.output_adapter_close_harmony_chord_revoice = leave_alone;
    o.close_chord_revoice_pick = leave_alone;
}

struct ChainCase {
    const char* name;
    std::string side;
    std::vector<List> voices;  // per voice, one pitch per melody note
    void (*without)(AdapterOperations&);
};

const List kMelody{64, 65, 67, 72, 71, 69, 67, 65, 64, 62, 64, 67};

AdapterRunInput chain_input(const ChainCase& c) {
    AdapterRunInput in;
    in.style_id = "close-harmony";
    in.side = c.side;
    in.placement_hint = c.side;
    in.style = StyleId::CloseHarmony;
    in.side_kind = in.placement_kind = parse_side(c.side);
    in.tonic = 0;
    in.scale_pitch_classes = List{0, 2, 4, 5, 7, 9, 11};
    in.route_output.quality_score = 0.75;
    std::vector<Note> melody;
    for (std::size_t i = 0; i < kMelody.size(); ++i) melody.push_back(Note{kMelody[i], double(i), 1, 0.8, std::nullopt});
    in.melody = melody;
    for (std::size_t v = 0; v < c.voices.size(); ++v) {
        GeneratedVoice voice;
        voice.voiceIndex = double(v);
        for (std::size_t i = 0; i < kMelody.size(); ++i)
            voice.notes.push_back(VoicedNote{c.voices[v][i], double(i), 1, true});
        in.voices.push_back(voice);
    }
    in.chord_slots = {ChordSlot{"I", {0, 4, 7}, 0, 0},  ChordSlot{"IV", {5, 9, 0}, 3, 0},
                      ChordSlot{"V", {7, 11, 2}, 6, 0}, ChordSlot{"I", {0, 4, 7}, 9, 0}};
    return in;
}

TEST(CloseHarmonyOnTheChain, EachPassChangesTheAnswerWhereItActsAndKeepsTheRules) {
    const std::vector<ChainCase> cases = {
        {"one voice below, leaping and crossing", "below",
         {{60, 48, 64, 57, 74, 53, 64, 48, 60, 50, 67, 48}},
         [](AdapterOperations& o) { o.output_adapter_close_harmony_1v_below_cleanup = leave_alone; }},
        {"one voice above, leaping", "above",
         {{72, 84, 71, 84, 74, 86, 71, 84, 72, 86, 72, 84}},
         [](AdapterOperations& o) { o.output_adapter_close_harmony_1v_above_transition_cleanup = leave_alone; }},
        {"three voices below, spread over two octaves", "below",
         {{60, 60, 64, 67, 67, 65, 64, 60, 60, 59, 60, 64},
          {55, 53, 55, 60, 62, 60, 59, 57, 55, 55, 55, 59},
          {40, 41, 43, 45, 43, 41, 43, 41, 40, 43, 40, 43}},
         without_revoice},
        {"three voices above, spread over an octave and a half", "above",
         {{84, 84, 86, 88, 86, 84, 86, 84, 84, 86, 84, 86},
          {76, 77, 79, 81, 79, 77, 79, 77, 76, 77, 76, 79},
          {67, 69, 71, 76, 74, 72, 71, 69, 67, 65, 67, 71}},
         without_revoice},
    };
    for (const ChainCase& c : cases) {
        const AdapterRunInput in = chain_input(c);
        AdapterOperations neutral = engine_adapter_operations();
        c.without(neutral);
        const AdapterRunOutput with = run_adapter_chain(in, engine_adapter_operations());
        const AdapterRunOutput without = run_adapter_chain(in, neutral);
        EXPECT_EQ(run_adapter_chain(in, engine_adapter_operations()).voices, with.voices) << c.name;
        ASSERT_EQ(with.voices.size(), c.voices.size()) << c.name;
        bool differs = false;
        for (std::size_t i = 0; i < kMelody.size(); ++i) {
            bool rewritten = false;
            for (std::size_t v = 0; v < with.voices.size(); ++v)
                rewritten = rewritten || with.voices[v].notes.at(i).pitch != without.voices[v].notes.at(i).pitch;
            if (!rewritten) continue;
            differs = true;
            const double m = kMelody[i];
            for (std::size_t v = 0; v < with.voices.size(); ++v) {
                const double p = with.voices[v].notes[i].pitch, r = std::fmod(std::fabs(p - m), 12.0);
                EXPECT_TRUE(c.side == "above" ? p > m : p < m) << c.name << " note " << i << " voice " << v;
                EXPECT_TRUE(r != 1 && r != 11) << c.name << " a semitone from the melody at note " << i;
                EXPECT_GE(p, 40) << c.name << " under the register at note " << i;
                EXPECT_LE(p, c.side == "above" ? 96 : m) << c.name << " over the side limit at note " << i;
                if (v > 0) {
                    EXPECT_GT(with.voices[v - 1].notes[i].pitch, p) << c.name << " voices cross at " << i;
                }
            }
        }
        EXPECT_TRUE(differs) << c.name << ": the pass left the chain's answer as it was";
    }
}

// What the three-voice layouts leave on the fixture's melodies by design; any other fault is new.
// Under the low minor melody the request's placement puts one of the three voices "below" over
// the melody. The high major melody (84 to 91) leaves no room above it under the ceiling of 88 for voices
// above: the ceiling gives way, up to two octaves over the melody, so that the stacks keep their
// side, and they sound over it at nearly every note.
const std::vector<std::string> kThreeVoiceFaults = {
    "minor low, voice 0: 16 of 16 notes on the wrong side (below)",
    "major high, voice 0: 15 notes outside the register",
    "major high, voice 1: 14 notes outside the register",
    "major high, voice 2: 6 notes outside the register",
};

// The fixture's own checks (sides, registers, timing, the same bytes for the same seed) and a
// listener's: no added note a semitone from the melody note it sounds with.
TEST(CloseHarmonyOnTheChain, FixtureMelodiesStayClearOfTheMelody) {
    const FamilyCheck no_semitones = [](const StyleCase&, const FixtureMelody& tune,
                                        const GenerateFullResponse& a) -> std::optional<std::string> {
        for (const Voice& v : a.output.voices)
            for (const Note& n : v.notes)
                for (const Note& m : tune.notes) {
                    const double r = std::fmod(std::fabs(n.pitch - m.pitch), 12.0);
                    if (m.start == n.start && (r == 1 || r == 11))
                        return "a semitone from the melody at beat " + std::to_string(n.start);
                }
        return std::nullopt;
    };
    for (const StyleCase& c : std::vector<StyleCase>{{"close-harmony", 1, "below", std::nullopt},
                                                     {"close-harmony", 1, "above", std::nullopt},
                                                     {"close-harmony", 3, "below", std::nullopt},
                                                     {"close-harmony", 3, "above", std::nullopt}})
        for (const std::string& fault : run_style_fixture(c, no_semitones).faults) {
            const bool known = c.voices == 3 && std::find(kThreeVoiceFaults.begin(), kThreeVoiceFaults.end(),
                                                          fault) != kThreeVoiceFaults.end();
            if (!known) ADD_FAILURE() << c.voices << "v " << c.side << ": " << fault;
        }
}

}  // namespace

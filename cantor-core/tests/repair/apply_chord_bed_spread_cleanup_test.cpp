/*
 * Checks the cleanup that shifts chord voices by octaves to make a chord bed tighter or wider. The
 * spread setting selects a compact or open mode, or neither, and the style decides whether
 * anything happens at all. The tests run the cleanup through small inputs and compare the
 * resulting pitches, then check its building blocks directly: combining candidates, dropping
 * unplayable ones, scoring, and assigning sides.
 */
#include "engine/repair/apply_chord_bed_spread_cleanup.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

GeneratedVoice gline(std::vector<double> pitches, double index) {
    GeneratedVoice l;
    l.voiceIndex = index;
    // The cast is needed because std::size_t to double is a narrowing conversion, which brace
    // initialisation rejects.
    for (std::size_t i = 0; i < pitches.size(); ++i) l.notes.push_back(VoicedNote{pitches[i], double(i), 1, true});
    return l;
}

OracleInput input_with(const char* preset, std::optional<double> spread, std::vector<double> melody,
                       const char* placement) {
    OracleInput in;
    in.preset = preset;
    in.melodyPitches = std::move(melody);
    in.placement = std::string(placement);
    identify_style(in);
    // Without a spread the whole shaping block stays unset, so that case also covers an input with
    // no block at all.
    if (spread) {
        in.advancedShaping = ResolvedAdvancedShapingIntent{};
        in.advancedShaping->shared.spread = spread;
    }
    return in;
}

// Takes the lines by value because the cleanup edits them in place; the case table stays
// unchanged. Callers that want to see the chord slots pass their own list, otherwise an empty
// local one is used.
std::vector<std::vector<double>> run(std::vector<GeneratedVoice> lines, const OracleInput& in,
                                     std::vector<ChordPitchSlot>* slots = nullptr) {
    std::vector<ChordPitchSlot> local;
    apply_chord_bed_spread_cleanup(lines, slots ? *slots : local, in);
    std::vector<std::vector<double>> out;
    for (const auto& l : lines) {
        std::vector<double> ps;
        for (const auto& n : l.notes) ps.push_back(n.pitch);
        out.push_back(ps);
    }
    return out;
}

TEST(ChordBedSpread, ModesAndGates) {
    using P = std::vector<std::vector<double>>;
    struct Case {
        const char* name;
        const char* preset;
        std::optional<double> spread;
        std::vector<double> melody;
        const char* placement;
        std::vector<GeneratedVoice> lines;
        P out;
    };
    // In the compact case 45 rises an octave to 57. In the 0.9 case 65 and 64 are a semitone
    // apart, so 65 moves to 77. When one line is shorter, only the positions where both lines have
    // a note are changed.
    const std::vector<Case> cases = {
        {"compact pulls the lower voice up", "basic-triads", 0.35, {72}, "below", {gline({64}, 0), gline({45}, 1)},
         {{64}, {57}}},
        {"open keeps the unchanged voicing when it scores highest", "smooth-pop-chords", 0.65, {60}, "above",
         {gline({67}, 0), gline({64}, 1)}, {{67}, {64}}},
        {"open: the only playable voicing", "basic-triads", 0.9, {60}, "above", {gline({65}, 0), gline({64}, 1)},
         {{77}, {64}}},
        {"normal spread does nothing", "basic-triads", 0.5, {72}, "below", {gline({64}, 0), gline({45}, 1)},
         {{64}, {45}}},
        {"absent spread does nothing", "basic-triads", {}, {72}, "below", {gline({64}, 0), gline({45}, 1)},
         {{64}, {45}}},
        {"other style does nothing", "close-harmony", 0.1, {72}, "below", {gline({64}, 0), gline({45}, 1)},
         {{64}, {45}}},
        {"a shorter line ends the effect", "basic-triads", 0.1, {72, 72}, "below",
         {gline({64, 64}, 0), gline({45}, 1)}, {{64, 64}, {57}}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.lines, input_with(c.preset, c.spread, c.melody, c.placement)), c.out) << c.name;
}

TEST(ChordBedSpread, ScoresAndPlayability) {
    // The first two scores belong to the compact case above: the voicing before the cleanup gives
    // 350, the chosen one 242.
    EXPECT_EQ(voicing_score({64, 45}, {64, 45}, 72, "compact"), 350);
    EXPECT_EQ(voicing_score({64, 57}, {64, 45}, 72, "compact"), 242);
    EXPECT_EQ(voicing_score({79, 76}, {67, 64}, 60, "open"), -338);
    // The last voice varies fastest, and the test fixes that order.
    EXPECT_EQ(voicing_product({{1, 2}, {3, 4}}), (std::vector<std::vector<double>>{{1, 3}, {1, 4}, {2, 3}, {2, 4}}));
    // Span 30 is too wide on one side and fine across both sides.
    EXPECT_TRUE(keep_playable_voicings({{80, 50}}, {Side::Below, Side::Below}).empty());
    EXPECT_EQ(keep_playable_voicings({{80, 50}}, {Side::Above, Side::Below}).size(), 1u);
    EXPECT_TRUE(keep_playable_voicings({{60, 59}}, {Side::Below, Side::Below}).empty());
    EXPECT_EQ(voice_sides({gline({}, 0), gline({}, 1)}, Side::Both, {}), (std::vector<Side>{Side::Above, Side::Below}));
    EXPECT_EQ(voice_sides({gline({}, 0)}, Side::None, {}), std::vector<Side>{Side::Below});
}

TEST(ChordBedSpread, ChordSlotReceivesTheChosenPitches) {
    std::vector<ChordPitchSlot> slots{ChordPitchSlot{"I", {60, 64, 67}, 0}};
    run({gline({67}, 0), gline({64}, 1)}, input_with("smooth-pop-chords", 0.7, {60}, "above"), &slots);
    // The slot's three chord tones are replaced, not merged, by the voices' pitches in voice
    // order. This happens even though 67 and 64 are what the lines already held.
    EXPECT_EQ(slots[0].pitches, (std::vector<double>{67, 64}));
}

}  // namespace
}  // namespace cantor::engine

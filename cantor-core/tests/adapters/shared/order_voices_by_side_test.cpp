/*
 * Checks how voices are put in order around the melody. With side above and a melody, whole voices
 * are sorted by distance and renamed; with side both, or with no melody note, only neighbouring
 * pairs are compared, and their notes change places while the ids stay. run builds the context for
 * a call, and first_pitches and labels reduce the result to lists, so pitches and ids can be
 * checked apart.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/order_voices_by_side.hpp"
#include "support/adapter_context.hpp"
#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

std::vector<double> first_pitches(const std::vector<Voice>& voices) {
    std::vector<double> out;
    // A voice without notes shows as -1, which keeps its place in the list visible.
    for (const Voice& v : voices) out.push_back(v.notes.empty() ? -1 : v.notes[0].pitch);
    return out;
}

std::vector<std::string> labels(const std::vector<Voice>& voices) {
    std::vector<std::string> out;
    for (const Voice& v : voices) out.push_back(v.id);
    return out;
}

std::vector<Voice> run(std::vector<Voice> voices, const std::vector<Note>* melody, std::optional<std::string> side,
                       std::optional<double> above = std::nullopt) {
    AdapterContext ctx;
    ctx.melody = melody;
    if (side) cantor::engine::testing::set_side(ctx, *side);
    ctx.above_voice_count = above;
    return order_voices_by_side(std::move(voices), ctx);
}

TEST(OrderVoicesBySide, SortsByMeanDistanceFromTheFirstMelodyPitchAndRenames) {
    const std::vector<Note> melody{note(60, 0), note(80, 1)};
    // Distances are taken from 60, the first melody pitch, and the 80 is ignored: 67 is 7 away, 63
    // is 3, 72 is 12, and the empty voice is infinitely far.
    auto voices = voices_at({{67, 67}, {63, 63}, {72, 72}, {}});
    for (std::size_t i = 0; i < voices.size(); ++i) voices[i].id = "x" + std::to_string(i);
    const auto out = run(voices, &melody, "above");
    EXPECT_EQ(first_pitches(out), (std::vector<double>{63, 67, 72, -1})) << "a voice without notes sorts last";
    EXPECT_EQ(labels(out), (std::vector<std::string>{"harmony-1", "harmony-2", "harmony-3", "harmony-4"}));
    EXPECT_EQ(melody_distance_key(Voice{"v", {}}, 60), std::numeric_limits<double>::infinity());
}

TEST(OrderVoicesBySide, WithoutAMelodyNoteOrForSideBothOnlyThePairPassesRun) {
    const std::vector<Note> empty;
    const std::vector<Note> melody{note(60, 0)};
    auto voices = voices_at({{72}, {62}});
    voices[0].id = "a";
    voices[1].id = "b";
    struct Case {
        std::string name;
        const std::vector<Note>* melody;
        std::string side;
        std::vector<double> pitches;
    };
    // The ids stay a, b even where the pitches swap, so it is the notes that move between the
    // voices. With side both and no count, voice 0 is above and voice 1 below, which leaves no
    // pair to compare.
    for (const Case& c : {Case{"no melody", nullptr, "above", {62, 72}}, Case{"empty melody", &empty, "above", {62, 72}},
                          Case{"side both", &melody, "both", {72, 62}}}) {
        const auto out = run(voices, c.melody, c.side);
        EXPECT_EQ(labels(out), (std::vector<std::string>{"a", "b"})) << c.name;
        EXPECT_EQ(first_pitches(out), c.pitches) << c.name;
    }
}

TEST(OrderVoicesBySide, SideBothSplitsThePairsAtTheAboveCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        std::optional<double> above;
        std::vector<double> pitches, expected;
    };
    // Pairs above the melody want the lower pitch first, pairs below it the higher. It is one pass
    // from left to right, not a full sort: with a count of 0, 60, 61, 62 becomes 61, 60, 62 and
    // then 61, 62, 60. With 2.5 of four, the pair (1, 2) straddles the split and is left alone.
    const std::vector<Case> cases = {
        {"no count: only the below pair (1, 2)", std::nullopt, {60, 61, 62}, {60, 62, 61}},
        {"2.5 of four: (0, 1) above, (2, 3) below", 2.5, {60, 61, 62, 63}, {60, 61, 63, 62}},
        {"5 of three: every pair above", 5.0, {62, 61, 60}, {61, 60, 62}},
        {"0: every pair below", 0.0, {60, 61, 62}, {61, 62, 60}},
        {"negative: every pair below", -1.0, {60, 61, 62}, {61, 62, 60}},
        {"NaN: every pair below", nan, {60, 61, 62}, {61, 62, 60}},
    };
    const std::vector<Note> melody{note(70, 0)};
    for (const Case& c : cases) {
        std::vector<std::vector<double>> lines;
        for (double p : c.pitches) lines.push_back({p});
        EXPECT_EQ(first_pitches(run(voices_at(lines), &melody, "both", c.above)), c.expected) << c.name;
    }
}

TEST(OrderVoicesBySide, OneVoiceOrAnotherSideTextStaysAsItIs) {
    const std::vector<Note> melody{note(60, 0)};
    auto one = voices_at({{72}});
    one[0].id = "mine";
    EXPECT_EQ(run(one, &melody, "above")[0].id, "mine");
    // The side text is case-sensitive: "above" without a melody would swap this pair, "Above" does
    // not.
    EXPECT_EQ(first_pitches(run(voices_at({{72}, {62}}), nullptr, "Above")), (std::vector<double>{72, 62}));
    EXPECT_EQ(first_pitches(run(voices_at({{72}, {62}}), nullptr, std::nullopt)), (std::vector<double>{72, 62}));
}

}  // namespace

/*
 * Checks the clean-up that moves notes clashing with the melody or with another voice, first
 * through the whole pass and then through its cost function alone. A Call describes one situation;
 * run turns it into voices, bounds and a context, applies the pass and returns the resulting
 * pitches. The repair cases show which notes move, the gate cases which calls stay as they are.
 * The last two tests price single candidate pitches, first term by term, then with an early
 * cut-off held against the full price.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/output_adapter_vertical_clash_cleanup.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

struct Call {
    std::string style = "smooth-pop-chords";
    std::string side = "below";
    std::optional<double> above;
    double melody = 72;
    double above_ceiling = 96;
    bool with_melody = true;
};

// Each inner list becomes one voice and needs at least one pitch, because the result reads note 0
// of every voice and `at(0)` throws on an empty one. The voice count in the bounds follows the
// number of lists, so adding a list can also change which size rules apply.
std::vector<double> run(const Call& c, const std::vector<std::vector<double>>& lines) {
    auto voices = voices_at(lines);
    const std::vector<Note> melody{note(c.melody, 0)};
    AdapterBounds bounds;
    bounds.side = parse_side(c.side);
    bounds.above_voice_count = c.above;
    bounds.voice_count = static_cast<double>(lines.size());
    bounds.below_ceiling = 84;
    bounds.above_ceiling = c.above_ceiling;
    AdapterContext ctx;
    ctx.tonic = 0;
    // The context holds plain pointers to the local bounds and melody, so both must outlive the
    // call to the pass.
    ctx.bounds = &bounds;
    cantor::engine::testing::set_style(ctx, c.style);
    cantor::engine::testing::set_side(ctx, c.side);
    ctx.melody = c.with_melody ? &melody : nullptr;
    ctx.labels = std::vector<SlotLabel>{};
    ctx.pivot = -1;
    ctx.lower = 28;
    ctx.params = VerticalClashCleanupParams{.common_floor = 40};
    output_adapter_vertical_clash_cleanup(voices, voices.size(), ctx);
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes.at(0).pitch);
    return out;
}

TEST(VerticalClashCleanup, RepairsFaultyNotesByCostAndMargin) {
    Call below;
    // With the melody at 41, a note at 40 is a semitone under it and already on the floor of 40.
    // Going down, 39 is under the floor; going up, 41 is the melody itself.
    Call low = below;
    low.melody = 41;
    Call counter;
    counter.style = "counterpoint";
    counter.side = "above";
    counter.above_ceiling = 84;
    Call gospel = counter;
    gospel.style = "gospel-voicings";
    Call pop_pair;
    pop_pair.side = "above";
    pop_pair.melody = 90;
    pop_pair.above_ceiling = 84;
    struct Case {
        std::string name;
        Call call;
        std::vector<std::vector<double>> voices;
        std::vector<double> expected;
    };
    // Voice order depends on the side: below the melody the first list is the upper voice, above
    // it the first list is the lower one. In the counterpoint case 70 lies under the melody of 72
    // and goes to 74, since 73 would be a semitone over the melody.
    const std::vector<Case> cases = {
        {"a semitone under the melody takes the next step down", below, {{71}}, {70}},
        {"a unison below moves the upper voice off it and out of the crossing", below, {{60}, {60}}, {62, 60}},
        {"every other pitch forbidden: the note stays", low, {{40}}, {40}},
        {"an upper voice under the melody moves up without a margin", counter, {{70}, {79}}, {74, 79}},
        {"extended mode leaves a melody under 79 alone", gospel, {{70}, {79}}, {70, 79}},
        {"two-voice smooth-pop above a melody of 90 reaches 112", pop_pair, {{95}, {99}}, {95, 99}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.call, c.voices), c.expected) << c.name;
}

// A voice at 71 under a melody of 72 is the fault that the first repair case moves to 70. An
// unchanged 71 here therefore shows that a gate stopped the pass, not that there was nothing to
// repair.
TEST(VerticalClashCleanup, GatesLeaveTheVoicesUntouched) {
    Call no_melody;
    no_melody.with_melody = false;
    Call other_side;
    other_side.side = "under";
    Call close_three;
    close_three.style = "close-harmony";
    Call quartal_two;
    quartal_two.style = "quartal-voicings";
    EXPECT_EQ(run(no_melody, {{71}}), (std::vector<double>{71}));
    EXPECT_EQ(run(other_side, {{71}}), (std::vector<double>{71}));
    EXPECT_EQ(run(close_three, {{71}, {60}, {50}}), (std::vector<double>{71, 60, 50})) << "close-harmony below: 2 only";
    EXPECT_EQ(run(quartal_two, {{71}, {60}}), (std::vector<double>{71, 60})) << "quartal below: 3 or more";
}

TEST(VerticalClashCleanup, CandidateCostTerms) {
    const std::string style = "smooth-pop-chords", side = "below";
    AdapterBounds bounds;
    bounds.side = parse_side(side);
    bounds.voice_count = 2;
    bounds.below_ceiling = 84;
    AdapterContext ctx;
    ctx.bounds = &bounds;
    cantor::engine::testing::set_style(ctx, style);
    cantor::engine::testing::set_side(ctx, side);
    ctx.pivot = -1;
    ctx.params = VerticalClashCleanupParams{.common_floor = 40};
    const auto voices = voices_at({{60}, {54}});
    const VerticalClashModes modes;
    const std::optional<std::vector<double>> triad = std::vector<double>{0, 4, 7};
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(vertical_clash_candidate_cost(ctx, modes, voices, 0, 0, 72, 60, 72, triad), inf) << "at the melody";
    EXPECT_EQ(vertical_clash_candidate_cost(ctx, modes, voices, 0, 0, 39, 60, 72, triad), inf) << "under the floor";
    // The first two terms of each sum are the distance from the current 60 and the chord term: -3
    // for a class in the triad, 4 for one outside it. So 61 starts from 1 + 4 and 55, of class 7,
    // from 5 - 3, before the charges for clashes.
    EXPECT_EQ(vertical_clash_candidate_cost(ctx, modes, voices, 0, 0, 60, 60, 72, triad), -3) << "a chord tone";
    EXPECT_EQ(vertical_clash_candidate_cost(ctx, modes, voices, 0, 0, 61, 60, 72, triad), 1 + 4 + 600)
        << "a non-chord tone a major seventh under the melody";
    EXPECT_EQ(vertical_clash_candidate_cost(ctx, modes, voices, 0, 0, 55, 60, 72, triad), 5 - 3 + 360 + 220)
        << "a semitone over a low voice";
    EXPECT_EQ(vertical_clash_candidate_cost(ctx, modes, voices, 0, 0, 54, 60, 72, triad), 6 + 4 + 350 + 300 + 220)
        << "a unison is a crossing too";
}

// A cost asked only whether it stays under `enough` is the whole cost below it and at least
// `enough` otherwise, for every style, side and spread of voices the clean-up prices.
TEST(VerticalClashCleanup, CostCutShortAgreesWithTheWholeCost) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Setting {
        std::string style;
        std::string side;
        VerticalClashModes modes;
    };
    const std::vector<Setting> settings = {
        {"smooth-pop-chords", "below", {}},
        {"smooth-pop-chords", "both", {}},
        {"smooth-pop-chords", "above", {.extended = false, .smooth_pop_pair = true}},
        {"close-harmony", "below", {}},
        {"quartal-voicings", "below", {}},
        {"gospel-voicings", "above", {.extended = true, .smooth_pop_pair = false}},
        {"quartal-voicings", "above", {.extended = true, .smooth_pop_pair = false}},
    };
    const std::vector<std::vector<std::vector<double>>> spreads = {
        {{60}, {55}, {52}, {48}, {43}, {40}},
        {{84}, {83}, {79}, {76}},
        {{56}, {55}, {53}},
    };
    // Infinity demands the exact cost whenever that is finite. The limit of -3 probes equality: a
    // chord tone on the current pitch with no other charge costs -3, which is not under -3, so the
    // second branch applies.
    const std::vector<double> enoughs = {-inf, -3, 0, 5, 100, 360, 365.5, 700, 1000, 1e6, inf};
    for (const Setting& setting : settings) {
        for (const auto& spread : spreads) {
            AdapterBounds bounds;
            bounds.side = parse_side(setting.side);
            bounds.voice_count = static_cast<double>(spread.size());
            bounds.above_voice_count = setting.side == "both" ? std::optional<double>(2) : std::nullopt;
            bounds.below_ceiling = 84;
            bounds.above_ceiling = 100;
            AdapterContext ctx;
            ctx.bounds = &bounds;
            cantor::engine::testing::set_style(ctx, setting.style);
            cantor::engine::testing::set_side(ctx, setting.side);
            ctx.pivot = -1;
            ctx.params = VerticalClashCleanupParams{.common_floor = 40};
            const auto voices = voices_at(spread);
            for (const std::optional<std::vector<double>>& triad :
                 {std::optional<std::vector<double>>{}, std::optional<std::vector<double>>{std::vector<double>{0, 4, 7}}}) {
                for (std::size_t j = 0; j < spread.size(); ++j) {
                    const double current = spread[j][0];
                    for (double x = current - 14; x <= current + 14; x += 1) {
                        for (double melody : {58.0, 72.0, 81.0}) {
                            const double whole =
                                vertical_clash_candidate_cost(ctx, setting.modes, voices, j, 0, x, current, melody, triad);
                            for (double enough : enoughs) {
                                const double cut = vertical_clash_candidate_cost(ctx, setting.modes, voices, j, 0, x,
                                                                                 current, melody, triad, enough);
                                // With 7 settings, 13 voices, 2 chord choices, 29 pitches, 3
                                // melodies and 11 limits this body runs 174,174 times, so one more
                                // value in an outer list adds thousands of checks.
                                const std::string where = setting.style + " " + setting.side + " voice " +
                                                          std::to_string(j) + " x " + std::to_string(x) +
                                                          " melody " + std::to_string(melody) + " enough " +
                                                          std::to_string(enough);
                                if (whole < enough) {
                                    EXPECT_EQ(cut, whole) << where;
                                } else {
                                    // The sum may stop at whichever term takes it past the limit,
                                    // so its exact value is left open; it just must not look
                                    // cheaper than the limit.
                                    EXPECT_GE(cut, enough) << where;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

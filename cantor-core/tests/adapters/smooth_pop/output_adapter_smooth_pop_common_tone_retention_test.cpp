#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_common_tone_retention.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;

struct RetentionFixture {
    std::string style = "smooth-pop-chords";
    std::vector<double> melody_pitches{76, 77};
    std::optional<OptionalPitchClassLists> chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7},
                                                                             std::vector<double>{5, 9, 0}};
    std::vector<double> roots{0, 5};

    std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& pitches) const {
        std::vector<Note> melody;
        for (std::size_t k = 0; k < melody_pitches.size(); ++k) {
            melody.push_back(Note{melody_pitches[k], double(k), 1.0, std::nullopt, std::nullopt});
        }
        const AdapterBounds bounds = build_adapter_bounds(std::nullopt, 77, 76, std::string("below"), style, 3);
        AdapterContext ctx;
        set_style(ctx, style);
        ctx.melody = &melody;
        ctx.bounds = &bounds;
        ctx.lower = bounds.bass_floor;
        if (chords) ctx.pitch_classes_by_position = &*chords;
        ctx.roots = &roots;
        std::vector<Voice> voices(pitches.size());
        for (std::size_t v = 0; v < pitches.size(); ++v) {
            for (double p : pitches[v]) voices[v].notes.push_back(Note{p, double(voices[v].notes.size()), 1.0, 0.7, "r"});
        }
        output_adapter_smooth_pop_common_tone_retention(voices, voices.size(), ctx);
        std::vector<std::vector<double>> out;
        for (const Voice& v : voices) {
            out.emplace_back();
            for (const Note& n : v.notes) out.back().push_back(n.pitch);
        }
        return out;
    }
};

TEST(SmoothPopCommonToneRetention, HoldsACommonToneIntoTheNextChord) {
    const RetentionFixture fixture;
    // C (72) is common to C and F: voice 0 holds it instead of moving to A, which voice 1 sounds;
    // voice 1's E is no tone of F, and the bass never moves.
    EXPECT_EQ(fixture.run({{72, 69}, {64, 57}, {48, 53}}),
              (std::vector<std::vector<double>>{{72, 72}, {64, 57}, {48, 53}}));
}

TEST(SmoothPopCommonToneRetention, RefusesHeldPitchesThatClashOrCrossTheMelody) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> pitches;
    };
    RetentionFixture fixture;
    const std::vector<Case> cases{
        {"held pitch on the melody", {{77, 69}, {64, 65}, {48, 53}}},
        {"the lowest voice", {{76, 74}, {72, 72}, {48, 41}}},
    };
    for (const Case& c : cases) EXPECT_EQ(fixture.run(c.pitches), c.pitches) << c.name;
    // With the melody on the third, the held C is refused only for its major seventh against C#.
    RetentionFixture on_third;
    on_third.melody_pitches = {76, 81};
    const std::vector<std::vector<double>> sharp{{72, 69}, {64, 61}, {48, 53}};
    EXPECT_EQ(on_third.run(sharp), sharp);
    EXPECT_EQ(on_third.run({{72, 69}, {64, 57}, {48, 53}}),
              (std::vector<std::vector<double>>{{72, 72}, {64, 57}, {48, 53}}));
    // The previous pitch a semitone under the melody (E under F) is not held.
    fixture.chords = OptionalPitchClassLists{std::vector<double>{0, 4, 7}, std::vector<double>{5, 9, 0, 4}};
    const std::vector<std::vector<double>> semitone{{76, 72}, {64, 65}, {48, 53}};
    EXPECT_EQ(fixture.run(semitone), semitone);
}

TEST(SmoothPopCommonToneRetention, GatesAndTheOnlyThird) {
    RetentionFixture other;
    other.style = "basic-triads";
    const std::vector<std::vector<double>> moving{{72, 69}, {64, 65}, {48, 53}};
    EXPECT_EQ(other.run(moving), moving);
    RetentionFixture none;
    none.chords.reset();
    EXPECT_EQ(none.run(moving), moving);
    const RetentionFixture two;
    EXPECT_EQ(two.run({{72, 69}, {48, 53}}), (std::vector<std::vector<double>>{{72, 69}, {48, 53}}));
    // Voice 0 holds the F chord's only third (A): it does not give it up for the held C.
    RetentionFixture third;
    third.melody_pitches = {76, 77};
    EXPECT_EQ(third.run({{72, 69}, {60, 60}, {48, 53}}),
              (std::vector<std::vector<double>>{{72, 69}, {60, 60}, {48, 53}}));
}

}  // namespace

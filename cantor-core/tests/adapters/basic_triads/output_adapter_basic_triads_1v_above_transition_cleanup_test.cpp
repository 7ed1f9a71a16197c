#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/chord_degree_clash_term.hpp"
#include "engine/adapters/basic_triads/one_voice_above_transition.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_above_transition_cleanup.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::one_voice_above_transition;
using List = std::vector<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();

TransitionRules rules_with_limit(double limit) {
    TransitionRules r;
    r.limit = limit;
    return r;
}

TEST(BasicTriadsOneVoiceAboveRules, LeapStepAndCeilings) {
    EXPECT_DOUBLE_EQ(voice_leap_cost(12), 0.85 * 12 + 1020 + 66);
    EXPECT_DOUBLE_EQ(voice_leap_cost(10), 0.85 * 10 + 170 + 20);
    EXPECT_DOUBLE_EQ(voice_leap_cost(24), 0.85 * 24 + 1700 + 78);
    EXPECT_DOUBLE_EQ(above_transition_step_cost(70, 70, 60, 62), 0.0);
    EXPECT_DOUBLE_EQ(above_transition_step_cost(70, 82, 60, 60), voice_leap_cost(12) + 1800 + 220 + 120);
    EXPECT_DOUBLE_EQ(above_transition_step_cost(70, 82, 60, 70), voice_leap_cost(12) + 1800 + 420);
    EXPECT_DOUBLE_EQ(above_transition_step_cost(62, 65, 64, 60), voice_leap_cost(3) + 380);  // changes side

    const TransitionRules r = rules_with_limit(88);
    EXPECT_EQ(above_search_ceiling(r), 110);
    const Tones c = List{0, 4, 7};
    struct Case {
        double r;
        Tones tones;
        double ceiling;
    };
    const double m = 60;
    for (const Case& k : std::vector<Case>{{m + 7, c, 88}, {m + 6, c, 110}, {m + 1, c, 110}, {m + 13, c, 88},
                                           {m + 4 - 1, c, 110}, {m + 3, std::nullopt, 88}, {m - 3, c, 110}}) {
        EXPECT_EQ(above_candidate_ceiling(r, k.r, m, k.tones, false), k.ceiling) << k.r;
    }
    EXPECT_EQ(above_candidate_ceiling(r, m + 7, m, c, true), 110);
}

TEST(BasicTriadsOneVoiceAboveRules, NoteCost) {
    const TransitionRules r = rules_with_limit(88);
    const Tones c = List{0, 4, 7};
    const auto clash = [&](double a, double ref, double m) { return stack_clash_cost_optional(0, 7, *c, a, ref, m); };
    // On the melody: forbidden unless the voice may cross; then 32 x 7 + 1200 and the chord terms.
    EXPECT_EQ(above_transition_note_cost(r, 60, 60, 60, c, false), kInf);
    EXPECT_DOUBLE_EQ(above_transition_note_cost(r, 60, 60, 60, c, true), 1424 - 18 + clash(60, 60, 60));
    // Crossing stops short of an octave under the melody.
    EXPECT_EQ(above_transition_note_cost(r, 48, 48, 60, std::nullopt, true), kInf);
    EXPECT_LT(above_transition_note_cost(r, 49, 49, 60, std::nullopt, true), kInf);
    // A semitone above: forbidden, or 7200 + 4600 + 3600 on top of the fit where the voice may cross.
    EXPECT_EQ(above_transition_note_cost(r, 61, 61, 60, std::nullopt, false), kInf);
    EXPECT_DOUBLE_EQ(above_transition_note_cost(r, 61, 61, 60, std::nullopt, true), 20 * 2 + 7200 + 4600 + 3600);
    // A chord tone a sixth above, on the reference.
    EXPECT_DOUBLE_EQ(above_transition_note_cost(r, 69, 69, 60, List{9, 0, 4}, false),
                     -18 + stack_clash_cost_optional(9, 4, {9, 0, 4}, 69, 69, 60));
    // Above the limit for voices above (reachable from a reference on the melody), and past the
    // floor or the scale; from a reference a fifth up the limit itself is the ceiling.
    EXPECT_DOUBLE_EQ(above_transition_note_cost(r, 91, 79, 79, std::nullopt, false),
                     0.95 * 12 + 20 * 3 + 640 + 140 + 8 + 4 * 3);
    EXPECT_EQ(above_transition_note_cost(r, 91, 86, 79, std::nullopt, false), kInf);
    EXPECT_EQ(above_transition_note_cost(r, 39, 39, 30, std::nullopt, false), kInf);
    TransitionRules scale = r;
    scale.scale_classes = List{0, 2, 4, 5, 7, 9, 11};
    EXPECT_EQ(above_transition_note_cost(scale, 66, 66, 60, std::nullopt, false), kInf);
}

TEST(BasicTriadsOneVoiceAboveRules, Candidates) {
    const TransitionRules r = rules_with_limit(88);
    const Tones c = List{0, 4, 7};
    {   // A fifth above: the limit caps the window; the present pitch fits best.
        const List got = above_transition_candidates(r, 79, 72, c, false, std::nullopt);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), 79);
        EXPECT_LE(got.size(), 24u);
        for (double x : got) {
            EXPECT_GT(x, 72);
            EXPECT_LE(x, 88);
            EXPECT_EQ(std::count(got.begin(), got.end(), x), 1);
        }
    }
    {   // Crossing allowed: the search ceiling stays and pitches less than an octave under pass.
        const List got = above_transition_candidates(r, 79, 72, c, true, std::nullopt);
        EXPECT_EQ(got.size(), 24u);
        EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](double x) { return x > 60 && x <= 110; }));
    }
    {   // Nothing in the scale: the fallback a major third above (or a sixth under) the melody.
        TransitionRules none = r;
        none.scale_classes = List{0.5};
        EXPECT_EQ(above_transition_candidates(none, 79, 72, c, false, std::nullopt), List{76});
        EXPECT_EQ(above_transition_candidates(none, 79, 72, c, true, std::nullopt), List{64});
    }
}

struct Fixture {
    std::vector<Note> melody;
    std::string style = "basic-triads";
    std::string side = "above";
    AdapterBounds bounds;
    AdapterContext context;

    explicit Fixture(const List& pitches) {
        for (std::size_t i = 0; i < pitches.size(); ++i)
            melody.push_back(Note{pitches[i], double(i), 1.0, 0.8, std::nullopt});
        bounds.above_ceiling = 100;
        set_style(context, style);
        set_side(context, side);
        context.melody = &melody;
        context.tonic = 0.0;
        context.bounds = &bounds;
        context.tones = std::vector<SlotToneRecord>{{"I", {}, 0.0}};
        context.params = BasicTriads1vAboveTransitionParams{.inner_floor = 40.0};
    }

    List run(const List& line, std::size_t count = 1) {
        std::vector<Voice> voices(1);
        for (std::size_t i = 0; i < line.size(); ++i)
            voices[0].notes.push_back(Note{line[i], double(i), 1.0, 0.8, std::nullopt});
        output_adapter_basic_triads_1v_above_transition_cleanup(voices, count, context);
        List out;
        for (const Note& n : voices[0].notes) out.push_back(n.pitch);
        return out;
    }
};

TEST(BasicTriadsOneVoiceAboveTransitionCleanup, GatesLeaveTheVoiceAlone) {
    const List rough{61, 74, 62};
    for (const char* side : {"both", "below"}) {
        Fixture f({60, 60, 60});
        f.side = side;
        set_side(f.context, f.side);
        EXPECT_EQ(f.run(rough), rough) << side;
    }
    Fixture other({60, 60, 60});
    other.style = "close-harmony";
    set_style(other.context, other.style);
    EXPECT_EQ(other.run(rough), rough);
    Fixture two({60, 60, 60});
    EXPECT_EQ(two.run(rough, 2), rough);
    Fixture short_line({60});
    EXPECT_EQ(short_line.run({61}), List{61});
    Fixture no_melody({});
    EXPECT_EQ(no_melody.run(rough), rough);
}

TEST(BasicTriadsOneVoiceAboveTransitionCleanup, SmoothsARoughLineOverTheMelody) {
    // Semitones over the melody and an octave leap: the path keeps the line over the melody, on
    // chord tones, with no exact octave; a voice longer than the melody pairs its last note with the
    // melody note of nearest start.
    Fixture f({60, 62, 64, 65});
    const List got = f.run({61, 75, 63, 77, 78});
    ASSERT_EQ(got.size(), 5u);
    const List m{60, 62, 64, 65, 65};
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_GE(got[k] - m[k], 3) << k;
        if (k > 0) {
            EXPECT_NE(std::fabs(got[k] - got[k - 1]), 12) << k;
        }
    }
    EXPECT_NE(got, (List{61, 75, 63, 77, 78}));
}

TEST(BasicTriadsOneVoiceAboveTransitionCleanup, RepairsOctavesOverAHighMelody) {
    // Under a melody at 90, the octave 84 -> 96 -> 96 is taken out: the note moves to a pitch above
    // the melody within an octave of both neighbours (91 .. 95; 91 and 92 sit too close).
    Fixture f({80, 90, 90});
    f.context.tones = std::vector<SlotToneRecord>{{"IV", {}, 0.0}};  // F major: A (93) fits
    f.bounds.above_ceiling = 106;
    const List got = f.run({84, 96, 96});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_GT(got[1], 92);
    EXPECT_LT(got[1], 96);
    EXPECT_LT(std::fabs(got[1] - got[0]), 12);
}

}  // namespace

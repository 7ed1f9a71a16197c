#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"
#include "engine/base/pitch_class.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

List pitches(const Voice& v) {
    List out;
    for (const Note& n : v.notes) out.push_back(n.pitch);
    return out;
}

struct Fixture {
    std::vector<Note> melody;
    std::string style = "basic-triads";
    std::string side = "above";
    AdapterBounds bounds;
    AdapterContext context;

    explicit Fixture(const List& melody_pitches, std::vector<SlotLabel> labels = {{"I", 0.0}}) {
        for (std::size_t i = 0; i < melody_pitches.size(); ++i)
            melody.push_back(Note{melody_pitches[i], double(i), 1.0, 0.8, std::nullopt});
        bounds.above_ceiling = 96;
        bounds.bass_floor = 28;
        context.melody = &melody;
        set_style(context, style);
        set_side(context, side);
        context.labels = std::move(labels);
        context.tonic = 0.0;
        context.bounds = &bounds;
        context.pivot = -1.0;
        context.lower = 28.0;
        context.params = BasicTriads3vAboveParams{.inner_floor = 40.0};
    }

    std::vector<List> run(const std::vector<List>& lines, std::size_t count = 0) {
        std::vector<Voice> voices = cantor::engine::testing::voices_at(lines);
        output_adapter_basic_triads_3v_above_cleanup(voices, count ? count : lines.size(), context);
        std::vector<List> out;
        for (const Voice& v : voices) out.push_back(pitches(v));
        return out;
    }
};

bool ascending_at(const std::vector<List>& lines, std::size_t n, std::size_t q) {
    for (std::size_t j = 1; j < n; ++j)
        if (!(lines[j][q] > lines[j - 1][q])) return false;
    return true;
}

// A crossed, clashing slot that any re-voicing (or the final ordering alone) changes.
const std::vector<List> kCrossed = {{76, 76}, {66, 66}, {73, 73}, {61, 61}};

TEST(BasicTriadsThreeVoiceAboveCleanup, GatesLeaveTheVoicesAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::string style, side;
        std::size_t count;
        std::optional<double> above;
        bool empty_melody;
    };
    const std::vector<Case> cases = {
        {"another style", "close-harmony", "above", 3, std::nullopt, false},
        {"two voices", "basic-triads", "above", 2, std::nullopt, false},
        {"side below", "basic-triads", "below", 3, std::nullopt, false},
        {"no melody", "basic-triads", "above", 3, std::nullopt, true},
        {"both without a count above", "basic-triads", "both", 3, std::nullopt, false},
        {"both with one voice above", "basic-triads", "both", 3, 1.0, false},
        {"both with a NaN count above", "basic-triads", "both", 3, nan, false},
    };
    for (const Case& c : cases) {
        Fixture f({64, 64});
        f.style = c.style;
        set_style(f.context, f.style);
        f.side = c.side;
        set_side(f.context, f.side);
        f.context.above_voice_count = c.above;
        if (c.empty_melody) f.melody.clear();
        const std::vector<List> lines(kCrossed.begin(), kCrossed.begin() + 3);
        EXPECT_EQ(f.run(lines, c.count), lines) << c.name;
    }
}

TEST(BasicTriadsThreeVoiceAboveCleanup, SelectsTheVoicesTheSideAndCountAbove) {
    {   // Side "both", two above: voices 0 and 1 only; voice 2 is read, never written.
        Fixture f({64, 64});
        f.side = "both";
        set_side(f.context, f.side);
        f.context.above_voice_count = 2.0;
        const std::vector<List> lines{{76, 76}, {66, 66}, {52, 52}};
        const auto out = f.run(lines);
        EXPECT_EQ(out[2], lines[2]);
        for (std::size_t q = 0; q < 2; ++q) EXPECT_TRUE(ascending_at(out, 2, q)) << q;
        EXPECT_NE(out[1], lines[1]);
    }
    {   // A count above beyond the voices (7.5 of 4) selects all four.
        Fixture f({64, 64});
        f.side = "both";
        set_side(f.context, f.side);
        f.context.above_voice_count = 7.5;
        const auto out = f.run(kCrossed);
        for (std::size_t q = 0; q < 2; ++q) EXPECT_TRUE(ascending_at(out, 4, q)) << q;
        for (const List& l : out) EXPECT_GT(l[0], 64) << "every voice above the melody";
    }
}

TEST(BasicTriadsThreeVoiceAboveCleanup, VoicesAStrictlyAscendingTriadAboveTheMelody) {
    // Under "I" (C major) and "V" in D (A major), a crossed stack with non-chord tones ends as
    // chord tones over the melody, lowest voice first; the notes beyond the slot count stay.
    struct Case {
        const char* name;
        double tonic;
        std::vector<SlotLabel> labels;
        List triad;
    };
    const std::vector<Case> cases = {
        {"I in C", 0.0, {{"I", 0.0}}, {0, 4, 7}},
        {"V in D", 2.0, {{"V", 0.0}}, {9, 1, 4}},
    };
    for (const Case& c : cases) {
        Fixture f({64, 64, 64}, c.labels);
        f.context.tonic = c.tonic;
        const std::vector<List> lines{{76, 76, 76, 70}, {62, 62, 62}, {73, 73, 73}};
        const auto out = f.run(lines);
        for (std::size_t q = 0; q < 3; ++q) {
            EXPECT_TRUE(ascending_at(out, 3, q)) << c.name << " slot " << q;
            for (std::size_t j = 0; j < 3; ++j) {
                EXPECT_GT(out[j][q], 64) << c.name;
                EXPECT_LE(out[j][q], 96) << c.name;
                EXPECT_TRUE(contains_value(c.triad, pitch_class(out[j][q]))) << c.name << " " << out[j][q];
            }
        }
        EXPECT_EQ(out[0][3], 70) << "beyond the slot count";
    }
}

TEST(BasicTriadsThreeVoiceAboveCleanup, WithoutAChordOrAWindowOnlyTheOrderChanges) {
    {   // The chord starts after the slots (by more than 0.01): no triad, so no chord-tone move, and
        // a clean open stack (every term 0) cannot be beaten by the margin.
        Fixture f({64, 64}, {{"I", 2.5}});
        const std::vector<List> clean{{67, 69}, {72, 74}, {76, 78}};
        EXPECT_EQ(f.run(clean), clean);
    }
    {   // No register record: no candidate lies in a window; crossed voices are still ordered.
        Fixture f({64, 64});
        f.context.bounds = nullptr;
        f.context.lower.reset();
        EXPECT_EQ(f.run({{76, 76}, {61, 61}, {73, 73}}), (std::vector<List>{{61, 61}, {73, 73}, {76, 76}}));
    }
}

TEST(BasicTriadsThreeVoiceAboveCleanup, AChordSlotCountsUpToAHundredthOfABeatLate) {
    // At beat 1 the "V" starting at 1.01 already sounds (G major), the one at 1.02 does not (C major).
    for (const auto& [start, triad] : std::vector<std::pair<double, List>>{{1.01, {7, 11, 2}}, {1.02, {0, 4, 7}}}) {
        Fixture f({64, 64}, {{"I", 0.0}, {"V", start}});
        const auto out = f.run({{61, 61}, {66, 66}, {70, 70}});
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_TRUE(contains_value(triad, pitch_class(out[j][1]))) << start << " " << out[j][1];
    }
}

}  // namespace

/*
 * Runs two groups of table cases: pitch filters that shorten a candidate list in place, and the
 * lowest pitch allowed to a voice. In the first, each row binds one filter to fixed bounds, a
 * reference and a chord set, and what is left of the list is compared with its order and repeats.
 * In the second, each row gives a side, a voice count and a melody pitch, and its expected list is
 * read by voice index.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;
const List kC{0, 4, 7};

// Lambdas without captures convert to this plain function pointer, so each row carries its own
// arguments. They can still use kC because it lives at namespace scope.
struct Case {
    std::string name;
    void (*filter)(List&);
    List input;
    List expected;
};

TEST(ChordToneCandidateFilters, FormsOfThePitchClassTest) {
    const std::vector<Case> cases = {
        {"equal to the reference fails, bounds are inclusive",
         [](List& l) { filter_chord_tones_below(l, 48, 60, 60, false, std::nullopt); }, {48, 59, 60, 47}, {48, 59}},
        {"switch off ignores a present set", [](List& l) { filter_chord_tones_above(l, 0, 127, 60, false, kC); },
         {61, 62}, {61, 62}},
        {"switch on without a set passes nothing",
         [](List& l) { filter_chord_tones_above_3v(l, 0, 127, 60, true, std::nullopt); }, {64, 67}, {}},
        {"switch on with an empty set passes nothing",
         [](List& l) { filter_chord_tones_by_side(l, 0, 127, 60, true, true, List{}); }, {52, 55}, {}},
        {"by side, below, with the set", [](List& l) { filter_chord_tones_by_side(l, 0, 127, 60, true, true, kC); },
         {52, 53, 55, 64}, {52, 55}},
        {"required form with an empty set", [](List& l) { filter_chord_tones_below_required(l, 0, 127, 60, {}); },
         {52}, {}},
        {"required form keeps order and duplicates",
         [](List& l) { filter_chord_tones_above_required(l, 0, 127, 50, kC); }, {64, 60, 64, 62}, {64, 60, 64}},
        {"pitch -1 has class 11; a set holding 12 matches nothing",
         [](List& l) { filter_chord_tones_below_required(l, -10, 127, 60, {11, 12}); }, {-1, 0, 12}, {-1}},
        {"first n stops after n kept",
         [](List& l) { filter_chord_tones_below_first_n(l, 0, 127, 60, false, std::nullopt, 2); }, {50, 70, 51, 52, 53},
         {50, 51}},
        {"spaced: thirds and the octave pass, seconds and the tritone fail", [](List& l) {
             // The distances from 60 are 1, 2, 3, 4, 6 and 12; those of 3, 4 and 12 stay.
             filter_chord_tones_above_spaced(l, 0, 127, 60, 60, false, std::nullopt, std::nullopt, std::nullopt);
         }, {61, 62, 63, 64, 66, 72}, {63, 64, 72}},
        {"spaced: an octave from the previous pitch fails", [](List& l) {
             // With 60 as the previous pitch too, 72 is lost at distance 12 while 71, at 11,
             // stays.
             filter_chord_tones_above_spaced(l, 0, 127, 60, 60, false, std::nullopt, 60.0, std::nullopt);
         }, {71, 72}, {71}},
        {"NaN candidates never pass", [](List& l) { filter_chord_tones_below(l, 0, 127, 60, false, std::nullopt); },
         {std::nan(""), 50}, {50}},
    };
    for (const auto& c : cases) {
        List list = c.input;
        c.filter(list);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

TEST(ChordToneCandidateFilters, CloseVoiceFloor) {
    // 28 and 40 are the same for all rows: where no special rule applies, the last voice is
    // expected at 28 and the others at 40.
    const auto floor = [](std::optional<std::string> side, double n, double v, double m) {
        return close_voice_floor(CloseVoiceFloorQuery{side ? parse_side(*side) : Side::None, n, v, m, 28, 40});
    };
    struct Row {
        std::string name;
        std::optional<std::string> side;
        double n, m;
        List expected;  // per voice index
    };
    // Neighbouring rows pin inclusive thresholds. With three voices below, a melody at 45 gives
    // 32, 28, 24 and one at 45.5 already gives 34, 30, 25; with "both", voice 1 goes from 37 to 40
    // between 57 and 57.5.
    const std::vector<Row> rows = {
        {"below, three voices, melody 45", "below", 3, 45, {32, 28, 24}},
        {"below, three voices, melody 45.5", "below", 3, 45.5, {34, 30, 25}},
        {"below, three voices, melody 60", "below", 3, 60, {40, 40, 28}},
        {"both, three voices, melody 57", "both", 3, 57, {40, 37, 28}},
        {"both, three voices, melody 57.5", "both", 3, 57.5, {40, 40, 28}},
        {"below, two voices, melody 50: no 52 step for voice 0", "below", 2, 50, {40, 28}},
        {"below, two voices, melody 43", "below", 2, 43, {31, 24}},
        {"above, three voices: the default rule", "above", 3, 40, {40, 40, 28}},
        {"a side text of another case is no rule", "Below", 3, 40, {40, 40, 28}},
        {"no side, no voices: index 0 is the last", std::nullopt, 0, 40, {28}},
        {"a NaN melody matches no threshold", "below", 3, std::nan(""), {40, 40, 28}},
    };
    for (const auto& r : rows) {
        // The length of the expected list, not n, sets how many voices are asked for, so the row
        // with n = 0 still asks for index 0.
        for (std::size_t v = 0; v < r.expected.size(); ++v) {
            EXPECT_EQ(floor(r.side, r.n, static_cast<double>(v), r.m), r.expected[v]) << r.name << ", voice " << v;
        }
    }
}

}  // namespace

/*
 * Checks the small filters that decide which pitches may be used: pitch-class membership, bounded
 * searches and list clean-up. Pitches are doubles, so the cases also fix what happens to
 * fractions, negative values and NaN. Several functions take an optional set, and the tests settle
 * what a missing set means for each, since it is not the same everywhere.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_error.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

TEST(PitchSetFilters, MembershipTests) {
    // Classes are never negative and keep their fraction: -1 wraps to 11 and 60.5 becomes 0.5.
    EXPECT_EQ(pitch_classes(List{-1, 12, 60.5}), (List{11, 0, 0.5}));
    // NaN is listed in the set but equals nothing, itself included, so it is reported as outside
    // along with 0 and 7.
    EXPECT_EQ(pitch_classes_outside_set(List{0, 4, 7, NAN}, List{4, NAN}).size(), 3u);
    std::vector<Note> notes = {{60, 0, 1, {}, {}}, {67, 1, 1, {}, {}}};
    EXPECT_TRUE(all_pitch_classes_in_set(notes, List{0, 7}));
    EXPECT_FALSE(all_pitch_classes_in_set(notes, List{0}));
    EXPECT_TRUE(all_pitch_classes_in_set({}, List{}));

    // Here a missing set acts as an empty one, so any value at all lies outside it.
    EXPECT_FALSE(any_outside_pitch_set(List{}, std::nullopt));
    EXPECT_TRUE(any_outside_pitch_set(List{3}, std::nullopt));
    EXPECT_FALSE(any_outside_pitch_set(List{3, 4}, List{4, 3}));
    EXPECT_TRUE(any_outside_pitch_set(List{3, 5}, List{4, 3}));

    // A default-built set admits every pitch, while one built from an empty optional admits none.
    // Mixing up the two would turn a ban into full freedom.
    const AllowedPitchSet unrestricted;
    const AllowedPitchSet nothing = std::optional<List>();
    const AllowedPitchSet c_only = std::optional<List>(List{0});
    EXPECT_TRUE(in_optional_pitch_set(61, unrestricted));
    EXPECT_FALSE(in_optional_pitch_set(60, nothing));
    EXPECT_TRUE(in_optional_pitch_set(72, c_only));
    EXPECT_FALSE(in_optional_pitch_set(73, c_only));

    // The upper limit is included: 72 is the next C above 70, found with a limit of 72 but not
    // 71.9. Without a restriction the next whole pitch, 71, is what has to fit.
    EXPECT_TRUE(next_pitch_in_set_above(70, 72, c_only));
    EXPECT_FALSE(next_pitch_in_set_above(70, 71.9, c_only));
    EXPECT_TRUE(next_pitch_in_set_above(70, 71, unrestricted));
    EXPECT_FALSE(next_pitch_in_set_above(70, 70.5, unrestricted));
    EXPECT_FALSE(next_pitch_in_set_above(60, 90, nothing));
    EXPECT_TRUE(next_pitch_in_set_above(-100, 1000, c_only));
}

TEST(PitchSetFilters, AllowedPitchOnSide) {
    const List classes = {0, 4, 7};
    struct Case {
        const char* name;
        double b;
        bool above, below;
        bool expected;
    };
    // Each refusal isolates one cause. 60.0000005 reads as class 0, which is listed, and fails
    // only because it is too close to the reference; 88 reads as class 4, also listed, and fails
    // only on the ceiling of 84.
    const std::vector<Case> cases = {
        {"above the reference", 64, true, false, true},
        {"half a millionth above is not above", 60.0000005, true, true, false},
        {"below with the below flag", 55, false, true, true},
        {"below without the below flag", 55, true, false, false},
        {"no flags", 64, false, false, false},
        {"class not listed", 62, true, true, false},
        {"nearest whole number rounds halves away from zero", 63.5, true, false, true},
        {"beyond the ceiling", 88, true, false, false},
        {"NaN reads as class 0 but fails the bounds", NAN, true, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowed_pitch_on_side(c.b, classes, 40, 84, c.above, c.below, 60), c.expected) << c.name;
    }
    EXPECT_TRUE(allowed_pitch_on_side(-0.6, List{11}, -10, 10, false, true, 0));  // -1 reads as class 11
}

TEST(PitchSetFilters, ListFiltersAndMaps) {
    List list = {1, 2};
    push_unique_value(list, 2);
    push_unique_value(list, 3);
    push_unique_value(list, NAN);
    push_unique_value(list, NAN);
    // The second 2 is dropped, but both NaNs are added because neither equals a value already
    // there: 1, 2, 3, NaN, NaN.
    EXPECT_EQ(list.size(), 5u);
    // The second number is the reference and the third the depth below it, so values from 60 - 5 =
    // 55 upwards stay. There is no upper limit: 65 is kept.
    EXPECT_EQ(keep_within_below(List{50, 55, 58, 65}, 60, 5), (List{55, 58, 65}));
    EXPECT_EQ(keep_above(List{50, 60, 61}, 60), (List{61}));
    struct Row {
        double first, b, c, d;
    };
    std::vector<Row> rows = {{3, 0, 0, 0}, {5, 0, 0, 0}};
    EXPECT_EQ(keep_unlisted_values(List{1, 3, 5, 7}, rows, [](const Row& r) { return r.first; }), (List{1, 7}));
    EXPECT_EQ(offset_values(List{1, 2}, 12), (List{13, 14}));
    List near = {62, 58, 61, 59};
    sort_by_distance_from(near, 60);
    // 61 and 59 are both 1 away, 62 and 58 both 2 away. Each pair comes out in its input order,
    // which here also puts the higher pitch first.
    EXPECT_EQ(near, (List{61, 59, 62, 58}));
    // A NaN distance cannot be ordered, and std::sort with such a comparison is undefined
    // behaviour, so the list is refused with an exception.
    List broken = {1, NAN};
    EXPECT_THROW(sort_by_distance_from(broken, 0), EngineInvariantError);
}

}  // namespace

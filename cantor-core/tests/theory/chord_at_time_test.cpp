/*
 * Checks how a chord slot is picked from a list of start times at a time t. A plain walk over the
 * list is pinned by a table of expected indexes under four policies, and then serves as the
 * reference for two bisecting lookups, one for lists in any order and one for rising starts.
 * Callers pass a function that reads a slot's start and, for the walk, may pass one that turns
 * slots down. The last test covers a sorted order of the starts and how far into it a given time
 * reaches.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/chord_at_time.hpp"

namespace {

using namespace cantor::engine;

// Ordered comparisons with NaN are false, so NaN shows which way round a policy compares: "start
// <= t" turns it away, while "not start > t" lets it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::optional<std::size_t> kNone = std::nullopt;

struct Slot {
    std::optional<double> start;
    bool gives_chord = true;
};

// An absent start becomes a real time here, so it is compared with t and counts as not started
// when t is well below zero.
double start_or_zero(const Slot& s) { return s.start.value_or(0.0); }
std::optional<double> start_as_given(const Slot& s) { return s.start; }
bool gives_chord(const Slot& s) { return s.gives_chord; }

struct Case {
    const char* what;
    std::vector<Slot> slots;
    double t;
    std::optional<std::size_t> latest_started;
    std::optional<std::size_t> first_of_ties;
    std::optional<std::size_t> not_after;
    std::optional<std::size_t> leading_run;
};

// Every policy over the same lists, starts read as given (an absent start counts as started).
TEST(ChordAtTime, PoliciesOverOneTable) {
    const std::vector<Slot> rising = {{0.0}, {2.0}, {4.0}};
    // In {0, 2, 1} at t = 3 the first three policies keep index 1, because 2.0 sets a floor that
    // 1.0 falls below; the leading run compares no starts with each other and takes index 2. A
    // turned-down slot sets no floor: with 2.0 refused, 1.0 wins at index 2. A start 0.009 ahead
    // of t still counts and one 0.015 ahead does not, except that the leading run has no slack.
    const std::vector<Case> cases = {
        {"empty list", {}, 1.0, kNone, kNone, kNone, kNone},
        {"before the first start", rising, -1.0, kNone, kNone, kNone, kNone},
        {"at a start", rising, 2.0, 1, 1, 1, 1},
        {"just inside the slack", rising, 1.991, 1, 1, 1, 0},
        {"just outside the slack", rising, 1.985, 0, 0, 0, 0},
        {"between starts", rising, 3.0, 1, 1, 1, 1},
        {"after the last start", rising, 100.0, 2, 2, 2, 2},
        {"equal starts", {{0.0}, {1.0}, {1.0}}, 1.0, 2, 1, 2, 2},
        {"a later slot starting earlier loses", {{0.0}, {2.0}, {1.0}}, 3.0, 1, 1, 1, 2},
        {"a turned-down slot is passed over", {{0.0}, {1.0, false}}, 1.0, 0, 0, 0, 0},
        {"a turned-down slot leaves the floor", {{0.0}, {2.0, false}, {1.0}}, 3.0, 2, 2, 2, 2},
        {"an absent start counts and lifts the floor", {{2.0}, {std::nullopt}, {1.0}}, 3.0, 2, 2, 2, 2},
        {"an absent start alone", {{std::nullopt}, {5.0}}, 3.0, 0, 0, 0, 0},
        {"a NaN start", {{0.0}, {kNaN}, {-1.0}}, 3.0, 0, 0, 2, 0},
        {"a NaN time", rising, kNaN, kNone, kNone, 2, kNone},
        {"the leading run ends at the first later slot", {{0.0}, {5.0}, {1.0}}, 3.0, 2, 2, 2, 0},
        {"the first slot later than t", {{4.0}, {1.0}}, 3.0, 1, 1, 1, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slot_index_at(c.slots, c.t, ChordAtTime::LatestStarted, start_as_given, gives_chord), c.latest_started)
            << c.what;
        EXPECT_EQ(slot_index_at(c.slots, c.t, ChordAtTime::LatestStartedFirstOfTies, start_as_given, gives_chord),
                  c.first_of_ties)
            << c.what;
        // For {0, NaN, -1} at t = 3, NaN is not after t and is taken, and -1 is then not below a
        // NaN floor, so index 2 wins here where the other policies stay at 0.
        EXPECT_EQ(slot_index_at(c.slots, c.t, ChordAtTime::LatestNotAfter, start_as_given, gives_chord), c.not_after)
            << c.what;
        EXPECT_EQ(slot_index_at(c.slots, c.t, ChordAtTime::LeadingRunExact, start_as_given, gives_chord), c.leading_run)
            << c.what;
    }
}

// The bisecting index gives the first-of-ties walk's answer on lists in any order, with equal, NaN
// and infinite starts.
TEST(ChordAtTime, LatestStartedIndexMatchesTheFirstOfTiesWalk) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    auto start = [](double s) { return s; };
    const std::vector<std::vector<double>> lists = {
        {},
        {0.0, 2.0, 4.0},
        {4.0, 0.0, 2.0, 2.0, 1.0},
        {1.0, 1.0, 0.0, 1.0},
        {kNaN, 0.0, kNaN, 3.0},
        {-kInf, 2.0, -kInf},
        {kInf, 1.0, -1.0},
    };
    for (const auto& starts : lists) {
        const LatestStartedIndex index(starts, start);
        // Several times sit near the edge of the slack, such as 0.99 and 0.991 before the start
        // 1.0, where the bisection would most easily part from the walk.
        for (double t : {-kInf, -2.0, -1.011, -1.0, -0.005, 0.0, 0.99, 0.991, 1.0, 2.0, 3.5, 4.0, 100.0, kInf, kNaN}) {
            EXPECT_EQ(index.at(t), slot_index_at(starts, t, ChordAtTime::LatestStartedFirstOfTies, start))
                << "list of " << starts.size() << " at t = " << t;
        }
    }
}

TEST(ChordAtTime, AbsentStartReadAsZeroByTheCaller) {
    const std::vector<Slot> slots = {{std::nullopt}, {2.0}, {1.0}};
    // The starts read as 0, 2 and 1. At 1.5 the 2.0 has not started, so index 2 wins; at 5.0 it
    // has, and 1.0 falls below it.
    EXPECT_EQ(slot_index_at(slots, 1.5, ChordAtTime::LatestStarted, start_or_zero), std::optional<std::size_t>(2));
    EXPECT_EQ(slot_index_at(slots, -0.5, ChordAtTime::LatestStarted, start_or_zero), kNone);
    // The result is a pointer into the caller's vector, so the address itself is compared, and it
    // is good only while that vector stays unchanged.
    EXPECT_EQ(slot_at(slots, 5.0, ChordAtTime::LatestStarted, start_or_zero, gives_chord), &slots[1]);
    EXPECT_EQ(slot_at(slots, -0.5, ChordAtTime::LatestStarted, start_or_zero, gives_chord), nullptr);
}

// The acceptance test sees the walk's slots in list order, each at most once, and only those that
// have started and are not below the floor.
TEST(ChordAtTime, AcceptSeesTheWalkInOrder) {
    const std::vector<Slot> slots = {{0.0}, {3.0}, {1.0, false}, {2.0}, {2.0}, {9.0}};
    std::vector<std::size_t> seen;
    slot_index_at(slots, 2.0, ChordAtTime::LatestStarted, start_as_given, [&](const Slot& s) {
        // The subtraction yields an index only because the walk passes a reference to the element
        // in the vector; a copy would make it meaningless.
        seen.push_back(static_cast<std::size_t>(&s - slots.data()));
        return s.gives_chord;
    });
    // Slots 1 and 5 start after t. Slot 2 is asked and refused, and slot 4 is still asked because
    // it equals the floor of 2.0 rather than falling below it.
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2, 3, 4}));
}

// The bisection gives the walk's answer on rising starts.
TEST(ChordAtTime, RisingBisectionMatchesTheWalk) {
    // The repeated 1.0 matters: the walk keeps the last of equal starts, so at t = 1.0 the
    // bisection must land on index 2, not 1.
    const std::vector<double> starts = {0.0, 1.0, 1.0, 2.5, 4.0};
    auto start = [](double s) { return s; };
    for (double t : {-1.0, -0.011, -0.01, 0.0, 0.99, 1.0, 2.0, 2.49, 2.491, 4.0, 50.0, kNaN}) {
        EXPECT_EQ(rising_slot_index_at(starts, t, start), slot_index_at(starts, t, ChordAtTime::LatestStarted, start))
            << "t = " << t;
    }
    EXPECT_EQ(rising_slot_index_at(std::vector<double>{}, 1.0, start), kNone);
}

// Start order: starts that are not finite first, then rising; the place is in that order.
TEST(ChordAtTime, StartOrderPlaces) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    auto start = [](double s) { return s; };
    const std::vector<double> starts = {4.0, kNaN, 0.0, 2.0, 2.0};
    const std::vector<std::size_t> order = start_order(starts, start);
    // NaN at index 1 leads, then 0.0, the two 2.0 entries in their list order, and 4.0.
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 2, 3, 4, 0}));
    struct Place {
        double t;
        std::size_t unstarted, later_or_unset;
    };
    // A place counts along the order, not the list. At t = 1.995 the slack reaches 2.0, so the
    // place is 3, the second of the two equal starts, which is list index 4.
    const std::vector<Place> places = {
        {-5.0, 0, 0},  // the first in order stands when nothing after it has started
        {0.0, 1, 1},   {1.995, 3, 3}, {3.0, 3, 3}, {4.0, 4, 4}, {100.0, 4, 4}, {kInf, 4, 4},
        {kNaN, 0, 4},  // at a NaN time the first stop reads nothing and the second everything
    };
    for (const Place& p : places) {
        EXPECT_EQ(start_order_place_at(starts, order, p.t, StartOrderStop::AtFirstUnstarted, start), p.unstarted)
            << "t = " << p.t;
        EXPECT_EQ(start_order_place_at(starts, order, p.t, StartOrderStop::AtFirstLaterOrUnset, start), p.later_or_unset)
            << "t = " << p.t;
    }

    // An infinite start sorts first too; only an infinite time reads past it, and only for the first stop.
    const std::vector<double> unset = {kNaN, kInf, 1.0};
    const std::vector<std::size_t> unset_order = start_order(unset, start);
    EXPECT_EQ(unset_order, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(start_order_place_at(unset, unset_order, 5.0, StartOrderStop::AtFirstUnstarted, start), 0u);
    EXPECT_EQ(start_order_place_at(unset, unset_order, kInf, StartOrderStop::AtFirstUnstarted, start), 2u);
    EXPECT_EQ(start_order_place_at(unset, unset_order, kInf, StartOrderStop::AtFirstLaterOrUnset, start), 0u);
    EXPECT_EQ(start_order_place_at(std::vector<double>{7.0}, {0}, 0.0, StartOrderStop::AtFirstUnstarted, start), 0u);
}

}  // namespace

/*
 * Exercises the list helpers: rows shaped after each slot's candidates, collectors that skip
 * absent entries, filters that keep the input order, and chord roots looked up by position.
 * Helpers that work on a caller's record type are given lambdas that tell them which member to
 * read. Many cases turn on empty lists, absent values, range ends and NaN, where a dropped row or
 * a wrong comparison would shift or lose results.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain/adapter_list_ops.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// A minimal record: the row builders know nothing of its members and reach them through the
// lambdas passed in.
struct Slot {
    std::vector<double> candidates;
    double current = 0;
};

TEST(DpRows, RowBuildersFollowTheirLists) {
    // The middle slot has no candidates. Its row must exist and be empty, since leaving it out
    // would shift the rows after it away from their slots.
    const std::vector<Slot> slots = {{{60, 62}, 60}, {{}, 0}, {{1, 2, 3}, 2}};
    // The stated reference return type avoids a copy; without it the lambda would return the whole
    // list by value.
    auto items = [](const Slot& s) -> const std::vector<double>& { return s.candidates; };
    auto costs = cost_rows_infinite(slots, items);
    ASSERT_EQ(costs.size(), 3u);
    // Infinity suits a search for the smallest cost, because any finite cost replaces it.
    EXPECT_EQ(costs[0], (List{INFINITY, INFINITY}));
    EXPECT_TRUE(costs[1].empty());
    // Zero is a valid candidate index, so an unset link needs a value that no real index takes.
    EXPECT_EQ(unset_link_rows(slots, items)[2], (std::vector<std::uint64_t>(3, UINT64_MAX)));
    EXPECT_EQ(index_lists(slots, items)[2], (List{0, 1, 2}));
    EXPECT_EQ(index_lists_b(slots, items), index_lists_c(slots, items));
    // These functions must build the same rows as the ones tested above, so whole results are
    // compared.
    EXPECT_EQ(dp_rows_infinite(slots, items), costs);
    EXPECT_EQ(dp_backpointers_unset(slots, items), unset_link_rows(slots, items));
    EXPECT_EQ(candidate_index_ramps(slots, items), index_lists(slots, items));
    // There is one NaN for each slot, not for each candidate: three values for slots with 2, 0 and
    // 3 candidates.
    auto nans = nan_row_per_record(slots);
    ASSERT_EQ(nans.size(), 3u);
    EXPECT_TRUE(std::isnan(nans[0]));
    EXPECT_EQ(nan_per_record(slots).size(), 3u);
    EXPECT_TRUE(cost_rows_infinite(std::vector<Slot>{}, items).empty());
    auto empties = empty_option_rows(slots, items);
    EXPECT_EQ(empties[0].size(), 2u);
    EXPECT_FALSE(empties[0][1].has_value());
    EXPECT_EQ(slot_current_pitches(slots, [](const Slot& s) { return s.current; }), (List{60, 0, 2}));
}

TEST(DpRows, ReferenceCollectors) {
    const std::vector<std::pair<bool, int>> items = {{true, 1}, {false, 2}, {true, 3}, {true, 4}};
    // The leading 0 comes first, then the values flagged true, except the entry at index 2, which
    // is left out. That drops 3 and leaves 0, 1, 4.
    EXPECT_EQ(flatten_optional_lists<int>(0, items, 2), (std::vector<int>{0, 1, 4}));
    // With no leading value and a skip index past the end, all flagged values come through.
    EXPECT_EQ(flatten_optional_lists<int>(std::nullopt, items, 99), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(flatten_optional_lists_b<int>(7, items), (std::vector<int>{7, 1, 3, 4}));
    EXPECT_EQ(collect_present_entries(std::vector<std::optional<int>>{1, std::nullopt, 3}), (std::vector<int>{1, 3}));
    // Lists with fewer than two entries add nothing, so both {1} and {} disappear.
    EXPECT_EQ(flat_pairs_of_long_lists(std::vector<std::vector<int>>{{1}, {2, 3}, {}, {4, 5, 6}}),
              (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST(AdapterListOps, CurrentPairPositionsTellMissingFromFirst) {
    struct Record {
        std::vector<std::pair<double, double>> pairs;
        std::pair<double, double> current;
    };
    // Position 0 is a real answer, so a missing pair must give an empty optional. In the third
    // record only the second pitch matches, which is not enough.
    const std::vector<Record> records = {
        {{{60, 64}, {62, 65}}, {60, 64}},  // the first candidate
        {{{60, 64}, {62, 65}}, {62, 65}},
        {{{60, 64}}, {59, 64}},            // missing
        {{}, {60, 64}},
    };
    auto positions = current_pair_positions(
        records, [](const Record& r) -> const auto& { return r.pairs; },
        [](const Record& r) -> const auto& { return r.current; });
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0], 0.0);
    EXPECT_EQ(positions[1], 1.0);
    EXPECT_FALSE(positions[2].has_value());
    EXPECT_FALSE(positions[3].has_value());
}

TEST(AdapterListOps, CollectorsAndFilters) {
    EXPECT_TRUE(index_range(3, 3).empty());
    // A range that runs backwards is empty, just like one whose ends meet. The end itself is not
    // included.
    EXPECT_TRUE(index_range(5, 2).empty());
    EXPECT_EQ(index_range(-1, 2), (std::vector<std::int64_t>{-1, 0, 1}));
    const std::vector<Voice> voices = {{"a", {{60, 0, 1, {}, {}}, {62, 1, 1, {}, {}}}}, {"b", {{55, 0, 1, {}, {}}}}};
    // Slot 0 has nothing before it. For slot 2 the previous note exists only in voice a, and voice
    // b, with a single note, is left out.
    EXPECT_TRUE(pitches_at_previous_slot(voices, 0).empty());
    EXPECT_EQ(pitches_at_previous_slot(voices, 1), (List{60, 55}));
    EXPECT_EQ(pitches_at_previous_slot(voices, 2), (List{62}));
    EXPECT_EQ(note_starts(voices[0].notes), (List{0, 1}));
    EXPECT_TRUE(numeral_I_per_value({}).empty());
    EXPECT_EQ(numeral_I_per_value({1, 2}), (std::vector<std::string>{"I", "I"}));
    ChordState state;
    state.chord = "V7";
    EXPECT_EQ(chord_labels_of_states({state}), (std::vector<std::string>{"V7"}));
    EXPECT_EQ(first_two_of_triples({{1, 2, 3}, {4, 5, 6}}), (std::vector<std::pair<double, double>>{{1, 2}, {4, 5}}));
    auto wrapped = wrap_single_member_records(std::vector<int>{7, 8}, "x", {1, 2});
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[1].members, (std::vector<int>{8}));
    EXPECT_EQ(wrapped[1].label, "x");
    EXPECT_FALSE(wrapped[1].number.has_value());
    EXPECT_EQ(satb_role_names({0, 1, 2, 3}), (std::vector<std::string>{"soprano", "alto", "tenor", "bass"}));
    // Only 0 to 3 have a role; any higher number must raise the error and not read past the names.
    EXPECT_THROW(satb_role_names({4}), EngineInvariantError);
    EXPECT_EQ(chain_collect<int>(std::vector<int>{1}, std::nullopt), (std::vector<int>{1}));
    EXPECT_EQ(chain_collect<int>(std::vector<int>{1}, std::vector<int>{2, 3}), (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(keep_below(List{1, 5, 3}, 4), (List{1, 3}));
    EXPECT_EQ(keep_not_equal(List{1, 2, 1}, 1), (List{2}));
    // NaN differs from every value, itself included, so asking to drop NaN drops nothing.
    EXPECT_EQ(keep_not_equal(List{1, NAN}, NAN).size(), 2u);
    EXPECT_EQ(keep_other_than(std::vector<std::pair<int, double>>{{1, 10}, {2, 20}}, 1), (List{20}));
    const std::vector<ValidationVoiceRecord> records = {{"above", "above", 64}, {"below", "third", 57},
                                                        {"above", "sixth", 69}};
    // The first record has the same word for both texts and is the one that goes.
    EXPECT_EQ(keep_differing_texts(records).size(), 2u);
    EXPECT_EQ(records_named(records, "third").size(), 1u);
    EXPECT_EQ(records_on_side(records, "above").size(), 2u);
    EXPECT_EQ(pitches_passing_side_style_test(records, [](const ValidationVoiceRecord& r) { return r.side == "below"; }),
              (List{57}));
    EXPECT_EQ(pitches_passing_finding_filter(records, [](const ValidationVoiceRecord&) { return true; }),
              (List{64, 57, 69}));
    // Each rejected pitch fails one rule: 59 has class 11, which is not in the list, 61 is not
    // below 60, and 30 is under 40. The others, 50 and 55, have classes 2 and 7.
    EXPECT_EQ(pitches_below_reference_in_bounds(List{50, 55, 59, 61, 30}, 60, 40, 84, List{7, 2}), (List{50, 55}));
    // Both ends belong to this range, unlike in index_range: 58 and 62 are in the result.
    EXPECT_EQ(range_collect(58, 62, [](double x) { return std::fmod(x, 2) == 0; }), (List{58, 60, 62}));
    // The callback returns nothing for the empty first list, and such entries are skipped, so two
    // lists give one pair.
    auto counts = collect_voice_side_counts(
        std::vector<std::vector<Note>>{{}, {{60, 0, 1, {}, {}}}},
        [](const std::vector<Note>& notes) -> std::optional<std::pair<double, double>> {
            if (notes.empty()) return std::nullopt;
            return std::make_pair(static_cast<double>(notes.size()), 0.0);
        });
    EXPECT_EQ(counts, (std::vector<std::pair<double, double>>{{1, 0}}));
}

TEST(AdapterListOps, ChordRootsAtPositions) {
    // An empty plan still gives one entry for each position, each without a root.
    EXPECT_EQ(chord_roots_at_positions({0, 1}, {}, 0), (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
    // One chord record starting after every position: every position takes that record's root.
    const std::vector<ChordEvent> late = {{8.0, "V", {}}};
    // V lies 7 above the tonic of 2, which gives 9.
    EXPECT_EQ(chord_roots_at_positions({0, 2}, late, 2), (std::vector<std::optional<double>>{9.0, 9.0}));
    const std::vector<ChordEvent> plan = {{0.0, "I", {}}, {2.0, "IV", {}}};
    EXPECT_EQ(chord_roots_at_positions({0, 2.5}, plan, 0), (std::vector<std::optional<double>>{0.0, 5.0}));
}

}  // namespace

namespace {

TEST(AdapterListOps, RangeCollectWithUnboundedRangeCollectsNothing) {
    using namespace cantor::engine;
    auto all = [](double) { return true; };
    // Counting up to infinity would never end, so such a range gives nothing at all, as does one
    // with a NaN end.
    EXPECT_TRUE(range_collect(0, std::numeric_limits<double>::infinity(), all).empty());
    EXPECT_TRUE(range_collect(NAN, 10, all).empty());
    // At this size adding 1 does not change a double, so a simple counting loop would never pass
    // the end. One value is expected.
    EXPECT_EQ(range_collect(1e300, 1e300, all).size(), 1u);
}

}  // namespace

/*
 * Checks lookups over notes and voices: which note sounds at a time or in a window, which voices
 * have a note at an index, which side voices lie on, and which intervals or pitches stay in range.
 * The earlier tests compare single calls with fixed answers. The last three instead run a prepared
 * index or a bisection over many lists and probes and demand the answer of a plain scan, so the
 * scan defines the result and the quicker form must follow it. A change to a tolerance or tie rule
 * therefore has to be made on both sides.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_error.hpp"
#include "engine/theory/voice_queries.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

Note note(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

TEST(VoiceQueries, MelodyPitchAt) {
    const std::vector<Note> melody = {note(60, 0, 1), note(62, 2, 1), note(64, 4, 1)};
    // An index inside the list decides alone, so time 99 is ignored. Index 7 is past the end, and
    // then the note with the nearest start answers: at 3.5 that is the one at 4.
    EXPECT_EQ(melody_pitch_at(melody, 1, 99), 62);
    EXPECT_EQ(melody_pitch_at(melody, 7, 3), 60 + 2) << "halfway between starts 2 and 4 takes the earlier";
    EXPECT_EQ(melody_pitch_at(melody, 7, 1), 60);
    EXPECT_EQ(melody_pitch_at(melody, 7, 3.5), 64);
    EXPECT_EQ(melody_pitch_at({note(70, 0, 1)}, 5, 100), 70);
    // With no notes there is no nearest start to fall back on, so the call throws.
    EXPECT_THROW(melody_pitch_at({}, 0, 0), EngineInvariantError);
}

TEST(VoiceQueries, NoteSoundingAt) {
    const std::vector<Voice> voices = {
        {"held", {note(50, 0, 4), note(52, 1, 2)}},         // both begun: the later start wins
        {"later", {note(55, 2.5, 1), note(57, 2.2, 1)}},    // neither begun: the earlier start wins
        {"zero", {note(59, 1.995, 0)}},                     // lasts 0.01
        {"silent", {note(40, 5, 1)}},
        {"begun beats later", {note(62, 2.6, 1), note(60, 1.5, 1)}},
    };
    // The window runs from 2 to 3. The zero-length note ends at 1.995 + 0.01 = 2.005, just inside
    // it. A voice with nothing sounding still gets an empty entry, so results line up with the
    // voices by position.
    auto sounding = note_sounding_at(voices, 2.0, 3.0);
    ASSERT_EQ(sounding.size(), 5u);
    EXPECT_EQ(sounding[0]->pitch, 52);
    EXPECT_EQ(sounding[1]->pitch, 57);
    EXPECT_EQ(sounding[2]->pitch, 59);
    EXPECT_FALSE(sounding[3].has_value());
    EXPECT_EQ(sounding[4]->pitch, 60);
}

TEST(VoiceQueries, SlotsAndPitchLists) {
    const std::vector<Voice> voices = {{"a", {note(60, 0, 1), note(62, 1, 1)}}, {"b", {note(55, 0, 1)}},
                                       {"c", {note(48, 0, 1), note(50, 1, 1)}}};
    auto numbered = voices_with_note_at_b(voices, 1);
    ASSERT_EQ(numbered.size(), 2u) << "a voice whose note count equals the index is skipped";
    EXPECT_EQ(numbered[0], (std::pair<std::size_t, double>{0, 62}));
    EXPECT_EQ(numbered[1], (std::pair<std::size_t, double>{2, 50})) << "numbered by position in the full list";
    EXPECT_EQ(voices_to_pitch_lists(voices), (std::vector<List>{{60, 62}, {55}, {48, 50}}));
    auto records = notes_to_slot_records(voices[0].notes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], (VoiceEvent{1.0, std::nullopt, 62, 1}));
}

TEST(VoiceQueries, SideQueriesCompareExactText) {
    struct D {
        std::string side;
    };
    // The queries read the side through this accessor, which lets them work on a record type they
    // know nothing about.
    auto side = [](const D& d) { return d.side; };
    const std::vector<D> none;
    const std::vector<D> below = {{"below"}, {"below"}};
    const std::vector<D> mixed = {{"above"}, {"below"}};
    // Neither a capital letter nor a trailing space is forgiven.
    const std::vector<D> odd = {{"Above"}, {"above "}};
    // On an empty list the "all" queries are true and the "any" query is false, so a caller for
    // whom having no voices matters must test for that separately.
    EXPECT_TRUE(all_voices_below(none, side));
    EXPECT_TRUE(all_voices_above(none, side));
    EXPECT_TRUE(all_sides_above_or_below(none, side));
    EXPECT_FALSE(any_side_below(none, side));
    EXPECT_TRUE(all_voices_below(below, side));
    EXPECT_FALSE(all_voices_above(mixed, side));
    EXPECT_TRUE(all_sides_above_or_below(mixed, side));
    EXPECT_TRUE(any_side_below(mixed, side));
    EXPECT_TRUE(all_sides_equal(below, "below", side));
    EXPECT_FALSE(all_sides_above_or_below(odd, side));
    EXPECT_FALSE(all_voices_above(odd, side));
}

TEST(VoiceQueries, IntervalsWithPartnerInRange) {
    const List intervals = {3, 4, 15, 16, 27};
    // The last two fields are an optional ceiling and floor. From 80, interval 16 lands exactly on
    // the ceiling 96 and counts; 27 gives 107 and passes only under the relaxed limit.
    PartnerRange above{Side::Above, 80, 96.0, std::nullopt};
    EXPECT_EQ(intervals_with_partner_in_range(intervals, above), (List{3, 4, 15, 16}));
    EXPECT_EQ(intervals_with_partner_in_relaxed_range(intervals, above), (List{3, 4, 15, 16, 27}));  // 107 <= 108
    EXPECT_EQ(first_interval_with_partner_in_range(List{27, 3}, above), 27.0);
    PartnerRange both{Side::Both, 80, 96.0, std::nullopt};
    EXPECT_EQ(intervals_with_partner_in_range(intervals, both), (List{3, 4, 15, 16, 27}))
        << "both reads as below: 77, 76, 65, 64, 53 all above floor 0";
    // The same range read upward: 27 now gives 107, over the ceiling of 96, and drops out.
    EXPECT_EQ(intervals_with_partner_in_range_both_above(intervals, both), (List{3, 4, 15, 16}));
    EXPECT_EQ(first_interval_with_partner_in_range_both_as_above(List{27, 16}, both), 16.0);
    // From 50 downward, 4 gives 46 and stays above the floor of 40, while 15 gives 35 and falls
    // under it.
    PartnerRange below{Side::Below, 50, std::nullopt, 40.0};
    EXPECT_EQ(intervals_with_partner_in_range(intervals, below), (List{3, 4}));
    EXPECT_FALSE(first_interval_with_partner_in_range(List{15, 16}, below).has_value());
    EXPECT_FALSE(interval_partner_in_range({Side::Above, 60, std::nullopt, std::nullopt}, 0, false)) << "not strictly above";
    // With no ceiling given, 108 still bounds the partner: 100 + 8 just fits, and 109 is refused
    // even when relaxed.
    EXPECT_TRUE(interval_partner_in_range({Side::Above, 100, std::nullopt, std::nullopt}, 8, false));
    EXPECT_FALSE(interval_partner_in_range({Side::Above, 100, std::nullopt, std::nullopt}, 9, true)) << "relax stops at 108";
}

TEST(VoiceQueries, FirstPitchBelowAndFilters) {
    const List candidates = {70, 58, 55, 52};
    EXPECT_EQ(first_pitch_below_in_range(candidates, 60, 50, 65, std::nullopt), 58.0);
    // 58 is class 10 and is passed over; 55 is class 7.
    EXPECT_EQ(first_pitch_below_in_range(candidates, 60, 50, 65, List{7}), 55.0);
    // Every candidate is above 50, so none lies below the limit.
    EXPECT_FALSE(first_pitch_below_in_range(candidates, 50, 40, 65, std::nullopt).has_value());

    auto window = filter_by_placement_window(candidates, [](double x) { return x < 60; });
    ASSERT_EQ(window.size(), 3u);
    EXPECT_EQ(*window[0], 58);
    struct Entry {
        int level;
    };
    std::vector<Entry> entries = {{1}, {3}, {2}};
    EXPECT_EQ(keep_shallow_entries(entries, [](const Entry& e) { return e.level; }).size(), 2u);

    struct V {
        int id;
    };
    V a{1}, b{2}, c{3};
    // Voices are matched by address, since V has no equality operator. An unlisted voice gets
    // position 0, the same as the first listed one, so the window for c below is the unshifted 28
    // to 52.
    std::vector<const V*> listed = {&a, &b};
    EXPECT_EQ(listed_voice_position(listed, &b), 1.0);
    EXPECT_EQ(listed_voice_position(listed, &c), 0.0);
    EXPECT_EQ(voice_floor_for_listed_voice(listed, &b, [](double position) { return 40 + position; }), 41.0);
    auto window_of = register_window_for_listed_voice(listed, &c, [](double p) { return std::make_pair(28 + p, 52 + p); });
    EXPECT_EQ(window_of, std::make_pair(28.0, 52.0));
}

}  // namespace

namespace cantor::engine {
namespace {

// The index answers as the scan for lines whose timing rises, and for the lists it cannot bisect
// (falling starts, overlapping notes that end early, NaN times).
TEST(OverlapPartnerIndex, AnswersAsTheScan) {
    // Each pair is a start and a duration. The pitch is fixed because only timing matters to the
    // lookup.
    const auto line = [](std::vector<std::pair<double, double>> spans) {
        std::vector<Note> notes;
        for (auto [start, duration] : spans) notes.push_back(Note{60, start, duration, std::nullopt, std::nullopt});
        return notes;
    };
    const double nan = std::nan("");
    // A bisection needs both starts and ends to rise. The overlapping notes end at 2, 3, 3.5 and
    // 5, which still rise; in the list with a note ending early the ends run 4, 2, 6, although its
    // starts rise.
    const std::vector<std::pair<std::string, std::vector<Note>>> lists = {
        {"empty", {}},
        {"a legato line", line({{0, 1}, {1, 1}, {2, 0.5}, {2.5, 1.5}, {4, 2}})},
        {"rests and repeated starts", line({{0, 0.5}, {1, 0.5}, {1, 0.25}, {1, 1}, {3, 1}, {6, 1}})},
        {"overlapping notes", line({{0, 2}, {1, 2}, {1.5, 2}, {4, 1}})},
        {"a note ending early", line({{0, 4}, {1, 1}, {5, 1}})},
        {"falling starts", line({{4, 1}, {0, 1}, {2, 1}})},
        {"a NaN start", line({{0, 1}, {nan, 1}, {2, 1}})},
    };
    // The probes fall before the first note, on note edges, half a millionth short of 1, in gaps,
    // after the last note, and on NaN.
    const double probes[] = {-1, 0, 0.25, 0.5, 0.9999995, 1, 1.2, 2, 2.75, 3.5, 4, 5.5, 7, 100, nan};
    const double durations[] = {0, 0.0000005, 0.25, 1, 3, -1};
    for (const auto& [name, notes] : lists) {
        // Built once per list and then queried for every start and duration, so a query must not
        // depend on the ones before it.
        const OverlapPartnerIndex index(notes);
        for (double start : probes) {
            for (double duration : durations) {
                EXPECT_EQ(index.at(start, duration), overlap_partner_index(notes, start, duration))
                    << name << " at " << start << " for " << duration;
            }
        }
    }
}

// The window index answers as the scan, on the same kinds of list (zero and negative durations
// count as 0.01 beat, so a zero-length note between two others still sounds).
TEST(SoundingWindowIndex, AnswersAsTheScan) {
    const auto line = [](std::vector<std::pair<double, double>> spans) {
        std::vector<Note> notes;
        for (auto [start, duration] : spans) notes.push_back(Note{60, start, duration, std::nullopt, std::nullopt});
        return notes;
    };
    const double nan = std::nan("");
    // In the list of zero and negative durations, the note at 1 counts as ending at 1.01, after
    // the next one has begun at 1.005, so the two overlap briefly.
    const std::vector<std::pair<std::string, std::vector<Note>>> lists = {
        {"empty", {}},
        {"a legato line", line({{0, 1}, {1, 1}, {2, 0.5}, {2.5, 1.5}, {4, 2}})},
        {"zero and negative durations", line({{0, 0}, {0, 1}, {1, -1}, {1.005, 1}, {3, 0}})},
        {"starts a tolerance apart", line({{0, 1}, {0.0000005, 1}, {1, 1}, {1.0000015, 1}})},
        {"overlapping notes", line({{0, 2}, {1, 2}, {1.5, 2}, {4, 1}})},
        {"a note ending early", line({{0, 4}, {1, 1}, {5, 1}})},
        {"falling starts", line({{4, 1}, {0, 1}, {2, 1}})},
        {"a NaN start", line({{0, 1}, {nan, 1}, {2, 1}})},
    };
    // Two probes repeat the odd starts of the tolerance list, 0.0000005 and 1.0000015. Together
    // with the window length of 0.0000015 they expose an index that applies the tolerance
    // differently from the scan.
    const double probes[] = {-1, 0, 0.0000005, 0.5, 0.9999995, 1, 1.0000015, 2, 2.75, 4, 5.5, 100, nan};
    const double lengths[] = {0.01, 0.0000015, 0.5, 1, 3};
    for (const auto& [name, notes] : lists) {
        const SoundingWindowIndex index(notes);
        for (double from : probes) {
            for (double length : lengths) {
                EXPECT_EQ(index.at(from, from + length), sounding_note_index(notes, from, from + length))
                    << name << " from " << from << " for " << length;
            }
        }
    }
}

// The bisected nearest start is the scan's: the first start of the nearest distance, on ties
// between an earlier and a later start the earlier.
TEST(NearestStartInRising, AnswersAsTheScan) {
    // Starts must never fall, but they may repeat. Near 1e15 neighbouring doubles are 0.125 apart,
    // so the first two starts of the last list have no value between them.
    const std::vector<std::vector<double>> lists = {
        {}, {3}, {0, 1, 2, 3}, {0, 0, 1, 1, 1, 4}, {-2, 0.5, 0.5, 0.5, 7}, {1e15, 1e15 + 0.125, 2e15}};
    const double probes[] = {-5, -2, 0, 0.25, 0.5, 0.75, 1, 2.5, 3, 4, 5.5, 7, 1e15 + 0.0625, 3e15};
    for (const auto& starts : lists) {
        for (double t : probes) {
            std::optional<std::size_t> scan;
            for (std::size_t k = 0; k < starts.size(); ++k) {
                // The strict comparison keeps the first of equal distances. For 0, 0, 1, 1, 1, 4
                // and t = 2.5, both 1 and 4 are 1.5 away, and index 2, the first of the ones,
                // stays.
                if (!scan || std::fabs(starts[k] - t) < std::fabs(starts[*scan] - t)) scan = k;
            }
            EXPECT_EQ(nearest_start_in_rising(starts, t), scan) << starts.size() << " starts, t " << t;
        }
    }
}

}  // namespace
}  // namespace cantor::engine

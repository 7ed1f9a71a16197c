/*
 * Checks which of its reads a GuardReads object keeps and which it makes again. The tests pass
 * each read a callback that bumps a counter, so a count that stays put means the kept answer was
 * used and one that rises means the callback ran. Texture supplies the small score the object is
 * sized for, fill sizes it and hands it entries to keep, and ask_all puts the same questions every
 * time. Sizing comes before any read, and a drop between two rounds of questions shows what a
 * change invalidates.
 */
#include "engine/routes/guard_reads.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::notes_at;

// A melody and one voice below it, one note a beat: three events, note i of each part sounding at event i.
struct Texture {
    std::vector<Note> melody = notes_at({67, 69, 71});
    std::vector<Voice> voices{Voice{"harmony-1", notes_at({60, 62, 64})}};
    SoundingGrid grid = sounding_grid(melody, voices);
    // One row for each of the two parts and one column for each of the three events. First and
    // last agree because every note sounds at a single event.
    std::vector<std::vector<std::int32_t>> first{{0, 1, 2}, {0, 1, 2}}, last{{0, 1, 2}, {0, 1, 2}};
    GuardTexture view() const { return GuardTexture{grid, first, last, 2, 3}; }
};

// How many times each kind of read was made afresh.
struct Reads {
    int targets = 0, changes = 0, alone = 0, bound_here = 0, bound_before = 0, barred = 0, reach = 0;
    bool candidates_kept = false, look_kept = false;
};

const NoteRef kNote{1, 1};
// Serves both to store a list and to ask for it, so in ask_all a null answer means the list was
// not kept, not that the question differed.
const CandidatesBuiltFrom kBuiltFrom{.ranked = false, .class_count = 1, .classes = {7}, .original = 62, .min = 48, .max = 72};

// Asks `reads` for one read of each kind; counts into `afresh` those made afresh.
void ask_all(GuardReads& reads, Reads& afresh) {
    // The event range 1 to 1 holds one event, so a fresh count runs the callback once and the
    // counter rises by one per fresh read.
    reads.target_count(3, 1, 1, part_bit(1), [&](std::size_t, std::size_t) {
        ++afresh.targets;
        return 1;
    });
    reads.note_change(3, kNote, 64.0, [&] {
        ++afresh.changes;
        return -1;
    });
    reads.alone(3, kNote, 64.0, [&] {
        ++afresh.alone;
        return AloneRead{.read = true};
    });
    reads.bound(1, 1, 64, [&] {
        ++afresh.bound_here;
        return std::uint8_t{1};
    });
    // Same as the read above but at event 0, where kNote does not sound. The pair tells a drop
    // limited to the note's own event from a drop everywhere.
    reads.bound(0, 1, 64, [&] {
        ++afresh.bound_before;
        return std::uint8_t{1};
    });
    reads.barred(1, [&] {
        ++afresh.barred;
        return std::uint16_t{0};
    });
    reads.restack_reach(kNote, [&] {
        ++afresh.reach;
        return std::pair<std::size_t, std::size_t>{0, 2};
    });
    // These two take no callback, so a non-null pointer is the sign of a kept entry. Each call
    // overwrites the flags, leaving the result of the latest round.
    afresh.candidates_kept = reads.candidates(kNote, kBuiltFrom) != nullptr;
    afresh.look_kept = reads.look(42) != nullptr;
}

// Sizes `reads` for `t`, keeping reads or not, and gives it one candidate list and one look to keep.
void fill(GuardReads& reads, const Texture& t, bool keep) {
    reads.size_for(t.view(), keep);
    reads.keep_candidates(kNote, kBuiltFrom, std::vector<Candidate>{{55, 0, 0, 0}});
    reads.keep_look(42, MendLook{});
}

TEST(GuardReads, EachChangeDropsTheReadsThatReadWhatItChanged) {
    struct Case {
        const char* name;
        TextureChange change;
        bool bound_here, bound_before;  // read afresh after the change
    };
    const std::vector<Case> cases = {
        {"a move drops what reads the pitches and keeps the bound", TextureChange::pitches, false, false},
        {"a note's new way drops the bound where it sounds, and what reads the pitches", TextureChange::note_way, true,
         false},
        {"the leave-lines rule drops the bound everywhere, and what reads the pitches", TextureChange::leave_lines, true,
         true},
    };
    for (const Case& c : cases) {
        const Texture t;
        GuardReads reads;
        fill(reads, t, true);
        // The counters run on over three rounds: a read kept throughout ends at 1, one dropped by
        // the change ends at 2, and one never kept would reach 3.
        Reads afresh;
        ask_all(reads, afresh);
        ask_all(reads, afresh);
        EXPECT_EQ(afresh.targets, 1) << c.name << ": kept until a change";
        reads.drop(c.change, kNote);
        ask_all(reads, afresh);
        EXPECT_EQ(afresh.targets, 2) << c.name;
        EXPECT_EQ(afresh.changes, 2) << c.name;
        EXPECT_EQ(afresh.alone, 2) << c.name;
        EXPECT_EQ(afresh.bound_here, c.bound_here ? 2 : 1) << c.name;
        EXPECT_EQ(afresh.bound_before, c.bound_before ? 2 : 1) << c.name;
        // What reads only the melody, the key and which notes sound where, and what is kept by all it read,
        // stays.
        EXPECT_EQ(afresh.barred, 1) << c.name;
        EXPECT_EQ(afresh.reach, 1) << c.name;
        EXPECT_TRUE(afresh.candidates_kept) << c.name;
        EXPECT_TRUE(afresh.look_kept) << c.name;
    }
}

TEST(GuardReads, AReadIsKeptUnderItsKeyPitchAndWhatItIsBuiltFrom) {
    const Texture t;
    GuardReads reads;
    reads.size_for(t.view(), true);
    int afresh = 0;
    const auto change = [&](std::uint32_t key, double pitch) {
        return reads.note_change(key, kNote, pitch, [&] {
            ++afresh;
            // The answer depends on key and pitch, so a mixed-up entry shows: 64 with key 2 gives
            // 66. Key 3 at 64 and key 2 at 65 both give 67, which is why the number of fresh reads
            // is checked as well.
            return static_cast<int>(pitch) + static_cast<int>(key);
        });
    };
    EXPECT_EQ(change(2, 64.0), 66);
    EXPECT_EQ(change(3, 64.0), 67);
    EXPECT_EQ(change(2, 65.0), 67);
    // Asked again after pitch 65 under the same key: the newer pitch must not have displaced the
    // older one.
    EXPECT_EQ(change(2, 64.0), 66);
    EXPECT_EQ(afresh, 3) << "each key and pitch read once";
    int counted = 0;
    const auto count = [&](std::uint32_t key) {
        return reads.target_count(key, 0, 2, part_bit(1), [&](std::size_t e, std::size_t) {
            ++counted;
            return static_cast<int>(e + key);
        });
    };
    // The callback's results are summed over events 0 to 2, both ends included: 2 + 3 + 4 = 9 for
    // key 2, and 4 + 5 + 6 = 15 for key 4.
    EXPECT_EQ(count(2), 9);
    EXPECT_EQ(count(2), 9);
    EXPECT_EQ(count(4), 15);
    EXPECT_EQ(counted, 6) << "another key counts the events again";

    // A note keeps the last four lists it had built; one built from anything else is another list.
    CandidatesBuiltFrom from = kBuiltFrom;
    for (double max = 70; max <= 74; max += 1) {
        // Each list's only candidate has the list's own max as its pitch, so the lookups below can
        // tell which list came back.
        from.max = max;
        reads.keep_candidates(kNote, from, std::vector<Candidate>{{max, 0, 0, 0}});
    }
    for (double max = 70; max <= 74; max += 1) {
        from.max = max;
        const std::vector<Candidate>* kept = reads.candidates(kNote, from);
        if (max == 70) {
            EXPECT_EQ(kept, nullptr) << "the oldest of five is let go";
        } else {
            ASSERT_NE(kept, nullptr) << max;
            EXPECT_EQ(kept->front().pitch, max);
        }
    }
    // The max is still 74 here, and that list was just found, so the changed neighbour alone
    // causes the miss.
    from.before = NAN;
    EXPECT_EQ(reads.candidates(kNote, from), nullptr) << "a neighbour that rests is another neighbour";
}

TEST(GuardReads, KeepingNoneReadsEverythingAfresh) {
    const Texture t;
    GuardReads reads;
    // Offers the candidates and the look even though keeping is off, so the two false flags at the
    // end show they were not stored.
    fill(reads, t, false);
    Reads afresh;
    ask_all(reads, afresh);
    ask_all(reads, afresh);
    EXPECT_EQ(afresh.targets, 2);
    EXPECT_EQ(afresh.changes, 2);
    EXPECT_EQ(afresh.alone, 2);
    EXPECT_EQ(afresh.bound_here, 2);
    EXPECT_EQ(afresh.bound_before, 2);
    EXPECT_EQ(afresh.barred, 2);
    EXPECT_EQ(afresh.reach, 2);
    EXPECT_FALSE(afresh.candidates_kept);
    EXPECT_FALSE(afresh.look_kept);
}

}  // namespace

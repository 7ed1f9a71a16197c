/*
 * Compares the onset maps and the note indexes with plain linear scans that spell out the expected
 * answers. The same awkward inputs run through both: repeated and unsorted starts, both signs of
 * zero, NaN and infinities. Equality follows the double operator ==, so 0.0 and -0.0 share an
 * entry while a NaN matches nothing, itself included. The last test does the same for the lookups
 * of notes sounding at, near or starting near a time.
 */
#include "engine/repair/onset_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

using namespace cantor::engine;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rules as plain scans: entries in first-appearance order, a later note at an equal onset
// replacing the value in place; distinct values by exact equality, sorted, NaN last.
struct ScanEntry {
    double onset;
    // Holds a pitch or a note index, so that one scan can serve all three maps.
    double value;
};

// For starts {3, 1, 2, 1, 0, 3} the entries stand in the order 3, 1, 2, 0. With the last note
// winning their note indexes are 5, 3, 2, 4; with firstWins they are 0, 1, 2, 4.
std::vector<ScanEntry> scan_map(const std::vector<Note>& notes, bool pitches, bool firstWins) {
    std::vector<ScanEntry> map;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double value = pitches ? notes[i].pitch : static_cast<double>(i);
        bool found = false;
        for (ScanEntry& e : map) {
            // The stored onset is left alone, so an entry opened by 0.0 keeps that sign when -0.0
            // arrives. A NaN start never matches and adds a new entry each time.
            if (e.onset == notes[i].start) {
                if (!firstWins) e.value = value;
                found = true;
                break;
            }
        }
        if (!found) map.push_back(ScanEntry{notes[i].start, value});
    }
    return map;
}

std::vector<double> scan_distinct(const std::vector<double>& values) {
    std::vector<double> out;
    for (double v : values) {
        bool seen = false;
        // A NaN is never seen as a repeat, so every NaN is kept.
        for (double d : out) seen = seen || d == v;
        if (!seen) out.push_back(v);
    }
    // NaN is handled before the comparison because a plain < would not give a valid ordering with
    // NaN in the list. The stable sort keeps several NaNs in their input order.
    std::stable_sort(out.begin(), out.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    return out;
}

// Tells 0.0 from -0.0 and lets a NaN equal its own copy, neither of which == does.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<Note> notes_at(const std::vector<double>& starts) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // Each pitch is 60 plus the index, so a map's pitch shows which note it came from.
        notes.push_back(Note{60.0 + static_cast<double>(i), starts[i], 1.0, std::nullopt, std::nullopt});
    }
    return notes;
}

const std::vector<std::vector<double>>& start_lists() {
    // Static, so the returned reference stays valid and the lists are built once.
    static const std::vector<std::vector<double>> lists = {
        {},
        {0, 1, 2, 3},
        {3, 1, 2, 1, 0, 3},
        {0.0, -0.0, 1, -0.0},
        {-0.0, 0.0, 2},
        {kNaN, 1, kNaN, 0.5, 1},
        {2.5, 2.25, 2.5, -1, -std::numeric_limits<double>::infinity(), 2.25},
        {1e9, 1, 1e9 + 1, 1},
        // Voices' starts one after another, each voice in order, equal starts across voices.
        {0.0, 1, 2, 4, -0.0, 1, 3, 0.0, 2, 2, 4.5, kNaN, 1, 4},
    };
    return lists;
}

TEST(OnsetMap, EntriesAndLookupsMatchTheScan) {
    // Mixes onsets that occur in some lists with ones that occur in none, such as 7, so misses are
    // tested as well as hits.
    const std::vector<double> probes = {0.0, -0.0, 1, 2, 2.25, 2.5, 3, 0.5, -1, kNaN, 7, 1e9, 1e9 + 1,
                                        -std::numeric_limits<double>::infinity()};
    for (std::size_t n = 0; n < start_lists().size(); ++n) {
        const std::vector<Note> notes = notes_at(start_lists()[n]);
        const OnsetPitchMap pitches = onset_pitch_map(notes);
        const OnsetNoteMap last = onset_note_map(notes);
        const OnsetNoteMap first = onset_first_note_map(notes);
        struct Map {
            const char* name;
            std::vector<ScanEntry> want;
            std::vector<ScanEntry> got;
        };
        // The order is used below by index: 0 is pitch, 1 is last note, 2 is first note.
        std::vector<Map> maps = {{"pitch", scan_map(notes, true, false), {}},
                                 {"last note", scan_map(notes, false, false), {}},
                                 {"first note", scan_map(notes, false, true), {}}};
        for (const OnsetPitch& e : pitches) maps[0].got.push_back(ScanEntry{e.onset, e.pitch});
        for (const OnsetNote& e : last) maps[1].got.push_back(ScanEntry{e.onset, static_cast<double>(e.noteIndex)});
        for (const OnsetNote& e : first) maps[2].got.push_back(ScanEntry{e.onset, static_cast<double>(e.noteIndex)});
        for (const Map& m : maps) {
            // Must stop the test on a mismatch, since the loop below indexes got by the size of
            // want.
            ASSERT_EQ(m.got.size(), m.want.size()) << m.name << " list " << n;
            for (std::size_t i = 0; i < m.want.size(); ++i) {
                // Compared by bits to check which zero was stored and to let NaN onsets match.
                EXPECT_TRUE(same_bits(m.got[i].onset, m.want[i].onset)) << m.name << " list " << n << " entry " << i;
                EXPECT_EQ(m.got[i].value, m.want[i].value) << m.name << " list " << n << " entry " << i;
            }
        }
        for (double t : probes) {
            std::optional<double> want;
            // For a NaN probe no entry matches, so the expected answer stays empty even when the
            // map holds NaN onsets.
            for (const ScanEntry& e : maps[0].want) {
                if (e.onset == t) {
                    want = e.value;
                    break;
                }
            }
            EXPECT_EQ(onset_pitch_at(pitches, t), want) << "list " << n << " probe " << t;
            // The place of the entry found is the scan's first entry at t.
            std::optional<std::size_t> wantPlace;
            for (std::size_t i = 0; i < maps[0].want.size() && !wantPlace; ++i) {
                if (maps[0].want[i].onset == t) wantPlace = i;
            }
            EXPECT_EQ(pitches.position(t), wantPlace) << "list " << n << " probe " << t;
            std::optional<std::size_t> wantFirst;
            // Uses the first-note scan, whose values are note indexes stored as doubles.
            for (const ScanEntry& e : maps[2].want) {
                if (e.onset == t) {
                    wantFirst = static_cast<std::size_t>(e.value);
                    break;
                }
            }
            EXPECT_EQ(onset_note_at(first, t), wantFirst) << "list " << n << " probe " << t;
        }
    }
}

TEST(OnsetMap, SettingAPitchReplacesInPlaceOrAppends) {
    // The starting entries are 2 with pitch 60, 0 with 61 and 1 with 62.
    OnsetPitchMap map = onset_pitch_map(notes_at({2, 0, 1}));
    set_onset_pitch(map, -0.0, 40);  // equals onset 0: replaced where 0 stands
    set_onset_pitch(map, 0.5, 41);   // new: appended, and found by later lookups
    set_onset_pitch(map, kNaN, 42);  // a NaN onset equals nothing: appended every time
    set_onset_pitch(map, kNaN, 43);
    std::vector<double> onsets, pitches;
    for (const OnsetPitch& e : map) {
        onsets.push_back(e.onset);
        pitches.push_back(e.pitch);
    }
    ASSERT_EQ(onsets.size(), 6u);
    // Only the first four onsets can be compared with ==; the two NaNs after them are checked with
    // isnan.
    EXPECT_EQ((std::vector<double>(onsets.begin(), onsets.begin() + 4)), (std::vector<double>{2, 0, 1, 0.5}));
    // Replacing through -0.0 changed the pitch but not the stored onset, which is still positive
    // zero.
    EXPECT_FALSE(std::signbit(onsets[1]));
    EXPECT_TRUE(std::isnan(onsets[4]) && std::isnan(onsets[5]));
    EXPECT_EQ(pitches, (std::vector<double>{60, 40, 62, 41, 42, 43}));
    EXPECT_EQ(onset_pitch_at(map, 0.5), 41.0);
    EXPECT_EQ(onset_pitch_at(map, kNaN), std::nullopt);
    // Entries keep their places as others are replaced or appended.
    EXPECT_EQ(map.position(2), 0u);
    EXPECT_EQ(map.position(-0.0), 1u);
    EXPECT_EQ(map.position(0.5), 3u);
    EXPECT_EQ(map.position(kNaN), std::nullopt);
}

TEST(OnsetMap, DistinctOnsetsMatchTheScan) {
    std::vector<std::vector<double>> lists = start_lists();
    // Here -0.0 comes before 0.0, so the negative zero is the one to keep, and NaNs of both signs
    // must come through in input order.
    lists.push_back({kNaN, -0.0, 3, 0.0, kNaN, -kNaN, 3, 1});
    // The fixed seed makes the list the same on every run. The unsigned arithmetic below wraps,
    // which is well defined.
    std::uint32_t state = 99u;
    std::vector<double> shuffled;
    for (int i = 0; i < 300; ++i) {
        state = state * 1664525u + 1013904223u;
        // Gives quarter steps from -4 to 11.75, 64 possible values, so 300 draws must contain
        // repeats. Quarters are exact in binary, so equal values really compare equal.
        shuffled.push_back(static_cast<double>((state >> 20) % 64) * 0.25 - 4);
    }
    lists.push_back(shuffled);
    for (std::size_t n = 0; n < lists.size(); ++n) {
        const std::vector<double> want = scan_distinct(lists[n]);
        const std::vector<double> got = sorted_distinct_onsets(lists[n]);
        ASSERT_EQ(got.size(), want.size()) << "list " << n;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_TRUE(same_bits(got[i], want[i])) << "list " << n << " entry " << i;
        }
    }
}

}  // namespace

namespace {

TEST(SoundingNoteIndex, AnswersAsTheScans) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> notes;  // start, duration
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Beside tidy back-to-back notes there are overlaps, falling or equal starts, NaN, endless,
    // zero and negative lengths. The index must agree with the scan on these as well.
    const std::vector<Case> cases = {
        {"none", {}},
        {"one", {{1, 1}}},
        {"back to back", {{0, 1}, {1, 1}, {2, 2}, {4, 0.5}}},
        {"gaps and a zero length", {{0, 0.5}, {1, 0}, {1, 1}, {3, 1}}},
        {"overlap", {{0, 2}, {1, 2}, {2, 1}}},
        {"out of order", {{2, 1}, {0, 1}, {1, 1}}},
        {"NaN start", {{0, 1}, {kNaN, 1}, {2, 1}}},
        {"NaN last duration", {{0, 1}, {1, kNaN}}},
        {"endless last note", {{0, 1}, {1, inf}}},
        {"negative duration", {{0, -1}, {0, 1}, {1, 1}}},
        {"long then short", {{0, 4}, {1, 1}, {4.5, 1}}},
        {"equal starts", {{0, 1}, {1, 0.5}, {1, 1}, {2, 1}}},
    };
    const std::vector<double> probes = {-1, -0.0, 0, 0.25, 0.5, 0.99, 1, 1.5, 2, 2.5, 3, 3.999, 4, 4.5, 100, kNaN, inf};
    // These sit about a thousandth of a beat to either side of note edges, such as 1.0009 and
    // 1.0011.
    const std::vector<double> nearProbes = {-1, -0.001, 0, 0.0005, 0.999, 1, 1.0009, 1.0011, 1.999, 2, 3.9995, 4.4995,
                                            4.5, 4.501, 100, kNaN, inf};
    // These straddle 0.01 beat around the starts: 0.0099 is near a start at 0, while 0.01 is not
    // because the test is strict.
    const std::vector<double> startProbes = {-0.01, -0.0099, 0.0099, 0.01, 0.99, 0.9901, 1.0099, 1.01, 1.995, 2.0001,
                                             4.49, 4.491, 4.509, 4.51, -inf};
    for (const Case& c : cases) {
        std::vector<Note> notes;
        for (const auto& [start, duration] : c.notes) notes.push_back(Note{60, start, duration, std::nullopt, std::nullopt});
        const SoundingNoteIndex index(notes);
        const NearNoteIndex near(notes);
        for (double t : probes) EXPECT_EQ(index.at(t), first_note_sounding_at(notes, t)) << c.name << " at " << t;
        for (double t : probes) EXPECT_EQ(near.at(t), last_note_near(notes, t)) << c.name << " near " << t;
        for (double t : nearProbes) EXPECT_EQ(near.at(t), last_note_near(notes, t)) << c.name << " near " << t;
        // The first note starting within 0.01 beat, by the scan the index stands in for.
        const NoteStartIndex starts(notes);
        for (const std::vector<double>& list : {probes, nearProbes, startProbes}) {
            for (double t : list) {
                std::optional<std::size_t> scanned;
                // Takes the lowest list index within reach, not the closest start. With starts at
                // 1 and 1, probe 1 answers with the earlier note in the list.
                for (std::size_t k = 0; k < notes.size() && !scanned; ++k) {
                    // A NaN on either side makes the comparison false, so such a note or probe
                    // never matches.
                    if (std::fabs(notes[k].start - t) < 0.01) scanned = k;
                }
                EXPECT_EQ(starts.first_near(t), scanned) << c.name << " starting near " << t;
                // The yes-or-no query must agree with the lookup for the same time.
                EXPECT_EQ(starts.starts_near(t), scanned.has_value()) << c.name << " starting near " << t;
            }
        }
    }
}

}  // namespace

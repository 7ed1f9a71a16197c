/*
 * Exercises the below-melody hotspot guard from its parts up to whole runs: the chord lookup by
 * time, the test of a single candidate pitch, the stack costs, then complete passes over short
 * voices. HotspotSetup adds the slots, accessors and parameters to the common context. The runs
 * mostly assert order and distance instead of exact pitches, so another layout that keeps those
 * rules also passes. The last test compares OnsetNoteIndex with plain scans over the same notes.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_below_hotspot_guard.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

struct HotspotSetup : GuardSetup {
    std::vector<SlotToneRecord> slots;
    HotspotSetup(std::string style, std::size_t voices) : GuardSetup(std::move(style), "below", voices) {}
    // Hides the base method without overriding it, so a call through a GuardSetup reference would
    // give a context without slots or parameters.
    AdapterContext context() const {
        AdapterContext c = GuardSetup::context();
        c.tones = slots;
        c.accessors = kSideBound;
        // The cast needs a non-negative bass index, so a setup must have at least two voices;
        // three give a pivot count of 2.
        c.pivot_count = static_cast<std::size_t>(bounds.bass_voice_index);
        c.params = BelowHotspotGuardParams{.bass_register = 36.0, .upper_floor = 40.0};
        return c;
    }
};

TEST(BelowHotspotGuard, ChordAtATime) {
    HotspotSetup setup("basic-triads", 3);
    setup.melody_at({60, 62});
    setup.chords = OptionalPitchClassLists{std::vector<double>{}, std::vector<double>{62, 65, 69}};
    // Each slot takes a different path: a numeral alone, explicit tones that repeat a class (60
    // and 72), a start just after the probed time, and a numeral that yields no chord.
    setup.slots = {{"ii°", {}, 0.0}, {"bVII", {60, 64, 67, 72}, 1.0}, {"V", {}, 2.01}, {"vii", {}, 3.0}};
    const AdapterContext c = setup.context();
    // The entry 62, 65, 69 comes back reduced to classes: 62 mod 12 is 2, 65 gives 5 and 69 gives
    // 9.
    EXPECT_EQ(chord_pitch_classes_at_time(c, 1.0), (std::vector<double>{2, 5, 9})) << "the nearest melody note's entry";
    EXPECT_EQ(chord_pitch_classes_at_time(c, 0.0), (std::vector<double>{2, 5, 8})) << "an empty entry: the slots decide";
    setup.chords.reset();
    setup.melody.clear();
    // A second context is needed because c took its pointer to the chord lists before the reset.
    // With lists and melody gone, the lookup has only the slots to go by.
    AdapterContext d = setup.context();
    d.tonic = 2.0;
    EXPECT_EQ(chord_pitch_classes_at_time(d, 1.5), (std::vector<double>{0, 4, 7})) << "tones of an unknown numeral";
    EXPECT_EQ(chord_pitch_classes_at_time(d, 2.0), (std::vector<double>{9, 1, 4})) << "V in D, 0.01 early";
    EXPECT_EQ(chord_pitch_classes_at_time(d, 3.5), (std::vector<double>{9, 1, 4})) << "a slot with nothing keeps it";
    // The time lies before the first slot at 0, so there is no earlier chord to carry forward.
    EXPECT_FALSE(chord_pitch_classes_at_time(d, -1.0));
}

TEST(BelowHotspotGuard, CandidateTest) {
    struct Case {
        std::string name, style;
        std::size_t voice, position;
        double candidate, melody;
        bool ok;
    };
    // Three voices at 55, 48, 40 under melody 60 (unless a case says otherwise).
    const std::vector<Case> cases = {
        {"three under the melody passes", "close-harmony", 0, 0, 57, 60, true},
        {"under three fails", "close-harmony", 0, 0, 57.5, 60, false},
        {"the voice above must lie strictly above", "close-harmony", 1, 1, 55, 60, false},
        {"a semitone from another voice", "close-harmony", 0, 0, 49, 60, false},
        {"an octave from another voice passes", "close-harmony", 0, 0, 52, 60, true},
        {"smooth pop: a major seventh under the melody", "smooth-pop-chords", 0, 0, 49, 60, false},
        {"bass under its floor", "close-harmony", 2, 2, 27, 60, false},
        {"close stack: a low whole tone", "close-harmony", 1, 1, 42, 60, false},
    };
    for (const Case& k : cases) {
        HotspotSetup setup(k.style, 3);
        setup.melody_at({k.melody});
        auto voices = voices_at({{55}, {48}, {40}});
        HotspotGuardFlags flags;
        // Exactly one of the two stack flags is on, picked by the style, so a row's style also
        // selects which stack rule it meets.
        flags.close_stack = k.style != "smooth-pop-chords";
        flags.smooth_pop_stack = !flags.close_stack;
        EXPECT_EQ(below_hotspot_candidate_ok(setup.context(), voices, 3, flags, std::nullopt, {0, 1, 2}, k.voice,
                                             k.position, k.candidate, 0.0, k.melody),
                  k.ok)
            << k.name;
    }
}

TEST(BelowHotspotGuard, StackCosts) {
    const double inf = std::numeric_limits<double>::infinity();
    // Two voices at 45 are not strictly falling, which costs infinity, so such a stack can never
    // win a comparison of costs.
    EXPECT_EQ(quartal_stack_cost(50, false, std::nullopt, 45, 45, 38), inf);
    // Both gaps, 45 to 40 and 40 to 35, are fourths of 5 semitones. The bottom is 3 under 38, so
    // it adds 3 * 18 = 54 and the total is 2.
    EXPECT_EQ(quartal_stack_cost(50, false, std::nullopt, 45, 40, 35), -22.0 - 30.0 + 54.0)
        << "fourths earn their bonus; a bottom under 38 pays 18 a semitone";
    // The last term is the same low-bottom charge for two semitones, 2 * 18 = 36; the sum is 409.
    EXPECT_EQ(quartal_stack_cost(50, true, std::nullopt, 45, 40, 36), 280.0 + 70.0 - 22.0 + 45.0 + 36.0)
        << "a crowded bottom pair under a low melody, more on the beat";
    const std::vector<double> chord{0, 4, 7};
    EXPECT_EQ(triad_voicing_cost({55, 55, 48}, {55, 55, 48}, 67, chord, 0, 7), inf);
    // Both voicings contain classes 0, 4 and 7 and differ in the bass: 48 is the root, 55 the
    // fifth. The root bass comes out 12 cheaper.
    const double root_bass = triad_voicing_cost({64, 55, 48}, {64, 55, 48}, 67, chord, 0, 7);
    const double fifth_bass = triad_voicing_cost({64, 60, 55}, {64, 60, 55}, 67, chord, 0, 7);
    EXPECT_EQ(root_bass, -28.0) << "a root bass over a melody above 55";
    EXPECT_EQ(fifth_bass, -16.0);
}

TEST(BelowHotspotGuard, OnsetRepairRanksAndSpaces) {
    HotspotSetup setup("close-harmony", 3);
    setup.melody_at({72});
    // Voice 0 starts under voice 1 and 17 below the melody, so the repair has to restore the order
    // and also bring the top voice to 61 or higher.
    auto voices = voices_at({{55}, {67}, {50}});
    output_adapter_below_hotspot_guard(voices, 3, setup.context());
    const auto got = pitches_at(voices, 0);
    EXPECT_GT(got[0], got[1]);
    EXPECT_GT(got[1], got[2]);
    EXPECT_LE(72 - got[0], 11) << "the top voice reaches within 11 of the melody";
}

TEST(BelowHotspotGuard, GatesAndClosingOrder) {
    for (const auto& [style, count] : std::vector<std::pair<std::string, std::size_t>>{
             {"close-harmony", 2}, {"gospel-voicings", 3}}) {
        HotspotSetup setup(style, count);
        setup.melody_at({72});
        // Voice 0 lies under voice 1 in both rows, so there is a crossing to repair; unchanged
        // voices therefore show that the gate stopped the guard.
        auto voices = count == 2 ? voices_at({{50}, {60}}) : voices_at({{50}, {60}, {40}});
        const auto before = voices;
        output_adapter_below_hotspot_guard(voices, count, setup.context());
        EXPECT_EQ(voices, before) << style;
    }
    HotspotSetup both("basic-triads", 2);
    // Changes only the side text that context() passes on; the bounds keep the side "below" given
    // to the constructor.
    both.side = "both";
    both.melody_at({72});
    auto crossed = voices_at({{60}, {64}});
    output_adapter_below_hotspot_guard(crossed, 2, both.context());
    EXPECT_EQ(pitches_at(crossed, 0), (std::vector<double>{60, 64})) << "side both";

    HotspotSetup pair("basic-triads", 2);
    pair.melody_at({72, 72});
    // The first slot is crossed, 60 under 64, and the second is already in order, 62 over 59. Both
    // must end strictly falling.
    auto uncrossed = voices_at({{60, 62}, {64, 59}});
    output_adapter_below_hotspot_guard(uncrossed, 2, pair.context());
    EXPECT_GT(uncrossed[0].notes[0].pitch, uncrossed[1].notes[0].pitch);
    EXPECT_GT(uncrossed[0].notes[1].pitch, uncrossed[1].notes[1].pitch);
}

TEST(BelowHotspotGuard, RepeatedSmoothPopBassIsVaried) {
    // Pairs a run length with the note indices, counted from 0, whose bass must move. Four equal
    // basses are left alone, five have their middle note varied, and eight have notes 2 and 5
    // varied, three apart. The other notes must stay on 48.
    for (const auto& [length, varied] : std::vector<std::pair<int, std::vector<int>>>{
             {4, {}}, {5, {2}}, {8, {2, 5}}}) {
        HotspotSetup setup("smooth-pop-chords", 3);
        std::vector<double> melody(static_cast<std::size_t>(length), 76);
        setup.melody_at(melody);
        // One slot at time 0 covers the whole run, and the voices 67, 64 and 48 already hold tones
        // of I.
        setup.slots = {{"I", {}, 0.0}};
        std::vector<std::vector<double>> lines{std::vector<double>(length, 67), std::vector<double>(length, 64),
                                               std::vector<double>(length, 48)};
        auto voices = voices_at(lines);
        output_adapter_below_hotspot_guard(voices, 3, setup.context());
        for (int j = 0; j < length; ++j) {
            const bool moved = voices[2].notes[static_cast<std::size_t>(j)].pitch != 48;
            const bool expected = std::find(varied.begin(), varied.end(), j) != varied.end();
            EXPECT_EQ(moved, expected) << "run of " << length << ", note " << j;
        }
    }
}

// The onset index answers as the scans: the widest overlap with [t, t + 0.05] else the nearest
// start, and the widest overlap alone, for voice lines and for the lists it does not bisect.
TEST(OnsetNoteIndex, AnswersAsTheScans) {
    const auto line = [](std::vector<std::pair<double, double>> spans) {
        std::vector<Note> notes;
        for (auto [start, duration] : spans) notes.push_back(Note{60, start, duration, std::nullopt, std::nullopt});
        return notes;
    };
    const double nan = std::nan("");
    const std::vector<std::pair<std::string, std::vector<Note>>> lists = {
        {"empty", {}},
        {"a line with rests", line({{0, 1}, {1, 0.5}, {2, 1}, {2, 0.25}, {4, 2}})},
        {"a humanised line", line({{0, 1}, {1.0044, 1}, {2.0144, 0.98}, {3.001, 1}})},
        {"overlapping notes", line({{0, 2}, {1, 2}, {1.5, 2}, {4, 1}})},
        {"falling starts", line({{4, 1}, {0, 1}, {2, 1}})},
        {"a NaN duration", line({{0, 1}, {1, nan}, {2, 1}})},
    };
    // 0.96 and 0.98 lie on either side of a change of winner at the onset at 1. From 0.96 the
    // window of 0.05 covers 0.04 of the first note and 0.01 of the second; from 0.98 it covers
    // 0.02 and 0.03, so the second wins. Other probes fall in rests, outside the line, or are NaN.
    const double probes[] = {-1, 0, 0.96, 0.98, 1, 1.3, 1.5, 1.96, 2, 3.5, 5.99, 8, 100, nan};
    for (const auto& [name, notes] : lists) {
        const OnsetNoteIndex index(notes);
        for (double t : probes) {
            EXPECT_EQ(index.at(t), onset_note_index(notes, t)) << name << " at " << t;
            for (double duration : {0.05, 0.5, 2.0}) {
                std::optional<std::size_t> widest;
                // An overlap has to exceed this small threshold, so notes that merely touch the
                // window do not count and the result stays empty.
                double overlap = 0.000001;
                for (std::size_t k = 0; k < notes.size(); ++k) {
                    // The argument order matters for NaN: std::min returns its first argument when
                    // the comparison is false, so a note with a NaN duration counts as sounding to
                    // the end of the window. A NaN probe makes the overlap NaN, which fails the
                    // test below.
                    const double o = std::min(t + duration, notes[k].start + notes[k].duration) - std::max(t, notes[k].start);
                    // The strict comparison keeps the earliest index among equal overlaps, and the
                    // index must break ties the same way.
                    if (o > overlap) widest = k, overlap = o;
                }
                EXPECT_EQ(index.widest(t, duration), widest) << name << " at " << t << " for " << duration;
            }
        }
    }
}

}  // namespace

/*
 * Checks how the chord sounding at a given time is found from a list of slot records. One walk
 * gives pitch classes and can fall back on a record's own tones; the other gives a triad and
 * accepts numerals it knows. An index built once from the records must answer exactly as these
 * walks do, which the last test compares over awkward lists. A small gate that tests a pitch
 * against a scale is checked as well.
 */
#include <cmath>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/sixths/sixths_chord_at_time.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;
using Triad = std::optional<std::array<double, 3>>;

SlotRecord slot(std::optional<double> start, std::string label, List tones = {}) {
    return SlotRecord{start, std::move(label), std::move(tones)};
}

TEST(SixthsChordAtTime, PitchClassesAtTime) {
    // A start up to 0.01 after the asked time still counts as sounding: 3.995 reaches the slot at
    // 4.0, while 3.98 does not.
    const std::vector<SlotRecord> iv = {slot(0.0, "I"), slot(4.0, "V")};
    struct Case {
        std::string name;
        std::vector<SlotRecord> slots;
        std::optional<double> tonic;
        double time;
        std::optional<double> root, fifth;
        List classes;
    };
    // Classes are the numeral's steps plus the tonic, modulo 12: V in D is 7 + 2 = 9, with its
    // fifth at 16 - 12 = 4. When tones stand in for an unknown label, root and fifth stay empty
    // and octaves merge, so 60 and 72 both become 0.
    const std::vector<Case> cases = {
        {"4.0 is not above 4.005", iv, 0.0, 3.995, 7, 2, {7, 11, 2}},
        {"3.98 still reads the first", iv, 0.0, 3.98, 0, 7, {0, 4, 7}},
        {"V in D", {slot(0.0, "V")}, 2.0, 0, 9, 4, {9, 1, 4}},
        {"ii° is diminished", {slot(0.0, "ii°")}, 0.0, 0, 2, 8, {2, 5, 8}},
        {"an unknown label falls back to its tones", {slot(0.0, "IVdor", {60, 64, 67, 72})}, 0.0, 0, {}, {}, {0, 4, 7}},
        {"of equal starts the later wins", {slot(0.0, "I"), slot(0.0, "IV")}, 0.0, 1, 5, 0, {5, 9, 0}},
        {"a later unusable slot leaves the earlier", {slot(0.0, "I"), slot(0.0, "bX")}, 0.0, 1, 0, 7, {0, 4, 7}},
        {"an absent start counts as 0", {slot(std::nullopt, "IV")}, std::nullopt, 0, 5, 0, {5, 9, 0}},
        {"nothing before the time", {slot(2.0, "I")}, 0.0, 1, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const ChordPitchClassesAtTime r = chord_pitch_classes_at_time(c.slots, c.tonic, c.time);
        EXPECT_EQ(r.root_class, c.root) << c.name;
        EXPECT_EQ(r.fifth_class, c.fifth) << c.name;
        EXPECT_EQ(r.class_list, c.classes) << c.name;
    }
}

TEST(SixthsChordAtTime, TriadAtTime) {
    struct Case {
        std::string name;
        std::vector<SlotRecord> slots;
        std::optional<double> tonic;
        double time;
        Triad expected;
    };
    // Unlike the walk above, this one ignores a record's tones: the unknown bIII carries 63 and
    // still leaves IV in place. VI counts 8 semitones up, so tonic 9 gives 17 - 12 = 5. The
    // largest qualifying start wins even when records are out of order.
    const std::vector<Case> cases = {
        {"0.01 after still counts", {slot(0.0, "I"), slot(1.01, "V")}, 0.0, 1.0, std::array<double, 3>{7, 11, 2}},
        {"0.02 after does not", {slot(0.0, "I"), slot(1.02, "V")}, 0.0, 1.0, std::array<double, 3>{0, 4, 7}},
        {"an unknown numeral never takes over", {slot(0.0, "IV"), slot(1.0, "bIII", {63})}, 0.0, 2.0,
         std::array<double, 3>{5, 9, 0}},
        {"vii° in C", {slot(0.0, "vii°")}, 0.0, 0, std::array<double, 3>{11, 2, 5}},
        {"VI with tonic 9", {slot(0.0, "VI")}, 9.0, 0, std::array<double, 3>{5, 9, 0}},
        {"no tonic reads as 0", {slot(0.0, "V")}, std::nullopt, 0, std::array<double, 3>{7, 11, 2}},
        {"a slot before the best start is passed over", {slot(2.0, "V"), slot(1.0, "IV")}, 0.0, 3.0,
         std::array<double, 3>{7, 11, 2}},
        {"no slots", {}, 0.0, 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(chord_triad_pcs_at_time(c.slots, c.tonic, c.time), c.expected) << c.name;
}

TEST(SixthsChordAtTime, ScaleToneGate) {
    const List major{0, 2, 4, 5, 7, 9, 11};
    EXPECT_TRUE(scale_tone_gate(false, std::nullopt, 61));
    // With the gate switched on, a missing scale refuses every pitch; with it off, the scale is
    // not consulted.
    EXPECT_FALSE(scale_tone_gate(true, std::nullopt, 60));
    EXPECT_FALSE(scale_tone_gate(true, major, 61));
    EXPECT_TRUE(scale_tone_gate(true, major, 62));
}

// The index answers as the two walks, for records in start order, out of order, with absent and
// NaN starts and with slots that qualify for one walk only.
TEST(SixthsChordAtTime, IndexAnswersAsTheWalks) {
    const double nan = std::nan("");
    // "x", "z" and "w" carry tones but no known numeral, so they qualify for the class walk only;
    // "y" has neither. NaN starts matter because each comparison with NaN is false, which can
    // upset sorting and searching by start.
    const std::vector<std::vector<SlotRecord>> lists = {
        {},
        {slot(0.0, "I"), slot(2.0, "x", {2, 5, 9}), slot(2.0, "V"), slot(4.0, "y"), slot(6.0, "vi")},
        {slot(4.0, "V"), slot(0.0, "I"), slot(std::nullopt, "IV"), slot(2.0, "z", {1, 4})},
        {slot(nan, "V"), slot(1.0, "ii"), slot(1.005, "w", {0, 3, 7}), slot(nan, "vi")},
    };
    for (const auto& slots : lists) {
        for (std::optional<double> tonic : {std::optional<double>(), std::optional<double>(2.0)}) {
            const SixthsChordIndex any(slots, tonic);
            // The third argument limits this index to the numerals the triad walk accepts, so the
            // two walks need separate indexes.
            const SixthsChordIndex numerals(slots, tonic, true);
            // 0.995 and 3.99 lie 0.01 before the starts 1.005 and 4.0, right on the edge of the
            // look-ahead, where index and walk must round alike. -1.0 comes before any of the
            // numbered starts, and NaN probes the time itself.
            for (double t : {-1.0, 0.0, 0.995, 1.0, 2.0, 3.99, 4.0, 6.0, 99.0, nan}) {
                const ChordPitchClassesAtTime walk = chord_pitch_classes_at_time(slots, tonic, t);
                const ChordPitchClassesAtTime& found = any.at(t);
                EXPECT_EQ(found.root_class, walk.root_class) << slots.size() << " slots at " << t;
                EXPECT_EQ(found.fifth_class, walk.fifth_class) << slots.size() << " slots at " << t;
                EXPECT_EQ(found.class_list, walk.class_list) << slots.size() << " slots at " << t;
                EXPECT_EQ(numerals.triad_at(t), chord_triad_pcs_at_time(slots, tonic, t)) << slots.size() << " slots at " << t;
            }
        }
    }
}

}  // namespace

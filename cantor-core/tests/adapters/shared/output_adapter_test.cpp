/*
 * Checks the shared building blocks around the output adapter: turning input events and chord
 * roots into voices and pitch classes, deciding which voices lie above the melody, reporting the
 * side a harmony is on, and finding the melody note that belongs to a harmony note. Most checks
 * compare small literal inputs with literal results. MelodyNoteIndex is instead compared with the
 * plain scan, whose answers it has to repeat in every case.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

TimedPitch at(double onset, double pitch, double duration = 1.0) { return TimedPitch{onset, std::nullopt, pitch, duration}; }

TEST(OutputAdapterConversions, VoicesAndChordClasses) {
    // The empty lists still become voices, so a voice's number follows from its place in the list
    // plus the offset: with offset 4 the first one is harmony-5.
    const auto voices = build_harmony_voices({{}, {}, {InputEvent{2.0, {}, {}, 60, 1}}}, 0, 4.0);
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_EQ(voices[0].id, "harmony-1");
    EXPECT_TRUE(voices[0].notes.empty());
    EXPECT_EQ(voices[2].id, "harmony-3");
    EXPECT_EQ(voices[2].notes[0].start, 2.0);
    EXPECT_EQ(build_harmony_voices({{}}, 4, 4.0)[0].id, "harmony-5");
    EXPECT_TRUE(build_harmony_voices({}, 0, 4.0).empty());

    // Roots are first brought into 0 to 11: 14 becomes 2 and -1 becomes 11. The quality is matched
    // by case, so "Minor" on the second root gives the major third, 6, where "minor" gives 5.
    EXPECT_EQ(triad_pitch_classes_from_roots({14, 14, -1, 7}, {"minor", "Minor"}, 0),
              (std::vector<List>{{2, 5, 9}, {2, 6, 9}, {11, 3, 6}, {7, 11, 2}}))
        << "exact quality text; a root without a quality is major";
    // The last argument is an offset into the qualities, so the first root here takes the second
    // entry, diminished.
    EXPECT_EQ(triad_pitch_classes_from_roots({0}, {"major", "diminished"}, 1), (std::vector<List>{{0, 3, 6}}));
    // 6 + 2^-50 is a class of its own; taking its class again would round it to 6 on the way through 18.
    const double fine = std::ldexp(1.0, -50);
    // Doubles between 4 and 8 lie 2^-50 apart, but between 16 and 32 they lie 2^-48 apart, so
    // adding 12 once more would lose the small part.
    EXPECT_EQ(triad_pitch_classes_from_roots({-6.0 + fine}, {}, 0).front().front(), 6.0 + fine);
    EXPECT_EQ(pitch_class_lists({{-1, 13}, {}}), (std::vector<List>{{11, 1}, {}}));
    EXPECT_EQ(collect_quality_labels({3, 4}), (std::vector<std::string>{"major", "major"}));
    EXPECT_EQ(wrap_present_values({1}), (std::vector<std::optional<double>>{1.0}));

    const std::vector<ChordSlot> slots = {{"I", {0, 4, 7}, 0, 0}, {"V", {7, 11, 2}, 4, 0}};
    std::vector<SlotToneRecord> appended = collect_slot_label_tone_records(slots);
    // The records are added behind those already there: two from the collect call and two more
    // make four, and the last is V at position 4 again.
    extend_slot_label_tone_records(slots, appended);
    ASSERT_EQ(appended.size(), 4u);
    EXPECT_EQ(appended[3].label, "V");
    EXPECT_EQ(appended[3].position, 4);
}

TEST(OutputAdapterConversions, SideMasksAndCeilings) {
    struct Case {
        std::string name;
        std::optional<std::string> side;
        std::optional<double> above;
        double count;
        // true means the voice belongs to the lower group.
        std::vector<bool> expected;
    };
    const std::vector<Case> cases = {
        {"both without a count: voice 0 upper", "both", std::nullopt, 3, {false, true, true}},
        {"above with two counted of four", "above", 2.0, 4, {false, false, true, true}},
        {"below: every voice lower", "below", std::nullopt, 2, {true, true}},
        {"no side: every voice lower", std::nullopt, std::nullopt, 2, {true, true}},
    };
    for (const auto& c : cases) {
        AdapterBounds b;
        b.side = parse_side(c.side ? &*c.side : nullptr);
        b.above_voice_count = c.above;
        b.voice_count = c.count;
        b.above_ceiling = 100;
        b.below_ceiling = 70;
        EXPECT_EQ(lower_group_voice_mask(b, 0, static_cast<std::size_t>(c.count)), c.expected) << c.name;
        // The ceilings have to agree with the mask: a lower voice gets 70, an upper one 100.
        const List ceilings = per_voice_ceilings(b, b, 0, static_cast<std::size_t>(c.count));
        for (std::size_t i = 0; i < ceilings.size(); ++i) {
            EXPECT_EQ(ceilings[i], c.expected[i] ? 70 : 100) << c.name;
        }
    }
    const std::vector<Voice> voices = {{"a", std::vector<Note>(6)}, {"b", std::vector<Note>(5)}, {"c", std::vector<Note>(7)}};
    // Voice 2 is the one asking and is skipped too, so only "a" has a note at index 5, with the
    // default pitch 0.
    EXPECT_EQ(other_voice_pitches_at(voices, 2, 5), List({0})) << "voices of five notes or fewer are left out";
}

TEST(OutputAdapterConversions, DefaultUpperVoiceCount) {
    EXPECT_EQ(default_upper_voice_count(Side::Above, 3), 3);
    EXPECT_EQ(default_upper_voice_count(Side::Both, 3), 1);
    EXPECT_EQ(default_upper_voice_count(Side::Below, 3), 0);
    EXPECT_EQ(default_upper_voice_count(Side::None, 3), 0);
    EXPECT_EQ(default_upper_voice_count(Side::Other, 3), 0);
}

// The context's count wins over the side's default, and either is held to the voices there are.
TEST(OutputAdapterConversions, UpperVoiceCountOfAPass) {
    struct Case {
        const char* name;
        Side side;
        std::optional<double> asked;
        double voice_count;
        double expected;
    };
    // The clamp runs from 0 to the number of voices: 5 asked of three gives 3, and -1 gives 0. It
    // does not round, so 1.5 comes back as 1.5.
    const std::vector<Case> cases = {
        {"above, none asked: every voice", Side::Above, std::nullopt, 3, 3},
        {"both, none asked: one", Side::Both, std::nullopt, 3, 1},
        {"below, none asked: none", Side::Below, std::nullopt, 3, 0},
        {"asked within the voices", Side::Both, 2.0, 3, 2},
        {"asked above the voices", Side::Above, 5.0, 3, 3},
        {"asked below zero", Side::Both, -1.0, 3, 0},
        {"a fraction stays", Side::Both, 1.5, 3, 1.5},
    };
    for (const Case& c : cases) {
        AdapterContext context;
        context.side_kind = c.side;
        context.above_voice_count = c.asked;
        EXPECT_EQ(upper_voice_count(context, c.voice_count), c.expected) << c.name;
    }
    AdapterContext unknown;
    unknown.side_kind = Side::Both;
    unknown.above_voice_count = std::nan("");
    // NaN is handed on rather than turned into 0 or 3, so a caller can still meet it here.
    EXPECT_TRUE(std::isnan(upper_voice_count(unknown, 3)));
}

TEST(HarmonySideReport, MatchesNotesByContainmentThenNearestOnset) {
    const std::vector<TimedPitch> melody = {at(0, 60, 2), at(2, 62, 1)};
    // The first note covers 0 up to but not including 2, so the 61 is measured against the 62 and
    // lies below. Against the 60 it would count as above.
    EXPECT_EQ(voice_side_counts({at(2, 61)}, melody)->below, 1) << "2.0 is not inside the first note";
    EXPECT_EQ(voice_side_counts({at(0.00005, 61)}, {at(0, 60, 0)})->above, 1) << "a zero length holds 0.0001";
    // The onset 5 is inside neither note and one beat from both; taking the later one, 60, would
    // have counted it as above.
    const auto nearest = voice_side_counts({at(5, 61)}, {at(4, 62, 0.5), at(6, 60, 0.5)});
    EXPECT_EQ(nearest->below, 1) << "equal distances: the earlier note";
    // When nothing was counted the result is an empty optional, not a pair of zeros.
    EXPECT_FALSE(voice_side_counts({at(0, 60)}, melody)) << "unisons count for neither side";
    EXPECT_FALSE(voice_side_counts({}, melody));
}

TEST(HarmonySideReport, Layouts) {
    const std::vector<TimedPitch> melody = {at(0, 60), at(1, 62)};
    const auto up = std::vector<TimedPitch>{at(0, 67), at(1, 69)};
    const auto down = std::vector<TimedPitch>{at(0, 52), at(1, 55)};
    const auto crossing = std::vector<TimedPitch>{at(0, 52), at(1, 64)};
    const auto unison = std::vector<TimedPitch>{at(0, 60), at(1, 62)};

    auto r = harmony_side_report(melody, {up, up, down});
    // The codes seen here are 0 for above, 1 for below, 2 for both and 3 when there is nothing to
    // compare.
    EXPECT_EQ(r.side_code, 2);
    EXPECT_EQ(r.upper_voice_count, 2.0);
    r = harmony_side_report(melody, {up, up, crossing});
    EXPECT_EQ(r.side_code, 2);
    // The third voice is under the melody at beat 0 (52 against 60) and over it at beat 1 (64
    // against 62). It fits neither group, so no clean split can be given and the count stays
    // empty.
    EXPECT_FALSE(r.upper_voice_count);
    EXPECT_EQ(r.both_sides, 1.0);
    r = harmony_side_report(melody, {down, down});
    EXPECT_EQ(r.side_code, 1);
    EXPECT_EQ(r.upper_voice_count, 0.0);
    r = harmony_side_report(melody, {up, unison});
    // The unison voice does not count against the side, so the other voice alone settles it as
    // above.
    EXPECT_EQ(r.side_code, 0);
    EXPECT_EQ(r.voices.size(), 1u) << "a voice on the melody's pitches has no entry";
    for (const auto& empty : {harmony_side_report(melody, {}), harmony_side_report({}, {up})}) {
        EXPECT_EQ(empty.side_code, 3);
        EXPECT_FALSE(empty.upper_voice_count);
        EXPECT_EQ(empty.notes_above + empty.notes_below, 0.0);
    }
}

// Past the melody's length the index finds the scan's nearest start (the earlier of equals), and a
// melody it cannot bisect is scanned.
TEST(MelodyNoteIndex, AnswersAsTheScan) {
    const auto melody_of = [](List starts) {
        std::vector<Note> notes;
        for (double s : starts) notes.push_back(Note{60, s, 1, std::nullopt, std::nullopt});
        return notes;
    };
    // The list covers no notes, one note, equal starts in the middle and at the front, starts out
    // of order and a NaN start; the last two cannot be bisected.
    const std::vector<std::vector<Note>> melodies = {
        {}, melody_of({2}), melody_of({0, 1, 2, 2, 3.5}), melody_of({0, 0, 4}), melody_of({3, 1, 2}),
        melody_of({0, std::nan(""), 2})};
    for (const auto& melody : melodies) {
        const MelodyNoteIndex index(melody);
        for (double t : {-1.0, 0.0, 0.5, 1.5, 2.0, 2.75, 3.0, 9.0, std::nan("")}) {
            // Passing the melody's size as the note index leaves no partner by position, so the
            // answer depends on the time alone. Pointers are compared, which means that among
            // equal starts the very same note has to be found.
            EXPECT_EQ(index.at(melody.size(), t), melody_note_for(melody, melody.size(), t))
                << melody.size() << " notes at " << t;
        }
        if (!melody.empty()) {
            // An index inside the melody pairs by position, and the far-off time is ignored.
            EXPECT_EQ(index.at(0, 99.0), &melody[0]);
        }
    }
}

}  // namespace

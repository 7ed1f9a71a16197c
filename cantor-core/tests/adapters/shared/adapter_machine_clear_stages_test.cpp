/*
 * Checks the helpers that prepare and gate the machine-clear work, and then the running four-part
 * score. The helpers turn role names, sides and note windows into the codes, flags and per-window
 * voices that the tests compare directly. The score is built once from a set of voices and then
 * driven through change and undo, and after each step it is held against a full recount. The moves
 * that a case keeps carry over into the cases after it.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/adapter_machine_clear_stages.hpp"

namespace {

using namespace cantor::engine;

TEST(AdapterMachineClearStages, RoleCodeIsExact) {
    const std::string soprano = "soprano", tenor = "tenor", bass = "bass", alto = "alto", upper = "Soprano";
    // Matching is by exact, case-sensitive text. Code 1 belongs to the alto and is also the
    // fallback, so both "Soprano" and a null role land there.
    EXPECT_EQ(four_part_role_code(&soprano), 0);
    EXPECT_EQ(four_part_role_code(&tenor), 2);
    EXPECT_EQ(four_part_role_code(&bass), 3);
    EXPECT_EQ(four_part_role_code(&alto), 1);
    EXPECT_EQ(four_part_role_code(&upper), 1);
    EXPECT_EQ(four_part_role_code(nullptr), 1);
}

TEST(AdapterMachineClearStages, LowerVoiceFlagsFollowTheUpperGroup) {
    const auto both = build_adapter_bounds({}, 72, 60, std::string("both"), std::string("basic-triads"), 3);
    // Without an above count, side both leaves voice 0 alone in the upper group, so its flag is 0
    // and the other two are 1.
    EXPECT_EQ(lower_voice_flags(both, 3), (std::vector<std::uint8_t>{0, 1, 1}));
    const auto below = build_adapter_bounds({}, 72, 60, std::string("below"), std::string("basic-triads"), 2);
    EXPECT_EQ(lower_voice_flags(below, 2), (std::vector<std::uint8_t>{1, 1}));
}

TEST(AdapterMachineClearStages, VoiceViewHasOneNotePerSoundingWindow) {
    const std::vector<Note> melody{Note{72, 0, 1, std::nullopt, std::nullopt}, Note{74, 2, 0, std::nullopt, std::nullopt}};
    std::vector<Voice> voices{
        Voice{"harmony-1", {Note{64, 0, 4, std::nullopt, std::string("x")}}},
        Voice{"harmony-2", {Note{60, 0, 1, 0.5, std::nullopt}}},
        Voice{"harmony-3", {}},
    };
    const std::string side = "below";
    // Four voices are asked for and three are given, so the view supplies the fourth itself, under
    // an id of its own.
    const auto view = machine_clear_voice_view(voices, 4, melody, &side, {1, 1, 1, 1});
    ASSERT_EQ(view.size(), 4u);
    EXPECT_EQ(view[3].id, "machine-clear-4");
    ASSERT_EQ(view[0].notes.size(), 2u);          // the long note sounds in both windows
    EXPECT_EQ(view[0].notes[0].velocity, 0.86);   // no velocity of its own
    EXPECT_FALSE(view[0].notes[0].id.has_value());
    EXPECT_EQ(view[0].notes[1].start, 2.0);
    EXPECT_DOUBLE_EQ(view[0].notes[1].duration, 0.01);  // zero-length melody note: [2, 2.01)
    // This note ends at 1, before the second window opens at 2, so it shows up once.
    ASSERT_EQ(view[1].notes.size(), 1u);
    EXPECT_EQ(view[1].notes[0].velocity, 0.5);
    EXPECT_TRUE(view[2].notes.empty());
}

TEST(AdapterMachineClearStages, LowClashGateConditions) {
    const std::vector<Note> melody{Note{60, 0, 1, std::nullopt, std::nullopt}};
    const StyleId pop = StyleId::SmoothPopChords;
    EXPECT_TRUE(low_clash_gate_applies(3, std::nullopt, melody, Side::Above, pop));
    EXPECT_FALSE(low_clash_gate_applies(2, std::nullopt, melody, Side::Above, pop));
    EXPECT_FALSE(low_clash_gate_applies(3, std::nullopt, melody, Side::Below, pop));
    EXPECT_FALSE(low_clash_gate_applies(3, std::nullopt, melody, Side::Both, pop));
    // With side both the above count decides: the same three voices fail the gate without one and
    // pass it with 2.
    EXPECT_TRUE(low_clash_gate_applies(3, 2.0, melody, Side::Both, pop));
    EXPECT_FALSE(low_clash_gate_applies(3, std::nullopt, melody, Side::Above, StyleId::BasicTriads));
    EXPECT_FALSE(low_clash_gate_applies(3, std::nullopt, melody, Side::None, pop));
}

}  // namespace

namespace {

using namespace cantor::engine;

TEST(AdapterMachineClearStages, ProbeReportsHarshnessAndIsQuietWithoutMelody) {
    const std::string side = "above";
    const std::vector<Note> melody{Note{72, 0, 1, std::nullopt, std::nullopt}};
    const auto bounds = build_adapter_bounds({}, 72, 72, side, std::string("basic-triads"), 1);
    // A minor second above the melody.
    const std::vector<Voice> voices{Voice{"harmony-1", {Note{73, 0, 1, std::nullopt, std::nullopt}}}};
    const ProbeResult harsh = machine_clear_probe(voices, 1, melody, &side, nullptr, 28, 40, bounds);
    EXPECT_TRUE(harsh.melody_harshness);
    // The voices are the same as in the harsh case; only the melody is gone, and none of the three
    // flags may be raised.
    const ProbeResult none = machine_clear_probe(voices, 1, {}, &side, nullptr, 28, 40, bounds);
    EXPECT_FALSE(none.melody_harshness || none.placement_violation || none.order_or_overlap_violation);
}

}  // namespace

namespace {

using namespace cantor::engine;

Note beat_note(double pitch, double start, double duration = 1.0) {
    return Note{pitch, start, duration, std::nullopt, std::nullopt};
}

// The running score must stay the whole cost of the voices after each change and after each undo,
// at the grid's ends, for a note heard in two slices and for a note past the melody's end.
TEST(AdapterMachineClearStages, FourPartScoreFollowsTheWholeCost) {
    const std::string side = "below";
    const std::vector<Note> melody{beat_note(72, 0), beat_note(74, 1), beat_note(76, 2),
                                   beat_note(77, 3), beat_note(76, 4), beat_note(74, 5)};
    const auto bounds = build_adapter_bounds({}, 77, 72, side, std::string("four-part-satb"), 3);
    std::vector<Voice> voices{
        Voice{"harmony-1", {beat_note(67, 0), beat_note(69, 1), beat_note(72, 2), beat_note(72, 3), beat_note(72, 4),
                            beat_note(67, 5)}},
        Voice{"harmony-2", {beat_note(64, 0), beat_note(65, 1), beat_note(67, 2), beat_note(65, 3), beat_note(64, 4),
                            beat_note(62, 5)}},
        // Note 2 sounds through slices 2 and 3; note 5 comes after the melody.
        Voice{"harmony-3", {beat_note(48, 0), beat_note(50, 1), beat_note(45, 2, 2), beat_note(47, 4),
                            beat_note(43, 5), beat_note(41, 6)}},
    };
    // The reference value, counted afresh from all the voices. The running score is compared with
    // it by exact equality, so updating by parts may not leave even a rounding difference.
    const auto whole = [&](const std::vector<Voice>& v) {
        return four_part_machine_clear_cost(v, v.size(), melody, &side, 0, 60.0, bounds);
    };
    using Move = FourPartMachineClearScore::NotePitch;
    // moves are applied in list order, keep says whether the change stays for the later cases or
    // is undone, and changes_cost says whether the score must differ from the one before.
    struct Case {
        const char* name;
        std::vector<Move> moves;
        bool keep;
        bool changes_cost;
    };
    // A move names voice, note index and pitch, and the index is not the slice: in harmony-3 note
    // 2 lasts two beats, so index 4 starts at beat 5 and index 5 at beat 6. The order of rows
    // matters. The first row leaves harmony-1 at 65, so moving harmony-2 to 50 in the second opens
    // a gap of 15 semitones.
    const std::vector<Case> cases{
        {"the first two slices", {{0, 0, 65}, {0, 1, 67}}, true, false},
        {"alto and tenor more than an octave apart at the first slice, taken back", {{1, 0, 50}}, false, true},
        {"alto an octave and more under the soprano", {{0, 3, 58}}, true, true},
        {"the long note crosses the tenor in both its slices", {{2, 2, 66}}, false, true},
        {"the last slice", {{1, 5, 74}, {2, 4, 74}}, true, true},
        {"only the note past the melody", {{2, 5, 80}}, true, false},
        {"the same note twice, taken back", {{0, 2, 60}, {0, 2, 61}}, false, true},
        {"nothing heard changes", {}, true, false},
    };
    FourPartMachineClearScore score(voices, melody, &side, 0, 60.0, bounds);
    ASSERT_EQ(score.value(), whole(voices));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Voice> changed = voices;
        // A later move on the same note overwrites the earlier one: 72 goes to 60 and then to 61,
        // so only 61 is scored.
        for (const Move& m : c.moves) changed[m.voice].notes[m.note].pitch = m.pitch;
        const double before = score.value();
        EXPECT_EQ(score.change(c.moves), whole(changed));
        EXPECT_EQ(score.value() != before, c.changes_cost);
        if (c.keep) {
            // The reference voices follow the kept change, because the score now starts its next
            // change from there too.
            voices = changed;
            continue;
        }
        score.undo();
        EXPECT_EQ(score.value(), before);
        // Equal values alone would not show that undo also put the pitches back, so the same moves
        // are scored a second time.
        EXPECT_EQ(score.change(c.moves), whole(changed)) << "scored again from the pitches put back";
        score.undo();
    }
}

}  // namespace

/*
 * Tests the integrity pass in three layers: the state built from a request, the guards of the
 * public entry, and the steps that cut notes to slots and turn them into chord tones. The state
 * works on the caller's voice vector, so a step called on the state shows its result in those
 * voices, and edits made to them after the build are seen by the next step. Roles are numbered
 * from the top: 0 soprano, 1 alto, 2 tenor, 3 bass.
 */
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"
#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "four_part_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::four_part_test;
using Roles = std::vector<std::uint8_t>;

// The side text gives the default number of voices above: one for "both", all for "above", none
// for "below" or a text that does not match exactly. An override replaces it, is truncated and is
// held between 0 and the voice count, so 1.7 gives 1, -2 gives 0, and 5 with two voices gives 2. A
// missing part counts as alto.
TEST(FourPartIntegrityEntry, RolesAndLayoutFlags) {
    struct Case {
        std::string name;
        std::string side;
        std::size_t voices;
        std::optional<std::string> role;
        std::optional<double> above;
        std::size_t expected_above;
        // Roles run outward from the melody, first those above and then those below: a bass melody
        // with three voices above gives 2, 1, 0. The list can be shorter than the voice list. An
        // alto has only the soprano over it, so with two above and one below the roles are 0 and 2
        // for three voices, and index 1 holds the tenor.
        Roles expected_roles;
        std::uint8_t melody_role;
    };
    const std::vector<Case> cases = {
        {"both, 3 voices, no part: alto melody", "both", 3, std::nullopt, std::nullopt, 1, {0, 2, 3}, 1},
        {"above, 3 voices, bass melody", "above", 3, "bass", std::nullopt, 3, {2, 1, 0}, 3},
        {"below, 3 voices, soprano melody", "below", 3, "soprano", std::nullopt, 0, {1, 2, 3}, 0},
        {"both, 2 voices, override 2, tenor", "both", 2, "tenor", 2.0, 2, {1, 0}, 2},
        {"override 1.7 truncates to 1", "both", 3, "alto", 1.7, 1, {0, 2, 3}, 1},
        {"negative override gives none above", "both", 3, "alto", -2.0, 0, {2, 3}, 1},
        {"override above n gives n", "both", 2, "bass", 5.0, 2, {2, 1}, 3},
        {"alto with two above: the second takes the tenor", "both", 3, "alto", 2.0, 2, {0, 2}, 1},
        {"part text compared by bytes", "both", 2, "Tenor", std::nullopt, 1, {0, 2}, 1},
        {"side text compared by bytes", "Both", 2, "alto", std::nullopt, 0, {2, 3}, 1},
    };
    for (const Case& c : cases) {
        Call call;
        call.side = c.side;
        call.role = c.role;
        call.above = c.above;
        call.melody = line({60}).notes;
        std::vector<Voice> voices(c.voices, line({50}));
        const auto state = build_satb_integrity_state(voices, call.context());
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(state->voices_above, c.expected_above) << c.name;
        EXPECT_EQ(state->voices_below, c.voices - c.expected_above) << c.name;
        EXPECT_EQ(state->voice_roles, c.expected_roles) << c.name;
        EXPECT_EQ(state->melody_role, c.melody_role) << c.name;
    }

    // The layout flags depend on melody part, voice count and split together. The roles next to
    // the melody become kNoPart at the edges: nothing lies under a bass melody and nothing over a
    // soprano melody.
    Call alto;
    alto.melody = line({60}).notes;
    std::vector<Voice> three(3, line({50}));
    const auto a = build_satb_integrity_state(three, alto.context());
    EXPECT_TRUE(a->is_alto_3v);
    EXPECT_FALSE(a->is_3v_two_above);
    EXPECT_EQ(a->role_above_melody, 0);
    EXPECT_EQ(a->role_below_melody, 2);

    Call bass;
    bass.side = "above";
    bass.role = "bass";
    bass.melody = alto.melody;
    const auto b = build_satb_integrity_state(three, bass.context());
    EXPECT_TRUE(b->is_bass_3v);
    EXPECT_EQ(b->role_below_melody, kNoPart);

    Call soprano;
    soprano.side = "below";
    soprano.role = "soprano";
    soprano.melody = alto.melody;
    const auto s = build_satb_integrity_state(three, soprano.context());
    EXPECT_TRUE(s->is_soprano_3v && s->is_tenor_or_soprano_3v);
    EXPECT_EQ(s->role_above_melody, kNoPart);

    Call tenor;
    tenor.role = "tenor";
    tenor.above = 2.0;
    tenor.melody = alto.melody;
    std::vector<Voice> two(2, line({50}));
    const auto t = build_satb_integrity_state(two, tenor.context());
    EXPECT_TRUE(t->is_tenor_2v_above);
    EXPECT_FALSE(t->is_tenor_2v_split);
}

TEST(FourPartIntegrityEntry, GuardsLeaveTheVoicesAlone) {
    Call call;
    call.melody = line({60, 62}).notes;
    // The first voice's 61 belongs to neither chord, so there is something to correct if a guard
    // lets the pass run. Two of the styles differ from "four-part-satb" only at the end, which
    // rules out matching by prefix.
    call.tones = {std::vector<double>{0, 4, 7}, std::vector<double>{2, 7, 11}};
    const std::vector<Voice> start = {line({61, 61}), line({59, 59}), line({40, 40})};
    for (const std::string style : {"four-part-sat", "four-part-satc", "basic-triads"}) {
        Call other = call;
        other.style = style;
        std::vector<Voice> voices = start;
        output_adapter_four_part_satb_integrity(voices, voices.size(), other.context());
        EXPECT_EQ(voices, start) << style;
    }
    Call empty = call;
    empty.melody.clear();
    std::vector<Voice> voices = start;
    output_adapter_four_part_satb_integrity(voices, voices.size(), empty.context());
    EXPECT_EQ(voices, start);
    std::vector<Voice> none;
    output_adapter_four_part_satb_integrity(none, 0, call.context());
    EXPECT_TRUE(none.empty());
    AdapterContext no_side = call.context();
    // The context carries the side both as a pointer to text and as a parsed kind, so both are
    // cleared to describe a request without a side.
    no_side.side = nullptr;
    no_side.side_kind = Side::None;
    voices = start;
    output_adapter_four_part_satb_integrity(voices, voices.size(), no_side);
    EXPECT_EQ(voices, start);
}

// Alto melody, one voice above (soprano) and two below (tenor, bass).
struct AltoSlot {
    // The state refers to the voices held in this object, so they are filled before it is built. A
    // copy of an AltoSlot would have a state that still works on the first object's voices; create
    // one per case and use it in place.
    Call call;
    std::vector<Voice> voices;
    std::optional<SatbIntegrityState> state;
    AltoSlot(std::vector<double> soprano, std::vector<double> tenor, std::vector<double> bass, std::vector<double> melody,
             std::vector<std::optional<std::vector<double>>> tones) {
        call.melody = line(melody).notes;
        call.tones = tones;
        call.bounds.above_ceiling = 84;
        call.bounds.below_ceiling = 84;
        voices = {line(soprano), line(tenor), line(bass)};
        state = build_satb_integrity_state(voices, call.context());
        // Names the third voice as the bass for the sweep, which the tests call directly on this
        // state.
        state->bass_voice_index = 2;
    }
};

// 63 is both outside the chord and under the melody, and 66 is outside the chord and over it, so
// both have to change side. Only the 48 is pinned exactly; for the others the test asks for a
// chord tone, the right side of 64 and a tenor above the bass.
TEST(FourPartChordToneSweep, NotesBecomeChordTonesOnTheirSide) {
    // C major under a melody E4: the soprano at 63 (no chord tone), tenor at 66 (wrong side), bass at 48.
    AltoSlot f({63}, {66}, {48}, {64}, {std::vector<double>{0, 4, 7}});
    satb_slot_chord_tone_sweep(*f.state);
    const double s = f.voices[0].notes[0].pitch, t = f.voices[1].notes[0].pitch, b = f.voices[2].notes[0].pitch;
    for (double p : {s, t, b}) EXPECT_TRUE(p == 48 || int(p) % 12 == 0 || int(p) % 12 == 4 || int(p) % 12 == 7) << p;
    EXPECT_GT(s, 64);
    EXPECT_LT(t, 64);
    EXPECT_GT(t, b) << "below the melody the nearest voice is the higher";
    EXPECT_EQ(b, 48) << "a chord tone on its side within reach is left";
}

TEST(FourPartChordToneSweep, SlotsWithoutChordOrWithASilentVoiceAreLeft) {
    AltoSlot no_chord({63}, {66}, {48}, {64}, {std::nullopt});
    satb_slot_chord_tone_sweep(*no_chord.state);
    EXPECT_EQ(no_chord.voices[0].notes[0].pitch, 63);
    EXPECT_EQ(no_chord.voices[1].notes[0].pitch, 66);

    AltoSlot silent({63, 63}, {66, 66}, {48, 48}, {64, 64},
                    {std::vector<double>{0, 4, 7}, std::vector<double>{0, 4, 7}});
    // Taking away the bass note at beat 1 after the state is built leaves the second slot with two
    // sounding voices. The first slot is still complete and must still be swept, so the skip
    // applies to one slot and not to the piece.
    silent.voices[2].notes.erase(silent.voices[2].notes.begin() + 1);
    satb_slot_chord_tone_sweep(*silent.state);
    EXPECT_EQ(silent.voices[0].notes[1].pitch, 63) << "a slot where one voice is silent is left alone";
    EXPECT_NE(silent.voices[0].notes[0].pitch, 63);
}

TEST(FourPartChordToneSweep, ThreeVoicesFillTheMissingChordTone) {
    // Soprano and tenor double C over a bass C; E and G are missing: one doubling voice supplies E.
    AltoSlot f({72}, {60}, {48}, {67}, {std::vector<double>{0, 4, 7}});
    satb_slot_chord_tone_sweep(*f.state);
    // The melody at 67 already sounds G, so E, class 4, is what the whole chord lacks. Soprano or
    // tenor may supply it, so the test searches all voices for the class and does not name the
    // voice that moves.
    std::vector<double> classes;
    for (const Voice& v : f.voices) classes.push_back(double(int(v.notes[0].pitch) % 12));
    EXPECT_NE(std::find(classes.begin(), classes.end(), 4.0), classes.end()) << "the third is supplied";
    EXPECT_EQ(f.voices[2].notes[0].pitch, 48) << "the bass alone on its root never moves";
}

// One note held over beats 0 to 3 becomes three notes of one beat, each keeping pitch and id, so
// an id is no longer unique after alignment. Cutting does not correct pitches: 72 stays in the
// third slot although C is not in its chord of 7, 11 and 2.
TEST(FourPartChordToneSweep, AlignmentCutsNotesAtSlotBounds) {
    Call call;
    call.melody = line({64, 65, 67}).notes;
    call.tones = {std::vector<double>{0, 4, 7}, std::vector<double>{5, 9, 0}, std::vector<double>{7, 11, 2}};
    Voice held;
    held.notes.push_back({72, 0.0, 3.0, 0.7, std::string("h")});
    std::vector<Voice> voices = {held};
    auto state = build_satb_integrity_state(voices, call.context());
    align_voices_to_slots(*state);
    ASSERT_EQ(voices[0].notes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(voices[0].notes[i].start, double(i));
        EXPECT_EQ(voices[0].notes[i].duration, 1.0);
        EXPECT_EQ(voices[0].notes[i].pitch, 72);
        EXPECT_EQ(voices[0].notes[i].id, std::optional<std::string>("h"));
    }
}

}  // namespace

/*
 * Runs the whole chord-tone integrity adapter through its public entry point. A fixture builds the
 * melody, chord slots, roots, qualities and bounds, and context() wires them into the structure
 * the adapter reads; the voices are then changed in place. The tests cover the conditions that
 * switch the adapter off, the qualities the corrected voices must have, slots with no chord or an
 * already sound pair, and repeatability.
 */
#include "engine/adapters/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/pitch_class.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_family_style;
using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace cantor::engine {
namespace {

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

// One request's worth of context: a C major root at every slot unless the test says otherwise.
struct Fixture {
    std::string family = "basic-triads";
    std::string side;
    std::vector<Note> melody;
    OptionalPitchClassLists chord_slots;
    std::vector<double> roots;
    OptionalTexts qualities;
    AdapterBounds bounds;

    // Melody note i starts at time i and gets one chord slot, root and quality at the same index,
    // so the lists stay in step. The body reads side, as s has been moved from.
    Fixture(std::string s, std::vector<double> melody_pitches, std::size_t voices) : side(std::move(s)) {
        for (std::size_t i = 0; i < melody_pitches.size(); ++i) {
            melody.push_back(note(melody_pitches[i], static_cast<double>(i)));
            chord_slots.emplace_back(std::vector<double>{60, 64, 67});
            roots.push_back(60);
            qualities.emplace_back(std::string("major"));
        }
        bounds = build_adapter_bounds(std::nullopt, std::nullopt, std::nullopt, side, family,
                                      static_cast<double>(voices));
    }

    // The context holds pointers into this fixture, so the fixture has to outlive it. Each call
    // returns a new context, which lets a test change one without affecting the next.
    AdapterContext context() const {
        AdapterContext c;
        set_family_style(c, family);
        set_style(c, family);
        set_side(c, side);
        c.melody = &melody;
        c.pitch_classes_by_position = &chord_slots;
        c.roots = &roots;
        c.qualities = &qualities;
        c.bounds = &bounds;
        c.pivot = bounds.bass_voice_index;
        c.lower = bounds.bass_floor;
        c.params = ChordToneIntegrityParams{.default_floor = 40.0};
        return c;
    }
};

// The outer list is the voices and the inner one a voice's pitches by slot. Starts count up from 0
// as in the melody, so equal indexes sound together.
std::vector<Voice> voices_of(const std::vector<std::vector<double>>& pitches) {
    std::vector<Voice> out;
    for (const auto& line : pitches) {
        Voice v{"v", {}};
        for (std::size_t i = 0; i < line.size(); ++i) v.notes.push_back(note(line[i], static_cast<double>(i)));
        out.push_back(v);
    }
    return out;
}

// Folds the distance into one octave regardless of direction, so a semitone and a minor ninth both
// give 1, and an octave gives 0.
double interval_rem(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }

TEST(ChordToneIntegrity, GatesLeaveTheVoicesAlone) {
    // 73 is a semitone over the melody at 72. The same pair has to move in the first row of the
    // next test, so its staying here shows that the gate stopped the work.
    const std::vector<std::vector<double>> start{{73}, {79}};
    struct Case {
        const char* name;
        void (*tweak)(AdapterContext&);
        std::size_t count;
    };
    // These are static for two reasons: a lambda without captures, as the function pointer needs,
    // can still name them, and the context keeps the addresses of the two empty lists.
    static const std::string other = "close-harmony";
    static const std::vector<Note> no_melody;
    static const OptionalPitchClassLists no_slots;
    const std::vector<Case> cases{
        {"other family", [](AdapterContext& c) { set_family_style(c, other); }, 2},
        {"no family", [](AdapterContext& c) {
             c.family_style_id = nullptr;
             c.family_style = StyleId::None;
         }, 2},
        {"empty melody", [](AdapterContext& c) { c.melody = &no_melody; }, 2},
        {"no chord slots", [](AdapterContext& c) { c.pitch_classes_by_position = &no_slots; }, 2},
        {"no side", [](AdapterContext& c) {
             c.side = nullptr;
             c.side_kind = Side::None;
         }, 2},
        {"no voices counted", [](AdapterContext&) {}, 0},
    };
    const Fixture f("above", {72}, 2);
    for (const Case& c : cases) {
        std::vector<Voice> voices = voices_of(start);
        AdapterContext ctx = f.context();
        c.tweak(ctx);
        output_adapter_full_chords_chord_tone_integrity(voices, c.count, ctx);
        EXPECT_EQ(voices[0].notes[0].pitch, 73) << c.name;
        EXPECT_EQ(voices[1].notes[0].pitch, 79) << c.name;
    }
}

// Each case's voices must end on chord tones on their side of the melody, clear of the melody's
// whole-tone band and of semitones against the melody and each other.
TEST(ChordToneIntegrity, VoicesEndOnCleanChordTonesOnTheirSide) {
    struct Case {
        const char* name;
        std::string side;
        double melody;
        std::vector<double> voices;
    };
    // In the second row 70 lies under the melody, but voice 0 of an "above" pair has to end over
    // it. In the third, 77 is outside the chord and a semitone from 76. In the last, 66 is a
    // semitone under 67.
    const std::vector<Case> cases{
        {"above: semitone over the melody", "above", 72, {73, 79}},
        {"above: a whole tone under the melody, side from the index", "above", 72, {70, 79}},
        {"above: non-chord tone clashing with the other voice", "above", 67, {77, 76}},
        {"below: semitone under the melody", "below", 72, {71, 60}},
        {"below: voices a semitone apart", "below", 76, {67, 66}},
        {"both: lower voice near the melody", "both", 67, {76, 66}},
    };
    for (const Case& c : cases) {
        const Fixture f(c.side, {c.melody}, c.voices.size());
        std::vector<Voice> voices = voices_of({{c.voices[0]}, {c.voices[1]}});
        output_adapter_full_chords_chord_tone_integrity(voices, voices.size(), f.context());
        // This is the number of voices that belong over the melody; voices with a lower index than
        // this go above.
        const double u = c.side == "above" ? 2.0 : c.side == "both" ? 1.0 : 0.0;
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const double p = voices[v].notes[0].pitch;
            const double pc = pitch_class(p);
            EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7) << c.name << " voice " << v << " at " << p;
            // Comparing the two conditions checks both directions at once: a voice is over the
            // melody exactly when its index is below the upper count.
            EXPECT_EQ(static_cast<double>(v) < u, p > c.melody) << c.name << " voice " << v << " at " << p;
            EXPECT_GT(std::fabs(p - c.melody), 2.0) << c.name << " voice " << v;
            const double r = interval_rem(p, c.melody);
            EXPECT_TRUE(r != 1 && r != 11) << c.name << " voice " << v;
        }
        const double r = interval_rem(voices[0].notes[0].pitch, voices[1].notes[0].pitch);
        EXPECT_TRUE(r != 1 && r != 11) << c.name;
    }
}

TEST(ChordToneIntegrity, CleanChordTonesAndChordlessSlotsStay) {
    Fixture f("above", {72, 72, 72}, 2);
    f.roots.clear();  // slot 0 from its listed pitches, slot 1 without a chord, slot 2 from a root
    f.chord_slots = {std::vector<double>{60, 64, 67}, std::nullopt};
    // Just the last entry matters to the checks below: root 60 gives slot 2 a chord, although the
    // chord-slot list ends after slot 1.
    std::vector<double> roots_for_third{0, 0, 60};
    AdapterContext ctx = f.context();
    ctx.roots = nullptr;
    // 76 and 91 are the third and fifth over the root at 72. The 73 in the other two slots is a
    // semitone over the melody, so its staying there is due to the absent chord.
    std::vector<Voice> voices = voices_of({{76, 73, 73}, {91, 79, 79}});
    output_adapter_full_chords_chord_tone_integrity(voices, 2, ctx);
    EXPECT_EQ(voices[0].notes[0].pitch, 76);  // a sound pair: complete, clean, a tenth and more apart
    EXPECT_EQ(voices[1].notes[0].pitch, 91);
    EXPECT_EQ(voices[0].notes[1].pitch, 73);  // no chord: left alone
    EXPECT_EQ(voices[0].notes[2].pitch, 73);  // past the chord-slot list and no root

    ctx.roots = &roots_for_third;  // now slot 2 has a root of its own
    output_adapter_full_chords_chord_tone_integrity(voices, 2, ctx);
    // The voices carry over from the first run, so the root added in between is what makes slot 2
    // change. The repair alters the pitch and keeps the number of notes and their starts.
    EXPECT_NE(voices[0].notes[2].pitch, 73);
    EXPECT_EQ(voices[0].notes.size(), 3u);
    EXPECT_EQ(voices[0].notes[2].start, 2);
}

TEST(ChordToneIntegrity, SameInputSameOutput) {
    const Fixture f("below", {72, 74, 76, 77, 79, 77, 76, 74}, 3);
    const std::vector<std::vector<double>> start{{71, 70, 73, 76, 78, 66, 75, 73},
                                                 {61, 65, 70, 68, 71, 61, 69, 66},
                                                 {48, 50, 54, 55, 47, 49, 52, 51}};
    // Both copies begin equal and each run gets its own context, so a difference could only come
    // from state carried between runs or an unstable order of choice.
    std::vector<Voice> a = voices_of(start), b = voices_of(start);
    output_adapter_full_chords_chord_tone_integrity(a, 3, f.context());
    output_adapter_full_chords_chord_tone_integrity(b, 3, f.context());
    for (std::size_t v = 0; v < 3; ++v) {
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(a[v].notes[i].pitch, b[v].notes[i].pitch);
    }
    // Guards against equality by inaction: 71 lies a semitone under the melody at 72, so the
    // adapter has to have moved it.
    EXPECT_NE(a[0].notes[0].pitch, 71);
}

}  // namespace
}  // namespace cantor::engine

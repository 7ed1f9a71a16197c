/*
 * Checks the cleanup of three gospel voices with one above the melody and two below, along with
 * the parts it is built from. Register rules and clash tests feed a cost for one voicing, a repair
 * cost adds heavier charges to it, and a table gives the same cost faster to index. Candidate
 * lists and a transition cost serve the search across slots. The final tests run the whole
 * cleanup, including its gates and the voicings it remembers between runs.
 */
#include "engine/adapters/gospel/output_adapter_gospel_3v_both_cleanup.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/gospel/gospel_voicing.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

GospelRules rules(double other_floor = 40, double bass_floor = 28) {
    GospelRules r;
    r.other_floor = other_floor;
    r.bass_floor = bass_floor;
    return r;
}

// Root class, third class, then all the chord's classes. The third is stated separately because
// the costs ask whether a voicing contains it.
const GospelChord kC{0.0, 4.0, {0, 4, 7}};

TEST(GospelRules, FloorsTargetsClashesAndPlacement) {
    // 41 and 29 differ from the helper's defaults and from the stepped floors, so a result shows
    // which source it came from. Steps include their upper edge: 45 gives 33 and 45.5 gives the
    // next, 34. Voice 0 has no steps here, so even melody 40 yields 41.
    const GospelRules r = rules(41, 29);
    EXPECT_EQ(r.register_floor(1, 45), 33);
    EXPECT_EQ(r.register_floor(1, 45.5), 34);
    EXPECT_EQ(r.register_floor(2, 57), 30);
    EXPECT_EQ(r.register_floor(2, 57.5), 29) << "the bottom-voice floor";
    EXPECT_EQ(r.register_floor(1, 70), 41) << "the floor of the other voices";
    EXPECT_EQ(r.register_floor(0, 40), 41);

    EXPECT_EQ(gospel_interval_target_distance(2, 11), 1);
    EXPECT_EQ(gospel_interval_target_distance(0, 6), 1);
    EXPECT_TRUE(is_close_melody_clash(66, 60));
    EXPECT_FALSE(is_close_melody_clash(70, 60));
    EXPECT_TRUE(is_close_melody_clash(61, 60));
    // This test compares pitch classes, not distance: 49 is 11 semitones from 60, yet class 1 is
    // next to class 0. 48 shares the melody's class and passes.
    EXPECT_TRUE(is_semitone_class_clash(49, 60));
    EXPECT_FALSE(is_semitone_class_clash(48, 60));

    std::vector<double> placed;
    // Each class fills five octaves before the next begins, so the list is grouped by class and
    // not sorted by pitch. The middle entries are 48, 52 and 55, with two octaves on either side.
    place_chord_tones(placed, 50, {0, 4, 7});
    EXPECT_EQ(placed, (std::vector<double>{24, 36, 48, 60, 72, 28, 40, 52, 64, 76, 31, 43, 55, 67, 79}));
}

TEST(GospelVoicingCost, SumsItsTerms) {
    const GospelRules r = rules(30, 24);
    // The voicing has classes 7, 7 and 0 over melody 60, so it lacks the third and any seventh.
    // Passing it as its own reference makes the movement part zero, which lets each later line
    // isolate one added term.
    const GospelVoicing v{67, 55, 48};
    EXPECT_DOUBLE_EQ(gospel_voicing_cost(r, v, v, 60, kC, 0), 630);
    EXPECT_DOUBLE_EQ(gospel_voicing_cost(r, v, v, 60, kC, 1), 630 + 18) << "the root in the bass earns less off-beat";
    EXPECT_DOUBLE_EQ(gospel_voicing_cost(r, v, {68, 55, 48}, 60, kC, 0), 630 + 1.15) << "movement from the reference";
    const GospelChord seventh{0.0, 4.0, {0, 4, 7, 10}};
    EXPECT_DOUBLE_EQ(gospel_voicing_cost(r, v, v, 60, seventh, 0), 630 + 360 + 110) << "a missing seventh";
}

TEST(GospelRepairCost, AddsTheRepairGoals) {
    const GospelRules r = rules(30, 24);
    // The top voice sits exactly on the melody and the third is missing. The 3200 is charged
    // either way, while the last argument decides between a further 6000 and only 60. The missing
    // third adds nothing on beat 1 but 1800 on beat 2.
    const GospelVoicing on_melody{60, 55, 48};
    const double base = gospel_voicing_cost(r, on_melody, on_melody, 60, kC, 1);
    EXPECT_DOUBLE_EQ(gospel_repair_cost(r, on_melody, on_melody, 60, kC, 1, false), base + 3200 + 6000);
    EXPECT_DOUBLE_EQ(gospel_repair_cost(r, on_melody, on_melody, 60, kC, 1, true), base + 3200 + 60);
    const double strong = gospel_voicing_cost(r, on_melody, on_melody, 60, kC, 2);
    EXPECT_DOUBLE_EQ(gospel_repair_cost(r, on_melody, on_melody, 60, kC, 2, true), strong + 3200 + 60 + 1800)
        << "the missing third counts on beat 2";
    const GospelVoicing tritone{66, 55, 48};
    // Class 6 is put into the chord so that 66 is a chord tone; as a tritone over the melody it
    // still costs 1800.
    const GospelChord with_fs{0.0, 4.0, {0, 4, 7, 6}};
    const double tbase = gospel_voicing_cost(r, tritone, tritone, 60, with_fs, 1);
    EXPECT_DOUBLE_EQ(gospel_repair_cost(r, tritone, tritone, 60, with_fs, 1, false), tbase + 1800);
}

TEST(GospelCostTable, GivesThePlainCostOfEveryTriple) {
    GospelRules scaled = rules(30, 24);
    scaled.has_allowed = true;
    scaled.allowed = {0, 2, 4, 5, 7, 9, 11};
    struct Case {
        const char* name;
        GospelRules rules;
        double melody;
        GospelChord chord;
        double time;
        GospelVoicing ref;
    };
    const std::vector<Case> cases = {
        {"high, weak beat", rules(), 72, kC, 1, {76, 67, 55}},
        {"low lower voices, strong beat", rules(30, 24), 57, kC, 2, {60, 52, 40}},
        {"a seventh chord in a scale", scaled, 62, {7.0, 11.0, {7, 11, 2, 5}}, 0, {65, 55, 43}},
        {"no root, off the grid", rules(), 60.5, {std::nullopt, std::nullopt, {0, 3, 7}}, 3.5, {64.5, 53, 41}},
    };
    for (const Case& c : cases) {
        // Every pitch around the melody, so the sides, floors, clashes and bands all come up.
        std::array<std::vector<double>, 3> lists;
        // Runs over 45 values, inclusive at both ends; the steps of 1.0 are exact even from the
        // fractional melody 60.5.
        for (double p = c.melody - 30; p <= c.melody + 14; p += 1.0) {
            lists[0].push_back(p + 2);
            lists[1].push_back(p);
            lists[2].push_back(p - 6);
        }
        const GospelCostTable table(c.rules, lists, c.ref, c.melody, c.chord, c.time);
        std::size_t compared = 0;
        for (std::size_t a = 0; a < lists[0].size(); ++a)
            for (std::size_t b = 0; b < lists[1].size(); ++b)
                for (std::size_t k = 0; k < lists[2].size(); ++k) {
                    // The table is only held to the plain cost where the bottom voice is below the
                    // middle one. Because the bottom list is shifted down by 6, this leaves 1245
                    // of the 2025 lower pairs, or 56025 triples per case.
                    if (!(lists[2][k] < lists[1][b])) continue;
                    const GospelVoicing v{lists[0][a], lists[1][b], lists[2][k]};
                    const double plain = gospel_voicing_cost(c.rules, v, c.ref, c.melody, c.chord, c.time);
                    // Equality is exact, so the table must also round as the plain sum does;
                    // adding the same terms in another order could fail. ASSERT ends the test at
                    // the first mismatch instead of printing thousands.
                    ASSERT_EQ(table.cost(a, b, k), plain) << c.name << ": " << v[0] << " " << v[1] << " " << v[2];
                    ++compared;
                }
        // Guards against a loop that skips nearly everything and so passes without comparing.
        EXPECT_GT(compared, 10000u) << c.name;
    }
}

TEST(GospelVoiceCandidates, NearTheCurrentPitchOnChordTonesAtGoodDistances) {
    const GospelRules r = rules();
    const std::vector<double> middle = gospel_voice_candidates(r, 1, 55, 60, {0, 4, 7}, 0.0);
    ASSERT_FALSE(middle.empty());
    EXPECT_EQ(middle.front(), 55);
    EXPECT_LE(middle.size(), 16u);
    for (double c : middle) EXPECT_LT(c, 60);

    // With no usable pitch the current one is returned alone, even though 50 is far below melody
    // 110, so the search still has a choice for this voice.
    EXPECT_EQ(gospel_voice_candidates(r, 0, 50, 110, {0, 4, 7}, 0.0), std::vector<double>{50})
        << "nothing above the melody fits under the ceiling";
}

TEST(GospelBottomVoiceFilter, DropsSemitonesFromTheMelodyAndTheNeighbours) {
    const GospelRules r = rules();
    const BottomVoiceBounds b{43, 30, 84, 55, 60};
    // 49 and 47 are a semitone by class from melody 60, 43 and 55 equal pitches given in the
    // bounds, and 28 is under the lower bound of 30. The survivors keep their order.
    std::vector<double> list{49, 47, 48, 36, 43, 55, 28};
    filter_bottom_voice_candidates(list, r, b);
    EXPECT_EQ(list, (std::vector<double>{48, 36}));

    GospelRules flagged = rules();
    flagged.has_allowed = true;
    // The same two pitches passed the filter above, so it is the empty allowed set that removes
    // them.
    std::vector<double> none{48, 36};
    filter_bottom_voice_candidates(none, flagged, b);
    EXPECT_TRUE(none.empty()) << "an allowed-set flag without classes passes nothing";
}

TEST(GospelTransitionCost, PricesLeapsAndRewardsSteps) {
    std::vector<GospelSearchSlot> slots(2);
    slots[0].initial = {67, 55, 48};
    slots[0].melody = 60;
    slots[1].initial = {67, 55, 48};
    slots[1].melody = 60;
    const double nan = std::nan("");
    // Both slots are identical, so nothing is charged and three held voices over a still melody
    // earn 30.
    EXPECT_DOUBLE_EQ(gospel_transition_cost(slots, nan, nan, 0, 1), -30);
    slots[1].initial = {67, 55, 36};
    // leap 620 + 520 + 200 + 110, one wide 140, one octave 260, two holding -12, distance change
    // 68 + 50, spacing change 78.
    EXPECT_DOUBLE_EQ(gospel_transition_cost(slots, nan, nan, 0, 1), 1450 + 140 + 260 - 12 + 118 + 78);
    // A leap of 11 under a melody moving 5: 366, no over-melody term; spacing change 78, two holding -12.
    slots[1].melody = 65;
    slots[1].initial = {67, 55, 59};
    EXPECT_DOUBLE_EQ(gospel_transition_cost(slots, nan, nan, 0, 1), 366 + 78 - 12);
}

// The context points at the melody and bounds in this same object, so a run must not be copied or
// moved before use. The single chord record at time 0 has to serve all the later notes.
struct PassRun {
    std::vector<Note> melody;
    AdapterBounds plan;
    std::string style = "gospel-voicings";
    std::string side = "both";
    std::vector<SlotRecord> records;
    AdapterContext context;
    explicit PassRun(const std::vector<double>& pitches) {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        records.push_back({0.0, "I", {0, 4, 7}});
        context.melody = &melody;
        context.bounds = &plan;
        set_style(context, style);
        set_side(context, side);
        context.tonic = 0.0;
        context.above_voice_count = 1.0;
        context.records = records;
        context.lower = 28.0;
        context.params = Gospel3vBothParams{.top_limit = 96.0, .inner_floor = 40.0};
    }
};

TEST(Gospel3vBothCleanup, RevoicesFailingVoicingsBetweenTheSides) {
    PassRun run({60, 64, 67, 64});
    // The upper two voices sit a semitone either side of the melody at every slot, so none of the
    // four voicings can be kept.
    std::vector<Voice> voices = voices_at({{61, 65, 68, 65}, {59, 63, 66, 63}, {58, 52, 55, 52}});
    output_adapter_gospel_3v_both_cleanup(voices, 3, run.context);
    for (std::size_t k = 0; k < 4; ++k) {
        const double m = run.melody[k].pitch;
        const double top = voices[0].notes[k].pitch, mid = voices[1].notes[k].pitch, low = voices[2].notes[k].pitch;
        EXPECT_GT(top, m) << k;
        EXPECT_LT(mid, m) << k;
        EXPECT_LT(low, mid) << k;
        for (double p : {top, mid, low}) {
            const double pc = std::fmod(p, 12.0);
            EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7) << "a chord tone at " << k << ": " << p;
            // The outcome is described by rules, not fixed pitches, so retuned costs may pick
            // another voicing as long as it has no semitone clash.
            EXPECT_FALSE(is_semitone_class_clash(p, m)) << k << ": " << p;
        }
    }
}

TEST(Gospel3vBothCleanup, GatesLeaveTheVoicesAlone) {
    // These are the first two slots of the test above, which do get revoiced there, so an
    // unchanged result here can only come from the gate being tested.
    const std::vector<std::vector<double>> lines = {{61, 65}, {59, 63}, {58, 52}};
    {
        PassRun run({60, 64});
        run.context.above_voice_count = 2.0;
        std::vector<Voice> voices = voices_at(lines);
        output_adapter_gospel_3v_both_cleanup(voices, 3, run.context);
        EXPECT_EQ(voices, voices_at(lines)) << "two voices above";
    }
    {
        PassRun run({60, 64});
        run.side = "above";
        set_side(run.context, run.side);
        std::vector<Voice> voices = voices_at(lines);
        output_adapter_gospel_3v_both_cleanup(voices, 3, run.context);
        EXPECT_EQ(voices, voices_at(lines)) << "side above";
    }
    {
        PassRun run({60, 64});
        std::vector<Voice> voices = voices_at(lines);
        output_adapter_gospel_3v_both_cleanup(voices, 2, run.context);
        EXPECT_EQ(voices, voices_at(lines)) << "voice count two";
    }
}

TEST(Gospel3vBothCleanup, OnlyTheSharedPositionsChange) {
    PassRun run({60, 64, 67, 64, 60, 62, 64, 60});
    // The lines have 8, 6 and 7 notes, so only positions 0 to 5 exist in all three voices. The odd
    // pitches 99, 98 and 11 would surely move if the later positions were touched.
    std::vector<std::vector<double>> lines = {{61, 65, 68, 65, 61, 63, 99, 98},
                                              {59, 63, 66, 63, 59, 61},
                                              {58, 52, 55, 52, 58, 50, 11}};
    std::vector<Voice> voices = voices_at(lines);
    output_adapter_gospel_3v_both_cleanup(voices, 3, run.context);
    EXPECT_EQ(voices[0].notes[6].pitch, 99);
    EXPECT_EQ(voices[0].notes[7].pitch, 98);
    EXPECT_EQ(voices[2].notes[6].pitch, 11);
}

// A search after another takes a slot's remembered voicings only for the very same slot input:
// every second cleanup here gives what it gives after a fresh start.
TEST(Gospel3vBothCleanup, RememberedSlotsGiveWhatAFreshSearchGives) {
    const std::vector<double> melody{60, 64, 67, 64, 60, 62, 64, 60};
    const std::vector<std::vector<double>> first = {{61, 65, 68, 77, 61, 63, 67, 64},
                                                    {59, 63, 66, 63, 59, 61, 62, 57},
                                                    {58, 52, 55, 40, 58, 50, 52, 48}};
    PassRun once(melody);
    // Keeps the cleaned voices as input for a later case, where the second run starts from the
    // first one's result.
    std::vector<Voice> finished = voices_at(first);
    output_adapter_gospel_3v_both_cleanup(finished, 3, once.context);
    std::vector<std::vector<double>> moved = first;
    // Changes one bass note, 50 to 38, so most slots match the remembered ones and one does not.
    moved[2][5] = 38;
    struct Case {
        const char* name;
        std::vector<Voice> second;
        std::vector<double> melody;
    } cases[] = {
        {"the same voices", voices_at(first), melody},
        {"the first run's result", finished, melody},
        {"another bass note", voices_at(moved), melody},
        {"the same voices, another melody", voices_at(first), {60, 64, 67, 65, 60, 62, 64, 60}},
    };
    for (const Case& k : cases) {
        // The remembered searches live outside the context and outlast a run, so each case clears
        // what earlier runs left and then fills them from the first input.
        forget_gospel_voicing_searches();
        PassRun warm_run(melody);
        std::vector<Voice> warm = voices_at(first);
        output_adapter_gospel_3v_both_cleanup(warm, 3, warm_run.context);
        PassRun second(k.melody);
        warm = k.second;
        output_adapter_gospel_3v_both_cleanup(warm, 3, second.context);
        // Cleared again so that the comparison run cannot reuse anything from the warm one.
        forget_gospel_voicing_searches();
        std::vector<Voice> fresh = k.second;
        // The context of the warm run is used a second time, so the comparison relies on the
        // cleanup leaving its context unchanged.
        output_adapter_gospel_3v_both_cleanup(fresh, 3, second.context);
        EXPECT_EQ(warm, fresh) << k.name;
    }
}

}  // namespace

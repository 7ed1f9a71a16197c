/*
 * Exercises a chord planner from its smallest rules up to whole plans: key and cadence analysis,
 * slot records, scores for one chord or a chord pair, then the phrase-sequence and melody-aligned
 * planners and the request entry that picks between them. Small helpers build melodies, boundaries
 * and slots from plain numbers, with beats for time and pitch class equal to pitch modulo 12, so
 * 60 is class 0. Rule tests pin exact scores, while planner tests mostly pin slot positions, locks
 * and chosen numerals. The final-note chord memo is state that outlives a call, so tests that read
 * it first put it into a known condition.
 */
#include "engine/skeleton/skeleton_planner.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cantor::engine {
namespace {

// Entry order matters: the tonic is expected to be the first entry, here 0.
const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
// Holds the same seven pitch classes as kCMajor. Only the starting entry, 9, makes the key A
// minor, so sorting this list would turn it into C major.
const std::vector<double> kANaturalMinor = {9, 11, 0, 2, 4, 5, 7};

// A note lasts one beat unless a test says otherwise; the last two fields stay empty.
Note note(double pitch, double start, double duration = 1.0) { return Note{pitch, start, duration, {}, {}}; }
// The index names a melody note and the position is a beat. The index is a double so that tests
// can pass values such as 0.5 or -1, which name no note.
PhraseBoundary boundary(double index, double position, std::string type) { return {index, position, std::move(type)}; }

// Reduces a plan to its numerals, so a whole sequence can be compared in one expectation and a
// mismatch prints both lists.
std::vector<std::string> chords(const std::vector<ChordState>& states) {
    std::vector<std::string> out;
    for (const auto& s : states) out.push_back(s.chord);
    return out;
}
std::vector<double> positions(const std::vector<ChordState>& states) {
    std::vector<double> out;
    for (const auto& s : states) out.push_back(s.position);
    return out;
}

// Sets only the notes and the start time. A test that needs tendency features or proposals adds
// them to the returned slot.
PlanningSlot slot_of(std::vector<Note> notes, double time) {
    PlanningSlot s;
    s.notes = std::move(notes);
    s.time = time;
    return s;
}

// ---- Key and cadences ----

TEST(AnalyzeKeyAndCadences, KeyFromScale) {
    struct Case {
        std::vector<double> scale;
        std::optional<double> tonic;
        bool minor;
    };
    // The third scale starts on 2 and has 5, three semitones higher, as its third entry, so it is
    // expected as D minor. An empty scale has no tonic at all rather than tonic 0, and counts as
    // major.
    const std::vector<Case> cases = {
        {kCMajor, 0, false}, {kANaturalMinor, 9, true}, {{2, 4, 5, 7, 9, 10, 0}, 2, true}, {{}, std::nullopt, false}};
    for (const auto& c : cases) {
        const auto a = analyze_key_and_cadences({}, {}, c.scale);
        EXPECT_EQ(a.tonic, c.tonic);
        EXPECT_EQ(a.isMinor, c.minor);
        EXPECT_TRUE(a.cadences.empty());
    }
}

TEST(AnalyzeKeyAndCadences, CadenceTypesByMelodyDegree) {
    struct Case {
        const char* name;
        double pitch;
        double note_index;
        std::string type;
        std::vector<std::string> chords;
        double prep;
    };
    // Pitch 67 is class 7, the fifth entry of the scale, hence HC. The expected start lies two
    // beats before the boundary for each chord ahead of the last: two chords give 8 - 2 = 6, three
    // chords give 8 - 4 = 4.
    const std::vector<Case> cases = {
        {"fifth degree is a half cadence", 67, 0, "HC", {"IV", "V"}, 6},
        {"sixth degree is deceptive", 69, 0, "DC", {"ii", "V", "vi"}, 4},
        {"fourth degree on a strong end is plagal", 65, 0, "PC", {"ii", "IV", "I"}, 4},
        {"third degree is authentic", 64, 0, "PAC", {"ii", "V", "I"}, 4},
        {"a note outside the scale is a half cadence", 66, 0, "HC", {"IV", "V"}, 6},
        // A boundary that names no melody note is not judged by a pitch that is not there.
        {"fractional note index", 60, 0.5, "HC", {"IV", "V"}, 6},
        {"negative note index", 60, -1, "HC", {"IV", "V"}, 6},
        {"note index past the melody", 60, 1, "HC", {"IV", "V"}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The weak boundary at 16 is there to be the last one. It names the same note 0, yet must
        // come out as PAC in each case, because the closing boundary is not judged by its melody
        // note.
        const auto a = analyze_key_and_cadences({note(c.pitch, 8)},
                                                {boundary(c.note_index, 8, "strong"), boundary(0, 16, "weak")}, kCMajor);
        ASSERT_EQ(a.cadences.size(), 2u);
        EXPECT_EQ(a.cadences[0].type, c.type);
        EXPECT_EQ(a.cadences[0].requiredChords, c.chords);
        EXPECT_EQ(a.cadences[0].preparationStart, c.prep);
        EXPECT_EQ(a.cadences[1].type, "PAC");
    }
}

// A boundary becomes a cadence if it is strong or if it is the last. Of the four below, the weak
// one at 8 drops out and the weak one at 16 stays.
TEST(AnalyzeKeyAndCadences, SelectionAndPreparation) {
    // Each note is the fifth degree, which on an inner strong boundary means HC. The PAC expected
    // at the end therefore comes from being last and not from the pitch.
    const std::vector<Note> melody = {note(67, 0), note(67, 1), note(67, 2), note(67, 3)};
    const auto a = analyze_key_and_cadences(
        melody, {boundary(0, 4, "strong"), boundary(1, 8, "weak"), boundary(2, 12, "strong"), boundary(3, 16, "weak")},
        kCMajor);
    ASSERT_EQ(a.cadences.size(), 3u);
    EXPECT_EQ(a.cadences[0].position, 4.0);
    EXPECT_EQ(a.cadences[1].position, 12.0);
    EXPECT_EQ(a.cadences[2].position, 16.0);
    EXPECT_EQ(a.cadences[2].type, "PAC");

    // A lone weak boundary is also the last one, so it gives a cadence even when the melody is
    // empty and its index names nothing.
    const auto one = analyze_key_and_cadences({}, {boundary(0, 3, "weak")}, kCMajor);
    ASSERT_EQ(one.cadences.size(), 1u);
    EXPECT_EQ(one.cadences[0].preparationStart, 0.0);  // 3 - 4 is raised to 0
    EXPECT_EQ(one.cadences[0].requiredChords, (std::vector<std::string>{"ii", "V", "I"}));

    // The closing boundary has the unknown type "x" and is still accepted. The minor cadence is
    // spelled with V although the natural minor scale lacks class 8; the phrase planner fits that
    // chord to the scale later.
    const auto minor = analyze_key_and_cadences({note(69, 0)}, {boundary(0, 4, "strong"), boundary(0, 8, "x")},
                                                kANaturalMinor);
    EXPECT_EQ(minor.cadences[0].requiredChords, (std::vector<std::string>{"ii\u00b0", "V", "i"}));
    // With no scale, pitch 60 has no degree, so it is treated like a note outside the scale and
    // gives HC.
    const auto empty_scale = analyze_key_and_cadences({note(60, 0)}, {boundary(0, 4, "strong"), boundary(0, 8, "weak")}, {});
    EXPECT_EQ(empty_scale.cadences[0].type, "HC");
}

// ---- Settings and slots ----

TEST(ResolvePlannerSettings, Defaults) {
    const PlannerSettings s = resolve_planner_settings({});
    EXPECT_EQ(s.beatsPerChord, 2.0);
    EXPECT_EQ(s.blendWeight, 2.5);
    EXPECT_EQ(s.density, "normal");
    EXPECT_EQ(s.meter, "4/4");
    EXPECT_EQ(s.plannerMode, "greedy-local-fill");
    EXPECT_EQ(s.substitutionIntensity, "moderate");
    EXPECT_FALSE(s.proposals);
    EXPECT_FALSE(s.useExtensions || s.picardyThird || s.neuralEnabled || s.allowChromaticChordTargets ||
                 s.penalizeAlternateRootImplication || s.useRealizationAwareSubstitutions);
    // A neural configuration that is switched on without a weight must end up with the same blend
    // weight as no configuration, 2.5.
    SkeletonGenerationConfig c;
    c.neural = NeuralSkeletonConfig{true, std::nullopt, std::nullopt};
    const PlannerSettings n = resolve_planner_settings(c);
    EXPECT_TRUE(n.neuralEnabled);
    EXPECT_EQ(n.blendWeight, 2.5);
}

TEST(DiatonicNumerals, FilteredByTheScale) {
    EXPECT_EQ(diatonic_numerals(false, 0, kCMajor, false).size(), 7u);
    // The major V on tonic 9 needs classes 4, 8 and 11. Class 8 is not in natural minor, so six of
    // the seven numerals remain; with the last argument true the filter is skipped and all seven
    // come back.
    EXPECT_EQ(diatonic_numerals(true, 9, kANaturalMinor, false),
              (std::vector<std::string>{"i", "ii\u00b0", "III", "iv", "VI", "VII"}));
    EXPECT_EQ(diatonic_numerals(true, 9, kANaturalMinor, true).size(), 7u);
    // An empty scale filters nothing.
    EXPECT_EQ(diatonic_numerals(true, 9, {}, false).size(), 7u);
    // No triad fits into classes 0 and 1 alone. The full list is returned instead of an empty one,
    // which leaves the planner something to score.
    EXPECT_EQ(diatonic_numerals(false, 0, {0, 1}, false).size(), 7u);
}

TEST(BuildSlotRecord, NotesAndProposals) {
    const std::vector<Note> melody = {note(60, 1.5, 1), note(62, 2), note(64, 3.5), note(65, 4)};
    // Proposals are keyed by slot start time. The second entry belongs to beat 2, the start of the
    // slot built below.
    NeuralProposals proposals = {{0, {Json::object()}}, {2, {Json{{"chord", "V"}}}}};
    const PlanningSlot s = build_slot_record(2, 4, 6, melody, true, proposals, 0, TendencyToneRule{0});
    ASSERT_EQ(s.notes.size(), 2u);  // 62 and 64; 60 started before, 65 starts at the slot end
    EXPECT_EQ(s.notes[0].pitch, 62.0);
    ASSERT_TRUE(s.proposalValues);
    EXPECT_EQ((*s.proposalValues)[0].at("chord"), "V");
    // The lookup needs an exactly equal start time: a slot starting at 2.0000001 gets no
    // proposals. Slot times must therefore be computed the same way as the proposal times.
    EXPECT_FALSE(build_slot_record(2.0000001, 4, 6, melody, true, proposals, 0, TendencyToneRule{0}).proposalValues);
    EXPECT_FALSE(build_slot_record(2, 4, 6, melody, false, proposals, 0, TendencyToneRule{0}).proposalValues);
}

// ---- Transition score and chord states ----

TEST(ChordTransitionScore, Parts) {
    EXPECT_EQ(function_transition_score("IV", "I"), -8.0);
    EXPECT_EQ(function_transition_score("V", "ii"), -5.0);
    EXPECT_EQ(function_transition_score("IVdor", "i"), 5.0);
    EXPECT_EQ(function_transition_score(std::nullopt, "vii\u00b0"), 5.0);
    EXPECT_EQ(voice_leading_smoothness("V", "I", 0), 9.0);
    EXPECT_EQ(voice_leading_smoothness("I", "IV", 0), 9.0);
    EXPECT_EQ(voice_leading_smoothness("I", "vi", 0), 8.0);
    EXPECT_EQ(voice_leading_smoothness("I", "ii", 0), 10.0);
    // A NaN tonic must give 0, since a NaN part would spread into every sum built on it. Such a
    // tonic does occur: the phrase planner reports one for an empty scale.
    EXPECT_EQ(voice_leading_smoothness("I", "ii", std::nan("")), 0.0);
    struct W {
        const char* from;
        const char* to;
        bool minor;
        double want;
    };
    for (const W& w : std::vector<W>{{"V", "I", false, 6.0},  {"ii", "V", false, 6.0}, {"I", "I", false, 1.0},
                                    {"vii\u00b0", "I", false, 7.5}, {"vii\u00b0", "V", false, 0.0}, {"V", "i", true, 5.5},
                                    {"iv", "V", true, 5.0}, {"IVdor", "V", true, 5.0}, {"i", "IV", false, 2.5},
                                    {"VI", "ii", false, 3.0}, {"V7", "I", false, 1.0}, {"IVdor", "V", false, 1.0}}) {
        SCOPED_TRACE(std::string(w.from) + " to " + w.to);
        EXPECT_DOUBLE_EQ(numeral_transition_weight(w.from, w.to, w.minor), w.want);
    }
    EXPECT_EQ(chord_transition_score(std::nullopt, "V", 0, false), 7.5);
    EXPECT_DOUBLE_EQ(chord_transition_score(std::string("I"), "ii", 0, false), 1.5 * 5.0 + 20.0 + 1.5);
}

TEST(MakeChordState, RoleAndFit) {
    struct Case {
        std::vector<Note> notes;
        const char* numeral;
        double score;
        const char* role;
        double fit;
    };
    // The role comes from the first note of the slot: 67 ahead of 60 makes the first case "fifth".
    // Fit is the score brought into the range 0 to 1, and the cases agree with a division by 30:
    // 15 gives 0.5, 45 is cut to 1, and -3 and minus infinity are raised to 0.
    const std::vector<Case> cases = {
        {{note(67, 0), note(60, 1)}, "I", 45, "fifth", 1.0},
        {{note(65, 0)}, "V7", -3, "seventh", 0.0},
        {{note(65, 0)}, "V", 15, "nonChord", 0.5},
        {{}, "I", -INFINITY, "nonChord", 0.0},
    };
    for (const auto& c : cases) {
        const ChordState s = make_chord_state(slot_of(c.notes, 2), c.numeral, 0, c.score);
        EXPECT_EQ(s.melodyChordTone, c.role);
        EXPECT_EQ(s.melodyFit, c.fit);
        EXPECT_EQ(s.position, 2.0);
        EXPECT_FALSE(s.isLocked);
    }
    // Limiting to a range does not remove a NaN score, so it shows through in the fit. Scores have
    // to be kept free of NaN before they get here.
    EXPECT_TRUE(std::isnan(make_chord_state(slot_of({}, 0), "I", 0, std::nan("")).melodyFit));
}

// ---- Rules ----

TEST(TendencyToneFeatures, ResolutionsInSlotAndLookAhead) {
    // With tonic 0, pitch 71 is the leading tone and the 72 after it is its resolution. The
    // feature's index points at the tendency note itself, not at the note that resolves it.
    const auto lt = tendency_tone_features({note(71, 0), note(72, 1)}, {}, 0);
    ASSERT_EQ(lt.size(), 1u);
    EXPECT_EQ(lt[0].name, "LEADING_TONE");
    EXPECT_EQ(lt[0].noteIndex, 0.0);
    EXPECT_EQ(lt[0].weight, 25.0);
    // The resolution need not be the next note nor lie in the slot: 71 passes through 69 and
    // reaches 72 in the look-ahead list.
    EXPECT_EQ(tendency_tone_features({note(71, 0), note(69, 1)}, {note(72, 2)}, 0).size(), 1u);
    // Real pitches count and not just classes. 71 down to 60 reaches the tonic class but in the
    // wrong octave, so it is no resolution; 62 up to 72 fails below for the same reason.
    EXPECT_TRUE(tendency_tone_features({note(71, 0), note(60, 1)}, {}, 0).empty());
    const auto st = tendency_tone_features({note(62, 0), note(60, 1)}, {}, 0);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].name, "SUPERTONIC");
    EXPECT_TRUE(tendency_tone_features({note(62, 0), note(72, 1)}, {}, 0).empty());
    // Resolved both in the slot and in the look-ahead: still one feature.
    EXPECT_EQ(tendency_tone_features({note(71, 0), note(72, 1)}, {note(84, 2)}, 0).size(), 1u);
}

// A numeral outside the key's own list is offered only when the slot's melody calls for it. Each
// positive case is paired with a small change that has to withdraw the offer.
TEST(SlotCandidateNumerals, BorrowedAndModalAdditions) {
    const PlannerContext major = build_planner_context(0, false, kCMajor, false, false, false, "moderate", 2.5,
                                                       std::nullopt, 4, {}, false);
    // The list holding 6 marks beat 6 as a resolution target. The case with pitch 64 on that beat
    // relies on it.
    const PlannerContext minor = build_planner_context(9, true, kANaturalMinor, false, false, false, "moderate", 2.5,
                                                       std::nullopt, 4, {6}, false);
    auto has = [](const std::vector<std::string>& l, const char* n) {
        return std::find(l.begin(), l.end(), n) != l.end();
    };
    // Class 10 at the slot start brings in VII, the chord on 10, 2 and 5. The next two lines take
    // it away again, first by sounding class 11 in the same slot, then by moving the note off the
    // start.
    EXPECT_TRUE(has(slot_candidate_numerals(major, slot_of({note(70, 0)}, 0)), "VII"));
    EXPECT_FALSE(has(slot_candidate_numerals(major, slot_of({note(70, 0), note(71, 2)}, 0)), "VII"));
    EXPECT_FALSE(has(slot_candidate_numerals(major, slot_of({note(70, 1)}, 0)), "VII"));
    // In A minor 68 is the raised seventh, which V holds (4, 8, 11). A 67 in the same slot is the
    // lowered seventh and would clash with that chord, so V is not offered.
    EXPECT_TRUE(has(slot_candidate_numerals(minor, slot_of({note(68, 0)}, 0)), "V"));
    EXPECT_FALSE(has(slot_candidate_numerals(minor, slot_of({note(68, 0), note(67, 1)}, 0)), "V"));
    EXPECT_TRUE(has(slot_candidate_numerals(minor, slot_of({note(64, 6)}, 6)), "V"));  // a resolution target
    // 66 is class 6, the raised sixth, which the fourth-degree chord on 2, 6 and 9 holds. It
    // brings in IVdor even off the slot start and does not bring in V.
    const auto dorian = slot_candidate_numerals(minor, slot_of({note(66, 1, 1)}, 0));
    EXPECT_TRUE(has(dorian, "IVdor"));
    EXPECT_FALSE(has(dorian, "V"));
}

TEST(SlotCandidateNumerals, MinorDominantUnderARaisedSeventh) {
    // Natural minor's chords do not hold the raised seventh: the dominant is a candidate wherever it sounds,
    // unless the lowered seventh sounds beside it.
    const PlannerContext minor = build_planner_context(9, true, kANaturalMinor, false, false, false, "moderate", 2.5,
                                                       std::nullopt, 4, {}, false);
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::vector<Note> following;
        bool dominant;
    };
    // In this key 68 is the raised seventh, 67 the lowered seventh and 66 the raised sixth. In
    // bars of four, beat 11 is the fourth beat of the bar that starts on 8.
    const std::vector<Case> cases = {
        {"downbeat leading tone", {note(68, 8)}, {}, true},
        {"beat-4 leading tone rising to the tonic", {note(68, 11)}, {note(69, 12)}, true},
        {"off-beat leading tone rising to the tonic in the slot", {note(71, 10), note(68, 11.5), note(69, 11.75)}, {}, true},
        {"beat-4 leading tone falling to the dominant's root, as at a half cadence", {note(68, 11)}, {note(64, 12)}, true},
        {"off-beat leading tone moving on to the dominant's fifth", {note(64, 10), note(68, 10.5)}, {note(71, 11)}, true},
        {"beat-4 leading tone turning through a short raised sixth", {note(68, 11, 0.5), note(66, 11.5, 0.25)}, {note(68, 11.75)}, true},
        {"beat-4 leading tone leaping to a higher tonic", {note(68, 11)}, {note(81, 12)}, true},
        {"beat-4 leading tone with no note after", {note(68, 11)}, {}, true},
        {"beat-4 leading tone beside the lowered seventh", {note(68, 11), note(67, 11.5)}, {note(69, 12)}, false},
        {"raised sixth and seventh rising to the tonic", {note(66, 11), note(68, 11.5)}, {note(69, 12)}, true},
        {"raised sixth alone takes the Dorian subdominant", {note(66, 11)}, {note(64, 12)}, false},
    };
    for (const auto& c : cases) {
        // The slot starts with its first note, which places the weak-beat cases truly off the
        // downbeat.
        PlanningSlot slot = slot_of(c.notes, c.notes.front().start);
        // The following notes reach the candidate list only through these features. The cases
        // cover leading tones that rise, fall, leap or simply stop, and V must be offered for each
        // unless 67 sounds too.
        slot.features = tendency_tone_features(c.notes, c.following, 9);
        const auto list = slot_candidate_numerals(minor, slot);
        EXPECT_EQ(std::find(list.begin(), list.end(), "V") != list.end(), c.dominant) << c.name;
    }
}

TEST(MelodyAlignedPlanner, MinorCadenceLeadingToneOnAWeakBeatGetsTheDominant) {
    // 3-2-(raised 7)-1 in A minor, the G# on beat 4, the scale natural minor as the interface sends it.
    const std::vector<Note> melody = {note(69, 0), note(72, 1), note(76, 2), note(74, 3), note(72, 4), note(71, 5),
                                      note(69, 6), note(71, 7), note(72, 8, 2), note(71, 10), note(68, 11),
                                      note(69, 12, 4)};
    const auto s = plan_melody_aligned_skeleton(melody, kANaturalMinor, {});
    // The plan has one state per note in time order. The melody is already sorted, so the same
    // index reaches a note and its chord, and index 10 is the 68.
    ASSERT_EQ(s.skeleton.size(), melody.size());
    EXPECT_EQ(s.skeleton[10].position, 11.0);
    EXPECT_EQ(s.skeleton[10].chord, "V");
    EXPECT_EQ(s.skeleton[11].chord, "i");
}

TEST(MelodyChordFit, OneNoteAgainstI) {
    struct Case {
        double pitch;
        double want;
    };
    // Against I (0, 4, 7) the root scores 10 and the third 7. 62 lies a whole step from both root
    // and third and costs nothing. 71, a half step under the root, costs 8, while 61 and 66 cost
    // 14.
    for (const Case& c : std::vector<Case>{{64, 7}, {62, 0}, {71, -8}, {66, -14}, {61, -14}, {60, 10}}) {
        SCOPED_TRACE(c.pitch);
        EXPECT_EQ(melody_chord_fit({note(c.pitch, 0)}, "I", 0), c.want);
    }
    EXPECT_EQ(melody_chord_fit({}, "I", 0), 0.0);
}

TEST(TonicArrivalReward, Cases) {
    const Note c_note = note(60, 1);
    const Note d_note = note(62, 1);
    // On a resolution target the reward is the full 1. On another whole beat it is the last
    // argument, here 0.5, and it is 0 off the beat, under a numeral other than the tonic chord, or
    // for a melody note other than the tonic.
    EXPECT_EQ(tonic_arrival_reward(&c_note, "I", kCMajor, {1}, 0, 1, 4, 0.5), 1.0);
    EXPECT_EQ(tonic_arrival_reward(&c_note, "I", kCMajor, {}, 0, 1, 4, 0.5), 0.5);
    EXPECT_EQ(tonic_arrival_reward(&c_note, "I", kCMajor, {}, 0, 1.5, 4, 0.5), 0.0);
    EXPECT_EQ(tonic_arrival_reward(&c_note, "vi", kCMajor, {}, 0, 1, 4, 0.5), 0.0);
    EXPECT_EQ(tonic_arrival_reward(&d_note, "I", kCMajor, {}, 0, 1, 4, 0.5), 0.0);
    EXPECT_EQ(tonic_arrival_reward(nullptr, "I", kCMajor, {}, 0, 1, 4, 0.5), 0.0);
    // The configured reward is capped at 1, so a setting of 3 cannot outweigh a real resolution
    // target.
    EXPECT_EQ(tonic_arrival_reward(&c_note, "I", kCMajor, {}, 0, 1, 4, 3.0), 1.0);
}

TEST(ChordEmissionScore, TendencyAndProposals) {
    const PlannerContext ctx = build_planner_context(0, false, kCMajor, false, false, false, "moderate", 2.5,
                                                     std::nullopt, 4, {}, false);
    PlanningSlot s = slot_of({note(71, 0), note(72, 1)}, 0);
    s.features = tendency_tone_features(s.notes, {}, 0);
    const double v = chord_emission_score("V", 0, false, s, ctx);
    PlanningSlot plain = s;
    plain.features.clear();
    EXPECT_EQ(v - chord_emission_score("V", 0, false, plain, ctx), 25.0);
    EXPECT_EQ(chord_emission_score("I", 0, false, s, ctx), chord_emission_score("I", 0, false, plain, ctx));

    PlanningSlot p = slot_of({note(67, 0)}, 0);
    const double base_vii = chord_emission_score("VII", 0, false, p, ctx);
    // The proposal is spelled bVII and still counts for VII, because spellings are unified before
    // they are compared. Its share is the blend weight times ten times the probability: 2.5 * 10 *
    // 0.4 = 10.
    p.proposalValues = std::vector<Json>{Json{{"chord", "bVII"}, {"probability", 0.4}}};
    EXPECT_DOUBLE_EQ(chord_emission_score("VII", 0, false, p, ctx) - base_vii, 2.5 * 4);
    // A proposal without a probability counts as 0 rather than poisoning the score.
    p.proposalValues = std::vector<Json>{Json{{"chord", "V"}}};
    const double no_prob = chord_emission_score("V", 0, false, p, ctx);
    EXPECT_FALSE(std::isnan(no_prob));
    p.proposalValues.reset();
    EXPECT_EQ(no_prob, chord_emission_score("V", 0, false, p, ctx));
    EXPECT_EQ(canonical_proposal_numeral("bII"), "I");
    EXPECT_EQ(canonical_proposal_numeral("II"), "ii\u00b0");
}

TEST(MetricWeightAndChordHold, Cases) {
    struct W {
        double t, bar, want;
    };
    // In a bar of four, the start weighs 1, the middle 0.5, other whole beats 0.25 and anything
    // between 0.1. The middle counts only on a whole beat, so 1.5 in a bar of three gets 0.1. Beat
    // 4 wraps to a bar start, and a bar length of 0 gives the lowest weight.
    for (const W& w : std::vector<W>{{0, 4, 1.0}, {2, 4, 0.5}, {1, 4, 0.25}, {3, 4, 0.25}, {0.5, 4, 0.1}, {3.5, 4, 0.1},
                                    {1.5, 3, 0.1}, {2, 3, 0.25}, {4, 4, 1.0}, {1, 0, 0.1}}) {
        SCOPED_TRACE(w.t);
        EXPECT_EQ(metric_weight(w.t, w.bar), w.want);
    }
    const std::optional<std::string> I = std::string("I");
    auto hold = [&](double pitch, double t, const std::optional<std::string>& prev) {
        return chord_hold_rule(nullptr, slot_of({note(pitch, t)}, t), prev, "I", 0, 4, kCMajor);
    };
    // Keeping the previous chord gains 7 times one minus the metric weight: beat 1 gives 7 * 0.75
    // = 5.25, beat 0.5 gives 7 * 0.9 = 6.3, and a bar start gives 0, where a chord change is most
    // welcome.
    EXPECT_DOUBLE_EQ(hold(64, 1, I), 5.25);
    EXPECT_DOUBLE_EQ(hold(64, 0.5, I), 6.3);
    EXPECT_DOUBLE_EQ(hold(64, 2, I), 3.5);
    EXPECT_EQ(hold(64, 0, I), 0.0);
    EXPECT_EQ(hold(64, 1, std::string("V")), 0.0);
    EXPECT_EQ(hold(62, 1.5, I), 0.0);  // the passing-tone hold is off unless switched on
    EXPECT_EQ(meter_bar_length("3/4"), 3.0);
    // Bar length is counted in quarter-note beats, so 6/8 is 6 * 4 / 8 = 3, and blanks around the
    // numbers are ignored.
    EXPECT_EQ(meter_bar_length(" 6 / 8 "), 3.0);
    EXPECT_EQ(meter_bar_length("12/8"), 6.0);
    // Text that is not two nonzero numbers around a single slash falls back to four beats, so
    // later code never divides by a bar length of 0 taken from such text.
    for (const char* bad : {"4", "x/4", "4/0", "0/4", "", "4/4/4"}) EXPECT_EQ(meter_bar_length(bad), 4.0) << bad;
}

TEST(PathRules, LeadingToneArrivalAndHeldNote) {
    const PlanningSlot b = slot_of({note(71, 0)}, 0), c = slot_of({note(72, 1)}, 1), d = slot_of({note(74, 1)}, 1);
    const std::optional<std::string> V = std::string("V"), vii = std::string("vii\u00b0");
    // The bonus needs both halves of the resolution: 71 moving to 72 in the melody, and a
    // dominant-type chord, V or vii°, moving to I. With 74 as the arrival note the same chords
    // earn nothing.
    EXPECT_EQ(leading_note_arrival_bonus(&b, c, V, "I", 0, false), 8.0);
    EXPECT_EQ(leading_note_arrival_bonus(&b, c, vii, "I", 0, false), 8.0);
    EXPECT_EQ(leading_note_arrival_bonus(&b, d, V, "I", 0, false), 0.0);
    // In major, vii° costs 3 when it holds the melody note, as with 65, and 8 when it does not, as
    // with 60. In minor there is no penalty.
    EXPECT_EQ(leading_tone_triad_penalty("vii\u00b0", slot_of({note(65, 0)}, 0), 0, false), -3.0);
    EXPECT_EQ(leading_tone_triad_penalty("vii\u00b0", slot_of({note(60, 0)}, 0), 0, false), -8.0);
    EXPECT_EQ(leading_tone_triad_penalty("vii\u00b0", slot_of({note(60, 0)}, 0), 9, true), 0.0);
    const PlanningSlot e1 = slot_of({note(64, 0)}, 0), e2 = slot_of({note(76, 1)}, 1), f = slot_of({note(65, 1)}, 1);
    const std::optional<std::string> I = std::string("I"), vi = std::string("vi");
    EXPECT_EQ(held_melody_note_bonus(&e1, e2, I, "I", false), 5.0);
    EXPECT_EQ(held_melody_note_bonus(&e1, e2, vi, "vi", false), 3.0);
    EXPECT_EQ(held_melody_note_bonus(&e1, e2, vi, "I", false), 2.0);
    EXPECT_EQ(held_melody_note_bonus(&e1, f, I, "I", false), 0.0);
}

// ---- Vertical scores ----

TEST(NumeralChordType, Words) {
    struct Case {
        const char* numeral;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{{"IMaj7", "major7"}, {"ii\u00b0", "diminished"}, {"vi", "minor"},
                                          {"IV", "major"}, {"vi7", "minor7"}, {"V7", "dominant7"}, {"VI7", "dominant7"},
                                          {"vii\u00f87", "diminished"}, {"IVdor", "major"}}) {
        EXPECT_EQ(numeral_chord_type(c.numeral), c.want) << c.numeral;
    }
}

TEST(VerticalScores, RootConflictAndSupport) {
    // 69 over C, E and G also completes an A minor triad, so the ear may take A for the root; that
    // costs 18. The third of the chord brings in no rival root.
    EXPECT_EQ(vertical_root_conflict_score({note(69, 0)}, "I", 0), -18.0);
    EXPECT_EQ(vertical_root_conflict_score({note(64, 0)}, "I", 0), 0.0);
    EXPECT_EQ(vertical_root_conflict_score({}, "I", 0), 0.0);
    EXPECT_EQ(melody_support_score({}, "I", 0, kCMajor, false), 0.0);
    // One allowed class gives fewer than two candidates: the penalty alone, no -8 base.
    EXPECT_EQ(melody_support_score({note(64, 1)}, "I", 0, {4}, false), -10.0);
    // The same unsupported note costs 18 on beats 0 and 2 of a bar of four and 10 elsewhere. The
    // next line shows a small tolerance: 2.0000005 still counts as beat 2, unlike the exact match
    // used for proposals.
    EXPECT_EQ(melody_support_score({note(64, 0)}, "I", 0, {4}, false), -18.0);
    EXPECT_EQ(melody_support_score({note(64, 2.0000005)}, "I", 0, {4}, false), -18.0);
    EXPECT_EQ(melody_support_score({note(64, 0)}, "I", 0, kCMajor, false), 0.0);
    EXPECT_TRUE(is_strong_beat_of_four(6));
    EXPECT_FALSE(is_strong_beat_of_four(3));
}

TEST(RealizationAwareCandidates, OnlyOffBeatChromaticNotes) {
    const PlannerContext ctx = build_planner_context(0, false, kCMajor, false, true, true, "moderate", 2.5,
                                                     std::nullopt, 4, {}, false);
    // Here 63 is outside the scale but sounds on beat 0, so the list stays as it was. In the next
    // call it follows a scale note within the slot and changes nothing either.
    EXPECT_EQ(realization_aware_candidates(ctx.candidates, slot_of({note(63, 0)}, 0), ctx), ctx.candidates);
    EXPECT_EQ(realization_aware_candidates(ctx.candidates, slot_of({note(64, 1), note(63, 1.5)}, 1), ctx),
              ctx.candidates);
    const auto widened = realization_aware_candidates(ctx.candidates, slot_of({note(63, 1)}, 1), ctx);
    ASSERT_GE(widened.size(), ctx.candidates.size());
    // Additions must come after the original candidates without reordering them, because a tie
    // between equal scores goes to the candidate listed first.
    EXPECT_TRUE(std::equal(ctx.candidates.begin(), ctx.candidates.end(), widened.begin()));
    for (size_t i = ctx.candidates.size(); i < widened.size(); ++i) {
        EXPECT_NE(widened[i], "bIII");
        EXPECT_NE(widened[i], "bVI");
    }
}

// ---- Single-slot chooser ----

TEST(ChooseSlotChord, FallbackWhenNoCandidateScores) {
    PlannerContext ctx = build_planner_context(0, false, kCMajor, false, false, false, "moderate", 2.5, std::nullopt,
                                               4, {}, false);
    ctx.candidates.clear();
    const SkeletonRuleSet rules = make_skeleton_rule_set(ctx, 0, false, 4);
    // With no candidates the numeral passed in as "I" is returned. Its fit is 0 although 67
    // belongs to the chord, in line with a score of minus infinity and not with the melody.
    const ChordState s = choose_slot_chord(slot_of({note(67, 0)}, 0), nullptr, std::nullopt, "I", 0, rules);
    EXPECT_EQ(s.chord, "I");
    EXPECT_EQ(s.melodyFit, 0.0);
    // The rule set built above picks up this change, so it refers to ctx and does not hold a copy.
    // The context therefore has to outlive the rule set.
    ctx.candidates = {"IV", "IV"};  // equal scores: the first listed wins
    EXPECT_EQ(choose_slot_chord(slot_of({note(65, 0)}, 0), nullptr, std::nullopt, "I", 0, rules).chord, "IV");
}

// ---- Phrase-sequence planner ----

HarmonicSkeleton plan_phrase(const std::vector<Note>& melody, const std::vector<PhraseBoundary>& boundaries,
                             const std::vector<double>& scale, SkeletonGenerationConfig config = {}) {
    const auto analysis = analyze_key_and_cadences(melody, boundaries, scale);
    auto r = plan_phrase_sequence_skeleton(melody, boundaries, analysis, scale, config);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : HarmonicSkeleton{};
}

TEST(PhraseSequencePlanner, GridAnchorsAndEmptyMelody) {
    const auto empty = plan_phrase({}, {}, kCMajor);
    EXPECT_TRUE(empty.skeleton.empty());
    EXPECT_EQ(empty.harmonicRhythm, 2.0);
    EXPECT_EQ(empty.tonic, 0.0);
    // With no scale there is no tonic, and this planner reports it as NaN. The melody-aligned
    // planner answers 0 for the same input.
    EXPECT_TRUE(std::isnan(plan_phrase({}, {}, {}).tonic));

    // The melody ends at 7 + 1 = 8, so the grid has starts 0, 2, 4 and 6 but none at 8. The
    // silence between beats 1 and 7 gets slots as well.
    EXPECT_EQ(positions(plan_phrase({note(60, 0), note(67, 7)}, {}, kCMajor).skeleton),
              (std::vector<double>{0, 2, 4, 6}));

    const std::vector<Note> melody = {note(60, 0, 2), note(64, 2, 2), note(62, 4, 2), note(62, 6, 2), note(60, 8, 2)};
    const auto s = plan_phrase(melody, {boundary(4, 8, "strong")}, kCMajor);
    EXPECT_EQ(positions(s.skeleton), (std::vector<double>{0, 2, 4, 6, 8}));
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_TRUE(s.skeleton[i].isLocked);
        EXPECT_EQ(s.skeleton[i].melodyChordTone, "root");
        EXPECT_EQ(s.skeleton[i].melodyFit, 1.0);
    }
    EXPECT_EQ(s.skeleton[2].chord, "ii");
    EXPECT_EQ(s.skeleton[3].chord, "V");
    EXPECT_EQ(s.skeleton[4].chord, "I");
    EXPECT_FALSE(s.skeleton[0].isLocked);

    SkeletonGenerationConfig three;
    // The analysis does not see this setting, so the preparation still starts at 8 - 4 = 4. The
    // three anchors then follow at the new spacing, 4, 7 and 10, and are merged with the grid 0,
    // 3, 6, 9.
    three.beatsPerChord = 3;
    const auto t = plan_phrase(melody, {boundary(4, 8, "strong")}, kCMajor, three);
    EXPECT_EQ(positions(t.skeleton), (std::vector<double>{0, 3, 4, 6, 7, 9, 10}));
}

TEST(PhraseSequencePlanner, OffGridAnchorsAreSortedIn) {
    const std::vector<Note> melody = {note(60, 0, 9)};
    // The preparation starts at 7 - 4 = 3 and gives anchors on 3, 5 and 7, between the grid times
    // 0, 2, 4, 6 and 8. The result must be in time order, since each chord is scored against the
    // one before it.
    const auto s = plan_phrase(melody, {boundary(0, 7, "weak")}, kCMajor);
    EXPECT_EQ(positions(s.skeleton), (std::vector<double>{0, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PhraseSequencePlanner, SearchModeAndFinishing) {
    const std::vector<Note> melody = {note(60, 0, 2), note(65, 2, 2), note(67, 4, 2), note(60, 6, 2)};
    SkeletonGenerationConfig search;
    search.plannerMode = "phrase-sequence-planner";
    const auto viterbi = plan_phrase(melody, {boundary(1, 3.5, "weak")}, kCMajor, search);
    const auto greedy = plan_phrase(melody, {boundary(1, 3.5, "weak")}, kCMajor);
    // The search mode may choose other chords but works on the same slots, so only the number of
    // states is compared.
    EXPECT_EQ(viterbi.skeleton.size(), greedy.skeleton.size());
    // An end time maps to the first slot strictly after it, and the input order is kept: 3.5 gives
    // 4 and 0 gives 2. The -1 adds nothing, as the only slot it could start is the opening one.
    EXPECT_EQ(phrase_start_times({3.5, -1, 0}, {0, 2, 4, 6}), (std::vector<double>{4, 2}));

    SkeletonGenerationConfig ext;
    ext.useExtensions = true;
    const auto extended = plan_phrase(melody, {boundary(3, 6, "weak")}, kCMajor, ext);
    // The locked cadence chords must carry the seventh too, not just the chords that were scored.
    for (const auto& st : extended.skeleton) EXPECT_NE(st.chord.find('7'), std::string::npos) << st.chord;

    std::vector<ChordState> fin(3);
    fin[0].chord = "IVdor";
    fin[1].chord = "V7";
    fin[2].chord = "ii";
    // IVdor is a spelling for use inside the planner, and finishing turns it into IV. With both
    // flags off the other numerals pass through unchanged, including a V7 that already has its
    // seventh.
    finish_skeleton_chords(fin, false, false, 0, kCMajor);
    EXPECT_EQ(chords(fin), (std::vector<std::string>{"IV", "V7", "ii"}));
}

TEST(PhraseSequencePlanner, MinorKeyAnchorsFitTheScale) {
    const std::vector<Note> melody = {note(69, 0, 2), note(71, 2, 2), note(72, 4, 2), note(69, 6, 2)};
    const auto s = plan_phrase(melody, {boundary(3, 6, "weak")}, kANaturalMinor);
    // The anchors ii°, V and i fall on beats 2, 4 and 6, so index 2 is the dominant.
    EXPECT_EQ(s.skeleton[2].chord, "VII");  // "V" needs G sharp
    // With 8 in place of 7 the scale holds all of 4, 8 and 11, and V is kept.
    EXPECT_EQ(fit_numeral_to_scale("V", true, 9, {9, 11, 0, 2, 4, 5, 8}, false), "V");

    SkeletonGenerationConfig picardy;
    picardy.picardyThird = true;
    const auto p = plan_phrase(melody, {boundary(3, 6, "weak")}, kANaturalMinor, picardy);
    EXPECT_EQ(p.skeleton.back().chord, "I");  // the minor ending raises the last state again
}

TEST(PhraseSequencePlanner, BadSlotLengthUsesTwoBeatsAndHugeGridsAreRefused) {
    const std::vector<Note> melody = {note(60, 0, 4), note(64, 4, 4)};
    // None of these values can step through a melody: 0 would never advance, -1 would go
    // backwards, and NaN would break each comparison. They count as not given, which means two
    // beats.
    for (double bad : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
        SkeletonGenerationConfig c;
        c.beatsPerChord = bad;
        const auto s = plan_phrase(melody, {}, kCMajor, c);
        EXPECT_EQ(s.harmonicRhythm, 2.0);
        EXPECT_EQ(positions(s.skeleton), (std::vector<double>{0, 2, 4, 6}));
    }
    SkeletonGenerationConfig tiny;
    // The melody lasts 8 beats, so this length would need 8 million slots, far above the limit of
    // 100000. The planner has to answer with an error instead of building the grid.
    tiny.beatsPerChord = 1e-6;
    const auto r = plan_phrase_sequence_skeleton(melody, {}, analyze_key_and_cadences(melody, {}, kCMajor), kCMajor, tiny);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the melody is too long to plan: it would need more than 100000 chord slots of 0.000001 beats");
    // An endless note gives a melody without a finite end, so no slot length can cover it and the
    // request is refused as well.
    const std::vector<Note> endless = {note(60, 0, INFINITY)};
    EXPECT_FALSE(plan_phrase_sequence_skeleton(endless, {}, analyze_key_and_cadences(endless, {}, kCMajor), kCMajor, {}).ok());
}

// ---- Melody-aligned planner ----

TEST(MelodyAlignedPlanner, KeyEmptyMelodyAndOrder) {
    const auto empty = plan_melody_aligned_skeleton({}, kANaturalMinor, {});
    EXPECT_TRUE(empty.skeleton.empty());
    EXPECT_EQ(empty.harmonicRhythm, 2.0);
    EXPECT_EQ(empty.tonic, 9.0);
    EXPECT_TRUE(empty.isMinor);
    // A minor third alone is not enough: a scale of only 0 and 3 does not count as minor.
    EXPECT_FALSE(plan_melody_aligned_skeleton({}, {0, 3}, {}).isMinor);
    EXPECT_EQ(plan_melody_aligned_skeleton({}, {}, {}).tonic, 0.0);

    // The notes arrive out of order and the states come back sorted by start, so state i need not
    // belong to input note i.
    const auto s = plan_melody_aligned_skeleton({note(64, 2), note(60, 0), note(67, 1)}, kCMajor, {});
    EXPECT_EQ(positions(s.skeleton), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(s.harmonicRhythm, 1.0);
}

// Where the melody is the lowest part, a phrase end (a boundary's note or the last note) on the
// chord's fifth sounds as a 6/4: the slot takes a chord holding the note otherwise, of the planned
// function where one does. Each case's plan without the flag puts the note on the chord's fifth.
TEST(MelodyAlignedPlanner, PhraseEndsOverTheMelodyAsBassAvoidTheChordsFifth) {
    struct Case {
        const char* name;
        std::vector<Note> melody;
        std::vector<double> scale;
        std::vector<PhraseBoundary> phrases;
        std::optional<double> beats_per_chord;
        std::size_t end;          // the phrase-final note
        const char* planned;      // its chord without the flag
        const char* over_melody;  // with it
        bool same_function = true;
    };
    // In the first case 62 is the fifth of V (7, 11, 2) but the third of vii° (11, 2, 5). In the
    // last, 72 is the fifth of IV (5, 9, 0) and the other predominant, ii (2, 5, 9), lacks it, so
    // the function has to change; that case turns the function check off.
    const std::vector<Case> cases = {
        {"a half cadence on 2 takes vii\u00b0", {note(64, 0), note(65, 1), note(67, 2), note(62, 3, 2), note(60, 5)},
         kCMajor, {boundary(3, 3, "strong")}, std::nullopt, 3, "V", "vii\u00b0"},
        {"in minor the dominant keeps its leading tone",
         {note(69, 0), note(72, 1), note(71, 2, 2), note(69, 4)}, kANaturalMinor, {boundary(2, 2, "strong")},
         std::nullopt, 2, "V", "vii\u00b0"},
        {"the last note on the tonic's fifth, the tonic held from the window's start, takes iii",
         {note(60, 0), note(67, 1)}, kCMajor, {}, 2.0, 1, "I", "iii"},
        {"no predominant holds the tonic otherwise: IV over it gives way to I", {note(65, 0), note(72, 1)}, kCMajor, {},
         2.0, 1, "IV", "I", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonGenerationConfig config;
        config.phrases = c.phrases;
        config.beatsPerChord = c.beats_per_chord;
        const auto planned = plan_melody_aligned_skeleton(c.melody, c.scale, config);
        // Only this flag differs between the two plans, so any change in the chord at the phrase
        // end comes from it.
        config.melodyLowest = true;
        const auto over = plan_melody_aligned_skeleton(c.melody, c.scale, config);
        ASSERT_EQ(planned.skeleton.size(), c.melody.size());
        ASSERT_EQ(over.skeleton.size(), c.melody.size());
        EXPECT_EQ(planned.skeleton[c.end].chord, c.planned);
        EXPECT_EQ(planned.skeleton[c.end].melodyChordTone, "fifth");
        EXPECT_EQ(over.skeleton[c.end].chord, c.over_melody);
        if (c.same_function) EXPECT_EQ(over.skeleton[c.end].function, planned.skeleton[c.end].function);
        EXPECT_NE(over.skeleton[c.end].melodyChordTone, "fifth");
    }
}

TEST(MelodyAlignedPlanner, PhraseEndsOffTheFifthKeepTheirPlan) {
    // The same plan with the melody as the lowest part where no phrase end lies on a chord's fifth,
    // and where the fifth falls on a note inside the phrase.
    const std::vector<Note> melody = {note(67, 0), note(65, 1), note(64, 2), note(62, 3), note(60, 4, 2)};
    SkeletonGenerationConfig config;
    config.phrases = std::vector<PhraseBoundary>{boundary(2, 2, "strong")};
    const auto planned = plan_melody_aligned_skeleton(melody, kCMajor, config);
    config.melodyLowest = true;
    const auto over = plan_melody_aligned_skeleton(melody, kCMajor, config);
    EXPECT_EQ(chords(over.skeleton), chords(planned.skeleton));
}

TEST(MelodyAlignedPlanner, WindowHolding) {
    SkeletonGenerationConfig c;
    c.beatsPerChord = 2;
    const auto s = plan_melody_aligned_skeleton({note(60, 0), note(64, 1), note(67, 2)}, kCMajor, c);
    ASSERT_EQ(s.skeleton.size(), 3u);
    // The test does not fix which chord the scoring picks first. If it is I, the note on beat 1
    // lies in the same two-beat window and must keep it, with role and fit worked out again for
    // its own pitch 64.
    if (s.skeleton[0].chord == "I") {
        EXPECT_EQ(s.skeleton[1].chord, "I");
        EXPECT_EQ(s.skeleton[1].melodyChordTone, "third");
        EXPECT_EQ(s.skeleton[1].melodyFit, 1.0);
    }
    EXPECT_EQ(s.harmonicRhythm, 2.0);
}

TEST(MelodyAlignedPlanner, PaceSetsTheHarmonicRhythm) {
    struct Case {
        const char* name;
        std::optional<std::string> pace;
        std::optional<bool> held;
        std::optional<std::string> meter;
        std::optional<double> beats;
        double want;
    };
    // Held takes the whole bar, 3 beats in 3/4, and the older flag does the same with 4 in 4/4.
    // Moderate takes 2 here. Busy takes the given slot length if it is positive and otherwise 1.
    // The pace changes only the rhythm, so the plan keeps one state per note throughout.
    const std::vector<Case> cases = {
        {"held in 3/4", "held", std::nullopt, "3/4", std::nullopt, 3},
        {"moderate in 4/4", "moderate", std::nullopt, std::nullopt, std::nullopt, 2},
        {"busy with 1.5 beats", "busy", std::nullopt, std::nullopt, 1.5, 1.5},
        {"busy without beats", "busy", std::nullopt, std::nullopt, std::nullopt, 1},
        {"held rhythm flag", std::nullopt, true, std::nullopt, std::nullopt, 4},
        {"pace wins over the flag", "busy", true, std::nullopt, std::nullopt, 1},
        {"unknown pace counts as busy", "fast", std::nullopt, std::nullopt, std::nullopt, 1},
        {"a slot length that is no positive number counts as not given", "busy", std::nullopt, std::nullopt, -2, 1},
    };
    const std::vector<Note> melody = {note(60, 0), note(64, 1), note(67, 2), note(72, 3)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonGenerationConfig config;
        config.harmonicPace = c.pace;
        config.heldChordRhythm = c.held;
        config.meter = c.meter;
        config.beatsPerChord = c.beats;
        const auto s = plan_melody_aligned_skeleton(melody, kCMajor, config);
        EXPECT_EQ(s.harmonicRhythm, c.want);
        EXPECT_EQ(s.skeleton.size(), melody.size());
    }
}

TEST(MelodyAlignedPlanner, HeldPaceGivesOneChordPerBar) {
    SkeletonGenerationConfig c;
    c.harmonicPace = "held";
    c.comeHome = false;
    // The first three notes lie in the bar from 0 to 4 and the last three in the bar from 4 to 8.
    // Chords must agree within a bar, while the two bars may differ.
    const std::vector<Note> melody = {note(60, 0), note(64, 1), note(67, 2), note(65, 4), note(69, 5), note(72, 6)};
    const auto s = plan_melody_aligned_skeleton(melody, kCMajor, c);
    ASSERT_EQ(s.skeleton.size(), 6u);
    EXPECT_EQ(s.skeleton[0].chord, s.skeleton[1].chord);
    EXPECT_EQ(s.skeleton[1].chord, s.skeleton[2].chord);
    EXPECT_EQ(s.skeleton[3].chord, s.skeleton[4].chord);
    EXPECT_EQ(s.skeleton[4].chord, s.skeleton[5].chord);
}

TEST(HoldChordsPerBar, Cases) {
    auto st = [](double pos, const char* chord, bool locked, std::optional<double> dur) {
        ChordState s;
        s.position = pos;
        s.chord = chord;
        s.function = "tonic";
        s.melodyChordTone = "root";
        s.melodyFit = 1;
        s.isLocked = locked;
        s.melodyNoteDuration = dur;
        return s;
    };
    const CadenceSettings off{kCMajor, false, false};
    const auto tie = hold_chords_per_bar({st(0, "I", false, 1), st(1, "I", false, 1), st(2, "V", false, 2)},
                                         {note(60, 0), note(64, 1), note(62, 2, 2)}, 0, 4, 1, off);
    EXPECT_EQ(chords(tie), (std::vector<std::string>{"I", "I", "I"}));
    EXPECT_EQ(tie[2].melodyChordTone, "nonChord");
    EXPECT_EQ(tie[2].melodyFit, 0.0);
    const auto locked = hold_chords_per_bar({st(0, "I", false, 3), st(3, "IV", true, 1)},
                                            {note(60, 0), note(65, 3)}, 0, 4, 1, off);
    EXPECT_EQ(chords(locked), (std::vector<std::string>{"IV", "IV"}));
    EXPECT_TRUE(locked[1].isLocked);
    // Bars are cut without rounding: 3.999 belongs to the first bar, 4 to the second and -0.5 to
    // the one before beat 0. A missing or negative duration does no harm where a chord is alone in
    // its bar, and the given order of states is kept.
    const auto windows = hold_chords_per_bar({st(3.999, "I", false, 1), st(4, "V", false, std::nullopt), st(-0.5, "IV", false, -1)},
                                             {note(60, 0), note(67, 4), note(65, -0.5)}, 0, 4, 1, off);
    EXPECT_EQ(chords(windows), (std::vector<std::string>{"I", "V", "IV"}));
    EXPECT_TRUE(hold_chords_per_bar({}, {}, 0, 4, 1, off).empty());
}

TEST(FinalNoteChord, ChoiceAndMemo) {
    auto st = [](const char* chord) {
        ChordState s;
        s.chord = chord;
        return s;
    };
    const std::vector<Note> ends_on_e = {note(60, 0), note(64, 1)};
    EXPECT_EQ(final_note_chord_choice({st("I"), st("ii")}, {st("I"), st("I")}, ends_on_e, 0), std::optional<std::string>("I"));
    EXPECT_FALSE(final_note_chord_choice({st("I"), st("I")}, {st("I"), st("I")}, ends_on_e, 0));
    EXPECT_FALSE(final_note_chord_choice({st("I"), st("ii")}, {st("I"), st("ii")}, ends_on_e, 0));
    EXPECT_FALSE(final_note_chord_choice({st("ii")}, {st("I"), st("I")}, ends_on_e, 0));

    // The memo may still hold a value from an earlier call, so it is emptied before the first
    // check.
    reset_chord_memo();
    remember_final_note_chord(std::string("I"), 0);
    EXPECT_EQ(take_chord_memo(), std::optional<ChordMemo>(ChordMemo{{0, 4, 7}, "major", 0, 0}));
    // On tonic 9 the fifth degree is (9 + 7) % 12 = 4, giving 4, 8, 11 and the seventh 2. The
    // seventh is listed among the classes while the type word stays "major".
    remember_final_note_chord(std::string("V7"), 9);
    EXPECT_EQ(take_chord_memo(), std::optional<ChordMemo>(ChordMemo{{4, 8, 11, 2}, "major", 4, 9}));
    remember_final_note_chord(std::string("IVdor"), 0);
    EXPECT_FALSE(take_chord_memo());
    // A memo is stored first, so that the empty read below shows that remembering no chord clears
    // the old one and does not merely leave it alone.
    store_chord_memo(ChordMemo{});
    remember_final_note_chord(std::nullopt, 0);
    EXPECT_FALSE(take_chord_memo());
}

TEST(MelodyAlignedPlanner, MemoOnlyAfterHeldOrModeratePace) {
    const std::vector<Note> melody = {note(60, 0), note(62, 1), note(65, 2), note(64, 3)};
    for (const char* pace : {"busy", "held"}) {
        SkeletonGenerationConfig c;
        c.harmonicPace = pace;
        c.finalNoteChord = true;
        // This marker is unlike any chord the planner would store. If it is still there afterwards
        // the planner did not write, and if it is gone the planner replaced or cleared it.
        store_chord_memo(ChordMemo{{1}, "x", 1, 1});
        plan_melody_aligned_skeleton(melody, kCMajor, c);
        const auto memo = take_chord_memo();
        if (std::string(pace) == "busy") {
            EXPECT_EQ(memo, std::optional<ChordMemo>(ChordMemo{{1}, "x", 1, 1})) << "busy never touches the memo";
        } else {
            EXPECT_NE(memo, std::optional<ChordMemo>(ChordMemo{{1}, "x", 1, 1})) << "held stores its choice";
        }
    }
}

TEST(PlanNoteChordPath, OneNoteAndEmptyCandidates) {
    PlannerContext ctx = build_planner_context(0, false, kCMajor, false, false, false, "moderate", 2.5,
                                               std::vector<Note>{note(72, 0)}, 4, {}, false);
    const auto one = plan_note_chord_path({note(72, 0)}, std::nullopt, ctx, 0, false, 4, false, kCMajor);
    ASSERT_EQ(one.size(), 1u);
    ctx.candidates.clear();
    // Without candidates the path is empty, unlike the single-slot chooser, which returns its
    // fallback chord. Callers cannot assume one state per note in that case.
    EXPECT_TRUE(plan_note_chord_path({note(72, 0)}, std::nullopt, ctx, 0, false, 4, false, kCMajor).empty());
    SkeletonGenerationConfig search;
    search.plannerMode = "phrase-sequence-planner";
    EXPECT_EQ(plan_melody_aligned_skeleton({note(71, 0), note(72, 1)}, kCMajor, search).skeleton.size(), 2u);
}

TEST(ResolutionTargets, NamedNotesInInputOrder) {
    const std::vector<Note> melody = {note(60, 4), note(62, 0), note(64, 4)};
    // The targets are the start times of the named notes, not the boundary positions, which are
    // all 0 here. Notes 2 and 0 both start at 4 and give one entry, the indexes 2.5, -1 and 3 name
    // no note, and note 1 adds 0 without any sorting.
    EXPECT_EQ(resolution_targets(std::vector<PhraseBoundary>{boundary(2, 0, "weak"), boundary(0, 0, "weak"),
                                                            boundary(2.5, 0, "weak"), boundary(-1, 0, "weak"),
                                                            boundary(3, 0, "weak"), boundary(1, 0, "weak")},
                                 melody),
              (std::vector<double>{4, 0}));
    EXPECT_TRUE(resolution_targets(std::nullopt, melody).empty());
}

// ---- Plan-skeleton entry ----

TEST(PlanSkeletonWorker, ModeSelection) {
    PlanSkeletonRequest r;
    r.melodyNotes = {note(60, 0, 2), note(64, 2, 2), note(67, 4, 2), note(72, 6, 2)};
    r.phrases = {boundary(3, 6, "strong")};
    r.scalePitchClasses = kCMajor;
    r.skeletonMode = "melody-aligned";
    // The melody-aligned mode has no default configuration: leaving it out is an error, not a
    // switch to the other planner.
    const auto refused = plan_skeleton_worker(r);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "melody-aligned route requires melodyAlignedConfig");

    r.melodyAlignedConfig = SkeletonGenerationConfig{};
    const auto aligned = plan_skeleton_worker(r);
    ASSERT_TRUE(aligned.ok());
    EXPECT_EQ(aligned->harmonicSkeleton.skeleton.size(), 4u);
    EXPECT_EQ(aligned->cadences.cadences.size(), 1u);  // the analysis is answered although unused

    // The mode must match exactly. A capital letter, a trailing blank or empty text all lead to
    // the phrase-sequence planner, even though the melody-aligned configuration is still set. The
    // rhythm of 2 and the locked final state show which planner answered.
    for (const char* other : {"Melody-aligned", "melody-aligned ", ""}) {
        r.skeletonMode = other;
        const auto phrase = plan_skeleton_worker(r);
        ASSERT_TRUE(phrase.ok());
        EXPECT_EQ(phrase->harmonicSkeleton.harmonicRhythm, 2.0) << other;
        EXPECT_TRUE(phrase->harmonicSkeleton.skeleton.back().isLocked);
    }
}

}  // namespace
}  // namespace cantor::engine

/*
 * Checks the passes that turn a list of ChordState entries into a finished chord line: adding
 * sevenths, setting the closing dominant and tonic, folding short chords by beat and applying
 * pinned chords, plus a memo kept per thread. resolve_skeleton_ending and apply_pinned_chords edit
 * the states in place, while consolidate_chords_by_beat returns a new list. In the cases here a
 * pass changes what a state holds but never how many states there are.
 */
#include "engine/skeleton/harmonic_skeleton.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace cantor::engine {
namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kANaturalMinor = {9, 11, 0, 2, 4, 5, 7};

// Role, function and fit get fixed start values; a fit that has moved from 0.5 to 1.0 marks a
// rewritten state.
ChordState state(double position, std::string chord, bool locked = false,
                 std::optional<double> duration = std::nullopt) {
    ChordState s;
    s.position = position;
    s.chord = std::move(chord);
    s.function = "tonic";
    s.melodyChordTone = "root";
    s.melodyFit = 0.5;
    s.isLocked = locked;
    s.melodyNoteDuration = duration;
    return s;
}

Note note(double pitch, double start, double duration = 1.0) { return Note{pitch, start, duration, {}, {}}; }

std::vector<std::string> chords(const std::vector<ChordState>& states) {
    std::vector<std::string> out;
    for (const auto& s : states) out.push_back(s.chord);
    return out;
}

TEST(SeventhExtension, TableAndScaleCheck) {
    EXPECT_EQ(seventh_extension("ii\u00b0"), "ii\u00f87");
    EXPECT_EQ(seventh_extension("V7"), "V7");
    EXPECT_EQ(seventh_extension("IVdor"), "IVdor");
    // The seventh is added when the flag is on and the scale has the tones of the longer chord: G,
    // B, D and F are all in C major.
    EXPECT_EQ(extend_to_seventh("V", true, 0, kCMajor), "V7");
    EXPECT_EQ(extend_to_seventh("V", false, 0, kCMajor), "V");
    EXPECT_EQ(extend_to_seventh("i", true, 9, kANaturalMinor), "i");  // G sharp is not in the scale
    EXPECT_EQ(extend_to_seventh("i", true, 9, {}), "iMaj7");            // an empty scale covers everything
    // The role follows from the place in the tone list, after the pitch is reduced to its class:
    // 16 mod 12 = 4 is first in {4, 7, 11}, hence the root, and 2 is third in {7, 11, 2, 5}, hence
    // the fifth.
    EXPECT_EQ(chord_tone_role(16, {4, 7, 11}), "root");
    EXPECT_EQ(chord_tone_role(2, {7, 11, 2, 5}), "fifth");
    EXPECT_EQ(chord_tone_role(5, {0, 4, 7}), "nonChord");
}

TEST(ResolveSkeletonEnding, Cases) {
    struct Case {
        const char* name;
        std::vector<ChordState> skeleton;
        std::vector<Note> melody;
        std::vector<double> scale;
        bool minor, skip, extensions;
        std::vector<std::string> want;
    };
    // Ends on C, the tonic, and comes to it from D, the fifth of V, so both closing chords can be
    // set.
    const std::vector<Note> d_then_c = {note(74, 10, 2), note(72, 12, 2)};
    // The final state is the last one at or before the start of the last note: for a note at 12
    // that is the state at 8 in the first case. If that note is the tonic, vi there becomes I, and
    // an unlocked state before it becomes V when the approaching note belongs to V, as 74 does and
    // 65 does not. In A minor V and i stay triads, as both sevenths need the G sharp missing from
    // the scale.
    const std::vector<Case> cases = {
        {"worked example", {state(0, "I"), state(4, "IV"), state(8, "vi")}, d_then_c, kCMajor, false, false, false,
         {"I", "V", "I"}},
        {"worked example with sevenths", {state(0, "I"), state(4, "IV"), state(8, "vi")}, d_then_c, kCMajor, false,
         false, true, {"I", "V7", "IMaj7"}},
        {"all states alike are left alone", {state(0, "vi"), state(4, "vi")}, d_then_c, kCMajor, false, false, false,
         {"vi", "vi"}},
        {"melody ending off the tonic", {state(0, "I"), state(8, "vi")}, {note(64, 12)}, kCMajor, false, false, false,
         {"I", "vi"}},
        {"a tonic-rooted ending stops before the dominant", {state(0, "ii"), state(4, "IV"), state(8, "IMaj7")},
         d_then_c, kCMajor, false, false, false, {"ii", "IV", "IMaj7"}},
        {"an unknown text counts as rooted on the tonic", {state(4, "IV"), state(8, "bVII")}, d_then_c, kCMajor,
         false, false, false, {"IV", "bVII"}},
        {"locked final is rewritten, locked previous is not", {state(0, "I"), state(4, "IV", true), state(8, "vi", true)},
         d_then_c, kCMajor, false, false, false, {"I", "IV", "I"}},
        {"skip leaves everything", {state(4, "IV"), state(8, "vi")}, d_then_c, kCMajor, false, true, false,
         {"IV", "vi"}},
        {"approach note outside V", {state(4, "IV"), state(8, "vi")}, {note(65, 10), note(72, 12)}, kCMajor, false,
         false, false, {"IV", "I"}},
        {"minor key without the leading tone in the scale", {state(4, "iv"), state(8, "VI")},
         {note(71, 10), note(69, 12)}, kANaturalMinor, true, false, true, {"V", "i"}},
        {"last note before every state", {state(4, "IV"), state(8, "vi")}, {note(60, 2)}, kCMajor, false, false, false,
         {"IV", "vi"}},
        {"empty scale takes C as tonic", {state(4, "IV"), state(8, "vi")}, d_then_c, {}, false, false, false,
         {"V", "I"}},
        // Chords placed under a held last note: each one off the tonic sounds the final chord.
        {"chords under the held last note follow the rewritten final",
         {state(4, "IV"), state(8, "vi"), state(13, "V", true), state(13.5, "I"), state(14, "ii")},
         {note(74, 10, 2), note(72, 12, 4)}, kCMajor, false, false, true, {"V7", "IMaj7", "IMaj7", "I", "IMaj7"}},
        {"a tonic final keeps its chord under the held note and takes no dominant",
         {state(4, "IV"), state(8, "I"), state(10, "V"), state(12, "I"), state(13, "V"), state(15, "ii")},
         {note(74, 10, 2), note(72, 12, 4)}, kCMajor, false, false, false, {"IV", "I", "V", "I", "I", "I"}},
        {"skip leaves the held chords too", {state(8, "I"), state(13, "V")}, {note(72, 12, 4)}, kCMajor, false,
         true, false, {"I", "V"}},
        {"a melody ending off the tonic keeps the held chords", {state(8, "I"), state(13, "V")},
         {note(67, 12, 4)}, kCMajor, false, false, false, {"I", "V"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ChordState> s = c.skeleton;
        resolve_skeleton_ending(s, c.melody, c.scale, c.minor, c.skip, c.extensions);
        EXPECT_EQ(chords(s), c.want);
    }
}

TEST(ResolveSkeletonEnding, RewritesRoleFunctionAndFitOnly) {
    // The last state is locked and both rewritten states have a duration, to show that the lock
    // does not stop the final rewrite and that lock and timing survive it.
    std::vector<ChordState> s = {state(0, "I"), state(4, "IV", false, 2.0), state(8, "vi", true, 3.0)};
    resolve_skeleton_ending(s, {note(74, 10, 2), note(72, 12, 2)}, kCMajor, false, false, false);
    EXPECT_EQ(s[2].melodyChordTone, "root");
    EXPECT_EQ(s[2].function, "tonic");
    EXPECT_EQ(s[2].melodyFit, 1.0);
    EXPECT_TRUE(s[2].isLocked);
    EXPECT_EQ(s[2].melodyNoteDuration, std::optional<double>(3.0));
    EXPECT_EQ(s[1].melodyChordTone, "fifth");
    EXPECT_EQ(s[1].function, "dominant");
    EXPECT_EQ(s[1].position, 4.0);
    // A chord under the held last note is rewritten like the final state and keeps its own timing.
    std::vector<ChordState> held = {state(8, "I"), state(13, "V", true, 1.5)};
    resolve_skeleton_ending(held, {note(72, 12, 4)}, kCMajor, false, false, false);
    EXPECT_EQ(held[1].melodyChordTone, "root");
    EXPECT_EQ(held[1].function, "tonic");
    EXPECT_EQ(held[1].melodyFit, 1.0);
    EXPECT_TRUE(held[1].isLocked);
    EXPECT_EQ(held[1].position, 13.0);
    EXPECT_EQ(held[1].melodyNoteDuration, std::optional<double>(1.5));
    // Two notes at the same final start: the later one in the list is the last note.
    std::vector<ChordState> t = {state(0, "IV"), state(8, "vi")};
    resolve_skeleton_ending(t, {note(72, 8), note(64, 8)}, kCMajor, false, false, false);
    EXPECT_EQ(chords(t), (std::vector<std::string>{"IV", "vi"}));
}

TEST(ComeHomeChord, Cases) {
    struct Case {
        const char* name;
        std::string chosen;
        std::optional<std::string_view> locked;
        std::optional<double> strongest;
        double key;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"locked chord wins", "vi", "IV", 4, 0, "IV"},
        {"no strongest class keeps the choice", "vi", std::nullopt, std::nullopt, 0, "vi"},
        {"first run on the key's third goes home", "iii", std::nullopt, 4, 0, "I"},
        {"middle vi on C goes home", "vi", std::nullopt, 0, 1, "I"},
        {"middle IV on C stays", "IV", std::nullopt, 0, 1, "IV"},
        {"middle I stays", "I", std::nullopt, 0, 1, "I"},
        {"middle run on the fifth stays", "iii", std::nullopt, 7, 1, "iii"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(come_home_chord(c.chosen, c.locked, c.strongest, c.key, 0, 2, 0, false, kCMajor), c.want);
    }
}

TEST(ConsolidateChordsByBeat, FoldsShortRunsAndKeepsStates) {
    const CadenceSettings off{kCMajor, false, false};
    const std::vector<Note> melody = {note(60, 0, 1), note(64, 1, 1), note(67, 2, 2)};
    std::vector<ChordState> in = {state(0, "I", false, 1), state(1, "vi", false, 1), state(2, "I", false, 2)};
    const auto out = consolidate_chords_by_beat(in, melody, 0, 4, off);
    EXPECT_EQ(chords(out), (std::vector<std::string>{"I", "I", "I"}));
    EXPECT_EQ(out[1].melodyChordTone, "third");
    EXPECT_EQ(out[1].function, "tonic");
    EXPECT_EQ(out[1].melodyFit, 1.0);
    EXPECT_EQ(out[0], in[0]);  // unchanged states are copied as they are

    const std::vector<Note> with_d = {note(60, 0, 1), note(62, 1, 1), note(67, 2, 2)};
    std::vector<ChordState> v = {state(0, "I", false, 1), state(1, "V", false, 1), state(2, "I", false, 2)};
    // 62 is not a tone of I, so the short V is kept and the list comes back unchanged.
    EXPECT_EQ(consolidate_chords_by_beat(v, with_d, 0, 4, off), v);

    // Two notes in one beat: the longer chord wins the beat, a locked one wins outright.
    std::vector<ChordState> two = {state(0, "I", false, 0.5), state(0.5, "IV", false, 0.75), state(2, "IV", false, 2)};
    EXPECT_EQ(chords(consolidate_chords_by_beat(two, {note(60, 0), note(65, 0.5), note(65, 2)}, 0, 4, off)),
              (std::vector<std::string>{"IV", "IV", "IV"}));
    std::vector<ChordState> locked = {state(0, "I", true, 0.5), state(0.5, "IV", false, 0.75), state(2, "IV", false, 2)};
    const auto l = consolidate_chords_by_beat(locked, {note(60, 0), note(65, 0.5), note(65, 2)}, 0, 4, off);
    EXPECT_EQ(l[1].chord, "I");

    EXPECT_TRUE(consolidate_chords_by_beat({}, {}, 0, 4, off).empty());
    EXPECT_EQ(consolidate_chords_by_beat(in, melody, 0, 0, off), in);
}

TEST(ApplyPinnedChords, LandsOnTheLastStateAtOrBefore) {
    std::vector<ChordState> s = {state(0, "I"), state(2, "vi"), state(4, "V")};
    // Beat 3 falls between the states at 2 and 4 and lands on the one at 2. The pin at -1 precedes
    // every state and has no effect, yet the result is still ok.
    ASSERT_TRUE(apply_pinned_chords(s, {{3, "IV"}, {-1, "ii"}}).ok());
    EXPECT_EQ(chords(s), (std::vector<std::string>{"I", "IV", "V"}));
    EXPECT_EQ(s[1].function, "predominant");
    EXPECT_EQ(s[1].melodyChordTone, "root");
    EXPECT_EQ(s[1].melodyFit, 1.0);
    EXPECT_TRUE(s[1].isLocked);
    EXPECT_FALSE(s[0].isLocked);

    std::vector<ChordState> t = {state(0, "I"), state(4, "V")};
    // Both pins fall on the state at 4, and the later one stands.
    ASSERT_TRUE(apply_pinned_chords(t, {{4, "V7"}, {5, "bVI"}}).ok());
    EXPECT_EQ(chords(t), (std::vector<std::string>{"I", "bVI"}));
    ASSERT_TRUE(apply_pinned_chords(t, {}).ok());

    std::vector<ChordState> u = {state(0, "I"), state(4, "IV"), state(8, "I")};
    ASSERT_TRUE(apply_pinned_chords(u, {{4.5, "V"}, {6, "ii"}}).ok());
    EXPECT_EQ(chords(u), (std::vector<std::string>{"I", "ii", "I"}));
}

TEST(ApplyPinnedChords, RefusesATextThatIsNoNumeralAndChangesNothing) {
    std::vector<ChordState> s = {state(0, "I"), state(2, "vi")};
    const auto before = s;
    // The first pin is valid, yet it must not be applied when the second fails, so a caller is not
    // left with half of the pins.
    const Status r = apply_pinned_chords(s, {{0, "IV"}, {2.5, "Cmaj"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "pinned chord \"Cmaj\" at beat 2.5 is not a Roman numeral");
    EXPECT_EQ(s, before);
}

TEST(ChordMemo, ResetStoreTakePerThread) {
    reset_chord_memo();
    EXPECT_FALSE(take_chord_memo());
    const ChordMemo memo{{0, 4, 7}, "major", 0, 0};
    store_chord_memo(memo);
    // Starts filled, so an empty value afterwards proves that the call in the other thread ran and
    // found nothing. The join has to come before the value is read.
    std::optional<ChordMemo> elsewhere = memo;
    std::thread([&] { elsewhere = take_chord_memo(); }).join();
    EXPECT_FALSE(elsewhere);  // another thread has its own empty cell
    // The take in the other thread did not use up the memo of this one. A take here does, as the
    // next call finds nothing.
    EXPECT_EQ(take_chord_memo(), std::optional<ChordMemo>(memo));
    EXPECT_FALSE(take_chord_memo());
    store_chord_memo(memo);
    store_chord_memo(std::nullopt);
    EXPECT_FALSE(take_chord_memo());
}

}  // namespace
}  // namespace cantor::engine

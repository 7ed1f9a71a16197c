/*
 * Tests the pass that moves out-of-key harmony notes into the key, together with the parts it is
 * built from. The melody must be largely in key before the pass acts; exemptions then spare chord
 * tones and raised minor degrees, and the remaining notes get candidates that are weighed by
 * voice-leading faults. The fault counts depend on a look-up of the note each voice sounds at a
 * melody onset, which is compared with a plain scan. A second pass handles notes under or over a
 * raised degree in a minor melody. Both passes edit the voices in place and return the number of
 * changed notes.
 */
#include "engine/adapters/cross_style/output_adapter_in_key_guarantee.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/adapters/cross_style/voice_leading_faults.hpp"

namespace cantor::engine {
namespace {

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};
// These are the same seven pitch classes as in C major, listed from the tonic. What makes a case
// minor is therefore the tonic 9 and, for the main pass, the isMinor flag.
const std::vector<double> kAMinor{9, 11, 0, 2, 4, 5, 7};

Note note(double pitch, double start, double duration = 1.0) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

// Every note starts at its index and lasts 1, so it ends exactly where the next one begins and two
// notes of a line do not overlap.
std::vector<Note> line(const std::vector<double>& pitches) {
    std::vector<Note> out;
    for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(note(pitches[i], static_cast<double>(i)));
    return out;
}

Voice voice_of(const std::vector<double>& pitches) { return Voice{"v", line(pitches)}; }

// The limits are wide so that register seldom decides a case. The floor of 21 belongs to the bass
// voice; with no bass index set here, a pitch of 30 in voice 0 still counts as out of range in the
// fault table.
AdapterBounds wide_bounds() {
    AdapterBounds b;
    b.bass_floor = 21;
    b.below_ceiling = 108;
    b.above_ceiling = 108;
    return b;
}

// Gives C major with tonic 0 unless a test overwrites the fields afterwards. The voices are passed
// to the pass separately, so one context can serve several runs.
InKeyGuaranteeContext context(std::string style, std::vector<Note> melody, std::vector<VoicedChord> chords = {}) {
    InKeyGuaranteeContext c;
    c.style = parse_style_id(style);
    c.melody = std::move(melody);
    c.scalePitchClasses = kCMajor;
    c.chordStates = std::move(chords);
    c.tonic = 0;
    c.registerContext = wide_bounds();
    return c;
}

TEST(InKeyGuarantee, MelodyKeyShareGatesThePass) {
    // 20 melody notes; `outside` of them are out of key (C sharp).
    struct Case { int outside; bool runs; };
    // Three notes outside leave 17 of 20 in key, 85 percent, and the pass runs. Four leave 80
    // percent, and it does nothing.
    for (const Case& c : {Case{3, true}, Case{4, false}}) {
        std::vector<double> m(20, 72.0);
        for (int i = 0; i < c.outside; ++i) m[static_cast<std::size_t>(i)] = 73.0;
        std::vector<Voice> voices{voice_of(std::vector<double>(20, 66.0))};  // F sharp under every note
        output_adapter_in_key_guarantee(voices, context("close-harmony", line(m)));
        // Notes 0..outside-1 sit under an out-of-key melody note and stay anyway.
        EXPECT_EQ(voices[0].notes.back().pitch != 66.0, c.runs) << c.outside;
        // The first note lies under the C sharp in both cases, so it stays even when the pass
        // runs. The last note is the one that shows whether it ran.
        EXPECT_EQ(voices[0].notes.front().pitch, 66.0);
    }
}

TEST(InKeyGuarantee, EntryAndExemptions) {
    struct Case { const char* name; std::string style; bool minor; double tonic; std::vector<double> scale;
                  std::vector<VoicedChord> chords; double harmony; bool moves; };
    // 66 moves in C major but stays in A minor, where it is the raised sixth, although both scales
    // hold the same classes. A pitch that is not a number is read as class 0, which is in the
    // scale, so it is left as it is.
    const std::vector<Case> cases{
        {"other style", "basic-triads", false, 0, kCMajor, {}, 66, false},
        {"empty scale", "close-harmony", false, 0, {}, {}, 66, false},
        {"out of key moves", "close-harmony", false, 0, kCMajor, {}, 66, true},
        {"minor raised sixth is in key", "pedal-bass", true, 9, kAMinor, {}, 66, false},
        {"minor raised seventh is in key", "pedal-bass", true, 9, kAMinor, {}, 68, false},
        {"next slot's tone stays", "close-harmony", false, 0, kCMajor,
         {{0, "I", {60, 64, 67}, 0}, {5, "II", {62, 66, 69}, 0}}, 66, false},
        // Tonic D over a C-major scale: V7 spells A, C sharp, E, G, so C sharp stays.
        {"V7 third is a chord tone", "close-harmony", false, 2, kCMajor, {{0, "V7", {}, 0}}, 61, false},
        {"IMaj7 exempts its major seventh only", "close-harmony", false, 0, kCMajor, {{0, "IMaj7", {}, 0}}, 70, true},
        {"nan pitch has class 0", "close-harmony", false, 0, kCMajor, {}, std::nan(""), false},
    };
    for (const Case& c : cases) {
        auto ctx = context(c.style, line({72}), c.chords);
        ctx.isMinor = c.minor;
        ctx.tonic = c.tonic;
        ctx.scalePitchClasses = c.scale;
        // The melody note is the A or C that suits the row, which keeps the melody fully in key
        // and the share check out of the way.
        ctx.melody = {note(c.tonic == 9 ? 69 : 72, 0)};
        // The note runs from 4.5 to 5.5 and so reaches past the chord change at 5. That is why the
        // F sharp of the second chord can spare it though the first chord lacks it.
        std::vector<Voice> voices{Voice{"v", {note(c.harmony, 4.5)}}};
        const unsigned changed = output_adapter_in_key_guarantee(voices, ctx);
        EXPECT_EQ(changed == 1, c.moves) << c.name;
    }
}

TEST(InKeyGuarantee, CandidatesStayOnTheirSideInsideTheKeyboard) {
    const std::vector<int> key{0, 2, 4, 5, 7, 9, 11};
    // Here a is the note, b the melody pitch, and limit the greatest distance in semitones, not
    // the length of the list: a limit of 4 gives five candidates for 66.
    struct Case { double a, b; int limit; std::vector<double> expected; };
    // From 66 under 72 the distances give 67 and 65, then 64 since 68 is out of key, then 69, then
    // 62. From 73 over 72 the downward steps reach or cross the melody, so only upward ones
    // remain. The keyboard runs from 21 to 108.
    const std::vector<Case> cases{
        {66, 72, 4, {67, 65, 64, 69, 62}},   // below: toward the melody first at each distance
        {73, 72, 4, {74, 76, 77}},           // above: 72 and 71 would reach the melody
        {22, 60, 4, {23, 21, 24, 26}},       // 20 and 19 are below the keyboard
        {106, 60, 4, {105, 107, 108, 103}},  // 109, 110 are above it
    };
    for (const Case& c : cases) EXPECT_EQ(in_key_candidates(c.a, c.b, c.limit, key, 0, false), c.expected) << c.a;
}

TEST(InKeyGuarantee, FaultsDecideNearOrWideChoice) {
    // 60 -> 66 -> 60 holds two tritone leaps; 67 removes both, so the near search takes it.
    std::vector<Voice> voices{voice_of({60, 66, 60})};
    auto ctx = context("close-harmony", line({72, 72, 72}));
    // 65 would remove the tritones as well, but 67 lies toward the melody and comes first at the
    // same distance.
    EXPECT_EQ(output_adapter_in_key_guarantee(voices, ctx), 1u);
    EXPECT_EQ(voices[0].notes[1].pitch, 67);

    // A register band of exactly 66 puts every candidate out of range: the wide search then takes
    // the nearest in-key pitch toward the melody anyway.
    AdapterBounds narrow = wide_bounds();
    // The floor counts for the voice named as bass, so voice 0 has to be named for the band to
    // close from below as well as from above.
    narrow.bass_voice_index = 0;
    narrow.bass_floor = 66;
    narrow.below_ceiling = 66;
    ctx.registerContext = narrow;
    std::vector<Voice> v2{voice_of({66, 66, 66})};
    output_adapter_in_key_guarantee(v2, ctx);
    EXPECT_EQ(v2[0].notes[0].pitch, 67);
}

// In this style the replacement has to be a third from the melody on the same side. Over D the
// thirds are 65 and 66, and only 65 is in C major. Under G they are 64 and 63, and only 64 is.
TEST(InKeyGuarantee, ThirdsKeepTheirIntervalOrStay) {
    struct Case { double melody, harmony; std::optional<double> expected; };
    const std::vector<Case> cases{
        {62, 66, 65},              // major third above D, F sharp -> F (minor third)
        {61.0 + 12, 77, {}},       // melody out of key: skipped
    };
    for (const Case& c : cases) {
        auto ctx = context("simple-harmony-3rds", line({c.melody}));
        std::vector<Voice> voices{Voice{"v", {note(c.harmony, 0)}}};
        output_adapter_in_key_guarantee(voices, ctx);
        // An empty expectation means that the note keeps its pitch.
        EXPECT_EQ(voices[0].notes[0].pitch, c.expected.value_or(c.harmony)) << c.harmony;
    }
    // E flat a major third below G moves to E, a minor third below.
    auto ctx = context("simple-harmony-3rds", line({67}));
    std::vector<Voice> voices{Voice{"v", {note(63, 0)}}};
    output_adapter_in_key_guarantee(voices, ctx);
    EXPECT_EQ(voices[0].notes[0].pitch, 64);
}

TEST(VoiceLeadingFaults, CountsEachFaultSeparately) {
    // Here v and n pick the voice and its note, and c is the pitch to be judged in that place. The
    // expected fields are awkward leaps, leaps that go on in the same direction, parallels,
    // closeness above the melody, low close intervals and range, in that order.
    struct Case { const char* name; std::vector<double> melody; std::vector<std::vector<double>> voices;
                  std::size_t v, n; double c; VoiceLeadingFaults expected; };
    // A parallel with the melody scores 2. Intervals are taken without their octaves: 60 under 67
    // and then 62 under 81 are 7 and 19, both fifths. The same intervals score nothing when the
    // voice holds 60. A leap of 5 from 55 to 60 is flagged because 62 carries on upwards. The
    // third 51-55 is too low, while 52-56 just passes.
    const std::vector<Case> cases{
        {"single sample", {72}, {{60}}, 0, 0, 60, {}},
        {"octave leap is fine", {72, 72}, {{48, 60}}, 0, 1, 60, {}},
        {"thirteen is awkward", {74, 74}, {{48, 61}}, 0, 1, 61, {1, 0, 0, 0, 0, 0}},
        {"tritone is awkward", {74, 74}, {{54, 60}}, 0, 1, 60, {1, 0, 0, 0, 0, 0}},
        {"leap goes on", {79, 79, 79}, {{55, 60, 62}}, 0, 1, 60, {0, 1, 0, 0, 0, 0}},
        {"fifth to twelfth is parallel", {67, 81}, {{60, 62}}, 0, 1, 62, {0, 0, 2, 0, 0, 0}},
        {"similar fifths", {67, 69}, {{60, 62}}, 0, 1, 62, {0, 0, 2, 0, 0, 0}},
        {"fifth to octave is not", {67, 74}, {{60, 62}}, 0, 1, 62, {}},
        {"held voice is not parallel", {67, 79}, {{60, 60}}, 0, 1, 60, {}},
        {"close above melody", {70}, {{72}}, 0, 0, 72, {0, 0, 0, 1, 0, 0}},
        {"low third at 51", {80}, {{51}, {55}}, 0, 0, 51, {0, 0, 0, 0, 1, 0}},
        {"third at 52 is fine", {80}, {{52}, {56}}, 0, 0, 52, {}},
        {"out of range", {72}, {{30}}, 0, 0, 30, {0, 0, 0, 0, 0, 1}},
    };
    AdapterBounds bounds = wide_bounds();
    for (const Case& c : cases) {
        std::vector<Voice> voices;
        for (const auto& p : c.voices) voices.push_back(voice_of(p));
        const std::vector<Note> melody = line(c.melody);
        // The look-up is built from the very melody and voices that are judged, because it answers
        // by voice index and melody index. It has to be rebuilt when either changes.
        const auto got = voice_leading_faults(melody, bounds, voices, OnsetSoundingNotes(melody, voices), voices.size(),
                                              c.v, c.n, c.c);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(VoiceLeadingFaults, MelodyStartedEarlierIsNotCloseAbove) {
    std::vector<Voice> voices{Voice{"v", {note(62, 0.5)}}};
    // 62 is two semitones above 60, as near as the flagged 72 over 70, but the melody note began
    // half a beat before it. Only the shared onset differs.
    const std::vector<Note> melody{note(60, 0, 2)};
    const auto got = voice_leading_faults(melody, wide_bounds(), voices, OnsetSoundingNotes(melody, voices), 1, 0, 0, 62);
    EXPECT_EQ(got.close_above_melody, 0u);
}

TEST(VoiceLeadingFaults, BelowSideUsesTheOtherCeiling) {
    AdapterBounds b = wide_bounds();
    // 80 is over the below ceiling of 70 and under the above ceiling of 100, so the side alone
    // decides the count. Changing the side leaves the notes as they are, and the same look-up
    // serves both calls.
    b.side = Side::Below;
    b.above_ceiling = 100;
    b.below_ceiling = 70;
    std::vector<Voice> voices{voice_of({80})};
    const std::vector<Note> melody = line({60});
    const OnsetSoundingNotes sounding(melody, voices);
    EXPECT_EQ(voice_leading_faults(melody, b, voices, sounding, 1, 0, 0, 80).out_of_range, 1u);
    b.side = Side::Above;
    EXPECT_EQ(voice_leading_faults(melody, b, voices, sounding, 1, 0, 0, 80).out_of_range, 0u);
}

// The look-up answers what a scan of the whole voice answers: the latest start among the notes
// sounding, the first in the list of equal starts, for notes out of order, overlapping, held over
// later ones, or with starts and durations that are not numbers.
TEST(VoiceLeadingFaults, OnsetSoundingNotesMatchesAScanOfTheVoice) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    // Gives the index of the sounding note, or -1 when the voice is silent. It visits every note
    // and needs no order among them, which makes it a fit measure for the look-up.
    auto scan = [](const Voice& voice, double t) {
        long found = -1;
        for (std::size_t i = 0; i < voice.notes.size(); ++i) {
            const Note& n = voice.notes[i];
            // The condition is written as a negated whole so that a start or duration that is not
            // a number fails it and the note is passed over.
            if (!(n.start <= t && t < n.start + n.duration)) continue;
            // The strict comparison keeps the first of equal starts. At 2.25 in the equal-starts
            // row that is 60; by 3 it has ended and 62 is the answer.
            if (found < 0 || n.start > voice.notes[static_cast<std::size_t>(found)].start) found = static_cast<long>(i);
        }
        return found;
    };
    // In the row of odd values the start at minus infinity with infinite duration adds up to no
    // number, so that note does not sound. The 65 from 2 on has no end: 67 covers it from 3 to 4,
    // after which it is the answer again.
    const std::vector<std::pair<const char*, std::vector<Note>>> cases{
        {"a line", {note(60, 0), note(62, 1), note(64, 2, 2), note(65, 4)}},
        {"out of order", {note(60, 3), note(62, 0), note(64, 1.5), note(65, 1)}},
        {"held over later notes", {note(48, 0, 8), note(60, 1), note(62, 3, 0.5), note(64, 6)}},
        {"equal starts", {note(60, 2, 0.5), note(62, 2, 3), note(64, 2, 3), note(65, 0, 10)}},
        {"gaps and a long early note", {note(40, -5, 20), note(60, 0, 0.5), note(62, 4, 0.5)}},
        {"not numbers", {note(60, nan), note(62, 1, nan), note(64, -inf, inf), note(65, 2, inf), note(67, 3)}},
        {"empty", {}},
    };
    std::vector<Note> melody;
    // The times fall before, on and between the note edges and long after most of them. The last
    // is not a number, for which no note can be sounding.
    for (double t : {-6.0, -1.0, 0.0, 0.5, 1.0, 1.5, 2.0, 2.25, 3.0, 3.5, 4.0, 6.0, 9.0, 20.0, nan})
        melody.push_back(note(72, t));
    std::vector<Voice> voices;
    for (const auto& [name, notes] : cases) voices.push_back(Voice{name, notes});
    const OnsetSoundingNotes sounding(melody, voices);
    // The scan is asked a millionth after the onset, so a note that begins that little later than
    // the melody still counts as sounding.
    for (std::size_t v = 0; v < voices.size(); ++v)
        for (std::size_t i = 0; i < melody.size(); ++i)
            EXPECT_EQ(sounding.at(v, i), scan(voices[v], melody[i].start + 0.000001))
                << voices[v].id << " at " << melody[i].start;
}

TEST(RaisedDegreeNotePass, MovesToAPerfectIntervalOnItsSide) {
    // The melody's G sharp is the raised seventh of A minor, and 61 is outside the scale too. The
    // last value is the lowest pitch allowed. 56 is an octave under the melody, so the voice stays
    // on its side.
    InKeyNotePassContext ctx{line({68}), kAMinor, 9, 28};
    std::vector<Voice> voices{voice_of({61})};
    EXPECT_EQ(in_key_guarantee_note_pass(voices, ctx), 1u);
    EXPECT_EQ(voices[0].notes[0].pitch, 56);

    // Another voice on 44 leaves 56 free.
    std::vector<Voice> two{voice_of({61}), voice_of({44})};
    in_key_guarantee_note_pass(two, ctx);
    EXPECT_EQ(two[0].notes[0].pitch, 56);

    // Both taken: the octave that another voice holds is allowed.
    std::vector<Voice> three{voice_of({61}), voice_of({56}), voice_of({44})};
    in_key_guarantee_note_pass(three, ctx);
    EXPECT_EQ(three[0].notes[0].pitch, 56);

    // A floor above 44 with 56 taken leaves only the octave fallback.
    InKeyNotePassContext high{line({68}), kAMinor, 9, 50};
    // 44 is below the floor of 50 in this context, so it is out of reach even though no voice
    // holds it.
    std::vector<Voice> four{voice_of({61}), voice_of({56})};
    in_key_guarantee_note_pass(four, high);
    EXPECT_EQ(four[0].notes[0].pitch, 56);
}

// Where every perfect interval on the note's side lies past another voice, the note takes the root or
// fifth of the major chord whose third the melody's raised note is, between that voice and the melody.
TEST(RaisedDegreeNotePass, NeverCarriesAVoicePastAnother) {
    // The first voice is the one to be moved; moved is its expected pitch.
    struct Case { const char* name; double melody; std::vector<double> voices; double moved; };
    // G sharp is the third of E major, which leaves E and B. Between 56 and 68 the B at 59 is two
    // semitones from 61 and the E at 64 three. F sharp is the third of D major, whose A at 69 fits
    // between 66 and 71. In the last row 44 is two octaves under the melody and keeps the voice
    // below 56.
    const std::vector<Case> cases{
        {"G sharp over an octave voice below: B, not 44 under it", 68, {61, 56}, 59},
        {"F sharp under a voice on B above: A, not 78 over it", 66, {68, 71}, 69},
        {"G sharp, the voice under an octave voice: 44, still under it", 68, {49, 56}, 44},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices;
        for (double p : c.voices) voices.push_back(voice_of({p}));
        in_key_guarantee_note_pass(voices, InKeyNotePassContext{line({c.melody}), kAMinor, 9, 28});
        EXPECT_EQ(voices[0].notes[0].pitch, c.moved) << c.name;
        // Only the first voice may change; the voices that hem it in keep their pitches.
        for (std::size_t v = 1; v < voices.size(); ++v) EXPECT_EQ(voices[v].notes[0].pitch, c.voices[v]) << c.name;
    }
}

TEST(RaisedDegreeNotePass, LeavesOtherKeysAndMelodiesAlone) {
    struct Case { const char* name; std::vector<double> scale; double melody; double harmony; };
    // A melody of 68 over 61 in A minor does move in the tests above, so every row alters one part
    // of that setup and that part alone must stop the pass. The first scale holds both 0 and 1,
    // the minor and the major third over 9.
    const std::vector<Case> cases{
        {"both thirds: not minor", {9, 11, 0, 1, 2, 4, 5, 7}, 68, 61},
        {"melody in scale", kAMinor, 67, 61},
        {"empty scale", {}, 68, 61},
        {"harmony in scale", kAMinor, 68, 60},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices{voice_of({c.harmony})};
        EXPECT_EQ(in_key_guarantee_note_pass(voices, InKeyNotePassContext{line({c.melody}), c.scale, 9, 28}), 0u) << c.name;
        EXPECT_EQ(voices[0].notes[0].pitch, c.harmony) << c.name;
    }
}

}  // namespace
}  // namespace cantor::engine

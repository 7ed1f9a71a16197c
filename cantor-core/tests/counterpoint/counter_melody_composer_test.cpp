/*
 * Tests the counter-melody composer from its single steps up to a full generation. The first cases
 * fix what the finishing steps do to given notes, the next ones the scores, candidate pitches and
 * melody centres that a line is built from. Whole lines are then composed from a request, and once
 * more through an adapter context that must give the same line. The last test sends a plan request
 * through the generator. The tests of whole lines check properties such as range, order and start
 * times rather than a fixed list of pitches.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counterpoint/counter_melody_composer.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/records/generation_results.hpp"
#include "support/generation_requests.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

Note n(double pitch, double start, double duration, std::optional<double> velocity = std::nullopt) {
    return Note{pitch, start, duration, velocity, std::nullopt};
}

TEST(CounterLineFinishing, NotesFromEventsCarryTheEventTimesAndAFixedVelocity) {
    const std::vector<CounterEvent> events{{0, 1.5}, {1.5, 0.5}};
    const std::vector<double> pitches{55, 57, 59};
    // Times come from the events alone. There may be more pitches than events, as the unused 59
    // shows, but too few of them throw.
    EXPECT_EQ(counter_notes_from_events(events, pitches),
              (std::vector<Note>{n(55, 0, 1.5, 0.8), n(57, 1.5, 0.5, 0.8)}));
    EXPECT_THROW(counter_notes_from_events(events, std::span<const double>(pitches).first(1)), EngineInvariantError);
}

TEST(CounterLineFinishing, TrimEndsANoteAtTheFirstClashingMelodyEntry) {
    struct Case {
        const char* name;
        Note counter;
        std::vector<Note> melody;
        std::vector<Side> placements;  // empty: none
        double expected_duration;
    };
    // Whether a clash cuts depends on its interval and on where it enters. An entry together with
    // the note, or a quarter beat after it, leaves the note whole. Against a note from beat 1 to
    // 3, a fourth at beat 2 cuts it to 1.0, a fourth at 2.5 does not cut, and a tritone at 2.5
    // cuts it to 1.5.
    const std::vector<Case> cases = {
        {"fourth entering on a strong beat", n(60, 1, 2), {n(65, 2, 1.5)}, {}, 1.0},
        {"fourth entering off the beat with a short overlap", n(60, 1, 2), {n(65, 2.5, 1)}, {}, 2.0},
        {"fourth entering off the beat with a long overlap", n(60, 0, 4), {n(65, 2.5, 2)}, {}, 2.5},
        {"tritone entering off the beat", n(60, 1, 2), {n(66, 2.5, 1)}, {}, 1.5},
        {"the earliest of two clashes", n(60, 0, 4), {n(61, 3, 1), n(66, 1.5, 1)}, {}, 1.5},
        {"a clash a quarter beat in leaves the note whole", n(60, 1, 2), {n(61, 1.25, 1)}, {}, 2.0},
        {"a clash starting with the note leaves it whole", n(60, 1, 2), {n(61, 1, 1)}, {}, 2.0},
        {"a consonant entry leaves it whole", n(60, 1, 2), {n(64, 2, 1)}, {}, 2.0},
        {"the note's own side is read from the placements", n(72, 0, 4), {n(67, 2, 1)}, {Side::Above}, 2.0},
        {"below the melody is the only side read without placements", n(72, 0, 4), {n(67, 2, 1)}, {}, 4.0},
    };
    for (const Case& c : cases) {
        const std::vector<Note> notes{c.counter};
        CounterPlacements placements;
        // The span points into the case, which must outlive the call. An empty list leaves the
        // placements unset, so that Side::Below holds for the note.
        if (!c.placements.empty()) placements = std::span<const Side>(c.placements);
        const std::vector<Note> out = trim_counter_clashes(notes, placements, Side::Below, c.melody, 4.0);
        ASSERT_EQ(out.size(), 1u) << c.name;
        Note expected = c.counter;
        expected.duration = c.expected_duration;
        EXPECT_EQ(out[0], expected) << c.name;
    }
}

TEST(CounterLineFinishing, FillPutsOneConsonantScaleToneIntoLongerGaps) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::vector<Note> melody;
        std::vector<double> scale;
        Side side;
        double low, high;
        std::optional<double> filler;  // pitch of the note inserted after the first, if any
    };
    // The fixed limits can matter more than the bounds passed in. With neighbours at 108 over a
    // melody of 100, 108 itself is a consonant scale tone within the bound of 120, but the ceiling
    // of 105 rules it out. Of what is left, 105 is a fourth and 104 is off the scale, so the
    // filler is 103, a third.
    const std::vector<Case> cases = {
        {"one-beat gap gets the tone nearest both neighbours", {n(48, 0, 1, 0.7), n(52, 2, 1)}, {n(64, 0, 4)}, kCMajor,
         Side::Below, 36, 84, 48},
        {"a half-beat gap gets nothing", {n(48, 0, 1, 0.7), n(52, 1.5, 1)}, {n(64, 0, 4)}, kCMajor, Side::Below, 36, 84,
         std::nullopt},
        {"a three-quarter-beat gap can", {n(48, 0, 1, 0.7), n(52, 1.75, 1)}, {n(64, 0, 4)}, kCMajor, Side::Below, 36, 84,
         48},
        {"the floor stays at 40 under a lower bound of 36", {n(38, 0, 1, 0.7), n(38, 2, 1)}, {n(64, 0, 4)}, kCMajor,
         Side::Below, 36, 84, 43},
        {"the ceiling stays at 105 under a higher bound", {n(108, 0, 1, 0.7), n(108, 2, 1)}, {n(100, 0, 4)}, kCMajor,
         Side::Above, 36, 120, 103},
        {"neighbours 19 apart leave no tone within 9 of both", {n(40, 0, 1, 0.7), n(59, 2, 1)}, {n(64, 0, 4)}, kCMajor,
         Side::Below, 36, 84, std::nullopt},
        {"a gap over a melody rest reads the last note", {n(48, 0, 1, 0.7), n(52, 2, 1)}, {n(64, 0, 0.5)}, kCMajor,
         Side::Below, 36, 84, 48},
        {"an empty scale admits nothing", {n(48, 0, 1, 0.7), n(52, 2, 1)}, {n(64, 0, 4)}, {}, Side::Below, 36, 84,
         std::nullopt},
        {"bounds that cross admit nothing", {n(48, 0, 1, 0.7), n(52, 2, 1)}, {n(64, 0, 4)}, kCMajor, Side::Below, 60, 50,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<Note> out =
            fill_counter_gaps(c.notes, c.melody, c.scale, c.side, c.low, c.high, std::nullopt);
        std::vector<Note> expected{c.notes[0]};
        const double gap_start = c.notes[0].start + c.notes[0].duration;
        if (c.filler) expected.push_back(n(*c.filler, gap_start, c.notes[1].start - gap_start, 0.7));
        expected.push_back(c.notes[1]);
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST(CounterLineFinishing, FillReadsEachGapsSideFromThePlacements) {
    // The gap after the first note lies above the melody for that note, so the filler does too.
    const std::vector<Note> notes{n(72, 0, 1), n(74, 2, 1)};
    const std::vector<Note> melody{n(64, 0, 4)};
    const std::vector<Side> sides{Side::Above, Side::Above};
    const std::vector<Note> out =
        fill_counter_gaps(notes, melody, kCMajor, Side::Below, 36, 84, std::span<const Side>(sides));
    EXPECT_EQ(out, (std::vector<Note>{notes[0], n(72, 1, 1), notes[1]}));
    // Without sides the line counts as below the melody, where no tone is within 9 semitones of
    // 74, so the notes come back unchanged.
    EXPECT_EQ(fill_counter_gaps(notes, melody, kCMajor, Side::Below, 36, 84, std::nullopt), notes);
}

TEST(CounterLineFinishing, AFinalTonicBringsTheLastCounterNoteOntoTheTonicTriad) {
    const std::vector<double> g_major{7, 9, 11, 0, 2, 4, 6};
    const std::vector<double> e_minor{4, 6, 7, 9, 11, 0, 2};
    const std::vector<Note> ends_on_g{n(71, 0, 2), n(69, 2, 1), n(67, 3, 2)};
    struct Case {
        const char* name;
        std::vector<Note> line;
        std::vector<Note> melody;
        double tonic;
        std::vector<double> scale;
        double low, high;
        std::vector<Note> expected;
    };
    // Under a final tonic of 67 the third comes first, in the octave nearest the old pitch: 64
    // goes to 59, but 52 goes to 47. With no third in range the octave follows, then the fifth,
    // and if none of them fits the note stays. A fifth that is already there is kept, and so is a
    // note on the other side of the melody.
    const std::vector<Case> cases = {
        {"a third under the tonic moves to the sixth below", {n(62, 0, 3), n(64, 3, 2)}, ends_on_g, 7, g_major, 40, 80,
         {n(62, 0, 3), n(59, 3, 2)}},
        {"a note held into the last melody note is split there", {n(62, 0, 2), n(64, 2, 3)}, ends_on_g, 7, g_major, 40,
         80, {n(62, 0, 2), n(64, 2, 1), n(59, 3, 2)}},
        {"the sixth and an octave when it lies nearer", {n(50, 0, 3), n(52, 3, 2)}, ends_on_g, 7, g_major, 40, 80,
         {n(50, 0, 3), n(47, 3, 2)}},
        {"the fifth of the tonic stays", {n(64, 0, 3), n(62, 3, 2)}, ends_on_g, 7, g_major, 40, 80,
         {n(64, 0, 3), n(62, 3, 2)}},
        {"a melody ending off the tonic leaves the line", {n(62, 0, 3), n(64, 3, 2)},
         {n(71, 0, 2), n(67, 2, 1), n(69, 3, 2)}, 7, g_major, 40, 80, {n(62, 0, 3), n(64, 3, 2)}},
        {"a last note crossed above the melody stays", {n(62, 0, 3), n(72, 3, 2)}, ends_on_g, 7, g_major, 40, 80,
         {n(62, 0, 3), n(72, 3, 2)}},
        {"no third in range takes the octave below", {n(58, 0, 3), n(57, 3, 2)}, ends_on_g, 7, g_major, 55, 58,
         {n(58, 0, 3), n(55, 3, 2)}},
        {"not in octaves with the melody falling into it: the fifth", {n(57, 0, 3), n(57, 3, 2)}, ends_on_g, 7, g_major,
         50, 58, {n(57, 0, 3), n(50, 3, 2)}},
        {"neither third nor octave in range takes the fifth", {n(64, 0, 3), n(64, 3, 2)}, ends_on_g, 7, g_major, 60, 66,
         {n(64, 0, 3), n(62, 3, 2)}},
        {"nothing of the triad in range leaves the note", {n(64, 0, 3), n(64, 3, 2)}, ends_on_g, 7, g_major, 63, 66,
         {n(64, 0, 3), n(64, 3, 2)}},
        {"a minor key takes the minor third", {n(59, 0, 3), n(60, 3, 2)}, {n(67, 0, 3), n(64, 3, 2)}, 4, e_minor, 40,
         80, {n(59, 0, 3), n(55, 3, 2)}},
        {"the last of equal starts is the melody's last note", {n(64, 3, 2)}, {n(67, 0, 3), n(71, 3, 2), n(67, 3, 2)}, 7,
         g_major, 40, 80, {n(59, 3, 2)}},
    };
    // In the case about octaves, 57 under 69 is already an octave and 55 under 67 would be
    // another, so the line ends on 50. Of two melody notes that start at beat 3, the later in the
    // list counts: 67 is the tonic and moves the line, while 71 would have left it alone. The side
    // is not passed, so these cases also fix its default as below.
    for (const Case& c : cases) {
        EXPECT_EQ(end_counter_line_on_tonic(c.line, c.melody, c.tonic, c.scale, c.low, c.high), c.expected) << c.name;
    }

    // A line above the melody comes home the same way, over it.
    const std::vector<Case> above = {
        {"a sixth over the tonic moves to the third above", {n(74, 0, 3), n(76, 3, 2)}, ends_on_g, 7, g_major, 60, 90,
         {n(74, 0, 3), n(71, 3, 2)}},
        {"no third in range takes the octave above", {n(76, 0, 3), n(76, 3, 2)}, ends_on_g, 7, g_major, 72, 80,
         {n(76, 0, 3), n(79, 3, 2)}},
        {"the fifth above stays", {n(76, 0, 3), n(74, 3, 2)}, ends_on_g, 7, g_major, 60, 90, {n(76, 0, 3), n(74, 3, 2)}},
        {"a last note crossed under the melody stays", {n(74, 0, 3), n(64, 3, 2)}, ends_on_g, 7, g_major, 60, 90,
         {n(74, 0, 3), n(64, 3, 2)}},
    };
    // Counted up from 67, the third is 71, the fifth 74 and the octave 79. A range of 72 to 80
    // shuts out 71, so 76 moves to 79.
    for (const Case& c : above) {
        EXPECT_EQ(end_counter_line_on_tonic(c.line, c.melody, c.tonic, c.scale, c.low, c.high, Side::Above), c.expected)
            << c.name;
    }
}

}  // namespace

namespace {

using namespace cantor::engine;

TEST(CounterMelodyComposer, NodeScoreTerms) {
    const std::vector<CounterEvent> events{{0, 1}};
    const std::vector<Note> melody{n(64, 0, 1)};
    const std::vector<std::vector<double>> chords{{0, 4, 7}};
    CounterLineContext ctx;
    ctx.events = events;
    ctx.melody = melody;
    ctx.event_chords = chords;
    ctx.scale = kCMajor;
    ctx.side = Side::Below;
    // The scoring keeps the address of ctx, so the hooks replaced in the loop below take effect
    // without building it again.
    CounterLineScoring scoring{&ctx, {{64}}, {{{64, 1.0}}}, {64}, {64}};
    struct Case {
        const char* name;
        double x;
        std::optional<double> target;
        std::optional<AnchorPull> anchor;
        double expected;
    };
    // Differences between the rows show single terms. At 57, which is 7 under the melody, a target
    // of 7 raises the score by 18. An anchor at 60 with weight 18 costs 3 * 18 = 54, from -31.6 to
    // -85.6. An anchor at 90 is 33 away, yet with weight 1 it costs 12.
    const std::vector<Case> cases = {
        {"consonant chord tone at the default distance", 60, std::nullopt, std::nullopt, 43.8},
        {"consonant scale tone off the default distance", 57, std::nullopt, std::nullopt, -31.6},
        {"the phrase target replaces the default distance", 57, 7.0, std::nullopt, -13.6},
        {"an anchor pulls by its weight", 57, std::nullopt, AnchorPull{60, 18}, -85.6},
        {"an anchor pull is capped at 12 semitones", 57, std::nullopt, AnchorPull{90, 1}, -43.6},
        {"an octave under the melody pays once for the unison and once for the class", 52, std::nullopt, std::nullopt,
         -182.6},
        {"far and low pays for centre, register and melody distance", 30, std::nullopt, std::nullopt, -637.2},
    };
    for (const Case& c : cases) {
        ctx.phrase_target = [&c](double) { return c.target; };
        ctx.phrase_anchor = [&c](std::size_t) { return c.anchor; };
        EXPECT_NEAR(counter_line_node_score(scoring, c.x, 0), c.expected, 1e-9) << c.name;
    }
    // There is a single event, so index 1 is past the end and must throw.
    EXPECT_THROW(counter_line_node_score(scoring, 60, 1), EngineInvariantError);
}

TEST(CounterMelodyComposer, CandidatesAndCentres) {
    const std::vector<CounterEvent> events{{0, 1}, {1, 1}};
    const std::vector<Note> melody{n(64, 0, 1), n(60, 1, 1)};
    const std::vector<Side> sides{Side::Below, Side::Above};
    const std::vector<double> in_force{64, 60};
    CounterLineContext ctx;
    ctx.events = events;
    ctx.melody = melody;
    ctx.scale = kCMajor;
    ctx.side = Side::Below;
    ctx.low = 57;
    ctx.high = 65;
    ctx.placements = std::span<const Side>(sides);
    // The melody pitch itself is left out on both sides: 64 is missing from the first list and 60
    // from the second. Dissonant tones are not filtered at this step, so 62 stays a candidate
    // under 64.
    EXPECT_EQ(counter_line_candidates(ctx, in_force),
              (std::vector<std::vector<double>>{{57, 59, 60, 62}, {62, 64, 65}}));
    const std::vector<double> empty;
    ctx.scale = empty;
    // With no scale tone to offer, each event still gets one pitch, three semitones from the
    // melody on its own side: 64 - 3 = 61 and 60 + 3 = 63.
    EXPECT_EQ(counter_line_candidates(ctx, in_force), (std::vector<std::vector<double>>{{61}, {63}}));
    ctx.scale = kCMajor;
    ctx.low = 70;
    ctx.high = 50;
    // Crossed bounds lead to the same fallback, and its pitches are not held to the range: 61 is
    // under the low of 70.
    EXPECT_EQ(counter_line_candidates(ctx, in_force), (std::vector<std::vector<double>>{{61}, {63}}));
    EXPECT_THROW(counter_line_candidates(ctx, std::span<const double>(in_force).first(1)), EngineInvariantError);

    // Four melody notes start within 4 beats of beat 4: the upper of the two middle pitches.
    const std::vector<Note> tune{n(67, 0, 1), n(60, 1, 1), n(72, 5, 1), n(62, 8, 1), n(50, 9, 1)};
    const std::vector<CounterEvent> at{{4, 1}, {20, 1}};
    // Sorted, those four pitches are 60, 62, 67 and 72, which gives 67. No note starts within 4
    // beats of beat 20, and there the answer is 50, the pitch of the last note.
    EXPECT_EQ(local_melody_centre(at, tune), (std::vector<double>{67, 50}));
}

// Ten beats without rests or overlaps. The lengths are 0.5 and 1, which doubles add without
// rounding, so the tests can compare start times with ==.
std::vector<Note> tune() {
    std::vector<Note> melody;
    const double pitches[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 72, 74, 76, 74, 72};
    double t = 0;
    for (double p : pitches) {
        const double d = (p == 79 || p == 72) ? 1.0 : 0.5;
        melody.push_back(n(p, t, d));
        t += d;
    }
    return melody;
}

// The upper bound of 71 is the lowest pitch of tune(), so the range holds nothing above the
// melody. A test that replaces the melody loses that property.
CounterMelodyRequest tune_request() {
    CounterMelodyRequest request;
    request.melody = tune();
    request.chords = {ChordEvent{0.0, "I", {}}, ChordEvent{4.0, "V", {}}, ChordEvent{8.0, "I", {}}};
    request.scale = kCMajor;
    request.side = Side::Below;
    request.tonic = 0;
    request.low = 48;
    request.high = 71;
    return request;
}

TEST(CounterMelodyComposer, ComposesAnInRangeLineOnTheMelodysOnsets) {
    const CounterMelodyRequest request = tune_request();
    const std::vector<Note> line = compose_counter_melody(request);
    ASSERT_FALSE(line.empty());
    // Composing twice from one request must give equal notes, so the result may not depend on
    // anything the first call left behind.
    EXPECT_EQ(compose_counter_melody(request), line);
    double melody_end = 0;
    for (const Note& m : request.melody) melody_end = std::max(melody_end, m.start + m.duration);
    double previous_end = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const Note& note = line[i];
        EXPECT_GE(note.pitch, request.low) << i;
        EXPECT_LE(note.pitch, request.high) << i;
        EXPECT_GT(note.duration, 0) << i;
        // The tolerance absorbs rounding in the sum of start and duration. The onset check below
        // has none, so a gap filler must start exactly at the end of the note before it.
        EXPECT_GE(note.start, previous_end - 1e-9) << i;
        EXPECT_LE(note.start + note.duration, melody_end + 1e-9) << i;
        bool on_onset = false;
        for (const Note& m : request.melody) on_onset = on_onset || m.start == note.start;
        // A note off the melody's onsets is a gap filler, starting where the note before it ends.
        EXPECT_TRUE(on_onset || note.start == previous_end) << i;
        previous_end = note.start + note.duration;
    }
    EXPECT_EQ(line.front().start, 0.0);
}

TEST(CounterMelodyComposer, AnEventWithNoRoomBelowCrossesAboveTheMelody) {
    // Under the low C there is no scale tone in range, so the first pass falls under the floor
    // there; the second pass composes that event above the melody instead.
    CounterMelodyRequest request = tune_request();
    request.melody = {n(64, 0, 1), n(62, 1, 1), n(36, 2, 1), n(60, 3, 1)};
    request.chords = {};
    const std::vector<Note> line = compose_counter_melody(request);
    ASSERT_EQ(line.size(), 4u);
    EXPECT_EQ(line[2].start, 2.0);
    EXPECT_GT(line[2].pitch, 36.0);
    EXPECT_LE(line[2].pitch, request.high);
    // The interval is reduced to within one octave, where 3 and 4 are the thirds, 7 the fifth, and
    // 8 and 9 the sixths. A fourth, a unison or an octave would fail, and so would a pitch under
    // 36, whose remainder is not positive.
    const double k = std::fmod(line[2].pitch - 36.0, 12.0);
    EXPECT_TRUE(k == 3 || k == 4 || k == 7 || k == 8 || k == 9) << line[2].pitch;
    // Both lists hold four notes, so an index pairs a counter note with the melody note it
    // answers. The crossing at index 2 must not pull the others above the melody.
    for (std::size_t i : {0u, 1u, 3u}) EXPECT_LT(line[i].pitch, request.melody[i].pitch) << i;
}

TEST(CounterMelodyComposer, NothingToAnswer) {
    CounterMelodyRequest request = tune_request();
    request.melody = {};
    EXPECT_TRUE(compose_counter_melody(request).empty());
    // These notes end at -1 and at 0, so the melody is over before beat 0 and there is no time
    // left to compose for.
    request.melody = {n(72, -2, 1), n(74, -1, 1)};
    EXPECT_TRUE(compose_counter_melody(request).empty());
}

TEST(CounterMelodyComposer, AdapterStageReadsTheChainContext) {
    const CounterMelodyRequest request = tune_request();
    AdapterRunInput run;
    // These are the labels and start beats of the chord events in tune_request(). If those change,
    // the slots must follow, as must the bounds in the params below, or the two lines can differ.
    run.chord_slots = {ChordSlot{"I", {}, 0.0, 0.0}, ChordSlot{"V", {}, 4.0, 0.0}, ChordSlot{"I", {}, 8.0, 0.0}};
    const std::string below = "below";
    AdapterContext ctx;
    ctx.melody = &request.melody;
    ctx.scale = &request.scale;
    cantor::engine::testing::set_side(ctx, below);
    ctx.run_input = &run;
    ctx.params = ComposeCounterMelodyParams{.low = 48, .high = 71, .beats_per_bar = 4.0};
    const std::vector<Voice> voices{Voice{"harmony-1", {n(40, 0, 1)}}};
    // The two calls are overloads, one reading voices and context, the other a request. The voice
    // passed in has a single note at 40, under the range, and the line must come out as if it were
    // not there.
    EXPECT_EQ(compose_counter_melody(voices, 1, ctx), compose_counter_melody(request));
}

}  // namespace

namespace {

using namespace cantor::engine;

// A melody with quick and slow notes, so that the counter line holds over some of them.
PlanPipelineRequest counterpoint_below_request(double seed, const std::string& humanize) {
    PlanPipelineRequest request = cantor::engine::testing::style_request("counterpoint", 1, {}, "below", seed);
    const double pitches[] = {67, 69, 71, 72, 74, 72, 71, 69, 67, 64, 65, 67, 69, 67, 65, 64, 62, 60};
    const double lengths[] = {1, 0.5, 0.5, 1, 0.5, 0.5, 0.5, 0.5, 2, 1, 0.5, 0.5, 1, 1, 0.5, 0.5, 1, 2};
    double t = 0;
    // The melody set by the helper is dropped from both lists. The loop then fills them in step,
    // so that an index means the same note in each.
    request.input.melodyNotes.clear();
    request.input.melodyPitches.clear();
    // The pitch count also indexes the lengths, so both arrays need 18 entries. Together they
    // cover 15 beats.
    for (std::size_t i = 0; i < std::size(pitches); ++i) {
        request.input.melodyNotes.push_back(n(pitches[i], t, lengths[i], 0.8));
        request.input.melodyPitches.push_back(pitches[i]);
        t += lengths[i];
    }
    request.input.humanizeLevel = humanize;
    // Counted from zero, 8 and 17 are the positions of the two-beat notes in the melody, the
    // second of them being its last note.
    request.phrases = {PhraseBoundary{8, 8, "strong"}, PhraseBoundary{17, 17, "strong"}};
    return request;
}

TEST(CounterMelodyComposer, GenerationAnswersOneVoiceBelowWithAComposedLine) {
    for (const double seed : {7.0, 2718281828.0}) {
        const PlanPipelineRequest request = counterpoint_below_request(seed, "natural");
        const auto first = generate_full(request);
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_EQ(first->route, "counterpoint");
        const auto again = generate_full(request);
        ASSERT_TRUE(again.ok()) << again.error();
        // The responses are compared as JSON text, so with humanised timing on, everything that is
        // serialised has to repeat for the same seed.
        EXPECT_EQ(generate_response_to_json(*again), generate_response_to_json(*first)) << seed;

        // Without humanised timing the line's notes start on melody onsets, or fill a gap
        // right where the note before ends; every pitch lies in the voice's range.
        const auto plain = generate_full(counterpoint_below_request(seed, "off"));
        ASSERT_TRUE(plain.ok()) << plain.error();
        ASSERT_EQ(plain->output.voices.size(), 1u);
        const std::vector<Note>& line = plain->output.voices[0].notes;
        ASSERT_FALSE(line.empty());
        // This melody belongs to the natural request, but the builder gives both requests the same
        // notes and changes only the humanize level, so the plain line can be checked against it.
        const std::vector<Note>& melody = request.input.melodyNotes;
        EXPECT_EQ(line.front().start, 0.0);
        double previous_end = 0.0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Note& note = line[i];
            bool on_onset = false;
            for (const Note& m : melody) on_onset = on_onset || m.start == note.start;
            EXPECT_TRUE(on_onset || note.start == previous_end) << seed << " note " << i << " at " << note.start;
            EXPECT_GE(note.pitch, 36.0) << seed << " note " << i;
            EXPECT_LT(note.pitch, 74.0) << seed << " note " << i;
            previous_end = note.start + note.duration;
        }
        // The rhythm is the line's own: it holds across some of the quick melody notes.
        EXPECT_LT(line.size(), melody.size()) << seed;
    }
}

}  // namespace

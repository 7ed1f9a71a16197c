/*
 * Checks the last rescue pass for one or two voices against a melody, with separate tables for one
 * voice below, two above, two below, and one on either side. A request owns the input data and
 * builds a context that points into it, and a shared runner compares the resulting pitches with
 * the expected ones. Later tests cover the gates, the cutting of held notes at melody bounds, and
 * the two helpers that find and split notes.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/final_machine_clear_rescue_steps.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_final_machine_clear_rescue.hpp"
#include "support/adapter_context.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// Owns what the context only points at, so a request must outlive each context made from it.
// Copying one is fine as long as context() is called on the copy afterwards.
struct Request {
    std::string style = "basic-triads";
    std::string side = "below";
    std::vector<Note> melody;
    List roots;
    OptionalTexts qualities;
    std::optional<List> scale;
    AdapterBounds bounds;
    // The count of voices above is held here and again in bounds; rows that set a valid count set
    // both.
    std::optional<double> above;

    AdapterContext context() {
        AdapterContext c;
        set_style(c, style);
        set_side(c, side);
        c.melody = &melody;
        c.roots = &roots;
        c.qualities = &qualities;
        // A missing scale becomes a null pointer, while an empty one is passed as an empty list;
        // the one-voice table has a row for the latter.
        c.scale = scale ? &*scale : nullptr;
        c.bounds = &bounds;
        c.above_voice_count = above;
        // The bass voice and its floor are taken from bounds, so a row that tweaks bounds changes
        // both views together. With an index of -1 no voice is the bass, and the inner floor of 40
        // applies instead of the bass floor.
        c.pivot = bounds.bass_voice_index;
        c.lower = bounds.bass_floor;
        c.params = BasicTriadsFinalRescueParams{.inner_floor = 40.0};
        return c;
    }
};

// The bounds describe two voices with voice 1 as the bass, and stay so in the one-voice rows too;
// there the adapter learns the real number from its count argument.
Request one_note(const std::string& side, double melody, double root = 0, std::string quality = "major") {
    Request s;
    s.side = side;
    s.melody = {Note{melody, 0, 1, std::nullopt, std::nullopt}};
    s.roots = {root};
    s.qualities = {quality};
    s.bounds.side = parse_side(side);
    s.bounds.below_ceiling = 84;
    s.bounds.above_ceiling = 96;
    s.bounds.bass_floor = 36;
    s.bounds.bass_voice_index = 1;
    s.bounds.voice_count = 2;
    return s;
}

std::vector<Voice> voices_at(const List& pitches) {
    std::vector<Voice> out;
    for (double p : pitches) out.push_back(Voice{"v", {Note{p, 0, 1, 0.7, "x"}}});
    return out;
}

List pitches_of(const std::vector<Voice>& voices) {
    List out;
    for (const Voice& v : voices) out.push_back(v.notes.at(0).pitch);
    return out;
}

struct Case {
    const char* name;
    Request setup;
    List voices;
    List expected;
};

void run_cases(const std::vector<Case>& cases) {
    // Taken by value because context() is not const. The copy lives until the end of the loop
    // body, so the pointers in the context hold during the call.
    for (Case c : cases) {
        std::vector<Voice> voices = voices_at(c.voices);
        const AdapterContext context = c.setup.context();
        output_adapter_basic_triads_final_machine_clear_rescue(voices, voices.size(), context);
        EXPECT_EQ(pitches_of(voices), c.expected) << c.name;
        // These notes share the melody note's start and length, so no cut may occur.
        for (const Voice& v : voices) EXPECT_EQ(v.notes.size(), 1u) << c.name;
    }
}

// Works on its own copy of the request. The tweak is a plain function pointer, so a lambda passed
// here cannot capture anything.
Request with(Request s, void (*tweak)(Request&)) {
    tweak(s);
    return s;
}

TEST(FinalRescueOneVoiceBelow, Cases) {
    // In the first row 70 is a tone of G minor (classes 7, 10, 2) but lies too close to 72, so it
    // drops to 67. In the "dim" rows the spelling decides: 55 is class 7, which belongs to the
    // major triad but not to the diminished one, and only then does it move to 60.
    run_cases({
        {"G minor: 70 lies 2 under the melody", one_note("below", 72, 7, "minor"), {70}, {67}},
        {"a fifth under the melody stays", one_note("below", 72), {67}, {67}},
        {"low melody: the root on the floor 33", one_note("below", 45, 9, "minor"), {44}, {33}},
        {"\"dim\" reads as major: G is a chord tone", one_note("below", 72, 0, "dim"), {55}, {55}},
        {"\"diminished\": G is no chord tone", one_note("below", 72, 0, "diminished"), {55}, {60}},
        {"an empty scale restricts nothing", with(one_note("below", 72, 7, "minor"), [](Request& s) { s.scale = List{}; }),
         {70}, {67}},
    });
}

TEST(FinalRescueTwoAbove, Cases) {
    const auto above = [](double m) { return one_note("above", m); };
    // Distance counts only when the melody is off the chord. Over 62 a voice at 64 is 2 above and
    // the pair moves to 67 and 72; over 61 the same 64 is 3 above and stays. When the scale leaves
    // no usable class, as with {2}, the input pitches are kept.
    run_cases({
        {"voice 0 under the melody", above(64), {62, 67}, {72, 79}},
        {"in order above a chord tone", above(64), {67, 72}, {67, 72}},
        {"64 only 2 above a passing note", above(62), {64, 67}, {67, 72}},
        {"both more than 2 above", above(61), {64, 67}, {64, 67}},
        {"crossed", above(62), {67, 64}, {67, 72}},
        {"high melody: 96 lies a tritone above", above(90), {88, 93}, {100, 103}},
        {"a clash with the third keeps E out", above(65), {63, 68}, {72, 79}},
        {"nothing reaches the floor: the fallback", above(2), {0, 5}, {40, 43}},
        {"only class 2 allowed: nothing changes",
         with(above(80), [](Request& s) { s.scale = List{2}; s.bounds.above_ceiling = 84; }), {78, 79}, {78, 79}},
    });
}

TEST(FinalRescueTwoBelow, Cases) {
    const auto below = [](double m) { return one_note("below", m); };
    // A bass on the third is treated differently as input and as result: {67, 52} under 72 is
    // moved to {60, 55}, yet the search from {70, 60} settles on {67, 52}. The floor rows show the
    // bounds at work: under 60 the pair goes to {48, 43} with floor 36, but floor 44 rules out 43
    // and the input stays.
    run_cases({
        {"in order without the third", below(72), {67, 60}, {67, 60}},
        {"the third in voice 0", below(72), {64, 60}, {60, 55}},
        {"the third in the bass, 67 too close", below(72), {67, 52}, {60, 55}},
        {"off the chord: the search keeps a bass third", below(72), {70, 60}, {67, 52}},
        {"crossed", below(72), {60, 67}, {67, 52}},
        {"a passing note: gap 3 suffices", below(71), {67, 60}, {67, 64}},
        {"74 only 2 under the melody", below(76), {74, 60}, {72, 67}},
        {"the limit below holds", below(96), {94, 88}, {79, 64}},
        {"the bass floor for the bass voice", below(48), {47, 43}, {43, 36}},
        {"the inner floor otherwise", with(below(48), [](Request& s) { s.bounds.bass_voice_index = -1; }), {47, 43},
         {47, 43}},
        {"no root and fifth above bass floor 44", with(below(60), [](Request& s) { s.bounds.bass_floor = 44; }),
         {52, 48}, {52, 48}},
        {"with bass floor 36", below(60), {52, 48}, {48, 43}},
        {"no fifth in the allowed classes", with(below(72), [](Request& s) { s.scale = List{0, 4}; }), {64, 60},
         {64, 60}},
    });
}

TEST(FinalRescueBothSides, Cases) {
    const auto both = [](double m) { return one_note("both", m); };
    // Under a melody of 62, a lower voice at 60 is 2 away and drops to 48, while one at 55 is 7
    // away and stays. A chord-tone melody such as 64 accepts the distance of 2. Over 65 the upper
    // voice moves as well, from 67 to 72. With the bass floor the lower voice may reach 36; under
    // the inner floor of 40 it stops at 43.
    run_cases({
        {"lower voice 2 under a passing note", both(62), {67, 60}, {67, 48}},
        {"lower voice 7 under", both(62), {67, 55}, {67, 55}},
        {"a chord-tone melody", both(64), {67, 62}, {67, 62}},
        {"lower voice at the melody", both(65), {67, 65}, {72, 48}},
        {"voice 0 at the melody counts as above", both(65), {65, 67}, {65, 67}},
        {"both below", both(65), {64, 63}, {64, 63}},
        {"two voices above", with(both(65), [](Request& s) { s.above = 2; s.bounds.above_voice_count = 2; }), {67, 64},
         {67, 64}},
        {"one voice above", with(both(65), [](Request& s) { s.above = 1; s.bounds.above_voice_count = 1; }), {67, 64},
         {72, 48}},
        {"an unreadable voices-above count", with(both(65), [](Request& s) { s.above = std::nan(""); }), {67, 64},
         {67, 64}},
        {"bass floor", both(50), {55, 48}, {55, 36}},
        {"inner floor", with(both(50), [](Request& s) { s.bounds.bass_voice_index = -1; }), {55, 48}, {55, 43}},
    });
}

TEST(FinalRescue, GatesLeaveVoicesUnchanged) {
    struct Gate {
        const char* name;
        Request setup;
        std::size_t count;
    };
    Request no_side = one_note("below", 72);
    Request empty = one_note("below", 72);
    empty.melody.clear();
    const std::vector<Gate> gates{
        {"close-harmony", with(one_note("below", 72), [](Request& s) { s.style = "close-harmony"; }), 1},
        {"three voices", one_note("below", 72), 3},
        {"no side", no_side, 1},
        {"empty melody", empty, 1},
    };
    // The first voice is at 70 under a C major melody note of 72, a pitch that the pass moves to
    // 60 when no gate holds, so a gate that failed to close would show.
    for (Gate g : gates) {
        std::vector<Voice> voices = voices_at({70, 60, 50});
        AdapterContext context = g.setup.context();
        // A request always sets a side, so it is removed here by hand. The context holds it twice,
        // as a pointer and as a parsed kind, and both are cleared.
        if (std::string(g.name) == "no side") {
            context.side = nullptr;
            context.side_kind = Side::None;
        }
        output_adapter_basic_triads_final_machine_clear_rescue(voices, g.count, context);
        EXPECT_EQ(pitches_of(voices), (List{70, 60, 50})) << g.name;
    }
}

TEST(FinalRescue, HeldNotesAreCutAtTheMelodyBounds) {
    // A bass held over two melody notes is cut once; both pieces are rescued.
    Request two = one_note("below", 72);
    two.melody.push_back(Note{72, 1, 1, std::nullopt, std::nullopt});
    two.roots.push_back(0);
    two.qualities.push_back(std::string("major"));
    // The note at 70 has to move and the one at 60 is already right, yet both end as the same two
    // pieces: the cut at beat 1 does not depend on a pitch change. Each piece keeps the velocity
    // and id.
    for (double pitch : {70.0, 60.0}) {
        std::vector<Voice> voices{Voice{"b", {Note{pitch, 0, 2, 0.7, "b1"}}}};
        output_adapter_basic_triads_final_machine_clear_rescue(voices, 1, two.context());
        ASSERT_EQ(voices[0].notes.size(), 2u);
        EXPECT_EQ(voices[0].notes[0], (Note{60, 0, 1, 0.7, "b1"}));
        EXPECT_EQ(voices[0].notes[1], (Note{60, 1, 1, 0.7, "b1"}));
    }

    // Held across the whole melody note: cut twice, only the middle piece re-pitched.
    Request middle = one_note("below", 72);
    // The melody note now covers beats 1 to 2 inside a held note from 0 to 3, so the cuts fall at
    // 1 and 2 and the outer pieces keep 70.
    middle.melody[0].start = 1;
    std::vector<Voice> voices{Voice{"b", {Note{70, 0, 3, 0.5, "held"}}}};
    output_adapter_basic_triads_final_machine_clear_rescue(voices, 1, middle.context());
    ASSERT_EQ(voices[0].notes.size(), 3u);
    EXPECT_EQ(voices[0].notes[0], (Note{70, 0, 1, 0.5, "held"}));
    EXPECT_EQ(voices[0].notes[1], (Note{60, 1, 1, 0.5, "held"}));
    EXPECT_EQ(voices[0].notes[2], (Note{70, 2, 1, 0.5, "held"}));

    // Two voices above: a held note is cut even when nothing changes.
    Request above = one_note("above", 64);
    above.melody.push_back(Note{65, 1, 1, std::nullopt, std::nullopt});
    above.roots.push_back(0);
    above.qualities.push_back(std::string("major"));
    std::vector<Voice> held{Voice{"a", {Note{67, 0, 2, 0.5, "a"}}}, Voice{"b", {Note{72, 0, 2, 0.5, "b"}}}};
    output_adapter_basic_triads_final_machine_clear_rescue(held, 2, above.context());
    EXPECT_EQ(held[0].notes.size(), 2u);
    EXPECT_EQ(held[1].notes.size(), 2u);

    // Both sides: the sounding note is re-pitched whole, never cut.
    Request both = one_note("both", 62);
    both.melody[0].start = 1;
    std::vector<Voice> whole{Voice{"a", {Note{67, 0, 3, 0.5, "a"}}}, Voice{"b", {Note{60, 0, 3, 0.5, "b"}}}};
    output_adapter_basic_triads_final_machine_clear_rescue(whole, 2, both.context());
    ASSERT_EQ(whole[1].notes.size(), 1u);
    // Start 0 and length 3 are kept, so the new pitch also sounds before and after the melody
    // note.
    EXPECT_EQ(whole[1].notes[0], (Note{48, 0, 3, 0.5, "b"}));
}

TEST(FinalRescueSteps, SoundingNoteAndSplit) {
    using namespace final_rescue;
    const std::vector<Note> notes{{60, 0, 2, {}, {}}, {62, 0.5, 1, {}, {}}, {64, 1.5, 1, {}, {}}};
    // At 1.0 both the note from 0 to 2 and the one from 0.5 to 1.5 sound, and the later start
    // wins. The third starts at 1.5, after the onset, and is passed over.
    EXPECT_EQ(find_sounding_note(notes, 1.0, 2.0), 1u) << "sounding at the onset, started last";
    EXPECT_EQ(find_sounding_note(notes, 3.0, 4.0), std::nullopt);
    const std::vector<Note> later{{60, 1.2, 1, {}, {}}, {62, 1.1, 1, {}, {}}};
    // Start time decides here, not list order: 1.1 comes before 1.2 although it stands second.
    EXPECT_EQ(find_sounding_note(later, 1.0, 2.0), 1u) << "none at the onset: the first to start";

    std::vector<Note> one{{60, 0, 0, 0.3, "z"}};
    // The returned index is that of the piece starting at the cut. With a length of 0.01 the cut
    // at 0.005 falls inside the note and gives two pieces.
    EXPECT_EQ(split_note_at(one, 0, 0.005), (std::pair<bool, std::size_t>{true, 1})) << "no duration counts as 0.01";
    EXPECT_EQ(one.size(), 2u);
    // Piece 1 runs from 0.005 to 0.01, so this cut is only 1e-10 away from its end. Nothing is
    // split and the index passed in comes back.
    EXPECT_EQ(split_note_at(one, 1, 0.0100000001), (std::pair<bool, std::size_t>{false, 1})) << "within 1e-6 of the end";
}

}  // namespace

/*
 * Exercises the search that re-pitches a short run of notes around one that sits on the wrong side
 * of the melody. The steps depend on each other and run in a fixed order: choose the parts, open a
 * window around a note, collect candidate pitches, then search under a price callback. All of them
 * fill the same RestackRun. Texture supplies the melody, voice and event tables they read.
 */
#include "engine/routes/restack_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::notes_at;

// A melody and one voice below it, one note a beat, with each note's events as the guard reads them.
struct Texture {
    // The grid is built from melody and voices, so both must stay declared before it: members are
    // initialised in declaration order.
    std::vector<Note> melody;
    std::vector<Voice> voices;
    SoundingGrid grid;
    // Indexed by part, then note: the first and last event in which that note sounds. Both stay -1
    // for a note that no event reaches.
    std::vector<std::vector<std::int32_t>> first, last;

    Texture(const std::vector<double>& tune, const std::vector<double>& voice)
        : melody(notes_at(tune)), voices{Voice{"harmony-1", notes_at(voice)}}, grid(sounding_grid(melody, voices)) {
        for (std::size_t p = 0; p < grid.parts.size(); ++p) {
            first.emplace_back(grid.parts[p]->size(), -1);
            last.emplace_back(grid.parts[p]->size(), -1);
            for (std::size_t e = 0; e < event_count(grid); ++e) {
                const std::int32_t n = sounding_note(grid, e, p);
                if (n < 0) continue;
                if (first[p][static_cast<std::size_t>(n)] < 0) first[p][static_cast<std::size_t>(n)] = static_cast<std::int32_t>(e);
                last[p][static_cast<std::size_t>(n)] = static_cast<std::int32_t>(e);
            }
        }
    }
    GuardTexture view() const { return GuardTexture{grid, first, last, grid.parts.size(), event_count(grid)}; }
};

TEST(RestackRun, ChoosesTheSmoothestSuccessionTheGuardsPriceAllows) {
    struct Case {
        const char* name;
        std::vector<double> voice;
        std::vector<double> keeping;  // the middle note's pitches that keep the bound
        double refused;               // a middle pitch the guard's price refuses (NaN: none)
        std::vector<double> expected;
    };
    // Voice note 60 lies above melody note 55. Keeping it means leaping 12 up and 12 down, while
    // 48 needs no leap at all. With 48 refused, 36 leaps just as far as 60 does, and the run stays
    // put.
    const std::vector<Case> cases = {
        {"the middle note off its side takes the nearer keeping pitch rather than leap an octave and back",
         {48, 60, 48}, {48, 36}, NAN, {48, 48, 48}},
        {"where the price refuses it, an octave off is dearer than staying", {48, 60, 48}, {48, 36}, 48, {48, 60, 48}},
        {"with no keeping pitch the run keeps the note where it is", {48, 60, 48}, {}, NAN, {48, 60, 48}},
    };
    for (const Case& c : cases) {
        const Texture t({62, 55, 62}, c.voice);
        const GuardTexture texture = t.view();
        RestackRun run;
        // One entry per part: 0 for the melody and -1 for the voice below it, which is the side
        // asked for.
        const std::vector<int> sides = {0, -1};
        ASSERT_TRUE(restack_parts(run, sides, -1)) << c.name;
        ASSERT_TRUE(restack_window(run, texture, NoteRef{1, 1}, 1)) << c.name;
        ASSERT_EQ(run.notes.size(), 3u) << c.name;
        // Only the middle note fails the bound at its own pitch, so it alone is offered other
        // pitches that keep it.
        const auto choices_of = [&](const NoteRef& n, RestackNoteChoices& choices) {
            choices.own_kept = n.note != 1;
            if (n.note == 1) choices.keeping = c.keeping;
        };
        ASSERT_TRUE(restack_candidates(run, texture, nullptr, choices_of)) << c.name;
        // A negative index means the part has no note of the run in this chord, so it must be
        // tested before it is used as a subscript. A refused value of NaN compares unequal to
        // every pitch, which switches the refusal off.
        const RestackChordPrice price = [&](std::size_t chord, double&) {
            for (std::size_t j = 0; j < run.parts.size(); ++j) {
                if (chord == 1 && run.index[j] >= 0 && run.pitches[static_cast<std::size_t>(run.index[j])] == c.refused)
                    return false;
            }
            return true;
        };
        long long budget = 100;
        ASSERT_TRUE(restack_search(run, texture, price, budget)) << c.name;
        // NaN never equals anything, so a note the run failed to cover would make the comparison
        // fail.
        std::vector<double> chosen(3, NAN);
        for (std::size_t i = 0; i < run.notes.size(); ++i) chosen[run.notes[i].note] = run.chosen[i];
        EXPECT_EQ(chosen, c.expected) << c.name;
    }
}

TEST(RestackRun, ANoteThatMustKeepTheBoundNeedsAPitchThatDoes) {
    const Texture t({62, 55, 62}, {48, 60, 48});
    RestackRun run;
    const std::vector<int> sides = {0, -1};
    ASSERT_TRUE(restack_parts(run, sides, -1));
    ASSERT_TRUE(restack_window(run, t.view(), NoteRef{1, 1}, 0));
    // Passing this note makes the bound compulsory for it. The first test passes null, and there
    // the same lack of keeping pitches simply leaves the note in place.
    const NoteRef must{1, 1};
    const auto none = [](const NoteRef& n, RestackNoteChoices& choices) { choices.own_kept = n.note != 1; };
    EXPECT_FALSE(restack_candidates(run, t.view(), &must, none));
}

}  // namespace

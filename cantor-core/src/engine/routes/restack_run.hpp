// The run re-choice of the style-rules guard: where no move of one or two notes keeps a note on its side of
// the melody, the voices on that side choose their notes again over a run of chords around it, the
// smoothest succession of candidate pitches. The guard (style_rules_guard) gives each note its pitches and
// prices each chord by its rules; this unit finds the run, its chords and notes, and the succession.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "engine/routes/guard_texture.hpp"

namespace cantor::engine {

// The most chords a run grows by on each side of the note it mends.
constexpr std::size_t kRestackReach = 3;

// An event's pitches, one a part, as the search reads them, and to the semitone.
struct RestackRow {
    std::array<double, kMaxParts> pitch{};
    std::array<long long, kMaxParts> semitone{};
};

// A run being chosen again, with the search's scratch; one serves every run of a guard.
struct RestackRun {
    std::vector<std::size_t> parts;  // the voices that move
    PartMask mask = 0;               // and as bits
    std::size_t from = 0, to = 0;    // the run's events
    std::vector<std::pair<std::size_t, std::size_t>> chords;  // first and last event of each chord
    std::vector<NoteRef> notes;
    std::vector<std::size_t> offsets;  // note i's pitches: pitches[offsets[i], offsets[i + 1])
    std::vector<double> pitches;
    // The states of all chords, chord c's from first_state[c] to first_state[c + 1]: each an index into
    // pitches a part (-1 where it rests), with its cost so far and the state before it.
    std::vector<int> states;
    std::vector<std::size_t> first_state;
    std::vector<double> cost;
    std::vector<int> back;
    std::vector<double> chosen;       // one a note: the succession found
    std::vector<int> index, note_of;  // one a part: the state being weighed, and each part's note in `notes`
    std::vector<double> was, is;
    std::vector<RestackRow> first_rows, last_rows;  // one a state: its chord's first and last events
    // The chords a search has priced, for the wider runs around the same note: per chord (its first and last
    // event), per state in the order the search weighs them, the parts' pitches (one a part), whether the
    // chord keeps the order there (-1: not priced) and its cost. Whoever prices the chords empties it when
    // anything a price reads has changed.
    struct Priced {
        std::pair<std::size_t, std::size_t> chord;
        std::vector<double> pitches;
        std::vector<signed char> ok;
        std::vector<double> cost;
    };
    std::vector<Priced> priced;
};

// What the guard says of one note of the run: whether its own pitch keeps the bound against the melody, the
// other pitches of its chord that keep it (in the guard's order of candidates), and its pitch an octave
// toward its side where its range holds that (NaN where not).
struct RestackNoteChoices {
    bool own_kept = false;
    std::vector<double> keeping;
    double nearer = NAN;
};

// Sets the run's parts to the voices whose side (`melody_side`, one a part: 1 above, -1 below, 0 none) is
// `side`. False where they are more than a run moves together.
bool restack_parts(RestackRun& run, std::span<const int> melody_side, int side);

// The events of the run around note r, `reach` chords on each side, widened to whole notes, and its chords
// (each a span of events over which no part of the run changes note) and notes. False where the run would
// grow past what a restack weighs.
bool restack_window(RestackRun& run, const GuardTexture& texture, const NoteRef& r, std::size_t reach);

// Each note's pitches in the run: for a note that keeps the bound, its own pitch, then the nearest few of its
// keeping pitches; for a note that does not, those, then its own pitch and the nearer one (a note with no room
// on its side may still come near enough that its neighbours keep theirs without an octave leap to it and
// back), except for `must` (or none), which takes only those. False where `must` has none.
bool restack_candidates(RestackRun& run, const GuardTexture& texture, const NoteRef* must,
                        const std::function<void(const NoteRef&, RestackNoteChoices&)>& choices_of);

// The pitches of event e into `out`, with the run's parts at `state` (an index into its pitches a part, -1
// for a part that rests; none: as they sound).
void restack_row(const RestackRun& run, const GuardTexture& texture, std::size_t e, const int* state,
                 std::span<double> out);

// The guard's price of chord c with the run's parts at run.index (their notes run.note_of): false where the
// chord breaks the parts' order, otherwise what the faults it counts there cost, added to `cost`.
using RestackChordPrice = std::function<bool(std::size_t chord, double& cost)>;

// The smoothest succession of the run's chords, each chord one pitch a part from its notes' lists, into
// run.chosen (one a note): the chords' prices, a note moved at all and per semitone, the voices' motion, more
// for a leap of nine or more and far more for one of an octave. False where no succession keeps the order and
// makes no parallel the voices did not make, or a chord has more states than a restack weighs. The search's
// weight comes off `budget`.
bool restack_search(RestackRun& run, const GuardTexture& texture, const RestackChordPrice& price, long long& budget);

}  // namespace cantor::engine

// The counter-melody composer of the "counterpoint" style. The adapter chain's stage wrapper
// replaces the first added voice's notes with the line it composes; the finishing steps turn the
// reconciled line into notes, shorten notes before clashing melody entries and fill longer gaps.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/counterpoint/counterpoint_complementary_rhythm.hpp"
#include "engine/counterpoint/counterpoint_phrase_shape.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// What the composer reads; the adapter stage fills it from its context.
struct CounterMelodyRequest {
    std::vector<Note> melody;        // pitch, start and duration are read, in list order
    std::vector<ChordEvent> chords;  // the chord plan, as build_chord_metadata reads it
    std::vector<double> scale;       // scale pitch classes; may be empty
    Side side = Side::None;          // the voice's placement
    double tonic = 0.0;              // resolves chord numerals
    double low = 36.0;               // lowest and highest pitch of the line
    double high = 84.0;
    double beats_per_bar = 4.0;
    std::vector<double> phrase_boundaries;  // in beats; empty for four-bar phrases
};

// The counter-melody below (or above) the melody: its own rhythm on the melody's onsets, a
// distance that rises and falls over each phrase, the head motif restated at phrase starts, and
// consonance with melody and chords. Empty for an empty melody or one that ends at or before 0.
std::vector<Note> compose_counter_melody(const CounterMelodyRequest& request);

// What one composition pass reads. `placements` holds one side per event in the second pass;
// the target and anchor functions carry the phrase shape.
struct CounterLineContext {
    std::span<const CounterEvent> events;
    std::span<const Note> melody;
    std::span<const std::vector<double>> event_chords;
    std::span<const double> scale;
    Side side = Side::None;
    double low = 0.0;
    double high = 0.0;
    double beats_per_bar = 4.0;
    std::optional<std::span<const Side>> placements;
    std::function<std::optional<double>(double)> phrase_target;
    std::function<std::optional<AnchorPull>(std::size_t)> phrase_anchor;
};

// One pitch per event: the best path through the per-event candidates, or the melody in force
// -3 (+3 above) at each event when no path exists.
std::vector<double> compose_counter_line(const CounterLineContext& context);

// The per-event lists a composition pass scores with.
struct CounterLineScoring {
    const CounterLineContext* context = nullptr;
    std::vector<std::vector<double>> under;                      // melody pitches under each event
    std::vector<std::vector<std::pair<double, double>>> shares;  // (pitch, share of the event)
    std::vector<double> centre;                                  // local melody centre
    std::vector<double> melody_in_force;                         // at each onset
};

// The node score of pitch x at event i. An index outside the lists ends the request.
double counter_line_node_score(const CounterLineScoring& scoring, double x, std::size_t i);

// Scale tones in [low, high] strictly on each event's side of the melody in force, ascending;
// the single pitch melody -3 (+3 above) when none qualifies.
std::vector<std::vector<double>> counter_line_candidates(const CounterLineContext& context,
                                                         std::span<const double> melody_in_force);

// Per event: the median (upper middle) of the melody pitches starting within 4 beats of its
// onset, or the melody in force there when none does.
std::vector<double> local_melody_centre(std::span<const CounterEvent> events, std::span<const Note> melody);

// What the driver's row sets; the defaults are the composer's own.
struct ComposeCounterMelodyParams {
    double low = 36.0;
    std::optional<double> high;  // the context's upper bound, else 84, when absent
    double beats_per_bar = 4.0;
};

// The context carries the melody, tonic, scale, the side below and the parameters above.
std::vector<Note> compose_counter_melody(const std::vector<Voice>& voices, std::size_t count,
                                         const AdapterContext& context);

// One note per event in event order: velocity 0.8, no id. A pitch list shorter than the events
// ends the request.
std::vector<Note> counter_notes_from_events(std::span<const CounterEvent> events, std::span<const double> pitches);

// Per-note sides of the line; absent when the line keeps the request's side throughout.
using CounterPlacements = std::optional<std::span<const Side>>;

// A copy of each note, shortened to end at the first later melody entry that clashes with it:
// a unison, second-like or tritone class always, a fourth-like class when that entry is long
// (0.75 beat of overlap) or on a strong beat. A note that would keep less than 0.5 beat stays whole.
std::vector<Note> trim_counter_clashes(std::span<const Note> notes, CounterPlacements placements, Side side,
                                       std::span<const Note> melody, double beats_per_bar);

// Every note in order, each followed by at most one filler note in a gap longer than half a beat:
// the scale tone in [max(low, 40), min(high, 105)] on the note's side of every melody pitch of the
// gap, consonant with them, within 9 of both neighbours, nearest both (lowest on a tie).
std::vector<Note> fill_counter_gaps(std::span<const Note> notes, std::span<const Note> melody,
                                    std::span<const double> scale, Side side, double low, double high,
                                    CounterPlacements placements);

// The line with its ending brought home: when the melody ends on the tonic and the counter note
// sounding with that last note lies on the line's side of it (below, or above for a line above)
// off the tonic triad, that note takes the triad's third a sixth under the melody (a third over it
// above), or that and an octave, nearest its pitch, or failing that the octave of the melody, or the
// fifth, inside [low, high] and not in parallel octaves or fifths with the melody moving into it. A
// note held into the last melody note is split at its onset, so the melody notes before it keep
// their counter pitch.
std::vector<Note> end_counter_line_on_tonic(std::vector<Note> notes, std::span<const Note> melody, double tonic,
                                            std::span<const double> scale, double low, double high,
                                            Side side = Side::Below);

}  // namespace cantor::engine

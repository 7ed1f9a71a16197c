/*
 * Builds one voice against a melody in stages: a rhythm of events, one pitch per event from a path
 * search, a possible second search with a side per event, dyad reconciliation, then notes that are
 * trimmed, padded and led to the tonic. Per-event data lives in parallel lists tied together by
 * the event index, so a stage that adds notes has to follow those that look up sides by index. The
 * context and the stage requests are filled from the composer's locals, and its callbacks hold
 * references to them. Scoring is kept apart from the search, which calls back into it for a pitch
 * at an event.
 */
#include "engine/counterpoint/counter_melody_composer.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "engine/chain/adapter_conversions.hpp"
#include "engine/counterpoint/counterpoint_dyad_reconciliation.hpp"
#include "engine/counterpoint/counterpoint_hybrid_placement.hpp"
#include "engine/counterpoint/counterpoint_melody_queries.hpp"
#include "engine/counterpoint/counterpoint_single_voice_path_solver.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/pitch_scan.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/tonic_ending.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

// The index is the event index, so this holds only while the notes still stand one to one with the
// events. Trimming keeps that match, and gap filling looks sides up by its input position, before
// its own additions count.
Side side_of_note(CounterPlacements placements, Side side, std::size_t i) {
    if (placements && i < placements->size()) return (*placements)[i];
    return side;
}

// The finishing steps read the interval upward from the counter pitch only for the side below.
double finishing_interval_class(double counter, double melody_pitch, Side side) {
    // A counter pitch of 60 against a melody pitch of 67 gives class 7 for the side below, but 60
    // - 67 = -7, class 5, for any other side. A wrong side therefore turns a consonant fifth into
    // a fourth, which the trimming and filling steps treat differently.
    return pitch_class(side == Side::Below ? melody_pitch - counter : counter - melody_pitch);
}

// Thirds, the fifth and sixths. Unison and octave (0) and the fourth (5) are left out, so a filler
// does not double the melody's class.
bool is_consonant_class(double k) { return k == 3.0 || k == 4.0 || k == 7.0 || k == 8.0 || k == 9.0; }

// Per-event lists are built with one entry per event; a lookup outside one is a broken invariant.
template <typename T>
const T& entry(const std::vector<T>& list, std::size_t i, const char* what) {
    if (i >= list.size())
        invariant_failed(std::string("counter-melody: no ") + what + " for event " + std::to_string(i));
    return list[i];
}

// The first pass has no placements, so each event there takes the context's one side; the second
// pass reads them one by one.
Side event_side(const CounterLineContext& context, std::size_t i) {
    if (context.placements && i < context.placements->size()) return (*context.placements)[i];
    return context.side;
}

// Keeps one inner list per event, even an empty one, because the scorer looks the list up by event
// index.
std::vector<std::vector<double>> melody_pitches_under_event(std::span<const CounterEvent> events,
                                                            std::span<const Note> melody) {
    std::vector<std::vector<double>> out;
    out.reserve(events.size());
    for (const CounterEvent& e : events) out.push_back(sounding_melody_pitches(melody, e.start, e.start + e.duration));
    return out;
}

std::vector<std::vector<std::pair<double, double>>> melody_overlap_shares(std::span<const CounterEvent> events,
                                                                          std::span<const Note> melody) {
    std::vector<std::vector<std::pair<double, double>>> out;
    out.reserve(events.size());
    for (const CounterEvent& e : events) {
        const double end = e.start + e.duration;
        std::vector<std::pair<double, double>> shares;
        for (const Note& n : melody) {
            if (!melody_note_overlaps(n, e.start, end)) continue;
            // The share is the part of the event the melody note covers: half a beat of overlap in
            // a two-beat event gives 0.25. The lower bound on the divisor avoids dividing by zero
            // for an event without length.
            const double length = js_min(melody_overlap_length(n, e.start, end), e.duration);
            shares.emplace_back(n.pitch, length / js_max(e.duration, 1e-9));
        }
        // Over a melody rest the pitch in force stands in with full weight, so the event is still
        // judged against the melody.
        if (shares.empty()) shares.emplace_back(melody_pitch_in_force(melody, e.start), 1.0);
        out.push_back(std::move(shares));
    }
    return out;
}

// Steps a fixed 3 semitones from the melody without looking at the scale or the range, so a line
// from here may leave both.
std::vector<double> fallback_counter_line(const CounterLineContext& context, std::span<const double> melody_in_force) {
    std::vector<double> out;
    out.reserve(melody_in_force.size());
    for (std::size_t i = 0; i < melody_in_force.size(); ++i)
        out.push_back(melody_in_force[i] + (event_side(context, i) == Side::Above ? 3.0 : -3.0));
    return out;
}

}  // namespace

std::vector<std::vector<double>> counter_line_candidates(const CounterLineContext& context,
                                                         std::span<const double> melody_in_force) {
    std::vector<std::vector<double>> out;
    out.reserve(context.events.size());
    for (std::size_t i = 0; i < context.events.size(); ++i) {
        if (i >= melody_in_force.size())
            invariant_failed("counter-melody: no melody pitch for event " + std::to_string(i));
        const double m = melody_in_force[i];
        const bool above = event_side(context, i) == Side::Above;
        std::vector<double> cands;
        scan_pitches(context.low, context.high, [&](double q) {
            if (pitch_class_in_list(q, context.scale) && (above ? q > m : q < m)) cands.push_back(q);
        });
        // Gives the path search something to choose at each event. With a melody pitch of 36, a
        // low bound of 36 and the side below, no pitch qualifies and the candidate is 33, outside
        // the range.
        if (cands.empty()) cands.push_back(above ? m + 3.0 : m - 3.0);
        out.push_back(std::move(cands));
    }
    return out;
}

std::vector<double> local_melody_centre(std::span<const CounterEvent> events, std::span<const Note> melody) {
    std::vector<double> out;
    out.reserve(events.size());
    for (const CounterEvent& e : events) {
        std::vector<double> near;
        for (const Note& n : melody) {
            // Counts notes by their start, with both ends of the window included; a long note that
            // began earlier but still sounds is not counted.
            if (n.start >= e.start - 4.0 && n.start <= e.start + 4.0) near.push_back(n.pitch);
        }
        if (near.empty()) {
            out.push_back(melody_pitch_in_force(melody, e.start));
            continue;
        }
        stable_sort_by_key(
            near, [](double p) { return p; }, "melody pitches are numbers");
        // For the sorted pitches 60, 62, 64, 67 the index is 2 and the centre 64.
        out.push_back(near[near.size() / 2]);
    }
    return out;
}

// Adds up chord membership, intervals with the melody, distance from the local centre, register
// limits and the phrase anchor; higher is better. It judges one pitch on its own, leaving movement
// between events to the path solver.
double counter_line_node_score(const CounterLineScoring& scoring, double x, std::size_t i) {
    if (!scoring.context) invariant_failed("counter-melody: node score without its context");
    const CounterLineContext& context = *scoring.context;
    if (i >= context.events.size()) invariant_failed("counter-melody: no event " + std::to_string(i));
    const double t = context.events[i].start;
    const double m = entry(scoring.melody_in_force, i, "melody pitch");
    const Side side = event_side(context, i);

    // An event without chord data gets an empty list. Each candidate then takes the same -20,
    // which leaves their order unchanged.
    const std::span<const double> chord =
        i < context.event_chords.size() ? std::span<const double>(context.event_chords[i]) : std::span<const double>();
    double a = pitch_class_in_list(x, chord) ? 35.0 : -20.0;
    // Doubling the class of a melody pitch under the event costs 40 once, however many of them
    // match; the break keeps it from adding up. The unison penalty in the next loop comes on top.
    for (double u : entry(scoring.under, i, "melody pitches")) {
        if (pitch_class(x - u) == 0.0) {
            a -= 40.0;
            break;
        }
    }
    for (const auto& [y, w] : entry(scoring.shares, i, "melody shares")) {
        const double k = side_interval_class(x, y, side);
        // Harsh classes cost the full 120 even for a brief overlap, while the other classes are
        // weighed by their share. A class 3 for half the event and a class 2 for the other half
        // give 12 * 0.5 - 28 * 0.5 = -8.
        if (k == 0.0 || k == 1.0 || k == 6.0 || k == 11.0) {
            a -= 120.0;
        } else if (k == 3.0 || k == 4.0 || k == 7.0 || k == 8.0 || k == 9.0) {
            a += 12.0 * w;
        } else {
            a -= 28.0 * w;
        }
    }
    // The wanted distance comes from the phrase shape when the callback is set and returns a
    // value; otherwise the triangle below supplies it.
    std::optional<double> target = context.phrase_target ? context.phrase_target(t) : std::nullopt;
    double h = 0.0;
    if (target) {
        h = *target;
    } else {
        // A triangle between 4 and 11 over eight beats.
        const double q = std::fmod(std::fmod(t, 8.0) + 8.0, 8.0);
        // Beat 0 gives 4, beat 4 gives 11 and beat 6 gives 7.5. Adding 8 before the second fmod
        // brings a negative time into the same cycle.
        h = 4.0 + 7.0 * (1.0 - std::fabs(q / 4.0 - 1.0));
    }
    const double c = std::fabs(x - entry(scoring.centre, i, "melody centre"));
    // Missing the wanted distance costs 6 per semitone, and the distance itself another 0.8, which
    // favours the nearer of two equal misses. With c = 9 and h = 7 the two terms take 12 + 7.2 =
    // 19.2.
    a -= 6.0 * std::fabs(c - h);
    double score = a - 0.8 * c;
    if (c > 13.0) score -= 6.0 * (c - 13.0);
    // The two low limits stack: a pitch of 34 loses 4 * 6 for lying under 40 and 8 * 2 for lying
    // under 36, 40 in all.
    if (x < 40.0) score -= 4.0 * (40.0 - x);
    if (x < 36.0) score -= 8.0 * (36.0 - x);
    if (x > 100.0) score -= 2.0 * (x - 100.0);
    // Measured from the melody at the onset, not the local centre, so a leap in the melody can
    // bring this penalty even when the pitch is near the centre.
    const double e = std::fabs(x - m);
    if (e > 13.0) score -= 8.0 * (e - 13.0);
    // The pull stops growing at 12 semitones, so a far anchor costs at most 12 times its weight.
    if (context.phrase_anchor) {
        if (const std::optional<AnchorPull> anchor = context.phrase_anchor(i))
            score -= js_min(std::fabs(x - anchor->pitch), 12.0) * anchor->weight;
    }
    return score;
}

std::vector<double> compose_counter_line(const CounterLineContext& context) {
    std::vector<double> melody_in_force;
    melody_in_force.reserve(context.events.size());
    for (const CounterEvent& e : context.events)
        melody_in_force.push_back(melody_pitch_in_force(context.melody, e.start));

    CounterLineScoring scoring;
    // The scoring keeps a plain pointer to the context, and the callbacks below capture locals by
    // reference; they are valid only during this call.
    scoring.context = &context;
    scoring.under = melody_pitches_under_event(context.events, context.melody);
    scoring.shares = melody_overlap_shares(context.events, context.melody);
    scoring.centre = local_melody_centre(context.events, context.melody);
    scoring.melody_in_force = melody_in_force;

    const std::vector<std::vector<double>> candidates = counter_line_candidates(context, melody_in_force);
    const PathNodeScore node = [&scoring](double pitch, std::size_t i) {
        return counter_line_node_score(scoring, pitch, i);
    };
    const PathSideRule side_rule = [&context](std::size_t i) { return event_side(context, i); };
    const std::optional<SingleVoicePath> path =
        solve_single_voice_path(candidates, node, side_rule, melody_in_force, -22.0);
    if (path) return path->pitches;
    return fallback_counter_line(context, melody_in_force);
}

std::vector<Note> compose_counter_melody(const CounterMelodyRequest& request) {
    const std::vector<Note>& melody = request.melody;
    if (melody.empty()) return {};
    // Starting from 0 means that a melody lying wholly before beat 0 leaves the end at 0 and
    // yields no notes.
    double end = 0.0;
    for (const Note& n : melody) {
        const double note_end = n.start + n.duration;
        if (note_end > end) end = note_end;  // a sum that is not a number is skipped
    }
    if (end <= 0.0) return {};

    const std::vector<PhraseSpan> spans = build_phrase_spans(end, request.phrase_boundaries, request.beats_per_bar);
    const std::vector<PhraseTarget> targets = phrase_targets(spans.size());
    const std::vector<double> factors = phrase_density_factors(spans, melody);
    const std::vector<CounterEvent> events = complementary_rhythm(melody, spans, factors);
    if (events.empty()) return {};

    // Chords and motif anchors are both looked up at the event onsets, so their indices follow the
    // events.
    std::vector<double> onsets;
    onsets.reserve(events.size());
    for (const CounterEvent& e : events) onsets.push_back(e.start);
    const std::vector<std::vector<double>> event_chords = build_chord_metadata(request.chords, onsets, request.tonic);
    const std::vector<PhraseAnchor> anchors = phrase_motif_anchors(melody, spans, onsets, request.side, request.scale);

    CounterLineContext context;
    context.events = events;
    context.melody = melody;
    context.event_chords = event_chords;
    context.scale = request.scale;
    context.side = request.side;
    context.low = request.low;
    context.high = request.high;
    context.beats_per_bar = request.beats_per_bar;
    context.phrase_target = [&spans, &targets](double t) { return phrase_target_distance(spans, targets, t); };
    context.phrase_anchor = [&anchors](std::size_t i) { return phrase_anchor_at(anchors, i); };
    std::vector<double> line = compose_counter_line(context);

    // A side other than Above, None included, gets Above as its opposite.
    const Side opposite = request.side == Side::Above ? Side::Below : Side::Above;
    HybridPlacementRequest placement;
    placement.events = events;
    placement.line = line;
    placement.melody = melody;
    placement.scale = request.scale;
    placement.low = request.low;
    placement.high = request.high;
    placement.beats_per_bar = request.beats_per_bar;
    placement.side = request.side;
    placement.opposite = opposite;
    std::vector<Side> placements;
    placements.reserve(events.size());
    bool crossed = false;
    // Each decision sees the same first-pass line, so an earlier event's new side does not alter
    // the line that later events are judged on.
    for (std::size_t i = 0; i < events.size(); ++i) {
        placements.push_back(hybrid_placement_side(i, placement));
        if (placements.back() != request.side) crossed = true;
    }
    CounterPlacements used;
    // The sides are handed on only if at least one differs from the request. The span views the
    // local vector, which must stay unchanged until the finishing steps are done.
    if (crossed) {
        used = std::span<const Side>(placements);
        context.placements = used;
        // The whole line is searched again, because candidates and interval classes depend on the
        // side: an event moved above would otherwise keep a pitch chosen below the melody.
        line = compose_counter_line(context);
    }

    DyadReconciliationInput reconcile;
    reconcile.events = events;
    reconcile.pitches = line;
    reconcile.melody = melody;
    reconcile.event_chords = event_chords;
    reconcile.scale = request.scale;
    reconcile.side = request.side;
    reconcile.low = request.low;
    reconcile.high = request.high;
    reconcile.beats_per_bar = request.beats_per_bar;
    reconcile.event_sides = used;
    const std::vector<double> pitches = reconcile_dyads(reconcile);

    const std::vector<Note> notes = counter_notes_from_events(events, pitches);
    // Trimming comes before filling, as it can open gaps that the filler then closes, and as
    // fillers shift the note indices away from the event sides. The ending comes last, so it works
    // on the notes as they will sound.
    const std::vector<Note> trimmed = trim_counter_clashes(notes, used, request.side, melody, request.beats_per_bar);
    // The composer keeps the line off the melody's class, so over a final tonic it often lands a
    // third under it, heard as another chord than the tonic the plan ends on.
    return end_counter_line_on_tonic(
        fill_counter_gaps(trimmed, melody, request.scale, request.side, request.low, request.high, used), melody,
        request.tonic, request.scale, request.low, request.high, request.side);
}

std::vector<Note> compose_counter_melody(const std::vector<Voice>&, std::size_t, const AdapterContext& context) {
    CounterMelodyRequest request;
    // Without a melody in the context the request's list stays empty and the composer returns no
    // notes.
    if (context.melody) request.melody = *context.melody;
    if (context.run_input) request.chords = collect_named_records(context.run_input->chord_slots);
    if (context.scale) request.scale = *context.scale;
    request.side = Side::Below;
    request.tonic = context.tonic.value_or(0.0);
    const auto& params = context.params_as<ComposeCounterMelodyParams>();
    request.low = params.low;
    request.high = params.high.value_or(context.upper.value_or(84.0));
    request.beats_per_bar = params.beats_per_bar;
    return compose_counter_melody(request);
}

std::vector<Note> counter_notes_from_events(std::span<const CounterEvent> events, std::span<const double> pitches) {
    // Checked before the loop, which indexes the pitches without a check of its own; surplus
    // pitches are ignored.
    if (pitches.size() < events.size()) invariant_failed("counter notes: every counter event needs a pitch");
    std::vector<Note> out;
    out.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        out.push_back(Note{pitches[i], events[i].start, events[i].duration, 0.8, std::nullopt});
    return out;
}

std::vector<Note> trim_counter_clashes(std::span<const Note> notes, CounterPlacements placements, Side side,
                                       std::span<const Note> melody, double beats_per_bar) {
    std::vector<Note> out;
    out.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        const Side note_side = side_of_note(placements, side, i);
        double clash = std::numeric_limits<double>::infinity();
        const double end = note.start + note.duration;
        for (const Note& m : melody) {
            // A melody note that starts with the counter note or before it is passed over, since
            // cutting at its onset would leave nothing of the counter note.
            if (!melody_note_overlaps(m, note.start, end) || !(m.start > note.start)) continue;
            const double k = finishing_interval_class(note.pitch, m.pitch, note_side);
            const bool harsh = k == 0.0 || k == 1.0 || k == 6.0 || k == 11.0;
            const bool soft = k == 2.0 || k == 5.0 || k == 10.0;
            const bool weighs =
                melody_overlap_length(m, note.start, end) >= 0.75 || is_strong_beat_position(m.start, beats_per_bar);
            // Taking the minimum finds the earliest clash whatever the order of the melody list.
            if (harsh || (soft && weighs)) clash = js_min(clash, m.start);
        }
        Note copy = note;
        // A note from beat 2 to 4 with a clash at 3 shrinks to one beat. With a clash at 2.25 only
        // 0.25 would remain, so it stays whole, and a later clash is not tried instead. Infinity
        // marks a note without a clash.
        if (std::isfinite(clash) && clash - note.start >= 0.5) copy.duration = clash - note.start;
        out.push_back(copy);
    }
    return out;
}

std::vector<Note> fill_counter_gaps(std::span<const Note> notes, std::span<const Note> melody,
                                    std::span<const double> scale, Side side, double low, double high,
                                    CounterPlacements placements) {
    std::vector<Note> out;
    out.reserve(notes.size());
    const double floor = js_max(low, 40.0);
    const double ceiling = js_min(high, 105.0);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        out.push_back(note);
        if (i + 1 >= notes.size()) continue;
        const Note& next = notes[i + 1];
        const double gap_start = note.start + note.duration;
        const double gap = next.start - gap_start;
        // The small excess over 0.5 keeps rounding from turning a gap of exactly half a beat into
        // one to fill.
        if (!(gap > 0.500001) || ceiling < floor) continue;
        // When the melody rests through the gap this list is empty; the side and consonance tests
        // then pass, and only scale, range and neighbours limit the filler.
        const std::vector<double> gap_pitches = sounding_melody_pitches(melody, gap_start, next.start);
        // The filler takes the side of the note before the gap, even when the next note lies on
        // the other side.
        const Side note_side = side_of_note(placements, side, i);
        const bool above = note_side == Side::Above;
        std::optional<double> best;
        double best_cost = 0.0;
        scan_pitches(floor, ceiling, [&](double q) {
            if (!pitch_class_in_list(q, scale)) return;
            for (double p : gap_pitches) {
                if (above ? !(q > p) : !(q < p)) return;
                if (!is_consonant_class(finishing_interval_class(q, p, note_side))) return;
            }
            // Neighbours more than 18 semitones apart leave no pitch within 9 of both, so that gap
            // stays open.
            if (std::fabs(q - note.pitch) > 9.0 || std::fabs(next.pitch - q) > 9.0) return;
            const double cost = std::fabs(q - note.pitch) + std::fabs(next.pitch - q);
            // Tones between the neighbours cost the same: between 60 and 67 each costs 7. The
            // strict comparison keeps the first one scanned.
            if (!best || cost < best_cost) {
                best = q;
                best_cost = cost;
            }
        });
        // The filler spans the whole gap, up to the next note's start.
        if (best) out.push_back(Note{*best, gap_start, gap, note.velocity, std::nullopt});
    }
    return out;
}

std::vector<Note> end_counter_line_on_tonic(std::vector<Note> notes, std::span<const Note> melody, double tonic,
                                            std::span<const double> scale, double low, double high, Side side) {
    if (!melody_ends_on_tonic(melody, tonic)) return notes;
    const Note& last = *last_melody_note(melody);
    const double m = last.pitch;
    const double toward = side == Side::Above ? 1.0 : -1.0;
    const std::optional<std::size_t> sounding = line_note_at_ending(notes, last.start);
    // The sign turns both sides into one test: for a line below, 57 under 60 gives (-3) * (-1) = 3
    // and goes on. A note in unison with the melody or across it is left as it is.
    if (!sounding || !((notes[*sounding].pitch - m) * toward > 0.0)) return notes;
    const double current = notes[*sounding].pitch;
    const TonicTriad triad = tonic_triad(tonic, scale);
    if (triad.holds(current)) return notes;

    // The pair the line and the melody sound just before the ending, so the new note does not move
    // into the octave or the fifth in parallel with the melody.
    std::optional<double> line_before, melody_before;
    // A note held into the ending also passes this test, so it can serve as its own predecessor;
    // its first part keeps sounding before the split.
    for (const Note& n : notes) {
        if (n.start < last.start - 1e-6 && n.start + n.duration >= last.start - 1e-6) line_before = n.pitch;
    }
    // Picks the latest start before the final onset regardless of list order; of notes starting
    // together, the later in the list wins.
    double latest = -std::numeric_limits<double>::infinity();
    for (const Note& n : melody) {
        if (n.start < last.start - 1e-6 && n.start >= latest) {
            latest = n.start;
            melody_before = n.pitch;
        }
    }
    // With no earlier note in either voice there is no motion to compare, and no pitch is refused
    // as parallel.
    auto parallel = [&](double q) {
        return line_before && melody_before && is_parallel_perfect(*line_before, *melody_before, q, m);
    };

    // The third is the line's home: an imperfect consonance with the melody, as everywhere else in
    // the line; the octave (otherwise kept off) and the fifth only when no third fits the range.
    std::optional<double> chosen;
    for (double wanted : {triad.third, triad.root, triad.fifth}) {
        double best_distance = 0.0;
        for (double k = 1.0; k <= 48.0; k += 1.0) {  // away from the melody, so the farther of two equally near wins
            const double q = m + toward * k;
            // Under a melody pitch of 60 on tonic class 0 with a major third, the third is found
            // at 52 and 40. From a current pitch of 57, 52 wins by 5 against 17; from 46 both are
            // 6 away and 40 wins.
            if (q < low || q > high || pitch_class(q) != wanted || parallel(q)) continue;
            const double distance = std::fabs(q - current);
            if (!chosen || distance <= best_distance) {
                chosen = q;
                best_distance = distance;
            }
        }
        // The next triad tone is tried only if this one had no pitch that was in range and free of
        // parallels.
        if (chosen) break;
    }
    if (!chosen) return notes;

    sound_from(notes, *sounding, last.start, *chosen);
    return notes;
}

}  // namespace cantor::engine

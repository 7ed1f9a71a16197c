/*
 * Checks a proposed counter line against the melody event by event and replaces the pitches that
 * fail. For each event the main pass gathers the melody notes around it, tests the proposed pitch,
 * and on failure searches for a replacement through progressively looser candidate sets. If the
 * leap from the previous result is still too wide, it may alter the result before it and then
 * choose again from a window around the previous pitch. Each decision builds on the results
 * already written, so events must be handled in time order.
 */
#include "engine/counterpoint/counterpoint_dyad_reconciliation.hpp"

#include <cmath>
#include <cstddef>

#include "engine/counterpoint/counterpoint_melody_queries.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/pitch_scan.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kLeapLimit = 7.0;
// Applies when an event lies on another side of the melody than the one before it, since crossing
// over needs more room than a step within one side.
constexpr double kSideChangeLeapLimit = 9.0;

bool is_consonant_class(double k) { return k == 3.0 || k == 4.0 || k == 7.0 || k == 8.0 || k == 9.0; }
// Classes 2, 5 and 10 are in neither this set nor the consonant one: they may sound against a weak
// melody note but not against a strong one.
bool is_harsh_class(double k) { return k == 1.0 || k == 6.0 || k == 11.0; }

// A replacement sits strictly above the melody only for the side above; both goes below.
bool on_replacement_side(double q, double melody_pitch, Side side) {
    return side == Side::Above ? q > melody_pitch : q < melody_pitch;
}

bool unison_with_any(double q, std::span<const double> pitches) {
    for (double s : pitches) {
        // Comparing classes makes octaves count as unisons: 48 against 60 is rejected just like 60
        // against 60.
        if (pitch_class(q - s) == 0.0) return true;
    }
    return false;
}

bool harsh_against_any(double q, std::span<const double> pitches, Side side) {
    for (double o : pitches) {
        if (is_harsh_class(side_interval_class(q, o, side))) return true;
    }
    return false;
}

bool consonant_with_all(double q, std::span<const double> pitches, Side side) {
    for (double g : pitches) {
        if (!is_consonant_class(side_interval_class(q, g, side))) return false;
    }
    return true;
}

// Everything the pass reads of one event.
struct EventView {
    double start = 0.0;
    double melody = 60.0;
    Side side = Side::None;
    std::vector<double> sounding;
    std::vector<double> overlapping;
    std::vector<double> strong;
};

Side side_of_event(const DyadReconciliationInput& input, std::size_t i) {
    if (input.event_sides && i < input.event_sides->size()) return (*input.event_sides)[i];
    return input.side;
}

EventView view_event(const DyadReconciliationInput& input, std::size_t i) {
    const CounterEvent& event = input.events[i];
    const double t = event.start;
    const double e = t + event.duration;
    EventView v;
    v.start = t;
    v.melody = melody_pitch_in_force(input.melody, t);
    v.side = side_of_event(input, i);
    for (const Note& n : input.melody) {
        if (melody_note_overlaps(n, t, e)) v.overlapping.push_back(n.pitch);
    }
    // This list is never empty, while overlapping can be. During a melody rest the unison test
    // therefore still has the pitch in force to compare with, and the harshness test passes with
    // nothing to check.
    v.sounding = v.overlapping.empty() ? std::vector<double>{v.melody} : v.overlapping;
    v.strong = strong_melody_pitches(input.melody, t, e, input.beats_per_bar);
    return v;
}

// Scans [lo, hi] and keeps the admissible pitch nearest `goal`; a later pitch wins only when
// strictly nearer, so the lowest wins a tie.
template <typename Admit>
std::optional<double> nearest_admissible(double lo, double hi, double goal, Admit&& admit) {
    std::optional<double> best;
    scan_pitches(lo, hi, [&](double q) {
        if (!admit(q)) return;
        if (!best || std::fabs(q - goal) < std::fabs(*best - goal)) best = q;
    });
    return best;
}

std::vector<double> scan_candidates(const DyadReplacementContext& context, double melody_pitch,
                                    std::optional<double> previous, std::span<const double> classes, bool strict,
                                    bool fallback) {
    std::vector<double> out;
    scan_pitches(context.low, context.high, [&](double q) {
        if (!pitch_class_in_list(q, classes)) return;
        if (!on_replacement_side(q, melody_pitch, context.side)) return;
        if (!is_consonant_class(side_interval_class(q, melody_pitch, context.side))) return;
        if (unison_with_any(q, context.sounding)) return;
        for (double o : context.overlapping) {
            const double k = side_interval_class(q, o, context.side);
            if (k == 0.0 || is_harsh_class(k)) return;
        }
        // The last-resort search stops here: it gives up the strong-beat and leap tests but has
        // already enforced pitch class, side, consonance with the melody pitch and the overlap
        // tests.
        if (fallback) {
            out.push_back(q);
            return;
        }
        if (strict && !consonant_with_all(q, context.strong, context.side)) return;
        // The limit is 7 here even after a change of side; the wider limit of 9 is applied only by
        // the main pass.
        if (previous && std::fabs(q - *previous) > kLeapLimit) return;
        out.push_back(q);
    });
    return out;
}

}  // namespace

std::vector<double> sounding_melody_pitches(std::span<const Note> melody, double start, double end) {
    std::vector<double> out;
    for (const Note& n : melody) {
        if (melody_note_overlaps(n, start, end)) out.push_back(n.pitch);
    }
    if (out.empty()) out.push_back(melody_pitch_in_force(melody, start));
    return out;
}

bool pitch_class_in_list(double pitch, std::span<const double> list) {
    // Octaves are ignored on both sides, so a list holding 60 matches 72 and the scale or chord
    // may be given in one octave.
    const double pc = pitch_class(pitch);
    for (double x : list) {
        if (pitch_class(x) == pc) return true;
    }
    return false;
}

std::vector<double> collect_dyad_candidates(const DyadReplacementContext& context, double melody_pitch,
                                            std::optional<double> previous, std::span<const double> classes,
                                            bool strict) {
    return scan_candidates(context, melody_pitch, previous, classes, strict, false);
}

bool dyad_candidate_before(double a, double b, double target, double melody_pitch, std::optional<double> previous,
                           const DyadReplacementContext& context) {
    // Without both earlier pitches there is no motion to compare, so only distance and height
    // decide.
    if (previous && context.previous_melody) {
        const double melody_motion = melody_pitch - *context.previous_melody;
        auto hidden = [&](double x) {
            const double motion = x - *previous;
            if (motion == 0.0 || melody_motion == 0.0) return false;
            if ((motion > 0.0) != (melody_motion > 0.0)) return false;
            const double k = side_interval_class(x, melody_pitch, context.side);
            return k == 0.0 || k == 7.0;
        };
        const bool ha = hidden(a);
        const bool hb = hidden(b);
        if (ha != hb) return !ha;
    }
    const double da = std::fabs(a - target);
    const double db = std::fabs(b - target);
    if (da != db) return da < db;
    // With a target of 60, candidates 59 and 61 tie on distance and 59 wins, which makes the order
    // independent of the scan.
    return a < b;
}

double find_dyad_replacement(double target, double melody_pitch, std::optional<double> previous,
                             const DyadReplacementContext& context) {
    // The order of the searches sets the priorities: consonance with the strong melody notes
    // outranks chord membership, so a strict scale tone beats a chord tone that clashes with a
    // strong note. The leap limit is given up last.
    std::vector<double> candidates = collect_dyad_candidates(context, melody_pitch, previous, context.chord, true);
    if (candidates.empty()) candidates = collect_dyad_candidates(context, melody_pitch, previous, context.scale, true);
    if (candidates.empty()) candidates = collect_dyad_candidates(context, melody_pitch, previous, context.chord, false);
    if (candidates.empty()) candidates = collect_dyad_candidates(context, melody_pitch, previous, context.scale, false);
    if (candidates.empty())
        candidates = scan_candidates(context, melody_pitch, std::nullopt, context.scale, false, true);
    // The caller gets the rejected pitch back when all searches fail, so a result equal to the
    // target does not prove that it is admissible.
    if (candidates.empty()) return target;
    stable_sort_by(candidates, [&](double a, double b) {
        return dyad_candidate_before(a, b, target, melody_pitch, previous, context);
    });
    return candidates.front();
}

std::vector<double> reconcile_dyads(const DyadReconciliationInput& input) {
    const std::size_t n = input.events.size();
    // Extra pitches are allowed, and one just past the last event still serves as the following
    // neighbour in the passing-note test.
    if (input.pitches.size() < n) invariant_failed("dyad reconciliation: every counter event needs a pitch");
    static const std::vector<double> kNoChord;
    std::vector<double> out;
    out.reserve(n);
    std::optional<EventView> previous_event;
    for (std::size_t i = 0; i < n; ++i) {
        EventView ev = view_event(input, i);
        const double m = ev.melody;
        const double p = input.pitches[i];
        const Side side = ev.side;
        // The i > 0 test must come first, because previous_event is empty for the first event.
        // Every later path through the loop body fills it before moving on.
        const double leap_limit = (i > 0 && side != previous_event->side) ? kSideChangeLeapLimit : kLeapLimit;
        const double k = side_interval_class(p, m, side);

        bool keep = pitch_class_in_list(p, input.scale) && !unison_with_any(p, ev.sounding) &&
                    consonant_with_all(p, ev.strong, side) && !harsh_against_any(p, ev.overlapping, side);
        if (keep && !is_consonant_class(k)) {
            // A weak-beat dissonance passes when the proposed line steps into and out of it.
            const bool passing = !is_strong_beat_position(ev.start, input.beats_per_bar) && i > 0 &&
                                 std::fabs(p - input.pitches[i - 1]) <= 2.0 && i + 1 < input.pitches.size() &&
                                 std::fabs(input.pitches[i + 1] - p) <= 2.0;
            keep = passing;
        }
        // The leap is measured from the reconciled pitch, not the proposed one, so replacing one
        // event can make the next proposal fail.
        if (keep && i > 0 && std::fabs(p - out[i - 1]) > leap_limit) keep = false;
        if (keep && i > 0 && (k == 0.0 || k == 7.0)) {
            const double line_motion = p - out[i - 1];
            const double melody_motion = m - previous_event->melody;
            // Both lines moving the same way into a fifth disqualify the pitch; if either one
            // stands still, it stays.
            if (line_motion != 0.0 && melody_motion != 0.0 && (line_motion > 0.0) == (melody_motion > 0.0))
                keep = false;
        }
        if (keep) {
            out.push_back(p);
            previous_event = std::move(ev);
            continue;
        }

        DyadReplacementContext context;
        if (i > 0) context.previous_melody = previous_event->melody;
        // A missing chord leaves the chord searches without candidates, so the scale searches
        // decide. The static empty list keeps the span valid after this statement.
        context.chord = i < input.event_chords.size() ? std::span<const double>(input.event_chords[i])
                                                      : std::span<const double>(kNoChord);
        context.scale = input.scale;
        context.side = side;
        context.sounding = ev.sounding;
        context.strong = ev.strong;
        context.overlapping = ev.overlapping;
        context.low = input.low;
        context.high = input.high;

        if (i == 0) {
            out.push_back(find_dyad_replacement(p, m, std::nullopt, context));
            previous_event = std::move(ev);
            continue;
        }
        const double prev = out[i - 1];
        double r = find_dyad_replacement(p, m, prev, context);
        if (std::fabs(r - prev) > leap_limit) {
            // Aiming at the previous pitch with no previous passed in switches off the leap filter
            // and the hidden-motion rule, so the search looks for a tone close to the line. The
            // result is taken only if it shortens the leap.
            const double r1 = find_dyad_replacement(prev, m, std::nullopt, context);
            if (std::fabs(r1 - prev) < std::fabs(r - prev)) r = r1;
            if (!context.strong.empty() && std::fabs(r - prev) > leap_limit) {
                DyadReplacementContext loose = context;
                // With no strong pitches the strict searches accept any tone that passes the other
                // tests, which can bring a nearer chord tone within reach.
                loose.strong = {};
                const double r2 = find_dyad_replacement(prev, m, std::nullopt, loose);
                if (std::fabs(r2 - prev) < std::fabs(r - prev)) r = r2;
            }
        }
        if (std::fabs(r - prev) > leap_limit) {
            // Re-choose earlier pitches so that each stays within 7 of its neighbours.
            double successor = r;
            // The new pitch must lie within 7 of both its neighbours. With 60 before and 72 after,
            // only 65 to 67 qualify. Because it then fits the pitch before it, the next turn
            // stops, so one walk changes at most one earlier result.
            for (std::size_t j = i; j-- > 0;) {
                if (std::fabs(successor - out[j]) <= kLeapLimit) break;
                // Only the last event's view is kept, so the view for j is built again from the
                // input.
                const EventView back = view_event(input, j);
                if (input.high < input.low) break;
                const std::optional<double> before = j > 0 ? std::optional<double>(out[j - 1]) : std::nullopt;
                const std::optional<double> chosen = nearest_admissible(input.low, input.high, out[j], [&](double q) {
                    return pitch_class_in_list(q, input.scale) && on_replacement_side(q, back.melody, back.side) &&
                           is_consonant_class(side_interval_class(q, back.melody, back.side)) &&
                           !unison_with_any(q, back.sounding) && !harsh_against_any(q, back.overlapping, back.side) &&
                           (!before || std::fabs(q - *before) <= kLeapLimit) && std::fabs(successor - q) <= kLeapLimit;
                });
                if (!chosen) break;
                out[j] = *chosen;
                successor = *chosen;
            }

            // Then take the event's own pitch from the window around the previous pitch as it was.
            auto admissible = [&](double q) {
                return pitch_class_in_list(q, input.scale) && on_replacement_side(q, m, side) &&
                       !unison_with_any(q, ev.sounding) && !harsh_against_any(q, ev.overlapping, side);
            };
            auto consonant = [&](double q) {
                return admissible(q) && is_consonant_class(side_interval_class(q, m, side));
            };
            // The window is cut to the allowed range: a previous pitch of 60, a limit of 7 and a
            // low bound of 64 leave 64 to 67.
            const double lo = js_max(prev - leap_limit, input.low);
            const double hi = js_min(prev + leap_limit, input.high);
            const std::optional<double> nearest_any = nearest_admissible(lo, hi, r, admissible);
            const std::optional<double> nearest_consonant = nearest_admissible(lo, hi, r, consonant);
            if (nearest_consonant) {
                r = *nearest_consonant;
            } else if (std::fabs(m - previous_event->melody) > kLeapLimit) {
                const std::optional<double> wide =
                    nearest_admissible(js_max(prev - kSideChangeLeapLimit, input.low),
                                       js_min(prev + kSideChangeLeapLimit, input.high), r, consonant);
                if (wide) {
                    r = *wide;
                } else if (nearest_any) {
                    r = *nearest_any;
                }
            } else if (nearest_any) {
                r = *nearest_any;
            }
        }
        out.push_back(r);
        previous_event = std::move(ev);
    }
    return out;
}

}  // namespace cantor::engine

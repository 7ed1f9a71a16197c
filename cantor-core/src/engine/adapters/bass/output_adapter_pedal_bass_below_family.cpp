/*
 * Rewrites a single bass line under the melody as a drone on the tonic and its fifth. The entry
 * point builds one PedalScene with the two pitch classes, the floor, the centre and a chord per
 * melody note, then runs a chain of rewrites over the same note vector: octave shift, re-pitching,
 * re-timing, merging, smoothing and a last move to the tonic. Re-pitching and re-timing choose
 * pitches by a cheapest path. Re-timing, merging and smoothing work on a copy and keep it only
 * when the line statistics get no worse. The chain may run a second time with more room at the
 * bottom.
 */
#include "engine/adapters/bass/output_adapter_pedal_bass_below_family.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/bass/output_adapter_pedal_bass_sonority.hpp"
#include "engine/adapters/bass/power_layered_path.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"
#include "engine/theory/tonic_ending.hpp"
#include "engine/voice_leading/melody_bound.hpp"

namespace cantor::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Slack for comparing costs and times, so that rounding alone never counts as an improvement or a
// gap.
constexpr double kNearTie = 0.000001;
constexpr double kPedalCeiling = 55.0;

// Empty classes mean that no chord is known; the cost functions then skip their chord-tone terms.
struct PedalChord {
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> classes;
};

bool has(const std::vector<double>& list, double v) { return contains_value(list, v); }

// The chord at t from the slot labels: the last known numeral starting by t (0.01 of slack).
PedalChord pedal_chord_at(const std::vector<SlotLabel>& labels, double t, double tonic) {
    const SlotLabel* slot = slot_at(labels, t, ChordAtTime::LatestStarted, [](const SlotLabel& s) { return s.position; },
                                    has_known_numeral<SlotLabel>);
    if (!slot) return {};
    // The has_known_numeral filter has to stay in the lookup above, because the offset and the
    // quality are dereferenced without a test. A major numeral with its root on 7 gives fifth 2
    // and third 11.
    const double r = pitch_class(*roman_numeral_root_offset(slot->label) + tonic);
    const std::string_view quality = *roman_numeral_triad_quality(slot->label);
    const double fifth = pitch_class(r + (quality == "diminished" ? 6.0 : 7.0));
    const double third = pitch_class(r + (quality == "major" ? 4.0 : 3.0));
    return {r, fifth, {r, fifth, third}};
}

// Built by brace initialisation in field order, so a new field among the first six shifts the
// values. The melody is held by reference and must outlive the scene. The vector melody_chords
// runs parallel to it and must be filled before hold, stats or the re-timing are used.
struct PedalScene {
    double p = 0.0;
    double f = 7.0;
    double floor = 28.0;
    double centre = 36.0;
    const std::vector<Note>& melody;
    std::vector<PedalChord> melody_chords;

    bool pedal_class(double x) const {
        const double c = pitch_class(x);
        return c == p || c == f;
    }

    // Whether the drone may meet the melody, or go under the floor, where the melody leaves it no tonic
    // or fifth between the floor and it.
    bool room_under_floor = false;

    bool no_drone_over_floor(double m) const {
        // The limit is exclusive, so a drone at the melody's own pitch does not count. With floor
        // 28 and classes 0 and 7, melody 31 has nothing under it, while melody 33 still has 31.
        return pedal_octave_copies(floor, kPedalCeiling, p, m).empty() &&
               pedal_octave_copies(floor, kPedalCeiling, f, m).empty();
    }

    // With room, a melody note on the tonic or fifth with nothing of them under it over the floor: the
    // drone holds that note with it.
    bool meets_in_unison(double m) const {
        return room_under_floor && pedal_class(m) && m >= floor && m <= kPedalCeiling && no_drone_over_floor(m);
    }

    // The lowest pitch of the drone under melody pitch m: the floor; with room and no unison to hold, as
    // far under it as a voice under a low melody may go.
    double floor_under(double m) const {
        // The floor gives way only for a melody note that has no drone above it and cannot be met
        // in unison; under other notes it stays where it was, even with room.
        if (!room_under_floor || meets_in_unison(m) || !no_drone_over_floor(m)) return floor;
        return std::min(floor, floor_under_melody(m));
    }

    // Whether x may sound under (or, meeting it, with) melody pitch m.
    bool under_melody(double x, double m) const { return x < m || (x == m && meets_in_unison(m)); }

    // The drone's pitches of class x from the floor up to melody pitch m, lowest first.
    std::vector<double> drone_pitches(double x, double m) const {
        std::vector<double> out = pedal_octave_copies(floor_under(m), kPedalCeiling, x, m);
        // The unison has to be added by hand, since pedal_octave_copies stops short of its limit.
        if (meets_in_unison(m) && pitch_class(m) == pitch_class(x)) out.push_back(m);
        return out;
    }

    PedalLineStats stats(const std::vector<Note>& bass) const {
        PedalLineInput in;
        in.pedal_pitch_class = p;
        in.melody = melody;
        in.bass = bass;
        for (const PedalChord& c : melody_chords) in.chord_pitch_classes.push_back(c.classes);
        return output_adapter_pedal_bass_sonority(in);
    }

    // The cost of holding x over s..e against every melody note sounding then.
    double hold(double x, double s, double e) const {
        // Infinity marks a forbidden pitch, here one off the tonic and fifth, and further down one
        // not under some melody note that sounds during the span.
        if (!pedal_class(x)) return kInf;
        double cost = 0.0;
        for (std::size_t k = 0; k < melody.size(); ++k) {
            const Note& mn = melody[k];
            // Half-open overlap: a melody note that ends exactly at s or starts exactly at e is
            // not counted.
            if (!(mn.start < e && mn.start + mn.duration > s)) continue;
            const double m = mn.pitch;
            if (!under_melody(x, m)) return kInf;
            const double d = std::fabs(m - x);
            const double i = std::fmod(d, 12.0);
            // Close intervals are judged first. Under a low melody the check reaches up to 14, so
            // x = 36 against m = 49 is 13 apart and costs 4600, whereas the same distance under a
            // melody above 53 costs nothing here.
            if (d <= 8.0) {
                if (i == 11.0 || i == 1.0 || i == 6.0) cost += 4200.0;
                else if (i == 2.0 || i == 10.0) cost += 640.0;
            } else if (m <= 53.0 && d <= 14.0) {
                if (i == 1.0) cost += 4600.0;
                else if (i == 11.0 || i == 10.0 || i == 2.0) cost += 1200.0;
            }
            const std::vector<double>& chord = melody_chords[k].classes;
            // A pitch outside the chord weighs 1800 close under a low melody but only 80
            // elsewhere, so a drone may hold through foreign chords when it has distance.
            if (!chord.empty() && !has(chord, pitch_class(x))) cost += m <= 53.0 && d <= 15.0 ? 1800.0 : 80.0;
        }
        // A light pull to the centre: half a point per semitone, enough to decide between octaves
        // that are otherwise equal.
        return cost + std::fabs(x - centre) * 0.5;
    }
};

// The gate for replacing a line: none of these three measures may rise, whatever else improves.
// Callers add their own test for a real gain.
bool no_worse(const PedalLineStats& fresh, const PedalLineStats& old) {
    return fresh.harsh_clashes <= old.harsh_clashes && fresh.unsupported_seconds <= old.unsupported_seconds &&
           fresh.off_pedal_hits <= old.off_pedal_hits;
}

bool denser_less(const PedalLineStats& fresh, const PedalLineStats& old) {
    return fresh.notes_per_melody_note + kNearTie < old.notes_per_melody_note;
}

// A best path over per-record candidate lists; nothing when no end is finite.
template <typename NodeCost, typename Transition>
std::optional<std::vector<double>> pedal_path(const std::vector<std::vector<double>>& lists, NodeCost node,
                                              Transition transition) {
    std::vector<std::size_t> sizes;
    for (const auto& list : lists) sizes.push_back(list.size());
    // Layer r is one record and k an index into its list. The transition for layer r reads lists[r
    // - 1], so it describes the step into record r from the one before.
    const auto found = layered_best_path(
        sizes, [&](std::size_t r, std::size_t k) { return node(r, lists[r][k]); },
        [&](std::size_t r, std::size_t j, std::size_t k) { return transition(r, lists[r - 1][j], lists[r][k]); },
        kNearTie, kNearTie);
    if (!found) return std::nullopt;
    std::vector<double> path;
    for (std::size_t r = 0; r < lists.size(); ++r) path.push_back(lists[r][found->choice[r]]);
    return path;
}

// One step of a path search: a bass note in the first passes, a melody note in the re-timing.
// There bass_pitch is the pitch already sounding at that onset.
struct BassRecord {
    PedalChord chord;
    double melody_pitch = 0.0;
    double bass_pitch = 0.0;
};

// Node cost of the pedal re-pitching.
double repitch_cost(const PedalScene& scene, const BassRecord& r, double x) {
    const double m = r.melody_pitch;
    if (x < scene.floor_under(m) || !scene.under_melody(x, m) || x > kPedalCeiling || !scene.pedal_class(x))
        return kInf;
    // The distance term favours an octave under the melody. With m = 48, old bass 36 and a chord
    // on 0 that is also the tonic, x = 36 costs -42 - 18 = -60. The fifth x = 43 costs 1.75 + 49 -
    // 24 - 12 = 14.75.
    const double d = std::fabs(m - x);
    const double i = std::fmod(d, 12.0);
    double cost = std::fabs(x - r.bass_pitch) * 0.25 + std::fabs(d - 12.0) * 7.0;
    // Set once a clash has been charged, so the broader low-register charge below is not added on
    // top of it.
    bool applied = false;
    if (d <= 8.0) {
        if (i == 11.0 || i == 1.0 || i == 6.0) {
            cost += 2600.0;
            applied = true;
        } else if (i == 2.0 || i == 10.0) {
            cost += 460.0;
            applied = true;
        }
    } else if (m <= 53.0 && d <= 14.0 && i == 1.0) {
        cost += 3200.0;
        applied = true;
    }
    // For whole-number pitches this leaves distances 10, 11 and 14, which the branches above do
    // not charge.
    if (!applied && m <= 50.0 && d <= 14.0 && (i == 11.0 || i == 10.0 || i == 1.0 || i == 2.0)) cost += 900.0;
    if (d < 5.0) cost += 900.0;
    if (d > 28.0) cost += (d - 28.0) * 12.0;
    const double pcx = pitch_class(x);
    if (!r.chord.classes.empty() && !has(r.chord.classes, pcx)) cost += m <= 53.0 && d <= 15.0 ? 1800.0 : 220.0;
    // Chord root and fifth weigh more than the pedal tonic and fifth here; the re-timing turns
    // that order round.
    if (r.chord.root && *r.chord.root == pcx) cost -= 42.0;
    else if (r.chord.fifth && *r.chord.fifth == pcx) cost -= 24.0;
    if (pcx == scene.p) cost -= 18.0;
    else if (pcx == scene.f) cost -= 12.0;
    if (x > 43.0) cost += (x - 43.0) * 3.0;
    return cost;
}

// Node cost of the re-timing.
double retime_cost(const PedalScene& scene, const BassRecord& r, double x) {
    const double m = r.melody_pitch;
    if (x < scene.floor_under(m) || !scene.under_melody(x, m) || x > kPedalCeiling || !scene.pedal_class(x))
        return kInf;
    // Same shape as repitch_cost with its own weights: clashes cost more, the tonic earns 42
    // against 16 for a chord root, and keeping the sounding pitch earns 28. For m = 48 and x = 36
    // already sounding on a tonic chord, the sum is -16 - 42 - 28 = -86.
    const double d = std::fabs(m - x);
    const double i = std::fmod(d, 12.0);
    double cost = std::fabs(x - r.bass_pitch) * 0.2 + std::fabs(d - 12.0) * 6.0;
    bool applied = false;
    if (d <= 8.0) {
        if (i == 11.0 || i == 1.0 || i == 6.0) {
            cost += 3600.0;
            applied = true;
        } else if (i == 2.0 || i == 10.0) {
            cost += 620.0;
            applied = true;
        }
    } else if (m <= 53.0 && d <= 14.0 && i == 1.0) {
        cost += 4200.0;
        applied = true;
    }
    if (!applied && m <= 53.0 && d <= 14.0 && (i == 11.0 || i == 10.0 || i == 1.0 || i == 2.0)) cost += 1200.0;
    if (d < 5.0) cost += 1200.0;
    if (d > 28.0) cost += (d - 28.0) * 16.0;
    const double pcx = pitch_class(x);
    if (!r.chord.classes.empty() && !has(r.chord.classes, pcx)) cost += m <= 53.0 && d <= 15.0 ? 2200.0 : 40.0;
    if (r.chord.root && *r.chord.root == pcx) cost -= 16.0;
    else if (r.chord.fifth && *r.chord.fifth == pcx) cost -= 8.0;
    if (pcx == scene.p) cost -= 42.0;
    else if (pcx == scene.f) cost -= 24.0;
    if (x == r.bass_pitch) cost -= 28.0;
    if (x > 43.0) cost += (x - 43.0) * 4.0;
    return cost;
}

// The bass pitch sounding at t: the note sounding then, else the last one started before it,
// else (before the first note) the first note.
double bass_pitch_at(const std::vector<Note>& bass, double t) {
    // Needs a non-empty line sorted by start. In a gap the earlier note counts: after a note from
    // 0 to 1, time 1.5 still gives its pitch if the next starts at 2.
    if (t < bass.front().start) return bass.front().pitch;
    const Note* last_started = &bass.front();
    for (const Note& b : bass) {
        if (b.start > t) break;
        if (t < b.start + b.duration) return b.pitch;
        last_started = &b;
    }
    return last_started->pitch;
}

// Moves the whole line down by one or two octaves, or leaves it. The records must match the bass
// notes one to one, as the pitches are written back by index.
void octave_shift(std::vector<Note>& bass, const std::vector<BassRecord>& records, const PedalScene& scene) {
    auto line_cost = [&](double s) {
        double total = 0.0;
        for (const BassRecord& r : records) {
            const double b = r.bass_pitch + s;
            const double m = r.melody_pitch;
            // One note under the floor or not below its melody note rules out the whole shift,
            // because all notes move together.
            if (b < scene.floor || b >= m) return kInf;
            const double d = std::fabs(m - b);
            const double i = std::fmod(d, 12.0);
            double cost = std::fabs(d - 12.0) * 7.0 + std::fabs(s) * 0.25;
            if (d <= 8.0) {
                if (i == 11.0 || i == 1.0 || i == 6.0) cost += 2600.0;
                else if (i == 2.0 || i == 10.0) cost += 460.0;
            }
            if (d < 5.0) cost += 900.0;
            if (d > 28.0) cost += (d - 28.0) * 12.0;
            total += cost;
        }
        return total;
    };
    const double unshifted = line_cost(0.0);
    double best_shift = 0.0;
    double best = unshifted;
    for (double s : {-12.0, -24.0}) {
        const double c = line_cost(s);
        if (c + kNearTie < best) {
            best = c;
            best_shift = s;
        }
    }
    // A shift must gain at least 24 to be worth it. If the unshifted line is itself impossible,
    // its cost is infinite and any finite shift passes.
    if (best_shift != 0.0 && std::isfinite(best) && unshifted - best >= 24.0) {
        for (std::size_t i = 0; i < records.size(); ++i) bass[i].pitch = records[i].bass_pitch + best_shift;
    }
}

// Chooses a drone pitch for each existing note and leaves starts and durations alone.
void pedal_repitch(std::vector<Note>& bass, const std::vector<BassRecord>& records, const PedalScene& scene) {
    std::vector<std::vector<double>> lists;
    for (const BassRecord& r : records) {
        std::vector<double> list;
        for (double x : {scene.p, scene.f}) {
            for (double v : scene.drone_pitches(x, r.melody_pitch)) {
                if (!has(list, v)) list.push_back(v);
            }
        }
        // The present pitch stays a candidate when it is on the pedal. It may still lie outside
        // the allowed range, in which case repitch_cost rules it out.
        if (scene.pedal_class(r.bass_pitch) && !has(list, r.bass_pitch)) list.push_back(r.bass_pitch);
        std::sort(list.begin(), list.end());
        // A note without candidates breaks the path, so the whole line is left as it is.
        if (list.empty()) return;
        lists.push_back(std::move(list));
    }
    const auto path = pedal_path(
        lists, [&](std::size_t r, double x) { return repitch_cost(scene, records[r], x); },
        [](std::size_t, double u, double x) {
            // Staying put earns 140 and large steps grow dear in stages: 36 to 43 costs 9.8 + 64 =
            // 73.8, and 36 to 48 costs 16.8 + 104 + 520 = 640.8.
            if (x == u) return -140.0;
            const double e = std::fabs(x - u);
            double cost = e * 1.4;
            if (e > 5.0) cost += (e - 5.0) * 8.0 + 48.0;
            if (e >= 12.0) cost += (e - 11.0) * 40.0 + 480.0;
            return cost;
        });
    if (!path) return;
    for (std::size_t i = 0; i < records.size(); ++i) bass[i].pitch = (*path)[i];
}

// Builds a new line with one segment per melody note and joins equal neighbours, so the old rhythm
// is dropped. The bass must not be empty, since bass_pitch_at reads its first note.
void pedal_retime(std::vector<Note>& bass, const PedalScene& scene) {
    const std::vector<Note>& melody = scene.melody;
    std::vector<BassRecord> segments;
    std::vector<std::vector<double>> lists;
    for (std::size_t k = 0; k < melody.size(); ++k) {
        const double m = melody[k].pitch;
        BassRecord seg{scene.melody_chords[k], m, bass_pitch_at(bass, melody[k].start)};
        std::vector<double> list;
        for (double x : {scene.p, scene.f}) {
            for (double v : pedal_nearest_octave_copies(scene.floor_under(m), kPedalCeiling, scene.centre, x, m)) {
                if (!has(list, v)) list.push_back(v);
            }
        }
        if (scene.meets_in_unison(m) && !has(list, m)) list.push_back(m);
        // The sounding pitch is offered even when it is off the pedal; retime_cost then gives it
        // infinity, so it cannot be on a finite path.
        if (!has(list, seg.bass_pitch)) list.push_back(seg.bass_pitch);
        std::erase_if(list, [&](double v) { return !scene.under_melody(v, m); });
        std::vector<std::pair<double, double>> keyed;
        for (double v : list) keyed.emplace_back(retime_cost(scene, seg, v), v);
        // Cheapest first, the lower pitch on equal cost, which keeps the choice repeatable.
        stable_sort_by(keyed, [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return a.second < b.second;
        });
        if (keyed.size() > 8) keyed.resize(8);
        // One melody note without a candidate ends the re-timing with the bass untouched.
        if (keyed.empty()) return;
        list.clear();
        for (const auto& kv : keyed) list.push_back(kv.second);
        lists.push_back(std::move(list));
        segments.push_back(std::move(seg));
    }
    const auto path = pedal_path(
        lists, [&](std::size_t r, double x) { return retime_cost(scene, segments[r], x); },
        [&](std::size_t r, double u, double x) {
            // Holding earns 260, while a change pays for its size and for its moment. From 36 to
            // 43 at time 4.0 the sum is 28 + 260 - 220 + 404 = 472; at time 2.5 the weight is 900
            // and the sum 1592.
            if (x == u) return -260.0;
            const double e = std::fabs(x - u);
            double cost = e * 4.0 + 260.0 + pedal_metric_weight(melody[r].start);
            if (e >= 5.0) cost += (e - 4.0) * 28.0 + 320.0;
            if (e >= 12.0) cost += (e - 11.0) * 64.0 + 1100.0;
            return cost;
        });
    if (!path) return;
    std::vector<Note> line;
    for (std::size_t k = 0; k < melody.size(); ++k) {
        const double start = melody[k].start;
        const double own_end = melody[k].start + melody[k].duration;
        // Each segment reaches at least to the next onset, so the drone sounds through melody
        // rests. The last one ends with its melody note.
        const double end = k + 1 < melody.size() ? std::max(melody[k + 1].start, own_end) : own_end;
        const double pitch = (*path)[k];
        // Joins only a segment that begins where the previous one ends. If melody notes overlap,
        // the bass notes stay separate.
        if (!line.empty() && line.back().pitch == pitch &&
            std::fabs(start - (line.back().start + line.back().duration)) <= kNearTie) {
            line.back().duration = std::max(0.01, end - line.back().start);
            continue;
        }
        line.push_back(Note{pitch, start, std::max(0.01, end - start), melody[k].velocity.value_or(0.75), std::nullopt});
    }
    const PedalLineStats old = scene.stats(bass);
    const PedalLineStats fresh = scene.stats(line);
    // Not being worse is not enough: at least one of these measures must really improve, otherwise
    // the old line stays.
    if (no_worse(fresh, old) &&
        (fresh.pedal_hits > old.pedal_hits || fresh.off_pedal_hits < old.off_pedal_hits ||
         fresh.unsupported_seconds < old.unsupported_seconds || fresh.uncovered < old.uncovered ||
         fresh.pitch_changes < old.pitch_changes || fresh.distinct_pitches < old.distinct_pitches ||
         denser_less(fresh, old))) {
        bass = std::move(line);
    }
}

void pedal_merge(std::vector<Note>& bass, const PedalScene& scene) {
    const PedalLineStats old = scene.stats(bass);
    // Lines without repeated notes, or with at most 0.7 bass notes per melody note, are already
    // sparse enough.
    if (!(old.repeats > 0.0 && old.notes_per_melody_note > 0.7)) return;
    std::vector<Note> line = merge_repeated_notes(bass, 4.0);
    const PedalLineStats fresh = scene.stats(line);
    if (no_worse(fresh, old) && denser_less(fresh, old)) bass = std::move(line);
}

void pedal_smooth(std::vector<Note>& bass, const PedalScene& scene) {
    constexpr double kUnbounded = kInf;
    // All trials run on a copy; the bass changes only if the finished copy passes the statistics
    // test at the end.
    std::vector<Note> copy = bass;
    bool any_change = false;
    for (int pass = 0; pass < 3; ++pass) {
        bool changed = false;
        // Only inner notes are visited, because both neighbours are read. The left neighbour may
        // have changed earlier in the same pass.
        for (std::size_t j = 1; j + 1 < copy.size(); ++j) {
            Note& note = copy[j];
            if (!(note.duration <= 2.500001)) continue;
            const double c0 = note.pitch;
            const double s = note.start;
            const double e = note.start + note.duration;
            const double p = copy[j - 1].pitch;
            const double q = copy[j + 1].pitch;
            const double s2 = copy[j + 1].start;
            // The price of leaving the note alone: its hold cost, the weight of each pitch change
            // at its edges, and a charge for standing out. The extra 960 hits a note between two
            // equal neighbours.
            double keep = scene.hold(c0, s, e);
            if (c0 != p) keep += pedal_metric_weight(s);
            if (c0 != q) keep += pedal_metric_weight(s2);
            if (c0 != p) {
                keep += c0 != q ? 440.0 : 220.0;
                if (p == q) keep += 960.0;
            } else if (c0 != q) {
                keep += 220.0;
            }
            double best = c0;
            double best_cost = keep;
            for (double x : {p, q}) {
                if (x == c0) continue;
                double cost = 0.0;
                if (x != p) {
                    cost = scene.hold(x, s, e) + pedal_metric_weight(s) + (x != q ? pedal_metric_weight(s2) : -260.0);
                } else {
                    cost = scene.hold(x, s, e) - 260.0 + (x == q ? -260.0 : pedal_metric_weight(s2));
                    // Filling in between equal neighbours is strongly favoured. For 36, 43, 36
                    // with the middle note from 1 to 2, keeping costs its hold + 120 - 90 + 440 +
                    // 960 = hold + 1430. Moving costs the other hold - 2120 - 160. With holds
                    // otherwise equal, a single harsh clash of 4200 still prevents the move.
                    if (p == q) cost -= 1600.0;
                }
                if (note.duration <= 1.000001) cost -= 160.0;
                // If both costs are infinite the difference is NaN and the test fails, so the note
                // stays.
                if (best_cost - cost > kNearTie) {
                    best_cost = cost;
                    best = x;
                }
            }
            if (best != c0) {
                note.pitch = best;
                changed = true;
            }
        }
        if (!changed) break;
        any_change = true;
        // Merging between passes lengthens the neighbours, so the next pass judges the line as it
        // now sounds.
        copy = merge_repeated_notes(copy, kUnbounded);
    }
    // With no inner change the function ends here, before the last note is looked at.
    if (!any_change) return;
    if (copy.size() > 1) {
        const Note& last = copy.back();
        const double prev = copy[copy.size() - 2].pitch;
        // The loop never reaches the final note, so it is handled here: a short one may join the
        // pitch before it, with a bonus of 600.
        if (last.duration <= 1.000001 && last.pitch != prev) {
            const double end = last.start + last.duration;
            const double keep = scene.hold(last.pitch, last.start, end) + pedal_metric_weight(last.start);
            const double move = scene.hold(prev, last.start, end) - 600.0;
            if (move + kNearTie < keep) {
                copy.back().pitch = prev;
                copy = merge_repeated_notes(copy, kUnbounded);
            }
        }
    }
    const PedalLineStats old = scene.stats(bass);
    const PedalLineStats fresh = scene.stats(copy);
    if (no_worse(fresh, old) && (fresh.pitch_changes < old.pitch_changes ||
                                 fresh.distinct_pitches < old.distinct_pitches || denser_less(fresh, old))) {
        bass = std::move(copy);
    }
}

// The searches weigh the fifth like the tonic, so a pedal held on the dominant would end the tune
// with the tonic over its fifth, a 6/4 that never resolves: under a final tonic the pedal moves
// home to the tonic nearest it. A note held into the last melody note is split at that onset.
void pedal_come_home(std::vector<Note>& bass, const PedalScene& scene) {
    if (!melody_ends_on_tonic(scene.melody, scene.p)) return;
    const Note& last = *last_melody_note(scene.melody);
    const std::optional<std::size_t> sounding = line_note_at_ending(bass, last.start);
    if (!sounding || pitch_class(bass[*sounding].pitch) == scene.p) return;
    const double current = bass[*sounding].pitch;
    std::optional<double> home;
    for (double v : scene.drone_pitches(scene.p, last.pitch)) {
        // The strict comparison keeps the first, lower pitch on a tie. From 43 with class 0, 48 is
        // 5 away and wins over 36 at 7, provided the melody leaves room for it.
        if (!home || std::fabs(v - current) < std::fabs(*home - current)) home = v;
    }
    // With no tonic available under the last melody note, the ending stays as it is.
    if (!home) return;
    sound_from(bass, *sounding, last.start, *home);
}

// Steps 1 to 6 and the ending on the tonic, over the line as it stands.
void rewrite_pedal_line(std::vector<Note>& bass, const PedalScene& scene, const std::vector<SlotLabel>& labels,
                        double tonic) {
    const std::vector<Note>& melody = scene.melody;
    std::vector<BassRecord> records;
    double clashes = 0.0;
    double off_pedal = 0.0;
    // Records are taken once, from the incoming line. The first two passes read them by index,
    // while the later ones read the bass itself because re-timing may change the number of notes.
    for (std::size_t i = 0; i < bass.size(); ++i) {
        BassRecord r{pedal_chord_at(labels, bass[i].start, tonic), melody_note_for(melody, i, bass[i].start)->pitch,
                     bass[i].pitch};
        const double d = std::fabs(r.bass_pitch - r.melody_pitch);
        const double k = std::fmod(d, 12.0);
        if (d <= 8.0 && (k == 1.0 || k == 6.0 || k == 11.0)) clashes += 1.0;
        // A second or seventh, simple or compound, close under a low melody counts as off the
        // pedal when the chord does not contain the bass, even if the bass is on the tonic or
        // fifth.
        const bool unsupported_second = r.melody_pitch <= 53.0 && d <= 14.0 &&
                                        (k == 1.0 || k == 2.0 || k == 10.0 || k == 11.0) && !r.chord.classes.empty() &&
                                        !has(r.chord.classes, pitch_class(r.bass_pitch));
        if (!scene.pedal_class(r.bass_pitch) || unsupported_second) off_pedal += 1.0;
        records.push_back(std::move(r));
    }
    // The clash count opens the octave shift and the off-pedal count the re-pitching; the size
    // tests below protect passes that need a first note or neighbours.
    if (clashes > 0.0) octave_shift(bass, records, scene);
    if (off_pedal > 0.0 && !records.empty()) pedal_repitch(bass, records, scene);
    if (!bass.empty()) pedal_retime(bass, scene);
    if (bass.size() > 1) pedal_merge(bass, scene);
    if (bass.size() > 2) pedal_smooth(bass, scene);
    // Comes last, so no later search can trade the final tonic for the fifth again.
    pedal_come_home(bass, scene);
}

}  // namespace

// Expects x as a pitch class. Floor and ceiling are inclusive, the limit is not, and the result
// rises: floor 28, ceiling 55, x = 7 and limit 60 give 31, 43, 55.
std::vector<double> pedal_octave_copies(double floor, double ceiling, double x, double limit) {
    std::vector<double> out;
    for (double o = -12.0; o <= 60.0; o += 12.0) {
        const double v = x + o;
        if (floor <= v && v < limit && v <= ceiling) out.push_back(v);
    }
    return out;
}

std::vector<double> pedal_nearest_octave_copies(double floor, double ceiling, double reference, double x,
                                                double limit) {
    std::vector<double> out = pedal_octave_copies(floor, ceiling, x, limit);
    if (out.size() >= 2) {
        // The order is now by distance, not by pitch. Around 36, the copies 31, 43, 55 shrink to
        // 31 and 43; at equal distance the stable sort leaves the lower one first.
        stable_sort_by(out, [reference](double a, double b) { return std::fabs(a - reference) < std::fabs(b - reference); });
        out.resize(2);
    }
    return out;
}

std::vector<Note> merge_repeated_notes(const std::vector<Note>& notes, double limit) {
    if (notes.size() <= 1) return notes;
    std::vector<Note> out;
    Note run = notes.front();
    for (std::size_t i = 1; i < notes.size(); ++i) {
        const Note& next = notes[i];
        // The span runs from the start of the run to the end of the next note, so a gap between
        // them is absorbed and the limit applies to the whole run. With limit 4, equal notes of
        // length 1.5 at 0, 1.5, 3 and 4.5 become two notes of length 3.
        const double span = next.start + next.duration - run.start;
        if (next.pitch == run.pitch && span <= limit + kNearTie) {
            run.duration = span;
            continue;
        }
        out.push_back(run);
        run = next;
    }
    out.push_back(run);
    return out;
}

double pedal_metric_weight(double t) {
    // Distance to the nearest multiple of k on either side, also for negative times: 3.995 is
    // 0.005 from 4.
    auto dist = [t](double k) {
        const double r = std::fmod(std::fmod(t, k) + k, k);
        return std::min(r, k - r);
    };
    // The widest grid is tested first, since a multiple of 4 is also one of 2 and 1. Time 8 gives
    // -220, 6 gives -90, 3 gives 120 and 2.5 gives 780 + 120 = 900. Negative values reward a pitch
    // change there.
    if (dist(4.0) <= 0.01) return -220.0;
    if (dist(2.0) <= 0.01) return -90.0;
    if (dist(1.0) <= 0.01) return 120.0;
    return 780.0 + 240.0 * dist(1.0);
}

void output_adapter_pedal_bass_below_family(std::vector<Voice>& voices, std::size_t count,
                                            const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::PedalBass) return;
    if (context.side_kind != Side::Below) return;
    if (count != 1 || voices.empty()) return;
    std::vector<Note>& bass = voices[0].notes;
    const std::vector<Note>& melody = *context.melody;

    // The pedal class comes from the tonic, else from the first scale entry, else it is 0.
    double pedal = 0.0;
    if (context.tonic) pedal = *context.tonic;
    else if (context.scale && !context.scale->empty()) pedal = context.scale->front();
    PedalScene scene{pitch_class(pedal), 0.0, context.lower.value_or(28.0), 0.0, melody, {}};
    scene.f = pitch_class(scene.p + 7.0);
    if (bass.empty()) {
        scene.centre = scene.p + 36.0;
    } else {
        // The centre is the mean pitch of the incoming line and is not updated by the rewrites, so
        // a second run is still drawn to the original register.
        double sum = 0.0;
        for (const Note& b : bass) sum += b.pitch;
        scene.centre = sum / static_cast<double>(bass.size());
    }
    const double tonic = context.tonic.value_or(scene.p);
    static const std::vector<SlotLabel> kNoLabels;
    const std::vector<SlotLabel>& labels = context.labels ? *context.labels : kNoLabels;
    // One entry per melody note, in melody order, including empty chords, so that index k fits
    // both vectors.
    for (const Note& mn : melody) scene.melody_chords.push_back(pedal_chord_at(labels, mn.start, tonic));

    rewrite_pedal_line(bass, scene, labels, tonic);
    // One melody note too low for a drone over the floor leaves the searches without a line, and the
    // drone where the voice was: on its last call the family then lets the drone meet such a note or
    // go under the floor there.
    const auto* params = std::any_cast<PedalBassParams>(&context.params);
    // The pointer form of any_cast gives null for another parameter type; the result of the first
    // run then stands.
    if (params == nullptr || !params->room_under_floor) return;
    const bool off_drone =
        std::any_of(bass.begin(), bass.end(), [&](const Note& b) { return !scene.pedal_class(b.pitch); });
    const bool too_low =
        std::any_of(melody.begin(), melody.end(), [&](const Note& m) { return scene.no_drone_over_floor(m.pitch); });
    // Both are needed: a bass note still off the pedal, and a melody note that explains it by
    // leaving no drone over the floor.
    if (!off_drone || !too_low) return;
    scene.room_under_floor = true;
    // The second run starts from the line the first one left and counts its clashes and off-pedal
    // notes afresh.
    rewrite_pedal_line(bass, scene, labels, tonic);
}

}  // namespace cantor::engine

// Three voices: every voice under the melody is written again from scratch, one note per melody
// note, highest first, each a chord tone under the melody and under the voices above it, near its
// own line and clear of semitones, tritones and low crowding. Voices above the melody stay.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_coverage_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/adapters/basic_triads/basic_triads_slot_services.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Pitches = std::vector<std::optional<double>>;

// How many voices lie above the melody: the count given, else the side's default, within 0..3.
std::size_t voices_above(std::optional<double> given, Side side) {
    // An explicit count wins over the side's default. Side Both keeps one voice above the melody,
    // Above keeps three and every other side none, so with Below all three voices are rewritten.
    double k = given ? *given : side == Side::Both ? 1.0 : side == Side::Above ? 3.0 : 0.0;
    // NaN is caught before the clamp because converting it to an integer would be undefined
    // behaviour.
    if (std::isnan(k)) return 0;
    k = std::clamp(k, 0.0, 3.0);
    // The conversion truncates, so 1.9 counts as one voice above.
    return static_cast<std::size_t>(k);
}

// The candidates under the melody; with side "below" also inside the floor and ceiling.
std::vector<double> keep_below_melody_in_window(const std::vector<double>& candidates, double m,
                                                Side side, double floor, double ceiling) {
    // On any side but Below the floor and ceiling are ignored here. A candidate can then lie above
    // the neighbouring voice, and only placement_cost speaks against it.
    std::vector<double> out;
    for (double x : candidates)
        if (x < m && (side != Side::Below || (floor <= x && x <= ceiling))) out.push_back(x);
    return out;
}

// Distances in semitones under the melody that a lone lower voice aims for, and the distance past
// which it is penalised heavily.
struct Register {
    std::vector<double> offsets;
    double limit;
};

// The higher the melody, the closer the voice must stay. A melody at 83 allows 15 semitones, at 84
// the limit is 12, and from 96 it is 9.
Register register_for(double m) {
    if (m < 84.0) return {{5, 7, 9, 12, 15}, 15};
    if (m < 96.0) return {{5, 7, 9, 12}, 12};
    return {{5, 7, 9}, 9};
}

// Everything placement_cost needs for one voice at one melody note. The pointers refer to elements
// of the chords and registers vectors, which are filled before the first Placement is built and
// must not grow while one is in use.
struct Placement {
    double melody;
    const ChordReading* chord;
    // cur and next come from the line as it stood before rewriting, while prev is the pitch just
    // chosen for the preceding note.
    std::optional<double> cur, prev, next;
    std::vector<double> above;
    std::optional<double> lowest_above;
    std::optional<double> upper_neighbour;  // the voice rewritten just before, at this note
    // first and last describe the voice's place among the rewritten voices, not the melody note's
    // place in time.
    bool first = false, last = false, single = false;
    const Register* reg;
};

// Penalises two different pitches below 48 that lie within four semitones, more the lower they
// are. With 47 over 45 the charge is 40 * 3 + 900 = 1020. A unison is exempt.
void low_crowding(double& cost, double q, double x) {
    if (q != x && std::fabs(q - x) <= 4.0 && q < 48.0 && x < 48.0) cost += 40.0 * (48.0 - std::min(q, x)) + 900.0;
}

// Sums penalties and small rewards, and the lowest total wins. Pitches passed in lie under the
// melody, so d is positive and the remainder r falls in 0 to 12.
double placement_cost(const Placement& p, double x) {
    const double m = p.melody, d = m - x, r = std::fmod(d, 12.0);
    const ChordReading& chord = *p.chord;
    double cost = 0.0;
    // Only the voice's own anchor pitches can be off the chord, since all other candidates are
    // built from chord classes. An empty chord charges nothing.
    if (!chord.pitch_classes.empty() && !contains_value(chord.pitch_classes, pitch_class(x))) cost += 180.0;
    if (p.cur && x == *p.cur) cost -= 12.0;
    // Movement from the previous pitch weighs about twice as much as movement towards the next old
    // one. An octave step costs 17.4 + 80 = 97.4.
    if (p.prev) {
        const double step = std::fabs(x - *p.prev);
        cost += 1.45 * step + (step >= 12.0 ? 80.0 : 0.0);
    }
    if (p.next) cost += 0.75 * std::fabs(x - *p.next);
    if (d < 3.0) cost += 320.0;
    if (p.single) {
        // Under a melody of 90 the offsets are 5, 7, 9 and 12. A distance of 10 misses by 1 and
        // costs 16, while 14 costs 32 for the miss plus 448 for passing the limit of 12.
        double fit = kInf;
        for (double o : p.reg->offsets) fit = std::min(fit, std::fabs(d - o));
        cost += 16.0 * fit;
        if (d > p.reg->limit) cost += 64.0 * (d - p.reg->limit) + 320.0;
    } else if (d > 21.0) {
        cost += 60.0;
    }
    if (r == 1.0) cost += d > 14.0 ? 1100.0 : 1800.0;
    else if (r == 6.0 || r == 11.0) cost += 520.0;
    else if (d <= 6.0 && (r == 2.0 || r == 10.0)) cost += 120.0;
    // A lone rewritten voice is both first and last, so the order of these branches matters: a gap
    // of 6 to 18 earns 24, and a gap of 3 to 5 falls through to the 14 of the next branch.
    if (p.lowest_above) {
        const double e = *p.lowest_above - x;
        if (e <= 0.0) cost += 40.0 * std::fabs(e) + 900.0;
        else if (e < 3.0) cost += 220.0;
        else if (p.last && e >= 6.0 && e <= 18.0) cost -= 24.0;
        else if (p.first && e <= 12.0) cost -= 14.0;
    }
    // Intervals are folded to 0 to 6, so a major seventh of 11 becomes 1 and costs as much as a
    // semitone. Past two octaves the charge drops from 1800 to 1200.
    for (double a : p.above) {
        const double e = std::fabs(a - x);
        double c = std::fmod(e, 12.0);
        if (c > 6.0) c = 12.0 - c;
        if (c == 1.0) cost += e > 24.0 ? 1200.0 : 1800.0;
        else if (e <= 8.0 && c == 6.0) cost += 180.0;
        else if (e <= 6.0 && (c == 2.0 || c == 5.0)) cost += 40.0;
    }
    if (p.upper_neighbour) {
        const double e = *p.upper_neighbour - x;
        if (e <= 0.0) cost += 40.0 * std::fabs(e) + 820.0;
        else if (e < 3.0) cost += 180.0;
        else if (e >= 4.0 && e <= 12.0) cost -= 12.0;
    }
    // Each of the two reference voices is tested once. The last test adds the upper neighbour when
    // the first branch has already been spent on the lowest voice above.
    if (p.lowest_above) low_crowding(cost, *p.lowest_above, x);
    else if (p.upper_neighbour) low_crowding(cost, *p.upper_neighbour, x);
    if (p.lowest_above && p.upper_neighbour) low_crowding(cost, *p.upper_neighbour, x);
    const double pcx = pitch_class(x);
    // The lowest voice favours the root and then the fifth, while the voices over it favour the
    // third and then the fifth.
    if (p.last) {
        if (chord.root && pcx == *chord.root) cost -= 28.0;
        else if (chord.fifth && pcx == *chord.fifth) cost -= 12.0;
    } else {
        if (chord.third && pcx == *chord.third) cost -= 18.0;
        else if (chord.fifth && pcx == *chord.fifth) cost -= 10.0;
    }
    return cost;
}

}  // namespace

void output_adapter_basic_triads_3v_coverage_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                     const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.side_kind == Side::None) return;
    if (context.style != StyleId::BasicTriads) return;
    if (count != 3 || voices.size() < 3) return;
    if (!context.records || context.records->empty()) return;
    const Side side = context.side_kind;
    const std::size_t k = voices_above(context.above_voice_count, side);
    // With all three voices above the melody nothing is left to rewrite.
    if (k >= 3) return;

    const std::vector<Note>& melody = *context.melody;
    const std::size_t notes = melody.size();
    std::vector<double> starts, ends;
    for (const Note& m : melody) {
        // A note without length gets a window of 0.01. The second check also catches a duration so
        // small that adding it leaves the start unchanged.
        double end = m.duration > 0.0 ? m.start + m.duration : m.start;
        if (!(end > m.start)) end = m.start + 0.01;
        starts.push_back(m.start);
        ends.push_back(end);
    }
    const double tonic = context.tonic.value_or(0.0);
    const std::vector<ChordEvent> events = chord_events_of_records(context.records);
    const ChordEventIndex index(events);
    std::vector<ChordReading> chords;
    for (std::size_t i = 0; i < notes; ++i) chords.push_back(chord_symbol_quality(index, starts[i], 0, tonic));
    std::vector<Pitches> above_lines;
    // These lines can be read once up front because voices with an index under k are not written
    // below.
    for (std::size_t v = 0; v < k; ++v) above_lines.push_back(voice_pitch_in_slot_windows(voices, v, starts, ends, 0, notes));
    std::vector<Register> registers;
    for (const Note& m : melody) registers.push_back(register_for(m.pitch));

    const std::size_t rewritten = 3 - k;
    const bool single = rewritten == 1 && k == 2;
    Pitches upper_line;  // the voice rewritten just before
    for (std::size_t u = 0; u < rewritten; ++u) {
        const std::size_t v = k + u;
        const bool last = u + 1 == rewritten;
        // The rewritten voice takes one velocity throughout, from its first note that has one, or
        // 0.7.
        double velocity = 0.7;
        for (const Note& n : voices[v].notes)
            if (n.velocity) {
                velocity = *n.velocity;
                break;
            }
        // Must be read before the voice's notes are replaced at the end of this pass, since cur
        // and next depend on the old line.
        const Pitches current = voice_pitch_in_slot_windows(voices, v, starts, ends, 0, notes);
        std::vector<double> chosen;
        for (std::size_t i = 0; i < notes; ++i) {
            const double m = melody[i].pitch;
            Placement p;
            p.melody = m;
            p.chord = &chords[i];
            p.cur = current[i];
            // Safe to index because each turn of the loop appends exactly one pitch, in the
            // fallback as well.
            if (i > 0) p.prev = chosen[i - 1];
            // Skips melody notes at which the old line was silent.
            for (std::size_t j = i + 1; j < notes && !p.next; ++j) p.next = current[j];
            for (const Pitches& line : above_lines)
                if (line[i]) p.above.push_back(*line[i]);
            if (!p.above.empty()) p.lowest_above = *std::min_element(p.above.begin(), p.above.end());
            if (u > 0) p.upper_neighbour = upper_line[i];
            p.first = u == 0;
            p.last = last;
            p.single = single;
            p.reg = &registers[i];

            // With a melody of 60 the lowest voice would reach 36 but is held at 40, and a middle
            // voice stops at 42.
            const double floor = std::max(m - (last ? 24.0 : 18.0), 40.0);
            const double ref = p.upper_neighbour ? *p.upper_neighbour : p.lowest_above ? *p.lowest_above : m;
            const double ceiling = ref - 1.0;
            std::vector<double> anchors;
            for (const auto& a : {p.cur, p.prev, p.next})
                if (a) anchors.push_back(*a);
            // Copied before the register anchors are added, so the voice's own pitches compete as
            // they are, while the register anchors only pick the octaves to search.
            std::vector<double> candidates = anchors;
            if (single) {
                for (double o : p.reg->offsets) anchors.push_back(m - o);
            } else if (last) {
                anchors.insert(anchors.end(), {m - 12.0, m - 17.0});
            } else {
                anchors.insert(anchors.end(), {m - 7.0, m - 5.0});
            }
            std::vector<double> unique;
            for (double c : candidates) push_unique_value(unique, c);
            for (double a : anchors) {
                // An anchor of 53 lies in octave 4, so class 0 yields 24, 36, 48, 60 and 72, of
                // which those under the melody are kept.
                const double o = std::floor(a / 12.0);
                for (double c : chords[i].pitch_classes)
                    for (double j = -2.0; j <= 2.0; j += 1.0) {
                        const double x = 12.0 * (o + j) + pitch_class(c);
                        if (x < m) push_unique_value(unique, x);
                    }
            }
            const std::vector<double> filtered = keep_below_melody_in_window(unique, m, side, floor, ceiling);
            // Nothing fits, so the nearest known pitch of the line or a fixed distance under the
            // melody is used. The ceiling is applied last and wins if it is below the floor.
            if (filtered.empty()) {
                double x = p.cur ? *p.cur : p.prev ? *p.prev : p.next ? *p.next
                                                                      : m - (single ? 9.0 : last ? 12.0 : 7.0);
                x = std::min(std::max(x, floor), ceiling);
                // The ceiling can exceed the melody when it is taken from a voice above, so the
                // pitch may still need to come down.
                if (!(x < m)) x = std::max(m - 3.0, floor);
                chosen.push_back(x);
                continue;
            }
            std::vector<double> pool = filtered;
            if (single) {
                // Narrows the choice to the register limit, but keeps the full list if that would
                // leave nothing.
                std::vector<double> near = keep_within_below(filtered, m, p.reg->limit);
                if (!near.empty()) pool = std::move(near);
            }
            // The comparison is strict, so on equal cost the earlier candidate stays, and the
            // voice's own pitches come first in the list.
            double best = pool.front(), best_cost = placement_cost(p, pool.front());
            for (std::size_t c = 1; c < pool.size(); ++c) {
                const double cost = placement_cost(p, pool[c]);
                if (cost < best_cost) best = pool[c], best_cost = cost;
            }
            chosen.push_back(best);
        }
        voices[v].notes = notes_from_slot_pitches(chosen, 0, starts, ends, velocity);
        // The next voice measures itself against the line as stored, so this must follow the
        // assignment above.
        upper_line = voice_pitch_in_slot_windows(voices, v, starts, ends, 0, notes);
    }
}

}  // namespace cantor::engine

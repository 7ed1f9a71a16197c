/*
 * Moves added notes onto the scale in two passes over one or two voices, editing pitches in place.
 * The first goes position by position, below the melody and then above it, and swaps out-of-scale
 * notes for a free in-scale fourth, fifth or octave where one exists. The second goes voice by
 * voice and turns some octave doublings into a fourth above or a fifth below. It has to come
 * second, because it reads neighbouring intervals as the first pass left them.
 */
#include "engine/adapters/bass/output_adapter_power_chords_scale_repair.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

constexpr double kCeiling = 105.0;

// +1 or -1 by the sign of e; a zero or NaN difference is on neither side.
double side_sign(double e) { return e > 0.0 ? 1.0 : e < 0.0 ? -1.0 : e; }

struct RepairCall {
    const std::vector<Note>& melody;
    std::vector<double> scale;
    double floor;
    bool in_scale(double x) const { return contains_value(scale, pitch_class(x)); }
    // The lookup is dereferenced without a test, so this relies on the entry function returning
    // early for an absent or empty melody.
    double melody_pitch(std::size_t index, double start) const { return melody_note_for(melody, index, start)->pitch; }
};

struct SidePair {
    std::size_t voice;
    double pitch;
};

void repair_out_of_scale_side(const RepairCall& call, std::vector<Voice>& voices, std::size_t g, double mp, double s) {
    std::vector<SidePair> pairs;
    for (std::size_t k = 0; k < voices.size(); ++k) {
        // A note exactly at the melody pitch has sign 0, matches neither side and is left alone.
        if (g < voices[k].notes.size() && side_sign(voices[k].notes[g].pitch - mp) == s)
            pairs.push_back({k, voices[k].notes[g].pitch});
    }
    bool any_outside = false;
    for (const SidePair& p : pairs) any_outside = any_outside || !call.in_scale(p.pitch);
    if (!any_outside) return;
    stable_order_by(pairs, [mp](const SidePair& a, const SidePair& b) {
        return std::fabs(a.pitch - mp) < std::fabs(b.pitch - mp);
    });
    // In-scale notes claim their pitches first, so a moved note can't land on one. Each new pitch
    // is claimed too, which keeps two moved notes apart.
    std::vector<double> occupied;
    for (const SidePair& p : pairs) {
        if (call.in_scale(p.pitch)) occupied.push_back(p.pitch);
    }
    for (const SidePair& p : pairs) {
        if (call.in_scale(p.pitch)) continue;
        std::vector<double> kept;
        for (double d : {5.0, 7.0, 12.0, 17.0, 19.0, 24.0, 29.0, 31.0, 36.0}) {
            const double c = mp + s * d;
            if (call.floor <= c && c <= kCeiling && call.in_scale(c) && !contains_value(occupied, c)) kept.push_back(c);
        }
        if (kept.empty()) continue;
        const double from = p.pitch;
        // The candidate nearest the old pitch wins, and a tie goes to the one nearer the melody.
        // In C major with the melody at 60, a note at 66 is one semitone from both 65 and 67 and
        // takes 65.
        stable_order_by(kept, [from, mp](double a, double b) {
            const double da = std::fabs(a - from), db = std::fabs(b - from);
            return da < db || (da == db && std::fabs(a - mp) < std::fabs(b - mp));
        });
        voices[p.voice].notes[g].pitch = kept.front();
        occupied.push_back(kept.front());
    }
}

// The other perfect shape for an octave doubling whose usual fifth (fourth below) is out of the key
// while a neighbour of the same voice uses that interval.
void reshape_octave_doubling(const RepairCall& call, std::vector<Voice>& voices, std::size_t k, std::size_t j) {
    std::vector<Note>& notes = voices[k].notes;
    const double p = notes[j].pitch;
    const double mp = call.melody_pitch(j, notes[j].start);
    if (!call.in_scale(mp)) return;
    const double e = p - mp;
    if (e == 0.0 || std::fmod(std::fabs(e), 12.0) != 0.0) return;
    const double u = side_sign(e);
    const double usual = u > 0.0 ? mp + 7.0 : mp - 5.0;
    const double other = u > 0.0 ? mp + 5.0 : mp - 7.0;
    const double b = u > 0.0 ? 7.0 : 5.0;
    // In C major a melody note of 71 has its fifth, 78, outside the scale and its fourth, 76,
    // inside. A doubling at 83 can then drop to 76 if a neighbour below agrees.
    if (call.in_scale(usual) || !call.in_scale(other) || other > kCeiling || other < call.floor) return;
    bool matched = false;
    // Looks up to two notes each way. A note already reshaped in this pass shows the other
    // interval, so it doesn't count as a match.
    for (long offset : {-2L, -1L, 1L, 2L}) {
        const long n = static_cast<long>(j) + offset;
        if (n < 0 || static_cast<std::size_t>(n) >= notes.size()) continue;
        const Note& neighbour = notes[static_cast<std::size_t>(n)];
        const double mq = call.melody_pitch(static_cast<std::size_t>(n), neighbour.start);
        const double d = neighbour.pitch - mq;
        if (std::fmod(std::fabs(d), 12.0) == b && side_sign(d) == u) {
            matched = true;
            break;
        }
    }
    if (!matched) return;
    // Another voice already on the target pitch blocks the change, which would double it.
    for (std::size_t o = 0; o < voices.size(); ++o) {
        if (o != k && j < voices[o].notes.size() && voices[o].notes[j].pitch == other) return;
    }
    notes[j].pitch = other;
}

}  // namespace

void output_adapter_power_chords_scale_repair(std::vector<Voice>& voices, std::size_t count,
                                              const AdapterContext& context) {
    if (context.style != StyleId::SimpleHarmonyOctavesFifths) return;
    if (count != 1 && count != 2) return;
    if (!context.melody || context.melody->empty() || !context.scale || context.scale->empty()) return;
    const double lowest = context.lower.value_or(35.0);
    const RepairCall call{*context.melody, distinct_pitch_classes(*context.scale),
                          std::isnan(lowest) || lowest < 35.0 ? 35.0 : lowest};

    std::size_t longest = 0;
    for (const Voice& v : voices) longest = v.notes.size() > longest ? v.notes.size() : longest;
    for (std::size_t g = 0; g < longest; ++g) {
        const Note* first = nullptr;
        for (const Voice& v : voices) {
            if (g < v.notes.size()) {
                first = &v.notes[g];
                break;
            }
        }
        const double mp = call.melody_pitch(g, first->start);
        // Octaves of an out-of-scale melody note are out of the scale too, so such positions are
        // skipped.
        if (!call.in_scale(mp)) continue;
        repair_out_of_scale_side(call, voices, g, mp, -1.0);
        repair_out_of_scale_side(call, voices, g, mp, 1.0);
    }
    for (std::size_t k = 0; k < voices.size(); ++k) {
        for (std::size_t j = 0; j < voices[k].notes.size(); ++j) reshape_octave_doubling(call, voices, k, j);
    }
}

}  // namespace cantor::engine

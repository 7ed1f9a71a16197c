// The last rescue of basic triads, melody note by melody note: a bass off the chord or rubbing
// under the melody, two upper voices out of order or crowding a passing note, two lower voices off
// the chord, harsh or doubling the third, and a lower voice crowding a passing note from below.
// Except on both sides, a held added note is first cut at the melody note's bounds so that a
// change touches only the piece that sounds with it.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_final_machine_clear_rescue.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "engine/adapters/basic_triads/final_machine_clear_rescue_steps.hpp"
#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/two_voice_below_services.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace final_rescue {

namespace {

// Slack for comparing times, so that rounding neither creates sliver notes nor counts notes that
// merely touch as overlapping.
constexpr double kTol = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A note without length counts as lasting 0.01, the same rule slot_facts applies to the melody.
double note_end(const Note& n) { return n.start + (n.duration > 0.0 ? n.duration : 0.01); }

// Adds whole tones and their inversions to the intervals of harsh. The comparisons are exact and
// expect a positive distance, because a negative one gives a negative remainder that matches
// nothing; callers establish the order of the pitches first.
bool near_harsh(double d) {
    const double r = std::fmod(d, 12.0);
    return r == 1.0 || r == 2.0 || r == 6.0 || r == 10.0 || r == 11.0;
}
bool harsh(double d) {
    const double r = std::fmod(d, 12.0);
    return r == 1.0 || r == 6.0 || r == 11.0;
}
bool second(double d) {
    const double r = std::fmod(d, 12.0);
    return r == 1.0 || r == 11.0;
}

// Working state for one run of the adapter. It holds references to the context and the voices, so
// it must not outlive them. The infinite limits mean no ceiling, and a bass index of -1 matches no
// voice.
struct Rescue {
    const AdapterContext& context;
    std::vector<Voice>& voices;
    std::optional<std::vector<double>> allowed;
    double upper_limit_below = kInf;
    double upper_limit_above = kInf;
    double bass_voice_index = -1.0;
    double bass_floor = 36.0;
    double inner_floor = 40.0;

    // Without a scale every pitch class is allowed.
    bool allowed_pitch(double p) const { return !allowed || contains_value(*allowed, pitch_class(p)); }

    // Cuts the sounding note at the melody note's bounds; returns the index of the middle piece.
    std::size_t isolate(std::size_t voice, std::size_t k, const SlotFacts& f) {
        // For a note from 0 to 4 and a slot from 1 to 2, the first cut leaves 1 to 4 and moves k
        // to it, and the second leaves 1 to 2 at the same k. The cuts remain even if no pitch is
        // changed afterwards, and they shift the indices of later notes in this voice.
        std::vector<Note>& notes = voices[voice].notes;
        if (notes[k].start < f.s - kTol) {
            const auto [split, index] = split_note_at(notes, k, f.s);
            if (split) k = index;
        }
        if (note_end(notes[k]) > f.e + kTol) split_note_at(notes, k, f.e);
        return k;
    }

    // The reference points into the note vector, so it must not be held across isolate, which can
    // insert notes.
    double& pitch(std::size_t voice, std::size_t k) { return voices[voice].notes[k].pitch; }
    void write_pair(const SoundingPair& a, const SoundingPair& b, const std::pair<double, double>& pitches) {
        pitch(a.voice, a.note) = pitches.first;
        pitch(b.voice, b.note) = pitches.second;
    }

    // How many triad classes the pair sounds, with the melody's when it is a chord tone. Runs once
    // per candidate pair, so it keeps its set on the stack.
    static double covered(const SlotFacts& f, double x, double y) {
        // Three slots suffice because add is called at most three times. A doubled class is stored
        // once: with a melody of 60 in C major, 64 and 72 leave just the classes 4 and 0.
        std::array<double, 3> set{};
        std::size_t size = 0;
        const auto add = [&](double c) {
            for (std::size_t i = 0; i < size; ++i) {
                if (set[i] == c) return;
            }
            set[size++] = c;
        };
        add(pitch_class(x));
        add(pitch_class(y));
        if (f.chord_tone) add(pitch_class(f.m));
        return static_cast<double>(
            two_voice_below::count_values_in_list(f.classes, std::span<const double>(set.data(), size)));
    }

    void one_voice_below(const SlotFacts& f);
    void two_voices_above(const SlotFacts& f, SoundingPair a, SoundingPair b);
    void fallback_two_voices_above(const SlotFacts& f, SoundingPair a, SoundingPair b, double pa);
    void two_voices_below(const SlotFacts& f, SoundingPair a, SoundingPair b);
    void third_below(const SlotFacts& f, SoundingPair a, SoundingPair b, double pa, double pb);
    void both_sides(const SlotFacts& f, SoundingPair a, SoundingPair b);

    bool is_above_voice(double g) const;
};

// Octave placements of every class around every reference. Each combination contributes at most
// five pitches, which is what the reservation counts on.
std::vector<double> placements(std::initializer_list<double> references, std::initializer_list<double> classes) {
    std::vector<double> list;
    list.reserve(references.size() * classes.size() * 5);
    for (double r : references) {
        for (double c : classes) octave_placements(r, c, list);
    }
    return list;
}

// Works on the first voice alone. The note stays if it is a chord tone, unless it lies within
// eight semitones under the melody at a near-harsh interval.
void Rescue::one_voice_below(const SlotFacts& f) {
    if (voices.empty() || voices[0].notes.empty()) return;
    const auto found = find_sounding_note(voices[0].notes, f.s, f.e);
    if (!found) return;
    const std::size_t k = isolate(0, *found, f);
    const double p = pitch(0, k), m = f.m, d = m - p;
    if (contains_value(f.classes, pitch_class(p)) && !(d > 0.0 && d <= 8.0 && near_harsh(std::fabs(d)))) return;
    // Just the root and fifth are offered, so a replaced bass never lands on the third.
    const std::vector<double> list = placements({m - 5, m - 7, m - 8, m - 9, m - 12, p}, {f.R, f.F});
    // The floor sinks in steps with a low melody to leave room under it: 34 for a melody of 48, 40
    // for any above 55. The general bass and inner floors are not used here.
    const double floor = m <= 42.0 ? 31.0 : m <= 46.0 ? 33.0 : m <= 50.0 ? 34.0 : m <= 55.0 ? 35.0 : 40.0;
    RankedPair<3> best{{99, 99, kInf}, {p, p}};
    for (double c : list) {
        const double pc = pitch_class(c);
        if (!(c < m && c >= floor && c <= upper_limit_below && (pc == f.R || pc == f.F) && allowed_pitch(c))) continue;
        if (!(m - c > 8.0 || !near_harsh(m - c))) continue;
        // The terms are root before fifth, distance from a fourth under the melody, and movement.
        // In C major with a melody of 64 and a bass of 62, moving to 60 scores 0, 1, 2 and moving
        // to 55 scores 1, 4, 7.
        const std::array<double, 3> cost{pc == f.R ? 0.0 : 1.0, std::fabs(m - c - 5.0), std::fabs(c - p)};
        best.offer(cost, c, c);
    }
    // A real candidate has 0 or 1 as its first term, so a value still at 99 means none was
    // accepted and the pitch stays.
    if (best.key[0] < 99.0) pitch(0, k) = best.pair.first;
}

// The first voice of the pair is the lower one here and b sounds above it. Both notes are isolated
// before their pitches are read, so that the values and indices belong to the pieces that may be
// rewritten.
void Rescue::two_voices_above(const SlotFacts& f, SoundingPair a, SoundingPair b) {
    a.note = isolate(a.voice, a.note, f);
    b.note = isolate(b.voice, b.note, f);
    const double pa = pitch(a.voice, a.note), pb = pitch(b.voice, b.note), m = f.m;
    // A pair in order over the melody is kept if the melody is a chord tone, or if both voices are
    // more than two semitones away from it.
    if (pa < pb && m < pa && (f.chord_tone || (pa - m > 2.0 && pb - m > 2.0))) return;
    const std::vector<double> as = placements({m + 4, m + 5, m + 7, m + 9, pa}, {f.R, f.T, f.F});
    const std::vector<double> bs = placements({m + 7, m + 9, m + 12, m + 15, m + 17, pb}, {f.R, f.T, f.F});
    // The larger value is taken, so a limit from the bounds can widen this range but not narrow
    // it.
    const double cap_a = std::max(m + 12.0, upper_limit_above), cap_b = std::max(m + 17.0, upper_limit_above);
    // A melody on a chord tone should complete the triad with the two voices; otherwise the voices
    // can supply at most two classes themselves.
    const double need = f.chord_tone ? 3.0 : 2.0;
    RankedPair<5> best{{99, 99, 99, 99, kInf}, {pa, pb}};
    for (double x : as) {
        if (!(m < x && x <= cap_a && x >= inner_floor && allowed_pitch(x))) continue;
        for (double y : bs) {
            if (!(x < y && y <= cap_b && allowed_pitch(y))) continue;
            const double dx = x - m, dy = y - m, dyx = y - x;
            // Over a melody of 60 this asks for x from 64, y from 67 and at least three semitones
            // between them, with no semitone clash at any octave and no close tritone between the
            // two voices.
            if (!(dyx >= 3.0 && (dx > 8.0 || !near_harsh(dx)) && dy >= 7.0 && dx >= 4.0 &&
                  (dy > 8.0 || !near_harsh(dy)) && !second(dyx) && (dyx > 8.0 || std::fmod(dyx, 12.0) != 6.0)))
                continue;
            const bool third = f.clashes_third && (pitch_class(x) == f.T || pitch_class(y) == f.T);
            // Missing triad classes come first, then a third that clashes with the melody, then
            // the distance from 5 and 9 semitones above it, then movement. Over 60 in C major, 64
            // with 67 scores 0, 0, 1, 2 before movement.
            const std::array<double, 5> cost{std::max(need - covered(f, x, y), 0.0), third ? 1.0 : 0.0,
                                             std::fabs(dx - 5.0), std::fabs(dy - 9.0),
                                             std::fabs(y - pb) + std::fabs(x - pa)};
            best.offer(cost, x, y);
        }
    }
    if (best.key[0] < 99.0) {
        write_pair(a, b, best.pair);
        return;
    }
    fallback_two_voices_above(f, a, b, pa);
}

// A looser second attempt that takes the first fitting pair instead of the cheapest. It drops the
// seven-semitone minimum for the upper voice and lets the lower one rise to the upper one's cap.
// If nothing fits, both pitches stay.
void Rescue::fallback_two_voices_above(const SlotFacts& f, SoundingPair a, SoundingPair b, double pa) {
    const double m = f.m;
    std::vector<double> list;
    for (double c : {f.R, f.T, f.F}) {
        for (double r : {m + 4, m + 7, m + 9, m + 12, m + 15}) octave_placements(r, c, list);
    }
    const double cap_b = std::max(m + 17.0, upper_limit_above);
    keep_candidates_where(list, [&](double x) { return x > m && x >= inner_floor && x <= cap_b && allowed_pitch(x); });
    stable_sort_by_pair_distance(list, m, pa);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const double x = list[i], dx = x - m;
        if (dx < 4.0 || (dx <= 8.0 && near_harsh(dx))) continue;
        // Partners come from later in the list, which is ordered by closeness rather than by
        // pitch, so the test on dyx is what keeps y above x.
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            const double y = list[j], dy = y - m, dyx = y - x;
            if (dyx >= 3.0 && (dy > 8.0 || !near_harsh(dy)) && !second(dyx) &&
                (dyx > 8.0 || std::fmod(dyx, 12.0) != 6.0)) {
                write_pair(a, b, {x, y});
                return;
            }
        }
    }
}

// Here the first voice of the pair is the upper one, the reverse of two_voices_above. A pair that
// is in order skips the search but still goes through third_below.
void Rescue::two_voices_below(const SlotFacts& f, SoundingPair a, SoundingPair b) {
    a.note = isolate(a.voice, a.note, f);
    b.note = isolate(b.voice, b.note, f);
    const double pa = pitch(a.voice, a.note), pb = pitch(b.voice, b.note), m = f.m;
    // The lower voice is checked against the melody over a wider span: a gap of 10 is refused for
    // it, while the upper voice is tested only up to 8.
    const bool in_order = pb < pa && pa < m && contains_value(f.classes, pitch_class(pa)) &&
                          contains_value(f.classes, pitch_class(pb)) && !(m - pa <= 8.0 && near_harsh(m - pa)) &&
                          !(m - pb <= 12.0 && near_harsh(m - pb));
    if (!in_order) {
        const std::vector<double> as = placements({m - 4, m - 5, m - 7, m - 9, pa}, {f.R, f.T, f.F});
        const std::vector<double> bs = placements({m - 7, m - 8, m - 9, m - 10, m - 12, pb}, {f.R, f.T, f.F});
        // With a chord-tone melody the voices must stand further apart. Under 72 in C major, 67
        // with 64 is refused because their gap of 3 is below 4.
        const double gap = f.chord_tone ? 4.0 : 3.0, need = f.chord_tone ? 3.0 : 2.0;
        // The deeper floor applies only if the lower voice is the designated bass.
        const double floor_b = static_cast<double>(b.voice) == bass_voice_index ? bass_floor : inner_floor;
        RankedPair<6> best{{99, 99, 99, 99, 99, kInf}, {pa, pb}};
        for (double x : as) {
            if (!(x < m && x >= inner_floor && x <= upper_limit_below && allowed_pitch(x))) continue;
            for (double y : bs) {
                if (!(y < x && y < m && y >= floor_b && y <= upper_limit_below && allowed_pitch(y))) continue;
                const double gx = m - x, gy = m - y, gxy = x - y;
                if (!((gx > 8.0 || !near_harsh(gx)) && gxy >= gap && gy >= 7.0 && gx >= 3.0 &&
                      (gy > 12.0 || !near_harsh(gy)) && !second(gxy) && (gxy > 8.0 || std::fmod(gxy, 12.0) != 6.0)))
                    continue;
                const double px = pitch_class(x), py = pitch_class(y);
                const bool root_fifth = (px == f.R || py == f.R) && (px == f.F || py == f.F);
                // After the missing classes, the terms aim for 4 semitones to the upper voice and
                // 8 or 7 to the lower, then a root and fifth pair under a chord-tone melody, then
                // a gap of 5 between them and little movement.
                const std::array<double, 6> cost{std::max(need - covered(f, x, y), 0.0), std::fabs(gx - 4.0),
                                                 std::fabs(gy - (f.chord_tone ? 8.0 : 7.0)),
                                                 f.chord_tone && root_fifth ? 0.0 : 1.0, std::fabs(gxy - 5.0),
                                                 std::fabs(y - pb) + std::fabs(x - pa)};
                best.offer(cost, x, y);
            }
        }
        if (best.key[0] < 99.0) {
            write_pair(a, b, best.pair);
            return;
        }
    }
    // Reached only when nothing was written above, so pa and pb are still the sounding pitches.
    third_below(f, a, b, pa, pb);
}

// If either voice sounds the third, tries to move the pair to a root and a fifth placed lower and
// wider. Without such a pair the voices stay as they are.
void Rescue::third_below(const SlotFacts& f, SoundingPair a, SoundingPair b, double pa, double pb) {
    if (pitch_class(pa) != f.T && pitch_class(pb) != f.T) return;
    const double m = f.m;
    const std::vector<double> as = placements({m - 7, m - 8, m - 9, pa}, {f.R, f.F});
    const std::vector<double> bs = placements({m - 12, m - 14, m - 17, pb}, {f.R, f.F});
    // The first term starts at 1 and the final test asks for less, so only a pair holding both
    // root and fifth is written, never a doubled root or fifth. Under 76 in C major, 67 with 60
    // scores 0, 0, 2, 2 before movement.
    RankedPair<5> best{{1, 99, 99, 99, kInf}, {pa, pb}};
    for (double x : as) {
        if (!(x < m && x >= inner_floor && x <= upper_limit_below && allowed_pitch(x) && pitch_class(x) != f.T))
            continue;
        for (double y : bs) {
            // The bass floor applies to y whichever voice carries it, unlike in two_voices_below.
            if (!(y >= bass_floor && y < x && y < m && y <= upper_limit_below && allowed_pitch(y) &&
                  pitch_class(y) != f.T))
                continue;
            const double gx = m - x, gy = m - y, gxy = x - y;
            // Uses the milder harsh test, so a lower voice 10 semitones under the melody passes
            // here though two_voices_below refuses it.
            if (!(gxy >= 5.0 && (gx > 8.0 || !harsh(gx)) && gy >= 9.0 && gx >= 7.0 && (gy > 12.0 || !harsh(gy)) &&
                  !second(gxy) && (gxy > 8.0 || std::fmod(gxy, 12.0) != 6.0)))
                continue;
            const double px = pitch_class(x), py = pitch_class(y);
            const bool root_fifth = (px == f.R || py == f.R) && (px == f.F || py == f.F);
            const std::array<double, 5> cost{root_fifth ? 0.0 : 1.0, std::fabs(gx - 9.0), std::fabs(gy - 14.0),
                                             std::fabs(gxy - 5.0), std::fabs(y - pb) + std::fabs(x - pa)};
            best.offer(cost, x, y);
        }
    }
    if (best.key[0] < 1.0) {
        write_pair(a, b, best.pair);
    }
}

// Tells by index whether a voice belongs above the melody, which decides cases where the pitch
// equals it. Indices under the count of upper voices qualify; without bounds, or with a count that
// is NaN, none does.
bool Rescue::is_above_voice(double g) const {
    const AdapterBounds* r = context.bounds;
    if (!r) return false;
    if (r->side == Side::Both) return g < r->above_voice_count.value_or(1.0);
    if (r->side == Side::Above) {
        const double v = r->above_voice_count.value_or(r->voice_count);
        if (std::isnan(v) || std::isnan(r->voice_count)) return false;
        const double least = std::min(r->voice_count, v);
        return least != 0.0 && g < least;
    }
    return false;
}

// Acts when one voice lies on each side and the lower one is at most two semitones under the
// melody. It then searches for a new pitch for both, using roots and fifths only.
void Rescue::both_sides(const SlotFacts& f, SoundingPair a, SoundingPair b) {
    const double m = f.m;
    const bool has_side = context.bounds && context.bounds->side != Side::None;
    const SoundingPair pairs[2] = {a, b};
    std::optional<SoundingPair> up, low;
    for (const SoundingPair& p : pairs) {
        const double x = pitch(p.voice, p.note);
        if (x > m || (x == m && has_side && is_above_voice(static_cast<double>(p.voice)))) {
            up = p;
            break;
        }
    }
    for (const SoundingPair& p : pairs) {
        const double x = pitch(p.voice, p.note);
        if (x < m || (x == m && (!has_side || !is_above_voice(static_cast<double>(p.voice))))) {
            low = p;
            break;
        }
    }
    if (!up || !low) return;
    const double l0 = pitch(low->voice, low->note);
    if (!(m - l0 <= 2.0)) return;
    const double u0 = pitch(up->voice, up->note);
    // The current pitches raise the caps, so a voice already beyond its limit can still keep its
    // place.
    const double cap_u = std::max(upper_limit_above, u0), cap_l = std::max(upper_limit_below, l0);
    const double floor_l = static_cast<double>(low->voice) == bass_voice_index ? bass_floor : inner_floor;
    const std::vector<double> us = placements({m + 3, m + 4, m + 5, m + 7, u0}, {f.R, f.F});
    const std::vector<double> ls = placements({m - 9, m - 12, m - 14, l0}, {f.R, f.F});
    RankedPair<5> best{{99, 99, 99, 99, kInf}, {u0, l0}};
    for (double u : us) {
        if (!(u <= cap_u && u > m && u >= inner_floor && allowed_pitch(u))) continue;
        for (double l : ls) {
            if (!(l < u && l < m && l <= cap_l && l >= floor_l && allowed_pitch(l))) continue;
            const double du = u - m, dl = m - l, dul = u - l;
            if (!(dl >= 7.0 && (du > 8.0 || !harsh(du)) && du >= 3.0 && (dl > 12.0 || !harsh(dl)) && !second(dul) &&
                  (dul > 8.0 || std::fmod(dul, 12.0) != 6.0)))
                continue;
            const double pl = pitch_class(l);
            // The lower voice aims for 14 semitones under the melody, the upper for 3 above and
            // the pair for 17 apart, with the fifth preferred below. Around 62 in C major, 67 with
            // 48 scores 0, 2, 2, 1 before movement.
            const std::array<double, 5> cost{std::fabs(dl - 14.0), std::fabs(du - 3.0), std::fabs(dul - 17.0),
                                             pl == f.F ? 0.0 : pl == f.R ? 1.0 : 2.0,
                                             std::fabs(l - l0) + std::fabs(u - u0)};
            best.offer(cost, u, l);
        }
    }
    if (best.key[0] < 99.0) {
        write_pair(*up, *low, best.pair);
    }
}

}  // namespace

// Cuts only strictly inside the note, by more than the tolerance; otherwise nothing changes and k
// comes back with false. The tail is a copy, so it keeps the note's other fields, and its length
// is measured from the old end.
std::pair<bool, std::size_t> split_note_at(std::vector<Note>& notes, std::size_t k, double t) {
    const double start = notes[k].start, end = note_end(notes[k]);
    if (!(t > start + kTol && t < end - kTol)) return {false, k};
    Note tail = notes[k];
    tail.start = t;
    tail.duration = end - t;
    notes[k].duration = t - start;
    notes.insert(notes.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(tail));
    return {true, k + 1};
}

// Among notes overlapping the window, one already sounding at its onset beats one that enters
// later. Of several at the onset the latest start wins, and of several later ones the earliest.
// Notes with equal starts keep the first index.
std::optional<std::size_t> find_sounding_note(const std::vector<Note>& notes, double s, double e, double tolerance) {
    std::optional<std::size_t> choice;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        if (!(n.start < e - tolerance && note_end(n) > s + tolerance)) continue;
        if (!choice) {
            choice = i;
            continue;
        }
        const double c = notes[*choice].start;
        const bool later_at_onset = n.start <= s + tolerance, choice_at_onset = c <= s + tolerance;
        if ((later_at_onset && choice_at_onset && n.start > c + tolerance) ||
            (!later_at_onset && !choice_at_onset && n.start < c - tolerance) || (later_at_onset && !choice_at_onset))
            choice = i;
    }
    return choice;
}

std::optional<std::size_t> find_sounding_note(const std::vector<Note>& notes, double s, double e) {
    return find_sounding_note(notes, s, e, kTol);
}

// Puts the class c into the octave of r and two octaves either way. For r = 62 and c = 7 that is
// 43, 55, 67, 79 and 91. The pitch c must already be reduced to 0 to 12.
void octave_placements(double r, double c, std::vector<double>& list) {
    const double f = std::floor(r / 12.0);
    for (double j = -2.0; j <= 2.0; j += 1.0) push_unique_value(list, 12.0 * (f + j) + c);
}

// Orders by the summed distance to the reference and to a fifth above the melody. With m = 60 and
// a reference of 67, 64 scores 6 and comes before 72 with 10. Ties keep the order in which the
// pitches were listed.
void stable_sort_by_pair_distance(std::vector<double>& list, double m, double reference) {
    std::stable_sort(list.begin(), list.end(), [&](double a, double b) {
        return std::fabs(a - reference) + std::fabs(a - (m + 7.0)) < std::fabs(b - reference) + std::fabs(b - (m + 7.0));
    });
}

// Gathers the melody note's time span and the triad under it. A missing or unlisted quality is
// read as major; a minor chord on 9 gives the classes 9, 0 and 4.
SlotFacts slot_facts(const Note& melody_note, double root, const std::optional<std::string>& quality) {
    SlotFacts f;
    f.m = melody_note.pitch;
    f.s = melody_note.start;
    f.e = melody_note.start + (melody_note.duration > 0.0 ? melody_note.duration : 0.01);
    const std::string q = quality.value_or("");
    const double fifth = q == "augmented" ? 8.0 : q == "diminished" ? 6.0 : 7.0;
    const double third = q == "diminished" || q == "minor" ? 3.0 : 4.0;
    f.R = pitch_class(root);
    f.T = pitch_class(f.R + third);
    f.F = pitch_class(f.R + fifth);
    f.classes = {f.R, f.T, f.F};
    const double pm = pitch_class(f.m);
    f.chord_tone = pm == f.R || pm == f.T || pm == f.F;
    // Tested only for a melody outside the triad, so the penalty for sounding the third never
    // applies over a chord tone.
    f.clashes_third = !f.chord_tone && is_harsh_pitch_class_pair(f.m, f.T, {f.R, f.T, f.F}, true, f.T);
    return f;
}

}  // namespace final_rescue

void output_adapter_basic_triads_final_machine_clear_rescue(std::vector<Voice>& voices, std::size_t count,
                                                            const AdapterContext& context) {
    using namespace final_rescue;
    if (context.style != StyleId::BasicTriads) return;
    if (count != 1 && count != 2) return;
    if (voices.size() < count || context.side_kind == Side::None || !context.melody || context.melody->empty()) return;
    const Side side = context.side_kind;

    Rescue r{context, voices, std::nullopt};
    if (context.scale && !context.scale->empty()) r.allowed = distinct_pitch_classes(*context.scale);
    if (context.bounds) {
        r.upper_limit_below = context.bounds->below_ceiling;
        r.upper_limit_above = context.bounds->above_ceiling;
        r.bass_voice_index = context.bounds->bass_voice_index;
        r.bass_floor = context.bounds->bass_floor;
    }
    // The context's own pivot and lower bound take precedence, so they must be applied after the
    // values from the bounds.
    if (context.pivot) r.bass_voice_index = *context.pivot;
    if (context.lower) r.bass_floor = *context.lower;
    r.inner_floor = context.params_as<BasicTriadsFinalRescueParams>().inner_floor;

    const bool one_above = upper_voice_count(context, static_cast<double>(count)) == 1.0;

    const std::vector<Note>& melody = *context.melody;
    for (std::size_t i = 0; i < melody.size(); ++i) {
        // A melody note without a root of its own is skipped, as no chord can be built for it.
        if (!context.roots || i >= context.roots->size()) continue;
        std::optional<std::string> quality;
        if (context.qualities && i < context.qualities->size()) quality = (*context.qualities)[i];
        const SlotFacts f = slot_facts(melody[i], (*context.roots)[i], quality);
        // A single added voice is handled only below the melody; on other sides it cannot make the
        // pair required further down.
        if (side == Side::Below && count == 1) {
            r.one_voice_below(f);
            continue;
        }
        std::vector<SoundingPair> pairs;
        for (std::size_t voice = 0; voice < count; ++voice) {
            if (voices[voice].notes.empty()) continue;
            // Looked up afresh for each melody note because earlier cuts shift the indices. Each
            // voice adds at most one entry, so cutting one never invalidates the other's index,
            // and the pairs stay in voice order.
            if (const auto k = find_sounding_note(voices[voice].notes, f.s, f.e)) pairs.push_back({voice, *k});
        }
        if (pairs.size() != 2) continue;
        if (side == Side::Above) r.two_voices_above(f, pairs[0], pairs[1]);
        else if (side == Side::Below) r.two_voices_below(f, pairs[0], pairs[1]);
        else if (side == Side::Both && !f.chord_tone && one_above) r.both_sides(f, pairs[0], pairs[1]);
    }
}

}  // namespace cantor::engine

/*
 * Tries to turn voices that all lie under a very high melody into a layout with one voice above
 * it, and writes pitches back only once a whole trial passes. The two-voice plan runs one clean-up
 * over both voices. The three-voice plan takes each pair in turn, runs the quartal passes and then
 * the two-voice plan on it, fits the remaining voice as a bass and checks the result. The first
 * pairing that passes wins; when none does, the voices keep their pitches. Both plans read
 * QuartalExtremeTopParams from the caller's context.
 */
#include "engine/adapters/quartal/output_adapter_quartal_extreme_top_3v_fallback.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/cross_style/output_adapter_final_same_side_voice_order.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_2v_above_cleanup.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_2v_both_cleanup.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/quartal/quartal_repeated_note_breaker.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kMinPositions = 6;
// Semitone moves tried around the present bass pitch. A pitch six semitones away can still enter
// through the chord or scale placements.
constexpr std::array<double, 17> kSteps{-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 12};

const std::string kStyle = "quartal-voicings";
const std::string kBoth = "both";
const std::string kAbove = "above";

// NaN pitches are skipped. A melody of nothing but NaN gives infinity, which passes the 96 gate,
// but voices_below_melody then refuses it because a comparison with NaN is false.
double lowest_pitch(const std::vector<Note>& melody) {
    double lowest = kInf;
    for (const Note& n : melody)
        if (!std::isnan(n.pitch)) lowest = std::min(lowest, n.pitch);
    return lowest;
}

// Slots are matched by index, not by time; loops up to this count stay in range for the melody and
// each counted voice. The vector must hold at least count voices.
std::size_t positions(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody) {
    std::size_t n = melody.size();
    for (std::size_t v = 0; v < count; ++v) n = std::min(n, voices[v].notes.size());
    return n;
}

// Enough different pitches and no pitch held too long.
bool varied(const Voice& voice, std::size_t n) {
    std::set<double> distinct;
    std::size_t run = 0;
    for (std::size_t s = 0; s < n; ++s) {
        const double p = voice.notes[s].pitch;
        distinct.insert(p);
        run = s > 0 && p == voice.notes[s - 1].pitch ? run + 1 : 1;
        // Four equal pitches in a row pass; the fifth fails the voice at once.
        if (run > 4) return false;
    }
    return distinct.size() >= 3;
}

bool changed(const std::vector<Voice>& trial, const std::vector<Voice>& input, std::size_t count, std::size_t n) {
    for (std::size_t v = 0; v < count; ++v)
        for (std::size_t s = 0; s < n; ++s)
            if (trial[v].notes[s].pitch != input[v].notes[s].pitch) return true;
    return false;
}

// The context the two-voice both-sides clean-up reads, built from the caller's.
AdapterContext both_context(const AdapterContext& c) {
    // The style and side pointers refer to file-level strings, so they stay valid after the
    // return. The parameters are repacked because the clean-up gets its floor as
    // QuartalFloorParams and its top through top_pitch.
    AdapterContext ctx;
    ctx.style_id = &kStyle;
    ctx.style = StyleId::QuartalVoicings;
    ctx.side = &kBoth;
    ctx.side_kind = Side::Both;
    ctx.melody = c.melody;
    ctx.tonic = c.tonic;
    ctx.records = c.records;
    ctx.scale = c.scale;
    ctx.bounds = c.bounds;
    ctx.lower = c.lower;
    const auto& params = c.params_as<QuartalExtremeTopParams>();
    ctx.params = QuartalFloorParams{.floor = params.floor};
    ctx.top_pitch = params.top;
    return ctx;
}

struct BassChord {
    std::vector<double> tones;
    std::optional<double> root, fifth;
};

BassChord extreme_top_chord_at(const std::vector<SlotRecord>& slots, double t, double tonic) {
    BassChord chord;
    // Each slot the walk takes is read as it is taken, so a root stays from an earlier numeral.
    slot_index_at(slots, t, ChordAtTime::LatestNotAfter, [](const SlotRecord& s) { return s.position; },
                  [&](const SlotRecord& slot) {
                      if (const auto triad = numeral_triad_pitch_classes(slot.label, tonic)) {
                          chord.tones.assign(triad->begin(), triad->end());
                          chord.root = (*triad)[0];
                          chord.fifth = (*triad)[2];
                          return true;
                      }
                      // This branch fills the tones only. Without a numeral the root and fifth
                      // stay unset, and the bass choice then gives no bonus for them.
                      if (slot.pitch_classes.empty()) return false;
                      chord.tones = distinct_pitch_classes(slot.pitch_classes);
                      return true;
                  });
    return chord;
}



// The lowest voice under the pair: a chord tone an octave or more under the melody, a fourth to a
// sixth under the middle voice.
double extreme_top_bass_choice(double m, double u, double x, double t, const AdapterContext& c,
                               const std::optional<std::vector<double>>& scale) {
    static const std::vector<SlotRecord> kNoSlots;
    const BassChord chord = extreme_top_chord_at(c.records ? *c.records : kNoSlots, t, c.tonic.value_or(0.0));
    const double floor = c.params_as<QuartalExtremeTopParams>().floor;
    // The highest bass allowed: with the melody at 96 and the middle voice at 91 it is min(88, 87)
    // = 87.
    const double thr = std::min(m - 8.0, u - 4.0);
    // With no room between the floor and that limit the present pitch stays.
    if (!(floor < thr)) return x;
    std::vector<double> list{x};
    for (double o : kSteps) append_unique(list, x + o);
    // Each anchor places the chord and scale classes in five octaves around its own. Anchor 84 is
    // octave 7, so class 4 gives 64, 76, 88, 100 and 112; the range test below drops those that do
    // not fit.
    for (double a : {x, u - 4, u - 5, u - 7, m - 12, m - 14, m - 17, m - 19}) {
        const double o = std::floor(a / 12.0);
        auto place = [&](double q) {
            for (double j = -2.0; j <= 2.0; j += 1.0) append_unique(list, (o + j) * 12.0 + q);
        };
        for (double q : chord.tones) place(q);
        if (scale)
            for (double q : *scale) place(q);
    }
    // If no candidate passes the range test, x is returned even when it lies outside the range
    // itself.
    double held = x, best = kInf;
    for (double cand : list) {
        if (!(floor <= cand && cand <= thr && cand < m && cand < u)) continue;
        const double dm = m - cand, du = u - cand, pc = pitch_class(cand);
        // With m 96, u 91 and x 84, candidate 84 has dm 12 and du 7, both listed gaps, so it
        // starts at 0; if class 0 is the root and in the scale, it ends at -20.
        double score = 0.8 * std::abs(cand - x) + 16.0 * nearest_distance(du, {4, 5, 7, 9}) + 18.0 * nearest_distance(dm, {12, 14, 17, 19});
        // The penalty jumps as soon as the gap passes 19, then grows: a gap of 21 costs 320 + 160
        // = 480.
        if (dm > 19.0) score += 320.0 + 80.0 * (dm - 19.0);
        if (dm < 11.0) score += 220.0 + 40.0 * (11.0 - dm);
        if (du == 4.0) score += 80.0;
        if (du > 9.0) score += 26.0 * (du - 9.0);
        // When no chord tones are known every candidate pays this alike, so the ranking does not
        // change.
        if (!contains_value(chord.tones, pc)) score += 26.0;
        if (scale && !contains_value(*scale, pc)) score += 1400.0;
        if (chord.root && pc == *chord.root) score -= 20.0;
        else if (chord.fifth && pc == *chord.fifth) score -= 10.0;
        // The strict comparison lets the earliest candidate win a tie, and x is first in the list.
        if (score < best) best = score, held = cand;
    }
    return held;
}

bool three_voice_ok(const std::vector<Voice>& t, const std::vector<Voice>& input, const std::vector<Note>& melody,
                    std::size_t n) {
    // The report reads the voices and melody in full, while the loop below checks only the first n
    // slots.
    const HarmonySideReport report = harmony_side_report(notes_to_slot_records(melody), voice_note_records(t));
    if (report.side_code != 2 || report.upper_voice_count != 1.0 || report.both_sides != 0.0) return false;
    double top = 0.0, middle = 0.0, bottom = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
        const double a = t[0].notes[s].pitch, b = t[1].notes[s].pitch, c = t[2].notes[s].pitch, m = melody[s].pitch;
        if (!(a > b && b > c && a > m && m > b && m > c)) return false;
        top = std::max(top, a - m);
        middle = std::max(middle, m - b);
        bottom = std::max(bottom, m - c);
    }
    // Over a melody note of 96 these limits allow a top up to 108, a middle down to 81 and a
    // bottom down to 72.
    if (top > 12.0 || middle > 15.0 || bottom > 24.0) return false;
    if (!changed(t, input, 3, n)) return false;
    return varied(t[0], n) && varied(t[1], n) && varied(t[2], n);
}

}  // namespace

// The melody must not be empty, since size() - 1 would wrap; both plans test that first. A voice
// without notes passes.
bool voices_below_melody(const std::vector<Voice>& voices, const std::vector<Note>& melody) {
    for (const Voice& v : voices)
        for (std::size_t j = 0; j < v.notes.size(); ++j)
            if (!(v.notes[j].pitch < melody[std::min(j, melody.size() - 1)].pitch)) return false;
    return true;
}

std::vector<std::vector<VoiceEvent>> voice_note_records(const std::vector<Voice>& voices) {
    std::vector<std::vector<VoiceEvent>> out;
    out.reserve(voices.size());
    for (const Voice& v : voices) out.push_back(notes_to_slot_records(v.notes));
    return out;
}

bool quartal_extreme_top_two_voice_plan(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || count != 2 || voices.size() < 2) return false;
    const std::vector<Note>& melody = *context.melody;
    if (!(lowest_pitch(melody) >= 96.0)) return false;
    const std::size_t n = positions(voices, 2, melody);
    const std::vector<Voice> pair{voices[0], voices[1]};
    if (n < kMinPositions || !voices_below_melody(pair, melody)) return false;
    std::vector<Voice> trial = pair;
    // The clean-up works on the copy, so each return below leaves the caller's voices untouched.
    output_adapter_quartal_2v_both_cleanup(trial, 2, both_context(context));
    double above = 0.0, below = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
        const double a = trial[0].notes[s].pitch, b = trial[1].notes[s].pitch, m = melody[s].pitch;
        if (!(a > b && a > m && m > b)) return false;
        above = std::max(above, a - m);
        below = std::max(below, m - b);
    }
    if (above > 12.0 || below > 12.0 || !changed(trial, pair, 2, n)) return false;
    if (!varied(trial[0], n) || !varied(trial[1], n)) return false;
    // Only pitches of the first n notes are written; timing and later notes stay.
    for (std::size_t v = 0; v < 2; ++v)
        for (std::size_t s = 0; s < n; ++s) voices[v].notes[s].pitch = trial[v].notes[s].pitch;
    return true;
}

bool quartal_extreme_top_3v_fallback(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return false;
    if (context.style != StyleId::QuartalVoicings || count != 3 || voices.size() < 3) return false;
    if ((context.side_kind != Side::Above && context.side_kind != Side::Both) || !context.bounds) return false;
    const std::vector<Note>& melody = *context.melody;
    if (!(lowest_pitch(melody) >= 96.0)) return false;
    const std::size_t n = positions(voices, 3, melody);
    const std::vector<Voice> input{voices[0], voices[1], voices[2]};
    if (n < kMinPositions || !voices_below_melody(input, melody)) return false;
    // Two voices above and one below has no plan: leave the voices as they are.
    if (context.side_kind == Side::Above) return false;

    // A missing or empty scale stays unset, which turns off both the scale placements and the
    // off-scale penalty in the bass choice.
    std::optional<std::vector<double>> scale;
    if (context.scale && !context.scale->empty()) scale = pitch_classes(*context.scale);
    // The caller's bounds are const, so the change is made on a copy. pair_ctx points at it, so it
    // must live as long as the loop below.
    AdapterBounds pair_bounds = *context.bounds;  // both voices of a pair count as above
    pair_bounds.side = Side::Above;
    pair_bounds.above_voice_count = 2.0;
    AdapterContext pair_ctx;
    pair_ctx.style_id = &kStyle;
    pair_ctx.style = StyleId::QuartalVoicings;
    pair_ctx.side = &kAbove;
    pair_ctx.side_kind = Side::Above;
    pair_ctx.melody = context.melody;
    pair_ctx.tonic = context.tonic;
    pair_ctx.records = context.records;
    pair_ctx.scale = context.scale;
    pair_ctx.bounds = &pair_bounds;
    pair_ctx.accessors = kSideTest | kOtherSideBound;
    pair_ctx.pivot = 1.0;
    pair_ctx.pivot_count = 1;
    pair_ctx.lower = context.lower;
    pair_ctx.params = QuartalFloorParams{.floor = context.params_as<QuartalExtremeTopParams>().floor};

    // The finished trial has one voice above and two under, so the ordering step needs a context
    // other than pair_ctx, which counts both voices as above.
    AdapterContext order_ctx;
    order_ctx.side = &kBoth;
    order_ctx.side_kind = Side::Both;
    order_ctx.above_voice_count = 1.0;
    order_ctx.melody = context.melody;

    // Each trial restarts from the untouched input. The first two indices form the pair, the third
    // becomes the bass.
    for (const auto& [first, second, other] : {std::array<std::size_t, 3>{0, 1, 2}, std::array<std::size_t, 3>{0, 2, 1},
                                               std::array<std::size_t, 3>{1, 2, 0}}) {
        std::vector<Voice> pair{input[first], input[second]};
        quartal_style_adapter(pair, 2, pair_ctx);
        output_adapter_quartal_2v_above_cleanup(pair, 2, pair_ctx);
        // This takes the caller's context, whose parameters have the type it reads. Its answer is
        // not needed: if it declines, for instance because a pass above already lifted a voice,
        // the pair stays as it is and three_voice_ok decides.
        quartal_extreme_top_two_voice_plan(pair, 2, context);
        std::vector<Voice> t{pair[0], pair[1], input[other]};
        for (std::size_t s = 0; s < n; ++s) {
            // Lifts a distant bass by octaves while it stays under the melody and the limit. With
            // m 96, middle 91 and x 60, the limit is 88 and x becomes 72, where the gap of 24 ends
            // the loop.
            const double m = melody[s].pitch, limit = t[1].notes[s].pitch - 3.0;
            double x = t[2].notes[s].pitch;
            while (!(m - x <= 24.0) && !(x + 12.0 >= m) && !(x + 12.0 >= limit)) x += 12.0;
            t[2].notes[s].pitch = x;
        }
        // Runs after the octave lift because the choice charges for distance from the pitch it is
        // given; from the old register, the nearer octaves would cost more.
        for (std::size_t s = 0; s < n; ++s)
            t[2].notes[s].pitch = extreme_top_bass_choice(melody[s].pitch, t[1].notes[s].pitch, t[2].notes[s].pitch,
                                                          t[2].notes[s].start, context, scale);
        output_adapter_final_same_side_voice_order(t, 3, order_ctx);
        if (!three_voice_ok(t, input, melody, n)) continue;
        // Voices are filled by role: voice 0 gets the top, 1 the middle, 2 the bass, so in the
        // last pairing the pitches derived from input voice 0 go to voice 2.
        for (std::size_t v = 0; v < 3; ++v)
            for (std::size_t s = 0; s < n; ++s) voices[v].notes[s].pitch = t[v].notes[s].pitch;
        return true;
    }
    return false;
}

void output_adapter_quartal_extreme_top_3v_fallback(std::vector<Voice>& voices, std::size_t count,
                                                    const AdapterContext& context) {
    quartal_extreme_top_3v_fallback(voices, count, context);
}

void quartal_extreme_top_plan(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    quartal_extreme_top_two_voice_plan(voices, count, context);
}

}  // namespace cantor::engine

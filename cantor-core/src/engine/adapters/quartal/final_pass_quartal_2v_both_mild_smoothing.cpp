/*
 * Goes slot by slot through two voices, one above and one below the melody, and moves a note that
 * rubs against the melody. It gathers chord tones in nearby octaves and small steps, sorts them by
 * chord fit and distance, and takes the first that passes the tests against melody, partner,
 * register and scale. The upper voice goes first, so the lower one is judged against its partner's
 * new pitch.
 */
#include "engine/adapters/quartal/final_pass_quartal_2v_both_mild_smoothing.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/adapters/quartal/quartal_slot_chord.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// Below comes before above at equal distance, and the stable sort keeps that: of two equally near
// non-chord tones the lower is tried first.
constexpr std::array<double, 14> kSteps{-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -7, 7, -12, 12};

// Only a major second or a tritone near the melody sets the note moving.
bool rough_against_melody(double d) {
    // d is an absolute distance, so the remainder is never negative. The caps spare wide spacings:
    // 2 counts as rough, while 14 leaves remainder 2 but lies beyond 9.
    const double k = std::fmod(d, 12.0);
    return (d <= 9.0 && (k == 2.0 || k == 10.0)) || (d <= 8.0 && k == 6.0);
}

struct VoiceBounds {
    bool below = false;
    double floor = 0.0;
    double ceiling = 0.0;
};

bool acceptable(double c, double m, double o, bool is_lower_voice, const VoiceBounds& b,
                const std::vector<double>* scale) {
    const double w = std::abs(c - m), x = std::fmod(w, 12.0), e = std::abs(c - o), y = std::fmod(e, 12.0);
    if (b.below ? c >= m : c <= m) return false;
    if (c < b.floor || c > b.ceiling) return false;
    if (scale && !scale->empty() && !contains_value(*scale, pitch_class(c))) return false;
    if (x == 1.0 || x == 11.0) return false;
    if (w <= 9.0 && (x == 2.0 || x == 10.0)) return false;
    if (c == o) return false;
    if (x == 6.0 && w <= 8.0) return false;
    if (y == 1.0 || y == 11.0) return false;
    if (is_lower_voice ? c >= o : c <= o) return false;
    // Two notes a whole tone or less apart are refused once the lower is at 57 or under: 55 with
    // 57 fails, 60 with 62 passes this line.
    if (std::min(c, o) <= 57.0 && e <= 2.0) return false;
    return true;
}

}  // namespace

bool chord_tone_then_nearest_is_less(double a, double b, double current, const std::vector<double>& chord) {
    const bool at = contains_value(chord, pitch_class(a)), bt = contains_value(chord, pitch_class(b));
    if (at != bt) return at;
    const double da = std::abs(a - current), db = std::abs(b - current);
    // A NaN distance would compare false both ways and break the ordering the sort relies on.
    if (std::isnan(da) || std::isnan(db)) invariant_failed("candidate distances are numbers");
    return da < db;
}

void final_pass_quartal_2v_both_mild_smoothing(std::vector<Voice>& voices, std::size_t count,
                                               const AdapterContext& context) {
    if (!context.bounds || !context.melody || context.melody->empty()) return;
    const AdapterBounds& bounds = *context.bounds;
    std::optional<std::size_t> above, below;
    for (std::size_t v = 0; v < std::min(count, voices.size()); ++v) {
        if (voice_is_below(bounds, static_cast<double>(v))) {
            if (!below) below = v;
        } else if (!above) {
            above = v;
        }
    }
    if (!above || !below) return;
    const std::size_t a = *above, b = *below;
    const std::size_t n = std::min(voices[a].notes.size(), voices[b].notes.size());
    const double tonic = context.tonic.value_or(0.0);
    const double pivot = context.pivot.value_or(-1.0);
    // A missing, zero or negative pivot makes voice 0 the bass; the test also keeps a negative
    // number out of the unsigned cast.
    const std::size_t bass = pivot > 0.0 ? static_cast<std::size_t>(pivot) : 0;
    auto bounds_of = [&](std::size_t v) {
        VoiceBounds vb;
        vb.below = voice_is_below(bounds, static_cast<double>(v));
        vb.floor = v == bass ? context.lower.value_or(bounds.bass_floor) : context.params_as<QuartalFloorParams>().floor;
        vb.ceiling = ceiling_if_below(bounds, vb.below);
        return vb;
    };
    const VoiceBounds bounds_a = bounds_of(a), bounds_b = bounds_of(b);
    static const std::vector<SlotRecord> kNoSlots;
    const std::vector<SlotRecord>& slots = context.records ? *context.records : kNoSlots;

    for (std::size_t i = 0; i < n; ++i) {
        const double t = voices[a].notes[i].start;
        const double m = melody_note_for(*context.melody, i, t)->pitch;
        for (const bool first : {true, false}) {
            const std::size_t v = first ? a : b, w = first ? b : a;
            const double x = voices[v].notes[i].pitch, o = voices[w].notes[i].pitch;
            if (!rough_against_melody(std::abs(x - m))) continue;
            const std::vector<double> chord = numeral_chord_at(slots, tonic, t).value_or(std::vector<double>{});
            std::vector<double> candidates;
            auto add = [&](double c) {
                if (!contains_value(candidates, c)) candidates.push_back(c);
            };
            // Chord tones are laid out in five octaves around x: with x at 62, q is 5 and class 0
            // gives 36, 48, 60, 72 and 84.
            const double q = std::floor(x / 12.0);
            for (double h : chord)
                for (double j = q - 2.0; j <= q + 2.0; j += 1.0) add(pitch_class(h) + 12.0 * j);
            for (double e : kSteps) add(x + e);
            std::erase(candidates, x);
            stable_sort_by(candidates,
                           [&](double p, double r) { return chord_tone_then_nearest_is_less(p, r, x, chord); });
            const VoiceBounds& vb = first ? bounds_a : bounds_b;
            // With melody 67, upper 69, lower 60 and chord classes 0, 5 and 10, the order starts
            // 70, 72, 65, and 70 is taken if scale and ceiling allow. When no candidate passes,
            // the note keeps its pitch.
            for (double c : candidates) {
                if (!acceptable(c, m, o, !first, vb, context.scale)) continue;
                voices[v].notes[i].pitch = c;
                break;
            }
        }
    }
}

}  // namespace cantor::engine

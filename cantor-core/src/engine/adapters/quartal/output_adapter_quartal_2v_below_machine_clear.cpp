/*
 * Repairs single slots where an analysis of the whole passage reports the upper of two voices
 * below the melody as out of range or harsh against it. The analysis runs once, with floor and
 * ceiling rules built from the context, and its findings drive the loop. For each usable finding,
 * chord tones for both voices are gathered, windowed and tried as pairs, and the cheapest
 * admissible pair replaces both pitches. The window filter is also used by the two-voice cleanup
 * pass for its own candidates.
 */
#include "engine/adapters/quartal/output_adapter_quartal_2v_below_machine_clear.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/repair/global_machine_clear_analysis.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();



// Four octave placements of each chord class around `around`, then around `second`.
std::vector<double> placements(const std::vector<double>& classes, double around, double second) {
    std::vector<double> list;
    for (double anchor : {around, second}) {
        // Anchor 61 and class 7 give 43, 55, 67 and 79. When both anchors share an octave the
        // pitches repeat, which costs time but cannot change the choice, since a later equal price
        // never wins.
        const double k = std::floor(anchor / 12.0);
        for (double p : classes)
            for (double j = -2.0; j <= 1.0; j += 1.0) list.push_back(p + 12.0 * (k + j));
    }
    return list;
}

}  // namespace

void quartal_below_candidate_window(std::vector<double>& candidates, double floor, double ceiling, double limit,
                                    const std::vector<double>* allowed) {
    std::erase_if(candidates, [&](double x) {
        // Floor and ceiling are inclusive, but the limit is exclusive, so a pitch equal to the
        // melody goes. Because the test is negated, a NaN bound removes everything.
        if (!(x >= floor && x <= ceiling && x < limit)) return true;
        return allowed && !contains_value(*allowed, pitch_class(x));
    });
}

void output_adapter_quartal_2v_below_machine_clear(std::vector<Voice>& voices, std::size_t count,
                                                   const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::QuartalVoicings) return;
    if (context.side_kind != Side::Below) return;
    // Bounds are required here because they are dereferenced just below.
    if (count != 2 || voices.size() < 2 || !context.bounds) return;
    const AdapterBounds& bounds = *context.bounds;
    const std::vector<Note>& melody = *context.melody;
    const double bass_floor = context.lower.value_or(bounds.bass_floor);
    const double default_floor = context.params_as<QuartalFloorParams>().floor;

    GlobalMachineClearInput input;
    std::vector<std::uint8_t> sides;
    std::vector<double> ceilings;
    double above = 0.0;
    for (std::size_t v = 0; v < 2; ++v) {
        const bool below = voice_is_below(bounds, static_cast<double>(v));
        sides.push_back(below ? 1 : 0);
        ceilings.push_back(ceiling_for_side(bounds, below ? Side::Below : Side::Above));
        if (!below) above += 1.0;
    }
    input.aboveVoiceCount = above;
    input.voiceSides = sides;
    input.voiceCeilings = ceilings;
    if (context.scale) input.scalePitchClasses = *context.scale;
    input.melody = melody;
    input.voices = {voices[0], voices[1]};
    input.side = context.side_kind;
    input.lowestVoiceFloor = bass_floor;
    input.voiceFloor = default_floor;
    input.aboveCeiling = 96.0;
    input.belowCeiling = 84.0;
    const Side layout = above == 0.0 ? Side::Below : above == 2.0 ? Side::Above : Side::Both;
    const double lower_count = 2.0 - above;
    // A voice's rank is the number of below-side voices before it: with both below, voice 1 has
    // rank 1. The lambdas capture by copy, so they do not depend on these locals.
    input.floorRule = [=](double, double, double, double, double voice, double m, std::uint8_t) {
        double rank = 0.0;
        for (std::size_t v = 0; v < 2 && static_cast<double>(v) < voice; ++v) rank += sides[v] ? 1.0 : 0.0;
        return quartal_register_floor({layout, lower_count, rank, m, bass_floor, default_floor});
    };
    input.ceilingRule = [=](double, double, double, double, double voice, double m, std::uint8_t) {
        const double c = voice == 0.0 ? ceilings[0] : ceilings[1];
        // Under a melody of 88 or more the first voice's ceiling may rise, never drop. With melody
        // 90 and a ceiling of 84 it becomes max(84, 85) = 85; the rise stops at 96.
        if (voice == 0.0 && m >= 88.0) return std::max(c, std::min(m - 5.0, 96.0));
        return c;
    };
    // Findings describe the pitches as they were on entry. The loop reads the voices afresh, so a
    // second finding for the same slot starts from the pair the first one wrote.
    const GlobalMachineClearReport report = global_machine_clear_analysis(input);

    const double below_ceiling = ceiling_for_side(bounds, Side::Below);
    std::optional<std::vector<double>> scale;
    if (context.scale && !context.scale->empty()) scale = pitch_classes(*context.scale);
    for (const GlobalMachineClearFinding& f : report.findings) {
        const bool out_of_range = f.code == "out_of_range";
        if (!out_of_range && f.code != "melody_harshness") continue;
        // Only voice 0 triggers a repair, though voice 1 may move with it.
        if (!f.voiceIndex || *f.voiceIndex != 0.0 || !f.noteIndex) continue;
        const std::size_t s = saturating_index(*f.noteIndex);
        // The slot needs a melody note, a non-empty chord and a note in both voices; otherwise the
        // finding is passed over.
        if (s >= melody.size() || !context.pitch_classes_by_position) continue;
        const auto& by_position = *context.pitch_classes_by_position;
        if (s >= by_position.size() || !by_position[s] || by_position[s]->empty()) continue;
        if (s >= voices[0].notes.size() || s >= voices[1].notes.size()) continue;

        const double m = melody[s].pitch, u = voices[0].notes[s].pitch, l = voices[1].notes[s].pitch;
        const std::vector<double> chord = distinct_pitch_classes(*by_position[s]);
        std::optional<double> root;
        // NaN marks a slot without a root, which simply forgoes the root reward below.
        if (context.roots && s < context.roots->size() && !std::isnan((*context.roots)[s])) root = (*context.roots)[s];
        const double f0 = quartal_register_floor({context.side_kind, 2.0, 0.0, m, bass_floor, default_floor});
        const double f1 = quartal_register_floor({context.side_kind, 2.0, 1.0, m, bass_floor, default_floor});
        // Each voice searches around its present pitch and around a target, 7 below the melody for
        // the upper and 12 for the lower.
        std::vector<double> uppers = placements(chord, u, m - 7.0), lowers = placements(chord, l, m - 12.0);
        quartal_below_candidate_window(uppers, f0, below_ceiling, m, scale ? &*scale : nullptr);
        quartal_below_candidate_window(lowers, f1, below_ceiling, m, scale ? &*scale : nullptr);

        double best = kInf, best_a = u, best_b = l;
        for (double a : uppers) {
            const double da = m - a, ca = std::fmod(std::abs(da), 12.0);
            // These clashes rule a pitch out instead of adding to its price. The upper voice is
            // held to a wider harsh range, 12 against 8 for the lower.
            if ((tense_class(ca) && da <= 5.0) || (harsh_class(ca) && da <= 12.0)) continue;
            const double fit_a = nearest_distance(da, {5, 7, 8, 9, 12});
            for (double b : lowers) {
                if (!(b < a)) continue;
                const double db = m - b, cb = std::fmod(std::abs(db), 12.0), g = a - b, cg = std::fmod(g, 12.0);
                if ((harsh_class(cb) && db <= 8.0) || (tense_class(cb) && db <= 6.0)) continue;
                if ((harsh_class(cg) && g <= 8.0) || (tense_class(cg) && g <= 4.0)) continue;
                // Gap fit outweighs movement. Over a present 65 and 60 under melody 72, keeping
                // the pair fits gaps 7, 12 and 5 and costs 0, or -8 if 60 is the root; moving the
                // upper voice to 64 also fits but adds 1.2.
                double cost = 12.0 * fit_a + 8.0 * nearest_distance(db, {8, 10, 12, 17}) +
                              6.0 * nearest_distance(g, {3, 4, 5, 7, 8, 9, 12}) + 1.2 * std::abs(a - u) + 0.9 * std::abs(b - l);
                if (root && pitch_class(b) == *root) cost -= 8.0;
                if (out_of_range && a <= 84.0) cost -= 6.0;
                if (cost < best) best = cost, best_a = a, best_b = b;
            }
        }
        // With no admissible pair best stays infinite and the slot is left alone. Both pitches are
        // written together because they were judged as a pair.
        if (std::isfinite(best) && (best_a != u || best_b != l)) {
            voices[0].notes[s].pitch = best_a;
            voices[1].notes[s].pitch = best_b;
        }
    }
}

}  // namespace cantor::engine

// Three voices around the melody, one above and two below: faulty stacks are rescued slot by slot,
// the opening copies a proper second stack over a repeated melody pitch and chord, the upper pair
// and then the bass are re-planned as whole lines, middle and bass are un-crossed, and the top
// voice moves off a semitone or a non-chord tone above a high melody.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/adapters/basic_triads/three_voice_both_services.hpp"
#include "engine/adapters/basic_triads/three_voice_both_passes.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace three_voice_both {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();


}  // namespace

void opening_repeat_pass(std::vector<Voice>& voices, const BothCleanupWork& work) {
    auto& top = voices[kTop].notes;
    auto& middle = voices[kMiddle].notes;
    auto& bass = voices[kBass].notes;
    if (std::min({top.size(), middle.size(), bass.size()}) < 2) return;
    const double t0 = top[0].start, t1 = top[1].start;
    const double m0 = work.melody[0].pitch, m1 = work.melody_pitch_at(1, t1);
    const SlotChord c0 = work.slot_chord(0, t0), c1 = work.slot_chord(1, t1);
    if (!(m0 == m1 && c0.pitch_classes == c1.pitch_classes)) return;
    if (!(m0 < top[1].pitch && middle[1].pitch < m0 && bass[1].pitch < middle[1].pitch)) return;
    top[0].pitch = top[1].pitch;
    middle[0].pitch = middle[1].pitch;
    bass[0].pitch = bass[1].pitch;
}

void lower_crossing_pass(std::vector<Voice>& voices, const BothCleanupWork& work) {
    auto& middle = voices[kMiddle].notes;
    auto& bass = voices[kBass].notes;
    if (bass.empty()) return;
    const SoundingAtIndex bass_at(bass);
    for (Note& note : middle) {
        const double t = note.start;
        Note& low = bass[bass_at.at(t)];
        const double a = note.pitch, b = low.pitch;
        if (a > b) continue;
        const double m = work.nearest_melody_pitch(t);
        const double hi = std::max(a, b), lo = std::min(a, b);
        const double new_middle = hi < m ? hi : m - 1.0;
        note.pitch = new_middle;
        low.pitch = lo < new_middle ? lo : new_middle - 1.0;
    }
}

namespace {

// The facts of one top-voice note the high-melody repairs read.
struct TopNote {
    double pitch = 0.0;
    double melody = 0.0;
    double middle = 0.0;
    std::optional<double> prev;
    std::optional<double> next;
    std::vector<double> chord;
};

TopNote top_note(const std::vector<Voice>& voices, const BothCleanupWork& work, const SoundingAtIndex& middle,
                 std::size_t i) {
    const auto& top = voices[kTop].notes;
    const double t = top[i].start;
    TopNote n;
    n.pitch = top[i].pitch;
    n.melody = work.melody_pitch_at(i, t);
    n.middle = voices[kMiddle].notes.empty() ? 0.0 : middle.pitch_at(t);
    if (i > 0) n.prev = top[i - 1].pitch;
    if (i + 1 < top.size()) n.next = top[i + 1].pitch;
    n.chord = work.chord_at(t, i).pitch_classes;
    return n;
}

double high_melody_ceiling(const BothCleanupWork& work) {
    const double c = work.side_ceiling(true);
    return std::isnan(c) ? c : std::min(98.0, c + 2.0);
}

// The nearest acceptable pitch from two semitones above the melody up to the ceiling that keeps
// the top line free of new octave leaps; the note's own pitch when none is acceptable.
template <typename Accept, typename ChordTerm>
double search_above_high_melody(const TopNote& n, const BothCleanupWork& work, double ceiling, Accept accept,
                                ChordTerm chord_term) {
    double best = n.pitch, best_cost = kInf;
    const double m = n.melody;
    for (double d = m + 2.0; d <= ceiling; d += 1.0) {
        if (!(d > n.middle) || !accept(d) || !work.in_scale(d)) continue;
        const double dm = std::fabs(d - m), r = std::fmod(dm, 12.0);
        if (dm <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) continue;
        if (n.prev && std::fabs(n.pitch - *n.prev) < 12.0 && std::fabs(d - *n.prev) >= 12.0) continue;
        if (n.next && std::fabs(n.pitch - *n.next) < 12.0 && std::fabs(d - *n.next) >= 12.0) continue;
        double cost = 2.0 * std::fabs(d - n.pitch) + chord_term(d);
        if (n.prev) cost += 0.4 * std::fabs(d - *n.prev);
        if (n.next) cost += 0.4 * std::fabs(d - *n.next);
        if (cost < best_cost) best = d, best_cost = cost;
    }
    return best;
}

}  // namespace

namespace {

// Each top-voice note with its facts, while the middle voice has notes: `retune` gives the note's new
// pitch, or nothing to leave it. A note reads the top line as the notes before it left it.
template <typename Retune>
void retune_top_notes(std::vector<Voice>& voices, const BothCleanupWork& work, Retune retune) {
    auto& top = voices[kTop].notes;
    const double ceiling = high_melody_ceiling(work);
    const SoundingAtIndex middle(voices[kMiddle].notes);
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (voices[kMiddle].notes.empty()) return;
        if (const std::optional<double> pitch = retune(top_note(voices, work, middle, i), ceiling)) top[i].pitch = *pitch;
    }
}

}  // namespace

void high_melody_semitone_pass(std::vector<Voice>& voices, const BothCleanupWork& work) {
    const std::size_t notes = voices[kTop].notes.size();
    retune_top_notes(voices, work, [&](const TopNote& n, double ceiling) -> std::optional<double> {
        if (!(n.melody >= 94.0 && n.pitch == n.melody + 1.0)) return std::nullopt;
        if (!std::isnan(ceiling) && ceiling <= n.melody + 1.0) return std::nullopt;
        if (notes == 1) return std::nullopt;
        return search_above_high_melody(
            n, work, ceiling, [](double) { return true; },
            [&](double d) { return is_chord_tone(n.chord, d) ? 0.0 : 8.0; });
    });
}

void high_melody_chord_tone_pass(std::vector<Voice>& voices, const BothCleanupWork& work) {
    retune_top_notes(voices, work, [&](const TopNote& n, double ceiling) -> std::optional<double> {
        if (!(n.melody >= 88.0 && n.melody > n.middle && n.pitch > n.melody)) return std::nullopt;
        if (n.chord.empty() || is_chord_tone(n.chord, n.pitch)) return std::nullopt;
        if (!std::isnan(ceiling) && ceiling <= n.melody + 1.0) return std::nullopt;
        const auto accept = [&](double d) {
            if (!is_chord_tone(n.chord, d)) return false;
            const double dm = std::fabs(d - n.melody), r = std::fmod(dm, 12.0);
            return !(dm <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0));
        };
        return search_above_high_melody(n, work, ceiling, accept, [](double) { return 0.0; });
    });
}

}  // namespace three_voice_both

void output_adapter_basic_triads_3v_both_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    if (count != 3 || voices.size() < 3) return;
    if (!context.melody || context.melody->empty() || !context.records || context.records->empty()) return;
    using namespace three_voice_both;
    const BothCleanupWork work(context);
    stack_rescue_pass(voices, work);
    opening_repeat_pass(voices, work);
    upper_pair_sequence_pass(voices, work);
    bass_sequence_pass(voices, work);
    lower_crossing_pass(voices, work);
    high_melody_semitone_pass(voices, work);
    high_melody_chord_tone_pass(voices, work);
}

}  // namespace cantor::engine

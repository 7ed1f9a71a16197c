/*
 * Moves voices off the chord's third on strong beats where the melody clashes with it. Each
 * position takes its root and quality from the context, builds the triad and tests the melody
 * against it together with the sounding voices. When the test reports a clash, each voice on the
 * third searches nearby octaves for a root or fifth. Moves are written straight into the voices,
 * so a later voice at the same position is checked against the earlier ones as they now stand.
 */
#include "engine/adapters/full_chords/full_chords_third_clash_repair.hpp"

#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

// An empty result marks a quality with no known triad, which lets callers tell it from a real
// interval.
std::optional<double> triad_fifth_interval(std::string_view quality) {
    if (quality == "augmented") return 8.0;
    if (quality == "major" || quality == "minor") return 7.0;
    if (quality == "diminished") return 6.0;
    return std::nullopt;
}

namespace {

// Tests exact distances of 1 and 13 over all pairs. Unisons and major sevenths pass, so duplicates
// must be refused separately.
bool semitone_or_minor_ninth_apart(const std::vector<double>& pitches) {
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        for (std::size_t j = i + 1; j < pitches.size(); ++j) {
            const double d = std::fabs(pitches[i] - pitches[j]);
            if (d == 1.0 || d == 13.0) return true;
        }
    }
    return false;
}

}  // namespace

void full_chords_third_clash_repair(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (context.style != StyleId::BasicTriads || voices.empty() || count == 0) return;
    if (!context.melody || context.melody->empty() || !context.roots || context.roots->empty() || !context.qualities ||
        context.qualities->empty())
        return;
    const std::vector<Note>& melody = *context.melody;
    // Stays empty when there is no scale, which switches the scale filter off instead of rejecting
    // every pitch.
    std::optional<std::vector<double>> allowed;
    if (context.scale && !context.scale->empty()) allowed = pitch_classes_of(*context.scale);

    // Melody and voices are matched by note index, not by time, so the shortest list sets how many
    // positions can be read.
    std::size_t positions = melody.size();
    for (const Voice& v : voices) positions = std::min(positions, v.notes.size());
    for (std::size_t d = 0; d < positions; ++d) {
        // Strong beats are the first and third of a four-beat bar: a start of 6 gives 2 and is
        // handled, 6.5 is skipped.
        const double beat = std::fmod(melody[d].start, 4.0);
        if (beat != 0.0 && beat != 2.0) continue;
        if (d >= context.roots->size() || d >= context.qualities->size() || !(*context.qualities)[d]) continue;
        const double r = (*context.roots)[d];
        const std::string& quality = *(*context.qualities)[d];
        double third = 0.0;
        if (quality == "minor" || quality == "diminished") third = 3.0;
        else if (quality == "major" || quality == "augmented") third = 4.0;
        else continue;
        // Qualities without a known third were skipped above, and the four that remain all have a
        // fifth, so the fallback of 7 is not reached.
        const double fifth = triad_fifth_interval(quality).value_or(7.0);
        const double root_pc = pitch_class(r), third_pc = pitch_class(r + third), fifth_pc = pitch_class(r + fifth);
        std::vector<double> chord;
        // Listed pitch classes replace the triad for the clash test alone; the replacement tones
        // are still the root and fifth of the named chord.
        const auto* pcs = context.pitch_classes_by_position;
        if (pcs && d < pcs->size() && (*pcs)[d]) chord = *(*pcs)[d];
        else chord = {root_pc, third_pc, fifth_pc};
        const double m = melody[d].pitch;
        std::vector<double> sounding;
        for (const auto& [index, note] : voices_with_note_at(voices, d)) sounding.push_back(note->pitch);
        if (!clashes_with_listed_pitch_class(m, chord, sounding, true, third_pc)) continue;

        for (std::size_t j = 0; j < voices.size(); ++j) {
            if (voices[j].notes.size() <= d) continue;
            const double k = voices[j].notes[d].pitch;
            if (pitch_class(k) != third_pc) continue;
            // Fetched inside the loop because an earlier voice at this position may just have
            // moved.
            const std::vector<double> others = other_voice_pitches_at(voices, j, d);
            std::optional<double> best;
            double best_distance = std::numeric_limits<double>::infinity();
            for (double pc : {root_pc, fifth_pc}) {
                for (double o = -2.0; o <= 2.0; o += 1.0) {
                    const double p = (std::floor(k / 12.0) + o) * 12.0 + pc;
                    // Keeps the new pitch within 35 to 84, off the melody and on the voice's own
                    // side of it, so the repair cannot make voice and melody cross.
                    if (!(35.0 <= p && p <= 84.0) || p == m || ((p < m) != (k < m))) continue;
                    if (allowed && !contains_value(*allowed, pitch_class(p))) continue;
                    if (contains_value(others, p)) continue;
                    std::vector<double> together{m, p};
                    together.insert(together.end(), others.begin(), others.end());
                    if (semitone_or_minor_ninth_apart(together)) continue;
                    const double distance = std::fabs(p - k);
                    // On equal distance the first find stays, and the root is tried before the
                    // fifth. For a voice at 64 under melody 65 in a C major chord, 67 would cross
                    // the melody, so 60 wins if the scale and the other voices allow it.
                    if (!best || distance < best_distance) {
                        best = p;
                        best_distance = distance;
                    }
                }
            }
            // With no admissible root or fifth the voice stays on the third.
            if (best) voices[j].notes[d].pitch = *best;
        }
    }
}

}  // namespace cantor::engine

/*
 * Lists where an added voice rubs against the melody and changes no note. A mask first says which
 * voices count as below the melody, from the register bounds and, for some styles, from where each
 * voice really lies. The search then looks up what every voice sounds during each melody note and
 * records the harsh distances. The mask also decides which voice may be spared as a deep bass, so
 * the same one serves both steps.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"

#include <cmath>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/adapters/shared/adapter_machine_clear_stages.hpp"
#include "engine/chain/adapter_conversions.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

bool semitone_class(double d) {
    // The sign is dropped, so the test is the same with the voice over or under the melody: 1, 11,
    // 13 and 23 count, 12 does not.
    const double r = fmod12(std::fabs(d));
    return r == 1.0 || r == 11.0;
}

bool reads_own_sides(StyleId style) {
    return style == StyleId::CloseHarmony || style == StyleId::GospelVoicings || style == StyleId::QuartalVoicings ||
           style == StyleId::SmoothPopChords;
}

}  // namespace

std::vector<std::uint8_t> semitone_gate_side_mask(const std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    // Without bounds every voice starts out as below the melody.
    std::vector<std::uint8_t> mask(count, 1);
    if (context.bounds) mask = lower_voice_flags(*context.bounds, count);
    if (!reads_own_sides(context.style) || !context.melody || context.melody->empty()) return mask;
    const HarmonySideReport report =
        harmony_side_report(notes_to_slot_records(*context.melody), voices_to_event_lists(voices));
    if (report.voices.size() != count) return mask;
    for (std::size_t i = 0; i < count; ++i) {
        const HarmonySideCounts& c = report.voices[i];
        // A voice found on both sides, or on neither, keeps the flag the register grouping gave
        // it.
        if (c.above > 0.0 && c.below == 0.0) mask[i] = 0;
        else if (c.above == 0.0 && c.below > 0.0) mask[i] = 1;
    }
    return mask;
}

std::vector<ClashPair> semitone_gate_collect_clashes(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                                     std::vector<std::uint8_t> mask) {
    // A mask of the wrong length is replaced by zeros: no voice is then the lowest, and no clash
    // is spared.
    if (mask.size() != voices.size()) mask.assign(voices.size(), 0);
    std::optional<std::size_t> lowest;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        // The last flagged voice wins, so "lowest" goes by voice index and not by sounding pitch.
        if (mask[i] == 1) lowest = i;
    }
    std::vector<ClashPair> out;
    // Each melody note's window is looked up in every voice: an index per voice, not a walk of it.
    std::vector<SoundingWindowIndex> lines;
    lines.reserve(voices.size());
    for (const Voice& voice : voices) lines.emplace_back(voice.notes);
    std::vector<std::optional<Note>> sounding(voices.size());
    for (std::size_t k = 0; k < melody.size(); ++k) {
        const Note& note = melody[k];
        const double e = note.pitch, t = note.start;
        const double end = note.start + note.duration;
        // A note without length, or one so short that adding it does not move the end past the
        // start, still gets a window of 0.01 to look in.
        const double u = note.duration > 0.0 && end > t ? end : t + 0.01;
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const std::optional<std::size_t> at = lines[v].at(t, u);
            sounding[v] = at ? std::optional<Note>(voices[v].notes[*at]) : std::nullopt;
        }
        for (std::size_t j = 0; j < sounding.size(); ++j) {
            if (!sounding[j]) continue;
            const double d = sounding[j]->pitch;
            if (!semitone_class(d - e)) continue;
            bool spared = false;
            // A bass at 40 or lower and at least 11 under the melody is forgiven when another
            // voice lies between them at a good distance from the melody. With bass 40 and melody
            // 51, a voice on 44 (gap 7) spares it; a voice on 45 (gap 6) does not, as gaps up to 8
            // must also avoid 2 and 6.
            if (lowest && j == *lowest && d <= 40.0 && e - d >= 11.0) {
                for (std::size_t i = 0; i < sounding.size() && !spared; ++i) {
                    if (i == j || !sounding[i]) continue;
                    const double h = sounding[i]->pitch, gap = e - h, r = fmod12(gap);
                    spared = d < h && h < e && gap > 2.0 && !(r == 1.0 || r == 11.0) &&
                             (gap > 8.0 || !(r == 2.0 || r == 6.0 || r == 10.0));
                }
            }
            if (!spared) out.push_back(ClashPair{k, j});
        }
    }
    return out;
}

std::vector<ClashPair> output_adapter_smooth_pop_final_semitone_gate(const std::vector<Voice>& voices,
                                                                     std::size_t count,
                                                                     const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || count == 0) return {};
    const std::vector<std::uint8_t> mask = semitone_gate_side_mask(voices, count, context);
    const std::vector<Voice> view = machine_clear_voice_view(voices, count, *context.melody, context.side, mask);
    // Each voice_index in the result counts within the view, not within the voices passed in.
    return semitone_gate_collect_clashes(*context.melody, view, mask);
}

}  // namespace cantor::engine

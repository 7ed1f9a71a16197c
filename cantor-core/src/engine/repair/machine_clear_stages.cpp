/*
 * Lines up the voices with the melody: for each melody note it computes a time window, asks every
 * voice's index for the note sounding there, and records that note with its distance from the
 * melody. Side flags are settled first, since each recorded note copies its voice's flag. A voice
 * silent in a window adds no entry, so an entry's place in the list is not its voice index.
 */
#include "engine/repair/machine_clear_stages.hpp"

#include <cmath>

#include "engine/repair/global_machine_clear_analysis.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

MachineClearInputClone clone_machine_clear_input(std::optional<double> aboveVoiceCount,
                                                 const std::optional<std::vector<std::uint8_t>>& voiceSides,
                                                 Side side,
                                                 const std::vector<Note>& melody, const std::vector<Voice>& voices) {
    MachineClearInputClone out;
    out.sideFlags = voiceSides && voiceSides->size() == voices.size()
                        ? *voiceSides
                        : voice_side_mask(side, voices.size(), aboveVoiceCount);
    out.slices.reserve(melody.size());
    std::vector<SoundingWindowIndex> lines;
    lines.reserve(voices.size());
    // Built once per voice and queried for every melody note; the positions returned refer to the
    // same voice's note list.
    for (const Voice& voice : voices) lines.emplace_back(voice.notes);
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const Note& mel = melody[i];
        MelodyNoteSlice slice;
        slice.note = mel;
        slice.noteIndex = static_cast<double>(i);
        slice.start = mel.start;
        slice.melodyPitch = mel.pitch;
        double end = mel.duration > 0 ? mel.start + mel.duration : mel.start;
        // Catches a non-positive or NaN duration, and one so small that adding it leaves the start
        // unchanged in double precision.
        if (!(end > mel.start)) end = mel.start + 0.01;
        slice.windowEnd = end;
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const std::optional<std::size_t> k = lines[v].at(mel.start, end);
            if (!k) continue;
            const Note* chosen = &voices[v].notes[*k];
            SoundingVoiceNote s;
            s.note = *chosen;
            s.voiceIndex = static_cast<double>(v);
            s.pitch = chosen->pitch;
            s.start = chosen->start;
            // These are the note's own bounds, not clipped to the window, so it may begin before
            // the slice or end after it.
            s.end = chosen->duration > 0 ? chosen->start + chosen->duration : chosen->start + 0.01;
            s.distance = std::fabs(chosen->pitch - mel.pitch);
            // Folds octaves away: pitch 45 under melody 60 has distance 15 and class 3.
            s.distanceClass = std::fmod(s.distance, 12.0);
            s.side = v < out.sideFlags.size() ? out.sideFlags[v] : 0;
            slice.sounding.push_back(std::move(s));
        }
        out.slices.push_back(std::move(slice));
    }
    return out;
}

}  // namespace cantor::engine

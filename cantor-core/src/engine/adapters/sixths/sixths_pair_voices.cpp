/*
 * Binds a pass to the first two voices and gathers the melody, chords and scale it reads, so later
 * writes go straight into the caller's notes.
 */
#include "engine/adapters/sixths/sixths_pair_voices.hpp"

#include <algorithm>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

// Needs at least two voices and a melody, since both are dereferenced unchecked; absent records
// become an empty list.
SixthsPairVoices::SixthsPairVoices(std::vector<Voice>& voices, const AdapterContext& context)
    : up(voices[0].notes), lo(voices[1].notes), melody(*context.melody), tonic(context.tonic),
      records(context.records ? *context.records : std::vector<SlotRecord>{}), chords(records, tonic) {
    if (context.scale && !context.scale->empty()) {
        scale_classes = distinct_pitch_classes(*context.scale);
        scale_pitches = *context.scale;
    }
    n = voices[0].notes.size();
    for (const Voice& v : voices) n = std::min(n, v.notes.size());
}

double SixthsPairVoices::melody_at(std::size_t i) const { return melody_note_for(melody, i, up[i].start)->pitch; }

}  // namespace cantor::engine

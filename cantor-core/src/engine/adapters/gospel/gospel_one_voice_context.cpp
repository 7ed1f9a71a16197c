/*
 * Supplies the per-note facts a one-voice pass works from: the melody pitch heard with a note, the
 * chord in force at its time, and octave copies of a pitch class. The functions keep no state, and
 * the chord reader walks the slots through slot_index_at with a callback that fills the result.
 */
#include "engine/adapters/gospel/gospel_one_voice_context.hpp"

#include <cmath>
#include <limits>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

double melody_reference_pitch(std::size_t k, double t, const std::vector<Note>& melody) {
    const Note* note = melody_note_for(melody, k, t);
    check_invariant(note != nullptr, "the melody has a note");
    return note->pitch;
}

NoteChordContext note_chord_context(double t, const std::vector<SlotToneRecord>& slots, std::optional<double> tonic) {
    NoteChordContext out;
    // Without a tonic the numeral's offset is used as the pitch class itself.
    const double key = tonic.value_or(0.0);
    // Each slot the walk takes is read as it is taken: a one-class slot keeps the fifth read before.
    slot_index_at(slots, t, ChordAtTime::LatestStarted, [](const SlotToneRecord& s) { return s.position; },
                  [&](const SlotToneRecord& slot) {
                      // The callback returns true when the slot supplied a chord and false when it
                      // had nothing to give, which leaves the earlier reading in place.
                      const std::optional<double> offset = is_known_roman_numeral(slot.label);
                      const std::optional<std::string_view> quality = roman_numeral_triad_quality(slot.label);
                      if (offset && quality) {
                          const double third = *quality == "diminished" || *quality == "minor" ? 3.0 : 4.0;
                          const double fifth = *quality == "diminished" ? 6.0 : 7.0;
                          // std::fmod keeps the sign of its input, so 12 is added and the
                          // remainder taken again: -1 becomes 11, and offset 7 over key 9 becomes
                          // 4.
                          const double r = std::fmod(std::fmod(*offset + key, 12.0) + 12.0, 12.0);
                          out.pitch_classes = {r, std::fmod(r + third, 12.0), std::fmod(r + fifth, 12.0)};
                          out.root = r;
                          out.fifth = std::fmod(r + fifth, 12.0);
                          return true;
                      }
                      if (slot.pitch_classes.empty()) return false;
                      out.pitch_classes = distinct_pitch_classes(slot.pitch_classes);
                      // Position decides the part here: the first tone is taken as root and the
                      // third as fifth, or the second when there are just two.
                      out.root = out.pitch_classes[0];
                      if (out.pitch_classes.size() >= 3) out.fifth = out.pitch_classes[2];
                      else if (out.pitch_classes.size() == 2) out.fifth = out.pitch_classes[1];
                      return true;
                  });
    return out;
}

// The middle entry lies in the anchor's own octave, which need not be the nearest copy. Anchor 62
// with class 4 gives 28, 40, 52, 64, 76, 88, 100.
std::array<double, 7> octave_spread(double anchor, double pc) {
    const double f = std::floor(anchor / 12.0);
    std::array<double, 7> out{};
    for (int j = -3; j <= 3; ++j) out[static_cast<std::size_t>(j + 3)] = 12.0 * (f + j) + pc;
    return out;
}

void append_octave_spread(std::vector<double>& list, double anchor, double pc) {
    for (double p : octave_spread(anchor, pc)) push_unique_value(list, p);
}

}  // namespace cantor::engine

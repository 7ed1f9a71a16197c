/*
 * Walks the note indices from first to last and, at each one, tests the pitch class of the lowest
 * voice against the chord there. An outsider is replaced by the first chord class, tried in a
 * fixed order and in the two octaves around the old pitch, that passes the accepted test. Melody
 * and voices are paired by index, not by time. Pitches change in place, so each step judges motion
 * from the already corrected previous note. A note without an acceptable target keeps its pitch.
 */
#include "engine/adapters/bass/output_adapter_bass_guard.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/cross_style/slot_chord_at_time.hpp"
#include "engine/voice_leading/parallel_watch.hpp"

namespace cantor::engine {

namespace {

// The second fmod folds negative values into 0 to 12: -1 gives 11.
double pc(double x) { return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0); }

}  // namespace

void output_adapter_bass_guard(std::vector<Voice>& voices, const BassGuardContext& context) {
    if (!context.enabled || voices.size() < 2 || context.melody.empty()) return;
    std::vector<ChordSlot> slots;
    for (const VoicedChord& c : context.chordStates) slots.push_back(ChordSlot{c.chord, c.voicing, c.position, c.inversion});
    const SlotChordIndex chordAt(slots);
    const std::optional<ParallelWatch> watch = watch_parallels(context.melody, voices, context.no_new_parallels);
    std::size_t length = context.melody.size();
    // The shortest line sets the range, so index k is valid in the melody and in every voice.
    for (const Voice& v : voices) length = std::min(length, v.notes.size());
    for (std::size_t k = 0; k < length; ++k) {
        // Of voices tied for lowest the later one moves: the voices run from the top down, so moving the
        // earlier one under its unison partner would cross them.
        std::size_t lo = 0;
        for (std::size_t j = 1; j < voices.size(); ++j)
            if (voices[j].notes[k].pitch <= voices[lo].notes[k].pitch) lo = j;
        const double v = voices[lo].notes[k].pitch;
        const double m = context.melody[k].pitch;
        if (!(v < m)) continue;
        const SlotChord chord = chordAt.at(context.melody[k].start, k, context.tonic);
        if (chord.pitch_classes.empty()) continue;
        if (std::any_of(chord.pitch_classes.begin(), chord.pitch_classes.end(), [&](double c) { return pc(v) == pc(c); }))
            continue;
        std::vector<double> targets;
        auto add = [&](double t) {
            if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
        };
        // The order is the preference: root, fifth, third, then the remaining classes. The add
        // helper drops repeats.
        if (chord.root) add(pc(*chord.root));
        if (chord.fifth) add(pc(*chord.fifth));
        if (chord.third) add(pc(*chord.third));
        for (double c : chord.pitch_classes) add(pc(c));
        std::vector<double> others;
        for (std::size_t j = 0; j < voices.size(); ++j)
            if (j != lo) others.push_back(voices[j].notes[k].pitch);
        others.push_back(m);
        // The melody is among the others, so the list is never empty and a target must lie below
        // it too.
        const double h = *std::min_element(others.begin(), others.end());

        auto accepted = [&](double c) {
            for (double o : others)
                if (o == c || std::fabs(o - c) == 1) return false;
            // A target keeps to 28 or higher, strictly under all other parts, and at most an
            // octave from the old pitch.
            if (c < 28.0 || !(c < h) || std::fabs(c - v) > 12) return false;
            if (k > 0) {
                const double prev = voices[lo].notes[k - 1].pitch;
                if (c != prev) {
                    for (std::size_t j = 0; j < voices.size(); ++j) {
                        if (j == lo) continue;
                        const double motion = voices[j].notes[k].pitch - voices[j].notes[k - 1].pitch;
                        const double cls = std::fmod(std::fmod(std::fabs(voices[j].notes[k].pitch - c), 12.0) + 12.0, 12.0);
                        // Equal signed motion into a unison, octave or fifth class is refused: 41
                        // to 43 under 48 to 50 ends 7 apart.
                        if (motion == c - prev && (cls == 0 || cls == 7)) return false;
                    }
                }
            }
            return !makes_new_parallel(watch, voices, lo, k, c);
        };
        bool moved = false;
        for (double t : targets) {
            // For v = 41 and class 0, down is 36 and up is 48, so 36 is tried first; for v = 46,
            // 48 comes first. At 6 either way the lower one leads.
            const double down = v - std::fmod(pc(v) - t + 12.0, 12.0);
            const double up = down + 12;
            const double first = (up - v) < (v - down) ? up : down;
            const double second = first == up ? down : up;
            for (double c : {first, second}) {
                if (accepted(c)) {
                    voices[lo].notes[k].pitch = c;
                    moved = true;
                    break;
                }
            }
            if (moved) break;
        }
    }
}

}  // namespace cantor::engine

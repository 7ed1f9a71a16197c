// Below hotspot guard: for voices under the melody ("basic-triads" with two or more voices, and
// "smooth-pop-chords", "quartal-voicings" and "close-harmony" stacks of three or more), each melody
// onset is re-ranked, spaced, relieved and completed, then neighbours are uncrossed, pitches ordered
// high to low, and the style's closing repair runs (low triads, the smooth-pop bass). The chain runs
// it in its gated block for side "below".
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct BelowHotspotGuardParams {
    double bass_register = 36.0;  // the floor of a triad stack's bottom voice under a melody above 55
    double upper_floor = 40.0;    // the floor of a voice the bass does not hold
};

// Context: tonic, melody, chord tone records, the side-bound accessor, family style id, side,
// chord pitch classes by position, scale, pivot count (bass index), lower (bass floor), and the
// parameters above.
void output_adapter_below_hotspot_guard(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The chord at time t: the per-position classes of the melody note nearest t when present, else
// the last slot starting by t + 0.01 that yields a chord (a known numeral's triad, else its tones).
std::optional<std::vector<double>> chord_pitch_classes_at_time(const AdapterContext& context, double t);

// The three stack flags, each only for side "below" and three or more voices.
struct HotspotGuardFlags {
    bool smooth_pop_stack = false;
    bool low_register_stack = false;
    bool close_stack = false;
};

// The note of `notes` overlapping [t, t + 0.05] the most (more than 1e-6), else the nearest start;
// the first of equals; none for no notes.
std::optional<std::size_t> onset_note_index(const std::vector<Note>& notes, double t);

// onset_note_index for many times against one list, with the same answers: a voice's line (starts
// and ends rising) is bisected, any other list scanned. Borrows the list: its notes' starts and
// durations must stay as they are (pitches may change).
class OnsetNoteIndex {
public:
    explicit OnsetNoteIndex(const std::vector<Note>& notes);
    std::optional<std::size_t> at(double t) const;
    // The note overlapping [start, start + duration] the most (more than 1e-6, the first of
    // equals), as the uncrossing pairs notes; none when no note does.
    std::optional<std::size_t> widest(double start, double duration) const;

private:
    const std::vector<Note>* notes_;
    OverlapPartnerIndex partners_;
};

// Whether voice v (at position p of the order) may take pitch c at the onset (t, melody pitch m).
bool below_hotspot_candidate_ok(const AdapterContext& context, const std::vector<Voice>& voices, std::size_t count,
                                const HotspotGuardFlags& flags, const std::optional<std::vector<double>>& scale,
                                const std::vector<std::size_t>& order, std::size_t v, std::size_t p, double c, double t,
                                double m);

// A top/middle/bottom quartal stack against the melody; +infinity unless a > b > c.
double quartal_stack_cost(double melody, bool on_beat, const std::optional<std::vector<double>>& chord, double a,
                          double b, double c);

// A low triad (t, m, b) against the current one (T, M, B) under melody pitch p; +infinity unless
// strictly falling.
double triad_voicing_cost(const std::vector<double>& candidate, const std::vector<double>& current, double melody,
                          const std::vector<double>& chord, double root, std::optional<double> fifth);

}  // namespace cantor::engine

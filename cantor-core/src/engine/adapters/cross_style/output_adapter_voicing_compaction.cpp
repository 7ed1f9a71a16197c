/*
 * Edits pitches in place in two passes over the slots that the melody and all counted voices
 * share. The first lifts notes by octaves to close wide gaps beneath the melody; the second, run
 * only when chord roots are given, pulls the lowest note back to the previous slot's bass. The
 * order matters: the second pass reads pitches the first has already moved, and its own result at
 * one slot feeds the next.
 */
#include "engine/adapters/cross_style/output_adapter_voicing_compaction.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

// Clashes with the melody or another added voice at the slot: a unison or interval class 1.
bool lands_on_clash(const std::vector<Voice>& voices, std::size_t n, std::size_t voice, std::size_t slot, double w,
                    double melody) {
    // Octave doublings are allowed. Octave moves leave the interval class unchanged, so a note
    // already in class 1 with the melody or another counted voice is not lifted at all.
    auto clash = [w](double x) { return w == x || interval_class(w - x) == 1.0; };
    if (clash(melody)) return true;
    for (std::size_t v = 0; v < n; ++v) {
        if (v != voice && slot < voices[v].notes.size() && clash(voices[v].notes[slot].pitch)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::pair<std::size_t, double>> voices_below_melody_at(const std::vector<Voice>& voices, std::size_t slot,
                                                                   double melody_pitch) {
    std::vector<std::pair<std::size_t, double>> out;
    for (const auto& e : voices_with_note_at_b(voices, slot)) {
        if (e.second < melody_pitch) out.push_back(e);
    }
    return out;
}

void output_adapter_voicing_compaction(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    if (c.style != StyleId::BasicTriads && c.style != StyleId::GospelVoicings &&
        c.style != StyleId::SmoothPopChords)
        return;
    const std::size_t n = std::min(count, voices.size());
    if (!c.melody || c.melody->empty() || n < 2 || !c.bounds) return;
    const std::vector<Note>& melody = *c.melody;
    // The shortest list sets the limit, which keeps the slot indexing in both passes within range.
    std::size_t slots = melody.size();
    for (std::size_t v = 0; v < n; ++v) slots = std::min(slots, voices[v].notes.size());
    const double floor = c.lower.value_or(c.bounds->bass_floor);
    const double upper = c.bounds->below_ceiling;

    for (std::size_t i = 0; i < slots; ++i) {
        const double m = melody[i].pitch;
        // One note moves per round, then the slot is read again, because a lift can open a gap
        // beneath it. Under melody 72, with bounds permitting, 36 and 52 become 48 and 52, then 48
        // and 64, then 60 and 64. The round limit bounds the work.
        for (std::size_t step = 0; step < n + 2; ++step) {
            auto entries = voices_below_melody_at(voices, i, m);
            if (entries.empty()) break;
            stable_sort_by_key(entries, [](const auto& e) { return e.second; }, "voice pitches are numbers");
            bool wrote = false;
            for (std::size_t k = 0; k < entries.size() && !wrote; ++k) {
                const double o = entries[k].second;
                const double u = k + 1 < entries.size() ? entries[k + 1].second : m;
                if (!(u - o > 13.0)) continue;
                double w = o;
                const double top = std::min(u, m);
                // The strict test keeps the note below its upper neighbour: 40 under 64 rises to
                // 52 and stops, since 64 would meet it.
                for (int octave = 0; octave < kMaxOctaveMoves && top > w + 12.0; ++octave) w += 12.0;
                // Only the final height is tested; if it fails, no smaller lift is tried and the
                // next pair up is examined.
                if (!(w > o) || !(w >= floor) || !(w <= upper)) continue;
                if (lands_on_clash(voices, n, entries[k].first, i, w, m)) continue;
                voices[entries[k].first].notes[i].pitch = w;
                wrote = true;
            }
            if (!wrote) break;
        }
    }

    if (!c.roots) return;
    const std::vector<double>& roots = *c.roots;
    for (std::size_t i = 1; i < slots; ++i) {
        // The bass is held only while the root repeats; a changed root, or a slot past the end of
        // the roots, leaves it alone.
        if (i >= roots.size() || roots[i] != roots[i - 1]) continue;
        const double t = melody[i].pitch;
        auto now = voices_with_note_at_b(voices, i);
        stable_sort_by_key(now, [](const auto& e) { return e.second; }, "voice pitches are numbers");
        std::vector<double> before;
        for (std::size_t v = 0; v < n; ++v) before.push_back(voices[v].notes[i - 1].pitch);
        stable_sort_by_key(before, [](double p) { return p; }, "voice pitches are numbers");
        if (now.size() < 2 || before.empty()) continue;
        // The previous slot may have been rewritten one iteration earlier, so a bass octave can
        // carry through a whole run of equal roots.
        const double f = before.front(), h = now[0].second, second = now[1].second;
        if (h == f) continue;
        // Equal pitch classes limit the change to whole octaves: after a bass of 36, a 48 under 55
        // returns to 36 if the floor allows. Staying under the second-lowest note keeps this voice
        // the bass.
        if (pitch_class(f) == pitch_class(h) && f >= floor && f <= upper && f < t && f < second)
            voices[now[0].first].notes[i].pitch = f;
    }
}

}  // namespace cantor::engine

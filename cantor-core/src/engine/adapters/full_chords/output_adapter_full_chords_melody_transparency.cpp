/*
 * Lifts voices that crowd the melody from just above, one melody onset at a time. Notes are
 * matched by a rounded start time, so a voice takes part at an onset only if one of its notes
 * starts there. For each onset the code gathers the notes above the melody, works out raised
 * pitches in a separate list and puts that list through a chain of tests. Pitches are written back
 * only after the last test, so an onset changes as a whole or not at all. Onsets run in time
 * order, and later tests see the voices with earlier lifts in place.
 */
#include "engine/adapters/full_chords/output_adapter_full_chords_melody_transparency.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "engine/search/pitch_scan.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/parallel_watch.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine {

namespace {

// Casting a double beyond the range of long long is undefined, so large values are pinned to the
// limits first, and NaN becomes 0.
long long nearest(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<long long>::max();
    if (x <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(std::round(x));
}

// Starts are compared as whole millionths: 1.5 becomes 1500000, and tiny rounding differences do
// not keep two notes apart.
long long onset_key(double start) { return nearest(start / 0.000001); }

bool is_sixth_or_octave(long long d) { return d == 8 || d == 9 || d == 12; }

struct Entry {
    std::size_t voice;
    std::size_t note;
    double pitch;
};

}  // namespace

void output_adapter_full_chords_melody_transparency(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                                   StyleId style, Side placement, bool no_new_parallels) {
    if (style != StyleId::BasicTriads || (placement != Side::Both && placement != Side::Above)) return;
    if (cw_no_melody_transparency() || voices.size() < 2 || melody.empty()) return;
    std::map<long long, double> melody_map;
    // Of melody notes that share a start the last one wins, while emplace below keeps a voice's
    // first.
    for (const Note& n : melody) melody_map[onset_key(n.start)] = n.pitch;
    std::vector<std::map<long long, std::size_t>> voice_maps(voices.size());
    for (std::size_t v = 0; v < voices.size(); ++v)
        for (std::size_t i = 0; i < voices[v].notes.size(); ++i) voice_maps[v].emplace(onset_key(voices[v].notes[i].start), i);

    const MelodyBound bound(melody);
    const std::optional<ParallelWatch> watch = watch_parallels(melody, voices, no_new_parallels);
    for (const auto& [key, u] : melody_map) {
        std::vector<Entry> entries;
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const auto it = voice_maps[v].find(key);
            if (it == voice_maps[v].end()) continue;
            const double p = voices[v].notes[it->second].pitch;
            if (p > u) entries.push_back({v, it->second, p});
        }
        if (entries.size() < 2) continue;
        double lowest = entries[0].pitch;
        for (const Entry& e : entries) lowest = std::min(lowest, e.pitch);
        // Measured in whole semitones from the lowest voice above the melody; a fourth (5) is not
        // treated as crowding.
        const long long gap = nearest(lowest - u);
        if (gap != 1 && gap != 2 && gap != 3 && gap != 4 && gap != 6) continue;
        std::optional<double> target;
        for (const Entry& e : entries)
            if (is_sixth_or_octave(nearest(e.pitch - u)) && (!target || e.pitch < *target)) target = e.pitch;
        if (!target) continue;
        std::vector<double> raised;
        bool too_high = false;
        for (const Entry& e : entries) {
            double h = e.pitch;
            if (h < *target - 0.000001) {
                // Octaves are added until the note lies above the target, since stopping on it
                // would double that voice. Over melody 72, voices at 74 and 80 give target 80, and
                // 74 goes to 86.
                h = step_while(h, 12.0, [&](double v) { return v < *target + 0.000001; });
                if (h > kHighestVoicePitch + 0.000001) too_high = true;
            }
            raised.push_back(h);
        }
        if (too_high) continue;
        // Raised pitches and entries are both put in rising order, so the lowest note receives the
        // lowest pitch. With 74 and 80 raised to {80, 86}, 74 becomes 80 and 80 becomes 86, and
        // the voices do not cross.
        stable_sort_by_key(raised, [](double x) { return x; }, "pitches are numbers");
        bool collide = false;
        // Voices at 73, 80 and 85 over melody 72 stop here: 73 would rise to 85, where another
        // voice already sits.
        for (std::size_t i = 1; i < raised.size(); ++i) collide = collide || raised[i] - raised[i - 1] < 0.000001;
        if (collide || !is_sixth_or_octave(nearest(raised.front() - u))) continue;
        // By pitch, then by voice: voice order first, then a stable sort by pitch.
        stable_sort_by(entries, [](const Entry& a, const Entry& b) { return a.voice < b.voice; });
        stable_sort_by_key(entries, [](const Entry& e) { return e.pitch; }, "pitches are numbers");
        // A note that rises keeps within the bound over every melody note it sounds with.
        bool over_melody = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Note& n = voices[entries[i].voice].notes[entries[i].note];
            over_melody = over_melody || (raised[i] > entries[i].pitch &&
                                          raised[i] > bound.ceiling(n.start, n.start + n.duration) + 0.000001);
        }
        if (over_melody) continue;
        if (watch) {
            // In a style that forbids parallels a lift that makes one is not made; nor, then, one that would
            // leave a voice leaping an octave away and back beside a note left where it was.
            std::vector<VoiceNote> moved;
            // Built in the sorted order of entries, so that moved[i] and raised[i] describe the
            // same note.
            for (const Entry& e : entries) moved.push_back(VoiceNote{e.voice, e.note});
            if (makes_new_parallel(watch, voices, moved, raised)) continue;
            bool see_saw = false;
            for (std::size_t i = 0; i < entries.size() && !see_saw; ++i)
                see_saw = see_saws_around(voices[entries[i].voice].notes, entries[i].note, raised[i]) >
                          see_saws_around(voices[entries[i].voice].notes, entries[i].note, entries[i].pitch);
            if (see_saw) continue;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) voices[entries[i].voice].notes[entries[i].note].pitch = raised[i];
    }
}

}  // namespace cantor::engine

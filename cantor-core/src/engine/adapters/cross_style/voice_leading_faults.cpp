/*
 * Counts six kinds of fault for one note of an added voice as if it had a candidate pitch, without
 * touching the voices. A table built beforehand says which note each voice sounds just after every
 * melody onset, and the melodic, parallel and low-interval counts are all read at those onsets. A
 * probe swaps the candidate in wherever the note's pitch is looked up. Stretches that do not
 * involve the note are skipped, so the counts of two candidates for the same note can be compared
 * directly.
 */
#include "engine/adapters/cross_style/voice_leading_faults.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/base/js_numeric.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

// Serves twice: it moves the sampling time just past an onset, and it is the tolerance within
// which two starts count as together.
constexpr double kOnsetEpsilon = 0.000001;

// Nearest integer of |a - b| (halves away from zero), NaN as 0.
long long interval_number(double a, double b) {
    const double d = std::fabs(a - b);
    if (std::isnan(d)) return 0;
    // Larger values would not fit the cast to long long, whose result would then be undefined.
    if (d >= 9.0e18) return 9000000000000000000LL;
    return static_cast<long long>(std::floor(d + 0.5));
}

double probe_pitch(const std::vector<Voice>& voices, const FaultProbe& probe, std::size_t u, std::size_t idx) {
    if (u == probe.voice && idx == probe.note) return probe.pitch;
    return voices[u].notes[idx].pitch;
}

bool same_nonzero_sign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

// The lowest pitch the lower note of an interval x may have; the narrower the interval, the higher
// the limit. A lower note at 50 is too low under an interval of 4 (limit 52) but not under one of
// 7 (limit 43).
double low_limit(long long x) {
    if (x < 3) return 64;
    if (x <= 4) return 52;
    if (x <= 6) return 47;
    if (x == 7) return 43;
    return 40;
}

// Voices with an index below the above count lie over the melody. With both sides in use a missing
// count means one such voice; with the above side alone it means all of them, and a NaN count
// means none.
bool is_above_voice(const AdapterBounds& bounds, std::size_t voice_count, std::size_t v) {
    const double vi = static_cast<double>(v);
    if (bounds.side == Side::Both) return vi < bounds.above_voice_count.value_or(1.0);
    if (bounds.side == Side::Above) {
        const double count = static_cast<double>(voice_count);
        const double above = bounds.above_voice_count.value_or(count);
        if (std::isnan(above)) return false;
        const double k = std::max(0.0, std::min(count, above));
        return vi < k;
    }
    return false;
}

}  // namespace

bool no_fault_grows(const VoiceLeadingFaults& c, const VoiceLeadingFaults& b) {
    return c.awkward_leaps <= b.awkward_leaps && c.unresolved_leaps <= b.unresolved_leaps &&
           c.parallel_perfects <= b.parallel_perfects && c.close_above_melody <= b.close_above_melody &&
           c.low_intervals <= b.low_intervals && c.out_of_range <= b.out_of_range;
}

namespace {

// At each time t of `times`, the index of the voice's note sounding at t (start <= t < end; the
// latest start, the first in the list of equal ones), or -1. The notes sorted by start (list order
// kept among equal starts), a look-up walks back from the last note begun by t and stops once no
// earlier note ends after t.
std::vector<long> sounding_note_indices(const Voice& voice, const std::vector<double>& times) {
    const std::vector<Note>& notes = voice.notes;
    std::vector<std::size_t> order;
    order.reserve(notes.size());
    // A NaN start has no place in the order and would upset both the sort and the bisection below.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!std::isnan(notes[i].start)) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
    std::vector<double> starts(order.size());
    std::vector<double> latest_end(order.size());  // the latest end among the first k + 1 in order
    double latest = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Note& note = notes[order[k]];
        starts[k] = note.start;
        const double end = note.start + note.duration;
        if (end > latest) latest = end;
        // The running maximum lets the walk back stop early without losing long notes. With notes
        // 0 to 4 and 1 to 2 it holds 4 and 4, so at t = 3 the walk passes the ended second note
        // and still finds the first.
        latest_end[k] = latest;
    }
    std::vector<long> out;
    out.reserve(times.size());
    for (const double t : times) {
        long found = -1;
        std::size_t k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), t) - starts.begin());
        while (k > 0 && latest_end[k - 1] > t) {
            --k;
            // Once a note is found, only notes with the same start can replace it; going on
            // through those leaves the first in list order as the answer.
            if (found >= 0 && starts[k] < notes[static_cast<std::size_t>(found)].start) break;
            const Note& note = notes[order[k]];
            if (note.start <= t && t < note.start + note.duration) found = static_cast<long>(order[k]);
        }
        out.push_back(found);
    }
    return out;
}

}  // namespace

OnsetSoundingNotes::OnsetSoundingNotes(const std::vector<Note>& melody, const std::vector<Voice>& voices)
    : onsets_(melody.size()) {
    std::vector<double> times;
    times.reserve(melody.size());
    // Just past the onset, a note that ends exactly there no longer sounds and one that starts
    // there does.
    for (const Note& m : melody) times.push_back(m.start + kOnsetEpsilon);
    index_.reserve(voices.size() * melody.size());
    for (const Voice& voice : voices) {
        const std::vector<long> at = sounding_note_indices(voice, times);
        // One full row per voice, even for a voice without notes, because at() finds its entry by
        // voice * onsets_ + melody_index.
        index_.insert(index_.end(), at.begin(), at.end());
    }
}

std::vector<std::pair<std::size_t, std::size_t>> line_samples(const std::vector<Note>& melody,
                                                              const OnsetSoundingNotes& sounding, std::size_t voice) {
    std::vector<std::pair<std::size_t, std::size_t>> samples;
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const long idx = sounding.at(voice, i);
        if (idx >= 0) samples.emplace_back(i, static_cast<std::size_t>(idx));
    }
    return samples;
}

std::vector<std::pair<double, std::size_t>> sonority_at_onset(const std::vector<Note>& melody,
                                                              const std::vector<Voice>& voices,
                                                              const OnsetSoundingNotes& sounding,
                                                              const FaultProbe& probe, std::size_t melody_index) {
    std::vector<std::pair<double, std::size_t>> out;
    if (melody_index >= melody.size()) return out;
    out.emplace_back(melody[melody_index].pitch, 0);
    for (std::size_t u = 0; u < voices.size(); ++u) {
        const long idx = sounding.at(u, melody_index);
        // The key identifies the voice across onsets; its place in the list cannot, since it
        // shifts when a lower-numbered voice rests.
        if (idx >= 0) out.emplace_back(probe_pitch(voices, probe, u, static_cast<std::size_t>(idx)), u + 1);
    }
    return out;
}

VoiceLeadingFaults voice_leading_faults(const std::vector<Note>& melody, const AdapterBounds& bounds,
                                        const std::vector<Voice>& voices, const OnsetSoundingNotes& sounding,
                                        std::size_t voice_count, std::size_t v, std::size_t n, double c) {
    VoiceLeadingFaults faults;
    if (v >= voices.size() || n >= voices[v].notes.size()) return faults;
    const FaultProbe probe{v, n, c};
    const auto samples = line_samples(melody, sounding, v);
    auto sample_pitch = [&](std::size_t k) { return probe_pitch(voices, probe, v, samples[k].second); };

    // Samples skip onsets where the voice rests, so a leap across a rest counts too. Sizes 6, 10,
    // 11 and from 13 up are awkward: 60 to 66 counts, the octave 60 to 72 does not, and a note
    // held over two onsets gives 0.
    for (std::size_t k = 1; k < samples.size(); ++k) {
        if (samples[k - 1].second != n && samples[k].second != n) continue;
        const long long d = interval_number(sample_pitch(k - 1), sample_pitch(k));
        if (d == 6 || d == 10 || d == 11 || d >= 13) ++faults.awkward_leaps;
    }

    if (samples.size() >= 3) {
        for (std::size_t k = 1; k + 1 < samples.size(); ++k) {
            if (samples[k - 1].second != n && samples[k].second != n && samples[k + 1].second != n) continue;
            const double h = sample_pitch(k) - sample_pitch(k - 1);
            const double w = sample_pitch(k + 1) - sample_pitch(k);
            const double ah = std::fabs(h);
            // A leap of 5 to 12 is unresolved when the next sample moves on in the same direction:
            // 60, 67, 69 counts, while 60, 67, 65 turns back and 60, 67, 67 stays, so neither
            // does.
            if (ah >= 5 && ah <= 12 && w != 0 && same_nonzero_sign(h, w)) ++faults.unresolved_leaps;
        }
    }

    for (std::size_t j = 1; j < melody.size(); ++j) {
        const long before = sounding.at(v, j - 1);
        const long after = sounding.at(v, j);
        if (before != static_cast<long>(n) && after != static_cast<long>(n)) continue;
        const auto a = sonority_at_onset(melody, voices, sounding, probe, j - 1);
        const auto b = sonority_at_onset(melody, voices, sounding, probe, j);
        auto find_key = [&](std::size_t key) -> const double* {
            for (const auto& entry : b)
                if (entry.second == key) return &entry.first;
            return nullptr;
        };
        // First pass: pairs of the same two parts at both onsets. A part that rests at either
        // onset forms no pair.
        for (std::size_t x = 0; x < a.size(); ++x) {
            for (std::size_t y = x + 1; y < a.size(); ++y) {
                const double* bx = find_key(a[x].second);
                const double* by = find_key(a[y].second);
                if (bx == nullptr || by == nullptr) continue;
                if (is_parallel_perfect_interval_rounded(a[x].first, a[y].first, *bx, *by)) ++faults.parallel_perfects;
            }
        }
        // Second pass: pairs by rank from the top, which also catches parallels heard between
        // lines when parts cross. It needs equally many pitches on both sides to match the ranks.
        // A pair may be counted in both passes, so the total serves for comparison and is not a
        // number of distinct pairs.
        if (a.size() == b.size() && !a.empty()) {
            std::vector<double> pa, pb;
            for (const auto& e : a) pa.push_back(e.first);
            for (const auto& e : b) pb.push_back(e.first);
            // NaN sorts last; a plain l > r would not give the sort a consistent order with NaN
            // present.
            auto descending = [](double l, double r) { return !std::isnan(l) && (std::isnan(r) || l > r); };
            std::stable_sort(pa.begin(), pa.end(), descending);
            std::stable_sort(pb.begin(), pb.end(), descending);
            for (std::size_t i = 0; i < pa.size(); ++i)
                for (std::size_t k = i + 1; k < pa.size(); ++k)
                    if (is_parallel_perfect_interval_rounded(pa[i], pa[k], pb[i], pb[k])) ++faults.parallel_perfects;
        }
    }

    {
        const Note& own = voices[v].notes[n];
        const Note* mel = nullptr;
        // Keeps the last melody note in list order that has begun by the note's start; the next
        // test then accepts it only if the two start together.
        for (const Note& m : melody)
            if (m.start <= own.start + kOnsetEpsilon) mel = &m;
        if (mel != nullptr && std::fabs(mel->start - own.start) < kOnsetEpsilon) {
            const double rise = c - mel->pitch;
            // Over a melody note at 60, candidates 61 and 62 count, while 60 and 63 do not.
            if (rise > 0 && rise <= 2) faults.close_above_melody = 1;
        }
    }

    for (std::size_t i = 0; i < melody.size(); ++i) {
        // A note held through several melody onsets is tested at each of them, so it can add up to
        // two counts per onset.
        if (sounding.at(v, i) != static_cast<long>(n)) continue;
        std::vector<double> others{melody[i].pitch};
        for (std::size_t u = 0; u < voices.size(); ++u) {
            if (u == v) continue;
            const long idx = sounding.at(u, i);
            if (idx >= 0) others.push_back(voices[u].notes[static_cast<std::size_t>(idx)].pitch);
        }
        std::optional<double> lower, upper;
        for (double p : others) {
            // Finds the nearest neighbours on each side of the candidate; a unison goes to the
            // lower side, as an interval of 0 with the limit 64. For c = 50 among 46 and 60, the
            // lower interval 4 counts because 46 < 52, and the upper interval 10 passes because 50
            // is not under 40.
            if (p <= c && (!lower || p > *lower)) lower = p;
            if (p > c && (!upper || p < *upper)) upper = p;
        }
        if (lower) {
            const long long x = interval_number(c, *lower);
            if (*lower < low_limit(x) && x < 13) ++faults.low_intervals;
        }
        if (upper) {
            const long long x = interval_number(*upper, c);
            if (c < low_limit(x) && x < 13) ++faults.low_intervals;
        }
    }

    const double vi = static_cast<double>(v);
    const double floor = vi == bounds.bass_voice_index ? bounds.bass_floor : 40.0;
    const double ceiling = is_above_voice(bounds, voice_count, v) ? bounds.above_ceiling : bounds.below_ceiling;
    // Both limits are inclusive: a pitch on the floor or the ceiling is still in range.
    if (c < floor || c > ceiling) faults.out_of_range = 1;
    return faults;
}

}  // namespace cantor::engine

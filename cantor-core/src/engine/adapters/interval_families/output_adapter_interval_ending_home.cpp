/*
 * Moves added notes that start together with the last melody note onto the tonic triad, editing
 * pitches in place and leaving times alone. It first derives the triad from the scale and gathers
 * the notes sounding at the ending, and it stops without a change if the melody does not end on
 * the triad or no such note lies outside it. Voices above, or a single voice below, are then
 * repaired one after another. Two or more voices below are instead chosen together by trying every
 * combination and keeping the best score. Notes held over from earlier keep their pitch in both
 * paths but limit what the others may take.
 */
#include "engine/adapters/interval_families/output_adapter_interval_ending_home.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace cantor::engine {

namespace {

// Tolerance for both start times and pitches.
constexpr double kEps = 0.000001;
// An octave plus the tolerance, so that a gap of exactly 12 passes a greater-than test.
constexpr double kOctave = 12.000001;

// Converting NaN or an out-of-range double to an integer is undefined in C++, so those inputs are
// mapped to 0 or to the nearest limit before the cast.
long long rounded(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<long long>::max();
    if (x <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(std::round(x));
}

// The second modulo turns negative remainders into 0..11: -1 becomes 11.
int pci(long long v) { return static_cast<int>(((v % 12) + 12) % 12); }
int pc(double x) { return pci(rounded(x)); }

// Last note (searching from the end) sounding at time x.
std::optional<std::size_t> sounding_from_end(const Voice& voice, double x) {
    for (std::size_t i = voice.notes.size(); i-- > 0;) {
        const Note& n = voice.notes[i];
        // The start is included and the end is not, so a note that stops exactly at x no longer
        // sounds. If notes overlap, the later one in the list wins.
        if (n.start <= x && n.start + n.duration > x) return i;
    }
    return std::nullopt;
}

// Refers to a note by indices. with_melody separates notes that start with the last melody note,
// which may be moved, from held ones, which may not.
struct EndingNoteRef {
    std::size_t voice;
    std::size_t note;
    bool with_melody;
};

}  // namespace

void output_adapter_interval_ending_home(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                         const std::vector<long long>& scalePitchClasses, long long tonicPitchClass,
                                         bool above, double lowerBound, double upperBound) {
    if (melody.empty() || scalePitchClasses.empty()) return;
    const int tonic = pci(tonicPitchClass);
    std::vector<int> scale;
    for (long long s : scalePitchClasses) scale.push_back(pci(s));
    // Sorting by distance above the tonic makes list positions equal scale degrees. With tonic 7
    // and classes 0, 2, 4, 6, 7, 9, 11 the order becomes 7, 9, 11, 0, 2, 4, 6, so the triad read
    // from positions 0, 2 and 4 is 7, 11, 2. Duplicates end up side by side and are dropped, and
    // any other count than seven would make those positions meaningless.
    std::stable_sort(scale.begin(), scale.end(), [&](int a, int b) { return pci(a - tonic) < pci(b - tonic); });
    scale.erase(std::unique(scale.begin(), scale.end()), scale.end());
    if (scale.size() != 7 || scale[0] != tonic) return;
    const int T = scale[0], M = scale[2], F = scale[4];
    auto triad = [&](int c) { return c == T || c == M || c == F; };
    const double m = melody.back().pitch;
    const double t = melody.back().start;
    if (!triad(pc(m))) return;

    std::vector<EndingNoteRef> refs;
    for (std::size_t v = 0; v < voices.size(); ++v)
        if (const auto idx = sounding_from_end(voices[v], t + kEps))
            refs.push_back({v, *idx, std::fabs(voices[v].notes[*idx].start - t) < kEps});
    auto pitch_of = [&](const EndingNoteRef& r) -> double& { return voices[r.voice].notes[r.note].pitch; };
    bool any_target = false;
    // A held note outside the triad does not start a repair by itself.
    for (const auto& r : refs) any_target = any_target || (r.with_melody && !triad(pc(pitch_of(r))));
    if (!any_target) return;

    if (above || voices.size() < 2) {
        for (std::size_t i = 0; i < refs.size(); ++i) {
            if (!refs[i].with_melody || triad(pc(pitch_of(refs[i])))) continue;
            // The other pitches are read afresh for each note, so a later repair sees the notes
            // moved before it.
            const double cur = pitch_of(refs[i]);
            std::vector<double> others;
            for (std::size_t j = 0; j < refs.size(); ++j)
                if (j != i) others.push_back(pitch_of(refs[j]));
            std::vector<double> candidates;
            for (long long q = rounded(cur) - 12; q <= rounded(cur) + 12; ++q) {
                const double p = static_cast<double>(q);
                if (!triad(pc(p))) continue;
                if (above ? !(p > m + kEps) : !(p < m - kEps)) continue;
                if (p < lowerBound || p > upperBound || std::fabs(p - cur) > kOctave || std::fabs(p - m) <= kEps) continue;
                bool clear = true;
                // A candidate must keep its place in the order of the voices: each other note
                // below the old pitch must also lie below the new one.
                for (double o : others) clear = clear && std::fabs(p - o) > kEps && ((o < cur) == (o < p));
                if (clear) candidates.push_back(p);
            }
            std::stable_sort(candidates.begin(), candidates.end(), [&](double a, double b) {
                const double da = std::fabs(a - cur), db = std::fabs(b - cur);
                // Nearest pitch first, and the lower one on a tie: from 62 both 60 and 64 are two
                // away, and 60 is tried first.
                return da != db ? da < db : a < b;
            });
            auto unshared = [&](double p, bool with_melody) {
                for (double o : others)
                    if (pc(o) == pc(p)) return false;
                return !with_melody || pc(p) != pc(m);
            };
            std::optional<double> chosen;
            // The demands loosen from sweep to sweep: first a third above or sixth below with a
            // class of its own, then any class not yet heard, then one shared with the melody
            // only. In C major with melody 72 and a single voice below on 65, sweep one takes 64,
            // eight below. If all three fail, the note keeps its pitch.
            for (int sweep = 1; sweep <= 3 && !chosen; ++sweep) {
                for (double p : candidates) {
                    if (sweep == 1) {
                        const long long d = rounded(std::fabs(p - m));
                        const bool home = above ? (d == 3 || d == 4) : (d == 8 || d == 9);
                        if (!home || !unshared(p, true)) continue;
                    } else if (!unshared(p, sweep == 2)) {
                        continue;
                    }
                    chosen = p;
                    break;
                }
            }
            if (chosen) pitch_of(refs[i]) = *chosen;
        }
        return;
    }

    // Two or more voices below: choose every ending note anew, together.
    const bool has_prev = melody.size() >= 2;
    const double s2 = has_prev ? melody[melody.size() - 2].start : 0.0;
    std::vector<std::size_t> ending, held;
    for (std::size_t i = 0; i < refs.size(); ++i) (refs[i].with_melody ? ending : held).push_back(i);
    std::vector<std::optional<double>> vprev(voices.size());
    if (has_prev)
        for (std::size_t v = 0; v < voices.size(); ++v)
            if (const auto idx = sounding_from_end(voices[v], s2 + kEps)) vprev[v] = voices[v].notes[*idx].pitch;
    std::vector<double> prev;
    std::vector<std::vector<double>> lists;
    for (std::size_t e : ending) {
        const double own = pitch_of(refs[e]);
        // Motion is measured from the pitch sounding at the previous melody note. A voice silent
        // at that time is measured from its present pitch and is left out of the crossing test.
        const double pr = vprev[refs[e].voice].value_or(own);
        prev.push_back(pr);
        std::vector<double> list;
        for (long long q = rounded(pr) - 12; q <= rounded(pr) + 12; ++q) {
            const double p = static_cast<double>(q);
            if (triad(pc(p)) && p < m - kEps && lowerBound <= p && p <= upperBound) list.push_back(p);
        }
        // One voice without a possible pitch cancels the whole change, since the voices are only
        // ever moved as a set.
        if (list.empty()) return;
        lists.push_back(std::move(list));
    }
    const int leading = pci(tonic + 11), flat_sixth = pci(tonic + 8);
    // Lower is better, compared field by field: chord position of the bass, root and third heard,
    // full triad heard, total motion. The pitches come last so that ties always resolve the same
    // way.
    struct Score { int bass, root_third, full; long long motion; std::vector<long long> pitches; };
    auto less = [](const Score& a, const Score& b) {
        if (a.bass != b.bass) return a.bass < b.bass;
        if (a.root_third != b.root_third) return a.root_third < b.root_third;
        if (a.full != b.full) return a.full < b.full;
        if (a.motion != b.motion) return a.motion < b.motion;
        return a.pitches < b.pitches;
    };
    std::optional<Score> best;
    std::vector<double> best_choice;
    // One counter per ending note, stepped like an odometer. A window of 25 semitones holds at
    // most seven triad pitches, so two voices need at most 49 rounds, and each further voice
    // multiplies that by up to seven.
    std::vector<std::size_t> odo(lists.size(), 0);
    std::vector<double> choice(lists.size());
    while (true) {
        for (std::size_t i = 0; i < lists.size(); ++i) choice[i] = lists[i][odo[i]];
        std::vector<std::pair<std::size_t, double>> s;
        for (std::size_t i = 0; i < ending.size(); ++i) s.emplace_back(refs[ending[i]].voice, choice[i]);
        for (std::size_t h : held) s.emplace_back(refs[h].voice, pitch_of(refs[h]));
        std::vector<double> a;
        for (const auto& e : s) a.push_back(e.second);
        a.push_back(m);
        std::stable_sort(a.begin(), a.end());
        bool rejected = false;
        for (std::size_t i = 1; i < a.size() && !rejected; ++i) {
            if (a[i] - a[i - 1] < kEps) rejected = true;
            // The gap between the two lowest notes may exceed an octave; every gap above it may
            // not.
            if (i >= 2 && a[i] - a[i - 1] > kOctave) rejected = true;
        }
        for (std::size_t x = 0; x < s.size() && !rejected; ++x) {
            for (std::size_t y = 0; y < s.size() && !rejected; ++y) {
                if (!(s[x].first < s[y].first)) continue;
                const auto& pa = vprev[s[x].first];
                const auto& pb = vprev[s[y].first];
                if (!pa || !pb) continue;
                // Voices that kept a clear order at the previous note must not swap it at the
                // ending.
                if ((s[x].second > s[y].second + kEps && *pa < *pb - kEps) ||
                    (s[x].second < s[y].second - kEps && *pa > *pb + kEps))
                    rejected = true;
            }
        }
        for (std::size_t i = 0; i < choice.size() && !rejected; ++i) {
            const long long d = rounded(std::fabs(choice[i] - prev[i]));
            const int a1 = pc(choice[i]), a2 = pc(prev[i]);
            // Refuses a step of three semitones between the lowered sixth and the leading note,
            // such as 68 to 71 with tonic 0. Tritone steps and leaps beyond an octave are refused
            // as well.
            const bool aug = d == 3 && ((a1 == leading && a2 == flat_sixth) || (a1 == flat_sixth && a2 == leading));
            if (d == 6 || d > 12 || aug) rejected = true;
        }
        if (!rejected) {
            // At least one ending note exists, because a note outside the triad was found earlier,
            // so the first element can be read.
            double lowest = s[0].second;
            for (const auto& e : s) lowest = std::min(lowest, e.second);
            const int lc = pc(lowest);
            // A bass value of 3 arises only from a held note, since all candidates are triad
            // tones.
            Score score{lc == T ? 0 : lc == M ? 1 : lc == F ? 2 : 3, 1, 1, 0, {}};
            auto heard = [&](int c) { return std::any_of(a.begin(), a.end(), [&](double p) { return pc(p) == c; }); };
            score.root_third = heard(T) && heard(M) ? 0 : 1;
            score.full = heard(T) && heard(M) && heard(F) ? 0 : 1;
            for (std::size_t i = 0; i < choice.size(); ++i) {
                score.motion += rounded(std::fabs(choice[i] - prev[i]));
                score.pitches.push_back(rounded(choice[i]));
            }
            if (!best || less(score, *best)) {
                best = std::move(score);
                best_choice = choice;
            }
        }
        // A counter that reaches the end of its list returns to zero and carries into the next
        // one. When all have carried, every combination has been tried.
        std::size_t i = 0;
        while (i < odo.size() && ++odo[i] == lists[i].size()) odo[i++] = 0;
        if (i == odo.size()) break;
    }
    // If every combination was refused, the arrangement stays as it was.
    if (!best) return;
    for (std::size_t i = 0; i < ending.size(); ++i)
        if (std::fabs(pitch_of(refs[ending[i]]) - best_choice[i]) > kEps) pitch_of(refs[ending[i]]) = best_choice[i];
}

}  // namespace cantor::engine

/*
 * Goes through the slots from left to right, counts the parallels each one makes with the slot
 * before it, and lowers that count by moving one note at a time. For each move it collects chord
 * tones for the movable voices, tries them against the whole set of parts and takes the best one
 * that reduces the count. A slot is finished before the next is looked at, because its final
 * pitches are what the next one is compared with. Parts are numbered with the melody as 0 and
 * voice v as v + 1 throughout.
 */
#include "engine/adapters/cross_style/output_adapter_parallel_perfect_repair.hpp"

#include <algorithm>
#include <cmath>

#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

using Parts = std::vector<std::optional<double>>;

// Pairs of parts that move in the same direction from a fifth to a fifth or an octave to an octave.
int parallel_count(const Parts& before, const Parts& now) {
    // Both lists must be equally long, since one index reads both. Melody 67 to 69 over a voice 60
    // to 62 is a fifth moving up to a fifth and counts as one.
    int k = 0;
    for (std::size_t p = 0; p < now.size(); ++p) {
        for (std::size_t q = p + 1; q < now.size(); ++q) {
            if (!before[p] || !before[q] || !now[p] || !now[q]) continue;
            if (is_parallel_perfect_as_written(*before[p], *before[q], *now[p], *now[q], Unisons::ignore)) ++k;
        }
    }
    return k;
}

}  // namespace

std::vector<std::optional<double>> slot_parts(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                              std::size_t slot) {
    Parts out;
    // The melody takes the first place even when it has no note here, so the numbers of the voices
    // never shift.
    out.push_back(slot < melody.size() ? std::optional<double>(melody[slot].pitch) : std::nullopt);
    for (const Voice& v : voices) {
        out.push_back(slot < v.notes.size() ? std::optional<double>(v.notes[slot].pitch) : std::nullopt);
    }
    return out;
}

void output_adapter_parallel_perfect_repair(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    // Just the first n voices may move. Voices beyond them still stand in slot_parts, so they can
    // form parallels and block candidates.
    const std::size_t n = std::min(count, voices.size());
    const auto& params = c.params_as<ParallelPerfectRepairParams>();
    if (!params.run || !c.melody || c.melody->empty() || n < 2 || !c.pitch_classes_by_position || !c.bounds) return;
    const bool third_mode = params.keep_third;
    const std::vector<Note>& melody = *c.melody;
    const OptionalPitchClassLists& table = *c.pitch_classes_by_position;
    const double floor = c.lower.value_or(c.bounds->bass_floor);
    std::size_t slots = melody.size();
    for (std::size_t v = 0; v < n; ++v) slots = std::min(slots, voices[v].notes.size());

    for (std::size_t i = 1; i < slots; ++i) {
        if (i >= table.size() || !table[i] || table[i]->empty()) continue;
        std::vector<double> tones;
        for (double x : *table[i]) tones.push_back(pitch_class(x));
        // Without a root for this slot, the first listed chord tone stands in for it.
        const double root = c.roots && i < c.roots->size() ? pitch_class((*c.roots)[i]) : tones.front();
        std::optional<double> third;
        for (double t : tones) {
            // Minor or major third over the root: with root 9, tone 0 gives 0 - 9 + 12 = 3 and is
            // taken.
            const double d = pitch_class(t - root + 12.0);
            if (d == 3.0 || d == 4.0) {
                third = t;
                break;
            }
        }
        // Read once, after slot i - 1 has had its own repairs. The loop below changes slot i
        // alone, so this stays valid.
        const Parts before = slot_parts(melody, voices, i - 1);
        auto pairs = voices_with_note_at_b(voices, i);
        stable_sort_by_key(pairs, [](const auto& e) { return e.second; }, "voice pitches are numbers");
        // The lowest voice is settled before any move and stays the bass for the whole slot.
        const std::size_t bass = pairs.front().first;
        const double m = melody[i].pitch;

        int k = parallel_count(before, slot_parts(melody, voices, i));
        // Each accepted move lowers k by at least one, so the loop ends by itself; n + 2 also caps
        // the number of moves.
        for (std::size_t step = 0; k > 0 && step < n + 2; ++step) {
            Parts now = slot_parts(melody, voices, i);
            auto holds_third = [&](std::optional<std::size_t> except) {
                for (std::size_t p = 0; p < now.size(); ++p) {
                    if (except && p == *except) continue;
                    if (now[p] && third && pitch_class(*now[p]) == *third) return true;
                }
                return false;
            };
            // When the slot has no third at all, keep_third favours a move that supplies one,
            // though just between moves that leave equally many parallels.
            const bool third_needed = third_mode && third && !holds_third(std::nullopt);
            struct Move {
                std::size_t voice;
                double pitch;
                int count;
                int bonus;
                double distance;
                bool across;
            };
            std::optional<Move> best;
            // The last voice is tried first and a later candidate must be strictly better, so full
            // ties go to the voice with the higher index.
            for (std::size_t vi = n; vi-- > 0;) {
                const double cur = voices[vi].notes[i].pitch;
                // A bass on the root is left alone, which keeps the chord in root position.
                if (vi == bass && pitch_class(cur) == root) continue;
                const double limit = m > cur ? c.bounds->below_ceiling : c.bounds->above_ceiling;
                std::vector<double> candidates;
                auto add = [&](double q) {
                    if (!contains_value(candidates, q)) candidates.push_back(q);
                };
                // Staying on the previous pitch ends a parallel, since one part then stands still.
                // This candidate is not held to the octave limit used below.
                const double previous = voices[vi].notes[i - 1].pitch;
                if (contains_value(tones, pitch_class(previous)) && floor <= previous && previous <= limit) add(previous);
                for (double t : tones) {
                    // Lowest pitch of the class at or above the floor: floor 40 and class 0 give
                    // 40 + 8 = 48.
                    double q = floor + pitch_class(t - floor);
                    for (int octave = 0; octave < 11 && q <= limit; ++octave, q += 12.0) {
                        if (std::fabs(q - cur) <= 12.0) add(q);
                    }
                }
                const std::size_t part = vi + 1;
                for (double q : candidates) {
                    if (q == cur) continue;
                    bool rejected = false;
                    for (std::size_t p = 0; p < now.size() && !rejected; ++p) {
                        if (p == part || !now[p]) continue;
                        // No doubling of another part's exact pitch, and no interval class 1
                        // against it.
                        if (q == *now[p] || interval_class(q - *now[p]) == 1.0) rejected = true;
                    }
                    if (rejected || q < floor || q > limit) continue;
                    // Unless the caller checks the finished answer, a repair never moves a voice across
                    // the melody, nor across another voice: the parts keep their order, and the bass stays
                    // the bass.
                    bool crosses = (cur < m && q >= m) || (cur > m && q <= m);
                    for (std::size_t p = 1; p < now.size() && !crosses; ++p) {
                        if (p != part && now[p]) crosses = (cur < *now[p]) != (q < *now[p]);
                    }
                    if (crosses && !params.across) continue;
                    // The sole third of the slot stays where it is, whether or not keep_third is
                    // set.
                    if (third && pitch_class(cur) == *third && pitch_class(q) != *third && !holds_third(part)) continue;
                    Parts trial = now;
                    trial[part] = q;
                    const int kq = parallel_count(before, trial);
                    if (kq >= k) continue;
                    const int bonus = third_needed && pitch_class(q) == *third ? 1 : 0;
                    const double distance = std::fabs(q - cur);
                    // Fewest remaining parallels first, then the supplied third, then the shortest
                    // move.
                    if (!best || kq < best->count || (kq == best->count && bonus > best->bonus) ||
                        (kq == best->count && bonus == best->bonus && distance < best->distance))
                        best = Move{vi, q, kq, bonus, distance, crosses};
                }
            }
            // No move lowers the count, so the remaining parallels stay.
            if (!best) break;
            if (best->across && params.moves_across) ++*params.moves_across;
            voices[best->voice].notes[i].pitch = best->pitch;
            k = best->count;
        }
    }
}

}  // namespace cantor::engine

/*
 * Works on one melody note at a time: it snapshots the voices' pitches, tries to raise the bass
 * voice by octaves, and only if that fails searches for a two-voice exchange of pitch classes.
 * Either result is written into the voices, sorted back into the earlier voice order and then,
 * when a parallel watch exists, tested against the snapshot. A rejected note ends with its old
 * pitches, so the returned count covers only the notes whose new pitches stayed.
 */
#include "engine/adapters/bass/output_adapter_structural_bass.hpp"

#include <algorithm>
#include <cmath>

#include "engine/search/pitch_scan.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/voice_leading/parallel_watch.hpp"

namespace cantor::engine {

namespace {

// Pitches closer than this count as the same, so the tests for doubled pitches do not hang on
// exact floating-point equality.
constexpr double kEps = 0.000001;

// The second fmod brings negative input into 0 up to but not including 12: -1 becomes -1 + 12 =
// 11, while 13 becomes 1 + 12 = 13 and then 1.
double pc(double x) { return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0); }

// 3 for the root, 2 for a minor or major third, 0 otherwise.
int bass_grade(double q, double root) {
    // Rounding gives a slightly detuned pitch the grade of its nearest semitone.
    const double cls = std::round(pc(q - root));
    if (cls == 0) return 3;
    if (cls == 3 || cls == 4) return 2;
    return 0;
}

bool near_any(double x, const std::vector<double>& pitches) {
    return std::any_of(pitches.begin(), pitches.end(), [&](double o) { return std::fabs(x - o) < kEps; });
}

// Starting from first keeps the result defined when rest is empty.
double min_of(double first, const std::vector<double>& rest) {
    double m = first;
    for (double r : rest) m = std::min(m, r);
    return m;
}

}  // namespace

// With earlier pitches 40, 52, 47 the voice order is 0, 2, 1. If the note now holds 52, 47, 45,
// the sorted pitches 45, 47, 52 go to voices 0, 2 and 1. Voices without an earlier pitch take no
// part.
void restore_voice_order_at_note(std::vector<Voice>& voices, std::size_t p,
                                 const std::vector<std::optional<double>>& prior_slots) {
    std::vector<std::size_t> order;
    for (std::size_t j = 0; j < prior_slots.size() && j < voices.size(); ++j)
        if (prior_slots[j]) order.push_back(j);
    stable_sort_by_key(order, [&](std::size_t j) { return *prior_slots[j]; }, "pitches are numbers");
    if (order.size() < 2) return;
    std::vector<double> pitches;
    for (std::size_t j : order) {
        // Leaving here happens before the first write, so the note is either reordered as a whole
        // or not touched.
        if (p >= voices[j].notes.size()) return;
        pitches.push_back(voices[j].notes[p].pitch);
    }
    stable_sort_by_key(pitches, [](double x) { return x; }, "pitches are numbers");
    for (std::size_t i = 0; i < order.size(); ++i) voices[order[i]].notes[p].pitch = pitches[i];
}

unsigned output_adapter_structural_bass(std::vector<Voice>& voices, const StructuralBassContext& context) {
    if (voices.empty() || !context.enabled || context.melody.empty() || context.roots.empty()) return 0;
    const std::size_t n = std::min(context.melody.size(), context.roots.size());
    // A single-note melody is examined once, because the last index is added only when it differs
    // from the first.
    std::vector<std::size_t> examined{0};
    if (n > 1) examined.push_back(n - 1);
    unsigned changed = 0;
    const std::optional<ParallelWatch> watch = watch_parallels(context.melody, voices, context.no_new_parallels);
    for (std::size_t p : examined) {
        if (!context.roots[p]) continue;
        const double root = *context.roots[p];
        const double m = context.melody[p].pitch;
        std::vector<std::optional<double>> slots(voices.size());
        for (std::size_t j = 0; j < voices.size(); ++j)
            if (p < voices[j].notes.size()) slots[j] = voices[j].notes[p].pitch;
        // Both the voice order and the undo below need the pitches as they were before this note
        // was edited.
        const auto prior = slots;
        std::vector<double> sounding{m};
        for (const auto& s : slots)
            if (s) sounding.push_back(*s);
        // The melody counts as one of the three, so at least two added voices must sound here.
        if (sounding.size() < 3) continue;
        const double bass = *std::min_element(sounding.begin(), sounding.end());
        // When the melody itself is the lowest pitch there is no added voice to correct, and the
        // melody is not edited.
        if (bass_grade(bass, root) > 0 || std::fabs(bass - m) < kEps) continue;
        std::optional<std::size_t> b;
        // If two voices double the bass, the lower index is taken. The other one still sounds the
        // old bass, so a lift alone cannot help, but an exchange with that other voice can.
        for (std::size_t j = 0; j < slots.size() && !b; ++j)
            if (slots[j] && std::fabs(*slots[j] - bass) < kEps) b = j;
        if (!b) continue;

        auto others_except = [&](std::size_t x, std::optional<std::size_t> y) {
            std::vector<double> out{m};
            for (std::size_t j = 0; j < slots.size(); ++j)
                if (j != x && (!y || j != *y) && slots[j]) out.push_back(*slots[j]);
            return out;
        };

        bool done = false;
        const auto others = others_except(*b, std::nullopt);
        std::optional<double> lift;
        int lift_grade = 0;
        scan_octaves(bass + 12, context.ceiling, [&](double c) {
            if (!(c < m) || near_any(c, others) || c < context.floor) return;
            // The grade belongs to the lowest pitch after the lift, not to the lifted pitch. With
            // root 0 and voices 43, 48, 64 under melody 72, lifting 43 to 55 leaves 48 lowest,
            // which is the root and grades 3.
            const int grade = bass_grade(min_of(c, others), root);
            if (grade == 0) return;
            if (!lift || grade > lift_grade) {  // equal grades keep the lower lift
                lift = c;
                lift_grade = grade;
            }
        });
        if (lift) {
            voices[*b].notes[p].pitch = *lift;
            done = true;
        } else {
            const double pb = bass;
            struct Pair { std::size_t j; double x, y; int grade; double cost; };
            std::optional<Pair> best;
            // Each other sounding voice is tried as partner: x gives the bass voice the partner's
            // pitch class, y gives the partner the bass's. With root 0, melody 72 and voices 43,
            // 47, 60, no lift works because 47 stays lowest. Trading with 60 gives x = 36 and y =
            // 55 at cost 7 + 5 = 12, and 36 is the root.
            for (std::size_t j = 0; j < slots.size(); ++j) {
                if (j == *b || !slots[j]) continue;
                const double pj = *slots[j];
                const auto rest = others_except(*b, j);
                scan_octaves(pc(pj), context.ceiling, [&](double x) {
                    if (!(x < m) || x < context.floor || near_any(x, rest)) return;
                    scan_octaves(pc(pb), context.ceiling, [&](double y) {
                        // The partner stays on its own side of the melody, so an exchange cannot
                        // carry it across.
                        if (pj > m ? !(y > m) : !(y < m)) return;
                        if (y < context.floor || near_any(y, rest) || std::fabs(y - x) < kEps) return;
                        const double new_bass = std::min(min_of(x, rest), y);
                        // This limit holds for the new lowest pitch even when context.floor is
                        // lower, as its default of 24 is.
                        if (new_bass < 36.0) return;
                        const int grade = bass_grade(new_bass, root);
                        if (grade == 0) return;
                        const double cost = std::fabs(x - pb) + std::fabs(y - pj);
                        // Grade outranks movement, so a root far away beats a third close by.
                        // Equal grade and cost keep the pair found first.
                        if (!best || grade > best->grade || (grade == best->grade && cost < best->cost))
                            best = Pair{j, x, y, grade, cost};
                    });
                });
            }
            if (best) {
                voices[*b].notes[p].pitch = best->x;
                voices[best->j].notes[p].pitch = best->y;
                done = true;
            }
        }
        if (!done) continue;
        // A lifted bass may now stand above its neighbour: 43, 48 turned into 55, 48 is handed
        // back as 48, 55.
        restore_voice_order_at_note(voices, p, prior);
        if (watch) {
            std::vector<VoiceNote> moved;
            std::vector<double> pitches;
            for (std::size_t j = 0; j < voices.size(); ++j) {
                if (!prior[j]) continue;
                moved.push_back(VoiceNote{j, p});
                pitches.push_back(voices[j].notes[p].pitch);
                // The old pitches go back first so that the parallel test gets the unchanged
                // voices along with the proposed pitches. On rejection the loop moves on and
                // nothing more has to be undone.
                voices[j].notes[p].pitch = *prior[j];
            }
            if (makes_new_parallel(watch, voices, moved, pitches)) continue;
            for (std::size_t i = 0; i < moved.size(); ++i) voices[moved[i].voice].notes[p].pitch = pitches[i];
        }
        ++changed;
    }
    return changed;
}

}  // namespace cantor::engine

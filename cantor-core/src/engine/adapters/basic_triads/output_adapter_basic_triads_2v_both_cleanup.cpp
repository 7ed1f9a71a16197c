// Six passes over the positions of one voice above and one below the melody: per-position pair
// repair, a whole-line sequence choice, the upper voice's dip under a high melody, two re-voicings
// around non-chord melody notes, and a final uncrossing.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/adapters/basic_triads/final_machine_clear_rescue_steps.hpp"
#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/two_voice_both_services.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

using namespace two_voice_both;

// Costs closer than this count as equal, so rounding noise cannot replace a pair that was found
// earlier.
constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Moves from the preceding row's pitch offered to the sequence search. Steps of 6, 8, 10 and 11
// are absent in both directions; staying put is added separately.
constexpr double kSequenceSteps[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};

using Pair = std::pair<double, double>;

// True for a semitone, tritone or major seventh in any octave and either direction. Callers that
// accept wide clashes have to limit the distance themselves.
bool harsh_class(double d) {
    const double k = std::fmod(std::fabs(d), 12.0);
    return k == 1.0 || k == 6.0 || k == 11.0;
}

bool in_chord(const ChordReading& c, double p) { return contains_value(c.pitch_classes, pitch_class(p)); }

// Holds references to the voices and the settings, so both must outlive it. Passes share no other
// state: each one reads the pitches that earlier passes left in the voices, and the number of
// positions is fixed at construction to the shorter voice.
class Passes {
public:
    Passes(std::vector<Voice>& voices, const BothCleanup& e)
        : v_(voices),
          e_(e),
          n_(std::min(voices[e.upper_index].notes.size(), voices[e.lower_index].notes.size())) {}

    // Numbers outside 1 to 6 are ignored.
    void run(int pass) {
        switch (pass) {
            case 1: pair_repair_pass(); break;
            case 2: sequence_pass(); break;
            case 3: upper_dip_pass(); break;
            case 4: nonchord_melody_revoice_pass(); break;
            case 5: low_lower_voice_pass(); break;
            case 6: uncross_below_melody_pass(); break;
            default: break;
        }
    }

private:
    std::vector<Voice>& v_;
    const BothCleanup& e_;
    std::size_t n_;

    // A pair is ordered upper voice first, lower voice second, throughout the class.
    void write(std::size_t i, Pair p) {
        v_[e_.upper_index].notes[i].pitch = p.first;
        v_[e_.lower_index].notes[i].pitch = p.second;
    }

    // Judges a proposed pair x, y against the pitches now in the voices, so the same pair can cost
    // something else after a write.
    double cost(const Position& p, double x, double y) const {
        return e_.two_voice_pair_cost(x, y, p.u, p.l, p.m, p.chord);
    }

    // Tells whether a position can skip the pair repair. With chord classes 0, 4, 7 and melody 60,
    // the pair 64 and 55 has gaps of 4, 5 and 9 and passes the interval and chord tests; the
    // register and allowed-pitch tests still apply.
    bool sound(const Position& p) const {
        const double u = p.u, l = p.l, m = p.m;
        if (!(m - l >= 5.0 && u - m >= 3.0 && u <= e_.upper_ceiling(m))) return false;
        // Clashes with the melody count up to an octave, so 11 fails and 13 passes. Between the
        // two voices, semitones and major sevenths fail at every distance and tritones up to eight
        // semitones.
        if (std::fabs(u - m) <= 12.0 && harsh_class(u - m)) return false;
        if (std::fabs(m - l) <= 12.0 && harsh_class(m - l)) return false;
        const double k = std::fmod(std::fabs(u - l), 12.0);
        if (k == 1.0 || k == 11.0 || (u - l <= 8.0 && k == 6.0)) return false;
        if (!in_chord(p.chord, u) || !in_chord(p.chord, l)) return false;
        return e_.allowed_pitch(u) && e_.allowed_pitch(l);
    }

    // Tries every upper and lower candidate around the melody and keeps the cheapest pair. If the
    // melody sits near the ceiling and the upper voice still clashes, a second search lets the
    // upper voice take dip candidates, ranked by faults and not by cost.
    void pair_repair_pass() {
        for (std::size_t i = 0; i < n_; ++i) {
            const Position p = e_.position(v_, i);
            if (p.chord.pitch_classes.empty() || sound(p)) continue;
            const double m = p.m;
            const auto us = e_.collect_voice_candidates(e_.upper_index, p.u, m, p.chord);
            const auto ls = e_.collect_voice_candidates(e_.lower_index, p.l, m, p.chord);
            Pair best{p.u, p.l};
            double best_cost = cost(p, p.u, p.l);
            for (double x : us) {
                if (!(x > m)) continue;
                for (double y : ls) {
                    if (!(y < m && y < x)) continue;
                    const double c = cost(p, x, y);
                    // The present pair is the first incumbent, so a tie leaves it in place, and
                    // among tied candidates the earlier one stays.
                    if (best_cost > c + kTie) {
                        best = {x, y};
                        best_cost = c;
                    }
                }
            }
            Pair final_pair = best;
            double final_cost = best_cost;
            bool rescued = false;
            const PairFaults f0 = pair_faults(best.first, best.second, m, best_cost);
            // Within two semitones of the ceiling there is little room above the melody, which is
            // why a clash there opens the dip candidates. The loop does not ask them to lie above
            // the melody.
            if (m >= e_.upper_ceiling(m) - 2.0 && harsh_to_melody(best.first, m)) {
                Pair incumbent = best;
                PairFaults incumbent_faults = f0;
                double incumbent_cost = best_cost;
                for (double x : e_.collect_upper_dip_candidates(p.u, m, p.chord)) {
                    for (double y : ls) {
                        if (!(y < m && y < x)) continue;
                        const double c = cost(p, x, y);
                        if (!std::isfinite(c)) continue;
                        const PairFaults f = pair_faults(x, y, m, c);
                        if (pair_faults_better(f, incumbent_faults)) {
                            incumbent = {x, y};
                            incumbent_faults = f;
                            incumbent_cost = c;
                        }
                    }
                }
                // Each step of the search beat just the incumbent before it, so the final one is
                // compared with the starting faults once more.
                if (incumbent != best && pair_faults_better(incumbent_faults, f0)) {
                    final_pair = incumbent;
                    final_cost = incumbent_cost;
                    rescued = true;
                }
            }
            const double c0 = cost(p, p.u, p.l);
            // An ordinary change must save at least 10: from cost 50, a pair at 41 is dropped and
            // one at 40 is written. A dip rescue skips this test because it was chosen for fewer
            // faults and may cost more.
            if (final_pair != Pair{p.u, p.l} && (rescued || c0 - final_cost >= 10.0)) write(i, final_pair);
        }
    }

    // One position taking part in the sequence search. Positions can be skipped, so a row's index
    // is not its note index; `position` leads back to the note, and u and l keep the pitches found
    // there.
    struct Row {
        std::size_t position = 0;
        ChordReading chord;
        std::vector<Pair> pairs;
        double m = 0.0;
        double u = 0.0;
        double l = 0.0;
    };

    // Lists up to 24 cheap pairs for each position, then chooses one per row so that pair costs
    // and the transitions between rows are low together. Nothing is written until the whole path
    // is known.
    void sequence_pass() {
        std::vector<Row> rows;
        for (std::size_t i = 0; i < n_; ++i) {
            const Position p = e_.position(v_, i);
            if (p.chord.pitch_classes.empty()) continue;
            const double m = p.m;
            auto us = e_.collect_voice_candidates(e_.upper_index, p.u, m, p.chord);
            auto ls = e_.collect_voice_candidates(e_.lower_index, p.l, m, p.chord);
            // Offers the preceding row's pitches and steps from them, so held notes and small
            // moves are available even when the chord-based candidates lack them. These are the
            // pitches now in the voices, not the ones the optimizer will choose.
            if (!rows.empty()) {
                const double pu = rows.back().u, pl = rows.back().l;
                push_unique_value(us, pu);
                for (double s : kSequenceSteps) push_unique_value(us, pu + s);
                push_unique_value(ls, pl);
                for (double s : kSequenceSteps) push_unique_value(ls, pl + s);
            }
            // Filtering comes after the added steps, since those ignore register, side and allowed
            // pitches. A list left empty falls back to the present pitch.
            collect_side_window(us, true, m);
            collect_side_window(ls, false, m);
            if (us.empty()) us = {p.u};
            if (ls.empty()) ls = {p.l};
            struct Scored {
                double x, y, c;
            };
            std::vector<Scored> scored;
            const double own = cost(p, p.u, p.l);
            // The present pair enters first and without the side tests, so a crossed but finite
            // pair can still compete; the loop below then avoids listing it twice.
            if (std::isfinite(own)) scored.push_back({p.u, p.l, own});
            for (double x : us) {
                if (!(x > m)) continue;
                for (double y : ls) {
                    if (!(y < x && y < m)) continue;
                    // Both lists hold no repeats, so only the current pair can be listed already.
                    if (!scored.empty() && scored[0].x == x && scored[0].y == y && x == p.u && y == p.l) continue;
                    const double c = cost(p, x, y);
                    if (std::isfinite(c)) scored.push_back({x, y, c});
                }
            }
            std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
                // Costs within the tie width are ranked by total movement from the present pair,
                // so the smaller move comes first.
                if (std::fabs(a.c - b.c) > kTie) return a.c < b.c;
                return std::fabs(a.x - p.u) + std::fabs(a.y - p.l) < std::fabs(b.x - p.u) + std::fabs(b.y - p.l);
            });
            if (scored.empty()) continue;
            Row row{i, p.chord, {}, m, p.u, p.l};
            // The cap bounds the optimizer's work. The present pair gets no reserved place and can
            // fall out when 24 pairs rank ahead of it.
            for (std::size_t k = 0; k < scored.size() && k < 24; ++k) row.pairs.emplace_back(scored[k].x, scored[k].y);
            rows.push_back(std::move(row));
        }
        // A single row has no transition to weigh.
        if (rows.size() < 2) return;

        std::vector<std::vector<double>> candidates;
        std::vector<double> baseline;
        for (const Row& r : rows) {
            // The optimizer works on lists of numbers, so each pair is represented by its index in
            // the row. The baseline is the index of the present pair, for example 2 when it ranks
            // third, or 0, the first-ranked pair, when it was cut.
            std::vector<double> values(r.pairs.size());
            double first = 0.0;
            bool found = false;
            for (std::size_t k = 0; k < r.pairs.size(); ++k) {
                values[k] = static_cast<double>(k);
                if (!found && r.pairs[k] == Pair{r.u, r.l}) {
                    first = static_cast<double>(k);
                    found = true;
                }
            }
            candidates.push_back(std::move(values));
            baseline.push_back(first);
        }
        const auto pair_at = [&](std::size_t j, double a) {
            // Turns the optimizer's number back into a pair: anything not above zero, NaN
            // included, gives the first pair, and too large a value gives the last. Rows are
            // stored only with at least one pair, so the subtraction cannot wrap.
            const std::size_t k = a > 0.0 ? static_cast<std::size_t>(a) : 0;
            return rows[j].pairs[std::min(k, rows[j].pairs.size() - 1)];
        };
        const SequenceOptimum best = optimize_sequence(
            candidates, baseline,
            [&](double a, std::size_t j) {
                const Row& r = rows[j];
                const auto [x, y] = pair_at(j, a);
                return e_.two_voice_pair_cost(x, y, r.u, r.l, r.m, r.chord);
            },
            [&](double a, double b, std::size_t j, std::size_t k) {
                const auto [x1, y1] = pair_at(j, a);
                const auto [x2, y2] = pair_at(k, b);
                return sequence_transition_cost(x1, y1, rows[j].m, x2, y2, rows[k].m);
            });
        // All or nothing: without a path, or with a reported improvement under 14, every position
        // stays as it was. The negated comparison also turns away NaN.
        if (!best.path || !(best.improvement >= 14.0)) return;
        for (std::size_t j = 0; j < rows.size(); ++j) write(rows[j].position, pair_at(j, (*best.path)[j]));
    }

    // Keeps pitches within the closed register window, strictly on the voice's own side of the
    // melody, and allowed. The upper limit here is the fixed side ceiling, not the
    // melody-dependent one that `sound` uses.
    void collect_side_window(std::vector<double>& list, bool upper, double m) const {
        const double floor = upper ? e_.upper_floor : e_.lower_floor(m);
        const double ceiling = upper ? e_.upper_side_ceiling : e_.lower_side_ceiling;
        keep_candidates_where(list, [&](double x) {
            return floor <= x && x <= ceiling && (upper ? x > m : x < m) && e_.allowed_pitch(x);
        });
    }

    // Moves the upper voice alone, from above the melody to between the melody and the lower
    // voice. It applies when the melody is at most two semitones under the side ceiling and the
    // upper voice clashes with it; with a ceiling of 84, that means melody 82 and up.
    void upper_dip_pass() {
        for (std::size_t i = 0; i < n_; ++i) {
            const Position p = e_.position(v_, i);
            const double m = p.m;
            if (!(m >= e_.upper_side_ceiling - 2.0) || p.chord.pitch_classes.empty() || !(p.u > m)) continue;
            if (!harsh_to_melody(p.u, m)) continue;
            const PairFaults f0 = pair_faults(p.u, p.l, m, cost(p, p.u, p.l));
            PairFaults incumbent = f0;
            double upper = p.u;
            for (double x : e_.collect_upper_dip_candidates(p.u, m, p.chord)) {
                // Strict on both sides: the dip may touch neither the melody nor the lower voice.
                if (!(x < m && x > p.l)) continue;
                const double c = cost(p, x, p.l);
                if (!std::isfinite(c)) continue;
                const PairFaults f = pair_faults(x, p.l, m, c);
                if (pair_faults_better(f, incumbent)) {
                    incumbent = f;
                    upper = x;
                }
            }
            if (upper != p.u && pair_faults_better(incumbent, f0)) v_[e_.upper_index].notes[i].pitch = upper;
        }
    }

    // Handles positions whose melody is outside the chord, re-voicing them when the lower voice is
    // crowded against the melody or a voice holds a third that clashes with it. The search leans
    // towards root and fifth.
    void nonchord_melody_revoice_pass() {
        for (std::size_t i = 0; i < n_; ++i) {
            const Position p = e_.position(v_, i);
            const ChordReading& c = p.chord;
            const double m = p.m;
            if (c.pitch_classes.empty() || in_chord(c, m)) continue;
            const bool triad = c.pitch_classes.size() >= 3;
            // The third is taken to be the second listed pitch class. With fewer than three tones
            // it becomes infinity, which no pitch class equals.
            const double third = triad ? c.pitch_classes[1] : kInf;
            const bool clash = triad && is_harsh_pitch_class_pair(m, third, c.pitch_classes, true, third);
            const auto holds_third = [&](double x, double y) {
                return clash && (pitch_class(x) == third || pitch_class(y) == third);
            };
            const bool marked = holds_third(p.u, p.l);
            // The difference is signed, so a lower voice above the melody also qualifies.
            if (!(m - p.l <= 2.0 || marked)) continue;
            auto us = e_.collect_voice_candidates(e_.upper_index, p.u, m, c);
            // Root and fifth are added around typical distances from the melody and around the
            // present pitch, for both voices, so the bonuses below have candidates to act on.
            for (double x : {m + 3, m + 4, m + 5, m + 7, m + 9, p.u}) {
                if (c.root) append_octave_placements(us, x, *c.root);
                if (c.fifth) append_octave_placements(us, x, *c.fifth);
            }
            auto ls = e_.collect_voice_candidates(e_.lower_index, p.l, m, c);
            for (double x : {m - 5, m - 7, m - 9, m - 12, m - 14, p.l}) {
                if (c.root) append_octave_placements(ls, x, *c.root);
                if (c.fifth) append_octave_placements(ls, x, *c.fifth);
            }
            Pair best{p.u, p.l};
            double best_value = cost(p, p.u, p.l);
            for (double x : us) {
                if (!(x > m)) continue;
                // More than eight semitones above the melody, every interval class is accepted: 6
                // is rejected, 11 and 13 pass. The lower voice is treated alike, so 11 below
                // passes too.
                const bool clean = x - m > 8.0 || !harsh_class(x - m);
                for (double y : ls) {
                    if (!(y < m && y < x)) continue;
                    const double d = m - y, s = x - y, ks = std::fmod(std::fabs(s), 12.0);
                    if (d <= 4.0 || x - m <= 2.0) continue;
                    if (d <= 8.0 && (!clean || harsh_class(d))) continue;
                    if (d > 8.0 && !clean) continue;
                    if (ks == 1.0 || ks == 11.0 || (s <= 8.0 && ks == 6.0)) continue;
                    if (holds_third(x, y)) continue;
                    double v = cost(p, x, y);
                    // A lower voice five semitones under the melody pays 220 + 240 = 460, while 7
                    // to 12 semitones earns 40. Beyond an octave there is neither.
                    if (d < 7.0) v += 220.0 + 120.0 * (7.0 - d);
                    else if (d <= 12.0) v -= 40.0;
                    const double py = pitch_class(y), px = pitch_class(x);
                    if (c.root && py == *c.root) v -= 80.0;
                    else if (c.fifth && py == *c.fifth) v -= 30.0;
                    // In a position marked for its clashing third, root and fifth together earn
                    // 120 more. With the lower voice on the root nine semitones down, the bonuses
                    // add up to 40 + 80 + 120 = 240.
                    if (c.root && c.fifth && (px == *c.root || py == *c.root) && (px == *c.fifth || py == *c.fifth) &&
                        marked)
                        v -= 120.0;
                    // The present pair was entered at its plain cost without bonuses, so a
                    // replacement may win although its plain cost is higher.
                    if (best_value > v + kTie) {
                        best = {x, y};
                        best_value = v;
                    }
                }
            }
            if (best != Pair{p.u, p.l}) write(i, best);
        }
    }

    // Runs after the previous pass and takes up positions where the lower voice is still at most
    // two semitones under a non-chord melody note. It ranks pairs by a fixed key of distances
    // instead of the pair cost, and changes nothing when no pair passes the filters.
    void low_lower_voice_pass() {
        for (std::size_t i = 0; i < n_; ++i) {
            const Position p = e_.position(v_, i);
            const ChordReading& c = p.chord;
            const double m = p.m;
            if (c.pitch_classes.size() < 3 || !c.root || !c.fifth || in_chord(c, m) || m - p.l > 2.0) continue;
            // The present pitches head both lists, so one voice can stay while the other moves.
            std::vector<double> us{p.u};
            for (double x : {m + 3, m + 4, m + 5, m + 7, p.u}) {
                append_octave_placements(us, x, *c.root);
                append_octave_placements(us, x, *c.fifth);
            }
            std::vector<double> ls{p.l};
            for (double x : {m - 7, m - 8, m - 9, m - 12, p.l}) {
                append_octave_placements(ls, x, *c.root);
                append_octave_placements(ls, x, *c.fifth);
            }
            // The present pair is not scored; the first pair that passes the filters competes with
            // these placeholder values.
            std::array<double, 5> best_key{99, 99, 99, 1, kInf};
            Pair best{p.u, p.l};
            const double upper_ceiling = e_.upper_ceiling(m), lower_floor = e_.lower_floor(m);
            for (double x : us) {
                if (!(x > m) || !in_chord(c, x) || !e_.allowed_pitch(x) || x < e_.upper_floor || x > upper_ceiling)
                    continue;
                const bool clean = x - m > 8.0 || !harsh_class(x - m);
                for (double y : ls) {
                    if (!(y < m && y < x) || !in_chord(c, y) || !e_.allowed_pitch(y)) continue;
                    if (y < lower_floor || y > e_.lower_side_ceiling) continue;
                    if (!(x - m >= 3.0 && m - y >= 7.0)) continue;
                    // Up to an octave under the melody both voices must be clear of it; further
                    // down just the upper one is tested. Eleven semitones below is therefore
                    // rejected here, unlike in the previous pass.
                    if (m - y <= 12.0 ? !(clean && !harsh_class(m - y)) : !clean) continue;
                    const double ks = std::fmod(std::fabs(x - y), 12.0);
                    if (ks == 1.0 || ks == 11.0 || (x - y <= 8.0 && ks == 6.0)) continue;
                    const double py = pitch_class(y);
                    // Prefers the lower voice 9 under the melody, the upper 3 over it, 12 between
                    // them, root before fifth in the lower voice, and little movement. Melody 62
                    // with 67 and 55, over root 0 and fifth 7, gives 2, 2, 0, 1 and the movement.
                    const std::array<double, 5> key{std::fabs((m - y) - 9.0), std::fabs((x - m) - 3.0),
                                                    std::fabs((x - y) - 12.0),
                                                    py == *c.root ? 0.0 : py == *c.fifth ? 1.0 : 2.0,
                                                    std::fabs(y - p.l) + std::fabs(x - p.u)};
                    const bool better = final_rescue::cost_is_better(key, best_key);
                    if (better) {
                        best_key = key;
                        best = {x, y};
                    }
                }
            }
            if (best != Pair{p.u, p.l}) write(i, best);
        }
    }

    // Exchanges the two pitches when both lie under the melody and the upper voice is the lower
    // one: 50 and 55 under 60 become 55 and 50. Pairs on or around the melody are left alone, and
    // equal pitches come out unchanged.
    void uncross_below_melody_pass() {
        for (std::size_t i = 0; i < n_; ++i) {
            const Position p = e_.position(v_, i);
            if (p.u > p.l) continue;
            if (p.u < p.m && p.l < p.m) write(i, {p.l, p.u});
        }
    }
};

}  // namespace

// Runs the requested passes in the order given, on one object; the order matters because each pass
// builds on the pitches left by the one before.
void two_voice_both::run_both_cleanup_passes(std::vector<Voice>& voices, const BothCleanup& entry,
                                             std::span<const int> passes) {
    Passes p(voices, entry);
    for (int pass : passes) p.run(pass);
}

void output_adapter_basic_triads_2v_both_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                 const AdapterContext& context) {
    if (context.style != StyleId::BasicTriads || context.side_kind != Side::Both) return;
    if (count != 2 || voices.size() < 2) return;
    if (!context.melody || context.melody->empty()) return;
    if (!context.records || context.records->empty()) return;
    // Without bounds both voices count as below, no upper voice is found and the adapter returns
    // without a change.
    const auto below = [&](std::size_t i) { return context.bounds ? voice_is_below(*context.bounds, double(i)) : true; };
    std::optional<std::size_t> upper, lower;
    // Takes the first voice found on each side, so either index may be the upper one.
    for (std::size_t i = 0; i < 2; ++i) {
        if (!upper && !below(i)) upper = i;
        if (!lower && below(i)) lower = i;
    }
    if (!upper || !lower) return;
    const BothCleanup entry(context, *upper, *lower);
    // Uncrossing comes last so that it sees the pitches the other five passes leave.
    static constexpr int kAll[] = {1, 2, 3, 4, 5, 6};
    two_voice_both::run_both_cleanup_passes(voices, entry, kAll);
}

}  // namespace cantor::engine

// Thirteen passes over the slots of two voices under the melody, each seeing what the earlier ones
// wrote: shape repair by cost, sequence smoothing, root-melody lifts, falling-melody anticipation,
// non-chord-tone repair, third avoidance and ranked shape, register and diminished repairs.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_below_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/adapters/basic_triads/final_machine_clear_rescue_steps.hpp"
#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/two_voice_below_services.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/voice_leading/melody_bound.hpp"

namespace cantor::engine {

namespace {

using namespace two_voice_below;

constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Steps tried around the previous slot's pitches. Zero is left out because the pitch itself is
// added separately, and 6 and 11 are not offered in either direction.
constexpr double kOffsets[] = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};

// A snapshot of one index: start time, melody pitch, upper and lower voice and chord. It holds
// copies, so a later write does not change it, and a pass has to read the slot again to see new
// pitches.
struct Slot {
    double t = 0.0;
    double m = 0.0;
    double u = 0.0;
    double l = 0.0;
    SlotChordTones chord;
};

// Holds the state shared by the passes: the voices they edit, the read-only setup and the slot
// count. The voices carry the result of one pass to the next, which is why the order of the calls
// to run matters.
class Passes {
public:
    // Both arguments are kept by reference and must outlive the object. There must be at least two
    // voices, as the first two are read here; the shorter one sets the slot count, and with an
    // empty voice no pass has a slot to work on.
    Passes(std::vector<Voice>& voices, const BelowCleanup& setup)
        : v_(voices), s_(setup), n_(std::min(voices[0].notes.size(), voices[1].notes.size())) {}

    void run(int pass) {
        switch (pass) {
            case 1: shape_repair_by_cost(); break;
            case 2: sequence_smoothing(); break;
            case 3:
            // Numbers 3 and 11 share one lift. The second run catches slots that the passes in
            // between have moved into the position it looks for. A number without a case does
            // nothing.
            case 11:
                for (std::size_t k = 0; k < n_; ++k) lift_lower_voice_under_root_melody(k);
                break;
            case 4: anticipate_falling_melody(); break;
            case 5: second_shape_check(); break;
            case 6: non_chord_tone_repair(); break;
            case 7: third_avoidance_by_cost(); break;
            case 8: root_under_root_melody(); break;
            case 9: third_avoidance_by_ranked_key(); break;
            case 10: shape_repair_by_ranked_key(); break;
            case 12: register_and_spacing_repair(); break;
            case 13: diminished_chord_repair(); break;
            default: break;
        }
    }

private:
    std::vector<Voice>& v_;
    const BelowCleanup& s_;
    std::size_t n_;

    // These return references into the voices, so an assignment through them changes the result at
    // once and skips the floor and order handling of write.
    double& upper(std::size_t k) { return v_[0].notes[k].pitch; }
    double& lower(std::size_t k) { return v_[1].notes[k].pitch; }

    Slot slot(std::size_t k) const {
        Slot out;
        out.t = v_[0].notes[k].start;
        // The upper voice's start stands for the whole slot, and both the melody pitch and the
        // chord are looked up at that time.
        out.m = s_.melody_pitch_at(k, out.t);
        out.u = v_[0].notes[k].pitch;
        out.l = v_[1].notes[k].pitch;
        out.chord = s_.slot_chord_tones(k, out.t);
        return out;
    }

    // Several passes price a pair against the voices' floors rather than filter by them, and under a bass
    // line every pair pays that price, so it no longer holds the voices up. A tone under the engine's lowest
    // pitch is therefore written at the lowest chord tone over it that lies under the melody and that the
    // other voice does not hold; only where the chord leaves none there does it give way upwards by
    // octaves, over the melody, never down.
    static double at_or_over_engine_floor(double x, double taken, double m, const SlotChordTones& chord) {
        if (!(x < kLowestVoicePitch)) return x;
        // Scans upwards by semitones, so the first hit is the lowest fitting chord tone under the
        // melody. If the melody is not above the engine's lowest pitch the loop does not run and
        // the octave lift below decides.
        for (double y = kLowestVoicePitch; y < m; y += 1.0) {
            if (chord_tone(y, chord) && y != taken && !low_semitone(y, m)) return y;
        }
        while (x < kLowestVoicePitch) x += 12.0;
        return x;
    }

    // A lift may carry the lower tone past the upper one: the voices keep their order.
    void write(std::size_t k, std::pair<double, double> pair) {
        double a = pair.first, b = pair.second;
        // Pairs that are already high enough skip the melody and chord lookup and are just put in
        // order.
        if (a < kLowestVoicePitch || b < kLowestVoicePitch) {
            const double t = v_[0].notes[k].start;
            const double m = s_.melody_pitch_at(k, t);
            const SlotChordTones chord = s_.slot_chord_tones(k, t);
            // When both tones are too low, the old value of b is about to change and must not
            // block a place. NAN is passed because it equals nothing. The next call then passes
            // the final a, so the search for b steps over it.
            a = at_or_over_engine_floor(a, b < kLowestVoicePitch ? NAN : b, m, chord);
            b = at_or_over_engine_floor(b, a, m, chord);
        }
        upper(k) = std::max(a, b);
        lower(k) = std::min(a, b);
    }

    static bool chord_tone(double x, const SlotChordTones& chord) {
        return contains_value(chord.tones, pitch_class(x));
    }
    // True for a melody off a chord of three or more tones that is harsh against tones[1]. The
    // passes then avoid voicing tones[1], the tone they treat as the third, or no longer ask for
    // it.
    static bool melody_clashes(double m, const SlotChordTones& chord) {
        return chord.tones.size() >= 3 && !chord_tone(m, chord) &&
               is_harsh_pitch_class_pair(m, chord.tones[1], chord.tones, true, chord.tones[1]);
    }
    // Root and fifth 6 semitones apart mark the chord as diminished: root 2 and fifth 8 give 6.
    // Without a known root or fifth the answer is false.
    static bool diminished(const SlotChordTones& chord) {
        return chord.root && chord.fifth && pitch_class(*chord.fifth - *chord.root) == 6.0;
    }
    // Each of the two must be present in at least one voice. The stored root and fifth are
    // compared as they are, so they have to be pitch classes already.
    static bool holds_root_and_fifth(double x, double y, const SlotChordTones& chord) {
        if (!chord.root || !chord.fifth) return false;
        const double px = pitch_class(x), py = pitch_class(y);
        return (px == *chord.root || py == *chord.root) && (px == *chord.fifth || py == *chord.fifth);
    }

    // The best pair of the two lists under melody m against the reference (u, l); ties keep the earlier.
    std::pair<std::pair<double, double>, double> best_pair(const std::vector<double>& cu, const std::vector<double>& cl,
                                                           double m, double u, double l,
                                                           const SlotChordTones& chord) const {
        // The search starts from the reference pair at its own cost, so getting that pair back
        // means nothing cheaper was found. Callers compare the result with the old pair to decide
        // whether to write.
        std::pair<double, double> best{u, l};
        double best_cost = s_.below_pair_cost(u, l, u, l, m, chord);
        for (double x : cu) {
            // Both voices must lie strictly under the given melody, which need not be the slot's
            // own: the anticipation pass hands in the next melody note.
            if (!(x < m)) continue;
            for (double y : cl) {
                if (!(y < m && y < x)) continue;
                const double c = s_.below_pair_cost(x, y, u, l, m, chord);
                if (best_cost > c + kTie) {
                    best = {x, y};
                    best_cost = c;
                }
            }
        }
        return {best, best_cost};
    }

    // The shape every pass wants: both under the melody in order, on admissible chord tones.
    bool shape_holds(const Slot& s) const {
        // With melody 72, an upper voice of 67 and a lower of 60 leave gaps of 5, 12 and 7, which
        // passes the distance tests. An upper voice of 70 fails, being 2 under the melody.
        const double d = s.u - s.l;
        return s.l < s.u && s.u < s.m && s.u >= s_.floor(kUpper, s.m) && s.l >= s_.floor(kLower, s.m) && d >= 5.0 &&
               s.m - s.u >= 3.0 && s.m - s.l >= 5.0 && s_.admissible(s.u, s.chord) && s_.admissible(s.l, s.chord) &&
               chord_tone(s.u, s.chord) && chord_tone(s.l, s.chord);
    }

    void shape_repair_by_cost() {
        const BelowSpreadProfile& p = s_.profile;
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            if (s.chord.tones.empty()) continue;
            const double u = s.u, l = s.l, m = s.m, d = u - l, r = rem12(d);
            const bool triad = s.chord.tones.size() >= 3;
            // With fewer than three tones there is no third, and infinity makes the comparisons
            // with h below come out false.
            const double h = triad ? s.chord.tones[1] : kInf;
            const bool clash = melody_clashes(m, s.chord);
            const bool third_voiced = triad && (pitch_class(u) == h || pitch_class(l) == h);
            // The flag means that any gain justifies a change. It stays true for a broken shape,
            // or for voices 1 or 11 semitones apart modulo the octave, and is otherwise set just
            // for a close tritone.
            bool loose = true;
            bool repair_now = false;
            if (shape_holds(s)) {
                if (clash) {
                    if (r == 1.0 || r == 11.0 || third_voiced) repair_now = true;
                    else loose = d <= 8.0 && r == 6.0;
                } else if (!(r == 1.0 || r == 11.0)) {
                    loose = d <= 8.0 && r == 6.0;
                }
            }
            // A slot with a sound shape and an upper voice within reach gets here, and is searched
            // only if one of the softer complaints applies. A missing third is one of them, unless
            // the melody clashes with that third.
            if (!repair_now && !(m - u > p.upper_reach || loose)) {
                loose = false;
                const bool third_missing = triad && !clash && pitch_class(m) != h && pitch_class(u) != h &&
                                           pitch_class(l) != h;
                const bool needs = (m >= 65.0 && (m - u > p.high_melody_upper_reach || m - l > p.lowest_reach)) ||
                                   (std::fabs(m - u) <= 12.0 && rem_in(m - u, {1, 6, 11})) ||
                                   rem_in(m - l, {1, 6, 11}) || (d <= 8.0 && rem_in(d, {1, 6, 11})) ||
                                   (std::min(u, l) <= 55.0 && d <= 4.0) || !chord_tone(u, s.chord) ||
                                   !chord_tone(l, s.chord) || third_missing;
                if (!needs) continue;
            }
            const auto cu = s_.below_voice_candidates(kUpper, u, m, s.chord);
            const auto cl = s_.below_voice_candidates(kLower, l, m, s.chord);
            const auto [best, best_cost] = best_pair(cu, cl, m, u, l, s.chord);
            if (best == std::pair<double, double>{u, l}) continue;
            // The old pair is priced against itself, so the difference shows what the move is
            // worth after the cost of moving.
            const double gain = s_.below_pair_cost(u, l, u, l, m, s.chord) - best_cost;
            // A fall in cost from 50 to 43 repairs a broken shape, but leaves a merely imperfect
            // one alone, since that needs a gain of 10.
            if ((loose && gain > 0.0) || (!loose && gain >= 10.0)) write(k, best);
        }
    }

    // ---- Sequence smoothing ----

    struct Record {
        // One slot as the optimiser sees it. The pitches u and l are those found before smoothing,
        // and stay the reference for the cost of every option in pairs.
        std::size_t slot = 0;
        SlotChordTones chord;
        std::vector<std::pair<double, double>> pairs;
        double m = 0.0;
        double u = 0.0;
        double l = 0.0;
    };

    static double move_cost(double d, double weight) {
        double c = weight * d;
        // Steps under 10 semitones cost just their weighted size, and from 10 up a heavy surcharge
        // comes in. At weight 1 a move of 10 costs 262, one of 12 costs 1752 and one of 13 costs
        // 1709, so an exact octave is dearer than the semitone beyond it.
        if (d >= 10.0 && d < 12.0) c += 220.0 + 32.0 * (d - 9.0);
        else if (d >= 12.0) c += 1380.0 + 96.0 * (d - 12.0) + (d == 12.0 ? 360.0 : 220.0);
        return c;
    }

    double transition_cost(const Record& a, std::pair<double, double> pa, const Record& b,
                           std::pair<double, double> pb) const {
        const double gap = s_.profile.lowest_reach;
        const double au = pa.first, al = pa.second, bu = pb.first, bl = pb.second, ma = a.m, mb = b.m;
        const double du = std::fabs(bu - au), dl = std::fabs(bl - al), dm = std::fabs(mb - ma);
        double t = move_cost(du, 1.0) + move_cost(dl, 0.94);
        // Leaps are charged again here for the pair as a whole: 180 when one voice leaps, 420 when
        // both do, and 260 more for each leap of exactly an octave.
        if (du >= 12.0) {
            t += dl < 12.0 ? 180.0 : 420.0;
            if (du == 12.0) t += 260.0;
            if (dl == 12.0) t += 260.0;
            // A leap is partly excused when the melody moves too. If the melody moves 2, the upper
            // voice is free up to 9, and a leap of 12 pays 16 for each of the 3 semitones beyond,
            // or 48.
            if (du > dm + 7.0) t += 16.0 * (du - (dm + 7.0));
        } else {
            if (dl >= 12.0) t += 180.0;
            if (dl == 12.0) t += 260.0;
        }
        if (dl >= 12.0 && dl > dm + 8.0) t += 14.0 * (dl - (dm + 8.0));
        // Measures how much the upper voice's distance to the melody changes. Moving along with
        // the melody gives 0; a change of 8 costs 14 + 110 = 124.
        const double x = std::fabs((mb - bu) - (ma - au));
        if (x >= 8.0) t += 14.0 * (x - 7.0) + 110.0;
        const double y = std::fabs((mb - bl) - (ma - al));
        if (y >= 8.0) t += 10.0 * (y - 7.0) + 70.0;
        // While the melody hardly moves, the lower voice has no reason to fall away. Two charges
        // apply: one for dropping from within an octave of the melody to the far reach, one for a
        // move of 5 or more that ends there.
        if (dm <= 3.0) {
            if (ma - al <= 12.0 && mb - bl >= gap) t += 18.0 * (mb - bl - 14.0) + 220.0;
            if (dl >= 5.0 && mb - bl >= gap) t += 20.0 * (dl - 4.0) + 140.0;
        }
        // A small reward when both voices move by 3 or less, so a calm line wins over an equally
        // priced one with larger steps.
        if (du <= 3.0 && dl <= 3.0) t -= 12.0;
        return t;
    }

    std::vector<Record> sequence_records() const {
        std::vector<Record> records;
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            if (s.chord.tones.empty()) continue;
            const double u = s.u, l = s.l, m = s.m;
            auto cu = s_.below_voice_candidates(kUpper, u, m, s.chord);
            auto cl = s_.below_voice_candidates(kLower, l, m, s.chord);
            // The last recorded slot's pitches and the steps around them join the lists, which
            // gives the optimiser pairs that continue the line smoothly. Slots that produced no
            // record are passed over, so the neighbour may be more than one index back.
            if (!records.empty()) {
                const double pu = records.back().u, pl = records.back().l;
                push_unique_value(cu, pu);
                for (double o : kOffsets) push_unique_value(cu, pu + o);
                push_unique_value(cl, pl);
                for (double o : kOffsets) push_unique_value(cl, pl + o);
            }
            struct Scored {
                double x, y, cost;
            };
            std::vector<Scored> scored;
            // The current pair is entered before the range and scale filters, so it can be kept
            // even when it would fail them. It is left out only if its cost is not finite.
            const double own = s_.below_pair_cost(u, l, u, l, m, s.chord);
            if (std::isfinite(own)) scored.push_back({u, l, own});
            const double fu = s_.floor(kUpper, m), fl = s_.floor(kLower, m);
            for (double x : cu) {
                if (!(x < m && x >= fu && x <= s_.ceiling[kUpper] && s_.allowed_class(x))) continue;
                for (double y : cl) {
                    if (!(y < m && y >= fl && y <= s_.ceiling[kLower] && s_.allowed_class(y) && x > y)) continue;
                    // Both lists hold no repeats, so only the current pair can be listed already.
                    if (!scored.empty() && x == u && y == l && scored[0].x == u && scored[0].y == l) continue;
                    const double c = s_.below_pair_cost(x, y, u, l, m, s.chord);
                    if (std::isfinite(c)) scored.push_back({x, y, c});
                }
            }
            if (scored.empty()) continue;
            // Cheapest first, and among equal costs the pair that moves the voices least in total.
            // The order matters because the list is cut below.
            std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
                if (std::fabs(a.cost - b.cost) > kTie) return a.cost < b.cost;
                return std::fabs(a.x - u) + std::fabs(a.y - l) < std::fabs(b.x - u) + std::fabs(b.y - l);
            });
            Record r;
            r.slot = k;
            r.chord = s.chord;
            r.m = m;
            r.u = u;
            r.l = l;
            // Keeping the 28 best pairs bounds the optimiser's work per slot. The current pair can
            // fall outside that limit.
            for (std::size_t i = 0; i < scored.size() && i < 28; ++i) r.pairs.emplace_back(scored[i].x, scored[i].y);
            records.push_back(std::move(r));
        }
        return records;
    }

    void sequence_smoothing() {
        const std::vector<Record> records = sequence_records();
        if (records.size() < 2) return;
        // Smoothing is tried when a voice leaps 12 or more, or when the lower voice drops away
        // under a nearly still melody. Melody 67 held with the lower voice going from 57 to 48
        // changes the distance from 10 to 19 and counts as a drop if the far reach is 19 or less.
        int leaps = 0, drops = 0;
        for (std::size_t i = 1; i < records.size(); ++i) {
            const Record &a = records[i - 1], &b = records[i];
            if (std::fabs(b.u - a.u) >= 12.0) ++leaps;
            if (std::fabs(b.l - a.l) >= 12.0) ++leaps;
            if (std::fabs(b.m - a.m) <= 3.0 && a.m - a.l <= 12.0 && b.m - b.l >= s_.profile.lowest_reach &&
                std::fabs(b.l - a.l) >= 5.0)
                ++drops;
        }
        if (leaps == 0 && drops == 0) return;

        std::vector<std::vector<double>> candidates;
        std::vector<double> current;
        for (const Record& r : records) {
            std::vector<double> row(r.pairs.size());
            // The starting choice is the index of the current pair. If that pair was cut from the
            // list, the start falls back to index 0, the cheapest pair.
            double first = 0.0;
            bool found = false;
            for (std::size_t i = 0; i < r.pairs.size(); ++i) {
                row[i] = static_cast<double>(i);
                if (!found && r.pairs[i].first == r.u && r.pairs[i].second == r.l) {
                    first = static_cast<double>(i);
                    found = true;
                }
            }
            candidates.push_back(std::move(row));
            current.push_back(first);
        }
        // Turns the optimiser's number back into a pair. Zero, negative and NaN values give the
        // first pair, and a value past the end gives the last, so the lookup stays inside the
        // list; records without pairs are not created.
        const auto pair_at = [&](std::size_t row, double index) {
            const std::size_t i = index > 0.0 ? static_cast<std::size_t>(index) : 0;
            return records[row].pairs[std::min(i, records[row].pairs.size() - 1)];
        };
        const SequenceOptimum best = optimize_sequence(
            candidates, current,
            [&](double a, std::size_t j) {
                const Record& r = records[j];
                const auto [x, y] = pair_at(j, a);
                return s_.below_pair_cost(x, y, r.u, r.l, r.m, r.chord);
            },
            [&](double a, double b, std::size_t i, std::size_t j) {
                return transition_cost(records[i], pair_at(i, a), records[j], pair_at(j, b));
            });
        // The whole line is replaced or left alone as one: below a gain of 12 no slot is written,
        // because the choices were priced together and part of them could create new leaps.
        if (!best.path || !(best.improvement >= 12.0)) return;
        for (std::size_t j = 0; j < records.size(); ++j) write(records[j].slot, pair_at(j, (*best.path)[j]));
    }

    // ---- Root-melody lifts ----

    static void sort_by_distance_below_octave(std::vector<double>& pitches, double r) {
        std::stable_sort(pitches.begin(), pitches.end(), [&](double a, double b) {
            return std::fabs(a - (r - 12.0)) < std::fabs(b - (r - 12.0));
        });
    }

    static std::vector<double> placements_with_repeats(double r, double p) {
        // Takes the octave that holds r and places p there and in two octaves on either side. For
        // r = 55 and p = 0 this gives 24, 36, 48, 60 and 72.
        const double f = std::floor(r / 12.0);
        std::vector<double> out;
        for (double j = -2.0; j <= 2.0; j += 1.0) out.push_back((f + j) * 12.0 + p);
        return out;
    }

    // Accepts x if the step from the previous lower note and the step to the next one each grow by
    // at most 2 semitones. With the previous note at 50 and l at 48 the step is 2, so 54 passes at
    // 4 and 55 fails at 5. The first and last slots are tested on the one side they have.
    bool smooth_against_neighbours(std::size_t k, double x, double l) {
        if (k > 0 && !(std::fabs(x - lower(k - 1)) <= std::fabs(l - lower(k - 1)) + 2.0)) return false;
        if (k + 1 < n_ && !(std::fabs(lower(k + 1) - x) <= std::fabs(lower(k + 1) - l) + 2.0)) return false;
        return true;
    }

    // Brings a lower voice that lies more than an octave under a root in the melody back to a root
    // or fifth 7 to 12 semitones under it. For melody 72 on root 0 with voices 67 and 55, 60 is
    // the closest to an octave below and leaves a gap of 7, so it wins if register and neighbours
    // allow.
    void lift_lower_voice_under_root_melody(std::size_t k) {
        const Slot s = slot(k);
        const SlotChordTones& c = s.chord;
        if (c.tones.empty() || !c.root || !c.fifth || pitch_class(s.m) != *c.root || !(s.m - s.l > 12.0) ||
            !chord_tone(s.u, c))
            return;
        std::vector<double> list = placements_with_repeats(s.m - 12.0, *c.root);
        const std::vector<double> fifths = placements_with_repeats(s.m - 9.0, *c.fifth);
        list.insert(list.end(), fifths.begin(), fifths.end());
        filter_root_lift_candidates(list, s);
        sort_by_distance_below_octave(list, s.m);
        // The list is sorted by distance from the octave below the melody, so the first candidate
        // that passes is the best one and the search can stop.
        for (double x : list) {
            const double gap = s.u - x, under = s.m - x;
            if (gap >= 5.0 && under >= 7.0 && under <= 12.0 && (gap > 8.0 || !rem_in(gap, {1, 6, 11})) &&
                smooth_against_neighbours(k, x, s.l)) {
                // Written directly: the filter has already placed x under the upper voice and
                // inside the lower voice's register.
                lower(k) = x;
                return;
            }
        }
    }

    void filter_root_lift_candidates(std::vector<double>& list, const Slot& s) const {
        const double floor = s_.floor(kLower, s.m), ceiling = s_.ceiling[kLower];
        keep_candidates_where(list, [&](double x) {
            return x < s.m && x < s.u && x >= floor && x <= ceiling && s_.admissible(x, s.chord);
        });
    }

    // Handles melody on the root, upper voice on the third and lower voice on a fifth 15 or more
    // under the melody. In C major with 72, 64 and 55 the lower voice goes to 60, if register and
    // neighbours allow, which turns a distance of 17 into an octave.
    void root_under_root_melody() {
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            const SlotChordTones& c = s.chord;
            if (c.tones.size() < 3 || !c.root || !c.fifth || pitch_class(s.m) != *c.root ||
                pitch_class(s.u) != c.tones[1] || !(s.m - s.l >= 15.0) || pitch_class(s.l) != *c.fifth)
                continue;
            std::vector<double> list = placements_with_repeats(s.m - 9.0, *c.root);
            const double floor = s_.floor(kLower, s.m), ceiling = s_.ceiling[kLower];
            keep_candidates_where(list, [&](double x) {
                return x < s.m && x >= floor && x <= ceiling && s_.admissible(x, c);
            });
            sort_by_distance_below_octave(list, s.m);
            for (double x : list) {
                // A gap of 4 is enough here, where the general lift asks for 5, so that a major
                // third can sit directly over its root.
                const double gap = s.u - x, under = s.m - x;
                if (x < s.u && gap >= 4.0 && (gap > 8.0 || !rem_in(gap, {1, 6, 11})) && under >= 7.0 &&
                    under <= 12.0 && smooth_against_neighbours(k, x, s.l)) {
                    lower(k) = x;
                    break;
                }
            }
        }
    }

    // ---- Anticipation, second check, non-chord tones ----

    void anticipate_falling_melody() {
        for (std::size_t k = 0; k + 1 < n_; ++k) {
            // The next melody note is taken by index, so the pass needs a note at k + 1 in the
            // melody as well as in both voices.
            if (k + 1 >= s_.melody.size()) continue;
            const Slot s = slot(k);
            const double mn = s_.melody[k + 1].pitch;
            // Acts when the melody is about to fall to less than 3 semitones above the present
            // upper voice. From 72 to 67 over an upper voice of 65 leaves 2, so the pair is moved
            // a slot early.
            if (mn >= s.m || mn - s.u >= 3.0 || s.chord.tones.empty()) continue;
            // Candidates and costs use the coming melody pitch, while the chord is still that of
            // the present slot, where the pair will sound.
            auto cu = s_.below_voice_candidates(kUpper, s.u, mn, s.chord);
            for (double r : {mn - 4.0, mn - 5.0, mn - 7.0, s.u}) {
                for (double p : s.chord.tones) append_octave_placements(cu, r, p);
            }
            auto cl = s_.below_voice_candidates(kLower, s.l, mn, s.chord);
            for (double r : {mn - 8.0, mn - 9.0, mn - 12.0, s.l}) {
                for (double p : s.chord.tones) append_octave_placements(cl, r, p);
            }
            const auto [best, cost] = best_pair(cu, cl, mn, s.u, s.l, s.chord);
            (void)cost;
            const double x = best.first, y = best.second;
            // The pair has to leave proper room under the next note, 3 above the upper voice and 5
            // between the voices. If the cheapest pair does not, the slot stays as it is and no
            // second choice is tried.
            if (best != std::pair<double, double>{s.u, s.l} && mn > x && x - y >= 5.0 && mn - x >= 3.0 && mn > y &&
                x > y)
                write(k, best);
        }
    }

    // Repeats the search for slots that still have a broken shape, or voices that form a semitone
    // clash or close tritone, including those the anticipation has just moved. Any cheaper pair is
    // taken, without the margin of 10 that the first pass asks for on sound shapes.
    void second_shape_check() {
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            if (s.chord.tones.empty()) continue;
            const double d = s.u - s.l, r = rem12(d);
            if (shape_holds(s) && r != 1.0 && r != 11.0 && !(d <= 8.0 && r == 6.0)) continue;
            const auto cu = s_.below_voice_candidates(kUpper, s.u, s.m, s.chord);
            const auto cl = s_.below_voice_candidates(kLower, s.l, s.m, s.chord);
            const auto [best, cost] = best_pair(cu, cl, s.m, s.u, s.l, s.chord);
            (void)cost;
            if (best != std::pair<double, double>{s.u, s.l}) write(k, best);
        }
    }

    void non_chord_tone_repair() {
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            if (s.chord.tones.empty()) continue;
            // The upper voice is settled first and its new pitch is used when the lower voice is
            // tested, so both replacements fit each other. The costs are still measured from the
            // pitches the slot began with.
            double working[2] = {s.u, s.l};
            double current = s_.below_pair_cost(s.u, s.l, s.u, s.l, s.m, s.chord);
            for (std::size_t voice : {kUpper, kLower}) {
                const double c = working[voice];
                if (chord_tone(c, s.chord)) continue;
                // Candidates are chord tones near the old pitch and near usual distances under the
                // melody, closer for the upper voice and further down for the lower.
                const std::array<double, 5> anchors =
                    voice == kUpper ? std::array<double, 5>{c, s.m - 3, s.m - 4, s.m - 5, s.m - 7}
                                    : std::array<double, 5>{c, s.m - 7, s.m - 9, s.m - 12, s.m - 15};
                std::vector<double> list;
                for (double r : anchors) {
                    for (double p : s.chord.tones) append_octave_placements(list, r, p);
                }
                std::optional<double> best;
                double best_cost = kInf, best_move = kInf;
                for (double z : list) {
                    if (z == c || !(z < s.m) || !chord_tone(z, s.chord)) continue;
                    const double x = voice == kUpper ? z : working[kUpper];
                    const double y = voice == kUpper ? working[kLower] : z;
                    // The other voice is tested too, so one that is not admissible blocks the
                    // replacement of its partner.
                    if (!(x > y) || !s_.admissible(x, s.chord) || !s_.admissible(y, s.chord)) continue;
                    const double cost = s_.below_pair_cost(x, y, s.u, s.l, s.m, s.chord);
                    const double move = std::fabs(z - c);
                    if (cost + kTie < best_cost || (std::fabs(cost - best_cost) <= kTie && move < best_move)) {
                        best = z;
                        best_cost = cost;
                        best_move = move;
                    }
                }
                if (!best || *best == c) continue;
                // Getting onto the chord is worth some cost: the change is made if it is cheaper,
                // if it moves 4 semitones or less, or if it costs at most 24 more than now. From a
                // cost of 30, a longer move is accepted up to 54.
                if (current > best_cost + kTie || best_move <= 4.0 || best_cost <= current + 24.0) {
                    working[voice] = *best;
                    current = best_cost;
                }
            }
            // Called even when neither voice was replaced, so every slot with a chord gets the
            // ordering and floor lift of write.
            write(k, {working[kUpper], working[kLower]});
        }
    }

    // ---- Third avoidance ----

    bool third_trigger(const Slot& s) const {
        // The third passes apply when the melody clashes with the third and a voice still sings
        // it. Root and fifth must be known, because they are what replaces it.
        const SlotChordTones& c = s.chord;
        if (c.tones.size() < 3 || !c.root || !c.fifth || !melody_clashes(s.m, c)) return false;
        return pitch_class(s.u) == c.tones[1] || pitch_class(s.l) == c.tones[1];
    }

    // Reads root and fifth without checking them, so callers have to test third_trigger first.
    static std::vector<double> root_fifth_placements(const std::vector<double>& anchors, const SlotChordTones& c) {
        std::vector<double> list;
        for (double r : anchors) {
            append_octave_placements(list, r, *c.root);
            append_octave_placements(list, r, *c.fifth);
        }
        return list;
    }

    // Searches for a cheaper pair made of one root and one fifth. If each such pair costs at least
    // as much as the present one, the third stays for the later ranked pass to deal with.
    void third_avoidance_by_cost() {
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            if (!third_trigger(s)) continue;
            const SlotChordTones& c = s.chord;
            const double h = c.tones[1], m = s.m;
            auto cu = s_.below_voice_candidates(kUpper, s.u, m, c);
            for (double x : root_fifth_placements({m - 5, m - 7, m - 9, s.u}, c)) push_unique_value(cu, x);
            auto cl = s_.below_voice_candidates(kLower, s.l, m, c);
            for (double y : root_fifth_placements({m - 9, m - 12, m - 14, m - 17, s.l}, c)) push_unique_value(cl, y);
            std::pair<double, double> best{s.u, s.l};
            double best_cost = s_.below_pair_cost(s.u, s.l, s.u, s.l, m, c);
            for (double x : cu) {
                if (!(x < m) || pitch_class(x) == h) continue;
                for (double y : cl) {
                    if (!(y < m && y < x) || pitch_class(y) == h || !holds_root_and_fifth(x, y, c)) continue;
                    if (pitch_class(x) == pitch_class(y)) continue;  // one is the root, the other the fifth
                    const double cost = s_.below_pair_cost(x, y, s.u, s.l, m, c);
                    if (best_cost > cost + kTie) {
                        best = {x, y};
                        best_cost = cost;
                    }
                }
            }
            if (best != std::pair<double, double>{s.u, s.l}) write(k, best);
        }
    }

    bool upper_candidate(double x, const Slot& s) const {
        return x < s.m && x >= s_.floor(kUpper, s.m) && x <= s_.ceiling[kUpper] && chord_tone(x, s.chord) &&
               s_.admissible(x, s.chord);
    }
    // Takes the upper pitch as well, since the lower voice must stay strictly under it. Chord,
    // register and admissibility are tested as for the upper voice.
    bool lower_candidate(double y, double x, const Slot& s) const {
        return y < s.m && y < x && y >= s_.floor(kLower, s.m) && y <= s_.ceiling[kLower] && chord_tone(y, s.chord) &&
               s_.admissible(y, s.chord);
    }

    void third_avoidance_by_ranked_key() {
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            if (!third_trigger(s)) continue;
            const SlotChordTones& c = s.chord;
            const double h = c.tones[1], m = s.m;
            // The general candidates are not used here: roots and fifths near fixed distances
            // under the melody and near the old pitches are enough, as other tones would fail to
            // avoid the third.
            const auto cu = root_fifth_placements({m - 5, m - 7, m - 8, m - 9, s.u}, c);
            const auto cl = root_fifth_placements({m - 9, m - 12, m - 14, m - 17, s.l}, c);
            // The old pair is stored with a poor starting key, so if no candidate is offered the
            // slot remains unchanged.
            final_rescue::RankedPair<5> best{{1, 1, 99, 99, kInf}, {s.u, s.l}};
            for (double x : cu) {
                if (!upper_candidate(x, s) || pitch_class(x) == h) continue;
                for (double y : cl) {
                    if (!lower_candidate(y, x, s) || pitch_class(y) == h) continue;
                    const double gx = m - x, gy = m - y, gxy = x - y;
                    // Fixed limits replace the pair cost in this pass, so it can remove a third
                    // that the cost-based pass kept. Harsh distances to the melody are excused
                    // once wide enough, over 8 for the upper voice and over 12 for the lower.
                    const bool ok = gxy >= 5.0 && gx >= 5.0 && gy >= 9.0 && (!rem_in(gx, {1, 6, 11}) || gx > 8.0) &&
                                    (gy > 12.0 || !rem_in(gy, {1, 6, 11})) && !rem_in(gxy, {1, 11}) &&
                                    (gxy > 8.0 || rem12(gxy) != 6.0);
                    if (!ok) continue;
                    // The entries run from root and fifth both present, through closeness to 9 and
                    // 14 under the melody and 5 between the voices, to total movement. Over melody
                    // 65 in C major, 55 and 48 lie 10 and 17 under and 7 apart, giving 0, 1, 3, 2
                    // before the movement.
                    const std::array<double, 5> key{holds_root_and_fifth(x, y, c) ? 0.0 : 1.0, std::fabs(gx - 9.0),
                                                    std::fabs(gy - 14.0), std::fabs(gxy - 5.0),
                                                    std::fabs(x - s.u) + std::fabs(y - s.l)};
                    best.offer(key, x, y);
                }
            }
            if (best.pair != std::pair<double, double>{s.u, s.l}) write(k, best.pair);
        }
    }

    // ---- Ranked shape repairs ----

    bool special_diminished_shape(const Slot& s) const {
        const SlotChordTones& c = s.chord;
        // A shape tolerated over a diminished chord: upper voice off the chord 4 to 5 under a
        // clashing melody, lower voice on it 8 to 9 under. The ranked shape repair does not count
        // it as off the chord, and the last pass leaves it alone.
        return diminished(c) && c.tones.size() >= 3 && melody_clashes(s.m, c) && !chord_tone(s.u, c) &&
               chord_tone(s.l, c) && s.m - s.l >= 8.0 && s.m - s.l <= 9.0 && s.m - s.u >= 4.0 && s.m - s.u <= 5.0;
    }

    // The list is taken by value and extended, so the caller's candidates stay unchanged. Each
    // anchor adds every chord tone near it.
    std::vector<double> with_placements(std::vector<double> list, std::initializer_list<double> anchors,
                                        const SlotChordTones& c) const {
        for (double r : anchors) {
            for (double p : c.tones) append_octave_placements(list, r, p);
        }
        return list;
    }

    // Counts the chord tones sounded by the two voices, with the melody helping if it is on the
    // chord. A doubled tone enters the set once: voices 64 and 60 under 72 in C major cover two
    // tones, not three.
    double covered_count(double x, double y, double m, const SlotChordTones& c) const {
        std::vector<double> set;
        push_unique_value(set, pitch_class(x));
        push_unique_value(set, pitch_class(y));
        if (chord_tone(m, c)) push_unique_value(set, pitch_class(m));
        return static_cast<double>(count_values_in_list(c.tones, set));
    }

    void shape_repair_by_ranked_key() {
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            const SlotChordTones& c = s.chord;
            if (c.tones.empty()) continue;
            const double u = s.u, l = s.l, m = s.m;
            const double n = static_cast<double>(c.tones.size());
            const bool clash = melody_clashes(m, c);
            const double h = c.tones.size() >= 3 ? c.tones[1] : kInf;
            const bool off_chord = (!chord_tone(u, c) || !chord_tone(l, c)) && !special_diminished_shape(s);
            // Starts from concrete faults, not from cost: register, spacing, harsh distances to
            // the melody, tones off the chord, or a melody off the chord with the upper voice
            // close and the lower one far below.
            const bool needs = u < s_.floor(kUpper, m) || l < s_.floor(kLower, m) || m - u < 3.0 || u - l < 5.0 ||
                               (m - u > 0.0 && m - u <= 8.0 && rem_in(m - u, {1, 2, 6, 10, 11})) ||
                               (m - l > 0.0 && m - l <= 19.0 && rem_in(m - l, {1, 6, 11})) ||
                               (m - l > 0.0 && m - l <= 12.0 && rem_in(m - l, {1, 2, 10, 11})) || off_chord ||
                               (!chord_tone(m, c) && m - u >= 3.0 && m - u <= 7.0 && m - l >= 11.0);
            if (!needs) continue;
            const auto cu = with_placements(s_.below_voice_candidates(kUpper, u, m, c),
                                            {m - 4, m - 5, m - 7, m - 8, m - 9, u}, c);
            const auto cl = with_placements(s_.below_voice_candidates(kLower, l, m, c),
                                            {m - 7, m - 8, m - 9, m - 10, m - 12, l}, c);
            const bool dim = diminished(c);
            // The tones of a diminished triad lie 3, 6 or 9 semitones apart within an octave. A
            // close 6 is refused below, so a minimum of 5 would leave nothing under 9; 3 admits
            // the close pairs.
            const double spacing = dim ? 3.0 : 5.0;
            const bool third_not_needed = clash || pitch_class(m) == h || n < 3.0;
            const double wide_limit = s_.profile.lowest_reach + 6.0;
            final_rescue::RankedPair<7> best{{1, 1, 1, 99, 99, 99, kInf}, {u, l}};
            for (double x : cu) {
                if (!upper_candidate(x, s)) continue;
                for (double y : cl) {
                    if (!lower_candidate(y, x, s)) continue;
                    const double gx = m - x, gy = m - y, gxy = x - y;
                    // A pair may not open the distance to the melody past the wide limit, unless
                    // the lower voice was beyond it already. Otherwise the repair of one fault
                    // could bring in another.
                    if (gy > wide_limit && m - l <= wide_limit) continue;
                    if (gxy < spacing || gx < 3.0 || gy < 7.0) continue;
                    if ((rem_in(gx, {1, 6, 11}) && gx <= 12.0) || (rem_in(gx, {1, 2, 10, 11}) && gx <= 8.0)) continue;
                    if (gy <= 19.0 && rem_in(gy, {1, 6, 11})) continue;
                    // Over a diminished chord with a voice off the chord, an open enough pair may
                    // have its lower voice 10 to 12 semitones under the melody at a distance
                    // otherwise refused. The separate test for remainders 1, 6 and 11 above still
                    // holds.
                    const bool excused = gxy >= 3.0 && gx >= 7.0 && gy >= 10.0 && dim && off_chord;
                    if (gy <= 12.0 && rem_in(gy, {1, 2, 10, 11}) && !excused) continue;
                    if (rem_in(gxy, {1, 11}) || (gxy <= 8.0 && rem12(gxy) == 6.0)) continue;
                    // Two voices can cover at most two chord tones, and a melody on the chord adds
                    // a third. With the melody off a triad and both voices on the root, one tone
                    // is covered out of the two wanted, so missing is 1.
                    const double want = chord_tone(m, c) ? 3.0 : 2.0;
                    const double missing = std::max(std::min(want, n) - covered_count(x, y, m, c), 0.0);
                    // The third is not asked for when it clashes with the melody, when the melody
                    // already sings it, or when the chord has fewer than three tones.
                    const bool third = pitch_class(x) == h || pitch_class(y) == h || third_not_needed;
                    const std::array<double, 7> key{missing,
                                                    third ? 0.0 : 1.0,
                                                    holds_root_and_fifth(x, y, c) ? 0.0 : 1.0,
                                                    std::fabs(gx - 4.0),
                                                    std::fabs(gy - 8.0),
                                                    std::fabs(gxy - 5.0),
                                                    std::fabs(x - u) + std::fabs(y - l)};
                    best.offer(key, x, y);
                }
            }
            if (best.pair != std::pair<double, double>{u, l}) write(k, best.pair);
        }
    }

    void register_and_spacing_repair() {
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            const SlotChordTones& c = s.chord;
            if (c.tones.empty()) continue;
            const double u = s.u, l = s.l, m = s.m;
            const bool dim = diminished(c);
            const double spacing = dim ? 3.0 : 5.0;
            // A narrower trigger than the ranked shape repair: register and spacing faults alone
            // start it, and harsh intervals or tones off the chord do not. Those still rule out
            // candidates below.
            if (!(m - l < 5.0 || m - u < 3.0 || u < s_.floor(kUpper, m) || l < s_.floor(kLower, m) || u - l < spacing))
                continue;
            const auto cu = with_placements(s_.below_voice_candidates(kUpper, u, m, c),
                                            {m - 3, m - 4, m - 5, m - 7, m - 8, u}, c);
            const auto cl = with_placements(s_.below_voice_candidates(kLower, l, m, c),
                                            {m - 7, m - 8, m - 9, m - 10, m - 12, l}, c);
            // Target distances under the melody and between the voices. For a diminished chord 8
            // and 11 fit a gap of 3, which places the close pair lower than the 4 and 8 wanted
            // elsewhere.
            const double tu = dim ? 8.0 : 4.0, tl = dim ? 11.0 : 8.0, ts = dim ? 3.0 : 5.0;
            const bool clash = melody_clashes(m, c);
            const double h = c.tones.size() >= 3 ? c.tones[1] : kInf;
            final_rescue::RankedPair<7> best{{99, 1, 1, 99, 99, 99, kInf}, {u, l}};
            for (double x : cu) {
                if (!upper_candidate(x, s)) continue;
                for (double y : cl) {
                    if (!lower_candidate(y, x, s)) continue;
                    const double gx = m - x, gy = m - y, gxy = x - y;
                    if (gxy < spacing || gx < 3.0 || gy < 5.0) continue;
                    if ((rem_in(gx, {1, 6, 11}) && gx <= 12.0) || (rem_in(gx, {1, 2, 10, 11}) && gx <= 8.0)) continue;
                    if ((gy <= 19.0 && rem_in(gy, {1, 6, 11})) || (gy <= 12.0 && rem_in(gy, {1, 2, 10, 11}))) continue;
                    if (rem_in(gxy, {1, 11}) || (gxy <= 8.0 && rem12(gxy) == 6.0)) continue;
                    const bool rf = holds_root_and_fifth(x, y, c);
                    // A root and fifth held together can include the third only if that third
                    // shares a pitch class with one of them, so for an ordinary triad this entry
                    // is 0.
                    const bool third_against_clash =
                        rf && c.tones.size() >= 3 && (pitch_class(x) == h || pitch_class(y) == h) && clash;
                    const std::array<double, 7> key{0.0,
                                                    third_against_clash ? 1.0 : 0.0,
                                                    rf ? 0.0 : 1.0,
                                                    std::fabs(gx - tu),
                                                    std::fabs(gy - tl),
                                                    std::fabs(gxy - ts),
                                                    std::fabs(x - u) + std::fabs(y - l)};
                    best.offer(key, x, y);
                }
            }
            if (best.pair != std::pair<double, double>{u, l}) write(k, best.pair);
        }
    }

    void diminished_chord_repair() {
        for (std::size_t k = 0; k < n_; ++k) {
            const Slot s = slot(k);
            const SlotChordTones& c = s.chord;
            if (c.tones.empty() || !diminished(c)) continue;
            const double u = s.u, l = s.l, m = s.m;
            const bool off_chord = !chord_tone(u, c) || !chord_tone(l, c);
            // Leaves slots whose voices are on the chord with the upper one at least 3 under the
            // melody, and the tolerated shape that the test above describes.
            if ((m - u >= 3.0 && !off_chord) || special_diminished_shape(s)) continue;
            // The candidates are fixed steps from the melody and small moves down from the old
            // pitches, not octave placements. Many are off the chord, and upper_candidate and
            // lower_candidate remove them.
            const double cu[] = {m - 4, m - 5, m - 7, m - 8, u - 2, u - 1, u};
            const double cl[] = {m - 8, m - 9, m - 11, m - 12, l - 3, l - 2, l - 1, l};
            final_rescue::RankedPair<6> best{{99, 99, 99, 99, 99, kInf}, {u, l}};
            for (double x : cu) {
                if (!upper_candidate(x, s)) continue;
                for (double y : cl) {
                    if (!lower_candidate(y, x, s)) continue;
                    const double gx = m - x, gy = m - y, gxy = x - y;
                    const bool wide = gxy >= 3.0 && gy >= 10.0 && gx >= 7.0 && (m - u < 3.0 || off_chord);
                    if (gxy < 3.0 || gx < 3.0 || gy < 5.0) continue;
                    if ((rem_in(gx, {1, 2, 10, 11}) && gx <= 8.0) || (rem_in(gx, {1, 6, 11}) && gx <= 12.0)) continue;
                    // An open pair, with the upper voice 7 or more and the lower 10 or more under
                    // the melody, may keep a harsh distance between lower voice and melody. The
                    // upper voice gets no such excuse.
                    if (gy <= 12.0 && rem_in(gy, {1, 2, 10, 11}) && !wide) continue;
                    if (gy <= 19.0 && rem_in(gy, {1, 6, 11}) && !wide) continue;
                    if (rem_in(gxy, {1, 11}) || (gxy <= 8.0 && rem12(gxy) == 6.0)) continue;
                    std::vector<double> set;
                    push_unique_value(set, pitch_class(x));
                    push_unique_value(set, pitch_class(y));
                    if (chord_tone(m, c)) push_unique_value(set, pitch_class(m));
                    // Uncovered chord tones come first in the key, so completeness is listed ahead
                    // of the target distances 4, 8 and 5, with total movement last.
                    const std::array<double, 6> key{static_cast<double>(count_values_not_in_list(c.tones, set)),
                                                    std::fabs(gx - 4.0),
                                                    std::fabs(gy - 8.0),
                                                    std::fabs(gxy - 5.0),
                                                    0.0,
                                                    std::fabs(x - u) + std::fabs(y - l)};
                    best.offer(key, x, y);
                }
            }
            if (best.pair != std::pair<double, double>{u, l}) write(k, best.pair);
        }
    }
};

}  // namespace

// Runs the given pass numbers in the given order on one Passes object. The caller chooses the
// selection, and needs at least two voices because the constructor reads both.
void two_voice_below::run_below_cleanup_passes(std::vector<Voice>& voices, const BelowCleanup& setup,
                                               std::span<const int> passes) {
    Passes p(voices, setup);
    for (int pass : passes) p.run(pass);
}

void output_adapter_basic_triads_2v_below_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    if (context.style != StyleId::BasicTriads || context.side_kind != Side::Below) return;
    if (count != 2 || voices.size() < 2) return;
    if (!context.melody || context.melody->empty()) return;
    if (!context.tones || context.tones->empty()) return;
    // Built after the checks above, so the setup is made from a context known to have a melody and
    // chord tones.
    const BelowCleanup setup(context);
    // The order is part of the result. The cost-based repairs go first, and the ranked ones follow
    // to treat the faults that no cheaper pair could remove.
    static constexpr int kAll[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    two_voice_below::run_below_cleanup_passes(voices, setup, kAll);
}

}  // namespace cantor::engine

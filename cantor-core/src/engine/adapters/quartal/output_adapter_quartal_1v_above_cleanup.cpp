/*
 * Re-voices a single line above a melody, first as a whole and then note by note. The entry
 * function turns away other styles, sides and voice counts, then hands the first voice to a
 * short-lived object that edits its pitches in place. That object reads the melody pitch and the
 * chord under each note once, and both stages share those lists. The line stage prices a shortlist
 * for each note and lets a sequence optimiser pick a path, which is written only if it saves
 * enough. The touch-up stage reads whatever pitches the voice then holds, so it has to run second.
 */
#include "engine/adapters/quartal/output_adapter_quartal_1v_above_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// kInadmissible prices a current pitch that breaks a hard rule, so the existing line still has a
// finite total to be compared with. kMinSaving is the improvement a new path must reach before it
// replaces the line, and kTie keeps rounding noise from deciding between equal candidates.
constexpr double kInadmissible = 3600.0, kMinSaving = 14.0, kTie = 0.000001;
constexpr std::size_t kKeep = 20;
constexpr std::array<double, 30> kLineOffsets{-24, -19, -17, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                                              1,   2,   3,   4,   5,   6,   7,   8,  9,  10, 12, 14, 17, 19, 24};
constexpr std::array<double, 26> kTouchOffsets{-19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                               1,   2,   3,   4,   5,   7,   8,  9,  10, 12, 14, 17, 19};
// Preferred distances from the melody in semitones: kWide where there is headroom, kClose near the
// ceiling, kUnder for pitches below the melody.
const std::vector<double> kWide{5, 7, 8, 9, 12, 14, 17}, kClose{3, 4, 5, 7, 8, 9, 12}, kUnder{7, 8, 9, 12};

// Expects a distance already reduced to less than an octave. The comparisons are exact, so a
// fractional remainder such as 1.5 does not count as unstable.
bool unstable(double r) { return r == 1.0 || r == 2.0 || r == 6.0 || r == 10.0 || r == 11.0; }

// Distance to the nearest target: 10 against kWide gives 1, because 9 is closer than 12. An empty
// set gives infinity.
double misfit(double d, const std::vector<double>& set) {
    double best = kInf;
    for (double s : set) best = std::min(best, std::abs(d - s));
    return best;
}


// Puts one pitch class into the octave of each seed and the two octaves on either side. Seed 67
// lies in octave 5, so pitch class 0 yields 36, 48, 60, 72 and 84. Range and scale are left to the
// caller's filter.
void octave_placements(std::vector<double>& list, const std::vector<double>& seeds, double pc) {
    for (double v : seeds) {
        const double n = std::floor(v / 12.0);
        for (double j = -2.0; j <= 2.0; j += 1.0) append_unique(list, pitch_class(pc) + 12.0 * (n + j));
    }
}

struct Chord {
    std::optional<double> root, fifth;
    std::vector<double> tones;
};

class Cleanup {
public:
    Cleanup(Voice& voice, const AdapterContext& context) : voice_(voice), context_(context) {
        // An empty scale is treated like a missing one: scale_ stays unset and in_scale then
        // accepts every pitch.
        if (context.scale && !context.scale->empty()) scale_ = distinct_pitch_classes(*context.scale);
        const auto& params = context.params_as<Quartal1vAboveParams>();
        floor_ = params.floor;
        threshold_ = params.threshold;
        limit_ = context.bounds ? ceiling_if_below(*context.bounds, false) : 88.0;
        if (context.records)
            add_chord_events(events_, *context.records);
    }

    void run() {
        const ChordEventIndex index(events_);
        const std::size_t n = voice_.notes.size();
        std::vector<Chord> chords(n);
        std::vector<double> melody(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Note& note = voice_.notes[i];
            // The entry function has already returned on a missing or empty melody, so
            // context_.melody can be dereferenced here.
            melody[i] = melody_note_for(*context_.melody, i, note.start)->pitch;
            const ChordReading r = chord_symbol_quality(index, note.start, 0, context_.tonic.value_or(0.0));
            chords[i] = Chord{r.root, r.fifth, r.pitch_classes};
        }
        revoice_line(chords, melody);
        touch_up(chords, melody);
    }

private:
    bool in_scale(double x) const { return !scale_ || contains_value(*scale_, pitch_class(x)); }
    // The ceiling that goes with a melody pitch. It jumps once the melody reaches the threshold:
    // with threshold 96 and limit 88, a melody at 95 gives 88, while one at 96 gives 108.
    double reference(double m) const { return m >= threshold_ ? std::max(limit_, threshold_ + 12.0) : limit_; }
    // With a reference of 88, a melody at 83 still uses the wide set and one at 84 switches to the
    // close set, whose smallest steps fit under the ceiling.
    const std::vector<double>& intervals(double m) const { return m < reference(m) - 4.0 ? kWide : kClose; }

    // Ranks raw candidates for the shortlist and rejects none of them. It weighs the distance to
    // the previous note when p is set, which note_cost does not, since the path search prices
    // movement separately. Semitone classes take both penalties h1 and h2, so above the melody
    // they cost 5000 against 2600 for a tritone.
    double preference_cost(double x, double m, double c, const double* p, const Chord& ch) const {
        const bool above = x > m;
        const double d = std::abs(x - m), k = std::fmod(d, 12.0);
        double cost = above ? 11.0 * misfit(d, intervals(m)) : 18.0 * misfit(d, kUnder);
        cost += 0.95 * std::abs(x - c);
        if (p) cost += 0.35 * std::abs(x - *p);
        if (above && d < 3.0) cost += 1900.0;
        const double h1 = above ? 2600.0 : 1200.0, h2 = above ? 2400.0 : 1050.0;
        if (k == 1.0 || k == 11.0) cost += h1 + h2;
        else if (k == 6.0) cost += h1;
        else if (k == 2.0 || k == 10.0) cost += h2;
        if (!above) cost += 700.0 + 16.0 * (m - x);
        if (!ch.tones.empty() && !contains_value(ch.tones, pitch_class(x))) cost += above ? 82.0 : 20.0;
        if (ch.root && pitch_class(x) == *ch.root) cost -= 14.0;
        else if (ch.fifth && pitch_class(x) == *ch.fifth) cost -= 8.0;
        return cost;
    }

    // The price the path search uses, with infinity for anything that breaks a hard rule: range,
    // scale or side of the melody. Finite costs may be negative, since chord tones, roots and
    // fifths earn deductions. For melody 60 and current pitch 65, moving to 67 costs 2 for the
    // move, or -32 if 67 is also the chord's root.
    double note_cost(double a, double m, double c, double ceiling, bool no_room, bool above_available,
                     const Chord& ch) const {
        if ((a <= m && above_available) || a > ceiling || a < floor_) return kInf;
        // Without room above, the voice may sink to the melody or below it, but by less than an
        // octave.
        if (no_room ? a <= m - 12.0 : a <= m) return kInf;
        if (!in_scale(a)) return kInf;
        const double o = std::abs(a - m), k = std::fmod(o, 12.0);
        const bool below = a <= m;
        double cost = (below ? 30.0 * misfit(o, kUnder) : 22.0 * misfit(o, intervals(m))) + std::abs(a - c);
        if (o < 3.0 && a > m) cost += 2600.0;
        const double h1 = below ? 1800.0 : 3400.0, h2 = below ? 1500.0 : 3000.0;
        if (k == 1.0 || k == 11.0) cost += h1 + h2;
        else if (k == 6.0) cost += h1;
        else if (k == 2.0 || k == 10.0) cost += h2;
        if (below) cost += 900.0 + 18.0 * (m - a);
        if (o > 20.0) cost += 24.0 * (o - 20.0);
        if (!ch.tones.empty()) cost += contains_value(ch.tones, pitch_class(a)) ? -16.0 : (below ? 24.0 : 90.0);
        if (ch.root && pitch_class(a) == *ch.root) cost -= 18.0;
        else if (ch.fifth && pitch_class(a) == *ch.fifth) cost -= 10.0;
        const double r = reference(m);
        if (a > r) cost += 12.0 * (a - r);
        return cost;
    }

    // Adds chord tones, roots and fifths in the octaves around the target intervals and the
    // current pitch. tone_seed is one more distance above the melody for the plain chord tones;
    // the line stage passes 7 and the touch-up 12.
    void chord_placements(std::vector<double>& list, double m, double c, const Chord& ch, double tone_seed) const {
        std::vector<double> seeds;
        for (double s : intervals(m)) seeds.push_back(m + s);
        seeds.push_back(c);
        if (!ch.tones.empty()) {
            std::vector<double> tone_seeds = seeds;
            tone_seeds.push_back(m + tone_seed);
            for (double t : ch.tones) octave_placements(list, tone_seeds, t);
        }
        if (ch.root) {
            std::vector<double> root_seeds = seeds;
            root_seeds.push_back(m + 12.0);
            octave_placements(list, root_seeds, *ch.root);
        }
        if (ch.fifth) {
            std::vector<double> fifth_seeds = seeds;
            fifth_seeds.push_back(m + 7.0);
            fifth_seeds.push_back(m + 14.0);
            octave_placements(list, fifth_seeds, *ch.fifth);
        }
    }

    // Either changes every note from one chosen path or changes nothing, because pitches are
    // written only after all the checks have passed.
    void revoice_line(const std::vector<Chord>& chords, const std::vector<double>& melody) {
        const std::size_t n = voice_.notes.size();
        std::vector<std::vector<QuartalNoteOption>> options(n);
        std::vector<QuartalNoteOption> current(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double c = voice_.notes[i].pitch, m = melody[i];
            const double previous = i > 0 ? voice_.notes[i - 1].pitch : 0.0;
            const double* p = i > 0 ? &previous : nullptr;
            const Chord& ch = chords[i];
            const double r = reference(m);
            std::vector<double> list;
            append_unique(list, c);
            if (p) append_unique(list, *p);
            for (double o : kLineOffsets) {
                append_unique(list, c + o);
                if (p) append_unique(list, *p + o);
            }
            for (double s : intervals(m)) append_unique(list, m + s);
            chord_placements(list, m, c, ch, 7.0);
            const double top = std::max(r, threshold_);
            // Looks for one in-scale pitch, at least 3 above the melody and not unstable, up to
            // the higher of reference and threshold. Only if there is none may candidates go below
            // the melody, and the ceiling then rises to top.
            bool no_room = true;
            for (double x = m + 3.0; x <= top; x += 1.0)
                if (!unstable(std::fmod(std::abs(x - m), 12.0)) && in_scale(x)) {
                    no_room = false;
                    break;
                }
            const double ceiling = no_room ? top : r;
            std::erase_if(list, [&](double x) {
                return !(floor_ <= x && x <= ceiling) || !(no_room ? x > m - 12.0 : x > m) || !in_scale(x);
            });
            stable_sort_by_key(list, [&](double x) { return preference_cost(x, m, c, p, ch); },
                               "quartal preference costs are numbers");
            if (list.size() > kKeep) list.resize(kKeep);
            const bool above = std::any_of(list.begin(), list.end(), [&](double x) { return x > m; });
            double own = note_cost(c, m, c, ceiling, no_room, above, ch);
            // The line as it stands is the baseline for the saving, so an inadmissible pitch gets
            // a large finite price here instead of infinity.
            current[i] = {c, std::isfinite(own) ? own : kInadmissible, m, above};
            for (double x : list) {
                const double cost = note_cost(x, m, c, ceiling, no_room, above, ch);
                if (std::isfinite(cost)) options[i].push_back({x, cost, m, above});
            }
            // The shortlist cut may have dropped the current pitch. It is put back when
            // admissible, so that staying put can compete in the final cut by note cost.
            if (!contains_value(list, c) && std::isfinite(own)) options[i].push_back({c, own, m, above});
            stable_sort_by(options[i], [](const auto& a, const auto& b) { return a.cost < b.cost; });
            if (options[i].size() > kKeep) options[i].resize(kKeep);
            // A path needs a choice at every note, so one note without options leaves the whole
            // line as it is.
            if (options[i].empty()) return;
        }
        std::vector<std::vector<double>> choices(n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < options[i].size(); ++k) choices[i].push_back(static_cast<double>(k));
        // The optimiser handles plain numbers, so a choice is an index into the note's options,
        // and NaN stands for the pitch the note has now.
        auto option = [&](double choice, std::size_t i) -> const QuartalNoteOption& {
            return std::isnan(choice) ? current[i] : options[i][static_cast<std::size_t>(choice)];
        };
        const SequenceOptimum best = optimize_sequence(
            choices, std::vector<double>(n, std::nan("")),
            [&](double choice, std::size_t i) { return option(choice, i).cost; },
            [&](double from, double to, std::size_t pi, std::size_t i) {
                return quartal_1v_above_transition_cost(option(from, pi), option(to, i));
            });
        // Written as a negated comparison so that a NaN improvement is refused as well.
        if (!best.path || !std::isfinite(best.best_cost) || !(best.improvement >= kMinSaving)) return;
        for (std::size_t i = 0; i < n; ++i) voice_.notes[i].pitch = option((*best.path)[i], i).pitch;
    }

    // Replaces a semitone or tritone above a high melody with a stable interval, one note at a
    // time from left to right. The previous neighbour may therefore already have moved, while the
    // next still has its old pitch.
    void touch_up(const std::vector<Chord>& chords, const std::vector<double>& melody) {
        const std::size_t n = voice_.notes.size();
        for (std::size_t i = 0; i < n; ++i) {
            const double c = voice_.notes[i].pitch, m = melody[i], iv = c - m;
            if (!(m < c)) continue;
            if (iv > 8.0) continue;
            // With a limit of 88, melody 80 under pitch 86 goes on because the pitch is high
            // enough, while melody 79 under 85 is skipped.
            if (!(c >= 86.0 || m >= 82.0) && m < limit_ - 4.0) continue;
            if (iv != 1.0 && iv != 6.0) continue;
            const Chord& ch = chords[i];
            const double r = reference(m);
            std::vector<double> list{c};
            for (double s : {3.0, 4.0, 5.0}) append_unique(list, m + s);
            for (double s : intervals(m)) append_unique(list, m + s);
            for (double o : kTouchOffsets) append_unique(list, c + o);
            chord_placements(list, m, c, ch, 12.0);
            const double top = std::max(r, threshold_);
            std::erase_if(list, [&](double x) {
                return !(floor_ <= x && x <= top) || !(x > m) || !in_scale(x) || unstable(std::fmod(x - m, 12.0));
            });
            // Ascending order together with the kTie margin below settles equal costs in favour of
            // the lowest pitch.
            stable_sort_by(list, [](double a, double b) { return a < b; });
            const std::optional<double> prev = i > 0 ? std::optional<double>(voice_.notes[i - 1].pitch) : std::nullopt;
            const std::optional<double> next = i + 1 < n ? std::optional<double>(voice_.notes[i + 1].pitch) : std::nullopt;
            std::optional<double> chosen;
            double best = kInf;
            for (double x : list) {
                if (x == c) continue;
                // A replacement must stay less than an octave from both neighbours. If no
                // candidate does, the note keeps its pitch.
                if ((prev && std::abs(x - *prev) >= 12.0) || (next && std::abs(*next - x) >= 12.0)) continue;
                // For melody 84, pitch 85 and limit 88, with no chord or neighbours, 87 costs 18
                // and 88 costs 27, so the note moves to 87.
                double cost = 14.0 * misfit(x - m, intervals(m)) + 9.0 * std::abs(x - c);
                if (prev) cost += 3.2 * std::abs(x - *prev);
                if (next) cost += 3.2 * std::abs(*next - x);
                if (x > limit_) cost += 18.0 * (x - limit_);
                if (!ch.tones.empty() && !contains_value(ch.tones, pitch_class(x))) cost += 28.0;
                if (ch.root && pitch_class(x) == *ch.root) cost -= 8.0;
                else if (ch.fifth && pitch_class(x) == *ch.fifth) cost -= 4.0;
                if (cost + kTie < best) best = cost, chosen = x;
            }
            if (chosen && *chosen != c) voice_.notes[i].pitch = *chosen;
        }
    }

    Voice& voice_;
    const AdapterContext& context_;
    std::optional<std::vector<double>> scale_;
    std::vector<ChordEvent> events_;
    double floor_ = 40.0, threshold_ = 96.0, limit_ = 88.0;
};

}  // namespace

// Price of moving between two neighbouring choices. The leap tiers start at 9, 12, 16 and 24
// semitones, and an exact octave pays 180 more: a leap of 11 costs 91.46 before the interval
// terms, one of 12 costs 400.32.
double quartal_1v_above_transition_cost(const QuartalNoteOption& u, const QuartalNoteOption& v) {
    const double leap = std::abs(v.pitch - u.pitch);
    const double iu = u.pitch - u.melody_pitch, iv = v.pitch - v.melody_pitch, dd = std::abs(iv - iu);
    double cost = 0.86 * leap;
    if (leap >= 24.0) cost += 680.0 + 42.0 * (leap - 23.0);
    else if (leap >= 16.0) cost += 320.0 + 28.0 * (leap - 15.0);
    else if (leap >= 12.0) cost += 190.0 + 20.0 * (leap - 11.0);
    else if (leap >= 9.0) cost += 52.0 + 10.0 * (leap - 8.0);
    if (leap == 12.0) cost += 180.0;
    if (dd >= 8.0) cost += 70.0 + 10.0 * (dd - 7.0);
    if (u.above_available != v.above_available) cost += 110.0;
    // Discourages shadowing a moving melody at a fixed interval. Melody 60 to 62 with the voice
    // going from 67 to 69 pays 160 and 280 on top of 1.72 for the step.
    if (u.melody_pitch != v.melody_pitch && iv == iu) {
        cost += 160.0;
        if (v.pitch - u.pitch == v.melody_pitch - u.melody_pitch) cost += 280.0;
    }
    if (std::abs(iu) == 12.0 && std::abs(iv) == 12.0) cost += 120.0;
    if (iv != iu && dd <= 3.0) cost -= 18.0;
    return cost;
}

void output_adapter_quartal_1v_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                             const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::QuartalVoicings) return;
    if (context.side_kind != Side::Above || count != 1 || voices.empty()) return;
    if (voices[0].notes.empty()) return;
    Cleanup(voices[0], context).run();
}

}  // namespace cantor::engine

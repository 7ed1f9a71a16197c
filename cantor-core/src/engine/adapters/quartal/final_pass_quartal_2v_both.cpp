/*
 * Revoices two added voices, one above and one below the melody, by choosing a pitch pair for each
 * note and rating the sequence as a whole. The entry function picks the two voices and hands them
 * to a pass object, which first turns notes into records holding priced pairs and counts the leaps
 * and problems already present. Only if some are found, over at least two records, does it run the
 * sequence optimizer and then a last repair of the upper voice. The two cost functions at the end
 * supply the optimizer's per-note and note-to-note prices, and the first also filters pairs while
 * records are built.
 */
#include "engine/adapters/quartal/final_pass_quartal_2v_both.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_motion_cost.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Limits on the search: 28 pitches per voice give at most 784 pairs a note, plus the original
// pair, and the 56 cheapest go to the optimizer.
constexpr std::size_t kVoiceKeep = 28, kOptionKeep = 56;
constexpr double kMinImprovement = 18.0;
// Moves in semitones from the current or previous pitch. Zero is absent because voice_candidates
// adds those pitches themselves; 6 and 11 are absent too, so such moves arise only through the
// melody anchors and chord tones.
constexpr std::array<double, 28> kOffsets{-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                          1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 17, 19, 24};
// Preferred distances from the melody in semitones, upward for this table and downward for the
// next. They are distances, so they stay positive for both voices.
constexpr std::array<double, 7> kUpperTargets{4, 5, 7, 8, 10, 12, 15};
constexpr std::array<double, 5> kLowerTargets{5, 7, 8, 10, 12};



bool in_list(const std::vector<double>& list, double pc) { return contains_value(list, pc); }


// One note that has at least one permitted pair. options runs cheapest first, while upper and
// lower keep the original pitches, which may not be among the options. note_index is needed
// because skipped notes make record positions differ from note positions.
struct Record {
    QuartalChordTones chord;
    std::vector<QuartalPairOption> options;
    std::size_t note_index = 0;
    double melody = 0.0;
    double upper = 0.0;
    double lower = 0.0;
    bool above_available = false;
};

class Pass {
public:
    // An empty scale counts as no scale. A missing, zero or negative pivot selects voice 0 as the
    // bass. With neither a lower limit nor bounds the bass floor is NaN, which floor_of absorbs
    // through fmax.
    Pass(std::vector<Voice>& voices, const AdapterContext& context, std::size_t upper, std::size_t lower)
        : voices_(voices), context_(context), upper_(upper), lower_(lower) {
        if (context.scale && !context.scale->empty()) scale_ = pitch_classes(*context.scale);
        const double pivot = context.pivot.value_or(0.0);
        bass_ = pivot > 0.0 ? static_cast<std::size_t>(pivot) : 0;
        default_floor_ = context.params_as<Quartal2vBothParams>().floor;
        bass_floor_ = context.lower.value_or(context.bounds ? context.bounds->bass_floor : std::nan(""));
    }

    // The order matters: collect_records fills the records and both counters, search may write new
    // pitches, and touch_up reads the pitches search left. touch_up still runs when search finds
    // too little gain, but neither runs when the counters are both zero.
    void run() {
        const std::size_t n = std::min(voices_[upper_].notes.size(), voices_[lower_].notes.size());
        if (n == 0) return;
        collect_records(n);
        if (records_.size() < 2 || (leaps_ == 0 && problems_ == 0)) return;
        search();
        touch_up();
    }

private:
    const std::vector<double>* scale() const { return scale_ ? &*scale_ : nullptr; }

    // Without bounds this is NaN, and as comparisons with NaN are false, voice_candidates then
    // rejects its whole list and falls back on the current pitch.
    double ceiling(std::size_t v) const {
        return context_.bounds ? ceiling_if_below(*context_.bounds, v != upper_) : std::nan("");
    }

    // A low melody is tested before the bass voice, so it overrides the bass floor: at melody 50
    // the lower voice may go down to 33 whichever voice it is. For the bass voice under a higher
    // melody, fmax yields 31 when bass_floor_ is NaN.
    double floor_of(bool is_upper, std::size_t v, double m) const {
        if (is_upper) return default_floor_;
        if (m <= 45.0) return 31.0;
        if (m <= 52.0) return 33.0;
        if (v == bass_) return std::fmax(bass_floor_, 31.0);
        return default_floor_;
    }

    static QuartalPairContext candidate_context(bool is_upper, double x, double m, const QuartalChordTones& ch) {
        QuartalPairContext context{m, x, is_upper ? QuartalVoiceRole::upper : QuartalVoiceRole::lower,
                                   ch.pitch_classes, std::nullopt, std::nullopt};
        // The lower voice is drawn to the chord's root and fifth.
        if (!is_upper && ch.root && ch.fifth) context.guide_a = *ch.root, context.guide_b = *ch.fifth;
        return context;
    }

    // Gathers pitches near the current and previous ones, near fixed distances from the melody and
    // on chord tones, then filters by register and scale and keeps the best 28. The current pitch
    // enters first, so the stable sort favours it among equal scores.
    std::vector<double> voice_candidates(std::size_t v, double x, double m, const QuartalChordTones& ch,
                                         std::optional<double> prev) const {
        const bool is_upper = v == upper_;
        std::vector<double> list;
        append_unique(list, x);
        if (prev) append_unique(list, *prev);
        for (double o : kOffsets) {
            append_unique(list, x + o);
            if (prev) append_unique(list, *prev + o);
        }
        std::vector<double> anchors = is_upper ? std::vector<double>{m + 4, m + 5, m + 7, m + 8, m + 10, m + 12}
                                               : std::vector<double>{m - 7,  m - 9,  m - 10, m - 12,
                                                                     m - 14, m - 17, m - 19};
        anchors.push_back(x);
        if (prev) anchors.push_back(*prev);
        // Places a pitch class in six octaves around an anchor. For anchor 67, o is 5, and pitch
        // class 0 gives 24, 36, 48, 60, 72 and 84.
        auto octaves = [&](double o, double q) {
            for (double k = -3.0; k <= 2.0; k += 1.0) append_unique(list, (o + k) * 12.0 + pitch_class(q));
        };
        for (double a : anchors) {
            append_unique(list, a);
            const double o = std::floor(a / 12.0);
            for (double q : ch.pitch_classes) octaves(o, q);
            if (!is_upper) {
                if (ch.root) octaves(o, *ch.root);
                if (ch.fifth) octaves(o, *ch.fifth);
            }
        }
        const double lo = floor_of(is_upper, v, m), hi = ceiling(v);
        // The lower voice must stay strictly under the melody. The upper voice has no such test
        // here, since it may have to sit below when nothing fits above; the pair cost decides
        // that.
        std::erase_if(list, [&](double c) {
            if (!(lo <= c && c <= hi)) return true;
            if (!is_upper && !(c < m)) return true;
            return scale_ && !in_list(*scale_, pitch_class(c));
        });
        // Never returns an empty list: the current pitch comes back even if it broke the register
        // or scale limits, so callers must not assume the result obeys them.
        if (list.empty()) return {x};
        const QuartalPairContext context = candidate_context(is_upper, x, m, ch);
        stable_sort_by_key(list, [&](double c) { return quartal_pair_candidate_cost(context, c); },
                           "quartal candidate scores are numbers");
        if (list.size() > kVoiceKeep) list.resize(kVoiceKeep);
        return list;
    }

    // Builds one record per note that has a finite-cost pair. The previous pitches are the
    // original ones of the last recorded note, not those search will choose later.
    void collect_records(std::size_t n) {
        std::vector<ChordEvent> events;
        if (context_.records)
            add_chord_events(events, *context_.records);
        const ChordEventIndex index(events);
        const double tonic = context_.tonic.value_or(0.0);
        std::optional<double> prev_upper, prev_lower;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = voices_[upper_].notes[i].start;
            const double m = melody_note_for(*context_.melody, i, t)->pitch;
            const ChordReading reading = chord_symbol_quality(index, t, 0, tonic);
            const QuartalChordTones ch{reading.root, reading.fifth, reading.pitch_classes};
            const double u0 = voices_[upper_].notes[i].pitch, l0 = voices_[lower_].notes[i].pitch;
            const std::vector<double> ups = voice_candidates(upper_, u0, m, ch, prev_upper);
            const std::vector<double> lows = voice_candidates(lower_, l0, m, ch, prev_lower);
            // Becomes true once some upper candidate lies above the melody without a harsh
            // interval within 8 semitones or a tense one within 5. A candidate 9 above always
            // qualifies. The pair cost then forbids any upper pitch at or below the melody.
            bool above = false;
            for (double c : ups) {
                const double d = c - m, k = std::fmod(d, 12.0);
                if (c > m && !((d <= 8.0 && harsh_class(k)) || (d <= 5.0 && tense_class(k)))) above = true;
            }
            std::vector<std::pair<QuartalPairOption, double>> kept;
            auto price = [&](double cu, double cl) {
                const double cost = quartal_2v_both_pair_cost(cu, cl, m, above, u0, l0, ch, scale());
                if (!std::isfinite(cost)) return;
                for (auto& [option, held] : kept)
                    if (option.upper == cu && option.lower == cl) {
                        held = std::min(held, cost);
                        return;
                    }
                kept.push_back({QuartalPairOption{cu, cl, m, above}, cost});
            };
            for (double cu : ups)
                for (double cl : lows) price(cu, cl);
            // The original pair competes even when its pitches were filtered out of the candidate
            // lists. If it was already priced, the lookup in price prevents a second entry.
            price(u0, l0);
            // Skipping happens before the previous pitches are updated, so the next leap is
            // measured from the last recorded note, across the gap.
            if (kept.empty()) continue;
            stable_sort_by(kept, [](const auto& a, const auto& b) { return a.second < b.second; });
            if (kept.size() > kOptionKeep) kept.resize(kOptionKeep);
            count_problems(u0, l0, m, above, ch, prev_upper, prev_lower);
            Record r{ch, {}, i, m, u0, l0, above};
            for (const auto& entry : kept) r.options.push_back(entry.first);
            records_.push_back(std::move(r));
            prev_upper = u0;
            prev_lower = l0;
        }
    }

    // Counts faults in the original voicing, which only decide whether the pass goes on. Each
    // voice moving 12 or more adds a leap. The combined test adds one problem however many
    // conditions hold, and wide spacing below the melody can add another: upper 7 above and lower
    // 15 below counts there.
    void count_problems(double u0, double l0, double m, bool above, const QuartalChordTones& ch,
                        std::optional<double> prev_upper, std::optional<double> prev_lower) {
        if (prev_upper) {
            if (std::abs(u0 - *prev_upper) >= 12.0) ++leaps_;
            if (std::abs(l0 - *prev_lower) >= 12.0) ++leaps_;
        }
        const double du = std::abs(u0 - m), dl = std::abs(m - l0), dd = std::abs(u0 - l0);
        const double ku = std::fmod(du, 12.0), kl = std::fmod(dl, 12.0), kd = std::fmod(dd, 12.0);
        const bool problem = l0 >= u0 || (above && u0 <= m) || l0 >= m ||
                             (u0 <= m && du <= 12.0 && harsh_class(ku)) ||
                             (u0 <= m && du <= 10.0 && (ku == 2.0 || ku == 10.0)) ||
                             (!ch.pitch_classes.empty() && !in_list(ch.pitch_classes, pitch_class(l0))) ||
                             pitch_class(l0) == pitch_class(m) || (du <= 8.0 && harsh_class(ku)) ||
                             (dl <= 8.0 && harsh_class(kl)) || (dd <= 8.0 && harsh_class(kd));
        if (problem) ++problems_;
        if (dl >= 17.0 || (du <= 8.0 && dl >= 15.0)) ++problems_;
    }

    // A choice is an option index held as a double, with NaN standing for the original pair, which
    // may have been cut from the options. An index beyond the list throws.
    QuartalPairOption option_of(const Record& r, double choice) const {
        if (std::isnan(choice)) return {r.upper, r.lower, r.melody, r.above_available};
        return r.options.at(static_cast<std::size_t>(choice));
    }

    // Lets the optimizer weigh each pair's own cost against the cost of moving between neighbours.
    // The row of all NaN passed as the current path stands for the unchanged voices.
    void search() {
        std::vector<std::vector<double>> choices;
        for (const Record& r : records_) {
            std::vector<double> row(r.options.size());
            for (std::size_t k = 0; k < row.size(); ++k) row[k] = static_cast<double>(k);
            choices.push_back(std::move(row));
        }
        const std::vector<double> current(records_.size(), std::nan(""));
        const SequenceOptimum best = optimize_sequence(
            choices, current,
            [&](double choice, std::size_t s) {
                const Record& r = records_[s];
                const QuartalPairOption o = option_of(r, choice);
                return quartal_2v_both_pair_cost(o.upper, o.lower, o.melody_pitch, o.above_available, r.upper,
                                                 r.lower, r.chord, scale());
            },
            [&](double from, double to, std::size_t ps, std::size_t s) {
                return quartal_2v_both_transition_cost(option_of(records_[ps], from), option_of(records_[s], to));
            });
        // The negated comparison also rejects a NaN improvement. Below a gain of 18 no pitch is
        // written, which keeps small gains from disturbing the voices.
        if (!best.path || !(best.improvement >= kMinImprovement)) return;
        for (std::size_t s = 0; s < records_.size(); ++s) {
            const QuartalPairOption o = option_of(records_[s], (*best.path)[s]);
            voices_[upper_].notes[records_[s].note_index].pitch = o.upper;
            voices_[lower_].notes[records_[s].note_index].pitch = o.lower;
        }
    }

    // An upper voice left a semitone, tritone or major seventh under the melody moves to a clean
    // chord tone between the lower voice and the melody.
    void touch_up() {
        for (const Record& r : records_) {
            double& u = voices_[upper_].notes[r.note_index].pitch;
            const double l = voices_[lower_].notes[r.note_index].pitch, m = r.melody;
            if (!(u <= m && m - u <= 12.0 && l < u && harsh_class(std::fmod(m - u, 12.0)))) continue;
            std::vector<double> q = voice_candidates(upper_, u, m, r.chord, std::nullopt);
            // The present pitch fails the same harsh-interval test that led here, so any survivor
            // is a real change. If none survives, the note stays as it is.
            std::erase_if(q, [&](double c) {
                if (!(l < c && c < m)) return true;
                if (!r.chord.pitch_classes.empty() && !in_list(r.chord.pitch_classes, pitch_class(c))) return true;
                const double d = std::abs(c - m), k = std::fmod(d, 12.0);
                return (d <= 12.0 && harsh_class(k)) || (d <= 5.0 && tense_class(k));
            });
            if (q.empty()) continue;
            const double from = u;
            stable_sort_by_key(q, [&](double c) {
                // Movement is weighed against chord function: moving 5 semitones costs 6, exactly
                // what landing on the root gives back. The fifth gives back half as much.
                double key = 6.0 * nearest_distance(std::abs(c - m), kUpperTargets) + 1.2 * std::abs(c - from);
                const double pc = pitch_class(c);
                if (r.chord.root && pc == *r.chord.root) key -= 6.0;
                else if (r.chord.fifth && pc == *r.chord.fifth) key -= 3.0;
                return key;
            }, "quartal touch-up keys are numbers");
            u = q.front();
        }
    }

    std::vector<Voice>& voices_;
    const AdapterContext& context_;
    std::size_t upper_, lower_, bass_ = 0;
    std::optional<std::vector<double>> scale_;
    double default_floor_ = 40.0, bass_floor_ = 0.0;
    // Filled by collect_records and constant afterwards; search and touch_up change the notes in
    // voices_, never the originals kept here.
    std::vector<Record> records_;
    int leaps_ = 0, problems_ = 0;
};

}  // namespace

// Infinity marks a forbidden pair; otherwise penalties and rewards add up, and the total may be
// negative. u0 and l0 are the original pitches, so moving away from them costs a little over 1 per
// semitone in each voice.
double quartal_2v_both_pair_cost(double cu, double cl, double m, bool above_available, double u0, double l0,
                                 const QuartalChordTones& ch, const std::vector<double>* scale) {
    if (cl >= m || cl >= cu || (cu <= m && above_available)) return kInf;
    const double pu = pitch_class(cu), pl = pitch_class(cl), pm = pitch_class(m);
    if (scale && (!in_list(*scale, pu) || !in_list(*scale, pl))) return kInf;
    const double du = std::abs(cu - m), dl = std::abs(m - cl), dd = std::abs(cu - cl);
    const double ku = std::fmod(du, 12.0), kl = std::fmod(dl, 12.0), kd = std::fmod(dd, 12.0);
    const std::vector<double>& p = ch.pitch_classes;
    double cost = 14.0 * nearest_distance(dl, kLowerTargets) + 18.0 * nearest_distance(du, kUpperTargets) +
                  1.15 * std::abs(cl - l0) + 1.05 * std::abs(cu - u0);
    if (cu <= m) cost += 140.0;
    if (du <= 8.0 && harsh_class(ku)) cost += cu > m ? 1200.0 : 620.0;
    else if (du <= 5.0 && tense_class(ku)) cost += 240.0;
    else if (du <= 12.0 && (ku == 2.0 || ku == 10.0)) cost += 220.0;
    // These add to the charges above. A harsh interval within 8 semitones costs 1200 above the
    // melody, but 140 + 620 + 980 = 1740 below it.
    if (cu <= m) {
        if (du <= 12.0 && harsh_class(ku)) cost += 980.0;
        if (du <= 10.0 && tense_class(ku)) cost += 260.0;
    }
    if (dl <= 8.0 && harsh_class(kl)) cost += 880.0;
    else if (dl <= 10.0 && tense_class(kl)) cost += dl <= 6.0 ? 180.0 : 360.0;
    if (dd <= 8.0 && harsh_class(kd)) cost += 720.0;
    if (dd <= 6.0 && tense_class(kd)) cost += 170.0;
    if (dd <= 4.0 && std::min(cu, cl) <= 54.0 && std::max(cu, cl) <= 62.0) cost += 320.0;
    // Matters for an original pitch that was priced without passing the floor: 29 adds 32.
    if (cl < 31.0) cost += 16.0 * (31.0 - cl);
    if (!p.empty()) {
        // A pitch class sounded twice counts once. With one chord tone covered the charge is 104,
        // and a chord of only two tones pays at least 52 with every pair.
        std::vector<double> heard;
        for (double pc : {pm, pu, pl}) append_unique(heard, pc);
        double covered = 0.0;
        for (double pc : p)
            if (in_list(heard, pc)) covered += 1.0;
        if (covered < 3.0) cost += 52.0 * (3.0 - covered);
        if (!in_list(p, pu)) cost += cu <= m ? 220.0 : 130.0;
        if (!in_list(p, pl)) cost += (dl >= 12.0 && dl <= 17.0 && pl == pm) ? 74.0 : 180.0;
    }
    // Outweighs the later reward for a distance of 12: a lower voice an octave under the melody
    // nets 220 - 30 = 190 from these two terms.
    if (pl == pm) cost += dl <= 12.0 ? 220.0 : 120.0;
    if (dl >= 5.0 && dl <= 17.0 && (kl == 5.0 || kl == 7.0)) cost -= 26.0;
    if (dl <= 5.0 && in_list(p, pl)) cost -= 24.0;
    if (dl < 5.0) cost += 140.0 * (5.0 - dl);
    if (dl == 7.0 || dl == 8.0 || dl == 10.0) cost -= 20.0;
    if (dl == 12.0) cost -= 30.0;
    if (dl == 15.0) cost += 54.0;
    // Grows with distance: 19 below costs 96 + 48 = 144, and another 160 if the upper voice is
    // within 8 of the melody.
    if (dl >= 17.0) cost += 96.0 + 24.0 * (dl - 17.0);
    if (ch.root && pl == *ch.root) cost -= dl <= 12.0 ? 44.0 : 24.0;
    else if (ch.fifth && pl == *ch.fifth) cost -= dl <= 12.0 ? 28.0 : 14.0;
    else if (ch.root && ch.fifth) cost += 36.0;
    if (du <= 8.0) {
        if (dl >= 17.0) cost += 160.0;
        if (dl <= 5.0) cost += 280.0;
    }
    return cost;
}

// Prices the step between two neighbouring pairs, with a and b as the voices' signed offsets from
// the melody. Leaps are charged in tiers, slightly more for the lower voice.
double quartal_2v_both_transition_cost(const QuartalPairOption& from, const QuartalPairOption& to) {
    const double u1 = from.upper, l1 = from.lower, m1 = from.melody_pitch;
    const double u2 = to.upper, l2 = to.lower, m2 = to.melody_pitch;
    const double a1 = u1 - m1, a2 = u2 - m2, b1 = l1 - m1, b2 = l2 - m2;
    const double mu = std::abs(u2 - u1), ml = std::abs(l2 - l1);
    double cost = mu + 1.18 * ml;
    if (mu >= 24.0) cost += 700.0 + 38.0 * (mu - 23.0);
    else if (mu >= 19.0) cost += 410.0 + 26.0 * (mu - 18.0);
    else if (mu >= 12.0) cost += 210.0 + 18.0 * (mu - 11.0);
    else if (mu >= 10.0) cost += 64.0 + 12.0 * (mu - 9.0);
    if (ml >= 24.0) cost += 780.0 + 42.0 * (ml - 23.0);
    else if (ml >= 19.0) cost += 460.0 + 30.0 * (ml - 18.0);
    else if (ml >= 12.0) cost += 240.0 + 22.0 * (ml - 11.0);
    else if (ml >= 10.0) cost += 78.0 + 12.0 * (ml - 9.0);
    // An exact octave is dearer than the next larger leap: for the upper voice, 12 + 228 + 140 =
    // 380 against 13 + 246 = 259 for 13 semitones.
    if (mu == 12.0) cost += 140.0;
    if (ml == 12.0) cost += 190.0;
    if (mu >= 12.0 && ml >= 12.0) cost += 240.0;
    const double w = std::abs((u2 - l2) - (u1 - l1));
    if (w >= 12.0) cost += 150.0;
    else if (w >= 8.0) cost += 72.0;
    else if (w >= 5.0) cost += 24.0;
    if (mu <= 5.0 && ml <= 5.0) cost -= 16.0;
    // Both voices shadowing a moving melody at fixed distances. With whole-number pitches the
    // inner test then holds too, so the charge is 840. A repeated melody note is exempt, as
    // holding still is no parallel motion.
    if (m1 != m2 && a1 == a2 && b1 == b2) {
        cost += 320.0;
        if (u2 - u1 == m2 - m1 && l2 - l1 == m2 - m1) cost += 520.0;
    }
    if (b1 == -12.0 && b2 == -12.0 && a1 == a2 && (a1 == 4.0 || a1 == 5.0 || a1 == 7.0)) cost += 320.0;
    if (m1 != m2 && b1 <= -17.0 && b2 <= -17.0 && std::abs(b1 - b2) <= 2.0) cost += 180.0;
    if (pitch_class(l1) == pitch_class(m1) && pitch_class(l2) == pitch_class(m2)) cost += 220.0;
    // Rewards offsets that change slightly, and excludes unchanged ones so that locked parallels
    // gain nothing here.
    if (std::abs(a2 - a1) <= 3.0 && std::abs(b2 - b1) <= 5.0 && !(a2 == a1 && b2 == b1)) cost -= 22.0;
    return cost;
}

// Takes the first voice flagged below and the first not flagged, among voices 0 and 1, and does
// nothing unless both kinds exist. The melody check must come first because the pass dereferences
// context.melody. count serves only the invariant check.
void final_pass_quartal_2v_both(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    const auto& params = context.params_as<Quartal2vBothParams>();
    std::optional<std::size_t> upper, lower;
    for (std::size_t v = 0; v < 2; ++v) {
        const bool below = params.voice_below[v];
        if (below && !lower) lower = v;
        if (!below && !upper) upper = v;
    }
    if (!upper || !lower) return;
    check_invariant(*upper < count && *lower < count && count <= voices.size(), "quartal pair voices exist");
    Pass(voices, context, *upper, *lower).run();
}

}  // namespace cantor::engine

/*
 * Moves each added note to the cheapest pitch found at a listed distance from the melody, working
 * in place on the caller's voices. The entry function checks the context, looks up the allowed
 * distances and hands both to an IdentityLock that lives for one call. Its first phase takes
 * voices in index order and notes from left to right, so each choice sees earlier choices already
 * written and later voices still at their incoming pitches. Interval lists, floor and ceiling
 * produce the candidates, and one cost function ranks them. The second phase runs once all voices
 * are settled and separates voices above the melody that have landed on the same pitch.
 */
#include "engine/adapters/interval_families/output_adapter_strict_interval_identity_lock.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "engine/adapters/interval_families/interval_family_tables.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_motion_cost.hpp"

namespace cantor::engine {

namespace {

using List = std::vector<double>;
using OptList = std::optional<List>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Minor and major sixths, plain and an octave wider. For a sixths pair around the melody this list
// is both a test that lets a note stay and the set of targets for notes that need moving.
const List kSixthPair = {8, 9, 20, 21};

void push_unique(List& list, double v) {
    if (!contains_value(list, v)) list.push_back(v);
}

// Reduces distances to their classes within the octave, in order of first appearance: {8, 9, 20,
// 21} becomes {8, 9}.
List distinct_classes(const List& values) {
    List out;
    for (double v : values) push_unique(out, pitch_class(v));
    return out;
}

// A NaN operand counts as absent and the other one is returned. Plain std::max and std::min would
// give a result that depends on argument order.
double max_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
double min_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

// An engaged optional must hold a real pointer, since it is dereferenced unchecked. The copy lets
// callers widen a list without touching the shared table.
OptList copy_of(std::optional<const List*> table) { return table ? OptList(**table) : std::nullopt; }

// The note of `notes` paired with index i starting at `start`: note i, else the nearest in start.
const Note* paired_note(const std::vector<Note>& notes, std::size_t i, double start) {
    if (notes.empty()) return nullptr;
    return melody_note_for(notes, i, start);
}

// Keeps references to the voices and the melody, so it must not outlive the call that builds it.
// Apart from the note pitches, nothing changes after construction.
class IdentityLock {
public:
    // The melody pointer is dereferenced here, so the caller must already have ruled out null. The
    // count is capped at the number of voices present, which keeps the index loops in range.
    IdentityLock(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c, List allowed)
        : voices_(voices), count_(std::min(count, voices.size())), melody_(*c.melody), style_(c.style),
          placement_(c.side_kind), allowed_(std::move(allowed)),
          bounds_(c.bounds ? *c.bounds : AdapterBounds{}) {
        // With no scale, or an empty one, scale_set_ stays unset and in_scale accepts each pitch,
        // so the scale neither filters nor penalises.
        if (c.scale && !c.scale->empty()) {
            scale_pitches_ = *c.scale;
            scale_set_ = distinct_pitch_classes(*c.scale);
        }
        chords_ = c.pitch_classes_by_position;
        // The voice at this index takes last_voice_floor_, the others other_voice_floor_. Without
        // a pivot it is the highest index: voice 1 when the count is 2.
        last_voice_index_ = c.pivot.value_or(static_cast<double>(count) - 1.0);
        last_voice_floor_ = c.lower.value_or(bounds_.bass_floor);
        const auto& params = c.params_as<StrictIntervalIdentityLockParams>();
        other_voice_floor_ = params.other_voice_floor;
        octaves_fifths_above_ = params.octaves_fifths_above;
        octaves_fifths_ = params.octaves_fifths;
        allowed_classes_ = distinct_classes(allowed_);
        const bool power = style_ == StyleId::SimpleHarmonyOctavesFifths;
        weights_.motion_span = power ? 12.0 : 11.0;
        weights_.similar_motion_bonus = power ? 52.0 : 54.0;
        weights_.contrary_motion_penalty = power ? 210.0 : 220.0;
        weights_.oblique_motion_penalty = power ? 124.0 : 136.0;
        weights_.wide_similar_motion_penalty = power ? 96.0 : 104.0;
        // What a pitch outside the scale costs: 18 for thirds and sixths, 14 for octaves and
        // fifths, 8 when those are flagged as above, and nothing without a scale.
        scale_penalty_ = !scale_set_ ? 0.0 : power ? (octaves_fifths_above_ ? 8.0 : 14.0) : 18.0;
    }

    // The order matters: the first phase only prices unisons and can still end on one, so the
    // repair has to look at finished pitches.
    void run() {
        for (std::size_t k = 0; k < count_; ++k) lock_voice(k);
        repair_upper_unisons();
    }

private:
    std::vector<Voice>& voices_;
    std::size_t count_;
    const std::vector<Note>& melody_;
    StyleId style_;
    Side placement_;
    List allowed_;
    List allowed_classes_;
    AdapterBounds bounds_;
    OptList scale_pitches_;
    OptList scale_set_;
    const OptionalPitchClassLists* chords_ = nullptr;
    double last_voice_index_ = 0.0;
    double last_voice_floor_ = 28.0;
    double other_voice_floor_ = 40.0;
    bool octaves_fifths_above_ = false;
    bool octaves_fifths_ = false;
    VoiceMotionCostParams weights_;
    double scale_penalty_ = 0.0;

    double count() const { return static_cast<double>(count_); }
    // Group 0 is above the melody and group 1 below. Membership comes from the bounds and the
    // voice index, not from the current pitch, so a voice whose note was flipped across the melody
    // keeps its group.
    int group_of(std::size_t k) const { return voice_is_below(bounds_, static_cast<double>(k)) ? 1 : 0; }
    static Side group_side(int g) { return g == 0 ? Side::Above : Side::Below; }
    bool in_scale(double p) const { return !scale_set_ || contains_value(*scale_set_, pitch_class(p)); }

    std::vector<std::size_t> same_group_voices(int g) const {
        std::vector<std::size_t> out;
        for (std::size_t k = 0; k < count_; ++k) {
            if (group_of(k) == g) out.push_back(k);
        }
        return out;
    }
    // Counts from zero within the group in index order: if voices 0 and 2 form a group, voice 2
    // has position 1. A voice outside the group gives nothing.
    std::optional<std::size_t> position_in_group(std::size_t k, int g) const {
        const std::vector<std::size_t> m = same_group_voices(g);
        const auto at = std::find(m.begin(), m.end(), k);
        if (at == m.end()) return std::nullopt;
        return static_cast<std::size_t>(at - m.begin());
    }
    OptList chord_at(std::size_t i) const {
        if (chords_ && i < chords_->size()) return (*chords_)[i];
        return std::nullopt;
    }
    IntervalFamilyVoice family_voice(Side placement, double voices, int g, std::optional<double> position) const {
        return IntervalFamilyVoice{style_, placement, voices, group_side(g), position.has_value(), position.value_or(0.0)};
    }

    // ---- Bounds and lists ----

    double identity_lock_floor(std::size_t k, int g, double m) const {
        // Voices above the melody use this default directly. Below it, some styles adjust the
        // floor to the melody, so that a low melody still leaves room for the interval underneath.
        const double def = static_cast<double>(k) == last_voice_index_ ? last_voice_floor_ : other_voice_floor_;
        if (g == 1) {
            // The floor follows the melody down a fifth, but not under 33. With a default of 40, a
            // melody at 44 gives 37, and one at 38 gives 33 rather than 31.
            if (style_ == StyleId::SimpleHarmonyOctavesFifths) return max_nan(min_nan(m - 7.0, def), 33.0);
            // Both voices of a sixths pair step down with the melody, and the last voice has the
            // lower steps. At melody 58 the last voice may go to 33 and the other to 37; above 60
            // the configured floors return.
            if (style_ == StyleId::SimpleHarmony6ths && count_ == 2) {
                if (static_cast<double>(k) == last_voice_index_) {
                    if (m <= 46.0) return 28.0;
                    if (m <= 50.0) return 29.0;
                    if (m <= 55.0) return 31.0;
                    if (m <= 60.0) return 33.0;
                    return last_voice_floor_;
                }
                if (m <= 43.0) return 32.0;
                if (m <= 46.0) return 33.0;
                if (m <= 50.0) return 34.0;
                if (m <= 55.0) return 36.0;
                if (m <= 60.0) return 37.0;
                return other_voice_floor_;
            }
            if (style_ == StyleId::SimpleHarmony3rds && count_ == 1)
                return max_nan(min_nan(m - 3.0, def), last_voice_floor_);
            if (style_ == StyleId::SimpleHarmony6ths && count_ == 1) return max_nan(min_nan(m - 9.0, def), 28.0);
        }
        return def;
    }

    double register_ceiling(int g) const { return g == 1 ? bounds_.below_ceiling : bounds_.above_ceiling; }

    // Lifts the register ceiling where the targets need it, up to 108, and never lowers it. Above
    // the melody the widest target counts: melody 80 with {3, 4} and a ceiling of 79 gives 84.
    // Below it the narrowest counts: melody 72 gives at least 69. A single sixth below, and the
    // upper voice of a sixths pair around the melody, keep the plain register ceiling.
    double raise_ceiling(double c0, int g, const OptList& t, double m) const {
        if (!t || t->empty()) return c0;
        if (style_ == StyleId::SimpleHarmony6ths && g == 1 && count_ == 1) return c0;
        if (style_ == StyleId::SimpleHarmony6ths && placement_ == Side::Both && count_ == 2 && g == 0) return c0;
        const double r = g == 0 ? m + *std::max_element(t->begin(), t->end()) : m - *std::min_element(t->begin(), t->end());
        return std::max(c0, std::min(r, 108.0));
    }

    // A voice on its own may also take its interval one or two octaves wider: {3, 4} becomes {3,
    // 4, 15, 16, 27, 28}. Two or more voices keep the list as given, as does a single voice above
    // whose list holds nothing but 8 and 9.
    OptList expand_single_voice_octaves(const OptList& list, int g) const {
        if (!list) return std::nullopt;
        const bool lock_style = style_ == StyleId::SimpleHarmony3rds || style_ == StyleId::SimpleHarmony6ths ||
                                style_ == StyleId::SimpleHarmonyOctavesFifths;
        if (count_ != 1 || !lock_style) return list;
        if (style_ == StyleId::SimpleHarmony6ths && placement_ == Side::Above && g == 0 &&
            std::all_of(list->begin(), list->end(), [](double d) { return d == 8.0 || d == 9.0; }))
            return list;
        List out;
        for (double d : *list) {
            push_unique(out, d);
            if (d == 0.0) {
                push_unique(out, 12.0);
                push_unique(out, 24.0);
            } else {
                push_unique(out, d + 12.0);
                push_unique(out, d + 24.0);
            }
            // 41 is the fourth below widened by three octaves (5 + 36), one octave further than
            // the other distances go.
            if (style_ == StyleId::SimpleHarmonyOctavesFifths && g == 1 && d == 5.0) push_unique(out, 41.0);
        }
        // Candidates are built in list order and the first of equal cost wins, so sorting makes
        // the nearest distance win ties.
        std::stable_sort(out.begin(), out.end());
        return out;
    }

    // The style's target set comes first and its vertical set is the fallback. The result is empty
    // if the voice is not in group g or neither table has an entry.
    OptList identity_lock_group_targets(std::size_t k, int g) const {
        const std::optional<std::size_t> q = position_in_group(k, g);
        if (!q) return std::nullopt;
        const IntervalFamilyVoice v = family_voice(placement_, count(), g, static_cast<double>(*q));
        if (OptList t = copy_of(interval_family_target_set(v))) return t;
        return copy_of(interval_family_vertical_set(v));
    }

    // Builds the pitches that lie inside floor and ceiling, strictly on the group's side of the
    // melody, and strictly between the optional neighbours. A distance of 0 therefore yields no
    // candidate at the melody itself. Two lists grow together: one with all that pass, one with
    // those also in the scale.
    List identity_lock_candidates(double m, int g, double floor, double ceiling, std::optional<double> lower,
                                  std::optional<double> upper, const OptList& t) const {
        List all, in;
        const auto passes = [&](double c) {
            if (!(floor <= c && c <= ceiling)) return false;
            if (g == 1 ? !(c < m) : !(c > m)) return false;
            if (lower && !(c > *lower)) return false;
            if (upper && !(c < *upper)) return false;
            return true;
        };
        const auto add = [&](double c) {
            push_unique(all, c);
            if (in_scale(c)) push_unique(in, c);
        };
        const bool targets = t && !t->empty();
        if (targets) {
            const List classes = distinct_classes(*t);
            for (double d : *t) {
                const double c = g == 1 ? m - d : m + d;
                if (passes(c) && contains_value(classes, std::fmod(std::fabs(c - m), 12.0))) add(c);
            }
        } else {
            // Without targets, each allowed class is tried across eleven octave shifts. For class
            // 7 above a melody at 60 this offers 67, 79, 91 and so on, as far as the ceiling
            // allows.
            for (double a : allowed_classes_) {
                for (int o = -5; o <= 5; ++o) {
                    const double c = g == 1 ? m - a + 12.0 * o : m + a + 12.0 * o;
                    if (passes(c) && contains_value(allowed_classes_, std::fmod(std::fabs(c - m), 12.0))) add(c);
                }
            }
        }
        // When no fifth above, or fourth below, fits the scale, the complementary interval is
        // offered instead. Above a melody at 71 in C major the fifth, 78, is out of scale, so 76
        // is added, with 88 and 100 if the bounds admit them. These pitches come in even though
        // the target list does not name them.
        if (style_ == StyleId::SimpleHarmonyOctavesFifths && scale_set_ && !octaves_fifths_above_) {
            const double wanted = g == 0 ? 7.0 : 5.0;
            const bool has = std::any_of(in.begin(), in.end(),
                                         [&](double c) { return std::fmod(std::fabs(c - m), 12.0) == wanted; });
            if (!has) {
                for (int h = 0; h <= 2; ++h) {
                    const double c = g == 0 ? m + 5.0 + 12.0 * h : m - 7.0 - 12.0 * h;
                    if (35.0 <= c && c <= 105.0 && floor <= c && c <= ceiling && (!lower || c > *lower) &&
                        (!upper || c < *upper) && in_scale(c)) {
                        push_unique(all, c);
                        push_unique(in, c);
                    }
                }
            }
        }
        // The scale narrows the result only if something remains; otherwise the full list is
        // returned. With targets, just octaves and fifths and the one-sided sixths pair are
        // narrowed, and the other cases leave the scale to the cost.
        const bool prefer_in = scale_set_ && !octaves_fifths_above_ && !in.empty();
        if (targets) {
            const bool style_wants = style_ == StyleId::SimpleHarmonyOctavesFifths ||
                                     (style_ == StyleId::SimpleHarmony6ths &&
                                      (placement_ == Side::Above || placement_ == Side::Below) && count_ == 2);
            return prefer_in && style_wants ? in : all;
        }
        return prefer_in ? in : all;
    }

    // ---- Costs ----

    struct NoteState {
        std::size_t k = 0, i = 0;
        double p = 0.0, s = 0.0, m = 0.0;
        // The side being worked on. It differs from the voice's own group after a flip across the
        // melody.
        int g = 0;
        bool third_candidate = false;
        // Previous pitch of this voice and of the melody, empty at the first note, where no motion
        // can be priced.
        std::optional<double> pv, pm;
        List motion;
    };

    std::optional<double> other_pitch(std::size_t j, std::size_t i, double s) const {
        const Note* n = paired_note(voices_[j].notes, i, s);
        return n ? std::optional(n->pitch) : std::nullopt;
    }

    // Charges wide distances in two steps. Thirds pay 60 from 15, where the compound third begins,
    // and 140 from 27; sixths pay 52 from 20 and 140 from 32; octaves and fifths pay 14 from 19
    // and 28 from 24.
    double distance_term(double d) const {
        if (style_ == StyleId::SimpleHarmonyOctavesFifths) return d >= 24.0 ? 28.0 : d >= 19.0 ? 14.0 : 0.0;
        if (style_ == StyleId::SimpleHarmony3rds) return d >= 27.0 ? 140.0 : d >= 15.0 ? 60.0 : 0.0;
        if (style_ == StyleId::SimpleHarmony6ths) return d >= 32.0 ? 140.0 : d >= 20.0 ? 52.0 : 0.0;
        return 0.0;
    }

    // Adds up penalties for one candidate, starting from how far it moves the note. The sum can
    // drop below zero, because some intervals earn a discount, so it is only meaningful next to
    // the other candidates of the same note.
    double candidate_cost(double x, const NoteState& n) const {
        const double m = n.m, d = std::fabs(x - m), cls = std::fmod(d, 12.0);
        const std::vector<std::size_t> group = same_group_voices(group_of(n.k));
        const std::size_t q = position_in_group(n.k, group_of(n.k)).value_or(0);
        double cost = std::fabs(x - n.p);
        if ((n.g == 0 && !(x > m)) || (n.g == 1 && !(x < m))) cost += 180.0;
        if (style_ == StyleId::SimpleHarmony3rds) {
            // Once a real third is on offer, anything wider is practically out: a distance of 5
            // costs 36 + 920 = 956 and one of 15 costs 1316.
            if (count_ == 1 && d > 4.0 && n.third_candidate) cost += (d - 4.0) * 36.0 + 920.0;
            // In an upper pair the inner voice should stay within 4 and the outer within 9 of the
            // melody. An inner voice at 7 pays 3 * 24 + 260 = 332.
            if (n.g == 0 && group.size() == 2) {
                if (q == 0 && d > 4.0) {
                    cost += (d - 4.0) * 24.0 + 260.0;
                } else if (q == 1 && d > 9.0) {
                    cost += (d - 9.0) * 24.0 + 220.0;
                }
            }
        }
        if (style_ == StyleId::SimpleHarmony6ths && n.g == 0 && group.size() == 2) {
            if (q == 0 && d > 5.0) {
                cost += (d - 5.0) * 24.0 + 260.0;
            } else if (q == 1 && d > 9.0) {
                cost += (d - 9.0) * 18.0 + 180.0;
            }
        }
        cost += distance_term(d);
        if (scale_set_ && !in_scale(x)) cost += scale_penalty_;
        if (n.pv && n.pm) {
            cost += voice_motion_cost(*n.pv, x, *n.pm, m, weights_);
            // Being on the motion list is worth 60 in total, -18 against +42. If the list is empty
            // no candidate is charged, since the surcharge would not separate them.
            if (!n.motion.empty()) cost += contains_value(n.motion, x) ? -18.0 : 42.0;
        }
        if (octaves_fifths_) {
            if (cls == 7.0 || cls == 5.0) cost -= 18.0;
            else if (cls == 0.0) cost += 6.0;
            else if (cls == 8.0) cost -= 12.0;
            else if (cls == 3.0 || cls == 4.0 || cls == 9.0) cost -= 6.0;
            else if (cls == 2.0 || cls == 10.0) cost += 18.0;
            else if (cls == 1.0 || cls == 6.0 || cls == 11.0) cost += 180.0;
        }
        // Compares with the note each other voice has at this moment. Voices with a lower index
        // have already been moved, while higher ones still hold their incoming pitch and will
        // react to this choice in their own turn.
        for (std::size_t j = 0; j < count_; ++j) {
            if (j == n.k || voices_[j].notes.empty()) continue;
            const std::optional<double> yo = other_pitch(j, n.i, n.s);
            if (!yo) continue;
            const double y = *yo, e = std::fabs(x - y), w = std::fmod(e, 12.0);
            if (x == y) cost += 1000.0;
            if (w == 1.0 || w == 11.0) cost += 120.0;
            const int gj = group_of(j);
            // Voices on opposite sides of the melody are checked for clashes only, not for order.
            // Charges add up: a semitone between the two voices of a thirds or sixths pair costs
            // 120 + 520 + 180 = 820, and 140 more if the lower is at 60 or under.
            if (gj != n.g) {
                if ((style_ == StyleId::SimpleHarmony3rds || style_ == StyleId::SimpleHarmony6ths) &&
                    placement_ == Side::Both) {
                    if (e <= 18.0 && (w == 11.0 || w == 1.0 || w == 6.0)) cost += e <= 8.0 ? 520.0 : 340.0;
                    if (e <= 14.0 && (w == 11.0 || w == 1.0 || w == 2.0 || w == 10.0)) cost += e <= 6.0 ? 180.0 : 260.0;
                    if (std::min(x, y) <= 60.0 && e <= 4.0) cost += 140.0;
                }
                continue;
            }
            // Within a group the index runs outward from the melody: a later voice must be higher
            // above it and lower below it. Equal pitches also break the order, so a unison inside
            // the group pays 260 on top of its 1000.
            const bool violation = n.g == 1 ? ((j > n.k && y >= x) || (j < n.k && x >= y))
                                            : ((j > n.k && x >= y) || (j < n.k && y >= x));
            if (violation) cost += 260.0;
            if (style_ == StyleId::SimpleHarmony3rds && n.g == 0) {
                if (e > 5.0) cost += (e - 5.0) * 18.0 + 160.0;
                if (w == 6.0 && e <= 18.0) cost += 420.0;
                if ((w == 1.0 || w == 11.0) && e <= 13.0) cost += 520.0;
            }
            if (std::min(x, y) <= 55.0 && e <= 2.0) cost += 80.0;
        }
        return cost;
    }

    // Ranks replacements for the upper of two colliding voices. r is the interval class it had,
    // and leaving that class costs 30; pb is its old pitch and pa the neighbour underneath.
    // Candidates must lie above pa, so that e is positive. In thirds, a gap of 7 to the neighbour
    // costs 2 * 18 + 160 = 196.
    double repair_cost(double x, double m, double r, double pb, double pa, std::size_t n, std::size_t j) const {
        const double d = std::fabs(x - m);
        double cost = std::fmod(d, 12.0) == r ? 0.0 : 30.0;
        if (scale_set_ && !in_scale(x)) cost += scale_penalty_;
        cost += distance_term(d) + std::fabs(x - pb);
        if (style_ == StyleId::SimpleHarmony3rds) {
            const double e = x - pa, w = std::fmod(std::fabs(e), 12.0);
            const double h = (d > 9.0 && n == 2 && j == 1) ? (d - 9.0) * 24.0 + 220.0 : 0.0;
            cost += e > 5.0 ? (e - 5.0) * 18.0 + 160.0 + h : h;
            if (e <= 18.0 && w == 6.0) cost += 420.0;
            if (e <= 13.0 && (w == 1.0 || w == 11.0)) cost += 520.0;
        }
        return cost;
    }

    // ---- Phase 1 ----

    void lock_voice(std::size_t k) {
        const int g = group_of(k);
        const std::size_t p = position_in_group(k, g).value_or(0);
        const bool sixth_pair = style_ == StyleId::SimpleHarmony6ths && placement_ == Side::Both && count_ == 2;
        std::vector<Note>& notes = voices_[k].notes;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const double s = notes[i].start, x = notes[i].pitch;
            // The result is dereferenced unchecked, which relies on the entry function having
            // turned away an empty melody.
            const double m = melody_note_for(melody_, i, s)->pitch;
            const Side side = x > m ? Side::Above : x < m ? Side::Below : Side::None;  // None: at the melody
            const bool at = side == Side::None;
            const double d = std::fabs(x - m);
            bool doubled = false;
            if (!at) {
                for (std::size_t j = 0; j < count_; ++j) {
                    if (j == k || voices_[j].notes.empty()) continue;
                    const std::optional<double> y = other_pitch(j, i, s);
                    if (y && *y == x) doubled = true;
                }
            }
            const OptList chord = chord_at(i);
            const double beat = std::fmod(s, 4.0);
            // The second voice of a one-sided thirds pair gets 7, 8 or 9 when its start is not at
            // 0 or 2 within a span of four: a note at 5.0 qualifies, one at 6.0 does not.
            const bool off_beat_second = style_ == StyleId::SimpleHarmony3rds && count_ == 2 &&
                                         (placement_ == Side::Above || placement_ == Side::Below) &&
                                         placement_ == (g == 0 ? Side::Above : Side::Below) && p == 1 && beat != 0.0 &&
                                         beat != 2.0;
            // Octaves and fifths have no identity list and go straight to the table targets.
            OptList identity;
            if (style_ == StyleId::SimpleHarmony3rds || style_ == StyleId::SimpleHarmony6ths) {
                identity = interval_family_identity_intervals(
                    family_voice(placement_, count(), g, static_cast<double>(p)), m, scale_pitches_, chord);
            }
            const bool hit = identity && contains_value(*identity, d);
            const bool own_side = side == group_side(g);

            bool general = true;
            bool needs_fix = false, relocate = false;
            // For a sixths pair around the melody, a note that already stands well is left alone.
            // One on its own side, in the scale, not doubled, and 9 from the melody passes here
            // unchanged.
            if (sixth_pair) {
                const bool sixth = contains_value(kSixthPair, d);
                needs_fix = identity && !hit && !sixth && own_side;
                // An upper note within 5 of the melody that is too high or off the scale is to
                // leave this side. Its own-side candidates are discarded further down so that the
                // search across the melody runs.
                relocate = g == 0 && d <= 5.0 && side == Side::Above &&
                           (x > 96.0 || x > bounds_.above_ceiling || !in_scale(x));
                if (at) {
                    general = false;
                } else if (own_side && in_scale(x) && (hit || sixth) && !relocate && !doubled) {
                    continue;
                } else {
                    general = needs_fix;
                }
            }
            // The general path takes the table and identity lists. Otherwise both become the plain
            // sixths, which covers a note sitting on the melody and one that is misplaced but not
            // at a wrong interval.
            OptList primary, ident;
            if (general) {
                primary = expand_single_voice_octaves(identity_lock_group_targets(k, g), g);
                ident = expand_single_voice_octaves(identity, g);
            } else {
                primary = kSixthPair;
                ident = kSixthPair;
            }
            // The off-beat list comes first, then the identity intervals, then the table. If none
            // exists, the candidate builder falls back to the allowed classes.
            OptList targets = off_beat_second ? OptList(List{7, 8, 9}) : ident ? ident : primary;
            int wg = g;
            double floor = identity_lock_floor(k, g, m);
            double ceiling = raise_ceiling(register_ceiling(g), g, targets, m);
            List q = identity_lock_candidates(m, g, floor, ceiling, std::nullopt, std::nullopt, targets);
            if (relocate) q.clear();
            // If the first choice has no room, the wider table is tried. The ceiling depends on
            // the targets and must be recomputed; the floor depends on voice, group and melody and
            // can stay.
            if (q.empty() && !relocate && ident && primary && (!sixth_pair || needs_fix)) {
                targets = primary;
                ceiling = raise_ceiling(register_ceiling(g), g, targets, m);
                q = identity_lock_candidates(m, g, floor, ceiling, std::nullopt, std::nullopt, targets);
            }
            const bool one_side = placement_ == Side::Above || placement_ == Side::Below;
            // As a last resort the note may cross the melody, treated there as a single voice with
            // that side's intervals. Pairs of octaves and fifths, and thirds placed on both sides,
            // do not get this option.
            if (q.empty() && ((one_side && (style_ == StyleId::SimpleHarmony3rds || style_ == StyleId::SimpleHarmony6ths ||
                                            (style_ == StyleId::SimpleHarmonyOctavesFifths && count_ == 1))) ||
                              sixth_pair)) {
                const int f = 1 - g;
                const Side other = group_side(f);
                OptList contract;
                if (style_ == StyleId::SimpleHarmony6ths) {
                    contract = wide_sixths_contract_intervals(other, 1.0, m, scale_set_, chord, other, false, 0.0, true);
                } else if (style_ == StyleId::SimpleHarmony3rds) {
                    contract = interval_family_identity_intervals(family_voice(other, 1.0, f, std::nullopt), m,
                                                                  scale_pitches_, chord);
                }
                const IntervalFamilyVoice table_voice = family_voice(other, 1.0, f, std::nullopt);
                OptList table = copy_of(interval_family_target_set(table_voice));
                if (!table) table = copy_of(interval_family_vertical_set(table_voice));
                OptList flip = contract ? expand_single_voice_octaves(contract, f)
                                        : table ? expand_single_voice_octaves(table, f) : std::nullopt;
                if (flip && !flip->empty()) {
                    const double floor2 = identity_lock_floor(k, f, m);
                    const double ceiling2 = raise_ceiling(register_ceiling(f), f, flip, m);
                    List q2 = identity_lock_candidates(m, f, floor2, ceiling2, std::nullopt, std::nullopt, flip);
                    // Candidates, targets, floor, ceiling and side have to switch together,
                    // because the motion request and the cost read them as one set. If the other
                    // side is empty too, the old values stand.
                    if (!q2.empty()) {
                        q = std::move(q2);
                        targets = flip;
                        floor = floor2;
                        ceiling = ceiling2;
                        wg = f;
                    }
                }
            }
            // With nowhere to go the note keeps its incoming pitch.
            if (q.empty()) continue;

            NoteState n;
            n.k = k;
            n.i = i;
            n.p = x;
            n.s = s;
            n.m = m;
            n.g = wg;
            n.third_candidate = style_ == StyleId::SimpleHarmony3rds && count_ == 1 &&
                                std::any_of(q.begin(), q.end(), [&](double c) { return std::fabs(c - m) == 3.0 || std::fabs(c - m) == 4.0; });
            if (i > 0) {
                // This is the previous note after its own re-choice, so motion is judged along the
                // new line.
                n.pv = notes[i - 1].pitch;
                n.pm = melody_note_for(melody_, i - 1, notes[i - 1].start)->pitch;
                PlacementCandidateRequest req;
                req.max_move = weights_.motion_span;
                req.side = group_side(wg);
                req.allowed_intervals = distinct_classes(targets && !targets->empty() ? *targets : allowed_);
                req.voice_previous = *n.pv;
                req.melody_previous = *n.pm;
                req.melody_current = m;
                req.lowest = floor;
                req.highest = ceiling;
                // Motion candidates count only if they are in q as well, so the bonus cannot point
                // at a pitch that the interval rules left out.
                for (double r : placement_pitch_candidates(req)) {
                    if (contains_value(q, r)) push_unique(n.motion, r);
                }
            }
            List pool = q;
            // For a single voice of octaves and fifths, the exact fifth above or fourth below
            // shuts out the rest when present. Over a melody at 60 only 67 competes, and no motion
            // cost can push the choice to 72.
            if (octaves_fifths_ && count_ == 1) {
                List at_distance;
                const double want = wg == 0 ? 7.0 : 5.0;
                for (double c : q) {
                    if (std::fabs(c - m) == want) at_distance.push_back(c);
                }
                if (!at_distance.empty()) pool = std::move(at_distance);
            }
            double best = pool[0], best_cost = candidate_cost(pool[0], n);
            for (std::size_t c = 1; c < pool.size(); ++c) {
                const double cost = candidate_cost(pool[c], n);
                // The strict comparison keeps the earliest candidate on a tie, so the order of the
                // list is part of the result.
                if (cost < best_cost) {
                    best = pool[c];
                    best_cost = cost;
                }
            }
            notes[i].pitch = best;
        }
    }

    // ---- Phase 2 ----

    void repair_upper_unisons() {
        // A unison needs two voices above the melody, so with fewer there is nothing to repair.
        const std::vector<std::size_t> upper = same_group_voices(0);
        if (upper.size() < 2) return;
        std::size_t n = 0;
        for (std::size_t k = 0; k < count_; ++k) n = std::max(n, voices_[k].notes.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Start of the first upper voice that has a note here. If none has one, t stays 0 and
            // the list built below is empty, so the slot passes without change.
            double t = 0.0;
            for (std::size_t k : upper) {
                if (i < voices_[k].notes.size()) {
                    t = voices_[k].notes[i].start;
                    break;
                }
            }
            const double m = melody_note_for(melody_, i, t)->pitch;
            std::vector<std::pair<std::size_t, double>> above;
            // Membership in the group is not enough: a note that was flipped below the melody is
            // left out of the comparison.
            for (std::size_t k : upper) {
                if (i < voices_[k].notes.size() && voices_[k].notes[i].pitch > m) above.emplace_back(k, voices_[k].notes[i].pitch);
            }
            // Stability decides who moves. With voices 0 and 1 both at 67, voice 0 stays first and
            // voice 1 is the one sent upward.
            std::stable_sort(above.begin(), above.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
            for (std::size_t j = 1; j < above.size(); ++j) {
                const std::size_t a = above[j - 1].first, b = above[j].first;
                // Pitches are read again from the voices, since the previous step of this loop may
                // have moved the lower one after the sort.
                const double pa = voices_[a].notes[i].pitch, pb = voices_[b].notes[i].pitch;
                if (pa < pb) continue;
                const double mb = melody_note_for(melody_, i, voices_[b].notes[i].start)->pitch;
                const double floor = static_cast<double>(b) == last_voice_index_ ? last_voice_floor_ : other_voice_floor_;
                const OptList targets = identity_lock_group_targets(b, 0);
                const double ceiling = raise_ceiling(bounds_.above_ceiling, 0, targets, mb);
                // The new pitch must also stay under the next voice up, so that a repair does not
                // create another crossing. If no candidate fits between the two, the note stays.
                std::optional<double> upper_neighbour;
                if (j + 1 < above.size()) upper_neighbour = voices_[above[j + 1].first].notes[i].pitch;
                List cands = identity_lock_candidates(mb, 0, floor, ceiling, pa, upper_neighbour, targets);
                if (cands.empty()) continue;
                const double r = std::fmod(std::fabs(pb - mb), 12.0);
                stable_sort_by_key(cands, [&](double x) { return repair_cost(x, mb, r, pb, pa, above.size(), j); });
                voices_[b].notes[i].pitch = cands[0];
            }
        }
    }
};

}  // namespace

// Thirds are defined for one or two voices. Another count, or no placement, gives nothing, and the
// lock then leaves a thirds request untouched.
std::optional<std::vector<double>> interval_family_allowed_intervals(Side placement, double voice_count) {
    const bool known = placement == Side::Both || placement == Side::Above || placement == Side::Below;
    if (!known) return std::nullopt;
    if (voice_count == 1.0) return List{3, 4};
    if (voice_count == 2.0) return placement == Side::Both ? List{3, 4, 5} : List{3, 4, 7, 8, 9};
    return std::nullopt;
}

std::optional<std::vector<double>> identity_lock_allowed_intervals(StyleId style, Side placement,
                                                                   double voice_count) {
    if (style == StyleId::SimpleHarmonyOctavesFifths) {
        if (placement == Side::Above) return List{0, 7};
        if (placement == Side::Below) return List{0, 5};
        return List{0, 5, 7};
    }
    if (style == StyleId::SimpleHarmony3rds) return interval_family_allowed_intervals(placement, voice_count);
    // The sixths list depends on the count only as one or not one, so larger counts share the
    // lists of the pair.
    if (style == StyleId::SimpleHarmony6ths) {
        if (voice_count == 1.0) return List{8, 9};
        return placement == Side::Both ? List{3, 4, 5, 7, 8, 9} : List{3, 4, 5, 8, 9};
    }
    return std::nullopt;
}

void output_adapter_strict_interval_identity_lock(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    // These checks are what the class relies on: a melody that exists and has at least one note,
    // and a placement.
    if (context.side_kind == Side::None || !context.melody || context.melody->empty()) return;
    const StyleId style = context.style;
    if (style != StyleId::SimpleHarmony3rds && style != StyleId::SimpleHarmony6ths &&
        style != StyleId::SimpleHarmonyOctavesFifths)
        return;
    OptList allowed = identity_lock_allowed_intervals(style, context.side_kind, static_cast<double>(count));
    if (!allowed) return;
    IdentityLock(voices, count, context, std::move(*allowed)).run();
}

}  // namespace cantor::engine

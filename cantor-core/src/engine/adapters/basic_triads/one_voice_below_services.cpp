/*
 * Works out, for one voice note under the melody, which chord sounds, how low and high the voice
 * may go, which pitches are worth trying and what one of them costs. The chord record from
 * slot_chord_tones feeds the option test, the candidate list and the cost, and these three read
 * the same floor, ceiling and preferred distances. The list is gathered widely, then filtered,
 * ranked and cut; the cost repeats the window and scale tests, so it also works for a pitch that
 * never was in the list. No state is kept between calls.
 */
#include "engine/adapters/basic_triads/one_voice_below_services.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/basic_triads/chord_degree_clash_term.hpp"
#include "engine/adapters/basic_triads/final_machine_clear_rescue_steps.hpp"
#include "engine/adapters/basic_triads/one_voice_below_candidate_order.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine::one_voice_below {

namespace {

// Serves both as the price of a rejected pitch and, negated, as "no band" in the floor.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kCandidateLimit = 18;

// Semitones under a melody of 52 or lower. Thirds are missing here, while the list for higher
// melodies starts with them.
const std::vector<double> kLowTargets{5, 7, 8, 9, 12, 15};
const std::vector<double> kHighTargets{3, 4, 5, 7, 8, 9, 12};
// Distances over the melody, used when it is at 52 or lower and the voice may cross above it.
const std::vector<double> kAboveLow{3, 4, 5, 7, 8, 9};
// Steps and leaps tried around the current and previous pitch (no unison, no 11, 13, 15, 16, 18, 20-23).
const std::vector<double> kCandidateOffsets{-24, -19, -17, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                                            1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,  17,  19, 24};

// Third and fifth above the root by quality text; anything else is major.
std::pair<double, double> triad_offsets(const std::string* quality) {
    if (quality && *quality == "minor") return {3.0, 7.0};
    if (quality && *quality == "diminished") return {3.0, 6.0};
    if (quality && *quality == "augmented") return {4.0, 8.0};
    return {4.0, 7.0};
}

// The root must already be a class from 0 to 11, since it is stored as given; the other two wrap.
// Root 9 with "minor" gives 9, 0 and 4.
NoteChordTones triad_on(double root, const std::string* quality) {
    const auto [third, fifth] = triad_offsets(quality);
    return NoteChordTones{{root, pitch_class(root + third), pitch_class(root + fifth)}, root, pitch_class(root + fifth)};
}

// The class nearest a fourth or fifth from the first one (the first of equals), the root itself
// for a single class.
NoteChordTones tones_with_nearest_fifth(std::vector<double> classes) {
    // Needs at least one class, because the first is read before the loop.
    const double d = classes.front();
    double best = kInf, fifth = d;
    for (double g : classes) {
        // Distance round the octave, so a fifth up shows as 5 and a third as 3 or 4. From 0, class
        // 7 scores 0 and class 4 scores 1, so {0, 4, 7} yields 7.
        const double ic = std::min(std::fmod(g - d + 12.0, 12.0), std::fmod(d - g + 12.0, 12.0));
        const double off = std::min(std::fabs(ic - 7.0), std::fabs(ic - 5.0));
        // The strict test keeps the first of equals: {0, 5, 7} yields 5.
        if (off < best) best = off, fifth = g;
    }
    return NoteChordTones{std::move(classes), d, fifth};
}

// Wider than a list lookup: a root or fifth missing from the list still counts.
bool is_chord_member(const NoteChordTones& chord, double pc) {
    return contains_value(chord.pitch_classes, pc) || (chord.root && pc == *chord.root) ||
           (chord.fifth && pc == *chord.fifth);
}

bool allowed_class(const OneVoiceBelowRegister& reg, double p) {
    return !reg.allowed || contains_value(*reg.allowed, pitch_class(p));
}

}  // namespace

std::optional<NoteChordTones> slot_chord_tones(const AdapterContext& context, double tonic, std::size_t index,
                                               double time) {
    const OptionalPitchClassLists* by_position = context.pitch_classes_by_position;
    if (by_position && index < by_position->size() && (*by_position)[index]) {
        // An empty list at this position is no answer, so the search goes on to the timed slots.
        std::vector<double> classes = distinct_pitch_classes(*(*by_position)[index]);
        if (!classes.empty()) {
            // A root that is not a number is no root.
            if (context.roots && index < context.roots->size() && !std::isnan((*context.roots)[index])) {
                const std::string* quality = nullptr;
                if (context.qualities && index < context.qualities->size() && (*context.qualities)[index])
                    quality = &*(*context.qualities)[index];
                // With a known root the listed classes are dropped and the triad is built afresh:
                // root 7 without a quality gives 7, 11 and 2.
                return triad_on(pitch_class((*context.roots)[index]), quality);
            }
            NoteChordTones out;
            out.root = classes.front();
            // Without a root the list order decides: the first class is the root and the third the
            // fifth, or the second when there are just two. A single class leaves the fifth
            // absent.
            if (classes.size() >= 3) out.fifth = classes[2];
            else if (classes.size() == 2) out.fifth = classes[1];
            out.pitch_classes = std::move(classes);
            return out;
        }
    }
    if (!context.tones || context.tones->empty()) return std::nullopt;
    // A slot without a usable start never sounds at a time.
    const SlotToneRecord* slot = slot_at(
        *context.tones, time, ChordAtTime::LatestStarted, [](const SlotToneRecord& s) { return s.position; },
        numeral_or_tones<SlotToneRecord>);
    if (!slot) return std::nullopt;
    const auto offset = roman_numeral_root_offset(slot->label);
    const auto quality = roman_numeral_triad_quality(slot->label);
    // Both parts of the numeral are needed; otherwise the slot's own classes are used. An offset
    // of 7 on tonic 2 with a major quality gives 9, 1 and 4.
    if (offset && quality) {
        const std::string text(*quality);
        return triad_on(pitch_class(*offset + tonic), &text);
    }
    return tones_with_nearest_fifth(distinct_pitch_classes(slot->pitch_classes));
}

const std::vector<double>& below_target_intervals(double m) { return m <= 52.0 ? kLowTargets : kHighTargets; }

// The higher of two floors wins. With a context floor of 28 and a melody of 47 the result is 33;
// with the default of 36 the bands, at most 35, change nothing. Above 55 the context floor stands
// alone.
double one_voice_below_floor(const OneVoiceBelowRegister& reg, double m) {
    double band = -kInf;
    if (m <= 45.0) band = 31.0;
    else if (m <= 48.0) band = 33.0;
    else if (m <= 52.0) band = 34.0;
    else if (m <= 55.0) band = 35.0;
    return std::max(reg.context_floor, band);
}

// Only fills in the record for the shared lookup by side, which sets the limit. The above ceiling
// goes into two of its fields.
double one_voice_below_ceiling(const OneVoiceBelowRegister& reg, double m) {
    RegisterContext q = lone_voice_register(Side::Below, m);
    q.default_ceiling = reg.below_ceiling;
    q.upper_ceiling_base = reg.above_ceiling;
    q.lower_voice_ceiling = reg.above_ceiling;
    q.allow_under_melody = true;
    return harmony_voice_ceiling_by_side(q);
}

// Looks at the preferred distances and nowhere else. For a melody of 60 over {0, 4, 7}, 57 and 56
// are off the chord, but 55 counts if the window and scale admit it. The answer matters twice: it
// is handed to the ranking and makes the cost reject other classes below.
bool has_chord_tone_below_option(const OneVoiceBelowRegister& reg, double m, const NoteChordTones& chord) {
    const double floor = one_voice_below_floor(reg, m), ceiling = one_voice_below_ceiling(reg, m);
    for (double d : below_target_intervals(m)) {
        const double p = m - d;
        if (!(floor <= p && p <= ceiling) || !allowed_class(reg, p)) continue;
        if (chord.pitch_classes.empty() || is_chord_member(chord, pitch_class(p))) return true;
    }
    return false;
}

std::vector<double> below_voice_candidates(const OneVoiceBelowRegister& reg, double b, double m,
                                           const NoteChordTones& chord, bool has_previous, double previous) {
    const double floor = one_voice_below_floor(reg, m);
    const double ceiling = one_voice_below_ceiling(reg, m);
    // The wider of the two ceilings, so that pitches above a low melody can pass the filter. The
    // cost later holds each side to its own limit.
    const double top = std::isnan(reg.above_ceiling) ? ceiling : std::max(ceiling, reg.above_ceiling);
    const bool low_melody = m <= 52.0;

    std::vector<double> below_targets, above_targets;
    for (double d : below_target_intervals(m)) below_targets.push_back(m - d);
    // Crossing above is offered up to the same 52 at which the cost stops accepting it.
    if (low_melody) {
        for (double d : kAboveLow) above_targets.push_back(m + d);
    }

    std::vector<double> list;
    push_unique_value(list, b);
    // The previous pitch is read only when the caller says there is one.
    if (has_previous && previous != b) push_unique_value(list, previous);
    for (double o : kCandidateOffsets) {
        push_unique_value(list, b + o);
        if (has_previous) push_unique_value(list, previous + o);
    }
    for (double p : below_targets) push_unique_value(list, p);
    for (double p : above_targets) push_unique_value(list, p);

    const auto place = [&](double c, std::vector<double> references) {
        for (double r : references) final_rescue::octave_placements(r, c, list);
    };
    std::vector<double> references = below_targets;
    references.push_back(b);
    if (chord.root) {
        std::vector<double> around = references;
        // Under a melody of 60 this also seeks the root around 48.
        around.push_back(m - 12.0);
        place(*chord.root, around);
    }
    if (chord.fifth) {
        std::vector<double> around = references;
        around.push_back(m - 7.0);
        place(*chord.fifth, around);
    }
    // Chord tones are sought around the melody and the above targets too, not just around the
    // places below.
    if (!chord.pitch_classes.empty()) {
        std::vector<double> around = below_targets;
        around.insert(around.end(), above_targets.begin(), above_targets.end());
        around.push_back(b);
        around.push_back(m);
        for (double r : around) {
            for (double q : chord.pitch_classes) final_rescue::octave_placements(r, q, list);
        }
    }

    const one_voice_below_order::BelowOrderInputs order{m, b, has_chord_tone_below_option(reg, m, chord),
                                                        chord.pitch_classes, chord.root, chord.fifth};
    // The order of these steps matters: filtering first keeps unusable pitches from taking places,
    // and ranking before the cut makes the 18 kept the best ones.
    list = one_voice_below_order::keep_below_candidates(list, floor, top, m, reg.allowed);
    one_voice_below_order::below_candidate_order(list, order);
    if (list.size() > kCandidateLimit) list.resize(kCandidateLimit);
    return list;
}

// Lower is better and negative values are normal. Example: a = 55, b = 57, m = 60 over {0, 4, 7}
// pays 2.1 for moving, gains 12 for lying below and 36 for the chord, so it stands at -45.9 plus
// the interval fit and the clash term.
double below_voice_candidate_cost(const OneVoiceBelowRegister& reg, double a, double b, double m,
                                  const NoteChordTones& chord) {
    const bool above = a > m;
    const double floor = one_voice_below_floor(reg, m);
    const double upper = above ? reg.above_ceiling : one_voice_below_ceiling(reg, m);
    // Unison with the melody is refused outright, and the upper limit depends on the side the
    // pitch lies on.
    if (a == m || a < floor || a > upper || !allowed_class(reg, a)) return kInf;
    const double t = std::fabs(a - m), u = std::fmod(t, 12.0), pa = pitch_class(a);
    const bool option = has_chord_tone_below_option(reg, m, chord);
    const bool has_chord = !chord.pitch_classes.empty();

    double cost = 0.0;
    if (above) {
        if (m > 52.0) return kInf;
        // Lying above is a last resort: it starts at 120, or at 240 when a chord tone could be had
        // below.
        cost = 30.0 * interval_fit(t, kAboveLow) + 1.05 * std::fabs(a - b) + (option ? 240.0 : 120.0);
    } else {
        // Once a chord tone is available below, a class outside the list is refused, not merely
        // priced.
        if (option && has_chord && !contains_value(chord.pitch_classes, pa)) return kInf;
        cost = 30.0 * interval_fit(t, below_target_intervals(m)) + 1.05 * std::fabs(a - b) - 12.0;
    }
    // Harsh intervals count only close to the melody: 6 below adds 2100, while 18 below adds
    // nothing here.
    if (t <= 8.0) {
        if (u == 1.0 || u == 6.0 || u == 11.0) cost += above ? 1400.0 : 2100.0;
        else if (u == 2.0 || u == 10.0) cost += above ? 420.0 : 720.0;
    }
    if (!above) {
        // Comes on top of the harshness charge, so a pitch 1 below pays 3900 in both.
        if (t < 3.0) cost += 1800.0;
        // Under a very high melody the voice must stay nearer: 12 below costs 192 at a melody of
        // 95, while under a lower one the charge starts past 16, and 19 below costs 48.
        if (m >= 95.0 && t > 9.0) cost += 64.0 * (t - 9.0);
        if (m < 95.0 && t > 16.0) cost += 16.0 * (t - 16.0);
    } else if (t > 12.0) {
        cost += 22.0 * (t - 12.0);
    }
    if (has_chord) {
        if (contains_value(chord.pitch_classes, pa)) cost += -36.0;
        else if ((chord.root && pa == *chord.root) || (chord.fifth && pa == *chord.fifth)) cost += -22.0;
        else cost += above ? 64.0 : 220.0;
    }
    // Under a low melody the root is favoured further: one in the chord list earns 74 in all, the
    // fifth 56.
    if (!above && m <= 52.0) {
        if (chord.root && pa == *chord.root) cost += -38.0;
        else if (chord.fifth && pa == *chord.fifth) cost += -20.0;
    }
    return cost + stack_clash_cost_optional(chord.root, chord.fifth, chord.pitch_classes, a, b, m);
}

}  // namespace cantor::engine::one_voice_below

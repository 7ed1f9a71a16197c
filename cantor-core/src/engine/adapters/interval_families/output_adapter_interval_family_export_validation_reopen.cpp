/*
 * Tries to rescue a voicing that failed its export validation, and keeps an attempt only when it
 * scores strictly better than the failed report. The entry point at the end saves the pitches,
 * re-runs the final pass of the style, side and voice count, validates again, and repairs the
 * slots that still carry errors. Three styles then get a second round that starts with the
 * identity lock. Voices are edited in place throughout, so the saved pitches and the current
 * report have to change together. The helpers take their registers, scale and chords from one
 * adapter context, whose params must hold the reopen parameters.
 */
#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation_reopen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "engine/adapters/bass/output_adapter_power_chords_2v_above_cleanup.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_2v_both_cleanup.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_below_family.hpp"
#include "engine/adapters/bass/output_adapter_power_chords_single_above_cleanup.hpp"
#include "engine/adapters/open_harmony/final_pass_open_harmony_3rds_2v_both.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_single_above_family.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_single_below_family.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_1v_below.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_above.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_below.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_both.hpp"
#include "engine/adapters/interval_families/output_adapter_strict_interval_identity_lock.hpp"
#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "engine/adapters/sixths/sixths_chord_at_time.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_below.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "engine/adapters/thirds/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/adapters/interval_families/interval_family_tables.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

// Condenses a report into a code that the reopen step tests: 1 for a failed report, 2 for a passed
// one that carries the overflow warning, 0 for the rest. Failure is tested first, so a failed
// report with that warning still gives 1 and is still reopened.
ExportValidationStatus export_validation_status(const ExportValidationReport& report) {
    ExportValidationStatus status;
    status.report = report;
    const bool overflow = std::find(report.warning_codes.begin(), report.warning_codes.end(),
                                    "bounded_overflow_allowed") != report.warning_codes.end();
    status.code = !report.passed ? 1 : overflow ? 2 : 0;
    status.flag = report.status;
    return status;
}

namespace interval_reopen {

namespace {

using Intervals = std::vector<double>;

// The crossing floor and the upper register have no fallback: they are read straight from the
// params, so the context must carry IntervalReopenParams before either is called.
double crossing_floor(const AdapterContext& c) { return c.params_as<IntervalReopenParams>().crossing_floor; }
double upper_register_value(const AdapterContext& c) { return c.params_as<IntervalReopenParams>().upper_register; }
// An explicit lower value in the context wins over the register's floor, and 28 serves only when
// both are absent.
double high_floor(const AdapterContext& c) { return c.lower.value_or(c.bounds ? c.bounds->bass_floor : 28.0); }
// The fallback of -1 matches no voice index, so without a pivot or bounds the comparisons against
// this value fail and the crossing floor is used for the voice.
double last_voice_index(const AdapterContext& c) { return c.pivot.value_or(c.bounds ? c.bounds->bass_voice_index : -1.0); }
double voice_ceiling(const AdapterContext& c) { return c.bounds ? c.bounds->below_ceiling : 84.0; }
double upper_limit(const AdapterContext& c) { return c.bounds ? c.bounds->above_ceiling : 108.0; }

// Hands the scale on as given: an empty scale stays present here, while scale_set turns it into no
// scale at all. The contract and identity lookups get this form, the candidate filters the other.
std::optional<Intervals> optional_scale(const AdapterContext& c) {
    if (!c.scale) return std::nullopt;
    return *c.scale;
}

// The scale's distinct pitch classes; none without a scale or with an empty one.
std::optional<Intervals> scale_set(const AdapterContext& c) {
    if (!c.scale || c.scale->empty()) return std::nullopt;
    return distinct_pitch_classes(*c.scale);
}

// An absent set admits each pitch, so a missing scale switches the filter off instead of rejecting
// all candidates.
bool in_set(const std::optional<Intervals>& set, double pitch) {
    return !set || contains_value(*set, pitch_class(pitch));
}

// The per-slot chord entry when present; empty otherwise.
Intervals per_slot_chord(const AdapterContext& c, std::size_t slot) {
    // Three things can be missing: the whole list, an entry for this slot, or a value in the
    // entry. Each ends in an empty chord, which the repairs read as no chord restriction.
    if (c.pitch_classes_by_position && slot < c.pitch_classes_by_position->size() &&
        (*c.pitch_classes_by_position)[slot])
        return *(*c.pitch_classes_by_position)[slot];
    return {};
}

// Asks for the intervals one voice of a two-voice layout may stand from the melody. `placement` is
// the side of the whole style and `voice_side` that of this voice, so a split layout passes Both
// together with Above or Below. The position counts from 0 on the voice's own side. Callers supply
// defaults for an absent result, but a present, empty list is used as it is and yields no
// candidates.
std::optional<Intervals> identity_for(StyleId style, Side placement, double t, const AdapterContext& c,
                                      const Intervals& chord, Side voice_side, double position) {
    IntervalFamilyVoice v;
    v.style = style;
    v.placement = placement;
    v.voice_count = 2.0;
    v.voice_side = voice_side;
    v.position_known = true;
    v.side_position = position;
    return interval_family_identity_intervals(v, t, optional_scale(c), chord);
}

// Must hold before a repair indexes the melody or the first two voices: a slot number comes from
// an issue, and the voices may be shorter than the melody.
bool slot_in_reach(const std::vector<Note>& melody, const std::vector<Voice>& voices, std::size_t s) {
    return s < melody.size() && voices.size() >= 2 && s < voices[0].notes.size() && s < voices[1].notes.size();
}

// Keeps the order of first arrival, so slots are repaired in the order in which the issues name
// them.
void add_once(std::vector<std::size_t>& list, std::size_t value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Two stacked voices this close rub or blur: within a third, a seventh or ninth or tritone within a
// minor sixth, a second within a tritone.
bool spacing_rejects(double upper, double lower) {
    const double g = upper - lower;
    const double m = std::fmod(g, 12.0);
    // This also catches a negative gap, where the two voices have changed places. Beyond it, a gap
    // of 5 or 7 passes and a gap of 6 is rejected.
    if (g <= 4.0) return true;
    if (g <= 8.0 && (m == 11.0 || m == 1.0 || m == 6.0)) return true;
    return g <= 6.0 && (m == 11.0 || m == 10.0 || m == 1.0 || m == 2.0);
}

// The pair of two voices below melody pitch t, from the two interval lists (the first voice's
// outside), that moves least from (old0, old1): 0.4 and 0.35 per semitone, the earlier pair on a
// tie. `upper_ok` tests the first voice's pitch, `pair_ok` the pair.
template <typename UpperOk, typename PairOk>
std::optional<std::pair<double, double>> least_moving_pair_below(double t, const Intervals& list0,
                                                                 const Intervals& list1, double old0, double old1,
                                                                 UpperOk upper_ok, PairOk pair_ok) {
    // With t = 72, lists {3, 4} and {7, 8} and old pitches 68 and 64, the pair 69 and 65 costs 0.4
    // + 0.35 = 0.75, and 68 and 64 costs 0, so the latter wins if both tests accept it.
    double best = std::numeric_limits<double>::infinity();
    std::optional<std::pair<double, double>> pick;
    for (double c0 : list0) {
        const double p0 = t - c0;
        // Drops an interval of zero or less, which would put the first voice on or above the
        // melody.
        if (p0 >= t || !upper_ok(p0)) continue;
        const double cost0 = 0.4 * std::fabs(p0 - old0);
        for (double c1 : list1) {
            const double p1 = t - c1;
            if (p1 >= p0 || !pair_ok(p0, p1)) continue;
            const double cost = cost0 + 0.35 * std::fabs(p1 - old1);
            // The small margin makes a later pair win only by a real difference, so rounding noise
            // cannot overturn the rule that the earlier pair wins a tie.
            if (cost + 0.000001 < best) {
                best = cost;
                pick = std::pair(p0, p1);
            }
        }
    }
    return pick;
}

}  // namespace

// One error weighs as much as a thousand warnings: 2 errors and 5 warnings give 2005, which loses
// to 1 error and 40 warnings at 1040. Lower is better.
double validation_score(const ExportValidationReport& report) {
    return 1000.0 * static_cast<double>(report.error_count) + static_cast<double>(report.warning_count);
}

// Builds the validation input from the context and the voices as they stand now. The input points
// at the caller's voices, so the result describes only this moment and has to be renewed after an
// edit.
std::optional<ExportValidationReport> validate(const std::vector<Voice>& voices, const AdapterContext& c) {
    ExportValidationInput v;
    v.floor_voice = last_voice_index(c);
    v.floor_voice_floor = high_floor(c);
    v.floor = crossing_floor(c);
    v.voices = &voices;
    v.bounds = c.bounds;
    // Without a style id there is no report. Callers then fall back on the issues of the report
    // they already hold, and a round without a report cannot be kept.
    if (!c.style_id) return std::nullopt;
    v.style = c.style;
    v.placement = c.side_kind;
    v.melody = c.melody;
    if (c.voicing_mode) v.mode = std::string(*c.voicing_mode);
    if (c.scale) v.scale = *c.scale;
    if (c.pitch_classes_by_position) v.slot_chord_pitch_classes = *c.pitch_classes_by_position;
    if (c.roots) {
        std::vector<std::optional<double>> roots;
        // The input wants optional roots per slot, so each plain root is wrapped as a present
        // value.
        for (double r : *c.roots) roots.emplace_back(r);
        v.slot_roots = std::move(roots);
    }
    if (c.qualities) v.slot_labels = *c.qualities;
    v.step = c.step;
    return interval_family_export_validation(v);
}

// Collects the slots to repair, each once, however many matching issues it has. Warnings are
// passed over even when their code matches.
std::vector<std::size_t> error_slots_with_codes(const std::vector<ExportValidationIssue>& issues,
                                                std::initializer_list<std::string_view> codes) {
    std::vector<std::size_t> slots;
    for (const ExportValidationIssue& issue : issues) {
        if (issue.severity != "error") continue;
        if (std::find(codes.begin(), codes.end(), issue.code) == codes.end()) continue;
        add_once(slots, issue.slot);
    }
    return slots;
}

// ---- Sixths repair ---------------------------------------------------------------------------

bool reopen_repair_sixths_2v_below(const AdapterContext& c, std::vector<Voice>& voices, std::size_t count,
                                   const std::vector<ExportValidationIssue>& issues) {
    // Covers one layout only, two sixths voices below the melody. Other layouts return false
    // before a pitch is touched, so the caller may call this without checking the style first.
    if (c.style != StyleId::SimpleHarmony6ths || c.side_kind != Side::Below || count != 2 || !c.melody ||
        c.melody->empty())
        return false;
    const std::vector<std::size_t> flagged =
        error_slots_with_codes(issues, {"interval_identity_drift", "role_drift", "geometry_drift"});
    if (flagged.empty()) return false;
    const std::optional<Intervals> scale = scale_set(c);
    // Gives the reference below an empty list to bind to when the context has no records; it lives
    // as long as the function.
    const std::vector<SlotRecord> no_slots;
    const std::vector<SlotRecord>& slots = c.records ? *c.records : no_slots;
    // The ceiling is never under 108: a register ceiling of 84 leaves it at 108, while one of 112
    // raises it to 112.
    const double ceiling = std::max(108.0, voice_ceiling(c));
    const double cross = crossing_floor(c), floor = high_floor(c);
    std::vector<std::size_t> repaired;
    for (std::size_t s : flagged) {
        if (!slot_in_reach(*c.melody, voices, s)) continue;
        const double t = (*c.melody)[s].pitch;
        const double old0 = voices[0].notes[s].pitch, old1 = voices[1].notes[s].pitch;
        Intervals chord;
        // A present slot entry wins, even an empty one. Only an absent entry sends the lookup to
        // the records, at the start time of the melody note.
        if (c.pitch_classes_by_position && s < c.pitch_classes_by_position->size() && (*c.pitch_classes_by_position)[s])
            chord = *(*c.pitch_classes_by_position)[s];
        else
            chord = chord_pitch_classes_at_time(slots, c.tonic, (*c.melody)[s].start).class_list;
        const auto target = wide_sixths_contract_targets(Side::Below, 2.0, t, optional_scale(c), chord, cw_sixths_fifth_rescue());
        // Only a slot whose contract is the anchored triad is repaired here. Its support and sixth
        // also serve as the one-interval defaults below, so the lists cannot be built before this
        // test.
        const auto* triad = target ? std::get_if<WideSixthsAnchoredTriad>(&*target) : nullptr;
        if (!triad) continue;
        const Intervals list0 =
            identity_for(StyleId::SimpleHarmony6ths, Side::Below, t, c, chord, Side::Below, 0.0).value_or(Intervals{triad->support});
        const Intervals list1 =
            identity_for(StyleId::SimpleHarmony6ths, Side::Below, t, c, chord, Side::Below, 1.0).value_or(Intervals{triad->sixth});
        // The first test runs before the inner loop and prunes on the upper voice alone; the
        // floor, scale and chord tests wait until a pair is known.
        const auto pick = least_moving_pair_below(
            t, list0, list1, old0, old1, [&](double p0) { return p0 >= cross && p0 <= ceiling; },
            [&](double p0, double p1) {
                // Only the upper voice must be a chord tone.
                return p1 >= floor && p1 <= ceiling && in_set(scale, p0) && in_set(scale, p1) &&
                       (chord.empty() || contains_value(chord, pitch_class(p0)));
            });
        // With no acceptable pair both old pitches stay, since half a repair could leave the two
        // voices in a worse relation.
        if (!pick) continue;
        voices[0].notes[s].pitch = pick->first;
        voices[1].notes[s].pitch = pick->second;
        add_once(repaired, s);
    }
    // True means that a pair was written for at least one slot, even if it equals the old pair.
    // The caller validates again only on true.
    return !repaired.empty();
}

// ---- Thirds repair ---------------------------------------------------------------------------

std::vector<double> with_default_third_intervals(const std::vector<double>& list) {
    // Appends the missing thirds and the fourth after the given intervals and drops duplicates:
    // {4, 9} becomes {4, 9, 3, 5}. The given ones stay in front, so they win ties in the search.
    std::vector<double> out;
    for (double v : list) {
        if (!contains_value(out, v)) out.push_back(v);
    }
    for (double v : {3.0, 4.0, 5.0}) {
        if (!contains_value(out, v)) out.push_back(v);
    }
    return out;
}

namespace {

// Leap cost of a split-pair neighbour: linear within a minor seventh, dear to the octave, steep beyond.
double split_leap_cost(double d) {
    if (d < 10.0) return d;
    if (d < 12.0) return (d - 9.0) * 18.0 + 48.0;
    return (d - 11.0) * 84.0 + 280.0;
}

// All that the split search needs for one slot, gathered first so that the search can run several
// times with different interval lists. A neighbour pitch is absent at the ends of a voice and then
// adds no leap cost.
struct SplitSlot {
    double t = 0.0;
    double old_upper = 0.0, old_lower = 0.0;
    std::optional<double> prev_upper, prev_lower, next_upper, next_lower;
    std::optional<Intervals> scale;
    Intervals chord;
    Intervals upper_identity, lower_identity;
    // thirds_both_repair sets all four limits for each slot before it searches.
    double cross = 40.0, lower_floor = 28.0, upper_ceiling = 108.0, lower_ceiling = 108.0;
};

// Holds absolute pitches, not intervals; they mean something only when `found` is true.
struct SplitPick {
    bool found = false;
    double upper = 0.0, lower = 0.0;
};

// Tries each upper interval with each lower one and keeps the cheapest pair. `best` and `pick`
// belong to the caller and are written only on an improvement, so a search that finds nothing
// leaves `found` false and the caller can widen the lists.
void thirds_split_pair_search(const SplitSlot& s, const Intervals& uppers, const Intervals& lowers, double& best,
                              SplitPick& pick) {
    for (double cu : uppers) {
        const double pu = s.t + cu;
        if (pu <= s.t || pu < s.cross || pu > s.upper_ceiling) continue;
        for (double cd : lowers) {
            const double pd = s.t - cd;
            if (pd < s.lower_floor || pd > s.lower_ceiling || pd >= s.t || pd >= pu) continue;
            // At least one of the two voices must stand a plain third of 3 or 4 from the melody,
            // so a fourth on one side needs a third on the other.
            if (cu != 3.0 && cu != 4.0 && cd != 3.0 && cd != 4.0) continue;
            // The gap between the voices is cu + cd: intervals 3 and 3 give 6 and are rejected, 3
            // and 4 give 7 and pass.
            if (spacing_rejects(pu, pd)) continue;
            // Distance from the old pitches weighs more than the leaps to the neighbouring slots,
            // as long as those leaps stay under 10 semitones.
            double cost = 0.2 * std::fabs(pu - s.old_upper) + 0.18 * std::fabs(pd - s.old_lower);
            if (s.prev_upper) cost += 0.12 * split_leap_cost(std::fabs(pu - *s.prev_upper));
            if (s.prev_lower) cost += 0.12 * split_leap_cost(std::fabs(pd - *s.prev_lower));
            if (s.next_upper) cost += 0.1 * split_leap_cost(std::fabs(*s.next_upper - pu));
            if (s.next_lower) cost += 0.1 * split_leap_cost(std::fabs(*s.next_lower - pd));
            // Scale and chord membership are costs here, not filters, so a slot can still be
            // repaired when no candidate fits both. The lower voice pays more for leaving the
            // scale.
            if (s.scale) {
                if (!contains_value(*s.scale, pitch_class(pu))) cost += 4.0;
                if (!contains_value(*s.scale, pitch_class(pd))) cost += 6.0;
            }
            if (!s.chord.empty()) {
                if (!contains_value(s.chord, pitch_class(pu))) cost += 6.0;
                if (!contains_value(s.chord, pitch_class(pd))) cost += 6.0;
            }
            // The bonus can push the cost below zero, which is harmless because `best` starts at
            // infinity.
            if (contains_value(s.upper_identity, cu)) cost -= 10.0;
            if (contains_value(s.lower_identity, cd)) cost -= 10.0;
            // Wide intervals are a last resort: 15 above adds 10 * 6 + 80 = 140, and 8 below adds
            // 3 * 4 + 60 = 72, far more than the identity bonus gives back.
            if (cu > 5.0) cost += (cu - 5.0) * 6.0 + 80.0;
            if (cd > 5.0) cost += (cd - 5.0) * 4.0 + 60.0;
            if (cost + 0.000001 < best) {
                best = cost;
                pick = SplitPick{true, pu, pd};
            }
        }
    }
}

// An index past the end gives nothing, so the caller may ask for the slot after the last one.
std::optional<double> pitch_of(const Voice& v, std::size_t index) {
    if (index >= v.notes.size()) return std::nullopt;
    return v.notes[index].pitch;
}

// Moves both voices of a flagged slot to the nearest allowed pair. Unlike the sixths repair it
// takes the chord from the slot entry alone, with no lookup in the records, and sets no ceiling.
bool thirds_below_repair(const AdapterContext& c, std::vector<Voice>& voices, const std::vector<std::size_t>& flagged,
                         const std::optional<Intervals>& scale) {
    std::vector<std::size_t> repaired;
    const double cross = crossing_floor(c), floor = high_floor(c);
    for (std::size_t s : flagged) {
        if (!slot_in_reach(*c.melody, voices, s)) continue;
        const double t = (*c.melody)[s].pitch;
        const double old0 = voices[0].notes[s].pitch, old1 = voices[1].notes[s].pitch;
        const Intervals chord = per_slot_chord(c, s);
        const ClassicThirdsTarget target = classic_thirds_contract_targets(Side::Below, 2.0, t, optional_scale(c), chord);
        // The interval lists below describe a close triad, so slots with another contract are left
        // as they are.
        if (!std::holds_alternative<ClassicThirdsCloseTriad>(target)) continue;
        const Intervals list0 =
            identity_for(StyleId::SimpleHarmony3rds, Side::Below, t, c, chord, Side::Below, 0.0).value_or(Intervals{3.0, 4.0});
        const Intervals list1 =
            identity_for(StyleId::SimpleHarmony3rds, Side::Below, t, c, chord, Side::Below, 1.0).value_or(Intervals{7.0, 8.0, 9.0});
        // The spacing test narrows the default lists a lot: 3 with 8 and 4 with 9 leave a gap of 5
        // and pass, while 3 with 7 leaves 4 and 3 with 9 leaves 6, and both are rejected.
        const auto pick = least_moving_pair_below(
            t, list0, list1, old0, old1, [&](double p0) { return p0 >= cross && in_set(scale, p0); },
            [&](double p0, double p1) {
                // Only the lower voice must be a chord tone.
                return p1 >= floor && in_set(scale, p1) && (chord.empty() || contains_value(chord, pitch_class(p1))) &&
                       !spacing_rejects(p0, p1);
            });
        if (!pick) continue;
        voices[0].notes[s].pitch = pick->first;
        voices[1].notes[s].pitch = pick->second;
        add_once(repaired, s);
    }
    return !repaired.empty();
}

// Repairs a pair with one voice on each side of the melody. The bounds are required because they
// alone tell which voice index belongs to which side.
bool thirds_both_repair(const AdapterContext& c, std::vector<Voice>& voices, const std::vector<std::size_t>& flagged,
                        const std::optional<Intervals>& scale) {
    if (!c.bounds) return false;
    std::optional<std::size_t> upper, lower;
    // Sides are looked up per voice because voice 0 may be the lower one. When both voices fall on
    // the same side, one of the two stays unset and the repair gives up.
    for (std::size_t i = 0; i < 2; ++i) {
        const bool above = !voice_is_below(*c.bounds, static_cast<double>(i));
        if (above && !upper) upper = i;
        if (!above && !lower) lower = i;
    }
    if (!upper || !lower) return false;
    std::vector<std::size_t> repaired;
    for (std::size_t s : flagged) {
        if (!slot_in_reach(*c.melody, voices, s)) continue;
        const Voice& up = voices[*upper];
        const Voice& down = voices[*lower];
        SplitSlot slot;
        slot.t = (*c.melody)[s].pitch;
        slot.old_upper = up.notes[s].pitch;
        slot.old_lower = down.notes[s].pitch;
        slot.chord = per_slot_chord(c, s);
        const ClassicThirdsTarget target =
            classic_thirds_contract_targets(Side::Both, 2.0, slot.t, optional_scale(c), slot.chord);
        if (!std::holds_alternative<ClassicThirdsCompactSplit>(target)) continue;
        slot.upper_identity = identity_for(StyleId::SimpleHarmony3rds, Side::Both, slot.t, c, slot.chord, Side::Above, 0.0)
                                  .value_or(Intervals{3.0, 4.0});
        slot.lower_identity = identity_for(StyleId::SimpleHarmony3rds, Side::Both, slot.t, c, slot.chord, Side::Below, 0.0)
                                  .value_or(Intervals{3.0, 4.0});
        // The slot may have been flagged for something other than its intervals. If both voices
        // are on their proper side at an allowed interval, it is left alone and does not count as
        // repaired.
        if (slot.old_upper > slot.t && slot.t > slot.old_lower &&
            contains_value(slot.upper_identity, slot.old_upper - slot.t) &&
            contains_value(slot.lower_identity, slot.t - slot.old_lower))
            continue;
        // The index is unsigned, so slot 0 must not compute s - 1. The neighbours are read from
        // the live voices, so a slot repaired earlier in this loop already counts with its new
        // pitch.
        if (s >= 1) {
            slot.prev_upper = pitch_of(up, s - 1);
            slot.prev_lower = pitch_of(down, s - 1);
        }
        slot.next_upper = pitch_of(up, s + 1);
        slot.next_lower = pitch_of(down, s + 1);
        slot.scale = scale;
        slot.cross = crossing_floor(c);
        // The floor of the last voice applies only if the lower voice is that voice; otherwise the
        // crossing floor does.
        slot.lower_floor = last_voice_index(c) == static_cast<double>(*lower) ? high_floor(c) : crossing_floor(c);
        slot.upper_ceiling = std::max(108.0, upper_limit(c));
        slot.lower_ceiling = std::max(108.0, voice_ceiling(c));
        double best = std::numeric_limits<double>::infinity();
        SplitPick pick;
        // Three attempts, from strict to loose: the contract's own intervals, then those plus 3, 4
        // and 5, then fixed lists. Each later one runs only if nothing was found, so `best` is
        // still infinity when it starts.
        thirds_split_pair_search(slot, slot.upper_identity, slot.lower_identity, best, pick);
        if (!pick.found)
            thirds_split_pair_search(slot, with_default_third_intervals(slot.upper_identity),
                                     with_default_third_intervals(slot.lower_identity), best, pick);
        // The upper voice may now also stand one or two octaves higher, as with 15 = 12 + 3 or 28
        // = 24 + 4. The lower voice stays within a fourth of the melody.
        if (!pick.found)
            thirds_split_pair_search(slot, {3.0, 4.0, 5.0, 15.0, 16.0, 17.0, 27.0, 28.0, 29.0}, {3.0, 4.0, 5.0}, best,
                                     pick);
        if (!pick.found) continue;
        voices[*upper].notes[s].pitch = pick.upper;
        voices[*lower].notes[s].pitch = pick.lower;
        add_once(repaired, s);
    }
    return !repaired.empty();
}

}  // namespace

// Sends flagged slots to the repair that matches the side. Here an error for a wrong chord also
// flags a slot, which the sixths repair does not look for. Two voices above the melody have no
// repair and give false.
bool reopen_repair_thirds_2v(const AdapterContext& c, std::vector<Voice>& voices, std::size_t count,
                             const std::vector<ExportValidationIssue>& issues) {
    if (!c.melody || c.melody->empty() || c.style != StyleId::SimpleHarmony3rds) return false;
    const std::vector<std::size_t> flagged = error_slots_with_codes(
        issues, {"interval_identity_drift", "role_drift", "geometry_drift", "wrong_chord_implication"});
    if (flagged.empty()) return false;
    const std::optional<Intervals> scale = scale_set(c);
    if (c.side_kind == Side::Both && count == 2) return thirds_both_repair(c, voices, flagged, scale);
    if (c.side_kind == Side::Below && count == 2) return thirds_below_repair(c, voices, flagged, scale);
    return false;
}

// ---- Repeat breaker --------------------------------------------------------------------------

namespace {

// What the ordering of candidates depends on for one note: the chord tones at its time, possibly
// none, the pitch class of the first voice, and the pitch to be replaced.
struct BreakerNote {
    std::vector<double> triad;
    double u_class = 0.0;
    double p = 0.0;
};

// Ranks by three keys in turn: chord tones first, then pitches that do not double the first
// voice's class, then the nearest to the old pitch. A distant chord tone therefore beats a close
// passing note.
bool repeat_breaker_candidate_order(const BreakerNote& n, double a, double b) {
    const bool a_triad = contains_value(n.triad, pitch_class(a)), b_triad = contains_value(n.triad, pitch_class(b));
    if (a_triad != b_triad) return a_triad;
    const bool a_doubles = pitch_class(a) == n.u_class, b_doubles = pitch_class(b) == n.u_class;
    if (a_doubles != b_doubles) return !a_doubles;
    return std::fabs(a - n.p) < std::fabs(b - n.p);
}

// Catches a semitone clash in any octave, such as 1, 11, 13 or 23. The argument must not be
// negative, so callers pass an absolute difference.
bool semitone_class(double d) {
    const double r = std::fmod(d, 12.0);
    return r == 1.0 || r == 11.0;
}

// Decides where the second voice may go: true puts it above the melody, false between the first
// voice and the melody. True needs more than one voice above, and no bounds means false.
bool breaker_upper_mode(const AdapterBounds* b) {
    if (!b) return false;
    if (b->side == Side::Both) return b->above_voice_count && *b->above_voice_count > 1.0;
    if (b->side == Side::Above) return std::min(b->voice_count, b->above_voice_count.value_or(b->voice_count)) > 1.0;
    return false;
}

}  // namespace

// Breaks up runs of one repeated pitch in the second voice by moving every second note from the
// third on. The first voice and the melody are only read.
void sixths_above_repeat_breaker(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    if (c.style != StyleId::SimpleHarmony6ths || c.side_kind != Side::Above || count != 2 || !c.melody ||
        c.melody->empty() || !c.records || c.records->empty() || voices.size() < 2)
        return;
    // An empty scale is treated as none, because an empty set would reject all candidates.
    std::optional<Intervals> scale;
    if (c.scale && !c.scale->empty()) {
        scale.emplace();
        for (double v : *c.scale) {
            if (!contains_value(*scale, v)) scale->push_back(v);
        }
    }
    const double floor = last_voice_index(c) == 1.0 ? high_floor(c) : crossing_floor(c);
    const bool upper = breaker_upper_mode(c.bounds);
    const std::vector<Note>& melody = *c.melody;
    const Voice& first = voices[0];
    std::vector<Note>& second = voices[1].notes;

    const auto change = [&](std::size_t j) -> bool {
        const Note& target = second[j];
        // The lookups below are dereferenced at once, so the first voice needs at least one note;
        // the melody was already checked for that.
        if (first.notes.empty()) return false;
        const double m = melody_note_for(melody, j, target.start)->pitch;
        const double u = melody_note_for(first.notes, j, target.start)->pitch;
        BreakerNote n;
        n.p = target.pitch;
        n.u_class = pitch_class(u);
        // Without a triad the list stays empty, all candidates rank alike on the first key, and
        // only the steps around the old pitch are tried.
        if (const auto triad = chord_triad_pcs_at_time(*c.records, c.tonic, target.start))
            n.triad.assign(triad->begin(), triad->end());
        std::vector<double> candidates;
        const auto push = [&](double x) {
            if (!contains_value(candidates, x)) candidates.push_back(x);
        };
        // Places each chord tone in five octaves around the old pitch: from 67 the octave is 5, so
        // class 0 gives 36, 48, 60, 72 and 84.
        const double octave = std::floor(n.p / 12.0);
        for (double q : n.triad) {
            for (double k = -2.0; k <= 2.0; k += 1.0) push((octave + k) * 12.0 + pitch_class(q));
        }
        // Two non-chord pitches of equal rank and distance tie; the stable sort then keeps the
        // order of the pushes, so the lower one is tried first.
        for (double step : {2.0, 3.0, 4.0, 5.0, 7.0, 1.0, 12.0}) {
            push(n.p - step);
            push(n.p + step);
        }
        // Choosing the old pitch again would count as a change without breaking the run.
        std::erase(candidates, n.p);
        stable_sort_by(candidates, [&](double a, double b) { return repeat_breaker_candidate_order(n, a, b); });
        for (double x : candidates) {
            // The new pitch must differ from both neighbours, or it would only shift the repeat.
            // Reading j - 1 needs j >= 1, which holds because the loop below starts at the third
            // note of a run.
            if (x == second[j - 1].pitch || (j + 1 < second.size() && x == second[j + 1].pitch)) continue;
            // In the upper mode the note must clear both the melody and the first voice under the
            // upper ceiling. In the other it must stay strictly between the first voice and the
            // melody.
            if (upper ? !(floor <= x && x > u && x > m && x <= upper_limit(c))
                      : !(floor <= x && x <= voice_ceiling(c) && x < m && x > u))
                continue;
            if (!in_set(scale, x)) continue;
            // Rejects a unison with the first voice and semitone clashes with either line,
            // compound ones included.
            if (semitone_class(std::fabs(x - m)) || x == u || semitone_class(std::fabs(x - u))) continue;
            second[j].pitch = x;
            return true;
        }
        return false;
    };

    // A note that found no place in one pass may find one after its neighbours have moved, hence
    // up to three passes; a pass that moves nothing ends them early.
    for (int pass = 0; pass < 3; ++pass) {
        bool changed = false;
        std::size_t s = 0;
        while (s < second.size()) {
            // The end of the run is fixed before the first change, so moving a note does not
            // shorten the loop over it.
            std::size_t e = s;
            while (e + 1 < second.size() && second[e + 1].pitch == second[s].pitch) ++e;
            // A run over notes 0 to 4 has notes 2 and 4 moved, and a run of two is left alone.
            // change(j) stands before the || so that it still runs once `changed` is true.
            for (std::size_t j = s + 2; j <= e; j += 2) changed = change(j) || changed;
            s = e + 1;
        }
        if (!changed) break;
    }
}

// ---- Final-pass re-run -----------------------------------------------------------------------

namespace {

// Starts from an empty context, so a pass sees only the fields that its branch copies over, not
// everything the reopen context holds.
AdapterContext pass_context(const AdapterContext& r, std::string_view operation) {
    AdapterContext c;
    c.step = r.step;
    c.operation = operation;
    return c;
}

}  // namespace

// Picks the final pass by style, side and voice count and gives it just the context fields it is
// meant to have. False means that no pass ran and the voices are untouched, which the caller
// relies on to return without restoring them.
bool rerun_interval_final_pass(const AdapterContext& r, std::vector<Voice>& voices, std::size_t count) {
    if (!r.melody || r.melody->empty() || r.style == StyleId::None || r.side_kind == Side::None) return false;
    const StyleId style = r.style;
    const Side side = r.side_kind;
    const bool both = side == Side::Both, above = side == Side::Above, below = side == Side::Below;
    const double cross = crossing_floor(r);
    AdapterContext c = pass_context(r, "");
    // The roles of the table's context columns.
    const auto tonic = [&] { c.tonic = r.tonic; };
    const auto slots = [&] { c.records = r.records; };
    const auto reg = [&] { c.bounds = r.bounds; };
    const auto style_side = [&] {
        c.style_id = r.style_id;
        c.style = r.style;
        c.side = r.side;
        c.side_kind = r.side_kind;
    };
    const auto melody = [&] { c.melody = r.melody; };
    const auto scale = [&] { c.scale = r.scale; };
    // This and `high` store resolved values, so the pass gets a pivot and a lower floor even if
    // the reopen context left them to its bounds or to the defaults.
    const auto last = [&] { c.pivot = last_voice_index(r); };
    const auto high = [&] { c.lower = high_floor(r); };

    if (style == StyleId::SimpleHarmonyOctavesFifths) {
        if (both && count == 2) {
            tonic(), slots(), reg(), style_side(), melody(), scale(), last(), high();
            c.params = PowerChords2vBothParams{.voice_floor = cross};
            output_adapter_power_chords_2v_both_cleanup(voices, count, c);
        } else if (above && count == 1) {
            // Gets no bounds; the register reaches this pass as a plain floor and ceiling in its
            // params.
            style_side(), melody(), scale();
            c.params = PowerChordsSingleAboveParams{.floor = cross, .ceiling = upper_limit(r)};
            output_adapter_power_chords_single_above_cleanup(voices, count, c);
        } else if (above && count == 2) {
            tonic(), slots(), style_side(), melody(), scale();
            c.params = PowerChords2vAboveParams{.floor = cross, .ceiling = upper_limit(r)};
            output_adapter_power_chords_2v_above_cleanup(voices, count, c);
        } else if (below && (count == 1 || count == 2)) {
            tonic(), slots(), reg(), style_side(), melody(), scale(), high();
            if (count == 1) output_adapter_power_chords_below_family(voices, count, c);
            else power_below_register_pass(voices, count, c);
        } else {
            return false;
        }
        return true;
    }
    if (style == StyleId::SimpleHarmony3rds) {
        if (both && count == 2) {
            tonic(), slots(), reg(), melody(), scale(), high();
            c.params = SimpleHarmony3rds2vBothParams{.upper_floor = cross, .upper_register = upper_register_value(r)};
            final_pass_simple_harmony_3rds_2v_both(voices, count, c);
        } else if (above && count == 1) {
            // The single-voice passes are shared with the sixths branch, so they get the style and
            // side, which the two-voice thirds passes here do without.
            tonic(), slots(), reg(), style_side(), melody(), scale();
            c.params = IntervalSingleAboveParams{.crossing_floor = cross};
            output_adapter_interval_single_above_family(voices, count, c);
        } else if (above && count == 2) {
            tonic(), slots(), reg(), melody(), scale();
            c.params = SimpleHarmony3rds2vAboveParams{.floor = cross, .upper_register = upper_register_value(r)};
            final_pass_simple_harmony_3rds_2v_above(voices, count, c);
        } else if (below && count == 1) {
            tonic(), slots(), reg(), style_side(), melody(), scale(), high();
            c.params = IntervalSingleBelowParams{.crossing_floor = cross};
            output_adapter_interval_single_below_family(voices, count, c);
        } else if (below && count == 2) {
            tonic(), slots(), reg(), melody(), scale(), high();
            c.params = SimpleHarmony3rds2vBelowParams{.upper_floor = cross};
            final_pass_simple_harmony_3rds_2v_below(voices, count, c);
        } else {
            return false;
        }
        return true;
    }
    if (style == StyleId::SimpleHarmony6ths) {
        if (both && count == 2) {
            tonic(), melody(), slots(), reg(), scale(), high();
            c.params = SimpleHarmony6ths2vBothParams{.above_floor = cross};
            final_pass_simple_harmony_6ths_2v_both(voices, count, c);
        } else if (above && count == 1) {
            tonic(), slots(), reg(), style_side(), melody(), scale();
            c.params = IntervalSingleAboveParams{.crossing_floor = cross};
            output_adapter_interval_single_above_family(voices, count, c);
        } else if (above && count == 2) {
            // The breaker gets a context of its own because it reads IntervalReopenParams, while
            // the pass after it needs its own params type in `c`.
            AdapterContext breaker = pass_context(r, "sixths_above_repeat_breaker");
            breaker.tonic = r.tonic;
            breaker.records = r.records;
            breaker.bounds = r.bounds;
            breaker.style_id = r.style_id;
            breaker.style = r.style;
            breaker.side = r.side;
            breaker.side_kind = r.side_kind;
            breaker.melody = r.melody;
            breaker.scale = r.scale;
            breaker.pivot = last_voice_index(r);
            breaker.lower = high_floor(r);
            breaker.params = IntervalReopenParams{.crossing_floor = cross};
            // Runs before the final pass, so that the pass works on the changed pitches; in the
            // other order the breaker's edits would go out without that pass over them.
            sixths_above_repeat_breaker(voices, count, breaker);
            tonic(), melody(), slots(), scale();
            c.params = SimpleHarmony6ths2vAboveParams{.above_floor = cross, .soft_ceiling = upper_register_value(r)};
            final_pass_simple_harmony_6ths_2v_above(voices, count, c);
        } else if (below && (count == 1 || count == 2)) {
            tonic(), melody(), slots(), reg(), scale(), high();
            if (count == 1) {
                c.params = SimpleHarmony6ths1vBelowParams{.above_floor = cross};
                final_pass_simple_harmony_6ths_1v_below(voices, count, c);
            } else {
                c.params = SimpleHarmony6ths2vBelowParams{.upper_floor = cross};
                final_pass_simple_harmony_6ths_2v_below(voices, count, c);
            }
        } else {
            return false;
        }
        return true;
    }
    if (style == StyleId::OpenHarmony3rds && both && count == 2) {
        reg(), melody(), scale(), high();
        c.params = OpenThirds2vBothParams{.inner_floor = cross};
        c.voicing_mode = r.voicing_mode;
        // The pass writes voice 0 above: an inverted voicing whose first voice the register keeps
        // off the upper group runs with the two voices exchanged.
        const bool exchange = r.voicing_mode == "inverted" && (!r.bounds || voice_is_below(*r.bounds, 0.0)) &&
                              voices.size() >= 2;
        if (exchange) std::swap(voices[0], voices[1]);
        final_pass_open_harmony_3rds_2v_both(voices, count, c);
        // Restores the caller's voice order; without it, later steps that go by voice index would
        // read the two lines exchanged.
        if (exchange) std::swap(voices[0], voices[1]);
        return true;
    }
    return false;
}

}  // namespace interval_reopen

// ---- Validation and reopen -------------------------------------------------------------------

namespace {

using Snapshot = std::vector<std::vector<double>>;

// Restores pitches only, up to the shorter of the two sizes, so a note or voice without a saved
// counterpart keeps what it has.
void write_back(std::vector<Voice>& voices, const Snapshot& snapshot) {
    for (std::size_t i = 0; i < voices.size() && i < snapshot.size(); ++i) {
        const std::size_t n = std::min(voices[i].notes.size(), snapshot[i].size());
        for (std::size_t j = 0; j < n; ++j) voices[i].notes[j].pitch = snapshot[i][j];
    }
}

// The identity lock's context: per-slot chord lists with every absent entry made empty, all modes off.
struct LockContext {
    // The context points into `chords`, so the two are kept together and must both live until the
    // lock has returned.
    AdapterContext context;
    OptionalPitchClassLists chords;
};

void run_identity_lock(std::vector<Voice>& voices, std::size_t count, const AdapterContext& r) {
    LockContext lock;
    AdapterContext& c = lock.context;
    c.step = r.step;
    c.operation = "output_adapter_strict_interval_identity_lock";
    c.style_id = r.style_id;
    c.style = r.style;
    c.side = r.side;
    c.side_kind = r.side_kind;
    c.melody = r.melody;
    c.scale = r.scale;
    if (r.pitch_classes_by_position) {
        for (const auto& entry : *r.pitch_classes_by_position) lock.chords.emplace_back(entry.value_or(std::vector<double>{}));
        c.pitch_classes_by_position = &lock.chords;
    }
    // Unlike last_voice_index, this leaves the pivot absent when there are neither a pivot nor
    // bounds, instead of passing -1. The lower floor below follows the same rule.
    c.pivot = r.pivot ? r.pivot : (r.bounds ? std::optional(r.bounds->bass_voice_index) : std::nullopt);
    c.lower = r.lower ? r.lower : (r.bounds ? std::optional(r.bounds->bass_floor) : std::nullopt);
    c.params = StrictIntervalIdentityLockParams{.other_voice_floor = r.params_as<IntervalReopenParams>().crossing_floor};
    c.bounds = r.bounds;
    output_adapter_strict_interval_identity_lock(voices, count, c);
}

// Open thirds are missing here although they have a final pass, so they get the first round only.
bool reopens_twice(const AdapterContext& c) {
    return c.style == StyleId::SimpleHarmony3rds || c.style == StyleId::SimpleHarmony6ths ||
           c.style == StyleId::SimpleHarmonyOctavesFifths;
}

}  // namespace

// On return the voices and the returned report belong together: either the pitches of the best
// round with its report, or the original pitches with the report passed in. A report that did not
// fail comes straight back with the voices untouched.
std::optional<ExportValidationReport> output_adapter_interval_family_export_validation_reopen(
    std::vector<Voice>& voices, std::size_t count, const AdapterContext& context, const ExportValidationReport& report) {
    using namespace interval_reopen;
    if (export_validation_status(report).code != 1) return report;
    // Must be taken before the first pass, which overwrites the pitches in place.
    const Snapshot start = voices_to_pitch_lists(voices);
    if (!rerun_interval_final_pass(context, voices, count)) return report;

    const double baseline = validation_score(report);
    std::optional<ExportValidationReport> current = validate(voices, context);
    {
        // The repairs need the issues of the voices as they are after the pass. The old report's
        // issues serve only when validation gives no report.
        const std::vector<ExportValidationIssue> work = current ? current->issues : report.issues;
        const bool thirds = reopen_repair_thirds_2v(context, voices, count, work);
        const bool sixths = reopen_repair_sixths_2v_below(context, voices, count, work);
        if (thirds || sixths) current = validate(voices, context);
    }
    std::optional<Snapshot> best;
    // An equal score is not enough: the original pitches are kept unless the round really improves
    // on them.
    if (current && validation_score(*current) < baseline) best = voices_to_pitch_lists(voices);

    // The second round continues from the pitches the first one left, even if that round was no
    // improvement; `best` still holds the first result if it was one.
    if (reopens_twice(context)) {
        run_identity_lock(voices, count, context);
        rerun_interval_final_pass(context, voices, count);
        // A repair that reports no change has left the voices as they were, so their report stands.
        const std::optional<ExportValidationReport> r3 = validate(voices, context);
        const bool thirds = reopen_repair_thirds_2v(context, voices, count, r3 ? r3->issues : report.issues);
        const std::optional<ExportValidationReport> r4 = thirds ? validate(voices, context) : r3;
        const bool sixths = reopen_repair_sixths_2v_below(context, voices, count, r4 ? r4->issues : report.issues);
        std::optional<ExportValidationReport> r5 = sixths ? validate(voices, context) : r4;
        // The second round must beat both the first and the baseline. With a baseline of 3000 and
        // a first score of 2001, a second score of 2000 replaces it and one of 2001 does not.
        if (r5 && (!current || validation_score(*r5) < validation_score(*current)) && validation_score(*r5) < baseline) {
            current = std::move(r5);
            best = voices_to_pitch_lists(voices);
        }
    }

    if (best) {
        // The second round may have changed the voices after `best` was taken, so the winning
        // pitches are written back even when the first round won. `current` changes only together
        // with `best` from there on, so it describes these pitches.
        write_back(voices, *best);
        return current;
    }
    write_back(voices, start);
    return report;
}

}  // namespace cantor::engine

/*
 * Judges one slot of an interval style and appends what it finds to the caller's issue list; the
 * arrangement itself is only read. The free helpers at the top rank voices by side, detect
 * crossings and turn a sonority reading or chord into findings. SlotCheck then works in two
 * stages: it settles the contract form and the allowances for the slot, and only afterwards runs
 * the checks, which consult those results to relax or skip a rule. Its checks therefore depend on
 * the order in run(). Distances are compared exactly, while interval classes ignore octaves.
 */
#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "engine/theory/interval_partner_range.hpp"
#include "engine/adapters/shared/shared_candidate_filters.hpp"
#include "engine/adapters/interval_families/output_adapter_strict_interval_identity_lock.hpp"
#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "engine/adapters/thirds/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/adapters/interval_families/interval_family_tables.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

// Pairs each voice index with its rank among the voices assigned to the same side, and ranks start
// again at 0 for the second side. With voices 0 and 2 above and 1 below, the result is (0,0),
// (2,1), (1,0). Entries with no side are left out and later have no position.
std::vector<std::pair<std::size_t, std::size_t>> side_voice_order_map(const std::vector<VerticalEntry>& entries) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const Side side : {Side::Above, Side::Below}) {
        std::vector<std::size_t> indices;
        for (const VerticalEntry& e : entries) {
            if (e.side == side) indices.push_back(e.voice_index);
        }
        stable_sort_by(indices, [](std::size_t a, std::size_t b) { return a < b; });
        for (std::size_t i = 0; i < indices.size(); ++i) out.emplace_back(indices[i], i);
    }
    return out;
}

// Groups by where the voice really sounds, not by its assigned side. Moving up in voice index must
// lead away from the melody on either side, so voices 0 and 1 above at 67 and 64 count as crossed.
bool side_voice_crossing_found(const std::vector<VerticalEntry>& entries) {
    for (const Side relation : {Side::Above, Side::Below}) {
        std::vector<const VerticalEntry*> group;
        for (const VerticalEntry& e : entries) {
            if (e.relation == relation) group.push_back(&e);
        }
        stable_sort_by(group, [](const VerticalEntry* a, const VerticalEntry* b) { return a->voice_index < b->voice_index; });
        const bool above = relation == Side::Above;
        for (std::size_t i = 1; i < group.size(); ++i) {
            const double previous = group[i - 1]->pitch, current = group[i]->pitch;
            // The negated comparison makes equal pitches count as a crossing too, and the same
            // holds for NaN.
            if (above ? !(current > previous) : !(current < previous)) return true;
        }
    }
    return false;
}

// Tells whether a fourth above or fifth below stands in for a partner that the scale lacks. With
// melody 71 over the C major classes, a voice at 76 lies 5 above; the fifth would be 78, class 6,
// which is missing, so the result is true. Without a scale, or for another interval, it is false.
bool scale_truth_missing_pc(const std::optional<std::vector<double>>& scale, double m, const VerticalEntry& e) {
    if (!scale) return false;
    const double r = std::fmod(e.distance, 12.0);
    double partner;
    if (e.relation == Side::Above && r == 5.0) partner = m + 7.0;
    else if (e.relation == Side::Below && r == 7.0) partner = m - 5.0;
    else return false;
    return contains_value(*scale, pitch_class(m)) && !contains_value(*scale, pitch_class(partner)) &&
           contains_value(*scale, pitch_class(e.pitch));
}

// Adds at most one finding for the slot, and an error hides a warning. A melody pair six semitones
// apart gives an error, while one two semitones apart gives only a warning, unless something else
// raises it.
void push_harsh_local_sonority_issue(std::vector<ExportValidationIssue>& issues, std::size_t slot, double time,
                                     const std::string& message, const SonorityReading& sonority) {
    bool error = false, warning = false;
    for (const SonorityNote& n : sonority.harmonyNotes) error = error || n.clashesWithMelody;
    for (const SonorityPair& p : sonority.pairs) {
        if (p.melodyInvolved && p.span <= 8.0 && interval_remainder_in(p.span, {1.0, 6.0, 11.0})) error = true;
        if (p.bothHarmony && p.span <= 6.0 && interval_remainder_in(p.span, {1.0, 6.0, 11.0})) error = true;
        if (p.melodyInvolved && p.span <= 4.0 && interval_remainder_in(p.span, {1.0, 2.0, 10.0, 11.0})) warning = true;
    }
    if (!error && !warning) return;
    issues.push_back(ExportValidationIssue{message, "harsh_local_sonority", error ? "error" : "warning", slot, time});
}

// Warns only on beats 1 and 3, and only if none of the given notes belongs to the chord. A missing
// or empty chord means there is nothing to contradict.
void push_wrong_chord_implication_issue(std::vector<ExportValidationIssue>& issues, std::size_t slot, double time,
                                        const std::string& message, const std::vector<SonorityNote>& notes,
                                        const std::optional<std::vector<double>>& chord) {
    if (!chord || chord->empty()) return;
    const double beat = std::fmod(time, 4.0);
    // The comparison with 4 catches a start just before the bar line, where the remainder is close
    // to 4 instead of 0.
    const bool strong = std::fabs(beat) <= 1e-6 || std::fabs(beat - 2.0) <= 1e-6 || std::fabs(beat - 4.0) <= 1e-6;
    if (!strong) return;
    const std::vector<double> classes = pitch_classes_of(*chord);
    for (const SonorityNote& n : notes) {
        if (contains_value(classes, pitch_class(n.pitch))) return;
    }
    issues.push_back(ExportValidationIssue{message, "wrong_chord_implication", "warning", slot, time});
}

// Same code as the warning but with error severity. It tests neither beat nor chord, so the caller
// must have done both.
void push_wrong_chord_implication_error(std::vector<ExportValidationIssue>& issues, std::size_t slot, double time,
                                        const std::string& message) {
    issues.push_back(ExportValidationIssue{message, "wrong_chord_implication", "error", slot, time});
}

namespace {

using OrderMap = std::vector<std::pair<std::size_t, std::size_t>>;
using Intervals = std::vector<double>;

// Exact equality: a distance that is not a whole number of semitones matches none of the sets used
// here.
bool is_in(double value, std::initializer_list<double> set) {
    for (double v : set) {
        if (value == v) return true;
    }
    return false;
}

// Beats 1 and 3 of a four-beat bar, within 1e-6 on either side: a start a hair before the bar line
// leaves a remainder near 4, not near 0.
bool strong_beat(double time) {
    // fmod keeps the sign of the time, so 4 is added and the remainder taken again: -2 becomes 2
    // and counts as beat 3.
    const double b = std::fmod(std::fmod(time, 4.0) + 4.0, 4.0);
    return std::fabs(b) < 1e-6 || std::fabs(b - 2.0) < 1e-6 || std::fabs(b - 4.0) < 1e-6;
}

// Empty for a voice without an assigned side. An empty result compares unequal to both 0 and 1, so
// such a voice fills neither role.
std::optional<std::size_t> role_position(const OrderMap& map, std::size_t voice) {
    for (const auto& [index, position] : map) {
        if (index == voice) return position;
    }
    return std::nullopt;
}

// Every side other than above yields above, so callers first make sure that they hold above or
// below.
Side opposite_side(Side side) { return side == Side::Above ? Side::Below : Side::Above; }

// Only the two exact forms name a fixed interval pair. Any other label, or none, gives no list,
// and then no voice may be excused for sounding on the opposite side.
std::optional<Intervals> contract_identity_list(std::optional<std::string_view> label) {
    if (label == "exact-third") return Intervals{3.0, 4.0};
    if (label == "exact-sixth") return Intervals{8.0, 9.0};
    return std::nullopt;
}

// Looks only at pairs of added voices; the span limit is inclusive and applies to the real
// distance, before octaves are removed.
bool added_pair_found(const SonorityReading& sonority, double within, std::initializer_list<double> classes) {
    for (const SonorityPair& p : sonority.pairs) {
        if (p.bothHarmony && p.span <= within && interval_remainder_in(p.span, classes)) return true;
    }
    return false;
}

bool melody_pair_found(const SonorityReading& sonority, double within, std::initializer_list<double> classes) {
    for (const SonorityPair& p : sonority.pairs) {
        if (p.melodyInvolved && p.span <= within && interval_remainder_in(p.span, classes)) return true;
    }
    return false;
}

// The interval classes treated as harsh, followed by the milder set of seconds and sevenths. The
// span limit passed along with them decides which octaves of these classes count.
constexpr std::initializer_list<double> kHarsh = {1.0, 6.0, 11.0};
constexpr std::initializer_list<double> kSecondOrSeventh = {1.0, 2.0, 10.0, 11.0};

// The slot's allowances: narrow situations of the contracts that excuse some findings.
struct Allowances {
    // A fifth on one side of the melody and a sixth on the other, accepted as a chordal
    // compromise.
    bool split_sixth = false;
    bool anchored_sixth_above = false;
    // The contract asked for its fifth rescue and the voices hold exactly the distances it names.
    bool fifth_rescue_met = false;
    bool anchored_triad_position_fit = false;
    // A single voice sounds on the opposite side because nothing on its own side fits.
    bool inverted_single_identity = false;
    // The same idea for several voices on one side; overflow_selected_ names the voices it covers.
    bool side_overflow = false;
    // Lets a two-sided sixths slot end early with a warning when one side is empty.
    bool both_sides_sixth_overflow = false;
    // Some pair with both thirds exists for this slot, whether or not the actual voices can reach
    // it. The next flag adds that they can.
    bool thirds_split_pair = false;
    bool thirds_split_realizable = false;
    // Turns a missing chord tone on a strong beat from a warning into an error, and keeps a close
    // triad from being treated as compact.
    bool role_partners_in_range = false;
    bool compact_thirds = false;
};

// Checks a single slot and is used once. It keeps references and pointers into the context, so the
// context must outlive it and stay unchanged while run() works.
class SlotCheck {
public:
    SlotCheck(std::vector<ExportValidationIssue>& issues, const IntervalSlotContext& c)
        : issues_(issues), c_(c), entries_(*c.entries), map_(side_voice_order_map(*c.entries)) {
        ordered_.reserve(entries_.size());
        for (const VerticalEntry& e : entries_) ordered_.push_back(&e);
        stable_sort_by(ordered_, [](const VerticalEntry* a, const VerticalEntry* b) { return a->voice_index < b->voice_index; });
        // chord_ stays null when the slot has no chord list. An empty list is kept as such, and
        // has_chord() rejects both.
        if (c.chord && *c.chord) chord_ = &**c.chord;
    }

    void run() {
        // With a voice missing or added, ranks and role tables would refer to the wrong voices, so
        // the slot ends here with one finding.
        if (entries_.empty() || static_cast<double>(entries_.size()) != c_.voice_count) {
            add("geometry_drift", "error");
            return;
        }
        // The contract comes first because the allowances read its label and target, and all
        // checks below read the allowances.
        settle_contract();
        settle_allowances();
        check_identity();
        check_roles();
        check_thirds_role_pair();
        // An accepted deviation still leaves a warning, so the report shows that the slot was
        // excused and did not simply comply.
        if (a_.anchored_sixth_above) add("bounded_overflow_allowed", "warning");
        if (a_.inverted_single_identity) add("bounded_overflow_allowed", "warning");
        if (a_.side_overflow) add("bounded_overflow_allowed", "warning");
        if (!check_placement()) return;
        check_doubling();
        if (side_voice_crossing_found(entries_)) add("geometry_drift", "error");
        check_harshness();
        check_chord_implication();
    }

private:
    void add(const char* code, const char* severity) {
        issues_.push_back(ExportValidationIssue{*c_.message, code, severity, c_.slot, c_.time});
    }

    bool thirds() const { return c_.style == StyleId::SimpleHarmony3rds; }
    bool sixths() const { return c_.style == StyleId::SimpleHarmony6ths; }
    bool one_side() const { return c_.side == Side::Above || c_.side == Side::Below; }
    bool has_chord() const { return chord_ && !chord_->empty(); }
    bool chord_tone(double pitch) const { return chord_ && contains_value(*chord_, pitch_class(pitch)); }

    IntervalFamilyVoice family_voice(Side placement, double count, Side role,
                                     std::optional<std::size_t> position) const {
        // A missing rank is passed on as unknown instead of 0, which would wrongly give the voice
        // the role of the first one.
        return interval_family_voice(c_.style, placement, count, role,
                                     position ? std::optional<double>(static_cast<double>(*position)) : std::nullopt);
    }

    std::optional<Intervals> identity(Side placement, double count, Side role,
                                      std::optional<std::size_t> position) const {
        const std::optional<std::vector<double>> chord = chord_ ? std::optional(*chord_) : std::nullopt;
        return interval_family_identity_intervals(family_voice(placement, count, role, position), c_.melody_pitch,
                                                  c_.scale, chord);
    }

    // Uses the assigned side, so a voice that has crossed the melody is still measured against the
    // role it was given.
    std::optional<Intervals> voice_identity(const VerticalEntry& e) const {
        return identity(c_.side, c_.voice_count, e.side, role_position(map_, e.voice_index));
    }

    // Limits for a voice on a given side. Below the melody, the last voice may have a floor of its
    // own; all others use the common floor, or 0 without one. Without bounds the ceiling keeps the
    // default of the range type.
    PartnerRange partner_range(std::size_t voice, Side side) const {
        PartnerRange range;
        range.side = side;
        range.melody = c_.melody_pitch;
        if (c_.bounds) range.ceiling = ceiling_for_side(*c_.bounds, side);
        if (side == Side::Below && c_.last_voice_index && c_.high_floor &&
            *c_.last_voice_index == static_cast<double>(voice))
            range.floor = *c_.high_floor;
        else
            range.floor = c_.crossing_floor.value_or(0.0);
        return range;
    }

    bool in_range(std::size_t voice, Side side, double interval, bool widen) const {
        return interval_partner_in_range(partner_range(voice, side), interval, widen);
    }

    Intervals kept_in_range(const Intervals& list, std::size_t voice, Side side, bool widen) const {
        // The filter shortens the list it is given, so it works on a copy and the identity list
        // stays intact.
        Intervals kept = list;
        partner_intervals_in_range(kept, partner_range(voice, side), widen);
        return kept;
    }

    bool any_in_range(const Intervals& list, std::size_t voice, Side side, bool widen) const {
        return !kept_in_range(list, voice, side, widen).empty();
    }

    // Every voice has an identity interval for its role that fits, with the ceiling widened.
    bool every_role_partner_in_range() const {
        for (const VerticalEntry& e : entries_) {
            const auto ids = voice_identity(e);
            // A voice without an identity list counts as not fitting, which makes the whole answer
            // false.
            if (!ids || !any_in_range(*ids, e.voice_index, e.side, true)) return false;
        }
        return true;
    }

    void settle_contract() {
        if (thirds()) {
            // The families are lists of interval classes. If the lookup has nothing for this side
            // and count, thirds and sixths are both accepted.
            family_ = interval_family_allowed_intervals(c_.side, c_.voice_count)
                          .value_or(Intervals{3.0, 4.0, 8.0, 9.0});
            const std::optional<std::vector<double>> chord = chord_ ? std::optional(*chord_) : std::nullopt;
            label_ = classic_thirds_form_name(
                classic_thirds_contract_targets(c_.side, c_.voice_count, c_.melody_pitch, c_.scale, chord));
        } else {
            // Every style other than the thirds style is handled as sixths from here on. One voice
            // must be a sixth, and pairs may add the supporting third, fourth or, on both sides,
            // fifth.
            if (c_.voice_count == 1.0) family_ = {8.0, 9.0};
            else if (c_.side == Side::Both) family_ = {3.0, 4.0, 5.0, 7.0, 8.0, 9.0};
            else family_ = {3.0, 4.0, 5.0, 8.0, 9.0};
            const std::optional<std::vector<double>> chord = chord_ ? std::optional(*chord_) : std::nullopt;
            sixths_ = wide_sixths_contract_targets(c_.side, c_.voice_count, c_.melody_pitch, c_.scale, chord,
                                                   cw_sixths_fifth_rescue());
            if (sixths_) label_ = wide_sixths_kind_label(*sixths_);
        }
    }

    // Works from the exact situations to the range-dependent ones. The compact case is settled
    // last because it reads role_partners_in_range. The pointers to the first two voices may be
    // null, so each use comes after a test of the entry count.
    void settle_allowances() {
        const bool two = c_.voice_count == 2.0 && entries_.size() == 2;
        const VerticalEntry* v0 = ordered_.empty() ? nullptr : ordered_[0];
        const VerticalEntry* v1 = ordered_.size() > 1 ? ordered_[1] : nullptr;
        const SonorityReading& sonority = *c_.sonority;

        // Example: melody 60 with voices at 67 and 52 and chord classes 0, 4, 7. The distances are
        // 7 and 8, both pitches are chord tones, and the added voices lie 15 apart, which is
        // neither harsh nor a second or seventh, so the allowance holds.
        a_.split_sixth = sixths() && c_.side == Side::Both && two && v0->relation == Side::Above && v1->relation == Side::Below &&
                         has_chord() && chord_tone(v0->pitch) && chord_tone(v1->pitch) &&
                         (v0->distance == 7.0 || v1->distance == 7.0) &&
                         (is_in(v0->distance, {8.0, 9.0, 20.0, 21.0}) || is_in(v1->distance, {8.0, 9.0, 20.0, 21.0})) &&
                         !added_pair_found(sonority, 18.0, kHarsh) && !added_pair_found(sonority, 14.0, kSecondOrSeventh);

        // Example: over melody 60 the voices 64 and 69 lie 4 and 9 above, a third that supports a
        // sixth.
        a_.anchored_sixth_above = sixths() && c_.side == Side::Above && two && v0->relation == Side::Above &&
                                  v1->relation == Side::Above && is_in(v0->distance, {3.0, 4.0, 5.0}) &&
                                  is_in(v1->distance, {8.0, 9.0});

        a_.fifth_rescue_met = fifth_rescue_met(v0, v1);

        if (sixths() && c_.side == Side::Below && two && sixths_) {
            // Applies only if the contract itself fell back to the anchored triad. The first voice
            // must then hold a close sixth and the second one a sixth one or two octaves wider, as
            // with 64 and 52 under melody 72: distances 8 and 20.
            const auto* fallback = std::get_if<WideSixthsBoundedFallback>(&*sixths_);
            bool fit = fallback && fallback->contract == "sixth-anchored-triad";
            bool near = false, far = false;
            for (const VerticalEntry& e : entries_) {
                fit = fit && e.relation == Side::Below;
                const auto position = role_position(map_, e.voice_index);
                if (position == 0u && is_in(e.distance, {8.0, 9.0})) near = true;
                if (position == 1u && is_in(e.distance, {20.0, 21.0, 32.0, 33.0})) far = true;
            }
            a_.anchored_triad_position_fit = fit && near && far;
        }

        if (c_.voice_count == 1.0 && one_side() && entries_.size() == 1) {
            const VerticalEntry& e = entries_[0];
            const auto ids = voice_identity(e);
            // The range is tested without widening here. An own-side interval that fits within the
            // plain limits removes the excuse for sounding on the other side.
            const bool none_fit = !ids || !any_in_range(*ids, e.voice_index, c_.side, false);
            const auto opposite = contract_identity_list(single_voice_contract_label(c_, opposite_side(c_.side)));
            if (none_fit && opposite && e.relation == opposite_side(c_.side) && contains_value(*opposite, e.interval_mod_12)) {
                a_.inverted_single_identity = true;
                opposite_list_ = *opposite;
            }
        }

        if (c_.voice_count > 1.0 && one_side()) settle_side_overflow();
        if (sixths() && c_.side == Side::Both && c_.voice_count == 2.0) settle_both_sides_sixth_overflow();
        if (thirds() && c_.side == Side::Both && c_.voice_count == 2.0) settle_thirds_split();

        a_.role_partners_in_range = (thirds() || sixths()) && c_.voice_count == 2.0 && one_side() &&
                                    (label_ == "sixth-anchored-triad" || label_ == "close-triad") &&
                                    every_role_partner_in_range();
        // Either the contract settled for a bounded fallback, or it asks for a close triad that
        // the voices cannot reach within their ranges.
        if (thirds() && c_.voice_count == 2.0 && one_side() &&
            (label_ == "bounded-fallback" || (label_ == "close-triad" && !a_.role_partners_in_range)))
            a_.compact_thirds = compact_thirds_fit();
    }

    bool fifth_rescue_met(const VerticalEntry* v0, const VerticalEntry* v1) const {
        if (!sixths() || !one_side() || !sixths_) return false;
        const auto* rescue = std::get_if<WideSixthsAboveSupportRescue>(&*sixths_);
        if (!rescue || rescue->side != c_.side) return false;
        if (c_.voice_count == 1.0) {
            if (c_.side != Side::Above || entries_.size() != 1) return false;
            const VerticalEntry& e = entries_[0];
            // Without any chord list the single voice is accepted on its distance alone; with two
            // voices, a chord is required.
            return e.relation == Side::Above && e.distance == rescue->fifth && (!chord_ || chord_tone(e.pitch));
        }
        if (c_.voice_count != 2.0 || entries_.size() != 2 || !rescue->support) return false;
        for (const VerticalEntry& e : entries_) {
            if (e.relation != c_.side || !chord_tone(e.pitch)) return false;
        }
        // Roles follow voice index: the lower index holds the support and the higher one the
        // fifth. The pair must also be free of harsh intervals up to 8 semitones and of seconds up
        // to 6.
        return v0->distance == *rescue->support && v1->distance == rescue->fifth && has_chord() &&
               !added_pair_found(*c_.sonority, 8.0, kHarsh) && !added_pair_found(*c_.sonority, 6.0, kSecondOrSeventh);
    }

    // Finds voices assigned to the asked side that sound across the melody because their own side
    // has no room. Such a voice qualifies only if its interval class matches what the contract
    // would give a single voice on the opposite side.
    void settle_side_overflow() {
        const auto opposite = contract_identity_list(single_voice_contract_label(c_, opposite_side(c_.side)));
        if (!opposite) return;
        for (const VerticalEntry& e : entries_) {
            if (e.side != c_.side || e.relation != opposite_side(c_.side)) continue;
            const auto position = role_position(map_, e.voice_index);
            std::optional<Intervals> list = identity(c_.side, c_.voice_count, e.side, position);
            // Some roles have no identity list, so the room on the voice's own side is then judged
            // by the target distances, or failing those by the interval classes.
            if (!list) {
                const IntervalFamilyVoice voice = family_voice(c_.side, c_.voice_count, e.side, position);
                if (const auto target = interval_family_target_set(voice)) list = **target;
                else if (const auto vertical = interval_family_vertical_set(voice)) list = **vertical;
            }
            if (list && any_in_range(*list, e.voice_index, e.side, false)) continue;
            if (contains_value(*opposite, e.interval_mod_12)) overflow_selected_.push_back(e.voice_index);
        }
        // The excuse covers the whole slot or nothing: one more voice off its side, even one at
        // the melody pitch, cancels it and clears the selection.
        bool covered = !overflow_selected_.empty();
        for (const VerticalEntry& e : entries_) {
            if (e.relation != c_.side && !overflow_selected(e)) covered = false;
        }
        a_.side_overflow = covered;
        if (!covered) overflow_selected_.clear();
    }

    bool overflow_selected(const VerticalEntry& e) const {
        for (std::size_t v : overflow_selected_) {
            if (v == e.voice_index) return true;
        }
        return false;
    }

    // Both voices must form sixths by class, and every voice on the wrong side must have had no
    // room on its own. Room is judged as for a lone voice on that side, hence the count of 1 in
    // the lookup.
    void settle_both_sides_sixth_overflow() {
        std::vector<std::size_t> selected;
        bool all_sixths = true;
        for (const VerticalEntry& e : entries_) {
            all_sixths = all_sixths && is_in(e.interval_mod_12, {8.0, 9.0});
            if ((e.side != Side::Above && e.side != Side::Below) || e.relation != opposite_side(e.side)) continue;
            if (!is_in(e.interval_mod_12, {8.0, 9.0})) continue;
            const auto target = interval_family_target_set(family_voice(e.side, 1.0, e.side, std::nullopt));
            if (target && any_in_range(**target, e.voice_index, e.side, false)) continue;
            selected.push_back(e.voice_index);
        }
        bool covered = !selected.empty() && all_sixths;
        for (const VerticalEntry& e : entries_) {
            if (e.relation != e.side && std::find(selected.begin(), selected.end(), e.voice_index) == selected.end())
                covered = false;
        }
        a_.both_sides_sixth_overflow = covered;
    }

    void settle_thirds_split() {
        const auto above = identity(c_.side, 2.0, Side::Above, std::nullopt);
        const auto below = identity(c_.side, c_.voice_count, Side::Below, std::nullopt);
        // A neighbour outside the voices or notes gives no pitch, so the first and last slots scan
        // with fewer references.
        const auto pitch_at = [&](std::size_t voice, std::size_t index) -> std::optional<double> {
            if (!c_.voices || voice >= c_.voices->size() || index >= (*c_.voices)[voice].notes.size()) return std::nullopt;
            return (*c_.voices)[voice].notes[index].pitch;
        };
        GridReferences refs;
        // The slot number is unsigned, so subtracting 1 at slot 0 would wrap around.
        if (c_.slot > 0) {
            refs[0] = pitch_at(0, c_.slot - 1);
            refs[1] = pitch_at(1, c_.slot - 1);
        }
        refs[2] = pitch_at(0, c_.slot + 1);
        refs[3] = pitch_at(1, c_.slot + 1);
        const Intervals thirds_pair{3.0, 4.0};
        // Plain thirds stand in for a missing identity so that the scan can run, but the pair is
        // accepted below only when both identities exist.
        const std::vector<GridPair> pairs = interval_grid_candidate_scan(
            true, c_.melody_pitch, c_.scale, above.value_or(thirds_pair), below.value_or(thirds_pair), refs, 11.0);
        if (above && below) {
            for (const GridPair& p : pairs) {
                if (contains_value(*above, p.first - c_.melody_pitch) && contains_value(*below, c_.melody_pitch - p.second)) {
                    a_.thirds_split_pair = true;
                    break;
                }
            }
        }
        a_.thirds_split_realizable = a_.thirds_split_pair && every_role_partner_in_range();
    }

    // Accepts a tight two-voice shape when the full triad is out of reach. If the first role has
    // an identity interval in range, some voice on the asked side must hold it; otherwise this
    // demand is dropped.
    bool compact_thirds_fit() const {
        // Falls back to the lowest voice index in case no voice on the asked side has rank 0.
        std::size_t first = ordered_.empty() ? 0 : ordered_[0]->voice_index;
        for (const auto& [voice, position] : map_) {
            bool on_side = false;
            for (const VerticalEntry& e : entries_) on_side = on_side || (e.voice_index == voice && e.side == c_.side);
            if (on_side && position == 0) {
                first = voice;
                break;
            }
        }
        const auto ids = identity(c_.side, 2.0, c_.side, std::size_t{0});
        if (ids) {
            const Intervals kept = kept_in_range(*ids, first, c_.side, true);
            if (!kept.empty()) {
                bool hit = false;
                for (const VerticalEntry& e : entries_) hit = hit || (e.relation == c_.side && contains_value(kept, e.distance));
                if (!hit) return false;
            }
        }
        for (const VerticalEntry& e : entries_) {
            if (e.relation == Side::None || !is_in(e.interval_mod_12, {3.0, 4.0, 5.0, 7.0, 8.0, 9.0})) return false;
            // Voices on the asked side must stay within a major sixth; one on the opposite side is
            // limited only by its interval class.
            if (e.relation == c_.side && e.distance > 9.0) return false;
        }
        return true;
    }

    // The first matching allowance decides which classes are accepted, so the order of this chain
    // sets their priority.
    void check_identity() {
        Intervals set = family_;
        if (a_.compact_thirds) set = {3.0, 4.0, 5.0, 7.0, 8.0, 9.0};
        else if (a_.anchored_triad_position_fit) set = {8.0, 9.0};
        else if (a_.fifth_rescue_met) set = c_.voice_count != 1.0 ? Intervals{3.0, 4.0, 5.0, 7.0} : Intervals{7.0};
        else if (a_.inverted_single_identity) set = opposite_list_;
        else if (a_.split_sixth) set = {7.0, 8.0, 9.0};
        else if (a_.anchored_sixth_above) set = {3.0, 4.0, 5.0, 8.0, 9.0};
        // These three were granted on distances or classes already tested, so there is nothing
        // left to compare.
        if (a_.anchored_sixth_above || a_.fifth_rescue_met || a_.inverted_single_identity) return;
        for (const VerticalEntry& e : entries_) {
            if (!contains_value(set, e.interval_mod_12)) {
                add("interval_identity_drift", "error");
                return;
            }
        }
    }

    // The vertical test (on interval classes) or the target test (on distances).
    bool shape_test(bool vertical) const {
        for (const VerticalEntry& e : entries_) {
            const double value = vertical ? e.interval_mod_12 : e.distance;
            const auto position = role_position(map_, e.voice_index);
            bool ok = true;
            // Special cases come before the tables, because the table for the ordinary role would
            // reject the very intervals they allow. The first match decides for the voice.
            if (a_.inverted_single_identity) {
                ok = e.relation == opposite_side(c_.side) && contains_value(opposite_list_, e.interval_mod_12);
            } else if (a_.side_overflow && overflow_selected(e)) {
                ok = true;
            } else if (a_.fifth_rescue_met) {
                ok = c_.voice_count != 1.0 && position == 0u ? is_in(value, {3.0, 4.0, 5.0}) : value == 7.0;
            } else if (a_.split_sixth) {
                // 20 and 21 can match only in the distance test, since classes stay below 12.
                ok = is_in(value, {7.0, 8.0, 9.0, 20.0, 21.0});
            } else if (a_.anchored_triad_position_fit) {
                ok = true;
            } else if (weak_beat_second_voice(c_, map_, e)) {
                ok = is_in(value, {7.0, 8.0, 9.0});
            } else {
                const IntervalFamilyVoice voice = family_voice(c_.side, c_.voice_count, e.side, position);
                const auto set = vertical ? interval_family_vertical_set(voice) : interval_family_target_set(voice);
                // No table means no restriction, so the voice passes.
                ok = !set || contains_value(**set, value);
            }
            if (!ok) return false;
        }
        return true;
    }

    bool range_test() const {
        // Covers the thirds style on one side, or on both when a proper pair exists, and two
        // sixths voices on one side. Other slots pass without a test.
        const bool applies = (thirds() && (c_.side != Side::Both || a_.thirds_split_pair)) ||
                             (sixths() && c_.voice_count == 2.0 && one_side());
        if (!applies) return true;
        for (const VerticalEntry& e : entries_) {
            if (a_.side_overflow && overflow_selected(e)) continue;
            if (a_.anchored_triad_position_fit) continue;
            if (weak_beat_second_voice(c_, map_, e)) {
                if (!is_in(e.distance, {7.0, 8.0, 9.0})) return false;
                continue;
            }
            const auto ids = voice_identity(e);
            if (!ids) continue;
            const Intervals kept = kept_in_range(*ids, e.voice_index, e.side, true);
            // A voice must hold an identity interval exactly only if at least one fits its range;
            // if none does, the contract cannot be met and the voice is not blamed.
            if (!kept.empty() && !contains_value(kept, e.distance)) return false;
        }
        return true;
    }

    // A single sixth above may lie 20 or more semitones away only if no closer identity interval
    // fits. With 8 and 9 as the list, melody 60 and a voice at 80 fail as soon as 68 or 69 is
    // within range.
    bool far_sixth_test() const {
        if (!(sixths() && c_.voice_count == 1.0 && c_.side == Side::Above)) return true;
        for (const VerticalEntry& e : entries_) {
            if (e.relation != Side::Above || e.distance < 20.0) continue;
            const Intervals ids = identity(Side::Above, c_.voice_count, e.side, role_position(map_, e.voice_index))
                                      .value_or(Intervals{8.0, 9.0});
            for (double i : ids) {
                if (i < 20.0 && in_range(e.voice_index, e.side, i, false)) return false;
            }
        }
        return true;
    }

    void check_roles() {
        const bool failed = !shape_test(true) || !shape_test(false) || !range_test() || !far_sixth_test();
        // An excuse removes the finding whatever test failed. The split-thirds flags and the
        // two-sided sixth overflow are not among these excuses.
        const bool excused = a_.anchored_triad_position_fit || a_.compact_thirds || a_.split_sixth ||
                             a_.anchored_sixth_above || a_.fifth_rescue_met || a_.inverted_single_identity ||
                             a_.side_overflow;
        if (failed && !excused) add("role_drift", "error");
    }

    // Runs only when a pair with both thirds exists and both voices can reach their own. Each side
    // is then held to its exact distance, with one finding at most.
    void check_thirds_role_pair() {
        if (!a_.thirds_split_realizable) return;
        const VerticalEntry* above = nullptr;
        const VerticalEntry* below = nullptr;
        for (const VerticalEntry& e : entries_) {
            if (!above && e.side == Side::Above) above = &e;
            if (!below && e.side == Side::Below) below = &e;
        }
        if (!above || !below) {
            add("geometry_drift", "error");
            return;
        }
        // An empty list after filtering places no demand on that side.
        const Intervals up = kept_in_range(identity(Side::Both, c_.voice_count, Side::Above, std::nullopt).value_or(Intervals{}),
                                           above->voice_index, Side::Above, true);
        const Intervals down = kept_in_range(identity(Side::Both, c_.voice_count, Side::Below, std::nullopt).value_or(Intervals{}),
                                             below->voice_index, Side::Below, true);
        if (!up.empty() && !contains_value(up, above->distance)) add("geometry_drift", "error");
        else if (!down.empty() && !contains_value(down, below->distance)) add("geometry_drift", "error");
    }

    // False when the slot ends here (both sides asked, one side empty, excused as a crossed sixth).
    bool check_placement() {
        if (one_side()) {
            // These allowances accept voices across the melody, which the test below would report
            // again.
            if (a_.side_overflow || a_.inverted_single_identity || a_.compact_thirds) return true;
            for (const VerticalEntry& e : entries_) {
                if (e.relation != c_.side) {
                    add("placement_violation", "error");
                    break;
                }
            }
            return true;
        }
        if (c_.side != Side::Both) return true;
        bool up = false, down = false;
        // Counts where the voices sound, not their assigned sides; a voice at the melody pitch
        // fills neither side.
        for (const VerticalEntry& e : entries_) {
            up = up || e.relation == Side::Above;
            down = down || e.relation == Side::Below;
        }
        if (up && down) return true;
        if (a_.both_sides_sixth_overflow) {
            add("bounded_overflow_allowed", "warning");
            // Ending here also skips the doubling, crossing, harshness and chord checks. The error
            // case below goes on to them.
            return false;
        }
        add("geometry_drift", "error");
        return true;
    }

    void check_doubling() {
        std::vector<double> pitches;
        for (const VerticalEntry& e : entries_) {
            if (c_.side == Side::Both || e.relation == c_.side) {
                // NaN has no place in the sort order and would break the comparison's contract, so
                // it is treated as a broken invariant before sorting.
                if (std::isnan(e.pitch)) invariant_failed("an added pitch at an interval slot is not a number");
                pitches.push_back(e.pitch);
            }
        }
        stable_sort_by(pitches, [](double a, double b) { return a < b; });
        for (std::size_t i = 1; i < pitches.size(); ++i) {
            // Equal pitches lie side by side after sorting. Only a true unison counts: 52 and 64
            // share a class but pass.
            if (pitches[i] == pitches[i - 1]) {
                add("geometry_drift", "error");
                return;
            }
        }
    }

    void check_harshness() {
        const SonorityReading& s = *c_.sonority;
        const bool thirds_below = thirds() && c_.side == Side::Below && c_.voice_count == 2.0;
        const bool sixths_both = sixths() && c_.side == Side::Both && c_.voice_count == 2.0;
        // The general rule serves all other shapes. These two read only the pair spans and not the
        // clash flags of single notes, and the two-sided sixths look for harsh pairs up to 18
        // semitones, so added voices 18 apart are an error there.
        if (!thirds_below && !sixths_both) {
            push_harsh_local_sonority_issue(issues_, c_.slot, c_.time, *c_.message, s);
            return;
        }
        if (melody_pair_found(s, 8.0, kHarsh) || added_pair_found(s, thirds_below ? 6.0 : 18.0, kHarsh))
            add("harsh_local_sonority", "error");
        else if (melody_pair_found(s, 4.0, kSecondOrSeventh))
            add("harsh_local_sonority", "warning");
    }

    // A strong beat without a chord tone in the added voices is an error only if the contract form
    // was reachable. In all other cases the shared helper decides, using the notes of the sonority
    // reading, and can at most warn.
    void check_chord_implication() {
        bool implied = false;
        for (const VerticalEntry& e : entries_) implied = implied || chord_tone(e.pitch);
        if ((thirds() || sixths()) && c_.voice_count == 2.0 && strong_beat(c_.time) && has_chord() &&
            (label_ == "sixth-anchored-triad" || label_ == "close-triad") && a_.role_partners_in_range && !implied) {
            push_wrong_chord_implication_error(issues_, c_.slot, c_.time, *c_.message);
            return;
        }
        push_wrong_chord_implication_issue(issues_, c_.slot, c_.time, *c_.message, c_.sonority->notes,
                                           chord_ ? std::optional(*chord_) : std::nullopt);
    }

    std::vector<ExportValidationIssue>& issues_;
    const IntervalSlotContext& c_;
    const std::vector<VerticalEntry>& entries_;
    const OrderMap map_;
    std::vector<const VerticalEntry*> ordered_;
    const std::vector<double>* chord_ = nullptr;
    Intervals family_;
    std::optional<std::string_view> label_;
    // Stays empty for the thirds style, so tests that need a sixths target fail early there.
    std::optional<WideSixthsTarget> sixths_;
    Intervals opposite_list_;
    std::vector<std::size_t> overflow_selected_;
    Allowances a_;
};

}  // namespace

// On weak beats the second thirds voice on the asked side may hold a fifth or sixth instead of its
// role. The shape and range tests both ask this, so they must agree on it.
bool weak_beat_second_voice(const IntervalSlotContext& c, const OrderMap& order_map, const VerticalEntry& entry) {
    return c.style == StyleId::SimpleHarmony3rds && c.voice_count == 2.0 && (c.side == Side::Above || c.side == Side::Below) &&
           !strong_beat(c.time) && entry.side == c.side && role_position(order_map, entry.voice_index) == 1u;
}

// Asks which form the contract would give one voice alone on the given side. The allowances use it
// to judge a voice that has crossed the melody.
std::optional<std::string_view> single_voice_contract_label(const IntervalSlotContext& c, Side side) {
    const std::optional<std::vector<double>> chord = c.chord && *c.chord ? *c.chord : std::nullopt;
    if (c.style == StyleId::SimpleHarmony6ths) {
        // The rescue is always on for this question, independent of the switch that the slot's own
        // contract follows.
        const auto target = wide_sixths_contract_targets(side, 1.0, c.melody_pitch, c.scale, chord, true);
        if (!target) return std::nullopt;
        return wide_sixths_kind_label(*target);
    }
    return interval_family_truth_check(c.style, side, 1.0, c.melody_pitch, c.scale, chord);
}

// Entries and message must be set in the context, and the sonority reading too once the voice
// count matches, because they are read without a test.
void output_adapter_interval_family_export_validation(std::vector<ExportValidationIssue>& issues,
                                                      const IntervalSlotContext& context) {
    SlotCheck(issues, context).run();
}

}  // namespace cantor::engine

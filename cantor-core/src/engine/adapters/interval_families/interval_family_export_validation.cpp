/*
 * Judges the voices of an interval style against the melody, one slot per melody note, and gathers
 * the findings into a report. For each slot the entry point forms a text key from the settings and
 * the notes the tests read; a known key returns the stored findings, a new one builds a Slot and
 * runs the one test method that fits the style. The memo is kept per thread and outlives the call,
 * so whatever a test reads has to be part of the key. Findings are appended in slot order, and the
 * report's counts, codes and status are derived from them at the end.
 */
#include "engine/adapters/interval_families/interval_family_export_validation.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/theory/converters.hpp"
#include "engine/adapters/interval_families/interval_family_tables.hpp"
#include "engine/theory/interval_partner_range.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation.hpp"
#include "engine/adapters/shared/shared_candidate_filters.hpp"
#include "engine/adapters/shared/state_image.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"

namespace cantor::engine {

namespace {

// Keeps codes in the order they first appear. The search is linear.
void add_once(std::vector<std::string>& codes, const std::string& code) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

}  // namespace

// Counts take in each issue while the code lists hold each code once: two "role_drift" errors and
// one warning give error_count 2, one error code, warning_count 1 and status 4. A severity other
// than "error" counts as a warning, and an empty list passes with status 0.
ExportValidationReport finish_export_validation_report(std::string style_id, std::vector<ExportValidationIssue> issues) {
    ExportValidationReport report;
    report.style_id = std::move(style_id);
    for (const ExportValidationIssue& issue : issues) {
        if (issue.severity == "error") {
            add_once(report.error_codes, issue.code);
            ++report.error_count;
        } else {
            add_once(report.warning_codes, issue.code);
        }
    }
    // Must come before the move below, which takes the list that size() is read from.
    report.warning_count = issues.size() - report.error_count;
    report.issues = std::move(issues);
    report.passed = report.error_count == 0;
    report.failed = !report.passed;
    report.status = report.failed ? 4 : 0;
    return report;
}

namespace {

// What the tests know of one melody note. The entries hold just the voices that have a note at
// this index, so there may be fewer entries than voices; voice_index keeps a voice's own number.
struct Slot {
    std::size_t index = 0;
    double time = 0.0;
    double melody = 0.0;
    std::vector<VerticalEntry> entries;
    std::string message;
    SonorityReading sonority;
    std::optional<std::vector<double>> chord;
};

// Compares exactly and does not reduce the value, so callers pass a remainder: 4 is found in {3,
// 4, 8, 9}, 16 is not.
bool mod_in(double value, std::initializer_list<double> set) {
    for (double v : set) {
        if (value == v) return true;
    }
    return false;
}

// Runs the tests for one input, which it holds by reference and which must therefore outlive it.
// The test methods append to issues_, and take() has to be called after each slot so that the
// findings of two slots don't mix.
class Validation {
public:
    explicit Validation(const ExportValidationInput& in) : in_(in) {
        // An empty scale leaves scale_classes_ unset, which hands the tests "no scale" instead of
        // a scale without notes.
        if (!in.scale.empty()) scale_classes_ = distinct_pitch_classes(in.scale);
    }

    void add(const Slot& slot, const char* code, const char* severity) {
        issues_.push_back(ExportValidationIssue{slot.message, code, severity, slot.index, slot.time});
    }

    // Gives the side a voice belongs to, which may differ from the side it sounds on. Without
    // bounds each voice belongs below.
    Side side_of(std::size_t voice) const {
        return in_.bounds ? side_of_voice(*in_.bounds, static_cast<double>(voice)) : Side::Below;
    }

    // The range test of a voice on a side for an interval from the melody.
    PartnerRange partner_range(std::size_t voice, Side side, double melody) const {
        PartnerRange range;
        range.side = side;
        range.melody = melody;
        range.ceiling = in_.bounds ? ceiling_for_side(*in_.bounds, side) : 108.0;
        // The common floor is 0 when none is set. The floor voice swaps it for its own floor, but
        // not when it is tested on the above side.
        double floor = in_.floor.value_or(0.0);
        if (side != Side::Above && in_.floor_voice && *in_.floor_voice == static_cast<double>(voice) && in_.floor_voice_floor)
            floor = *in_.floor_voice_floor;
        range.floor = floor;
        return range;
    }

    // The position is the voice's place in the order of its own side, not its index; a caller
    // without one passes nullopt. The input's mode replaces the voicing mode just when it is set.
    IntervalFamilyVoice family_voice(Side placement, double count, Side side,
                                     std::optional<std::size_t> position) const {
        IntervalFamilyVoice v = interval_family_voice(
            in_.style, placement, count, side,
            position ? std::optional<double>(static_cast<double>(*position)) : std::nullopt);
        if (in_.mode) v.voicing_mode = *in_.mode;
        return v;
    }

    static std::optional<std::size_t> position_of(const std::vector<std::pair<std::size_t, std::size_t>>& map,
                                                  std::size_t voice) {
        for (const auto& [index, position] : map) {
            if (index == voice) return position;
        }
        return std::nullopt;
    }

    Slot build_slot(std::size_t k) const {
        const Note& note = (*in_.melody)[k];
        Slot slot;
        slot.index = k;
        slot.time = note.start;
        slot.melody = note.pitch;
        const auto& voices = *in_.voices;
        for (std::size_t v = 0; v < voices.size(); ++v) {
            // A voice that ends before this slot is left out here; open_harmony and octaves_fifths
            // then report the shortfall as "geometry_drift".
            if (voices[v].notes.size() <= k) continue;
            VerticalEntry e;
            e.side = side_of(v);
            e.voice_index = v;
            e.pitch = voices[v].notes[k].pitch;
            // The relation comes from the pitches alone, and a unison is neither above nor below.
            // With melody 72 and a voice at 56 it is Below, the distance is 16 and the interval
            // class 4.
            e.relation = e.pitch > note.pitch ? Side::Above : e.pitch < note.pitch ? Side::Below : Side::None;
            e.distance = std::fabs(e.pitch - note.pitch);
            e.interval_mod_12 = std::fmod(e.distance, 12.0);
            slot.entries.push_back(e);
        }
        // Whole starts print without a fraction ("4"), others in their shortest form ("4.5").
        const std::string start = shortest_number_text(note.start);
        // Each note as "v1=E5(above/below,ic=4)": the voice, its pitch, the side it sounds on, the
        // side it belongs to and its interval class from the melody.
        std::vector<VoiceNoteRole> roles;
        for (const VerticalEntry& e : slot.entries) {
            const std::string_view sounds = side_text(e.relation);
            roles.push_back(VoiceNoteRole{std::string(side_text(e.side)), sounds.empty() ? "at" : std::string(sounds),
                                          e.voice_index, e.pitch, e.interval_mod_12, e.distance});
        }
        std::string harmony;
        for (const std::string& text : describe_voice_notes(roles)) harmony += (harmony.empty() ? "" : " ") + text;
        slot.message = "preset=" + std::string(style_traits(in_.style).text) +
                       " placement=" + std::string(side_text(in_.placement)) + " note=" +
                       std::to_string(k) + " start=" + start + " melody=" + pitch_name_with_octave(note.pitch) +
                       " harmony=" + (harmony.empty() ? "none" : harmony);
        // The per-slot lists may be absent or shorter than the melody, so each is tested against k
        // before it is read.
        if (in_.slot_chord_pitch_classes && k < in_.slot_chord_pitch_classes->size())
            slot.chord = (*in_.slot_chord_pitch_classes)[k];
        SonorityReadingInput reading;
        if (in_.slot_roots && k < in_.slot_roots->size() && (*in_.slot_roots)[k])
            reading.plannedRoot = pitch_class(*(*in_.slot_roots)[k]);
        for (const VerticalEntry& e : slot.entries) reading.harmonyPitches.push_back(e.pitch);
        reading.scalePitchClasses = in_.scale;
        reading.plannedPitchClasses = slot.chord;
        if (in_.slot_labels && k < in_.slot_labels->size()) reading.plannedQuality = (*in_.slot_labels)[k];
        reading.melodyPitch = note.pitch;
        slot.sonority = read_vertical_sonority(reading);
        return slot;
    }

    // Tests a pair in which one voice doubles the melody's pitch class and the other takes a third
    // or sixth. Each rule adds its own issue, so one slot can carry "role_drift" more than once.
    void open_harmony(const Slot& slot) {
        const auto& entries = slot.entries;
        if (entries.size() != 2) {
            add(slot, "geometry_drift", "error");
            return;
        }
        const double a = entries[0].interval_mod_12, b = entries[1].interval_mod_12;
        auto third = [](double x) { return mod_in(x, {3.0, 4.0, 8.0, 9.0}); };
        // Each comparison is an exclusive or: just one voice may have class 0 and just one a third
        // or sixth. Melody 72 with 84 and 68 gives classes 0 and 4 and passes; 84 and 60 give 0
        // and 0 and fail.
        const bool roles = ((a == 0.0) != (b == 0.0)) && (third(a) != third(b));
        if (!roles) add(slot, "role_drift", "error");
        if (in_.mode) {
            const VerticalEntry* above = nullptr;
            const VerticalEntry* below = nullptr;
            for (const auto& e : entries) {
                if (!above && e.side == Side::Above) above = &e;
                if (!below && e.side == Side::Below) below = &e;
            }
            // The inverted mode wants the doubling above and the third or sixth below. A mode with
            // another text is held to the reverse. Voices are picked by the side they belong to,
            // not the one they sound on.
            const bool inverted = *in_.mode == "inverted";
            const bool ok = above && below &&
                            (inverted ? (above->interval_mod_12 == 0.0 && third(below->interval_mod_12))
                                      : (third(above->interval_mod_12) && below->interval_mod_12 == 0.0));
            if (!ok) add(slot, "role_drift", "error");
        }
        for (const auto& e : entries) {
            const auto table = interval_family_target_set(family_voice(Side::Both, 2.0, e.side, std::nullopt));
            // The table holds full distances, so the right interval class in the wrong octave
            // still fails. The break limits this test to one issue per slot.
            if (table && !contains_value(**table, e.distance)) {
                add(slot, "role_drift", "error");
                break;
            }
        }
        const auto positions = side_voice_order_map(entries);
        for (const auto& e : entries) {
            const auto identity = interval_family_identity_intervals(
                family_voice(Side::Both, 2.0, e.side, position_of(positions, e.voice_index)), slot.melody,
                scale_classes_, slot.chord);
            if (!identity) continue;
            std::vector<double> kept = *identity;
            partner_intervals_in_range(kept, partner_range(e.voice_index, e.side, slot.melody), false);
            // Identity intervals that fall outside the voice's range are removed first. If none is
            // left, the voice had no reachable choice and is not faulted.
            if (!kept.empty() && !contains_value(kept, e.distance)) {
                add(slot, "role_drift", "error");
                break;
            }
        }
        int above_count = 0, below_count = 0;
        for (const auto& e : entries) {
            if (e.relation == Side::Above) ++above_count;
            if (e.relation == Side::Below) ++below_count;
        }
        // With the right roles, two voices on one side are just a warning: melody 60 with 48 and
        // 56 has classes 0 and 4 but both below. With wrong roles the same layout is an error. A
        // voice in unison with the melody counts for neither side.
        if (!(above_count == 1 && below_count == 1)) {
            if (roles) add(slot, "bounded_overflow_allowed", "warning");
            else add(slot, "geometry_drift", "error");
        }
        push_harsh_local_sonority_issue(issues_, slot.index, slot.time, slot.message, slot.sonority);
        push_wrong_chord_implication_issue(issues_, slot.index, slot.time, slot.message, slot.sonority.notes, slot.chord);
    }

    // Tests voices that sound octaves and fifths. A lone voice may cross to the other side when
    // its own side offers no target in range; that overflow is settled first because the later
    // tests depend on it.
    void octaves_fifths(const Slot& slot) {
        const auto& entries = slot.entries;
        const std::size_t voice_count = in_.voices->size();
        // The tests below compare against the full number of voices, so a slot where one of them
        // has no note ends here.
        if (entries.empty() || entries.size() != voice_count) {
            add(slot, "geometry_drift", "error");
            return;
        }
        const Side placement = in_.placement;
        std::vector<double> allowed;
        // The melody's fifth is 7 semitones up but 5 down: over melody 72 it is 79, under it 67,
        // the same pitch class. Placement on both sides therefore accepts either number.
        if (placement == Side::Above) allowed = {0.0, 7.0};
        else if (placement == Side::Below) allowed = {0.0, 5.0};
        else allowed = {0.0, 5.0, 7.0};
        const std::optional<std::vector<double>>& scale = scale_classes_;
        const double count = static_cast<double>(voice_count);

        bool overflow = false, overflow_hit = false;
        std::vector<double> opposite_targets;
        Side opposite = Side::None;
        if (voice_count == 1 && (placement == Side::Above || placement == Side::Below)) {
            const VerticalEntry& e = entries[0];
            std::vector<double> same_kept;
            const auto same =
                interval_family_target_set(family_voice(placement, 1.0, placement, std::nullopt));
            if (same) {
                same_kept.assign((*same)->begin(), (*same)->end());
                partner_intervals_in_range(same_kept, partner_range(e.voice_index, placement, slot.melody), false);
            }
            opposite = placement == Side::Above ? Side::Below : Side::Above;
            const auto opp =
                interval_family_target_set(family_voice(opposite, 1.0, opposite, std::nullopt));
            // Overflow needs three things: no reachable target on the voice's own side, a target
            // set for the opposite side, and a voice that really sounds there.
            if ((!same || same_kept.empty()) && opp && e.relation == opposite) {
                overflow = true;
                opposite_targets = **opp;
                overflow_hit = contains_value(opposite_targets, e.distance);
            }
        }
        // An overflowing voice at one of the opposite side's exact distances skips the class test,
        // whose allowed set is chosen for the original placement.
        if (!(overflow && overflow_hit)) {
            for (const auto& e : entries) {
                if (!contains_value(allowed, e.interval_mod_12) && !scale_truth_missing_pc(scale, slot.melody, e)) {
                    add(slot, "interval_identity_drift", "error");
                    break;
                }
            }
        }
        const auto positions = side_voice_order_map(entries);
        bool vertical_ok = true, target_ok = true;
        for (const auto& e : entries) {
            if (overflow) {
                const bool ok = e.relation == opposite && contains_value(opposite_targets, e.distance);
                vertical_ok = vertical_ok && ok;
                target_ok = target_ok && ok;
                continue;
            }
            const auto voice = family_voice(placement, count, e.side, position_of(positions, e.voice_index));
            // A voice excused by scale_truth_missing_pc passes the vertical and the target test
            // alike, as it did the class test above.
            const bool excused = scale_truth_missing_pc(scale, slot.melody, e);
            const auto vertical = interval_family_vertical_set(voice);
            // The vertical set is compared with the interval class and the target set with the
            // full distance: a voice 19 away is looked up as 7 in the first and as 19 in the
            // second.
            if (!(!vertical || contains_value(**vertical, e.interval_mod_12) || excused)) vertical_ok = false;
            const auto target = interval_family_target_set(voice);
            if (!(!target || contains_value(**target, e.distance) || excused)) target_ok = false;
        }
        int above_count = 0, below_count = 0;
        for (const auto& e : entries) {
            if (e.relation == Side::Above) ++above_count;
            if (e.relation == Side::Below) ++below_count;
        }
        if (placement == Side::Both) {
            if (!(above_count == 1 && below_count == 1)) add(slot, "geometry_drift", "error");
        } else if (placement == Side::Above) {
            std::vector<const VerticalEntry*> misplaced;
            for (const auto& e : entries) {
                if (e.relation != e.side) misplaced.push_back(&e);
            }
            if (!misplaced.empty()) {
                bool allowed_overflow = overflow;
                if (!overflow) {
                    bool all_above_side = true, all_sided = true;
                    for (const auto* e : misplaced) all_above_side = all_above_side && e->side == Side::Above;
                    for (const auto& e : entries) all_sided = all_sided && (e.relation == Side::Above || e.relation == Side::Below);
                    // Two voices that both belong above may drop under the melody with just a
                    // warning, as melody 60 with 67 and 53 does. A unison among them makes
                    // all_sided false and turns it into an error.
                    allowed_overflow = entries.size() == 2 && all_above_side && all_sided && below_count >= 1;
                }
                if (allowed_overflow) add(slot, "bounded_overflow_allowed", "warning");
                else add(slot, "placement_violation", "error");
            }
        } else if (placement == Side::Below) {
            if (overflow) {
                add(slot, "bounded_overflow_allowed", "warning");
            } else {
                for (const auto& e : entries) {
                    // A unison has relation None and so also violates a placement below.
                    if (e.relation != Side::Below) {
                        add(slot, "placement_violation", "error");
                        break;
                    }
                }
            }
        }
        if (side_voice_crossing_found(entries)) add(slot, "geometry_drift", "error");
        if (!overflow && (!vertical_ok || !target_ok)) add(slot, "role_drift", "error");
        bool melody_pair = false, voice_pair = false;
        for (const SonorityPair& p : slot.sonority.pairs) {
            const bool harsh_class = mod_in(std::fmod(p.span, 12.0), {1.0, 6.0, 11.0});
            // Harsh classes count just in close position: up to 8 semitones against the melody, up
            // to 6 between two voices. A span of 13 has class 1 but lies beyond both limits.
            if (p.melodyInvolved && p.span <= 8.0 && harsh_class) melody_pair = true;
            if (p.bothHarmony && p.span <= 6.0 && harsh_class) voice_pair = true;
        }
        if (melody_pair || voice_pair) add(slot, "harsh_local_sonority", "error");
        push_wrong_chord_implication_issue(issues_, slot.index, slot.time, slot.message, slot.sonority.notes, slot.chord);
    }

    // Hands the slot to the separate validator that appends to the same issue list. The context
    // points into the slot and the input instead of copying them, so it is valid just for this
    // call.
    void thirds_sixths(const Slot& slot) {
        IntervalSlotContext c;
        c.style = in_.style;
        c.side = in_.placement;
        c.voices = in_.voices;
        c.voice_count = static_cast<double>(in_.voices->size());
        c.slot = slot.index;
        c.time = slot.time;
        c.melody_pitch = slot.melody;
        c.entries = &slot.entries;
        c.sonority = &slot.sonority;
        c.chord = &slot.chord;
        c.scale = scale_classes_;
        c.bounds = in_.bounds;
        c.last_voice_index = in_.floor_voice;
        c.high_floor = in_.floor_voice_floor;
        c.crossing_floor = in_.floor;
        c.message = &slot.message;
        output_adapter_interval_family_export_validation(issues_, c);
    }

    // The exchange leaves an empty list behind, so the next slot starts without the findings just
    // handed over.
    std::vector<ExportValidationIssue> take() { return std::exchange(issues_, {}); }

private:
    const ExportValidationInput& in_;
    std::optional<std::vector<double>> scale_classes_;
    std::vector<ExportValidationIssue> issues_;
};

// A slot's findings depend only on the validation's settings and on the slot: its melody note, its
// chord entries, and every voice's pitch at the slot and at its two neighbours (the split-thirds
// test reads those). The chain validates again and again voices that differ in a few slots (the
// reopen after each repair), so the findings of a slot's last two inputs are kept for the run.
using RememberedFindings = RememberedResults<std::vector<ExportValidationIssue>, 2>;

// The settings images seen in the run, each once; a slot's input names its settings by number.
struct RememberedValidations {
    std::vector<std::string> settings;
    std::vector<RememberedFindings> slots;
};

// Each thread has its own memo, so no lock is needed, and nothing learnt on one thread is visible
// on another.
RememberedValidations& remembered_findings() {
    thread_local RememberedValidations memo;
    return memo;
}

// The number is the position in the list, which stays valid because entries are just appended: a
// first image gets 0, a different one 1, and the first again 0.
std::size_t settings_number(std::vector<std::string>& known, std::string settings) {
    const auto at = std::find(known.begin(), known.end(), settings);
    if (at != known.end()) return static_cast<std::size_t>(at - known.begin());
    known.push_back(std::move(settings));
    return known.size() - 1;
}

// Lists the inputs that hold for the whole call. A new setting read by a test must be added here,
// or findings made under its old value would be returned for the new one.
std::string settings_image(const ExportValidationInput& in) {
    StateImage image;
    image.add(static_cast<std::size_t>(in.style));
    image.add(static_cast<std::size_t>(in.placement));
    image.add(in.floor_voice);
    image.add(in.floor_voice_floor);
    image.add(in.floor);
    image.add(in.bounds != nullptr);
    if (in.bounds) {
        // The bounds are written out field by field, not by address, since the same object may
        // hold other values at a later call.
        const AdapterBounds& b = *in.bounds;
        image.add(b.above_voice_count);
        image.add(static_cast<std::size_t>(b.side));
        image.add(b.bass_voice_index);
        image.add(b.upper_band.first);
        image.add(b.upper_band.second);
        image.add(b.below_ceiling);
        image.add(b.bass_floor);
        image.add(b.lower_band.first);
        image.add(b.lower_band.second);
        image.add(b.above_ceiling);
        image.add(b.voice_count);
    }
    image.add(in.mode);
    image.add(in.scale);
    image.add(in.voices->size());
    image.add(in.melody->size());
    return image.take();
}

// Forms the key of one slot. The slot's index is left out because each slot has a memo of its own.
std::string slot_image(std::size_t settings, const ExportValidationInput& in, std::size_t k) {
    StateImage image;
    image.add(settings);
    image.add((*in.melody)[k]);
    for (const Voice& v : *in.voices) {
        // Covers the slot and its neighbours without going below index 0: slot 0 reads 0 and 1,
        // slot 5 reads 4 to 6. The presence flag tells a voice that has ended from one that still
        // sounds.
        for (std::size_t j = k == 0 ? 0 : k - 1; j <= k + 1; ++j) {
            image.add(j < v.notes.size());
            if (j < v.notes.size()) image.add(v.notes[j].pitch);
        }
    }
    const auto entry = [&](const auto& list) {
        image.add(list && k < list->size());
        if (list && k < list->size()) image.add((*list)[k]);
    };
    entry(in.slot_chord_pitch_classes);
    entry(in.slot_roots);
    entry(in.slot_labels);
    return image.take();
}

}  // namespace

// Clears settings and slots together. Resetting the settings alone would give their numbers out
// again, and old slot keys could then match different settings. It affects the calling thread's
// memo.
void forget_interval_validation_findings() { remembered_findings() = {}; }

// Returns no report when the style, placement, melody or voices give nothing to test, which is
// distinct from a report that passed without issues.
std::optional<ExportValidationReport> interval_family_export_validation(const ExportValidationInput& input) {
    if (!style_traits(input.style).interval_style || input.placement == Side::None || !input.melody || input.melody->empty() ||
        !input.voices)
        return std::nullopt;
    Validation validation(input);
    RememberedValidations& remembered = remembered_findings();
    std::vector<RememberedFindings>& memo = remembered.slots;
    // The memo grows to the longest melody met and does not shrink. Growing it before the loop
    // keeps the found pointers valid while slots are read.
    if (memo.size() < input.melody->size()) memo.resize(input.melody->size());
    const std::size_t settings = settings_number(remembered.settings, settings_image(input));
    std::vector<ExportValidationIssue> issues;
    for (std::size_t k = 0; k < input.melody->size(); ++k) {
        std::string key = slot_image(settings, input, k);
        const std::vector<ExportValidationIssue>* found = memo[k].find(key);
        if (!found) {
            const Slot slot = validation.build_slot(k);
            if (input.style == StyleId::OpenHarmony3rds) validation.open_harmony(slot);
            else if (input.style == StyleId::SimpleHarmonyOctavesFifths) validation.octaves_fifths(slot);
            else validation.thirds_sixths(slot);
            // The test methods have no result of their own, so their findings are taken from the
            // validation and stored under the key. The stored copy is then read like a remembered
            // one.
            found = &memo[k].remember(std::move(key), validation.take());
        }
        issues.insert(issues.end(), found->begin(), found->end());
    }
    return finish_export_validation_report(std::string(style_traits(input.style).text), std::move(issues));
}

}  // namespace cantor::engine

/*
 * Plans the chords under a melody by scoring Roman numerals slot by slot. Two planners share the
 * scoring: one walks a grid of equal slots between fixed cadence chords, the other gives each
 * melody note a slot. In both, a slot yields candidates, each candidate gets an emission score for
 * its fit with the notes and a transition score for the chord before it, and a best-path search or
 * a greedy choice picks the winners. The PlannerContext holds what the rules read and is reached
 * through pointers, so it has to outlive the rule set. Seventh forms, pacing and the final-note
 * memo come after the search.
 */
#include "engine/skeleton/skeleton_planner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/records/generation_request_check.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/theory/chord_prior.hpp"
#include "engine/skeleton/counterpoint_policy_evaluator.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"
#include "jsmath/jsmath.hpp"

namespace cantor::engine {

namespace {

// Starting value for the searches. Since they compare with a strict greater-than, neither a NaN
// score nor minus infinity replaces it, and the choice then stays empty or on the fallback.
constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// Classes are compared exactly, so the caller has to reduce the note the same way as the chord's
// tones. Tones past the fourth do not count as chord tones.
bool in_first_four(double pc, const std::vector<double>& chord) {
    const size_t n = std::min<size_t>(4, chord.size());
    for (size_t i = 0; i < n; ++i) {
        if (chord[i] == pc) return true;
    }
    return false;
}

bool has_text(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::string_view tonic_numeral(bool minor) { return minor ? "i" : "I"; }

// Position inside a cycle of `length` beats, in [0, length).
double cycle_position(double t, double length) { return std::fmod(std::fmod(t, length) + length, length); }

bool near_whole(double x) { return std::fabs(x - std::round(x)) < 1e-6; }

// Notes struck together keep their input order, which makes the later pairing of states with notes
// by index repeatable.
std::vector<Note> stable_sorted_by_start(const std::vector<Note>& notes) {
    std::vector<Note> sorted = notes;
    stable_sort_by_key(sorted, [](const Note& n) { return n.start; }, "finite positions");
    return sorted;
}

size_t distinct_class_count(const std::vector<double>& scale) { return distinct_pitch_classes(scale).size(); }

}  // namespace

// ---- Key and cadences ------------------------------------------------------------------------

std::vector<std::string> cadence_numeral_chords(std::string_view type, bool minor) {
    // Chord counts do not differ between the modes: HC has two chords, the other known types
    // three. The caller counts back from the boundary on that basis. An unknown type gives no
    // chords.
    if (type == "PAC") return minor ? std::vector<std::string>{"ii\u00b0", "V", "i"} : std::vector<std::string>{"ii", "V", "I"};
    if (type == "HC") return minor ? std::vector<std::string>{"iv", "V"} : std::vector<std::string>{"IV", "V"};
    if (type == "DC") return minor ? std::vector<std::string>{"ii\u00b0", "V", "VI"} : std::vector<std::string>{"ii", "V", "vi"};
    if (type == "PC") return minor ? std::vector<std::string>{"ii\u00b0", "iv", "i"} : std::vector<std::string>{"ii", "IV", "I"};
    return {};
}

KeyCadenceAnalysis analyze_key_and_cadences(const std::vector<Note>& melody,
                                            const std::vector<PhraseBoundary>& boundaries,
                                            const std::vector<double>& scale, std::optional<double> cadence_spacing) {
    // Without boundaries the result still carries tonic and mode, which the phrase planner needs;
    // with an empty scale those keep their defaults.
    KeyCadenceAnalysis analysis;
    if (!scale.empty()) {
        analysis.tonic = scale.front();
        // Minor means that the class three semitones above the first scale entry is present. For A
        // minor, 9 + 3 wraps to 0 and is found; for C major, 3 is missing.
        analysis.isMinor = contains_value(scale, std::fmod(scale.front() + 3.0, 12.0));
    }
    if (boundaries.empty()) return analysis;
    const double spacing = cadence_spacing.value_or(2.0);
    std::vector<size_t> selected;
    for (size_t i = 0; i < boundaries.size(); ++i) {
        // Strong boundaries receive a cadence, and the last boundary does so whatever its type, so
        // the piece has a close.
        if (boundaries[i].type == "strong" || i + 1 == boundaries.size()) selected.push_back(i);
    }
    for (size_t k = 0; k < selected.size(); ++k) {
        const PhraseBoundary& b = boundaries[selected[k]];
        // The last selected boundary keeps this type; the pitch is examined just for the earlier
        // ones.
        std::string type = "PAC";
        if (k + 1 < selected.size()) {
            // A boundary that names no melody note has no pitch to judge: its degree stays unknown.
            int degree = 0;
            const double idx = b.noteIndex;
            // The index arrives as a double. It has to be a whole number within the melody before
            // the cast below, which would otherwise be undefined for NaN or a huge value.
            const bool names_note = std::isfinite(idx) && idx == std::trunc(idx) && idx >= 0.0 &&
                                    idx < static_cast<double>(melody.size());
            if (names_note && !scale.empty()) {
                const double t0 = scale.front();
                const double pitch = melody[static_cast<size_t>(idx)].pitch;
                // The note's distance above the first scale entry. In G (7), pitch 62 has class 2,
                // and 2 - 7 + 12 gives 7, which is the fifth entry of the major scale: degree 5.
                const double r = std::fmod(std::fmod(pitch, 12.0) - t0 + 12.0, 12.0);
                for (size_t s = 0; s < scale.size(); ++s) {
                    if (std::fmod(scale[s] - t0 + 12.0, 12.0) == r) {
                        degree = static_cast<int>(s) + 1;
                        break;
                    }
                }
            }
            // Degrees 1 and 3 close fully, 6 suggests the deceptive cadence, and 4 the plagal one
            // at strong boundaries. The remaining degrees, including the unknown 0, become half
            // cadences.
            if (degree == 1 || degree == 3) type = "PAC";
            else if (degree == 6) type = "DC";
            else if (degree == 4 && b.type == "strong") type = "PC";
            else type = "HC";
        }
        Cadence cadence;
        cadence.position = b.position;
        cadence.type = type;
        cadence.requiredChords = cadence_numeral_chords(type, analysis.isMinor);
        const double count = static_cast<double>(cadence_numeral_chords(type, false).size());
        // The last chord should fall on the boundary, so the first starts one spacing earlier for
        // each chord before it. A PAC at 16 with spacing 2 starts at 16 - 2 * 2 = 12. A start
        // before zero is moved to zero.
        double prep = b.position - spacing * (count - 1.0);
        if (prep < 0.0) prep = 0.0;
        cadence.preparationStart = prep;
        analysis.cadences.push_back(std::move(cadence));
    }
    return analysis;
}

// ---- Settings, context and slots -----------------------------------------------------------------

PlannerSettings resolve_planner_settings(const SkeletonGenerationConfig& c) {
    // A field the request leaves out keeps the default of PlannerSettings, or false for the
    // switches read with value_or. Blend weight and proposals are taken over when the neural part
    // is present, even with its enabled flag off; the planners check that flag themselves.
    PlannerSettings s;
    if (c.beatsPerChord) s.beatsPerChord = *c.beatsPerChord;
    if (c.neural && c.neural->blendWeight) s.blendWeight = *c.neural->blendWeight;
    if (c.density) s.density = *c.density;
    if (c.meter) s.meter = *c.meter;
    if (c.plannerMode) s.plannerMode = *c.plannerMode;
    if (c.realizationAwareSubstitutionIntensity) s.substitutionIntensity = *c.realizationAwareSubstitutionIntensity;
    if (c.neural) s.proposals = c.neural->proposals;
    s.useExtensions = c.useExtensions.value_or(false);
    s.picardyThird = c.picardyThird.value_or(false);
    s.neuralEnabled = c.neural ? c.neural->enabled : false;
    s.allowChromaticChordTargets = c.allowChromaticChordTargets.value_or(false);
    s.penalizeAlternateRootImplication = c.penalizeAlternateRootImplication.value_or(false);
    s.useRealizationAwareSubstitutions = c.useRealizationAwareSubstitutions.value_or(false);
    return s;
}

std::vector<std::string> diatonic_numerals(bool minor, double tonic, const std::vector<double>& scale,
                                           bool allow_chromatic_chord_targets) {
    static const std::vector<std::string> major = {"I", "ii", "iii", "IV", "V", "vi", "vii\u00b0"};
    static const std::vector<std::string> minor_list = {"i", "ii\u00b0", "III", "iv", "V", "VI", "VII"};
    const std::vector<std::string>& all = minor ? minor_list : major;
    // With chromatic chords allowed, no scale, or all twelve classes in the scale, there is
    // nothing to filter by.
    if (allow_chromatic_chord_targets || scale.empty() || distinct_class_count(scale) >= 12) return all;
    std::vector<std::string> kept;
    for (const auto& n : all) {
        if (notes_cover_numeral_chord(n, tonic, scale)) kept.push_back(n);
    }
    // When the scale holds none of the chords, the full list comes back. Callers can therefore
    // count on at least one candidate from here.
    return kept.empty() ? all : kept;
}

// Collects what the scoring rules read. The base candidates are worked out once here, because they
// depend on the key and not on a slot; slot_candidate_numerals adds and removes chords for each
// slot afterwards.
PlannerContext build_planner_context(double tonic, bool minor, const std::vector<double>& scale,
                                     bool allow_chromatic_chord_targets, bool penalize_alternate_root_implication,
                                     bool use_realization_aware_substitutions, const std::string& substitution_intensity,
                                     double blend_weight, std::optional<std::vector<Note>> melody, double bar_length,
                                     std::vector<double> resolution_targets, bool metrical_onset_gate) {
    PlannerContext c;
    c.scale = scale;
    c.substitutionIntensity = substitution_intensity;
    c.resolutionTargets = std::move(resolution_targets);
    c.candidates = diatonic_numerals(minor, tonic, scale, allow_chromatic_chord_targets);
    c.tonic = tonic;
    c.blendWeight = blend_weight;
    c.melody = std::move(melody);
    c.barLength = bar_length;
    c.minor = minor;
    c.allowChromaticChordTargets = allow_chromatic_chord_targets;
    c.penalizeAlternateRootImplication = penalize_alternate_root_implication;
    c.useRealizationAwareSubstitutions = use_realization_aware_substitutions;
    c.metricalOnsetGate = metrical_onset_gate;
    // Files the melody by bar so that chord_emission_score need not scan it for each candidate. A
    // note belongs to the bar in which it starts: start 9.5 with bars of 4 goes to bar 2, even if
    // it rings on into bar 3.
    if (c.melody && !c.melody->empty() && bar_length > 0.0) {
        for (const Note& n : *c.melody) {
            const double bar = std::floor(n.start / bar_length);
            if (!std::isnan(bar)) c.melodyByBar[bar].push_back(n);  // a NaN bar matches no slot
        }
        // Marks for which bar length the index was built. The emission score compares this value
        // and falls back to a scan when it differs.
        c.melodyByBarLength = bar_length;
    }
    return c;
}

namespace {

std::optional<std::vector<Json>> proposal_values_at(const std::optional<NeuralProposals>& proposals, double time) {
    if (!proposals) return std::nullopt;
    for (const auto& p : *proposals) {
        // Times are compared exactly, so a proposal has to carry the very time of the slot. The
        // first entry for a time is used.
        if (p.first == time) return p.second;
    }
    return std::nullopt;
}

}  // namespace

PlanningSlot build_slot_record(double time, double end, double following_end, const std::vector<Note>& melody,
                               bool neural_enabled, const std::optional<NeuralProposals>& proposals, double tonic,
                               const TendencyToneRule& tendency_rule) {
    PlanningSlot slot;
    slot.time = time;
    std::vector<Note> following;
    for (const auto& n : melody) {
        // The slot is half open: a note on the border belongs to the later slot alone. A note that
        // started earlier and still sounds is not part of it.
        if (time <= n.start && n.start < end) slot.notes.push_back(n);
        // Notes of the following slot are gathered just to see whether a tendency tone resolves
        // there; they are not scored as part of this slot.
        if (end <= n.start && n.start < following_end) following.push_back(n);
    }
    slot.features = tendency_rule(slot.notes, following);
    if (neural_enabled) slot.proposalValues = proposal_values_at(proposals, time);
    return slot;
}

// ---- Rules ------------------------------------------------------------------------------------

namespace {

// One melodic tendency. Degree and target are semitones above the tonic, direction is the sign of
// the melodic motion, and weight is what the listed chords gain when the note resolves.
struct TendencyRow {
    std::string_view name;
    double degree;
    double target;
    int direction;
    double weight;
    std::vector<std::string_view> chords;
};

const std::vector<TendencyRow>& tendency_table() {
    // The rows have to live as long as the program, since each feature keeps a pointer to its
    // row's chord list.
    static const std::vector<TendencyRow> rows = {
        {"LEADING_TONE", 11, 0, +1, 25, {"V", "vii\u00b0", "V7", "vii\u00f87"}},
        {"SUPERTONIC", 2, 0, -1, 15, {"V", "V7", "I", "i"}},
        {"RAISED_FOUR", 6, 7, +1, 12, {"V", "V7"}},
    };
    return rows;
}

bool resolves(const Note& from, const Note& to, double target, int direction) {
    // The target class may lie in any octave, as long as the motion goes the right way. With
    // target 0 and direction up, 71 to 72 and 71 to 84 both resolve; 71 to 60 does not.
    if (std::fmod(to.pitch, 12.0) != target) return false;
    return direction > 0 ? to.pitch > from.pitch : to.pitch < from.pitch;
}

}  // namespace

std::vector<TendencyFeature> tendency_tone_features(const std::vector<Note>& slot_notes,
                                                    const std::vector<Note>& lookahead, double tonic) {
    std::vector<TendencyFeature> features;
    if (slot_notes.empty()) return features;
    const std::vector<Note> sorted = stable_sorted_by_start(slot_notes);
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Semitones above the tonic. The index stored in a feature refers to the sorted copy, not
        // to the order in which the slot's notes came in.
        const double r = std::fmod(sorted[i].pitch - tonic + 12.0, 12.0);
        for (const auto& row : tendency_table()) {
            if (row.degree != r) continue;
            const double target = std::fmod(row.target + tonic, 12.0);
            const TendencyFeature feature{row.name, &row.chords, static_cast<double>(i), row.weight};
            bool added = false;
            // The resolution need not be the very next note; a later note of the slot counts as
            // well, so an ornament in between does not hide it.
            for (size_t j = i + 1; j < sorted.size(); ++j) {
                if (resolves(sorted[i], sorted[j], target, row.direction)) {
                    features.push_back(feature);
                    added = true;
                    break;
                }
            }
            for (const auto& n : lookahead) {
                if (resolves(sorted[i], n, target, row.direction)) {
                    // A note that already resolved within the slot is not entered a second time,
                    // which would double its weight.
                    if (!added) features.push_back(feature);
                    break;
                }
            }
            // The degrees in the table differ, so a note matches one row at most and the remaining
            // rows need no look.
            break;
        }
    }
    return features;
}

namespace {

// Returns a pointer into ctx.phraseEndChoices, or null when the slot is not a mended phrase end.
// It is valid until that list grows, and the time has to match exactly.
const PhraseEndChoice* phrase_end_choice(const PlannerContext& ctx, double time) {
    const auto found = std::find_if(ctx.phraseEndChoices.begin(), ctx.phraseEndChoices.end(),
                                    [&](const PhraseEndChoice& c) { return c.time == time; });
    return found == ctx.phraseEndChoices.end() ? nullptr : &*found;
}

}  // namespace

namespace {

std::vector<std::string> candidates_on_line(const PlannerContext& ctx, const PlanningSlot& slot);

}  // namespace

// Gives the chords a slot may take: the line's candidates first, then the filter for double stops.
// An empty result from the filter is discarded, so the filter narrows the choice but does not
// remove it.
std::vector<std::string> slot_candidate_numerals(const PlannerContext& ctx, const PlanningSlot& slot) {
    std::vector<std::string> list = candidates_on_line(ctx, slot);
    if (ctx.struckBeside.empty()) return list;
    // At a double stop the voices strike no semitone against either of its notes: the chord holds a root they
    // may sound, where the candidates leave one.
    std::vector<std::string> kept;
    for (const auto& c : list) {
        if (!struck_beside_refuses(ctx, slot, c)) kept.push_back(c);
    }
    return kept.empty() ? list : kept;
}

// Judges the chord by its root alone, and just at slots where a note of struckBeside begins. Also
// used by the melody-aligned planner to decide whether a chord may be held over to the next note.
bool struck_beside_refuses(const PlannerContext& ctx, const PlanningSlot& slot, std::string_view numeral) {
    const auto beside = [&](const Note& n) { return std::fabs(n.start - slot.time) < 1e-6; };
    if (std::none_of(ctx.struckBeside.begin(), ctx.struckBeside.end(), beside)) return false;
    const std::vector<double> chord = numeral_pitch_classes(numeral, ctx.tonic);
    // A numeral without known pitch classes has no root to clash, so it is not refused.
    if (chord.empty()) return false;
    const auto grinds = [&](const Note& n) {
        // Both distances mean a semitone, since the difference can wrap around the octave: root 5
        // against class 4 gives 1, root 0 against class 11 gives 11.
        const double apart = std::fmod(std::fabs(pitch_class(n.pitch) - chord.front()), 12.0);
        return apart == 1.0 || apart == 11.0;
    };
    // There a voice keeps off a semitone from the line's note too.
    return std::any_of(ctx.struckBeside.begin(), ctx.struckBeside.end(), [&](const Note& n) { return beside(n) && grinds(n); }) ||
           std::any_of(slot.notes.begin(), slot.notes.end(), [&](const Note& n) { return beside(n) && grinds(n); });
}

namespace {

// Starts from the base or substituted list, then adds chords that particular altered notes call
// for, and at a mended phrase end narrows the list to the planned function. The order matters: the
// narrowing has to see the added chords too.
std::vector<std::string> candidates_on_line(const PlannerContext& ctx, const PlanningSlot& slot) {
    std::vector<std::string> list = ctx.useRealizationAwareSubstitutions
                                        ? realization_aware_candidates(ctx.candidates, slot, ctx)
                                        : ctx.candidates;
    if (slot.notes.empty()) return list;
    auto on = [&](const Note& n, double offset) {
        // Offsets are semitones above the tonic; 11 is the raised seventh, 10 the lowered one, 9
        // the raised sixth and 8 the lowered one.
        return std::fabs(pitch_class(n.pitch) - std::fmod(ctx.tonic + offset, 12.0)) <= 1e-9;
    };
    auto any_on = [&](double offset) {
        return std::any_of(slot.notes.begin(), slot.notes.end(), [&](const Note& n) { return on(n, offset); });
    };
    auto weight = [&](const Note& n) { return metric_weight(n.start, ctx.barLength); };

    // In major, a lowered seventh on a heavy enough beat opens the list to VII, which the diatonic
    // list lacks. A raised seventh in the same slot speaks against it and blocks the addition.
    if (!cw_no_bvii() && !ctx.minor && !any_on(11.0)) {
        const bool admits = std::any_of(slot.notes.begin(), slot.notes.end(), [&](const Note& n) {
            return on(n, 10.0) && weight(n) >= cw_bvii_min_beat();
        });
        if (admits && !has_text(list, "VII")) list.emplace_back("VII");
    }
    // A raised seventh that steps up to the tonic needs the dominant on any beat: under the tonic
    // chord it would sound as an augmented triad.
    const bool leading_tone = ctx.minor && std::any_of(slot.features.begin(), slot.features.end(), [](const TendencyFeature& f) {
        return f.name == "LEADING_TONE";
    });
    // A raised seventh that no candidate holds takes the dominant on any beat (natural minor's chords
    // do not hold it: under the tonic it sounded as an augmented triad, as at a half cadence).
    const bool leading_tone_held =
        !ctx.minor || !any_on(11.0) || std::any_of(list.begin(), list.end(), [&](const std::string& c) {
            return contains_value(numeral_pitch_classes(c, ctx.tonic), std::fmod(ctx.tonic + 11.0, 12.0));
        });
    // In a scale without the raised seventh, diatonic_numerals drops V, because its third is
    // missing: in A minor V needs 8. It returns here at a resolution target or under that raised
    // note, unless the lowered seventh sounds in the same slot.
    if (!cw_no_minor_v() && ctx.minor && !any_on(10.0)) {
        const bool admits = std::any_of(slot.notes.begin(), slot.notes.end(), [&](const Note& n) {
            return contains_value(ctx.resolutionTargets, n.start) ||
                   (on(n, 11.0) && (leading_tone || !leading_tone_held || weight(n) >= cw_minor_v_min_beat()));
        });
        if (admits && !has_text(list, "V")) list.emplace_back("V");
    }
    // The raised sixth calls for the major chord on the fourth degree when it is metrically heavy
    // or long. With a lowered sixth or a seventh of the natural scale in the slot, the line is not
    // read that way.
    if (!cw_no_dorian_iv() && ctx.minor && !any_on(8.0) && !any_on(10.0)) {
        const bool admits = std::any_of(slot.notes.begin(), slot.notes.end(), [&](const Note& n) {
            return on(n, 9.0) && (weight(n) >= cw_dorian_iv_min_beat() || n.duration >= cw_dorian_iv_min_dur());
        });
        if (admits) {
            // The chord is carried under its own name so that function_transition_score can
            // recognise it; finish_skeleton_chords turns it into IV at the end.
            if (!has_text(list, "IV") && !has_text(list, "IVdor")) list.emplace_back("IVdor");
            // The raised sixth of an ascending line keeps the dominant when the leading tone resolves.
            if (!leading_tone) list.erase(std::remove(list.begin(), list.end(), "V"), list.end());
        }
    }
    const PhraseEndChoice* choice = phrase_end_choice(ctx, slot.time);
    if (choice == nullptr) return list;
    // In minor the dominant's leading-tone triad keeps the raised seventh the planned V had.
    const double leading_tone_class = std::fmod(ctx.tonic + 11.0, 12.0);
    if (ctx.minor && choice->leadingTone && !has_text(list, "vii\u00b0")) list.emplace_back("vii\u00b0");
    // The planned function (and leading tone) first; a chord of another function before a 6/4.
    for (const bool same_function : {true, false}) {
        std::vector<std::string> kept;
        for (const auto& c : list) {
            const std::vector<double> chord = numeral_pitch_classes(c, ctx.tonic);
            if (phrase_end_refuses(ctx, slot.time, c) || !in_first_four(choice->melodyClass, chord)) continue;
            if (!same_function || (numeral_function(c) == choice->function &&
                                   (!choice->leadingTone || in_first_four(leading_tone_class, chord))))
                kept.push_back(c);
        }
        if (!kept.empty()) return kept;
    }
    return list;
}

}  // namespace

bool phrase_end_refuses(const PlannerContext& ctx, double time, std::string_view numeral) {
    const PhraseEndChoice* choice = phrase_end_choice(ctx, time);
    if (choice == nullptr) return false;
    const std::vector<double> chord = numeral_pitch_classes(numeral, ctx.tonic);
    // The third entry is the chord's fifth. Where the melody is the lowest sounding note, that
    // tone under the chord would make a 6/4. Chords with fewer than three known tones are let
    // through, as is a time without a choice.
    return chord.size() > 2 && chord[2] == choice->melodyClass;
}

// Averages a score per note, so a slot with many notes weighs no more than one with a single note.
// In C, over I: C scores 10, D scores 0, and F scores -8 because it lies a semitone above E.
double melody_chord_fit(const std::vector<Note>& notes, std::string_view numeral, double tonic) {
    if (notes.empty()) return 0.0;
    const std::vector<double> e = numeral_pitch_classes(numeral, tonic);
    // Points for root, third, fifth and seventh, in the order in which the chord lists its tones.
    static constexpr double tone_scores[] = {10.0, 7.0, 8.0, 5.0};
    double sum = 0.0;
    for (const auto& n : notes) {
        const double x = std::fmod(n.pitch, 12.0);
        double score = 0.0;
        bool tone = false;
        for (size_t k = 0; k < std::min<size_t>(4, e.size()); ++k) {
            if (x == e[k]) {
                score = tone_scores[k];
                tone = true;
                break;
            }
        }
        bool tritone = false;
        bool semitone = false;
        // The clashes are looked for against all tones of the chord, including tones beyond the
        // fourth and after a match has been found.
        for (double y : e) {
            const double d = pitch_class(x - y);
            semitone = semitone || d == 1.0 || d == 11.0;
            tritone = tritone || d == 6.0;
        }
        // A semitone counts against non-chord tones alone, while a tritone is deducted from chord
        // tones as well. B over V7 in C is the third, worth 7, but forms a tritone with F and ends
        // at 1.
        if (!tone && semitone) score = -8.0;
        if (tritone) score -= 6.0;
        sum += score;
    }
    return sum / static_cast<double>(notes.size());
}

// Tells how much of a bar's melody a chord would hold, with duration times metrical weight. In a
// 4-beat bar against I, C for 1 beat at 0, D for 1 beat at 1 and E for 2 beats at 2 give (1 + 1.4)
// / (1 + 0.5 + 1.4), about 0.83.
double bar_chord_tone_share(const std::vector<Note>& notes, std::string_view numeral, double tonic, double bar_length) {
    if (notes.empty()) return 0.0;
    const double c = bar_length > 0.0 ? bar_length : 4.0;
    const std::vector<double> e = numeral_pitch_classes(numeral, tonic);
    double total = 0.0, chord = 0.0;
    for (const auto& n : notes) {
        const double d = n.duration < 0.0 ? 0.0 : n.duration;
        const double p = cycle_position(n.start, c);
        double w = 0.35;
        // The bar start weighs 1, the middle of an even bar 0.7, other whole beats 0.5 and the
        // rest 0.35. A 3-beat bar has no middle, since 1.5 is not a beat there.
        if (std::fabs(p) < 1e-6) w = 1.0;
        else if (std::fmod(c, 2.0) == 0.0 && std::fabs(p - c / 2.0) < 1e-6) w = 0.7;
        else if (near_whole(p)) w = 0.5;
        total += d * w;
        if (in_first_four(pitch_class(n.pitch), e)) chord += d * w;
    }
    // Notes without duration leave a total of zero; the share is then 0, which also avoids the
    // division.
    return total > 0.0 ? chord / total : 0.0;
}

// Rewards the tonic chord when the melody arrives on the tonic or the key's third on a beat. The
// conditions are checked one after the other, and the first that fails gives 0; the caller scales
// the result with its own weight.
double tonic_arrival_reward(const Note* arrival, std::string_view numeral, const std::vector<double>& scale,
                            const std::vector<double>& targets, double tonic, double position, double bar_length,
                            double interior_weight) {
    if (arrival == nullptr || !(bar_length > 0.0)) return 0.0;
    const double p = cycle_position(position, bar_length);
    const bool on_beat = std::fabs(p) < 1e-6 ||
                         (std::fmod(bar_length, 2.0) == 0.0 && std::fabs(p - bar_length / 2.0) < 1e-6) || near_whole(p);
    if (!on_beat) return 0.0;
    const double home = pitch_class(tonic);
    double third = tonic + 4.0;
    if (scale.size() >= 3) {
        // scale[2] is the key's third just in a scale that starts on the tonic and has fewer than
        // twelve entries. In a chromatic scale it would be the second.
        if (scale.size() > 11 || pitch_class(scale.front()) != home) return 0.0;
        third = scale[2];
    }
    const double arrival_pc = pitch_class(arrival->pitch);
    if (arrival_pc != home && arrival_pc != pitch_class(third)) return 0.0;
    const std::vector<double> chord = numeral_pitch_classes(numeral, tonic);
    if (chord.empty() || pitch_class(chord.front()) != home) return 0.0;
    // A position named by a phrase boundary earns the full reward, and arrivals inside a phrase
    // the interior weight. NaN is handed on unchanged, because clamp is specified for values that
    // can be ordered.
    if (contains_value(targets, position)) return 1.0;
    return std::isnan(interior_weight) ? interior_weight : std::clamp(interior_weight, 0.0, 1.0);
}

// Brings the spellings a proposal may use to the numerals of the candidate lists, so bVII matches
// VII and v matches V. Text outside the table, an empty one included, is read as I.
std::string_view canonical_proposal_numeral(std::string_view text) {
    struct Row {
        std::string_view text, numeral;
    };
    static constexpr Row table[] = {
        {"I", "I"},     {"i", "i"},     {"V", "V"},     {"v", "V"},       {"ii", "ii"},       {"II", "ii\u00b0"},
        {"iii", "iii"}, {"III", "III"}, {"bIII", "III"}, {"IV", "IV"},    {"iv", "iv"},       {"vi", "vi"},
        {"VI", "VI"},   {"bVI", "VI"},  {"VII", "VII"}, {"bVII", "VII"}, {"vii\u00b0", "vii\u00b0"},
    };
    for (const auto& row : table) {
        if (row.text == text) return row.numeral;
    }
    return "I";
}

namespace {

// The proposal's probability; a value without a numeric probability counts 0 rather than
// poisoning the whole score.
double proposal_probability(const Json& value) {
    if (!value.is_object()) return 0.0;
    const auto it = value.find("probability");
    if (it == value.end() || !it->is_number()) return 0.0;
    return it->get<double>();
}

// The view points into the Json value, which has to stay alive while it is used. A missing or
// non-text chord gives an empty view.
std::string_view proposal_chord(const Json& value) {
    if (!value.is_object()) return {};
    const auto it = value.find("chord");
    if (it == value.end() || !it->is_string()) return {};
    return it->get_ref<const std::string&>();
}

}  // namespace

// Sums how well a chord suits one slot, without regard to its neighbours: melody fit, a deduction
// for rare chords in major, the share of the bar's melody, an arrival on the tonic, optional
// vertical checks, tendency tones and proposals. The path searches compute it once per candidate
// and add the transitions themselves.
double chord_emission_score(std::string_view c, double tonic, bool minor, const PlanningSlot& slot,
                            const PlannerContext& ctx) {
    double score = 3.0 * melody_chord_fit(slot.notes, c, tonic);
    if (!minor) {
        const std::vector<double> pcs = numeral_pitch_classes(c, tonic);
        // A numeral with no known tones is treated as a major triad on the tonic, so the prior is
        // still asked a meaningful question.
        const double r = pcs.empty() ? tonic : pcs[0];
        const double a = pcs.size() > 1 ? pitch_class(pcs[1] - r) : 4.0;
        const double b = pcs.size() > 2 ? pitch_class(pcs[2] - r) : 7.0;
        std::string_view quality = "maj";
        // The triad quality is read off the intervals above the root. In C, iii is 4, 7, 11: third
        // 3 and fifth 7 make it minor. Seventh tones play no part.
        if (a == 3.0 && b == 6.0) quality = "dim";
        else if (a == 4.0 && b == 8.0) quality = "aug";
        else if (a == 3.0) quality = "min";
        // The prior is a logarithm; exp brings it back to a probability. A root and quality less
        // likely than 0.025 cost 15 points, which a single note on the chord's third (3 * 7) can
        // still outweigh.
        const double p = js_exp(prior_log_probability(pitch_class(r - tonic), quality));
        if (p < 0.025) score -= 15.0;
    }
    const double bar = ctx.barLength;
    // The phrase-sequence planner builds its context without a melody, so neither the bar share
    // nor the arrival reward takes part there.
    const bool has_melody = ctx.melody && !ctx.melody->empty();
    if (!cw_no_mih() && has_melody && bar > 0.0) {
        const double index = std::floor(slot.time / bar);
        if (ctx.melodyByBarLength == bar) {
            // A slot time without a bar number is not looked up, as NaN has no place in the index.
            const auto found = std::isnan(index) ? ctx.melodyByBar.end() : ctx.melodyByBar.find(index);
            if (found != ctx.melodyByBar.end() && !found->second.empty())
                score += cw_mih_weight() * bar_chord_tone_share(found->second, c, tonic, bar);
        } else {
            // Same selection as the index makes, done by hand because the index was built for
            // another bar length or not at all.
            std::vector<Note> bar_notes;
            for (const auto& n : *ctx.melody) {
                if (std::floor(n.start / bar) == index) bar_notes.push_back(n);
            }
            if (!bar_notes.empty()) score += cw_mih_weight() * bar_chord_tone_share(bar_notes, c, tonic, bar);
        }
    }
    if (!cw_no_resolution() && has_melody && bar > 0.0) {
        const Note* arrival = nullptr;
        for (const auto& n : slot.notes) {
            // An arrival has to begin exactly with the slot; a note that enters later within it
            // earns nothing.
            if (n.start == slot.time) {
                arrival = &n;
                break;
            }
        }
        score += cw_resolution_weight() *
                 tonic_arrival_reward(arrival, c, ctx.scale, ctx.resolutionTargets, tonic, slot.time, bar,
                                      cw_resolution_interior_weight());
    }
    if (ctx.penalizeAlternateRootImplication) {
        score += vertical_root_conflict_score(slot.notes, c, tonic);
        score += melody_support_score(slot.notes, c, tonic, ctx.scale, minor);
    }
    double u = 0.0;
    for (const auto& f : slot.features) {
        // The chord is matched by its text, so a seventh form gains the weight when the row lists
        // that form itself.
        if (f.supportingChords != nullptr &&
            std::find(f.supportingChords->begin(), f.supportingChords->end(), c) != f.supportingChords->end())
            u += f.weight;
    }
    score = u + score;
    if (slot.proposalValues && !slot.proposalValues->empty()) {
        for (const auto& value : *slot.proposalValues) {
            // The first proposal that stands for this chord counts, and later ones for the same
            // chord are ignored. With blend weight 1 and probability 0.6 it adds 6 points.
            if (canonical_proposal_numeral(proposal_chord(value)) != c) continue;
            score += ctx.blendWeight * 10.0 * proposal_probability(value);
            break;
        }
    }
    return score;
}

// The part of the score that concerns the slot's notes themselves, split up so that
// realization_aware_candidates can compare conflict and support separately. The factor 3 matches
// the one in chord_emission_score.
ChordFitBreakdown chord_fit_breakdown(const PlanningSlot& slot, const PlannerContext& ctx, std::string_view numeral) {
    ChordFitBreakdown b;
    b.rootConflict = vertical_root_conflict_score(slot.notes, numeral, ctx.tonic);
    b.melodySupport = melody_support_score(slot.notes, numeral, ctx.tonic, ctx.scale, ctx.minor);
    b.total = 3.0 * melody_chord_fit(slot.notes, numeral, ctx.tonic) + b.rootConflict + b.melodySupport;
    return b;
}

// Works with bars of four beats whatever the meter: positions 0 and 2 of the cycle are strong.
bool is_strong_beat_of_four(double position) {
    const double m = cycle_position(position, 4.0);
    return std::fabs(m) < 1e-6 || std::fabs(m - 2.0) < 1e-6;
}

// Makes vii° in major a last resort: it costs 3 when the slot's first note belongs to the chord
// and 8 when it does not. Without notes, and in minor, nothing is deducted.
double leading_tone_triad_penalty(std::string_view numeral, const PlanningSlot& slot, double tonic, bool minor) {
    if (minor || numeral != "vii\u00b0" || slot.notes.empty()) return 0.0;
    return contains_value(numeral_pitch_classes(numeral, tonic), pitch_class(slot.notes.front().pitch)) ? -3.0 : -8.0;
}

double leading_note_arrival_bonus(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                                  const std::optional<std::string>& previous, std::string_view numeral, double tonic,
                                  bool minor) {
    if (previous_slot == nullptr || !previous || previous_slot->notes.empty() || slot.notes.empty()) return 0.0;
    const double first = slot.notes.front().pitch;
    if (first - previous_slot->notes.back().pitch != 1.0) return 0.0;
    if (numeral != tonic_numeral(minor) || numeral_function(*previous) != "dominant") return 0.0;
    return chord_tone_role(pitch_class(first), numeral_pitch_classes(numeral, tonic)) == "nonChord" ? 0.0 : 8.0;
}

// When the melody stays on the same class, in whatever octave, keeping the chord earns 3 and the
// tonic chord another 2. A repeated tonic chord thus gains 5.
double held_melody_note_bonus(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                              const std::optional<std::string>& previous, std::string_view numeral, bool minor) {
    if (previous_slot == nullptr || !previous || previous_slot->notes.empty() || slot.notes.empty()) return 0.0;
    if (pitch_class(previous_slot->notes.back().pitch) != pitch_class(slot.notes.front().pitch)) return 0.0;
    double bonus = numeral == *previous ? 3.0 : 0.0;
    if (numeral == tonic_numeral(minor)) bonus += 2.0;
    return bonus;
}

std::vector<TendencyFeature> TendencyToneRule::operator()(const std::vector<Note>& slot_notes,
                                                      const std::vector<Note>& lookahead) const {
    return tendency_tone_features(slot_notes, lookahead, tonic);
}

std::vector<std::string> CandidateRule::operator()(const PlanningSlot& slot) const {
    return slot_candidate_numerals(*context, slot);
}

double EmissionRule::operator()(std::string_view numeral, const PlanningSlot& slot) const {
    return chord_emission_score(numeral, tonic, minor, slot, *context);
}

double TransitionRule::operator()(const std::optional<std::string>& previous, std::string_view next) const {
    return chord_transition_score(previous, next, tonic, minor);
}

double LeadingToneTriadRule::operator()(const PlanningSlot& slot, std::string_view numeral) const {
    return leading_tone_triad_penalty(numeral, slot, tonic, minor);
}

double LeadingNoteArrivalRule::operator()(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                                          const std::optional<std::string>& previous, std::string_view numeral) const {
    return leading_note_arrival_bonus(previous_slot, slot, previous, numeral, tonic, minor);
}

double HeldNoteRule::operator()(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                                const std::optional<std::string>& previous, std::string_view numeral) const {
    return held_melody_note_bonus(previous_slot, slot, previous, numeral, minor);
}

double ChordHoldRule::operator()(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                                 const std::optional<std::string>& previous, std::string_view numeral) const {
    // With the gate off the rule is silent, so the greedy choice can add its result
    // unconditionally.
    if (!gate) return 0.0;
    return chord_hold_rule(previous_slot, slot, previous, numeral, tonic, barLength, scale);
}

// The candidate and emission rules keep the address of the context. The context must therefore
// stay in place while the rules are used, and a later change to it takes effect at once; the
// melody-aligned planner relies on this when it adds phrase-end choices and plans again.
SkeletonRuleSet make_skeleton_rule_set(const PlannerContext& context, double tonic, bool minor, double bar_length) {
    SkeletonRuleSet rules;
    rules.tendencyTone = {tonic};
    rules.candidate = {&context};
    rules.emission = {tonic, minor, &context};
    rules.transition = {tonic, minor};
    rules.leadingToneTriad = {tonic, minor};
    rules.leadingNoteArrival = {tonic, minor};
    rules.heldNote = {minor};
    rules.chordHold = {context.scale, tonic, bar_length, context.metricalOnsetGate};
    return rules;
}

// ---- Realization-aware substitution ------------------------------------------------------------

namespace {

// Limits which related chords may join the candidates, since a suggestion from the library can
// name a chord outside the planner's own numerals.
bool in_substitution_vocabulary(std::string_view numeral) {
    static constexpr std::string_view vocabulary[] = {
        "I",    "i",    "V",    "v",    "ii",   "IV",      "iv",        "vi",          "VI",
        "V7",   "iii",  "III",  "VII",  "ii7",  "vi7",     "VI7",       "ii\u00b0",    "iii7",
        "vii\u00b0", "IMaj7", "iMaj7", "ii\u00f87", "IVMaj7", "ivMaj7", "vii\u00f87", "IIIMaj7", "VIIMaj7",
    };
    return std::find(std::begin(vocabulary), std::end(vocabulary), numeral) != std::end(vocabulary);
}

}  // namespace

// Widens the candidate list for a note outside the scale on a weak beat, where the base chords may
// all fit badly. Strong beats and scale notes keep the base list unchanged.
std::vector<std::string> realization_aware_candidates(const std::vector<std::string>& base, const PlanningSlot& slot,
                                                      const PlannerContext& ctx) {
    if (slot.notes.empty() || is_strong_beat_of_four(slot.notes.front().start)) return base;
    const double m = pitch_class(slot.notes.front().pitch);
    for (double s : ctx.scale) {
        if (pitch_class(s) == m) return base;
    }
    struct Scored {
        std::string numeral;
        ChordFitBreakdown fit;
    };
    std::vector<Scored> scored;
    for (const auto& n : base) scored.push_back({n, chord_fit_breakdown(slot, ctx, n)});
    if (scored.empty()) return {};
    // The negated total puts the best chord first, and equal totals keep the order of the base
    // list.
    stable_sort_by_key(scored, [](const Scored& s) { return -s.fit.total; });
    const Scored& best = scored.front();
    // The best chord already holds the note and neither check speaks against it, so no substitute
    // is needed.
    if (in_first_four(m, numeral_pitch_classes(best.numeral, ctx.tonic)) && best.fit.rootConflict >= 0.0 &&
        best.fit.melodySupport >= 0.0)
        return base;
    std::vector<std::string> result = base;
    const double best_sum = best.fit.rootConflict + best.fit.melodySupport;
    for (std::string_view r : related_numeral_chords(best.numeral, ctx.substitutionIntensity)) {
        // A substitute has to be in the vocabulary, new to the list and hold the melody note.
        if (!in_substitution_vocabulary(r) || has_text(result, r)) continue;
        if (!in_first_four(m, numeral_pitch_classes(r, ctx.tonic))) continue;
        const ChordFitBreakdown fit = chord_fit_breakdown(slot, ctx, r);
        // It must also do better than the best base chord in conflict plus support; support of -18
        // or lower rules it out even then. Substitutes go to the end of the list, so a base chord
        // wins a tie in the later search.
        if (fit.melodySupport > -18.0 && fit.rootConflict + fit.melodySupport > best_sum) result.emplace_back(r);
    }
    return result;
}

// ---- Vertical scores -------------------------------------------------------------------------

std::string_view numeral_chord_type(std::string_view numeral) {
    const bool degree_sign = numeral.find("\u00b0") != std::string_view::npos;
    const bool half_diminished = numeral.find("\u00f87") != std::string_view::npos;
    if (degree_sign || half_diminished) return "diminished";  // half-diminished has a minor third too
    if (numeral.find("Maj7") != std::string_view::npos) return "major7";
    if (numeral.size() > 1 && numeral.back() == '7') {
        const std::string_view head = numeral.substr(0, numeral.size() - 1);
        // Letters i and v alone before the 7 mean a minor seventh, as in ii7 or vi7. V7, and bII7
        // with its accidental, count as dominant.
        if (std::all_of(head.begin(), head.end(), [](char ch) { return ch == 'i' || ch == 'v'; })) return "minor7";
        return "dominant7";
    }
    if (numeral == "7") return "dominant7";
    // A single capital letter is enough for major, so IVdor and bVI are major although they
    // contain small letters.
    const bool lower = std::none_of(numeral.begin(), numeral.end(),
                                    [](char ch) { return std::isupper(static_cast<unsigned char>(ch)) != 0; });
    return lower ? "minor" : "major";
}

// Asks whether the melody note, sounded with the chord, makes the ear name a chord on another
// root. The result is the worst single note and not a sum, so it is 0, -6 or -18.
double vertical_root_conflict_score(const std::vector<Note>& notes, std::string_view numeral, double tonic) {
    const std::vector<double> chord = numeral_pitch_classes(numeral, tonic);
    const double root = pitch_class(chord.empty() ? tonic : chord.front());
    double answer = 0.0;
    for (const auto& n : notes) {
        const double m = pitch_class(n.pitch);
        std::vector<double> set{m};
        set.insert(set.end(), chord.begin(), chord.end());
        const std::optional<RecognizedChord> rec = recognize_chord_set(set, chord);
        // A reading counts from a confidence of two thirds upward. Written as a negation, the test
        // also passes over a confidence that is NaN.
        if (!rec || !(rec->confidence >= 2.0 / 3.0) || rec->rootPitchClass == root) continue;
        // The misreading weighs three times as much when the melody note is foreign to the planned
        // chord.
        answer = js_min(answer, in_first_four(m, chord) ? -6.0 : -18.0);
    }
    return answer;
}

// Tries out whether two further voices could be set above the melody under this chord. For each
// note it reads pairs of allowed pitches and keeps the worst penalty over the notes, so the result
// is at most 0. Eleven steps give up to 55 pairs per note, which makes this a costly part of the
// scoring.
double melody_support_score(const std::vector<Note>& notes, std::string_view numeral, double tonic,
                            const std::vector<double>& allowed_list, std::optional<bool> carried_flag) {
    // Distances in semitones from the melody up to an added voice: thirds, fifths, sixths and the
    // octave, and the same again an octave higher as far as 21.
    static constexpr double steps[] = {3, 4, 7, 8, 9, 12, 15, 16, 19, 20, 21};
    const std::vector<double> chord = numeral_pitch_classes(numeral, tonic);
    const double root = pitch_class(chord.empty() ? tonic : chord.front());
    const std::string chord_type(numeral_chord_type(numeral));
    const std::vector<double> allowed = distinct_pitch_classes(allowed_list);
    double total = 0.0;
    // Root, scale, chord and quality do not change between the trials, so they are set once; the
    // loops below fill in the melody and the pair.
    SonorityReadingInput in;
    in.plannedRoot = root;
    in.scalePitchClasses = allowed_list;
    in.plannedPitchClasses = chord;
    in.plannedQuality = chord_type;
    in.carriedFlag = carried_flag;
    for (const auto& n : notes) {
        const double p = n.pitch;
        std::vector<double> candidates;
        for (double s : steps) {
            if (contains_value(allowed, pitch_class(p + s))) candidates.push_back(p + s);
        }
        const std::string_view role = chord_tone_role(pitch_class(p), chord);
        const bool strong = is_strong_beat_of_four(n.start);
        const bool in_allowed = contains_value(allowed, pitch_class(p));
        bool evaluated = false, any_clean = false, any_full = false, any_safe_full = false;
        in.melodyPitch = p;
        for (size_t i = 0; i < candidates.size(); ++i) {
            for (size_t j = i + 1; j < candidates.size(); ++j) {
                in.harmonyPitches = {candidates[i], candidates[j]};
                const SonorityReading reading = read_vertical_sonority(in);
                const CounterpointPairClass k = classify_counterpoint_pair(reading, strong);
                evaluated = true;
                // A clean pair raises no flag and does not turn the vertical into another chord. A
                // full pair also sounds root and third.
                const bool clean = !k.flagged && !k.reads_as_other_chord;
                const bool full = clean && k.root_sounded && k.third_sounded;
                const bool severe_with_melody = std::any_of(reading.pairs.begin(), reading.pairs.end(),
                                                            [](const SonorityPair& q) { return q.melodyInvolved && q.severe; });
                any_clean = any_clean || clean;
                any_full = any_full || full;
                any_safe_full = any_safe_full || (full && !severe_with_melody);
            }
        }
        if (!any_clean) {
            // No pair worked. Foreign notes and strong beats cost more, and 8 is added when pairs
            // were tried at all. A foreign note on a strong beat ends at -44, a chord tone on a
            // weak beat without allowed pitches at -10.
            const double penalty = role == "nonChord" ? (strong ? -36.0 : -24.0) : (strong ? -18.0 : -10.0);
            const double base = evaluated ? -8.0 : 0.0;
            total = js_min(total, base + penalty);
        } else if (role == "nonChord" && !strong && any_full && !any_safe_full && !in_allowed) {
            total = js_min(total, -12.0);
        }
    }
    return total;
}

// ---- Transition score and chord states --------------------------------------------------------

double function_transition_score(const std::optional<std::string>& previous, std::string_view numeral) {
    // The opening chord has nothing to follow, so it receives the same value as an unobjectionable
    // step.
    if (!previous) return 5.0;
    // The raised-sixth chord may step straight to the minor tonic; without this line the pair
    // would be judged by its functions below.
    if (!cw_no_dorian_iv() && *previous == "IVdor" && numeral == "i") return 5.0;
    const std::string_view from = numeral_function(*previous);
    const std::string_view to = numeral_function(numeral);
    if (from == "predominant" && to == "tonic") return -8.0;
    if (from == "dominant" && to == "predominant") return -5.0;
    return 5.0;
}

double voice_leading_smoothness(std::string_view previous, std::string_view next, double tonic) {
    const std::vector<double> p = numeral_pitch_classes(previous, tonic);
    const std::vector<double> n = numeral_pitch_classes(next, tonic);
    double score = 0.0;
    for (double d : p) {
        if (contains_value(n, d)) score += 3.0;
    }
    for (double d : p) {
        for (double c : n) {
            // The step is measured upward within the octave, so 10 and 11 are a whole tone and a
            // semitone down.
            const double step = std::fabs(std::fmod(c - d + 12.0, 12.0));
            if (step == 1.0 || step == 2.0 || step == 10.0 || step == 11.0) score += 2.0;
        }
    }
    return score;
}

// Gives the major-mode name on the same degree, so that a chord borrowed from minor finds a row in
// the major table. Other text, seventh forms included, passes through.
std::string_view to_major_mode_numeral(std::string_view numeral) {
    if (numeral == "i") return "I";
    if (numeral == "ii\u00b0") return "ii";
    if (numeral == "III") return "iii";
    if (numeral == "iv") return "IV";
    if (numeral == "VI") return "vi";
    if (numeral == "VII") return "vii\u00b0";
    return numeral;
}

// The counterpart for the minor table. The raised-sixth chord is looked up as iv, because the
// table has a single row for the fourth degree.
std::string_view to_minor_mode_numeral(std::string_view numeral) {
    if (numeral == "I") return "i";
    if (numeral == "ii") return "ii\u00b0";
    if (numeral == "iii") return "III";
    if (numeral == "IV" || numeral == "IVdor") return "iv";
    if (numeral == "vi") return "VI";
    if (numeral == "vii\u00b0") return "VII";
    return numeral;
}

double numeral_transition_weight(std::string_view previous, std::string_view next, bool minor) {
    static const std::vector<std::string_view> major_names = {"I", "ii", "iii", "IV", "V", "vi", "vii\u00b0"};
    static const std::vector<std::string_view> minor_names = {"i", "ii\u00b0", "III", "iv", "V", "VI", "VII"};
    // Rows are the chord left, columns the chord reached, both in the order of the name lists
    // above. Changing one without the other would shift the weights.
    static constexpr double major_table[7][7] = {
        {0.1, 0.15, 0.05, 0.25, 0.3, 0.1, 0.05},  {0.05, 0.05, 0.05, 0.1, 0.6, 0.05, 0.1},
        {0.1, 0.1, 0.05, 0.3, 0.2, 0.2, 0.05},    {0.2, 0.15, 0.05, 0.05, 0.4, 0.1, 0.05},
        {0.6, 0.05, 0.05, 0.1, 0.05, 0.1, 0.05},  {0.15, 0.3, 0.1, 0.25, 0.1, 0.05, 0.05},
        {0.75, 0.05, 0.1, 0.05, 0.0, 0.05, 0.0},
    };
    static constexpr double minor_table[7][7] = {
        {0.08, 0.1, 0.12, 0.2, 0.25, 0.15, 0.1}, {0.05, 0.05, 0.05, 0.1, 0.6, 0.05, 0.1},
        {0.1, 0.05, 0.05, 0.2, 0.15, 0.35, 0.1}, {0.15, 0.1, 0.05, 0.05, 0.5, 0.1, 0.05},
        {0.55, 0.05, 0.05, 0.1, 0.05, 0.15, 0.05}, {0.15, 0.1, 0.15, 0.3, 0.15, 0.05, 0.1},
        {0.2, 0.05, 0.4, 0.1, 0.1, 0.1, 0.05},
    };
    const auto& names = minor ? minor_names : major_names;
    const std::string_view from = minor ? to_minor_mode_numeral(previous) : to_major_mode_numeral(previous);
    const std::string_view to = minor ? to_minor_mode_numeral(next) : to_major_mode_numeral(next);
    const auto row = std::find(names.begin(), names.end(), from);
    const auto col = std::find(names.begin(), names.end(), to);
    // A chord without a row or column gets a flat 1, the same as a table entry of 0.1.
    if (row == names.end() || col == names.end()) return 1.0;
    const size_t r = static_cast<size_t>(row - names.begin());
    const size_t c = static_cast<size_t>(col - names.begin());
    return 10.0 * (minor ? minor_table[r][c] : major_table[r][c]);
}

double chord_transition_score(const std::optional<std::string>& previous, std::string_view next, double tonic,
                              bool minor) {
    double score = 1.5 * function_transition_score(previous, next);
    if (previous) {
        score += 2.0 * voice_leading_smoothness(*previous, next, tonic);
        score += numeral_transition_weight(*previous, next, minor);
    }
    return score;
}

ChordState make_chord_state(const PlanningSlot& slot, std::string_view numeral, double tonic, double score) {
    ChordState s;
    s.chord = std::string(numeral);
    s.function = std::string(numeral_function(numeral));
    s.melodyChordTone = slot.notes.empty() ? "nonChord"
                                           : std::string(chord_tone_role(pitch_class(slot.notes.front().pitch),
                                                                         numeral_pitch_classes(numeral, tonic)));
    // Scales the score to a fit between 0 and 1: 15 points give 0.5, 30 or more give 1, and a
    // negative score or minus infinity gives 0. NaN is kept, not hidden.
    const double fit = score / 30.0;
    s.melodyFit = std::isnan(fit) ? fit : std::clamp(fit, 0.0, 1.0);
    s.position = slot.time;
    s.isLocked = false;
    s.melodyNoteDuration = slot.melodyNoteDuration;
    return s;
}

// Picks the best chord for one slot without looking ahead. If no candidate has a score above minus
// infinity, the fallback stands with a fit of 0.
ChordState choose_slot_chord(const PlanningSlot& slot, const PlanningSlot* previous_slot,
                             const std::optional<std::string>& previous, std::string_view fallback, double tonic,
                             const SkeletonRuleSet& rules) {
    std::string chosen(fallback);
    double best = kNegInf;
    for (const auto& c : rules.candidate(slot)) {
        const double score = rules.chordHold(previous_slot, slot, previous, c) +
                             (rules.emission(c, slot) + rules.transition(previous, c));
        // On a tie the earlier candidate wins, so the order of the candidate list matters.
        if (score > best) {
            best = score;
            chosen = c;
        }
    }
    return make_chord_state(slot, chosen, tonic, best);
}

// ---- Chord-hold rule -------------------------------------------------------------------------

double metric_weight(double t, double bar_length) {
    // In a 4-beat bar, position 0 weighs 1, position 2 weighs 0.5, positions 1 and 3 weigh 0.25,
    // and 1.5 weighs 0.1. A 3-beat bar has no middle.
    const double f = cycle_position(t, bar_length);
    if (std::fabs(f) < 1e-6) return 1.0;
    if (std::fmod(bar_length, 2.0) == 0.0 && std::fabs(f - bar_length * 0.5) < 1e-6) return 0.5;
    if (std::fabs(f - std::round(f)) < 1e-6) return 0.25;
    return 0.1;
}

// Scores staying on the same chord by the metrical place of the new note. Changing the chord, or a
// slot without notes, gives 0. The weights come from the engine's switches.
double chord_hold_rule(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                       const std::optional<std::string>& previous, std::string_view numeral, double tonic,
                       double bar_length, const std::vector<double>& scale) {
    if (!previous || *previous != numeral || slot.notes.empty()) return 0.0;
    const Note& n = slot.notes.front();
    const double c = pitch_class(n.pitch);
    const bool chord_tone = in_first_four(c, numeral_pitch_classes(numeral, tonic));
    const double w = metric_weight(slot.time, bar_length);
    // The factor 1 - w vanishes on the bar start and grows toward light positions: 0.5 in the
    // middle of an even bar, 0.9 off the beat.
    if (chord_tone) return cw_no_metrical_onset() ? 0.0 : (1.0 - w) * cw_metrical_onset_weight();
    // From here on the note is foreign to the chord. Holding can still be scored for a light scale
    // note reached by a step of one or two semitones, as passing and neighbour notes are. A
    // repeated pitch is not a step.
    if (!cw_pt_hold() || !(w <= 0.25)) return 0.0;
    if (!contains_value(pitch_classes(scale), c)) return 0.0;
    if (previous_slot == nullptr || previous_slot->notes.empty()) return 0.0;
    const double d = n.pitch - previous_slot->notes.front().pitch;
    if (d == 0.0 || !(std::fabs(d) <= 2.0)) return 0.0;
    return (1.0 - w) * cw_pt_hold_weight();
}

// A meter text that cannot be read counts as four beats.
double meter_bar_length(std::string_view meter) { return meter_text_beats(meter).value_or(4.0); }

// ---- Phrase-sequence planner -------------------------------------------------------------------

std::string fit_numeral_to_scale(std::string_view numeral, bool minor, double tonic, const std::vector<double>& scale,
                                 bool allow_chromatic_chord_targets) {
    if (allow_chromatic_chord_targets || scale.empty() || distinct_class_count(scale) > 11 ||
        notes_cover_numeral_chord(numeral, tonic, scale))
        return std::string(numeral);
    const std::vector<std::string> diatonic = diatonic_numerals(minor, tonic, scale, false);
    const std::string_view function = numeral_function(numeral);
    std::vector<std::string> kept;
    for (const auto& n : diatonic) {
        if (numeral_function(n) == function) kept.push_back(n);
    }
    if (kept.empty()) kept = diatonic;
    // The wanted chord's classes and root are the reference by which the replacements are ordered;
    // the first one is taken.
    NumeralOrderContext order;
    order.tonic = tonic;
    order.reference_pitch_classes = pitch_classes(numeral_pitch_classes(numeral, tonic));
    order.reference_root = order.reference_pitch_classes.empty() ? tonic : order.reference_pitch_classes.front();
    sort_numeral_candidates(kept, order);
    return kept.front();
}

// Turns the cadences into locked states, one slot apart. A PAC prepared from 12 with slots of 2
// puts its chords at 12, 14 and 16. Positions are not compared with the melody here; the caller
// drops those outside it.
std::vector<ChordState> cadence_anchor_states(const KeyCadenceAnalysis& analysis, double slot_length, double tonic,
                                              const std::vector<double>& scale, bool picardy_third,
                                              bool allow_chromatic_chord_targets) {
    std::vector<ChordState> anchors;
    const size_t n = analysis.cadences.size();
    for (size_t k = 0; k < n; ++k) {
        const Cadence& cadence = analysis.cadences[k];
        for (size_t j = 0; j < cadence.requiredChords.size(); ++j) {
            std::string numeral = cadence.requiredChords[j];
            // The major tonic is meant for the very last chord of the last cadence. It is chosen
            // before the scale fit, so it has to pass that like the other chords.
            if (analysis.isMinor && picardy_third && k + 1 == n && j + 1 == cadence.requiredChords.size() &&
                numeral == "i")
                numeral = "I";
            numeral = fit_numeral_to_scale(numeral, analysis.isMinor, tonic, scale, allow_chromatic_chord_targets);
            ChordState s;
            s.chord = numeral;
            s.function = std::string(numeral_function(numeral));
            // Anchors take role root and full fit as given values; no melody note is consulted.
            s.melodyChordTone = "root";
            s.position = cadence.preparationStart + static_cast<double>(j) * slot_length;
            s.melodyFit = 1.0;
            s.isLocked = true;
            anchors.push_back(std::move(s));
        }
    }
    return anchors;
}

std::vector<double> phrase_start_times(const std::vector<double>& boundary_positions, const std::vector<double>& grid) {
    std::vector<double> starts;
    for (double b : boundary_positions) {
        // A phrase begins at the first slot after its boundary. With slots at 0, 2, 4 and 6, a
        // boundary at 4 gives 6 and one at 3.5 gives 4. A boundary past the last slot begins
        // nothing.
        const auto it = std::find_if(grid.begin(), grid.end(), [&](double t) { return t > b; });
        if (it != grid.end() && !contains_value(starts, *it)) starts.push_back(*it);
    }
    // The first slot starts a segment anyway, so it is not listed as a phrase start.
    if (!grid.empty()) starts.erase(std::remove(starts.begin(), starts.end(), grid.front()), starts.end());
    return starts;
}

// Runs after the search, which scores the raised-sixth chord under its own name and works with
// triads. Here that name becomes IV, and triads gain their sevenths where the scale or the
// chromatic setting permits.
void finish_skeleton_chords(std::vector<ChordState>& states, bool use_extensions, bool allow_chromatic_chord_targets,
                            double tonic, const std::vector<double>& scale) {
    for (auto& s : states) {
        if (s.chord == "IVdor") s.chord = "IV";
        if (!use_extensions || s.chord.find('7') != std::string::npos) continue;
        const std::string_view extended = seventh_extension(s.chord);
        if (extended == s.chord) continue;
        if (allow_chromatic_chord_targets || notes_cover_numeral_chord(extended, tonic, scale)) s.chord = std::string(extended);
    }
}

namespace {

// Index of the last anchor at exactly `time`, or nothing.
std::optional<size_t> anchor_at(const std::vector<ChordState>& anchors, double time) {
    std::optional<size_t> found;
    for (size_t a = 0; a < anchors.size(); ++a) {
        // Cadences close together can claim the same time; the later anchor in the list wins.
        if (anchors[a].position == time) found = a;
    }
    return found;
}

// One column of the best-path search. The vectors run parallel: best[c] is the highest total of a
// path that ends in candidate c, and back[c] tells where that path came from.
struct SegmentSlot {
    PlanningSlot record;
    std::vector<std::string> candidates;
    std::vector<double> emission;
    std::vector<double> best;
    std::vector<std::optional<size_t>> back;  // index into the previous slot's candidates
};

size_t candidate_index(const std::vector<std::string>& candidates, std::string_view text) {
    // Gives the list's size when the text is missing. The search passes texts taken from the same
    // list, so the result there is a valid index.
    return static_cast<size_t>(std::find(candidates.begin(), candidates.end(), text) - candidates.begin());
}

}  // namespace

Result<HarmonicSkeleton> plan_phrase_sequence_skeleton(const std::vector<Note>& melody,
                                                       const std::vector<PhraseBoundary>& boundaries,
                                                       const KeyCadenceAnalysis& analysis,
                                                       const std::vector<double>& scale,
                                                       const SkeletonGenerationConfig& config) {
    const PlannerSettings settings = resolve_planner_settings(config);
    // A slot length that is not a positive finite number would never end the grid.
    const double slot_length =
        std::isfinite(settings.beatsPerChord) && settings.beatsPerChord > 0.0 ? settings.beatsPerChord : 2.0;
    // Without a scale there is no tonic, and NaN carries that on into the skeleton; the
    // melody-aligned planner uses 0 in that case.
    const double tonic = scale.empty() ? std::numeric_limits<double>::quiet_NaN() : scale.front();
    const bool minor = analysis.isMinor;
    const std::string_view fallback = tonic_numeral(minor);
    HarmonicSkeleton skeleton;
    skeleton.harmonicRhythm = slot_length;
    skeleton.tonic = tonic;
    skeleton.isMinor = minor;
    // An empty melody is no error: the skeleton comes back with key and rhythm but without chords.
    if (melody.empty()) return skeleton;

    // No melody, no resolution targets and a closed onset gate are passed on purpose. The bar
    // share, the arrival reward and the hold rule therefore contribute nothing to this planner.
    const PlannerContext context =
        build_planner_context(tonic, minor, scale, settings.allowChromaticChordTargets,
                              settings.penalizeAlternateRootImplication, settings.useRealizationAwareSubstitutions,
                              settings.substitutionIntensity, settings.blendWeight, std::nullopt, 4.0, {}, false);
    const SkeletonRuleSet rules = make_skeleton_rule_set(context, tonic, minor, 4.0);

    // The first and last entries set the range, so the melody is expected in order of start.
    const double melody_end = melody.back().start + melody.back().duration;
    std::vector<double> grid;
    for (double t = melody.front().start; t < melody_end; t += slot_length) {
        // Checked before the slot is stored, so the grid cannot grow beyond the limit with a long
        // melody or a tiny slot length.
        if (static_cast<double>(grid.size()) >= kMaxSkeletonSlots)
            return error_text("the melody is too long to plan: it would need more than " +
                              short_number_text(kMaxSkeletonSlots) + " chord slots of " +
                              short_number_text(slot_length) + " beats");
        grid.push_back(t);
    }
    std::vector<ChordState> anchors = cadence_anchor_states(analysis, slot_length, tonic, scale, settings.picardyThird,
                                                            settings.allowChromaticChordTargets);
    // A cadence is planned where the melody sounds, its resolution at the latest on the melody's last
    // beat: one at a phrase position past the end (or before the start) would add chords, and voices,
    // where there is no melody.
    const double melody_start = melody.front().start;
    std::erase_if(anchors,
                  [&](const ChordState& a) { return !(a.position >= melody_start && a.position <= melody_end); });
    std::vector<double> anchor_times;
    for (const auto& a : anchors) anchor_times.push_back(a.position);
    std::vector<double> boundary_positions;
    for (const auto& b : boundaries) boundary_positions.push_back(b.position);
    const std::vector<double> phrase_starts = phrase_start_times(boundary_positions, grid);

    auto slot_record = [&](size_t s) {
        // The last slot reaches to the end of the melody. It has no following slot, so its
        // lookahead range is empty.
        const double end = s + 1 < grid.size() ? grid[s + 1] : melody_end;
        const double following = s + 2 < grid.size() ? grid[s + 2] : melody_end;
        return build_slot_record(grid[s], end, following, melody, settings.neuralEnabled, settings.proposals, tonic,
                                 rules.tendencyTone);
    };

    std::vector<ChordState> states;
    std::optional<std::string> previous;
    size_t i = 0;
    while (i < grid.size()) {
        // A cadence chord on the grid takes its slot without a search, and the next slot is judged
        // as following it.
        if (const auto a = anchor_at(anchors, grid[i])) {
            states.push_back(anchors[*a]);
            previous = anchors[*a].chord;
            ++i;
            continue;
        }
        if (settings.plannerMode == "phrase-sequence-planner") {
            // A segment runs to the next phrase start or anchor, whichever comes first, and is
            // solved as one piece.
            size_t e = i + 1;
            while (e < grid.size() && !contains_value(phrase_starts, grid[e]) && !contains_value(anchor_times, grid[e])) ++e;
            // If an anchor ends the segment, the last chord is also judged by how well it leads
            // into that anchor. A phrase start gives no such chord.
            std::optional<std::string> next;
            if (e < grid.size()) {
                if (const auto a = anchor_at(anchors, grid[e])) next = anchors[*a].chord;
            }
            std::vector<SegmentSlot> seg;
            for (size_t s = i; s < e; ++s) {
                SegmentSlot slot;
                slot.record = slot_record(s);
                slot.candidates = rules.candidate(slot.record);
                // Emission does not depend on the chord before, so it is computed once per
                // candidate and reused for all paths through it.
                for (const auto& c : slot.candidates) slot.emission.push_back(rules.emission(c, slot.record));
                seg.push_back(std::move(slot));
            }
            for (size_t c = 0; c < seg[0].candidates.size(); ++c) {
                // The first column joins on to the chord chosen before the segment; at the start
                // of the piece there is none, which gives the opening value.
                seg[0].best.push_back(seg[0].emission[c] + rules.transition(previous, seg[0].candidates[c]));
                seg[0].back.push_back(std::nullopt);
            }
            // Each column needs just the totals of the one before it, because the transition looks
            // back a single chord. The work grows with the number of slots times the square of the
            // candidates and not with the number of paths.
            for (size_t s = 1; s < seg.size(); ++s) {
                const SegmentSlot& prev_slot = seg[s - 1];
                for (size_t c = 0; c < seg[s].candidates.size(); ++c) {
                    double best = kNegInf;
                    std::optional<size_t> back;
                    for (size_t p = 0; p < prev_slot.candidates.size(); ++p) {
                        const double value = prev_slot.best[p] +
                                             rules.transition(prev_slot.candidates[p], seg[s].candidates[c]) +
                                             seg[s].emission[c];
                        // The earlier candidate keeps a tie. If no value exceeds minus infinity,
                        // the link stays empty and the path is given up below.
                        if (value > best) {
                            best = value;
                            back = p;
                        }
                    }
                    seg[s].best.push_back(best);
                    seg[s].back.push_back(back);
                }
            }
            const SegmentSlot& last = seg.back();
            std::optional<size_t> chosen;
            double best_final = kNegInf;
            for (size_t c = 0; c < last.candidates.size(); ++c) {
                double value = last.best[c];
                // Added at the end and not stored in best, since it concerns the choice of the
                // last chord alone.
                if (next) value += rules.transition(last.candidates[c], *next);
                if (value > best_final) {
                    best_final = value;
                    chosen = c;
                }
            }
            std::vector<size_t> path(seg.size());
            bool complete = chosen.has_value();
            if (complete) {
                path.back() = *chosen;
                // Follows the links from the last slot back to the first. A missing link means the
                // scores did not yield a path.
                for (size_t s = seg.size() - 1; s > 0; --s) {
                    const std::optional<size_t> back = seg[s].back[path[s]];
                    if (!back) {
                        complete = false;
                        break;
                    }
                    // Duplicate texts share one map entry: follow the first copy.
                    path[s - 1] = candidate_index(seg[s - 1].candidates, seg[s - 1].candidates[*back]);
                }
            }
            if (complete) {
                // The state's fit comes from its own emission and the step into it, not from the
                // total of the path, which would grow with the length of the segment.
                std::optional<std::string> p = previous;
                for (size_t s = 0; s < seg.size(); ++s) {
                    const std::string& c = seg[s].candidates[path[s]];
                    states.push_back(
                        make_chord_state(seg[s].record, c, tonic, seg[s].emission[path[s]] + rules.transition(p, c)));
                    p = c;
                }
                previous = p;
                i = e;
                continue;
            }
        }
        // Reached in the other planner modes, and when the search found no path. Just this slot is
        // settled greedily; in the phrase mode the next round searches again from the slot after
        // it.
        const PlanningSlot record = slot_record(i);
        ChordState state = choose_slot_chord(record, nullptr, previous, fallback, tonic, rules);
        previous = state.chord;
        states.push_back(std::move(state));
        ++i;
    }

    for (const auto& a : anchors) {
        // Anchors that fall between slots were not met in the loop. With slots at 0, 2 and 4, an
        // anchor at 3 becomes an additional state.
        const bool taken = std::any_of(states.begin(), states.end(), [&](const ChordState& s) { return s.position == a.position; });
        if (!taken) states.push_back(a);
    }
    // The anchors were appended at the end, so the order by position has to be restored before the
    // last state is looked at.
    stable_sort_by_key(states, [](const ChordState& s) { return s.position; }, "finite positions");
    if (minor && settings.picardyThird && !states.empty()) {
        ChordState& last = states.back();
        if (last.chord == "i") {
            last.chord = "I";
        } else if (pitch_class(melody.back().pitch) == tonic) {
            last.chord = "I";
            last.function = "tonic";
        }
    }
    finish_skeleton_chords(states, settings.useExtensions, settings.allowChromaticChordTargets, tonic, scale);
    skeleton.skeleton = std::move(states);
    return skeleton;
}

// ---- Melody-aligned planner --------------------------------------------------------------------

PlanningSlot build_note_slot(const Note& note, const Note* next, const std::optional<NeuralProposals>& proposals,
                             double tonic, const TendencyToneRule& tendency_rule) {
    // The slot holds a single note, and its lookahead is the one note after it. A leading tone
    // therefore counts here when it resolves immediately.
    PlanningSlot slot;
    slot.melodyNoteDuration = note.duration;
    slot.notes = {note};
    slot.features = tendency_rule(slot.notes, next != nullptr ? std::vector<Note>{*next} : std::vector<Note>{});
    slot.proposalValues = proposal_values_at(proposals, note.start);
    slot.time = note.start;
    return slot;
}

std::vector<double> resolution_targets(const std::optional<std::vector<PhraseBoundary>>& boundaries,
                                       const std::vector<Note>& melody) {
    std::vector<double> targets;
    if (!boundaries) return targets;
    for (const auto& b : *boundaries) {
        const double k = b.noteIndex;
        // Accepts whole indices inside the melody. NaN fails the first comparison, so the cast
        // below does not meet it.
        if (!(k >= 0.0) || k - std::trunc(k) != 0.0 || !(k < static_cast<double>(melody.size()))) continue;
        const double start = melody[static_cast<size_t>(k)].start;
        const bool seen = std::any_of(targets.begin(), targets.end(), [&](double t) {
            // NaN is not equal to itself, so without the second test such a start would be entered
            // again for each boundary.
            return t == start || (std::isnan(t) && std::isnan(start));
        });
        if (!seen) targets.push_back(start);
    }
    return targets;
}

// Searches the whole melody as one path, one slot per note. An empty result means that no path was
// found, and the caller then plans greedily. The melody has to be sorted, since state i answers
// note i.
std::vector<ChordState> plan_note_chord_path(const std::vector<Note>& sorted_melody,
                                             const std::optional<NeuralProposals>& proposals,
                                             const PlannerContext& context, double tonic, bool minor,
                                             double bar_length, bool metrical_onset_gate,
                                             const std::vector<double>& scale) {
    const size_t n = sorted_melody.size();
    if (n == 0) return {};
    const TendencyToneRule tendency{tonic};
    std::vector<PlanningSlot> slots;
    std::vector<std::vector<std::string>> candidates;
    std::vector<std::vector<double>> emission;
    for (size_t i = 0; i < n; ++i) {
        slots.push_back(build_note_slot(sorted_melody[i], i + 1 < n ? &sorted_melody[i + 1] : nullptr, proposals,
                                        tonic, tendency));
        candidates.push_back(slot_candidate_numerals(context, slots.back()));
        // A slot without candidates would cut the path, so the search gives up at once.
        if (candidates.back().empty()) return {};
        std::vector<double> e;
        for (const auto& c : candidates.back()) e.push_back(chord_emission_score(c, tonic, minor, slots.back(), context));
        emission.push_back(std::move(e));
    }
    const std::optional<std::string> none;
    std::vector<std::vector<double>> score(n);
    std::vector<std::vector<std::optional<size_t>>> back(n);
    for (size_t c = 0; c < candidates[0].size(); ++c) {
        // The opening chord has no predecessor, so the bonuses that compare two slots do not apply
        // here.
        score[0].push_back(leading_tone_triad_penalty(candidates[0][c], slots[0], tonic, minor) + emission[0][c] +
                           chord_transition_score(none, candidates[0][c], tonic, minor));
        back[0].push_back(std::nullopt);
    }
    for (size_t i = 1; i < n; ++i) {
        for (size_t c = 0; c < candidates[i].size(); ++c) {
            const std::string& cand = candidates[i][c];
            double best = kNegInf;
            std::optional<size_t> best_p;
            for (size_t p = 0; p < candidates[i - 1].size(); ++p) {
                const std::optional<std::string> prev = candidates[i - 1][p];
                const double hold = metrical_onset_gate
                                        ? chord_hold_rule(&slots[i - 1], slots[i], prev, cand, tonic, bar_length, scale)
                                        : 0.0;
                // Unlike the phrase planner, this search also weighs the melody's motion between
                // two slots: leading notes that arrive, held notes and the hold rule. All of these
                // depend on the pair of chords and therefore belong inside the inner loop.
                const double total = chord_transition_score(prev, cand, tonic, minor) + score[i - 1][p] +
                                     leading_tone_triad_penalty(cand, slots[i], tonic, minor) +
                                     leading_note_arrival_bonus(&slots[i - 1], slots[i], prev, cand, tonic, minor) +
                                     held_melody_note_bonus(&slots[i - 1], slots[i], prev, cand, minor) + hold +
                                     emission[i][c];
                if (total > best) {
                    best = total;
                    best_p = p;
                }
            }
            score[i].push_back(best);
            back[i].push_back(best_p);
        }
    }
    std::optional<size_t> chosen;
    double best_final = kNegInf;
    for (size_t c = 0; c < candidates[n - 1].size(); ++c) {
        if (score[n - 1][c] > best_final) {
            best_final = score[n - 1][c];
            chosen = c;
        }
    }
    if (!chosen) return {};
    std::vector<size_t> path(n);
    path[n - 1] = *chosen;
    for (size_t i = n - 1; i > 0; --i) {
        const std::optional<size_t> p = back[i][path[i]];
        // A missing link leaves the states unbuilt, so the caller does not receive half a path.
        if (!p) return {};
        path[i - 1] = *p;
    }
    std::vector<ChordState> states;
    for (size_t i = 0; i < n; ++i) {
        const std::string& c = candidates[i][path[i]];
        const std::optional<std::string> prev = i == 0 ? none : std::optional<std::string>(candidates[i - 1][path[i - 1]]);
        // The bonuses and the penalty for vii° steer the choice but are left out of the score that
        // becomes the fit.
        states.push_back(make_chord_state(slots[i], c, tonic, emission[i][path[i]] + chord_transition_score(prev, c, tonic, minor)));
    }
    return states;
}

// Gives each window of a bar one chord. Weights are gathered per window first, then the chord is
// chosen, and at the end the states are rewritten one by one, so their number, order and positions
// remain. State i is paired with melody note i.
std::vector<ChordState> hold_chords_per_bar(const std::vector<ChordState>& states, const std::vector<Note>& sorted_melody,
                                            double tonic, double bar_length, double chords_per_bar,
                                            const CadenceSettings& cadence) {
    if (states.empty() || !(bar_length > 0.0) || !(chords_per_bar > 0.0)) return states;
    // One chord per bar of 4 gives windows 4 beats wide, and a state at 5.5 falls into window 1.
    const double width = bar_length / chords_per_bar;
    struct Window {
        double key = 0.0;
        std::vector<std::pair<std::string, double>> totals;
        std::optional<std::string> locked;
        bool has_strongest = false;
        double strongest_weight = 0.0, strongest_position = 0.0, strongest_class = 0.0;
        std::optional<std::string> chord;
    };
    std::vector<Window> windows;
    auto window_of = [&](double key) -> Window* {
        for (auto& w : windows) {
            if (w.key == key) return &w;
        }
        return nullptr;
    };
    std::vector<double> keys(states.size()), classes(states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        const ChordState& s = states[i];
        double key = std::floor(s.position / width);
        // Minus zero compares equal to zero, so this line turns it into a plain 0.
        if (key == 0.0) key = 0.0;
        keys[i] = key;
        Window* w = window_of(key);
        if (w == nullptr) {
            windows.push_back(Window{});
            w = &windows.back();
            w->key = key;
        }
        double weight = 1.0;
        // Longer notes speak louder for their chord. A missing duration counts as one beat and a
        // negative one as none.
        if (s.melodyNoteDuration) weight = *s.melodyNoteDuration < 0.0 ? 0.0 : *s.melodyNoteDuration;
        auto entry = std::find_if(w->totals.begin(), w->totals.end(), [&](const auto& e) { return e.first == s.chord; });
        if (entry == w->totals.end()) {
            w->totals.emplace_back(s.chord, 0.0);
            entry = w->totals.end() - 1;
        }
        entry->second += weight;
        // The last locked state of a window decides for the whole window.
        if (s.isLocked) w->locked = s.chord;
        const double m = metric_weight(s.position, bar_length);
        const double c = pitch_class(i < sorted_melody.size() ? sorted_melody[i].pitch : tonic);
        classes[i] = c;
        // The melody note on the heaviest position represents the window, the earliest one on a
        // tie. The pull toward the tonic depends on it.
        if (!w->has_strongest || m > w->strongest_weight || (m == w->strongest_weight && s.position < w->strongest_position)) {
            w->has_strongest = true;
            w->strongest_weight = m;
            w->strongest_position = s.position;
            w->strongest_class = c;
        }
    }
    // The outer windows are treated as beginning and end of the piece by come_home_chord. They are
    // found by key, as the states need not arrive in order of time.
    double first_key = windows.front().key, last_key = windows.front().key;
    for (const auto& w : windows) {
        first_key = std::min(first_key, w.key);
        last_key = std::max(last_key, w.key);
    }
    for (auto& w : windows) {
        const std::string* best = nullptr;
        double best_total = kNegInf;
        for (const auto& [chord, total] : w.totals) {
            // The chord that came first in the window keeps a tie.
            if (total > best_total) {
                best_total = total;
                best = &chord;
            }
        }
        // Happens when no total compares above minus infinity, as with NaN durations. The window
        // then has no chord and its states stay as planned.
        if (best == nullptr) continue;
        if (cadence.comeHome) {
            // The views point into the window's own text, which outlives the call below.
            const std::optional<std::string_view> locked =
                w.locked ? std::optional<std::string_view>(*w.locked) : std::nullopt;
            const std::optional<double> strongest = w.has_strongest ? std::optional<double>(w.strongest_class) : std::nullopt;
            w.chord = come_home_chord(*best, locked, strongest, w.key, first_key, last_key, tonic, cadence.minor,
                                      cadence.scalePitchClasses);
        } else {
            w.chord = w.locked ? *w.locked : *best;
        }
    }
    std::vector<ChordState> out;
    out.reserve(states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        ChordState s = states[i];
        const Window* w = window_of(keys[i]);
        // Just states whose chord changes lose their graded fit; the others are copied untouched.
        if (w != nullptr && w->chord && *w->chord != s.chord) {
            const std::string_view role = chord_tone_role(classes[i], numeral_pitch_classes(*w->chord, tonic));
            s.chord = *w->chord;
            s.function = std::string(numeral_function(s.chord));
            s.melodyChordTone = std::string(role);
            s.melodyFit = role == "nonChord" ? 0.0 : 1.0;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Pacing can leave the last melody note under a chord that does not hold it. If the chord planned
// before pacing did hold it, that one is returned, so that later steps may use it for the final
// note.
std::optional<std::string> final_note_chord_choice(const std::vector<ChordState>& paced,
                                                   const std::vector<ChordState>& unpaced,
                                                   const std::vector<Note>& sorted_melody, double tonic) {
    const size_t n = paced.size();
    // The two plans must have the same number of states, and there must be a melody note for the
    // last one; otherwise nothing can be compared.
    if (n == 0 || n != unpaced.size() || n - 1 >= sorted_melody.size()) return std::nullopt;
    const double c = pitch_class(sorted_melody[n - 1].pitch);
    if (!in_first_four(c, numeral_pitch_classes(paced.back().chord, tonic)) &&
        in_first_four(c, numeral_pitch_classes(unpaced.back().chord, tonic)))
        return unpaced.back().chord;
    return std::nullopt;
}

namespace {

int reduced_class(double x) {
    // The remainder takes the sign of the number in C++, so -1 gives -1 and needs the added 12 to
    // become 11.
    std::int64_t r = round_saturating(x) % 12;
    if (r < 0) r += 12;
    return static_cast<int>(r);
}

}  // namespace

void remember_final_note_chord(const std::optional<std::string>& numeral, double tonic) {
    const std::optional<double> offset = numeral ? is_known_roman_numeral(*numeral) : std::nullopt;
    // An absent or unknown numeral also writes to the memo, namely an empty value, so that a chord
    // remembered earlier on this thread does not linger.
    if (!offset) {
        store_chord_memo(std::nullopt);
        return;
    }
    ChordMemo memo;
    for (double p : numeral_pitch_classes(*numeral, tonic)) memo.pitchClasses.push_back(reduced_class(p));
    const std::optional<std::string_view> quality = roman_numeral_triad_quality(*numeral);
    // A numeral without a triad quality of its own is recorded as major.
    memo.quality = quality ? std::string(*quality) : "major";
    // The offset is relative to the tonic: V in G is 7 + 7 = 14, which becomes class 2.
    memo.root = reduced_class(*offset + tonic);
    memo.tonic = reduced_class(tonic);
    store_chord_memo(std::move(memo));
}

// Plans one state per melody note, then mends phrase ends, adds sevenths and thins the chords to
// the wanted pace. The steps have to stay in this order: the pacing compares finished chord names,
// and the final-note memo needs the plan both before and after pacing.
HarmonicSkeleton plan_melody_aligned_skeleton(const std::vector<Note>& melody, const std::vector<double>& scale,
                                              const SkeletonGenerationConfig& config) {
    const double tonic = scale.empty() ? 0.0 : scale.front();
    // Looks at the third scale entry, whereas analyze_key_and_cadences asks for the minor third
    // anywhere in the scale. The two can disagree for scales with an unusual third entry, such as
    // the chromatic one.
    const bool minor = scale.size() >= 3 && std::fmod(scale[2] - scale[0] + 12.0, 12.0) == 3.0;
    HarmonicSkeleton skeleton;
    skeleton.harmonicRhythm = 2.0;
    skeleton.tonic = tonic;
    skeleton.isMinor = minor;
    if (melody.empty()) return skeleton;

    const PlannerSettings settings = resolve_planner_settings(config);
    const double bar = meter_bar_length(settings.meter);
    // The gate opens on request, and then just if at least one of the two parts of the hold rule
    // is switched on.
    const bool gate = config.metricalOnsetGuard.value_or(false) && (!cw_no_metrical_onset() || cw_pt_hold());
    // The melody and the phrase indices go in as given, because the boundaries count notes in the
    // request's order. The sorted copy is made afterwards for the states.
    PlannerContext context = build_planner_context(
        tonic, minor, scale, settings.allowChromaticChordTargets, settings.penalizeAlternateRootImplication,
        settings.useRealizationAwareSubstitutions, settings.substitutionIntensity, settings.blendWeight, melody, bar,
        resolution_targets(config.phrases, melody), gate);
    context.struckBeside = config.struckBeside;
    const std::vector<Note> sorted = stable_sorted_by_start(melody);
    const std::optional<NeuralProposals> proposals = settings.neuralEnabled ? settings.proposals : std::nullopt;
    // An explicit pace has precedence over the older yes-or-no setting, which chooses between held
    // and busy.
    const std::string pace = config.harmonicPace ? *config.harmonicPace
                                                 : (config.heldChordRhythm.value_or(false) ? "held" : "busy");
    const bool come_home = config.comeHome.value_or(true);
    const bool memo_gate = config.finalNoteChord.value_or(false) && !cw_no_final_note_chord();
    // A slot length that is not a positive finite number counts as not given.
    std::optional<double> beats_per_chord = config.beatsPerChord;
    if (beats_per_chord && !(std::isfinite(*beats_per_chord) && *beats_per_chord > 0.0)) beats_per_chord.reset();
    // Windows apply when a usable slot length was given. The value 1 used otherwise merely keeps
    // the later arithmetic defined.
    const bool windowed = beats_per_chord.has_value();
    const double window_length = beats_per_chord.value_or(1.0);
    const SkeletonRuleSet rules = make_skeleton_rule_set(context, tonic, minor, bar);
    const std::string_view fallback = tonic_numeral(minor);

    // Kept as a function because the mending below calls it again after adding to the context; the
    // rules see the addition through their pointer.
    auto plan = [&] {
        std::vector<ChordState> states;
        if (settings.plannerMode == "phrase-sequence-planner")
            states = plan_note_chord_path(sorted, proposals, context, tonic, minor, bar, gate, scale);
        // Taken when the path search is not wanted or came back empty.
        if (states.empty()) {
            std::optional<std::string> previous;
            std::optional<PlanningSlot> previous_slot;
            double window_start = 0.0;
            bool have_previous = false;
            for (size_t j = 0; j < sorted.size(); ++j) {
                const Note& note = sorted[j];
                PlanningSlot slot = build_note_slot(note, j + 1 < sorted.size() ? &sorted[j + 1] : nullptr, proposals,
                                                    tonic, rules.tendencyTone);
                double window = 0.0;
                // The window is named by its start: with a length of 2, a note at 3.5 lies in the
                // window from 2.
                if (windowed) window = std::floor(note.start / window_length) * window_length;
                std::optional<size_t> held_role;
                // Inside a window longer than one beat, the chord is held as long as it contains
                // the next note. A mended phrase end and a clash at a double stop end the hold,
                // since both ask for a chord of their own.
                if (windowed && have_previous && window_length > 1.0 && window == window_start && previous &&
                    !slot.notes.empty() && !phrase_end_refuses(context, note.start, *previous) &&
                    !struck_beside_refuses(context, slot, *previous)) {
                    const std::vector<double> chord = numeral_pitch_classes(*previous, tonic);
                    const double c = pitch_class(note.pitch);
                    for (size_t k = 0; k < std::min<size_t>(4, chord.size()); ++k) {
                        if (chord[k] == c) {
                            held_role = k;
                            break;
                        }
                    }
                }
                if (held_role) {
                    static constexpr const char* roles[] = {"root", "third", "fifth", "seventh"};
                    ChordState s;
                    s.melodyNoteDuration = note.duration;
                    s.chord = *previous;
                    s.function = std::string(numeral_function(*previous));
                    s.melodyChordTone = roles[*held_role];
                    s.position = note.start;
                    // A held note is a chord tone by the test above, so the fit is full. Neither
                    // previous_slot nor window_start moves on: they keep describing the slot where
                    // the chord was last chosen.
                    s.melodyFit = 1.0;
                    s.isLocked = false;
                    states.push_back(std::move(s));
                    continue;
                }
                ChordState s = choose_slot_chord(slot, previous_slot ? &*previous_slot : nullptr, previous, fallback, tonic, rules);
                previous = s.chord;
                previous_slot = std::move(slot);
                window_start = window;
                // Without windows this stays false, and each note has its chord chosen afresh.
                have_previous = windowed;
                states.push_back(std::move(s));
            }
        }
        return states;
    };
    std::vector<ChordState> states = plan();
    if (config.melodyLowest) {
        // Where the melody sounds each chord's lowest note, a phrase end on the chord's fifth would stand
        // as a 6/4: such a slot is planned again with chords holding the note otherwise. A mended phrase
        // end may change the chords after it, so the search repeats until no new one appears.
        std::vector<double> ends = context.resolutionTargets;
        // The last note closes the piece even when no boundary names it.
        if (!contains_value(ends, melody.back().start)) ends.push_back(melody.back().start);
        for (bool found = true; found;) {
            found = false;
            for (std::size_t i = 0; i < states.size() && i < sorted.size(); ++i) {
                const double t = sorted[i].start;
                if (!contains_value(ends, t)) continue;
                const std::vector<double> chord = numeral_pitch_classes(states[i].chord, tonic);
                const double melody_class = pitch_class(sorted[i].pitch);
                // A time that already has a choice is not taken up again. This bounds the loop:
                // each repeat needs a new phrase end, and there are as many as the melody offers
                // at most.
                if (phrase_end_choice(context, t) != nullptr || chord.size() < 3 || chord[2] != melody_class) continue;
                // Function and leading tone of the refused chord are kept, so that
                // candidates_on_line can look for a replacement that does the same job.
                context.phraseEndChoices.push_back(PhraseEndChoice{t, melody_class,
                                                                   std::string(numeral_function(states[i].chord)),
                                                                   in_first_four(pitch_class(tonic + 11.0), chord)});
                found = true;
            }
            // The whole melody is planned again, because a different chord at one place changes
            // the transitions around it.
            if (found) states = plan();
        }
    }
    // Done before the pacing, so that a triad and its seventh form do not compete as two different
    // chords within a window.
    finish_skeleton_chords(states, settings.useExtensions, settings.allowChromaticChordTargets, tonic, scale);

    const CadenceSettings cadence{scale, come_home, minor};
    std::vector<ChordState> paced;
    if (pace == "held") {
        paced = hold_chords_per_bar(states, sorted, tonic, bar, 1.0, cadence);
        skeleton.harmonicRhythm = bar;
    } else if (pace == "moderate") {
        // The reported rhythm is half a bar, while the runs themselves can be longer or shorter.
        paced = consolidate_chords_by_beat(states, sorted, tonic, bar, cadence);
        skeleton.harmonicRhythm = bar * 0.5;
    } else {
        // The busy pace and an unknown pace text keep the chord of each note.
        paced = states;
        skeleton.harmonicRhythm = beats_per_chord.value_or(1.0);
    }
    // With the busy pace nothing was taken away, so there is nothing to remember and the memo is
    // not touched. Otherwise it is written even when no chord was found, which clears it.
    if ((pace == "held" || pace == "moderate") && memo_gate)
        remember_final_note_chord(final_note_chord_choice(paced, states, sorted, tonic), tonic);
    skeleton.skeleton = std::move(paced);
    return skeleton;
}

// ---- Plan-skeleton entry ---------------------------------------------------------------------

Result<SkeletonResponse> plan_skeleton_worker(const PlanSkeletonRequest& request) {
    // Callers that build the request in memory meet the same bounds as the readers.
    if (auto refusal = skeleton_request_refusal(request)) return error_text(std::move(*refusal));
    // Worked out in both modes, because the response carries the cadences; the melody-aligned
    // planner itself does not use them.
    KeyCadenceAnalysis analysis =
        analyze_key_and_cadences(request.melodyNotes, request.phrases, request.scalePitchClasses);
    SkeletonResponse response;
    // Modes other than melody-aligned go to the phrase planner, which has its own settings and can
    // fail on a melody too long for its slots.
    if (request.skeletonMode == "melody-aligned") {
        if (!request.melodyAlignedConfig) return error_text("melody-aligned route requires melodyAlignedConfig");
        response.harmonicSkeleton =
            plan_melody_aligned_skeleton(request.melodyNotes, request.scalePitchClasses, *request.melodyAlignedConfig);
    } else {
        Result<HarmonicSkeleton> planned = plan_phrase_sequence_skeleton(
            request.melodyNotes, request.phrases, analysis, request.scalePitchClasses, request.skeletonConfig);
        if (!planned.ok()) return error_text(planned.error());
        response.harmonicSkeleton = std::move(planned).value();
    }
    // Moved last, since the phrase planner above still reads the analysis.
    response.cadences = std::move(analysis);
    return response;
}

}  // namespace cantor::engine

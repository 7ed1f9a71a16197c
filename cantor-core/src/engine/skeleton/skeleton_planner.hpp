// Harmonic skeleton planning: key and cadences of a melody, the two skeleton planners (the
// phrase-sequence planner on a fixed slot grid and the melody-aligned planner with one chord per
// note and a harmonic pace), the scoring rules they share, and the plan-skeleton entry. Called by
// the plan-skeleton command and by the generation pipeline's first stage.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/skeleton/harmonic_skeleton.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/skeleton_request.hpp"

namespace cantor::engine {

// ---- Key and cadences ------------------------------------------------------------------------

// The analysis result is the key-analysis record of the data model.
using KeyCadenceAnalysis = KeyAnalysis;

// Chords of a cadence type in playing order ("PAC" major: ii V I); empty for an unknown type.
std::vector<std::string> cadence_numeral_chords(std::string_view type, bool minor);

// Tonic = first scale entry; minor when (first + 3) mod 12 is in the scale; one cadence at every
// "strong" boundary and at the last boundary. A boundary whose note index names no melody note is
// typed without a melody pitch ("HC"). Spacing 2 beats when absent.
KeyCadenceAnalysis analyze_key_and_cadences(const std::vector<Note>& melody,
                                            const std::vector<PhraseBoundary>& boundaries,
                                            const std::vector<double>& scale_pitch_classes,
                                            std::optional<double> cadence_spacing = std::nullopt);

// ---- Settings, context and slots -----------------------------------------------------------------

using NeuralProposals = std::vector<SkeletonProposal>;

struct PlannerSettings {
    double beatsPerChord = 2.0;
    double blendWeight = 2.5;
    std::string density = "normal";
    std::string meter = "4/4";
    std::string plannerMode = "greedy-local-fill";
    std::string substitutionIntensity = "moderate";
    std::optional<NeuralProposals> proposals;
    bool useExtensions = false;
    bool picardyThird = false;
    bool neuralEnabled = false;
    bool allowChromaticChordTargets = false;
    bool penalizeAlternateRootImplication = false;
    bool useRealizationAwareSubstitutions = false;
};

PlannerSettings resolve_planner_settings(const SkeletonGenerationConfig& config);

// A phrase end where the melody is the lowest part and the plan put its note in the chord's fifth (a
// 6/4): the slot then takes a chord holding the note otherwise, of the function planned there (and
// with its leading tone, where it had one) where one does.
struct PhraseEndChoice {
    double time = 0.0;
    double melodyClass = 0.0;
    std::string function;
    bool leadingTone = false;
};

struct PlannerContext {
    std::vector<double> scale;
    std::string substitutionIntensity;
    std::vector<double> resolutionTargets;
    std::vector<std::string> candidates;
    double tonic = 0.0;
    double blendWeight = 2.5;
    std::optional<std::vector<Note>> melody;
    double barLength = 4.0;
    bool minor = false;
    bool allowChromaticChordTargets = false;
    bool penalizeAlternateRootImplication = false;
    bool useRealizationAwareSubstitutions = false;
    bool metricalOnsetGate = false;
    // The melody's notes by bar (the floor of start / bar length), in melody order, as
    // build_planner_context fills it for its melody and bar length: scoring a chord reads its bar's
    // notes from here instead of walking the melody. Unset, or for another bar length, the melody
    // is walked.
    std::map<double, std::vector<Note>> melodyByBar;
    std::optional<double> melodyByBarLength;
    std::vector<PhraseEndChoice> phraseEndChoices;
    // The melody's notes struck with a line note beside it (SkeletonGenerationConfig::struckBeside).
    std::vector<Note> struckBeside;
};

PlannerContext build_planner_context(double tonic, bool minor, const std::vector<double>& scale,
                                     bool allow_chromatic_chord_targets, bool penalize_alternate_root_implication,
                                     bool use_realization_aware_substitutions, const std::string& substitution_intensity,
                                     double blend_weight, std::optional<std::vector<Note>> melody, double bar_length,
                                     std::vector<double> resolution_targets, bool metrical_onset_gate);

// The mode's seven numerals, kept to those the scale covers (all seven when none is, when
// chromatic targets are allowed, or the scale is empty or has all twelve classes).
std::vector<std::string> diatonic_numerals(bool minor, double tonic, const std::vector<double>& scale,
                                           bool allow_chromatic_chord_targets);

// One resolving tendency tone of a slot; name and chords refer to the constant tendency table.
struct TendencyFeature {
    std::string_view name;
    const std::vector<std::string_view>* supportingChords = nullptr;
    double noteIndex = 0.0;
    double weight = 0.0;
};

struct PlanningSlot {
    std::optional<double> melodyNoteDuration;
    std::vector<Note> notes;
    std::vector<TendencyFeature> features;
    std::optional<std::vector<Json>> proposalValues;
    double time = 0.0;
};

// ---- The eight scoring rules of a planning run -------------------------------------------------

struct TendencyToneRule {
    double tonic = 0.0;
    std::vector<TendencyFeature> operator()(const std::vector<Note>& slot_notes,
                                            const std::vector<Note>& lookahead) const;
};

struct CandidateRule {
    const PlannerContext* context = nullptr;
    std::vector<std::string> operator()(const PlanningSlot& slot) const;
};

struct EmissionRule {
    double tonic = 0.0;
    bool minor = false;
    const PlannerContext* context = nullptr;
    double operator()(std::string_view numeral, const PlanningSlot& slot) const;
};

struct TransitionRule {
    double tonic = 0.0;
    bool minor = false;
    double operator()(const std::optional<std::string>& previous, std::string_view next) const;
};

struct LeadingToneTriadRule {
    double tonic = 0.0;
    bool minor = false;
    double operator()(const PlanningSlot& slot, std::string_view numeral) const;
};

struct LeadingNoteArrivalRule {
    double tonic = 0.0;
    bool minor = false;
    double operator()(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                      const std::optional<std::string>& previous, std::string_view numeral) const;
};

struct HeldNoteRule {
    bool minor = false;
    double operator()(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                      const std::optional<std::string>& previous, std::string_view numeral) const;
};

struct ChordHoldRule {
    std::vector<double> scale;
    double tonic = 0.0;
    double barLength = 4.0;
    bool gate = false;
    double operator()(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                      const std::optional<std::string>& previous, std::string_view numeral) const;
};

struct SkeletonRuleSet {
    TendencyToneRule tendencyTone;
    CandidateRule candidate;
    EmissionRule emission;
    TransitionRule transition;
    LeadingToneTriadRule leadingToneTriad;
    LeadingNoteArrivalRule leadingNoteArrival;
    HeldNoteRule heldNote;
    ChordHoldRule chordHold;
};

// The bundle of one planning run; `context` must outlive it.
SkeletonRuleSet make_skeleton_rule_set(const PlannerContext& context, double tonic, bool minor, double bar_length);

// Builds the slot over [time, end): its notes, its tendency features (look-ahead: the notes of
// [end, following_end)) and the proposal values at exactly `time`.
PlanningSlot build_slot_record(double time, double end, double following_end, const std::vector<Note>& melody,
                               bool neural_enabled, const std::optional<NeuralProposals>& proposals, double tonic,
                               const TendencyToneRule& tendency_rule);

// ---- Rule bodies -----------------------------------------------------------------------------

std::vector<TendencyFeature> tendency_tone_features(const std::vector<Note>& slot_notes,
                                                    const std::vector<Note>& lookahead, double tonic);
std::vector<std::string> slot_candidate_numerals(const PlannerContext& context, const PlanningSlot& slot);
// Whether a phrase end of `context.phraseEndChoices` at `time` refuses `numeral`: it would put the
// melody's note in the chord's fifth.
bool phrase_end_refuses(const PlannerContext& context, double time, std::string_view numeral);
// Whether `numeral` is refused at a slot where a note is struck beside the line (`context.struckBeside`): that
// note or the slot's own note lies a semitone from the chord's root, which no voice could then sound without
// striking a semitone against it.
bool struck_beside_refuses(const PlannerContext& context, const PlanningSlot& slot, std::string_view numeral);
double chord_emission_score(std::string_view numeral, double tonic, bool minor, const PlanningSlot& slot,
                            const PlannerContext& context);
double melody_chord_fit(const std::vector<Note>& notes, std::string_view numeral, double tonic);
double bar_chord_tone_share(const std::vector<Note>& notes, std::string_view numeral, double tonic, double bar_length);
double tonic_arrival_reward(const Note* arrival, std::string_view numeral, const std::vector<double>& scale,
                            const std::vector<double>& targets, double tonic, double position, double bar_length,
                            double interior_weight);
std::string_view canonical_proposal_numeral(std::string_view text);

struct ChordFitBreakdown {
    double total = 0.0;
    double rootConflict = 0.0;
    double melodySupport = 0.0;
};
ChordFitBreakdown chord_fit_breakdown(const PlanningSlot& slot, const PlannerContext& context, std::string_view numeral);
bool is_strong_beat_of_four(double position);
double leading_tone_triad_penalty(std::string_view numeral, const PlanningSlot& slot, double tonic, bool minor);
double leading_note_arrival_bonus(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                                  const std::optional<std::string>& previous, std::string_view numeral, double tonic,
                                  bool minor);
double held_melody_note_bonus(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                              const std::optional<std::string>& previous, std::string_view numeral, bool minor);

// Base candidates plus related chords of the best one that hold an off-beat chromatic melody note
// and sound with fewer vertical penalties.
std::vector<std::string> realization_aware_candidates(const std::vector<std::string>& base, const PlanningSlot& slot,
                                                      const PlannerContext& context);

// ---- Vertical scores -------------------------------------------------------------------------

// "diminished", "minor7", "major7", "dominant7", "minor" or "major".
std::string_view numeral_chord_type(std::string_view numeral);
// 0, -6 or -18: the worst re-rooting of the chord by a melody note.
double vertical_root_conflict_score(const std::vector<Note>& notes, std::string_view numeral, double tonic);
// 0 or below: whether two voices above each melody note could support the chord cleanly.
double melody_support_score(const std::vector<Note>& notes, std::string_view numeral, double tonic,
                            const std::vector<double>& allowed_pitch_classes, std::optional<bool> carried_flag);

// ---- Transition score and chord states --------------------------------------------------------

double chord_transition_score(const std::optional<std::string>& previous, std::string_view next, double tonic,
                              bool minor);
double function_transition_score(const std::optional<std::string>& previous, std::string_view numeral);
double voice_leading_smoothness(std::string_view previous, std::string_view next, double tonic);
double numeral_transition_weight(std::string_view previous, std::string_view next, bool minor);
std::string_view to_major_mode_numeral(std::string_view numeral);
std::string_view to_minor_mode_numeral(std::string_view numeral);
ChordState make_chord_state(const PlanningSlot& slot, std::string_view numeral, double tonic, double score);

// Greedy choice of one slot: the first candidate with the strictly highest score; the fallback
// numeral (fit 0) when none scores above minus infinity.
ChordState choose_slot_chord(const PlanningSlot& slot, const PlanningSlot* previous_slot,
                             const std::optional<std::string>& previous, std::string_view fallback, double tonic,
                             const SkeletonRuleSet& rules);

// ---- Chord-hold rule -------------------------------------------------------------------------

// 1.0 on the bar line, 0.5 mid-bar in an even bar, 0.25 on another beat, 0.1 off the beat.
double metric_weight(double time, double bar_length);
double chord_hold_rule(const PlanningSlot* previous_slot, const PlanningSlot& slot,
                       const std::optional<std::string>& previous, std::string_view numeral, double tonic,
                       double bar_length, const std::vector<double>& scale);

// Beats per bar of a meter text "a/b" (a x 4 / b, by meter_text_beats), 4 when it does not read so.
double meter_bar_length(std::string_view meter);

// ---- Phrase-sequence planner -------------------------------------------------------------------

// The most chord slots one plan may hold; a longer melody is refused rather than planned partly.
inline constexpr double kMaxSkeletonSlots = 100000;

std::vector<ChordState> cadence_anchor_states(const KeyCadenceAnalysis& analysis, double slot_length, double tonic,
                                              const std::vector<double>& scale, bool picardy_third,
                                              bool allow_chromatic_chord_targets);
std::string fit_numeral_to_scale(std::string_view numeral, bool minor, double tonic, const std::vector<double>& scale,
                                 bool allow_chromatic_chord_targets);
std::vector<double> phrase_start_times(const std::vector<double>& boundary_positions, const std::vector<double>& grid);
// "IVdor" becomes "IV"; with extensions a chord without "7" takes its seventh form when chromatic
// targets are allowed or the scale covers it.
void finish_skeleton_chords(std::vector<ChordState>& states, bool use_extensions, bool allow_chromatic_chord_targets,
                            double tonic, const std::vector<double>& scale);

// Fails only when the melody would need more than kMaxSkeletonSlots slots.
Result<HarmonicSkeleton> plan_phrase_sequence_skeleton(const std::vector<Note>& melody,
                                                       const std::vector<PhraseBoundary>& boundaries,
                                                       const KeyCadenceAnalysis& analysis,
                                                       const std::vector<double>& scale_pitch_classes,
                                                       const SkeletonGenerationConfig& config);

// ---- Melody-aligned planner --------------------------------------------------------------------

PlanningSlot build_note_slot(const Note& note, const Note* next, const std::optional<NeuralProposals>& proposals,
                             double tonic, const TendencyToneRule& tendency_rule);
std::vector<double> resolution_targets(const std::optional<std::vector<PhraseBoundary>>& boundaries,
                                       const std::vector<Note>& melody);
std::vector<ChordState> plan_note_chord_path(const std::vector<Note>& sorted_melody,
                                             const std::optional<NeuralProposals>& proposals,
                                             const PlannerContext& context, double tonic, bool minor,
                                             double bar_length, bool metrical_onset_gate,
                                             const std::vector<double>& scale);
std::vector<ChordState> hold_chords_per_bar(const std::vector<ChordState>& states, const std::vector<Note>& sorted_melody,
                                            double tonic, double bar_length, double chords_per_bar,
                                            const CadenceSettings& cadence);
std::optional<std::string> final_note_chord_choice(const std::vector<ChordState>& paced,
                                                   const std::vector<ChordState>& unpaced,
                                                   const std::vector<Note>& sorted_melody, double tonic);
void remember_final_note_chord(const std::optional<std::string>& numeral, double tonic);

HarmonicSkeleton plan_melody_aligned_skeleton(const std::vector<Note>& melody,
                                              const std::vector<double>& scale_pitch_classes,
                                              const SkeletonGenerationConfig& config);

// ---- Plan-skeleton entry ---------------------------------------------------------------------

// Analysis, then the planner the skeleton mode selects; the skeleton as the planner returns it. A
// request outside the engine's bounds is refused with the request check's sentence.
Result<SkeletonResponse> plan_skeleton_worker(const PlanSkeletonRequest& request);

}  // namespace cantor::engine

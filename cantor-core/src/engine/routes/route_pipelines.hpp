// The plan pipeline of a generation request: normalisation, skeleton settings, tier 1, pinned
// chords, route resolution and dispatch, the chord-bed spread clean-up and the run metadata; the
// contract every route runner meets, and the stages the runners share. generate_full calls
// plan_pipeline, the "plan_pipeline_full" command plan_pipeline_full; the route runners call the
// shared stages.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"
#include "engine/routes/generate_output_wrapping.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/theory/melody_analysis.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/record_json.hpp"
#include "engine/records/voice_leading_profile.hpp"
#include "engine/search/stochastic_sampling.hpp"
#include "engine/routes/tier1_orchestrator.hpp"
#include "engine/search/viterbi_dp.hpp"

namespace cantor::engine {

// ---- Route contract -------------------------------------------------------------------------

// Wraps the request's seeded source and counts every draw that any route makes through it.
class CountingRandomSource final : public RandomGenerator {
public:
    explicit CountingRandomSource(RandomSource inner) : inner_(inner) {}
    double getRandom() override {
        ++draws_;
        return inner_.getRandom();
    }
    std::uint64_t draws() const { return draws_; }

private:
    RandomSource inner_;
    std::uint64_t draws_ = 0;
};

// Time source handed to the routes; the pipeline's clock always reads 0.
using EngineClock = std::function<double()>;
inline EngineClock zero_clock() {
    return [] { return 0.0; };
}

struct Tier3Settings {
    double maxIterations = 0.0;
    bool generationOnly = false;
};

// The output that stands for an arrangement with nothing in it (spacing 1, overall 100).
GenerationOutput empty_generation_output();

// The profile with each override laid over its JSON form's top level (ascending key order) and read
// back. An override whose value does not fit its key gives the reader's error text.
Result<VoiceLeadingProfile> apply_profile_overrides(const VoiceLeadingProfile& profile,
                                                    const std::map<std::string, Json>& overrides);

// ---- Request normalisation and settings -------------------------------------------------------

struct NormalizedInput {
    OracleInput input;
    std::optional<double> redistributedAboveCount;
};

// Moves the added voices to both sides of the melody when the requested side has no room for them (three or
// more above a high melody, three below a low one) and fixes how many of three voices around a low melody
// go above; every other request comes back unchanged with no count. Never fails.
NormalizedInput normalize_pipeline_input(const OracleInput& input);

// normalize_pipeline_input on the request written against its melody's line (theory/melody_line), which the
// voices keep their side of: a drone or a double stop's other note beside the line leaves the voices the room
// the line leaves them. A melody of one line is its own line.
NormalizedInput normalize_on_melody_line(const OracleInput& input);

// Three voices placed below a melody that reaches under F3, in a style that keeps the trio rule.
bool is_low_melody_below_trio(StyleId style, Side side, double voiceCount, const std::vector<Note>& melody);

// Skeleton settings derived from the style id, the profile, the melody and the shaping intent.
SkeletonSettings resolve_skeleton_settings(const OracleInput& input,
                                           const std::optional<SkeletonSettings>& base = std::nullopt);
bool prefers_phrase_sequence_planner(const OracleInput& input);

// ---- Route resolution and run metadata ----------------------------------------------------------

std::string resolve_route(const OracleInput& input);

// Writes the route name, the tier-3 mode and role, the configured iteration count and the tier-1
// planner facts into the output's metadata.
void apply_run_metadata(GenerationOutput& output, const Tier1Result& tier1, const std::string& route,
                        double configuredMaxIterations);

// ToUint32 of the request's seed.
std::uint32_t seed_to_u32(double seed);

// ---- Shared runner stages -----------------------------------------------------------------------

// What generate_voices and the route runners read of a request.
struct RouteInput {
    KeyAnalysis analysis;
    VoiceLeadingProfile profile;
    StyleId style = StyleId::None;
    std::optional<double> aboveVoiceCount;
    std::vector<Note> melodyNotes;
    HarmonicSkeleton skeleton;
    std::vector<double> tensionCurve;
    std::vector<PhraseBoundary> phrases;
    std::vector<double> scalePitchClasses;
    std::vector<MelodyRegisterSegment> registerSegments;
    std::optional<std::vector<VoiceRange>> voiceRanges;
    std::optional<std::vector<std::optional<NeuralProposal>>> neuralPitchClassWeights;  // never set by the pipeline
    std::string durationMode;
    Side side = Side::None;
    double voiceCount = 0.0;
};

RouteInput build_route_input(const OracleInput& input, const Tier1Result& tier1);

// The scale's pitch classes, then every skeleton chord's template classes not yet present.
std::vector<double> augment_scale_pitch_classes(const std::vector<double>& scalePitchClasses, const Tier1Result& tier1);

// "four-part-satb" with a melody role: narrows each range to the part the role leaves for it.
std::vector<VoiceRange> apply_four_part_role_ranges(const OracleInput& input, const MelodyStats& stats,
                                                    std::vector<VoiceRange> ranges);
void fit_four_part_role_ranges(std::vector<VoiceRange>& ranges, const std::vector<std::string>& roles,
                               double melodyRole, double melodyLowest, double melodyHighest);

// The side the repair steps work to: the request's, below when it names none.
Side repair_side(const OracleInput& input);

// Indices 0..voiceCount-1 whose expected side (placement, above count) equals `side`.
std::vector<std::size_t> voice_indices_on_side(const OracleInput& input, Side side, double voiceCount);

// Whether the note already sits on a target interval of an interval-family style, so clean-ups
// leave it alone. `slotMelody` holds the melody pitch per slot.
bool holds_interval_target(const OracleInput& input, const std::vector<double>& slotMelody, double voiceTotal,
                           std::size_t voiceIndex, std::size_t noteIndex, double pitch);

// Moves out-of-scale notes to the nearest pitch in `aug` (down before up, at most 6 semitones);
// gives whether any out-of-scale note was met.
bool scale_snap(std::vector<GeneratedVoice>& voices, const OracleInput& input, const std::vector<double>& slotMelody,
                const std::vector<double>& aug);

std::vector<ChordPitchSlot> chord_pitch_slots(const std::vector<ChordState>& states, double tonic);

// Voices "voice-N" with the lines' pitch, start and duration; N is the line's voiceIndex, or the
// first number plus the line's place when `sequential` is set.
std::vector<Voice> to_repair_voices(const std::vector<GeneratedVoice>& lines, double velocity, bool sequential,
                                    double firstIndex);
std::vector<GeneratedVoice> renumber_voices(const std::vector<GeneratedVoice>& lines, double firstIndex);
std::vector<std::vector<double>> voice_pitch_lists(const std::vector<GeneratedVoice>& lines);

// Copies the repaired pitches back by voice and note index, within both lists' bounds.
void copy_back_pitches(std::vector<GeneratedVoice>& lines, const std::vector<Voice>& repaired,
                       std::size_t maxVoices = SIZE_MAX);

std::vector<VoicedChord> build_output_chord_states(const std::vector<ChordState>& states, double tonic);

// The melody pitch under each chord slot: the note sounding at the slot's position, else the note
// with the slot's index, else the last note. Slots come every few beats, so the slot index alone
// would pair a slot with the wrong melody note.
std::vector<double> melody_pitches_at_slots(const std::vector<Note>& melody, const std::vector<ChordState>& states);

GenerationOutput assemble_route_output(std::vector<GeneratedVoice> voices, std::vector<VoicedChord> chordStates,
                                       const std::vector<double>& slotMelody, double relaxationLevel,
                                       std::vector<double> aug);

// ---- Pipeline -------------------------------------------------------------------------------------

Result<GenerationOutput> route_dispatch(const OracleInput& input, const Tier1Result& tier1,
                                        const RecordedPhraseDetection& phraseDetection, const Tier3Settings& settings,
                                        CountingRandomSource& random, const EngineClock& clock);

// The arrangement before any style adapter, with its route and draw count, or an error text.
Result<PipelineResponse> plan_pipeline(const PlanPipelineRequest& request);

// The "plan_pipeline_full" answer: plan_pipeline's, with every pitch held to MIDI's 0..127 as
// generate_full holds its own (hold_output_in_midi_range). generate_full reads plan_pipeline's
// arrangement as it is: its style passes place the voices in their registers.
Result<PipelineResponse> plan_pipeline_full(const PlanPipelineRequest& request);

}  // namespace cantor::engine

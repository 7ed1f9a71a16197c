// The route runners: the default simultaneous route with its tier-3 refinement, shell-fill,
// hybrid multi-voice, per-voice Viterbi and counterpoint, and the shell-fill post-processing.
// route_dispatch runs the one that the route name selects.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/routes/generate_voices.hpp"
#include "engine/routes/route_pipelines.hpp"

namespace cantor::engine {

// Tier 3 of the default route: optional bidirectional refinement, the repair bridge, scoring.
GenerationOutput run_default_route_tier3(const VoiceGenerationResult& generation, const std::vector<double>& slotMelody,
                                         const HarmonicSkeleton& skeleton, std::optional<double> maxIterations,
                                         const StyleProfile& profile, const std::optional<std::vector<Note>>& melodyNotes,
                                         Side side, const EngineClock& clock);

GenerationOutput run_simultaneous_viterbi_route(const OracleInput& input, const Tier1Result& tier1,
                                                const RecordedPhraseDetection& phraseDetection,
                                                const Tier3Settings& settings, RandomGenerator& random,
                                                const EngineClock& clock);
Result<GenerationOutput> run_shell_fill_route(const OracleInput& input, const Tier1Result& tier1,
                                      const RecordedPhraseDetection& phraseDetection, RandomGenerator& random,
                                      const EngineClock& clock);
Result<GenerationOutput> run_hybrid_multi_voice_route(const OracleInput& input, const Tier1Result& tier1,
                                                      const RecordedPhraseDetection& phraseDetection,
                                                      RandomGenerator& random, const EngineClock& clock);
GenerationOutput run_per_voice_viterbi_route(const OracleInput& input, const Tier1Result& tier1,
                                             const RecordedPhraseDetection& phraseDetection, RandomGenerator& random);
Result<GenerationOutput> run_counterpoint_route(const OracleInput& input, const Tier1Result& tier1);

// ---- Shell-fill post-processing (three voices: top, fill, bottom) ----------------------------------

void place_voices_against_melody(std::vector<GeneratedVoice>& voices, const std::vector<double>& slotMelody,
                                 double voicesAbove);
void split_unisons(std::vector<GeneratedVoice>& voices, const std::vector<double>& slotMelody, double voicesAbove);
// Takes the repaired pitches of a pass only where they moved at most 4 semitones from `pre`. With
// `forbidParallels`, a taken pitch that moves in parallel fifths or octaves with another part or
// the melody, where its `pre` pitch does not, goes back to `pre`.
void guarded_copy_back(std::vector<GeneratedVoice>& voices, const std::vector<Voice>& repaired,
                       const std::vector<std::vector<double>>& pre, const std::vector<Note>& melody = {},
                       bool forbidParallels = false);
void wide_gap_guard(std::vector<GeneratedVoice>& voices, const std::vector<std::vector<double>>& pre);
void widen_semitone_gaps(std::vector<GeneratedVoice>& voices, const std::vector<double>& aug);
void three_style_repair_chain(std::vector<GeneratedVoice>& voices, const std::vector<Note>& melody,
                              const HarmonicSkeleton& skeleton, const std::string& side,
                              const std::optional<double>& aboveVoiceCount, const OracleInput& input,
                              const std::vector<double>& aug);

}  // namespace cantor::engine

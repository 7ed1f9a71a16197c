// The engine entry behind "Generate": the plan pipeline, the output adapter chain, the late passes
// of generate-full in their fixed order, articulation, legato trimming and humanisation, and the
// compact answer { output, route, draws }. The desktop command "plan_generate_full", the plug-in's
// generate call and the sonority report run it on their worker threads.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// Spread text of the shaping intent: at most 0.35 "compact", at least 0.65 "open", else "normal"
// (0.5 when absent).
std::string spread_text(const OracleInput& input);

// Closeness text: a number at most 0.35 "hug", at least 0.65 "roomy", else "normal". The user
// interface sends it inside the shared shaping intent; a per-style entry is read when the shared
// one is absent.
std::string closeness_text(const OracleInput& input);

// The answer's notice when it holds fewer voices than the request asked for: how many it wrote and why: the
// shell-fill route writes three voices whatever the count, and `without_notes` voices found no notes (the
// answer leaves them out). Nothing for an empty melody.
std::optional<std::string> voice_count_notice(const OracleInput& input, const std::string& route,
                                              std::size_t written, std::size_t without_notes = 0);

// Leaves out of the answer the voices that hold no note, each with its entry of `sides` (one a voice) and of
// `asked_sides` where given, keeping the others' order; gives back how many it left out.
std::size_t leave_out_voices_without_notes(std::vector<Voice>& voices, std::vector<Side>& sides,
                                           std::vector<Side>* asked_sides = nullptr);

// The answer's notice where voices placed below (`voice_sides`, one a voice) sound over a melody note under
// F3 at its onset: why they sound above, each reason once, in a fixed order. The chord (`chords`: its classes,
// one list a melody note) leaves them no tone between the engine's floor and the melody; or the only tone
// there is the chord's fifth (`fifths`, as bits, one a melody note), which would stand the chord on a 6/4;
// or else the floor leaves their lines no room under it: always so for lines in a register of their own
// (`own_register`: the counter melody, Open Thirds). Over a note the melody's line leaves out (a double stop's
// lower note, a drone) a voice keeps its own line, which two_notes_notice tells; only the chord's reasons are
// said there. No tone and no room are said in one clause; a single voice placed below is named so. Read on the
// voices as they sound, after every pass. The voices are named by the sides they were asked for
// (`asked_sides`, one a voice; `voice_sides` where none are given).
std::optional<std::string> low_melody_notice(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                             const std::vector<Side>& voice_sides,
                                             const std::optional<std::vector<std::vector<double>>>& chords,
                                             const std::vector<std::uint16_t>& fifths = {},
                                             bool own_register = false, const std::vector<Side>& asked_sides = {});

// The answer's notice where a voice placed above (`voice_sides`, one a voice) sounds under the melody's line at
// one of its onsets: generate_full asks it where a voice placed above stood at the top of its register with no
// clean tone over the melody (notes_giving_way_under_melody), which the guard let give way under it. The voices
// are named by the sides they were asked for (`asked_sides`; `voice_sides` where none are given).
std::optional<std::string> high_melody_notice(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                              const std::vector<Side>& voice_sides,
                                              const std::vector<Side>& asked_sides = {});

// The answer's notice where the melody sounds two or more notes at once (a double stop, a note held under
// its line) and a voice placed below (`voice_sides`, one a voice) sounds over the lowest of them, or a voice
// placed above sounds under the highest: each once, in that order. Nothing for a melody of one line. Read on
// the voices as they sound, after every pass. A voice asked for below (`asked_sides`, one a voice; as
// `voice_sides` where none are given) that normalisation moved over the melody is named as placed below.
std::optional<std::string> two_notes_notice(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                            const std::vector<Side>& voice_sides,
                                            const std::vector<Side>& asked_sides = {});

// The notices an answer gives, joined by "; " into one sentence, each after the first going on in lower
// case; none where there is none.
std::optional<std::string> joined_notices(std::optional<std::string> first, std::optional<std::string> second);

Result<GenerateFullResponse> generate_full(const PlanPipelineRequest& request);

}  // namespace cantor::engine

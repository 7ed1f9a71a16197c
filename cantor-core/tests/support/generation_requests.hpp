// Generation requests for tests, built on the style profiles the user interface ships
// (ui/src/data/style-profiles.json), so every test runs a real profile.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/generation_request.hpp"
#include "engine/records/style_profile.hpp"

namespace cantor::engine::testing {

// The profile of a style id from the shipped file; a missing id or file fails the test run.
const StyleProfile& shipped_profile(const std::string& styleId);

// Every style id of the shipped file, in file order.
const std::vector<std::string>& shipped_style_ids();

// The profile's own voice limit ("maxVoices"), 6 when it names none.
double shipped_max_voices(const std::string& styleId);

// One note per beat from the pitches, the last note two beats long.
std::vector<Note> melody_of(const std::vector<double>& pitches);

// A seeded C-major request of the style for the melody, with one strong phrase boundary every
// eight notes.
PlanPipelineRequest style_request(const std::string& styleId, double voices, const std::vector<double>& pitches,
                                  std::optional<std::string> placement = std::nullopt, double seed = 42.0);

// A 16-note melody in C major that stays around middle C's octave.
std::vector<double> sample_melody_pitches();

// A C-major melody of `length` notes, mostly steps with a few leaps, drawn from a fixed seed: the
// same pitches on every run, so long requests need not be stored.
std::vector<double> walking_melody_pitches(std::size_t length);

// The request the timing harness and the long golden answers use: the walking melody, voices
// below the melody from two voices on (counterpoint always above), a fixed seed.
PlanPipelineRequest walking_request(const std::string& styleId, double voices, std::size_t length);

// The melody shapes the long-melody figures are measured on: the walking melody (mostly steps),
// one that leaps a third to an octave at every note, one rising in fourths with chromatic steps
// (two-beat notes, no phrases: the dearest shape for the four-part passes), and one of held notes
// among short ones. Then three of ringing notes, as a part played with the sustain pedal comes in:
// the walking pitches a quarter or half beat apart, each ringing 16 to 20 beats on under the next
// ones (30 to 80 sounding at once); the same pitches one every quarter beat, each held 20 beats;
// and the walking melody over one low note held from its first beat to its last.
enum class MelodyShape { walking, leaping, chromatic, held, ringing, sustained, held_under };
inline constexpr MelodyShape kMelodyShapes[] = {MelodyShape::walking,   MelodyShape::leaping, MelodyShape::chromatic,
                                                MelodyShape::held,      MelodyShape::ringing, MelodyShape::sustained,
                                                MelodyShape::held_under};
// "walking", "leaping", "chromatic", "held", "ringing", "sustained" or "held-under".
const char* melody_shape_name(MelodyShape shape);
std::optional<MelodyShape> melody_shape_named(std::string_view name);

// walking_request with the melody of the shape, `length` notes long; the walking shape gives
// walking_request itself. Every shape ends by beat 2 * length.
PlanPipelineRequest shaped_request(const std::string& styleId, double voices, std::size_t length, MelodyShape shape);

// The request written against its melody's line, as the engine reads it (theory/melody_line): each note
// lasting until the next onset at most, the notes held beside it left out, the phrases renumbered. A
// melody of one line stays as it is. The timing harness sets a ringing melody beside its line.
PlanPipelineRequest line_request(const PlanPipelineRequest& request);

}  // namespace cantor::engine::testing

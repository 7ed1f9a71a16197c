// The bounds a request must keep before anything plans. Every engine entry (the request readers,
// the desktop commands, the plug-in and cantor-cli, and plan_pipeline and plan_skeleton_worker
// themselves) refuses a request outside them with one sentence naming the field, so that no
// request can reach an engine invariant, run for ever or exhaust memory. Requests inside them are
// untouched.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/records/chord_alternative_records.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/skeleton_request.hpp"

namespace cantor::engine {

// What every style answers in a few seconds: a melody of 1,000 notes ending by beat 2,000 (the
// rhythmic skeleton sets a chord every two to four beats of it, held notes included).
inline constexpr std::size_t kMaxMelodyNotes = 1000;
inline constexpr double kMaxMelodyEndBeats = 2000.0;
inline constexpr double kMaxMidiPitch = 127.0;
// A melody is one line: the notes sounding at each melody note's start (itself among them), summed
// over the melody, may reach as many as 400 notes starting together give. Harmony is read at every
// melody note against everything that sounds there, so this sum sizes the sonority report.
inline constexpr double kMaxMelodyOverlap = 160000.0;
// The interface offers 1 to 6; every route's work grows with the voices (some styles take half a
// minute for 64 voices over 1,000 notes).
inline constexpr double kMaxVoiceCount = 6.0;

// The sentence naming the first field outside its bound, or nothing when the request is inside.
// A non-empty scale must hold the tonic's pitch class.
std::optional<std::string> generation_request_refusal(const PlanPipelineRequest& request);

// The same for plan_skeleton: its melody, phrases, scale, and the meters and paces of its settings.
std::optional<std::string> skeleton_request_refusal(const PlanSkeletonRequest& request);

// The same for suggest_chord_alternatives: the style id and the tonic.
std::optional<std::string> chord_alternative_refusal(const PresetChordAlternativeInput& input);

// The sentence refusing a voice count that is not a whole number from 1 to kMaxVoiceCount.
std::string voice_count_refusal(double voice_count);

// The read record, or the sentence of the first bound it breaks.
template <class T>
Result<T> checked_read(Result<T> read, std::optional<std::string> (*refusal)(const T&)) {
    if (!read) return read;
    if (auto sentence = refusal(*read)) return error_text(std::move(*sentence));
    return read;
}

// Rotates the scale so that its first entry is the tonic (every stage reads the first entry as the
// tonic). A scale that already starts on it, or holds no tonic, is left as it is.
void put_tonic_first(OracleInput& input);

// Puts the melody's notes in time order, as the UI sends them: by start, notes that start together in the
// order given. The melody's pitch list, where it holds one pitch a note, follows its notes, and each phrase
// boundary keeps the note that ends it. A melody already in time order is left as it is. The readers do this
// after the check, so that a user's text can give the notes in any order.
void put_melody_in_time_order(PlanPipelineRequest& request);
void put_melody_in_time_order(PlanSkeletonRequest& request);

}  // namespace cantor::engine

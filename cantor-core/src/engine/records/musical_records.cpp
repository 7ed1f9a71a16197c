/*
 * Binds the musical records to the shared JSON templates, so callers can use plain functions
 * instead of naming the templates. Reading goes from an already parsed Json value to a Result,
 * which carries either the Note or an error. Writing goes straight from the record to text,
 * appended to the caller's string.
 */
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

Result<Note> read_note(const Json& value) { return read_from_value<Note>(value); }

void write_note(std::string& out, const Note& note) { append_json_text(out, note); }
void write_voice(std::string& out, const Voice& voice) { append_json_text(out, voice); }
void write_voice_range(std::string& out, const VoiceRange& range) { append_json_text(out, range); }
void write_cadence(std::string& out, const Cadence& cadence) { append_json_text(out, cadence); }
void write_key_analysis(std::string& out, const KeyAnalysis& analysis) { append_json_text(out, analysis); }
void write_chord_state(std::string& out, const ChordState& state) { append_json_text(out, state); }
void write_harmonic_skeleton(std::string& out, const HarmonicSkeleton& skeleton) { append_json_text(out, skeleton); }
void write_generated_voice(std::string& out, const GeneratedVoice& voice) { append_json_text(out, voice); }
void write_voiced_note(std::string& out, const VoicedNote& note) { append_json_text(out, note); }
void write_voiced_chord(std::string& out, const VoicedChord& chord) { append_json_text(out, chord); }

}  // namespace cantor::engine

// Output stage of generate-full: the late note passes that belong to the stage itself (crowding
// relief above the melody, low-interval respread, the three-voice stack above the melody,
// articulation, repeated-note trimming, humanisation), two per-position collectors, and the
// writing of the compact output's chord lists. generate_full calls them in its fixed order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// Moves voices that sit 1 to 4 semitones above the melody note at their position (note i of every
// voice against melody note i). With lone-skip on, a position is left alone unless at least two
// voices lie above the melody there. With `no_new_parallels` (the style forbids parallel fifths and octaves)
// a voice takes no pitch that makes one.
void relieve_melody_band_crowding(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                  const std::vector<std::vector<double>>& chordPitchClassesByPosition, double ceiling,
                                  bool loneSkip, bool no_new_parallels);

// Lifts the upper note of a pair whose interval sits under its low interval limit by an octave,
// never onto or across the melody or another voice and never above the ceiling. Does nothing
// unless enabled. With `no_new_parallels`, nor where the lift makes a parallel fifth or octave.
void respread_low_interval_limits(std::vector<Voice>& voices, const std::vector<Note>& melody, double ceiling,
                                  bool enabled, bool no_new_parallels);

// The boundaries' note indices that are whole numbers in 0..noteCount-1, in order, duplicates kept.
std::vector<std::size_t> collect_phrase_boundary_positions(const std::vector<PhraseBoundary>& phrases,
                                                           std::size_t noteCount);

// True for the chord-bed styles whose bass the bass guard watches.
bool is_chord_style(StyleId style);

// "staccato" halves durations, "legato" stretches them by 1.15, other texts only floor them at
// 0.1 beat; absent, empty and "normal" change nothing.
void apply_articulation_to_voices(std::vector<Voice>& voices, const std::optional<std::string>& durationMode);

// Where a later note of the same pitch starts inside an earlier one (neighbours in start order),
// the earlier one ends at the later start. Skipped when CW_NO_LEGATO_REPEAT_TRIM is "1".
void trim_repeated_note_overlaps(std::vector<Voice>& voices);

// Deterministic timing and velocity offsets per note ("natural", "loose"); "off", empty or absent
// change nothing. A note never moves before beat 0, nor before the previous note of its voice.
void humanize_notes(std::vector<Voice>& voices, const std::optional<std::string>& humanizeLevel, double tempo);

// Keeps every pitch of the answer a MIDI pitch, 0..127: a voice (or a chord voicing) with notes
// outside moves by whole octaves as a whole when it fits the range, and its range with it; a
// note still outside moves by octaves on its own. Answers inside the range are unchanged.
void hold_voices_in_midi_range(std::vector<Voice>& voices);
void hold_output_in_midi_range(GenerationOutput& output);

// How far apart, in beats, humanize_notes may put two notes written at one onset: twice its largest
// timing offset (0 when it changes nothing).
double humanized_onset_spread(const std::optional<std::string>& humanizeLevel, double tempo);

// Integer pitch classes of the values, ascending and without duplicates.
std::set<std::int64_t> scale_pitch_class_set(const std::vector<double>& values);

// Whether stack_three_voices_above_melody restacks a style's three voices above the melody.
bool stacks_three_voices_above_melody(Side side, StyleId style);

// Whether generate_full hands a request's voices to that stack: three voices placed above in a style it
// restacks, Full Chords only where the request puts every voice above (`above_voice_count` none or all).
bool restacks_three_voices_above_melody(Side side, StyleId style, std::optional<double> above_voice_count,
                                        std::size_t voice_count);

// For "gospel-voicings" and "smooth-pop-chords" with three voices above the melody: every note time
// becomes a close three-note stack just above the melody from the pitch classes sounding there,
// completed with the chord's third where that is safe. With `forbidParallels` the stack may leave its
// lowest tones for the next ones up, where that keeps it from moving in parallel fifths or octaves
// with the melody or within itself. A tone above the ceiling moves back an octave where that keeps
// it at or over the stack's base and off a tone already taken; the ceiling is 108 unless `ceiling`
// gives one for the melody pitch, and with one the stack also takes the chord's root and fifth, then
// the melody's class, until it holds three classes. With `ceiling` no tone goes over 96 or more than
// two octaves over a melody note it sounds with; a stack over `ceiling` or moving in parallels gives
// way to another of the classes under that bound (a tone an octave down, one held, the lowest at most
// a semitone under the melody's top note) where one escapes both. Other requests are left alone.
void stack_three_voices_above_melody(std::vector<Voice>& voices, Side side, StyleId style,
                                     const std::vector<Note>& melody, double tonic,
                                     const std::optional<std::vector<double>>& scalePitchClasses,
                                     const std::vector<ChordPitchSlot>& chordSlots, bool forbidParallels = false,
                                     const std::function<double(double)>& ceiling = {});

// Writes the output's chord lists: per melody onset, the root, quality and pitch classes of the
// planned chord in force there (the latest chord starting no later than 0.01 beat after the onset).
// The lists stay absent without a melody or without chords.
void wrap_generate_output(CompactOutput& output, const std::vector<Note>& melody, const std::vector<VoicedChord>& chords,
                          double tonic);

}  // namespace cantor::engine

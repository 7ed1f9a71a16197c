// Musical records that every engine module passes around: notes, voices, ranges, cadences, the key
// analysis, the harmonic skeleton and the voices and chords of the tier-3 output, with their JSON.
// Only Note is ever read; the others are written inside the engine's answers.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/record_json.hpp"

namespace cantor::engine {

// One note of a melody or a voice. Times in beats, pitch as a MIDI number.
struct Note {
    double pitch = 0;
    double start = 0;
    double duration = 0;
    // Empty means no velocity was given, which is not the same as 0: a note without one compares
    // unequal to a note with velocity 0.
    std::optional<double> velocity;  // 0..1 of full scale
    std::optional<std::string> id;
    // Exact comparison, member by member, with no tolerance: a start of 0.1 + 0.2 differs from a
    // start of 0.3. The id counts too, so two notes that sound alike but carry different ids are
    // unequal.
    bool operator==(const Note&) const = default;
};

// One named line of notes. Equality compares the lists position by position, so the same notes in
// another order make a different voice.
struct Voice {
    std::string id;
    // The order is up to whoever fills the list; nothing in this type sorts or checks it.
    std::vector<Note> notes;  // time order
    bool operator==(const Voice&) const = default;
};

// A lower and an upper bound. A default-made range runs from 0 to 0, so it is not an open range,
// and nothing here requires min <= max.
struct VoiceRange {
    double min = 0;
    double max = 0;
    bool operator==(const VoiceRange&) const = default;
};

struct Cadence {
    double position = 0;
    // Free text, so a label outside the listed ones is stored and compared like any other.
    std::string type;  // "PAC", "HC", "DC", "PC"
    double preparationStart = 0;
    std::vector<std::string> requiredChords;
    bool operator==(const Cadence&) const = default;
};

struct KeyAnalysis {
    std::vector<Cadence> cadences;
    bool isMinor = false;
    // Empty stands for no tonic, so a tonic of 0 remains a real value; test has_value() rather
    // than comparing with 0. HarmonicSkeleton holds its tonic as a plain double and has no such
    // empty state.
    std::optional<double> tonic;
    bool operator==(const KeyAnalysis&) const = default;
};

// One entry of HarmonicSkeleton::skeleton. The chord, its function and the melody's tone against
// it are kept as text, so a misspelt label compiles and shows up later as a plain mismatch.
struct ChordState {
    double position = 0;
    std::string chord;     // Roman numeral relative to the tonic
    std::string function;  // "tonic", "predominant", "dominant"
    bool isLocked = false;
    double melodyFit = 0;
    std::string melodyChordTone;  // "root", "third", "fifth", "seventh", "nonChord"
    // Empty leaves the duration unstated, which differs from a duration of 0 in comparisons.
    std::optional<double> melodyNoteDuration;
    bool operator==(const ChordState&) const = default;
};

struct HarmonicSkeleton {
    std::vector<ChordState> skeleton;
    double harmonicRhythm = 0;
    bool isMinor = false;
    double tonic = 0;  // may be NaN when the request gives no scale
    // With a NaN tonic this returns false even for a copy of the same skeleton, because NaN equals
    // nothing, itself included.
    bool operator==(const HarmonicSkeleton&) const = default;
};

// Like Note, but with a chord-tone flag in place of the velocity and id, so it has no optional
// member.
struct VoicedNote {
    double pitch = 0;
    double start = 0;
    double duration = 0;
    bool isChordTone = false;
    bool operator==(const VoicedNote&) const = default;
};

struct GeneratedVoice {
    std::vector<VoicedNote> notes;
    double voiceIndex = 0;
    VoiceRange range;
    bool operator==(const GeneratedVoice&) const = default;
};

struct VoicedChord {
    double position = 0;
    std::string chord;
    // Equality is sensitive to the order: 60, 64, 67 and 64, 67, 60 are two different voicings.
    std::vector<double> voicing;
    double inversion = 0;
    bool operator==(const VoicedChord&) const = default;
};

// One chord of the run's plan: its numeral, its pitch classes plus 60, and its start.
struct ChordPitchSlot {
    // This struct has neither an equality operator nor a RecordSpec below, so a change to its
    // members leaves the records' JSON as it is.
    std::string chord;
    // For a chord with pitch classes 7, 11 and 2 this holds 67, 71 and 62: the numbers name the
    // classes and say nothing about the octave that sounds.
    std::vector<double> pitches;
    double position = 0.0;
};

// Reads one note (object, or the five-element array form).
Result<Note> read_note(const Json& value);

// Each appends the record's compact JSON object to `out`.
void write_note(std::string& out, const Note& note);
void write_voice(std::string& out, const Voice& voice);
void write_voice_range(std::string& out, const VoiceRange& range);
void write_cadence(std::string& out, const Cadence& cadence);
void write_key_analysis(std::string& out, const KeyAnalysis& analysis);
void write_chord_state(std::string& out, const ChordState& state);
void write_harmonic_skeleton(std::string& out, const HarmonicSkeleton& skeleton);
void write_generated_voice(std::string& out, const GeneratedVoice& voice);
void write_voiced_note(std::string& out, const VoicedNote& note);
void write_voiced_chord(std::string& out, const VoicedChord& chord);

// Describes Note to the shared JSON templates; the later specialisations do the same for their
// records. The quoted string is the JSON member name and the pointer is where the value lives, so
// a C++ member can be renamed without touching the JSON, while a changed string changes the
// format.
template <>
struct RecordSpec<Note> {
    static constexpr std::string_view name = "Note";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    // Order matters as well as names: the array form has no names, so [60, 0, 1, 0.5, "a"] is
    // matched to pitch, start, duration, velocity and id by place. Absent::optional goes with the
    // std::optional members; the plain members are required.
    static constexpr auto fields = std::make_tuple(
        field("pitch", &Note::pitch, Absent::required), field("start", &Note::start, Absent::required),
        field("duration", &Note::duration, Absent::required), field("velocity", &Note::velocity, Absent::optional),
        field("id", &Note::id, Absent::optional));
};

// The notes member is itself a list of records, so a voice's JSON nests that of Note; a field
// added there shows up here too.
template <>
struct RecordSpec<Voice> {
    static constexpr std::string_view name = "Voice";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields =
        std::make_tuple(field("id", &Voice::id, Absent::required), field("notes", &Voice::notes, Absent::required));
};

template <>
struct RecordSpec<VoiceRange> {
    static constexpr std::string_view name = "VoiceRange";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(field("min", &VoiceRange::min, Absent::required),
                                                   field("max", &VoiceRange::max, Absent::required));
};

template <>
struct RecordSpec<Cadence> {
    static constexpr std::string_view name = "Cadence";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(
        field("position", &Cadence::position, Absent::required), field("type", &Cadence::type, Absent::required),
        field("preparationStart", &Cadence::preparationStart, Absent::required),
        field("requiredChords", &Cadence::requiredChords, Absent::required));
};

template <>
struct RecordSpec<KeyAnalysis> {
    static constexpr std::string_view name = "KeyAnalysis";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(field("cadences", &KeyAnalysis::cadences, Absent::required),
                                                   field("isMinor", &KeyAnalysis::isMinor, Absent::required),
                                                   field("tonic", &KeyAnalysis::tonic, Absent::optional));
};

template <>
struct RecordSpec<ChordState> {
    static constexpr std::string_view name = "ChordState";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(
        field("position", &ChordState::position, Absent::required), field("chord", &ChordState::chord, Absent::required),
        field("function", &ChordState::function, Absent::required),
        field("isLocked", &ChordState::isLocked, Absent::required),
        field("melodyFit", &ChordState::melodyFit, Absent::required),
        field("melodyChordTone", &ChordState::melodyChordTone, Absent::required),
        field("melodyNoteDuration", &ChordState::melodyNoteDuration, Absent::optional));
};

template <>
struct RecordSpec<HarmonicSkeleton> {
    static constexpr std::string_view name = "HarmonicSkeleton";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    // tonic is required here, though optional in KeyAnalysis: the plain double has no empty state,
    // even when it holds NaN.
    static constexpr auto fields = std::make_tuple(
        field("skeleton", &HarmonicSkeleton::skeleton, Absent::required),
        field("harmonicRhythm", &HarmonicSkeleton::harmonicRhythm, Absent::required),
        field("isMinor", &HarmonicSkeleton::isMinor, Absent::required),
        field("tonic", &HarmonicSkeleton::tonic, Absent::required));
};

template <>
struct RecordSpec<VoicedNote> {
    static constexpr std::string_view name = "VoicedNote";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(
        field("pitch", &VoicedNote::pitch, Absent::required), field("start", &VoicedNote::start, Absent::required),
        field("duration", &VoicedNote::duration, Absent::required),
        field("isChordTone", &VoicedNote::isChordTone, Absent::required));
};

template <>
struct RecordSpec<GeneratedVoice> {
    static constexpr std::string_view name = "GeneratedVoice";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(field("notes", &GeneratedVoice::notes, Absent::required),
                                                   field("voiceIndex", &GeneratedVoice::voiceIndex, Absent::required),
                                                   field("range", &GeneratedVoice::range, Absent::required));
};

template <>
struct RecordSpec<VoicedChord> {
    static constexpr std::string_view name = "VoicedChord";
    static constexpr RecordForm form = RecordForm::ordinary;
    static constexpr bool absent_as_null = false;
    static constexpr auto fields = std::make_tuple(
        field("position", &VoicedChord::position, Absent::required), field("chord", &VoicedChord::chord, Absent::required),
        field("voicing", &VoicedChord::voicing, Absent::required),
        field("inversion", &VoicedChord::inversion, Absent::required));
};

}  // namespace cantor::engine

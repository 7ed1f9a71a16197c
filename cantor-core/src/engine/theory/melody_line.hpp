// The melody as one line. The melody track may hold notes that sound together: a double stop, a note held
// under a moving line, a note dragged or lengthened onto another's time. The planner and the voices are
// written against one note at a time; the notes the line leaves out still sound, and the style-rules guard
// and the answer's notice read them beside it. generate_full and plan_pipeline call this.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/records/generation_request.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct MelodyLine {
    std::vector<Note> notes;  // the line, in time order
    // Per melody note as given, the line note sounding at its onset: the one struck there, or, for a note that
    // enters beside the line, the one the line holds (every onset of the line strikes one).
    std::vector<std::size_t> line_note_of;
    // The melody notes that enter beside the line, between its onsets, in time order.
    std::vector<std::size_t> entering;
    bool whole = true;  // no two notes sounded together: `notes` is the melody as given, in its own order
};

// How far after the first note of an onset another note may start and still be struck with it, in beats: the
// window in which the MIDI import reads two notes as starting together, 0.03 seconds at `tempo` (beats per
// minute; 120 where it is not a positive number).
double onset_window(double tempo);

// The melody as its onsets are struck. A note that starts later than a millionth of a beat, but within the onset
// window, after the first note of an onset, while every note struck there still sounds (a double stop rolled by
// a few ticks, a two-key chord played in, a note dragged with snap off), is struck with them: it starts with the
// onset's first note and keeps its length. None where no note is: the melody is read as it is (every melody of
// one line is). Reading the melody so again moves nothing, and a note whose start is not a finite number stays
// where it is. generate_full and plan_pipeline read the request's melody so; the melody track is left as it is.
std::optional<std::vector<Note>> melody_as_struck(const std::vector<Note>& melody, double tempo);

// The request with its melody as its onsets are struck (melody_as_struck, at the request's tempo); none where
// that moves no note.
std::optional<PlanPipelineRequest> with_melody_as_struck(const PlanPipelineRequest& request);

// The line: at each onset (starts within 1e-6 beat of each other are one), the highest note starting there
// (of equal pitches the longest, then the first given), lasting until the line's next onset at most. An onset
// whose notes all lie under the note the line holds, while that note still sounds, is beside the line, as a
// double stop's lower note is (a drone or a left hand coming in half-way through a held note): the tune holds
// its note until it goes on. Unless the held note rings on past the onset after that one (a part played with
// the sustain pedal, a string left ringing over the next notes): then the tune went on under it and the onset is
// the line's. At the last onset, where none follows, the held note rings where the line's note before it rang
// on into it. Two notes sound together where one starts before another, started at or before it, ends (with a
// 1e-6 beat tolerance, as the sounding grid reads them). A melody where none do is its own line, unchanged.
// The UI reads the line so for its key, its phrases and its chord names (ui/src/theory/onsets.ts).
MelodyLine melody_line(const std::vector<Note>& melody);

// Whether melody note `m` sounds at beat t: started by then and not ended yet, each with a 1e-6 beat
// tolerance, as the line reads notes sounding together.
inline bool sounds_at(const Note& m, double t) { return m.start - 1e-6 <= t && t < m.start + m.duration - 1e-6; }

// The phrase boundaries renumbered for the line: a boundary at a melody note names the line note struck at
// that note's onset; an index that names no melody note (not whole, out of range) stays as it is.
std::vector<PhraseBoundary> phrases_on_line(const std::vector<PhraseBoundary>& phrases, const MelodyLine& line);

// Whether the melody strikes notes beside its line (`line`, read from its `melody_notes` notes): two or more at
// an onset (a double stop), or one entering under a held note. A melody whose every onset strikes one note,
// however long its notes ring on under the next ones (sustain pedal, a string left ringing), strikes none: it
// is one line, and the notes still ringing are the line going on.
bool strikes_beside_line(const MelodyLine& line, std::size_t melody_notes);

// `input` written against the line: its melody notes and pitches the line's. A whole line leaves it as it is.
void put_melody_line(OracleInput& input, const MelodyLine& line);

}  // namespace cantor::engine

// Played notes queued by the audio thread while capture is armed, and paired into a phrase for
// the panel. One writer (the audio thread), one reader (the message thread).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumivox::plugin {

struct CapturedEvent {
    // A key pressed or let go, or a mark of the passes: where one began rolling (at `beat`), or
    // that every pass up to `pass` was played while the host stood after all.
    enum class Kind : std::uint8_t { key, pass_start, passes_stood };

    bool is_on = false;
    std::int32_t note = 0;
    float velocity = 0;
    double beat = 0;
    // The stretch of rolling it was played in; a later one that plays the same beats again holds them.
    std::int32_t pass = 0;
    Kind kind = Kind::key;
};

class CaptureFifo {
public:
    // Room for the events of many blocks, a burst of thousands in one among them: the message
    // thread drains the queue while recording (CapturedNotes::collect), so it never has to hold
    // a whole take.
    static constexpr int kSlots = 1 << 15;

    CaptureFifo() : slots(static_cast<std::size_t>(kSlots)) {}

    // Queues one event; false when kSlots - 1 are already queued.
    bool push(const CapturedEvent& event);
    // Empties the queue, from the reader's side.
    void clear();

    // Takes everything queued now (in order) into `visit`, then frees those slots.
    template <class Visit>
    void drain(Visit&& visit) {
        const int read = read_index.load();
        const int write = write_index.load();
        for (int i = read; i != write; i = (i + 1) % kSlots) visit(slots[static_cast<std::size_t>(i)]);
        read_index.store(write);
    }

    int free_slots() const;

    // The writer counts the note-ons it had no room for; the reader takes the count.
    void count_lost_note() { lost_notes.fetch_add(1); }
    std::int64_t take_lost_notes() { return lost_notes.exchange(0); }

    // Where the take's last block that took notes ended, in the take's beats, and the keys held
    // then whose note-on is queued: such a key still held when recording stops ends there.
    void set_taken_until(double beat, const std::array<bool, 128>& held);
    double taken_until_beat() const { return taken_until.load(); }
    bool held_at_end(int key) const { return (held_keys[key >> 6 & 1].load() >> (key & 63) & 1) != 0; }

private:
    std::vector<CapturedEvent> slots;  // sized once, before any block
    std::atomic<int> read_index{0};
    std::atomic<int> write_index{0};
    std::atomic<std::int64_t> lost_notes{0};
    std::atomic<double> taken_until{0};
    std::array<std::atomic<std::uint64_t>, 2> held_keys{};
};

// How one block's samples lie on the beats, for the capture.
struct CaptureTimes {
    // The beats are the host's musical position or the own clock's; without either the take
    // counts its own (TakeCapture::restart).
    bool measured = false;
    // What is played now belongs to the take: the transport rolls, or, with a host that says
    // nothing of its transport, always.
    bool rolling = false;
    double beat = 0;  // at the block's first sample, when measured
    double beats_per_sample = 0;
    int samples = 0;
    bool switched_off = false;  // the host runs the plug-in switched off: nothing is taken
    // The transport's time in samples at the block's first sample, where the host gives it.
    std::optional<std::int64_t> host_samples;
    // The host has told anything of its transport (a position, with or without beats): one that
    // has not may yet stand, as jalv, which says nothing until its transport first changes.
    bool reported = true;
};

// The audio thread's side of a take: which of the played notes belong to it and at which beats.
// While the host stands nothing is queued, so the take starts where it starts rolling; a key held
// as it starts sounds from where it stood (when it rolls on from just after there), and each key
// held across a jump of the position (a loop's wrap, a relocation) is ended where the position
// left off and struck again where it goes on, in a pass of its own. A host that stands mid-take
// and rolls on from where it stood goes on with the pass: a key held across the stand is one note.
// Where the host gives no musical position, the take's beats are counted on from where the last
// block left off (the start beat, or the host's last position: a timebase master that left) over
// the blocks that roll, at the blocks' `beats_per_sample` or, once the host gave beats, at the
// pace it gave them: along the transport's time in samples where the host gives it (a cycle the
// host missed, a relocation, moves the count as it moves the transport, also where it stands once
// the take has rolled), else block by block.
// Beats that change their source while the transport's time goes on (a timebase master that comes
// mid-take) are no jump: the take goes on from where its count stood at the master's pace, so what
// is played after comes after what was played before, whatever beats the master gives. What is
// taken before the host tells anything of its transport is given up when it first does: such a
// host stood meanwhile (jalv says nothing until its transport first changes). Nothing here
// allocates.
class TakeCapture {
public:
    // Queues the note-ons and note-offs of `midi` that belong to the take into `fifo`; while not
    // `armed`, only follows which keys are held since the last take ended.
    void block(CaptureFifo& fifo, const juce::MidiBuffer& midi, const CaptureTimes& times, bool armed);
    // A new take's own count starts at `start_beat`.
    void restart(double start_beat) {
        counted_beat = start_beat;
        counted_samples.reset();
        host_beats_per_sample.reset();
        measured_before.reset();
        rolled = false;
        beat_offset = 0;
        taken_unreported = false;
    }
    // Where the own count stands: the next unmeasured block's first beat.
    double count() const { return counted_beat; }

private:
    void end_pass(CaptureFifo& fifo);
    bool queue(CaptureFifo& fifo, const CapturedEvent& event);
    void mark(CaptureFifo& fifo, CapturedEvent::Kind kind, double beat);

    std::array<float, 128> held_velocity{};  // of each key held; 0 when it is not
    std::array<bool, 128> queued_on{};       // the key's last event queued was a note-on
    bool in_pass = false;
    bool paused = false;       // the pass stands with the host: nothing is taken meanwhile
    double pass_end_beat = 0;  // where the position of the last rolling block of the pass ended
    double counted_beat = 0;
    std::optional<std::int64_t> counted_samples;  // the transport's time counted_beat is at
    std::optional<double> host_beats_per_sample;  // the pace of the host's last rolling beats
    std::optional<bool> measured_before;           // whether the last armed block had beats
    bool rolled = false;                           // the take has rolled since its restart
    bool reported_before = false;                  // the last armed block had the host's report
    bool armed_before = false;                     // the last block was a take's
    bool taken_unreported = false;  // passes were taken before the host told anything,
    double unreported_from = 0;     // from this beat of the count on
    double beat_offset = 0;         // added to the host's beats since a master came mid-take
    bool stood = false;     // the last armed block stood, at stood_beat
    double stood_beat = 0;
    std::int32_t pass = 0;
    bool fifo_full = false;  // in this block
};

struct CapturedNote {
    int pitch = 0;
    double start_beat = 0;
    double duration_beats = 0;
    float velocity = 0;
    std::int32_t pass = 0;
};

// Lets each pass hold the stretch from its first note's start to its last note's end: the notes
// of earlier passes that start there are dropped, and those that sound into it end where it
// starts. A pass without notes holds nothing.
void keep_latest_passes(std::vector<CapturedNote>& notes);

// The notes of a take, paired from the queue's events on the message thread: the editor's timer
// drains the queue while recording, and the phrase the panel fetches drains the rest. Each pass
// keeps the stretch it rolled over, from where it began to its last note's end, so that the
// panel replaces the melody only there.
class CapturedNotes {
public:
    // The notes held at most, a take of 10,000 chords of four; later ones are counted as left out.
    static constexpr std::size_t kMaxNotes = 40000;

    // Pairs the events queued now, per pitch: a note-on opens its pitch (replacing an earlier one
    // still open, which is lost), a note-off closes it.
    void collect(CaptureFifo& fifo);
    // Forgets everything collected, for a new take.
    void clear();
    // The phrase JSON of every note collected, the rest of the queue too: {bpm, timeSigNum,
    // timeSigDen, originBeat, notes, leftOut, lost, passes}, the notes sorted by start, written by
    // JUCE's JSON writer in its default layout. Where a later pass played beats an earlier one had
    // (a loop's next lap, a relocation back), the later one holds them. "leftOut" counts the notes
    // past kMaxNotes, "lost" those the queue had no room for; "passes" lists the stretches of the
    // passes that hold notes, {startBeats, endBeats} from originBeat, by start. A key still held
    // ends where the take last took notes (the queue's taken_until_beat); one whose note-off
    // found no room is dropped. The next phrase starts afresh.
    std::string phrase_json(CaptureFifo& fifo, double bpm, int numerator, int denominator);

private:
    struct Open {
        double beat;
        float velocity;
        std::int32_t pass;
    };
    // The stretch of one pass: from where it began rolling (or its first note, when that mark
    // found no room) to its last note's end.
    struct Stretch {
        std::int32_t pass;
        std::optional<double> from;
        std::optional<double> to;
    };
    Stretch& stretch_of(std::int32_t pass);
    void add_note(const CapturedNote& note);

    std::array<std::optional<Open>, 128> open{};
    std::vector<CapturedNote> notes;
    std::vector<Stretch> stretches;  // by pass
    std::int32_t compacted_at_pass = -1;  // the pass of the note that last found notes full
    std::int64_t left_out = 0;
    std::int64_t lost = 0;
};

}  // namespace lumivox::plugin

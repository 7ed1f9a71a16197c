#include "phrase_capture.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>

#include <juce_core/juce_core.h>

#include "host_position.hpp"

namespace lumivox::plugin {

int CaptureFifo::free_slots() const {
    const int read = read_index.load();
    const int write = write_index.load();
    return read - write + (read <= write ? kSlots : 0) - 1;
}

bool CaptureFifo::push(const CapturedEvent& event) {
    if (free_slots() < 1) return false;
    const int write = write_index.load();
    slots[static_cast<std::size_t>(write)] = event;
    write_index.store((write + 1) % kSlots);
    return true;
}

void CaptureFifo::set_taken_until(double beat, const std::array<bool, 128>& held) {
    std::uint64_t words[2] = {0, 0};
    for (int key = 0; key < 128; ++key) {
        if (held[static_cast<std::size_t>(key)]) words[key >> 6] |= std::uint64_t{1} << (key & 63);
    }
    held_keys[0].store(words[0]);
    held_keys[1].store(words[1]);
    taken_until.store(beat);
}

void CaptureFifo::clear() {
    // The reader's own index only: the writer may be queueing meanwhile.
    read_index.store(write_index.load());
    lost_notes.store(0);
}

// How far past where the host stood its first rolling block may lie and still start there.
constexpr double kStartLeewayBeats = 0.125;
// How many blocks a host that missed cycles (JACK under load) may have rolled on without the plug-in.
constexpr double kMissedBlocks = 8;

bool TakeCapture::queue(CaptureFifo& fifo, const CapturedEvent& event) {
    if (!fifo_full && !fifo.push(event)) fifo_full = true;  // the rest of the block is lost
    // A note is lost when its note-on finds no room, or the note-off of one that found it.
    bool& sounding = queued_on[static_cast<std::size_t>(event.note & 0x7F)];
    if (fifo_full && (event.is_on || sounding)) fifo.count_lost_note();
    sounding = event.is_on && !fifo_full;
    return !fifo_full;
}

void TakeCapture::mark(CaptureFifo& fifo, CapturedEvent::Kind kind, double beat) {
    // A mark with no room is left out: a pass then starts at its first note.
    if (!fifo_full && !fifo.push({false, 0, 0.0f, beat, pass, kind})) fifo_full = true;
}

void TakeCapture::end_pass(CaptureFifo& fifo) {
    if (!in_pass) return;
    in_pass = false;
    paused = false;
    for (int key = 0; key < 128; ++key) {
        if (queued_on[static_cast<std::size_t>(key)]) queue(fifo, {false, key, 0.0f, pass_end_beat, pass});
    }
}

void TakeCapture::block(CaptureFifo& fifo, const juce::MidiBuffer& midi, const CaptureTimes& t, bool armed) {
    fifo_full = false;
    if (armed && t.reported && taken_unreported) {
        // The host tells of its transport only now: what was taken before, it played standing,
        // and the take's own count starts again where it stood.
        mark(fifo, CapturedEvent::Kind::passes_stood, counted_beat);
        taken_unreported = false;
        in_pass = false;
        paused = false;
        counted_beat = unreported_from;
    }
    const double own_pace = host_beats_per_sample.value_or(t.beats_per_sample);
    // The transport's time since the block before, where both give it.
    const bool timed = t.host_samples && counted_samples;
    const std::int64_t moved = timed ? *t.host_samples - *counted_samples : 0;
    // Once the take has rolled, the count moves with the transport's time also where it stands:
    // JACK's transport relocates as it stands for a moment when its timebase master leaves.
    if (!t.measured && armed && (t.rolling || rolled) && timed) counted_beat += static_cast<double>(moved) * own_pace;
    if (armed && t.measured && measured_before && !*measured_before) {
        // A master came. Where the transport's time went on, the take goes on from its count; where
        // the transport moved as it came (a relocation), or before the take rolled, its beats hold.
        const bool time_went_on = std::llabs(moved) <= std::max(t.samples, 1);
        const bool went_on = rolled && reported_before && time_went_on;
        beat_offset = went_on ? counted_beat + static_cast<double>(moved) * own_pace - t.beat : 0.0;
    }
    const double beat = t.measured ? t.beat + beat_offset : counted_beat;
    const double pace = t.measured ? t.beats_per_sample : own_pace;
    const double span = t.samples * pace;
    if (!armed) {
        // What was held as a take ended does not carry into the next: a key whose note-off never
        // came (an input unplugged while it was held) would sound through every later take.
        if (armed_before) held_velocity.fill(0.0f);
        in_pass = false;
        paused = false;
        stood = false;
    } else {
        const bool taking = t.rolling && !t.switched_off;
        // A few blocks forward is the host catching up on cycles it missed, a few back as it stands
        // or rolls on from a stand JACK's transport stepping back as its timebase master leaves:
        // neither is a relocation.
        const double from_end = beat - pass_end_beat;
        const bool near = from_end > 0 ? from_end <= kMissedBlocks * span
                                       : (paused || !t.rolling) && -from_end <= kMissedBlocks * span;
        const bool jumped = in_pass && position_jumped(beat, pass_end_beat, span) && !near;
        // Time the host rolls with the plug-in switched off is not the take's.
        if (in_pass && (jumped || (t.rolling && t.switched_off))) end_pass(fifo);
        // A host that stands holds the pass where it stood: one that rolls on from there (JACK's
        // transport stands for a cycle as its master leaves) goes on with it, the keys held across
        // the stand whole, those struck meanwhile from where it goes on.
        if (in_pass && !taking) paused = true;
        if (in_pass && paused && taking) {
            paused = false;
            for (int key = 0; key < 128; ++key) {
                const float velocity = held_velocity[static_cast<std::size_t>(key)];
                if (velocity > 0 && !queued_on[static_cast<std::size_t>(key)]) queue(fifo, {true, key, velocity, beat, pass});
            }
        }
        if (taking && !in_pass) {
            in_pass = true;
            rolled = true;
            ++pass;
            queued_on.fill(false);
            // A host that stood and rolls on from just after there (Ardour runs a track's plug-ins
            // ahead by the latency behind them) started where it stood.
            const bool from_stand = stood && beat >= stood_beat && beat - stood_beat <= std::max(2 * span, kStartLeewayBeats);
            const double from = from_stand ? stood_beat : beat;
            mark(fifo, CapturedEvent::Kind::pass_start, from);
            for (int key = 0; key < 128; ++key) {
                const float velocity = held_velocity[static_cast<std::size_t>(key)];
                if (velocity > 0) queue(fifo, {true, key, velocity, from, pass});
            }
        }
        if (in_pass && !paused) {
            pass_end_beat = beat + span;
            if (!t.reported && !taken_unreported) {
                taken_unreported = true;
                unreported_from = beat;
            }
        }
        stood = !t.rolling;
        stood_beat = beat;
        // The count follows every block, so that beats the host stops giving go on from its last.
        counted_beat = t.rolling ? beat + span : beat;  // switched off too: its time goes on
        counted_samples = t.host_samples;
        if (counted_samples && t.rolling) *counted_samples += t.samples;
        if (t.measured && t.rolling && t.beats_per_sample > 0) host_beats_per_sample = t.beats_per_sample;
        measured_before = t.measured;
    }
    reported_before = t.reported;
    armed_before = armed;
    for (const auto metadata : midi) {
        if (metadata.numBytes < 3) continue;
        const int kind = metadata.data[0] & 0xF0;
        if (kind != 0x90 && kind != 0x80) continue;
        const bool on = kind == 0x90 && metadata.data[2] > 0;
        const int key = metadata.data[1] & 0x7F;
        const float velocity = metadata.data[2] / 127.0f;
        held_velocity[static_cast<std::size_t>(key)] = on ? velocity : 0.0f;
        if (!in_pass) continue;
        if (!paused) {
            queue(fifo, {on, metadata.data[1], velocity, beat + metadata.samplePosition * pace, pass});
        } else if (!on && queued_on[static_cast<std::size_t>(key)]) {
            queue(fifo, {false, key, 0.0f, pass_end_beat, pass});  // let go where the host stood
        }
    }
    if (armed) {
        std::array<bool, 128> sounding{};
        for (std::size_t key = 0; key < 128; ++key) sounding[key] = in_pass && held_velocity[key] > 0 && queued_on[key];
        fifo.set_taken_until(pass_end_beat, sounding);
    }
}

void keep_latest_passes(std::vector<CapturedNote>& notes) {
    std::vector<std::int32_t> passes;
    for (const CapturedNote& n : notes) passes.push_back(n.pass);
    std::sort(passes.begin(), passes.end());
    passes.erase(std::unique(passes.begin(), passes.end()), passes.end());
    if (passes.size() < 2) return;
    for (const std::int32_t later : passes) {
        double from = 0;
        double to = 0;
        bool any = false;
        for (const CapturedNote& n : notes) {
            if (n.pass != later) continue;
            from = any ? std::min(from, n.start_beat) : n.start_beat;
            to = any ? std::max(to, n.start_beat + n.duration_beats) : n.start_beat + n.duration_beats;
            any = true;
        }
        std::erase_if(notes, [&](const CapturedNote& n) {
            return n.pass < later && n.start_beat >= from && (n.start_beat < to || n.start_beat == from);
        });
        for (CapturedNote& n : notes) {
            if (n.pass < later && n.start_beat < from && n.start_beat + n.duration_beats > from) {
                n.duration_beats = from - n.start_beat;
            }
        }
    }
}

CapturedNotes::Stretch& CapturedNotes::stretch_of(std::int32_t pass) {
    // Passes come in order, so the one asked for is nearly always the last, and a new one goes last.
    if (!stretches.empty() && stretches.back().pass == pass) return stretches.back();
    const auto at = std::upper_bound(stretches.begin(), stretches.end(), pass,
                                     [](std::int32_t p, const Stretch& s) { return p < s.pass; });
    if (at != stretches.begin() && std::prev(at)->pass == pass) return *std::prev(at);
    return *stretches.insert(at, {pass, std::nullopt, std::nullopt});
}

void CapturedNotes::add_note(const CapturedNote& note) {
    if (notes.size() == kMaxNotes && note.pass != compacted_at_pass) {
        // Laps played again may have given way to later ones already; once a pass.
        keep_latest_passes(notes);
        compacted_at_pass = note.pass;
    }
    if (notes.size() >= kMaxNotes) {
        ++left_out;
        return;
    }
    notes.push_back(note);
    Stretch& stretch = stretch_of(note.pass);
    const double end = note.start_beat + note.duration_beats;
    stretch.from = std::min(stretch.from.value_or(note.start_beat), note.start_beat);
    stretch.to = std::max(stretch.to.value_or(end), end);
}

void CapturedNotes::collect(CaptureFifo& fifo) {
    fifo.drain([&](const CapturedEvent& e) {
        if (e.kind == CapturedEvent::Kind::pass_start) {
            Stretch& stretch = stretch_of(e.pass);
            stretch.from = std::min(stretch.from.value_or(e.beat), e.beat);
            return;
        }
        if (e.kind == CapturedEvent::Kind::passes_stood) {
            std::erase_if(notes, [&](const CapturedNote& n) { return n.pass <= e.pass; });
            std::erase_if(stretches, [&](const Stretch& s) { return s.pass <= e.pass; });
            for (auto& slot : open) {
                if (slot && slot->pass <= e.pass) slot.reset();
            }
            return;
        }
        const int p = std::clamp(e.note, 0, 127);
        auto& slot = open[static_cast<std::size_t>(p)];
        if (e.is_on) {
            slot = Open{e.beat, e.velocity, e.pass};
            return;
        }
        if (!slot) return;
        add_note({p, slot->beat, std::max(e.beat - slot->beat, 0.0), slot->velocity, slot->pass});
        slot.reset();
    });
    lost += fifo.take_lost_notes();
}

void CapturedNotes::clear() {
    open.fill(std::nullopt);
    notes.clear();
    stretches.clear();
    compacted_at_pass = -1;
    left_out = 0;
    lost = 0;
}

std::string CapturedNotes::phrase_json(CaptureFifo& fifo, double bpm, int numerator, int denominator) {
    collect(fifo);
    // A key still held as recording stops ends with the take, as one let go then would.
    const double until = fifo.taken_until_beat();
    for (int p = 0; p < 128; ++p) {
        auto& slot = open[static_cast<std::size_t>(p)];
        if (!slot) continue;
        if (fifo.held_at_end(p)) add_note({p, slot->beat, std::max(until - slot->beat, 0.0), slot->velocity, slot->pass});
        slot.reset();
    }
    keep_latest_passes(notes);
    std::stable_sort(notes.begin(), notes.end(),
                     [](const CapturedNote& a, const CapturedNote& b) { return a.start_beat < b.start_beat; });
    const double origin = notes.empty() ? 0.0 : notes.front().start_beat;

    juce::Array<juce::var> list;
    list.ensureStorageAllocated(static_cast<int>(notes.size()));
    for (const CapturedNote& n : notes) {
        auto* note = new juce::DynamicObject();
        note->setProperty("pitch", n.pitch);
        note->setProperty("startBeats", n.start_beat - origin);
        note->setProperty("durationBeats", n.duration_beats);
        note->setProperty("velocity", static_cast<double>(n.velocity));
        list.add(juce::var(note));
    }
    std::vector<Stretch> held;
    for (const Stretch& s : stretches) {
        if (s.from && s.to) held.push_back(s);
    }
    std::stable_sort(held.begin(), held.end(), [](const Stretch& a, const Stretch& b) { return *a.from < *b.from; });
    juce::Array<juce::var> passes;
    for (const Stretch& s : held) {
        auto* stretch = new juce::DynamicObject();
        stretch->setProperty("startBeats", *s.from - origin);
        stretch->setProperty("endBeats", std::max(*s.to, *s.from) - origin);
        passes.add(juce::var(stretch));
    }
    auto* phrase = new juce::DynamicObject();
    phrase->setProperty("bpm", bpm);
    phrase->setProperty("timeSigNum", numerator);
    phrase->setProperty("timeSigDen", denominator);
    phrase->setProperty("originBeat", origin);
    phrase->setProperty("notes", list);
    phrase->setProperty("leftOut", static_cast<juce::int64>(left_out));
    phrase->setProperty("lost", static_cast<juce::int64>(lost));
    phrase->setProperty("passes", passes);
    clear();
    return juce::JSON::toString(juce::var(phrase)).toStdString();
}

}  // namespace lumivox::plugin

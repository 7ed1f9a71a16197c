/*
 * Takes out of the incoming MIDI what repeats messages sent shortly before. record_sent keeps sent
 * channel messages with their sample times in a ring, and filter_echoes looks incoming ones up
 * there through is_echo. Both read sample_clock, which record_sent moves on by a block, so
 * filter_echoes has to run first within each block. Two tables of held notes, for dropped and for
 * passed note-ons, settle which of them a note-off ends.
 */
#include "echo_filter.hpp"

#include <cmath>

namespace lumivox::plugin {
namespace {

bool is_channel_message(const std::uint8_t* bytes, int size) {
    return size >= 1 && size <= 3 && bytes[0] >= 0x80 && bytes[0] <= 0xEF;
}

bool is_note_off(std::uint8_t status, std::uint8_t data2, int size) {
    // MIDI also allows a note-on with velocity 0 as a note-off, so both forms count.
    return size == 3 && ((status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0));
}

bool is_note_on(std::uint8_t status, std::uint8_t data2, int size) {
    return size == 3 && (status & 0xF0) == 0x90 && data2 > 0;
}

HeldCount& held_of(HeldNotes& held, std::uint8_t status, std::uint8_t data1) {
    // The masks keep the indices within 16 channels and 128 keys whatever the bytes hold.
    return held.counts[static_cast<std::size_t>(status & 0x0F)][data1 & 0x7F];
}

// A note-on or note-off that goes on to the output.
void count_passed(EchoFilter& filter, const std::uint8_t* bytes, int size) {
    if (size != 3) return;
    if (is_note_on(bytes[0], bytes[2], size)) {
        count_held_note(filter.passed_held_notes, true, (bytes[0] & 0x0F) + 1, bytes[1] & 0x7F);
    } else if (is_note_off(bytes[0], bytes[2], size)) {
        count_held_note(filter.passed_held_notes, false, (bytes[0] & 0x0F) + 1, bytes[1] & 0x7F);
    }
}

// The oldest unmatched entry within the window that `accept` takes, or null. Walks back from the
// newest entry and stops at the first one older than the window.
template <class Accept>
SentMessage* oldest_match(EchoFilter& filter, std::int64_t t, Accept&& accept) {
    SentMessage* chosen = nullptr;
    int index = filter.write_index;
    for (int k = 0; k < filter.count; ++k) {
        // Adding kEntries before the modulo keeps the index from going negative when write_index
        // is 0.
        index = (index + EchoFilter::kEntries - 1) % EchoFilter::kEntries;
        SentMessage& entry = filter.sent[static_cast<std::size_t>(index)];
        if (t - entry.time > filter.echo_window_samples) break;
        // Each older hit replaces the one before, so identical messages are used up in the order
        // they were sent. Entries later than t are skipped, as an echo cannot precede its
        // original.
        if (!entry.matched && entry.time <= t && accept(entry)) chosen = &entry;
    }
    return chosen;
}

}  // namespace

// The window, the scratch buffer and echoes_dropped are left as they are, so the drop counter runs
// on across resets.
void reset_echo_filter(EchoFilter& filter) {
    filter.sent.fill(SentMessage{});
    filter.write_index = 0;
    filter.count = 0;
    filter.sample_clock = 0;
    filter.echo_held_notes = HeldNotes{};
    filter.passed_held_notes = HeldNotes{};
}

void prepare_echo_filter(EchoFilter& filter, double sample_rate, int block_size) {
    const double rate = sample_rate > 0 ? sample_rate : 48000.0;
    // At least 30 ms and at least two blocks: at 48 kHz that is 1440 samples with blocks of 512,
    // but 2048 with blocks of 1024.
    filter.echo_window_samples =
        std::max<std::int64_t>(std::llround(rate * 0.03), 2 * static_cast<std::int64_t>(std::max(block_size, 1)));
    filter.scratch.ensureSize(EchoFilter::kMaxFilteredBytes);
    reset_echo_filter(filter);
}

bool is_echo(EchoFilter& filter, const std::uint8_t* bytes, int size, std::int64_t t) {
    if (!is_channel_message(bytes, size)) return false;
    const std::uint8_t status = bytes[0];
    const std::uint8_t data1 = size > 1 ? bytes[1] : 0;
    const std::uint8_t data2 = size > 2 ? bytes[2] : 0;
    const int channel = status & 0x0F;

    if (is_note_off(status, data2, size)) {
        // A note-on that went out ends first: its note-off goes out too. Otherwise the note-off
        // ends a dropped one, and is its echo when it repeats a sent note-off (of any channel).
        if (held_of(filter.passed_held_notes, status, data1) > 0) {
            count_passed(filter, bytes, size);
            return false;
        }
        if (!count_held_note(filter.echo_held_notes, false, channel + 1, data1 & 0x7F)) return false;
        // Velocity and the form of the note-off are ignored: a sent 0x80 60 64 matches an incoming
        // 0x90 60 0.
        SentMessage* entry = oldest_match(filter, t, [&](const SentMessage& e) {
            return e.size == 3 && is_note_off(e.status, e.data2, 3) && e.data1 == data1;
        });
        if (entry == nullptr) return false;
        entry->matched = true;
        return true;
    }
    // Other messages must agree in kind, size and data but not in channel: a sent 0x90 60 100
    // matches 0x93 60 100, not 0x90 60 99.
    SentMessage* entry = oldest_match(filter, t, [&](const SentMessage& e) {
        if (e.size != size || (e.status & 0xF0) != (status & 0xF0)) return false;
        if (size > 1 && e.data1 != data1) return false;
        return size <= 2 || e.data2 == data2;
    });
    if (entry == nullptr) {
        count_passed(filter, bytes, size);
        return false;
    }
    // One sent message accounts for one echo; a second copy passes unless it was sent twice.
    entry->matched = true;
    if (is_note_on(status, data2, size)) count_held_note(filter.echo_held_notes, true, channel + 1, data1 & 0x7F);
    return true;
}

void filter_echoes(EchoFilter& filter, juce::MidiBuffer& midi) {
    if (midi.isEmpty()) return;
    if (midi.data.size() > EchoFilter::kMaxFilteredBytes || filter.count == 0) {
        // Messages that skip the filter are still counted, so that their later note-offs are known
        // to belong to notes that went out.
        for (const auto metadata : midi) count_passed(filter, metadata.data, metadata.numBytes);
        return;
    }
    filter.scratch.clear();
    std::int64_t dropped = 0;
    for (const auto metadata : midi) {
        const std::int64_t t = filter.sample_clock + metadata.samplePosition;
        if (is_echo(filter, metadata.data, metadata.numBytes, t)) {
            ++dropped;
        } else {
            filter.scratch.addEvent(metadata.data, metadata.numBytes, metadata.samplePosition);
        }
    }
    if (dropped == 0) return;
    // Copied back rather than swapped: the host's buffer already holds more than the survivors
    // and the scratch buffer keeps its reserved room, so neither grows on the audio thread.
    midi.clear();
    midi.addEvents(filter.scratch, 0, -1, 0);
    // A separate load and store loses no counts only while a single thread writes this counter.
    filter.echoes_dropped.store(filter.echoes_dropped.load() + dropped);
}

void record_sent(EchoFilter& filter, const juce::MidiBuffer& midi, int block_length) {
    for (const auto metadata : midi) {
        // is_echo passes other messages unexamined, so storing them would only push useful entries
        // out of the ring.
        if (!is_channel_message(metadata.data, metadata.numBytes)) continue;
        SentMessage& entry = filter.sent[static_cast<std::size_t>(filter.write_index)];
        entry.time = filter.sample_clock + metadata.samplePosition;
        entry.status = metadata.data[0];
        entry.data1 = metadata.numBytes > 1 ? metadata.data[1] : 0;
        entry.data2 = metadata.numBytes > 2 ? metadata.data[2] : 0;
        entry.size = static_cast<std::uint8_t>(metadata.numBytes);
        entry.matched = false;
        filter.write_index = (filter.write_index + 1) % EchoFilter::kEntries;
        filter.count = std::min(filter.count + 1, EchoFilter::kEntries);
    }
    // The clock moves even when nothing was sent, so this must be called for empty blocks too, or
    // sent entries would never age out.
    filter.sample_clock += block_length;
}

}  // namespace lumivox::plugin

// The audio thread's work: one processBlock in its fixed order (echo filter, transport, capture,
// live arrangement, preview, metronome, echo recording) and the part renderer. Nothing here
// allocates, takes the state lock or waits: spin locks are tried once and the work is skipped
// for the block when they are held.
#include <algorithm>
#include <cmath>

#include "cantor_ffi.h"
#include "lumivox_processor.hpp"

namespace lumivox::plugin {
namespace {

constexpr double kNoBeat = -1e9;

// A block sends at most as many live messages as notes may sound at once, and looks at four
// times as many events.
constexpr std::size_t kMaxLiveMessagesPerBlock = kMaxLiveNotesSounding;
constexpr std::size_t kMaxLiveEventsPerBlock = 4 * kMaxLiveNotesSounding;

// A velocity 0..1 (scaled by `gain`) as a note-on's data byte, at least 1.
int velocity_byte(double velocity) {
    const double v = std::clamp(velocity, 1.0 / 127.0, 1.0);
    return std::clamp(static_cast<int>(std::nearbyint(v * 127.0)), 0, 127);
}

bool on_bar_line(double beat, double bar) {
    const double r = std::fmod(std::fmod(beat, bar) + bar, bar);
    return r < 1e-6 || bar - r < 1e-6;
}

}  // namespace

double LumivoxProcessor::block_sample_rate() const {
    const double rate = getSampleRate();
    return rate > 0 ? rate : 48000.0;
}

void LumivoxProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    process_block(buffer, midi, false);
}

// Hosts switch the plug-in off this way (JUCE's LV2 wrapper for the lv2:enabled port, its VST3
// wrapper for the bypass parameter) and keep it running meanwhile: it keeps following the host's
// transport, so that nothing it remembers of the host is stale when it is switched on again.
void LumivoxProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    process_block(buffer, midi, true);
}

void LumivoxProcessor::process_block(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed) {
    const juce::ScopedNoDenormals no_denormals;
    const int n = buffer.getNumSamples();
    const double R = block_sample_rate();

    filter_echoes(echo_filter, midi);
    block_room = room_after(midi, midi_output_bytes);
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel) {
        buffer.clear(channel, 0, n);
    }

    std::optional<BlockPosition> position;
    auto* head = getPlayHead();
    if (head != nullptr) position = host_positions.next(head->getPosition(), n, R, wrapperType == wrapperType_LV2);
    double B = 0;
    bool host_position = false;
    bool own_clock = false;
    run_transport(head, position, n, R, B, host_position, own_clock);
    if (bypassed) {
        silence_for_bypass();
    } else {
        bypass_silenced = false;
    }
    run_capture(midi, position, n, R, B, host_position || own_clock, bypassed);
    run_live(midi, position, n, R, bypassed);

    preview_click_source = ClickSource{};
    if (preview_click_reset_request.exchange(false)) last_preview_click_beat = kNoBeat;
    run_preview(buffer, midi, n, R, bypassed);
    if (!bypassed) render_metronome(buffer, n, R, B, own_clock, host_position);
    record_sent(echo_filter, midi, n);
}

void LumivoxProcessor::silence_for_bypass() {
    click_samples_left = 0;
    last_preview_click_beat = kNoBeat;
    if (bypass_silenced) return;
    // What sounds ends in this block or, for what the output has no room for, the next ones;
    // the synthesisers drop their notes before they next sound.
    end_held_notes();
    synth_all_notes_off_request.store(true);
    if (preview_lock.tryEnter()) {
        sine_synth.allNotesOff(0, false);
        preview_lock.exit();
        bypass_silenced = true;
    }
}

void LumivoxProcessor::run_transport(juce::AudioPlayHead* head, const std::optional<BlockPosition>& position, int n,
                                     double R, double& B, bool& host_position, bool& own_clock) {
    bool playing = false;
    if (head != nullptr) {
        host_can_control_transport.store(head->canControlTransport());
        if (transport_play_request.exchange(false)) head->transportPlay(true);
        if (position) {
            playing = position->playing;
            if (position->bpm) current_tempo_bpm.store(*position->bpm);
            if (position->signature) {
                time_sig_numerator.store(position->signature->numerator);
                time_sig_denominator.store(position->signature->denominator);
            }
            if (position->ppq) {
                B = *position->ppq;
                host_position = true;
                transport_beats.store(B);
            }
        }
    } else {
        host_can_control_transport.store(false);
        transport_play_request.store(false);
    }
    if (!host_position) {
        const bool running = clock_running.load();
        if (clock_reset_request.exchange(false)) {
            clock_position_beats.store(clock_start_beat.load());
            last_click_beat = kNoBeat;
        }
        if (running) {
            own_clock = true;
            playing = true;
            B = clock_position_beats.load();
            const double tempo = clock_tempo_bpm.load();
            current_tempo_bpm.store(tempo);
            clock_position_beats.store(B + tempo / 60.0 / R * n);
            transport_beats.store(B);
        }
    }
    transport_playing.store(playing);
    block_had_beats.store(host_position || own_clock);
}

void LumivoxProcessor::run_capture(const juce::MidiBuffer& midi, const std::optional<BlockPosition>& position, int n,
                                   double R, double B, bool measured, bool bypassed) {
    const bool take = armed.load();
    if (take_restart_request.exchange(false)) take_capture.restart(take_start_beat.load());
    // A host that stands plays nothing into the take; nor does a plug-in switched off. One that
    // says nothing of its transport gives what comes.
    const bool rolling = measured ? transport_playing.load() : !position || position->playing;
    // As the panel hears of the transport: a panel that opens mid-take ends one the host rolled for.
    if (take && transport_playing.load() && !take_rolled.load()) take_rolled.store(true);
    double tempo = current_tempo_bpm.load();
    if (take && !measured) {
        // No musical position: the take counts its own beats at the project's tempo, and the
        // panel follows that count as it follows a host's position.
        tempo = take_tempo_bpm.load();
        take_counted.store(true);
        transport_beats.store(take_capture.count());
    }
    // The own clock tells of a transport as a host's report does.
    const CaptureTimes times{measured, rolling, B, tempo / 60.0 / R, n, bypassed, position ? position->samples : std::nullopt,
                             position.has_value() || measured};
    take_capture.block(capture_fifo, midi, times, take);
}

void LumivoxProcessor::run_live(juce::MidiBuffer& midi, const std::optional<BlockPosition>& position, int n, double R,
                                bool bypassed) {
    const bool active = live_active.load();
    bool host_playing = false;
    double host_beat = 0;
    double tempo = current_tempo_bpm.load();
    if (active) {
        if (position) {
            host_playing = position->playing;
            host_beat = position->ppq.value_or(0.0);
            if (position->bpm) tempo = *position->bpm;
        }
        if (live_host_was_playing && !host_playing) live_stop_request.store(true);
    }
    live_host_was_playing = active && host_playing;

    if (live_stop_request.exchange(false)) {
        // What does not fit goes out in the next block.
        if (silence_held_notes(live_held_notes, midi, 0, block_room, !live_per_part_channels.load())) {
            live_sounding = 0;
        } else {
            live_sounding = held_count(live_held_notes);
            live_stop_request.store(true);
        }
        if (live_lock.tryEnter()) {
            live_last_end_beat = -1.0;
            live_lock.exit();
        }
    } else if (active && host_playing && !bypassed && live_lock.tryEnter()) {
        // Back from a bypass while the host rolls, the position has moved on: render_live sees
        // the jump and plays from where the host stands.
        render_live(midi, n, host_beat, tempo, R);
        live_lock.exit();
    }
}

void LumivoxProcessor::render_live(juce::MidiBuffer& midi, int n, double x, double T, double R) {
    if (live_events.empty() || n < 1 || !(T > 0) || !(R > 0)) return;
    const double b = T / 60.0 / R;
    const double span = n * b;
    if (position_jumped(x, live_last_end_beat, span)) {
        // While the old position's notes do not all fit, the block sends nothing else, and the
        // next one, finding the position moved as well, goes on with them.
        if (!release_held_notes(live_held_notes, midi, 0, block_room)) {
            live_sounding = held_count(live_held_notes);
            return;
        }
        live_sounding = 0;
        live_behind = false;
        const auto first = std::lower_bound(live_events.begin(), live_events.end(), x,
                                            [](const LiveEvent& e, double beat) { return e.beat < beat; });
        live_next_event = static_cast<std::size_t>(first - live_events.begin());
    }
    const std::int32_t mask = active_part_mask.load();
    const bool was_behind = live_behind;
    live_behind = false;
    std::size_t looked_at = 0;
    std::size_t sent = 0;
    while (live_next_event < live_events.size()) {
        const LiveEvent& e = live_events[live_next_event];
        if (e.beat >= x + span) break;
        // A block's work is bounded whatever the arrangement holds, and so is what it sends by
        // what the output takes: the rest waits for the next block, which sends its note-offs
        // and leaves its note-ons out.
        if (looked_at == kMaxLiveEventsPerBlock || sent == kMaxLiveMessagesPerBlock || !has_room(block_room, 3)) {
            live_behind = true;
            break;
        }
        ++looked_at;
        std::uint8_t none = 0;
        std::uint8_t& left_out = e.note < live_note_left_out.size() ? live_note_left_out[e.note] : none;
        if (e.is_on) {
            // A note-on the output cannot take now (as many sounding as it holds, or one a block
            // before had no room for) goes with its note-off.
            left_out = live_sounding >= kMaxLiveNotesSounding || (was_behind && e.beat < x);
        }
        if (!left_out && (!e.is_on || (mask & (1 << (e.voice & 31))) != 0)) {
            const double offset = std::clamp(std::trunc((e.beat - x) / b), 0.0, static_cast<double>(n - 1));
            const int sample = static_cast<int>(offset);
            take_room(block_room, 3);
            if (e.is_on) {
                add_channel_message(midi, 0x90, e.channel, e.pitch, velocity_byte(e.velocity), sample);
            } else {
                add_channel_message(midi, 0x80, e.channel, e.pitch, 0, sample);
            }
            ++sent;
            if (count_held_note(live_held_notes, e.is_on, e.channel, e.pitch)) {
                if (e.is_on) {
                    ++live_sounding;
                } else {
                    --live_sounding;
                }
            }
        }
        ++live_next_event;
    }
    live_last_end_beat = x + span;
}

void LumivoxProcessor::run_preview(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n, double R,
                                   bool bypassed) {
    if (bypassed) {
        // The preview's time goes on unheard, as the host's does: its held notes were ended, and
        // the events of the block are passed over.
        if (preview_midi_out.load() && preview_stop_request.exchange(false)) {
            if (!silence_held_notes(preview_held_notes, midi, 0, block_room, !preview_per_part_channels.load())) {
                preview_stop_request.store(true);
            }
        }
        if (preview_playing.load() && preview_lock.tryEnter()) {
            if (preview_length_samples > 0) {
                block_messages.clear();
                preview_to_midi(block_messages, n, 1.0f, false, nullptr);
                block_messages.clear();
            }
            preview_lock.exit();
        }
        return;
    }
    if (!preview_midi_out.load()) {
        if (preview_playing.load()) {
            if (preview_lock.tryEnter()) {
                if (preview_length_samples > 0) render_parts(buffer, n, R);
                preview_lock.exit();
            }
        } else {
            render_synth_tail(buffer, n);
        }
        return;
    }
    if (preview_stop_request.exchange(false)) {
        if (!silence_held_notes(preview_held_notes, midi, 0, block_room, !preview_per_part_channels.load())) {
            preview_stop_request.store(true);  // the rest in the next block
        }
    } else if (preview_playing.load() && preview_lock.tryEnter()) {
        if (preview_length_samples > 0) {
            preview_to_midi(midi, n, preview_gain.load(), preview_per_part_channels.load(), &preview_held_notes);
        }
        preview_lock.exit();
    }
}

void LumivoxProcessor::preview_to_midi(juce::MidiBuffer& midi, int n, float g, bool c, HeldNotes* H) {
    const std::int32_t L = preview_length_samples;
    if (metronome_mode.load() == 2 && preview_has_click_origin) {
        preview_click_source = ClickSource{true,          preview_position_samples,   L,
                                           preview_loop,  preview_click_origin_beats, preview_samples_per_beat,
                                           preview_click_bar_beats};
    }
    const std::int32_t mask = active_part_mask.load();
    // With `H` the messages go to the output and take its room; one that does not fit goes out,
    // late, at the next block's start.
    OutputRoom unbounded;
    OutputRoom& room = H != nullptr ? block_room : unbounded;
    std::int64_t P = preview_position_samples;
    std::size_t k = preview_next_event;
    int d = 0;
    while (d < n) {
        const std::int64_t end = P + (n - d);
        const std::int64_t s = end < L ? n - d : L - P;
        while (k < preview_events.size() && preview_events[k].sample < P + s) {
            const PreviewEvent& e = preview_events[k];
            if (!e.is_on || ((mask & (1 << (e.voice & 31))) != 0 && g > 0.001f)) {
                if (!take_room(room, 3)) break;
                const int offset = static_cast<int>(std::min<std::int64_t>(d + std::max<std::int64_t>(e.sample - P, 0), n - 1));
                const int channel = c ? (e.voice & 15) + 1 : 1;
                if (e.is_on) {
                    add_channel_message(midi, 0x90, channel, e.pitch, velocity_byte(static_cast<double>(g) * e.velocity),
                                        offset);
                } else {
                    add_channel_message(midi, 0x80, channel, e.pitch, 0, offset);
                }
                if (H != nullptr) count_held_note(*H, e.is_on, channel, e.pitch & 0x7F);
            }
            ++k;
        }
        P += s;
        d += static_cast<int>(s);
        if (end >= L) {
            if (!preview_loop) break;
            const int at = std::max(d - 1, 0);
            if (H == nullptr) {
                add_all_notes_off_channel_1(midi, at);
            } else if (!silence_held_notes(*H, midi, at, room, !c)) {
                preview_stop_request.store(true);  // the rest at the next block's start
            }
            P = 0;
            k = 0;
        }
    }
    preview_position_samples = static_cast<std::int32_t>(P);
    preview_next_event = k;
    if (!preview_loop && P >= L) {
        preview_playing.store(false);
        const int at = std::max(n - 1, 0);
        if (H == nullptr) {
            add_all_notes_off_channel_1(midi, at);
        } else if (!silence_held_notes(*H, midi, at, room, !c)) {
            preview_stop_request.store(true);
        }
    }
}

void LumivoxProcessor::render_parts(juce::AudioBuffer<float>& buffer, int n, double R) {
    if (buffer.getNumChannels() == 0) return;
    if (synth_handle.load() != nullptr) {
        render_parts_soundfont(buffer, n, R);
        return;
    }
    const int channels = std::max(buffer.getNumChannels(), 1);
    render_buffer.setSize(channels, n, false, false, true);
    render_buffer.clear();
    block_messages.clear();
    preview_to_midi(block_messages, n, 1.0f, false, nullptr);
    sine_synth.renderNextBlock(render_buffer, block_messages, 0, n);
    const float gain = preview_gain.load();
    for (int i = 0; i < buffer.getNumChannels(); ++i) {
        buffer.addFrom(i, 0, render_buffer, std::min(i, render_buffer.getNumChannels() - 1), 0, n, gain);
    }
}

void LumivoxProcessor::render_parts_soundfont(juce::AudioBuffer<float>& buffer, int n, double R) {
    if (n <= 0) return;
    CantorSynth* synth = synth_handle.load();
    if (synth_all_notes_off_request.exchange(false)) cantor_synth_all_notes_off(synth, -1);
    const std::uint32_t programs = program_dirty_mask.exchange(0);
    for (int p = 0; p < 16; ++p) {
        if ((programs & (1u << p)) != 0) cantor_synth_program_change(synth, p, part_program[static_cast<std::size_t>(p)].load());
    }
    const std::uint32_t mixes = mix_dirty_mask.exchange(0);
    for (int p = 0; p < 16; ++p) {
        if ((mixes & (1u << p)) == 0) continue;
        const PartMix& mix = part_mix[static_cast<std::size_t>(p)];
        const std::pair<int, std::int32_t> controls[] = {
            {7, mix.volume.load()}, {10, mix.pan.load()}, {91, mix.reverb.load()}, {93, mix.chorus.load()}};
        for (const auto& [controller, value] : controls) {
            if (value >= 0) cantor_synth_control_change(synth, p, controller, value);
        }
    }
    render_buffer.setSize(2, n, false, false, true);
    block_messages.clear();
    preview_to_midi(block_messages, n, 1.0f, true, nullptr);
    float* left = render_buffer.getWritePointer(0);
    float* right = render_buffer.getWritePointer(1);
    int cursor = 0;
    for (const auto metadata : block_messages) {
        const int t = std::clamp(metadata.samplePosition, 0, n);
        if (t > cursor) {
            cantor_synth_render(synth, static_cast<std::uint32_t>(t - cursor), left + cursor, right + cursor);
            cursor = t;
        }
        if (metadata.numBytes < 3) continue;
        const std::uint8_t status = metadata.data[0];
        const int channel = status & 0x0F;
        const int kind = status & 0xF0;
        if (kind == 0x90 && metadata.data[2] > 0) {
            cantor_synth_note_on(synth, channel, metadata.data[1], metadata.data[2]);
        } else if (kind == 0x80 || kind == 0x90) {
            cantor_synth_note_off(synth, channel, metadata.data[1]);
        } else if (kind == 0xB0 && metadata.data[1] == 0x7B) {
            cantor_synth_all_notes_off(synth, -1);
        }
    }
    if (n > cursor) cantor_synth_render(synth, static_cast<std::uint32_t>(n - cursor), left + cursor, right + cursor);
    mix_soft_clipped(buffer, n);
    synth_tail_samples = static_cast<std::int32_t>(std::nearbyint(R * 8.0));
}

void LumivoxProcessor::mix_soft_clipped(juce::AudioBuffer<float>& buffer, int n) {
    const float g = preview_gain.load();
    for (int i = 0; i < buffer.getNumChannels(); ++i) {
        const float* source = render_buffer.getReadPointer(std::min(i, 1));
        float* out = buffer.getWritePointer(i);
        for (int j = 0; j < n; ++j) out[j] += std::tanh(g * source[j]);
    }
}

void LumivoxProcessor::render_synth_tail(juce::AudioBuffer<float>& buffer, int n) {
    if (synth_tail_samples <= 0) return;
    CantorSynth* synth = synth_handle.load();
    if (synth == nullptr || n <= 0 || buffer.getNumChannels() == 0) {
        synth_tail_samples = 0;
        return;
    }
    if (synth_all_notes_off_request.exchange(false)) cantor_synth_all_notes_off(synth, -1);
    render_buffer.setSize(2, n, false, false, true);
    cantor_synth_render(synth, static_cast<std::uint32_t>(n), render_buffer.getWritePointer(0),
                        render_buffer.getWritePointer(1));
    mix_soft_clipped(buffer, n);
    const float peak = std::max(render_buffer.getMagnitude(0, 0, n), render_buffer.getMagnitude(1, 0, n));
    if (peak < 1e-5f) {
        synth_tail_samples = 0;
    } else {
        synth_tail_samples -= n;
    }
}

void LumivoxProcessor::render_metronome(juce::AudioBuffer<float>& buffer, int n, double R, double B, bool own_clock,
                                        bool host_position) {
    if (!preview_click_source.active) last_preview_click_beat = kNoBeat;
    if (n <= 0 || buffer.getNumChannels() == 0) return;
    struct Click {
        int offset;
        bool accent;
    };
    Click clicks[4];
    int click_count = 0;
    const int mode = metronome_mode.load();
    // Every beat loop below is also held to one pass per sample, so no position or tempo, however
    // large, can keep the audio thread here.
    const int max_steps = n + 2;
    if (mode != 0 && own_clock && !host_position) {
        const double tempo = current_tempo_bpm.load();
        const double T = tempo > 0 ? tempo : 120.0;
        const double b = T / 60.0 / R;
        const int N = std::max<int>(time_sig_numerator.load(), 1);
        double m = std::ceil(B - 1e-9);
        const double e = B + n * b - 1e-9;
        for (int step = 0; e > m && step < max_steps; ++step, m += 1) {
            if (mode == 1 && m > -1e-9) break;
            if (m > last_click_beat + 0.5) {
                last_click_beat = m;
                const double offset = std::clamp(std::round((m - B) / b), 0.0, static_cast<double>(n - 1));
                clicks[0] = {static_cast<int>(offset), on_bar_line(m, N)};
                click_count = 1;
            }
        }
    } else if (mode == 2 && !own_clock && !host_position && preview_click_source.active &&
               preview_click_source.samples_per_beat > 0) {
        const ClickSource& src = preview_click_source;
        double q = src.position_samples;
        const double L = src.length_samples;
        const double s = src.samples_per_beat;
        const double o = src.origin_beats;
        const double W = src.bar_beats;
        int used = 0;
        for (int segment = 0; q < L && used < n && segment < max_steps; ++segment) {
            const int left = n - used;
            const double u = q + left < L ? left : L - q;
            double t = std::ceil(q / s + o - 1e-9);
            for (int step = 0; (q + u) / s + o - 1e-9 > t && step < max_steps; ++step, t += 1) {
                if (t > last_preview_click_beat + 0.5) {
                    last_preview_click_beat = t;
                    const double offset =
                        std::clamp(used + std::round((t - (q / s + o)) * s), 0.0, static_cast<double>(n - 1));
                    if (click_count < 4) clicks[click_count++] = {static_cast<int>(offset), on_bar_line(t, W)};
                }
            }
            const bool reached_end = q + left >= L;
            used += static_cast<int>(u);
            if (reached_end) {
                if (!src.loop) break;
                q = 0;
                last_preview_click_beat = kNoBeat;
            } else {
                q += u;
            }
        }
    }

    const float V = metronome_volume.load();
    if (click_count == 0 && click_samples_left == 0) {
        metronome_volume_applied = V;
        return;
    }
    const float start_volume = metronome_volume_applied;
    metronome_volume_applied = V;
    const float step = (V - start_volume) / static_cast<float>(n);
    float vol = start_volume;
    const float level = click_level.load();
    for (int k = 0; k < n; ++k) {
        vol += step;
        for (int c = 0; c < click_count; ++c) {
            if (clicks[c].offset != k) continue;
            click_phase = 0;
            click_length_samples = click_samples_left = std::max(static_cast<int>(R * 0.028), 1);
            click_phase_step = (clicks[c].accent ? 1600.0 : 1000.0) * juce::MathConstants<double>::twoPi / R;
        }
        if (click_samples_left >= 1) {
            const float env = static_cast<float>(click_samples_left) / static_cast<float>(std::max(click_length_samples, 1));
            const float value = std::sin(static_cast<float>(click_phase)) * env * env * level * vol;
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel) buffer.addSample(channel, k, value);
            --click_samples_left;
            click_phase += click_phase_step;
        }
    }
}

}  // namespace lumivox::plugin

// The plug-in's audio processor: it owns everything that outlives an editor (the panel's state
// text, the playback state, the editor size, the synthesisers and the job pool) and runs the
// audio thread's block work. Message-thread operations never block the audio thread: they write
// atomics, raise request flags the next block takes, or swap event lists under spin locks that
// the audio thread only tries once per block.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "arrangements.hpp"
#include "echo_filter.hpp"
#include "held_notes.hpp"
#include "host_position.hpp"
#include "output_room.hpp"
#include "phrase_capture.hpp"

struct CantorSynth;

namespace lumivox::plugin {

// Controller values of one part; -1 leaves the controller as it is.
struct PartMix {
    std::atomic<std::int32_t> volume{-1};  // controller 7
    std::atomic<std::int32_t> pan{-1};     // controller 10
    std::atomic<std::int32_t> reverb{-1};  // controller 91
    std::atomic<std::int32_t> chorus{-1};  // controller 93
};

// The preview's position handed to the metronome for one block.
struct ClickSource {
    bool active = false;
    std::int32_t position_samples = 0;
    std::int32_t length_samples = 0;
    bool loop = false;
    double origin_beats = 0.0;
    double samples_per_beat = 1.0;
    double bar_beats = 4.0;
};

class LumivoxProcessor : public juce::AudioProcessor {
public:
    LumivoxProcessor();
    ~LumivoxProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sample_rate, int maximum_block_size) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // Switched off by the host: the transport is followed as in processBlock, what sounds is
    // ended, and nothing new is played; the audio input passes through.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& block) override;
    void setStateInformation(const void* data, int size) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The host activates the plug-in again after a deactivation (while no block runs): what it
    // knew of the host's transport is forgotten and the notes it left sounding are ended in the
    // next block. prepareToPlay does it; LV2's activate, which JUCE's wrapper does not pass on, too.
    void resume_after_deactivation();

    // ---- Message-thread operations (the panel's native functions call these) ----
    void set_panel_state(const std::string& text);
    std::string get_panel_state() const;
    // Arms (or disarms) the capture. A take the host gives no musical position for counts its
    // beats from `start_beat` at `tempo_bpm` (the project's; not above 0: the current tempo).
    void set_armed(bool armed, double tempo_bpm = 0, double start_beat = 0);
    void request_transport_play();
    bool can_control_transport() const { return host_can_control_transport.load(); }
    std::int64_t echoes_dropped() const { return echo_filter.echoes_dropped.load(); }
    void start_clock(double bpm, double start_beat, int numerator, int denominator);
    void stop_clock();
    void set_metronome(int mode, double level);
    void set_metronome_volume(double volume);
    void clear_capture();
    // Pairs what the audio thread has queued of the take so far (the editor's timer calls it while
    // recording), so that the queue never fills however long the take.
    void collect_capture();
    std::string captured_phrase_json();
    // What the processor holds of a take, for a panel that opens: {"armed": capture is on,
    // "rolled": the host has rolled since it was armed, "playing": the host rolls now, "pending":
    // notes were captured that no panel has fetched}. A take armed while the panel was closed
    // goes on without it, and the panel that opens next ends or lands it.
    std::string take_held_json();
    void set_preview_arrangement(const std::string& text);
    void stop_preview();
    void set_live_arrangement(const std::string& text);
    void stop_live();
    // What the processor holds to play with the host, for a panel that opens: {"fingerprint":
    // the live arrangement's (live_fingerprint), "notes": how many of its notes it plays}.
    std::string live_held_json() const;
    // What the panel is told of the last restore of the host's state that could not take all of
    // it (empty when it did); taking it clears it.
    std::string take_restore_notice();
    void set_preview_mix(double gain, std::int32_t mask);
    void set_part_program(int part, int program);
    void set_part_mix(int part, int volume, int pan, int reverb, int chorus);
    std::string synth_status() const;
    std::string host_info_json() const;

    // Runs one generation request through the engine on the job pool. `completion` gets the
    // response text on the pool's thread; it is never called once the processor is being
    // destroyed, and a generation still running then is left to finish on its own.
    void queue_generation(std::string request, std::function<void(std::string)> completion);

    // Runs `work` on the job pool, behind any generation queued before it (the update check).
    void queue_job(std::function<void()> work);

    // ---- Fields the editor and the tests read ----
    std::atomic<std::int32_t> editor_width{1240};
    std::atomic<std::int32_t> editor_height{740};
    std::atomic<bool> transport_playing{false};
    std::atomic<double> transport_beats{0.0};
    std::atomic<bool> clock_running{false};
    std::atomic<bool> armed{false};
    std::atomic<bool> live_active{false};
    std::atomic<bool> preview_playing{false};
    std::atomic<double> current_tempo_bpm{120.0};
    std::atomic<std::int32_t> time_sig_numerator{4};
    std::atomic<std::int32_t> time_sig_denominator{4};
    CantorSynth* current_synth() const { return synth_handle.load(); }
    // A copy of the installed preview's events, taken under the lock the audio thread tries.
    std::vector<PreviewEvent> preview_events_copy();
    double prepared_rate() const { return prepared_sample_rate; }
    // The bytes a block's MIDI output takes (kUnboundedMidiOutput: all it is given); set from the
    // plug-in format at construction, before any block.
    std::int64_t midi_output_bytes = kUnboundedMidiOutput;

private:
    double block_sample_rate() const;
    void ensure_synth(double rate);
    void destroy_synth();
    // Hands `live` (read from `text`) to the audio thread; `live.events` gets the previous list.
    void install_live_arrangement(LiveArrangement& live, const std::string& text);
    void set_restore_notice(std::string text);

    // Raises the stop requests of the held notes, for the next block.
    void end_held_notes();

    // Block steps, in processBlock's order; `bypassed` follows the transport and plays nothing.
    void process_block(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void silence_for_bypass();
    void run_transport(juce::AudioPlayHead* head, const std::optional<BlockPosition>& position, int n, double R,
                       double& B, bool& host_position, bool& own_clock);
    void run_capture(const juce::MidiBuffer& midi, const std::optional<BlockPosition>& position, int n, double R,
                     double B, bool measured, bool bypassed);
    void run_live(juce::MidiBuffer& midi, const std::optional<BlockPosition>& position, int n, double R, bool bypassed);
    void run_preview(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n, double R, bool bypassed);
    void preview_to_midi(juce::MidiBuffer& midi, int n, float gain, bool per_part_channels, HeldNotes* held);
    void render_parts(juce::AudioBuffer<float>& buffer, int n, double R);
    void render_parts_soundfont(juce::AudioBuffer<float>& buffer, int n, double R);
    void render_synth_tail(juce::AudioBuffer<float>& buffer, int n);
    void mix_soft_clipped(juce::AudioBuffer<float>& buffer, int n);
    void render_live(juce::MidiBuffer& midi, int n, double host_beat, double tempo, double R);
    void render_metronome(juce::AudioBuffer<float>& buffer, int n, double R, double B, bool own_clock,
                          bool host_position);

    // Text state (message thread and the host's state calls only).
    juce::CriticalSection state_lock;
    std::string panel_state = "{}";
    std::string live_arrangement_json;
    std::uint32_t live_arrangement_notes = 0;  // the notes read from live_arrangement_json
    std::string restore_notice_text;

    // Transport and own clock.
    HostPositionMemory host_positions;  // audio thread only (and prepareToPlay)
    std::atomic<bool> host_can_control_transport{false};
    std::atomic<bool> transport_play_request{false};
    std::atomic<double> clock_tempo_bpm{120.0};
    std::atomic<double> clock_start_beat{0.0};
    std::atomic<bool> clock_reset_request{false};
    std::atomic<double> clock_position_beats{0.0};

    // Metronome.
    std::atomic<std::int32_t> metronome_mode{0};
    std::atomic<float> click_level{0.4f};
    std::atomic<float> metronome_volume{1.0f};
    float metronome_volume_applied = 1.0f;
    std::int32_t click_samples_left = 0;
    std::int32_t click_length_samples = 0;
    double click_phase = 0;
    double click_phase_step = 0;
    double last_click_beat = -1e9;
    double last_preview_click_beat = -1e9;
    std::atomic<bool> preview_click_reset_request{false};
    ClickSource preview_click_source;

    // Capture.
    CaptureFifo capture_fifo;
    CapturedNotes captured_notes;  // message thread only
    TakeCapture take_capture;  // audio thread only
    std::atomic<double> take_tempo_bpm{120.0};
    std::atomic<double> take_start_beat{0.0};
    std::atomic<bool> take_restart_request{false};
    std::atomic<bool> take_counted{false};  // the take's beats were counted by the plug-in
    std::atomic<bool> take_rolled{false};   // the host has rolled since the take was armed
    // The last block had beats (the host's or the own clock's), so transport_beats is where it stands.
    std::atomic<bool> block_had_beats{false};

    // Synthesiser parts.
    std::array<std::atomic<std::int32_t>, 16> part_program{};
    std::atomic<std::uint32_t> program_dirty_mask{0};
    std::array<PartMix, 16> part_mix;
    std::atomic<std::uint32_t> mix_dirty_mask{0};
    std::atomic<bool> synth_all_notes_off_request{false};
    std::int32_t synth_tail_samples = 0;
    juce::AudioBuffer<float> render_buffer;
    juce::MidiBuffer block_messages;  // the preview's messages for a synthesiser, reserved in prepare

    // Preview.
    juce::SpinLock preview_lock;
    std::vector<PreviewEvent> preview_events;
    std::int32_t preview_length_samples = 0;
    bool preview_loop = false;
    std::int32_t preview_position_samples = 0;
    std::size_t preview_next_event = 0;
    bool preview_has_click_origin = false;
    double preview_click_origin_beats = 0.0;
    double preview_click_bar_beats = 4.0;
    double preview_samples_per_beat = 1.0;
    std::atomic<bool> preview_stop_request{false};
    HeldNotes preview_held_notes;
    std::atomic<bool> preview_per_part_channels{false};
    std::atomic<bool> preview_midi_out{false};
    std::atomic<float> preview_gain{0.8f};
    std::atomic<std::int32_t> active_part_mask{-1};

    // Live.
    juce::SpinLock live_lock;
    std::vector<LiveEvent> live_events;
    // Per note: its note-on was left out (the output took no more), so its note-off is too.
    std::vector<std::uint8_t> live_note_left_out;
    std::size_t live_next_event = 0;
    // The notes live_held_notes counts, and whether the last block left events for this one.
    std::size_t live_sounding = 0;
    bool live_behind = false;
    double live_last_end_beat = -1.0;
    std::atomic<bool> live_stop_request{false};
    std::atomic<bool> live_per_part_channels{false};
    bool live_host_was_playing = false;
    HeldNotes live_held_notes;

    // What this block's MIDI output has left (audio thread only).
    OutputRoom block_room;
    // Bypassed, and what sounded has been asked to end (audio thread only).
    bool bypass_silenced = false;

    // Echo filter and rates.
    EchoFilter echo_filter;
    double prepared_sample_rate = 48000.0;

    // Synthesisers.
    std::atomic<CantorSynth*> synth_handle{nullptr};
    double synth_sample_rate = 0.0;
    std::string synth_status_detail;  // guarded by state_lock
    juce::Synthesiser sine_synth;

    juce::ThreadPool job_pool{1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivoxProcessor)
};

// The processor JUCE's entry (createPluginFilter) last made on this thread, or null; taking it
// clears it. An LV2 instance finds its processor this way, made while JUCE's wrapper instantiates.
LumivoxProcessor* take_last_made_processor();

}  // namespace lumivox::plugin

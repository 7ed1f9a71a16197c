// The processor's identity, lifecycle, state record and message-thread operations. Block
// processing is in processor_block.cpp.
#include "lumivox_processor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "cantor_ffi.h"
#include "generation_job.hpp"
#include "host_info.hpp"
#include "host_state.hpp"
#include "juce_text.hpp"
#include "lumivox_editor.hpp"
#include "preview_voice.hpp"
#include "synth_loading.hpp"

namespace lumivox::plugin {

// Both buses start as stereo and enabled; isBusesLayoutSupported decides which other layouts a
// host may switch to.
LumivoxProcessor::LumivoxProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
    // The synthesiser takes ownership of the voices and the sound, so nothing here deletes them.
    // Sixteen voices bound how many sine notes can sound at once.
    for (int i = 0; i < 16; ++i) sine_synth.addVoice(new PreviewVoice());
    sine_synth.addSound(new PreviewSound());
    if (wrapperType == wrapperType_LV2) midi_output_bytes = kLv2MidiOutputBytes;
}

LumivoxProcessor::~LumivoxProcessor() {
    destroy_synth();
    // A running generation is told to stop waiting; the engine call then ends on its own thread.
    job_pool.removeAllJobs(true, 5000);
}

const juce::String LumivoxProcessor::getName() const { return "Lumivox"; }
double LumivoxProcessor::getTailLengthSeconds() const { return 8.0; }
bool LumivoxProcessor::acceptsMidi() const { return true; }
bool LumivoxProcessor::producesMidi() const { return true; }
juce::AudioProcessorEditor* LumivoxProcessor::createEditor() { return new LumivoxEditor(*this); }
bool LumivoxProcessor::hasEditor() const { return true; }

// Input and output must have the same layout, mono or stereo. Two disabled main buses are equal
// too, yet they are refused by the second test.
bool LumivoxProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out) return false;
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void LumivoxProcessor::prepareToPlay(double sample_rate, int maximum_block_size) {
    // A host that reports a rate of 0 or less gets 48000, so the synths, the echo filter and the
    // preview reader below all work from a positive rate.
    const double rate = sample_rate > 0 ? sample_rate : 48000.0;
    prepared_sample_rate = rate;
    sine_synth.setCurrentPlaybackSampleRate(rate);
    // At least two channels even for a mono layout, and at least one sample, so the render buffer
    // is never empty. It is resized only when one of the two numbers changes.
    const int channels = std::max(getTotalNumOutputChannels(), 2);
    const int samples = std::max(maximum_block_size, 1);
    if (render_buffer.getNumChannels() != channels || render_buffer.getNumSamples() != samples) {
        render_buffer.setSize(channels, samples);
    }
    // Reserves the room up front, so that adding messages needs no allocation until these bytes
    // are used up.
    block_messages.ensureSize(65536);
    prepare_echo_filter(echo_filter, rate, maximum_block_size);
    resume_after_deactivation();
    ensure_synth(rate);
    // A host without the panel (the plug-in's headless loader test) names a preview to play here.
    if (const char* preview = std::getenv("LUMIVOX_PREVIEW_AT_PREPARE"); preview != nullptr && *preview != '\0') {
        // Has to come after prepared_sample_rate is set above: set_preview_arrangement reads the
        // arrangement with that rate.
        set_preview_arrangement(preview);
    }
}

// The next prepareToPlay builds a new synth, because ensure_synth then finds a null handle
// whatever the rate is.
void LumivoxProcessor::releaseResources() { destroy_synth(); }

void LumivoxProcessor::resume_after_deactivation() {
    // The host's transport may have moved meanwhile, and a host that sends its position only
    // when it changes need not send it again: the next position is the host's next report.
    host_positions.forget();
    end_held_notes();
}

// Only raises stop requests and sends no note-off itself. Live and preview notes are counted
// apart, so a side that holds nothing gets no request.
void LumivoxProcessor::end_held_notes() {
    if (held_count(live_held_notes) > 0) live_stop_request.store(true);
    if (held_count(preview_held_notes) > 0) preview_stop_request.store(true);
}

// The handle is exchanged for null before the old synth is freed, so a second call finds nothing
// to destroy and synth_status reports "sine" from then on. The zeroed rate goes with the missing
// synth.
void LumivoxProcessor::destroy_synth() {
    if (CantorSynth* old = synth_handle.exchange(nullptr)) cantor_synth_destroy(old);
    synth_tail_samples = 0;
    synth_sample_rate = 0;
}

// Keeps the present synth when the rate moved by less than 1 Hz: 44100 to 44100.5 keeps it, 44100
// to 48000 rebuilds it. Each failure below leaves the handle null and puts its reason in
// synth_status_detail, which synth_status hands on.
void LumivoxProcessor::ensure_synth(double rate) {
    if (synth_handle.load() != nullptr && std::fabs(rate - synth_sample_rate) < 1) return;
    destroy_synth();
    const LibraryLoad& library = load_fluidsynth_library();
    if (!library.loaded) {
        const juce::ScopedLock lock(state_lock);
        synth_status_detail = library.failure;
        return;
    }
    const std::string path = find_soundfont(soundfont_places());
    if (path.empty()) {
        const juce::ScopedLock lock(state_lock);
        synth_status_detail = kSoundFontNotFound;
        return;
    }
    char* error = nullptr;
    CantorSynth* made = cantor_synth_create(static_cast<std::uint32_t>(juce::roundToInt(rate)), path.c_str(), &error);
    if (made == nullptr) {
        const juce::ScopedLock lock(state_lock);
        // The message is copied into a string of our own before the engine's text is freed on the
        // next line; reversing the two would read freed memory.
        synth_status_detail = error != nullptr ? std::string(error) : std::string("synth creation failed");
        cantor_ffi_free_string(error);
        return;
    }
    cantor_ffi_free_string(error);
    for (int channel = 0; channel < 16; ++channel) cantor_synth_program_change(made, channel, 0);
    // Sets bits 0 to 15, one for each part, in both masks. A new synth has none of the programs
    // and mix values set earlier, so all of them count as changed again.
    program_dirty_mask.exchange(0xFFFF);
    mix_dirty_mask.exchange(0xFFFF);
    synth_sample_rate = rate;
    {
        const juce::ScopedLock lock(state_lock);
        synth_status_detail.clear();
    }
    // Published last, when the programs, the masks and the rate are in place, so whoever loads the
    // handle finds a synth that is fully set up.
    synth_handle.exchange(made);
}

// Copies the detail under the lock and builds the JSON after releasing it, which keeps the lock
// short.
std::string LumivoxProcessor::synth_status() const {
    std::string detail;
    {
        const juce::ScopedLock lock(state_lock);
        detail = synth_status_detail;
    }
    auto* status = new juce::DynamicObject();
    status->setProperty("voice", synth_handle.load() != nullptr ? "soundfont" : "sine");
    status->setProperty("detail", to_juce_string(detail));
    return juce::JSON::toString(juce::var(status)).toStdString();
}

std::string LumivoxProcessor::host_info_json() const { return plugin::host_info_json(wrapperType); }

// ---- State record ------------------------------------------------------------------------------

void LumivoxProcessor::getStateInformation(juce::MemoryBlock& block) {
    // An open editor's panel hands over what it has not yet. Hosts save on their message thread,
    // which is the editor's while it is open; a save from another thread takes what was handed over.
    if (juce::MessageManager::existsAndIsCurrentThread()) {
        // Comes before the lock, since the flush can change the very texts saved below and may
        // wait up to kFlushWaitMs (500 ms), during which other users of state_lock would be held
        // up. The cast gives null when no editor is open.
        if (auto* editor = dynamic_cast<LumivoxEditor*>(getActiveEditor())) editor->take_panel_state();
    }
    // One lock covers both texts, so the record cannot pair a panel state with a live arrangement
    // whose text is half replaced.
    const juce::ScopedLock lock(state_lock);
    const std::string record =
        write_host_state(panel_state, EditorSize{editor_width.load(), editor_height.load()}, live_arrangement_json);
    block.replaceAll(record.data(), record.size());
}

namespace {

// What the panel is told of a restore that could not take everything, or empty. `mended`: the
// host's container of the record was damaged; `live`: the live arrangement read from a record
// that was read (none when the record was refused).
std::string restore_notice(bool mended, bool refused, const LiveArrangement* live) {
    // A refusal outranks everything else: nothing was restored, so the sentences about parts of
    // the record do not apply.
    if (refused) return "The host handed back a saved state that could not be read; the plug-in kept the state it had.";
    std::string notice;
    // Puts a space before each sentence but the first, so any mix of them reads as one text.
    const auto add = [&notice](const std::string& sentence) { notice += (notice.empty() ? "" : " ") + sentence; };
    if (mended) add("The host handed back a damaged saved state; what it still held was restored.");
    if (live != nullptr && live->unreadable) {
        add("The saved live arrangement could not be read, so none was restored.");
    } else if (live != nullptr) {
        // These two keep number and verb in step: 1 gives "1 note ... was left out", 3 gives "3
        // notes ... were left out". A count of 0 adds no sentence.
        const auto count = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " note" : " notes"); };
        const auto verb = [](std::size_t n) { return n == 1 ? std::string("was") : std::string("were"); };
        if (const std::size_t n = live->notes_not_numbers; n > 0) {
            add(count(n) +
                " of the saved live arrangement had a pitch, start or velocity that is missing or not a number and " +
                verb(n) + " left out.");
        }
        if (const std::size_t n = live->notes_off_timeline; n > 0) {
            add(count(n) + " of the saved live arrangement lay beyond the timeline and " + verb(n) + " left out.");
        }
        if (const std::size_t n = live->notes_beyond_output; n > 0) {
            add(count(n) + " of the saved live arrangement would have sounded beside " +
                std::to_string(kMaxLiveNotesSounding) + " others, more than the output holds, and " + verb(n) +
                " left out.");
        }
    }
    return notice;
}

}  // namespace

// Restores in steps: the container's note, the record, the size, the panel text, the live
// arrangement, and last the notice. A refused container means the record is not read at all. Each
// path sets the notice, so one left by an earlier restore is always replaced, if only by an empty
// text.
void LumivoxProcessor::setStateInformation(const void* data, int size) {
    const HostContainer container = take_host_container_note();
    const bool mended = container == HostContainer::mended;
    const auto state = container == HostContainer::refused ? std::nullopt : read_host_state(data, size);
    if (!state) {
        // Refused: the current state stays as it is. An empty state is no damage, unless it is
        // what was left of a damaged container.
        set_restore_notice(size != 0 || container != HostContainer::sound ? restore_notice(mended, true, nullptr)
                                                                          : std::string());
        return;
    }
    // Without a valid size in the record the present one stays. An editor opened later takes its
    // first size from these two values.
    if (state->editor_size) {
        editor_width.exchange(state->editor_size->width);
        editor_height.exchange(state->editor_size->height);
    }
    {
        const juce::ScopedLock lock(state_lock);
        // An empty panel text is stored as an empty JSON object, so after a restore
        // get_panel_state gives "{}" rather than nothing.
        panel_state = state->panel_state.empty() ? std::string("{}") : state->panel_state;
    }
    std::optional<LiveArrangement> live;
    if (!state->live_arrangement.empty()) {
        live = read_live_arrangement(state->live_arrangement);
        // The install swaps the event list out of `live`; the notice below therefore relies only
        // on what the reader noted about left-out notes, not on the events.
        install_live_arrangement(*live, state->live_arrangement);
    }
    set_restore_notice(restore_notice(mended, false, live ? &*live : nullptr));
}

void LumivoxProcessor::set_restore_notice(std::string text) {
    const juce::ScopedLock lock(state_lock);
    restore_notice_text = std::move(text);
}

// Hands the notice out once: the exchange leaves an empty text, so a second call gives nothing
// until the next restore sets one.
std::string LumivoxProcessor::take_restore_notice() {
    const juce::ScopedLock lock(state_lock);
    return std::exchange(restore_notice_text, std::string());
}

// ---- Message-thread operations -----------------------------------------------------------------

void LumivoxProcessor::set_panel_state(const std::string& text) {
    const juce::ScopedLock lock(state_lock);
    panel_state = text;
}

std::string LumivoxProcessor::get_panel_state() const {
    const juce::ScopedLock lock(state_lock);
    return panel_state;
}

// Disarming only lowers the flag; the captured notes stay for captured_phrase_json. Arming
// prepares the whole take first.
void LumivoxProcessor::set_armed(bool flag, double tempo_bpm, double start_beat) {
    if (flag) {
        // A tempo of 0, below 0 or not finite falls back to the current tempo; anything faster
        // than kMaxTempoBpm is held to it.
        const double tempo = std::isfinite(tempo_bpm) && tempo_bpm > 0 ? std::min(tempo_bpm, kMaxTempoBpm)
                                                                         : current_tempo_bpm.load();
        take_tempo_bpm.store(tempo);
        take_start_beat.store(std::isfinite(start_beat) ? start_beat : 0.0);
        take_counted.store(false);
        take_rolled.store(false);
        take_restart_request.store(true);
        // Without beats from the host the panel is told the take's own count, from the start
        // beat: not where an earlier take or the host last stood, before the first block is in.
        if (!block_had_beats.load()) transport_beats.store(take_start_beat.load());
        // Emptied before it is armed, so that the keys held as the take starts stay in it.
        clear_capture();
    }
    // Raised last when arming, so that a thread which sees the flag also sees this take's tempo,
    // start beat and restart request.
    armed.store(flag);
}

void LumivoxProcessor::request_transport_play() { transport_play_request.store(true); }

void LumivoxProcessor::start_clock(double bpm, double start_beat, int numerator, int denominator) {
    // Tempos that are not finite give the default; huge ones are held to the fastest tempo.
    const double tempo = std::isfinite(bpm) && bpm > 0 ? std::min(bpm, kMaxTempoBpm) : 120.0;
    clock_tempo_bpm.store(tempo);
    current_tempo_bpm.store(tempo);
    // A numerator or denominator of 0 or less leaves the earlier one standing, each judged by
    // itself.
    if (numerator > 0) time_sig_numerator.store(numerator);
    if (denominator > 0) time_sig_denominator.store(denominator);
    clock_start_beat.store(std::isfinite(start_beat) ? start_beat : 0.0);
    clock_reset_request.store(true);
    // Set after the tempo, the start beat and the reset request, so the clock is not seen running
    // with the values of its last run.
    clock_running.store(true);
}

void LumivoxProcessor::stop_clock() { clock_running.store(false); }

void LumivoxProcessor::set_metronome(int mode, double level) {
    metronome_mode.store(std::clamp(mode, 0, 2));
    // The finite test is needed because clamping passes NaN through. A level of 1.7 becomes 1.0,
    // NaN becomes 0.4.
    click_level.store(static_cast<float>(std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.4));
}

void LumivoxProcessor::set_metronome_volume(double volume) {
    metronome_volume.store(std::isfinite(volume) ? static_cast<float>(std::clamp(volume, 0.0, 1.0)) : 1.0f);
}

// Both stores must be emptied: notes left waiting in the fifo would be moved into the next take by
// collect_capture.
void LumivoxProcessor::clear_capture() {
    capture_fifo.clear();
    captured_notes.clear();
}

// An open editor's timer calls this on each tick, and take_held_json calls it before it answers.
void LumivoxProcessor::collect_capture() { captured_notes.collect(capture_fifo); }

std::string LumivoxProcessor::captured_phrase_json() {
    // set_armed lowers take_counted, so the take's own tempo is used only once that flag has been
    // raised again; until then the current tempo applies.
    const double bpm = take_counted.load() ? take_tempo_bpm.load() : current_tempo_bpm.load();
    return captured_notes.phrase_json(capture_fifo, bpm, time_sig_numerator.load(), time_sig_denominator.load());
}

std::string LumivoxProcessor::take_held_json() {
    // Collected first, so that "pending" also covers notes that were still in the fifo.
    collect_capture();
    auto* held = new juce::DynamicObject();
    held->setProperty("armed", armed.load());
    held->setProperty("rolled", take_rolled.load());
    held->setProperty("playing", transport_playing.load());
    held->setProperty("pending", captured_notes.holds_any());
    return juce::JSON::toString(juce::var(held), true).toStdString();
}

// The text is parsed before the spin lock is taken, and under the lock the finished list is merely
// swapped in, so the lock is held briefly. Playing is switched off before the swap and on again at
// the end.
void LumivoxProcessor::set_preview_arrangement(const std::string& text) {
    PreviewArrangement preview = read_preview_arrangement(text, prepared_sample_rate);
    preview_midi_out.store(preview.midi_out);
    preview_click_reset_request.store(true);
    preview_playing.store(false);
    {
        const juce::SpinLock::ScopedLockType lock(preview_lock);
        preview_events.swap(preview.events);
        preview_length_samples = preview.length_samples;
        preview_loop = preview.loop;
        // The position and the next event index go back to the start along with the swap; an index
        // kept from the old list could lie beyond the end of the new one.
        preview_position_samples = 0;
        preview_has_click_origin = preview.has_click_origin;
        preview_click_origin_beats = preview.click_origin_beats;
        preview_click_bar_beats = preview.click_bar_beats;
        preview_samples_per_beat = preview.samples_per_beat;
        preview_next_event = 0;
        preview_per_part_channels.store(preview.per_part_channels);
        // Channel 0 stands for all channels, and false cuts the notes at once without a release.
        sine_synth.allNotesOff(0, false);
    }
    preview_stop_request.store(true);
    synth_all_notes_off_request.store(true);
    preview_gain.store(preview.master_gain);
    active_part_mask.store(preview.active_mask);
    // An arrangement of length 0 stays silent, so setting an empty one acts as a stop.
    if (preview_length_samples > 0) preview_playing.store(true);
    // `preview.events` now holds the previous list and is freed here, on the message thread.
}

// Rewinds but keeps the events and the length.
void LumivoxProcessor::stop_preview() {
    preview_playing.store(false);
    {
        const juce::SpinLock::ScopedLockType lock(preview_lock);
        preview_position_samples = 0;
        preview_next_event = 0;
        sine_synth.allNotesOff(0, false);
    }
    preview_stop_request.store(true);
    synth_all_notes_off_request.store(true);
}

std::vector<PreviewEvent> LumivoxProcessor::preview_events_copy() {
    const juce::SpinLock::ScopedLockType lock(preview_lock);
    return preview_events;
}

// Keeps the text exactly as given. A restore reads and installs in two steps of its own, because
// it needs the reader's findings for the notice.
void LumivoxProcessor::set_live_arrangement(const std::string& text) {
    LiveArrangement live = read_live_arrangement(text);
    install_live_arrangement(live, text);
}

// The text and its note count change together under state_lock, the events and their play position
// under live_lock. The two locks are taken one after the other, never nested.
void LumivoxProcessor::install_live_arrangement(LiveArrangement& live, const std::string& text) {
    {
        const juce::ScopedLock lock(state_lock);
        live_arrangement_json = text;
        live_arrangement_notes = live.note_count;
    }
    // One zeroed entry for each note, allocated before the spin lock. After the swap it holds the
    // old list, which is freed when this method returns, outside the lock.
    std::vector<std::uint8_t> left_out(live.note_count, 0);
    {
        const juce::SpinLock::ScopedLockType lock(live_lock);
        live_events.swap(live.events);
        live_note_left_out.swap(left_out);
        live_next_event = 0;
        live_last_end_beat = -1.0;
        live_per_part_channels.store(live.per_part_channels);
    }
    live_stop_request.store(true);
    live_active.store(true);
}

// Clears the text and the count, so later saves carry no live arrangement and live_held_json
// reports 0 notes. The event list itself stays, with live_active lowered.
void LumivoxProcessor::stop_live() {
    {
        const juce::ScopedLock lock(state_lock);
        live_arrangement_json.clear();
        live_arrangement_notes = 0;
    }
    live_active.store(false);
    {
        const juce::SpinLock::ScopedLockType lock(live_lock);
        live_next_event = 0;
        live_last_end_beat = -1.0;
    }
    live_stop_request.store(true);
}

std::string LumivoxProcessor::live_held_json() const {
    std::string text;
    std::uint32_t notes = 0;
    {
        const juce::ScopedLock lock(state_lock);
        text = live_arrangement_json;
        notes = live_arrangement_notes;
    }
    auto* held = new juce::DynamicObject();
    held->setProperty("fingerprint", to_juce_string(live_fingerprint(text)));
    // The cast widens the unsigned count: as a plain int, a count above 2147483647 would turn
    // negative.
    held->setProperty("notes", static_cast<juce::int64>(notes));
    return juce::JSON::toString(juce::var(held), true).toStdString();
}

void LumivoxProcessor::set_preview_mix(double gain, std::int32_t mask) {
    // A gain that is not finite becomes 0.8, others are held to 0 to 1. The mask is stored as
    // given.
    preview_gain.store(std::isfinite(gain) ? static_cast<float>(std::clamp(gain, 0.0, 1.0)) : 0.8f);
    active_part_mask.store(mask);
}

void LumivoxProcessor::set_part_program(int part, int program) {
    if (part < 0 || part > 15) return;
    part_program[static_cast<std::size_t>(part)].store(std::clamp(program, 0, 127));
    // Marked after the program is stored, so whoever sees the bit finds the new program. Part 3
    // with program 200 stores 127 and sets bit 3 (value 8); the bits of other parts stay.
    program_dirty_mask.fetch_or(1u << part);
}

void LumivoxProcessor::set_part_mix(int part, int volume, int pan, int reverb, int chorus) {
    if (part < 0 || part > 15) return;
    // Every negative value becomes -1, which stays distinct from 0: -5 gives -1, 0 gives 0, 300
    // gives 127.
    const auto value = [](int v) { return v < 0 ? -1 : std::min(v, 127); };
    PartMix& mix = part_mix[static_cast<std::size_t>(part)];
    mix.volume.store(value(volume));
    mix.pan.store(value(pan));
    mix.reverb.store(value(reverb));
    mix.chorus.store(value(chorus));
    mix_dirty_mask.fetch_or(1u << part);
}

void LumivoxProcessor::queue_generation(std::string request, std::function<void(std::string)> completion) {
    // With true the pool owns the job and deletes it once it is done.
    job_pool.addJob(new GenerationJob(std::move(request), std::move(completion)), true);
}

// Work still waiting in the pool when the processor is destroyed is dropped without running.
void LumivoxProcessor::queue_job(std::function<void()> work) { job_pool.addJob(std::move(work)); }

namespace {
// One pointer for each thread, so processors made on different threads at once do not mix. It owns
// nothing.
thread_local LumivoxProcessor* last_made_processor = nullptr;
}

// Gives the processor made last on the calling thread, once; then null until createPluginFilter
// runs on that thread again.
LumivoxProcessor* take_last_made_processor() { return std::exchange(last_made_processor, nullptr); }

}  // namespace lumivox::plugin

// JUCE's entry: the wrappers ask it for a new processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    // Ownership passes to the wrapper with the return; the note kept beside it is only a plain
    // pointer.
    auto* made = new lumivox::plugin::LumivoxProcessor();
    lumivox::plugin::last_made_processor = made;
    return made;
}

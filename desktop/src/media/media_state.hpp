// The media commands of the desktop back end: the managed state holding the main window's media
// controls (or none), their start-up in the set-up hook, the three commands and the mapping of
// control events to the page's "media://control" actions.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/media_controls.hpp"

namespace lumivox::media {

using cantor::engine::Result;
using cantor::engine::Status;

struct MediaState {
    std::mutex mutex;
    std::unique_ptr<MediaControls> controls;
};

// "play", "pause", "toggle", "previous" or "stop"; nothing for the events that give no action.
std::optional<std::string> action_for(ControlEvent event);

// Emits one named event with a JSON payload text to every window.
using EventEmitter = std::function<void(const std::string& event, const std::string& payload_json)>;

// Creates and attaches the controls; on failure writes "Now Playing media controls unavailable: "
// and the reason to standard error and leaves the state without controls. Never fails.
void start_media_controls(MediaState& state, bool main_window_exists, EventEmitter emit);

// The process's artwork file, written once (into a private folder of this user); its "file://"
// address, or nothing when it could not be written.
std::optional<std::string> artwork_url();

// Removes the artwork and the fresh temporary folder made for it (the runtime folder's own stays),
// with system calls alone: for an exit that skips atexit while another thread may hold any lock.
void remove_artwork_folder_now() noexcept;

Status media_set_now_playing(MediaState& state, const std::string& title, const std::string& artist,
                             double duration_secs);
Status media_set_playback(MediaState& state, const std::string& playback, double position_secs);
Status media_clear(MediaState& state);

}  // namespace lumivox::media

#include "media/media_state.hpp"

#include <cstdio>

namespace lumivox::media {

using cantor::engine::error_text;
using cantor::engine::ok_status;

std::optional<std::string> action_for(ControlEvent event) {
    switch (event) {
        case ControlEvent::Play: return "play";
        case ControlEvent::Pause: return "pause";
        case ControlEvent::Toggle: return "toggle";
        case ControlEvent::Previous: return "previous";
        case ControlEvent::Stop: return "stop";
        default: return std::nullopt;  // next, seeking, volume, addresses, raise, quit
    }
}

void start_media_controls(MediaState& state, bool main_window_exists, EventEmitter emit) {
    std::string reason;
    std::unique_ptr<MediaControls> controls;
    if (!main_window_exists) {
        reason = "main window not found for media controls";
    } else {
        auto created = MediaControls::create("Lumivox", "lumivox");
        if (!created) {
            reason = created.error();
        } else {
            controls = std::move(created).value();
            Status attached = controls->attach([emit](ControlEvent event) {
                if (auto action = action_for(event)) {
                    // A Toggle press sends {"action":"toggle"}. The action words are fixed and
                    // need no JSON escaping.
                    if (emit) emit("media://control", "{\"action\":\"" + *action + "\"}");
                }
            });
            if (!attached) {
                reason = attached.error();
                controls.reset();
            }
        }
    }
    if (!controls) {
        std::fprintf(stderr, "Now Playing media controls unavailable: %s\n", reason.c_str());
        return;
    }
    // Declared outside the locked block so that replaced controls are destroyed after the mutex is
    // released; their destructor waits for a thread to end.
    std::unique_ptr<MediaControls> previous;
    {
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.controls, std::move(controls));
    }
}

Status media_set_now_playing(MediaState& state, const std::string& title, const std::string& artist,
                             double duration_secs) {
    // Fetched before locking, as the first call draws and writes the image. Without a cover the
    // art entry is left out.
    const std::optional<std::string> cover = artwork_url();
    std::lock_guard lock(state.mutex);
    if (!state.controls) return ok_status();
    return state.controls->set_metadata(NowPlaying{title, artist, cover, duration_secs > 0.0 ? duration_secs : 0.0});
}

Status media_set_playback(MediaState& state, const std::string& playback, double position_secs) {
    std::lock_guard lock(state.mutex);
    if (!state.controls) return ok_status();
    // Negative and NaN positions become 0.
    const double position = position_secs > 0.0 ? position_secs : 0.0;
    if (playback == "playing") return state.controls->set_playback(PlaybackState::Playing, position);
    if (playback == "paused") return state.controls->set_playback(PlaybackState::Paused, position);
    // Any other word counts as stopped, which resets the position.
    return state.controls->set_playback(PlaybackState::Stopped, std::nullopt);
}

// Only playback is reset; the track's metadata stays published.
Status media_clear(MediaState& state) {
    std::lock_guard lock(state.mutex);
    if (!state.controls) return ok_status();
    return state.controls->set_playback(PlaybackState::Stopped, std::nullopt);
}

}  // namespace lumivox::media

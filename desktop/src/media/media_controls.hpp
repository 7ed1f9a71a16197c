// The operating system's media controls on Linux: an MPRIS player on the D-Bus session bus that
// shows what plays (title, artist, length, cover, state, position) and passes the presses of the
// system's media buttons on as control events. Serviced on a GLib main loop of its own thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/engine_error.hpp"

namespace lumivox::media {

enum class ControlEvent { Play, Pause, Toggle, Next, Previous, Stop, Seek, SeekBy, SetPosition, SetVolume, OpenUri, Raise, Quit };

enum class PlaybackState { Playing, Paused, Stopped };

struct NowPlaying {
    std::string title;
    std::string artist;
    std::optional<std::string> cover_url;
    double duration_seconds = 0.0;
};

class MediaControls {
public:
    // Connects to the session bus and takes "org.mpris.MediaPlayer2.<bus_name>"; the library's
    // error text when there is no bus or the name cannot be exported.
    static cantor::engine::Result<std::unique_ptr<MediaControls>> create(const std::string& display_name,
                                                                         const std::string& bus_name);
    ~MediaControls();
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    // Called on the controls' own thread for every press or request from the system.
    cantor::engine::Status attach(std::function<void(ControlEvent)> handler);
    cantor::engine::Status set_metadata(const NowPlaying& now);
    cantor::engine::Status set_playback(PlaybackState state, std::optional<double> position_seconds);

    struct Impl;

private:
    explicit MediaControls(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Seconds as whole microseconds, held to 0..INT64_MAX (negative and NaN give 0).
std::int64_t seconds_to_microseconds(double seconds);

}  // namespace lumivox::media

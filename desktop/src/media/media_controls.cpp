/*
 * Publishes what is playing as an MPRIS player on its own D-Bus connection and turns the desktop's
 * requests into control events. create() opens the connection and starts a thread, where serve()
 * exports two interfaces, takes the bus name and runs a GLib main loop until the Impl is
 * destroyed. Requests reach the attached handler on that thread through event(), while
 * set_metadata() and set_playback() store new state and broadcast it from their caller's thread.
 * One mutex guards the state both sides share, and it is released before the handler runs or a
 * signal goes out.
 */
#include "media/media_controls.hpp"

#include <gio/gio.h>

#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace lumivox::media {

using cantor::engine::error_text;
using cantor::engine::ok_status;

std::int64_t seconds_to_microseconds(double seconds) {
    // Written as a negated comparison because a comparison with NaN is false, so NaN takes this
    // branch too.
    if (!(seconds > 0.0)) return 0;
    const double us = seconds * 1e6;
    // The bound is 2^63, the first double past the int64 range; casting it or anything larger,
    // infinity included, would be undefined. 1.5 s passes through as 1500000.
    if (us >= 9.2233720368547748e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(us);
}

namespace {

// MPRIS fixes this path, and both interfaces are exported on it.
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// serve() picks the interfaces by index, so the root interface must stay first and the player
// second. GDBus checks incoming calls against this description before they reach the callbacks.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

const char* status_text(PlaybackState s) {
    switch (s) {
        case PlaybackState::Playing: return "Playing";
        case PlaybackState::Paused: return "Paused";
        case PlaybackState::Stopped: return "Stopped";
    }
    // Reached only by a value outside the enum, which a cast could produce.
    return "Stopped";
}

}  // namespace

// create() fills the names and GLib objects before the thread starts, so the thread reads them
// without the mutex.
struct MediaControls::Impl {
    std::string display_name;
    std::string bus_name;
    GDBusConnection* connection = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint root_id = 0, player_id = 0, owner_id = 0;
    std::thread thread;

    std::mutex mutex;  // guards what follows
    std::function<void(ControlEvent)> handler;
    NowPlaying now;
    bool has_metadata = false;
    PlaybackState playback = PlaybackState::Stopped;
    // Microseconds, the unit MPRIS uses for positions and lengths.
    std::int64_t position_us = 0;

    // Copies the handler under the lock and calls the copy without it, so a handler may call
    // set_metadata() or set_playback(), which take the same non-recursive mutex. Without a handler
    // the event is dropped.
    void event(ControlEvent e) {
        std::function<void(ControlEvent)> h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        if (h) h(e);
    }

    // The caller holds the mutex. The result is a floating variant, which the builder or the D-Bus
    // reply it is handed to takes over, so no caller here unrefs it.
    GVariant* metadata_locked() {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        // The track id is present even before any metadata is set; NoTrack is the path MPRIS
        // reserves for that state.
        g_variant_builder_add(&b, "{sv}", "mpris:trackid",
                              g_variant_new_object_path(has_metadata ? "/com/vorozarediz/lumivox/track/current"
                                                                     : "/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        if (has_metadata) {
            g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(now.title.c_str()));
            // MPRIS defines the artist as a list of strings, so the single name goes out as an
            // array of one.
            const char* artists[] = {now.artist.c_str(), nullptr};
            g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
            g_variant_builder_add(&b, "{sv}", "mpris:length",
                                  g_variant_new_int64(seconds_to_microseconds(now.duration_seconds)));
            if (now.cover_url) g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(now.cover_url->c_str()));
        }
        return g_variant_builder_end(&b);
    }

    // Broadcasts a change of the player interface. The "@a{sv}" in the format takes the finished
    // variant as it is and consumes its floating reference, so `changed` must not be used
    // afterwards. The invalidated list stays empty because the new values travel in the signal
    // itself.
    void properties_changed(GVariant* changed) {
        GVariantBuilder invalidated;
        g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
        g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(s@a{sv}as)", kPlayerInterface, changed, &invalidated), nullptr);
    }

    // Maps a method name to an event. The arguments of Seek, SetPosition and OpenUri are not read,
    // so the handler learns only which request came.
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                          GVariant*, GDBusMethodInvocation* invocation, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        const std::string m = method;
        std::optional<ControlEvent> e;
        if (std::string(interface) == kRootInterface) {
            if (m == "Raise") e = ControlEvent::Raise;
            else if (m == "Quit") e = ControlEvent::Quit;
        } else {
            if (m == "Next") e = ControlEvent::Next;
            else if (m == "Previous") e = ControlEvent::Previous;
            else if (m == "Pause") e = ControlEvent::Pause;
            else if (m == "PlayPause") e = ControlEvent::Toggle;
            else if (m == "Stop") e = ControlEvent::Stop;
            else if (m == "Play") e = ControlEvent::Play;
            else if (m == "Seek") e = ControlEvent::SeekBy;
            else if (m == "SetPosition") e = ControlEvent::SetPosition;
            else if (m == "OpenUri") e = ControlEvent::OpenUri;
        }
        // Replying first means the sender does not wait for the handler. The call also gives up
        // the invocation, so it must happen exactly once for each request, including one that maps
        // to no event.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (e) self->event(*e);
    }

    // Answers property reads on the controls' thread; GDBus takes over the returned variant.
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* property,
                            GError**, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        const std::string p = property;
        if (std::string(interface) == kRootInterface) {
            if (p == "Identity") return g_variant_new_string(self->display_name.c_str());
            if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
            return g_variant_new_boolean(FALSE);  // CanQuit, CanRaise, HasTrackList
        }
        // Taken here because metadata_locked() does not lock for itself. The root branch above
        // needs no lock, as its values do not change after create().
        std::lock_guard lock(self->mutex);
        if (p == "PlaybackStatus") return g_variant_new_string(status_text(self->playback));
        if (p == "Metadata") return self->metadata_locked();
        // The value the last set_playback() stored, or 0 when it was given none.
        if (p == "Position") return g_variant_new_int64(self->position_us);
        if (p == "Rate" || p == "Volume" || p == "MinimumRate" || p == "MaximumRate") return g_variant_new_double(1.0);
        if (p == "CanSeek") return g_variant_new_boolean(FALSE);
        return g_variant_new_boolean(TRUE);  // CanGoNext, CanGoPrevious, CanPlay, CanPause, CanControl
    }

    // Volume is the one writable property in the description. The requested level is not passed
    // on, and reads keep answering 1.0.
    static gboolean on_set(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GVariant*,
                           GError**, gpointer user) {
        if (std::string(property) == "Volume") static_cast<Impl*>(user)->event(ControlEvent::SetVolume);
        return TRUE;
    }

    // Runs on the controls' thread: exports the objects, takes the name, then serves.
    void serve(std::promise<std::string>& ready) {
        // GDBus delivers calls on the context that is the thread's default at registration, so
        // this must come before the objects are registered; otherwise they would go to the
        // process's default context.
        g_main_context_push_thread_default(context);
        static const GDBusInterfaceVTable vtable = {&Impl::on_method, &Impl::on_get, &Impl::on_set, {}};
        GError* error = nullptr;
        root_id = g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[0], &vtable, this,
                                                    nullptr, &error);
        if (root_id != 0) {
            player_id = g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[1], &vtable, this,
                                                          nullptr, &error);
        }
        if (root_id == 0 || player_id == 0) {
            // create() is blocked on this promise, so each way out of the set-up must set it; a
            // non-empty text means failure.
            ready.set_value(error ? error->message : "could not export the media player");
            if (error) g_error_free(error);
            g_main_context_pop_thread_default(context);
            return;
        }
        // With bus_name "lumivox" this gives "org.mpris.MediaPlayer2.lumivox". The objects are
        // already exported by now, so a client that sees the name appear finds them there.
        const std::string name = "org.mpris.MediaPlayer2." + bus_name;
        owner_id = g_bus_own_name_on_connection(connection, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                nullptr, nullptr, nullptr);
        // An empty text tells create() that the export succeeded.
        ready.set_value({});
        g_main_loop_run(loop);
        // Runs once the destructor has quit the loop. The name goes first, then the objects in
        // reverse order of registration.
        g_bus_unown_name(owner_id);
        g_dbus_connection_unregister_object(connection, player_id);
        g_dbus_connection_unregister_object(connection, root_id);
        // Let the unregistration finish its work on this context.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }

    // Stops the thread before releasing anything, because serve() uses the loop, context, node and
    // connection until it returns. It must not run on the controls' own thread, for instance from
    // the handler, since a thread cannot join itself. When create() failed before starting the
    // thread, only the releases remain.
    ~Impl() {
        if (thread.joinable()) {
            g_main_loop_quit(loop);
            thread.join();
        }
        if (node) g_dbus_node_info_unref(node);
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
        if (connection) {
            // Sends out signals still queued before the reference is dropped.
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }
};

MediaControls::MediaControls(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as the unique_ptr needs that to delete it.
MediaControls::~MediaControls() = default;

cantor::engine::Result<std::unique_ptr<MediaControls>> MediaControls::create(const std::string& display_name,
                                                                             const std::string& bus_name) {
    // Early returns below leave the clean-up to Impl's destructor, which skips whatever is still
    // null.
    auto impl = std::make_unique<Impl>();
    impl->display_name = display_name;
    impl->bus_name = bus_name;
    GError* error = nullptr;
    // A connection of our own, so that closing it never touches the process's shared one.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr) {
        // The message bus flag makes GIO perform the bus's Hello handshake, without which the
        // connection gets no unique name and cannot own one.
        impl->connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    // Covers both a missing address and a failed connection; `error` holds the text of whichever
    // step failed.
    if (impl->connection == nullptr) {
        std::string text = error ? error->message : "no session bus";
        if (error) g_error_free(error);
        return error_text(text);
    }
    // With this on, GIO would end the whole process when the bus closes the connection.
    g_dbus_connection_set_exit_on_close(impl->connection, FALSE);
    impl->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);

    std::promise<std::string> ready;
    auto started = ready.get_future();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw, &ready] { raw->serve(ready); });
    // Blocks until serve() has reported. On failure the return below destroys impl, which joins
    // the thread that is already on its way out.
    const std::string problem = started.get();
    if (!problem.empty()) return error_text(problem);
    return std::unique_ptr<MediaControls>(new MediaControls(std::move(impl)));
}

// Replaces any earlier handler; a call already running finishes with its own copy.
cantor::engine::Status MediaControls::attach(std::function<void(ControlEvent)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
    return ok_status();
}

// Sends the full metadata map on each call, since the signal replaces the property as a whole.
// Nothing sets has_metadata back to false, so the last track stays readable after playback stops.
cantor::engine::Status MediaControls::set_metadata(const NowPlaying& now) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->now = now;
        impl_->has_metadata = true;
        g_variant_builder_add(&changed, "{sv}", "Metadata", impl_->metadata_locked());
    }
    impl_->properties_changed(g_variant_builder_end(&changed));
    return ok_status();
}

// Without a position the stored one becomes 0. Only the status is broadcast: MPRIS leaves Position
// out of PropertiesChanged, and clients read it through on_get().
cantor::engine::Status MediaControls::set_playback(PlaybackState state, std::optional<double> position_seconds) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->playback = state;
        impl_->position_us = position_seconds ? seconds_to_microseconds(*position_seconds) : 0;
        g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(status_text(state)));
    }
    impl_->properties_changed(g_variant_builder_end(&changed));
    return ok_status();
}

}  // namespace lumivox::media

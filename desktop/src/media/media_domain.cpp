// Registers the media commands, their state and their start-up in the set-up hook.
#include "commands/command_table.hpp"
#include "media/media_state.hpp"

namespace lumivox::media {
namespace {

using desktop::AppHandle;
using desktop::CommandCall;
using desktop::CommandTable;
using desktop::Reply;
using desktop::Runs;

Reply answer(const Status& status) { return desktop::reply_status(status); }

// Each command reads its arguments by the names the front end sends, then calls the matching
// media_state function and turns its status into a reply. Missing controls still give an ok status
// there.
void register_commands(CommandTable& t) {
    t.add("media_set_now_playing", Runs::Inline, [](CommandCall& call) {
        const auto& args = call.args();
        const std::string title = args.text("title");
        const std::string artist = args.text("artist");
        const double duration = args.float64("durationSecs");
        return answer(media_set_now_playing(call.app().get<MediaState>(), title, artist, duration));
    });
    t.add("media_set_playback", Runs::Inline, [](CommandCall& call) {
        const auto& args = call.args();
        const std::string state = args.text("state");
        const double position = args.float64("positionSecs");
        return answer(media_set_playback(call.app().get<MediaState>(), state, position));
    });
    t.add("media_clear", Runs::Inline,
          [](CommandCall& call) { return answer(media_clear(call.app().get<MediaState>())); });
}

void attach_controls(const std::shared_ptr<AppHandle>& app) {
    // The callback ends up inside the controls, which the app's MediaState owns. A shared pointer
    // here would make the app keep itself alive; with a weak one, a press that comes after the app
    // is gone is dropped.
    std::weak_ptr<AppHandle> weak = app;
    start_media_controls(app->get<MediaState>(), app->shell().has_main_window(),
                         [weak](const std::string& event, const std::string& payload) {
                             if (auto a = weak.lock()) (void)a->shell().emit(event, payload);
                         });
}

// The first hook must run before the others are used, because both the commands and
// attach_controls fetch the MediaState that it puts in.
const desktop::DomainRegistrar media_domain({
    "media",
    2,
    [](AppHandle& app) { app.state().put(std::make_shared<MediaState>()); },
    register_commands,
    attach_controls,
    {},
});

}  // namespace
}  // namespace lumivox::media

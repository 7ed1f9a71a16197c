// The LV2 module's entry points: JUCE's plug-in and UI descriptors (their entries renamed at compile
// time, see plugin/CMakeLists.txt) with what JUCE's wrapper does not do for hosts we did not write.
// - State: a state string the host hands back is mended before JUCE decodes it
//   (mend_lv2_state_string), and nothing JUCE throws while saving or restoring reaches the host.
// - Position: hosts that give the musical position as bar and beat in the bar (jalv, Ardour) and
//   not as beats since the start get that too, in their time:Position events: JUCE reads only the
//   latter; Ardour's beats and tempo are put in the meter's unit first (mend_lv2_position).
// - Activation: JUCE's wrapper does nothing on activate; the processor is told, so that after a
//   deactivation it forgets the host's last position and ends what it left sounding.
// Each instance is ours, holding JUCE's; the UI is handed JUCE's for its instance access.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_position.hpp"
#include "host_state.hpp"
#include "lumivox_processor.hpp"

extern "C" const LV2_Descriptor* juce_lv2_descriptor(uint32_t index);
extern "C" const LV2UI_Descriptor* juce_lv2ui_descriptor(uint32_t index);

namespace lumivox::plugin {
namespace {

// JUCE numbers the audio ports first (two inputs, two outputs), then the event input.
constexpr uint32_t kEventInputPort = 4;
// The event input copied with the beats added; a larger sequence from the host passes unchanged.
constexpr std::size_t kEventCopyBytes = 1 << 16;

struct Urids {
    LV2_URID state = 0, string = 0;
    LV2_URID object = 0, blank = 0, sequence = 0;
    LV2_URID int_ = 0, long_ = 0, float_ = 0, double_ = 0;
    LV2_URID position = 0, beat = 0, bar = 0, bar_beat = 0, beats_per_bar = 0, beat_unit = 0, bpm = 0, frame = 0,
             speed = 0;
};

// Ardour offers its own features; the one for MIDI names tells it (and Mixbus, its kin) apart.
constexpr const char* kArdourFeature = "http://ardour.org/lv2/midnam#update";

struct Instance {
    LV2_Handle juce = nullptr;
    LumivoxProcessor* processor = nullptr;  // JUCE's instance owns it
    Urids urids;
    bool ardour = false;
    ArdourPulse ardour_pulse;
    double rate = 0;
    const LV2_Atom_Sequence* host_events = nullptr;
    std::vector<std::uint64_t> events;  // kEventCopyBytes, 8-byte aligned as atoms are
};

const LV2_Descriptor& juce_descriptor() {
    static const LV2_Descriptor* descriptor = juce_lv2_descriptor(0);
    return *descriptor;
}

const LV2_State_Interface* juce_state_interface() {
    static const auto* state = static_cast<const LV2_State_Interface*>(juce_descriptor().extension_data(LV2_STATE__interface));
    return state;
}

Instance& ours(LV2_Handle handle) { return *static_cast<Instance*>(handle); }

// ---- Position ---------------------------------------------------------------------------------

std::optional<double> number(const Urids& u, const LV2_Atom* atom) {
    if (atom == nullptr) return std::nullopt;
    const void* body = LV2_ATOM_BODY_CONST(atom);
    if (atom->type == u.int_ && atom->size >= sizeof(int32_t)) return *static_cast<const int32_t*>(body);
    if (atom->type == u.long_ && atom->size >= sizeof(int64_t)) return static_cast<double>(*static_cast<const int64_t*>(body));
    if (atom->type == u.float_ && atom->size >= sizeof(float)) return *static_cast<const float*>(body);
    if (atom->type == u.double_ && atom->size >= sizeof(double)) return *static_cast<const double*>(body);
    return std::nullopt;
}

bool is_position(const Urids& u, const LV2_Atom_Event& event) {
    return (event.body.type == u.object || event.body.type == u.blank) &&
           reinterpret_cast<const LV2_Atom_Object*>(&event.body)->body.otype == u.position;
}

// What a time:Position event needs before JUCE reads it; nothing for any other event. Looks at
// each event once: Ardour's pulse is learnt from the positions in turn.
LV2PositionMend position_mend(Instance& in, const LV2_Atom_Event& event) {
    const Urids& u = in.urids;
    if (!is_position(u, event)) return {};
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event.body);
    const LV2_Atom *beat = nullptr, *bar = nullptr, *bar_beat = nullptr, *beats_per_bar = nullptr, *unit = nullptr,
                   *bpm = nullptr, *frame = nullptr, *speed = nullptr;
    lv2_atom_object_get(object, u.beat, &beat, u.bar, &bar, u.bar_beat, &bar_beat, u.beats_per_bar, &beats_per_bar,
                        u.beat_unit, &unit, u.bpm, &bpm, u.frame, &frame, u.speed, &speed, 0);
    const LV2Position position{number(u, beat),          number(u, bar),  number(u, bar_beat),
                               number(u, beats_per_bar), number(u, unit), number(u, bpm)};
    auto mend = mend_lv2_position(position, in.ardour);
    if (!in.ardour || !mend.beat) return mend;
    const auto at = number(u, frame), pace = number(u, speed);
    if (at && position.bpm && position.beat_unit) {
        in.ardour_pulse.observe(*mend.beat, *at, pace && *pace != 0, *position.bpm, *position.beat_unit, in.rate);
    }
    return mend_lv2_position(position, true, in.ardour_pulse.in_quarters());
}

// Puts `value` in the copied position's tempo, in the tempo's own type.
void replace_bpm(const Urids& u, LV2_Atom_Event& copy, double value) {
    const LV2_Atom* bpm = nullptr;
    lv2_atom_object_get(reinterpret_cast<const LV2_Atom_Object*>(&copy.body), u.bpm, &bpm, 0);
    if (bpm == nullptr) return;
    void* body = const_cast<void*>(LV2_ATOM_BODY_CONST(bpm));
    if (bpm->type == u.float_ && bpm->size >= sizeof(float)) {
        const auto f = static_cast<float>(value);
        std::memcpy(body, &f, sizeof f);
    } else if (bpm->type == u.double_ && bpm->size >= sizeof(double)) {
        std::memcpy(body, &value, sizeof value);
    }
}

// Copies the host's events into the instance's buffer, each position that lacks it given its
// beats since the start as time:beat (and its tempo mended where it needs it). Gives the copy, or
// the host's own sequence when it is left as it is or does not fit.
const LV2_Atom_Sequence* events_with_beats(Instance& in) {
    const LV2_Atom_Sequence* host = in.host_events;
    const Urids& u = in.urids;
    if (host == nullptr || host->atom.type != u.sequence) return host;
    bool any = false;
    LV2_ATOM_SEQUENCE_FOREACH(host, event) any = any || is_position(u, *event);
    constexpr std::size_t kBeatProperty = sizeof(LV2_Atom_Property_Body) + sizeof(double);
    if (!any) return host;
    bool changed = false;
    auto* out = reinterpret_cast<char*>(in.events.data());
    std::memcpy(out, host, sizeof(LV2_Atom_Sequence));
    std::size_t used = sizeof(LV2_Atom_Sequence);
    LV2_ATOM_SEQUENCE_FOREACH(host, event) {
        const std::size_t size = sizeof(LV2_Atom_Event) + event->body.size;
        if (used + lv2_atom_pad_size(static_cast<uint32_t>(size)) + kBeatProperty > kEventCopyBytes) return host;
        auto* copy = reinterpret_cast<LV2_Atom_Event*>(out + used);
        std::memcpy(copy, event, size);
        const auto mend = position_mend(in, *event);
        if (mend.bpm) replace_bpm(u, *copy, *mend.bpm);
        const auto& beats = mend.beat;
        changed = changed || beats || mend.bpm;
        std::size_t copied = size;
        if (beats) {
            // A property goes after the padded last one: the object grows by its padded size.
            const uint32_t padded = lv2_atom_pad_size(copy->body.size);
            char* const body = out + used + sizeof(LV2_Atom_Event);
            std::memset(body + copy->body.size, 0, padded - copy->body.size);
            const LV2_Atom_Property_Body property{u.beat, 0, {sizeof(double), u.double_}};
            std::memcpy(body + padded, &property, sizeof property);
            std::memcpy(body + padded + sizeof property, &*beats, sizeof(double));
            copy->body.size = padded + static_cast<uint32_t>(kBeatProperty);
            copied = sizeof(LV2_Atom_Event) + copy->body.size;
        }
        used += lv2_atom_pad_size(static_cast<uint32_t>(copied));
    }
    if (!changed) return host;
    reinterpret_cast<LV2_Atom_Sequence*>(out)->atom.size = static_cast<uint32_t>(used - sizeof(LV2_Atom));
    return reinterpret_cast<const LV2_Atom_Sequence*>(out);
}

// ---- State ------------------------------------------------------------------------------------

// The host's retrieve function, seen through the mend of the state string.
struct GuardedRetrieve {
    LV2_State_Retrieve_Function retrieve;
    LV2_State_Handle handle;
    const Urids& urids;
    std::string mended;
};

const void* retrieve_mended(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto& guard = *static_cast<GuardedRetrieve*>(handle);
    const void* value = guard.retrieve(guard.handle, key, size, type, flags);
    if (value == nullptr || key != guard.urids.state || *type != guard.urids.string) return value;
    auto mended = mend_lv2_state_string(std::string_view(static_cast<const char*>(value), *size));
    if (!mended) return value;
    note_host_container(HostContainer::mended);
    guard.mended = std::move(*mended);
    *size = guard.mended.size() + 1;
    return guard.mended.c_str();
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                      const LV2_Feature* const* features) {
    try {
        return juce_state_interface()->save(ours(instance).juce, store, handle, flags, features);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t flags, const LV2_Feature* const* features) {
    GuardedRetrieve guard{retrieve, handle, ours(instance).urids, {}};
    LV2_State_Status status = LV2_STATE_ERR_UNKNOWN;
    try {
        status = juce_state_interface()->restore(ours(instance).juce, retrieve_mended, &guard, flags, features);
    } catch (...) {
    }
    (void)take_host_container_note();  // a note no restore took is no one's
    return status;
}

// ---- Descriptor -------------------------------------------------------------------------------

const LV2_Feature* find_feature(const LV2_Feature* const* features, const char* uri) {
    for (auto f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) return *f;
    }
    return nullptr;
}

Urids map_urids(const LV2_URID_Map& map) {
    const auto m = [&map](const char* uri) { return map.map(map.handle, uri); };
    Urids u;
    u.state = m(JucePlugin_LV2URI ":StateString");
    u.string = m(LV2_ATOM__String);
    u.object = m(LV2_ATOM__Object);
    u.blank = m(LV2_ATOM__Blank);
    u.sequence = m(LV2_ATOM__Sequence);
    u.int_ = m(LV2_ATOM__Int);
    u.long_ = m(LV2_ATOM__Long);
    u.float_ = m(LV2_ATOM__Float);
    u.double_ = m(LV2_ATOM__Double);
    u.position = m(LV2_TIME__Position);
    u.beat = m(LV2_TIME__beat);
    u.bar = m(LV2_TIME__bar);
    u.bar_beat = m(LV2_TIME__barBeat);
    u.beats_per_bar = m(LV2_TIME__beatsPerBar);
    u.beat_unit = m(LV2_TIME__beatUnit);
    u.bpm = m(LV2_TIME__beatsPerMinute);
    u.frame = m(LV2_TIME__frame);
    u.speed = m(LV2_TIME__speed);
    return u;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features) {
    const auto* feature = find_feature(features, LV2_URID__map);
    if (feature == nullptr || feature->data == nullptr) return nullptr;  // JUCE's wrapper needs it too
    try {
        auto instance = std::make_unique<Instance>();
        instance->urids = map_urids(*static_cast<const LV2_URID_Map*>(feature->data));
        instance->ardour = find_feature(features, kArdourFeature) != nullptr;
        instance->rate = rate;
        instance->events.resize(kEventCopyBytes / sizeof(std::uint64_t));
        (void)take_last_made_processor();
        instance->juce = juce_descriptor().instantiate(&juce_descriptor(), rate, bundle, features);
        instance->processor = take_last_made_processor();
        return instance->juce != nullptr ? instance.release() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void connect_port(LV2_Handle instance, uint32_t port, void* data) {
    if (port == kEventInputPort) ours(instance).host_events = static_cast<const LV2_Atom_Sequence*>(data);
    juce_descriptor().connect_port(ours(instance).juce, port, data);
}

void run(LV2_Handle instance, uint32_t samples) {
    Instance& in = ours(instance);
    const LV2_Atom_Sequence* events = events_with_beats(in);
    juce_descriptor().connect_port(in.juce, kEventInputPort, const_cast<LV2_Atom_Sequence*>(events));
    juce_descriptor().run(in.juce, samples);
}

// LV2 calls activate while run does not run; the first, right after instantiate, finds nothing
// to forget.
void activate(LV2_Handle instance) {
    juce_descriptor().activate(ours(instance).juce);
    if (auto* processor = ours(instance).processor) processor->resume_after_deactivation();
}
void deactivate(LV2_Handle instance) { juce_descriptor().deactivate(ours(instance).juce); }

void cleanup(LV2_Handle instance) {
    std::unique_ptr<Instance> gone(&ours(instance));
    juce_descriptor().cleanup(gone->juce);
}

const void* extension_data(const char* uri) {
    static const LV2_State_Interface guarded{save, restore};
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return juce_state_interface() != nullptr ? &guarded : nullptr;
    return juce_descriptor().extension_data(uri);
}

// ---- UI ---------------------------------------------------------------------------------------

const LV2UI_Descriptor& juce_ui_descriptor() {
    static const LV2UI_Descriptor* descriptor = juce_lv2ui_descriptor(0);
    return *descriptor;
}

// JUCE's editor reaches its processor through the instance the host gives it: JUCE's, inside ours.
LV2UI_Handle instantiate_ui(const LV2UI_Descriptor*, const char* plugin_uri, const char* bundle,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features) {
    std::vector<LV2_Feature> copies;
    for (auto f = features; f != nullptr && *f != nullptr; ++f) copies.push_back(**f);
    for (auto& f : copies) {
        if (std::strcmp(f.URI, LV2_INSTANCE_ACCESS_URI) == 0 && f.data != nullptr) f.data = ours(f.data).juce;
    }
    std::vector<const LV2_Feature*> list;
    for (const auto& f : copies) list.push_back(&f);
    list.push_back(nullptr);
    return juce_ui_descriptor().instantiate(&juce_ui_descriptor(), plugin_uri, bundle, write, controller, widget,
                                            list.data());
}

}  // namespace
}  // namespace lumivox::plugin

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    using namespace lumivox::plugin;
    if (index != 0) return nullptr;
    static const LV2_Descriptor descriptor{juce_descriptor().URI, instantiate, connect_port, activate, run,
                                           deactivate, cleanup, extension_data};
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    using namespace lumivox::plugin;
    if (index != 0 || juce_lv2ui_descriptor(0) == nullptr) return nullptr;
    static const LV2UI_Descriptor descriptor{juce_ui_descriptor().URI, instantiate_ui, juce_ui_descriptor().cleanup,
                                             juce_ui_descriptor().port_event, juce_ui_descriptor().extension_data};
    return &descriptor;
}

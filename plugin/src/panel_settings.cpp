/*
 * Keeps a JSON object of texts on disk, with no copy in memory between calls. Both public
 * functions take the same lock and load through read_object, so a write builds on what the file
 * holds at that moment.
 */
#include "panel_settings.hpp"

#include <mutex>

#include "juce_text.hpp"

namespace lumivox::plugin {
namespace {

std::mutex& settings_mutex() {
    static std::mutex m;
    return m;
}

// The stored members that are texts, in the file's order.
juce::DynamicObject::Ptr read_object(const juce::File& file) {
    // A missing file or text that is not an object yields this empty object, never null, so
    // callers use it unchecked.
    juce::DynamicObject::Ptr out = new juce::DynamicObject();
    if (!file.existsAsFile()) return out;
    const juce::var parsed = juce::JSON::parse(file.loadFileAsString());
    if (auto* object = parsed.getDynamicObject()) {
        for (const auto& member : object->getProperties()) {
            if (member.value.isString()) out->setProperty(member.name, member.value);
        }
    }
    return out;
}

}  // namespace

juce::File panel_settings_file() {
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Lumivox")
        .getChildFile("panel-settings.json");
}

std::string read_panel_settings() {
    const std::lock_guard lock(settings_mutex());
    return juce::JSON::toString(juce::var(read_object(panel_settings_file()).get()), true).toStdString();
}

bool write_panel_setting(const std::string& key, const juce::var& value) {
    if (key.empty()) return false;
    const std::lock_guard lock(settings_mutex());
    const juce::File file = panel_settings_file();
    // Read and rewrite share one lock: two instances storing different keys at once would
    // otherwise both start from the old object, and the later write would drop the other's key.
    auto object = read_object(file);
    const juce::Identifier name(to_juce_string(key));
    if (value.isString()) object->setProperty(name, value);
    else object->removeProperty(name);
    (void)file.getParentDirectory().createDirectory();
    // A folder that could not be created shows up here as a failed write.
    return file.replaceWithText(juce::JSON::toString(juce::var(object.get()), true), false, false, "\n");
}

}  // namespace lumivox::plugin

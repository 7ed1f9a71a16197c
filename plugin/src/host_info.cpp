/*
 * Describes the plug-in's wrapper and host as JSON text, and reads and replaces a per-user
 * preference text, with one function giving the path for both.
 */
#include "host_info.hpp"

#include "juce_text.hpp"

namespace lumivox::plugin {

std::string wrapper_name(juce::AudioProcessor::WrapperType type) {
    using W = juce::AudioProcessor::WrapperType;
    // There is no default case: a value outside the list leaves the switch and gets the empty
    // string.
    switch (type) {
        case W::wrapperType_Undefined: return "Undefined";
        case W::wrapperType_VST: return "VST";
        case W::wrapperType_VST3: return "VST3";
        case W::wrapperType_AudioUnit: return "AU";
        case W::wrapperType_AudioUnitv3: return "AUv3";
        case W::wrapperType_AAX: return "AAX";
        case W::wrapperType_Standalone: return "Standalone";
        case W::wrapperType_Unity: return "Unity";
        case W::wrapperType_LV2: return "LV2";
    }
    return {};
}

std::string host_info_json(juce::AudioProcessor::WrapperType type) {
    const juce::PluginHostType host;
    return "{\"wrapper\":\"" + wrapper_name(type) + "\",\"host\":\"" + std::string(host.getHostDescription()) +
           "\",\"kind\":\"effect\"}";
}

juce::File update_prefs_file() {
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Lumivox")
        .getChildFile("update-prefs.json");
}

std::string read_update_prefs() {
    const juce::File file = update_prefs_file();
    if (!file.existsAsFile()) return "{}";
    const juce::String text = file.loadFileAsString();
    // A file that cannot be opened also loads as empty text, so it too reads as "{}".
    return text.isEmpty() ? "{}" : text.toStdString();
}

void write_update_prefs(const std::string& text) {
    // The folder may not exist yet, so it is made before the text is written, as UTF-8 without a
    // byte order mark.
    const juce::File file = update_prefs_file();
    (void)file.getParentDirectory().createDirectory();
    (void)file.replaceWithText(to_juce_string(text), false, false, "\r\n");
}

}  // namespace lumivox::plugin

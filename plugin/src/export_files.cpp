#include "export_files.hpp"

#include "commands/private_dir.hpp"
#include "commands/scoped_fs.hpp"
#include "juce_text.hpp"

namespace lumivox::plugin {

juce::File export_folder() {
    const std::string path = desktop::user_runtime_dir() + "/lumivox-exports";
    if (!desktop::ensure_private_dir(path).ok()) return {};
    return juce::File(path);
}

std::optional<juce::MemoryBlock> decode_strict_base64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (alphabet) continue;
        // "=" only fills the end of the last group: "x==" or "xx=".
        const std::size_t from_end = text.size() - i;
        if (c == '=' && (from_end == 1 || (from_end == 2 && text.back() == '='))) continue;
        return std::nullopt;
    }
    juce::MemoryOutputStream out;
    if (!juce::Base64::convertFromBase64(out, to_juce_string(text))) return std::nullopt;
    if (out.getDataSize() == 0) return std::nullopt;
    return out.getMemoryBlock();
}

std::optional<juce::File> write_export_temp_file(const std::string& base64, const std::string& name,
                                                 const std::string& extension) {
    const auto bytes = decode_strict_base64(base64);
    if (!bytes) return std::nullopt;
    juce::String file_name = juce::File::createLegalFileName(to_juce_string(name.empty() ? "Lumivox harmony" : name));
    if (file_name.isEmpty() || file_name == "." || file_name == "..") file_name = "Lumivox harmony";
    if (!file_name.endsWithIgnoreCase("." + juce::String(extension))) file_name << "." << extension;
    const juce::File folder = export_folder();
    if (folder == juce::File()) return std::nullopt;
    prune_export_folder(folder, juce::RelativeTime::days(1));
    const juce::File target = folder.getChildFile(file_name);
    const auto* data = static_cast<const std::uint8_t*>(bytes->getData());
    const desktop::ScopedFs scope(folder.getFullPathName().toStdString());
    if (!scope.write_file(target.getFullPathName().toStdString(), std::vector<std::uint8_t>(data, data + bytes->getSize())).ok()) {
        return std::nullopt;
    }
    return target;
}

void prune_export_folder(const juce::File& folder, juce::RelativeTime max_age) {
    const juce::Time cutoff = juce::Time::getCurrentTime() - max_age;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false)) {
        if (!file.isSymbolicLink() && file.getLastModificationTime() < cutoff) (void)file.deleteFile();
    }
}

}  // namespace lumivox::plugin

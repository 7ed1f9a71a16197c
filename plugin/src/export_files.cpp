/*
 * Turns base64 text into a named file in a per-user folder, and copies such a file to a place
 * chosen later. An export is decoded before the disk is touched, so bad text leaves nothing
 * behind; then the folder is made, cleared of old files and written to. The later copy reads the
 * file back from disk, so it must still be there.
 */
#include "export_files.hpp"

#include <cerrno>
#include <cstring>

#include "commands/private_dir.hpp"
#include "commands/scoped_fs.hpp"
#include "juce_text.hpp"

namespace lumivox::plugin {

using cantor::engine::error_text;

namespace {
std::string export_folder_path() { return desktop::user_runtime_dir() + "/lumivox-exports"; }

std::string path_of(const juce::File& file) { return file.getFullPathName().toStdString(); }
}  // namespace

juce::File export_folder() {
    const std::string path = export_folder_path();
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
        // "TQ==" passes, its fills standing 2 and 1 from the end. "TQ=A" fails at its "=", since
        // the text does not end in one.
        if (c == '=' && (from_end == 1 || (from_end == 2 && text.back() == '='))) continue;
        return std::nullopt;
    }
    juce::MemoryOutputStream out;
    if (!juce::Base64::convertFromBase64(out, to_juce_string(text))) return std::nullopt;
    if (out.getDataSize() == 0) return std::nullopt;
    return out.getMemoryBlock();
}

cantor::engine::Result<juce::File> write_export_temp_file(const std::string& base64, const std::string& name,
                                                          const std::string& extension) {
    const auto bytes = decode_strict_base64(base64);
    if (!bytes) return error_text("could not read the data to export: it is not base64");
    juce::String file_name = juce::File::createLegalFileName(to_juce_string(name.empty() ? "Lumivox harmony" : name));
    // Characters such as slashes are gone by now, so "///" ends up empty; "." and ".." would name
    // the folder itself and its parent.
    if (file_name.isEmpty() || file_name == "." || file_name == "..") file_name = "Lumivox harmony";
    // The test ignores case: with the extension "mid", "take.MID" stays and "take.wav" becomes
    // "take.wav.mid".
    if (!file_name.endsWithIgnoreCase("." + juce::String(extension))) file_name << "." << extension;
    const std::string folder_path = export_folder_path();
    if (auto made = desktop::ensure_private_dir(folder_path); !made.ok()) {
        return error_text("could not create " + folder_path + ": " + made.error());
    }
    const juce::File folder(folder_path);
    prune_export_folder(folder, juce::RelativeTime::days(1));
    const juce::File target = folder.getChildFile(file_name);
    const auto* data = static_cast<const std::uint8_t*>(bytes->getData());
    const desktop::ScopedFs scope(folder_path);
    if (auto written = scope.write_file(path_of(target), std::vector<std::uint8_t>(data, data + bytes->getSize())); !written.ok()) {
        return error_text(written.error());
    }
    return target;
}

cantor::engine::Status save_export_copy(const juce::File& written, const juce::File& chosen) {
    // Resolved first, so that the folder made and written below is the linked file's and not the
    // one the link lies in.
    const juce::File target = chosen.isSymbolicLink() ? chosen.getLinkedTarget() : chosen;
    const juce::File folder = target.getParentDirectory();
    if (!folder.isDirectory()) {
        // Made from the nearest folder that is there, which names the first that cannot be made.
        juce::File there = folder;
        while (!there.isDirectory() && there.getParentDirectory() != there) there = there.getParentDirectory();
        // With only /x there, the folder /x/y/z is made from /x. The walk above ends at the root
        // at the latest, which is its own parent.
        if (auto made = desktop::ScopedFs(path_of(there)).make_dir(path_of(folder), true); !made.ok()) return made;
    }
    juce::MemoryBlock bytes;
    if (!written.loadFileAsData(bytes)) return error_text("could not read " + path_of(written) + ": " + std::strerror(errno));
    const auto* data = static_cast<const std::uint8_t*>(bytes.getData());
    return desktop::ScopedFs(path_of(folder)).write_file(path_of(target), std::vector<std::uint8_t>(data, data + bytes.getSize()));
}

void prune_export_folder(const juce::File& folder, juce::RelativeTime max_age) {
    const juce::Time cutoff = juce::Time::getCurrentTime() - max_age;
    // Looks at the files of this folder only, not at folders inside it.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false)) {
        // Links stay, whatever their age; a file that cannot be deleted is left for a later call.
        if (!file.isSymbolicLink() && file.getLastModificationTime() < cutoff) (void)file.deleteFile();
    }
}

}  // namespace lumivox::plugin

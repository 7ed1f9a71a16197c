/*
 * Turns a bare project name into a path in the project folder and lists, reads, saves, deletes or
 * renames projects there. The four operations that take a name start at resolve_project_file,
 * which judges the name. Reading, deleting and the old name of a rename then go through
 * existing_inside, which judges what lies on disk. File contents and changes pass through a
 * ScopedFs made anew for each use, so no state is held between calls. A refusal and a failed
 * operation look the same to the caller: "" or false.
 */
#include "project_files.hpp"

#include <sys/stat.h>

#include "commands/scoped_fs.hpp"
#include "juce_text.hpp"

namespace lumivox::plugin {
namespace {

// stat follows links, so a link to a regular file passes, while a folder, a device or a dangling
// link does not.
bool is_regular_file(const juce::File& f) {
    struct stat st {};
    return stat(f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode);
}

// Asking project_folder() each time also creates the folder again if it was removed while the host
// was running.
desktop::ScopedFs folder_scope() { return desktop::ScopedFs(project_folder().getFullPathName().toStdString()); }

// The file, when it lies inside the folder once links are resolved, and names a regular file.
std::optional<std::string> existing_inside(const juce::File& file) {
    auto resolved = folder_scope().resolve(file.getFullPathName().toStdString());
    if (!resolved.ok() || !is_regular_file(juce::File(*resolved))) return std::nullopt;
    return *resolved;
}

}  // namespace

juce::File project_folder() {
    const juce::File folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Lumivox");
    (void)folder.createDirectory();
    return folder;
}

std::optional<juce::File> resolve_project_file(const std::string& name) {
    const juce::String n = to_juce_string(name);
    // "song.LVX" passes; "../song.lvx", ".lvx" and "a..b.lvx" are refused.
    if (n.isEmpty() || n.containsAnyOf("/\\:") || n.startsWith(".") || n.contains("..") ||
        !n.endsWithIgnoreCase(".lvx")) {
        return std::nullopt;
    }
    const juce::File file = project_folder().getChildFile(n);
    // A file already there is accepted before the legal-name test, so an existing "take#1.lvx" can
    // still be opened or deleted, though the same name is refused for a new file.
    if (file.existsAsFile()) return file;
    if (juce::File::createLegalFileName(n) != n) return std::nullopt;
    return file;
}

std::string list_projects_json() {
    juce::Array<juce::var> entries;
    for (const auto& file : project_folder().findChildFiles(juce::File::findFiles, false, "*.lvx")) {
        // The juce::var made below holds a counted reference, so the object is freed along with
        // the array.
        auto* entry = new juce::DynamicObject();
        entry->setProperty("file", file.getFileName());
        entry->setProperty("savedAt", file.getLastModificationTime().toISO8601(true));
        entry->setProperty("size", file.getSize());
        entries.add(juce::var(entry));
    }
    if (entries.isEmpty()) return "[]";
    return juce::JSON::toString(juce::var(entries), true).toStdString();
}

std::string read_project(const std::string& name) {
    const auto file = resolve_project_file(name);
    if (!file) return {};
    const auto path = existing_inside(*file);
    if (!path) return {};
    // Reads the path with its links resolved, unlike delete and rename, which act on the name
    // itself.
    auto bytes = folder_scope().read_file(*path);
    if (!bytes.ok()) return {};
    juce::MemoryBlock block(bytes->data(), bytes->size());
    // createStringFromData looks for a byte order mark, so a UTF-16 file that has one also comes
    // back as UTF-8.
    return juce::String::createStringFromData(block.getData(), static_cast<int>(block.getSize())).toStdString();
}

bool write_project(const std::string& name, const std::string& content) {
    const auto file = resolve_project_file(name);
    // Turned away before the disk is touched, so an empty save cannot blank an existing project.
    if (!file || content.empty()) return false;
    const std::string text = with_crlf_line_ends(to_juce_string(content).toStdString());
    return folder_scope().write_file(file->getFullPathName().toStdString(),
                                     std::vector<std::uint8_t>(text.begin(), text.end())).ok();
}

bool delete_project(const std::string& name) {
    const auto file = resolve_project_file(name);
    if (!file || !existing_inside(*file)) return false;
    // The name itself goes: a link, not the file it leads to.
    return folder_scope().remove(file->getFullPathName().toStdString()).ok();
}

bool rename_project(const std::string& from, const std::string& to) {
    const auto old_file = resolve_project_file(from);
    const auto new_file = resolve_project_file(to);
    if (!old_file || !new_file || !existing_inside(*old_file)) return false;
    struct stat st {};
    // lstat does not follow links, so even a dangling link counts as a taken name. Renaming a
    // project to its own name gives false for the same reason.
    if (lstat(new_file->getFullPathName().toRawUTF8(), &st) == 0) return false;
    // The old name itself, not a file a link leads to, moves.
    return folder_scope().rename(old_file->getFullPathName().toStdString(), new_file->getFullPathName().toStdString()).ok();
}

std::string with_crlf_line_ends(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a\nb\r\n" becomes "a\r\nb\r\n"; a second pass changes nothing, and a lone carriage
        // return is kept as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace lumivox::plugin

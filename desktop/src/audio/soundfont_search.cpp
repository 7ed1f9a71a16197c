/*
 * Builds the ordered list of places a SoundFont may be and takes the first that exists, so the
 * order of the list alone decides which one wins. The search looks at directory entries and never
 * opens a file. The winning path must also be valid UTF-8; if it is not, the search ends with an
 * error and does not go on to the next candidate.
 */
#include "audio/soundfont_search.hpp"

#include <filesystem>
#include <system_error>

namespace lumivox::audio {

namespace fs = std::filesystem;

std::vector<std::string> soundfont_candidates(const std::vector<std::string>& base_folders,
                                              const std::string& system_soundfont) {
    std::vector<std::string> out;
    for (const char* name : {"Lumivox.sf2", "MuseScore_General.sf2"}) {
        for (const std::string& base : base_folders) out.push_back((fs::path(base) / "soundfonts" / name).string());
    }
    if (!system_soundfont.empty()) out.push_back(system_soundfont);
    return out;
}

bool is_valid_utf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        std::size_t len = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms of ASCII, and F5 upwards would pass 10FFFF, so
        // they are refused as lead bytes.
        if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000;
        else return false;
        if (i + len > n) return false;
        // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. E2 82 AC
        // gives 2, then 82, then 20AC.
        std::uint32_t cp = c & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms (E0 80 80 gives 0, below 800), values past 10FFFF and surrogates
        // (ED A0 80 gives D800).
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

cantor::engine::Result<std::string> find_soundfont(const std::vector<std::string>& base_folders,
                                                   const std::string& system_soundfont) {
    std::string looked;
    for (const std::string& candidate : soundfont_candidates(base_folders, system_soundfont)) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as found; an entry whose
        // status cannot be read counts as absent.
        if (fs::exists(fs::symlink_status(candidate, ec))) {
            if (!is_valid_utf8(candidate)) return cantor::engine::error_text("soundfont path not UTF-8: " + candidate);
            return candidate;
        }
        if (!looked.empty()) looked += ", ";
        looked += candidate;
    }
    return cantor::engine::error_text(
        "SoundFont not found. Looked in: " + looked +
        ". Install Debian's General MIDI SoundFont (timgm6mb-soundfont, listed in scripts/deps/audio.txt) or put "
        "Lumivox.sf2 into desktop/soundfonts (see desktop/soundfonts/README.md).");
}

}  // namespace lumivox::audio

// The product mark shown as the now-playing cover: a purple disc and three bars shaded from
// purple to cyan on a dark square, drawn at 512 x 512 and written as an RGBA PNG.
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "media/media_state.hpp"

namespace lumivox::media {
namespace {

constexpr int kSize = 512;
constexpr char kFileName[] = "/now-playing-artwork.png";
constexpr char kPartialSuffix[] = ".part";

// The fresh temporary folder's paths, kept in fixed buffers so that a quick exit can remove them
// with plain system calls; `fresh_folder_known` says they are complete.
char fresh_folder[PATH_MAX];
char fresh_file[PATH_MAX];
char fresh_partial[PATH_MAX];
std::atomic<bool> fresh_folder_known{false};

void remember_fresh_folder(const std::string& folder) {
    const std::string file = folder + kFileName;
    const std::string partial = file + kPartialSuffix;
    if (partial.size() >= sizeof fresh_partial) return;
    std::copy(folder.c_str(), folder.c_str() + folder.size() + 1, fresh_folder);
    std::copy(file.c_str(), file.c_str() + file.size() + 1, fresh_file);
    std::copy(partial.c_str(), partial.c_str() + partial.size() + 1, fresh_partial);
    fresh_folder_known.store(true, std::memory_order_release);
}

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Coverage of a pixel by a shape given its signed distance, for soft edges.
float coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

std::vector<png_byte> draw_mark() {
    const Rgb background{0.078f, 0.067f, 0.122f};
    const Rgb purple{0.545f, 0.361f, 0.965f};
    const Rgb cyan{0.133f, 0.827f, 0.933f};
    std::vector<png_byte> pixels(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            Rgb c = background;
            // The disc.
            const float disc = std::hypot(px - 150.0f, py - 256.0f) - 78.0f;
            c = mix(c, purple, coverage(disc));
            // Three rounded bars, each a little more cyan than the one above.
            for (int i = 0; i < 3; ++i) {
                const float top = 176.0f + i * 64.0f, height = 32.0f, left = 262.0f, right = 448.0f - i * 36.0f;
                const float cx = std::clamp(px, left + height / 2, right - height / 2);
                const float d = std::hypot(px - cx, py - (top + height / 2)) - height / 2;
                const float t = std::clamp((px - left) / (448.0f - left), 0.0f, 1.0f);
                c = mix(c, mix(purple, cyan, std::clamp(t * 0.6f + i * 0.2f, 0.0f, 1.0f)), coverage(d));
            }
            png_byte* p = &pixels[(y * kSize + x) * 4];
            p[0] = static_cast<png_byte>(std::lround(c.r * 255));
            p[1] = static_cast<png_byte>(std::lround(c.g * 255));
            p[2] = static_cast<png_byte>(std::lround(c.b * 255));
            p[3] = 255;
        }
    }
    return pixels;
}

// A folder only this user can enter: the runtime folder's own, else a fresh one in the
// temporary folder. Never a fixed name in a folder others can write.
std::optional<std::string> private_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) {
            const std::string folder = std::string(runtime) + "/lumivox";
            if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
                struct stat own {};
                if (::lstat(folder.c_str(), &own) == 0 && S_ISDIR(own.st_mode) && own.st_uid == ::getuid() &&
                    (own.st_mode & 077) == 0) {
                    return folder;
                }
            }
        }
    }
    std::string pattern = std::filesystem::temp_directory_path().string() + "/lumivox-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    // A fresh folder is this process's alone: it goes when the process ends, or every start would
    // leave one. A quick exit skips atexit and calls remove_artwork_folder_now() instead.
    static std::string made;
    made = pattern;
    remember_fresh_folder(made);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return pattern;
}

std::optional<std::string> write_artwork() {
    const std::vector<png_byte> pixels = draw_mark();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = kSize;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return std::nullopt;
    std::vector<png_byte> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) return std::nullopt;

    const std::optional<std::string> folder = private_folder();
    if (!folder) return std::nullopt;
    const std::string path = *folder + kFileName;
    const std::string partial = path + kPartialSuffix;
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, encoded.data() + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == size && ::close(fd) == 0;
    if (!ok || ::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return std::nullopt;
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return std::nullopt;
    std::string url = uri;
    g_free(uri);
    return url;
}

}  // namespace

std::optional<std::string> artwork_url() {
    static std::once_flag once;
    static std::optional<std::string> url;
    std::call_once(once, [] { url = write_artwork(); });
    return url;
}

void remove_artwork_folder_now() noexcept {
    if (!fresh_folder_known.load(std::memory_order_acquire)) return;
    ::unlink(fresh_partial);
    ::unlink(fresh_file);
    ::rmdir(fresh_folder);
}

}  // namespace lumivox::media

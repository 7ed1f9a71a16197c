/*
 * Checks a saved VST3 component state and rebuilds its ending where that is damaged. The layout is
 * the record, eight zero bytes, JUCE's private data, that data's size in eight bytes and the magic
 * text. with_vst3_trailer writes this layout and check_vst3_component_state takes it apart from
 * the end backwards, so the two must change together. read_stream_within stands apart and collects
 * a stream's bytes up to a limit.
 */
#include "vst3_state.hpp"

#include <algorithm>
#include <array>

#include <juce_data_structures/juce_data_structures.h>

namespace lumivox::plugin {
namespace {

constexpr std::string_view kTrailerMagic = "JUCEPrivateData";
constexpr std::size_t kSizeBytes = 8;  // the private data's size, and the zeros before the data
// The length is given because a view made from the pointer alone would stop at the first zero and
// be empty.
constexpr std::string_view kZeros("\0\0\0\0\0\0\0\0", kSizeBytes);

std::uint64_t read_le64(const char* p) {
    std::uint64_t value = 0;
    // Starts at the highest byte: 2C 01 followed by six zeros gives 300. The cast keeps bytes
    // above 7F from being sign-extended.
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(p[i]);
    return value;
}

void append_le64(std::string& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

bool is_juce_private_data(std::string_view data) {
    return data == juce_vst3_private_data(false) || data == juce_vst3_private_data(true);
}

}  // namespace

// JUCE itself serialises both forms, once per process, so they can be compared byte for byte with
// what a host hands back.
const std::string& juce_vst3_private_data(bool bypassed) {
    static const std::array<std::string, 2> forms = [] {
        std::array<std::string, 2> out;
        for (bool b : {false, true}) {
            juce::ValueTree tree("JUCEPrivateData");
            tree.setProperty("Bypass", juce::var(b), nullptr);
            juce::MemoryOutputStream stream;
            tree.writeToStream(stream);
            out[b ? 1 : 0].assign(static_cast<const char*>(stream.getData()), stream.getDataSize());
        }
        return out;
    }();
    return forms[bypassed ? 1 : 0];
}

std::string with_vst3_trailer(std::string_view record, std::string_view private_data) {
    std::string out;
    // A 10-byte record without private data becomes 10 + 8 + 0 + 8 + 15 = 41 bytes.
    out.reserve(record.size() + private_data.size() + 2 * kSizeBytes + kTrailerMagic.size());
    out.append(record);
    append_le64(out, 0);
    out.append(private_data);
    append_le64(out, private_data.size());
    out.append(kTrailerMagic);
    return out;
}

Vst3StateCheck check_vst3_component_state(std::string_view stream) {
    // Even a refusal carries a well-formed stream, whose record is a single zero byte.
    const Vst3StateCheck refused{with_vst3_trailer(std::string_view("\0", 1), {}), HostContainer::refused};
    if (stream.empty() || stream.size() > kMaxVst3StateBytes) return refused;
    // Where the record ends and what private data of JUCE's follows it, as far as they are known.
    std::size_t sound_end = stream.size();
    std::string_view kept;
    bool whole = false;
    if (stream.size() >= kTrailerMagic.size() + kSizeBytes && stream.ends_with(kTrailerMagic)) {
        const std::size_t size_at = stream.size() - kTrailerMagic.size() - kSizeBytes;
        const std::string_view before = stream.substr(0, size_at);
        const std::uint64_t held = read_le64(stream.data() + size_at);
        // Written as a subtraction because held may be any 64-bit value and held + kSizeBytes
        // could wrap. For the 41-byte stream of a 10-byte record, size_at is 18 and held 0, so the
        // zeros are looked for at 10, where the record ends.
        if (size_at >= kSizeBytes && held <= size_at - kSizeBytes &&
            before.substr(size_at - held - kSizeBytes, kSizeBytes) == kZeros) {
            const std::string_view data = before.substr(size_at - held);
            whole = data.empty() || is_juce_private_data(data);  // else private data JUCE never writes is left out
            sound_end = size_at - held - kSizeBytes;
        } else {
            // A size that is no size of the data before it: when JUCE's private data is there
            // anyway, the size alone was damaged.
            sound_end = size_at;
            for (bool bypassed : {false, true}) {
                // Must stay a reference to the static string: kept views it after the loop, when
                // with_zeros is gone.
                const std::string& data = juce_vst3_private_data(bypassed);
                const std::string with_zeros = std::string(kZeros) + data;
                if (before.ends_with(with_zeros)) {
                    sound_end = size_at - with_zeros.size();
                    kept = data;
                }
            }
        }
    }
    // Nothing stands before the trailer, so there is no record to save.
    if (sound_end == 0) return refused;
    if (whole) return {std::string(stream), HostContainer::sound};
    // Also reached by a stream with no magic at its end: all of it is taken as the record and gets
    // a trailer with empty private data.
    return {with_vst3_trailer(stream.substr(0, sound_end), kept), HostContainer::mended};
}

std::string read_stream_within(const std::function<std::int64_t(char*, std::int32_t)>& read, std::size_t limit) {
    constexpr std::size_t kChunk = 1 << 16;
    std::string bytes;
    while (bytes.size() <= limit) {
        const std::size_t at = bytes.size();
        // Asks for up to one byte past the limit, so a caller can tell too long from just full:
        // with limit 100 and a 150-byte source, 101 bytes come back. The loop condition keeps this
        // at 1 or more.
        const auto want = static_cast<std::int32_t>(std::min(kChunk, limit + 1 - at));
        bytes.resize(at + static_cast<std::size_t>(want));
        const std::int64_t got = read(bytes.data() + at, want);
        // Cuts the buffer to what arrived, even if the reader reports a negative count or more
        // than was asked. A short read does not end the loop; zero or less does.
        bytes.resize(at + static_cast<std::size_t>(std::clamp<std::int64_t>(got, 0, want)));
        if (got <= 0) break;
    }
    return bytes;
}

}  // namespace lumivox::plugin

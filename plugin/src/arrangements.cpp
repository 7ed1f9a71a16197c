#include "arrangements.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <queue>

#include <juce_core/juce_core.h>

#include "engine/records/generation_request_check.hpp"
#include "engine/records/record_json.hpp"
#include "juce_text.hpp"

namespace lumivox::plugin {
namespace {

// Exponents beyond this many digits overflow the int JUCE's reader counts them in; any exponent
// beyond a double's range gives the same 0 or infinity as this one.
constexpr int kExponentDigits = std::numeric_limits<int>::digits10;
constexpr long long kFarExponent = 999;

// The number at `at` (its sign already passed): the digits of its whole part, of its fraction and
// of its exponent, and where it ends.
struct NumberText {
    std::size_t whole_begin = 0, whole_end = 0, fraction_begin = 0, fraction_end = 0;
    bool exponent_negative = false;
    std::size_t exponent_begin = 0, exponent_end = 0, end = 0;
};

NumberText scan_number(const std::string& text, std::size_t at) {
    const auto digits = [&text](std::size_t& i) {
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    };
    NumberText n;
    n.whole_begin = at;
    digits(at);
    n.whole_end = n.fraction_begin = n.fraction_end = at;
    if (at < text.size() && text[at] == '.') {
        n.fraction_begin = ++at;
        digits(at);
        n.fraction_end = at;
    }
    n.exponent_begin = n.exponent_end = at;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) n.exponent_negative = text[at++] == '-';
        n.exponent_begin = at;
        digits(at);
        n.exponent_end = at;
    }
    n.end = at;
    return n;
}

std::size_t significant_digits(const std::string& text, std::size_t begin, std::size_t end) {
    while (begin < end && text[begin] == '0') ++begin;
    return end - begin;
}

// True when the whole part's digits count beyond a 64-bit integer (its sign is taken after).
bool beyond_int64(const std::string& text, std::size_t begin, std::size_t end) {
    static const std::string kMax = std::to_string(std::numeric_limits<std::int64_t>::max());
    const std::size_t digits = significant_digits(text, begin, end);
    return digits > kMax.size() || (digits == kMax.size() && text.compare(end - digits, digits, kMax) > 0);
}

// The same number written so that JUCE's reader counts none of its digits in an integer: one
// digit before the point and the exponent that places it, or 0 when no digit is above 0.
std::string plain_number(const std::string& text, const NumberText& n) {
    const std::string digits = text.substr(n.whole_begin, n.whole_end - n.whole_begin) +
                               text.substr(n.fraction_begin, n.fraction_end - n.fraction_begin);
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    long long exponent = 0;
    if (significant_digits(text, n.exponent_begin, n.exponent_end) > static_cast<std::size_t>(kExponentDigits)) {
        exponent = kFarExponent;
    } else {
        for (std::size_t i = n.exponent_begin; i < n.exponent_end; ++i) exponent = exponent * 10 + (text[i] - '0');
    }
    if (n.exponent_negative) exponent = -exponent;
    exponent += static_cast<long long>(n.whole_end - n.whole_begin) - static_cast<long long>(first) - 1;
    exponent = std::clamp(exponent, -kFarExponent, kFarExponent);
    const std::string rest = digits.substr(first + 1);
    return digits.substr(first, 1) + (rest.empty() ? "" : ".") + rest + "e" + std::to_string(exponent);
}

// The text JUCE's JSON reader can take safely, or none. The reader recurses once per level: a
// text nesting arrays and objects as many levels as the engine's own reader refuses
// (kJsonDepthLimit, the outermost counting as 1) is none. It counts a number's whole part in a
// 64-bit integer and its exponent in an int, where more digits overflow (undefined behaviour):
// such a number is handed over as the same value written with one whole digit, so it reads as the
// double it is, out of range like 1e19, and the notes beside it stay.
std::optional<std::string> juce_readable(const std::string& text) {
    std::optional<std::string> rewritten;
    std::size_t copied = 0;  // of `text`, into `rewritten`
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth >= cantor::engine::kJsonDepthLimit) return std::nullopt;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c >= '0' && c <= '9') {
            const NumberText n = scan_number(text, i);
            if (beyond_int64(text, n.whole_begin, n.whole_end) ||
                significant_digits(text, n.exponent_begin, n.exponent_end) > static_cast<std::size_t>(kExponentDigits)) {
                if (!rewritten) rewritten.emplace().reserve(text.size());
                rewritten->append(text, copied, i - copied).append(plain_number(text, n));
                copied = n.end;
            }
            i = n.end - 1;
        }
    }
    if (!rewritten) return text;
    rewritten->append(text, copied, std::string::npos);
    return rewritten;
}

// The parsed text, or a void var when JUCE's reader cannot take it safely.
juce::var parse_bounded(const std::string& text) {
    const auto readable = juce_readable(text);
    return readable ? juce::JSON::parse(to_juce_string(*readable)) : juce::var();
}

// A live note's times as the engine bounds them: finite and within kMaxMelodyEndBeats of beat 0.
bool on_engine_timeline(double beat) {
    return std::isfinite(beat) && std::fabs(beat) <= cantor::engine::kMaxMelodyEndBeats;
}

bool has(const juce::var& object, const char* key) {
    const auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty(key);
}

// A number member, or `fallback` when it is missing or not finite.
double number(const juce::var& object, const char* key, double fallback) {
    if (!has(object, key)) return fallback;
    const double value = static_cast<double>(object[key]);
    return std::isfinite(value) ? value : fallback;
}

// The member as a finite JSON number, or nothing when it is missing or anything else.
std::optional<double> finite_number_member(const juce::var& object, const char* key) {
    if (!has(object, key)) return std::nullopt;
    const juce::var& value = object[key];
    if (!value.isInt() && !value.isInt64() && !value.isDouble()) return std::nullopt;
    const double d = static_cast<double>(value);
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

bool flag(const juce::var& object, const char* key, bool fallback) {
    return has(object, key) ? static_cast<bool>(object[key]) : fallback;
}

// An integer member, truncated toward zero; 64-bit values wrap to 32 bits as JUCE's conversion
// does, numbers beyond any integer give `fallback`.
std::int32_t integer(const juce::var& object, const char* key, std::int32_t fallback) {
    if (!has(object, key)) return fallback;
    const juce::var& value = object[key];
    if (value.isInt()) return static_cast<int>(value);
    if (value.isInt64()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<juce::int64>(value)));
    if (value.isDouble()) {
        const double d = std::trunc(static_cast<double>(value));
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return fallback;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(d)));
    }
    return static_cast<int>(value);
}

// Beats to samples, or -1 when the position lies beyond kMaxPreviewSamples.
std::int64_t to_samples(double beats, double samples_per_beat) {
    const double samples = std::round(beats * samples_per_beat);
    if (!(samples <= static_cast<double>(kMaxPreviewSamples))) return -1;
    return std::llround(beats * samples_per_beat);
}

}  // namespace

PreviewArrangement read_preview_arrangement(const std::string& text, double sample_rate) {
    const juce::var root = parse_bounded(text);
    const juce::var object = root.isObject() ? root : juce::var();
    const double S = sample_rate;
    PreviewArrangement p;
    const double tempo = std::clamp(number(object, "tempoBpm", 120.0), 20.0, kMaxTempoBpm);
    p.loop = flag(object, "loop", false);
    p.master_gain = static_cast<float>(std::clamp(number(object, "masterGain", 0.8), 0.0, 1.0));
    p.midi_out = flag(object, "midiOut", false);
    p.per_part_channels = flag(object, "perPartChannels", false);
    p.active_mask = integer(object, "activeMask", -1);
    const double P = S * 60.0 / tempo;
    p.samples_per_beat = P;

    const std::int64_t gap = std::llround(S * 0.006);
    std::int64_t length = 0;
    const juce::var notes = object.isObject() ? object["notes"] : juce::var();
    if (const auto* list = notes.getArray()) {
        p.events.reserve(static_cast<std::size_t>(list->size()) * 2);
        for (const juce::var& note : *list) {
            const juce::var n = note.isObject() ? note : juce::var();
            const std::int32_t pitch = std::clamp(integer(n, "pitch", 60), 0, 127);
            const double start = std::max(number(n, "startBeats", 0.0), 0.0);
            const double duration = std::max(number(n, "durationBeats", 0.5), 0.05);
            const float velocity = static_cast<float>(std::clamp(number(n, "velocity", 0.8), 0.0, 1.0));
            const std::int32_t voice = std::clamp(integer(n, "voice", 0), 0, 31);
            const std::int64_t on = to_samples(start, P);
            if (on < 0) continue;  // starts beyond any playable length
            std::int64_t end = to_samples(start + duration, P);
            if (end < 0) end = kMaxPreviewSamples;
            const std::int64_t off = end - gap > on ? end - gap : on + 1;
            p.events.push_back({static_cast<std::int32_t>(on), true, pitch, velocity, voice});
            p.events.push_back({static_cast<std::int32_t>(off), false, pitch, 0.0f, voice});
            length = std::max(length, off + gap);
        }
    }
    std::stable_sort(p.events.begin(), p.events.end(),
                     [](const PreviewEvent& a, const PreviewEvent& b) { return a.sample < b.sample; });
    length += static_cast<std::int64_t>(S * 0.25);
    const double loop_beats = number(object, "loopLengthBeats", 0.0);
    if (p.loop && loop_beats > 0) {
        std::int64_t loop_length = to_samples(loop_beats, P);
        if (loop_length < 0) loop_length = kMaxPreviewSamples;
        length = std::max<std::int64_t>(loop_length, 1);
    }
    p.length_samples = static_cast<std::int32_t>(std::min(length, 2 * kMaxPreviewSamples));
    p.has_click_origin = has(object, "clickOriginBeats");
    p.click_origin_beats = p.has_click_origin ? number(object, "clickOriginBeats", 0.0) : 0.0;
    p.click_bar_beats = std::max(number(object, "clickBarBeats", 4.0), 0.25);
    return p;
}

namespace {

struct LiveNote {
    double start, end;
    std::int32_t pitch;
    float velocity;
    std::int32_t voice;
};

// Which notes sound: in order of their starts (at equal starts in the text's order), a note that
// would start while kMaxLiveNotesSounding others sound is left out. A note that ends where
// another starts no longer sounds there.
std::vector<bool> within_output(const std::vector<LiveNote>& notes) {
    std::vector<std::size_t> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&notes](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
    std::vector<bool> kept(notes.size(), false);
    std::priority_queue<double, std::vector<double>, std::greater<>> ends;
    for (const std::size_t i : order) {
        while (!ends.empty() && ends.top() <= notes[i].start) ends.pop();
        if (ends.size() >= kMaxLiveNotesSounding) continue;
        ends.push(notes[i].end);
        kept[i] = true;
    }
    return kept;
}

}  // namespace

LiveArrangement read_live_arrangement(const std::string& text) {
    const juce::var root = parse_bounded(text);
    LiveArrangement live;
    if (!root.isObject()) {
        live.unreadable = !text.empty();
        return live;
    }
    live.per_part_channels = flag(root, "perPartChannels", false);
    std::vector<LiveNote> notes;
    if (const auto* list = root["notes"].getArray()) {
        notes.reserve(static_cast<std::size_t>(list->size()));
        for (const juce::var& n : *list) {
            if (!n.isObject()) continue;
            // A pitch, start or velocity that is missing or no finite number (a text, an object)
            // would otherwise read as 0 and sound as note 0, or at velocity 0.
            const auto start = finite_number_member(n, "startBeats");
            const auto pitch = finite_number_member(n, "pitch");
            const auto velocity = finite_number_member(n, "velocity");
            if (!start || !pitch || !velocity) {
                ++live.notes_not_numbers;
                continue;
            }
            // A note that starts or ends off the engine's timeline (a time like 1e308 whose end
            // overflows) has no place on it.
            const double duration = has(n, "durationBeats") ? static_cast<double>(n["durationBeats"]) : 0.0;
            const double end = *start + std::max(duration, 0.01);
            if (!on_engine_timeline(*start) || !std::isfinite(duration) || !on_engine_timeline(end)) {
                ++live.notes_off_timeline;
                continue;
            }
            // Clamped on the number itself, so 1e300 is the top note and 2^32 + 60 no note 60.
            const auto key = static_cast<std::int32_t>(std::clamp(std::trunc(*pitch), 0.0, 127.0));
            const auto level = static_cast<float>(std::clamp(*velocity, 0.0, 1.0));
            notes.push_back({*start, end, key, level, integer(n, "voice", 0)});
        }
    }
    const std::vector<bool> kept = within_output(notes);
    live.events.reserve(notes.size() * 2);
    std::uint32_t index = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!kept[i]) {
            ++live.notes_beyond_output;
            continue;
        }
        const LiveNote& n = notes[i];
        const std::int32_t channel = live.per_part_channels ? (n.voice & 15) + 1 : 1;
        live.events.push_back({n.start, true, n.pitch, n.velocity, n.voice, channel, index});
        live.events.push_back({n.end, false, n.pitch, n.velocity, n.voice, channel, index});
        ++index;
    }
    live.note_count = index;
    std::stable_sort(live.events.begin(), live.events.end(), [](const LiveEvent& a, const LiveEvent& b) {
        if (a.beat != b.beat) return a.beat < b.beat;
        return !a.is_on && b.is_on;
    });
    return live;
}

std::string live_fingerprint(const std::string& text) {
    if (text.empty()) return "none";
    std::uint32_t a = 0x811c9dc5u;
    std::uint32_t b = 0x9747b28cu;
    for (const char c : text) {
        const auto unit = static_cast<std::uint32_t>(static_cast<unsigned char>(c));
        a = (a ^ unit) * 0x01000193u;
        b = (b ^ unit) * 0x5bd1e995u;
        b ^= b >> 15;
    }
    char hashes[20];
    std::snprintf(hashes, sizeof hashes, "-%x-%x", a, b);
    return std::to_string(text.size()) + hashes;
}

}  // namespace lumivox::plugin

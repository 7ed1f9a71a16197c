/*
 * Turns environment variables into cached booleans and numbers. read_environment fetches and
 * classifies the raw text, the *_switch_value functions interpret it without touching the
 * environment, and one accessor per switch keeps the result in a function-local static. A change
 * to a variable after its accessor has first run is therefore not seen. Text that cannot be
 * interpreted yields the switch's default instead of an error.
 */
#include "engine/theory/engine_switches.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace cantor::engine {
namespace {

// Decodes one UTF-8 scalar at `pos`; gives its length, 0 when the bytes are not valid UTF-8.
std::size_t decode_utf8(std::string_view s, std::size_t pos, char32_t& out) {
    // Plain char may be signed, so bytes from 0x80 up are converted before they are masked and
    // compared.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // Smallest code point that needs this sequence length. It lets the final check refuse overlong
    // forms such as C0 80, which would decode to 0.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        // Reached by a stray continuation byte (10xxxxxx) or a lead byte from 0xF8 up.
        return 0;
    }
    // Refuses a sequence cut off by the end of the text before its continuation bytes are read.
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E3 80 80 starts at 3, grows to 0xC0 and ends at
        // 0x3000, the ideographic space.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    out = cp;
    return len;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t cp;
        std::size_t len = decode_utf8(s, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Returns a view into the argument, so the argument's storage must outlive the result. Text made
// only of spaces gives an empty view.
std::string_view trim_unicode_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        char32_t cp;
        std::size_t len = decode_utf8(s, start, cp);
        if (len == 0 || !is_unicode_space(cp)) break;
        start += len;
    }
    std::size_t end = start;
    // Walking forward and remembering where the last non-space ended avoids decoding UTF-8
    // backwards. Inner spaces survive: " 1 2 " has start 1 and end 4, giving "1 2".
    std::size_t last_non_space_end = start;
    while (end < s.size()) {
        char32_t cp;
        std::size_t len = decode_utf8(s, end, cp);
        if (len == 0) return s.substr(start);  // not UTF-8: callers refuse it before trimming
        end += len;
        if (!is_unicode_space(cp)) last_non_space_end = end;
    }
    return s.substr(start, last_non_space_end - start);
}

// Only the first argument is folded, so the second must already be lower case. The folding covers
// A to Z and ignores the locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

EnvironmentValue read_environment(const char* name) {
    EnvironmentValue value;
    const char* raw = std::getenv(name);
    // An unset variable returns the default-constructed value unchanged.
    if (!raw) return value;
    std::string_view text(raw);
    if (!is_valid_utf8(text)) {
        value.state = EnvironmentValue::State::not_unicode;
        return value;
    }
    value.state = EnvironmentValue::State::text;
    // Copies the text, because the buffer getenv returns may change with a later change to the
    // environment.
    value.text = std::string(text);
    return value;
}

// Exact match with no trimming: "1" turns the switch on, while "true" or " 1" leaves it off.
bool on_off_switch_value(const EnvironmentValue& value) {
    return value.state == EnvironmentValue::State::text && value.text == "1";
}

// Exactly "0" turns the switch off; unset, empty, "false" and undecodable values all leave it on.
bool default_on_switch_value(const EnvironmentValue& value) {
    return !(value.state == EnvironmentValue::State::text && value.text == "0");
}

// Checks the whole grammar by hand before std::from_chars converts, collecting on the way the
// digit counts needed when the result is out of range. Surrounding Unicode spaces are allowed; any
// other extra character gives nothing.
std::optional<double> parse_switch_number(std::string_view raw) {
    std::string_view text = trim_unicode_space(raw);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = text;
    // One sign is removed here because std::from_chars does not accept a leading plus. A second
    // sign, as in "+-5", then fails for lack of a mantissa digit.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const double inf = std::numeric_limits<double>::infinity();
    if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
        return negative ? -inf : inf;
    }
    if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // digits [ "." digits ] [ ("e" | "E") [sign] digits ], at least one mantissa digit.
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    long long first_digit_magnitude = 0;  // decimal position of the first non-zero digit
    bool seen_nonzero = false;
    long long integer_digits = 0;
    while (i < body.size() && is_digit(body[i])) {
        if (body[i] != '0' && !seen_nonzero) seen_nonzero = true;
        // Leading zeros do not count, so "0012" has two integer digits.
        if (seen_nonzero) ++integer_digits;
        ++i;
        ++mantissa_digits;
    }
    long long leading_fraction_zeros = 0;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) {
            if (!seen_nonzero) {
                if (body[i] == '0') {
                    // Counts the zeros between the point and the first non-zero digit, when the
                    // integer part has none: 2 for "0.005".
                    ++leading_fraction_zeros;
                } else {
                    seen_nonzero = true;
                }
            }
            ++i;
            ++mantissa_digits;
        }
    }
    // Refuses "." and "e5", while "5." and ".5" pass with one digit each.
    if (mantissa_digits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            exponent_negative = body[i] == '-';
            ++i;
        }
        std::size_t exponent_digits = 0;
        while (i < body.size() && is_digit(body[i])) {
            // The exponent stops growing once it reaches 100000000, so a very long one cannot
            // overflow. Its remaining digits are still consumed, so that the end-of-text check
            // works.
            if (exponent < 100000000) exponent = exponent * 10 + (body[i] - '0');
            ++i;
            ++exponent_digits;
        }
        if (exponent_digits == 0) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    // Trailing characters refuse the whole text, so "1 2" is not read as 1.
    if (i != body.size()) return std::nullopt;
    // A zero mantissa is zero whatever the exponent, and returning here keeps the sign of "-0".
    // The range branch below can then rely on a non-zero digit.
    if (!seen_nonzero) return negative ? -0.0 : 0.0;

    double value = 0.0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: the nearest double is an infinity or a zero.
        first_digit_magnitude = integer_digits > 0 ? integer_digits : -leading_fraction_zeros;
        // std::from_chars leaves value unchanged when out of range, so the decimal position
        // decides. "1e400" gives 1 + 400 = 401 and becomes infinity; "0.001e-400" gives -2 - 400 =
        // -402 and becomes zero.
        value = first_digit_magnitude + exponent > 0 ? inf : 0.0;
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    // The conversion saw only the unsigned body, so the sign is applied here, to infinities and
    // zeros as well.
    return negative ? -value : value;
}

double number_switch_value(const EnvironmentValue& value, double default_value, NumberRule rule) {
    if (value.state != EnvironmentValue::State::text) return default_value;
    // Blank text is set but holds no number, and the rule decides its meaning: a blank
    // CW_MIH_WEIGHT gives 0, while a blank CW_BVII_MIN_BEAT keeps its 0.5.
    if (trim_unicode_space(value.text).empty()) return rule == NumberRule::finite_only ? 0.0 : default_value;
    std::optional<double> parsed = parse_switch_number(value.text);
    if (!parsed) return default_value;
    // Under finite_only, "inf" and "nan" fall back to the default. Under the plain rule they reach
    // the caller, so code using those switches must expect them.
    if (rule == NumberRule::finite_only && !std::isfinite(*parsed)) return default_value;
    return *parsed;
}

namespace {

bool read_on_off(const char* name) { return on_off_switch_value(read_environment(name)); }

double read_number(const char* name, double default_value, NumberRule rule) {
    return number_switch_value(read_environment(name), default_value, rule);
}

}  // namespace

// Function-local statics: the first query of each switch reads the environment exactly once,
// concurrent first queries wait for it.
#define LUMIVOX_ON_OFF_SWITCH(fn, name)                 \
    bool fn() {                                          \
        static const bool value = read_on_off(name);     \
        return value;                                    \
    }
// Each expansion owns its static, so switches are read independently and in whatever order they
// are first queried. The default is fixed at that first query.
#define LUMIVOX_NUMBER_SWITCH(fn, name, default_value, rule)                  \
    double fn() {                                                              \
        static const double value = read_number(name, default_value, rule);    \
        return value;                                                          \
    }

// The on/off switches read false unless their variable is exactly "1", so the cw_no_ ones need an
// explicit opt-in. Numeric weights take the finite_only or plain rule line by line, which changes
// how blank and non-finite text is treated.
LUMIVOX_ON_OFF_SWITCH(cw_no_ending_resolve, "CW_NO_ENDING_RESOLVE")
LUMIVOX_ON_OFF_SWITCH(cw_no_resolution, "CW_NO_RESOLUTION")
LUMIVOX_NUMBER_SWITCH(cw_resolution_weight, "CW_RESOLUTION_WEIGHT", 3.0, NumberRule::finite_only)
LUMIVOX_NUMBER_SWITCH(cw_resolution_interior_weight, "CW_RESOLUTION_INTERIOR_WEIGHT", 0.5, NumberRule::finite_only)
LUMIVOX_ON_OFF_SWITCH(cw_no_mih, "CW_NO_MIH")
LUMIVOX_NUMBER_SWITCH(cw_mih_weight, "CW_MIH_WEIGHT", 4.0, NumberRule::finite_only)
LUMIVOX_ON_OFF_SWITCH(cw_no_bvii, "CW_NO_BVII")
LUMIVOX_NUMBER_SWITCH(cw_bvii_min_beat, "CW_BVII_MIN_BEAT", 0.5, NumberRule::plain)
LUMIVOX_ON_OFF_SWITCH(cw_no_dorian_iv, "CW_NO_DORIAN_IV")
LUMIVOX_NUMBER_SWITCH(cw_dorian_iv_min_beat, "CW_DORIAN_IV_MIN_BEAT", 0.5, NumberRule::plain)
LUMIVOX_NUMBER_SWITCH(cw_dorian_iv_min_dur, "CW_DORIAN_IV_MIN_DUR", 0.75, NumberRule::plain)
LUMIVOX_ON_OFF_SWITCH(cw_no_minor_v, "CW_NO_MINOR_V")
LUMIVOX_NUMBER_SWITCH(cw_minor_v_min_beat, "CW_MINOR_V_MIN_BEAT", 0.5, NumberRule::plain)
LUMIVOX_ON_OFF_SWITCH(cw_no_metrical_onset, "CW_NO_METRICAL_ONSET")
LUMIVOX_NUMBER_SWITCH(cw_metrical_onset_weight, "CW_METRICAL_ONSET_WEIGHT", 7.0, NumberRule::plain)
LUMIVOX_ON_OFF_SWITCH(cw_pt_hold, "CW_PT_HOLD")
LUMIVOX_NUMBER_SWITCH(cw_pt_hold_weight, "CW_PT_HOLD_WEIGHT", 12.0, NumberRule::plain)
LUMIVOX_ON_OFF_SWITCH(cw_no_final_note_chord, "CW_NO_FINAL_NOTE_CHORD")
LUMIVOX_ON_OFF_SWITCH(cw_no_close_tier2_third, "CW_NO_CLOSE_TIER2_THIRD")
LUMIVOX_ON_OFF_SWITCH(cw_no_closeness, "CW_NO_CLOSENESS")
LUMIVOX_ON_OFF_SWITCH(cw_no_quartal_3v_above_stack, "CW_NO_QUARTAL_3V_ABOVE_STACK")
LUMIVOX_ON_OFF_SWITCH(cw_no_close_parallel_break, "CW_NO_CLOSE_PARALLEL_BREAK")
LUMIVOX_ON_OFF_SWITCH(cw_no_close_adapter_rehollow, "CW_NO_CLOSE_ADAPTER_REHOLLOW")
LUMIVOX_ON_OFF_SWITCH(cw_no_thirds_2v_below_strict, "CW_NO_THIRDS_2V_BELOW_STRICT")
LUMIVOX_ON_OFF_SWITCH(cw_sixths_fifth_rescue, "CW_SIXTHS_FIFTH_RESCUE")
LUMIVOX_ON_OFF_SWITCH(cw_no_melody_transparency, "CW_NO_MELODY_TRANSPARENCY")
LUMIVOX_ON_OFF_SWITCH(cw_no_contour_revoice, "CW_NO_CONTOUR_REVOICE")
LUMIVOX_ON_OFF_SWITCH(cw_no_crowding, "CW_NO_CROWDING")
LUMIVOX_ON_OFF_SWITCH(cw_no_crowding_lone_skip, "CW_NO_CROWDING_LONE_SKIP")
LUMIVOX_ON_OFF_SWITCH(cw_no_chord_coverage, "CW_NO_CHORD_COVERAGE")
LUMIVOX_ON_OFF_SWITCH(cw_no_root_bass, "CW_NO_ROOT_BASS")
LUMIVOX_ON_OFF_SWITCH(cw_peak_yield, "CW_PEAK_YIELD")
LUMIVOX_ON_OFF_SWITCH(cw_no_bass_guard, "CW_NO_BASS_GUARD")
LUMIVOX_ON_OFF_SWITCH(cw_no_lil_respread, "CW_NO_LIL_RESPREAD")
LUMIVOX_ON_OFF_SWITCH(cw_no_interval_ending_home, "CW_NO_INTERVAL_ENDING_HOME")
LUMIVOX_ON_OFF_SWITCH(cw_no_legato_repeat_trim, "CW_NO_LEGATO_REPEAT_TRIM")
LUMIVOX_ON_OFF_SWITCH(cw_no_guard_reads, "CW_NO_GUARD_READS")

bool cw_close_3v_third() {
    // Written out because the on/off macro defaults to false, while this switch stays true unless
    // its variable is "0".
    static const bool value = default_on_switch_value(read_environment("CW_CLOSE_3V_THIRD"));
    return value;
}

}  // namespace cantor::engine

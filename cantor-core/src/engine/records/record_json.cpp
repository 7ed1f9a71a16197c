/*
 * Writes JSON text and reads it back for the record layer. Two sources offer the same pull-style
 * calls: ValueSource walks a parsed Json tree, while TextSource parses the text as it goes. A
 * reader asks for the kind or takes a value, and steps through containers with begin, next and end
 * calls that push and pop a frame. Failures are thrown as ReadFailure; the functions here that
 * take a whole text catch it and return an error Result. Text failures add a line and column, tree
 * failures do not.
 */
#include "engine/records/record_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/base/js_numeric.hpp"

namespace cantor::engine {

// ---- Writing -----------------------------------------------------------------------------------

namespace {

// The shortest form of a finite `value` at `first` (64 bytes are always enough), with ".0" after a
// whole number; returns its end. A whole number below 10,000 in magnitude is written from its
// integer: its shortest form is its digits, as fixed notation is shorter than "1e+03" and the
// like (a test compares the two over every such number). -0.0 takes the general path.
char* write_f64(char* first, double value) {
    constexpr double kDigitsOnly = 10000.0;
    if (value > -kDigitsOnly && value < kDigitsOnly && value != 0.0) {
        // The range test has to come first: converting a double that does not fit an int is
        // undefined. For 12.5 whole is 12, the comparison fails and the general path writes 12.5.
        const auto whole = static_cast<int>(value);
        if (static_cast<double>(whole) == value) {
            char* end = std::to_chars(first, first + 8, whole).ptr;
            *end++ = '.';
            *end++ = '0';
            return end;
        }
    }
    char* end = std::to_chars(first, first + 64, value).ptr;
    // An exponent already marks the number as a float, so 100000.0 stays 1e+05, while 12345.0
    // comes out of to_chars as 12345 and gains the ".0".
    if (std::find_if(first, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
    }
    return end;
}

}  // namespace

// JSON has no spelling for NaN or infinity, so both become null, here and in append_f64. This test
// also keeps them away from write_f64, which expects a finite value.
std::string format_f64(double value) {
    if (!std::isfinite(value)) return "null";
    std::array<char, 64> buffer{};
    return std::string(buffer.data(), write_f64(buffer.data(), value));
}

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 64> buffer{};
    out.append(buffer.data(), write_f64(buffer.data(), value));
}

// Copies runs of ordinary bytes and escapes the quote, the backslash and the control characters
// below 0x20. Bytes from 0x80 up pass through unchecked, so the output is valid UTF-8 only if the
// input was.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Characters written unchanged go in as one run.
        std::size_t run = i;
        while (run < text.size()) {
            const auto r = static_cast<unsigned char>(text[run]);
            if (r < 0x20 || r == '"' || r == '\\') break;
            ++run;
        }
        out.append(text.data() + i, run - i);
        if (run == text.size()) break;
        const char c = text[run];
        i = run + 1;
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0xF]);
        }
    }
    out.push_back('"');
}

// Quotes input for an error message, cut to at most 40 bytes of the original so that a huge string
// does not swamp the message. Escapes are added after the cut, so the quoted result can be longer.
std::string refusal_quote(std::string_view text) {
    constexpr std::size_t kShown = 40;
    const bool cut = text.size() > kShown;
    if (cut) {
        // text[end] is the first byte dropped. If it is a continuation byte, the cut lies inside a
        // character and moves back to its lead byte: with a three-byte character at offsets 39 to
        // 41, end goes from 40 to 39 and the whole character is left out.
        std::size_t end = kShown;
        // Never split a UTF-8 sequence.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    std::string out;
    append_json_string(out, text);
    // The text ends with its closing quote, so inserting one place before the end puts the dots
    // inside the quotes.
    if (cut) out.insert(out.size() - 1, "...");
    return out;
}

// Shows up to 12 numbers. With 13 values the text ends in ", ...] (13 entries)", so the full count
// is still told; an empty list gives "[]".
std::string refusal_list_quote(const std::vector<double>& values) {
    constexpr std::size_t kShown = 12;
    const std::size_t shown = std::min(values.size(), kShown);
    std::string out = "[";
    for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + short_number_text(values[i]);
    if (values.size() > kShown) return out + ", ...] (" + std::to_string(values.size()) + " entries)";
    return out + "]";
}

// Each nested container is a further call, so the call stack grows with the depth of the value;
// json_depth_exceeds_limit can test that depth without recursing.
void append_json(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        // Integers are written from their own 64-bit type; going through double would turn
        // 9007199254740993 into 9007199254740992.
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case Json::value_t::number_float: append_f64(out, value.get<double>()); return;
        case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value) {
                if (!first) out.push_back(',');
                first = false;
                append_json(out, item);
            }
            out.push_back(']');
            return;
        }
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, it.key());
                out.push_back(':');
                append_json(out, it.value());
            }
            out.push_back('}');
            return;
        }
        default: out += "null"; return;  // null, and the library's binary/discarded kinds
    }
}

std::string json_to_text(const Json& value) {
    std::string out;
    append_json(out, value);
    return out;
}

// The outermost container counts as depth 1, and a container at depth kJsonDepthLimit is already
// too deep: with a limit of 4, three nested arrays pass and four do not. Scalars have no depth, so
// a bare number gives false.
bool json_depth_exceeds_limit(const Json& value) {
    // Explicit stack: a hostile value must not be able to exhaust the call stack here.
    struct Item {
        const Json* node;
        int depth;
    };
    std::vector<Item> stack{{&value, 1}};
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        if (!item.node->is_structured()) continue;
        if (item.depth >= kJsonDepthLimit) return true;
        for (const auto& child : *item.node) {
            if (child.is_structured()) stack.push_back({&child, item.depth + 1});
        }
    }
    return false;
}

// Parses one complete document. take_any stops after the first value, so without finish_document
// the text "1 2" would be accepted as 1.
Result<Json> parse_json_value(std::string_view text) {
    try {
        record_json_detail::TextSource src(text);
        Json value = src.take_any();
        src.finish_document();
        return value;
    } catch (record_json_detail::ReadFailure& failure) {
        return error_text(std::move(failure.text));
    }
}

// Looks at the top level only. The text is read to its end even after a match, so a syntax error
// behind the key still gives an error rather than true; a valid document that is not an object
// gives false.
Result<bool> json_text_has_member(std::string_view text, std::string_view key) {
    try {
        record_json_detail::TextSource src(text);
        bool found = false;
        if (src.kind() == record_json_detail::Kind::object) {
            src.begin_object("a map");
            std::string name;
            while (src.next_key(name)) {
                found = found || name == key;
                // next_key leaves the source in front of the value, which has to be consumed
                // before the next call can find a comma or brace.
                src.skip();
            }
        } else {
            src.skip();
        }
        src.finish_document();
        return found;
    } catch (record_json_detail::ReadFailure& failure) {
        return error_text(std::move(failure.text));
    }
}

namespace record_json_detail {

std::string invalid_type_text(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length_text(std::size_t count, std::string_view expected) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

std::string struct_expected(std::string_view name) { return "struct " + std::string(name); }

std::string struct_length_expected(std::string_view name, std::size_t fields) {
    return "struct " + std::string(name) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

namespace {

// Scalars show their content, containers just "sequence" or "map", so the text stays short
// whatever their size. TextSource::describe_found builds the same wording from text.
std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + format_f64(value.get<double>()) + "`";
        case Json::value_t::string: return "string " + refusal_quote(value.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "null";
    }
}

double number_as_f64(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_unsigned: return static_cast<double>(value.get<std::uint64_t>());
        case Json::value_t::number_integer: return static_cast<double>(value.get<std::int64_t>());
        default: return value.get<double>();
    }
}

}  // namespace

// ---- ValueSource -------------------------------------------------------------------------------

Kind ValueSource::kind() const {
    switch (current_->type()) {
        case Json::value_t::boolean: return Kind::boolean;
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer:
        case Json::value_t::number_float: return Kind::number;
        case Json::value_t::string: return Kind::string;
        case Json::value_t::array: return Kind::array;
        case Json::value_t::object: return Kind::object;
        default: return Kind::null;
    }
}

// Nothing is consumed on a tree: current_ stays put until next_element or next_key moves it, so a
// take call may be repeated on the same value.
bool ValueSource::take_null() { return kind() == Kind::null; }

double ValueSource::take_f64() {
    if (kind() != Kind::number) fail_type(kExpectedF64);
    return number_as_f64(*current_);
}

bool ValueSource::take_bool() {
    if (kind() != Kind::boolean) fail_type("a boolean");
    return current_->get<bool>();
}

std::string ValueSource::take_string() {
    if (kind() != Kind::string) fail_type("a string");
    return current_->get<std::string>();
}

Json ValueSource::take_any() { return *current_; }

void ValueSource::fail(std::string text) const { throw ReadFailure{std::move(text)}; }

void ValueSource::fail_type(std::string_view expected) { fail(invalid_type_text(describe_value(*current_), expected)); }

// Opens current_ for iteration. The frame remembers the node itself, because current_ moves on to
// the children and to whatever they contain.
void ValueSource::begin_array(std::string_view expected) {
    if (!current_->is_array()) fail_type(expected);
    frames_.push_back({current_, 0, {}});
}

bool ValueSource::next_element() {
    Frame& frame = frames_.back();
    if (frame.index >= frame.node->size()) {
        // The frame goes away together with the false result, so the caller must not call
        // next_element or end_array_after_fields again for this array; frames_.back() would then
        // be the enclosing container, or nothing at all.
        frames_.pop_back();
        return false;
    }
    current_ = &(*frame.node)[frame.index++];
    return true;
}

// Closes an array from which a fixed number of entries has been taken, and refuses a surplus. With
// five taken from six, index is 5 and the error reads "invalid length 6, expected fewer elements
// in array".
void ValueSource::end_array_after_fields() {
    Frame& frame = frames_.back();
    if (frame.index < frame.node->size()) fail(invalid_length_text(frame.node->size(), "fewer elements in array"));
    frames_.pop_back();
}

void ValueSource::begin_object(std::string_view expected) {
    if (!current_->is_object()) fail_type(expected);
    frames_.push_back({current_, 0, current_->begin()});
}

bool ValueSource::next_key(std::string& key) {
    Frame& frame = frames_.back();
    if (frame.it == frame.node->end()) {
        frames_.pop_back();
        return false;
    }
    key = frame.it.key();
    current_ = &frame.it.value();
    ++frame.it;
    return true;
}

// ---- TextSource --------------------------------------------------------------------------------

void TextSource::fail(std::string text) const {
    // The position is where reading stopped, so code that refuses a character usually advances
    // over it first. column_ is 0 right after a newline, so an unexpected third character on that
    // line is reported as column 3.
    throw ReadFailure{text + " at line " + std::to_string(line_) + " column " + std::to_string(column_)};
}

// Moves by one byte and must not be called at the end of the text, since it reads text_[pos_]
// unchecked. Columns count bytes: a two-byte character moves the column by 2.
void TextSource::advance() {
    if (text_[pos_] == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    ++pos_;
}

void TextSource::skip_ws() {
    while (!at_end()) {
        const char c = peek();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        advance();
    }
}

// Counts down once per opened container. With 3 left, two containers can be open at once and the
// third fails, since the counter reaches 0. This bounds the recursion of parse_any and skip; leave
// gives the level back when a container closes.
void TextSource::enter() {
    if (--depth_left_ == 0) fail("recursion limit exceeded");
}

void TextSource::leave() { ++depth_left_; }

// Skips whitespace, then judges by the next character without consuming it, so "nul" is reported
// as null and fails later in expect_literal. On return the position is at an existing character,
// which lets callers peek without another end check.
Kind TextSource::kind() {
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    switch (peek()) {
        case 'n': return Kind::null;
        case 't':
        case 'f': return Kind::boolean;
        case '"': return Kind::string;
        case '[': return Kind::array;
        case '{': return Kind::object;
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return Kind::number;
            advance();
            fail("expected value");
    }
}

void TextSource::expect_literal(std::string_view word) {
    for (char c : word) {
        if (at_end()) fail("EOF while parsing a value");
        if (peek() != c) {
            advance();
            fail("expected ident");
        }
        advance();
    }
}

// On false nothing but whitespace has been consumed, so the caller can go on to take the value as
// another type.
bool TextSource::take_null() {
    if (kind() != Kind::null) return false;
    expect_literal("null");
    return true;
}

// Expects the position at a minus or a digit, as kind() has found. The JSON grammar is checked by
// hand first, because from_chars accepts forms that JSON does not, such as 01 or "1." with no
// digit after the point. The checked span then becomes an integer or a double.
TextSource::Number TextSource::parse_number() {
    const std::size_t begin = pos_;
    bool negative = false;
    if (peek() == '-') {
        negative = true;
        advance();
    }
    auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (!digit()) {
        if (at_end()) fail("EOF while parsing a value");
        advance();
        fail("invalid number");
    }
    if (peek() == '0') {
        advance();
        if (digit()) {
            advance();
            fail("invalid number");
        }
    } else {
        while (digit()) advance();
    }
    // The spelling decides the type, not the value: 1.0 and 1e3 become floating even though they
    // are whole.
    bool is_float = false;
    if (!at_end() && peek() == '.') {
        is_float = true;
        advance();
        if (!digit()) {
            if (at_end()) fail("EOF while parsing a value");
            advance();
            fail("invalid number");
        }
        while (digit()) advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
        is_float = true;
        advance();
        if (!at_end() && (peek() == '+' || peek() == '-')) advance();
        if (!digit()) {
            if (at_end()) fail("EOF while parsing a value");
            advance();
            fail("invalid number");
        }
        while (digit()) advance();
    }
    const char* first = text_.data() + begin;
    const char* last = text_.data() + pos_;
    Number number{};
    if (!is_float) {
        const char* digits = first + (negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        // Parsed without the sign, so one unsigned conversion serves both cases.
        // 18446744073709551615 still fits; 18446744073709551616 gives an error code and goes on to
        // the double conversion.
        auto [end, ec] = std::from_chars(digits, last, magnitude);
        if (ec == std::errc() && end == last) {
            if (!negative) {
                number.kind = Number::unsigned_int;
                number.u = magnitude;
                return number;
            }
            // The negative side reaches 2^63 in magnitude, one more than the positive side of an
            // int64. That one value is handled separately below, because 2^63 does not fit an
            // int64 and could not be negated there.
            constexpr std::uint64_t limit = std::uint64_t{1} << 63;
            if (magnitude <= limit) {
                number.kind = Number::negative_int;
                // -0 is the integer 0: its sign does not survive, as for any integer literal.
                number.i = magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude);
                return number;
            }
        }
        // Integer literals beyond 64 bits are read as floats.
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // from_chars reports too large and too small with the same code and leaves value untouched, so
    // the two are told apart by an estimate of the decimal magnitude: the written exponent plus
    // the place of the first non-zero digit.
    if (ec == std::errc::result_out_of_range) {
        // Overflow is an error; a magnitude too small for a double reads as zero.
        long long exponent = 0;
        const char* e = first;
        while (e < last && *e != 'e' && *e != 'E') ++e;
        if (e < last) {
            long long parsed = 0;
            const char* start = e + 1;
            bool minus = false;
            if (start < last && (*start == '+' || *start == '-')) minus = *start++ == '-';
            auto res = std::from_chars(start, last, parsed);
            // An exponent too long for a long long is clamped to a quarter of the maximum, which
            // leaves room to add lead without overflow.
            if (res.ec == std::errc::result_out_of_range) parsed = std::numeric_limits<long long>::max() / 4;
            exponent = minus ? -parsed : parsed;
        }
        // Position of the first significant digit relative to the decimal point.
        long long lead = 0;
        bool seen_point = false, seen_digit = false;
        long long integer_digits = 0, leading_fraction_zeros = 0;
        // Counts the integer digits from the first non-zero one on or, if there are none, the
        // zeros right after the point: 12.5 gives a lead of 2, 0.001 a lead of -2.
        for (const char* p = first; p < e; ++p) {
            if (*p == '.') {
                seen_point = true;
            } else if (*p >= '0' && *p <= '9') {
                if (!seen_point) {
                    if (seen_digit || *p != '0') ++integer_digits;
                } else if (!seen_digit && integer_digits == 0 && *p == '0') {
                    ++leading_fraction_zeros;
                }
                if (*p != '0') seen_digit = true;
            }
        }
        lead = integer_digits > 0 ? integer_digits : -leading_fraction_zeros;
        // For 1e400 the sum is 400 + 1 = 401, an overflow. For 0.001e-400 it is -400 - 2 = -402,
        // so the number reads as zero and keeps a minus sign if it has one.
        if (exponent + lead > 0) fail("number out of range");
        value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != last) {
        fail("invalid number");
    }
    number.kind = Number::floating;
    number.f = value;
    return number;
}

unsigned TextSource::parse_hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) fail("EOF while parsing a string");
        const char c = peek();
        advance();
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
        else fail("invalid escape");
    }
    return value;
}

namespace {
// Expects a code point up to 0x10FFFF that is no surrogate, which parse_string has ensured. Each
// continuation byte carries six bits: 0xE9 becomes 0xC3 0xA9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F
// is 0x29.
void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
}  // namespace

std::string TextSource::parse_string() {
    advance();  // opening quote
    std::string out;
    while (true) {
        // A run of plain ASCII (no quote, backslash, control or newline) is copied at once; the
        // column moves by its length, as one advance a character would move it.
        std::size_t run = pos_;
        while (run < text_.size()) {
            const auto r = static_cast<unsigned char>(text_[run]);
            if (r < 0x20 || r >= 0x80 || r == '"' || r == '\\') break;
            ++run;
        }
        if (run != pos_) {
            out.append(text_.data() + pos_, run - pos_);
            column_ += run - pos_;
            pos_ = run;
        }
        if (at_end()) fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(peek());
        if (c == '"') {
            advance();
            return out;
        }
        if (c < 0x20) {
            advance();
            fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c == '\\') {
            advance();
            if (at_end()) fail("EOF while parsing a string");
            const char e = peek();
            advance();
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    unsigned cp = parse_hex4();
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                            fail("lone leading surrogate in hex escape");
                        }
                        advance();
                        advance();
                        const unsigned low = parse_hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: fail("invalid escape");
            }
            continue;
        }
        // A multi-byte UTF-8 sequence must be well formed; text is carried as UTF-8 everywhere.
        std::size_t length = 0;
        unsigned cp = 0;
        // The lead byte tells the length and holds the top bits. A stray continuation byte or a
        // byte from 0xF8 up matches none of the three patterns and is refused.
        if ((c & 0xE0) == 0xC0) { length = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { length = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { length = 4; cp = c & 0x07; }
        else { advance(); fail("invalid unicode code point"); }
        if (pos_ + length > text_.size()) fail("EOF while parsing a string");
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text_[pos_ + k]);
            if ((cc & 0xC0) != 0x80) { advance(); fail("invalid unicode code point"); }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // A code point must use its shortest form: the bytes 0xC0 0xAF decode to 0x2F, which fits
        // in one byte, and are refused.
        const bool overlong = (length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            advance();
            fail("invalid unicode code point");
        }
        out.append(text_.substr(pos_, length));
        for (std::size_t k = 0; k < length; ++k) advance();
    }
}

// Consumes a scalar to describe it, so the error position lies behind the value, and a malformed
// scalar raises its own syntax error instead of the type error. Arrays and objects are named
// without being entered, so there the position is in front of the bracket.
std::string TextSource::describe_found() {
    switch (kind()) {
        case Kind::null: expect_literal("null"); return "null";
        case Kind::boolean: {
            const bool value = take_bool();
            return value ? "boolean `true`" : "boolean `false`";
        }
        case Kind::number: {
            const Number n = parse_number();
            if (n.kind == Number::unsigned_int) return "integer `" + std::to_string(n.u) + "`";
            if (n.kind == Number::negative_int) return "integer `" + std::to_string(n.i) + "`";
            return "floating point `" + format_f64(n.f) + "`";
        }
        case Kind::string: return "string " + refusal_quote(parse_string());
        case Kind::array: return "sequence";
        case Kind::object: return "map";
    }
    return "null";
}

void TextSource::fail_type(std::string_view expected) {
    const std::string found = describe_found();
    fail(invalid_type_text(found, expected));
}

double TextSource::take_f64() {
    if (kind() != Kind::number) fail_type(kExpectedF64);
    const Number n = parse_number();
    if (n.kind == Number::unsigned_int) return static_cast<double>(n.u);
    if (n.kind == Number::negative_int) return static_cast<double>(n.i);
    return n.f;
}

bool TextSource::take_bool() {
    if (kind() != Kind::boolean) fail_type("a boolean");
    if (peek() == 't') {
        expect_literal("true");
        return true;
    }
    expect_literal("false");
    return false;
}

std::string TextSource::take_string() {
    if (kind() != Kind::string) fail_type("a string");
    return parse_string();
}

Json TextSource::take_any() { return parse_any(); }

Json TextSource::parse_any() {
    switch (kind()) {
        case Kind::null: expect_literal("null"); return Json(nullptr);
        case Kind::boolean: return Json(take_bool());
        case Kind::number: {
            const Number n = parse_number();
            // The integer or float form survives into the tree, so append_json writes 1 back as 1
            // and 1.0 as 1.0.
            if (n.kind == Number::unsigned_int) return Json(n.u);
            if (n.kind == Number::negative_int) return Json(n.i);
            return Json(n.f);
        }
        case Kind::string: return Json(parse_string());
        case Kind::array: {
            begin_array("a sequence");
            Json array = Json::array();
            while (next_element()) array.push_back(parse_any());
            return array;
        }
        case Kind::object: {
            begin_object("a map");
            Json object = Json::object();
            std::string key;
            while (next_key(key)) object[key] = parse_any();  // a repeated key: the last one wins
            return object;
        }
    }
    return Json(nullptr);
}

// Checks the same grammar as parse_any but builds no tree; a skipped value with a syntax error
// still fails.
void TextSource::skip() {
    switch (kind()) {
        case Kind::null: expect_literal("null"); return;
        case Kind::boolean: (void)take_bool(); return;
        case Kind::number: (void)parse_number(); return;
        case Kind::string: (void)parse_string(); return;
        case Kind::array:
            begin_array("a sequence");
            while (next_element()) skip();
            return;
        case Kind::object: {
            begin_object("a map");
            std::string key;
            while (next_key(key)) skip();
            return;
        }
    }
}

void TextSource::begin_array(std::string_view expected) {
    if (kind() != Kind::array) fail_type(expected);
    // The bracket is consumed before enter, so a depth error is reported at the bracket itself.
    // The new frame's count of 0 tells next_member that no comma is due yet.
    advance();
    enter();
    frames_.push_back({false, 0});
}

// Handles what lies between members, for arrays and objects alike. The closing character is tested
// before the comma, so [] ends at once. For [1,] the first call returns true at the 1; the second
// takes the comma, sees the bracket and fails with "trailing comma".
bool TextSource::next_member(char close, const char* eof_message, const char* separator_message) {
    Frame& frame = frames_.back();
    skip_ws();
    if (at_end()) fail(eof_message);
    if (peek() == close) {
        advance();
        leave();
        frames_.pop_back();
        return false;
    }
    if (frame.count > 0) {
        if (peek() != ',') {
            advance();
            fail(separator_message);
        }
        advance();
        skip_ws();
        if (at_end()) fail("EOF while parsing a value");
        if (peek() == close) {
            advance();
            fail("trailing comma");
        }
    }
    return true;
}

bool TextSource::next_element() {
    if (!next_member(']', "EOF while parsing a list", "expected `,` or `]`")) return false;
    // Counted when the element starts. The caller must consume it before calling again, or its
    // first character is taken for a missing comma; ValueSource has no such need.
    ++frames_.back().count;
    return true;
}

// Closes an array after a fixed number of entries, in place of a last next_element call. A comma
// is refused like any other character, so both a further entry and a trailing comma give "trailing
// characters".
void TextSource::end_array_after_fields() {
    skip_ws();
    if (at_end()) fail("EOF while parsing a list");
    if (peek() != ']') {
        advance();
        fail("trailing characters");
    }
    advance();
    leave();
    frames_.pop_back();
}

void TextSource::begin_object(std::string_view expected) {
    if (kind() != Kind::object) fail_type(expected);
    advance();
    enter();
    frames_.push_back({true, 0});
}

bool TextSource::next_key(std::string& key) {
    if (!next_member('}', "EOF while parsing an object", "expected `,` or `}`")) return false;
    Frame& frame = frames_.back();
    // next_member has left the position at a character that is neither whitespace nor the end, so
    // this peek needs no check.
    if (peek() != '"') {
        advance();
        fail("key must be a string");
    }
    key = parse_string();
    skip_ws();
    if (at_end()) fail("EOF while parsing an object");
    if (peek() != ':') {
        advance();
        fail("expected `:`");
    }
    advance();
    ++frame.count;
    return true;
}

// Called once the document's value has been taken; whitespace may follow it, anything else is an
// error.
void TextSource::finish_document() {
    skip_ws();
    if (!at_end()) {
        advance();
        fail("trailing characters");
    }
}

}  // namespace record_json_detail
}  // namespace cantor::engine

// Record JSON: one set of rules by which every engine record is read from JSON and written back.
// A record declares its fields once (RecordSpec<R>); the same table drives reading from a parsed
// JSON value (desktop commands, profile conversion), reading straight from request text (plug-in),
// compact text writing and writing to a JSON value.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {

// The JSON value type: objects hold each key once (last occurrence wins) and iterate in ascending
// unsigned byte order of their keys; numbers keep their kind (unsigned, negative integer, float).
using Json = nlohmann::json;

// A map from text to JSON value, ordered by key bytes: the catch-all map of open records.
using JsonMap = std::map<std::string, Json>;

// Expected part of an invalid-type error for a 64-bit float field.
inline constexpr std::string_view kExpectedF64 = "f64";

// Arrays and objects may nest at most this many levels minus one (the outermost counts as 1).
inline constexpr int kJsonDepthLimit = 128;

// ---- Text helpers shared by the writers -------------------------------------------------------

// Shortest decimal form that reads back to the same float; whole numbers get ".0" (60.0, -0.0).
// Non-finite values give "null".
std::string format_f64(double value);
void append_f64(std::string& out, double value);

// Appends `text` as a JSON string: quote and backslash escaped, \b \f \n \r \t, other controls as
// \u00XX (lowercase hex), everything else (including "/" and non-ASCII) unchanged.
void append_json_string(std::string& out, std::string_view text);

// A text of the request as a refusal quotes it: as a JSON string, cut after 40 bytes (never inside
// a UTF-8 sequence) with "..." before the closing quote, so that no answer grows with its input.
std::string refusal_quote(std::string_view text);

// A list of numbers of the request as a refusal quotes it: "[a, b, c]", or past 12 entries the first 12,
// then "..." and the count ("[a, ..., l, ...] (N entries)"), so that no answer grows with its input.
std::string refusal_list_quote(const std::vector<double>& values);

// Appends a JSON value compactly, objects in key order, floats by format_f64.
void append_json(std::string& out, const Json& value);
std::string json_to_text(const Json& value);

// Parses JSON text into a JSON value with the depth limit, line/column in errors, and only
// white space allowed after the document. Duplicate keys: the last occurrence wins.
Result<Json> parse_json_value(std::string_view text);

// Reads `text` as parse_json_value does, with its errors, but builds no value: whether the
// document is an object with a member named `key` (repeated or not).
Result<bool> json_text_has_member(std::string_view text, std::string_view key);

// True when `value` nests arrays/objects kJsonDepthLimit levels deep or more (no recursion).
bool json_depth_exceeds_limit(const Json& value);

// ---- Record declarations -----------------------------------------------------------------------

// What a missing key (object form) or a short array (array form) means for a field.
enum class Absent {
    required,   // missing key: "missing field"; short array: "invalid length"
    optional,   // missing key: absent; short array: "invalid length"; null reads as absent
    defaulted,  // missing key or short array: the member's empty value (absent, empty list, false)
};

// ordinary: object and array forms, undeclared keys skipped.
// catch_all: object form only, undeclared keys kept in the record's `extraFields`.
enum class RecordForm { ordinary, catch_all };

template <class R, class M>
struct FieldSpec {
    std::string_view key;
    M R::*member;
    Absent rule;
};

template <class R, class M>
constexpr FieldSpec<R, M> field(std::string_view key, M R::*member, Absent rule) {
    return FieldSpec<R, M>{key, member, rule};
}

// Specialised once per record, beside the record's struct:
//   static constexpr std::string_view name;      // the struct name used in error texts
//   static constexpr RecordForm form;
//   static constexpr bool absent_as_null;        // write absent optionals as null instead of leaving them out
//   static constexpr auto fields = std::make_tuple(field(...), ...);   // declaration order
//   static constexpr auto extra = &R::extraFields;                      // catch_all records only
//   static void after_read(R&);  // optional: fills what the record derives from its fields
template <class R>
struct RecordSpec;

template <class R>
concept JsonRecord = requires {
    RecordSpec<R>::name;
    RecordSpec<R>::fields;
};

namespace record_json_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

// A read stops at its first error; inside the reader the error travels as this exception and
// becomes the Result's error text at the public entry points.
struct ReadFailure {
    std::string text;
};

enum class Kind { null, boolean, number, string, array, object };

std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_length_text(std::size_t count, std::string_view expected);
std::string struct_expected(std::string_view name);
std::string struct_length_expected(std::string_view name, std::size_t fields);

// Reads from a parsed JSON value. Keys arrive in ascending byte order; duplicates cannot occur.
class ValueSource {
public:
    static constexpr bool detects_duplicates = false;
    explicit ValueSource(const Json& root) : current_(&root) {}

    Kind kind() const;
    bool take_null();
    double take_f64();
    bool take_bool();
    std::string take_string();
    Json take_any();
    void skip() {}

    [[noreturn]] void fail(std::string text) const;
    [[noreturn]] void fail_type(std::string_view expected);

    void begin_array(std::string_view expected);
    bool next_element();
    std::size_t elements_read() const { return frames_.back().index; }
    // After the last declared field: any element left is an invalid-length error.
    void end_array_after_fields();
    void begin_object(std::string_view expected);
    bool next_key(std::string& key);

private:
    struct Frame {
        const Json* node;
        std::size_t index;
        Json::const_iterator it;
    };
    const Json* current_;
    std::vector<Frame> frames_;
};

// Reads straight from JSON text: members in text order, duplicate declared keys refused,
// every error followed by " at line L column C". Lines count from 1; the column counts the bytes
// of the line up to and including the one the reader stopped at (0 before the first).
class TextSource {
public:
    static constexpr bool detects_duplicates = true;
    explicit TextSource(std::string_view text) : text_(text) {}

    Kind kind();
    bool take_null();
    double take_f64();
    bool take_bool();
    std::string take_string();
    Json take_any();
    // Steps over one value as take_any reads it, with the same errors, building nothing.
    void skip();

    [[noreturn]] void fail(std::string text) const;
    [[noreturn]] void fail_type(std::string_view expected);

    void begin_array(std::string_view expected);
    bool next_element();
    std::size_t elements_read() const { return frames_.back().count; }
    // After the last declared field: anything but the closing bracket is "trailing characters".
    void end_array_after_fields();
    void begin_object(std::string_view expected);
    bool next_key(std::string& key);

    // Only white space may follow the document.
    void finish_document();

private:
    struct Number {
        enum { unsigned_int, negative_int, floating } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };
    struct Frame {
        bool is_object;
        std::size_t count;
    };
    // Steps past the separator to the next member of the open array or object; false (and the
    // container closed) at its closing bracket.
    bool next_member(char close, const char* eof_message, const char* separator_message);
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void advance();
    void skip_ws();
    void enter();
    void leave();
    void expect_literal(std::string_view word);
    Number parse_number();
    std::string parse_string();
    unsigned parse_hex4();
    std::string describe_found();
    Json parse_any();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 0;
    int depth_left_ = kJsonDepthLimit;
    std::vector<Frame> frames_;
};

template <class T, class Src>
T read_value(Src& src);

template <class R, class Src>
R read_record(Src& src);

template <class Tuple, class F>
constexpr void for_each_indexed(const Tuple& tuple, F&& f) {
    std::apply(
        [&](const auto&... item) {
            std::size_t index = 0;
            (f(item, index++), ...);
        },
        tuple);
}

template <class Pair, class Src>
Pair read_pair(Src& src) {
    using A = typename Pair::first_type;
    using B = typename Pair::second_type;
    constexpr std::string_view expected = "a tuple of size 2";
    if (src.kind() != Kind::array) src.fail_type(expected);
    src.begin_array(expected);
    Pair pair{};
    if (!src.next_element()) src.fail(invalid_length_text(0, expected));
    pair.first = read_value<A>(src);
    if (!src.next_element()) src.fail(invalid_length_text(1, expected));
    pair.second = read_value<B>(src);
    src.end_array_after_fields();
    return pair;
}

template <class T, class Src>
T read_value(Src& src) {
    if constexpr (std::is_same_v<T, double>) {
        return src.take_f64();
    } else if constexpr (std::is_same_v<T, bool>) {
        return src.take_bool();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return src.take_string();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        if (src.kind() != Kind::number) src.fail_type("u32");
        const double number = src.take_f64();
        if (!(number >= 0 && number <= 4294967295.0 && number == static_cast<double>(static_cast<std::uint64_t>(number)))) {
            src.fail("invalid value: " + format_f64(number) + ", expected u32");
        }
        return static_cast<std::uint32_t>(number);
    } else if constexpr (std::is_same_v<T, Json>) {
        return src.take_any();
    } else if constexpr (is_optional<T>::value) {
        if (src.take_null()) return std::nullopt;
        return T(read_value<typename T::value_type>(src));
    } else if constexpr (is_vector<T>::value) {
        if (src.kind() != Kind::array) src.fail_type("a sequence");
        src.begin_array("a sequence");
        T list;
        while (src.next_element()) list.push_back(read_value<typename T::value_type>(src));
        return list;
    } else if constexpr (is_string_map<T>::value) {
        if (src.kind() != Kind::object) src.fail_type("a map");
        src.begin_object("a map");
        T map;
        std::string key;
        while (src.next_key(key)) map.insert_or_assign(key, read_value<typename T::mapped_type>(src));
        return map;
    } else if constexpr (is_pair<T>::value) {
        return read_pair<T>(src);
    } else {
        static_assert(JsonRecord<T>, "no JSON reading rule for this type");
        return read_record<T>(src);
    }
}

template <class R, class Src>
R read_record(Src& src) {
    using Spec = RecordSpec<R>;
    constexpr auto& fields = Spec::fields;
    constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(fields)>>;
    R record{};
    const Kind kind = src.kind();
    if (kind == Kind::object) {
        src.begin_object(struct_expected(Spec::name));
        bool seen[count] = {};
        std::string key;
        while (src.next_key(key)) {
            bool matched = false;
            for_each_indexed(fields, [&](const auto& f, std::size_t i) {
                if (matched || f.key != key) return;
                matched = true;
                if constexpr (Src::detects_duplicates) {
                    if (seen[i]) src.fail("duplicate field `" + key + "`");
                }
                seen[i] = true;
                using M = std::remove_reference_t<decltype(record.*(f.member))>;
                record.*(f.member) = read_value<M>(src);
            });
            if (matched) continue;
            if constexpr (Spec::form == RecordForm::catch_all) {
                (record.*(Spec::extra)).insert_or_assign(key, src.take_any());
            } else {
                src.skip();
            }
        }
        for_each_indexed(fields, [&](const auto& f, std::size_t i) {
            if (!seen[i] && f.rule == Absent::required) src.fail("missing field `" + std::string(f.key) + "`");
        });
        if constexpr (requires { Spec::after_read(record); }) Spec::after_read(record);
        return record;
    }
    if (kind == Kind::array && Spec::form == RecordForm::ordinary) {
        src.begin_array(struct_expected(Spec::name));
        bool ended = false;
        for_each_indexed(fields, [&](const auto& f, std::size_t i) {
            if (!ended && !src.next_element()) ended = true;
            if (ended) {
                if (f.rule != Absent::defaulted) src.fail(invalid_length_text(i, struct_length_expected(Spec::name, count)));
                return;
            }
            using M = std::remove_reference_t<decltype(record.*(f.member))>;
            record.*(f.member) = read_value<M>(src);
        });
        if (!ended) src.end_array_after_fields();
        return record;
    }
    src.fail_type(struct_expected(Spec::name));
}

// ---- Writing -----------------------------------------------------------------------------------

template <class T>
void append_value(std::string& out, const T& value);

template <class R>
void append_record(std::string& out, const R& record) {
    using Spec = RecordSpec<R>;
    out.push_back('{');
    bool first = true;
    auto key = [&](std::string_view name) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, name);
        out.push_back(':');
    };
    for_each_indexed(Spec::fields, [&](const auto& f, std::size_t) {
        const auto& member = record.*(f.member);
        using M = std::remove_cvref_t<decltype(member)>;
        if constexpr (is_optional<M>::value) {
            if (!member) {
                if constexpr (Spec::absent_as_null) {
                    key(f.key);
                    out += "null";
                }
                return;
            }
        }
        key(f.key);
        append_value(out, member);
    });
    if constexpr (Spec::form == RecordForm::catch_all) {
        for (const auto& entry : record.*(Spec::extra)) {
            const std::string& name = entry.first;  // a plain reference: clang 14 cannot capture a binding
            // An entry named like a declared field would write the key twice; declared fields win.
            bool declared = false;
            for_each_indexed(Spec::fields, [&](const auto& f, std::size_t) { declared = declared || f.key == name; });
            if (declared) continue;
            key(name);
            append_json(out, entry.second);
        }
    }
    out.push_back('}');
}

template <class T>
void append_value(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, double>) {
        append_f64(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        append_json_string(out, value);
    } else if constexpr (std::is_same_v<T, Json>) {
        append_json(out, value);
    } else if constexpr (is_optional<T>::value) {
        if (!value) {
            out += "null";
        } else {
            append_value(out, *value);
        }
    } else if constexpr (is_vector<T>::value) {
        out.push_back('[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out.push_back(',');
            append_value(out, value[i]);
        }
        out.push_back(']');
    } else if constexpr (is_string_map<T>::value) {
        out.push_back('{');
        bool first = true;
        for (const auto& [name, item] : value) {
            if (!first) out.push_back(',');
            first = false;
            append_json_string(out, name);
            out.push_back(':');
            append_value(out, item);
        }
        out.push_back('}');
    } else if constexpr (is_pair<T>::value) {
        out.push_back('[');
        append_value(out, value.first);
        out.push_back(',');
        append_value(out, value.second);
        out.push_back(']');
    } else {
        static_assert(JsonRecord<T>, "no JSON writing rule for this type");
        append_record(out, value);
    }
}

template <class T>
Json value_of(const T& value);

template <class R>
Json record_value(const R& record) {
    using Spec = RecordSpec<R>;
    Json object = Json::object();
    for_each_indexed(Spec::fields, [&](const auto& f, std::size_t) {
        const auto& member = record.*(f.member);
        using M = std::remove_cvref_t<decltype(member)>;
        if constexpr (is_optional<M>::value) {
            if (!member) {
                if constexpr (Spec::absent_as_null) object[std::string(f.key)] = nullptr;
                return;
            }
        }
        object[std::string(f.key)] = value_of(member);
    });
    if constexpr (Spec::form == RecordForm::catch_all) {
        for (const auto& [name, value] : record.*(Spec::extra)) {
            if (!object.contains(name)) object[name] = value;
        }
    }
    return object;
}

template <class T>
Json value_of(const T& value) {
    if constexpr (std::is_same_v<T, double>) {
        if (value != value || value - value != 0) return Json(nullptr);
        return Json(value);
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::string>) {
        return Json(value);
    } else if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (is_optional<T>::value) {
        return value ? value_of(*value) : Json(nullptr);
    } else if constexpr (is_vector<T>::value) {
        Json array = Json::array();
        for (const auto& item : value) array.push_back(value_of(item));
        return array;
    } else if constexpr (is_string_map<T>::value) {
        Json object = Json::object();
        for (const auto& [name, item] : value) object[name] = value_of(item);
        return object;
    } else if constexpr (is_pair<T>::value) {
        return Json::array({value_of(value.first), value_of(value.second)});
    } else {
        static_assert(JsonRecord<T>, "no JSON value rule for this type");
        return record_value(value);
    }
}

}  // namespace record_json_detail

// ---- Public entry points -----------------------------------------------------------------------

// Reads a T from a parsed JSON value (desktop commands, profile conversion). Error texts carry no
// position. A value nested beyond the depth limit is refused with "recursion limit exceeded".
template <class T>
Result<T> read_from_value(const Json& value) {
    if (json_depth_exceeds_limit(value)) return error_text("recursion limit exceeded");
    try {
        record_json_detail::ValueSource src(value);
        return record_json_detail::read_value<T>(src);
    } catch (record_json_detail::ReadFailure& failure) {
        return error_text(std::move(failure.text));
    }
}

// Reads a T straight from JSON text (plug-in requests). Errors end with " at line L column C".
template <class T>
Result<T> read_from_text(std::string_view text) {
    try {
        record_json_detail::TextSource src(text);
        T value = record_json_detail::read_value<T>(src);
        src.finish_document();
        return value;
    } catch (record_json_detail::ReadFailure& failure) {
        return error_text(std::move(failure.text));
    }
}

// Appends the compact JSON text of `value` (records as objects in declaration order).
template <class T>
void append_json_text(std::string& out, const T& value) {
    record_json_detail::append_value(out, value);
}

template <class T>
std::string to_json_text(const T& value) {
    std::string out;
    record_json_detail::append_value(out, value);
    return out;
}

// Writes `value` as a JSON value: same content as the text, keys held in byte order,
// non-finite floats as null.
template <class T>
Json to_json_value(const T& value) {
    return record_json_detail::value_of(value);
}

// Reads the named argument of a desktop command from its arguments object. Errors:
// "invalid args `KEY` for command `CMD`: " + the reader's text, or, when the key is missing,
// the same opening + "command CMD missing required key KEY".
template <class T>
Result<T> read_command_arg(const Json& args, std::string_view key, std::string_view command) {
    const std::string prefix =
        "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
    const Json* value = nullptr;
    if (args.is_object()) {
        auto it = args.find(std::string(key));
        if (it != args.end()) value = &*it;
    }
    if (!value) {
        return error_text(prefix + "command " + std::string(command) + " missing required key " + std::string(key));
    }
    auto record = read_from_value<T>(*value);
    if (!record.ok()) return error_text(prefix + record.error());
    return record;
}

}  // namespace cantor::engine

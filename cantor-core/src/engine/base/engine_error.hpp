// Errors of the engine: a result type for failures the user may read, and the one exception
// type for a broken invariant, which ends the request and is caught at the engine's boundaries
// (the desktop command layer, the plug-in interface, the command-line tool).
#pragma once
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace cantor::engine {

// A broken engine invariant (a non-finite pitch, an index that names no entry, ...).
// The text is what the request ends with.
class EngineInvariantError : public std::runtime_error {
public:
    explicit EngineInvariantError(const std::string& what) : std::runtime_error(what) {}
};

[[noreturn]] inline void invariant_failed(const std::string& what) { throw EngineInvariantError(what); }

// What the engine's boundaries answer when a request runs out of memory.
inline constexpr const char* kOutOfMemoryRefusal =
    "the request needs more memory than the engine could get; try a shorter melody or fewer voices";

// Throws EngineInvariantError with `what` unless `condition` holds.
inline void check_invariant(bool condition, const char* what) {
    if (!condition) invariant_failed(what);
}

// Plain error text, so that Result<std::string> stays unambiguous.
struct ErrorText {
    std::string text;
};

inline ErrorText error_text(std::string text) { return ErrorText{std::move(text)}; }

// Either a value or one line of error text.
template <typename T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ErrorText error) : state_(std::in_place_index<1>, std::move(error.text)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        if (!ok()) invariant_failed("result holds an error: " + error());
        return std::get<0>(state_);
    }
    const T& value() const& {
        if (!ok()) invariant_failed("result holds an error: " + error());
        return std::get<0>(state_);
    }
    T&& value() && {
        if (!ok()) invariant_failed("result holds an error: " + error());
        return std::move(std::get<0>(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(state_);
    }

private:
    std::variant<T, std::string> state_;
};

// Result of an operation that gives nothing back on success.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace cantor::engine

/*
 * Filters log lines by level and hands the accepted ones, escaped to a single line, to one
 * replaceable sink. The sink and its level live in a process-wide record guarded by a mutex and
 * are first set from the environment on first use. Callers may ask whether a level is on before
 * forming a costly line, but writing checks again, since the sink can change in between.
 */
#include "commands/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace lumivox::desktop {

namespace {

struct LogConfig {
    std::mutex mutex;
    LogSink sink;
    // -1 lies below Error (0), so no level passes until a sink is set.
    int max_level = -1;
};

LogLevel level_from_env(const char* v, bool* ok) {
    *ok = true;
    if (!std::strcmp(v, "error")) return LogLevel::Error;
    if (!std::strcmp(v, "warn")) return LogLevel::Warn;
    if (!std::strcmp(v, "info")) return LogLevel::Info;
    if (!std::strcmp(v, "debug")) return LogLevel::Debug;
    *ok = false;
    // Only a filler when `ok` is false; the caller must test `ok` first. Names match exactly, so
    // "INFO" is not recognised.
    return LogLevel::Error;
}

const char* level_name(LogLevel l) {
    switch (l) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
    }
    return "?";
}

LogConfig& config() {
    // Built once, thread-safely, and never deleted, so logging from destructors at exit still
    // finds a live mutex.
    static LogConfig* cfg = [] {
        auto* c = new LogConfig;
        if (const char* v = std::getenv("LUMIVOX_LOG")) {
            bool ok = false;
            LogLevel lvl = level_from_env(v, &ok);
            if (ok) {
                c->max_level = static_cast<int>(lvl);
                c->sink = [](LogLevel level, std::string_view target, std::string_view line) {
                    // The views need not end in a null byte, hence the explicit lengths.
                    std::fprintf(stderr, "%s %.*s: %.*s\n", level_name(level), static_cast<int>(target.size()),
                                 target.data(), static_cast<int>(line.size()), line.data());
                };
            }
        }
        return c;
    }();
    return *cfg;
}

}  // namespace

void set_log_sink(LogSink sink, LogLevel max_level) {
    auto& c = config();
    std::lock_guard lock(c.mutex);
    c.sink = std::move(sink);
    c.max_level = c.sink ? static_cast<int>(max_level) : -1;
}

bool log_enabled(LogLevel level) {
    auto& c = config();
    std::lock_guard lock(c.mutex);
    return c.sink && static_cast<int>(level) <= c.max_level;
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, so bytes from 0x80 up pass through and UTF-8 stays intact; as negative values they
    // would count as control characters. Byte 0x1b becomes \x1b.
    for (unsigned char ch : text) {
        switch (ch) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (ch < 0x20 || ch == 0x7f) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\x";
                    out += hex[ch >> 4];
                    out += hex[ch & 15];
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    return out;
}

void log_line(LogLevel level, std::string_view target, std::string_view text) {
    auto& c = config();
    LogSink sink;
    {
        std::lock_guard lock(c.mutex);
        if (!c.sink || static_cast<int>(level) > c.max_level) return;
        // Copied so that the sink runs without the lock: it may log or replace the sink itself
        // without deadlock. It may also run on several threads at once, or once more just after
        // being replaced.
        sink = c.sink;
    }
    sink(level, target, one_line(text));
}

}  // namespace lumivox::desktop

// The back end's levelled log. The application installs no sink by default; LUMIVOX_LOG=error,
// warn, info or debug sends lines of that level and above to standard error, and tests install
// their own sink. Every line is made one line: control characters are escaped.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace lumivox::desktop {

enum class LogLevel { Error = 0, Warn = 1, Info = 2, Debug = 3 };

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view line)>;

// Installs `sink` for levels up to `max_level`; an empty sink removes it.
void set_log_sink(LogSink sink, LogLevel max_level);
// Whether a line of `level` would be accepted (so callers form lines only when needed).
bool log_enabled(LogLevel level);
// Writes one line (escaped with one_line) when the level is accepted.
void log_line(LogLevel level, std::string_view target, std::string_view text);
// `text` with line feeds, carriage returns, tabs and other control characters escaped.
std::string one_line(std::string_view text);

}  // namespace lumivox::desktop

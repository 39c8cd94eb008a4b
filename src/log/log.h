// The console logger: one line per message on standard error.
//
// Line shape: local time "2025/03/07 14:05:09", a blank, a four-letter level
// label ("DEBU", "INFO", "WARN", "ERRO", "FATA"), a blank, the message. The
// label is bold and coloured (256-colour palette) only when standard error is
// a colour terminal and colour is not switched off in the environment
// (NO_COLOR set, or TERM empty or "dumb").
//
// The default level is info. Debug() formats nothing when debug is off, so the
// per-call debug line of the endpoint costs one level check.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <spdlog/spdlog.h>

#include <string>

namespace quillfin::log {

enum class Level { kDebug, kInfo, kWarn, kError, kFatal };

// Sets up the standard-error logger. Safe to call more than once.
void Init();
void SetLevel(Level level);
bool DebugEnabled();

// Whether a label of this level would be coloured on a terminal whose
// environment is as given (used by Init and tested on its own).
bool ColourWanted(bool is_terminal, const char* no_color, const char* term);

// The label text of a level, with colour escapes when `colour` is set.
std::string Label(Level level, bool colour);

spdlog::logger& Logger();

template <class... Args>
void Debug(fmt::format_string<Args...> f, Args&&... args) {
  Logger().debug(f, std::forward<Args>(args)...);
}
template <class... Args>
void Info(fmt::format_string<Args...> f, Args&&... args) {
  Logger().info(f, std::forward<Args>(args)...);
}
template <class... Args>
void Warn(fmt::format_string<Args...> f, Args&&... args) {
  Logger().warn(f, std::forward<Args>(args)...);
}
template <class... Args>
void Error(fmt::format_string<Args...> f, Args&&... args) {
  Logger().error(f, std::forward<Args>(args)...);
}
// Logs at the fatal level; the caller then ends the process with status 1
// (after closing what it holds).
template <class... Args>
void Fatal(fmt::format_string<Args...> f, Args&&... args) {
  Logger().critical(f, std::forward<Args>(args)...);
  Logger().flush();
}

}  // namespace quillfin::log

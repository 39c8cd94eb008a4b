/*
 * Builds one process-wide spdlog logger on first use and formats its lines with a custom level
 * label. Logger() runs Init() itself, so callers need no set-up call before logging. Whether
 * labels are coloured is settled once, when the logger is made; later changes to the environment
 * have no effect.
 */
#include "log/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace quillfin::log {
namespace {

Level fromSpdlog(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return Level::kDebug;
    case spdlog::level::info:
      return Level::kInfo;
    case spdlog::level::warn:
      return Level::kWarn;
    case spdlog::level::err:
      return Level::kError;
    default:
      return Level::kFatal;
  }
}

// Writes the level label ("%*" in the pattern); the labels are made once,
// not per line.
class LabelFlag : public spdlog::custom_flag_formatter {
 public:
  explicit LabelFlag(bool colour) : colour_(colour) {
    for (Level level : {Level::kDebug, Level::kInfo, Level::kWarn, Level::kError, Level::kFatal}) {
      // The enumerator's value is the index, so the array size, this list and the order of Level
      // must stay in step when a level is added.
      labels_[static_cast<size_t>(level)] = Label(level, colour);
    }
  }
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const std::string& label = labels_[static_cast<size_t>(fromSpdlog(msg.level))];
    dest.append(label.data(), label.data() + label.size());
  }
  // spdlog clones formatters to give sinks their own copy; the clone rebuilds its labels from the
  // colour choice.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LabelFlag>(colour_);
  }

 private:
  bool colour_;
  std::array<std::string, 5> labels_;
};

std::shared_ptr<spdlog::logger> makeLogger() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("quillfin", sink);
  bool colour =
      ColourWanted(isatty(STDERR_FILENO) == 1, std::getenv("NO_COLOR"), std::getenv("TERM"));
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  // The flag has to be registered before set_pattern, which compiles the pattern and looks up "%*"
  // at that moment.
  formatter->add_flag<LabelFlag>('*', colour).set_pattern("%Y/%m/%d %H:%M:%S %* %v");
  logger->set_formatter(std::move(formatter));
  logger->set_level(spdlog::level::info);
  // Trace is the lowest level, so every line logged is flushed at once and none waits in a buffer
  // if the process dies.
  logger->flush_on(spdlog::level::trace);
  return logger;
}

// Not owning: the shared_ptr inside Init() keeps the logger alive. Null until Init() has run, so
// reach it through Logger().
spdlog::logger* g_logger = nullptr;
std::once_flag g_once;

}  // namespace

bool ColourWanted(bool is_terminal, const char* no_color, const char* term) {
  if (!is_terminal) return false;
  // An empty NO_COLOR counts as not set.
  if (no_color != nullptr && no_color[0] != '\0') return false;
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return false;
  return true;
}

std::string Label(Level level, bool colour) {
  const char* text = "INFO";
  int code = 86;
  switch (level) {
    case Level::kDebug:
      text = "DEBU";
      code = 63;
      break;
    case Level::kInfo:
      text = "INFO";
      code = 86;
      break;
    case Level::kWarn:
      text = "WARN";
      code = 192;
      break;
    case Level::kError:
      text = "ERRO";
      code = 204;
      break;
    case Level::kFatal:
      text = "FATA";
      code = 134;
      break;
  }
  if (!colour) return text;
  // For kWarn this gives ESC[1;38;5;192m, WARN, ESC[0m: bold with palette colour 192, then a reset
  // so the message stays plain.
  return "\x1b[1;38;5;" + std::to_string(code) + "m" + text + "\x1b[0m";
}

void Init() {
  // Threads arriving during the first call wait here until g_logger is set.
  std::call_once(g_once, [] {
    static std::shared_ptr<spdlog::logger> logger = makeLogger();
    g_logger = logger.get();
  });
}

spdlog::logger& Logger() {
  Init();
  return *g_logger;
}

void SetLevel(Level level) {
  // There are just two settings: kDebug lets debug lines through, and any other level means info,
  // so kError does not silence info or warnings.
  Logger().set_level(level == Level::kDebug ? spdlog::level::debug : spdlog::level::info);
}

bool DebugEnabled() { return Logger().should_log(spdlog::level::debug); }

}  // namespace quillfin::log

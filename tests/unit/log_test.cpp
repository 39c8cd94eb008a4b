/*
 * Checks the logger's labels and colour choice by direct calls with given arguments, then the
 * complete lines it writes by capturing standard error.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "log_capture.h"

namespace quillfin::log {
namespace {

TEST(Logger, LabelsAndColour) {
  EXPECT_EQ(Label(Level::kDebug, false), "DEBU");
  EXPECT_EQ(Label(Level::kInfo, false), "INFO");
  EXPECT_EQ(Label(Level::kWarn, false), "WARN");
  EXPECT_EQ(Label(Level::kError, false), "ERRO");
  EXPECT_EQ(Label(Level::kFatal, false), "FATA");
  EXPECT_EQ(Label(Level::kInfo, true), "\x1b[1;38;5;86mINFO\x1b[0m");
  EXPECT_EQ(Label(Level::kFatal, true), "\x1b[1;38;5;134mFATA\x1b[0m");

  // Colour is wanted here, and each refusal below differs from this call in one argument, so each
  // condition is shown to be enough alone.
  EXPECT_TRUE(ColourWanted(true, nullptr, "xterm-256color"));
  EXPECT_FALSE(ColourWanted(false, nullptr, "xterm-256color"));  // a pipe or a file
  EXPECT_FALSE(ColourWanted(true, "1", "xterm-256color"));
  EXPECT_FALSE(ColourWanted(true, nullptr, "dumb"));
  EXPECT_FALSE(ColourWanted(true, nullptr, nullptr));
}

TEST(Logger, LineShapeOnStandardError) {
  std::string err = testing::CapturedStderr([] {
    Info("State Manager: Ephemeral Mode (In-Memory)");
    Debug("hidden at the default level {}", 1);
    Warn("RPC Error: {} - {}", -32601, "Method not found: x");
  });
  // regex_match has to cover the whole capture, so a debug line anywhere would fail it. The
  // timestamp is matched by shape because the clock varies.
  std::regex shape(
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d INFO State Manager: Ephemeral Mode "
      "\\(In-Memory\\)\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d WARN RPC Error: -32601 - Method not found: x\n");
  EXPECT_TRUE(std::regex_match(err, shape)) << err;
  EXPECT_FALSE(DebugEnabled());
}

}  // namespace
}  // namespace quillfin::log

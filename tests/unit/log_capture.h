// Test support: what the code under test logs while it runs. The logger
// writes its lines to standard error, which GoogleTest can capture.
//
// Thread safety: one capture at a time in a process; captures do not nest.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillfin::testing {

// Runs `fn` and returns everything written to standard error meanwhile (by
// any thread).
inline std::string CapturedStderr(const std::function<void()>& fn) {
  ::testing::internal::CaptureStderr();
  fn();
  return ::testing::internal::GetCapturedStderr();
}

}  // namespace quillfin::testing

// Time texts: UTC, 19 characters, "2016-03-24T16:00:00" (no fraction, no zone).
//
// Thread safety: all functions are reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillfin {

// Seconds since 1970-01-01T00:00:00 UTC, now.
int64_t NowUnix();

// The time text of `unix_seconds`.
std::string FormatTimeText(int64_t unix_seconds);

// The time text of now.
std::string NowTimeText();

// Reads "YYYY-MM-DDTHH:MM:SS", optionally followed by a fraction of a second
// (a point or comma and digits, which is dropped), as UTC. Fails for any
// other text, a trailing zone, or a date outside the calendar (February 30),
// with a message saying why ("parsing time \"x\": ...").
[[nodiscard]] Result<int64_t> ParseTimeText(std::string_view text);

// Like ParseTimeText, but keeps the fraction: seconds as a double.
[[nodiscard]] Result<double> ParseTimeTextFractional(std::string_view text);

}  // namespace quillfin

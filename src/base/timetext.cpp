/*
 * Converts between seconds since 1970 and UTC date texts with integer arithmetic alone, without
 * the C library's time zone functions. Formatting and parsing use the same calendar, in which
 * years begin in March and repeat in eras of 400 years, or 146097 days. Both public parsers go
 * through parseTime, which checks the shape first and the ranges after it, and differ only in what
 * they do with the fraction.
 */
#include "base/timetext.h"

#include <chrono>
#include <cstdio>

namespace quillfin {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last,
  // where it shifts no later month.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: -1 belongs to era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * month + 2) / 5 gives the days before a month counted from March as 0. For 1970-01-01
  // the month is 10 and the day of the year 306; with era 4 and year 369 of the era the sum is
  // 719468, which the constant below brings to 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; parseTime checks that before calling.
unsigned daysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

Error parseError(std::string_view text, std::string_view why) {
  std::string msg = "parsing time \"";
  msg.append(text).append("\": ").append(why);
  return Error(std::move(msg));
}

// Reads exactly n digits and leaves out untouched when the text is too short or has another
// character there.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string FormatTimeText(int64_t t) {
  // Rounds down for times before 1970, so that secs stays within 0 to 86399: -1 gives day -1 and
  // second 86399, which is 1969-12-31T23:59:59.
  int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  int64_t secs = t - days * 86400;
  // Civil date from days (inverse of daysFromCivil).
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. For day 135080 of an era this is (135080 - 92
  // + 3 - 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Gives January and February back to the calendar year they were moved out of.
  y += m <= 2;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y),
                m, d, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  return buf;
}

std::string NowTimeText() { return FormatTimeText(NowUnix()); }

namespace {

// Whole seconds since the epoch and the fraction of a second, read separately
// so that a long fraction never rounds into the next second.
struct ParsedTime {
  int64_t seconds;
  double fraction;
};

Result<ParsedTime> parseTime(std::string_view text) {
  int year, month, day, hour, minute, second;
  if (!digits(text, 0, 4, year) || text.size() < 5 || text[4] != '-') {
    return Fail(parseError(text, "cannot parse as \"2006-01-02T15:04:05\""));
  }
  // The conditions run left to right and each length check precedes its index, so a short text
  // fails before anything past its end is read.
  if (!digits(text, 5, 2, month) || text.size() < 8 || text[7] != '-' || !digits(text, 8, 2, day) ||
      text.size() < 11 || text[10] != 'T' || !digits(text, 11, 2, hour) || text.size() < 14 ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text.size() < 17 || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return Fail(parseError(text, "cannot parse as \"2006-01-02T15:04:05\""));
  }
  double fraction = 0;
  size_t pos = 19;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    size_t start = pos + 1;
    size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A point or comma must be followed by at least one digit.
    if (end == start) return Fail(parseError(text, "extra text after seconds"));
    double scale = 0.1;
    for (size_t i = start; i < end; ++i, scale /= 10) fraction += (text[i] - '0') * scale;
    pos = end;
  }
  if (pos != text.size()) return Fail(parseError(text, "extra text after seconds"));
  // The order matters: daysInMonth below needs a valid month.
  if (month < 1 || month > 12) return Fail(parseError(text, "month out of range"));
  if (day < 1 || static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month))) {
    return Fail(parseError(text, "day out of range"));
  }
  if (hour > 23) return Fail(parseError(text, "hour out of range"));
  if (minute > 59) return Fail(parseError(text, "minute out of range"));
  // A leap second, written as 60, is refused too.
  if (second > 59) return Fail(parseError(text, "second out of range"));
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return ParsedTime{days * 86400 + hour * 3600 + minute * 60 + second, fraction};
}

}  // namespace

Result<double> ParseTimeTextFractional(std::string_view text) {
  Result<ParsedTime> t = parseTime(text);
  if (!t) return Fail(t.error());
  return static_cast<double>(t->seconds) + t->fraction;
}

Result<int64_t> ParseTimeText(std::string_view text) {
  Result<ParsedTime> t = parseTime(text);
  if (!t) return Fail(t.error());
  // Only the whole seconds are returned, so 23:59:59.999 stays in its own second.
  return t->seconds;
}

}  // namespace quillfin

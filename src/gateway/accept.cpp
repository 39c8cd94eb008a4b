#include "gateway/accept.h"

#include <cctype>
#include <cstddef>

namespace quillfin::gateway {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A weight in thousandths: "0", "0.8", "1.000" ...; -1 when it is not one.
int weightOf(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return -1;
  int whole = text[0] - '0';
  if (text.size() == 1) return whole * 1000;
  if (text[1] != '.' || text.size() > 5) return -1;
  int thousandths = 0;
  size_t digits = 0;
  for (char c : text.substr(2)) {
    if (c < '0' || c > '9') return -1;
    thousandths = thousandths * 10 + (c - '0');
    ++digits;
  }
  for (; digits < 3; ++digits) thousandths *= 10;
  if (whole == 1 && thousandths != 0) return -1;
  return whole * 1000 + thousandths;
}

// One media range of the field, read.
struct Range {
  std::string_view type;
  std::string_view subtype;
  int weight = 1000;
};

// The next item of a list separated by `separator`, taken off `list`.
std::string_view takeItem(std::string_view& list, char separator) {
  size_t at = list.find(separator);
  std::string_view item = list.substr(0, at);
  list = at == std::string_view::npos ? std::string_view() : list.substr(at + 1);
  return item;
}

bool readRange(std::string_view item, Range& range) {
  std::string_view media = trimmed(takeItem(item, ';'));
  size_t slash = media.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == media.size()) return false;
  range.type = media.substr(0, slash);
  range.subtype = media.substr(slash + 1);
  range.weight = 1000;
  while (!item.empty()) {
    std::string_view param = takeItem(item, ';');
    size_t equals = param.find('=');
    if (equals == std::string_view::npos || !sameName(trimmed(param.substr(0, equals)), "q")) {
      continue;
    }
    range.weight = weightOf(trimmed(param.substr(equals + 1)));
    if (range.weight < 0) return false;
  }
  return true;
}

// The weight `accept` gives type/subtype, in thousandths.
int weightFor(std::string_view accept, std::string_view type, std::string_view subtype) {
  int best_specificity = -1;
  int weight = 0;
  while (!accept.empty()) {
    Range range;
    if (!readRange(takeItem(accept, ','), range)) continue;
    int specificity = -1;
    if (range.type == "*" && range.subtype == "*") {
      specificity = 0;
    } else if (sameName(range.type, type) && range.subtype == "*") {
      specificity = 1;
    } else if (sameName(range.type, type) && sameName(range.subtype, subtype)) {
      specificity = 2;
    }
    // Of equally specific ranges the first counts.
    if (specificity > best_specificity) {
      best_specificity = specificity;
      weight = range.weight;
    }
  }
  return weight;
}

}  // namespace

bool PrefersHTML(std::string_view accept) {
  return weightFor(accept, "text", "html") > weightFor(accept, "text", "plain");
}

}  // namespace quillfin::gateway

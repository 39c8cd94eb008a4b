/*
 * Starts from the number of CPUs in the affinity mask and lowers it while walking from the
 * process's own cgroup directory up to the cgroup root. Files that cannot be read come back as
 * empty text, which parses to no quota, so a missing cpu.max leaves the count unchanged.
 */
#include "base/cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quillfin {
namespace {

// The whole text must be digits: an empty text, a sign, a blank or a number too large for the type
// gives no value.
std::optional<unsigned long long> parseCount(std::string_view text) {
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The cgroup v2 path of this process ("0::/a/b" in /proc/self/cgroup), or
// no value when it has none.
std::optional<std::string> ownCgroup() {
  std::istringstream lines(readFile("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("0::")) return line.substr(3);
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned> CpusFromCpuMax(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  size_t blank = text.find(' ');
  std::string_view quota_text = text.substr(0, blank);
  std::optional<unsigned long long> period = 100000;
  if (blank != std::string_view::npos) period = parseCount(text.substr(blank + 1));
  // The period is checked for zero here, before it divides below.
  if (!period || *period == 0 || quota_text == "max") return std::nullopt;
  std::optional<unsigned long long> quota = parseCount(quota_text);
  if (!quota) return std::nullopt;
  // Adding period - 1 rounds up: "150000 100000" gives 249999 / 100000 = 2. The clamp then lifts a
  // quota of 0 to 1.
  unsigned long long cpus = (*quota + *period - 1) / *period;
  return static_cast<unsigned>(std::clamp<unsigned long long>(cpus, 1, 1u << 20));
}

unsigned UsableCpus() {
  unsigned cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  if (std::optional<std::string> cgroup = ownCgroup()) {
    // A quota anywhere above us limits us too.
    std::filesystem::path root = "/sys/fs/cgroup";
    // The cgroup path begins with a slash, and joining an absolute path would replace the root, so
    // relative_path() strips it first.
    std::filesystem::path dir = root / std::filesystem::path(*cgroup).relative_path();
    for (;;) {
      if (std::optional<unsigned> quota = CpusFromCpuMax(readFile(dir / "cpu.max"))) {
        cpus = std::min(cpus, *quota);
      }
      if (dir == root || !dir.has_parent_path() || dir.parent_path() == dir) break;
      dir = dir.parent_path();
    }
  }
  // Covers hardware_concurrency(), which may return 0 when the count is unknown.
  return std::max(1u, cpus);
}

}  // namespace quillfin

// How many CPUs this process may run on: its affinity mask, lowered by the
// CPU quota of its cgroup (v2 "cpu.max") and the cgroups above it.
//
// Thread safety: all functions are reentrant.
#pragma once

#include <optional>
#include <string_view>

namespace quillfin {

// The CPUs a cgroup v2 "cpu.max" text allows: "$QUOTA $PERIOD" (both in
// microseconds, the period optional and 100000 by default) gives
// QUOTA / PERIOD rounded up, at least 1. No value for "max" (no quota) and
// for text of any other shape. A trailing line break is allowed.
std::optional<unsigned> CpusFromCpuMax(std::string_view text);

// The CPUs this process may use: the count of its sched_getaffinity mask
// (the machine's processors when that fails), lowered by the smallest quota
// along its cgroup v2 path in /sys/fs/cgroup; at least 1.
unsigned UsableCpus();

}  // namespace quillfin

// The command line: a small parser with the conventions of Go's flag package,
// whose usage listing and exit statuses users' scripts rely on.
//
// Syntax: an option is written with one or two dashes; a value follows after
// "=" or as the next argument (-port=9000, -port 9000); a boolean option alone
// means true and takes a value only after "=" (-reset=false). Parsing stops at
// the first argument that is not an option (or after "--").
//
// Thread safety: plain functions of their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillfin::cli {

struct Options {
  int64_t port = 8090;
  std::string db;
  bool reset = false;
  bool debug = false;
  bool strict = false;
  // Seconds between the producer's blocks; 0: blocks only when asked for
  // (test_api.mine, debug generation, -instant-blocks).
  int64_t block_time = 3;
  // A block right after each accepted transaction, holding it.
  bool instant_blocks = false;
  // Non-empty: the seeded accounts' keys are derived from it (the same text
  // gives the same keys on every start) instead of drawn at random.
  std::string keys_seed;
  // Non-empty: a fresh store is seeded with this genesis file's accounts
  // and head instead of alice and bob.
  std::string genesis;
  // Non-empty: the chain starts as this state file holds it.
  std::string load_state;
};

struct ParseOutcome {
  enum class Kind { kRun, kHelp, kBadCommandLine };
  Kind kind = Kind::kRun;
  Options options;
  // What goes to standard error: the complaint (if any) and the usage listing.
  std::string diagnostics;
  // The process exit status for kHelp (0) and kBadCommandLine (2).
  int exit_status = 0;
};

// The usage listing, beginning "Usage of <program>:".
std::string Usage(const std::string& program);

// Parses `args` (without the program name).
ParseOutcome ParseCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace quillfin::cli

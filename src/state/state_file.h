// State files: the whole store written to one file, and read back, so that
// a suite can start a node from a chain it prepared once (-load-state,
// test_api.load_state) or keep one (test_api.dump_state).
//
// The file is JSON:
//   {"format": "quillfin-state", "version": 1,
//    "entries": [["<key, hex>", "<value, hex>"], ...]}
// holding every key of the store and its value (records, index entries,
// counts and the chain head), in key order. "version" says how the entries
// are laid out; a node reads every version up to its own and refuses a
// newer one by name. Version 1 is the store's key layout as of this
// version (state/keys.h).
//
// Thread safety: plain functions; the store's own rules hold for it.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "state/state.h"

namespace quillfin::state {

inline constexpr int kStateFileVersion = 1;

// Writes every entry of `st` (one consistent view) to `path`, replacing
// the file. Fails with "cannot write state file <path>: <cause>".
[[nodiscard]] Status WriteStateFile(const State& st, const std::string& path);

// The entries of the state file at `path`, in key order. Fails with
// "cannot read state file <path>: <cause>", the cause one of: the file's
// error, "not JSON: ...", "not a quillfin state file", "version <n> is newer
// than this node reads (1)", "entry <i> is not two hex texts", "key <hex>
// appears twice", "it holds no chain head".
[[nodiscard]] Result<std::vector<KeyValue>> ReadStateFile(const std::string& path);

}  // namespace quillfin::state

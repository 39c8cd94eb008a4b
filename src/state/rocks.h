// Small pieces of RocksDB glue shared by the store's own units. Private to
// src/state.
//
// Thread safety: plain functions.
#pragma once

#include <rocksdb/slice.h>
#include <rocksdb/status.h>

#include <string_view>

#include "base/result.h"

namespace quillfin::state {

inline rocksdb::Slice slice(std::string_view s) { return rocksdb::Slice(s.data(), s.size()); }
inline std::string_view view(const rocksdb::Slice& s) {
  return std::string_view(s.data(), s.size());
}

// A RocksDB failure as the store reports it; a missing key is NotFound.
inline Error storeError(const rocksdb::Status& s) {
  if (s.IsNotFound()) return Error::NotFound();
  return Error(s.ToString());
}

}  // namespace quillfin::state

// The values of witness_set_properties: a map of property names to their
// values in the chain's binary form, each read here as the chain reads it.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/amount.h"
#include "base/result.h"
#include "crypto/wire.h"

namespace quillfin::chain {

// The bytes of property `name`, nullopt when it is not given; a value that
// is no hex text fails.
[[nodiscard]] Result<std::optional<crypto::Bytes>> PropertyBytes(const crypto::PropertyMap& props,
                                                                 std::string_view name);

// `size` bytes from `from` as a little-endian unsigned integer.
uint64_t LittleEndian(const crypto::Bytes& bytes, size_t from, size_t size);

// An asset in either binary form: the amount, then 1 byte of precision and
// 7 of symbol name (legacy), or 4 bytes of symbol number (hf26); nullopt for
// anything else.
std::optional<Amount> DecodeAsset(const crypto::Bytes& bytes);

// A string: its length as a varint, then its bytes.
std::optional<std::string> DecodeString(const crypto::Bytes& bytes);

// An unsigned little-endian integer of exactly `size` bytes.
inline auto DecodeUnsigned(size_t size) {
  return [size](const crypto::Bytes& bytes) -> std::optional<uint64_t> {
    if (bytes.size() != size) return std::nullopt;
    return LittleEndian(bytes, 0, size);
  };
}

// A public key: its 33 compressed bytes, as its STM text.
std::optional<std::string> DecodePublicKey(const crypto::Bytes& bytes);

// A price: two legacy assets, base then quote.
std::optional<std::pair<Amount, Amount>> DecodePrice(const crypto::Bytes& bytes);

}  // namespace quillfin::chain

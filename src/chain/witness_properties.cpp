#include "chain/witness_properties.h"

#include <fmt/format.h>

#include <array>

#include "crypto/hex.h"
#include "keycodec/wif.h"

namespace quillfin::chain {

Result<std::optional<crypto::Bytes>> PropertyBytes(const crypto::PropertyMap& props,
                                                   std::string_view name) {
  for (const auto& [key, value] : props.entries) {
    if (key != name) continue;
    Result<crypto::Bytes> bytes = crypto::HexDecode(value.hex);
    if (!bytes) return Fail(bytes.error().Wrap(fmt::format("witness property {}", name)));
    return std::optional<crypto::Bytes>(std::move(*bytes));
  }
  return std::optional<crypto::Bytes>();
}

uint64_t LittleEndian(const crypto::Bytes& bytes, size_t from, size_t size) {
  uint64_t value = 0;
  for (size_t i = size; i-- > 0;) value = value << 8 | bytes[from + i];
  return value;
}

std::optional<Amount> DecodeAsset(const crypto::Bytes& bytes) {
  if (bytes.size() != 16 && bytes.size() != 12) return std::nullopt;
  const auto units = static_cast<int64_t>(LittleEndian(bytes, 0, 8));
  std::optional<AssetSymbol> symbol;
  uint8_t precision = 0;
  if (bytes.size() == 16) {
    precision = bytes[8];
    std::string name(bytes.begin() + 9, bytes.end());
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    if (name == "STEEM" || name == "HIVE") symbol = AssetSymbol::kHive;
    if (name == "SBD" || name == "HBD") symbol = AssetSymbol::kHbd;
    if (name == "VESTS") symbol = AssetSymbol::kVests;
  } else {
    const uint64_t number = LittleEndian(bytes, 8, 4);
    precision = static_cast<uint8_t>(number & 0x1f);
    const uint64_t nai = (number >> 5) - 99999999;
    if (nai >= 1 && nai <= 3) symbol = static_cast<AssetSymbol>(nai);
  }
  if (!symbol || precision != AssetPrecision(*symbol)) return std::nullopt;
  return Amount{units, *symbol};
}

std::optional<std::string> DecodeString(const crypto::Bytes& bytes) {
  uint64_t length = 0;
  size_t i = 0;
  for (int shift = 0; i < bytes.size() && shift < 64; shift += 7) {
    const uint8_t b = bytes[i++];
    length |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      if (bytes.size() - i != length) return std::nullopt;
      return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
    }
  }
  return std::nullopt;
}

std::optional<std::string> DecodePublicKey(const crypto::Bytes& bytes) {
  if (bytes.size() != 33) return std::nullopt;
  std::array<uint8_t, 33> compressed;
  std::copy(bytes.begin(), bytes.end(), compressed.begin());
  return keycodec::PublicKeyText(compressed);
}

std::optional<std::pair<Amount, Amount>> DecodePrice(const crypto::Bytes& bytes) {
  if (bytes.size() != 32) return std::nullopt;
  const crypto::Bytes base(bytes.begin(), bytes.begin() + 16);
  const crypto::Bytes quote(bytes.begin() + 16, bytes.end());
  std::optional<Amount> b = DecodeAsset(base);
  std::optional<Amount> q = DecodeAsset(quote);
  if (!b || !q) return std::nullopt;
  return std::pair(*b, *q);
}

}  // namespace quillfin::chain

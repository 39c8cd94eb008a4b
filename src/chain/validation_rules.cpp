#include "chain/validation_rules.h"

#include <fmt/format.h>

#include "base/timetext.h"
#include "json/parse.h"

namespace quillfin::chain {
namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One '.'-separated label of an account name.
bool validLabel(std::string_view label) {
  if (label.size() < kMinAccountNameLength) return false;
  if (!isLower(label.front())) return false;
  if (!isLower(label.back()) && !isDigit(label.back())) return false;
  for (char c : label) {
    if (!isLower(c) && !isDigit(c) && c != '-') return false;
  }
  return true;
}

bool validLabels(std::string_view name) {
  for (;;) {
    size_t dot = name.find('.');
    if (!validLabel(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

}  // namespace

Status firstRefusal(std::initializer_list<Status> checks) {
  for (const Status& check : checks) {
    if (!check) return check;
  }
  return Ok();
}

Status checkAccountName(std::string_view name) {
  if (name.size() < kMinAccountNameLength) {
    return Fail(fmt::format("Account name '{}' is too short. Use at least {} characters.", name,
                            kMinAccountNameLength));
  }
  if (name.size() > kMaxAccountNameLength) {
    return Fail(fmt::format("Account name '{}' is too long. Use maximum of {} characters.", name,
                            kMaxAccountNameLength));
  }
  if (!validLabels(name)) {
    return Fail(
        fmt::format("Account name '{}' is not valid. Please follow the RFC 1035 rules.", name));
  }
  return Ok();
}

bool isValidAccountName(std::string_view name) { return checkAccountName(name).has_value(); }

Status checkPermlink(std::string_view permlink) {
  if (permlink.size() >= kMaxPermlinkLength) {
    return Fail(fmt::format("permlink is too long: `{}`", permlink));
  }
  if (!json::IsValidUtf8(permlink)) return Fail("permlink not formatted in UTF8");
  return Ok();
}

Status checkMaxSize(std::string_view text, size_t max) {
  if (text.size() > max) {
    return Fail(fmt::format("String is too large. Size: {}, Max: {}", text.size(), max));
  }
  return Ok();
}

Status checkUtf8(std::string_view text) {
  if (!json::IsValidUtf8(text)) return Fail("String is not valid UTF8.");
  return Ok();
}

Status checkNotEmpty(std::string_view text) {
  if (text.empty()) return Fail("String is empty.");
  return Ok();
}

Status checkMemo(std::string_view memo) {
  if (Status s = checkMaxSize(memo, kMaxMemoSize - 1); !s) return s;
  return checkUtf8(memo);
}

Status checkJson(std::string_view text) {
  if (!json::IsValidUtf8(text)) return Fail("JSON not formatted in UTF8");
  if (!json::Validate(text)) return Fail("JSON is not valid JSON");
  return Ok();
}

Status checkMetadata(std::string_view text) {
  if (text.empty()) return Ok();
  return checkJson(text);
}

Status checkPercent(int64_t value) {
  if (value > kHundredPercent) {
    return Fail(
        fmt::format("Number exceeds 100 percent. Value: {}, Max: {}", value, kHundredPercent));
  }
  return Ok();
}

Result<Amount> readAmount(const crypto::Asset& asset) {
  if (asset.text.empty()) return Amount::Hive(0);
  return Amount::Parse(asset.text);
}

Amount amountOf(const crypto::Asset& asset) {
  Result<Amount> amount = readAmount(asset);
  return amount ? *amount : Amount::Hive(0);
}

namespace {

Status symbolMismatch(std::string_view expected, const Amount& amount) {
  return Fail(fmt::format("Asset symbol does not match expected symbol. Expected: {}, Actual: {}",
                          expected, amount.String()));
}

}  // namespace

Status checkSymbol(const Amount& amount, AssetSymbol symbol) {
  if (amount.symbol != symbol) return symbolMismatch(AssetSymbolText(symbol), amount);
  return Ok();
}

Status checkHiveOrHbd(const Amount& amount) {
  if (amount.symbol == AssetSymbol::kVests) return symbolMismatch("HIVE or HBD", amount);
  return Ok();
}

Status checkNotVests(const Amount& amount) {
  if (amount.symbol == AssetSymbol::kVests) {
    return Fail("Asset cannot be of VESTS type. Actual: " + amount.String());
  }
  return Ok();
}

Status checkPositive(const Amount& amount) {
  if (amount.units <= 0) {
    return Fail("Asset amount must be greater than zero. Actual: " + amount.String());
  }
  return Ok();
}

Status checkNotNegative(const Amount& amount) {
  if (amount.units < 0) return Fail("Asset amount cannot be negative. Actual: " + amount.String());
  return Ok();
}

Status checkCreationFee(const Amount& fee) {
  if (Status s = checkSymbol(fee, AssetSymbol::kHive); !s) return s;
  if (Status s = checkNotNegative(fee); !s) return s;
  if (fee.units > kMaxAccountCreationFee) return Fail("Account creation fee cannot be too large");
  return Ok();
}

Result<int64_t> readTime(const crypto::TimeField& time) {
  if (time.text.empty()) return int64_t{0};
  Result<int64_t> seconds = ParseTimeText(time.text);
  if (!seconds) return Fail(seconds.error().Wrap("invalid time"));
  return *seconds;
}

Status checkAuthority(const crypto::authority& auth) {
  for (const json::Value& entry : auth.account_auths) {
    Result<crypto::weightedAuth> read = crypto::readWeightedAuth(entry);
    if (!read) return Fail(read.error());
    if (!isValidAccountName(read->name)) return Fail("Given account name is invalid");
  }
  for (const json::Value& entry : auth.key_auths) {
    if (Result<crypto::weightedAuth> read = crypto::readWeightedAuth(entry); !read) {
      return Fail(read.error());
    }
  }
  return Ok();
}

Status checkAuthoritySize(const crypto::authority& auth) {
  const size_t n = auth.account_auths.size() + auth.key_auths.size();
  if (n > kMaxAuthorityMembership) {
    return Fail(fmt::format("Authority membership exceeded. Max: {} Current: {}",
                            kMaxAuthorityMembership, n));
  }
  return Ok();
}

}  // namespace quillfin::chain

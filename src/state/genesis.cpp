#include "state/genesis.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "base/timetext.h"
#include "json/parse.h"
#include "keycodec/wif.h"
#include "state/head.h"
#include "state/json_file.h"

namespace quillfin::state {
namespace {

// A Hive account name's characters and length (the chain's finer rules are
// the chain's to check).
bool plausibleName(std::string_view name) {
  if (name.size() < 3 || name.size() > 16) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return true;
}

Status readAmount(const json::Value& account, std::string_view member, AssetSymbol symbol,
                  Amount& out) {
  const json::Value* v = account.Find(member);
  if (!v) return Ok();
  Result<Amount> amount = v->is_string() ? Amount::Parse(v->as_string()) : Fail("not a text");
  if (!amount || amount->symbol != symbol || amount->IsNegative()) {
    return Fail(fmt::format("{} must be a {} amount text of at least zero", member,
                            AssetSymbolText(symbol)));
  }
  out = *amount;
  return Ok();
}

Status readKey(const json::Value& keys, std::string_view role, std::string& out) {
  const json::Value* v = keys.Find(role);
  if (!v) return Ok();
  if (!v->is_string() || !v->as_string().starts_with("STM") ||
      !keycodec::DecodePublicKeyText(v->as_string())) {
    return Fail(fmt::format("keys.{} must be a public key text (STM...)", role));
  }
  out = v->as_string();
  return Ok();
}

Result<GenesisAccount> readAccount(const json::Value& v) {
  if (!v.is_object()) return Fail("not an object");
  GenesisAccount a;
  const json::Value* name = v.Find("name");
  if (!name || !name->is_string() || !plausibleName(name->as_string())) {
    return Fail("name must be an account name");
  }
  a.name = name->as_string();
  auto in = [&](const Status& s) { return s ? s : Fail(s.error().Wrap(a.name)); };
  if (Status s = in(readAmount(v, "balance", AssetSymbol::kHive, a.balance)); !s)
    return Fail(s.error());
  if (Status s = in(readAmount(v, "hbd_balance", AssetSymbol::kHbd, a.hbd_balance)); !s)
    return Fail(s.error());
  if (Status s = in(readAmount(v, "vesting_shares", AssetSymbol::kVests, a.vesting_shares)); !s)
    return Fail(s.error());
  if (Status s = in(readAmount(v, "savings_balance", AssetSymbol::kHive, a.savings_balance)); !s)
    return Fail(s.error());
  if (Status s = in(readAmount(v, "savings_hbd_balance", AssetSymbol::kHbd, a.savings_hbd_balance));
      !s)
    return Fail(s.error());
  if (const json::Value* meta = v.Find("json_metadata")) {
    if (!meta->is_string()) return Fail(a.name + ": json_metadata must be a text");
    a.json_metadata = meta->as_string();
  }
  if (const json::Value* keys = v.Find("keys")) {
    if (!keys->is_object()) return Fail(a.name + ": keys must be an object");
    for (auto [role, field] : {std::pair{"owner", &GenesisAccount::owner_key},
                               std::pair{"active", &GenesisAccount::active_key},
                               std::pair{"posting", &GenesisAccount::posting_key},
                               std::pair{"memo", &GenesisAccount::memo_key}}) {
      if (Status s = in(readKey(*keys, role, a.*field)); !s) return Fail(s.error());
    }
    if (a.active_key.empty()) return Fail(a.name + ": keys.active is required with keys");
  }
  return a;
}

}  // namespace

Result<Genesis> ReadGenesisFile(const std::string& path) {
  auto failed = [&](const std::string& cause) {
    return Fail(fmt::format("cannot read genesis file {}: {}", path, cause));
  };
  Result<json::Document> doc = ReadJsonFile(path);
  if (!doc) return failed(doc.error().message());
  const json::Value& root = doc->root();
  if (!root.is_object()) return failed("not a JSON object");
  Genesis genesis;
  if (const json::Value* head = root.Find("head_block_number")) {
    std::optional<uint64_t> n = head->as_uint64();
    if (!head->is_whole_literal() || !n || *n < 1 || *n > kMaxBlockNumber) {
      return failed("head_block_number must be a whole number from 1 to 4294967295");
    }
    genesis.head_block_number = static_cast<uint32_t>(*n);
  }
  if (const json::Value* time = root.Find("time")) {
    if (!time->is_string() || !ParseTimeText(time->as_string())) {
      return failed("time must be a time text such as 2024-01-01T00:00:00");
    }
    genesis.time = time->as_string();
  }
  const json::Value* accounts = root.Find("accounts");
  if (!accounts || !accounts->is_array()) return failed("accounts must be a list");
  std::set<std::string> names;
  for (size_t i = 0; i < accounts->items().size(); ++i) {
    Result<GenesisAccount> a = readAccount(accounts->items()[i]);
    if (!a) return failed(fmt::format("account {}: {}", i, a.error().message()));
    if (!names.insert(a->name).second) return failed("account " + a->name + " appears twice");
    genesis.accounts.push_back(std::move(*a));
  }
  return genesis;
}

}  // namespace quillfin::state

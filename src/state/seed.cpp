// Seeding: a fresh store gets the chain head and the two funded test
// accounts; an existing store keeps what it has.
#include "base/timetext.h"
#include "keycodec/keypair.h"
#include "state/keys.h"
#include "state/state.h"

namespace quillfin::state {
namespace {

struct SeedAccount {
  const char* name;
  Amount balance;
  Amount hbd_balance;
  Amount vesting_shares;
};

// alice: 500 HIVE, 100 HBD, 5,000,000 VESTS; bob: 250 HIVE, 50 HBD, 2,500,000 VESTS.
constexpr SeedAccount kSeedAccounts[] = {
    {"alice", Amount::Hive(500000), Amount::Hbd(100000), Amount::Vests(5000000000000)},
    {"bob", Amount::Hive(250000), Amount::Hbd(50000), Amount::Vests(2500000000000)},
};

Status seedHead(Txn& txn) {
  Result<std::string> existing = txn.GetRaw(keys::kProps);
  if (existing || !existing.error().IsNotFound()) return Ok();
  DynamicProperties props;
  props.head_block_number = kSeedHeadBlock;
  props.head_block_id = BlockID(kSeedHeadBlock);
  props.time = NowTimeText();
  props.last_irreversible_block_num = kSeedHeadBlock - 10;
  props.total_vesting_fund_hive = kDefaultVestingFundHive;
  props.total_vesting_shares = kDefaultVestingShares;
  return txn.SaveDynamicProperties(props);
}

// A seeded account's key pair for `role`: drawn at random, or derived from
// the keys seed.
Result<keycodec::KeyPair> seededKey(std::string_view name, std::string_view role,
                                    const SeedOptions& seeding) {
  if (seeding.keys_seed.empty()) return keycodec::GenerateRandomKeyPair();
  std::string text(name);
  text.append(role).append(seeding.keys_seed);
  return keycodec::DerivedKeyPair(text);
}

Status seedAccount(Txn& txn, const SeedAccount& seed, const SeedOptions& seeding) {
  Result<std::string> existing = txn.GetRaw(keys::Account(seed.name));
  if (existing || !existing.error().IsNotFound()) return Ok();
  Result<keycodec::KeyPair> active = seededKey(seed.name, "active", seeding);
  if (!active) return Fail(active.error());
  Result<keycodec::KeyPair> posting = seededKey(seed.name, "posting", seeding);
  if (!posting) return Fail(posting.error());

  AccountData account = FreshAccount(seed.name, seed.balance, seed.hbd_balance, seed.vesting_shares,
                                     "2016-03-24T16:00:00");
  // Owner and memo share the active key; each role is that key alone.
  auto single = [](const std::string& key) {
    Authority auth;
    auth.key_auths.push_back(AuthorityEntry{key, 1});
    return auth;
  };
  SetRoleAuthority(account, AuthorityRole::kOwner, single(active->public_key));
  SetRoleAuthority(account, AuthorityRole::kActive, single(active->public_key));
  SetRoleAuthority(account, AuthorityRole::kPosting, single(posting->public_key));
  account.active_private_key = active->wif;
  account.posting_private_key = posting->wif;
  account.memo_key = active->public_key;
  if (Status s = txn.SaveAccount(account); !s) return s;
  for (const std::string& key : HeldKeys(account)) {
    if (Status s = txn.RegisterKey(key, account.name); !s) return s;
  }
  return Ok();
}

}  // namespace

std::vector<std::string_view> SeededAccountNames() {
  std::vector<std::string_view> names;
  for (const SeedAccount& seed : kSeedAccounts) names.push_back(seed.name);
  return names;
}

Status State::seedDefaults(const SeedOptions& seeding) {
  return Update([&seeding](Txn& txn) -> Status {
    if (Status s = seedHead(txn); !s) return s;
    for (const SeedAccount& seed : kSeedAccounts) {
      if (Status s = seedAccount(txn, seed, seeding); !s) return s;
    }
    return Ok();
  });
}

}  // namespace quillfin::state

// Seeding: a fresh store gets the chain head, the two funded test accounts
// (or a genesis's head and accounts) and the witness that produces blocks;
// an existing store keeps what it has.
#include "base/timetext.h"
#include "keycodec/keypair.h"
#include "state/keys.h"
#include "state/state.h"
#include "state/witnesses.h"

namespace quillfin::state {
namespace {

struct SeedAccount {
  const char* name;
  Amount balance;
  Amount hbd_balance;
  Amount vesting_shares;
};

// alice: 500 HIVE, 100 HBD, 5,000,000 VESTS; bob: 250 HIVE, 50 HBD, 2,500,000 VESTS;
// initminer, the witness: 1,000 HIVE, 1,000,000 VESTS.
constexpr SeedAccount kSeedAccounts[] = {
    {"alice", Amount::Hive(500000), Amount::Hbd(100000), Amount::Vests(5000000000000)},
    {"bob", Amount::Hive(250000), Amount::Hbd(50000), Amount::Vests(2500000000000)},
    {"initminer", Amount::Hive(1000000), Amount::Hbd(0), Amount::Vests(1000000000000)},
};

Status seedHead(Txn& txn, const SeedOptions& seeding) {
  Result<std::string> existing = txn.GetRaw(keys::kProps);
  if (existing || !existing.error().IsNotFound()) return Ok();
  const uint32_t head = seeding.genesis ? seeding.genesis->head_block_number : kSeedHeadBlock;
  DynamicProperties props;
  props.head_block_number = head;
  props.head_block_id = BlockID(head);
  props.time =
      seeding.genesis && !seeding.genesis->time.empty() ? seeding.genesis->time : NowTimeText();
  props.last_irreversible_block_num = head > 10 ? head - 10 : 0;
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

// Seeds `seed` unless its account is stored: its funds as given, its keys
// as given or made (see SeedOptions).
Status seedAccount(Txn& txn, const GenesisAccount& seed, const SeedOptions& seeding,
                   std::string_view created) {
  Result<std::string> existing = txn.GetRaw(keys::Account(seed.name));
  if (existing || !existing.error().IsNotFound()) return Ok();
  AccountData account =
      FreshAccount(seed.name, seed.balance, seed.hbd_balance, seed.vesting_shares, created);
  // Savings of zero stay unset, as on every account that never had any.
  if (!seed.savings_balance.IsZero()) account.savings_balance = seed.savings_balance;
  if (!seed.savings_hbd_balance.IsZero()) account.savings_hbd_balance = seed.savings_hbd_balance;
  account.json_metadata = seed.json_metadata;
  std::string owner = seed.owner_key, active = seed.active_key, posting = seed.posting_key,
              memo = seed.memo_key;
  if (active.empty()) {
    Result<keycodec::KeyPair> made_active = seededKey(seed.name, "active", seeding);
    if (!made_active) return Fail(made_active.error());
    Result<keycodec::KeyPair> made_posting = seededKey(seed.name, "posting", seeding);
    if (!made_posting) return Fail(made_posting.error());
    active = made_active->public_key;
    posting = made_posting->public_key;
    account.active_private_key = made_active->wif;
    account.posting_private_key = made_posting->wif;
  }
  // Owner, posting and memo left out share the active key; each role is
  // its key alone.
  auto single = [&active](const std::string& key) {
    Authority auth;
    auth.key_auths.push_back(AuthorityEntry{key.empty() ? active : key, 1});
    return auth;
  };
  SetRoleAuthority(account, AuthorityRole::kOwner, single(owner));
  SetRoleAuthority(account, AuthorityRole::kActive, single(active));
  SetRoleAuthority(account, AuthorityRole::kPosting, single(posting));
  account.memo_key = memo.empty() ? active : memo;
  if (Status s = txn.SaveAccount(account); !s) return s;
  for (const std::string& key : HeldKeys(account)) {
    if (Status s = txn.RegisterKey(key, account.name); !s) return s;
  }
  return Ok();
}

// The witness of kInitWitness, signing blocks with its account's active key
// (whose private key its record keeps), as a test chain's first witness, with
// a feed of 0.250 HBD per HIVE. A genesis without that account has no
// witness.
Status seedWitness(Txn& txn) {
  Result<std::string> existing = txn.GetRaw(keys::Witness(kInitWitness));
  if (existing || !existing.error().IsNotFound()) return Ok();
  Result<AccountData> account = txn.GetAccount(kInitWitness);
  if (!account) return account.error().IsNotFound() ? Ok() : Fail(account.error());
  WitnessData witness;
  witness.owner = std::string(kInitWitness);
  witness.created = "2016-03-24T16:00:00";
  witness.signing_key = RoleKey(*account, AuthorityRole::kActive);
  witness.feed_base = 250;
  witness.feed_quote = 1000;
  witness.last_hbd_exchange_update = witness.created;
  return SaveWitness(txn, witness);
}

}  // namespace

std::vector<std::string_view> SeededAccountNames() {
  std::vector<std::string_view> names;
  for (const SeedAccount& seed : kSeedAccounts) names.push_back(seed.name);
  return names;
}

Status State::seedDefaults(const SeedOptions& seeding) {
  std::vector<GenesisAccount> accounts;
  if (seeding.genesis) {
    accounts = seeding.genesis->accounts;
  } else {
    for (const SeedAccount& seed : kSeedAccounts) {
      GenesisAccount a;
      a.name = seed.name;
      a.balance = seed.balance;
      a.hbd_balance = seed.hbd_balance;
      a.vesting_shares = seed.vesting_shares;
      accounts.push_back(std::move(a));
    }
  }
  seeded_names_.clear();
  for (const GenesisAccount& a : accounts) seeded_names_.push_back(a.name);
  return Update([&](Txn& txn) -> Status {
    if (Status s = seedHead(txn, seeding); !s) return s;
    // Genesis accounts are created at the chain's start; the usual ones on
    // the date they always had.
    Result<DynamicProperties> head = txn.GetDynamicProperties();
    const std::string created =
        seeding.genesis && head ? head->time : std::string("2016-03-24T16:00:00");
    for (const GenesisAccount& seed : accounts) {
      if (Status s = seedAccount(txn, seed, seeding, created); !s) return s;
    }
    return seedWitness(txn);
  });
}

}  // namespace quillfin::state

// Who the witnesses are by vote, and which of them produces each block.
//
// A witness's votes are the governance power of the accounts approving it:
// each voter's own vesting shares (in millionths of a VESTS), tallied when
// read so that they follow every change of the voters' shares. Witnesses
// rank by votes, most first, ties by owner name ascending, as the chain
// ranks them.
//
// The schedule is the top kScheduledWitnesses witnesses by votes among those
// whose blocks this node can sign: a signing key other than the null key,
// held by an account whose record keeps its private key (the seeded
// accounts). Block n is produced by schedule[n mod size], the schedule being
// in owner order; with no such witness there is none.
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "state/state.h"
#include "state/witnesses.h"

namespace quillfin::chain {

inline constexpr size_t kScheduledWitnesses = 21;

// The key a witness sets to stop producing.
inline constexpr std::string_view kNullSigningKey = "STM1111111111111111111111111111111114T1Anm";

struct RankedWitness {
  state::WitnessData witness;
  int64_t votes = 0;  // VESTS millionths
};

// The governance power of one account: its vesting shares in millionths.
int64_t GovernancePower(const state::AccountData& account);

// The vote total of every stored witness, by the ranking above.
[[nodiscard]] Result<std::vector<RankedWitness>> WitnessesByVote(const state::Reader& r);

// The vote total of one witness.
[[nodiscard]] Result<int64_t> WitnessVotes(const state::Reader& r, std::string_view owner);

// The producer of a block: the witness, its signing key and the private key
// (WIF) that signs as it.
struct BlockProducer {
  std::string witness;
  std::string signing_key;
  std::string wif;
};

// The scheduled witnesses, in owner order (see above).
[[nodiscard]] Result<std::vector<BlockProducer>> WitnessSchedule(const state::Reader& r);

// The producer of block `block_num`; nullopt when no witness can sign.
[[nodiscard]] Result<std::optional<BlockProducer>> ProducerOf(const state::Reader& r,
                                                              uint32_t block_num);

}  // namespace quillfin::chain

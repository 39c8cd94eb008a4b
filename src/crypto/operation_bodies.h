// The bodies of every operation kind of the protocol, one record each, with
// their members in the order the chain writes them; the C++ type of each
// member is its binary type (crypto/wire.h). The operation table
// (crypto/operations.h) names each body's kind and wire id.
//
// A body is read with json::ReadInto from either API form (legacy asset texts
// or NAI objects, static variants as [index, value] or {"type", "value"}).
// A member missing from the JSON keeps its default: empty, zero, false, an
// empty list or an absent optional.
//
// Thread safety: plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/asset.h"
#include "crypto/transaction.h"
#include "crypto/wire.h"
#include "json/bind.h"

namespace quillfin::crypto {

// ---- Parts shared by several bodies ----

// An exchange rate: `base` per `quote`.
struct Price {
  // Each side carries its own symbol, as in "0.250 HBD" per "1.000 HIVE". Swapping the two members
  // would invert the rate and still compile, because they have the same type.
  Asset base;
  Asset quote;
  // Pairs JSON names with member pointers in declaration order, as the other records here do. A
  // member that is added or moved has to be changed in both places, and its name must match the
  // API's spelling, or the value counts as missing and keeps its default.
  static constexpr auto JsonFields() {
    using B = Price;
    return json::Fields(json::F("base", &B::base), json::F("quote", &B::quote));
  }
};

// The chain properties a witness proposes (legacy_chain_properties).
struct ChainProperties {
  // This record is nested by value in WitnessUpdateBody and Pow2Body, so a change to its members
  // alters the form of both operations.
  Asset account_creation_fee;
  uint32_t maximum_block_size = 0;
  uint16_t hbd_interest_rate = 0;
  static constexpr auto JsonFields() {
    using B = ChainProperties;
    return json::Fields(json::F("account_creation_fee", &B::account_creation_fee),
                        json::F("maximum_block_size", &B::maximum_block_size),
                        json::F("hbd_interest_rate", &B::hbd_interest_rate));
  }
};

// One beneficiary of a post's author reward; weight in 1/100 %.
struct Beneficiary {
  std::string account;
  // A quarter of the author reward is 2500, and the whole is 10000.
  uint16_t weight = 0;
  static constexpr auto JsonFields() {
    using B = Beneficiary;
    return json::Fields(json::F("account", &B::account), json::F("weight", &B::weight));
  }
};

// comment_options extensions.
struct CommentPayoutBeneficiaries {
  // The chain expects the entries sorted by account name. No sorting happens in this record, so
  // whoever builds the JSON supplies them in order.
  std::vector<Beneficiary> beneficiaries;
  static constexpr auto JsonFields() {
    using B = CommentPayoutBeneficiaries;
    return json::Fields(json::F("beneficiaries", &B::beneficiaries));
  }
};

// A name's position is the index of its alternative, so this list and the types given to
// StaticVariant must stay in step.
inline constexpr std::array<std::string_view, 1> kCommentOptionsExtensionNames = {
    "comment_payout_beneficiaries"};
using CommentOptionsExtension =
    StaticVariant<kCommentOptionsExtensionNames, CommentPayoutBeneficiaries>;

// update_proposal extensions.
struct UpdateProposalEndDate {
  // Update proposals can move the end date only through this extension; UpdateProposalBody has no
  // date member of its own.
  TimeField end_date;
  static constexpr auto JsonFields() {
    using B = UpdateProposalEndDate;
    return json::Fields(json::F("end_date", &B::end_date));
  }
};

// The placeholder void_t takes index 0 and so puts the end date at index 1. Removing it would
// renumber the end date and change what [1, value] selects.
inline constexpr std::array<std::string_view, 2> kUpdateProposalExtensionNames = {
    "void_t", "update_proposal_end_date"};
using UpdateProposalExtension =
    StaticVariant<kUpdateProposalExtensionNames, VoidAlternative, UpdateProposalEndDate>;

// recurrent_transfer extensions.
struct RecurrentTransferPairId {
  // One byte wide, so ids run from 0 to 255, and a missing member is the same as pair 0.
  uint8_t pair_id = 0;
  static constexpr auto JsonFields() {
    using B = RecurrentTransferPairId;
    return json::Fields(json::F("pair_id", &B::pair_id));
  }
};

inline constexpr std::array<std::string_view, 1> kRecurrentTransferExtensionNames = {
    "recurrent_transfer_pair_id"};
using RecurrentTransferExtension =
    StaticVariant<kRecurrentTransferExtensionNames, RecurrentTransferPairId>;

// A block header with its witness signature (proof of double production).
struct SignedBlockHeader {
  // The template argument is the length in bytes: 20 for the block id and the merkle root, 65 for
  // the signature.
  FixedHexField<20> previous;
  TimeField timestamp;
  std::string witness;
  FixedHexField<20> transaction_merkle_root;
  FutureExtensions extensions;
  // Stands after the extensions because the signature is made over the header members before it.
  FixedHexField<65> witness_signature;
  static constexpr auto JsonFields() {
    using B = SignedBlockHeader;
    return json::Fields(json::F("previous", &B::previous), json::F("timestamp", &B::timestamp),
                        json::F("witness", &B::witness),
                        json::F("transaction_merkle_root", &B::transaction_merkle_root),
                        json::F("extensions", &B::extensions),
                        json::F("witness_signature", &B::witness_signature));
  }
};

// The work of a pow2 operation.
struct Pow2Input {
  std::string worker_account;
  FixedHexField<20> prev_block;
  // A full 64-bit nonce can exceed 2^53, beyond which JSON numbers handled as doubles lose their
  // last digits.
  WideInt<uint64_t> nonce;
  static constexpr auto JsonFields() {
    using B = Pow2Input;
    return json::Fields(json::F("worker_account", &B::worker_account),
                        json::F("prev_block", &B::prev_block), json::F("nonce", &B::nonce));
  }
};

// The alternative at index 0 of Pow2Work. The input is a nested object, with the summary beside it
// rather than inside it.
struct Pow2Proof {
  Pow2Input input;
  uint32_t pow_summary = 0;
  static constexpr auto JsonFields() {
    using B = Pow2Proof;
    return json::Fields(json::F("input", &B::input), json::F("pow_summary", &B::pow_summary));
  }
};

// Here n and k are the Equihash parameters and inputs the indices of the solution. A solution has
// 2^k indices, but the record does not tie the length of the list to k.
struct EquihashProof {
  uint32_t n = 0;
  uint32_t k = 0;
  FixedHexField<32> seed;
  std::vector<uint32_t> inputs;
  static constexpr auto JsonFields() {
    using B = EquihashProof;
    return json::Fields(json::F("n", &B::n), json::F("k", &B::k), json::F("seed", &B::seed),
                        json::F("inputs", &B::inputs));
  }
};

struct EquihashPow {
  Pow2Input input;
  EquihashProof proof;
  // A second prev_block next to the one inside input. Both are read from the JSON separately, and
  // nothing here makes them equal.
  FixedHexField<20> prev_block;
  uint32_t pow_summary = 0;
  static constexpr auto JsonFields() {
    using B = EquihashPow;
    return json::Fields(json::F("input", &B::input), json::F("proof", &B::proof),
                        json::F("prev_block", &B::prev_block),
                        json::F("pow_summary", &B::pow_summary));
  }
};

// Index 0 selects Pow2Proof and index 1 EquihashPow; the order here must match the order of the
// types on the next line.
inline constexpr std::array<std::string_view, 2> kPow2WorkNames = {"pow2", "equihash_pow"};
using Pow2Work = StaticVariant<kPow2WorkNames, Pow2Proof, EquihashPow>;

// ---- Operation bodies, in wire id order ----

struct VoteBody {
  std::string voter;
  std::string author;
  std::string permlink;
  // Signed because a downvote is negative: 10000 is a full upvote, -10000 a full downvote, and 0
  // takes the vote back. A missing weight therefore reads as taking it back.
  int16_t weight = 0;
  static constexpr auto JsonFields() {
    using B = VoteBody;
    return json::Fields(json::F("voter", &B::voter), json::F("author", &B::author),
                        json::F("permlink", &B::permlink), json::F("weight", &B::weight));
  }
};

// Serves posts and replies alike. A reply names its parent's author and permlink, while a
// top-level post leaves parent_author empty and puts its category in parent_permlink. The parent's
// pair comes before the comment's own pair, and all members are strings, so a mix-up would not be
// caught by the compiler.
struct CommentBody {
  std::string parent_author;
  std::string parent_permlink;
  std::string author;
  std::string permlink;
  std::string title;
  std::string body;
  std::string json_metadata;
  static constexpr auto JsonFields() {
    using B = CommentBody;
    return json::Fields(json::F("parent_author", &B::parent_author),
                        json::F("parent_permlink", &B::parent_permlink),
                        json::F("author", &B::author), json::F("permlink", &B::permlink),
                        json::F("title", &B::title), json::F("body", &B::body),
                        json::F("json_metadata", &B::json_metadata));
  }
};

// Also used under the name TransferToSavingsBody, so a member added for one of the two kinds would
// appear in the other.
struct TransferBody {
  std::string from;
  std::string to;
  Asset amount;
  std::string memo;
  static constexpr auto JsonFields() {
    using B = TransferBody;
    return json::Fields(json::F("from", &B::from), json::F("to", &B::to),
                        json::F("amount", &B::amount), json::F("memo", &B::memo));
  }
};

// TransferBody cannot stand in for this record: its memo would add at least a length byte to the
// binary form, even when empty.
struct TransferToVestingBody {
  std::string from;
  std::string to;
  Asset amount;
  static constexpr auto JsonFields() {
    using B = TransferToVestingBody;
    return json::Fields(json::F("from", &B::from), json::F("to", &B::to),
                        json::F("amount", &B::amount));
  }
};

// The amount is in VESTS, which has six decimals, so "1.000000 VESTS" is 1000000 units. An amount
// of zero stops a withdrawal that is under way.
struct WithdrawVestingBody {
  std::string account;
  Asset vesting_shares;
  static constexpr auto JsonFields() {
    using B = WithdrawVestingBody;
    return json::Fields(json::F("account", &B::account),
                        json::F("vesting_shares", &B::vesting_shares));
  }
};

struct LimitOrderCreateBody {
  std::string owner;
  uint32_t orderid = 0;
  Asset amount_to_sell;
  Asset min_to_receive;
  bool fill_or_kill = false;
  TimeField expiration;
  static constexpr auto JsonFields() {
    using B = LimitOrderCreateBody;
    return json::Fields(json::F("owner", &B::owner), json::F("orderid", &B::orderid),
                        json::F("amount_to_sell", &B::amount_to_sell),
                        json::F("min_to_receive", &B::min_to_receive),
                        json::F("fill_or_kill", &B::fill_or_kill),
                        json::F("expiration", &B::expiration));
  }
};

// An order is found by owner and orderid together, so the id has the same 32-bit type as in the
// two bodies that create orders.
struct LimitOrderCancelBody {
  std::string owner;
  uint32_t orderid = 0;
  static constexpr auto JsonFields() {
    using B = LimitOrderCancelBody;
    return json::Fields(json::F("owner", &B::owner), json::F("orderid", &B::orderid));
  }
};

// The rate is a nested Price, with the HBD side as base and the HIVE side as quote.
struct FeedPublishBody {
  std::string publisher;
  Price exchange_rate;
  static constexpr auto JsonFields() {
    using B = FeedPublishBody;
    return json::Fields(json::F("publisher", &B::publisher),
                        json::F("exchange_rate", &B::exchange_rate));
  }
};

// Shared with CollateralizedConvertBody. The name requestid has no underscore here, whereas the
// savings bodies use request_id; with the wrong spelling the id would stay 0.
struct ConvertBody {
  std::string owner;
  uint32_t requestid = 0;
  Asset amount;
  static constexpr auto JsonFields() {
    using B = ConvertBody;
    return json::Fields(json::F("owner", &B::owner), json::F("requestid", &B::requestid),
                        json::F("amount", &B::amount));
  }
};

// The three authorities are held by value, so one missing from the JSON becomes a default
// authority rather than an absent one. The fee comes first, ahead of the creator.
struct AccountCreateBody {
  Asset fee;
  std::string creator;
  std::string new_account_name;
  authority owner;
  authority active;
  authority posting;
  PublicKeyField memo_key;
  std::string json_metadata;
  static constexpr auto JsonFields() {
    using B = AccountCreateBody;
    return json::Fields(json::F("fee", &B::fee), json::F("creator", &B::creator),
                        json::F("new_account_name", &B::new_account_name),
                        json::F("owner", &B::owner), json::F("active", &B::active),
                        json::F("posting", &B::posting), json::F("memo_key", &B::memo_key),
                        json::F("json_metadata", &B::json_metadata));
  }
};

// An absent optional means that the authority stays as it is, which differs from a present but
// empty one. The memo key is not optional here, so it has to be supplied even when it does not
// change.
struct AccountUpdateBody {
  std::string account;
  std::optional<authority> owner;
  std::optional<authority> active;
  std::optional<authority> posting;
  PublicKeyField memo_key;
  std::string json_metadata;
  static constexpr auto JsonFields() {
    using B = AccountUpdateBody;
    return json::Fields(json::F("account", &B::account), json::F("owner", &B::owner),
                        json::F("active", &B::active), json::F("posting", &B::posting),
                        json::F("memo_key", &B::memo_key),
                        json::F("json_metadata", &B::json_metadata));
  }
};

// Replaces the witness's settings as a whole: the properties are a fixed record, so one left out
// is sent with its default instead of being skipped. WitnessSetPropertiesBody uses a map instead.
struct WitnessUpdateBody {
  std::string owner;
  std::string url;
  PublicKeyField block_signing_key;
  ChainProperties props;
  Asset fee;
  static constexpr auto JsonFields() {
    using B = WitnessUpdateBody;
    return json::Fields(json::F("owner", &B::owner), json::F("url", &B::url),
                        json::F("block_signing_key", &B::block_signing_key),
                        json::F("props", &B::props), json::F("fee", &B::fee));
  }
};

struct AccountWitnessVoteBody {
  std::string account;
  std::string witness;
  // False withdraws the vote, so JSON without this member reads as a withdrawal.
  bool approve = false;
  static constexpr auto JsonFields() {
    using B = AccountWitnessVoteBody;
    return json::Fields(json::F("account", &B::account), json::F("witness", &B::witness),
                        json::F("approve", &B::approve));
  }
};

// An empty proxy clears the one in force, and a missing member reads as the same empty text.
struct AccountWitnessProxyBody {
  std::string account;
  std::string proxy;
  static constexpr auto JsonFields() {
    using B = AccountWitnessProxyBody;
    return json::Fields(json::F("account", &B::account), json::F("proxy", &B::proxy));
  }
};

// Identified by a 16-bit number, where CustomJsonBody and CustomBinaryBody use a text. The payload
// is arbitrary bytes, given in JSON as hexadecimal text.
struct CustomBody {
  std::vector<std::string> required_auths;
  uint16_t id = 0;
  HexField data;
  static constexpr auto JsonFields() {
    using B = CustomBody;
    return json::Fields(json::F("required_auths", &B::required_auths), json::F("id", &B::id),
                        json::F("data", &B::data));
  }
};

// The evidence is two complete signed headers, kept in the order given. Nothing here compares
// their witnesses or timestamps.
struct ReportOverProductionBody {
  std::string reporter;
  SignedBlockHeader first_block;
  SignedBlockHeader second_block;
  static constexpr auto JsonFields() {
    using B = ReportOverProductionBody;
    return json::Fields(json::F("reporter", &B::reporter), json::F("first_block", &B::first_block),
                        json::F("second_block", &B::second_block));
  }
};

// Author and permlink together identify a comment, as they do in VoteBody and CommentOptionsBody.
struct DeleteCommentBody {
  std::string author;
  std::string permlink;
  static constexpr auto JsonFields() {
    using B = DeleteCommentBody;
    return json::Fields(json::F("author", &B::author), json::F("permlink", &B::permlink));
  }
};

struct CustomJsonBody {
  // These accounts sign with their active authority, those in the next list with their posting
  // authority. Moving a name from one list to the other changes which key has to sign.
  std::vector<std::string> required_auths;
  std::vector<std::string> required_posting_auths;
  std::string id;
  // A string that holds JSON text, not a nested value. Its bytes are part of what is signed, so
  // reformatting it, even by a blank, changes the transaction id.
  std::string json;
  static constexpr auto JsonFields() {
    using B = CustomJsonBody;
    return json::Fields(json::F("required_auths", &B::required_auths),
                        json::F("required_posting_auths", &B::required_posting_auths),
                        json::F("id", &B::id), json::F("json", &B::json));
  }
};

struct CommentOptionsBody {
  std::string author;
  std::string permlink;
  Asset max_accepted_payout;
  // Counted in 1/100 %, so 10000 stands for the whole and 5000 for half. The default 0 is a real
  // setting, not a mark for "unset".
  uint16_t percent_hbd = 0;
  // A missing flag reads as false, so leaving out this member or the next turns votes or curation
  // rewards off rather than on.
  bool allow_votes = false;
  bool allow_curation_rewards = false;
  // A typed list, unlike the FutureExtensions member of other bodies, because beneficiaries travel
  // here.
  std::vector<CommentOptionsExtension> extensions;
  static constexpr auto JsonFields() {
    using B = CommentOptionsBody;
    return json::Fields(json::F("author", &B::author), json::F("permlink", &B::permlink),
                        json::F("max_accepted_payout", &B::max_accepted_payout),
                        json::F("percent_hbd", &B::percent_hbd),
                        json::F("allow_votes", &B::allow_votes),
                        json::F("allow_curation_rewards", &B::allow_curation_rewards),
                        json::F("extensions", &B::extensions));
  }
};

struct SetWithdrawVestingRouteBody {
  std::string from_account;
  std::string to_account;
  // In 1/100 % of each withdrawal: 2500 sends a quarter to to_account.
  uint16_t percent = 0;
  // When true, the share arrives as vesting shares; when false, which is also the default, as
  // liquid HIVE.
  bool auto_vest = false;
  static constexpr auto JsonFields() {
    using B = SetWithdrawVestingRouteBody;
    return json::Fields(json::F("from_account", &B::from_account),
                        json::F("to_account", &B::to_account), json::F("percent", &B::percent),
                        json::F("auto_vest", &B::auto_vest));
  }
};

// Like LimitOrderCreateBody but with a rate in the place of min_to_receive. Selling "10.000 HIVE"
// at a base of "1.000 HIVE" and a quote of "0.250 HBD" asks for 2.500 HBD.
struct LimitOrderCreate2Body {
  std::string owner;
  uint32_t orderid = 0;
  Asset amount_to_sell;
  Price exchange_rate;
  bool fill_or_kill = false;
  TimeField expiration;
  static constexpr auto JsonFields() {
    using B = LimitOrderCreate2Body;
    return json::Fields(
        json::F("owner", &B::owner), json::F("orderid", &B::orderid),
        json::F("amount_to_sell", &B::amount_to_sell), json::F("exchange_rate", &B::exchange_rate),
        json::F("fill_or_kill", &B::fill_or_kill), json::F("expiration", &B::expiration));
  }
};

// The creator comes before the fee, the reverse of AccountCreateBody. A fee of "0.000 HIVE" pays
// with resource credits, but it must be written out, as a missing fee leaves an empty text.
struct ClaimAccountBody {
  std::string creator;
  Asset fee;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = ClaimAccountBody;
    return json::Fields(json::F("creator", &B::creator), json::F("fee", &B::fee),
                        json::F("extensions", &B::extensions));
  }
};

// Follows AccountCreateBody from creator to json_metadata and then adds extensions. There is no
// fee, because the account was paid for by an earlier claim.
struct CreateClaimedAccountBody {
  std::string creator;
  std::string new_account_name;
  authority owner;
  authority active;
  authority posting;
  PublicKeyField memo_key;
  std::string json_metadata;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = CreateClaimedAccountBody;
    return json::Fields(
        json::F("creator", &B::creator), json::F("new_account_name", &B::new_account_name),
        json::F("owner", &B::owner), json::F("active", &B::active), json::F("posting", &B::posting),
        json::F("memo_key", &B::memo_key), json::F("json_metadata", &B::json_metadata),
        json::F("extensions", &B::extensions));
  }
};

// The recovery account, which signs the request, comes first. The authority is the one proposed as
// the new owner, and RecoverAccountBody has to repeat it.
struct RequestAccountRecoveryBody {
  std::string recovery_account;
  std::string account_to_recover;
  authority new_owner_authority;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = RequestAccountRecoveryBody;
    return json::Fields(json::F("recovery_account", &B::recovery_account),
                        json::F("account_to_recover", &B::account_to_recover),
                        json::F("new_owner_authority", &B::new_owner_authority),
                        json::F("extensions", &B::extensions));
  }
};

struct RecoverAccountBody {
  std::string account_to_recover;
  // The new authority comes before the recent one. Both have the same type, so exchanging them
  // compiles but proposes the old keys as the new ones.
  authority new_owner_authority;
  authority recent_owner_authority;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = RecoverAccountBody;
    return json::Fields(json::F("account_to_recover", &B::account_to_recover),
                        json::F("new_owner_authority", &B::new_owner_authority),
                        json::F("recent_owner_authority", &B::recent_owner_authority),
                        json::F("extensions", &B::extensions));
  }
};

// Names the account and its future recovery account. The present recovery account is not a member,
// so a caller cannot state which one is being replaced.
struct ChangeRecoveryAccountBody {
  std::string account_to_recover;
  std::string new_recovery_account;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = ChangeRecoveryAccountBody;
    return json::Fields(json::F("account_to_recover", &B::account_to_recover),
                        json::F("new_recovery_account", &B::new_recovery_account),
                        json::F("extensions", &B::extensions));
  }
};

struct EscrowTransferBody {
  std::string from;
  std::string to;
  // Both amounts are plain members. One missing from the JSON stays an empty text, which
  // serializeAsset refuses, so an unused side has to be given as "0.000 HBD" or "0.000 HIVE".
  Asset hbd_amount;
  Asset hive_amount;
  uint32_t escrow_id = 0;
  std::string agent;
  Asset fee;
  // Spelled json_meta here, not json_metadata as in the account bodies.
  std::string json_meta;
  // The deadline for the parties to approve comes before the expiration of the escrow itself, in
  // time as well as in this list.
  TimeField ratification_deadline;
  TimeField escrow_expiration;
  static constexpr auto JsonFields() {
    using B = EscrowTransferBody;
    return json::Fields(
        json::F("from", &B::from), json::F("to", &B::to), json::F("hbd_amount", &B::hbd_amount),
        json::F("hive_amount", &B::hive_amount), json::F("escrow_id", &B::escrow_id),
        json::F("agent", &B::agent), json::F("fee", &B::fee), json::F("json_meta", &B::json_meta),
        json::F("ratification_deadline", &B::ratification_deadline),
        json::F("escrow_expiration", &B::escrow_expiration));
  }
};

// The member who is the party raising the dispute, either from or to. It repeats one of those
// names instead of holding a flag.
struct EscrowDisputeBody {
  std::string from;
  std::string to;
  std::string agent;
  std::string who;
  uint32_t escrow_id = 0;
  static constexpr auto JsonFields() {
    using B = EscrowDisputeBody;
    return json::Fields(json::F("from", &B::from), json::F("to", &B::to),
                        json::F("agent", &B::agent), json::F("who", &B::who),
                        json::F("escrow_id", &B::escrow_id));
  }
};

// Here escrow_id stands before the two amounts, while in EscrowTransferBody it follows them. The
// receiver gets the amounts, and who is the party that releases them.
struct EscrowReleaseBody {
  std::string from;
  std::string to;
  std::string agent;
  std::string who;
  std::string receiver;
  uint32_t escrow_id = 0;
  Asset hbd_amount;
  Asset hive_amount;
  static constexpr auto JsonFields() {
    using B = EscrowReleaseBody;
    return json::Fields(json::F("from", &B::from), json::F("to", &B::to),
                        json::F("agent", &B::agent), json::F("who", &B::who),
                        json::F("receiver", &B::receiver), json::F("escrow_id", &B::escrow_id),
                        json::F("hbd_amount", &B::hbd_amount),
                        json::F("hive_amount", &B::hive_amount));
  }
};

struct Pow2Body {
  // Holds either Pow2Proof or EquihashPow, so the worker's name is found inside the chosen
  // alternative and not at this level.
  Pow2Work work;
  // Absent and empty are different here: the optional records whether a key was given at all.
  std::optional<PublicKeyField> new_owner_key;
  ChainProperties props;
  static constexpr auto JsonFields() {
    using B = Pow2Body;
    return json::Fields(json::F("work", &B::work), json::F("new_owner_key", &B::new_owner_key),
                        json::F("props", &B::props));
  }
};

// The members of EscrowDisputeBody in the same order, with approve added at the end. Its default
// is false, so a missing flag is a refusal rather than an approval.
struct EscrowApproveBody {
  std::string from;
  std::string to;
  std::string agent;
  std::string who;
  uint32_t escrow_id = 0;
  bool approve = false;
  static constexpr auto JsonFields() {
    using B = EscrowApproveBody;
    return json::Fields(json::F("from", &B::from), json::F("to", &B::to),
                        json::F("agent", &B::agent), json::F("who", &B::who),
                        json::F("escrow_id", &B::escrow_id), json::F("approve", &B::approve));
  }
};

// The same members as TransferBody.
using TransferToSavingsBody = TransferBody;

// The request id stands between from and to, so this is not TransferBody with a member added at
// the end. The id tells apart several withdrawals pending for one account.
struct TransferFromSavingsBody {
  std::string from;
  uint32_t request_id = 0;
  std::string to;
  Asset amount;
  std::string memo;
  static constexpr auto JsonFields() {
    using B = TransferFromSavingsBody;
    return json::Fields(json::F("from", &B::from), json::F("request_id", &B::request_id),
                        json::F("to", &B::to), json::F("amount", &B::amount),
                        json::F("memo", &B::memo));
  }
};

// Both members are needed to find the pending withdrawal, and request_id must repeat the number
// used in TransferFromSavingsBody.
struct CancelTransferFromSavingsBody {
  std::string from;
  uint32_t request_id = 0;
  static constexpr auto JsonFields() {
    using B = CancelTransferFromSavingsBody;
    return json::Fields(json::F("from", &B::from), json::F("request_id", &B::request_id));
  }
};

struct CustomBinaryBody {
  std::vector<std::string> required_owner_auths;
  std::vector<std::string> required_active_auths;
  std::vector<std::string> required_posting_auths;
  // Holds whole authorities, although CustomBody and CustomJsonBody use the same JSON name for a
  // list of account names. The three lists before it do hold names.
  std::vector<authority> required_auths;
  std::string id;
  HexField data;
  static constexpr auto JsonFields() {
    using B = CustomBinaryBody;
    return json::Fields(json::F("required_owner_auths", &B::required_owner_auths),
                        json::F("required_active_auths", &B::required_active_auths),
                        json::F("required_posting_auths", &B::required_posting_auths),
                        json::F("required_auths", &B::required_auths), json::F("id", &B::id),
                        json::F("data", &B::data));
  }
};

struct DeclineVotingRightsBody {
  std::string account;
  // True asks to give up voting and false takes back a request still pending, which is also what a
  // missing member means.
  bool decline = false;
  static constexpr auto JsonFields() {
    using B = DeclineVotingRightsBody;
    return json::Fields(json::F("account", &B::account), json::F("decline", &B::decline));
  }
};

// The acting account comes first and the account whose owner authority is replaced second. Both
// are plain strings, so an exchange would go unnoticed at compile time.
struct ResetAccountBody {
  std::string reset_account;
  std::string account_to_reset;
  authority new_owner_authority;
  static constexpr auto JsonFields() {
    using B = ResetAccountBody;
    return json::Fields(json::F("reset_account", &B::reset_account),
                        json::F("account_to_reset", &B::account_to_reset),
                        json::F("new_owner_authority", &B::new_owner_authority));
  }
};

// States the current reset account as well as the new one, the current one first. Three strings in
// a row make the order easy to get wrong.
struct SetResetAccountBody {
  std::string account;
  std::string current_reset_account;
  std::string reset_account;
  static constexpr auto JsonFields() {
    using B = SetResetAccountBody;
    return json::Fields(json::F("account", &B::account),
                        json::F("current_reset_account", &B::current_reset_account),
                        json::F("reset_account", &B::reset_account));
  }
};

// The amounts run HIVE, HBD, VESTS, each with the symbol inside its text. To claim just one of
// them, the others are given as zero amounts with their symbols, for example "0.000000 VESTS".
struct ClaimRewardBalanceBody {
  std::string account;
  Asset reward_hive;
  Asset reward_hbd;
  Asset reward_vests;
  static constexpr auto JsonFields() {
    using B = ClaimRewardBalanceBody;
    return json::Fields(json::F("account", &B::account), json::F("reward_hive", &B::reward_hive),
                        json::F("reward_hbd", &B::reward_hbd),
                        json::F("reward_vests", &B::reward_vests));
  }
};

struct DelegateVestingSharesBody {
  std::string delegator;
  std::string delegatee;
  // The new total of the delegation, not an addition: going from 100 to 150 is written as 150, and
  // zero ends the delegation.
  Asset vesting_shares;
  static constexpr auto JsonFields() {
    using B = DelegateVestingSharesBody;
    return json::Fields(json::F("delegator", &B::delegator), json::F("delegatee", &B::delegatee),
                        json::F("vesting_shares", &B::vesting_shares));
  }
};

// Puts the delegation between the fee and the creator of AccountCreateBody and adds extensions at
// the end. Both amounts come first, with the fee in HIVE and the delegation in VESTS.
struct AccountCreateWithDelegationBody {
  Asset fee;
  Asset delegation;
  std::string creator;
  std::string new_account_name;
  authority owner;
  authority active;
  authority posting;
  PublicKeyField memo_key;
  std::string json_metadata;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = AccountCreateWithDelegationBody;
    return json::Fields(
        json::F("fee", &B::fee), json::F("delegation", &B::delegation),
        json::F("creator", &B::creator), json::F("new_account_name", &B::new_account_name),
        json::F("owner", &B::owner), json::F("active", &B::active), json::F("posting", &B::posting),
        json::F("memo_key", &B::memo_key), json::F("json_metadata", &B::json_metadata),
        json::F("extensions", &B::extensions));
  }
};

struct WitnessSetPropertiesBody {
  std::string owner;
  // A map names just the properties to be changed, in contrast with the fixed ChainProperties
  // record of WitnessUpdateBody.
  PropertyMap props;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = WitnessSetPropertiesBody;
    return json::Fields(json::F("owner", &B::owner), json::F("props", &B::props),
                        json::F("extensions", &B::extensions));
  }
};

struct AccountUpdate2Body {
  std::string account;
  std::optional<authority> owner;
  std::optional<authority> active;
  std::optional<authority> posting;
  // Optional here, unlike in AccountUpdateBody, so an update can leave the memo key out.
  std::optional<PublicKeyField> memo_key;
  // The two metadata texts are not optional. Missing and empty read alike, as an empty string.
  std::string json_metadata;
  std::string posting_json_metadata;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = AccountUpdate2Body;
    return json::Fields(json::F("account", &B::account), json::F("owner", &B::owner),
                        json::F("active", &B::active), json::F("posting", &B::posting),
                        json::F("memo_key", &B::memo_key),
                        json::F("json_metadata", &B::json_metadata),
                        json::F("posting_json_metadata", &B::posting_json_metadata),
                        json::F("extensions", &B::extensions));
  }
};

// The payment is an amount per day, so over 10 days "5.000 HBD" asks for 50.000 HBD in all. The
// dates come before it, start first, and nothing here compares them.
struct CreateProposalBody {
  std::string creator;
  std::string receiver;
  TimeField start_date;
  TimeField end_date;
  Asset daily_pay;
  std::string subject;
  std::string permlink;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = CreateProposalBody;
    return json::Fields(json::F("creator", &B::creator), json::F("receiver", &B::receiver),
                        json::F("start_date", &B::start_date), json::F("end_date", &B::end_date),
                        json::F("daily_pay", &B::daily_pay), json::F("subject", &B::subject),
                        json::F("permlink", &B::permlink), json::F("extensions", &B::extensions));
  }
};

struct UpdateProposalVotesBody {
  std::string voter;
  std::vector<WideInt<int64_t>> proposal_ids;
  // One flag covers the whole list of ids, so approving some proposals and withdrawing from others
  // takes two operations. The default false withdraws.
  bool approve = false;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = UpdateProposalVotesBody;
    return json::Fields(json::F("voter", &B::voter), json::F("proposal_ids", &B::proposal_ids),
                        json::F("approve", &B::approve), json::F("extensions", &B::extensions));
  }
};

// One operation can remove several proposals, all under the one owner named first.
struct RemoveProposalBody {
  std::string proposal_owner;
  std::vector<WideInt<int64_t>> proposal_ids;
  FutureExtensions extensions;
  static constexpr auto JsonFields() {
    using B = RemoveProposalBody;
    return json::Fields(json::F("proposal_owner", &B::proposal_owner),
                        json::F("proposal_ids", &B::proposal_ids),
                        json::F("extensions", &B::extensions));
  }
};

// The id comes first, ahead of the creator. Receiver and start date have no member here, so this
// operation cannot change them.
struct UpdateProposalBody {
  WideInt<int64_t> proposal_id;
  std::string creator;
  Asset daily_pay;
  std::string subject;
  std::string permlink;
  std::vector<UpdateProposalExtension> extensions;
  static constexpr auto JsonFields() {
    using B = UpdateProposalBody;
    return json::Fields(json::F("proposal_id", &B::proposal_id), json::F("creator", &B::creator),
                        json::F("daily_pay", &B::daily_pay), json::F("subject", &B::subject),
                        json::F("permlink", &B::permlink), json::F("extensions", &B::extensions));
  }
};

// The same members as ConvertBody.
using CollateralizedConvertBody = ConvertBody;

// Begins with the four members of TransferBody and adds the schedule. The recurrence counts hours
// and executions the number of payments: 24 and 7 pay once a day, seven times. Both default to 0
// when missing.
struct RecurrentTransferBody {
  std::string from;
  std::string to;
  Asset amount;
  std::string memo;
  uint16_t recurrence = 0;
  uint16_t executions = 0;
  std::vector<RecurrentTransferExtension> extensions;
  static constexpr auto JsonFields() {
    using B = RecurrentTransferBody;
    return json::Fields(
        json::F("from", &B::from), json::F("to", &B::to), json::F("amount", &B::amount),
        json::F("memo", &B::memo), json::F("recurrence", &B::recurrence),
        json::F("executions", &B::executions), json::F("extensions", &B::extensions));
  }
};

}  // namespace quillfin::crypto

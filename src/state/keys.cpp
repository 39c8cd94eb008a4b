#include "state/keys.h"

namespace quillfin::state::keys {

std::string Account(std::string_view name) { return std::string(kAccountPrefix).append(name); }

std::string Post(std::string_view author, std::string_view permlink) {
  return std::string(kPostPrefix).append(OrderedText(author)).append(OrderedText(permlink));
}

std::string Transaction(std::string_view id) { return std::string(kTransactionPrefix).append(id); }

std::string PublicKey(std::string_view public_key) {
  return std::string(kPublicKeyPrefix).append(public_key);
}

std::string VotesPrefix(std::string_view author, std::string_view permlink) {
  return std::string(kVotePrefix).append(OrderedText(author)).append(OrderedText(permlink));
}

std::string Vote(std::string_view author, std::string_view permlink, std::string_view voter) {
  return VotesPrefix(author, permlink).append(OrderedText(voter));
}

std::string DelegationsPrefix(std::string_view delegator) {
  return std::string(kDelegationPrefix).append(OrderedText(delegator));
}

std::string Delegation(std::string_view delegator, std::string_view delegatee) {
  return DelegationsPrefix(delegator).append(OrderedText(delegatee));
}

std::string DelegationReturn(std::string_view due, std::string_view delegator) {
  return std::string(kDelegationReturnPrefix)
      .append(OrderedText(due))
      .append(OrderedText(delegator));
}

std::string SavingsWithdrawsPrefix(std::string_view from) {
  return std::string(kSavingsWithdrawPrefix).append(OrderedText(from));
}

std::string SavingsWithdraw(std::string_view from, uint32_t request_id) {
  std::string key = SavingsWithdrawsPrefix(from);
  AppendBE32(key, request_id);
  return key;
}

std::string SavingsDue(std::string_view complete, std::string_view from, uint32_t request_id) {
  std::string key =
      std::string(kSavingsDuePrefix).append(OrderedText(complete)).append(OrderedText(from));
  AppendBE32(key, request_id);
  return key;
}

std::string SavingsToPrefix(std::string_view to) {
  return std::string(kSavingsToPrefix).append(OrderedText(to));
}

std::string SavingsTo(std::string_view to, std::string_view complete, std::string_view from,
                      uint32_t request_id) {
  std::string key = SavingsToPrefix(to).append(OrderedText(complete)).append(OrderedText(from));
  AppendBE32(key, request_id);
  return key;
}

std::string DelegationReturnsByPrefix(std::string_view delegator) {
  return std::string(kDelegationReturnByPrefix).append(OrderedText(delegator));
}

std::string DelegationReturnBy(std::string_view delegator, std::string_view due) {
  return DelegationReturnsByPrefix(delegator).append(OrderedText(due));
}

std::string PowerDownDue(std::string_view due, std::string_view account) {
  return std::string(kPowerDownDuePrefix).append(OrderedText(due)).append(OrderedText(account));
}

std::string WithdrawRoutesPrefix(std::string_view from) {
  return std::string(kWithdrawRoutePrefix).append(OrderedText(from));
}

std::string WithdrawRoute(std::string_view from, std::string_view to) {
  return WithdrawRoutesPrefix(from).append(OrderedText(to));
}

std::string RouteDestinationsPrefix(std::string_view to) {
  return std::string(kRouteDestinationPrefix).append(OrderedText(to));
}

std::string RouteDestination(std::string_view to, uint64_t id) {
  std::string key = RouteDestinationsPrefix(to);
  AppendBE64(key, id);
  return key;
}

std::string ProducerRewards(uint32_t first) {
  std::string key(kProducerRewardPrefix);
  AppendBE32(key, first);
  return key;
}

std::string VirtualOpsPrefix(uint32_t block) {
  std::string key(kVirtualOpPrefix);
  AppendBE32(key, block);
  return key;
}

std::string VirtualOp(uint32_t block, uint32_t number) {
  std::string key = VirtualOpsPrefix(block);
  AppendBE32(key, number);
  return key;
  return key;
}

std::string Witness(std::string_view owner) { return std::string(kWitnessPrefix).append(owner); }

std::string WitnessVote(std::string_view account, std::string_view witness) {
  return std::string(kWitnessVotePrefix).append(OrderedText(account)).append(OrderedText(witness));
}

std::string Community(std::string_view name) {
  return std::string(kCommunityPrefix).append(OrderedText(name));
}

std::string Subscriber(std::string_view community, std::string_view account) {
  return std::string(kSubscriberPrefix).append(OrderedText(community)).append(OrderedText(account));
}

std::string Subscription(std::string_view account, std::string_view community) {
  return std::string(kSubscriptionPrefix)
      .append(OrderedText(account))
      .append(OrderedText(community));
}

std::string Role(std::string_view community, std::string_view account) {
  return std::string(kRolePrefix).append(OrderedText(community)).append(OrderedText(account));
}

std::string Moderation(std::string_view community, std::string_view author,
                       std::string_view permlink) {
  return std::string(kModerationPrefix)
      .append(OrderedText(community))
      .append(OrderedText(author))
      .append(OrderedText(permlink));
}

std::string LastRead(std::string_view account) {
  return std::string(kLastReadPrefix).append(account);
}

std::string Proposal(uint64_t id) {
  std::string key(kProposalPrefix);
  AppendBE64(key, id);
  return key;
}

std::string ProposalVote(std::string_view voter, uint64_t id) {
  std::string key = std::string(kProposalVotePrefix).append(OrderedText(voter));
  AppendBE64(key, id);
  return key;
}

std::string ByAccount(std::string_view prefix, std::string_view account) {
  return std::string(prefix).append(OrderedText(account));
}

std::string ByDueTime(std::string_view prefix, std::string_view time, std::string_view account,
                      std::string_view tail) {
  return std::string(prefix).append(OrderedText(time)).append(OrderedText(account)).append(tail);
}

std::string ProxyEntry(std::string_view proxy, std::string_view account) {
  return ByAccount(kProxyPrefix, proxy).append(OrderedText(account));
}

std::string FollowingPrefix(std::string_view follower) {
  return std::string(kFollowPrefix).append(OrderedText(follower));
}

std::string Follow(std::string_view follower, std::string_view following) {
  return FollowingPrefix(follower).append(OrderedText(following));
}

std::string ReblogsPrefix(std::string_view account) {
  return std::string(kReblogPrefix).append(OrderedText(account));
}

std::string Reblog(std::string_view account, std::string_view author, std::string_view permlink) {
  return ReblogsPrefix(account).append(OrderedText(author)).append(OrderedText(permlink));
}

// Mirrors Follow with the sides swapped: when ann follows bob, this entry has bob first, so one
// prefix scan finds bob's followers.
std::string FollowersPrefix(std::string_view following) {
  return std::string("idx:followed:").append(OrderedText(following));
}

std::string FollowerEntry(std::string_view following, std::string_view follower) {
  return FollowersPrefix(following).append(OrderedText(follower));
}

std::string RebloggedByPrefix(std::string_view author, std::string_view permlink) {
  return std::string("idx:reblogged:").append(OrderedText(author)).append(OrderedText(permlink));
}

std::string RebloggedByEntry(std::string_view author, std::string_view permlink,
                             std::string_view account) {
  return RebloggedByPrefix(author, permlink).append(OrderedText(account));
}

// The highest byte goes first, so comparing bytes compares numbers: 258 becomes 00 00 01 02 and
// sorts after 255, 00 00 00 FF.
void AppendBE32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void AppendBE64(std::string& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Input shorter than 4 bytes is not an error; the bytes present form the number, and empty input
// gives 0. The cast keeps bytes of 0x80 and above from being sign-extended.
uint32_t ReadBE32(std::string_view in) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < in.size(); ++i) v = (v << 8) | static_cast<uint8_t>(in[i]);
  return v;
}

uint64_t ReadBE64(std::string_view in) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8 && i < in.size(); ++i) v = (v << 8) | static_cast<uint8_t>(in[i]);
  return v;
}

// A zero byte becomes 00 FF and the text ends with 00 01, so no encoded text is a prefix of
// another and the order of the plain texts is kept. "a" becomes 61 00 01, which sorts before "ab",
// 61 62 00 01.
std::string OrderedText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out.push_back(c);
    if (c == '\0') out.push_back('\xFF');
  }
  out.push_back('\0');
  out.push_back('\x01');
  return out;
}

// Undoes OrderedText and moves `in` past the terminator, ready for the next part. On a missing
// terminator or a zero followed by another byte it returns nullopt and leaves `in` as it was.
std::optional<std::string> TakeOrderedText(std::string_view& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\0') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 1 >= in.size()) return std::nullopt;
    if (in[i + 1] == '\x01') {
      in.remove_prefix(i + 2);
      return out;
    }
    if (in[i + 1] != '\xFF') return std::nullopt;
    out.push_back('\0');
    ++i;
  }
  return std::nullopt;
}

// Counts the terminator too, without copying the text: encoded "ab" gives 4.
std::optional<size_t> OrderedTextSize(std::string_view in) {
  for (size_t i = 0; i + 1 < in.size(); ++i) {
    if (in[i] != '\0') continue;
    if (in[i + 1] == '\x01') return i + 2;
    if (in[i + 1] != '\xFF') return std::nullopt;
    ++i;
  }
  return std::nullopt;
}

std::string BlockStart(uint32_t block) {
  std::string key(kBlockIndex);
  AppendBE32(key, block);
  return key;
}

std::string BlockEntry(uint32_t block, uint32_t position, std::string_view id) {
  std::string key = BlockStart(block);
  AppendBE32(key, position);
  key.append(id);
  return key;
}

std::optional<std::string> ParseBlockEntry(std::string_view key, uint32_t& block,
                                           uint32_t& position) {
  // The 8 bytes are block and position; on failure neither output is set. The id after them may be
  // empty.
  if (!key.starts_with(kBlockIndex) || key.size() < kBlockIndex.size() + 8) return std::nullopt;
  key.remove_prefix(kBlockIndex.size());
  block = ReadBE32(key);
  position = ReadBE32(key.substr(4));
  return std::string(key.substr(8));
}

std::string HistoryPrefix(std::string_view account) {
  return std::string(kHistoryIndex).append(OrderedText(account));
}

std::string HistoryEntry(std::string_view account, uint64_t sequence) {
  std::string key = HistoryPrefix(account);
  AppendBE64(key, sequence);
  return key;
}

// Reads from the end because the account part before the number varies in length.
uint64_t HistorySequence(std::string_view key) {
  return key.size() < 8 ? 0 : ReadBE64(key.substr(key.size() - 8));
}

std::string TransactionHistory(std::string_view id) {
  return std::string("idx:txhist:").append(id);
}

std::string VirtualOpHistory(uint32_t block, uint32_t number) {
  std::string key("idx:vophist:");
  AppendBE32(key, block);
  AppendBE32(key, number);
  return key;
}

std::string RepliesPrefix(std::string_view parent_author, std::string_view parent_permlink) {
  return std::string("idx:reply:")
      .append(OrderedText(parent_author))
      .append(OrderedText(parent_permlink));
}

std::string AuthorPrefix(std::string_view author) {
  return std::string(kAuthorIndex).append(OrderedText(author));
}

std::string AuthorRepliesPrefix(std::string_view author) {
  return std::string("idx:areply:").append(OrderedText(author));
}

std::string AuthorTopLevelPrefix(std::string_view author) {
  return std::string("idx:aroot:").append(OrderedText(author));
}

std::string CategoryPrefix(std::string_view category) {
  return std::string("idx:cat:").append(OrderedText(category));
}

std::string TagPrefix(std::string_view tag) {
  return std::string("idx:tag:").append(OrderedText(tag));
}

// `created` leads, so entries sort by its text; author and permlink keep posts with equal times
// apart.
std::string PostOrder(std::string_view created, std::string_view author,
                      std::string_view permlink) {
  return OrderedText(created).append(OrderedText(author)).append(OrderedText(permlink));
}

std::string Printable(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out.push_back(c);
    } else {
      out.append("\\x").push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

// Gives the first text after all those that start with `prefix`: "ab" gives "ac", and 61 FF gives
// 62, as a trailing FF cannot be raised and is dropped. An empty or all-FF prefix has no such end.
std::optional<std::string> PrefixEnd(std::string_view prefix) {
  std::string end(prefix);
  while (!end.empty()) {
    unsigned char last = static_cast<unsigned char>(end.back());
    if (last != 0xFF) {
      end.back() = static_cast<char>(last + 1);
      return end;
    }
    end.pop_back();
  }
  return std::nullopt;
}

}  // namespace quillfin::state::keys

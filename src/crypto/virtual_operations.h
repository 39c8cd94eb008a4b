// The virtual operations of the protocol: what the chain does by itself (a
// reward paid, a withdrawal filled) and lists beside the operations of its
// transactions. Their ids follow the transaction kinds' (50
// fill_convert_request ... 92 declined_voting_rights), in the protocol's
// order, the ids history filters and the REST operation types use.
//
// Each kind names the body members that hold accounts (the histories that
// list the operation: both sides of a fill, the author and the curator of
// a curation reward, ...) and those that hold assets (what changes between
// the two JSON forms).
//
// Thread safety: constant tables and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/wire.h"
#include "json/value.h"

namespace quillfin::crypto {

struct VirtualOperationKind {
  std::string_view name;  // without "_operation"
  uint32_t id;
  // Members naming accounts, then members holding assets (or lists of
  // them); unused places are empty.
  std::array<std::string_view, 3> accounts;
  std::array<std::string_view, 4> assets;
};

// The id of the first virtual kind; bit (id - this) of enum_virtual_ops'
// filter stands for kind id.
inline constexpr uint32_t kFirstVirtualOperationID = 50;

// Every virtual kind, by id ascending (row i has id 50 + i).
std::span<const VirtualOperationKind> VirtualOperationKinds();

// The row of a virtual kind name (without "_operation"), or nullptr.
const VirtualOperationKind* FindVirtualOperationKind(std::string_view name);

// The id of any kind, a transaction's or a virtual one (without
// "_operation"); nullopt for a name in neither table.
std::optional<uint32_t> OperationTypeID(std::string_view name);

// A virtual operation's body in `form`: its asset members as texts (legacy)
// or NAI objects (hf26), every other member as it stands.
json::Value ConvertVirtualBody(const VirtualOperationKind& kind, const json::Value& body,
                               JsonForm form);

}  // namespace quillfin::crypto

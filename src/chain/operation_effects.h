// What operations do to the mock chain's state: for each modelled kind (a
// name of the operation table, crypto/operations.h), its strict validator and
// its mutator, each bound to the body record it takes (chain/mutators.h). Kinds
// without a row are stored and listed but change no state.
//
// Modelling a kind is one row in operation_effects.cpp:
//   Row("vote", Check<VoteRecord, validateVote>, Apply<VoteRecord, mutateVote>)
// where the validator is `Status(const state::Reader&, const Record&)` and
// the mutator `Status(state::Writer&, const Record&, MutationLog&)`; either
// may be left out (kNoCheck, kNoApply). A body that does not read cleanly into
// the record is neither checked nor applied, as an operation the chain would
// refuse changes nothing here.
//
// Thread safety: the table is constant; the functions are as safe as the
// store view they are given.
#pragma once

#include <string_view>

#include "base/result.h"
#include "chain/mutators.h"
#include "json/value.h"
#include "state/state.h"

namespace quillfin::chain {

struct OperationEffects {
  std::string_view name;  // the kind, without "_operation"
  // Strict check against the state as the earlier operations of the
  // transaction left it; nullptr when the kind has none.
  Status (*validate)(const state::Reader& st, const json::Value& body);
  // Applies the operation; fails only with a store error. nullptr when the
  // kind changes nothing.
  Status (*apply)(state::Writer& st, const json::Value& body, MutationLog& log);
};

// The row of a kind, or nullptr when the kind changes no state.
const OperationEffects* FindOperationEffects(std::string_view name);

// Validates `body` of kind `name`; Ok for kinds without a validator. A kind
// the chain refuses whenever it applies one (RetiredKindRefusal,
// chain/validation.h) fails with that refusal.
[[nodiscard]] Status ValidateOperation(const state::Reader& st, std::string_view name,
                                       const json::Value& body);

// Applies `body` of kind `name`; Ok (nothing changed) for kinds without a
// mutator. Fails only with a store error.
[[nodiscard]] Status ApplyOperation(state::Writer& st, std::string_view name,
                                    const json::Value& body, MutationLog& log);

}  // namespace quillfin::chain

// The REST paths of the public account-history services that front ends
// (wallets) call, answered from the store as plain JSON:
//   GET /hafah-api/operation-types[?partial-operation-name=x]
//       [{op_type_id, operation_name ("vote_operation"), is_virtual}, ...],
//       every kind of the protocol in id order, or those whose name holds x
//   GET /hafah-api/accounts/{account}/operations
//   GET /hivemind-api/accounts/{account}/operations
//       {total_operations, total_pages, operations_result: [...]} (the
//       hivemind path adds block_range {from, to}) of the account's history,
//       newest first, paged by page-size (100 by default, 1 to 1000) and page
//       (1 is the oldest page, the default the newest; the newest holds what
//       the others leave), restricted to operation-types (ids separated by
//       commas). Each item: {op {type, value}, block, trx_id, op_pos,
//       op_type_id, timestamp, virtual_op, operation_id (a text: block << 32
//       | the entry's number in the account's history << 8 | type id),
//       trx_in_block}.
// A path of either prefix that is none of these answers 404, bad query
// values 400, an unknown account 404, each with a JSON error {code, details,
// hint, message}.
//
// Thread safety: reads the store given; otherwise a plain function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/server.h"
#include "state/state.h"

namespace quillfin::gateway {

// The answer to a GET of `target` when its path starts with /hafah-api/ or
// /hivemind-api/; nullopt for any other path. The caller adds the CORS field.
std::optional<http::Response> AnswerRestPath(const state::State& st, std::string_view target);

// An error answer under `status`: application/json {"code": "<status>",
// "details": null, "hint": null, "message": message}.
http::Response RestError(unsigned status, std::string message);

}  // namespace quillfin::gateway

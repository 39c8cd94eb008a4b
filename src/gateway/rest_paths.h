// The REST paths of the public account-history services that front ends
// (wallets, explorers) call, answered from the store as plain JSON:
//   GET /hafah-api/operation-types[?partial-operation-name=x]
//       [{op_type_id, operation_name ("vote_operation"), is_virtual}, ...],
//       every kind of the protocol (virtual ones from 50 on) in id order, or
//       those whose name holds x
//   GET /hafah-api/accounts/{account}/operations
//   GET /hivemind-api/accounts/{account}/operations
//       {total_operations, total_pages, operations_result: [...]} (the
//       hivemind path adds block_range {from, to}) of the account's history,
//       virtual operations included (the hivemind path lists them only when
//       operation-types asks for them), newest first, paged by page-size
//       (100 by default, 1 to 1000) and page (1 is the oldest page, the
//       default the newest; the newest holds what the others leave),
//       restricted to operation-types (ids separated by commas).
//   GET /hafah-api/accounts/{account}/operation-types
//       the ids of the kinds in the account's history, ascending
//   GET /hafah-api/blocks/{block}, /hafah-api/blocks/{block}/header
//       the block (block_api's form) or its header; null past the head.
//       {block} is a number or a time ("YYYY-MM-DD HH:MM:SS"): the last
//       block at or before it
//   GET /hafah-api/blocks?from-block=&to-block=   the blocks, at most 1000
//   GET /hafah-api/blocks/{block}/operations
//       {total_operations, total_pages, operations_result} of one block,
//       filtered by operation-types and account-name, paged by page and
//       page-size in page-order (desc: newest first, the default)
//   GET /hafah-api/transactions/{id}
//       {transaction_json, transaction_id, block_num, transaction_num,
//       timestamp}
//   GET /hafah-api/operations?from-block=&to-block=
//       {next_block_range_begin, next_operation_begin, ops} of the blocks
//       (to-block included), irreversible ones unless include-reversible=
//       true, filtered by operation-types and operation-group-type (all,
//       virtual, real), from operation-begin on, at most page-size (1000,
//       up to 150000); a full page names the next operation ("-1": none)
//   GET /hafah-api/operations/{operation-id}   one operation
//   GET /hafah-api/headblock                   the head block number
// Each operation item: {op {type, value}, block, trx_id (null for a virtual
// operation), op_pos (its place in its transaction, or among its block's
// virtual operations from 1), op_type_id, timestamp (its block's),
// virtual_op, operation_id (a text: block << 32 | place in the block << 8 |
// type id), trx_in_block (-1 for a virtual operation)}.
// A path of either prefix that is none of these answers 404, bad query
// values 400, an unknown account or transaction 404, each with a JSON error
// {code, details, hint, message}.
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

// A small command-line window onto Quillfin's chain cryptography, for the
// interoperability tests that compare it with Hive client libraries.
//
// Reads one JSON array of requests on standard input and writes one JSON
// array with an answer per request on standard output:
//   {"cmd":"keygen"}                   -> {"wif", "public_key"} (a fresh pair)
//   {"cmd":"public_key","wif":"5..."}  -> {"public_key"}
//   {"cmd":"tx","tx":{...}}            -> {"hex", "digest", "id", "signers"}
//     (signers only when the transaction carries signatures)
// A request that fails answers {"error": "<message>"}. Exit status 0 unless
// the input itself is not a JSON array.
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "crypto/hash.h"
#include "crypto/hex.h"
#include "crypto/signature.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/parse.h"
#include "json/write.h"
#include "keycodec/keypair.h"
#include "keycodec/wif.h"

namespace {

using quillfin::Result;
using quillfin::json::Value;
namespace crypto = quillfin::crypto;
namespace keycodec = quillfin::keycodec;

struct Request {
  std::string cmd;
  std::string wif;
  Value tx;
  static constexpr auto JsonFields() {
    return quillfin::json::Fields(quillfin::json::F("cmd", &Request::cmd),
                                  quillfin::json::F("wif", &Request::wif),
                                  quillfin::json::F("tx", &Request::tx));
  }
};

Value errorAnswer(const std::string& message) {
  return Value::Record().Set("error", Value::String(message));
}

Value answerTx(const Value& raw) {
  crypto::Transaction tx;
  if (auto s = quillfin::json::ReadInto(raw, tx); !s) return errorAnswer(s.error().message());
  Result<crypto::Bytes> bytes = tx.Serialize();
  if (!bytes) return errorAnswer(bytes.error().message());
  Result<keycodec::Sha256Digest> digest = crypto::SigningDigest(*bytes, crypto::kChainID);
  if (!digest) return errorAnswer(digest.error().message());
  Value answer = Value::Record();
  answer.Set("hex", Value::String(crypto::HexEncode(*bytes)));
  answer.Set("digest", Value::String(crypto::HexEncode(*digest)));
  answer.Set("id", Value::String(crypto::TransactionID(*bytes)));
  if (tx.signatures && !tx.signatures->empty()) {
    Result<std::vector<std::string>> signers = crypto::VerifySignatures(tx, crypto::kChainID);
    if (!signers) return errorAnswer(signers.error().message());
    Value list = Value::Array();
    for (const std::string& key : *signers) list.Push(Value::String(key));
    answer.Set("signers", std::move(list));
  }
  return answer;
}

Value answer(const Value& raw) {
  Request request;
  if (auto s = quillfin::json::ReadInto(raw, request); !s) return errorAnswer(s.error().message());
  if (request.cmd == "keygen") {
    Result<keycodec::KeyPair> pair = keycodec::GenerateRandomKeyPair();
    if (!pair) return errorAnswer(pair.error().message());
    return Value::Record()
        .Set("wif", Value::String(pair->wif))
        .Set("public_key", Value::String(pair->public_key));
  }
  if (request.cmd == "public_key") {
    Result<std::string> key = keycodec::WIFToPublicKey(request.wif);
    if (!key) return errorAnswer(key.error().message());
    return Value::Record().Set("public_key", Value::String(*key));
  }
  if (request.cmd == "tx") return answerTx(request.tx);
  return errorAnswer("unknown cmd: " + request.cmd);
}

}  // namespace

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  Result<quillfin::json::Document> doc = quillfin::json::Parse(input);
  if (!doc || !doc->root().is_array()) {
    std::cerr << "expected a JSON array of requests"
              << (doc ? std::string() : ": " + doc.error().message()) << "\n";
    return 2;
  }
  Value answers = Value::Array();
  for (const Value& request : doc->root().items()) answers.Push(answer(request));
  Result<std::string> out = quillfin::json::Write(answers);
  if (!out) {
    std::cerr << out.error().message() << "\n";
    return 1;
  }
  std::cout << *out << "\n";
  return 0;
}

// minisign signatures, checked with libsodium (Ed25519, BLAKE2b-512).
//
// Public-key file:  "untrusted comment: …" line, then base64 of "Ed" + 8-byte key id + 32-byte key.
// Signature file:   "untrusted comment: …" line,
//                   base64 of "ED" + 8-byte key id + 64-byte signature of the file's BLAKE2b-512
//                     hash (the legacy kind "Ed", which signs the whole file, is refused: checking
//                     it needs the whole package in memory),
//                   "trusted comment: …" line,
//                   base64 of the global signature over the 64-byte signature followed by the
//                     trusted comment text.
// Both reach the updater as base64 of the whole file text.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zorv::update {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id;
  std::array<std::uint8_t, 32> key;
};

struct MinisignSignature {
  KeyId key_id;
  std::array<std::uint8_t, 64> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature;
};

// Each fails for text that is not a well-formed file of its kind.
Result<MinisignPublicKey> parse_public_key(std::string_view base64_key_file);
Result<MinisignSignature> parse_signature(std::string_view base64_signature_file);

// Fails unless the trusted comment of `signature` was signed by `key` (same key id,
// valid global signature). Needs nothing of the signed file, so it can be checked before a download.
Result<> verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature);

// Fails unless `signature` was made by `key` over exactly the bytes of `data`, at
// most `max_size` of them.
Result<> verify(const MinisignPublicKey& key, const MinisignSignature& signature, std::istream& data,
                std::uint64_t max_size);

}  // namespace zorv::update

// Feeds arbitrary bytes to the readers of minisign public-key and signature files, both as the
// base64 text the updater receives and as the file's own text, and checks that what they accept
// reads the same when written again, and that a trusted comment of any text checks out once it
// is signed with the key.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.hpp"
#include "update/minisign.hpp"

namespace {

using zorv::fuzzing::require;
using zorv::update::MinisignPublicKey;
using zorv::update::MinisignSignature;
using zorv::update::parse_public_key;
using zorv::update::parse_signature;

template <typename Bytes>
std::string base64(const Bytes& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

std::string line_of(std::string_view algorithm, const zorv::update::KeyId& key_id, const auto& payload) {
  std::string bytes{algorithm};
  bytes.append(key_id.begin(), key_id.end());
  bytes.append(payload.begin(), payload.end());
  return base64(bytes);
}

std::string public_key_file(const MinisignPublicKey& key) {
  return base64("untrusted comment: minisign public key\n" + line_of("Ed", key.key_id, key.key) + "\n");
}

std::string signature_file(const MinisignSignature& signature) {
  return base64("untrusted comment: signature from minisign secret key\n" +
                line_of("ED", signature.key_id, signature.signature) + "\ntrusted comment: " +
                signature.trusted_comment + "\n" + base64(signature.global_signature) + "\n");
}

// A key pair of this run, to sign the trusted comments the fuzzer reads.
struct SigningKey {
  MinisignPublicKey public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};

  SigningKey() {
    require(sodium_init() >= 0);
    crypto_sign_keypair(public_key.key.data(), secret.data());
    public_key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  }
};

void check_trusted_comment(MinisignSignature signature) {
  static const SigningKey signer;
  signature.key_id = signer.public_key.key_id;
  std::vector<std::uint8_t> signed_bytes(signature.signature.begin(), signature.signature.end());
  signed_bytes.insert(signed_bytes.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  crypto_sign_detached(signature.global_signature.data(), nullptr, signed_bytes.data(), signed_bytes.size(),
                       signer.secret.data());
  require(zorv::update::verify_trusted_comment(signer.public_key, signature).has_value());
  signature.trusted_comment += ' ';
  require(!zorv::update::verify_trusted_comment(signer.public_key, signature).has_value());
}

void check(std::string_view base64_file) {
  if (const auto key = parse_public_key(base64_file)) {
    const auto again = parse_public_key(public_key_file(*key));
    require(again && again->key_id == key->key_id && again->key == key->key);
  }
  if (const auto signature = parse_signature(base64_file)) {
    // A comment ends at its line's end, carriage returns included.
    require(signature->trusted_comment.find('\n') == std::string::npos &&
            !signature->trusted_comment.ends_with('\r'));
    const auto again = parse_signature(signature_file(*signature));
    require(again && again->key_id == signature->key_id && again->signature == signature->signature &&
            again->trusted_comment == signature->trusted_comment &&
            again->global_signature == signature->global_signature);
    check_trusted_comment(*signature);
  }
}

}  // namespace

// An input that starts with "=" is the base64 text after it; any other is the file's own text,
// encoded here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = zorv::fuzzing::as_text(data, size);
  check(input.starts_with('=') ? std::string{input.substr(1)} : base64(input));
  return 0;
}

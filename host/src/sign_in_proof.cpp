#include "sign_in_proof.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>

namespace zorv {
namespace {

constexpr std::size_t VERIFIER_BYTES = 32;

std::string base64url(std::span<const std::uint8_t> bytes) {
  constexpr int VARIANT = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), VARIANT), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), VARIANT);
  text.resize(text.find('\0'));
  return text;
}

}  // namespace

std::string sign_in_challenge(std::string_view verifier) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url(hash);
}

Result<SignInProof> make_sign_in_proof(platform::RandomSource& random) {
  std::array<std::uint8_t, VERIFIER_BYTES> secret{};
  if (Result<> filled = random.fill(secret); !filled) return failure(filled.error());
  std::string verifier = base64url(secret);
  std::string challenge = sign_in_challenge(verifier);
  return SignInProof{std::move(verifier), std::move(challenge)};
}

}  // namespace zorv

/*
 * Reads minisign public keys and signatures and checks them with libsodium. Both parsers go the
 * same way: outer base64 to text, text to lines, one line's base64 to a fixed number of bytes,
 * then fields cut at fixed offsets. Of the two checks, one covers the trusted comment and needs
 * only the parsed signature, the other hashes a stream and covers its content. Each check readies
 * libsodium and compares key ids first, so neither depends on the other having run.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace zorv::update {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// sodium_init returns 1 when the library is already set up, so only a negative result is a failure
// and a repeated call does no harm.
Result<> init_sodium() {
  if (sodium_init() < 0) return failure("the signature library cannot start");
  return {};
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text, const char* ignore) {
  // Four characters give three bytes, and the extra 3 covers a last group that is not full: 10
  // characters get 10 / 4 * 3 + 3 = 9 bytes of room, while at most 7 can come out.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given `end`, the decoder may stop early and still report success, so the second test is what
  // refuses text after the base64. A null `ignore` means that no foreign character is skipped.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), ignore, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a file's text, without line ends; a final line end adds no empty line. Every
// carriage return before a line end goes with it, as minisign itself reads its files.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a newline `end` is npos, so this takes the whole rest and the loop ends after it.
    std::string_view line = text.substr(0, end);
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// Decodes the outer base64 and checks the file's shape: `count` lines, the first an untrusted comment.
Result<std::vector<std::string>> file_lines(std::string_view base64_file, std::size_t count,
                                            const std::string& what) {
  const auto decoded = from_base64(base64_file, " \t\r\n");
  if (!decoded) return failure(what + " is not valid base64");
  auto lines = lines_of(std::string_view{reinterpret_cast<const char*>(decoded->data()), decoded->size()});
  // More lines than `count` are let through. The parsers index the result up to `count` - 1 and
  // rely on this test for it.
  if (lines.size() < count || !lines[0].starts_with(UNTRUSTED_PREFIX)) {
    return failure(what + " is not a minisign file");
  }
  return lines;
}

// The exact size keeps the fixed offsets in the parsers within range. Unlike the outer layer, a
// line may hold no white space.
Result<std::vector<std::uint8_t>> line_bytes(const std::string& line, std::size_t size,
                                             const std::string& what) {
  auto bytes = from_base64(line, nullptr);
  if (!bytes || bytes->size() != size) return failure(what + " has a malformed line");
  return *bytes;
}

// Matching ids prove nothing by themselves. They tell a wrong key apart from altered data, which
// the Ed25519 check that follows cannot do.
Result<> check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (key.key_id != signature.key_id) return failure("the update was signed with another key");
  return {};
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view base64_key_file) {
  const std::string what = "the update public key";
  // Without this an empty text would be reported as not being a minisign file, which hides that no
  // key was set.
  if (base64_key_file.empty()) return failure("no update public key is configured");
  const auto lines = file_lines(base64_key_file, 2, what);
  if (!lines) return failure(lines.error());
  const auto found = line_bytes((*lines)[1], 2 + 8 + 32, what);
  if (!found) return failure(found.error());
  const std::vector<std::uint8_t>& bytes = *found;
  if (bytes[0] != 'E' || bytes[1] != 'd') return failure(what + " is not an Ed25519 key");
  MinisignPublicKey key;
  // Of the 42 bytes, 0 and 1 are the algorithm, 2 to 9 the key id and 10 to 41 the key.
  std::copy_n(bytes.begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes.begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<MinisignSignature> parse_signature(std::string_view base64_signature_file) {
  const std::string what = "the update signature";
  const auto found_lines = file_lines(base64_signature_file, 4, what);
  if (!found_lines) return failure(found_lines.error());
  const std::vector<std::string>& lines = *found_lines;
  const auto found = line_bytes(lines[1], 2 + 8 + 64, what);
  if (!found) return failure(found.error());
  const std::vector<std::uint8_t>& bytes = *found;
  // The same two letters are the expected mark in a public key, but in a signature they mean that
  // the file itself was signed. The check below works on a hash and could not match such a
  // signature.
  if (bytes[0] == 'E' && bytes[1] == 'd') {
    return failure(
        what +
        " is of the legacy kind that signs the whole file; sign the update with a prehashed signature");
  }
  if (bytes[0] != 'E' || bytes[1] != 'D') return failure(what + " uses an unknown algorithm");
  MinisignSignature signature;
  std::copy_n(bytes.begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(bytes.begin() + 10, signature.signature.size(), signature.signature.begin());

  if (!lines[2].starts_with(TRUSTED_PREFIX)) return failure(what + " has no trusted comment");
  // The global signature covers the text after the prefix, so the prefix is cut and nothing else
  // is trimmed here.
  signature.trusted_comment = lines[2].substr(TRUSTED_PREFIX.size());
  const auto global = line_bytes(lines[3], 64, what);
  if (!global) return failure(global.error());
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Result<> verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (Result<> ready = init_sodium(); !ready) return ready;
  if (Result<> same_key = check_key_id(key, signature); !same_key) return same_key;
  // The signed message is the 64 signature bytes followed directly by the comment. That ties the
  // two together: a comment taken from another signature by the same key does not pass.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return failure("the update signature's trusted comment does not match");
  }
  return {};
}

Result<> verify(const MinisignPublicKey& key, const MinisignSignature& signature, std::istream& data,
                std::uint64_t max_size) {
  if (Result<> ready = init_sodium(); !ready) return ready;
  if (Result<> same_key = check_key_id(key, signature); !same_key) return same_key;

  // What was signed: the content's BLAKE2b-512 hash, taken chunk by chunk.
  crypto_generichash_state hash;
  // No key and the 64-byte output length give plain BLAKE2b-512. The length is part of the hash's
  // setup, so it must be the same here and in the final call.
  crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> chunk(std::size_t{64} * 1024);
  std::uint64_t total = 0;
  // The last read often fills only part of the chunk and then counts as failed, so gcount decides
  // whether there are still bytes to hash.
  while (data.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || data.gcount() > 0) {
    const auto count = static_cast<std::size_t>(data.gcount());
    total += count;
    // Exactly `max_size` bytes still pass. Testing inside the loop ends an oversized stream at the
    // first chunk that crosses the limit.
    if (total > max_size) return failure("the update package is too large");
    crypto_generichash_update(&hash, reinterpret_cast<const std::uint8_t*>(chunk.data()), count);
  }
  // The loop ends the same way at the end of the data and on a read error; the bad state tells
  // them apart.
  if (data.bad()) return failure("the update package cannot be read");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&hash, digest.data(), digest.size());

  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) !=
      0) {
    return failure("the update package does not match its signature");
  }
  return {};
}

}  // namespace zorv::update

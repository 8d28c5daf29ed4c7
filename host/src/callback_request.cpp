#include "callback_request.hpp"

#include <sodium.h>

#include <vector>

#include "text.hpp"

namespace zorv {
namespace {

constexpr std::string_view CALLBACK_TARGET = "/callback?";
constexpr std::size_t MAX_VALUE_BYTES = 100;

bool is_value_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_valid_value(std::string_view value) {
  if (value.empty() || value.size() > MAX_VALUE_BYTES) return false;
  for (const char c : value) {
    if (!is_value_byte(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<SignInCallback> parse_sign_in_callback(std::string_view request_line) {
  const std::vector<std::string_view> tokens = text::split_unicode_space(request_line);
  if (tokens.size() < 2 || tokens[0] != "GET" || !tokens[1].starts_with(CALLBACK_TARGET)) return std::nullopt;

  std::optional<std::string_view> code;
  std::optional<std::string_view> state;
  std::string_view query = tokens[1].substr(CALLBACK_TARGET.size());
  // Every "&" ends a piece, so a trailing "&" or "&&" yields an empty piece, which is invalid.
  for (bool more = true; more;) {
    const std::size_t amp = query.find('&');
    more = amp != std::string_view::npos;
    const std::string_view piece = query.substr(0, amp);
    if (more) query.remove_prefix(amp + 1);

    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = piece.substr(0, equals);
    const std::string_view value = piece.substr(equals + 1);
    if (!is_valid_value(value)) return std::nullopt;
    // A key given twice is refused: which of its values counts would be a guess.
    std::optional<std::string_view>* slot = key == "code" ? &code : key == "state" ? &state : nullptr;
    if (slot && slot->has_value()) return std::nullopt;
    if (slot) *slot = value;
  }
  if (!code || !state) return std::nullopt;
  return SignInCallback{std::string{*code}, std::string{*state}};
}

bool is_expected_state(std::string_view received, std::string_view expected) {
  // The length is no secret: every state has 48 characters.
  return received.size() == expected.size() &&
         sodium_memcmp(received.data(), expected.data(), expected.size()) == 0;
}

}  // namespace zorv

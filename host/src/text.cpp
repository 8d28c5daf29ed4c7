#include "text.hpp"

#include <optional>

namespace zorv::text {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one well-formed UTF-8 sequence at the start of `s`: no overlong forms,
// no surrogates, nothing above U+10FFFF.
std::optional<Decoded> decode(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t c;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return Decoded{c, length};
}

// Calls `visit(code_point, offset, length)` for each character; stops at the first malformed byte.
template <typename Visit>
bool for_each_code_point(std::string_view s, Visit visit) {
  for (std::size_t at = 0; at < s.size();) {
    const auto d = decode(s.substr(at));
    if (!d) return false;
    if (!visit(d->code_point, at, d->length)) return true;
    at += d->length;
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return for_each_code_point(bytes, [](char32_t, std::size_t, std::size_t) { return true; });
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

template <typename Predicate>
bool contains_any(std::string_view s, Predicate matches) {
  bool found = false;
  for_each_code_point(s, [&](char32_t c, std::size_t, std::size_t) {
    found = matches(c);
    return !found;
  });
  return found;
}

bool contains_unicode_space(std::string_view s) {
  return contains_any(s, is_unicode_space);
}

bool is_hidden(char32_t c) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  // Unicode 15.1: Cc, every Cf range, every Default_Ignorable_Code_Point range, and U+2800 BRAILLE
  // PATTERN BLANK, which is neither but shows as nothing too.
  static constexpr Range HIDDEN[] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
      {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
      {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},
      {0x2060, 0x206F},   {0x2800, 0x2800},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const Range& range : HIDDEN) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

bool contains_hidden(std::string_view s) {
  return contains_any(s, is_hidden);
}

std::string first_code_points(std::string_view s, std::size_t max_chars) {
  std::size_t count = 0;
  std::size_t end = 0;
  for_each_code_point(s, [&](char32_t, std::size_t at, std::size_t length) {
    if (count == max_chars) return false;
    ++count;
    end = at + length;
    return true;
  });
  return std::string{s.substr(0, end)};
}

std::vector<std::string_view> split_unicode_space(std::string_view s) {
  std::vector<std::string_view> tokens;
  std::size_t token_start = std::string_view::npos;
  for_each_code_point(s, [&](char32_t c, std::size_t at, std::size_t) {
    if (is_unicode_space(c)) {
      if (token_start != std::string_view::npos) tokens.push_back(s.substr(token_start, at - token_start));
      token_start = std::string_view::npos;
    } else if (token_start == std::string_view::npos) {
      token_start = at;
    }
    return true;
  });
  if (token_start != std::string_view::npos) tokens.push_back(s.substr(token_start));
  return tokens;
}

}  // namespace zorv::text

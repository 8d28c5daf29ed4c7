// UTF-8 helpers shared by the commands and the sign-in listener. Characters are code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::text {

bool is_valid_utf8(std::string_view bytes);

// Unicode White_Space: U+0009–000D, U+0020, U+0085, U+00A0, U+1680, U+2000–200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_space(char32_t c);

// True when valid UTF-8 `s` holds any Unicode white-space character.
bool contains_unicode_space(std::string_view s);

// Characters that are not seen where they stand: controls (U+0000–001F, U+007F–009F), format
// characters (general category Cf: bidirectional controls, zero-width characters, the
// byte-order mark, soft hyphen and the like), the default-ignorable code points (variation
// selectors, the combining grapheme joiner, Hangul fillers, tags) and the blank Braille pattern.
bool is_hidden(char32_t c);

// True when valid UTF-8 `s` holds any hidden character.
bool contains_hidden(std::string_view s);

// The first `max_chars` code points of valid UTF-8 `s`.
std::string first_code_points(std::string_view s, std::size_t max_chars);

// Splits valid UTF-8 `s` at runs of Unicode white space; white space at either end is ignored.
std::vector<std::string_view> split_unicode_space(std::string_view s);

}  // namespace zorv::text

// Paths cross the core as UTF-8 text. The file system takes them as paths, and Windows would
// read a path made from narrow text in its ANSI code page, which cannot name a folder such as
// C:\Users\Тэмүүжин: these conversions say the text is UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zorv {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace zorv

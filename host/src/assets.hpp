// The page files compiled into the program, Brotli-compressed, and how a request path is
// answered from them. The host reads no file to serve its page.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace zorv {

struct Asset {
  std::string_view key;  // "/index.html"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;  // bytes once decompressed
};

// Tables written by the build's embedder.
extern const std::span<const Asset> PAGE_ASSETS;
extern const std::span<const Asset> WINDOW_ICONS;

// The decompressed bytes of `asset`; nothing when its data is damaged.
std::optional<std::string> decompress(const Asset& asset);

// Content type by the file name's ending.
std::string_view content_type_for(std::string_view key);

// Resolves `request_path` to an asset: query and fragment dropped, one trailing "/" dropped,
// percent-decoded; then the path itself, the path with ".html", the path with "/index.html",
// and finally "index.html". HTML answers carry `policy` as their Content-Security-Policy.
std::optional<platform::PageResponse> resolve_page(std::string_view request_path,
                                                   std::span<const Asset> assets, const std::string& policy);

// What a shell serves the page through: `resolve_page` over `assets` with `policy`.
platform::PageResolver page_resolver(std::span<const Asset> assets, std::string policy);

}  // namespace zorv

#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace zorv {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> CONTENT_TYPES{{
    {".html", "text/html"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".jpg", "image/jpeg"},
    {".png", "image/png"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "%XY" escapes; a broken escape stays as it was written.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

const Asset* find_asset(std::span<const Asset> assets, std::string_view key) {
  const auto it = std::find_if(assets.begin(), assets.end(), [&](const Asset& a) { return a.key == key; });
  return it == assets.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t decoded_size = out.size();
  const auto status = BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &decoded_size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view key) {
  for (const auto& [ending, type] : CONTENT_TYPES) {
    if (key.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

std::optional<platform::PageResponse> resolve_page(std::string_view request_path,
                                                   std::span<const Asset> assets, const std::string& policy) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = percent_decode(path);
  if (name.empty()) {
    name = "index.html";
  } else if (name.front() == '/') {
    name.erase(0, 1);
  }

  const std::string key = "/" + name;
  const Asset* asset = nullptr;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string{"/index.html"}}) {
    asset = find_asset(assets, candidate);
    if (asset) break;
  }
  if (!asset) return std::nullopt;

  auto body = decompress(*asset);
  if (!body) return std::nullopt;
  platform::PageResponse response{std::string{content_type_for(asset->key)}, std::move(*body), {}};
  if (response.content_type == "text/html") response.headers.emplace_back("Content-Security-Policy", policy);
  return response;
}

platform::PageResolver page_resolver(std::span<const Asset> assets, std::string policy) {
  return [assets, policy = std::move(policy)](const std::string& path) {
    return resolve_page(path, assets, policy);
  };
}

}  // namespace zorv

// Feeds arbitrary bytes, as a requested page path, to the resolver of the page's files and
// checks that it answers with one of its table's files or refuses, whatever the query, the
// fragment or a trailing "/" say.
#include <brotli/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets.hpp"
#include "fuzz_checks.hpp"

namespace {

using zorv::Asset;
using zorv::fuzzing::require;
using zorv::platform::PageResponse;

constexpr std::string_view POLICY = "default-src 'self'";

// A table of files whose bytes are their own keys, so an answer says which file it is.
class Table {
 public:
  explicit Table(const std::vector<std::string_view>& keys) : compressed_(keys.size()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::vector<std::uint8_t>& bytes = compressed_[i];
      bytes.resize(BrotliEncoderMaxCompressedSize(keys[i].size()));
      std::size_t size = bytes.size();
      require(BrotliEncoderCompress(BROTLI_MIN_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    keys[i].size(), reinterpret_cast<const std::uint8_t*>(keys[i].data()),
                                    &size, bytes.data()) == BROTLI_TRUE);
      assets_.push_back(Asset{keys[i], bytes.data(), size, keys[i].size()});
    }
  }

  std::optional<PageResponse> resolve(std::string_view request_path) const {
    auto response = zorv::resolve_page(request_path, assets_, std::string{POLICY});
    if (response) require_one_of_the_table(*response);
    return response;
  }

  bool has(std::string_view key) const {
    return std::any_of(assets_.begin(), assets_.end(), [&](const Asset& asset) { return asset.key == key; });
  }

 private:
  void require_one_of_the_table(const PageResponse& response) const {
    require(has(response.body));
    require(response.content_type == zorv::content_type_for(response.body));
    const bool is_html = response.content_type == "text/html";
    require(response.headers.size() == (is_html ? 1U : 0U));
    if (is_html)
      require(response.headers[0].first == "Content-Security-Policy" && response.headers[0].second == POLICY);
  }

  std::vector<std::vector<std::uint8_t>> compressed_;
  std::vector<Asset> assets_;
};

bool same(const std::optional<PageResponse>& a, const std::optional<PageResponse>& b) {
  return a.has_value() == b.has_value() && (!a || a->body == b->body);
}

const std::vector<std::string_view> FILES{"/app.js", "/img/logo.png", "/about.html", "/docs/index.html",
                                          "/with space.css"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table without_home(FILES);
  static const Table with_home = [] {
    std::vector<std::string_view> keys = FILES;
    keys.emplace_back("/index.html");
    return Table(keys);
  }();

  const std::string_view request = zorv::fuzzing::as_text(data, size);
  const auto found = without_home.resolve(request);
  const auto answered = with_home.resolve(request);
  // Where nothing else fits, the home page answers.
  require(answered.has_value());
  require(!found || found->body == answered->body || answered->body == "/index.html");
  if (!found) require(answered->body == "/index.html");

  // A file's own key, written plainly, names that file.
  if (request.find_first_of("%?#") == std::string_view::npos && with_home.has(request)) {
    require(answered->body == request);
  }

  // Neither a query, a fragment nor one more "/" after the path changes the answer.
  const std::string_view path = request.substr(0, request.find_first_of("?#"));
  const std::string_view rest = request.substr(path.size());
  for (const std::string_view query : {"?", "?v=2", "#top"}) {
    require(same(without_home.resolve(std::string{path} + std::string{query} + std::string{rest}), found));
  }
  if (!path.ends_with('/')) {
    require(same(without_home.resolve(std::string{path} + "/" + std::string{rest}), found));
  }
  return 0;
}

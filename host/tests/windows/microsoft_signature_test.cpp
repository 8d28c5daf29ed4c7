// The check before Microsoft's runtime installer runs, on real Authenticode signatures: a file
// Microsoft signed (the WebView2 loader from NuGet) passes; the same file changed, a file signed
// as "Microsoft Corporation" under a throwaway authority that this system trusts, and an
// unsigned program are refused.
#include "platform/windows/microsoft_signature.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "trusted_roots.hpp"
#include "utf8_path.hpp"

namespace zorv {
namespace {

using platform::windows::verify_microsoft_signature;
using testing::read_bytes;
using testing::TrustedRoots;

const std::filesystem::path SAMPLES = ZORV_SIGNATURE_SAMPLES;
const std::filesystem::path MICROSOFT_ROOT = SAMPLES / "microsoft-root.cer";

TEST(MicrosoftSignature, AcceptsOnlyWhatMicrosoftSigned) {
  const TrustedRoots roots({MICROSOFT_ROOT, SAMPLES / "throwaway-root.cer"});
  ASSERT_EQ(roots.trusted(), 2u);

  const Result<> loader = verify_microsoft_signature(ZORV_WEBVIEW2_LOADER);
  EXPECT_TRUE(loader) << loader.error();

  // The loader with one byte of its code changed.
  const testing::ScratchDir scratch;
  const std::filesystem::path changed = utf8_path(scratch.file("changed.dll"));
  std::vector<BYTE> bytes = read_bytes(ZORV_WEBVIEW2_LOADER);
  ASSERT_GT(bytes.size(), 4096u);
  bytes[2048] ^= 0xFF;
  std::ofstream(changed, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const struct {
    const char* name;
    std::filesystem::path file;
    std::string reason;
  } refused[] = {
      {"changed after signing", changed, "its signature is not valid: "},
      {"signed under a throwaway authority", SAMPLES / "throwaway-signed.exe",
       "its signature does not lead to Microsoft's root"},
      {"unsigned", ZORV_UNSIGNED_PROGRAM, "its signature is not valid: "},
      {"missing", utf8_path(scratch.file("missing.exe")), "its signature is not valid: "},
  };
  for (const auto& c : refused) {
    const Result<> verdict = verify_microsoft_signature(c.file);
    ASSERT_FALSE(verdict) << c.name;
    EXPECT_TRUE(verdict.error().starts_with(c.reason)) << c.name << ": " << verdict.error();
  }
}

}  // namespace
}  // namespace zorv

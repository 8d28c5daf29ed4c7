// The check before Microsoft's runtime installer runs, on real Authenticode signatures: a file
// Microsoft signed (the WebView2 loader from NuGet) passes; the same file changed, a file signed
// as "Microsoft Corporation" under a throwaway authority that this system trusts, and an
// unsigned program are refused.
#include "platform/windows/microsoft_signature.hpp"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

namespace zorv {
namespace {

using platform::windows::verify_microsoft_signature;

std::vector<BYTE> read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Roots the machine trusts for as long as it lives: Wine's store has none of Microsoft's.
class TrustedRoots {
 public:
  explicit TrustedRoots(const std::vector<std::filesystem::path>& certificates)
      : store_(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root")) {
    for (const auto& path : certificates) {
      const std::vector<BYTE> der = read_bytes(path);
      const CERT_CONTEXT* added = nullptr;
      if (store_ &&
          CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(),
                                           static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, &added)) {
        added_.push_back(added);
        ++trusted_;
      } else if (GetLastError() == static_cast<DWORD>(CRYPT_E_EXISTS)) {
        ++trusted_;  // trusted already, and left so
      }
    }
  }
  ~TrustedRoots() {
    for (const CERT_CONTEXT* added : added_) CertDeleteCertificateFromStore(added);
    if (store_) CertCloseStore(store_, 0);
  }
  TrustedRoots(const TrustedRoots&) = delete;
  TrustedRoots& operator=(const TrustedRoots&) = delete;

  std::size_t trusted() const { return trusted_; }

 private:
  HCERTSTORE store_;
  std::vector<const CERT_CONTEXT*> added_;
  std::size_t trusted_ = 0;
};

const std::filesystem::path SAMPLES = ZORV_SIGNATURE_SAMPLES;

TEST(MicrosoftSignature, AcceptsOnlyWhatMicrosoftSigned) {
  const TrustedRoots roots({SAMPLES / "microsoft-root.cer", SAMPLES / "throwaway-root.cer"});
  ASSERT_EQ(roots.trusted(), 2u);

  const Result<> loader = verify_microsoft_signature(ZORV_WEBVIEW2_LOADER);
  EXPECT_TRUE(loader) << loader.error();

  // The loader with one byte of its code changed.
  const testing::ScratchDir scratch;
  const std::filesystem::path changed = scratch.file("changed.dll");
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
      {"missing", scratch.file("missing.exe"), "its signature is not valid: "},
  };
  for (const auto& c : refused) {
    const Result<> verdict = verify_microsoft_signature(c.file);
    ASSERT_FALSE(verdict) << c.name;
    EXPECT_TRUE(verdict.error().starts_with(c.reason)) << c.name << ": " << verdict.error();
  }
}

}  // namespace
}  // namespace zorv

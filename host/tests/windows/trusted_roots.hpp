// Root authorities that this Wine prefix trusts while a test runs, and the bytes of a file.
// Wine's store holds none of Microsoft's roots.
#pragma once

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace zorv::testing {

inline std::vector<BYTE> read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The roots in `certificates` (DER files) trusted for as long as it lives; those trusted already
// stay.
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

}  // namespace zorv::testing

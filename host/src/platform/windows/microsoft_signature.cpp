#include "platform/windows/microsoft_signature.hpp"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include <algorithm>
#include <array>
#include <string>

#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

using Thumbprint = std::array<BYTE, 20>;

// The SHA-1 thumbprints of Microsoft's roots that sign programs: the Root Certificate
// Authorities 2010 and 2011, the ECC Product Root 2018 and the Identity Verification Root 2020.
constexpr std::array<Thumbprint, 4> MICROSOFT_ROOTS{{
    {0x3B, 0x1E, 0xFD, 0x3A, 0x66, 0xEA, 0x28, 0xB1, 0x66, 0x97,
     0x39, 0x47, 0x03, 0xA7, 0x2C, 0xA3, 0x40, 0xA0, 0x5B, 0xD5},
    {0x8F, 0x43, 0x28, 0x8A, 0xD2, 0x72, 0xF3, 0x10, 0x3B, 0x6F,
     0xB1, 0x42, 0x84, 0x85, 0xEA, 0x30, 0x14, 0xC0, 0xBC, 0xFE},
    {0x06, 0xF1, 0xAA, 0x33, 0x0B, 0x92, 0x7B, 0x75, 0x3A, 0x40,
     0xE6, 0x8C, 0xDF, 0x22, 0xE3, 0x4B, 0xCB, 0xEF, 0x33, 0x52},
    {0xF4, 0x00, 0x42, 0xE2, 0xE5, 0xF7, 0xE8, 0xEF, 0x81, 0x89,
     0xFE, 0xD1, 0x55, 0x19, 0xAE, 0xCE, 0x42, 0xC3, 0xBF, 0xA2},
}};

constexpr std::wstring_view MICROSOFT = L"Microsoft Corporation";

bool is_microsoft_root(const CERT_CONTEXT* root) {
  Thumbprint thumbprint{};
  DWORD size = thumbprint.size();
  if (!CertGetCertificateContextProperty(root, CERT_SHA1_HASH_PROP_ID, thumbprint.data(), &size) ||
      size != thumbprint.size())
    return false;
  return std::ranges::find(MICROSOFT_ROOTS, thumbprint) != MICROSOFT_ROOTS.end();
}

std::wstring certificate_name(const CERT_CONTEXT* certificate, DWORD kind, void* type = nullptr) {
  wchar_t name[256] = {};
  CertGetNameStringW(certificate, kind, 0, type, name, 256);
  return name;
}

// Microsoft Corporation, both as its common name and as its organisation.
bool is_microsoft_signer(const CERT_CONTEXT* signer) {
  char organisation[] = szOID_ORGANIZATION_NAME;
  return certificate_name(signer, CERT_NAME_SIMPLE_DISPLAY_TYPE) == MICROSOFT &&
         certificate_name(signer, CERT_NAME_ATTR_TYPE, organisation) == MICROSOFT;
}

// The verified signature's signer and root, from the state WinVerifyTrust kept.
Result<> check_chain(HANDLE state) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain)
    return failure("its signature names no signer");
  if (!is_microsoft_signer(signer->pasCertChain[0].pCert)) return failure("it is not signed by Microsoft");
  if (!is_microsoft_root(signer->pasCertChain[signer->csCertChain - 1].pCert))
    return failure("its signature does not lead to Microsoft's root");
  return {};
}

}  // namespace

Result<> verify_microsoft_signature(const std::filesystem::path& program) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = program.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // The certificates' revocation lists need the network, which the check must not wait for.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  Result<> verdict =
      trust == ERROR_SUCCESS
          ? check_chain(data.hWVTStateData)
          : Result<>{failure("its signature is not valid: " + error_text(static_cast<DWORD>(trust)))};
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return verdict;
}

}  // namespace zorv::platform::windows

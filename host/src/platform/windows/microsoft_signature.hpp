// Whether a downloaded program is Microsoft's own: its Authenticode signature verifies on this
// system (WinVerifyTrust), its signer is Microsoft Corporation, and its chain ends in one of
// Microsoft's code-signing roots. What the launcher checks before it runs Microsoft's WebView2
// Runtime installer.
#pragma once

#include <filesystem>

#include "result.hpp"

namespace zorv::platform::windows {

// Nothing when `program` is signed by Microsoft; otherwise why not, in a few words.
Result<> verify_microsoft_signature(const std::filesystem::path& program);

}  // namespace zorv::platform::windows

#include <filesystem>
#include <string>

#include "platform/windows/webview2.hpp"

namespace zorv::platform::windows {
namespace {

using CreateWithOptions =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::filesystem::path program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

// Loaded by its full path, so that no other folder on the search path can supply it.
CreateWithOptions load_create_function() {
  const std::filesystem::path loader = program_folder() / L"WebView2Loader.dll";
  const HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return nullptr;
  return reinterpret_cast<CreateWithOptions>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
}

}  // namespace

CreateEnvironment webview2_loader() {
  return [](const wchar_t* user_data_folder, ICoreWebView2EnvironmentOptions* options,
            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    static const CreateWithOptions create = load_create_function();
    if (!create) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return create(nullptr, user_data_folder, options, done);
  };
}

}  // namespace zorv::platform::windows

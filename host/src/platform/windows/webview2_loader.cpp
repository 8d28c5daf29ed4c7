#include <filesystem>

#include "platform/windows/own_program.hpp"
#include "platform/windows/webview2.hpp"

namespace zorv::platform::windows {
namespace {

using CreateWithOptions =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Loaded by its full path, so that no other folder on the search path can supply it.
CreateWithOptions load_create_function() {
  const std::filesystem::path loader = own_program_path().parent_path() / L"WebView2Loader.dll";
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

#include "platform/windows/shortcut_identity.hpp"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <system_error>

#include "config.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/own_program.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

// APP_USER_MODEL_ID
constexpr PROPERTYKEY APP_USER_MODEL_ID = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// COM on this thread for as long as it lives, unless the thread has it already.
class ComScope {
 public:
  ComScope() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (started_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool started_;
};

struct LoadedShortcut {
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
};

Result<LoadedShortcut> load(const std::filesystem::path& shortcut, DWORD mode) {
  LoadedShortcut loaded;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(loaded.link.put()))))
    return failure("no shell link object");
  loaded.file = loaded.link.query<IPersistFile>(IID_IPersistFile);
  if (!loaded.file) return failure("the shell link cannot be read");
  if (const HRESULT read = loaded.file->Load(shortcut.c_str(), mode); FAILED(read))
    return failure("the shortcut cannot be read: " + error_text(static_cast<DWORD>(read)));
  return loaded;
}

std::optional<std::wstring> app_id_of(const LoadedShortcut& loaded) {
  const auto store = loaded.link.query<IPropertyStore>(IID_IPropertyStore);
  if (!store) return std::nullopt;
  PROPVARIANT value;
  PropVariantInit(&value);
  std::optional<std::wstring> id;
  if (SUCCEEDED(store->GetValue(APP_USER_MODEL_ID, &value)))
    id = value.vt == VT_LPWSTR && value.pwszVal ? value.pwszVal : L"";
  PropVariantClear(&value);
  return id;
}

std::filesystem::path target_of(const LoadedShortcut& loaded) {
  wchar_t target[MAX_PATH] = L"";
  loaded.link->GetPath(target, MAX_PATH, nullptr, 0);
  return target;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

}  // namespace

Result<ShortcutIdentity> read_shortcut(const std::filesystem::path& shortcut) {
  const ComScope com;
  Result<LoadedShortcut> loaded = load(shortcut, STGM_READ);
  if (!loaded) return failure(loaded.error());
  return ShortcutIdentity{target_of(*loaded), app_id_of(*loaded)};
}

Result<> give_shortcut_app_id(const std::filesystem::path& shortcut, const std::filesystem::path& program,
                              std::wstring_view app_id) {
  const ComScope com;
  Result<LoadedShortcut> loaded = load(shortcut, STGM_READWRITE);
  if (!loaded) return failure(loaded.error());
  if (!same_file(target_of(*loaded), program)) return {};
  if (app_id_of(*loaded) == std::wstring{app_id}) return {};
  const auto store = loaded->link.query<IPropertyStore>(IID_IPropertyStore);
  if (!store) return failure("the shortcut's properties cannot be written");
  const std::wstring id{app_id};
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_LPWSTR;
  value.pwszVal = const_cast<LPWSTR>(id.c_str());
  const HRESULT set = store->SetValue(APP_USER_MODEL_ID, value);
  if (FAILED(set) || FAILED(store->Commit()))
    return failure("the shortcut's application id cannot be set: " + error_text(static_cast<DWORD>(set)));
  if (const HRESULT saved = loaded->file->Save(shortcut.c_str(), TRUE); FAILED(saved))
    return failure("the shortcut cannot be saved: " + error_text(static_cast<DWORD>(saved)));
  return {};
}

Result<> give_own_shortcut_app_id(std::wstring_view app_id) {
  PWSTR programs = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &programs))) {
    CoTaskMemFree(programs);
    return failure("the Start menu's folder is unknown");
  }
  const std::filesystem::path shortcut =
      std::filesystem::path(take_co_string(programs)) / (to_utf16(config::PRODUCT_NAME) + L".lnk");
  std::error_code ignored;
  if (!std::filesystem::exists(shortcut, ignored)) return {};
  return give_shortcut_app_id(shortcut, own_program_path(), app_id);
}

}  // namespace zorv::platform::windows

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/backend.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::backend {
namespace {

// Appends `arg` to a command line so that CommandLineToArgvW and the C runtime read it back
// unchanged: quoted when it is empty or holds white space or quotes; inside the quotes, a quote
// is escaped by a backslash and the backslashes before it (and before the closing quote) are
// doubled. Other backslashes stand for themselves.
void append_argument(std::wstring& command_line, const std::wstring& arg) {
  command_line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    command_line += arg;
    return;
  }
  command_line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    command_line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    command_line += c;
    backslashes = 0;
  }
  command_line.append(2 * backslashes, L'\\');
  command_line += L'"';
}

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);

// Windows 10 1607 and later; Wine 8 may lack it.
SetThreadDescriptionFunction find_set_thread_description() {
  return reinterpret_cast<SetThreadDescriptionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
}

// An inheritable duplicate of one handle, and the attribute list that makes it the only handle
// a new process inherits. The list points at the duplicate: the object never moves.
class InheritedHandle {
 public:
  explicit InheritedHandle(HANDLE handle) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    list_.resize(size);
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &handle_, 0, TRUE,
                         DUPLICATE_SAME_ACCESS) ||
        !InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
      return;
    }
    initialized_ = true;
    ready_ = UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_, sizeof handle_,
                                       nullptr, nullptr);
  }
  InheritedHandle(const InheritedHandle&) = delete;
  InheritedHandle& operator=(const InheritedHandle&) = delete;
  ~InheritedHandle() {
    if (initialized_) DeleteProcThreadAttributeList(list());
    if (handle_) CloseHandle(handle_);
  }

  // Null unless the list stands.
  LPPROC_THREAD_ATTRIBUTE_LIST attributes() { return ready_ ? list() : nullptr; }

 private:
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_.data()); }

  std::vector<std::byte> list_;
  HANDLE handle_ = nullptr;
  bool initialized_ = false;
  bool ready_ = false;
};

class WindowsProcesses final : public Processes {
 public:
  Result<> start_detached(const std::string& program, const std::vector<std::string>& args,
                          const FileLock* handed_on) override {
    // A NUL would cut the program's name or the command line short.
    const auto holds_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (holds_nul(program) || std::ranges::any_of(args, holds_nul)) {
      return failure("cannot start " + program + ": a NUL character in its name or arguments");
    }
    const std::wstring application = windows::to_utf16(program);
    // The program's own name comes first, quoted: a path holds no quotes, and the rule for
    // this first item takes backslashes as they are.
    std::wstring command_line = L"\"" + application + L"\"";
    for (const std::string& arg : args) append_argument(command_line, windows::to_utf16(arg));

    std::optional<InheritedHandle> inherited;
    if (handed_on) {
      inherited.emplace(reinterpret_cast<HANDLE>(handed_on->native_handle()));
      if (!inherited->attributes())
        return failure("cannot start " + program + ": " + windows::last_error_text());
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inherited ? inherited->attributes() : nullptr;
    PROCESS_INFORMATION process{};
    // No console and a process group of its own keep the program running when the launcher
    // ends; no handles are inherited but the lock handed on. The program is the file named,
    // never looked up on PATH.
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherited ? TRUE : FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                            EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &process)) {
      return failure("cannot start " + program + ": " + windows::last_error_text());
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
  }

  void name_current_thread(const std::string& name) override {
    if (set_thread_description_) set_thread_description_(GetCurrentThread(), windows::to_utf16(name).c_str());
  }

 private:
  SetThreadDescriptionFunction set_thread_description_ = find_set_thread_description();
};

}  // namespace

std::shared_ptr<Processes> make_processes() {
  return std::make_shared<WindowsProcesses>();
}

}  // namespace zorv::platform::backend

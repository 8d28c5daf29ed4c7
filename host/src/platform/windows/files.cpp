// Files on Windows: private directories carry a protected DACL that lets in the current user
// alone, and "owned" means the directory's owner is the current user's SID. A lock file is
// held open without delete sharing: while any process holds it, opening it for deletion fails.
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <array>
#include <optional>
#include <vector>

#include "platform/backend.hpp"
#include "platform/descriptor_stream.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::backend {
namespace {

// Random characters after the prefix, from an alphabet that case-insensitive names keep apart.
constexpr std::size_t RANDOM_NAME_LENGTH = 12;
constexpr std::string_view NAME_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int CREATE_ATTEMPTS = 100;

// The current user's SID, kept in the token information that holds it.
class UserSid {
 public:
  static std::optional<UserSid> of_this_process() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read) return std::nullopt;
    return UserSid{std::move(buffer)};
  }

  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer_.data())->User.Sid; }

  std::wstring text() const {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid(), &text)) return {};
    std::wstring copy{text};
    LocalFree(text);
    return copy;
  }

 private:
  explicit UserSid(std::vector<std::byte> buffer) : buffer_(std::move(buffer)) {}
  std::vector<std::byte> buffer_;
};

// A security descriptor made from SDDL text, freed with the object.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const std::wstring& sddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                         nullptr);
  }
  ~SecurityDescriptor() { LocalFree(descriptor_); }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

std::string join(const std::string& parent, const std::string& name) {
  if (parent.empty() || parent.ends_with('\\') || parent.ends_with('/')) return parent + name;
  return parent + "\\" + name;
}

// The open lock file; a program that inherits a duplicate of the handle holds the lock too.
class WindowsFileLock final : public FileLock {
 public:
  explicit WindowsFileLock(HANDLE file) : file_(file) {}
  ~WindowsFileLock() override { CloseHandle(file_); }
  WindowsFileLock(const WindowsFileLock&) = delete;
  WindowsFileLock& operator=(const WindowsFileLock&) = delete;

  std::intptr_t native_handle() const override { return reinterpret_cast<std::intptr_t>(file_); }

 private:
  HANDLE file_;
};

class WindowsFiles final : public Files {
 public:
  std::string temp_root() override {
    std::array<wchar_t, MAX_PATH + 1> path{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    std::wstring_view root{path.data(), length <= path.size() ? length : 0};
    if (root.size() > 3 && root.ends_with(L'\\')) root.remove_suffix(1);  // keep the one of "C:\"
    return windows::to_utf8(root);
  }

  Result<std::string> make_private_dir(const std::string& parent, std::string_view prefix) override {
    const std::optional<UserSid> user = UserSid::of_this_process();
    if (!user) return failure("cannot read the current user: " + windows::last_error_text());
    // Owned by the user; full control for the user alone, handed down to what the directory
    // will hold; nothing inherited from the parent.
    const std::wstring sid = user->text();
    const SecurityDescriptor descriptor{L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")"};
    if (!descriptor.get())
      return failure("cannot describe a private directory: " + windows::last_error_text());
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.get();

    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
      Result<std::string> name = random_name(prefix);
      if (!name) return failure(name.error());
      std::string path = join(parent, *name);
      if (CreateDirectoryW(windows::to_utf16(path).c_str(), &attributes)) return path;
      if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return failure("cannot create a private directory in " + parent + ": " + windows::last_error_text());
      }
    }
    return failure("cannot create a private directory in " + parent + ": every name tried was taken");
  }

  bool is_own_directory(const std::string& path) override {
    // The directory itself, never what a link or junction points to; attributes and owner come
    // from the same open handle.
    const HANDLE directory = CreateFileW(
        windows::to_utf16(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    bool own = false;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(directory, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      PSID owner = nullptr;
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      const std::optional<UserSid> user = UserSid::of_this_process();
      if (user && GetSecurityInfo(directory, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                  nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
        own = owner && EqualSid(owner, user->sid());
        LocalFree(descriptor);
      }
    }
    CloseHandle(directory);
    return own;
  }

  Result<std::unique_ptr<FileLock>> create_locked_file(const std::string& path) override {
    // Created and held in one step: whoever opens the file finds it held.
    const HANDLE file = CreateFileW(windows::to_utf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return failure("cannot create the lock file " + path + ": " + windows::last_error_text());
    return std::make_unique<WindowsFileLock>(file);
  }

  LockHolder lock_holder(const std::string& path) override {
    const HANDLE file = CreateFileW(windows::to_utf16(path).c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return LockHolder::nobody;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return LockHolder::no_lock_file;
    return LockHolder::running_process;  // a holder refuses the sharing; anything else keeps it too
  }

  Result<std::unique_ptr<std::ostream>> create_file(const std::string& path) override {
    const Result<int> descriptor = open_uninherited(path, GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY);
    if (!descriptor) return failure("cannot write " + path + ": " + descriptor.error());
    return std::make_unique<DescriptorOutput>(*descriptor, std::ios::out | std::ios::binary);
  }

  Result<std::unique_ptr<std::istream>> open_file(const std::string& path) override {
    const Result<int> descriptor = open_uninherited(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
    if (!descriptor) return failure("cannot read " + path + ": " + descriptor.error());
    return std::make_unique<DescriptorInput>(*descriptor, std::ios::in | std::ios::binary);
  }

  // Windows runs any file it can read; the package only has to be there.
  Result<> make_executable(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(windows::to_utf16(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return failure("cannot make " + path + " executable: " + windows::last_error_text());
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      return failure("cannot make " + path + " executable: it is a directory");
    return {};
  }

 private:
  // A C runtime descriptor on a handle that no started program inherits (the runtime's own
  // fopen makes inheritable ones).
  static Result<int> open_uninherited(const std::string& path, DWORD access, DWORD disposition, int flags) {
    const HANDLE file = CreateFileW(windows::to_utf16(path).c_str(), access, FILE_SHARE_READ, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failure(windows::last_error_text());
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), flags | _O_BINARY);
    if (descriptor < 0) {
      CloseHandle(file);
      return failure("no C runtime descriptor for the file");
    }
    return descriptor;
  }

  Result<std::string> random_name(std::string_view prefix) {
    std::array<std::uint8_t, RANDOM_NAME_LENGTH> bytes{};
    if (Result<> filled = random_->fill(bytes); !filled) return failure(filled.error());
    std::string name{prefix};
    // 256 is not a multiple of the alphabet's size; the slight bias costs nothing here.
    for (const std::uint8_t byte : bytes) name += NAME_ALPHABET[byte % NAME_ALPHABET.size()];
    return name;
  }

  std::shared_ptr<RandomSource> random_ = make_random_source();
};

}  // namespace

std::shared_ptr<Files> make_files() {
  return std::make_shared<WindowsFiles>();
}

}  // namespace zorv::platform::backend

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/backend.hpp"
#include "platform/descriptor_stream.hpp"

namespace zorv::platform::backend {
namespace {

std::string errno_text(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what).what();
}

// An flock(2) lock on an open file: the lock belongs to the open file, so a program that
// inherits the descriptor holds it too, and it is gone once every descriptor of it is closed.
class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int descriptor) : descriptor_(descriptor) {}
  ~PosixFileLock() override { close(descriptor_); }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

  std::intptr_t native_handle() const override { return descriptor_; }

 private:
  int descriptor_;
};

class PosixFiles final : public Files {
 public:
  std::string temp_root() override { return P_tmpdir; }

  Result<std::string> make_private_dir(const std::string& parent, std::string_view prefix) override {
    // mkdtemp overwrites the six X characters in place, so path holds the final name afterwards.
    std::string path = parent + "/" + std::string{prefix} + "XXXXXX";
    // mkdtemp creates the directory with mode 0700.
    if (!mkdtemp(path.data())) return failure(errno_text("cannot create a private directory in " + parent));
    return path;
  }

  bool is_own_directory(const std::string& path) override {
    struct stat info {};
    // lstat does not follow links, so a link to the user's own directory yields false, as does a
    // missing path.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
  }

  Result<std::unique_ptr<FileLock>> create_locked_file(const std::string& path) override {
    // Locked under a name of its own first, then renamed to its name, which fails if that is
    // taken: whoever finds the file there finds it locked.
    const std::string unnamed = path + ".new";
    const int descriptor =
        open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) return failure(errno_text("cannot create the lock file " + path));
    auto lock = std::make_unique<PosixFileLock>(descriptor);
    const auto named = [&] {
      if (renameat2(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
      // A file system without that rename: a second name, which is refused as well if taken.
      return errno == EINVAL && link(unnamed.c_str(), path.c_str()) == 0;
    };
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 || !named()) {
      const std::string error = errno_text("cannot lock the file " + path);
      unlink(unnamed.c_str());
      return failure(error);
    }
    unlink(unnamed.c_str());  // gone already unless it was linked
    return lock;
  }

  Result<std::unique_ptr<std::ostream>> create_file(const std::string& path) override {
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) return failure(errno_text("cannot write " + path));
    return std::make_unique<DescriptorOutput>(descriptor, std::ios::out | std::ios::binary);
  }

  Result<std::unique_ptr<std::istream>> open_file(const std::string& path) override {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return failure(errno_text("cannot read " + path));
    return std::make_unique<DescriptorInput>(descriptor, std::ios::in | std::ios::binary);
  }

  LockHolder lock_holder(const std::string& path) override {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return errno == ENOENT ? LockHolder::no_lock_file : LockHolder::running_process;
    // A shared lock is refused only while some process holds the exclusive one; it goes with
    // the descriptor, so two sweeps at once do not mistake each other for a holder.
    const bool taken = flock(descriptor, LOCK_SH | LOCK_NB) == 0;
    close(descriptor);
    return taken ? LockHolder::nobody : LockHolder::running_process;
  }

  Result<> make_executable(const std::string& path) override {
    // Replaces the whole mode: 0644 becomes 0700.
    if (chmod(path.c_str(), S_IRWXU) != 0) return failure(errno_text("cannot make " + path + " executable"));
    return {};
  }
};

}  // namespace

std::shared_ptr<Files> make_files() {
  return std::make_shared<PosixFiles>();
}

}  // namespace zorv::platform::backend

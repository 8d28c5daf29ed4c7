// What the updater needs from the operating system to hand over to an installer: a private
// directory for the package, making the checked package runnable, and starting it so that it
// outlives the launcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::platform {

// The system's directory for temporary files.
std::string temp_root();

// Creates a new directory named `prefix` and unpredictable characters inside `parent` that only
// the current user can enter, and returns its path. Throws std::system_error on failure.
std::string make_private_dir(const std::string& parent, std::string_view prefix);

// Whether `path` itself (not what a link points to) is a directory of the current user.
bool is_own_directory(const std::string& path);

// Lets the current user, and nobody else, run the file. Throws std::system_error on failure.
void make_executable(const std::string& path);

// Starts the file `program` itself (no shell) with `args`, in a session of its own and without
// waiting for it. Returns the system's error text when it cannot be started.
std::optional<std::string> start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace zorv::platform

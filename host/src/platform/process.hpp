// What the updater needs from the operating system to hand over to an installer: a private
// directory for the package, making the checked package runnable, starting it so that it
// outlives the launcher, and ending the launcher at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorv::platform {

// The system's directory for temporary files.
std::string temp_root();

// Creates a new directory with an unpredictable name inside `parent` that only the current
// user can enter, and returns its path. Throws std::system_error on failure.
std::string make_private_dir(const std::string& parent);

// Lets the current user, and nobody else, run the file. Throws std::system_error on failure.
void make_executable(const std::string& path);

// Starts the file `program` itself (no shell) with `args`, in a session of its own and without
// waiting for it. Returns the system's error text when it cannot be started.
std::optional<std::string> start_detached(const std::string& program, const std::vector<std::string>& args);

// Ends the process at once with `status`, from any thread, running no exit handlers.
[[noreturn]] void end_process(int status);

}  // namespace zorv::platform

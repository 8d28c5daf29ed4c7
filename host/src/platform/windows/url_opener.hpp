// The URL opener on the shell's ShellExecuteExW, which tests replace with a double of it.
#pragma once

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <functional>
#include <memory>

#include "platform/url_opener.hpp"

namespace zorv::platform::windows {

// What hands one request to the shell: ShellExecuteExW, or a test's double.
using ShellExecute = std::function<BOOL(SHELLEXECUTEINFOW*)>;

// Opens URLs on the thread that calls, which it makes a COM single-threaded apartment for the
// call: a scheme's handler may be a shell extension. The call returns once the shell has
// finished with the URL, which may take as long as a dialog of the shell stays open (the shell
// may ask, say, which app to get for a scheme with no program); the core calls it from a thread
// of its own, never the window's.
std::shared_ptr<UrlOpener> make_shell_url_opener(ShellExecute execute);

}  // namespace zorv::platform::windows

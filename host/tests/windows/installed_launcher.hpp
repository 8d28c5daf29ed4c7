// What the installer tests and the self-update test read of an installed launcher: its folder,
// program and shortcut, its uninstall entry, and whether the installer started it; and a
// fixture that begins and ends each test with no launcher installed.
#pragma once

#include <windows.h>
// windows.h first: the shell headers build on its types.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::testing {

std::wstring widen(std::string_view ascii);
// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

std::filesystem::path install_dir();
std::filesystem::path installed_program();
std::filesystem::path shortcut();
// The description a shortcut carries (its tooltip); nothing when it cannot be read.
std::optional<std::wstring> shortcut_description(const std::filesystem::path& link);

// Runs COMMAND_LINE and returns its exit status; fails the test after two minutes.
DWORD run(std::wstring command_line);

// Polls `done` for up to a minute.
bool wait_until(const std::function<bool()>& done);

std::optional<std::wstring> uninstall_value(const wchar_t* name);
bool uninstall_entry_exists();

// The registration of the launcher's application id (HKCU\Software\Classes\AppUserModelId\...):
// a value of its own type (REG_EXPAND_SZ), unexpanded, and whether the key is there.
std::optional<std::wstring> app_id_value(const wchar_t* name);
bool app_id_registered();

// Each test starts and ends with no launcher installed. The stand-in program, when started,
// writes its own path into the marker file that its environment names (or its usual place).
class CleanInstallation : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Removes the installed launcher; false when it is still there after a minute (a program the
  // installer started still running from the folder).
  static bool remove_installation();
  // The path the stand-in program wrote when it was started, if it was.
  std::optional<std::wstring> started_program() const;
  // Who started it: "installer" (itself, with its argument), "shell" (the desktop's shell, which
  // the installer's start handed it to), or nothing (another program).
  std::wstring started_by() const;
  // Waits until the started stand-in has written the marker and its program file is free again.
  bool started_program_ended() const;

  std::filesystem::path marker_;

 private:
  std::optional<std::wstring> started_marker() const;
};

}  // namespace zorv::testing

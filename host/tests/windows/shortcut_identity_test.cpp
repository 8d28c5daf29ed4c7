// The launcher gives its Start-menu shortcut its application id: a shortcut to this program gets
// it, a shortcut to another program is left as it is. Wine 8 stores no shortcut properties: there
// the id part is skipped, and docs/windows.md lists it for a Windows machine.
#include "platform/windows/shortcut_identity.hpp"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_dir.hpp"
#include "utf8_path.hpp"

namespace zorv {
namespace {

using platform::windows::give_shortcut_app_id;
using platform::windows::read_shortcut;

std::filesystem::path this_program() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

void make_shortcut(const std::filesystem::path& shortcut, const std::filesystem::path& target) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&link))));
  link->SetPath(target.c_str());
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  EXPECT_TRUE(SUCCEEDED(file->Save(shortcut.c_str(), TRUE)));
  file->Release();
  link->Release();
  CoUninitialize();
}

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ShortcutIdentity, LeavesAShortcutToAnotherProgramAsItIs) {
  const testing::ScratchDir scratch;
  const std::filesystem::path shortcut = utf8_path(scratch.file("other.lnk"));
  make_shortcut(shortcut, std::filesystem::path(L"C:\\windows\\notepad.exe"));
  const std::string before = bytes_of(shortcut);
  ASSERT_FALSE(before.empty());
  const Result<> given = give_shortcut_app_id(shortcut, this_program(), L"mn.zorvhold.launcher");
  EXPECT_TRUE(given) << given.error();
  EXPECT_EQ(bytes_of(shortcut), before);
}

TEST(ShortcutIdentity, GivesItsOwnShortcutTheApplicationId) {
  const testing::ScratchDir scratch;
  const std::filesystem::path shortcut = utf8_path(scratch.file("ZORV HOLD.lnk"));
  make_shortcut(shortcut, this_program());
  const Result<platform::windows::ShortcutIdentity> before = read_shortcut(shortcut);
  ASSERT_TRUE(before) << before.error();
  EXPECT_TRUE(std::filesystem::equivalent(before->target, this_program()));
  if (!before->app_id) GTEST_SKIP() << "this shell stores no shortcut properties (Wine 8)";

  const Result<> given = give_shortcut_app_id(shortcut, this_program(), L"mn.zorvhold.launcher");
  ASSERT_TRUE(given) << given.error();
  const Result<platform::windows::ShortcutIdentity> after = read_shortcut(shortcut);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->app_id, std::optional<std::wstring>{L"mn.zorvhold.launcher"});
}

}  // namespace
}  // namespace zorv

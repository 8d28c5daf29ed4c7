// Reads the launcher's Windows resources back from a built program: the version resource, the
// application manifest and the icon group, as the system and Explorer read them.
#include <windows.h>
// windows.h first: the version and icon functions build on its types.
#include <gtest/gtest.h>
#include <winver.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::wstring PROGRAM = L"" ZORV_PROGRAM;

std::wstring widen(std::string_view text) {
  return {text.begin(), text.end()};
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

class LauncherResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ =
        LoadLibraryExW(PROGRAM.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  static void TearDownTestSuite() { FreeLibrary(module_); }

  void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load " << ZORV_PROGRAM; }

  // The bytes of resource NAME of TYPE; empty when there is none.
  static std::string_view resource(LPCWSTR type, LPCWSTR name) {
    const HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module_, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found)};
  }

  static std::vector<ULONG_PTR> names_of(LPCWSTR type) {
    std::vector<ULONG_PTR> names;
    EnumResourceNamesW(
        module_, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
          reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(reinterpret_cast<ULONG_PTR>(name));
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    return names;
  }

  static inline HMODULE module_ = nullptr;
};

TEST_F(LauncherResources, VersionCarriesTheProjectVersionAndNames) {
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(ZORV_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(PROGRAM.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(PROGRAM.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(minor, major));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, patch));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(minor, major));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, patch));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);  // U.S. English
  EXPECT_EQ(translation[1], 1200);    // Unicode

  const std::map<std::wstring, std::wstring> expected = {
      {L"ProductName", L"ZORV HOLD"},
      {L"FileDescription", L"ZORV HOLD"},
      {L"CompanyName", L"zorvhold"},
      {L"FileVersion", widen(ZORV_VERSION)},
      {L"ProductVersion", widen(ZORV_VERSION)},
  };
  for (const auto& [name, value] : expected) {
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << std::string(name.begin(), name.end());
    EXPECT_EQ(std::wstring(text), value) << std::string(name.begin(), name.end());
  }
}

TEST_F(LauncherResources, ManifestIsOursAloneAndAsksForCommonControlsSix) {
  // MinGW may link a default manifest of its own; the program must carry ours alone.
  EXPECT_EQ(names_of(RT_MANIFEST), std::vector<ULONG_PTR>{1});
  const std::string_view manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(count(manifest, "<dependency>"), 1u);
  EXPECT_EQ(count(manifest, "<assemblyIdentity"), 1u);
  EXPECT_EQ(count(manifest, "name=\"Microsoft.Windows.Common-Controls\""), 1u);
  EXPECT_EQ(count(manifest, "version=\"6.0.0.0\""), 1u);
  EXPECT_EQ(count(manifest, "publicKeyToken=\"6595b64144ccf1df\""), 1u);
  // The launcher runs with the user's rights as it is started; it asks for no other level.
  EXPECT_EQ(count(manifest, "trustInfo"), 0u);
}

// One entry of the compatibility information of an activation context, as Windows 10 and Wine
// lay it out (MinGW's header still has the older form, without the last member).
struct CompatibilityElement {
  GUID id;
  ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
  ULONGLONG max_version_tested;
};
struct CompatibilityInformation {
  DWORD count;
  CompatibilityElement elements[1];
};

// The program's manifest as the system's loader reads it: through an activation context.
class ProgramManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = PROGRAM.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    context_ = CreateActCtxW(&request);
    ASSERT_NE(context_, INVALID_HANDLE_VALUE) << "the manifest does not load: error " << GetLastError();
  }
  void TearDown() override {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }

  // The value of the Windows setting `name` in the namespace `schema`; empty when there is none.
  std::wstring setting(const wchar_t* schema, const wchar_t* name) const {
    wchar_t value[64] = L"";
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context_, schema, name, value, std::size(value), &written)) return {};
    return value;
  }

  // The operating systems the manifest names as supported.
  std::vector<GUID> supported_systems() const {
    SIZE_T needed = 0;
    QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext, nullptr, 0, &needed);
    if (needed < sizeof(DWORD)) return {};
    std::vector<char> buffer(needed);
    if (!QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext, buffer.data(),
                      buffer.size(), &needed)) {
      return {};
    }
    DWORD elements = 0;
    std::memcpy(&elements, buffer.data(), sizeof elements);
    if (buffer.size() <
        offsetof(CompatibilityInformation, elements) + elements * sizeof(CompatibilityElement))
      return {};
    std::vector<GUID> systems;
    for (DWORD i = 0; i < elements; ++i) {
      CompatibilityElement element;
      std::memcpy(
          &element,
          buffer.data() + offsetof(CompatibilityInformation, elements) + i * sizeof(CompatibilityElement),
          sizeof element);
      if (element.type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) systems.push_back(element.id);
    }
    return systems;
  }

  HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST_F(ProgramManifest, DeclaresPerMonitorDpiAwarenessInBothForms) {
  EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
            L"PerMonitorV2");
  // Read by the systems from before the newer form.
  EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true/pm");
}

TEST_F(ProgramManifest, NamesWindowsTenAndElevenAsSupported) {
  // {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
  constexpr GUID WINDOWS_10_AND_11 = {
      0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
  const std::vector<GUID> systems = supported_systems();
  EXPECT_EQ(systems.size(), 1u);
  EXPECT_TRUE(std::any_of(systems.begin(), systems.end(),
                          [&](const GUID& system) { return IsEqualGUID(system, WINDOWS_10_AND_11); }));
}

#pragma pack(push, 2)
struct IconGroupHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
struct IconGroupEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(LauncherResources, IconGroupHoldsSixThirtyTwoBitSizes) {
  const std::string_view group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), sizeof(IconGroupHeader));
  IconGroupHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1);
  ASSERT_EQ(header.count, 6);
  ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(IconGroupEntry));

  std::map<int, WORD> id_by_size;
  for (int i = 0; i < header.count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    const int size = entry.width == 0 ? 256 : entry.width;
    SCOPED_TRACE("icon " + std::to_string(size));
    EXPECT_EQ(entry.height, entry.width);
    EXPECT_EQ(entry.bit_count, 32);
    id_by_size[size] = entry.id;

    const std::string_view image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    ASSERT_EQ(image.size(), entry.bytes);
    ASSERT_GE(image.size(), 24u);
    EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    const auto* ihdr = reinterpret_cast<const unsigned char*>(image.data()) + 16;
    EXPECT_EQ((ihdr[0] << 24) | (ihdr[1] << 16) | (ihdr[2] << 8) | ihdr[3], size);
  }
  std::set<int> sizes;
  for (const auto& [size, id] : id_by_size) sizes.insert(size);
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));

  // The system picks the image of the size it asks for.
  auto* directory = reinterpret_cast<PBYTE>(const_cast<char*>(group.data()));
  for (const auto& [size, id] : id_by_size) {
    EXPECT_EQ(LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR), id) << size;
  }
}

}  // namespace

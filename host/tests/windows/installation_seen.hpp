// What the installer's tests compare: the files an installation puts beside the program, each
// with its last write time ("zorv-launcher.exe written=N" or "zorv-launcher.exe missing", one
// line a file). The stand-in launcher writes what it saw as it was asked to close; a test reads
// what was there before the installer ran, so that any file written or removed while the
// launcher still ran shows.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace zorv::testing {

// Where a started stand-in launcher writes its path when its environment names no marker: a
// start through the desktop's shell carries none of the installer's environment.
inline std::filesystem::path usual_stand_in_marker() {
  return std::filesystem::temp_directory_path() / "zorv-stand-in-started";
}

inline std::string installation_seen(const std::filesystem::path& folder) {
  std::string seen;
  for (const char* name : {"zorv-launcher.exe", "zorv-launcher.png"}) {
    WIN32_FILE_ATTRIBUTE_DATA file{};
    seen += name;
    if (GetFileAttributesExW((folder / name).c_str(), GetFileExInfoStandard, &file)) {
      const ULARGE_INTEGER written{{file.ftLastWriteTime.dwLowDateTime, file.ftLastWriteTime.dwHighDateTime}};
      seen += " written=" + std::to_string(written.QuadPart) + "\n";
    } else {
      seen += " missing\n";
    }
  }
  return seen;
}

}  // namespace zorv::testing

// Random bytes from the system's preferred generator: ProcessPrng (Windows 10 and later, the
// function BCryptGenRandom itself ends in) when bcryptprimitives.dll has it, else
// BCryptGenRandom (Wine 8 has no ProcessPrng).
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>
#include <string>

#include "platform/backend.hpp"

namespace zorv::platform::backend {
namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

ProcessPrngFunction find_process_prng() {
  HMODULE primitives = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!primitives) return nullptr;
  return reinterpret_cast<ProcessPrngFunction>(
      reinterpret_cast<void*>(GetProcAddress(primitives, "ProcessPrng")));
}

std::string hex(NTSTATUS status) {
  char digits[8];
  const auto written =
      std::to_chars(std::begin(digits), std::end(digits), static_cast<std::uint32_t>(status), 16);
  return "0x" + std::string(std::begin(digits), written.ptr);
}

class SystemRandomSource final : public RandomSource {
 public:
  Result<> fill(std::span<std::uint8_t> out) override {
    if (process_prng_) {
      // Documented never to fail.
      process_prng_(out.data(), out.size());
      return {};
    }
    // BCryptGenRandom takes a ULONG length: fill larger requests piece by piece.
    for (std::size_t filled = 0; filled < out.size();) {
      const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, ULONG_MAX));
      const NTSTATUS status =
          BCryptGenRandom(nullptr, out.data() + filled, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
      if (status < 0) return failure("the system's random generator failed with status " + hex(status));
      filled += piece;
    }
    return {};
  }

 private:
  // The library stays loaded for the life of the process.
  ProcessPrngFunction process_prng_ = find_process_prng();
};

}  // namespace

std::shared_ptr<RandomSource> make_random_source() {
  return std::make_shared<SystemRandomSource>();
}

}  // namespace zorv::platform::backend

// Key state from GetAsyncKeyState, which takes the Windows virtual-key codes as they are.
#include <windows.h>

#include "platform/backend.hpp"
#include "platform/windows/foreground_elevation.hpp"

namespace zorv::platform::backend {
namespace {

class AsyncKeyState final : public KeyState {
 public:
  bool key_down(std::uint16_t vk) override {
    // The most significant bit of the answer says the key is down now; codes above 254 name no
    // key.
    constexpr std::uint16_t HIGHEST_KEY_CODE = 0xFE;
    if (vk == 0 || vk > HIGHEST_KEY_CODE) return false;
    return (static_cast<unsigned short>(GetAsyncKeyState(vk)) & 0x8000U) != 0;
  }

  bool foreground_hides_keys() override { return foreground_.hides_keys(GetForegroundWindow()); }

 private:
  windows::ForegroundElevation foreground_{windows::runs_elevated(), windows::process_elevation};
};

class AsyncKeyboard final : public Keyboard {
 public:
  std::unique_ptr<KeyState> open_key_state() override { return std::make_unique<AsyncKeyState>(); }
};

}  // namespace

std::shared_ptr<Keyboard> make_keyboard() {
  return std::make_shared<AsyncKeyboard>();
}

}  // namespace zorv::platform::backend

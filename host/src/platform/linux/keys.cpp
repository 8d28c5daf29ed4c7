// Key state on X11. Keyboard keys come from the server's keymap (XQueryKeymap). The extra mouse
// buttons (X buttons 8 and 9) are missing from the core pointer's button mask, so buttons are read
// through XInput2's pointer query on the client's master pointer.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <array>
#include <optional>

#include "platform/backend.hpp"

namespace zorv::platform::backend {
namespace {

struct KeyboardKey {
  std::uint16_t vk;
  KeySym keysym;
};
constexpr std::array KEYBOARD_KEYS{
    KeyboardKey{86, XK_v},
    KeyboardKey{66, XK_b},
    KeyboardKey{20, XK_Caps_Lock},
    KeyboardKey{164, XK_Alt_L},
};

struct MouseButton {
  std::uint16_t vk;
  int button;
};
constexpr std::array MOUSE_BUTTONS{
    MouseButton{5, 8},  // first extra button ("back")
    MouseButton{6, 9},  // second extra button ("forward")
};

// The master pointer whose buttons the user presses, when the server speaks XInput 2: the one
// assigned to this client, or else the first master pointer (the server assigns a client pointer
// only once a request needs one).
std::optional<int> master_pointer(Display* display) {
  int opcode = 0, first_event = 0, first_error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error)) return std::nullopt;
  int major = 2, minor = 0;
  if (XIQueryVersion(display, &major, &minor) != Success) return std::nullopt;
  int device = 0;
  if (XIGetClientPointer(display, None, &device) && device != 0) return device;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
  std::optional<int> pointer;
  for (int i = 0; i < count && !pointer; ++i) {
    if (devices[i].use == XIMasterPointer) pointer = devices[i].deviceid;
  }
  if (devices) XIFreeDeviceInfo(devices);
  return pointer;
}

class X11KeyState final : public KeyState {
 public:
  X11KeyState() = default;
  ~X11KeyState() override {
    if (display_) XCloseDisplay(display_);
  }
  X11KeyState(const X11KeyState&) = delete;
  X11KeyState& operator=(const X11KeyState&) = delete;

  bool key_down(std::uint16_t vk) override {
    if (!connected()) return false;
    for (const KeyboardKey& key : KEYBOARD_KEYS) {
      if (key.vk == vk) return keyboard_key_down(key.keysym);
    }
    for (const MouseButton& button : MOUSE_BUTTONS) {
      if (button.vk == vk) return button_down(button.button);
    }
    return false;
  }

  // The X server hands every client the same keyboard, whoever has the focus.
  bool foreground_hides_keys() override { return false; }

 private:
  // The connection is opened at the first question, not with the key state: push-to-talk holds
  // one from the launcher's start, and most sessions never watch a key. Without an X server to
  // ask (no DISPLAY, or it refused us) every key counts as up, so no push-to-talk event is ever
  // sent; the attempt is made once.
  bool connected() {
    if (!tried_) {
      tried_ = true;
      display_ = XOpenDisplay(nullptr);
      if (display_) pointer_ = master_pointer(display_);
    }
    return display_ != nullptr;
  }

  bool keyboard_key_down(KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) return false;  // the keyboard has no such key
    std::array<char, 32> keys{};
    XQueryKeymap(display_, keys.data());
    return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
  }

  bool button_down(int button) {
    if (!pointer_) return false;
    Window root = 0, child = 0;
    double root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    XIButtonState buttons{};
    XIModifierState modifiers{};
    XIGroupState group{};
    // The answer's "same screen" flag does not matter: the button state is the device's own.
    XIQueryPointer(display_, *pointer_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y,
                   &window_x, &window_y, &buttons, &modifiers, &group);
    if (!buttons.mask) return false;
    const bool down = button < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, button);
    XFree(buttons.mask);
    return down;
  }

  bool tried_ = false;
  Display* display_ = nullptr;
  std::optional<int> pointer_;
};

class X11Keyboard final : public Keyboard {
 public:
  std::unique_ptr<KeyState> open_key_state() override {
    // A connection of its own: it is used only on the calling thread.
    return std::make_unique<X11KeyState>();
  }
};

}  // namespace

std::shared_ptr<Keyboard> make_keyboard() {
  return std::make_shared<X11Keyboard>();
}

}  // namespace zorv::platform::backend

// Whether a key or mouse button is held down right now, whatever window has the focus.
#pragma once

#include <cstdint>
#include <memory>

namespace zorv::platform {

class KeyState {
 public:
  virtual ~KeyState() = default;
  // `vk` is a Windows virtual-key code. A code this platform cannot read counts as up.
  virtual bool key_down(std::uint16_t vk) = 0;
  // Whether the program in the foreground keeps its keys from this reader, so that every key
  // reads as up while it has the focus: on Windows, a program running as administrator while
  // the launcher does not.
  virtual bool foreground_hides_keys() = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Opens the key state for the calling thread; use it on that thread only.
  virtual std::unique_ptr<KeyState> open_key_state() = 0;
};

}  // namespace zorv::platform

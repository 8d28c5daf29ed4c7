#include "message_box.hpp"

namespace zorv::testing {
namespace {

struct Search {
  const std::function<bool(DWORD)>& wanted;
  HWND window = nullptr;
  DWORD process = 0;
};

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

std::optional<OpenMessageBox> find_message_box(const std::function<bool(DWORD process)>& wanted) {
  Search search{wanted};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* found = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        // A message box is found once it shows, with its texts in place.
        if (std::wstring{name} != L"#32770" || !IsWindowVisible(window) || !found->wanted(owner)) return TRUE;
        found->window = window;
        found->process = owner;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.window) return std::nullopt;
  // The message box shows its text in a static control with the id 0xFFFF.
  return OpenMessageBox{search.window, search.process, text_of(search.window),
                        text_of(GetDlgItem(search.window, 0xFFFF))};
}

void press_ok(const OpenMessageBox& box) {
  PostMessageW(box.window, WM_COMMAND, IDOK, 0);
}

namespace {

std::vector<HWND> controls_of(HWND dialog) {
  std::vector<HWND> controls;
  EnumChildWindows(
      dialog,
      [](HWND control, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(control);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

}  // namespace

std::vector<std::wstring> control_texts(HWND dialog) {
  std::vector<std::wstring> texts;
  for (const HWND control : controls_of(dialog)) texts.push_back(text_of(control));
  return texts;
}

bool press_button(HWND dialog, const std::wstring& label) {
  for (const HWND control : controls_of(dialog)) {
    if (text_of(control) != label) continue;
    PostMessageW(control, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

}  // namespace zorv::testing

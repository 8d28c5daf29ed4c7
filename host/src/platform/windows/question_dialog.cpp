#include "platform/windows/question_dialog.hpp"

#include <commctrl.h>

#include "config.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

// The buttons' identifiers: FIRST_BUTTON and up, in the order of the question's buttons.
constexpr int FIRST_BUTTON = 100;

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Found when first needed: the task dialog is in the common controls of version 6, which the
// launcher's manifest asks for; a program without it (a test) still starts.
TaskDialogFunction task_dialog_function() {
  static const TaskDialogFunction function = [] {
    const HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!controls) return TaskDialogFunction{};
    return reinterpret_cast<TaskDialogFunction>(
        reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
  }();
  return function;
}

class TaskDialog final : public QuestionDialog {
 public:
  std::optional<std::size_t> ask(HWND owner, const Question& question) override {
    const TaskDialogFunction show = task_dialog_function();
    if (!show) return std::nullopt;
    const std::wstring title = to_utf16(config::PRODUCT_NAME);
    const std::wstring text = to_utf16(question.text);
    std::vector<std::wstring> labels;
    labels.reserve(question.buttons.size());
    for (const std::string& label : question.buttons) labels.push_back(to_utf16(label));
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (std::size_t index = 0; index < labels.size(); ++index)
      buttons.push_back({FIRST_BUTTON + static_cast<int>(index), labels[index].c_str()});

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW |
                     (question.progress ? TDF_SHOW_MARQUEE_PROGRESS_BAR : TDF_ALLOW_DIALOG_CANCELLATION);
    config.pszWindowTitle = title.c_str();
    config.pszContent = text.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    config.nDefaultButton = FIRST_BUTTON;
    config.pfCallback = &TaskDialog::callback;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);

    progress_ = question.progress;
    withdrawn_ = false;
    int pressed = 0;
    const HRESULT shown = show(&config, &pressed, nullptr, nullptr);
    dialog_ = nullptr;
    if (FAILED(shown) || withdrawn_ || pressed < FIRST_BUTTON) return std::nullopt;
    const auto index = static_cast<std::size_t>(pressed - FIRST_BUTTON);
    if (index >= buttons.size()) return std::nullopt;
    return index;
  }

  void withdraw() override {
    withdrawn_ = true;
    if (dialog_) close(dialog_);
  }

 private:
  static HRESULT CALLBACK callback(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    auto* self = reinterpret_cast<TaskDialog*>(data);
    if (notification == TDN_CREATED) {
      self->dialog_ = dialog;
      // The system's own OK button stands in for none: it cannot close what is under way.
      if (self->progress_) {
        SendMessageW(dialog, TDM_SET_PROGRESS_BAR_MARQUEE, TRUE, 0);
        SendMessageW(dialog, TDM_ENABLE_BUTTON, IDOK, FALSE);
      }
      // Withdrawn before it stood.
      if (self->withdrawn_) self->close(dialog);
    }
    if (notification == TDN_DESTROYED) self->dialog_ = nullptr;
    return S_OK;
  }

  // By a button it has: Cancel where Esc may close it, else its own OK enabled again.
  void close(HWND dialog) const {
    if (progress_) {
      SendMessageW(dialog, TDM_ENABLE_BUTTON, IDOK, TRUE);
      PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    } else {
      PostMessageW(dialog, TDM_CLICK_BUTTON, IDCANCEL, 0);
    }
  }

  HWND dialog_ = nullptr;
  bool progress_ = false;
  bool withdrawn_ = false;
};

}  // namespace

std::shared_ptr<QuestionDialog> make_task_dialog() {
  return std::make_shared<TaskDialog>();
}

}  // namespace zorv::platform::windows

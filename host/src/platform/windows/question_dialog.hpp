// Questions to the player in the system's own dialog over the launcher's window, titled with
// the program's name: a text and its buttons. The program can withdraw a question that the
// world has answered meanwhile (a page that answers again). Tests replace the dialog with a
// double.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorv::platform::windows {

struct Question {
  std::string text;
  // From left to right; the first is the one Enter presses.
  std::vector<std::string> buttons;
  // Something under way, with a moving bar and no buttons: only withdraw() closes it.
  bool progress = false;
};

class QuestionDialog {
 public:
  virtual ~QuestionDialog() = default;

  // Shows `question` over `owner` and runs the thread's messages until it closes: the index of
  // the button the player pressed, or nothing when it was withdrawn or dismissed (Esc, the
  // close box).
  virtual std::optional<std::size_t> ask(HWND owner, const Question& question) = 0;

  // Closes the question now open, if any; from the thread that asks, while it waits.
  virtual void withdraw() = 0;
};

// The system's task dialog.
std::shared_ptr<QuestionDialog> make_task_dialog();

}  // namespace zorv::platform::windows

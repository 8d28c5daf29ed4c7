// A page that stops answering. While the page is busy the engine says so again and again; all of
// it is one hang, which ends when the page answers again. A hang is no crash: it spends nothing
// of the recovery budget and never ends the program. Once it has lasted ASK_AFTER (10 s) while the
// window was visible, the player is asked whether to wait or to reload the page; the question
// goes away by itself when the page answers. The shell keeps the time (its own timer) and shows
// the question; this holds the rule.
#pragma once

#include <chrono>
#include <optional>

#include "host_language.hpp"

namespace zorv {

// The question's words, the same on every platform, in the host's language.
struct HangQuestion {
  const char* question;
  const char* wait;
  const char* reload;
};

const HangQuestion& hang_question(Language language);

enum class HangAnswer { wait, reload };

class PageHang {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration ASK_AFTER = std::chrono::seconds(10);

  // `ask_after` other than ASK_AFTER only in tests of a shell, which cannot wait that long.
  explicit PageHang(Clock::duration ask_after = ASK_AFTER) : ask_after_(ask_after) {}

  // The engine says at `now` that the page does not answer. True when this starts a hang, which
  // the shell then watches for the page's answer; false for one more report of the hang going on.
  bool not_answering(Clock::time_point now);

  // The page answers again: the hang ends. True when the question was up and is to close.
  bool answering();

  // The window was shown or hidden at `now`; the hang's time counts only while it is shown. The
  // window is taken to be shown until the shell says otherwise.
  void window_visible(bool visible, Clock::time_point now);

  // How long after `now` the question is due; nothing while there is no hang, the window is
  // hidden or the question is up. The shell sets its timer to it and then asks question_due().
  std::optional<Clock::duration> until_question(Clock::time_point now) const;

  // True when the question is to be shown at `now`; it then counts as up until answered.
  bool question_due(Clock::time_point now);

  // The player answered the question at `now`. To wait: they are asked again once the hang has
  // lasted that long again. To reload: the hang ends, and the shell loads the page again.
  void answered(HangAnswer answer, Clock::time_point now);

  bool hanging() const { return hanging_; }
  bool asking() const { return asking_; }

 private:
  // The hang's visible time since it began or the player last chose to wait.
  Clock::duration lasted(Clock::time_point now) const;

  Clock::duration ask_after_;
  bool hanging_ = false;
  bool asking_ = false;
  bool visible_ = true;
  Clock::time_point shown_since_{};
  Clock::duration counted_{};
};

}  // namespace zorv

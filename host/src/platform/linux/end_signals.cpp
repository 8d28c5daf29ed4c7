#include "platform/linux/end_signals.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace zorv::platform::linux {
namespace {

// GLib turns these into main-context sources itself.
constexpr std::array GLIB_SIGNALS{SIGTERM, SIGINT, SIGHUP};

// GLib does not take SIGQUIT: its handler writes one byte into a pipe that the main context
// watches, which is all a handler may safely do (write is async-signal-safe; the byte is dropped
// when the pipe is full, which a burst of signals cannot fill before the loop reads it anyway).
int quit_pipe_write_end = -1;

void on_quit_signal(int) {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(quit_pipe_write_end, &byte, 1);
  errno = saved;
}

struct EndCall {
  GSourceFunc on_end;
  gpointer data;
};

gboolean on_quit_pipe(gint fd, GIOCondition, gpointer call) {
  std::array<char, 64> bytes{};
  while (read(fd, bytes.data(), bytes.size()) > 0) {
    static_cast<EndCall*>(call)->on_end(static_cast<EndCall*>(call)->data);
  }
  return G_SOURCE_CONTINUE;
}

void watch_quit_signal(GSourceFunc on_end, gpointer data) {
  std::array<gint, 2> ends{};
  if (!g_unix_open_pipe(ends.data(), FD_CLOEXEC, nullptr)) return;
  g_unix_set_fd_nonblocking(ends[0], TRUE, nullptr);
  g_unix_set_fd_nonblocking(ends[1], TRUE, nullptr);
  quit_pipe_write_end = ends[1];
  // Lives as long as the process, like the watch that uses it.
  g_unix_fd_add(ends[0], G_IO_IN, &on_quit_pipe, new EndCall{on_end, data});
  struct sigaction action {};
  action.sa_handler = &on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the other threads' system calls carry on
  sigaction(SIGQUIT, &action, nullptr);
}

}  // namespace

void watch_end_signals(GSourceFunc on_end, gpointer data) {
  for (const int signal : GLIB_SIGNALS) g_unix_signal_add(signal, on_end, data);
  watch_quit_signal(on_end, data);
}

}  // namespace zorv::platform::linux

// The signals that end the launcher as closing its window does: a desktop that logs out
// (SIGTERM), a terminal's Ctrl+C (SIGINT) or Ctrl+\ (SIGQUIT), a terminal that closes or a
// session that ends (SIGHUP). None of them ends the process at once any more: the program ends
// by its one path, which removes what an unfinished update downloaded and lets the web view
// write the page's storage.
#pragma once

#include <glib.h>

namespace zorv::platform::linux {

// From now on, these signals call `on_end(data)` on the thread that runs GLib's main context
// (signals that come close together may make one call), for as long as the process lives.
// Call it once.
void watch_end_signals(GSourceFunc on_end, gpointer data);

}  // namespace zorv::platform::linux

// The baseline of the start-up benchmark: a GTK 3 window with a WebKitGTK web view that shows
// the launcher's page from the same compressed asset table, and nothing else — no command
// bridge, no notifications, no worker pool, no push-to-talk watcher. Like the launcher it keeps
// a persistent profile under the user's data and cache directories.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <string>

#include "assets.hpp"
#include "config.hpp"
#include "platform/linux/page_server.hpp"
#include "platform/linux/rendering_policy.hpp"
#include "platform/linux/web_profile.hpp"

namespace {

constexpr const char* PROFILE_NAME = "zorv-bare-window";

}  // namespace

int main(int argc, char** argv) {
  // The start-up benchmark serves the page to Chromium with this same policy header.
  if (argc == 2 && std::string{argv[1]} == "--print-policy") {
    std::cout << zorv::config::content_security_policy() << "\n";
    return 0;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "bare-window: cannot open display\n";
    return 1;
  }
  WebKitWebContext* context = zorv::platform::linux::create_persistent_context(PROFILE_NAME);

  // The same page, served from the same compressed table the same way as in the launcher.
  static const std::string policy = zorv::config::content_security_policy();
  static const zorv::platform::PageResolver resolver = [](const std::string& path) {
    return zorv::resolve_page(path, zorv::PAGE_ASSETS, policy);
  };
  zorv::platform::linux::serve_page(context, &resolver);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_object_unref(context);
  zorv::platform::linux::apply_rendering_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), zorv::config::MAIN_WINDOW.width,
                              zorv::config::MAIN_WINDOW.height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string{zorv::config::START_PAGE}.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

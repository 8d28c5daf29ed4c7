// The desktop shell on Linux: a GTK 3 window holding a WebKitGTK web view. The page is served
// from memory under the zorv:// scheme, commands arrive as script messages with a reply, and
// events reach the page through evaluate_javascript. WebKit is touched only on the main thread.
#include "platform/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <utility>

#include "command_routing.hpp"
#include "platform/bridge_script.hpp"
#include "platform/linux/bridge_transport.hpp"
#include "platform/linux/page_scheme.hpp"
#include "platform/linux/rendering_policy.hpp"
#include "platform/linux/web_profile.hpp"

namespace zorv::platform_linux {
namespace {

using platform::ShellApplication;
using platform::WindowIcon;

// WebKit commits the page's storage to disk at most half a second after a change; the process
// outlives its window by this much so that nothing the page stored is lost.
constexpr guint STORAGE_WRITE_GRACE_MS = 1000;

// Runs `fn` on the main thread, from any thread.
void run_on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Where events go: the web view while the window is up. Safe from any thread; the web view
// itself is touched on the main thread only.
class LinuxPage final : public platform::PageChannel, public std::enable_shared_from_this<LinuxPage> {
 public:
  // The web view that events go to; nothing once the window is gone, so that events still on
  // their way are dropped.
  void attach(WebKitWebView* view) { view_ = view; }

  // What ends the program on the main thread; set by the shell.
  void on_end(std::function<void(int)> end) { end_ = std::move(end); }

  void emit(const std::string& event, const OutJson& payload) override {
    const std::string script = "window.__zorvHostEvent(" + nlohmann::json(event).dump(-1, ' ', true) + ", " +
                               payload.dump(-1, ' ', true) + ")";
    run_on_main([self = shared_from_this(), script] {
      if (!self->view_) return;
      webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
  }

  void end(int status) override {
    run_on_main([self = shared_from_this(), status] { self->end_(status); });
  }

 private:
  WebKitWebView* view_ = nullptr;  // main thread only
  std::function<void(int)> end_;   // main thread only
};

// One page command call whose reply is still owed. The reply goes back on the main thread, and
// the WebKit objects it holds are released there too (see hold_call).
class PendingCall {
 public:
  PendingCall(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingCall() {
    if (!g_main_context_is_owner(g_main_context_default())) {
      g_critical("a command reply was released off the main thread");
    }
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  void answer(const CommandResult& result) {
    const OutJson envelope = result ? OutJson{{"ok", true}, {"value", *result}}
                                    : OutJson{{"ok", false}, {"failure", result.error()}};
    g_autoptr(JSCValue) value = jsc_value_new_string(context_, envelope.dump().c_str());
    webkit_script_message_reply_return_value(reply_, value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Whichever thread lets go of the call last (a worker, once its task has replied), the call is
// deleted on the main thread.
std::shared_ptr<PendingCall> hold_call(WebKitScriptMessageReply* reply, JSCContext* context) {
  return {new PendingCall(reply, context), [](PendingCall* call) { run_on_main([call] { delete call; }); }};
}

Reply reply_on_main(std::shared_ptr<PendingCall> call) {
  return [call = std::move(call)](CommandResult result) {
    run_on_main([call, result = std::move(result)] { call->answer(result); });
  };
}

class LinuxShell final : public platform::Shell {
 public:
  LinuxShell() : page_(std::make_shared<LinuxPage>()) {
    page_->on_end([this](int status) { end(status); });
  }

  std::shared_ptr<platform::PageChannel> page() override { return page_; }

  Result<int> run(ShellApplication application) override {
    application_ = std::move(application);
    // A desktop that logs out, and a terminal's Ctrl+C, end the program like closing the window.
    for (const int signal : {SIGTERM, SIGINT}) {
      g_unix_signal_add(
          signal,
          [](gpointer self) -> gboolean {
            static_cast<LinuxShell*>(self)->end(0);
            return G_SOURCE_CONTINUE;
          },
          this);
    }
    // The window is made once the event loop runs, then the setup step follows.
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<LinuxShell*>(self)->start();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    if (!failure_.empty()) return failure(failure_);
    return status_;
  }

 private:
  void start() {
    if (Result<> window = create_window(); !window) return stop("Failed to setup app: " + window.error());
    if (Result<> setup = application_.setup(); !setup) return stop("Failed to setup app: " + setup.error());
  }

  void stop(std::string error) {
    failure_ = std::move(error);
    gtk_main_quit();
  }

  // The window goes at once and the page stops; the process ends once WebKit has written what
  // the page stored. The web context, which runs the storage, lives until then.
  void end(int status) {
    if (ending_) return;
    ending_ = true;
    status_ = status;
    page_->attach(nullptr);
    if (window_) gtk_widget_destroy(std::exchange(window_, nullptr));
    g_timeout_add(
        STORAGE_WRITE_GRACE_MS,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  Result<> create_window() {
    context_ = create_persistent_context(config::PACKAGE_NAME);
    if (!context_) return failure("the web view's context could not be created");

    serve_page_scheme(context_, &application_.resolver);

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zorvHost", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::zorvHost",
                     G_CALLBACK(&LinuxShell::on_call), this);
    g_autoptr(WebKitUserScript) bridge = webkit_user_script_new(
        platform::bridge_script(BRIDGE_TRANSPORT).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
    if (!view) return failure("the web view could not be created");
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    apply_rendering_policy(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&LinuxShell::decide_policy), nullptr);

    const auto& window_settings = application_.window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return failure("the window could not be created");
    window_ = window;
    gtk_window_set_title(GTK_WINDOW(window), std::string{window_settings.title}.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), window_settings.width, window_settings.height);
    GdkGeometry limits{};
    limits.min_width = window_settings.min_width;
    limits.min_height = window_settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<LinuxShell*>(self)->end(0);
                       return TRUE;
                     }),
                     this);

    gtk_container_add(GTK_CONTAINER(window), view);
    page_->attach(WEBKIT_WEB_VIEW(view));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), application_.start_page.c_str());
    // Decoded while the web view starts its processes, before the window is mapped.
    set_icons(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    return {};
  }

  void set_icons(GtkWindow* window) {
    GList* pixbufs = nullptr;
    for (const WindowIcon& icon : application_.icons) {
      // Told the type, the loader does not guess it, which would read the shared MIME database.
      g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (!loader) continue;
      const auto* bytes = reinterpret_cast<const guchar*>(icon.png.data());
      if (gdk_pixbuf_loader_write(loader, bytes, icon.png.size(), nullptr) &&
          gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbufs = g_list_append(pixbufs, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
      }
    }
    gtk_window_set_icon_list(window, pixbufs);
    g_list_free_full(pixbufs, g_object_unref);
  }

  // One command call from the page: {"name": ..., "args": {...}} as JSON text.
  static gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                          gpointer self_ptr) {
    auto* self = static_cast<LinuxShell*>(self_ptr);
    Reply send = reply_on_main(hold_call(reply, jsc_value_get_context(message)));

    g_autofree gchar* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    route_command_call(text ? text : "", self->application_.commands, std::move(send));
    return TRUE;
  }

  // The window always shows the launcher page: navigations elsewhere and new windows are refused.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (config::is_page_address(uri)) return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  std::shared_ptr<LinuxPage> page_;
  ShellApplication application_;
  WebKitWebContext* context_ = nullptr;  // kept until the process ends
  GtkWidget* window_ = nullptr;
  bool ending_ = false;
  int status_ = 0;
  std::string failure_;
};

}  // namespace
}  // namespace zorv::platform_linux

namespace zorv::platform {

Result<std::unique_ptr<Shell>> create_shell() {
  // The program name sets the window's class, which desktops match with the .desktop file.
  g_set_prgname(std::string{config::PACKAGE_NAME}.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    return failure(std::string{"cannot open display: "} + (display ? display : ""));
  }
  return std::make_unique<platform_linux::LinuxShell>();
}

}  // namespace zorv::platform

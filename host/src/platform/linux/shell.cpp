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

#include "command_call.hpp"
#include "platform/linux/bridge_script.hpp"
#include "platform/linux/page_scheme.hpp"
#include "platform/linux/rendering_policy.hpp"
#include "platform/linux/web_profile.hpp"
#include "platform/notifier.hpp"
#include "platform/url_opener.hpp"
#include "worker_pool.hpp"

namespace zorv {
namespace {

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

// What every thread reaches through the application handle.
class LinuxApp final : public AppServices, public std::enable_shared_from_this<LinuxApp> {
 public:
  LinuxApp() : notifier_(platform::create_notifier(config::APP_ID)), pool_(worker_count()) {}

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

  std::optional<std::string> open_url(const std::string& url) override { return platform::open_url(url); }

  std::optional<std::string> notify(const std::string& title, const std::string& body) override {
    if (auto refusal = notifier_->refusal()) return refusal;
    run_task([self = shared_from_this(), title, body] { self->notifier_->show(title, body); });
    return std::nullopt;
  }

  void run_task(std::function<void()> task) override { pool_.post(std::move(task)); }

  [[noreturn]] void end_program(int status) override {
    run_on_main([self = shared_from_this(), status] { self->end_(status); });
    // The main thread ends the process; this thread only waits for that.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }

 private:
  static std::size_t worker_count() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
  }

  WebKitWebView* view_ = nullptr;  // main thread only
  std::function<void(int)> end_;   // main thread only
  std::unique_ptr<platform::Notifier> notifier_;
  WorkerPool pool_;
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
    const OutJson envelope = result.ok ? OutJson{{"ok", true}, {"value", result.value}}
                                       : OutJson{{"ok", false}, {"failure", result.failure}};
    JSCValue* value = jsc_value_new_string(context_, envelope.dump().c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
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

class LinuxShell final : public Shell {
 public:
  LinuxShell() : app_(std::make_shared<LinuxApp>()) {
    app_->on_end([this](int status) { end(status); });
  }

  int run(ShellApplication application, std::string& error) override {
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
    error = failure_;
    return failure_.empty() ? status_ : 1;
  }

 private:
  void start() {
    if (auto error = create_window()) return stop("Failed to setup app: " + *error);
    if (auto error = application_.setup(app_)) return stop("Failed to setup app: " + *error);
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
    app_->attach(nullptr);
    if (window_) gtk_widget_destroy(std::exchange(window_, nullptr));
    g_timeout_add(
        STORAGE_WRITE_GRACE_MS,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  std::optional<std::string> create_window() {
    context_ = platform::create_persistent_context(config::PACKAGE_NAME);
    if (!context_) return "the web view's context could not be created";

    platform::serve_page_scheme(context_, &application_.resolver);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zorvHost", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::zorvHost",
                     G_CALLBACK(&LinuxShell::on_call), this);
    WebKitUserScript* bridge =
        webkit_user_script_new(platform::BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (!view) return "the web view could not be created";
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    platform::apply_rendering_policy(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&LinuxShell::decide_policy), nullptr);

    const auto& window_settings = application_.window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return "the window could not be created";
    window_ = window;
    gtk_window_set_title(GTK_WINDOW(window), std::string{window_settings.title}.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), window_settings.width, window_settings.height);
    GdkGeometry limits{};
    limits.min_width = window_settings.min_width;
    limits.min_height = window_settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    set_icons(GTK_WINDOW(window));
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<LinuxShell*>(self)->end(0);
                       return TRUE;
                     }),
                     this);

    gtk_container_add(GTK_CONTAINER(window), view);
    app_->attach(WEBKIT_WEB_VIEW(view));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), application_.start_page.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    return std::nullopt;
  }

  void set_icons(GtkWindow* window) {
    GList* pixbufs = nullptr;
    for (const WindowIcon& icon : application_.icons) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
      const auto* bytes = reinterpret_cast<const guchar*>(icon.png.data());
      if (gdk_pixbuf_loader_write(loader, bytes, icon.png.size(), nullptr) &&
          gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbufs = g_list_append(pixbufs, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
      }
      g_object_unref(loader);
    }
    gtk_window_set_icon_list(window, pixbufs);
    g_list_free_full(pixbufs, g_object_unref);
  }

  // One command call from the page: {"name": ..., "args": {...}} as JSON text.
  static gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                          gpointer self_ptr) {
    auto* self = static_cast<LinuxShell*>(self_ptr);
    Reply send = reply_on_main(hold_call(reply, jsc_value_get_context(message)));

    gchar* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    const std::optional<CommandCall> call = parse_command_call(text ? text : "");
    g_free(text);
    if (!call) {
      send(CommandResult::fail("malformed command call"));
      return TRUE;
    }
    if (!self->application_.commands(self->app_, call->name, call->args, send)) {
      send(CommandResult::fail("Command " + call->name + " not found"));
    }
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
      if (uri.starts_with(std::string{config::PAGE_ORIGIN} + "/")) return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  std::shared_ptr<LinuxApp> app_;
  ShellApplication application_;
  WebKitWebContext* context_ = nullptr;  // kept until the process ends
  GtkWidget* window_ = nullptr;
  bool ending_ = false;
  int status_ = 0;
  std::string failure_;
};

}  // namespace

std::unique_ptr<Shell> create_shell(std::string& error) {
  // The program name sets the window's class, which desktops match with the .desktop file.
  g_set_prgname(std::string{config::PACKAGE_NAME}.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    error = std::string{"cannot open display: "} + (display ? display : "");
    return nullptr;
  }
  return std::make_unique<LinuxShell>();
}

}  // namespace zorv

// The desktop shell on Linux: a GTK 3 window holding a WebKitGTK web view. The page is served
// from memory under the zorv:// scheme, the page's messages arrive as script messages and the
// host's reach the page through evaluate_javascript. WebKit is touched only on the main thread.
#include "platform/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/page_hang.hpp"
#include "bridge/page_script.hpp"
#include "page_permissions.hpp"
#include "platform/linux/bridge_transport.hpp"
#include "platform/linux/end_signals.hpp"
#include "platform/linux/page_server.hpp"
#include "platform/linux/rendering_policy.hpp"
#include "platform/linux/web_profile.hpp"
#include "platform/shell_ending.hpp"
#include "platform/system_language.hpp"

namespace zorv::platform::linux {
namespace {

class LinuxShell final : public Shell {
 public:
  Result<int> run(const WindowContent& content, WindowEvents& events) override {
    content_ = &content;
    events_ = &events;
    // A desktop that logs out, a terminal's Ctrl+C or Ctrl+\, a terminal that closes: each ends
    // the program like closing the window, and none cuts its end short.
    watch_end_signals(
        [](gpointer self) -> gboolean {
          static_cast<LinuxShell*>(self)->events_->close_requested();
          return G_SOURCE_CONTINUE;
        },
        this);
    // The window is made once the event loop runs, then the core hears that it stands.
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<LinuxShell*>(self)->start();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    if (!failure_.empty()) return failure(failure_);
    return ending_.status();
  }

  void run_on_window_thread(std::function<void()> work) override {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void post(const std::string& message) override {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, deliver_script(message).c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // The window goes at once and the page stops; the process ends once WebKit has written what
  // the page stored. The web context, which runs the storage, lives until then.
  void close(int status) override {
    if (!ending_.begin(status)) return;
    page_answering();
    view_ = nullptr;
    if (window_) gtk_widget_destroy(std::exchange(window_, nullptr));
    g_timeout_add(
        static_cast<guint>(STORAGE_WRITE_GRACE.count()),
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  void present(const std::string& activation) override {
    if (!window_) return;
    // The desktop lets the window take the focus on behalf of the start it gave the token to.
    if (!activation.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), activation.c_str());
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
  }

  void show_failure(std::string_view reason) override { std::cerr << SETUP_FAILED << reason << std::endl; }

 private:
  void start() {
    if (Result<> window = create_window(); !window) {
      failure_ = window.error();
      gtk_main_quit();
      return;
    }
    events_->opened();
  }

  Result<> create_window() {
    context_ = create_persistent_context(config::PACKAGE_NAME);
    if (!context_) return failure("the web view's context could not be created");

    serve_page(context_, &content_->resolver);

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zorvHost", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::zorvHost",
                     G_CALLBACK(&LinuxShell::on_message), this);
    // Into every document: the bridge script itself keeps out of frames, as on every platform.
    g_autoptr(WebKitUserScript) bridge = webkit_user_script_new(
        page_bridge_script(BRIDGE_TRANSPORT).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
    if (!view) return failure("the web view could not be created");
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    apply_page_settings(settings);
    apply_rendering_policy(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&LinuxShell::decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(&LinuxShell::on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&LinuxShell::on_web_process_terminated),
                     this);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(&LinuxShell::on_responsiveness),
                     this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&LinuxShell::decide_permission), nullptr);
    if (build::RELEASE)
      g_signal_connect(view, "context-menu", G_CALLBACK(&LinuxShell::refuse_context_menu), nullptr);

    const auto& window_settings = content_->window;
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
                       static_cast<LinuxShell*>(self)->events_->close_requested();
                       return TRUE;
                     }),
                     this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&LinuxShell::on_window_state), this);

    gtk_container_add(GTK_CONTAINER(window), view);
    view_ = WEBKIT_WEB_VIEW(view);
    webkit_web_view_load_uri(view_, content_->start_page.c_str());
    // Decoded while the web view starts its processes, before the window is mapped.
    set_icons(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    return {};
  }

  void set_icons(GtkWindow* window) {
    GList* pixbufs = nullptr;
    for (const WindowIcon& icon : content_->icons) {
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

  // One message from the page; WebKit answers the page's postMessage itself, with undefined.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*,
                             gpointer self) {
    if (!jsc_value_is_string(message)) return FALSE;
    g_autofree gchar* text = jsc_value_to_string(message);
    static_cast<LinuxShell*>(self)->events_->message(text);
    return FALSE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<LinuxShell*>(self)->events_->new_document();
  }

  // Voice chat needs real-time media and the microphone; a WebKit built without WebRTC offers no
  // RTCPeerConnection all the same, and the page says so. A developer build has the inspector.
  static void apply_page_settings(WebKitSettings* settings) {
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, build::RELEASE ? FALSE : TRUE);
  }

  // The page's web process ended under it. Unless the launcher is closing, which ends it on
  // purpose, the core says whether the page comes back, once WebKit has finished telling: a core
  // that ends the program destroys the view.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* self = static_cast<LinuxShell*>(data);
    if (self->ending_.begun() || view != self->view_) return;
    self->run_on_window_thread([self, text = termination_text(reason)] { self->recover_page(text); });
  }

  // The page's storage keeps the player where they were. Past the core's budget the program is
  // already ending.
  void recover_page(const char* reason) {
    if (ending_.begun() || !view_) return;
    page_answering();
    if (!events_->page_failed(reason)) return;
    webkit_web_view_load_uri(view_, content_->start_page.c_str());
  }

  // ---- A page that does not answer (bridge/page_hang.hpp holds the rule) ----

  // WebKit marks the web process unresponsive when it leaves a request unanswered for a few
  // seconds, and responsive again once it answers.
  static void on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<LinuxShell*>(data);
    if (self->ending_.begun() || view != self->view_) return;
    if (webkit_web_view_get_is_web_process_responsive(view)) {
      self->page_answering();
    } else if (self->hang_.not_answering(PageHang::Clock::now())) {
      self->schedule_hang_question();
    }
  }

  // The page answers, or a new one replaces it: the hang is over, and its question goes.
  void page_answering() {
    stop_hang_timer();
    if (hang_.answering() && hang_dialog_) gtk_widget_destroy(std::exchange(hang_dialog_, nullptr));
  }

  // The hang's time counts while the window is on screen, not while it is minimised or hidden.
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* state, gpointer data) {
    auto* self = static_cast<LinuxShell*>(data);
    const bool visible =
        (state->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
    self->hang_.window_visible(visible, PageHang::Clock::now());
    self->schedule_hang_question();
    return FALSE;
  }

  void stop_hang_timer() {
    if (hang_timer_) g_source_remove(std::exchange(hang_timer_, 0));
  }

  void schedule_hang_question() {
    stop_hang_timer();
    const std::optional<PageHang::Clock::duration> left = hang_.until_question(PageHang::Clock::now());
    if (!left) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*left).count();
    hang_timer_ = g_timeout_add(
        static_cast<guint>(wait),
        [](gpointer data) -> gboolean {
          auto* self = static_cast<LinuxShell*>(data);
          self->hang_timer_ = 0;
          self->ask_about_hang();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // The question stays beside the window without blocking it: the page may answer meanwhile,
  // which takes it away, or the program may end.
  void ask_about_hang() {
    if (ending_.begun() || !view_) return;
    if (!hang_.question_due(PageHang::Clock::now())) return schedule_hang_question();
    const HangQuestion& words = hang_question(system_language());
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", words.question);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), words.wait, GTK_RESPONSE_CANCEL, words.reload,
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), std::string{content_->window.title}.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(&LinuxShell::on_hang_answer), this);
    hang_dialog_ = dialog;
    gtk_widget_show_all(dialog);
  }

  // Closing the question counts as waiting. Reloading spends nothing of the recovery budget.
  static void on_hang_answer(GtkDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<LinuxShell*>(data);
    if (GTK_WIDGET(dialog) != self->hang_dialog_) return;
    gtk_widget_destroy(std::exchange(self->hang_dialog_, nullptr));
    if (self->ending_.begun() || !self->hang_.asking()) return;
    const HangAnswer answer = response == GTK_RESPONSE_ACCEPT ? HangAnswer::reload : HangAnswer::wait;
    self->hang_.answered(answer, PageHang::Clock::now());
    if (answer == HangAnswer::reload && self->view_) webkit_web_view_reload(self->view_);
    self->schedule_hang_question();
  }

  static const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
      case WEBKIT_WEB_PROCESS_CRASHED:
        return "the web process crashed";
      case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "the web process ran out of memory";
      case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "the web process was ended";
    }
    return "the web process ended";
  }

  // Every request is answered at once by one rule (page_permissions.hpp), and no answer is kept
  // for later: the page's own microphone is granted without asking the player, everything else
  // refused.
  static gboolean decide_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    std::vector<PagePermission> wanted;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      if (webkit_user_media_permission_is_for_audio_device(media))
        wanted.push_back(PagePermission::microphone);
      if (webkit_user_media_permission_is_for_video_device(media)) wanted.push_back(PagePermission::camera);
      if (webkit_user_media_permission_is_for_display_device(media)) wanted.push_back(PagePermission::other);
    } else {
      wanted.push_back(PagePermission::other);
    }
    const char* uri = webkit_web_view_get_uri(view);
    if (is_permission_granted(uri ? uri : "", wanted)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  // A release launcher is no browser: a right click opens no menu of WebKit's.
  static gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                      gpointer) {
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

  const WindowContent* content_ = nullptr;
  WindowEvents* events_ = nullptr;
  WebKitWebContext* context_ = nullptr;  // kept until the process ends
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // the page's view until the window closes
  ShellEnding ending_;
  std::string failure_;
  PageHang hang_;
  guint hang_timer_ = 0;              // the question's timer while a hang is watched
  GtkWidget* hang_dialog_ = nullptr;  // the question while it is up
};

}  // namespace
}  // namespace zorv::platform::linux

namespace zorv::platform {

Result<std::shared_ptr<Shell>> create_shell() {
  // The program name sets the window's class, which desktops match with the .desktop file.
  g_set_prgname(std::string{config::PACKAGE_NAME}.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    return failure(std::string{"cannot open display: "} + (display ? display : ""));
  }
  return std::make_shared<linux::LinuxShell>();
}

}  // namespace zorv::platform

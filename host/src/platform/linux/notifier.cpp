#include <libnotify/notify.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/backend.hpp"

// libnotify declares no cleanup for its notification object.
G_DEFINE_AUTOPTR_CLEANUP_FUNC(NotifyNotification, g_object_unref)

namespace zorv::platform::backend {
namespace {

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string_view app_id) {
    if (!notify_init(std::string{app_id}.c_str())) refusal_ = "the notification service could not be started";
  }

  Result<> available() const override {
    if (refusal_) return failure(*refusal_);
    return {};
  }

  void show(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    // Servers that understand markup in bodies would otherwise turn website text into markup.
    g_autofree gchar* plain_body =
        server_reads_markup() ? g_markup_escape_text(body.c_str(), -1) : g_strdup(body.c_str());
    g_autoptr(NotifyNotification) notification = notify_notification_new(title.c_str(), plain_body, nullptr);
    notify_notification_show(notification, nullptr);
  }

 private:
  static bool server_reads_markup() {
    GList* caps = notify_get_server_caps();
    const bool markup = g_list_find_custom(caps, "body-markup", reinterpret_cast<GCompareFunc>(g_strcmp0));
    g_list_free_full(caps, g_free);
    return markup;
  }

  std::optional<std::string> refusal_;
  std::mutex mutex_;  // libnotify keeps one connection; show one notification at a time
};

}  // namespace

std::shared_ptr<Notifier> make_notifier(std::string_view app_id) {
  return std::make_shared<LibnotifyNotifier>(app_id);
}

}  // namespace zorv::platform::backend

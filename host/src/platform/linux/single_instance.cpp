// One launcher per desktop session on Linux: the session bus's name for the application id.
// The first start owns the name (without queueing for it) and answers a method on it that
// brings its window to the front; a later start finds the name owned, calls that method and
// ends. Without a session bus the launcher runs as if it were alone.
#include "platform/single_instance.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>

namespace zorv::platform::linux {
namespace {

// RequestName's flag DBUS_NAME_FLAG_DO_NOT_QUEUE and the answers that mean the name is ours.
constexpr guint32 DO_NOT_QUEUE = 4;
constexpr guint32 PRIMARY_OWNER = 1;
constexpr guint32 ALREADY_OWNER = 4;
// A running launcher answers at once; a second start never waits long for one that is stuck.
constexpr int PRESENT_TIMEOUT_MS = 1500;
constexpr const char* INTERFACE_NAME = "mn.zorvhold.launcher.Instance";
constexpr const char* INTERFACE_XML =
    "<node><interface name='mn.zorvhold.launcher.Instance'>"
    "<method name='Present'><arg type='s' name='activation' direction='in'/></method>"
    "</interface></node>";
constexpr const char* NO_ANSWER_TEXT =
    "ZORV HOLD is already running but does not answer. Close it and start the launcher again.";

// "/mn/zorvhold/launcher" for "mn.zorvhold.launcher".
std::string object_path(std::string_view app_id) {
  std::string path = "/" + std::string{app_id};
  std::replace(path.begin(), path.end(), '.', '/');
  return path;
}

GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply,
                   GError** error) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, parameters, reply,
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
}

// Whether the name is now this process's; fails when the bus cannot be asked.
Result<bool> request_name(GDBusConnection* bus, const std::string& name) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = call_bus(bus, "RequestName", g_variant_new("(su)", name.c_str(), DO_NOT_QUEUE),
                                       G_VARIANT_TYPE("(u)"), &error);
  if (!reply) return failure(std::string{"the session bus refused the launcher's name: "} + error->message);
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  return answer == PRIMARY_OWNER || answer == ALREADY_OWNER;
}

// Where a later start's request goes: nowhere until the launcher says so.
class PresentTarget {
 public:
  void set(PresentRequest present) {
    const std::lock_guard lock(mutex_);
    present_ = std::move(present);
  }

  void call(const std::string& activation) {
    PresentRequest present;
    {
      const std::lock_guard lock(mutex_);
      present = present_;
    }
    if (present) present(activation);
  }

 private:
  std::mutex mutex_;
  PresentRequest present_;  // under `mutex_`
};

// The desktop's startup and activation tokens are short. Any program of the session may call
// Present, and a token of megabytes handed to the toolkit ends the launcher (X11's BadLength):
// a longer one is dropped, and the window comes forward without it.
constexpr std::size_t MAX_ACTIVATION_TOKEN_BYTES = 256;

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer target) {
  const gchar* activation = nullptr;
  g_variant_get(parameters, "(&s)", &activation);
  const std::string_view token{activation};
  (*static_cast<std::shared_ptr<PresentTarget>*>(target))
      ->call(token.size() <= MAX_ACTIVATION_TOKEN_BYTES ? std::string{token} : std::string{});
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

constexpr GDBusInterfaceVTable PRESENT_VTABLE{&on_method_call, nullptr, nullptr, {}};

class BusNameClaim final : public InstanceClaim {
 public:
  BusNameClaim(GDBusConnection* bus, std::string name, guint registration,
               std::shared_ptr<PresentTarget> target)
      : bus_(bus), name_(std::move(name)), registration_(registration), target_(std::move(target)) {}

  ~BusNameClaim() override {
    g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
  }

  void answer_present(PresentRequest present) override { target_->set(std::move(present)); }

  void release() override {
    const std::lock_guard lock(mutex_);
    if (!held_) return;
    held_ = false;
    // A bus that cannot be asked has gone, and the name with it.
    g_autoptr(GError) ignored = nullptr;
    if (GVariant* reply = call_bus(bus_, "ReleaseName", g_variant_new("(s)", name_.c_str()),
                                   G_VARIANT_TYPE("(u)"), &ignored))
      g_variant_unref(reply);
  }

  Result<> reclaim() override {
    const std::lock_guard lock(mutex_);
    if (held_) return {};
    const Result<bool> owned = request_name(bus_, name_);
    if (!owned) return failure(owned.error());
    if (!*owned) return failure("another launcher has started meanwhile");
    held_ = true;
    return {};
  }

 private:
  GDBusConnection* const bus_;
  const std::string name_;
  const guint registration_;
  const std::shared_ptr<PresentTarget> target_;
  std::mutex mutex_;
  bool held_ = true;  // under `mutex_`
};

// What the desktop gave this start to let it take the focus: Wayland's activation token, or the
// X11 startup notification's id. GTK takes both out of the environment as it starts.
std::string activation_token() {
  for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const char* token = g_getenv(variable); token && *token) return token;
  }
  return {};
}

// Tells the player, on the desktop's notification service, that the name's owner did not answer:
// a start that ends without a word would look as if the launcher had not started at all.
void tell_no_answer(GDBusConnection* bus) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", "ZORV HOLD", 0U, "", "ZORV HOLD", NO_ANSWER_TEXT, nullptr, nullptr,
                    -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, PRESENT_TIMEOUT_MS, nullptr, &error);
  if (!reply) std::cerr << "the desktop could not be told: " << error->message << std::endl;
}

// Asks the name's owner to bring its window to the front, passing on this start's right to it;
// false when it did not answer, and the player has been told so.
bool ask_to_present(GDBusConnection* bus, const std::string& name, const std::string& path) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), INTERFACE_NAME, "Present",
                                  g_variant_new("(s)", activation_token().c_str()), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, PRESENT_TIMEOUT_MS, nullptr, &error);
  if (reply) return true;
  std::cerr << "the running launcher did not answer: " << error->message << std::endl;
  tell_no_answer(bus);
  return false;
}

}  // namespace
}  // namespace zorv::platform::linux

namespace zorv::platform {

InstanceStart claim_single_instance(std::string_view app_id) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return {};  // no session bus: nothing to claim, as on a bare display
  // The launcher outlives a session bus that goes away; it only stops answering later starts.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  const std::string name{app_id};
  const std::string path = linux::object_path(app_id);

  // The method stands before the name is owned, so no request finds the owner without it.
  auto target = std::make_shared<linux::PresentTarget>();
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(linux::INTERFACE_XML, nullptr);
  const guint registration = g_dbus_connection_register_object(
      bus, path.c_str(), node->interfaces[0], &linux::PRESENT_VTABLE,
      new std::shared_ptr<linux::PresentTarget>(target),
      [](gpointer data) { delete static_cast<std::shared_ptr<linux::PresentTarget>*>(data); }, nullptr);
  const Result<bool> owned = linux::request_name(bus, name);
  if (owned && *owned)
    return {std::make_shared<linux::BusNameClaim>(bus, name, registration, std::move(target)), false};

  g_dbus_connection_unregister_object(bus, registration);
  if (!owned) {
    std::cerr << owned.error() << std::endl;
    g_object_unref(bus);
    return {};
  }
  const bool answered = linux::ask_to_present(bus, name, path);
  g_object_unref(bus);
  return {nullptr, true, !answered};
}

}  // namespace zorv::platform

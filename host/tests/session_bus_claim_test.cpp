// The claim on the desktop session on Linux, on a private session bus, with the real launcher
// program as the later start. A start that finds the session claimed ends before it reaches
// the display, so the program runs here without one; a start that gets the claim goes on to the
// display and fails there ("cannot open display"), which shows that the claim was free.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.hpp"
#include "platform/single_instance.hpp"

namespace zorv {
namespace {

struct Start {
  int status = -1;
  std::string errors;
};

class SessionBusClaim : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autoptr(GError) error = nullptr;
    bus_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon", "--session", "--nofork",
                            "--print-address=1", nullptr);
    ASSERT_TRUE(bus_) << error->message;
    g_autoptr(GDataInputStream) output = g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_));
    g_autofree gchar* address = g_data_input_stream_read_line(output, nullptr, nullptr, nullptr);
    ASSERT_TRUE(address);
    address_ = address;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address, TRUE);
  }

  void TearDown() override {
    if (!bus_) return;
    g_subprocess_force_exit(bus_);
    g_subprocess_wait(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }

  // Starts the launcher on the private bus, without a display, and runs this thread's main
  // context, where the claim answers, until it ends.
  Start start_launcher(const std::string& activation = {}) {
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE);
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
      g_subprocess_launcher_unsetenv(launcher, variable);
    g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    if (!activation.empty())
      g_subprocess_launcher_setenv(launcher, "XDG_ACTIVATION_TOKEN", activation.c_str(), TRUE);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSubprocess) started = g_subprocess_launcher_spawn(launcher, &error, ZORV_LAUNCHER, nullptr);
    if (!started) {
      ADD_FAILURE() << error->message;
      return {};
    }
    bool ended = false;
    g_subprocess_wait_async(
        started, nullptr, [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
        &ended);
    while (!ended) g_main_context_iteration(nullptr, TRUE);
    Start start;
    start.status = g_subprocess_get_if_exited(started) ? g_subprocess_get_exit_status(started) : -1;
    char bytes[4096];
    gsize read = 0;
    g_input_stream_read_all(g_subprocess_get_stderr_pipe(started), bytes, sizeof bytes, &read, nullptr,
                            nullptr);
    start.errors.assign(bytes, read);
    return start;
  }

  GSubprocess* bus_ = nullptr;
  std::string address_;
};

TEST_F(SessionBusClaim, ALaterStartAsksTheHolderToPresentItsWindowAndEnds) {
  const platform::InstanceStart first = platform::claim_single_instance(config::APP_ID);
  ASSERT_TRUE(first.claim);
  ASSERT_FALSE(first.another_runs);
  std::vector<std::string> asked;
  first.claim->answer_present([&](const std::string& activation) { asked.push_back(activation); });

  const Start second = start_launcher("token-of-the-second-start");
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.errors, "");
  EXPECT_EQ(asked, std::vector<std::string>{"token-of-the-second-start"});
}

// A token of a few hundred bytes is passed on; a longer one, which no desktop makes, is dropped
// before it reaches the toolkit, and the window still comes forward.
TEST_F(SessionBusClaim, AnOverlongTokenIsDroppedAndTheWindowStillComesForward) {
  const platform::InstanceStart first = platform::claim_single_instance(config::APP_ID);
  ASSERT_TRUE(first.claim);
  std::vector<std::string> asked;
  first.claim->answer_present([&](const std::string& activation) { asked.push_back(activation); });

  const std::string longest(256, 't');
  EXPECT_EQ(start_launcher(longest).status, 0);
  EXPECT_EQ(start_launcher(std::string(100'000, 'x')).status, 0);
  EXPECT_EQ(asked, (std::vector<std::string>{longest, ""}));
}

// A bus connection of the test's own that owns `name`, as another program would.
GDBusConnection* connection_owning(const std::string& address, const char* name) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_TRUE(connection) << error->message;
  if (!connection) return nullptr;
  g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 4U), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  EXPECT_TRUE(owned) << error->message;
  return connection;
}

// The desktop's notification service, standing in: it keeps the body of every notification.
constexpr const char* NOTIFICATIONS_XML =
    "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    "</method></interface></node>";

void keep_notification(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer bodies) {
  const gchar* body = nullptr;
  g_variant_get_child(parameters, 4, "&s", &body);
  static_cast<std::vector<std::string>*>(bodies)->emplace_back(body);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1U));
}

const GDBusInterfaceVTable NOTIFICATIONS_VTABLE{keep_notification, nullptr, nullptr, {}};

// Another program holds the launcher's name and never answers: the later start says so on the
// desktop and ends with a failure, instead of ending as if it had brought a window forward.
TEST_F(SessionBusClaim, ALaterStartThatGetsNoAnswerSaysSoAndFails) {
  g_autoptr(GDBusConnection) holder = connection_owning(address_, std::string{config::APP_ID}.c_str());
  g_autoptr(GDBusConnection) desktop = connection_owning(address_, "org.freedesktop.Notifications");
  ASSERT_TRUE(holder && desktop);
  std::vector<std::string> bodies;
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(NOTIFICATIONS_XML, nullptr);
  const guint registration =
      g_dbus_connection_register_object(desktop, "/org/freedesktop/Notifications", node->interfaces[0],
                                        &NOTIFICATIONS_VTABLE, &bodies, nullptr, nullptr);
  ASSERT_NE(registration, 0u);

  const Start second = start_launcher();
  g_dbus_connection_unregister_object(desktop, registration);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.errors.find("the running launcher did not answer"), std::string::npos) << second.errors;
  EXPECT_EQ(bodies,
            std::vector<std::string>{
                "ZORV HOLD is already running but does not answer. Close it and start the launcher again."});
}

TEST_F(SessionBusClaim, AReleasedClaimLetsALaterStartRunAndIsTakenBack) {
  const platform::InstanceStart first = platform::claim_single_instance(config::APP_ID);
  ASSERT_TRUE(first.claim);
  std::vector<std::string> asked;
  first.claim->answer_present([&](const std::string& activation) { asked.push_back(activation); });

  first.claim->release();
  const Start while_released = start_launcher();
  EXPECT_EQ(while_released.status, 1);
  EXPECT_NE(while_released.errors.find("cannot open display"), std::string::npos) << while_released.errors;

  ASSERT_TRUE(first.claim->reclaim());
  const Start after = start_launcher();
  EXPECT_EQ(after.status, 0) << after.errors;
  EXPECT_EQ(asked, std::vector<std::string>{""});
}

}  // namespace
}  // namespace zorv

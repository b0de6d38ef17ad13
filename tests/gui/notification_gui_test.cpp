// The match notification in the real shell: through libnotify to a
// notification service on a private session bus, with the service answering,
// holding its answer, or absent.
#include <gio/gio.h>

#include <memory>

#include "gui_harness.hpp"

namespace fairwind::gui {
namespace {

// A session bus of this test program alone, for its whole run: the program's
// libraries keep their session connection once made. Without service files
// nothing is started on demand: only what a test registers answers.
class PrivateSessionBus {
 public:
  // The bus is a function-local static, so it is started once per test process and stopped only at
  // process exit; the process id in the folder name keeps test programs running at the same time
  // from sharing a folder or socket.
  static const PrivateSessionBus& instance() {
    static const PrivateSessionBus bus(fs::temp_directory_path() / ("fairwind-bus-" + std::to_string(::getpid())));
    return bus;
  }

  // Writes a session bus config that listens on a socket inside `folder`, lets any connection own
  // any name, and has no service files, then starts a forked dbus-daemon with that config.
  explicit PrivateSessionBus(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder);
    const fs::path config = folder / "session-bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" << folder.string()
                          << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    const std::string out =
        run_tool("dbus-daemon --fork --print-address=1 --print-pid=1 --config-file=" + config.string());
    // The daemon's output is read as two lines, the address first and the process id second; if
    // the tool printed nothing, `atoi` of an empty line gives 0, so `running()` reports false.
    std::istringstream lines(out);
    std::string pid;
    std::getline(lines, address_);
    std::getline(lines, pid);
    pid_ = std::atoi(pid.c_str());
  }
  // The daemon is signalled only when a positive process id was parsed; errors from removing the
  // folder are ignored, so teardown never throws.
  ~PrivateSessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const std::string& address() const { return address_; }
  // Both the address and the process id are needed; `NotificationGuiTest::SetUp` asserts this
  // before any test uses the bus.
  bool running() const { return pid_ > 0 && !address_.empty(); }

 private:
  fs::path folder_;
  std::string address_;
  pid_t pid_ = -1;
};

// The three text arguments of a Notify call; the defaulted equality lets tests compare a received
// note in one `EXPECT_EQ`.
struct ReceivedNote {
  std::string app_name, summary, body;
  bool operator==(const ReceivedNote&) const = default;
};

// org.freedesktop.Notifications on the bus, served on a thread of its own.
// While held, it keeps the answers to Notify until released.
class FakeNotificationService {
 public:
  // Starts `serve` on its own thread and waits up to ten seconds for it to leave Starting; after a
  // timeout the state can still be Starting, so callers must check `serving()`.
  explicit FakeNotificationService(std::string address) : address_(std::move(address)) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [this] { return state_ != State::Starting; });
  }
  // `join` waits for `serve` to close the connection and free its context; when the name was never
  // owned, the loop was never run and the thread ends by itself.
  ~FakeNotificationService() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }

  bool serving() {
    std::lock_guard lock(mutex_);
    return state_ == State::Serving;
  }
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
  }
  // Waits until `count` notifications have arrived.
  std::vector<ReceivedNote> wait_for_notes(std::size_t count) {
    // Waits at most fifteen seconds and then returns whatever has arrived, even fewer than
    // `count`, so callers check the size.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 15s, [&] { return notes_.size() >= count; });
    return notes_;
  }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  void release() {
    // The answers are sent from the service thread's own context, the one its connection
    // dispatches on; clearing `hold_` in the same step makes later Notify calls answer at once.
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<FakeNotificationService*>(data);
          std::vector<GDBusMethodInvocation*> held;
          {
            std::lock_guard lock(self->mutex_);
            held.swap(self->held_);
            self->hold_ = false;
          }
          // Every held call gets the same notification id, 1, the id also used for unheld calls.
          for (auto* invocation : held) g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  enum class State { Starting, Serving, Failed };

  static constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationService*>(data);
    const std::string name = method;
    // Fixed server information and an empty capability list are enough for the client; any other
    // method except Notify gets an empty reply.
    if (name == "GetServerInformation")
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    if (name == "GetCapabilities") {
      const char* none[] = {nullptr};
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", none));
    }
    if (name != "Notify") return g_dbus_method_invocation_return_value(invocation, nullptr);
    const char *app = nullptr, *summary = nullptr, *body = nullptr;
    // Only the app name, summary and body are read; the `&s` strings point into `parameters`, so
    // they are copied into `notes_` before this call returns.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &summary, &body, nullptr, nullptr,
                  nullptr);
    bool held = false;
    {
      std::lock_guard lock(self->mutex_);
      self->notes_.push_back({app, summary, body});
      // When held, the invocation is kept unanswered in `held_` until `release`, which leaves the
      // caller's Notify pending.
      if (self->hold_) {
        self->held_.push_back(invocation);
        held = true;
      }
    }
    // Notifies after the lock is dropped so `wait_for_notes` can take the mutex as soon as it
    // wakes.
    self->changed_.notify_all();
    if (!held) g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  }

  void serve() {
    // The new context is made the thread default before connecting, so the connection's calls to
    // `on_call` run on this thread's loop.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // A client connection to the private bus's address, registered with the bus, so it can request
    // a well-known name.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // Only method calls are handled; the interface has no properties to get or set.
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    bool owned = false;
    if (connection && node &&
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr) > 0) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr);
      // `owned` is true only when the RequestName reply is 1; a failed connection, registration or
      // call, or any other reply, leaves the service Failed.
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned = result == 1;
        g_variant_unref(reply);
      }
    }
    if (error) g_error_free(error);
    // The loop is made even on failure, so the destructor's quit and this function's unref always
    // have a loop to act on.
    loop_ = g_main_loop_new(context_, FALSE);
    {
      std::lock_guard lock(mutex_);
      state_ = owned ? State::Serving : State::Failed;
    }
    changed_.notify_all();
    // The loop runs only while the name is owned; otherwise teardown follows at once.
    if (owned) g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    if (node) g_dbus_node_info_unref(node);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    // The context is popped as thread default before its last reference is dropped.
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::string address_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Starting;
  bool hold_ = false;
  std::vector<ReceivedNote> notes_;
  std::vector<GDBusMethodInvocation*> held_;
};

class NotificationGuiTest : public GuiTest {
 protected:
  // The program's libraries find the session bus through `DBUS_SESSION_BUS_ADDRESS`, so it has to
  // be set before `run_program` starts them; a skipped or failed base setup returns first.
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(bus().running()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus().address().c_str(), 1);
  }

  static const PrivateSessionBus& bus() { return PrivateSessionBus::instance(); }

  // Asks the main page, through a `test:run` event, to invoke `show_match_notification` with a
  // title, body and match address; the page reports the command's result under the `notify:`
  // prefix.
  void notify_from_main(LinuxShell& shell, const std::string& match_url) {
    const nlohmann::json req = {{"title", "Match ready"}, {"body", "Round 2 \u2014 join now"}, {"matchUrl", match_url}};
    ASSERT_TRUE(shell.emit(
        "test:run",
        {{"check", "invoke"}, {"name", "notify"}, {"cmd", "show_match_notification"}, {"args", {{"req", req}}}}));
  }
};

TEST_F(NotificationGuiTest, AServiceShowsItWhileTheMainThreadRunsOnThenTheMainWindowOpensTheMatch) {
  FakeNotificationService service(bus().address());
  ASSERT_TRUE(service.serving());
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const std::string start = server_->origin() + "/";
    ASSERT_EQ(reports_.wait_for("main:at:"), "main:at:" + start);

    // Holding makes the service keep its answer, so the test can check what happens while
    // libnotify's call is pending.
    service.hold(true);
    notify_from_main(shell, server_->origin() + "/?from=notification#round-2");
    const auto notes = service.wait_for_notes(1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], (ReceivedNote{"Fairwind", "Match ready", "Round 2 \u2014 join now"}));
    // The service has not answered yet; the main thread is not waiting for it.
    EXPECT_EQ(service.held(), 1u);
    // A round trip through the main thread succeeds while the Notify answer is still held, so that
    // thread is not blocked on it.
    EXPECT_EQ(on_main(shell, [] { return 7; }), 7);
    EXPECT_EQ(reports_.count("main:at:"), 1u);

    service.release();
    // The second `main:at:` report is the navigation to the match address, which comes only after
    // the answer is released.
    EXPECT_EQ(reports_.wait_for("main:at:", 2), "main:at:" + server_->origin() + "/?from=notification#round-2")
        << reports_.all();
  });
}

TEST_F(NotificationGuiTest, WithoutAServiceThePageIsToldAndTheMainWindowStays) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    // No fake service is started in this test, so nothing on the private bus owns the notification
    // name.
    notify_from_main(shell, server_->origin() + "/?from=notification");
    const auto answer = reports_.wait_for("notify:");
    ASSERT_TRUE(answer) << reports_.all();
    // The text is the service layer's own: here, that nobody owns the name.
    EXPECT_TRUE(answer->starts_with("notify:rejected:Notification error: ")) << *answer;
    EXPECT_NE(answer->find("org.freedesktop.Notifications"), std::string::npos) << *answer;
    EXPECT_EQ(reports_.count("main:at:"), 1u);
  });
}

// The player hid the main window: a match notification opens its match there
// but does not bring the window back.
TEST_F(NotificationGuiTest, AHiddenMainWindowStaysHidden) {
  FakeNotificationService service(bus().address());
  ASSERT_TRUE(service.serving());
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const unsigned long main = window_id(shell, "main");
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    // Hides the main window on the main thread, then waits until the window is reported as no
    // longer viewable before notifying.
    ASSERT_TRUE(on_main(shell, [&shell] { return shell.hide("main").has_value(); }).value_or(false));
    ASSERT_TRUE(eventually([&] { return window_info(main) && !window_info(main)->viewable; }));

    notify_from_main(shell, server_->origin() + "/?from=notification");
    ASSERT_EQ(service.wait_for_notes(1).size(), 1u);
    EXPECT_EQ(reports_.wait_for("main:at:", 2), "main:at:" + server_->origin() + "/?from=notification")
        << reports_.all();
    // The focus request went to the main thread before the navigation did.
    EXPECT_EQ(on_main(shell, [] { return 1; }), 1);
    ASSERT_TRUE(window_info(main));
    EXPECT_FALSE(window_info(main)->viewable);
  });
}

}  // namespace
}  // namespace fairwind::gui

// The background portal request against a private session bus with a portal of the test's own.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "platform/gtk/dbus_background_portal.h"
#include "support/session_bus.h"

namespace {

using namespace std::chrono_literals;
using platform::gtk::BackgroundPortalOptions;
using platform::gtk::DbusBackgroundPortal;

// The fake registers its object from this description, so the argument types here are what on_call
// unpacks: a string, then an a{sv} dictionary, with an object path as the reply.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.portal.Background">
    <method name="RequestBackground">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)xml";

// Answers every request with `response` (0 granted, 1 cancelled, 2 ended), or never.
class FakePortal {
 public:
  // Returns once the worker thread has reported its setup, or after ten seconds, so a test that
  // sees ready() can send requests at once. The context and loop are made before the thread starts
  // because both threads use them.
  FakePortal(const std::string& address, std::optional<std::uint32_t> response, bool background)
      : response_(response), background_(background) {
    std::promise<bool> started;
    auto ready = started.get_future();
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, address, &started] {
      // GDBus delivers calls on a registered object to the context that was the thread's default
      // at registration. Pushing it first is what makes on_call run in this thread's loop.
      g_main_context_push_thread_default(context_);
      bus_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
      bool ok = bus_ != nullptr &&
                g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                                  node->interfaces[0], &vtable, this, nullptr, nullptr) != 0;
      g_dbus_node_info_unref(node);
      // The name is requested only after the object is registered, so a caller that finds the name
      // on the bus also finds the object behind it.
      GVariant* reply =
          ok ? g_dbus_connection_call_sync(
                   bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                   G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
             : nullptr;
      if (reply != nullptr) g_variant_unref(reply);
      // Set before the loop runs: a request arriving in between waits in the context until the
      // loop dispatches it.
      started.set_value(reply != nullptr);
      g_main_loop_run(loop_);
      g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
    });
    ready_ = ready.wait_for(10s) == std::future_status::ready && ready.get();
  }
  ~FakePortal() {
    // The quit is queued on the worker's context instead of being called from here. A direct quit
    // made before g_main_loop_run had begun would be lost and join would hang, while a queued one
    // is still there when the loop starts.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool ready() const { return ready_; }
  std::vector<std::string> reasons() const {
    std::lock_guard lock(mu_);
    return reasons_;
  }

 private:
  // Runs on the loop's thread. It first returns the request handle, then, if a response is set,
  // emits the Response signal on that same path.
  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakePortal*>(self_ptr);
    GVariant* options = nullptr;
    g_variant_get(params, "(&s@a{sv})", nullptr, &options);
    const gchar* token = "t";
    const gchar* reason = "";
    // Starts as TRUE so that a request leaving the option out is recorded with the "(autostart)"
    // suffix too. The plain reason expected by the test therefore needs an explicit false.
    gboolean autostart = TRUE;
    g_variant_lookup(options, "handle_token", "&s", &token);
    g_variant_lookup(options, "reason", "&s", &reason);
    g_variant_lookup(options, "autostart", "b", &autostart);
    {
      std::lock_guard lock(self->mu_);
      self->reasons_.push_back(std::string(reason) + (autostart ? " (autostart)" : ""));
    }
    // The handle path is built from the caller's unique name and token, so the caller can work it
    // out beforehand: ":1.42" with token "t" ends in "/request/1_42/t".
    std::string unique = sender + 1;
    for (char& c : unique) {
      if (c == '.') c = '_';
    }
    std::string path = "/org/freedesktop/portal/desktop/request/" + unique + "/" + token;
    // The token and reason pointers point into the options, so these are released only after both
    // have been copied into strings.
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    // The caller has its handle by now but gets no signal, which leaves it to run into its own
    // time limit.
    if (!self->response_) return;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&results, "{sv}", "background", g_variant_new_boolean(self->background_));
    g_dbus_connection_emit_signal(bus, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", *self->response_, &results), nullptr);
  }

  std::optional<std::uint32_t> response_;
  bool background_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  bool ready_ = false;
  // Guards reasons_, which the loop's thread appends to and the test's thread copies.
  mutable std::mutex mu_;
  std::vector<std::string> reasons_;
};

class BackgroundPortalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus.address().empty()); }
  // The long default keeps a slow machine from failing the tests that expect an answer; the tests
  // of the time limit pass a short wait.
  DbusBackgroundPortal portal(std::chrono::milliseconds wait = 10s) {
    return DbusBackgroundPortal(BackgroundPortalOptions{bus.address(), wait});
  }
  test_support::SessionBus bus;
};

TEST_F(BackgroundPortalTest, ThePortalsAnswerIsTheOutcomeAndTheReasonGoesWithTheRequest) {
  struct Case {
    std::optional<std::uint32_t> response;
    bool background;
    std::optional<bool> allowed;  // nullopt: an error
  };
  const Case cases[] = {{0, true, true}, {0, false, false}, {1, false, false}, {2, false, std::nullopt}};
  for (const auto& c : cases) {
    // A new fake for each case, destroyed at the end of the pass, so reasons() holds exactly the
    // one request made here.
    FakePortal fake(bus.address(), c.response, c.background);
    ASSERT_TRUE(fake.ready());
    auto r = portal().request_now("Checks for new mail.");
    if (c.allowed) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, *c.allowed);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "the background portal ended the request");
    }
    EXPECT_EQ(fake.reasons(), std::vector<std::string>{"Checks for new mail."});
  }
}

TEST_F(BackgroundPortalTest, WithoutAPortalOrAnAnswerTheRequestEndsWithTheReason) {
  // Has to come before the fake is created, while nothing on this test's bus owns the portal's
  // name.
  auto none = portal().request_now("x");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().rfind("no background portal answers: ", 0), 0u) << none.error();

  FakePortal silent(bus.address(), std::nullopt, false);
  ASSERT_TRUE(silent.ready());
  auto late = portal(200ms).request_now("x");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "the background portal did not answer in time");

  // The asynchronous form answers on a thread of its own.
  std::promise<Result<bool>> answered;
  // The portal object is a temporary that is gone after this statement, yet the answer is still
  // expected. Waiting on the future below keeps the promise alive for the callback that refers to
  // it.
  portal(200ms).request("x", [&](Result<bool> r) { answered.set_value(r); });
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(future.get().ok());
}

}  // namespace

/*
 * Asks the desktop portal over D-Bus whether the program may run in the background. The portal
 * answers in two steps: the method call returns the path of a request object, and the decision
 * comes later as a Response signal on that object. A detached thread subscribes to the signal,
 * makes the call, then runs a private main loop until the answer or a timeout arrives. The
 * callbacks and the waiting code share one Answer on that thread's stack, so the subscription and
 * the timer must end before the function returns.
 */
#include "platform/gtk/dbus_background_portal.h"

#include <gio/gio.h>
#include <pthread.h>

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include "util/diag.h"

namespace platform::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kBackgroundInterface = "org.freedesktop.portal.Background";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The portal is started on demand by the bus (at login it may not run yet), which takes a moment.
constexpr int kCallTimeoutMs = 25000;

// Numbers the tokens, so that requests under way at once on different threads listen on different
// paths. Atomic for the same reason.
std::atomic<int> g_requests{0};

// Takes ownership of the error and frees it; the text is copied first. Null is accepted.
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// Written by the signal and timer callbacks and read by the wait loop, all on one thread, so it
// needs no lock. `response` stays empty until the portal has answered.
struct Answer {
  std::optional<std::uint32_t> response;
  bool background = false;
  bool timed_out = false;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  // A signal of another shape is ignored and the wait goes on; g_variant_get below needs exactly
  // this type.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 0;
  g_autoptr(GVariant) results = nullptr;
  g_variant_get(params, "(u@a{sv})", &response, &results);
  gboolean background = FALSE;
  // A portal that says nothing about it granted what it was asked.
  if (!g_variant_lookup(results, "background", "b", &background)) background = response == 0;
  answer->response = response;
  answer->background = background != FALSE;
}

// The path of the request object the portal makes for `token`, so that its answer is listened
// for before the question goes out.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  // For the unique name ":1.42" and token "velmora_background_1" this gives
  // "/org/freedesktop/portal/desktop/request/1_42/velmora_background_1".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

}  // namespace

// Blocks the calling thread until the portal has decided. True means background running was
// granted and false that it was not; an error means that no decision was reached.
Result<bool> DbusBackgroundPortal::request_now(const std::string& reason) const {
  // GDBus delivers a signal to the context that was the thread's default when it was subscribed
  // to. The private one must therefore be pushed before the subscription, or the loop below would
  // never see the answer.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  if (options_.bus_address.empty()) {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  } else {
    // The message bus flag makes GDBus register with the bus and receive a unique name, which
    // request_path needs.
    bus = g_dbus_connection_new_for_address_sync(
        options_.bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  // Each return below goes through here, to keep the push and pop of the context paired. The
  // pending events are run without blocking before the context is let go.
  auto finish = [&](Result<bool> out) {
    if (bus != nullptr) g_object_unref(bus);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return out;
  };
  if (bus == nullptr) return finish(Error{"no session bus: " + take_message(error)});

  const std::string token = "velmora_background_" + std::to_string(++g_requests);
  std::string path = request_path(bus, token);
  Answer answer;
  // The callback runs only when the private context is iterated, so an answer that arrives during
  // the blocking call below waits in the queue until the loop.
  guint subscription =
      g_dbus_connection_signal_subscribe(bus, kPortalName, kRequestInterface, "Response", path.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_response, &answer, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
  // Starting at login is the program's own entry (the Advanced settings' switch), not the portal's.
  g_variant_builder_add(&options, "{sv}", "autostart", g_variant_new_boolean(FALSE));
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kBackgroundInterface, "RequestBackground",
                                  g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  // The subscription points at `answer` on this stack, so it is ended before leaving.
  if (reply == nullptr) {
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    return finish(Error{"no background portal answers: " + take_message(error)});
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  if (path != handle) {
    // An older portal that names its request objects its own way.
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    path = handle;
    subscription =
        g_dbus_connection_signal_subscribe(bus, kPortalName, kRequestInterface, "Response", path.c_str(),
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_response, &answer, nullptr);
  }

  // The wait for the decision starts only now, after the call has returned, and is separate from
  // the call's own timeout.
  GSource* timer = g_timeout_source_new(static_cast<guint>(options_.answer_wait.count()));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        static_cast<Answer*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &answer, nullptr);
  g_source_attach(timer, context);
  while (!answer.response && !answer.timed_out) g_main_context_iteration(context, TRUE);
  // Destroying takes the timer off the context if it has not fired, and is harmless if it has; the
  // unref then drops the reference from its creation.
  g_source_destroy(timer);
  g_source_unref(timer);
  g_dbus_connection_signal_unsubscribe(bus, subscription);

  if (!answer.response) return finish(Error{"the background portal did not answer in time"});
  // Response 2 is an error, while 1, the user's cancel, falls through to false. Response 0 still
  // gives false when the results say that background running was not granted.
  if (*answer.response == 2) return finish(Error{"the background portal ended the request"});
  return finish(*answer.response == 0 && answer.background);
}

void DbusBackgroundPortal::request(const std::string& reason, std::function<void(Result<bool>)> done) {
  try {
    // The thread works on copies of this object and the reason, so neither has to outlive the
    // call. `done` is called on that thread, not the caller's.
    std::thread([self = *this, reason, done = std::move(done)] {
      // Linux allows 15 characters in a thread name; this one has 14.
      pthread_setname_np(pthread_self(), "velmora-portal");
      done(self.request_now(reason));
    }).detach();
  } catch (const std::system_error& e) {
    done(Error{std::string("its thread did not start: ") + e.what()});
  }
}

}  // namespace platform::gtk

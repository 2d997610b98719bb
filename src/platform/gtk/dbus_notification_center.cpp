#include "platform/gtk/dbus_notification_center.h"

#include <gio/gio.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace platform::gtk {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kProbeTimeoutMs = 2000;

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// Runs a callable on the thread that owns `context`.
void run_on(GMainContext* context, std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Completion of an asynchronous D-Bus call, owned by the call until its callback runs.
template <class F>
struct CallDone {
  F done;
};

}  // namespace

struct DbusNotificationCenter::State {
  DbusCenterOptions options;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  GDBusConnection* bus = nullptr;
  guint action_subscription = 0;
  guint closed_subscription = 0;

  mutable std::mutex mu;
  std::map<std::uint32_t, macos_notifications::UserInfo> tracked;
  std::deque<std::uint32_t> order;
  std::function<void(const macos_notifications::UserInfo&)> on_click;

  void track(std::uint32_t id, macos_notifications::UserInfo info) {
    std::lock_guard lock(mu);
    if (tracked.insert_or_assign(id, std::move(info)).second) order.push_back(id);
    while (tracked.size() > options.max_tracked && !order.empty()) {
      tracked.erase(order.front());
      order.pop_front();
    }
  }

  void forget(std::uint32_t id) {
    std::lock_guard lock(mu);
    if (tracked.erase(id) > 0) std::erase(order, id);
  }

  void clicked(std::uint32_t id) {
    std::function<void(const macos_notifications::UserInfo&)> handler;
    macos_notifications::UserInfo info;
    {
      std::lock_guard lock(mu);
      auto it = tracked.find(id);
      if (it == tracked.end()) return;  // not ours, or long forgotten
      info = it->second;
      handler = on_click;
    }
    if (handler) handler(info);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self_ptr) {
    auto* self = static_cast<State*>(self_ptr);
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (g_strcmp0(action, "default") == 0) self->clicked(id);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0;
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      self->forget(id);
    }
  }

  // Asks the server who it is; `done` learns whether it answered.
  void ping(std::function<void(std::optional<std::string> error)> done) {
    using Done = CallDone<std::function<void(std::optional<std::string>)>>;
    g_dbus_connection_call(
        bus, kName, kPath, kInterface, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> call(static_cast<Done*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply == nullptr) {
            call->done(take_message(error));
            return;
          }
          g_variant_unref(reply);
          call->done(std::nullopt);
        },
        new Done{std::move(done)});
  }
};

DbusNotificationCenter::DbusNotificationCenter(DbusCenterOptions options)
    : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

DbusNotificationCenter::~DbusNotificationCenter() {
  State* s = state_.get();
  if (s->loop != nullptr) {
    run_on(s->context, [s] {
      if (s->action_subscription != 0) g_dbus_connection_signal_unsubscribe(s->bus, s->action_subscription);
      if (s->closed_subscription != 0) g_dbus_connection_signal_unsubscribe(s->bus, s->closed_subscription);
      g_main_loop_quit(s->loop);
    });
    s->thread.join();
    g_main_loop_unref(s->loop);
  }
  if (s->context != nullptr) g_main_context_unref(s->context);
  if (s->bus != nullptr) g_object_unref(s->bus);
}

Status DbusNotificationCenter::probe() {
  State* s = state_.get();
  GError* error = nullptr;
  if (s->options.bus_address.empty()) {
    s->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  } else {
    s->bus = g_dbus_connection_new_for_address_sync(
        s->options.bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  if (s->bus == nullptr) return Error{"no session bus: " + take_message(error)};

  GVariant* info = g_dbus_connection_call_sync(
      s->bus, kName, kPath, kInterface, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, nullptr, &error);
  if (info == nullptr) return Error{"no notification server on the session bus: " + take_message(error)};
  g_variant_unref(info);

  // Completions and clicks arrive on a thread of the center's own, as the bridge expects.
  s->context = g_main_context_new();
  s->loop = g_main_loop_new(s->context, FALSE);
  s->thread = std::thread([s] {
    g_main_context_push_thread_default(s->context);
    s->action_subscription =
        g_dbus_connection_signal_subscribe(s->bus, nullptr, kInterface, "ActionInvoked", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &State::on_signal, s, nullptr);
    s->closed_subscription =
        g_dbus_connection_signal_subscribe(s->bus, nullptr, kInterface, "NotificationClosed", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &State::on_signal, s, nullptr);
    g_main_loop_run(s->loop);
    g_main_context_pop_thread_default(s->context);
  });
  return ok_status();
}

void DbusNotificationCenter::authorization_status(std::function<void(std::string)> done) {
  State* s = state_.get();
  if (s->context == nullptr) return;
  run_on(s->context, [s, done = std::move(done)]() mutable {
    s->ping([done = std::move(done)](std::optional<std::string> error) {
      done(error ? "unknown" : "authorized");
    });
  });
}

void DbusNotificationCenter::request_authorization(
    std::function<void(bool, std::optional<std::string>)> done) {
  State* s = state_.get();
  if (s->context == nullptr) return;
  run_on(s->context, [s, done = std::move(done)]() mutable {
    s->ping([done = std::move(done)](std::optional<std::string> error) { done(!error, error); });
  });
}

void DbusNotificationCenter::add(const macos_notifications::Notification& n,
                                 std::function<void(std::optional<std::string>)> done) {
  State* s = state_.get();
  if (s->context == nullptr) return;
  run_on(s->context, [s, n, done = std::move(done)]() mutable {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(s->options.desktop_entry.c_str()));
    // The only extras are where the desktop finds our entry and the sound to play: most servers
    // stay silent without a named sound, and nothing else (category, urgency) is set.
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-email"));
    g_variant_builder_add(&hints, "{sv}", "x-velmora-identifier", g_variant_new_string(n.identifier.c_str()));
    GVariant* args = g_variant_new("(susssasa{sv}i)", s->options.app_name.c_str(), 0u, "", n.title.c_str(),
                                   n.body.c_str(), &actions, &hints, -1);

    struct Pending {
      State* state;
      macos_notifications::UserInfo info;
      std::function<void(std::optional<std::string>)> done;
    };
    g_dbus_connection_call(
        s->bus, kName, kPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply == nullptr) {
            pending->done(take_message(error));
            return;
          }
          guint32 id = 0;
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
          pending->state->track(id, std::move(pending->info));
          pending->done(std::nullopt);
        },
        new Pending{s, std::move(n.user_info), std::move(done)});
  });
}

void DbusNotificationCenter::set_click_handler(
    std::function<void(const macos_notifications::UserInfo&)> on_click) {
  std::lock_guard lock(state_->mu);
  state_->on_click = std::move(on_click);
}

std::size_t DbusNotificationCenter::tracked_count() const {
  std::lock_guard lock(state_->mu);
  return state_->tracked.size();
}

}  // namespace platform::gtk

#include "platform/gtk/dbus_notification_center.h"

#include <gio/gio.h>

#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::gtk {

namespace {

using notifications::UserInfo;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kProbeTimeoutMs = 2000;

std::string message_of(const GError* error) {
  return error != nullptr ? error->message : "unknown error";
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

// Whether a GetCapabilities reply says that the server reads the body as markup.
bool reads_markup(GVariant* reply) {
  g_autoptr(GVariantIter) iter = nullptr;
  g_variant_get(reply, "(as)", &iter);
  bool markup = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(iter, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  }
  return markup;
}

}  // namespace

struct DbusNotificationCenter::State {
  DbusCenterOptions options;

  // Set up by the first probe that needs them, on whichever thread probes, and left alone after
  // that until the center is destroyed. The thread runs `loop`; the subscriptions are its own.
  std::mutex setup_mu;
  GDBusConnection* bus = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::vector<guint> subscriptions;

  struct Tracked {
    UserInfo info;
    std::string activation_token;  // the server's token for the coming click; empty: none
  };

  mutable std::mutex mu;  // guards everything below
  std::map<std::uint32_t, Tracked> tracked;
  std::deque<std::uint32_t> order;
  ClickHandler on_click;
  // Whether the server reads the body as markup: unknown until asked, and again whenever the
  // name changes owner (another server, or the same one started anew).
  std::optional<bool> body_markup;
  std::uint64_t owner_changes = 0;

  // The bus connection, made on first use; nullptr with the reason when there is none.
  GDBusConnection* connection(std::string& error_text) {
    std::lock_guard lock(setup_mu);
    if (bus != nullptr) return bus;
    g_autoptr(GError) error = nullptr;
    if (options.bus_address.empty()) {
      bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    } else {
      bus = g_dbus_connection_new_for_address_sync(
          options.bus_address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
    }
    if (bus == nullptr) error_text = message_of(error);
    return bus;
  }

  // The context of the center's thread; nullptr until a probe found a server.
  GMainContext* running_context() {
    std::lock_guard lock(setup_mu);
    return context;
  }

  // Starts the center's thread once; returns when its subscriptions are in place, so no click of
  // a notification shown afterwards can be missed.
  void start_thread() {
    std::lock_guard lock(setup_mu);
    if (context != nullptr) return;
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    auto subscribed = std::make_shared<std::promise<void>>();
    auto ready = subscribed->get_future();
    thread = std::thread([this, subscribed] {
      g_main_context_push_thread_default(context);
      for (const char* signal : {"ActionInvoked", "ActivationToken", "NotificationClosed"}) {
        subscriptions.push_back(g_dbus_connection_signal_subscribe(bus, nullptr, kInterface, signal, kPath,
                                                                   nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                   &State::on_signal, this, nullptr));
      }
      subscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
          kName, G_DBUS_SIGNAL_FLAGS_NONE, &State::on_signal, this, nullptr));
      subscribed->set_value();
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
    ready.wait();
  }

  void track(std::uint32_t id, UserInfo info) {
    std::lock_guard lock(mu);
    if (tracked.insert_or_assign(id, Tracked{std::move(info), {}}).second) order.push_back(id);
    while (tracked.size() > options.max_tracked && !order.empty()) {
      tracked.erase(order.front());
      order.pop_front();
    }
  }

  void forget(std::uint32_t id) {
    std::lock_guard lock(mu);
    if (tracked.erase(id) > 0) std::erase(order, id);
  }

  void keep_token(std::uint32_t id, const char* token) {
    std::lock_guard lock(mu);
    if (auto it = tracked.find(id); it != tracked.end()) it->second.activation_token = token;
  }

  void clicked(std::uint32_t id) {
    ClickHandler handler;
    UserInfo info;
    std::string token;
    {
      std::lock_guard lock(mu);
      auto it = tracked.find(id);
      if (it == tracked.end()) return;  // not ours, or long forgotten
      info = it->second.info;
      token = std::exchange(it->second.activation_token, {});  // a token serves one activation
      handler = on_click;
    }
    if (handler) handler(info, token);
  }

  void owner_changed() {
    std::lock_guard lock(mu);
    body_markup.reset();
    ++owner_changes;
  }

  std::optional<bool> known_markup() const {
    std::lock_guard lock(mu);
    return body_markup;
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self_ptr) {
    auto* self = static_cast<State*>(self_ptr);
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (g_strcmp0(action, "default") == 0) self->clicked(id);
    } else if (g_strcmp0(signal, "ActivationToken") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* token = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &token);
      self->keep_token(id, token);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0;
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      self->forget(id);
    } else if (g_strcmp0(signal, "NameOwnerChanged") == 0) {
      self->owner_changed();
    }
  }

  // Asks the server who it is; `done` learns whether it answered.
  void ping(std::function<void(std::optional<std::string> error)> done) {
    using Done = CallDone<std::function<void(std::optional<std::string>)>>;
    g_dbus_connection_call(
        bus, kName, kPath, kInterface, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
        G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> call(static_cast<Done*>(data));
          g_autoptr(GError) error = nullptr;
          g_autoptr(GVariant) reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply == nullptr) {
            call->done(message_of(error));
            return;
          }
          call->done(std::nullopt);
        },
        new Done{std::move(done)});
  }

  // Asks the server whether it reads the body as markup and remembers the answer, unless the name
  // changed owner meanwhile. Without an answer `done` hears yes: escaped text on a server that
  // shows it as typed is only odd, markup on one that renders it is not safe.
  void ask_markup(std::function<void(bool markup)> done) {
    struct Asked {
      State* state;
      std::uint64_t owner_changes;
      std::function<void(bool)> done;
    };
    std::uint64_t changes = 0;
    {
      std::lock_guard lock(mu);
      changes = owner_changes;
    }
    g_dbus_connection_call(
        bus, kName, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
          g_autoptr(GVariant) reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply == nullptr) {
            asked->done(true);
            return;
          }
          const bool markup = reads_markup(reply);
          {
            std::lock_guard lock(asked->state->mu);
            if (asked->state->owner_changes == asked->owner_changes) asked->state->body_markup = markup;
          }
          asked->done(markup);
        },
        new Asked{this, changes, std::move(done)});
  }

  void notify(const notifications::Notification& n, bool markup,
              std::function<void(std::optional<std::string>)> done) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(options.desktop_entry.c_str()));
    // The only extras are where the desktop finds our entry and the sound to play: most servers
    // stay silent without a named sound, and nothing else (category, urgency) is set.
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-email"));
    g_variant_builder_add(&hints, "{sv}", "x-velmora-identifier", g_variant_new_string(n.identifier.c_str()));
    g_autofree gchar* body = markup ? g_markup_escape_text(n.body.c_str(), -1) : g_strdup(n.body.c_str());
    GVariant* args = g_variant_new("(susssasa{sv}i)", options.app_name.c_str(), 0u, "", n.title.c_str(), body,
                                   &actions, &hints, -1);

    struct Pending {
      State* state;
      UserInfo info;
      std::function<void(std::optional<std::string>)> done;
    };
    g_dbus_connection_call(
        bus, kName, kPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          g_autoptr(GError) error = nullptr;
          g_autoptr(GVariant) reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply == nullptr) {
            pending->done(message_of(error));
            return;
          }
          guint32 id = 0;
          g_variant_get(reply, "(u)", &id);
          pending->state->track(id, std::move(pending->info));
          pending->done(std::nullopt);
        },
        new Pending{this, n.user_info, std::move(done)});
  }
};

DbusNotificationCenter::DbusNotificationCenter(DbusCenterOptions options)
    : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

DbusNotificationCenter::~DbusNotificationCenter() {
  State* s = state_.get();
  std::lock_guard lock(s->setup_mu);
  if (s->loop != nullptr) {
    run_on(s->context, [s] {
      for (guint id : s->subscriptions) g_dbus_connection_signal_unsubscribe(s->bus, id);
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
  std::string no_bus;
  GDBusConnection* bus = s->connection(no_bus);
  if (bus == nullptr) return Error{"no session bus: " + no_bus};

  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) info = g_dbus_connection_call_sync(
      bus, kName, kPath, kInterface, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
      G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &error);
  if (info == nullptr) return Error{"no notification server on the session bus: " + message_of(error)};

  // Completions and clicks arrive on a thread of the center's own, as the bridge expects. The
  // capabilities are asked there without holding up the caller; a notification that comes
  // before the answer asks for itself.
  s->start_thread();
  run_on(s->running_context(), [s] { s->ask_markup([](bool) {}); });
  return ok_status();
}

void DbusNotificationCenter::authorization_status(std::function<void(std::string)> done) {
  State* s = state_.get();
  GMainContext* context = s->running_context();
  if (context == nullptr) return;
  run_on(context, [s, done = std::move(done)]() mutable {
    s->ping([done = std::move(done)](const std::optional<std::string>& error) {
      done(error ? "unknown" : "authorized");
    });
  });
}

void DbusNotificationCenter::request_authorization(
    std::function<void(bool, std::optional<std::string>)> done) {
  State* s = state_.get();
  GMainContext* context = s->running_context();
  if (context == nullptr) return;
  run_on(context, [s, done = std::move(done)]() mutable {
    s->ping([done = std::move(done)](const std::optional<std::string>& error) { done(!error, error); });
  });
}

void DbusNotificationCenter::add(const notifications::Notification& n,
                                 std::function<void(std::optional<std::string>)> done) {
  State* s = state_.get();
  GMainContext* context = s->running_context();
  if (context == nullptr) return;
  run_on(context, [s, n = n, done = std::move(done)]() mutable {
    if (auto markup = s->known_markup()) {
      s->notify(n, *markup, std::move(done));
      return;
    }
    s->ask_markup([s, n = std::move(n), done = std::move(done)](bool markup) mutable {
      s->notify(n, markup, std::move(done));
    });
  });
}

void DbusNotificationCenter::set_click_handler(ClickHandler on_click) {
  std::lock_guard lock(state_->mu);
  state_->on_click = std::move(on_click);
}

std::size_t DbusNotificationCenter::tracked_count() const {
  std::lock_guard lock(state_->mu);
  return state_->tracked.size();
}

}  // namespace platform::gtk

/*
 * Puts a status item with a menu into the desktop's panel by serving two D-Bus objects, the item
 * and its dbusmenu, from a thread with its own GLib main context. start() brings up that thread,
 * which connects, publishes the objects, claims a bus name and registers it once a watcher is
 * there too. Setters store a new value under mu and post a signal to the thread; hosts read values
 * through on_get and on_method. Clicks travel the other way, from on_method through act() to the
 * handler, on that same thread. The destructor stops the loop and joins the thread.
 */
#include "platform/gtk/dbus_status_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "util/diag.h"

namespace platform::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// Registration passes only the bus name, so hosts look for the item at this fixed path. The menu's
// path is free to choose, because the item's Menu property tells it.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr int kCallTimeoutMs = 5000;

// run() takes the interfaces by position, [0] for the item and [1] for the menu, so their order
// matters. GDBus checks incoming calls against these declarations before on_method sees them,
// which is why arguments are unpacked there without testing their types; a signature changed here
// needs the matching g_variant_get format there.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

std::atomic<int> g_instances{0};

// Runs a callable on the thread that owns `context`.
void run_on(GMainContext* context, std::function<void()> work) {
  // The callable moves to the heap because it may run after the caller has returned. GLib calls
  // the destroy function after the run, and also when the context goes with the work still
  // waiting, so it is freed either way. Called from the context's own thread while its loop runs,
  // the work runs at once, inside this call.
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// dbusmenu reads "_" as the mark of a mnemonic; the page's texts have none.
std::string menu_label(const std::string& text) {
  // Each underscore is doubled, which dbusmenu shows as a single one: "a_b" becomes "a__b".
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Returns a floating variant for the caller to hand on. The pixel bytes are copied, and an empty
// vector gives an empty array of the right type, which serves for the overlay and attention icons.
GVariant* pixmaps_variant(const std::vector<IconPixmap>& pixmaps) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& p : pixmaps) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", p.width, p.height, bytes);
  }
  return g_variant_builder_end(&b);
}

}  // namespace

// Only the first {count} is replaced: "{count} unread" with 12 gives "12 unread", and a text
// without the marker comes back as it is. An unknown, zero or negative total gives no_unread.
std::string unread_text(const StatusTexts& texts, std::optional<std::int64_t> total) {
  if (!total || *total <= 0) return texts.no_unread;
  std::string out = texts.unread;
  const std::string marker = "{count}";
  if (auto at = out.find(marker); at != std::string::npos)
    out.replace(at, marker.size(), std::to_string(*total));
  return out;
}

// Shared between the item's thread and its callers. options and name are set in the constructor,
// before the thread exists, and stay unchanged, so they are read without a lock. No method here
// takes one of the two mutexes while it holds the other.
struct DbusStatusItem::State {
  DbusStatusItemOptions options;
  std::string name;  // the bus name owned

  // start() holds this while it waits for the thread to report ready, so whatever run() does up to
  // that point must not lock it.
  std::mutex setup_mu;  // guards the thread's start and end
  std::thread thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;

  // The thread's own; touched on it only.
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint item_object = 0;
  guint menu_object = 0;
  guint own_id = 0;
  guint watch_id = 0;
  std::vector<guint> subscriptions;
  bool name_owned = false;
  bool watcher_present = false;
  std::uint64_t watcher_generation = 0;  // a registration answer for an older watcher is stale

  // Written on the item's thread and read by shown() from other threads, hence atomic. This one
  // says that a watcher accepted the item, the next that a panel is there to draw it.
  std::atomic<bool> registered{false};
  std::atomic<bool> host{false};

  mutable std::mutex mu;  // guards everything below
  StatusTexts texts;
  std::optional<std::int64_t> unread;
  // Goes up with each change of the texts; GetLayout returns it and LayoutUpdated announces it, so
  // a host can tell that its layout is outdated. The unread count is not part of the menu and
  // leaves it alone.
  std::uint32_t revision = 1;
  std::string activation_token;
  ActionHandler on_action;

  // ---- what the item shows ----

  StatusTexts current_texts() const {
    // Hands out a copy, so that a menu reply can be built without holding mu.
    std::lock_guard lock(mu);
    return texts;
  }

  // One lock spans both reads, so the texts and the count in a tooltip belong together. The pixmap
  // array stays empty because the icon is given by name; g_variant_new ends the builder.
  GVariant* tooltip() const {
    std::lock_guard lock(mu);
    GVariantBuilder icons;
    g_variant_builder_init(&icons, G_VARIANT_TYPE("a(iiay)"));
    return g_variant_new("(sa(iiay)ss)", options.icon_name.c_str(), &icons, options.title.c_str(),
                         unread_text(texts, unread).c_str());
  }

  std::string label() const {
    std::lock_guard lock(mu);
    return unread && *unread > 0 ? std::to_string(*unread) : std::string();
  }

  // A property added to the introspection text needs a branch here, or on_get reports it as
  // unknown. Changing values are worked out when asked for, which is why NewToolTip carries no
  // value: it only prompts the host to read again.
  GVariant* item_property(const char* name) const {
    const std::string p = name;
    if (p == "Category") return g_variant_new_string("Communications");
    if (p == "Id") return g_variant_new_string(options.id.c_str());
    if (p == "Title") return g_variant_new_string(options.title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string(options.icon_name.c_str());
    if (p == "IconPixmap") return pixmaps_variant(options.pixmaps);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmaps_variant({});
    if (p == "IconThemePath" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName" || p == "XAyatanaLabelGuide") {
      return g_variant_new_string("");
    }
    if (p == "ToolTip") return tooltip();
    // FALSE tells the host that a primary click should call Activate instead of opening the menu.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    if (p == "XAyatanaLabel") return g_variant_new_string(label().c_str());
    return nullptr;
  }

  // Works only while the ids run without gaps from 0, the root, to kMenuQuit; GetLayout would
  // refuse an entry with a higher id.
  static bool in_menu(int id) { return id >= 0 && id <= kMenuQuit; }

  // One menu entry's properties; nullptr for an id that is not in the menu.
  static GVariant* entry_properties(int id, const StatusTexts& t) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    switch (id) {
      case 0:
        g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
        break;
      case kMenuShowWindow:
        g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(menu_label(t.show_window).c_str()));
        break;
      case kMenuCheckMail:
        g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(menu_label(t.check_mail).c_str()));
        break;
      case kMenuSeparator:
        g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
        break;
      case kMenuQuit:
        g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(menu_label(t.quit).c_str()));
        break;
      default:
        // No g_variant_builder_end follows on this path, so the builder has to be cleared to
        // release what it holds.
        g_variant_builder_clear(&b);
        return nullptr;
    }
    return g_variant_builder_end(&b);
  }

  // Builds dbusmenu's triple of id, properties and children. The recursion passes false and so
  // ends after one step: layout(0, true, t) holds the four entries, and each of them has an empty
  // child list. The id must be one that entry_properties() knows, because the "@a{sv}" format does
  // not take nullptr.
  static GVariant* layout(int id, bool with_children, const StatusTexts& t) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && with_children) {
      for (int child : {kMenuShowWindow, kMenuCheckMail, kMenuSeparator, kMenuQuit}) {
        g_variant_builder_add(&children, "v", layout(child, false, t));
      }
    }
    return g_variant_new("(i@a{sv}av)", id, entry_properties(id, t), &children);
  }

  // ---- actions ----

  void act(StatusAction action, bool with_token) {
    // Handler and token are copied out and the call is made after mu is released; a handler that
    // calls set_texts() would otherwise lock mu a second time. The handler runs on the item's
    // thread, so it must not destroy the DbusStatusItem, whose destructor joins that thread.
    ActionHandler handler;
    std::string token;
    {
      std::lock_guard lock(mu);
      handler = on_action;
      if (with_token) token = std::exchange(activation_token, {});  // a token serves one activation
    }
    if (handler) handler(action, token);
  }

  void on_menu_event(int id, const char* event) {
    // Hosts may also report hovering and the opening or closing of a menu this way; only a click
    // is a choice. Clicks on the root or the separator match nothing below.
    if (g_strcmp0(event, "clicked") != 0) return;
    // Showing the window is the choice that needs a token; the other two leave a stored one in
    // place for later.
    if (id == kMenuShowWindow) act(StatusAction::ShowWindow, true);
    if (id == kMenuCheckMail) act(StatusAction::CheckMail, false);
    if (id == kMenuQuit) act(StatusAction::Quit, false);
  }

  // Serves both objects: calls on the item's interface end in the first block, the rest belongs to
  // the menu. Each g_dbus_method_invocation_return_ function consumes the invocation, so a path
  // through here must call exactly one and not touch the invocation afterwards.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer self_ptr) {
    auto* self = static_cast<State*>(self_ptr);
    const std::string m = method;
    if (g_strcmp0(interface, kItemInterface) == 0) {
      if (m == "Activate") {
        self->act(StatusAction::ShowWindow, true);
      } else if (m == "ProvideXdgActivationToken") {
        const gchar* token = nullptr;
        g_variant_get(params, "(&s)", &token);
        std::lock_guard lock(self->mu);
        // The token comes in a call of its own ahead of the click it is meant for, so it is kept
        // until act() takes it. A newer token replaces one not yet used.
        self->activation_token = token != nullptr ? token : "";
      }
      // ContextMenu, SecondaryActivate and Scroll: the menu is the host's to show; nothing else.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    const StatusTexts t = self->current_texts();
    if (m == "GetLayout") {
      gint32 parent = 0;
      gint32 depth = 0;
      // The nullptr skips the list of wanted property names; the reply carries an entry's full set
      // whatever the host listed.
      g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
      if (!in_menu(parent)) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no menu entry %d", parent);
        return;
      }
      std::uint32_t revision = 0;
      {
        std::lock_guard lock(self->mu);
        revision = self->revision;
      }
      // Only a depth of 0 leaves the children out. A depth of 1 and one of -1, which means no
      // limit, give the same reply, as the menu ends one level below the root.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", revision, layout(parent, depth != 0, t)));
    } else if (m == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(params, "(ai@as)", &ids, nullptr);
      std::vector<int> wanted;
      gint32 id = 0;
      while (g_variant_iter_loop(ids, "i", &id)) wanted.push_back(id);
      g_variant_iter_free(ids);
      // In dbusmenu an empty list of ids asks for all entries.
      if (wanted.empty()) wanted = {0, kMenuShowWindow, kMenuCheckMail, kMenuSeparator, kMenuQuit};
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      for (int one : wanted) {
        // An unknown id is left out of the reply and does not fail the whole call.
        if (GVariant* props = entry_properties(one, t)) g_variant_builder_add(&out, "(i@a{sv})", one, props);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      GVariant* props = entry_properties(id, t);
      GVariant* value = props != nullptr ? g_variant_lookup_value(props, name, nullptr) : nullptr;
      // value holds a reference of its own, so props can go first. No container took props, so it
      // is still floating; sinking it makes an ordinary reference that the unref then drops.
      if (props != nullptr) g_variant_unref(g_variant_ref_sink(props));
      if (value == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s of menu entry %d", name, id);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      // value was not floating, so the tuple took a reference of its own and the one from the
      // lookup is still ours to drop.
      g_variant_unref(value);
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      // Answered first: the choice may end the program.
      std::string kept = event != nullptr ? event : "";
      // The reply consumes the invocation, and params may go with it. event points into params,
      // which is why the copy in kept is used from here on.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      self->on_menu_event(id, kept.c_str());
    } else if (m == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      std::vector<std::pair<int, std::string>> clicks;
      gint32 id = 0;
      const gchar* event = nullptr;
      // The iterator lends event only until the next round, so each one is copied. That also lets
      // the choices run after the reply, in the order sent.
      while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr))
        clicks.emplace_back(id, event);
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      for (const auto& [one, what] : clicks) self->on_menu_event(one, what.c_str());
    } else if (m == "AboutToShow") {
      // Nothing is prepared when a menu opens: changed texts are announced through LayoutUpdated,
      // so the host has no update to fetch first.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "no method %s", method);
    }
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                          const gchar* property, GError** error, gpointer self_ptr) {
    auto* self = static_cast<State*>(self_ptr);
    GVariant* value = nullptr;
    if (g_strcmp0(interface, kItemInterface) == 0) {
      value = self->item_property(property);
    } else if (g_strcmp0(property, "Version") == 0) {
      value = g_variant_new_uint32(3);
    } else if (g_strcmp0(property, "TextDirection") == 0) {
      value = g_variant_new_string("ltr");
    } else if (g_strcmp0(property, "Status") == 0) {
      value = g_variant_new_string("normal");
    } else if (g_strcmp0(property, "IconThemePath") == 0) {
      value = g_variant_new_strv(nullptr, 0);
    }
    // GDBus requires an error to be set whenever a getter returns nullptr.
    if (value == nullptr)
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return value;
  }

  void emit(const char* path, const char* interface, const char* signal, GVariant* params) {
    if (bus == nullptr) {
      // The caller's variant is still floating and no call will take it over, so it is sunk and
      // released here. For a signal without arguments params is nullptr.
      if (params != nullptr) g_variant_unref(g_variant_ref_sink(params));
      return;
    }
    g_dbus_connection_emit_signal(bus, nullptr, path, interface, signal, params, nullptr);
  }

  // ---- the watcher and its hosts ----

  void read_host() {
    // The answer arrives later on this same thread and counts only if the watcher has not changed
    // since the question. A failed call leaves host as it was.
    std::uint64_t generation = watcher_generation;
    struct Asked {
      State* state;
      std::uint64_t generation;
    };
    g_dbus_connection_call(
        bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply == nullptr) return;
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          if (asked->generation == asked->state->watcher_generation &&
              g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            asked->state->host.store(g_variant_get_boolean(value) != FALSE);
          }
          g_variant_unref(value);
          g_variant_unref(reply);
        },
        new Asked{this, generation});
  }

  void maybe_register() {
    // Gaining the name and seeing a watcher can happen in either order, and both callbacks come
    // here; the later one finds both flags set and registers. A watcher that is started anew gets
    // the item again in the same way.
    if (!name_owned || !watcher_present) return;
    struct Asked {
      State* state;
      std::uint64_t generation;
    };
    g_dbus_connection_call(
        bus, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          State* s = asked->state;
          // A watcher present from the start has generation 1; when it goes the count becomes 2,
          // and its successor makes it 3. An answer still under way from the first carries 1 and
          // is dropped, so it cannot mark the item as registered with a watcher that has not
          // accepted it.
          if (asked->generation != s->watcher_generation) {
            if (reply != nullptr) g_variant_unref(reply);
            g_clear_error(&error);
            return;
          }
          if (reply == nullptr) {
            diag::line(std::string("the panel's status item watcher refused the status item: ") +
                       (error != nullptr ? error->message : "unknown error"));
            g_clear_error(&error);
            return;
          }
          g_variant_unref(reply);
          s->registered.store(true);
          // The watcher's signals tell only of changes, so a host that was there before has to be
          // asked for.
          s->read_host();
        },
        new Asked{this, watcher_generation});
  }

  static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* signal, GVariant*, gpointer self_ptr) {
    auto* self = static_cast<State*>(self_ptr);
    if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0) self->host.store(true);
    // Another host may remain: ask rather than assume.
    if (g_strcmp0(signal, "StatusNotifierHostUnregistered") == 0) self->read_host();
  }

  // ---- the thread ----

  void run(std::promise<void>& ready) {
    // GDBus delivers method calls, signals and replies to the context that is the thread's default
    // when they are set up. Pushing it first is what brings the callbacks to this thread and lets
    // the fields above do without a lock.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    if (options.bus_address.empty()) {
      bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    } else {
      bus = g_dbus_connection_new_for_address_sync(
          options.bus_address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
    }
    if (bus == nullptr) {
      diag::line(std::string("no status item: no session bus (") + (error ? error->message : "unknown") +
                 ")");
      g_clear_error(&error);
      // start() is waiting for this promise, so the failing path has to fulfil it as well. It
      // lives on start()'s stack and is not used again once set.
      ready.set_value();
      g_main_context_pop_thread_default(context);
      return;
    }
    node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // There is no setter because the introspection text declares the properties read-only.
    static const GDBusInterfaceVTable vtable = {&State::on_method, &State::on_get, nullptr, {}};
    // Both objects go up before the name is requested, so whoever finds the name also finds
    // something that answers.
    item_object = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &vtable, this,
                                                    nullptr, nullptr);
    menu_object = g_dbus_connection_register_object(bus, kMenuPath, node->interfaces[1], &vtable, this,
                                                    nullptr, nullptr);
    subscriptions.push_back(g_dbus_connection_signal_subscribe(
        bus, kWatcherName, kWatcherInterface, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &State::on_watcher_signal, this, nullptr));
    // Without queueing, a name that is already taken leads straight to the second callback, and
    // the item stays unregistered instead of waiting for its turn.
    own_id = g_bus_own_name_on_connection(
        bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer self_ptr) {
          auto* self = static_cast<State*>(self_ptr);
          self->name_owned = true;
          self->maybe_register();
        },
        [](GDBusConnection*, const gchar*, gpointer self_ptr) {
          auto* self = static_cast<State*>(self_ptr);
          self->name_owned = false;
          self->registered.store(false);
        },
        this, nullptr);
    watch_id = g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self_ptr) {
          auto* self = static_cast<State*>(self_ptr);
          self->watcher_present = true;
          ++self->watcher_generation;
          // A watcher that has just appeared does not know this item yet, and what was known of
          // hosts came from its predecessor, so both flags start over before registering.
          self->registered.store(false);
          self->host.store(false);
          self->maybe_register();
        },
        [](GDBusConnection*, const gchar*, gpointer self_ptr) {
          auto* self = static_cast<State*>(self_ptr);
          self->watcher_present = false;
          ++self->watcher_generation;
          self->registered.store(false);
          self->host.store(false);
        },
        this, nullptr);
    // The name and the watcher are settled later, by callbacks of the loop, so start() may return
    // before the item is registered.
    ready.set_value();
    g_main_loop_run(loop);

    // The session connection is shared within the process and may outlive this thread. What was
    // set up on it with `this` as its data must therefore be taken off before State goes.
    g_bus_unwatch_name(watch_id);
    g_bus_unown_name(own_id);
    for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
    g_dbus_connection_unregister_object(bus, item_object);
    g_dbus_connection_unregister_object(bus, menu_object);
    // Waits until messages still queued are written, before this thread gives up its reference to
    // the connection.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    // What unwatching and unowning leave for the context runs before it goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    bus = nullptr;
    g_main_context_pop_thread_default(context);
  }

  GMainContext* running_context() {
    std::lock_guard lock(setup_mu);
    // nullptr before start() and after a thread that could not be started; the setters then only
    // store their value, to be read once an item is up.
    return loop != nullptr ? context : nullptr;
  }
};

DbusStatusItem::DbusStatusItem(DbusStatusItemOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  // The counter keeps several items of one process apart: the first in process 4242 is
  // "org.kde.StatusNotifierItem-4242-1", the next ends in "-2".
  state_->name =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++g_instances);
}

DbusStatusItem::~DbusStatusItem() {
  State* s = state_.get();
  std::lock_guard lock(s->setup_mu);
  if (s->loop == nullptr) return;
  // Posted as work because a direct g_main_loop_quit before the thread has entered g_main_loop_run
  // would be lost; posted work waits in the context until the loop runs it.
  run_on(s->context, [s] { g_main_loop_quit(s->loop); });
  // The thread uses the loop, the context and State itself through a plain pointer until it ends,
  // so the join has to come before the releases.
  s->thread.join();
  g_main_loop_unref(s->loop);
  g_main_context_unref(s->context);
}

void DbusStatusItem::start(ActionHandler on_action) {
  State* s = state_.get();
  {
    std::lock_guard lock(s->mu);
    // Set before the thread exists, so the first click already finds it. A further start() while
    // the thread is there only replaces the handler.
    s->on_action = std::move(on_action);
  }
  std::lock_guard lock(s->setup_mu);
  if (s->loop != nullptr) return;
  s->context = g_main_context_new();
  s->loop = g_main_loop_new(s->context, FALSE);
  std::promise<void> ready;
  auto started = ready.get_future();
  try {
    s->thread = std::thread([s, &ready] { s->run(ready); });
  } catch (const std::system_error& e) {
    diag::line(std::string("no status item: its thread did not start (") + e.what() + ")");
    // Goes back to the state before start(): setters post nothing, the destructor returns early,
    // and start() can be tried again.
    g_main_loop_unref(s->loop);
    g_main_context_unref(s->context);
    s->loop = nullptr;
    s->context = nullptr;
    return;
  }
  started.wait();
}

void DbusStatusItem::set_texts(const StatusTexts& texts) {
  State* s = state_.get();
  {
    std::lock_guard lock(s->mu);
    // Equal texts stop here, so hosts are not made to fetch an unchanged menu.
    if (s->texts == texts) return;
    s->texts = texts;
    ++s->revision;
  }
  GMainContext* context = s->running_context();
  if (context == nullptr) return;
  run_on(context, [s] {
    std::uint32_t revision = 0;
    {
      std::lock_guard lock(s->mu);
      // Read when the signal goes out, not when the texts changed: two quick changes from revision
      // 1 may both announce 3. The 0 sent along names the root, so the whole menu counts as
      // changed.
      revision = s->revision;
    }
    s->emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
    s->emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
  });
}

void DbusStatusItem::set_unread(std::optional<std::int64_t> total) {
  State* s = state_.get();
  // Zero and less are shown like an unknown total, so they are stored as one. Going from no value
  // to 0 then compares equal and sends nothing.
  if (total && *total <= 0) total.reset();
  {
    std::lock_guard lock(s->mu);
    if (s->unread == total) return;
    s->unread = total;
  }
  GMainContext* context = s->running_context();
  if (context == nullptr) return;
  run_on(context, [s] {
    s->emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
    // This signal carries the label itself, taken at sending time, so a burst of changes ends with
    // the newest count.
    s->emit(kItemPath, kItemInterface, "XAyatanaNewLabel", g_variant_new("(ss)", s->label().c_str(), ""));
  });
}

bool DbusStatusItem::shown() const {
  // Acceptance by the watcher alone is not enough, since without a host nothing draws the item.
  return state_->registered.load() && state_->host.load();
}

std::string DbusStatusItem::bus_name() const {
  return state_->name;
}

}  // namespace platform::gtk

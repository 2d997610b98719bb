#include "facilities/facilities.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <thread>
#include <variant>

#include "background/background.h"
#include "config/identity.h"
#include "facilities/authenticator_link.h"
#include "facilities/paths.h"
#include "facilities/registry.h"
#include "notifications/notifications.h"
#include "util/call_args.h"
#include "util/diag.h"

namespace facilities {

using nlohmann::json;
using platform::App;
using platform::ReplyFn;
using platform::WindowAction;

namespace {

// Read with the same reader, and the same wording of errors, as the program's own commands.
using Args = call_args::Reader;

struct Call {
  const App& app;
  const Args& args;
  const ReplyFn& reply;
  Facilities& self;
  const Options& options;
};

using Handler = std::function<void(const Call&)>;

// What this system does with an operation the page may call: runs its handler, or answers
// plainly that it cannot carry it out here. Every granted operation has one (table_faults()).
struct NotHere {};
using Decision = std::variant<Handler, NotHere>;

void reply_status(const ReplyFn& reply, const Status& s) {
  if (s) {
    reply(json(nullptr));
  } else {
    reply(Error{s.error()});
  }
}

Error not_supported(std::string_view name) {
  return Error{std::string(name) + " is not supported on this system"};
}

// ---- windows ----

json size_json(const platform::Rect& r) {
  return {{"width", r.width}, {"height", r.height}};
}
json position_json(const platform::Rect& r) {
  return {{"x", r.x}, {"y", r.y}};
}
json monitor_json(const platform::MonitorInfo& m) {
  return {{"name", m.name},
          {"position", position_json(m.geometry)},
          {"size", size_json(m.geometry)},
          {"workArea", {{"position", position_json(m.work_area)}, {"size", size_json(m.work_area)}}},
          {"scaleFactor", m.scale_factor}};
}

Result<std::string> window_label(const Call& c) {
  return c.args.string_or("label", "main");
}

// A read of the window's state.
Handler window_read(std::function<json(const platform::WindowInfo&)> read) {
  return [read = std::move(read)](const Call& c) {
    auto label = window_label(c);
    if (!label) return c.reply(Error{label.error()});
    auto info = c.app->window_info(*label);
    if (!info) return c.reply(Error{"window not found: " + *label});
    c.reply(read(*info));
  };
}

Handler window_act(WindowAction action) {
  return [action](const Call& c) {
    auto label = window_label(c);
    if (!label) return c.reply(Error{label.error()});
    if (!c.app->window_action(*label, action)) return c.reply(Error{"window not found: " + *label});
    c.reply(json(nullptr));
  };
}

Handler display_read(std::function<Result<json>(const platform::DisplayInfo&, const Call&)> read) {
  return [read = std::move(read)](const Call& c) {
    auto display = c.app->display_info();
    if (!display) return c.reply(Error{"the display could not be read"});
    auto value = read(*display, c);
    if (!value) return c.reply(Error{value.error()});
    c.reply(*value);
  };
}

// ---- web view ----

constexpr std::size_t kMaxSpellingLanguages = 8;
constexpr std::size_t kMaxLanguageTag = 35;

bool is_language_tag(const std::string& tag) {
  return !tag.empty() && tag.size() <= kMaxLanguageTag &&
         std::all_of(tag.begin(), tag.end(), [](unsigned char ch) {
           return std::isalnum(ch) || ch == '_' || ch == '@' || ch == '.' || ch == '-';
         });
}

// ---- notifications ----

bool status_is_granted(const std::string& s) {
  return s == "authorized" || s == "provisional" || s == "ephemeral";
}
std::string permission_state(const std::string& s) {
  if (status_is_granted(s)) return "granted";
  if (s == "notDetermined") return "prompt";
  return "denied";  // denied, or no notification service to ask
}

// The notification bridge may wait for the desktop's notification service; the page's
// facility calls do that waiting off the UI thread.
Handler off_ui_thread(std::function<platform::CommandReply(const Args&)> work) {
  return [work = std::move(work)](const Call& c) {
    // The arguments are only valid during this call: take what the work needs now.
    auto command = std::make_shared<std::string>(c.args.command());
    auto copy = std::make_shared<json>(c.args.all());
    std::thread([work, command, copy, reply = c.reply] {
      Args args(*command, *copy);
      reply(work(args));
    }).detach();
  };
}

Result<Unit> show_one(const Args& args) {
  auto title = args.string("title");
  if (!title) return Error{title.error()};
  auto body = args.string("body");
  if (!body) return Error{body.error()};
  auto extra = args.optional<json>("extra", [](const json& v) -> Result<json> {
    if (!v.is_object()) return json_read::invalid_type(v, "a map");
    return v;
  });
  if (!extra) return Error{extra.error()};
  Status shown = notifications::show_notification(*title, *body, *extra);
  if (!shown) return Error{shown.error()};
  return Unit{};
}

// ---- outbox ----

std::optional<std::string> decode_base64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string encode_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<std::string> outbox_id(const Args& args) {
  auto id = args.string("id");
  if (!id) return Error{id.error()};
  if (!outbox::valid_id(*id)) return args.fail("id", "expected 1 to 64 letters, digits or -");
  return *id;
}

Result<int> attachment_index(const Args& args) {
  auto index = args.optional_i64("index");
  if (!index) return Error{index.error()};
  if (!*index || **index < 0 || **index >= outbox::kMaxFiles) {
    return args.fail("index", "expected an attachment number below " + std::to_string(outbox::kMaxFiles));
  }
  return static_cast<int>(**index);
}

Result<std::uint64_t> byte_count(const Args& args, std::string_view key) {
  auto value = args.optional_i64(key);
  if (!value) return Error{value.error()};
  if (!*value || **value < 0) return args.fail(key, "expected a whole number of bytes");
  return static_cast<std::uint64_t>(**value);
}

// Disk work of the outbox, on its own thread; the arguments are copied for it.
Handler on_outbox_worker(std::function<platform::CommandReply(const outbox::Store&, const Args&)> work) {
  return [work = std::move(work)](const Call& c) {
    auto command = std::make_shared<std::string>(c.args.command());
    auto copy = std::make_shared<json>(c.args.all());
    const outbox::Store* store = &c.self.outbox();
    c.self.outbox_worker().post([work, command, copy, store, reply = c.reply] {
      Args args(*command, *copy);
      reply(work(*store, args));
    });
  };
}

// The one table of what each granted operation does; registry.h says which the page may call.
const std::map<std::string_view, Decision>& decisions() {
  using platform::DisplayInfo;
  using platform::WindowInfo;
  static const std::map<std::string_view, Decision> table = [] {
    std::map<std::string_view, Decision> t;
    auto value = [](json v) { return [v = std::move(v)](const Call& c) { c.reply(v); }; };

    // application information
    t["plugin:app|version"] = value(config::kVersion);
    t["plugin:app|name"] = value(config::kProductName);
    t["plugin:app|identifier"] = value(config::kIdentifier);
    t["plugin:app|bundle_type"] = value(nullptr);  // not installed from a package format it knows
    t["plugin:app|shell_version"] = value(config::kVersion);
    t["plugin:app|supports_multiple_windows"] = value(false);
    // No application-level events exist on this system; a listener is accepted and never called.
    t["plugin:app|register_listener"] = value(nullptr);
    t["plugin:app|remove_listener"] = value(nullptr);

    // events: page listeners live in the page (window.__velmora.listen), which receives every
    // event; registering here is accepted and changes nothing.
    t["plugin:event|listen"] = value(nullptr);
    t["plugin:event|unlisten"] = value(nullptr);
    auto emit = [](const Call& c, bool to_target) {
      if (to_target) {
        const json* target = c.args.given("target");
        std::string label = "main";
        if (target != nullptr && target->is_string()) label = target->get<std::string>();
        if (target != nullptr && target->is_object() && target->contains("label") &&
            (*target)["label"].is_string()) {
          label = (*target)["label"].get<std::string>();
        }
        if (label != "main" && label != "any") return c.reply(json(nullptr));  // no such target
      }
      auto event = c.args.string("event");
      if (!event) return c.reply(Error{event.error()});
      if (event->empty() || !std::all_of(event->begin(), event->end(), [](unsigned char ch) {
            return std::isalnum(ch) || ch == '-' || ch == '/' || ch == ':' || ch == '_';
          })) {
        return c.reply(c.args.fail("event", "event names hold letters, digits and - / : _ only"));
      }
      const json* payload = c.args.given("payload");
      if (!c.app->emit(*event, payload != nullptr ? *payload : json(nullptr))) {
        return c.reply(Error{"the event could not be delivered"});
      }
      c.reply(json(nullptr));
    };
    t["plugin:event|emit"] = [emit](const Call& c) { emit(c, false); };
    t["plugin:event|emit_to"] = [emit](const Call& c) { emit(c, true); };

    // windows: reads
    t["plugin:window|get_all_windows"] = [](const Call& c) {
      c.reply(c.app->has_window("main") ? json::array({"main"}) : json::array());
    };
    t["plugin:window|scale_factor"] = window_read([](const WindowInfo& w) { return json(w.scale_factor); });
    t["plugin:window|inner_position"] =
        window_read([](const WindowInfo& w) { return position_json(w.inner); });
    t["plugin:window|outer_position"] =
        window_read([](const WindowInfo& w) { return position_json(w.outer); });
    t["plugin:window|inner_size"] = window_read([](const WindowInfo& w) { return size_json(w.inner); });
    t["plugin:window|outer_size"] = window_read([](const WindowInfo& w) { return size_json(w.outer); });
    t["plugin:window|title"] = window_read([](const WindowInfo& w) { return json(w.title); });
    t["plugin:window|theme"] = window_read([](const WindowInfo& w) { return json(w.theme); });
    const std::pair<std::string_view, bool WindowInfo::*> flags[] = {
        {"plugin:window|is_fullscreen", &WindowInfo::fullscreen},
        {"plugin:window|is_minimized", &WindowInfo::minimized},
        {"plugin:window|is_maximized", &WindowInfo::maximized},
        {"plugin:window|is_focused", &WindowInfo::focused},
        {"plugin:window|is_decorated", &WindowInfo::decorated},
        {"plugin:window|is_resizable", &WindowInfo::resizable},
        {"plugin:window|is_maximizable", &WindowInfo::maximizable},
        {"plugin:window|is_minimizable", &WindowInfo::minimizable},
        {"plugin:window|is_closable", &WindowInfo::closable},
        {"plugin:window|is_visible", &WindowInfo::visible},
        {"plugin:window|is_enabled", &WindowInfo::enabled},
        {"plugin:window|is_always_on_top", &WindowInfo::always_on_top},
    };
    for (const auto& flag : flags) {
      t[flag.first] = window_read([member = flag.second](const WindowInfo& w) { return json(w.*member); });
    }
    t["plugin:window|current_monitor"] = display_read([](const DisplayInfo& d, const Call&) -> Result<json> {
      if (!d.window_monitor || *d.window_monitor >= d.monitors.size()) return json(nullptr);
      return monitor_json(d.monitors[*d.window_monitor]);
    });
    t["plugin:window|primary_monitor"] = display_read([](const DisplayInfo& d, const Call&) -> Result<json> {
      for (const auto& m : d.monitors) {
        if (m.primary) return monitor_json(m);
      }
      return json(nullptr);
    });
    t["plugin:window|available_monitors"] =
        display_read([](const DisplayInfo& d, const Call&) -> Result<json> {
          json out = json::array();
          for (const auto& m : d.monitors) out.push_back(monitor_json(m));
          return out;
        });
    t["plugin:window|monitor_from_point"] =
        display_read([](const DisplayInfo& d, const Call& c) -> Result<json> {
          auto x = c.args.number("x");
          if (!x) return Error{x.error()};
          auto y = c.args.number("y");
          if (!y) return Error{y.error()};
          for (const auto& m : d.monitors) {
            const auto& g = m.geometry;
            if (*x >= g.x && *x < g.x + g.width && *y >= g.y && *y < g.y + g.height) return monitor_json(m);
          }
          return json(nullptr);
        });
    t["plugin:window|cursor_position"] = display_read([](const DisplayInfo& d, const Call&) -> Result<json> {
      if (!d.cursor) return Error{"the pointer's position is not known"};
      return json{{"x", d.cursor->first}, {"y", d.cursor->second}};
    });
    // Mobile scene and activity names have no counterpart here.
    t["plugin:window|activity_name"] = value(nullptr);
    t["plugin:window|scene_identifier"] = value(nullptr);

    // windows: actions
    t["plugin:window|show"] = window_act(WindowAction::Show);
    t["plugin:window|unminimize"] = window_act(WindowAction::Unminimize);
    t["plugin:window|minimize"] = window_act(WindowAction::Minimize);
    t["plugin:window|toggle_maximize"] = window_act(WindowAction::ToggleMaximize);
    t["plugin:window|internal_toggle_maximize"] = window_act(WindowAction::ToggleMaximize);
    // A close request, which the program answers by hiding the window.
    t["plugin:window|close"] = window_act(WindowAction::Close);
    t["plugin:window|set_focus"] = window_act(WindowAction::SetFocus);
    t["plugin:window|start_dragging"] = window_act(WindowAction::StartDragging);
    t["plugin:window|request_user_attention"] = [](const Call& c) {
      // null stops asking; either kind (critical or informational) asks.
      bool ask = c.args.given("value") != nullptr;
      window_act(ask ? WindowAction::RequestUserAttention : WindowAction::ClearUserAttention)(c);
    };
    t["plugin:window|set_badge_count"] = [](const Call& c) {
      auto count = c.args.optional_i64("count");
      if (!count) return c.reply(Error{count.error()});
      std::optional<std::int64_t> shown;
      if (*count && **count > 0) shown = **count;
      if (!c.app->set_badge(shown)) return c.reply(Error{"the badge could not be set"});
      c.reply(json(nullptr));
    };
    // The launcher has no overlay icon on this system; the badge count serves instead.
    t["plugin:window|set_overlay_icon"] = NotHere{};

    // web views: the one view fills the one window
    t["plugin:webview|get_all_webviews"] = [](const Call& c) {
      json out = json::array();
      if (c.app->has_window("main")) out.push_back({{"label", "main"}, {"windowLabel", "main"}});
      c.reply(out);
    };
    t["plugin:webview|webview_position"] = window_read([](const WindowInfo&) {
      return json{{"x", 0}, {"y", 0}};
    });
    t["plugin:webview|webview_size"] = window_read([](const WindowInfo& w) { return size_json(w.inner); });
    t["plugin:webview|internal_toggle_devtools"] = [](const Call& c) {
      reply_status(c.reply, c.app->toggle_devtools());
    };
    // The page's languages, most preferred first, for the spelling checker's dictionaries (the
    // desktop's follow them). Bounded and plain, as they end up in the dictionaries' lookup.
    t["plugin:webview|set_spell_checking_languages"] = [](const Call& c) {
      auto languages = c.args.strings("languages");
      if (!languages) return c.reply(Error{languages.error()});
      if (languages->size() > kMaxSpellingLanguages) {
        return c.reply(c.args.fail(
            "languages", "expected at most " + std::to_string(kMaxSpellingLanguages) + " language tags"));
      }
      for (const auto& tag : *languages) {
        if (!is_language_tag(tag)) {
          return c.reply(c.args.fail("languages",
                                     "expected language tags of letters, digits and _ @ . - "
                                     "(at most " +
                                         std::to_string(kMaxLanguageTag) + " each)"));
        }
      }
      if (!c.app->set_spelling_languages(std::move(*languages))) {
        return c.reply(Error{"the spelling languages could not be set"});
      }
      c.reply(json(nullptr));
    };

    // paths
    t["plugin:path|resolve_directory"] = [](const Call& c) {
      auto name = c.args.string("directory");
      if (!name) return c.reply(Error{name.error()});
      auto dir = paths::directory(*name, c.options.app_dir);
      if (!dir) return c.reply(c.args.fail("directory", dir.error()));
      auto sub = c.args.string_or("path", "");
      if (!sub) return c.reply(Error{sub.error()});
      c.reply(json(sub->empty() ? *dir : paths::join({*dir, *sub})));
    };
    auto with_paths = [](std::function<json(const std::vector<std::string>&)> f) {
      return [f = std::move(f)](const Call& c) {
        auto list = c.args.strings("paths");
        if (!list) return c.reply(Error{list.error()});
        c.reply(f(*list));
      };
    };
    auto with_path = [](std::function<json(const std::string&, const Call&)> f) {
      return [f = std::move(f)](const Call& c) {
        auto path = c.args.string("path");
        if (!path) return c.reply(Error{path.error()});
        c.reply(f(*path, c));
      };
    };
    t["plugin:path|resolve"] = with_paths([](const auto& p) { return json(paths::resolve(p)); });
    t["plugin:path|join"] = with_paths([](const auto& p) { return json(paths::join(p)); });
    t["plugin:path|normalize"] =
        with_path([](const std::string& p, const Call&) { return json(paths::normalize(p)); });
    t["plugin:path|dirname"] =
        with_path([](const std::string& p, const Call&) { return json(paths::dirname(p)); });
    t["plugin:path|extname"] =
        with_path([](const std::string& p, const Call&) { return json(paths::extname(p)); });
    t["plugin:path|basename"] = with_path([](const std::string& p, const Call& c) {
      auto ext = c.args.string_or("ext", "");
      return json(paths::basename(p, ext ? *ext : ""));
    });
    t["plugin:path|is_absolute"] =
        with_path([](const std::string& p, const Call&) { return json(paths::is_absolute(p)); });

    // HTTP client
    t["plugin:http|fetch"] = [](const Call& c) { c.self.http_client().fetch(c.args.all(), c.reply); };
    // `op` is one of the id-taking members; some take the reply by value, some by reference.
    auto by_id = [](auto op) {
      return [op](const Call& c) {
        const json* id = c.args.given("id");
        if (id == nullptr || !id->is_number_unsigned()) {
          return c.reply(c.args.fail("id", "expected the id that fetch answered"));
        }
        (c.self.http_client().*op)(id->get<std::uint64_t>(), c.reply);
      };
    };
    t["plugin:http|fetch_send"] = by_id(&http::Client::send);
    t["plugin:http|fetch_read_body"] = by_id(&http::Client::read_body);
    t["plugin:http|fetch_cancel"] = by_id(&http::Client::cancel);
    t["plugin:http|fetch_cancel_body"] = by_id(&http::Client::cancel);
    t["plugin:http|fetch_progress"] = by_id(&http::Client::progress);

    // notifications, through the program's notification bridge
    t["plugin:notification|is_permission_granted"] = off_ui_thread([](const Args&) -> platform::CommandReply {
      return json(status_is_granted(notifications::authorization_status()));
    });
    t["plugin:notification|permission_state"] = off_ui_thread([](const Args&) -> platform::CommandReply {
      return json(permission_state(notifications::authorization_status()));
    });
    t["plugin:notification|check_permissions"] = off_ui_thread([](const Args&) -> platform::CommandReply {
      return json{{"display", permission_state(notifications::authorization_status())}};
    });
    t["plugin:notification|request_permission"] = off_ui_thread([](const Args&) -> platform::CommandReply {
      std::string state = permission_state(notifications::request_authorization());
      return json(state == "prompt" ? "default" : state);
    });
    auto notify = off_ui_thread([](const Args& args) -> platform::CommandReply {
      auto shown = show_one(args);
      if (!shown) return Error{shown.error()};
      return json(nullptr);
    });
    t["plugin:notification|notify"] = notify;
    t["plugin:notification|show"] = notify;
    t["plugin:notification|batch"] = off_ui_thread([](const Args& args) -> platform::CommandReply {
      auto list = args.required<json>("notifications", [](const json& v) -> Result<json> {
        if (!v.is_array()) return json_read::invalid_type(v, "a sequence");
        return v;
      });
      if (!list) return Error{list.error()};
      for (const auto& one : *list) {
        auto shown = show_one(Args(args.command(), one));
        if (!shown) return Error{shown.error()};
      }
      return json(nullptr);
    });
    // Nothing is ever scheduled for later, so there is nothing pending to list or cancel; clicks
    // reach the page as velmora://notification-click, so a listener here is accepted and idle.
    t["plugin:notification|get_pending"] = value(json::array());
    t["plugin:notification|cancel"] = value(nullptr);
    t["plugin:notification|register_listener"] = value(nullptr);
    t["plugin:notification|register_action_types"] = value(nullptr);
    t["plugin:notification|list_channels"] = value(json::array());
    // The desktop's notification service neither keeps channels nor lists what it shows.
    for (std::string_view name : {"plugin:notification|create_channel", "plugin:notification|delete_channel",
                                  "plugin:notification|get_active", "plugin:notification|remove_active"}) {
      t[name] = NotHere{};
    }

    // link opener
    t["plugin:opener|open_url"] = [](const Call& c) {
      auto url = c.args.string("url");
      if (!url) return c.reply(Error{url.error()});
      if (!opener_allows(*url)) return c.reply(Error{opener_refusal(*url)});
      if (c.args.given("with") != nullptr) {
        return c.reply(Error{"opening with a chosen application is not supported on this system"});
      }
      // A mail address keeps only the fields a link should give a mail program, whoever asks.
      auto mail = mail_link_for_desktop(*url);
      std::string address = mail ? *mail : *url;
      if (address != *url) diag::debug("left fields other than the mail fields out of " + *url);
      c.app->open_uri(address, [reply = c.reply](const Status& s) { reply_status(reply, s); });
    };
    t["plugin:opener|open_authenticator_link"] = [](const Call& c) {
      auto url = c.args.string("url");
      if (!url) return c.reply(Error{url.error()});
      if (!authenticator_link_allowed(*url)) return c.reply(Error{std::string(kNotAnAuthenticatorLink)});
      c.app->open_uri(*url, [reply = c.reply](const Status& s) {
        // The desktop's own text names the address, which holds the secret: it stays here.
        reply_status(reply, s ? s : Status(Error{std::string(kNoAuthenticatorApp)}));
      });
    };
    t["plugin:opener|reveal_item_in_dir"] = [](const Call& c) {
      auto path = c.args.string("path");
      if (!path) return c.reply(Error{path.error()});
      if (!paths::is_absolute(*path)) return c.reply(c.args.fail("path", "expected an absolute path"));
      c.app->reveal_item(*path, [reply = c.reply](const Status& s) { reply_status(reply, s); });
    };

    // the outbox's folder (see outbox.h)
    t["plugin:outbox|list"] = on_outbox_worker([](const outbox::Store& store, const Args&) {
      auto listed = store.list();
      if (!listed) return platform::CommandReply(Error{listed.error()});
      return platform::CommandReply(std::move(*listed));
    });
    t["plugin:outbox|save"] = on_outbox_worker([](const outbox::Store& store, const Args& args) {
      auto id = outbox_id(args);
      if (!id) return platform::CommandReply(Error{id.error()});
      auto entry = args.string("entry");
      if (!entry) return platform::CommandReply(Error{entry.error()});
      auto saved = store.save(*id, *entry);
      if (!saved) return platform::CommandReply(Error{saved.error()});
      return platform::CommandReply(json(nullptr));
    });
    t["plugin:outbox|write"] = on_outbox_worker([](const outbox::Store& store, const Args& args) {
      auto id = outbox_id(args);
      if (!id) return platform::CommandReply(Error{id.error()});
      auto index = attachment_index(args);
      if (!index) return platform::CommandReply(Error{index.error()});
      auto offset = byte_count(args, "offset");
      if (!offset) return platform::CommandReply(Error{offset.error()});
      auto data = args.string("data");
      if (!data) return platform::CommandReply(Error{data.error()});
      auto bytes = decode_base64(*data);
      if (!bytes) return platform::CommandReply(args.fail("data", "expected base64 text"));
      auto written = store.write(*id, *index, *offset, *bytes);
      if (!written) return platform::CommandReply(Error{written.error()});
      return platform::CommandReply(json(nullptr));
    });
    t["plugin:outbox|read"] = on_outbox_worker([](const outbox::Store& store, const Args& args) {
      auto id = outbox_id(args);
      if (!id) return platform::CommandReply(Error{id.error()});
      auto index = attachment_index(args);
      if (!index) return platform::CommandReply(Error{index.error()});
      auto offset = byte_count(args, "offset");
      if (!offset) return platform::CommandReply(Error{offset.error()});
      auto length = byte_count(args, "length");
      if (!length) return platform::CommandReply(Error{length.error()});
      auto bytes = store.read(*id, *index, *offset, static_cast<std::size_t>(*length));
      if (!bytes) return platform::CommandReply(Error{bytes.error()});
      return platform::CommandReply(json(encode_base64(*bytes)));
    });
    t["plugin:outbox|remove"] = on_outbox_worker([](const outbox::Store& store, const Args& args) {
      auto id = outbox_id(args);
      if (!id) return platform::CommandReply(Error{id.error()});
      auto removed = store.remove(*id);
      if (!removed) return platform::CommandReply(Error{removed.error()});
      return platform::CommandReply(json(nullptr));
    });

    // process control: the reply goes first, then the event loop ends
    t["plugin:process|exit"] = [](const Call& c) {
      auto code = c.args.optional_i64("code");
      if (!code) return c.reply(Error{code.error()});
      c.reply(json(nullptr));
      c.app->exit(static_cast<int>(code->value_or(0)));
    };
    t["plugin:process|restart"] = [](const Call& c) {
      c.reply(json(nullptr));
      c.app->restart();
    };

    // living in the background (background/background.h)
    t["plugin:background|set_texts"] = [](const Call& c) {
      auto texts = c.args.required<background::Texts>("texts", background::parse_texts);
      if (!texts) return c.reply(Error{texts.error()});
      background::set_texts(*texts);
      c.reply(json(nullptr));
    };
    t["plugin:autostart|is_enabled"] = [](const Call& c) {
      auto on = background::autostart_enabled();
      if (!on) return c.reply(Error{on.error()});
      c.reply(json(*on));
    };
    t["plugin:autostart|enable"] = [](const Call& c) {
      reply_status(c.reply, background::set_autostart(true));
    };
    t["plugin:autostart|disable"] = [](const Call& c) {
      reply_status(c.reply, background::set_autostart(false));
    };

    // updater (see updates.h); the restart into a new version is process control's
    t["plugin:updater|check"] = [](const Call& c) { c.self.updates().check(c.reply); };
    t["plugin:updater|download"] = [](const Call& c) {
      c.self.updates().download(c.app, c.args.all(), c.reply);
    };
    t["plugin:updater|install"] = [](const Call& c) { c.self.updates().install(c.args.all(), c.reply); };
    t["plugin:updater|download_and_install"] = [](const Call& c) {
      c.self.updates().download_and_install(c.app, c.args.all(), c.reply);
    };
    // Resources the page holds a handle to: the updater's offers.
    t["plugin:resources|close"] = [](const Call& c) {
      const json* rid = c.args.given("rid");
      if (rid == nullptr || !rid->is_number_unsigned()) {
        return c.reply(c.args.fail("rid", "expected the handle of a resource"));
      }
      if (!c.self.updates().close(rid->get<std::uint64_t>())) {
        return c.reply(Error{"no resource " + std::to_string(rid->get<std::uint64_t>())});
      }
      c.reply(json(nullptr));
    };

    // The application menu and the status item are the program's own; the page builds neither,
    // and images serve only them.
    for (std::string_view name : {
             "plugin:image|new",
             "plugin:image|from_bytes",
             "plugin:image|from_path",
             "plugin:image|rgba",
             "plugin:image|size",
             "plugin:menu|new",
             "plugin:menu|append",
             "plugin:menu|prepend",
             "plugin:menu|insert",
             "plugin:menu|remove",
             "plugin:menu|remove_at",
             "plugin:menu|items",
             "plugin:menu|get",
             "plugin:menu|popup",
             "plugin:menu|create_default",
             "plugin:menu|text",
             "plugin:menu|set_text",
             "plugin:menu|is_enabled",
             "plugin:menu|set_enabled",
             "plugin:menu|set_accelerator",
             "plugin:menu|is_checked",
             "plugin:menu|set_checked",
             "plugin:menu|set_icon",
             "plugin:tray|new",
             "plugin:tray|get_by_id",
             "plugin:tray|remove_by_id",
             "plugin:tray|set_icon",
             "plugin:tray|set_menu",
             "plugin:tray|set_tooltip",
             "plugin:tray|set_title",
             "plugin:tray|set_visible",
             "plugin:tray|set_icon_as_template",
             "plugin:tray|set_show_menu_on_left_click",
         }) {
      t[name] = NotHere{};
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string acl_refusal(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

Options build_options() {
  Options o;
  o.http_scope = tenant_origins();
  o.user_agent = std::string("VelmoraDediDesktop/") + config::kVersion;
  o.app_dir = config::kDataDirName;
  o.updater = updater_settings();
  auto data = paths::directory("appData", o.app_dir);
  o.outbox_dir = data ? *data + "/outbox" : std::string();
  return o;
}

Facilities::Facilities(Options options)
    : options_(std::move(options)),
      http_(options_.http_scope, options_.user_agent),
      updates_(options_.updater),
      outbox_(options_.outbox_dir) {}

Answer answer_for(std::string_view name) {
  if (!is_granted(name)) return Answer::Refused;
  const auto& table = decisions();
  auto it = table.find(name);
  // A granted operation without a decision is a fault of the table (table_faults()); it is
  // answered as one this system cannot carry out, never run.
  if (it == table.end() || std::holds_alternative<NotHere>(it->second)) return Answer::NotHere;
  return Answer::Runs;
}

std::vector<std::string> table_faults() {
  std::vector<std::string> faults;
  const auto& table = decisions();
  for (const auto& op : kOperations) {
    if (op.granted && !table.contains(op.name)) {
      faults.push_back("granted without a decision: " + std::string(op.name));
    }
  }
  for (const auto& [name, decision] : table) {
    if (!is_granted(name)) faults.push_back("decided but not granted: " + std::string(name));
  }
  return faults;
}

void Facilities::invoke(const App& app, std::string_view name, std::string_view args_json,
                        const ReplyFn& reply) {
  if (!is_granted(name)) return reply(Error{acl_refusal(name)});
  const auto& table = decisions();
  auto it = table.find(name);
  if (it == table.end()) {
    diag::line("no decision for the granted facility operation " + std::string(name));
    return reply(not_supported(name));
  }
  const auto* handler = std::get_if<Handler>(&it->second);
  if (handler == nullptr) return reply(not_supported(name));
  json args = json::parse(args_json.empty() ? std::string_view("{}") : args_json, nullptr, false);
  if (args.is_discarded())
    return reply(Error{"invalid args for command `" + std::string(name) + "`: not JSON"});
  if (!args.is_object())
    return reply(Error{"invalid args for command `" + std::string(name) + "`: expected an object"});
  Args reader(name, args);
  (*handler)(Call{app, reader, reply, *this, options_});
}

}  // namespace facilities

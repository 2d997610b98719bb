/*
 * Keeps the program within reach while its window is hidden: it feeds and starts the status item,
 * carries out the item's actions, asks for leave to run in the background, and tells the user that
 * the program is still running. set_platform has to come before initialize, which picks up the
 * status item once; texts may arrive before or after, with defaults until then. One mutex guards
 * the shared state and is released before platform objects are called. The atomics track the note,
 * which may be delivered on another thread.
 */
#include "background/background.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "config/identity.h"
#include "dedi_watcher/state.h"
#include "notifications/notifications.h"
#include "util/diag.h"
#include "util/json_read.h"

namespace background {

namespace {

using nlohmann::json;

// Counted in bytes, so a text with accented letters reaches the limit with fewer than 400
// characters.
constexpr std::size_t kMaxText = 400;

// Not recursive: code holding it must not call current_platform, current_app or texts, which lock
// it themselves.
std::mutex g_mu;  // guards the three below
Platform g_platform;
bool g_configured = false;  // set_platform was called: a shell that lives in the background
platform::App g_app;
std::optional<Texts> g_texts;

std::atomic<bool> g_note_told{false};    // this run: shown, or found recorded
std::atomic<bool> g_note_busy{false};    // a note is on its way
std::atomic<bool> g_note_inline{false};  // tests: no thread of its own
std::atomic<bool> g_permission_asked{false};

Platform current_platform() {
  std::lock_guard lock(g_mu);
  return g_platform;
}

platform::App current_app() {
  std::lock_guard lock(g_mu);
  return g_app;
}

// An empty marker path counts as not recorded. So does a failed check, which goes into `ec`
// instead of throwing; the note may then be told again in a later run.
bool note_recorded(const std::filesystem::path& marker) {
  std::error_code ec;
  return !marker.empty() && std::filesystem::exists(marker, ec);
}

void record_note(const std::filesystem::path& marker) {
  if (marker.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(marker.parent_path(), ec);
  std::ofstream out(marker, std::ios::trunc);
  out << "shown\n";
  // Also catches a directory or file that could not be created, because writing to a stream that
  // is not open sets its fail state.
  if (!out) diag::line("could not record that the background note was shown: " + marker.string());
}

void show_note(const Texts& texts, const std::filesystem::path& marker) {
  Status shown = notifications::show_notification(texts.note_title, texts.note_body, std::nullopt);
  if (!shown) {
    diag::line("could not tell that the program keeps running in the background: " + shown.error());
    // g_note_told stays false and the marker unwritten, so the next hide tries again; with the
    // busy flag left up it would be turned away.
    g_note_busy.store(false);
    return;
  }
  g_note_told.store(true);
  record_note(marker);
  g_note_busy.store(false);
}

}  // namespace

Texts default_texts() {
  const std::string app = config::kProductName;
  Texts t;
  t.status.show_window = "Show " + app;
  t.status.check_mail = "Check for new mail";
  t.status.quit = "Quit";
  // `{count}` is a placeholder and stays in the text as it is; parse_texts demands it of the
  // page's texts as well.
  t.status.unread = "{count} unread";
  t.status.no_unread = "No unread mail";
  t.note_title = app + " is still running";
  t.background_reason = app + " checks for new mail and shows notifications while its window is closed.";
  t.note_body = app + " keeps checking for new mail while its window is closed. To quit, open " + app +
                " again and choose Quit in its menu, or press Ctrl+Q.";
  return t;
}

// All or nothing: the fields are filled in a local Texts that is returned only when every key
// passed. Keys not listed are ignored.
Result<Texts> parse_texts(const json& value) {
  if (!value.is_object()) return json_read::invalid_type(value, "a map");
  Texts out;
  const std::pair<const char*, std::string*> fields[] = {
      {"showWindow", &out.status.show_window},
      {"checkMail", &out.status.check_mail},
      {"quit", &out.status.quit},
      {"unread", &out.status.unread},
      {"noUnread", &out.status.no_unread},
      {"noteTitle", &out.note_title},
      {"noteBody", &out.note_body},
      {"backgroundReason", &out.background_reason},
  };
  for (const auto& [key, target] : fields) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) {
      return Error{std::string("expected a text `") + key + "`"};
    }
    auto text = it->get<std::string>();
    // 400 bytes pass, 401 do not.
    if (text.empty() || text.size() > kMaxText) {
      return Error{std::string("`") + key + "` must hold 1 to " + std::to_string(kMaxText) + " bytes"};
    }
    *target = std::move(text);
  }
  if (out.status.unread.find("{count}") == std::string::npos) {
    return Error{"`unread` must hold {count}"};
  }
  return out;
}

void set_platform(Platform platform) {
  std::lock_guard lock(g_mu);
  g_platform = std::move(platform);
  g_configured = true;
}

void initialize(platform::App app) {
  std::shared_ptr<platform::StatusItem> item;
  Texts shown;
  {
    std::lock_guard lock(g_mu);
    // A second call ends here, so the status item is not started twice and the first app handle
    // stays.
    if (g_app) return;
    g_app = std::move(app);
    item = g_platform.status_item;
    shown = g_texts.value_or(default_texts());
  }
  if (!item) return;
  // Texts go in before the start, so the item has its labels from the beginning.
  item->set_texts(shown.status);
  item->start(
      [](platform::StatusAction action, const std::string& token) { on_status_action(action, token); });
}

void set_texts(const Texts& texts) {
  std::shared_ptr<platform::StatusItem> item;
  std::shared_ptr<platform::BackgroundPermission> permission;
  {
    std::lock_guard lock(g_mu);
    // Stored even when there is no status item yet, so that a later initialize starts with these
    // texts and not the defaults.
    g_texts = texts;
    item = g_platform.status_item;
    permission = g_platform.permission;
  }
  if (item) item->set_texts(texts.status);
  // The order of the tests matters: without a permission object the exchange is not reached, and
  // the single request is not used up. Later calls, for instance with other texts, do not ask
  // again.
  if (permission && !g_permission_asked.exchange(true)) {
    permission->request(texts.background_reason, [](Result<bool> allowed) {
      // Two layers: an Error means that no answer was obtained, a false value that the desktop
      // said no.
      if (!allowed) {
        // Most desktops have no background portal; nothing is missing then.
        diag::debug("no leave to run in the background asked: " + allowed.error());
      } else if (!*allowed) {
        diag::line(
            "the desktop did not allow running in the background; it may end the program while its "
            "window is closed");
      }
    });
  }
}

Texts texts() {
  std::lock_guard lock(g_mu);
  return g_texts.value_or(default_texts());
}

void on_status_action(platform::StatusAction action, const std::string& activation_token) {
  platform::App app = current_app();
  // Before initialize there is no app, and the action is dropped.
  if (!app) return;
  switch (action) {
    case platform::StatusAction::ShowWindow:
      (void)app->present_window("main", activation_token);
      break;
    case platform::StatusAction::CheckMail:
      dedi_watcher::POLL_NOW.store(true);
      break;
    case platform::StatusAction::Quit:
      // As the menu's Quit: an unsent message is written before the process ends.
      (void)app->quit();
      break;
  }
}

// The cheap reasons to stay silent come first, then the marker file, and only then is the busy
// flag taken. Taking it earlier would mean lowering it again on each early return.
void on_main_hidden() {
  Platform p;
  {
    std::lock_guard lock(g_mu);
    if (!g_configured) return;
    p = g_platform;
  }
  // A visible status item already shows that the program runs. This is asked at every hide, so the
  // note can still come later if the item is no longer shown.
  if (p.status_item && p.status_item->shown()) return;
  if (g_note_told.load()) return;
  if (note_recorded(p.note_marker)) {
    // Remembered for this run, so later hides need not look at the disk.
    g_note_told.store(true);
    return;
  }
  // One note at a time: closes in quick succession tell once.
  if (g_note_busy.exchange(true)) return;
  // texts() locks g_mu itself, which is why the block above has to end before this call.
  Texts t = texts();
  if (g_note_inline.load()) {
    show_note(t, p.note_marker);
    return;
  }
  // Delivery waits for the desktop's notification server; the close must not.
  try {
    // The thread outlives this call, so it gets its own copies of the texts and the marker path.
    std::thread([t, marker = p.note_marker] { show_note(t, marker); }).detach();
  } catch (const std::system_error& e) {
    diag::line(std::string("could not tell that the program keeps running in the background: ") + e.what());
    // No thread started, so show_note will not lower the flag; left up, it would silence the note
    // for the rest of the run.
    g_note_busy.store(false);
  }
}

Result<bool> autostart_enabled() {
  auto autostart = current_platform().autostart;
  // A missing autostart part is an error, not false, so callers can tell "not supported" from
  // "off".
  if (!autostart) return Error{"starting at login is not supported on this system"};
  return autostart->enabled();
}

Status set_autostart(bool on) {
  auto autostart = current_platform().autostart;
  if (!autostart) return Error{"starting at login is not supported on this system"};
  return autostart->set_enabled(on);
}

void set_note_inline_for_testing(bool inline_note) {
  g_note_inline.store(inline_note);
}

// Leaves g_note_inline as the test set it, and does not wait for a note still under way on its
// thread.
void reset_for_testing() {
  std::lock_guard lock(g_mu);
  g_platform = {};
  g_configured = false;
  g_app.reset();
  g_texts.reset();
  g_note_told.store(false);
  g_note_busy.store(false);
  g_permission_asked.store(false);
}

}  // namespace background

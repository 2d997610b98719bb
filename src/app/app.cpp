/*
 * Starts the desktop program and routes what the backend reports. start fills in the handlers, has
 * the backend build with them and then runs it; the setup handler launches the start-up questions
 * on their own thread and initialises the watcher, the background part and the menu. Calls from
 * the page go to the shell's facilities, to a serial worker for the token store, or straight to
 * dispatch. The one piece of shared state is the future that tells when the start-up questions are
 * done.
 */
#include "app/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/dispatch.h"
#include "background/background.h"
#include "commands/registry.h"
#include "dedi_watcher/watcher.h"
#include "facilities/facilities.h"
#include "facilities/registry.h"
#include "notifications/notifications.h"
#include "power/power.h"
#include "util/diag.h"
#include "util/serial_worker.h"

namespace app {

using platform::MenuItem;
using platform::StandardItem;
using platform::WindowAction;

// About is the one entry with an id of its own, which on_menu compares against; the others are
// standard items.
platform::Menu build_menu() {
  auto std_item = MenuItem::standard_item;
  auto sep = MenuItem::separator;
  return {
      {"Velmora Dedi",
       {MenuItem::custom(std::string(kAboutItem), "About Velmora Dedi"), sep(),
        std_item(StandardItem::Services), sep(), std_item(StandardItem::Hide),
        std_item(StandardItem::HideOthers), std_item(StandardItem::ShowAll), sep(),
        std_item(StandardItem::Quit)}},
      {"Edit",
       {std_item(StandardItem::Undo), std_item(StandardItem::Redo), sep(), std_item(StandardItem::Cut),
        std_item(StandardItem::Copy), std_item(StandardItem::Paste), std_item(StandardItem::SelectAll)}},
      {"View", {std_item(StandardItem::ToggleFullScreen)}},
      {"Window",
       {std_item(StandardItem::Minimize), std_item(StandardItem::Zoom), sep(),
        std_item(StandardItem::CloseWindow)}},
  };
}

void on_menu(const platform::App& app, std::string_view item_id) {
  if (item_id != kAboutItem) return;
  (void)app->emit(commands::events::kMenuAbout, nullptr);
}

// A close request hides the window instead, and true reports it as handled. The window therefore
// still exists when on_run_event is asked to show it again.
bool on_window_event(const platform::App& app, std::string_view label, platform::WindowEvent event) {
  if (event != platform::WindowEvent::CloseRequested) return false;
  (void)app->window_action(label, WindowAction::Hide);
  if (label == kMainWindow) background::on_main_hidden();
  return true;
}

void on_run_event(const platform::App& app, const platform::RunEvent& event) {
  if (event.kind != platform::RunEvent::Kind::Reopen || event.has_visible_windows) return;
  if (!app->has_window(kMainWindow)) return;
  (void)app->window_action(kMainWindow, WindowAction::Show);
  (void)app->window_action(kMainWindow, WindowAction::SetFocus);
}

namespace {

std::mutex g_startup_mu;
std::shared_future<void> g_startup;  // the last start-up questions asked; guarded by g_startup_mu

void ask_startup_questions(const platform::App& app) {
  macos_notifications::initialize(app);
  macos_power::disable_app_nap();
}

}  // namespace

// Returns true if the questions are done within the limit, or if setup has not asked any yet. The
// future is copied under the lock and waited on outside it, so a long wait does not block setup.
bool wait_for_startup_questions(std::chrono::milliseconds limit) {
  std::shared_future<void> startup;
  {
    std::lock_guard lock(g_startup_mu);
    startup = g_startup;
  }
  return !startup.valid() || startup.wait_for(limit) == std::future_status::ready;
}

Status setup(const platform::App& app, platform::Backend& backend) {
  // Both wait on answers over D-Bus; the UI thread meanwhile serves the page its first load.
  auto asked = std::make_shared<std::promise<void>>();
  {
    // Stored before the thread starts: a caller that found no future here would take the questions
    // as already answered.
    std::lock_guard lock(g_startup_mu);
    g_startup = asked->get_future().share();
  }
  try {
    std::thread([app, asked] {
      // Linux allows 15 characters for a thread name, and this one uses them all; a longer name
      // would be refused.
      pthread_setname_np(pthread_self(), "velmora-startup");
      ask_startup_questions(app);
      asked->set_value();
    }).detach();
  } catch (const std::system_error& e) {
    // The thread's constructor threw, so its body never ran and the promise is still unset.
    // Setting it below keeps waiters from running into their limit.
    diag::line(std::string("start-up thread failed to start (") + e.what() + "); asking on the UI thread");
    ask_startup_questions(app);
    asked->set_value();
  }
  // These do not wait for the answers, so they may run before the notifications are initialised.
  dedi_watcher::initialize(app);
  background::initialize(app);
  return backend.set_menu(build_menu());
}

bool is_command(std::string_view name) {
  for (const auto& spec : commands::kCommands) {
    if (spec.name == name) return true;
  }
  return false;
}

// _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit fflush
// before it.
void exit_fatally(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

int start(platform::Backend& backend, const Fatal& fatal) {
  platform::Handlers handlers;
  // The program's own commands, then the shell's facilities (each behind the page's permissions);
  // any other name is answered by the dispatcher as not found.
  auto shell = std::make_shared<facilities::Facilities>(facilities::build_options());
  // The token store may wait for the user (a keyring asking to be unlocked): its commands run off
  // the UI thread, in the order they came, so the window keeps responding.
  auto keyring = std::make_shared<SerialWorker>("velmora-secrets");
  // The handler holds the backend by reference, so the backend must outlive it; the facilities and
  // the worker are kept alive by shared ownership.
  handlers.invoke = [shell, keyring, &backend](std::string_view name, std::string_view args,
                                               const platform::ReplyFn& reply) {
    // The program's own commands win if a facility has the same name.
    if (!is_command(name) && facilities::is_facility_command(name)) {
      shell->invoke(backend.app(), name, args, reply);
      return;
    }
    if (name == commands::kSecretStoreGet || name == commands::kSecretStoreSet ||
        name == commands::kSecretStoreStatus) {
      // The job may run after this handler has returned, when the views could dangle, so it takes
      // its own copies of the name and arguments.
      keyring->post(
          [name = std::string(name), args = std::string(args), reply] { reply(dispatch(name, args)); });
      return;
    }
    reply(dispatch(name, args));
  };
  handlers.setup = [fatal](const platform::App& app, platform::Backend& b) -> Status {
    Status s = setup(app, b);
    if (!s) fatal("Failed to setup app: error encountered during setup hook: " + s.error());
    return s;
  };
  handlers.menu = &on_menu;
  handlers.window = &on_window_event;
  handlers.run_event = &on_run_event;

  Status built = backend.build(std::move(handlers));
  // Should fatal return instead of ending the process, the exit code 1 still reports the failure
  // and run is not reached.
  if (!built) {
    fatal("error while building Velmora Dedi: " + built.error());
    return 1;
  }
  return backend.run();
}

}  // namespace app

// The program's entry on Linux: the GTK backend with the packed identity, started.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/app.h"
#include "background/background.h"
#include "commands/notification_settings.h"
#include "config/identity.h"
#include "facilities/updates.h"
#include "http/client.h"
#include "notifications/notifications.h"
#include "platform/gtk/bench_marks.h"
#include "platform/gtk/dbus_background_portal.h"
#include "platform/gtk/dbus_logind_inhibitor.h"
#include "platform/gtk/dbus_notification_center.h"
#include "platform/gtk/dbus_secret_service.h"
#include "platform/gtk/dbus_status_item.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/rendering.h"
#include "platform/gtk/rendering_rule.h"
#include "platform/gtk/status_icon.h"
#include "platform/gtk/xdg_autostart.h"
#include "platform/gtk/xdg_notification_settings.h"
#include "power/power.h"
#include "secrets/secrets.h"

namespace app {

namespace {

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

bool automation_requested(int argc, char** argv) {
  if (has_flag(argc, argv, "--automation")) return true;
  const char* env = std::getenv("VELMORA_AUTOMATION");
  return env != nullptr && std::strcmp(env, "1") == 0;
}

// The status item, the login entry and the background portal; the status item's unread total
// follows the launcher badge.
void set_background_platform(platform::gtk::Options& options) {
  platform::gtk::DbusStatusItemOptions item;
  item.id = config::kIdentifier;
  item.title = config::kProductName;
  item.icon_name = config::kIdentifier;
  item.pixmaps = platform::gtk::status_icon_pixmaps();
  options.status_item = std::make_shared<platform::gtk::DbusStatusItem>(std::move(item));

  platform::gtk::XdgAutostartOptions login;
  login.directory = platform::gtk::autostart_directory();
  login.file_name = std::string(config::kIdentifier) + ".desktop";
  login.name = config::kProductName;
  login.comment = config::kDescription;
  login.icon = config::kIdentifier;
  login.executable = options.executable;

  background::Platform p;
  p.status_item = options.status_item;
  p.autostart = std::make_shared<platform::gtk::XdgAutostart>(std::move(login));
  p.permission =
      std::make_shared<platform::gtk::DbusBackgroundPortal>(platform::gtk::BackgroundPortalOptions{});
  p.note_marker =
      std::filesystem::path(g_get_user_data_dir()) / config::kDataDirName / "background-note-shown";
  background::set_platform(std::move(p));
}

}  // namespace

void run(int argc, char** argv) {
  // `--version`: which version this file is, without starting anything (nor needing a display).
  if (has_flag(argc, argv, "--version")) {
    std::printf("%s %s\n", config::kProductName, config::kVersion);
    std::fflush(stdout);
    _exit(0);
  }
  // `--updates`: how this copy is updated (itself, by the package manager, or not at all).
  if (has_flag(argc, argv, "--updates")) {
    std::printf("%s\n", facilities::describe_updates(facilities::updater_settings()).c_str());
    std::fflush(stdout);
    _exit(0);
  }
  // The GL probe's child: the renderer's name, and gone (rendering.h).
  if (has_flag(argc, argv, platform::gtk::rendering::kProbeArgument))
    _exit(platform::gtk::print_gl_renderer());
  // While this is still the only thread.
  platform::gtk::keep_gl_out_of_this_process();
  http::global_init();
  platform::gtk::Options options;
  options.application_id = config::kIdentifier;
  options.product_name = config::kProductName;
  options.version = config::kVersion;
  options.data_dir_name = config::kDataDirName;
  options.automation = automation_requested(argc, argv);
  options.quit_running = has_flag(argc, argv, "--quit");
  options.bench_marks =
      platform::gtk::bench_marks::requested(std::getenv(platform::gtk::bench_marks::kVariable));
  if (options.bench_marks) {
    platform::gtk::bench_marks::enable_shell_marks();
    platform::gtk::bench_marks::shell_mark("main");
  }
  // The path read now stays right even if an update replaces the file later.
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) options.executable.assign(self, static_cast<std::size_t>(length));
  options.arguments.assign(argv, argv + argc);
  options.start_hidden = has_flag(argc, argv, "--hidden");
  notifications::set_center(std::make_shared<platform::gtk::DbusNotificationCenter>(
      platform::gtk::DbusCenterOptions{config::kProductName, config::kIdentifier, "", 256}));
  secrets::set_service(
      std::make_shared<platform::gtk::DbusSecretService>(std::string(config::kIdentifier) + ".Secret"));
  power::set_inhibitor(
      std::make_shared<platform::gtk::DbusLogindInhibitor>("Corvane", "Checking for new mail"));
  commands::set_notification_settings(std::make_shared<platform::gtk::XdgNotificationSettings>());
  if (!options.quit_running) set_background_platform(options);
  auto backend = platform::gtk::make_backend(options);
  int status = start(*backend);
  std::fflush(nullptr);
  // The watcher thread is never joined; leave without running static destructors under it.
  _exit(status);
}

}  // namespace app

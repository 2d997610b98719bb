// The Linux shell: a GTK 3 application with one undecorated window holding a WebKitGTK view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/background.h"

namespace platform::gtk {

struct Options {
  std::string application_id;  // reverse-DNS; also the single-instance name on the session bus
  std::string product_name;    // window title and menu texts
  std::string version;
  std::string data_dir_name;  // folder under the XDG data and cache homes
  bool automation = false;    // let WebKitWebDriver drive the main view
  bool quit_running = false;  // only ask the running instance to quit, then end
  bool bench_marks = false;   // write the console and the page's performance marks out
  // Start without showing the window (a start at login): the page loads and the watcher runs;
  // the window is first mapped when the user asks for it. A second start made so while the
  // program runs changes nothing.
  bool start_hidden = false;
  // The status item, whose unread total follows the launcher badge; may be null.
  std::shared_ptr<StatusItem> status_item;
  // What a restart runs again: this executable's path and the arguments it was started with
  // (argv[0] first). Without an executable, a restart only ends the program.
  std::string executable;
  std::vector<std::string> arguments;
};

std::unique_ptr<Backend> make_backend(const Options& options);

}  // namespace platform::gtk

// The program's start-up and its handlers for menu clicks, window events and run events.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace app {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kAboutItem = "about";

// The application menu, top to bottom.
platform::Menu build_menu();

// Menu clicks on the program's own items: "about" tells the page; the window is left alone.
void on_menu(const platform::App& app, std::string_view item_id);
// A close request hides the window instead of destroying it; returns whether the close is cancelled.
bool on_window_event(const platform::App& app, std::string_view label, platform::WindowEvent event);
// A reopen while no window is visible shows and focuses "main".
void on_run_event(const platform::App& app, const platform::RunEvent& event);
// The one-time steps once the main window exists: notifications, the activity assertion, the
// watcher thread, the menu. The first two ask D-Bus and run on a thread of their own, so that
// nothing waits for them.
Status setup(const platform::App& app, platform::Backend& backend);
// Waits (at most `limit`) until those two have been asked; false if they are still on their way.
bool wait_for_startup_questions(std::chrono::milliseconds limit);

// Whether `name` is one of the program's own commands (as opposed to a shell facility's).
bool is_command(std::string_view name);

// Prints a fatal message and ends the process.
using Fatal = std::function<void(const std::string& message)>;
[[noreturn]] void exit_fatally(const std::string& message);

// Builds the application on `backend` and runs it; returns the event loop's exit status.
int start(platform::Backend& backend, const Fatal& fatal = exit_fatally);

// The program's entry: the desktop backend, started. Does not return.
[[noreturn]] void run(int argc, char** argv);

}  // namespace app

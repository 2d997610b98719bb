// The program's life without its window: the status item's choices, starting at login, the texts
// the shell shows for it, and the one-time note that closing the window does not end the program.
//
// The status item and the login entry sit behind platform interfaces (platform/background.h);
// everything here is portable and safe to call from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/app_handle.h"
#include "platform/background.h"
#include "util/result.h"

namespace background {

// Everything the shell says itself about running in the background, in the page's language.
struct Texts {
  platform::StatusTexts status;
  std::string note_title;
  std::string note_body;
  std::string background_reason;  // why the program asks to run in the background

  bool operator==(const Texts&) const = default;
};

// The English texts, until the page has sent its own.
Texts default_texts();

// Reads the texts as the page sends them: {"showWindow", "checkMail", "quit", "unread",
// "noUnread", "noteTitle", "noteBody", "backgroundReason"}, each a non-empty text of bounded length; "unread"
// must hold "{count}". Unknown keys are ignored. The error says why, for the argument reader to wrap.
Result<Texts> parse_texts(const nlohmann::json& value);

struct Platform {
  std::shared_ptr<platform::StatusItem> status_item;           // may be null: no status item here
  std::shared_ptr<platform::Autostart> autostart;              // may be null: no start at login here
  std::shared_ptr<platform::BackgroundPermission> permission;  // may be null: nothing to ask
  // Where the note's having been shown is recorded, so that it is shown once per user; empty:
  // once per run.
  std::filesystem::path note_marker;
};

// Set once by the platform's entry, before initialize. Until then (a shell that does not live in
// the background, as in most tests) closing the window tells nothing.
void set_platform(Platform platform);

// Keeps the first handle and starts offering the status item, whose choices then act on it.
void initialize(platform::App app);

// The page's texts: kept for the note, handed to the status item. The first ones also ask the
// desktop's leave to run in the background, with the reason in the page's language.
void set_texts(const Texts& texts);
Texts texts();

// What a choice of the status item does: show the window (with the desktop's token for the
// click), ask the watcher for a poll at once, or end the program.
void on_status_action(platform::StatusAction action, const std::string& activation_token);

// The main window was hidden by a close request. Where no panel shows the status item, the first
// time tells (as a desktop notification) that the program goes on and how to end it; once told,
// never again. A note that could not be shown is tried again at a later close.
void on_main_hidden();

// Starting at login, as the page's switch reads and sets it.
Result<bool> autostart_enabled();
Status set_autostart(bool on);

// Tests only: the note is shown on the calling thread instead of one of its own, and state goes
// back to before set_platform.
void set_note_inline_for_testing(bool inline_note);
void reset_for_testing();

}  // namespace background

/*
 * Carries requests from the portable code to the UI thread: a request captures its arguments by
 * value in a closure, and the shell's queue runs it there later. A true or ok result therefore
 * means the work was queued, not that it is done. The two queries for window and display facts
 * need an answer, so they go through read_on_ui and may wait.
 */
#include "platform/gtk/shell_handle.h"

#include "platform/gtk/shell.h"

namespace platform::gtk {

namespace {

// Invalid UTF-8 is written as the replacement character; the library's default handler would throw
// instead.
std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool ShellHandle::emit(std::string_view event, const nlohmann::json& payload) {
  // The event name is copied and the payload turned into text before post returns, so neither
  // argument has to outlive the call.
  return shell_->queue().post([shell = shell_, name = std::string(event), text = dump_json(payload)] {
    shell->deliver_event(name, text);
  });
}

bool ShellHandle::has_window(std::string_view label) const {
  // The main window is the one label known here, and main_exists reads an atomic, so this needs no
  // trip to the UI thread.
  return label == "main" && shell_->main_exists();
}

bool ShellHandle::window_action(std::string_view label, WindowAction action) {
  if (!has_window(label)) return false;
  return shell_->queue().post([shell = shell_, action] { shell->act_on_main(action); });
}

bool ShellHandle::set_badge(std::optional<std::int64_t> count) {
  return shell_->queue().post([shell = shell_, count] { shell->show_badge(count); });
}

bool ShellHandle::refresh_badge(std::function<std::optional<std::int64_t>()> total) {
  // The total is computed on the UI thread when the work runs, so the badge shows the count of
  // that moment rather than of the posting.
  return shell_->queue().post([shell = shell_, total = std::move(total)] { shell->show_badge(total()); });
}

bool ShellHandle::present_window(std::string_view label, const std::string& activation_token) {
  if (!has_window(label)) return false;
  return shell_->queue().post([shell = shell_, token = activation_token] { shell->present_main(token); });
}

std::optional<WindowInfo> ShellHandle::window_info(std::string_view label) const {
  if (!has_window(label)) return std::nullopt;
  // Empty also when the queue is closed or the UI thread does not answer within three seconds.
  return shell_->read_on_ui<WindowInfo>([shell = shell_] { return shell->read_window(); });
}

std::optional<DisplayInfo> ShellHandle::display_info() const {
  if (!shell_->main_exists()) return std::nullopt;
  return shell_->read_on_ui<DisplayInfo>([shell = shell_] { return shell->read_display(); });
}

void ShellHandle::open_uri(const std::string& uri, StatusFn done) {
  // The callback is shared because a refused post destroys the closure; this copy is then still
  // there to report the error, on the calling thread and before open_uri returns.
  auto shared = std::make_shared<StatusFn>(std::move(done));
  if (!shell_->queue().post([shell = shell_, uri, shared] { shell->launch_uri(uri, std::move(*shared)); })) {
    (*shared)(Error{"the program is shutting down"});
  }
}

void ShellHandle::reveal_item(const std::string& path, StatusFn done) {
  auto shared = std::make_shared<StatusFn>(std::move(done));
  if (!shell_->queue().post([shell = shell_, path, shared] { shell->reveal(path, std::move(*shared)); })) {
    (*shared)(Error{"the program is shutting down"});
  }
}

Status ShellHandle::toggle_devtools() {
  if (!shell_->devtools_enabled()) {
    return Error{"the developer tools are off in this run (start the program with VELMORA_DEBUG=1)"};
  }
  if (!shell_->queue().post([shell = shell_] { shell->toggle_inspector(); })) {
    return Error{"the program is shutting down"};
  }
  return ok_status();
}

bool ShellHandle::set_spelling_languages(std::vector<std::string> page_locales) {
  // Without mutable the captured list would be const and the move below would copy it.
  return shell_->queue().post([shell = shell_, locales = std::move(page_locales)]() mutable {
    shell->set_page_locales(std::move(locales));
  });
}

bool ShellHandle::exit(int code) {
  // Goes straight to the shell's quit with the code, while quit() below lets the page be told
  // first.
  return shell_->queue().post([shell = shell_, code] { shell->quit(code, false); });
}

bool ShellHandle::quit() {
  return shell_->queue().post([shell = shell_] { shell->quit_after_page(); });
}

bool ShellHandle::restart() {
  return shell_->queue().post([shell = shell_] { shell->quit(0, true); });
}

}  // namespace platform::gtk

/*
 * Stands in for the shell in memory: accepted requests are recorded under one mutex, and tests
 * read copies of the records. Setters choose the conditions requests meet, such as a missing
 * window or a failing emit. Badge work can be queued for the test to run later, in place of a UI
 * thread. FakeBackend passes its one FakeApp to the handlers that build stores, so build comes
 * before run and the simulated clicks; handlers not set are skipped. Callbacks run with the mutex
 * released, so they may call back into the fake.
 */
#include "platform/fake/fake_app.h"

#include <utility>

namespace platform::fake {

bool FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mu_);
  // A refused emit leaves no record, so events_ holds accepted events only.
  if (emit_fails_) return false;
  events_.push_back({std::string(event), payload});
  return true;
}

bool FakeApp::has_window(std::string_view label) const {
  std::lock_guard lock(mu_);
  return label == "main" && main_exists_;
}

bool FakeApp::window_action(std::string_view label, WindowAction action) {
  std::lock_guard lock(mu_);
  if (label != "main" || !main_exists_) return false;
  windows_.push_back({std::string(label), action});
  // Only Hide and Show change the tracked visibility; other actions, Close and Minimize included,
  // are just recorded.
  if (action == WindowAction::Hide) main_visible_ = false;
  if (action == WindowAction::Show) main_visible_ = true;
  return true;
}

bool FakeApp::set_badge(std::optional<std::int64_t> count) {
  std::lock_guard lock(mu_);
  if (defer_ui_work_) {
    // The count is fixed now, though recorded later. The work locks again because it runs after
    // this call has let go of the mutex, and it holds a plain pointer, so this FakeApp must
    // outlive it.
    deferred_ui_work_.emplace_back([this, count] {
      std::lock_guard inner(mu_);
      badges_.push_back(count);
    });
    return true;
  }
  badges_.push_back(count);
  return true;
}

// The fake has no UI thread of its own: the total is read when the request is carried out, at
// once or when the test runs the deferred work, as the UI thread would. It is read with no lock
// of the fake held, since it takes the caller's own locks.
bool FakeApp::refresh_badge(std::function<std::optional<std::int64_t>()> total) {
  // Two refreshes queued while the total is 3 both record 5 if it has become 5 before they run;
  // set_badge(3) queued at the same moment still records 3.
  auto apply = [this, total = std::move(total)] {
    auto count = total();
    std::lock_guard lock(mu_);
    badges_.push_back(count);
  };
  {
    std::lock_guard lock(mu_);
    if (defer_ui_work_) {
      deferred_ui_work_.emplace_back(std::move(apply));
      return true;
    }
  }
  apply();
  return true;
}

void FakeApp::set_defer_ui_work(bool defer) {
  std::lock_guard lock(mu_);
  // Turning deferral off does not run what is already queued; that stays until it is taken.
  defer_ui_work_ = defer;
}

std::vector<std::function<void()>> FakeApp::take_deferred_ui_work() {
  std::lock_guard lock(mu_);
  // Leaves the queue empty, so each piece is handed over once. The caller runs the pieces, in
  // order, after the mutex is released, which they need since each locks it.
  return std::exchange(deferred_ui_work_, {});
}

// As the real shell does it: un-minimise, show, focus, in this order.
bool FakeApp::present_window(std::string_view label, const std::string& activation_token) {
  std::lock_guard lock(mu_);
  if (label != "main" || !main_exists_) return false;
  for (auto action : {WindowAction::Unminimize, WindowAction::Show, WindowAction::SetFocus}) {
    windows_.push_back({std::string(label), action});
  }
  main_visible_ = true;
  // Recorded even when empty, so there is one entry for each accepted call.
  activation_tokens_.push_back(activation_token);
  return true;
}

std::optional<WindowInfo> FakeApp::window_info(std::string_view label) const {
  std::lock_guard lock(mu_);
  if (label != "main" || !main_exists_) return std::nullopt;
  WindowInfo info = window_info_;
  // The tracked visibility replaces whatever set_window_info gave; the other fields come back as
  // set, whatever actions were requested since.
  info.visible = main_visible_;
  return info;
}

std::optional<DisplayInfo> FakeApp::display_info() const {
  std::lock_guard lock(mu_);
  return display_info_;
}

void FakeApp::open_uri(const std::string& uri, StatusFn done) {
  Status outcome = ok_status();
  {
    std::lock_guard lock(mu_);
    // "mailto:a" gives "mailto"; without a colon the whole text counts as the scheme.
    std::string scheme = uri.substr(0, uri.find(':'));
    if (uri_handlers_.contains(scheme)) {
      opened_.push_back(uri);
    } else {
      outcome = Error{"no application handles " + scheme + ": addresses"};
    }
  }
  // Runs on the calling thread before open_uri returns, and must not be an empty function.
  done(std::move(outcome));
}

void FakeApp::reveal_item(const std::string& path, StatusFn done) {
  {
    std::lock_guard lock(mu_);
    revealed_.push_back(path);
  }
  done(ok_status());
}

Status FakeApp::toggle_devtools() {
  std::lock_guard lock(mu_);
  if (!devtools_available_) return Error{"the developer tools are off in this run"};
  ++devtools_toggles_;
  return ok_status();
}

bool FakeApp::set_spelling_languages(std::vector<std::string> page_locales) {
  std::lock_guard lock(mu_);
  spelling_.push_back(std::move(page_locales));
  return true;
}

bool FakeApp::exit(int code) {
  std::lock_guard lock(mu_);
  exits_.push_back(code);
  return true;
}

bool FakeApp::quit() {
  std::lock_guard lock(mu_);
  ++quits_;
  return true;
}

bool FakeApp::restart() {
  std::lock_guard lock(mu_);
  ++restarts_;
  return true;
}

void FakeApp::set_window_info(const WindowInfo& info) {
  std::lock_guard lock(mu_);
  window_info_ = info;
}

void FakeApp::set_display_info(const DisplayInfo& info) {
  std::lock_guard lock(mu_);
  display_info_ = info;
}

void FakeApp::set_uri_handlers(std::set<std::string> schemes) {
  std::lock_guard lock(mu_);
  uri_handlers_ = std::move(schemes);
}

std::vector<std::string> FakeApp::opened_uris() const {
  std::lock_guard lock(mu_);
  return opened_;
}

std::vector<std::string> FakeApp::revealed_items() const {
  std::lock_guard lock(mu_);
  return revealed_;
}

void FakeApp::set_devtools_available(bool available) {
  std::lock_guard lock(mu_);
  devtools_available_ = available;
}

int FakeApp::devtools_toggles() const {
  std::lock_guard lock(mu_);
  return devtools_toggles_;
}

std::vector<std::vector<std::string>> FakeApp::spelling_requests() const {
  std::lock_guard lock(mu_);
  return spelling_;
}

std::vector<int> FakeApp::exit_requests() const {
  std::lock_guard lock(mu_);
  return exits_;
}

int FakeApp::quit_requests() const {
  std::lock_guard lock(mu_);
  return quits_;
}

int FakeApp::restart_requests() const {
  std::lock_guard lock(mu_);
  return restarts_;
}

void FakeApp::set_main_window(bool exists) {
  std::lock_guard lock(mu_);
  // Visibility is kept apart, so a window that is removed and set again is as visible as before.
  main_exists_ = exists;
}

void FakeApp::set_emit_fails(bool fails) {
  std::lock_guard lock(mu_);
  emit_fails_ = fails;
}

bool FakeApp::main_visible() const {
  std::lock_guard lock(mu_);
  return main_exists_ && main_visible_;
}

std::vector<EmittedEvent> FakeApp::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<EmittedEvent> FakeApp::events_named(std::string_view name) const {
  std::lock_guard lock(mu_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

std::vector<WindowRequest> FakeApp::window_requests() const {
  std::lock_guard lock(mu_);
  return windows_;
}

std::vector<std::string> FakeApp::activation_tokens() const {
  std::lock_guard lock(mu_);
  return activation_tokens_;
}

std::vector<std::optional<std::int64_t>> FakeApp::badges() const {
  std::lock_guard lock(mu_);
  return badges_;
}

std::optional<std::int64_t> FakeApp::last_badge() const {
  std::lock_guard lock(mu_);
  // nullopt means either that no badge was recorded or that the last request removed it; badges()
  // tells the two apart.
  return badges_.empty() ? std::nullopt : badges_.back();
}

void FakeApp::clear() {
  // Drops the records only. The window's state, the chosen conditions and queued UI work stay, so
  // work queued earlier can still add a badge afterwards.
  std::lock_guard lock(mu_);
  events_.clear();
  windows_.clear();
  activation_tokens_.clear();
  badges_.clear();
  opened_.clear();
  revealed_.clear();
  exits_.clear();
  restarts_ = 0;
  quits_ = 0;
  devtools_toggles_ = 0;
  spelling_.clear();
}

FakeBackend::FakeBackend() : app_(std::make_shared<FakeApp>()) {
  // Until run() adds the window, requests on "main" are refused.
  app_->set_main_window(false);
}

Status FakeBackend::build(Handlers handlers) {
  steps_.emplace_back("build");
  // The step is already recorded, so a failed build shows in steps_, while handlers_ stays as it
  // was.
  if (!build_error_.empty()) return Error{build_error_};
  handlers_ = std::move(handlers);
  return ok_status();
}

int FakeBackend::run() {
  App app = app_;
  // Ready comes before the window exists, so its handler finds no "main"; setup, further down,
  // does.
  if (handlers_.run_event) handlers_.run_event(app, RunEvent{RunEvent::Kind::Ready, false});
  app_->set_main_window(true);
  steps_.emplace_back("window");
  if (handlers_.setup) {
    steps_.emplace_back("setup");
    Status s = handlers_.setup(app, *this);
    // A setup error becomes exit status 1. Otherwise run returns at once, with no loop, and the
    // test sends later events through the methods below.
    if (!s) return 1;
  }
  return 0;
}

Status FakeBackend::set_menu(const Menu& menu) {
  steps_.emplace_back("menu");
  if (!menu_error_.empty()) return Error{menu_error_};
  menu_ = menu;
  return ok_status();
}

void FakeBackend::close_main() {
  App app = app_;
  // The handler's answer is not used: the window changes only by what the handler asks of the app.
  if (handlers_.window) handlers_.window(app, "main", WindowEvent::CloseRequested);
}

void FakeBackend::reopen(bool has_visible_windows) {
  App app = app_;
  if (handlers_.run_event) handlers_.run_event(app, RunEvent{RunEvent::Kind::Reopen, has_visible_windows});
}

void FakeBackend::click_menu(std::string_view id) {
  App app = app_;
  if (handlers_.menu) handlers_.menu(app, id);
}

}  // namespace platform::fake

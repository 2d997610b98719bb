#include "platform/fake/fake_app.h"

namespace platform::fake {

bool FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mu_);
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
  if (action == WindowAction::Hide) main_visible_ = false;
  if (action == WindowAction::Show) main_visible_ = true;
  return true;
}

bool FakeApp::set_badge(std::optional<std::int64_t> count) {
  std::lock_guard lock(mu_);
  badges_.push_back(count);
  return true;
}

void FakeApp::set_main_window(bool exists) {
  std::lock_guard lock(mu_);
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

std::vector<std::optional<std::int64_t>> FakeApp::badges() const {
  std::lock_guard lock(mu_);
  return badges_;
}

std::optional<std::int64_t> FakeApp::last_badge() const {
  std::lock_guard lock(mu_);
  return badges_.empty() ? std::nullopt : badges_.back();
}

void FakeApp::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
  windows_.clear();
  badges_.clear();
}

FakeBackend::FakeBackend() : app_(std::make_shared<FakeApp>()) {
  app_->set_main_window(false);
}

Status FakeBackend::build(Handlers handlers) {
  steps_.push_back("build");
  if (!build_error_.empty()) return Error{build_error_};
  handlers_ = std::move(handlers);
  return ok_status();
}

int FakeBackend::run() {
  App app = app_;
  if (handlers_.run_event) handlers_.run_event(app, RunEvent{RunEvent::Kind::Ready, false});
  app_->set_main_window(true);
  steps_.push_back("window");
  if (handlers_.setup) {
    steps_.push_back("setup");
    Status s = handlers_.setup(app, *this);
    if (!s) return 1;
  }
  return 0;
}

Status FakeBackend::set_menu(const Menu& menu) {
  steps_.push_back("menu");
  if (!menu_error_.empty()) return Error{menu_error_};
  menu_ = menu;
  return ok_status();
}

void FakeBackend::close_main() {
  App app = app_;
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

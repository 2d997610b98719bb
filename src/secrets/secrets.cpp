/*
 * Keeps named secrets in the desktop's secret service or, failing that, in this process's memory.
 * One mutex-guarded state holds the chosen backend, the memory map and the service pointer. get,
 * set and persistent first call decide, which probes the service while the backend is undecided;
 * then they act on the backend it chose. A failed write or delete moves the backend to memory, and
 * later calls follow it there.
 */
#include "secrets/secrets.h"

#include <map>
#include <mutex>

#include "config/identity.h"
#include "util/diag.h"

namespace secrets {

namespace {

// mu guards all the other fields, and the helpers that take a State expect their caller to hold
// it. std::less<> lets the map be searched with a string_view without building a string.
struct State {
  std::mutex mu;
  Backend backend = Backend::Undecided;
  std::map<std::string, std::string, std::less<>> memory;
  std::shared_ptr<platform::SecretService> service;
};

State& state() {
  static State s;
  return s;
}

// Decides, once, which store answers: the Secret Service when one opens a session with us,
// else this process's memory.
void decide(State& s) {
  // Any settled backend ends the function here, so a failed probe is not repeated on each call and
  // the diagnostic line is not written again.
  if (s.backend != Backend::Undecided) return;
  Status opened = s.service != nullptr ? s.service->open() : Status(Error{"none on this platform"});
  if (opened) {
    s.backend = Backend::SecretService;
    return;
  }
  s.backend = Backend::Memory;
  diag::line("no Secret Service on the session bus (" + opened.error() +
             "); sign-in tokens are kept in memory for this run only");
}

// The Secret Service answered but cannot keep values (no default keyring to write to, a refused
// prompt): rather than making sign-in impossible, keep them for this run, as without a service.
void fall_back_to_memory(State& s, const std::string& why) {
  s.backend = Backend::Memory;
  diag::line("the Secret Service could not store a value (" + why +
             "); sign-in tokens are kept in memory for this run only");
}

std::string label_for(std::string_view name) {
  return std::string(config::kProductName) + " " + std::string(name);
}

Status check_name(std::string_view name) {
  if (name.empty()) return Error{"a secret needs a name"};
  return ok_status();
}

}  // namespace

Result<std::optional<std::string>> get(std::string_view name) {
  if (auto checked = check_name(name); !checked) return Error{checked.error()};
  State& s = state();
  std::lock_guard lock(s.mu);
  decide(s);
  // The null check covers a backend forced to SecretService by reset_for_testing while no service
  // is set.
  if (s.backend == Backend::Memory || s.service == nullptr) {
    auto it = s.memory.find(name);
    // A missing name is a success holding an empty optional; an Error is kept for a bad name or a
    // service that failed to read.
    if (it == s.memory.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  // The service is called with the mutex held, so while it waits for the user to unlock a keyring,
  // other threads calling into this namespace wait as well.
  auto found = s.service->lookup(std::string(name));
  if (!found) return Error{"could not read from the Secret Service: " + found.error()};
  return found;
}

Status set(std::string_view name, const std::optional<std::string>& value) {
  if (auto checked = check_name(name); !checked) return checked;
  State& s = state();
  std::lock_guard lock(s.mu);
  decide(s);
  if (s.backend == Backend::Memory || s.service == nullptr) {
    if (value) {
      s.memory.insert_or_assign(std::string(name), *value);
    } else if (auto it = s.memory.find(name); it != s.memory.end()) {
      s.memory.erase(it);
    }
    return ok_status();
  }
  const std::string key(name);
  if (value) {
    Status stored = s.service->store(key, label_for(name), *value);
    // The refused value is put in memory after the switch, so the caller still gets success and a
    // following get finds it.
    if (!stored) {
      fall_back_to_memory(s, stored.error());
      s.memory.insert_or_assign(key, *value);
    }
    return ok_status();
  }
  Status cleared = s.service->clear(key);
  if (!cleared) fall_back_to_memory(s, cleared.error());
  return ok_status();
}

void set_service(std::shared_ptr<platform::SecretService> service) {
  State& s = state();
  std::lock_guard lock(s.mu);
  // Replaces the pointer without touching the backend: once a decision has been made, a service
  // set later is not probed.
  s.service = std::move(service);
}

Backend backend() {
  State& s = state();
  std::lock_guard lock(s.mu);
  // Reports the current state without calling decide, so unlike persistent() it does not start a
  // probe.
  return s.backend;
}

bool persistent() {
  State& s = state();
  std::lock_guard lock(s.mu);
  decide(s);
  return s.backend == Backend::SecretService;
}

void reset_for_testing(Backend force) {
  State& s = state();
  std::lock_guard lock(s.mu);
  // With Undecided, the next get, set or persistent call probes again. The service pointer is left
  // as it was.
  s.backend = force;
  s.memory.clear();
}

}  // namespace secrets

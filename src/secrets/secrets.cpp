#include "secrets/secrets.h"

#include <libsecret/secret.h>

#include <map>
#include <memory>
#include <mutex>

#include "config/identity.h"
#include "util/diag.h"

namespace secrets {

namespace {

// One schema for every value of this program; the attribute "name" tells the values apart.
const SecretSchema* schema() {
  static const std::string schema_name = std::string(config::kIdentifier) + ".Secret";
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = schema_name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

std::string message_of(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// A password as the Secret Service hands it over, wiped from memory when it goes.
using Password = std::unique_ptr<gchar, decltype(&secret_password_free)>;

struct State {
  std::mutex mu;
  Backend backend = Backend::Undecided;
  std::map<std::string, std::string, std::less<>> memory;
};

State& state() {
  static State s;
  return s;
}

// Decides, once, which store answers: the Secret Service when one opens a session with us,
// else this process's memory.
void decide(State& s) {
  if (s.backend != Backend::Undecided) return;
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service != nullptr) {
    s.backend = Backend::SecretService;
    return;
  }
  s.backend = Backend::Memory;
  diag::line("no Secret Service on the session bus (" + message_of(error) +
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
  if (s.backend == Backend::Memory) {
    auto it = s.memory.find(name);
    if (it == s.memory.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  const std::string key(name);
  g_autoptr(GError) error = nullptr;
  Password found(secret_password_lookup_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr),
                 &secret_password_free);
  if (error != nullptr) return Error{"could not read from the Secret Service: " + message_of(error)};
  if (found == nullptr) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(found.get())};
}

Status set(std::string_view name, const std::optional<std::string>& value) {
  if (auto checked = check_name(name); !checked) return checked;
  State& s = state();
  std::lock_guard lock(s.mu);
  decide(s);
  if (s.backend == Backend::Memory) {
    if (value) {
      s.memory.insert_or_assign(std::string(name), *value);
    } else if (auto it = s.memory.find(name); it != s.memory.end()) {
      s.memory.erase(it);
    }
    return ok_status();
  }
  const std::string key(name);
  g_autoptr(GError) error = nullptr;
  if (value) {
    const std::string label = label_for(name);
    gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value->c_str(),
                                   nullptr, &error, "name", key.c_str(), nullptr);
    if (!stored || error != nullptr) {
      fall_back_to_memory(s, message_of(error));
      s.memory.insert_or_assign(key, *value);
    }
    return ok_status();
  }
  secret_password_clear_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
  if (error != nullptr) fall_back_to_memory(s, message_of(error));
  return ok_status();
}

Backend backend() {
  State& s = state();
  std::lock_guard lock(s.mu);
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
  s.backend = force;
  s.memory.clear();
}

}  // namespace secrets

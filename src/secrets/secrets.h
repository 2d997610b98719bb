// The page's protected store: a few named secrets (the sign-in token map) that must never sit in
// the web view's storage as clear text.
//
// The values live in the desktop's secret store (platform::SecretService; on Linux the Secret
// Service), one item per name. When no store answers (or none is set), the values live in this
// process's memory for the run only, and one "velmora: " line says so. Values never reach a log.
//
// The first call decides which of the two answers; a Secret Service that refuses a write hands
// over to memory for the rest of the run (one line says so). All functions are
// safe from any thread; the Secret Service calls block the caller until the service answers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"
#include "util/result.h"

namespace secrets {

// The desktop's store; set once before the first call. Without one, values stay in memory.
void set_service(std::shared_ptr<platform::SecretService> service);

enum class Backend { Undecided, SecretService, Memory };

// The value stored under `name`, or nothing when there is none.
Result<std::optional<std::string>> get(std::string_view name);

// Stores `value` under `name`; nothing deletes it.
Status set(std::string_view name, const std::optional<std::string>& value);

// Which store answers (Undecided before the first call).
Backend backend();

// Whether the values outlive this run: true while the Secret Service keeps them, false once they
// live in this process's memory. Decides the store first when no call has yet, so it may block
// like get and set.
bool persistent();

// Tests: forget the decision and the memory values; `force` skips the probe.
void reset_for_testing(Backend force = Backend::Undecided);

}  // namespace secrets

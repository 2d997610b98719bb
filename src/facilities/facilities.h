// The shell's facilities as the page reaches them: the permission check, then the operation.
// The command names and what the page may call are declared in registry.h.
//
// Replies (platform::ReplyFn) may come later and from other threads: the HTTP client and the
// notification operations work off the UI thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/http_client.h"
#include "facilities/outbox.h"
#include "facilities/scope.h"
#include "facilities/updates.h"
#include "platform/app_handle.h"
#include "platform/backend.h"
#include "util/serial_worker.h"

namespace facilities {

struct Options {
  std::vector<Origin> http_scope;  // the tenant origins
  std::string user_agent;          // of the page's HTTP requests
  std::string app_dir;             // the program's folder name under the desktop's data homes
  UpdaterSettings updater;         // where updates come from and what they replace
  std::string outbox_dir;          // the outbox's folder (see outbox.h)
};

// Options for this build: the configured tenant origins and the program's identity.
Options build_options();

class Facilities {
 public:
  explicit Facilities(Options options);

  // Runs facility command `name` (a "plugin:" name) for the page. Refused with
  // "Command {name} not allowed by ACL" unless the page may call it.
  void invoke(const platform::App& app, std::string_view name, std::string_view args_json,
              const platform::ReplyFn& reply);

  http::Client& http_client() { return http_; }
  Updates& updates() { return updates_; }
  const outbox::Store& outbox() const { return outbox_; }
  // The outbox's disk work, one piece at a time in the order the page asked.
  SerialWorker& outbox_worker() { return outbox_worker_; }

 private:
  Options options_;
  http::Client http_;
  Updates updates_;
  outbox::Store outbox_;
  SerialWorker outbox_worker_{"velmora-outbox"};
};

std::string acl_refusal(std::string_view name);

}  // namespace facilities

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
#include "facilities/scope.h"
#include "facilities/updates.h"
#include "platform/app_handle.h"
#include "platform/backend.h"

namespace facilities {

struct Options {
  std::vector<Origin> http_scope;  // the tenant origins
  std::string user_agent;          // of the page's HTTP requests
  std::string app_dir;             // the program's folder name under the desktop's data homes
  UpdaterSettings updater;         // where updates come from and what they replace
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

 private:
  Options options_;
  http::Client http_;
  Updates updates_;
};

std::string acl_refusal(std::string_view name);

}  // namespace facilities

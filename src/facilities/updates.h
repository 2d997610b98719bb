// The updater facility as the page calls it:
//   check                 {}                 → null, or the offer
//                         {available: true, currentVersion, version, date, body, rawJson, rid}
//   download              {rid, onEvent?}    → null once the archive is downloaded and verified
//   install               {rid}              → null once the verified archive replaced the program
//   download_and_install  {rid, onEvent?}    → both
// `rid` is the handle that check answered (resources|close releases it). `onEvent` is a channel
// id chosen by the page: the download's progress goes out as the event "velmora://channel/{id}"
// with {event: "Started", data: {contentLength}}, {event: "Progress", data: {chunkLength}} and
// {event: "Finished"}. Restarting into the new version is process control's restart.
//
// Nothing is installed that did not verify against the configured key, nothing older than the
// running version is offered, and every failure leaves the installed program as it was. Each
// call works on a thread of its own; the UI thread never waits for the network or the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/app_handle.h"
#include "platform/backend.h"

namespace facilities {

inline constexpr std::string_view kChannelEventPrefix = "velmora://channel/";

struct UpdaterSettings {
  std::string endpoint;         // the release manifest's URL
  std::string public_key;       // base64 of the minisign public key file
  std::string current_version;  // of the running program
  std::string target;           // this build's entry in the manifest's "platforms"
  std::string executable;       // the file an install replaces
  std::string user_agent;
  std::size_t max_archive_bytes = std::size_t{512} * 1024 * 1024;
  long manifest_timeout_ms = 30000;
  long archive_timeout_ms = 30L * 60 * 1000;
};

// This build's settings: the deployment's endpoint and key, the running executable.
UpdaterSettings updater_settings();

class Updates {
 public:
  explicit Updates(UpdaterSettings settings);
  ~Updates();
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  void check(platform::ReplyFn reply);
  void download(const platform::App& app, const nlohmann::json& args, platform::ReplyFn reply);
  void install(const nlohmann::json& args, platform::ReplyFn reply);
  void download_and_install(const platform::App& app, const nlohmann::json& args, platform::ReplyFn reply);
  // Releases an offer; false when `rid` is no offer of this updater.
  bool close(std::uint64_t rid);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace facilities

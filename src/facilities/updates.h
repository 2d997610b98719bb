// The updater facility as the page calls it:
//   check                 {}                 → null, or the offer
//                         {available: true, currentVersion, version, date, body, rawJson, rid,
//                          canInstall, cannotInstall}
//   download              {rid, onEvent?}    → null once the archive is downloaded and verified
//   install               {rid}              → null once the verified archive replaced the program
//   download_and_install  {rid, onEvent?}    → both
// `rid` is the handle that check answered (resources|close releases it). `canInstall` says
// whether this copy can update itself; when it cannot (a package manager installed it, or its
// folder is not this user's alone), `cannotInstall` is the text that says why and what to do,
// and download and install refuse with it. `onEvent` is a channel id chosen by the page: the
// download's progress goes out as the event "velmora://channel/{id}" with
// {event: "Started", data: {contentLength}}, {event: "Progress", data: {chunkLength}} and
// {event: "Finished"}. Restarting into the new version is process control's restart.
//
// What is installed is what the configured key signed, for this system, at the version the
// manifest offers: the signature's trusted comment states version, target and checksum
// (updater/statement.h), and check verifies it before anything is offered. Nothing that is not
// newer than the running version is offered, nor anything older than the newest release ever
// seen (kept in the data folder). The download goes straight into a file beside the program,
// within a size limit, and must be an ELF program for this machine before it takes the
// program's place. Every failure leaves the installed program as it was. Each call works on a
// thread of its own; the UI thread never waits for the network or the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/app_handle.h"
#include "platform/backend.h"
#include "updater/elf.h"

namespace facilities {

inline constexpr std::string_view kChannelEventPrefix = "velmora://channel/";

struct UpdaterSettings {
  // Off: check answers `disabled_text` and nothing is ever fetched.
  bool enabled = true;
  std::string disabled_text;
  std::string endpoint;         // the release manifest's URL
  std::string public_key;       // base64 of the minisign public key file
  std::string current_version;  // of the running program
  std::string target;           // this build's entry in the manifest's "platforms"
  std::string executable;       // the file an install replaces
  std::string package_marker;   // present when a package manager installed the program
  std::string seen_file;        // the newest release seen; empty: none is remembered
  updater::Machine machine = updater::this_machine();
  std::string user_agent;
  std::size_t max_manifest_bytes = std::size_t{64} * 1024;
  std::size_t max_archive_bytes = std::size_t{64} * 1024 * 1024;
  long manifest_timeout_ms = 30000;
  long archive_timeout_ms = 30L * 60 * 1000;
};

// Whether the copy at `executable` sits in an installed layout: the desktop entry that
// installing puts under the same prefix is there (…/bin/velmora-dedi beside
// …/share/applications/{identifier}.desktop).
bool in_installed_layout(const std::string& executable);

// This build's settings: the deployment's endpoint and key, the running executable. A
// development deployment (the committed key, a plain-HTTP endpoint) updates only when
// VELMORA_DEV_UPDATES=1 turns it on (tests, make run), and never from an installed copy.
UpdaterSettings updater_settings();

// One line on how this copy is updated, for `velmora-dedi --updates`.
std::string describe_updates(const UpdaterSettings& settings);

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

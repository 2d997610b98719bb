// The update server's release manifest and what it offers this program.
//
// The server answers 204 No Content when there is no update, or 200 with
//   {"version": "1.0.5", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../velmora-dedi", "signature": "<base64>"}}}
// where "signature" is the base64 of the archive's .minisig file, whose trusted comment states the
// release (statement.h). On Linux the archive is the program's executable itself; this build's
// entry in "platforms" is build_target() (elf.h).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace updater {

// nlohmann::json's destructor is noexcept; the check sees the allocation inside it and cannot
// know it never throws there.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Offer {
  std::string current_version;
  std::string version;
  std::string date;       // pub_date as given; empty when absent
  std::string notes;      // may be empty
  std::string url;        // the archive
  std::string signature;  // the .minisig text, decoded from the manifest's base64
  nlohmann::json raw;     // the manifest as received
};

// What the answer (`status`, `body`) offers a program at `current_version` on `target`: nothing
// for 204 or for the version already running. An older version is an error rather than nothing,
// since a server that offers one is misconfigured (or replaying an old release) and nothing older
// is ever installed. Errors are user texts.
Result<std::optional<Offer>> read_manifest(long status, std::string_view body, std::string_view target,
                                           std::string_view current_version);

}  // namespace updater

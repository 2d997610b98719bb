// What a release's signature states about it, and whether this program accepts it.
//
// The trusted comment of a release's minisign signature names what was signed:
//   version=1.2.3 target=linux-x86_64 file=velmora-dedi sha256=<64 lower-case hex digits>
// Fields are separated by spaces or tabs, in any order; others (a timestamp) are ignored. The
// signature's global signature covers this comment, so nobody without the key can change it, and
// the comment ties the file to one version for one system: a mirror cannot relabel an old
// release as new, nor hand one system another system's program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace updater {

struct Statement {
  std::string version;  // as signed, without a leading "v"
  std::string target;   // the manifest's platform key, "linux-x86_64"
  std::string file;     // the file's name as the maker published it; empty when not stated
  std::string sha256;   // of the whole file, lower-case hex
};

// The statement in a trusted comment; an error (user text) when a field is missing, repeated or
// malformed.
Result<Statement> read_statement(std::string_view trusted_comment);

// The trusted comment that states `statement`, as the maker's signing tool writes it.
std::string statement_comment(const Statement& statement);

struct Expected {
  std::string_view offered_version;  // what the manifest offers
  std::string_view target;           // this build's
  std::string_view running_version;  // this program's
  // The newest version ever seen signed for this target (freeze protection); none when unknown.
  std::optional<std::string> newest_seen;
};

// Whether the stated release may be installed: for this target, the version the manifest
// offers, newer than the running program, and not older than the newest release seen before.
// Errors are user texts.
Status accept_statement(const Statement& statement, const Expected& expected);

}  // namespace updater

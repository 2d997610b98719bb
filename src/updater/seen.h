// The newest release this program has seen signed for its system, kept in its data folder, so
// that a server (or a mirror) that later offers an older release than it once did is refused
// even when that release is newer than the running program: freeze protection, within what one
// small file can remember.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace updater {

// The version in `file`; none when there is no file (or it holds no version, which is logged).
std::optional<std::string> read_newest_seen(const std::string& file);

// Keeps `version` in `file` unless the file already holds a newer one. The file is replaced
// whole (written beside it, then renamed), so a crash leaves the old or the new one.
Status remember_seen(const std::string& file, std::string_view version);

}  // namespace updater

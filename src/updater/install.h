// Replacing the program's executable with a verified update.
//
// The new file is written beside the old one (same folder, so on the same file system), given the
// old one's permission bits, flushed to disk, and then renamed over it: a single rename either
// happens or not, so the path always holds a whole program, the old one or the new one. A running
// program keeps its own (now unlinked) file open and goes on undisturbed until it restarts.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace updater {

// The running program's executable, as the kernel knows it; empty when it cannot be read.
std::string running_executable();

// Whether this user may replace `path`: it is a regular file and its folder can be written.
// A copy installed for the whole system (by the package manager, under /usr) cannot.
bool can_replace(const std::string& path);

// Puts `bytes` in place of the file at `path` as described above. On failure the file at `path` is
// untouched and nothing is left beside it.
Status replace_executable(const std::string& path, std::string_view bytes);

}  // namespace updater

// Replacing the program's executable with a verified update.
//
// The new file is staged beside the old one (same folder, so on the same file system), written
// as it is downloaded, given the old one's permission bits, flushed to disk, and then renamed over
// it: a single rename either happens or not, so the path always holds a whole program, the old
// one or the new one. A running program keeps its own (now unlinked) file open and goes on
// undisturbed until it restarts. A staged file carries the name ".velmora-update-XXXXXX" and is
// locked while its owner works on it; one left by an interrupted install is removed at the next
// start.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace updater {

inline constexpr std::string_view kStagedPrefix = ".velmora-update-";

// The running program's executable, as the kernel knows it; empty when it cannot be read.
std::string running_executable();

// Whether this user may replace `path`: it is a regular file and its folder can be written.
// A copy installed for the whole system (by the package manager, under /usr) cannot.
bool can_replace(const std::string& path);

// Whether the copy at `executable` may update itself, and if not, why.
enum class SelfUpdate {
  kPossible,
  kNoProgramFile,      // the program's own file is unknown or not a regular file
  kPackageManaged,     // a package manager installed it (its marker is beside it)
  kFolderNotWritable,  // installed for the whole system: this user cannot write its folder
  kOthersCanWrite,     // other users could change the folder, so nothing is installed there
};

// `package_marker`: the file a package installs beside the program to say it manages it.
SelfUpdate self_update(const std::string& executable, const std::string& package_marker);

// The folder of a path ("." for a bare name).
std::string folder_of(const std::string& path);

// A file staged beside the program. Move-only; dropped (closed and removed) unless put in place.
class Staged {
 public:
  // Creates it empty in the folder of `executable`, locked.
  static Result<Staged> beside(const std::string& executable);

  Staged() = default;
  Staged(Staged&& other) noexcept;
  Staged& operator=(Staged&& other) noexcept;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged();

  bool open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  std::size_t size() const { return size_; }

  // Appends bytes; false when the disk refuses them.
  bool append(std::string_view bytes);

  // Gives it the permission bits of `executable`, flushes it and renames it over `executable`.
  // On failure it is removed and `executable` is untouched.
  Status put_in_place(const std::string& executable);

  // Closes and removes it.
  void drop();

 private:
  std::string path_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

// Puts `bytes` in place of the file at `path` as described above. On failure the file at `path` is
// untouched and nothing is left beside it.
Status replace_executable(const std::string& path, std::string_view bytes);

// Removes the staged files in `folder` that nobody works on any more (an interrupted install's);
// answers how many went.
std::size_t remove_leftovers(const std::string& folder);

}  // namespace updater

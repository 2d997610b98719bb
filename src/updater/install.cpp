/*
 * Replaces the program's file with a new one so that its path leads to either the old program or
 * the complete new one. self_update tells whether this is possible here. Staged creates a locked
 * temporary file in the same folder, collects the bytes through append, and renames it over the
 * program in put_in_place. replace_executable runs those steps for bytes already in memory.
 * remove_leftovers deletes staged files that an interrupted install left behind, and uses the lock
 * to tell them from one in progress.
 */
#include "updater/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace updater {

namespace {

// Reads errno, so it must be called before any cleanup that could overwrite it.
Error failed(const std::string& what) {
  return Error{"The update could not be installed: " + what + " (" + std::strerror(errno) + ")"};
}

// write may accept fewer bytes than asked, so the loop continues with the rest, and it retries
// after a signal. A result of zero counts as failure, which keeps the loop from spinning. After a
// false return, part of the data may already be in the file.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// "/opt/app/prog" gives "/opt/app", "/prog" gives "/" and a bare "prog" gives ".", so the result
// can always be opened as a folder name.
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string running_executable() {
  char buffer[4096];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  // readlink adds no terminating zero, so the string is built from the returned length.
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool can_replace(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A rename changes the folder and not the old file, so what counts is write and search
  // permission on the folder; the program's own file may be read-only.
  return ::access(folder_of(path).c_str(), W_OK | X_OK) == 0;
}

SelfUpdate self_update(const std::string& executable, const std::string& package_marker) {
  struct stat st {};
  if (executable.empty() || ::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return SelfUpdate::kNoProgramFile;
  }
  if (!package_marker.empty() && exists(package_marker)) return SelfUpdate::kPackageManaged;
  if (!can_replace(executable)) return SelfUpdate::kFolderNotWritable;
  struct stat folder {};
  if (::stat(folder_of(executable).c_str(), &folder) != 0) return SelfUpdate::kFolderNotWritable;
  // Whoever else may write the folder could swap the program between our check and its start.
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (folder.st_uid != ::geteuid() && folder.st_uid != 0)) {
    return SelfUpdate::kOthersCanWrite;
  }
  return SelfUpdate::kPossible;
}

Result<Staged> Staged::beside(const std::string& executable) {
  // Each continue destroys s, which unlinks and closes that attempt's file before a new name is
  // tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Staged s;
    s.path_ = folder_of(executable) + "/" + std::string(kStagedPrefix) + "XXXXXX";
    // mkostemp replaces the X's in path_ itself, so path_ then holds the real name. The file sits
    // in the program's own folder because rename cannot cross file systems.
    s.fd_ = ::mkostemp(s.path_.data(), O_CLOEXEC);
    if (s.fd_ < 0) return failed("nothing can be written beside " + executable);
    if (::flock(s.fd_, LOCK_EX | LOCK_NB) != 0) continue;  // a tidy-up holds it; try another name
    // A tidy-up may have removed it between its creation and the lock: then it is no file of ours.
    struct stat st {};
    if (::fstat(s.fd_, &st) != 0 || st.st_nlink == 0) continue;
    return s;
  }
  return Error{"The update could not be installed: no file could be staged beside " + executable};
}

// The source is left with -1, the mark for owning nothing, so its destructor does not delete the
// file that now belongs to this object.
Staged::Staged(Staged&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

Staged& Staged::operator=(Staged&& other) noexcept {
  if (this != &other) {
    // The file held so far is removed first; otherwise its descriptor and its name on disk would
    // be left behind.
    drop();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

Staged::~Staged() {
  drop();
}

void Staged::drop() {
  // Makes repeated calls harmless, and spares a file that was moved away or already renamed into
  // place. The unlink below comes before the close, so the lock is held until the name is gone.
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

bool Staged::append(std::string_view bytes) {
  // size_ grows only after a complete write, so it does not count the bytes of a failed one.
  if (fd_ < 0 || !write_all(fd_, bytes)) return false;
  size_ += bytes.size();
  return true;
}

Status Staged::put_in_place(const std::string& executable) {
  if (fd_ < 0) return Error{"The update could not be installed: it has not been downloaded"};
  struct stat st {};
  // Read before anything changes, because the new file takes its permissions from the old program.
  // From here on, each failure also drops the staged file, so a retry needs a new one.
  if (::stat(executable.c_str(), &st) != 0) {
    Error e = failed("the program's file " + executable + " cannot be read");
    drop();
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    drop();
    return Error{"The update could not be installed: " + executable + " is not a file"};
  }
  auto give_up = [&](const std::string& what) {
    // The error is built first because the unlink and close in drop() may change errno.
    Error e = failed(what);
    drop();
    return e;
  };
  // mkostemp creates the file with mode 0600, so without this step the new program could not be
  // executed.
  if (::fchmod(fd_, st.st_mode & 07777) != 0)
    return give_up("the new program's permissions could not be set");
  // The contents must reach the disk before the rename; otherwise a crash could leave the
  // program's name on an incomplete file.
  if (::fsync(fd_) != 0) return give_up("the new program could not be flushed to disk");
  // The rename swaps the name in one step. A process still running the old program keeps its old
  // file until it exits.
  if (::rename(path_.c_str(), executable.c_str()) != 0) {
    return give_up("the new program could not take the old one's place");
  }
  // Renamed: the file is the program now, and closing it lets go of the lock.
  ::close(std::exchange(fd_, -1));
  // The rename itself is durable once the folder is flushed; the update is in place either way.
  int dir = ::open(folder_of(executable).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok_status();
}

Status replace_executable(const std::string& path, std::string_view bytes) {
  struct stat st {};
  // The target is checked before staging, so a missing or unsuitable path fails without a
  // temporary file being created.
  if (::stat(path.c_str(), &st) != 0) return failed("the program's file " + path + " cannot be read");
  if (!S_ISREG(st.st_mode)) return Error{"The update could not be installed: " + path + " is not a file"};
  auto staged = Staged::beside(path);
  if (!staged) return Error{staged.error()};
  if (!staged->append(bytes)) {
    Error e = failed("writing the new program failed");
    staged->drop();
    return e;
  }
  return staged->put_in_place(path);
}

std::size_t remove_leftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::size_t removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(kStagedPrefix)) continue;
    const std::string path = folder + "/" + std::string(name);
    // O_NOFOLLOW refuses a symbolic link under a matching name, and O_NONBLOCK keeps the open from
    // hanging on a named pipe.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // The conditions below run in order, so the unlink is reached only with the lock held. A file
    // that Staged still holds fails the non-blocking lock and is left alone.
    struct stat st {};
    // Only our own plain files, and only those nobody holds locked (an install under way).
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace updater

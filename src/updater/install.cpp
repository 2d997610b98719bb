#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace updater {

namespace {

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Error failed(const std::string& what) {
  return Error{"The update could not be installed: " + what + " (" + std::strerror(errno) + ")"};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string running_executable() {
  char buffer[4096];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool can_replace(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(folder_of(path).c_str(), W_OK | X_OK) == 0;
}

Status replace_executable(const std::string& path, std::string_view bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed("the program's file " + path + " cannot be read");
  if (!S_ISREG(st.st_mode)) return Error{"The update could not be installed: " + path + " is not a file"};
  const std::string folder = folder_of(path);
  std::string temp = folder + "/.velmora-update-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return failed("nothing can be written beside " + path);
  auto give_up = [&](const std::string& what) {
    Error e = failed(what);
    ::close(fd);
    ::unlink(temp.c_str());
    return e;
  };
  if (!write_all(fd, bytes)) return give_up("writing the new program failed");
  if (::fchmod(fd, st.st_mode & 07777) != 0) return give_up("the new program's permissions could not be set");
  if (::fsync(fd) != 0) return give_up("the new program could not be flushed to disk");
  if (::close(fd) != 0) {
    Error e = failed("the new program could not be written");
    ::unlink(temp.c_str());
    return e;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    Error e = failed("the new program could not take the old one's place");
    ::unlink(temp.c_str());
    return e;
  }
  // The rename itself is durable once the folder is flushed; the update is in place either way.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok_status();
}

}  // namespace updater

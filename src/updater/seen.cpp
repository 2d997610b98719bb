/*
 * Keeps one version string in a small JSON file and moves it forward as newer releases are seen.
 * remember_seen asks read_newest_seen for the stored version, leaves the file alone when that is
 * as new or newer, and otherwise replaces it. A record that cannot be understood counts as none,
 * so the next call writes a fresh one.
 */
#include "updater/seen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "updater/version.h"
#include "util/diag.h"

namespace updater {

namespace {

constexpr std::size_t kMaxFileBytes = 4096;

// "/seen.json" gives an empty string, which make_folders takes as a folder that needs no making.
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Creates the folder and its parents (each 0700 when new).
bool make_folders(const std::string& folder) {
  if (folder.empty() || folder == "/" || folder == ".") return true;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!make_folders(folder_of(folder))) return false;
  // EEXIST counts as success because another process may create the folder between the stat and
  // this call.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::optional<std::string> read_newest_seen(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // One byte above the limit is asked for, so that a file of exactly 4096 bytes can be told from a
  // longer one, which is refused.
  text.resize(kMaxFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (text.size() <= kMaxFileBytes && parsed.is_object()) {
    auto it = parsed.find("newestSeen");
    if (it != parsed.end() && it->is_string() && parse_version(it->get<std::string>())) {
      return it->get<std::string>();
    }
  }
  diag::line("the record of the newest update seen (" + file + ") is unreadable; it starts over");
  return std::nullopt;
}

Status remember_seen(const std::string& file, std::string_view version) {
  auto given = parse_version(version);
  if (!given) return Error{given.error()};
  if (auto known = read_newest_seen(file)) {
    auto held = parse_version(*known);
    if (held && compare(*held, *given) >= 0) return ok_status();
  }
  const std::string folder = folder_of(file);
  if (!make_folders(folder)) {
    return Error{"the folder " + folder + " cannot be made (" + std::strerror(errno) + ")"};
  }
  // mkstemp replaces the X's in this string, so afterwards `temp` is the real name that rename and
  // unlink need.
  std::string temp = file + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Error{"nothing can be written beside " + file + " (" + std::strerror(errno) + ")"};
  const std::string text = nlohmann::json{{"newestSeen", std::string(version)}}.dump() + "\n";
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The call stands before `&& written` so that it runs even after a failed write; the same order
  // on the next line makes sure the descriptor is closed.
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
    // The message is built before unlink, which could change errno.
    Error e{"the newest update seen could not be written to " + file + " (" + std::strerror(errno) + ")"};
    ::unlink(temp.c_str());
    return e;
  }
  return ok_status();
}

}  // namespace updater

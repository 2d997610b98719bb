/*
 * Keeps messages waiting to go out as folders under one root, each named by its id and holding a
 * JSON entry and numbered attachment files. Attachments arrive in pieces through write, and save
 * then puts the entry in place, which is what makes the folder a message: list deletes a folder
 * that has no entry. A message's pieces and its save must therefore not have a list between them.
 * The methods hold no state beyond the root path, so the disk is the only record, and an empty
 * root lists as empty while the other calls refuse it.
 */
#include "facilities/outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace facilities::outbox {

namespace {

constexpr const char* kEntry = "entry.json";
constexpr const char* kEntryTemp = "entry.json.new";

// Reads errno, so call it straight after the failing call, before another system call can change
// it.
std::string why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor twice, the second time perhaps after its number had
  // been reused.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Accepts just the names std::to_string gives for a valid index: "0" and "7" pass, "07" does not.
// The three-character bound also keeps std::stoi from overflowing.
bool is_attachment_name(std::string_view name) {
  if (name.empty() || name.size() > 3) return false;
  if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  return std::stoi(std::string(name)) < kMaxFiles && (name.size() == 1 || name[0] != '0');
}

// Makes `path` a folder of ours if it is not one yet; a link or a file in its place is refused.
Status ensure_dir(const std::string& path) {
  // EEXIST says only that something has this name, so the lstat below, which does not follow
  // links, decides whether it is a folder.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Error{why("could not make " + path)};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Error{why("could not look at " + path)};
  if (!S_ISDIR(st.st_mode)) return Error{path + " is not a folder"};
  return Unit{};
}

// The root and each of its parents.
Status ensure_root(const std::string& root) {
  // The search starts at 1 to skip the leading slash: for "/a/b/c" the loop makes "/a" and "/a/b",
  // and ensure_dir makes and checks the last one. Parents may be links; the root itself may not.
  for (std::size_t at = root.find('/', 1); at != std::string::npos; at = root.find('/', at + 1)) {
    std::string parent = root.substr(0, at);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return Error{why("could not make " + parent)};
  }
  return ensure_dir(root);
}

// A write may take only part of the bytes, so the rest is offered again until none is left. A
// result of 0 counts as failure, since retrying it could loop forever.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A regular file of ours, opened without following a link.
int open_file(const std::string& path, int flags) {
  // O_NOFOLLOW covers only the last part of the path; the mode matters only when O_CREAT makes the
  // file.
  return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

Result<std::string> read_whole(const std::string& path, std::size_t limit) {
  Fd f(open_file(path, O_RDONLY));
  if (f.fd < 0) return Error{why("could not open " + path)};
  struct stat st {};
  // Checked on the open descriptor, so the answer holds for the very file that is read, and its
  // size is bounded before memory is set aside for it.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Error{path + " is not a file"};
  if (static_cast<std::uint64_t>(st.st_size) > limit) return Error{path + " is too large"};
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// Removes a message's folder: only the names this store writes, then the folder itself.
Status remove_folder(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno == ENOENT ? Status(Unit{}) : Status(Error{why("could not open " + dir)});
  // Names are gathered first so that the folder is not changed while it is being read.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == kEntry || name == kEntryTemp || is_attachment_name(name)) names.emplace_back(name);
  }
  ::closedir(d);
  for (const auto& name : names) {
    std::string path = dir;
    path.append("/").append(name);
    ::unlink(path.c_str());
  }
  // Failed unlinks show up here: a file left behind, or one with a name not used by this store,
  // keeps the folder from being removed.
  if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) return Error{why("could not remove " + dir)};
  return Unit{};
}

}  // namespace

bool valid_id(std::string_view id) {
  // With no slash or dot allowed, an id cannot be "..", or name anything but a direct child of the
  // root.
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

Result<nlohmann::json> Store::list() const {
  nlohmann::json out = nlohmann::json::array();
  if (root_.empty()) return out;
  DIR* d = ::opendir(root_.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return out;
    return Error{why("could not open " + root_)};
  }
  std::vector<std::string> ids;
  while (dirent* e = ::readdir(d)) {
    if (valid_id(e->d_name)) ids.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting makes the result stable and decides which ids are kept
  // when there are more than kMaxEntries.
  std::sort(ids.begin(), ids.end());
  for (const auto& id : ids) {
    std::string dir = root_ + "/" + id;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    struct stat kept {};
    // Only a definite ENOENT deletes the folder. After another error the entry may still exist, so
    // the folder is skipped and kept.
    if (::lstat((dir + "/" + kEntry).c_str(), &kept) != 0) {
      if (errno == ENOENT) (void)remove_folder(dir);
      continue;
    }
    auto entry = read_whole(dir + "/" + kEntry, kMaxEntryBytes);
    if (!entry) continue;
    if (out.size() >= kMaxEntries) break;
    out.push_back({{"id", id}, {"entry", std::move(*entry)}});
  }
  return out;
}

Status Store::save(std::string_view id, std::string_view entry) const {
  if (root_.empty()) return Error{"the program has no data folder for its outbox"};
  if (!valid_id(id)) return Error{"not an outbox id"};
  if (entry.size() > kMaxEntryBytes) return Error{"the entry is too large"};
  if (auto s = ensure_root(root_); !s) return s;
  std::string dir = root_ + "/" + std::string(id);
  if (auto s = ensure_dir(dir); !s) return s;
  // The entry is written and synced under a temporary name, then renamed over the old one, so a
  // reader finds either the old entry or the new one whole, and a failure before the rename leaves
  // the old one as it was.
  std::string temp = dir + "/" + kEntryTemp;
  {
    Fd f(open_file(temp, O_WRONLY | O_CREAT | O_TRUNC));
    if (f.fd < 0) return Error{why("could not write " + temp)};
    if (!write_all(f.fd, entry) || ::fsync(f.fd) != 0) return Error{why("could not write " + temp)};
  }
  if (::rename(temp.c_str(), (dir + "/" + kEntry).c_str()) != 0) return Error{why("could not keep " + dir)};
  // Syncing the folder makes the rename itself last through a power cut. It is best effort: the
  // entry is already in place, so a failure here is not reported.
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd >= 0) ::fsync(folder.fd);
  return Unit{};
}

Status Store::write(std::string_view id, int index, std::uint64_t offset, std::string_view bytes) const {
  if (root_.empty()) return Error{"the program has no data folder for its outbox"};
  if (!valid_id(id)) return Error{"not an outbox id"};
  if (index < 0 || index >= kMaxFiles) return Error{"not an attachment index"};
  if (bytes.size() > kMaxPieceBytes) return Error{"the piece is too large"};
  if (offset + bytes.size() > kMaxFileBytes) return Error{"the attachment is too large"};
  if (auto s = ensure_root(root_); !s) return s;
  std::string dir = root_ + "/" + std::string(id);
  if (auto s = ensure_dir(dir); !s) return s;
  std::string path = dir + "/" + std::to_string(index);
  // Offset 0 starts the attachment afresh, dropping what it held.
  Fd f(open_file(path, O_WRONLY | O_CREAT | (offset == 0 ? O_TRUNC : 0)));
  if (f.fd < 0) return Error{why("could not write " + path)};
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Error{path + " is not a file"};
  // Pieces must follow each other without gap or overlap. After pieces of 100 and 50 bytes the
  // next offset must be 150; sending 100 again is refused, with the size held named in the error.
  if (static_cast<std::uint64_t>(st.st_size) != offset) {
    return Error{"attachment " + std::to_string(index) + " holds " + std::to_string(st.st_size) +
                 " bytes, not " + std::to_string(offset)};
  }
  if (::lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0 || !write_all(f.fd, bytes) ||
      ::fdatasync(f.fd) != 0) {
    return Error{why("could not write " + path)};
  }
  return Unit{};
}

Result<std::string> Store::read(std::string_view id, int index, std::uint64_t offset,
                                std::size_t length) const {
  if (root_.empty()) return Error{"the program has no data folder for its outbox"};
  if (!valid_id(id)) return Error{"not an outbox id"};
  if (index < 0 || index >= kMaxFiles) return Error{"not an attachment index"};
  // A longer request is shortened, not refused, so callers advance by the size they got back.
  length = std::min(length, kMaxPieceBytes);
  std::string path = root_ + "/" + std::string(id) + "/" + std::to_string(index);
  Fd f(open_file(path, O_RDONLY));
  if (f.fd < 0) return Error{why("could not read " + path)};
  std::string out(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = ::pread(f.fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{why("could not read " + path)};
    // End of file gives a short or empty result, not an error: from a 150-byte file, 100 bytes
    // asked at offset 100 give 50, and at offset 150 none.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

Status Store::remove(std::string_view id) const {
  if (root_.empty()) return Error{"the program has no data folder for its outbox"};
  if (!valid_id(id)) return Error{"not an outbox id"};
  std::string dir = root_ + "/" + std::string(id);
  struct stat st {};
  // A message already gone counts as removed, so removing it twice succeeds.
  if (::lstat(dir.c_str(), &st) != 0) return Unit{};
  if (!S_ISDIR(st.st_mode)) return Error{dir + " is not a folder"};
  return remove_folder(dir);
}

}  // namespace facilities::outbox

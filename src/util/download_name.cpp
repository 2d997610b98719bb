#include "util/download_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace download_name {

namespace {

constexpr std::size_t kMaxBytes = 200;
constexpr int kMaxNumber = 1000;

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

// Where the extension starts ("." included), or npos. A leading dot is not one.
std::size_t extension_at(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// At most `bytes` of `text`, never ending inside a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safe(std::string_view suggested) {
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name.push_back(c);
  }
  std::size_t start = 0;
  while (start < name.size() && (name[start] == '.' || is_space(name[start]))) ++start;
  std::size_t end = name.size();
  while (end > start && is_space(name[end - 1])) --end;
  name = name.substr(start, end - start);
  if (name.size() > kMaxBytes) {
    std::size_t dot = extension_at(name);
    std::string_view ext = dot != std::string::npos && name.size() - dot <= 20
                               ? std::string_view(name).substr(dot)
                               : std::string_view();
    std::string stem(cut(std::string_view(name).substr(0, name.size() - ext.size()), kMaxBytes - ext.size()));
    name = stem + std::string(ext);
  }
  if (name.empty()) return std::string(kFallback);
  return name;
}

std::string numbered(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  std::size_t dot = extension_at(name);
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
}

Result<std::string> claim(const std::string& folder, std::string_view suggested) {
  const std::string name = safe(suggested);
  for (int n = 0; n < kMaxNumber; ++n) {
    std::string path = folder + "/" + numbered(name, n);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return Error{"could not create " + path + ": " + std::strerror(errno)};
  }
  return Error{"every name for " + name + " in " + folder + " is taken"};
}

}  // namespace download_name

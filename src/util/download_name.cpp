/*
 * Turns a suggested file name into a plain, readable one and reserves it on disk. claim passes the
 * suggestion through safe once, then tries the numbered forms in order until one can be created.
 * safe decodes the text with utf8_at, drops what invisible lists, trims the ends and shortens the
 * rest. extension_at settles where the extension starts for both the shortening and the numbering,
 * so the two agree.
 */
#include "util/download_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace download_name {

namespace {

// Counted in bytes and before numbering: the highest suffix, " (999)", adds six more, which makes
// 206 at most.
constexpr std::size_t kMaxBytes = 200;
constexpr int kMaxNumber = 1000;

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

// Where the extension starts ("." included), or npos. A leading dot is not one.
std::size_t extension_at(std::string_view name) {
  // "archive.tar.gz" splits before ".gz", and ".profile" has no extension.
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// At most `bytes` of `text`, never ending inside a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte left out. While it is a continuation byte its character began
  // earlier, so the cut moves back: "aé" (three bytes) cut at 2 lands on the second byte of "é"
  // and steps back to 1, leaving "a".
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Characters that show nothing themselves but change what the rest shows: controls, bidi
// embeddings, overrides and isolates ("invoice\u202Efdp.sh" reads "invoicehs.pdf"), zero-width
// characters and other invisible format characters, fillers and variation selectors.
bool invisible(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x0000, 0x001F}, {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},
      {0x115F, 0x1160}, {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x206F}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
      {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const auto& r : kRanges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0 when there is none.
std::size_t utf8_at(std::string_view text, std::size_t at, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For "é" (C3 A9) that gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length. A value below the smallest for its length is an overlong form: C0 AF would
  // decode to 0x2F, a second spelling of "/", and is refused.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return length;
}

}  // namespace

std::string safe(std::string_view suggested) {
  // Both separators count on every platform, so "a\b/c.txt" gives "c.txt". A suggestion ending in
  // a separator leaves nothing and becomes the fallback.
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (std::size_t at = 0; at < suggested.size();) {
    char32_t c = 0;
    std::size_t length = utf8_at(suggested, at, c);
    if (length == 0) {
      // Not UTF-8: the byte is kept as it is, unless it is a control character.
      auto u = static_cast<unsigned char>(suggested[at]);
      if (u >= 0x20 && u != 0x7f) name.push_back(suggested[at]);
      // Moves on by a single byte, so a valid character right after a stray byte is still decoded.
      ++at;
      continue;
    }
    if (!invisible(c)) name.append(suggested.substr(at, length));
    at += length;
  }
  // Trimmed after the invisible characters are gone, so a dot that stood behind one is found too.
  // ".." loses both dots and ends as the fallback.
  std::size_t start = 0;
  while (start < name.size() && (name[start] == '.' || is_space(name[start]))) ++start;
  std::size_t end = name.size();
  while (end > start && is_space(name[end - 1])) --end;
  name = name.substr(start, end - start);
  if (name.size() > kMaxBytes) {
    // An extension of up to 20 bytes, dot included, survives the cut: a long name ending in ".pdf"
    // keeps at most 196 bytes of stem. A longer one is cut like the rest of the name.
    std::size_t dot = extension_at(name);
    std::string_view ext = dot != std::string::npos && name.size() - dot <= 20
                               ? std::string_view(name).substr(dot)
                               : std::string_view();
    std::string stem(cut(std::string_view(name).substr(0, name.size() - ext.size()), kMaxBytes - ext.size()));
    // ext points into name, so the new text is built in full before name is replaced.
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
    // O_CREAT with O_EXCL checks and creates in one step, and fails with EEXIST even on a dangling
    // symbolic link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another number; another error, such as a missing folder, ends the
    // search at once.
    if (errno != EEXIST) return Error{"could not create " + path + ": " + std::strerror(errno)};
  }
  return Error{"every name for " + name + " in " + folder + " is taken"};
}

}  // namespace download_name

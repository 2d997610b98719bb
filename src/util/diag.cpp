#include "util/diag.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace diag {

void line(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 10);
  out.append("velmora: ");
  // Keep it one line whatever the text holds.
  for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  out.push_back('\n');
  // One write(2) per line: lines from different threads never interleave.
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

bool debug_enabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("VELMORA_DEBUG");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
  }();
  return enabled;
}

void debug(std::string_view text) {
  if (debug_enabled()) line(text);
}

}  // namespace diag

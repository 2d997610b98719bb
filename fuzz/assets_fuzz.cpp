// Request paths against the packed store: decoding and lookup never crash, and whatever they
// answer is a packed file reached without stepping out of the store.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/serve.h"
#include "assets/store.h"

namespace {

bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

bool is_packed(std::string_view path) {
  for (const auto& f : assets::packed_files()) {
    if (f.path == path) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto decoded = assets::decode_path(raw);
  if (decoded && (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)) {
    std::abort();  // decoding must refuse what could change the path's meaning
  }
  auto served = assets::serve(raw);
  if (served) {
    if (!decoded || has_dot_segment(*decoded) || !is_packed(served->path)) std::abort();
    if (served->content_type == "text/html" && served->headers.empty()) std::abort();
  }
  if (decoded) (void)assets::find(*decoded);
  return 0;
}

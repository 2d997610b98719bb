/*
 * Turns a request path into the contents of a packed file. serve percent-decodes the path, find
 * tries a short series of store keys, and the match is decompressed in one go; HTML then has its
 * nonces filled and gets its policy header. The path checks work on decoded text, so decoding has
 * to come first. A path that does not decode or match becomes a 404 answer, while a failed
 * decompression becomes an Error.
 */
#include "assets/serve.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "assets/policy.h"
#include "assets/store.h"
#include "util/diag.h"

namespace assets {

namespace {

// Binary search, which relies on the table being sorted by the same byte-wise `<`; in an unsorted
// table, files that are present could be missed. lower_bound may stop at a neighbouring key, hence
// the equality check.
const PackedFile* lookup(std::string_view path) {
  auto files = packed_files();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const PackedFile& f, std::string_view p) { return f.path < p; });
  if (it != files.end() && it->path == path) return &*it;
  return nullptr;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// No segment may step out of or stay in place within the store.
bool path_is_clean(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t start = 1;
  // With `<=` the empty piece after a final "/" is visited too; `start` then becomes size + 1 and
  // the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    // Only whole segments count: "/a/../b" is refused, "/a..b" passes.
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// The path's segments; one trailing "/" is allowed, an empty segment elsewhere is not.
std::optional<std::vector<std::string_view>> segments_of(std::string_view path) {
  // "/" becomes empty and yields no segments. "/inbox/" yields one, but "/inbox//" still ends in
  // "/" after this and is refused below for its empty segment.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string_view> out;
  if (path.empty()) return out;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end == start) return std::nullopt;
    // The segments are views into the caller's text and must not outlive it.
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

bool is_page_route(std::string_view path) {
  if (!path_is_clean(path)) return false;
  auto parts = segments_of(path);
  if (!parts) return false;
  if (parts->empty()) return true;
  const std::string_view first = parts->front();
  const std::size_t count = parts->size();
  // A folder of its own address, and a message in it.
  for (std::string_view folder : {"inbox", "drafts", "sent", "spam", "trash", "favorites"}) {
    // "/inbox" and "/inbox/42" are routes, "/inbox/42/x" is not.
    if (first == folder) return count <= 2;
  }
  if (first == "settings") return count <= 2;
  // A message by its id, and another folder by its name.
  if (first == "email" || first == "dedi") return count == 2;
  if (first == "compose" || first == "help" || first == "login") return count == 1;
  return false;
}

Result<std::string> decode_path(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Both digits must exist: in "%4" the index i + 2 equals the size, and the escape is
      // refused.
      if (i + 2 >= raw.size()) return Error{"malformed escape"};
      int hi = hex_value(raw[i + 1]);
      int lo = hex_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return Error{"malformed escape"};
      // "%2e" gives 2 * 16 + 14 = 46, a dot. Encoded dots are let through here because
      // path_is_clean sees them decoded.
      char decoded = static_cast<char>(hi * 16 + lo);
      if (decoded == '/' || decoded == '\\' || decoded == '\0') return Error{"escaped separator"};
      out.push_back(decoded);
      // Skips the two digits; the loop's own step passes the "%". Decoded output is not decoded
      // again, so "%2541" ends as "%41".
      i += 2;
    } else {
      if (c == '\0' || c == '\\') return Error{"invalid character"};
      out.push_back(c);
    }
  }
  return out;
}

const PackedFile* find(std::string_view path) {
  if (!path_is_clean(path)) return nullptr;
  // The page itself answers only the page's own routes; any other path that is no file is not
  // found, so that nothing (an attachment's address, an image in mail) gets the page instead.
  const bool route = is_page_route(path);
  const std::array<std::string, 4> candidates = {
      std::string(path),
      std::string(path) + ".html",
      std::string(path) + (path.ends_with('/') ? "index.html" : "/index.html"),
      "index.html",
  };
  // For the route "/settings/mail" all four candidates are tried, ending with the page.
  // "/logo.png" is no route and stops after three, so a missing image stays missing.
  const std::size_t tried = route ? candidates.size() : candidates.size() - 1;
  for (std::size_t i = 0; i < tried; ++i) {
    // The last fallback names the page's document under its store key.
    std::string key = i == 3 ? "/index.html" : candidates[i];
    if (const PackedFile* f = lookup(key)) return f;
    if (i + 1 < tried) {
      diag::debug("Asset `" + candidates[i] + "` not found; fallback to " + candidates[i + 1]);
    }
  }
  return nullptr;
}

std::string content_type_for(std::string_view path) {
  // The array size must match the number of entries. A larger one would add empty extensions,
  // which every path ends with, and unknown types would get an empty content type instead of the
  // default below.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return std::string(type);
  }
  return "application/octet-stream";
}

Served not_found(std::string_view path) {
  diag::debug("Asset `" + std::string(path) + "` not found; answered 404");
  Served out;
  out.status = 404;
  out.content_type = "text/plain";
  out.body = "Not found\n";
  return out;
}

Result<Served> serve(std::string_view request_path) {
  auto decoded = decode_path(request_path);
  if (!decoded) return not_found(request_path);
  const PackedFile* file = find(*decoded);
  if (file == nullptr) return not_found(*decoded);
  Served out;
  out.path = std::string(file->path);
  out.body.resize(file->raw_size);
  std::size_t size = out.body.size();
  auto result =
      BrotliDecoderDecompress(file->size, file->data, &size, reinterpret_cast<uint8_t*>(out.body.data()));
  // `size` went in as the capacity and comes back as the bytes written. A shorter result than the
  // table promises is refused too, since the rest of the body would be zero bytes.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file->raw_size) {
    return Error{"Asset could not be decompressed: " + out.path};
  }
  // The type follows the file found, not the request: "/settings" answered by "/index.html" is
  // text/html.
  out.content_type = content_type_for(out.path);
  if (out.content_type == "text/html") {
    // Rewrites the body in place and puts the same nonces into the policy, so it must run on the
    // decompressed text, and the header must come from this very policy. The body's length may
    // then differ from raw_size.
    Policy policy = policy_for_document(out.body, base_policy(), packed_script_hashes());
    out.headers.emplace_back("Content-Security-Policy", header_value(policy));
  }
  return out;
}

}  // namespace assets

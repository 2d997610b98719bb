#include "assets/serve.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "assets/policy.h"
#include "assets/store.h"
#include "util/diag.h"

namespace assets {

namespace {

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
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

Result<std::string> decode_path(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      if (i + 2 >= raw.size()) return Error{"malformed escape"};
      int hi = hex_value(raw[i + 1]);
      int lo = hex_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return Error{"malformed escape"};
      char decoded = static_cast<char>(hi * 16 + lo);
      if (decoded == '/' || decoded == '\\' || decoded == '\0') return Error{"escaped separator"};
      out.push_back(decoded);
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
  const std::array<std::string, 4> candidates = {
      std::string(path),
      std::string(path) + ".html",
      std::string(path) + (path.ends_with('/') ? "index.html" : "/index.html"),
      "index.html",
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // The last fallback names the page's document under its store key.
    std::string key = i == 3 ? "/index.html" : candidates[i];
    if (const PackedFile* f = lookup(key)) return f;
    if (i + 1 < candidates.size()) {
      diag::debug("Asset `" + candidates[i] + "` not found; fallback to " + candidates[i + 1]);
    }
  }
  return nullptr;
}

std::string content_type_for(std::string_view path) {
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

Result<Served> serve(std::string_view request_path) {
  auto decoded = decode_path(request_path);
  if (!decoded) return Error{"Asset not found: " + std::string(request_path)};
  const PackedFile* file = find(*decoded);
  if (file == nullptr) return Error{"Asset not found: " + *decoded};
  Served out;
  out.path = std::string(file->path);
  out.body.resize(file->raw_size);
  std::size_t size = out.body.size();
  auto result =
      BrotliDecoderDecompress(file->size, file->data, &size, reinterpret_cast<uint8_t*>(out.body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file->raw_size) {
    return Error{"Asset could not be decompressed: " + out.path};
  }
  out.content_type = content_type_for(out.path);
  if (out.content_type == "text/html") {
    Policy policy = policy_for_document(out.body, base_policy(), packed_script_hashes());
    out.headers.emplace_back("Content-Security-Policy", header_value(policy));
  }
  return out;
}

}  // namespace assets

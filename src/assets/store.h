// The page files packed into the executable, brotli-compressed, keyed by absolute path.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace assets {

struct PackedFile {
  std::string_view path;  // "/index.html"
  const unsigned char* data;
  std::size_t size;      // compressed bytes
  std::size_t raw_size;  // bytes once decompressed
};

// Sorted by path. Generated at build time.
std::span<const PackedFile> packed_files();

// 'sha256-…' sources of the inline scripts of the packed documents, computed when packing.
std::span<const std::string_view> packed_script_hashes();

}  // namespace assets

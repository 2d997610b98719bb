// Packs the page's files into a C++ source: each file brotli-compressed under its absolute path,
// plus the SHA-256 sources of the inline scripts of the packed HTML documents and of the shell's
// own injected scripts, so that serving only has to fill in nonces.
//
// usage: packer OUT.cpp [--page DIR...] [--dir DIR...] [--listed FILE --from DIR]
//                       [--shell-script FILE...] [--stamp FILE]
//   --page    candidates for the built page, in order of preference: the first that holds an
//             index.html is packed whole (the page's build output, else its placeholder)
//   --dir     a directory packed whole; later directories replace earlier files of the same path
//   --listed  a list of absolute paths (one a line, "#" comments) to add from the --from
//             directory when the packed files lack them; missing ones are skipped
//   --stamp   touched on every successful run, so the build knows the packer ran even when the
//             output did not change (it keeps its timestamp then, and nothing recompiles)
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sha256_source(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The bodies of <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string lowered = lower(html);
  std::size_t pos = 0;
  while ((pos = lowered.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = lowered.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = lowered.substr(pos, tag_end - pos);
    std::size_t close = lowered.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                   tag.find("\nsrc=") != std::string::npos;
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 8;
  }
  return out;
}

std::string compress(const std::string& raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "packer: brotli failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

void add_directory(std::map<std::string, fs::path>& files, const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files["/" + fs::relative(entry.path(), dir).generic_string()] = entry.path();
  }
}

// Absolute, and no segment that could step out of the directory it is looked up in.
bool listed_path_is_clean(const std::string& path) {
  if (!path.starts_with('/') || path.size() < 2) return false;
  std::istringstream segments(path.substr(1));
  std::string segment;
  while (std::getline(segments, segment, '/')) {
    if (segment.empty() || segment == "." || segment == "..") return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || sodium_init() < 0) {
    std::cerr << "usage: packer OUT.cpp [--page DIR...] [--dir DIR...] [--listed FILE --from DIR] "
                 "[--shell-script FILE...] [--stamp FILE]\n";
    return 2;
  }
  std::vector<fs::path> page_candidates;
  std::vector<fs::path> dirs;
  std::vector<fs::path> shell_scripts;
  fs::path listed;
  fs::path listed_from;
  fs::path stamp;
  for (int i = 2; i < argc; i += 2) {
    std::string flag = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "packer: " << flag << " needs a value\n";
      return 2;
    }
    fs::path value = argv[i + 1];
    if (flag == "--page") {
      page_candidates.push_back(value);
    } else if (flag == "--dir") {
      dirs.push_back(value);
    } else if (flag == "--listed") {
      listed = value;
    } else if (flag == "--from") {
      listed_from = value;
    } else if (flag == "--shell-script") {
      shell_scripts.push_back(value);
    } else if (flag == "--stamp") {
      stamp = value;
    } else {
      std::cerr << "packer: unknown option " << flag << "\n";
      return 2;
    }
  }

  std::map<std::string, fs::path> files;
  for (const auto& candidate : page_candidates) {
    if (fs::is_regular_file(candidate / "index.html")) {
      add_directory(files, candidate);
      break;
    }
  }
  for (const auto& dir : dirs) {
    if (fs::is_directory(dir)) add_directory(files, dir);
  }
  if (!listed.empty()) {
    std::ifstream list(listed);
    if (!list) {
      std::cerr << "packer: cannot read " << listed << "\n";
      return 1;
    }
    std::string line;
    while (std::getline(list, line)) {
      if (line.empty() || line.front() == '#') continue;
      if (!listed_path_is_clean(line)) {
        std::cerr << "packer: " << listed << ": not a clean absolute path: " << line << "\n";
        return 1;
      }
      if (files.contains(line) || listed_from.empty()) continue;
      fs::path source = listed_from / line.substr(1);
      if (fs::is_regular_file(source)) files[line] = source;
    }
  }
  if (!files.contains("/index.html")) {
    std::cerr << "packer: no index.html among the packed files\n";
    return 1;
  }

  std::set<std::string> hashes;
  std::ostringstream out;
  out << "// Generated by tools/packer; do not edit.\n#include \"assets/store.h\"\n\nnamespace assets "
         "{\nnamespace {\n";
  int index = 0;
  std::ostringstream table;
  for (const auto& [key, path] : files) {
    std::string raw = read_file(path);
    if (key.ends_with(".html")) {
      for (const auto& script : inline_scripts(raw)) hashes.insert(sha256_source(script));
    }
    std::string packed = compress(raw);
    out << "alignas(8) const unsigned char kFile" << index << "[] = {";
    for (std::size_t i = 0; i < packed.size(); ++i) {
      if (i % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(packed[i])) << ",";
    }
    out << "};\n";
    table << "    {" << cpp_string(key) << ", kFile" << index << ", " << packed.size() << ", " << raw.size()
          << "},\n";
    ++index;
  }
  for (const auto& script : shell_scripts) hashes.insert(sha256_source(read_file(script)));
  out << "const PackedFile kFiles[] = {\n" << table.str() << "};\n";
  out << "const std::string_view kHashes[] = {\n";
  for (const auto& h : hashes) out << "    " << cpp_string(h) << ",\n";
  if (hashes.empty()) out << "    \"\",\n";
  out << "};\n}  // namespace\n\n";
  out << "std::span<const PackedFile> packed_files() { return kFiles; }\n";
  out << "std::span<const std::string_view> packed_script_hashes() { return std::span(kHashes, "
      << hashes.size() << "); }\n\n}  // namespace assets\n";

  std::string text = out.str();
  fs::path target = argv[1];
  // An unchanged output keeps its timestamp, so nothing that depends on it is rebuilt.
  if (!fs::exists(target) || read_file(target) != text) {
    std::ofstream(target, std::ios::binary) << text;
  }
  if (!stamp.empty()) std::ofstream(stamp, std::ios::trunc) << "packed\n";
  return 0;
}

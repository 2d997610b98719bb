/*
 * Turns folder names into paths through GLib and works on path text without opening what it names.
 * The text functions meet in normalize: join and resolve end with it, dirname and basename begin
 * with it, and extname goes through basename, so these treat repeated slashes, "." and ".." alike.
 * Only directory reports failure, as an Error.
 */
#include "facilities/paths.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>

namespace facilities::paths {

namespace fs = std::filesystem;

namespace {

Result<std::string> special(GUserDirectory which, std::string_view name) {
  // GLib owns this string and returns null when the user has no such folder configured, so the
  // path is copied and null becomes an error with the name asked for.
  const char* dir = g_get_user_special_dir(which);
  if (dir == nullptr) return Error{"the desktop has no " + std::string(name) + " folder"};
  return std::string(dir);
}

std::string under(const char* base, std::string_view app_dir) {
  return (fs::path(base) / std::string(app_dir)).string();
}

}  // namespace

Result<std::string> directory(std::string_view name, std::string_view app_dir) {
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP, name);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS, name);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD, name);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES, name);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC, name);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS, name);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE, name);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES, name);
  if (name == "config") return std::string(g_get_user_config_dir());
  if (name == "data" || name == "localData") return std::string(g_get_user_data_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "runtime") return std::string(g_get_user_runtime_dir());
  if (name == "temp") return std::string(g_get_tmp_dir());
  if (name == "font") return (fs::path(g_get_user_data_dir()) / "fonts").string();
  if (name == "appConfig") return under(g_get_user_config_dir(), app_dir);
  if (name == "appData" || name == "appLocalData") return under(g_get_user_data_dir(), app_dir);
  if (name == "appCache") return under(g_get_user_cache_dir(), app_dir);
  if (name == "appLog") return (fs::path(g_get_user_state_dir()) / std::string(app_dir) / "logs").string();
  if (name == "executable" || name == "resource") {
    std::error_code ec;
    // The kernel's link names the running program's file however it was started. If that file has
    // since been replaced, the link's text ends in " (deleted)", which parent_path drops along
    // with the file name.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return Error{"the program's own folder is not known"};
    return self.parent_path().string();
  }
  return Error{"unknown folder " + std::string(name)};
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  // Purely lexical: "a/./b//../c" becomes "a/c", and ".." cancels the name before it even where
  // that name is a symbolic link.
  std::string out = fs::path(std::string(path)).lexically_normal().generic_string();
  // "a/b/" stays a folder, but "/" alone keeps its one slash.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    // Without this, {"", "a"} would give "/a" instead of "a". A later part with a leading slash
    // does not start over: {"a", "/b"} gives "a/b", where resolve gives "/b".
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts) {
  std::error_code ec;
  fs::path at = fs::current_path(ec);
  // The working folder may have been deleted; starting from the root keeps the result absolute.
  if (ec) at = "/";
  for (const auto& p : parts) {
    if (p.empty()) continue;
    at = fs::path(p).is_absolute() ? fs::path(p) : at / p;
  }
  return normalize(at.generic_string());
}

std::string dirname(std::string_view path) {
  std::string n = normalize(path);
  if (n == "/") return "/";
  std::size_t slash = n.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/usr" the only slash is the root itself, and cutting before it would leave an empty
  // string.
  if (slash == 0) return "/";
  return n.substr(0, slash);
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string n = normalize(path);
  if (n == "/") return "";
  std::size_t slash = n.rfind('/');
  std::string base = slash == std::string::npos ? n : n.substr(slash + 1);
  // The strict comparison keeps a name that is nothing but the extension: ".txt" with ".txt" stays
  // ".txt", while "b.txt" becomes "b".
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.resize(base.size() - ext.size());
  return base;
}

std::string extname(std::string_view path) {
  std::string base = basename(path);
  std::size_t dot = base.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" gives "", "a.tar.gz" gives
  // "gz".
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot + 1);
}

bool is_absolute(std::string_view path) {
  return path.starts_with('/');
}

}  // namespace facilities::paths

// The paths facility: the desktop's standard folders and lexical path operations. Nothing here
// reads or writes the file system, except that "resolve" starts from the working folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace facilities::paths {

// A named folder: "home", "desktop", "document", "download", "picture", "audio", "video",
// "public", "template", "config", "data", "localData", "cache", "runtime", "temp", "font",
// "appConfig", "appData", "appLocalData", "appCache", "appLog", "executable", "resource".
// `app_dir` is the program's folder name under the desktop's data, config and cache homes.
Result<std::string> directory(std::string_view name, std::string_view app_dir);

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
// From the working folder, like a shell's "cd" through each part in turn.
std::string resolve(const std::vector<std::string>& parts);
std::string dirname(std::string_view path);
// The extension without its dot; empty when there is none.
std::string extname(std::string_view path);
// The last component; `ext` is cut off its end when it matches.
std::string basename(std::string_view path, std::string_view ext = {});
bool is_absolute(std::string_view path);

}  // namespace facilities::paths

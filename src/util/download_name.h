// Where a download is saved: the name a server or a page suggests, made a plain file name, and a
// file of that name claimed in the download folder without ever replacing one that is there.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace download_name {

// The name given when nothing of the suggestion is left.
inline constexpr std::string_view kFallback = "download";

// The last path component only (after "/" or "\"), without control characters, bidi controls,
// zero-width and other invisible format characters (so the name reads as it is, its real
// extension in sight), without the leading dots that would hide the file and the surrounding
// spaces, at most 200 bytes (cut at a character boundary, the extension kept); the fallback when
// that leaves nothing.
std::string safe(std::string_view suggested);

// "name.txt" for 0, "name (1).txt" for 1 and so on; the number goes before the last extension.
std::string numbered(std::string_view name, int n);

// Creates an empty file in `folder` under the first free one of numbered(safe(suggested), 0, 1,
// …), exclusively, so a file that exists (or appears meanwhile) is never opened. Its path, or an
// error text when the folder cannot be written or every name up to a thousand is taken.
Result<std::string> claim(const std::string& folder, std::string_view suggested);

}  // namespace download_name

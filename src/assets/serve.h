// Answers the page's requests for its own origin from the packed files.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace assets {

struct Served {
  int status = 200;  // 404 when nothing answers the path
  std::string path;  // the packed file that answered; empty for a 404
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Percent-decodes `request_path`, finds the file (with the fallbacks that let every route of the
// page answer with the page itself) and returns it decompressed. An HTML answer has its nonce
// placeholders filled and carries its Content-Security-Policy header (policy.h). A path that
// names no file and no route is answered 404 with a line of text; a packed file that cannot be
// decompressed is an error.
Result<Served> serve(std::string_view request_path);

// The packed file for a decoded path, trying the path, then ".html", "/index.html" and, for a
// route of the page (is_page_route), "index.html". Paths that try to leave the store find nothing.
const struct PackedFile* find(std::string_view decoded_path);

// Whether a decoded path is one of the page's own addresses, which a start or a reload there asks
// for: "/", the folders with addresses of their own ("/inbox", "/spam", …) and a message in one
// ("/inbox/{id}"), "/dedi/{folder}", "/email/{id}", "/settings" and "/settings/{tab}",
// "/compose", "/help" and "/login"; one trailing "/" allowed.
bool is_page_route(std::string_view decoded_path);

std::string content_type_for(std::string_view path);

// Percent-decoding that refuses what could change the path's meaning: encoded "/" or "\",
// NUL, and malformed escapes.
Result<std::string> decode_path(std::string_view raw);

}  // namespace assets

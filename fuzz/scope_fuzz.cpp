// URLs against the HTTP client's scope and the link opener's: whatever passes is on an allowed
// origin without credentials, and passes again unchanged once normalised.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "facilities/scope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<facilities::Origin> allowed = [] {
    std::vector<facilities::Origin> out;
    for (const char* o : {"https://corvane.ge", "https://dedi.corvane.ge", "http://127.0.0.1:8787"}) {
      out.push_back(*facilities::parse_origin(o));
    }
    return out;
  }();
  std::string url(reinterpret_cast<const char*>(data), size);
  auto checked = facilities::check_http_scope(url, allowed);
  if (checked) {
    auto origin = facilities::origin_of(*checked);
    if (!origin) std::abort();
    bool listed = false;
    for (const auto& a : allowed) listed = listed || a == *origin;
    if (!listed) std::abort();
    auto again = facilities::check_http_scope(*checked, allowed);
    if (!again || *again != *checked) std::abort();
    if (checked->find('@') != std::string::npos && checked->find('@') < checked->find('/', 8)) std::abort();
  } else if (checked.error() != facilities::http_scope_refusal(url)) {
    std::abort();
  }
  (void)facilities::opener_allows(url);
  return 0;
}

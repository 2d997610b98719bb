// Diagnostics: single lines on standard error, each beginning "velmora: ".
// Safe from any thread; a line is written with one call so lines never interleave.
#pragma once

#include <string_view>

namespace diag {

// Writes "velmora: {text}\n". Never pass a token, password or other secret.
void line(std::string_view text);

// Debug lines are written only when VELMORA_DEBUG is set in the environment.
void debug(std::string_view text);
bool debug_enabled();

}  // namespace diag

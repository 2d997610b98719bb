// The command dispatcher: the page's calls by name, arguments read in a fixed order.
#pragma once

#include <string_view>

#include "platform/backend.h"

namespace app {

// Runs the named command with its arguments (a JSON object as text) and returns its reply.
// Runs on the UI thread, one call at a time.
platform::CommandReply dispatch(std::string_view name, std::string_view args_json);

}  // namespace app

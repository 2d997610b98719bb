// Keeps the system from idling the process away while it polls for mail in the background.
#pragma once

#include <functional>

#include "util/result.h"

namespace macos_power {

// Takes the activity assertion once per process and holds it until exit. Where the system offers
// none, one diagnostic line says so and the program goes on.
void disable_app_nap();

// How the assertion is taken; the default asks logind for an idle inhibitor over D-Bus.
// Tests replace it to count calls. Must be set before the first disable_app_nap().
using Assertion = std::function<Status()>;
void set_assertion_for_testing(Assertion take);

}  // namespace macos_power

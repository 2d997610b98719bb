// Keeps the system from idling the process away while it polls for mail in the background.
#pragma once

#include <functional>

#include "util/result.h"

namespace power {

// Takes the idle inhibitor once per process and holds it until exit. Where the system offers
// none, one diagnostic line says so and the program goes on.
void inhibit_idle();

// How the inhibitor is taken; the default asks logind for an idle inhibitor over D-Bus.
// Tests replace it to count calls. Must be set before the first inhibit_idle().
using Inhibitor = std::function<Status()>;
void set_inhibitor_for_testing(Inhibitor take);

}  // namespace power

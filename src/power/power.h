// Keeps the system from idling the process away while it polls for mail in the background.
#pragma once

#include <memory>

#include "platform/services.h"
#include "util/result.h"

namespace power {

// Takes the idle inhibitor once per process and holds it until exit. Where the system offers
// none, one diagnostic line says so and the program goes on.
void inhibit_idle();

// The desktop's inhibitor (on Linux logind's, over D-Bus). Must be set before the first
// inhibit_idle(); without one the system offers none.
void set_inhibitor(std::shared_ptr<platform::IdleInhibitor> inhibitor);

}  // namespace power

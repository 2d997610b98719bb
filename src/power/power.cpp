/*
 * Takes the registered idle inhibitor at most once per process, however many threads ask, and
 * reports a failure in one diagnostic line.
 */
#include "power/power.h"

#include <mutex>
#include <string>

#include "util/diag.h"

namespace power {

namespace {

std::mutex g_inhibitor_mu;
std::shared_ptr<platform::IdleInhibitor> g_inhibitor;  // guarded by g_inhibitor_mu
std::once_flag g_once;

}  // namespace

void set_inhibitor(std::shared_ptr<platform::IdleInhibitor> inhibitor) {
  std::lock_guard lock(g_inhibitor_mu);
  g_inhibitor = std::move(inhibitor);
}

void inhibit_idle() {
  std::call_once(g_once, [] {
    std::shared_ptr<platform::IdleInhibitor> inhibitor;
    {
      // The pointer is copied under the lock and used after it is released, so a slow inhibit()
      // does not hold up set_inhibitor. The copy keeps the object alive meanwhile.
      std::lock_guard lock(g_inhibitor_mu);
      inhibitor = g_inhibitor;
    }
    Status s = inhibitor != nullptr ? inhibitor->inhibit() : Status(Error{"none on this platform"});
    if (!s) diag::line("could not keep the system from idling (" + s.error() + "); mail is still polled");
  });
}

}  // namespace power

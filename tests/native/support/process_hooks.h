// What the test main installs for the whole test process.
#pragma once

#include <memory>

#include "platform/fake/fake_services.h"

namespace test_support {
// The idle inhibitor of this process: how often the activity assertion was taken.
extern std::shared_ptr<platform::fake::FakeIdleInhibitor> g_idle_inhibitor;
}  // namespace test_support

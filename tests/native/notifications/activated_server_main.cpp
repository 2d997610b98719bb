// The test notification server as the bus starts it on demand: it serves on the bus that started
// it until that bus goes away. Arguments, when given, are the capabilities it answers with.
#include <chrono>
#include <thread>

#include "support/session_bus.h"

int main(int argc, char** argv) {
  const char* address = g_getenv("DBUS_STARTER_ADDRESS");
  if (address == nullptr) address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return 2;
  std::vector<std::string> capabilities = {"actions", "body"};
  if (argc > 1) capabilities.assign(argv + 1, argv + argc);
  test_support::NotificationServer server(address, capabilities);
  if (!server.ready()) return 1;
  // Bounded, in case the bus outlives the test that started it.
  for (int i = 0; i < 1200 && server.connected(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}

// Runs token-store commands through the program's dispatcher, one process per scenario step:
//   velmora_secrets_probe COMMAND ARGS_JSON [COMMAND ARGS_JSON ...]
// prints one line per command: {"ok": reply} or {"error": text}.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/dispatch.h"
#include "config/identity.h"
#include "platform/gtk/dbus_secret_service.h"
#include "secrets/secrets.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: velmora_secrets_probe COMMAND ARGS_JSON [COMMAND ARGS_JSON ...]\n");
    return 2;
  }
  secrets::set_service(
      std::make_shared<platform::gtk::DbusSecretService>(std::string(config::kIdentifier) + ".Secret"));
  for (int i = 1; i + 1 < argc; i += 2) {
    auto reply = app::dispatch(argv[i], argv[i + 1]);
    nlohmann::json line = reply ? nlohmann::json{{"ok", *reply}} : nlohmann::json{{"error", reply.error()}};
    std::printf("%s\n", line.dump().c_str());
  }
  return 0;
}

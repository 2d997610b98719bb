// The background portal (org.freedesktop.portal.Background, xdg-desktop-portal): asks that the
// program may go on without a window, so desktops that watch for that (GNOME 44 and later) list it
// among the programs running in the background instead of ending it. Most other desktops run no
// such portal; the request then ends with the reason there was no answer.
#pragma once

#include <chrono>
#include <string>

#include "platform/background.h"

namespace platform::gtk {

struct BackgroundPortalOptions {
  std::string bus_address;  // empty: the session bus
  // How long the user may take to answer where the desktop asks them.
  std::chrono::milliseconds answer_wait{std::chrono::minutes(2)};
};

class DbusBackgroundPortal : public BackgroundPermission {
 public:
  explicit DbusBackgroundPortal(BackgroundPortalOptions options) : options_(std::move(options)) {}

  void request(const std::string& reason, std::function<void(Result<bool> allowed)> done) override;

  // The same, answering on the calling thread once the portal has; for tests.
  Result<bool> request_now(const std::string& reason) const;

 private:
  BackgroundPortalOptions options_;
};

}  // namespace platform::gtk

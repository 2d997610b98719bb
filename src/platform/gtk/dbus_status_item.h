// The status item on Linux: a StatusNotifierItem (org.kde.StatusNotifierItem) with its menu as
// com.canonical.dbusmenu, on the session bus. KDE, Xfce, Cinnamon, Budgie, LXQt and GNOME's
// AppIndicator extension show such items; the panel that shows them is the "host", and the
// org.kde.StatusNotifierWatcher on the bus keeps the list of items for the hosts.
//
// The item lives on a thread of its own (its own main context), so it needs no GTK and no UI
// thread: it owns a bus name, registers it with the watcher whenever a watcher is on the bus (one
// that starts later included), and counts as shown while the watcher says a host is registered.
// Without a watcher nothing is said: most GNOME sessions have none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/background.h"

namespace platform::gtk {

// One image of the icon: ARGB32 pixels in network byte order, as the protocol carries them.
struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

struct DbusStatusItemOptions {
  std::string id;                   // the application identifier
  std::string title;                // the product name
  std::string icon_name;            // the themed icon's name (the installed icon carries the identifier's)
  std::vector<IconPixmap> pixmaps;  // for panels that cannot find the themed icon
  std::string bus_address;          // empty: the session bus
};

class DbusStatusItem : public StatusItem {
 public:
  explicit DbusStatusItem(DbusStatusItemOptions options);
  ~DbusStatusItem() override;

  void start(ActionHandler on_action) override;
  void set_texts(const StatusTexts& texts) override;
  void set_unread(std::optional<std::int64_t> total) override;
  bool shown() const override;

  // The bus name the item owns ("org.kde.StatusNotifierItem-{pid}-{n}"); for tests.
  std::string bus_name() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The item's menu entries: ids in the menu and what each does. For tests.
inline constexpr int kMenuShowWindow = 1;
inline constexpr int kMenuCheckMail = 2;
inline constexpr int kMenuSeparator = 3;
inline constexpr int kMenuQuit = 4;

// "{count}" in `unread` filled with the total; `no_unread` for none.
std::string unread_text(const StatusTexts& texts, std::optional<std::int64_t> total);

}  // namespace platform::gtk

// The status item against a private session bus with a panel's watcher of the test's own:
// registration (also with a watcher that comes later), the menu and its choices, and the unread
// total in the tooltip.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

#include "platform/gtk/dbus_status_item.h"
#include "support/session_bus.h"
#include "support/status_watcher.h"

namespace {

using namespace std::chrono_literals;
using platform::StatusAction;
using platform::StatusTexts;
using platform::gtk::DbusStatusItem;
using platform::gtk::DbusStatusItemOptions;

// Probes up to 500 times and sleeps 10 ms after each miss, so a condition that stays false costs
// about five seconds before the test sees the failure. Tests use it for news that reaches them
// over the bus.
template <class F>
bool eventually(F probe) {
  for (int i = 0; i < 500; ++i) {
    if (probe()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The fields are filled by position: three menu labels, then the tooltip's two texts. `{count}` is
// where the total goes, so a total of 3 reads "3 unread".
StatusTexts english() {
  return {"Show Corvane", "Check for new mail", "Quit", "{count} unread", "No unread mail"};
}

struct Chosen {
  StatusAction action;
  std::string token;
};

// The item is a local of each test, so it is destroyed before the fixture's members. Its callback
// holds `this` and writes to `mu` and `chosen`, which must outlive it.
class StatusItemTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without a bus.
  void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }

  std::unique_ptr<DbusStatusItem> make_item() {
    DbusStatusItemOptions options;
    options.id = "dev.velmora.Dedi";
    options.title = "Corvane";
    options.icon_name = "dev.velmora.Dedi";
    options.pixmaps = {{1, 1, {255, 1, 2, 3}}};
    options.bus_address = bus.address();
    auto item = std::make_unique<DbusStatusItem>(options);
    // The texts go in before `start`, so a panel that is already waiting finds labels in the first
    // menu it reads.
    item->set_texts(english());
    item->start([this](StatusAction action, const std::string& token) {
      // The lock lets the callback run on another thread than the one that reads `choices()`.
      std::lock_guard lock(mu);
      chosen.push_back({action, token});
    });
    return item;
  }

  // Hands out a copy made under the lock, so a test can index it while the callback may still add
  // to the original.
  std::vector<Chosen> choices() {
    std::lock_guard lock(mu);
    return chosen;
  }

  // The menu's entries as a panel reads them: (id, label or type).
  std::vector<std::pair<int, std::string>> menu(const std::string& name) {
    std::vector<std::pair<int, std::string>> out;
    // Parent 0 is the root, depth -1 asks for the whole tree, and the empty list of names asks for
    // all properties.
    GVariant* reply = client.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    // A failed call gives an empty list, which fails the caller's comparison instead of crashing
    // here.
    if (reply == nullptr) return out;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    GVariantIter* children = nullptr;
    g_variant_get(root, "(i@a{sv}av)", nullptr, nullptr, &children);
    GVariant* child = nullptr;
    // `g_variant_iter_loop` releases the previous child on each round, so the body must not unref
    // `child`, and leaving the loop early would leak it.
    while (g_variant_iter_loop(children, "v", &child)) {
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
      const gchar* text = nullptr;
      // A separator has no label, so its type stands in, as in {3, "separator"}. `&s` only borrows
      // the text from `props`, which is why the copy into `out` comes before the unref.
      if (!g_variant_lookup(props, "label", "&s", &text)) g_variant_lookup(props, "type", "&s", &text);
      out.emplace_back(id, text != nullptr ? text : "");
      g_variant_unref(props);
    }
    g_variant_iter_free(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return out;
  }

  std::string tooltip(const std::string& name) {
    GVariant* value = client.property(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip");
    if (value == nullptr) return "(none)";
    const gchar* title = nullptr;
    const gchar* text = nullptr;
    // The icon name and pixmaps are skipped. Title and text are borrowed from `value`, so the
    // joined string, such as "Corvane | 3 unread", is built before the unref.
    g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &text);
    std::string out = std::string(title) + " | " + text;
    g_variant_unref(value);
    return out;
  }

  void click(const std::string& name, int id) {
    GVariant* reply = client.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    // A failed assertion leaves only this helper; the calling test goes on and then fails on the
    // number of choices.
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  // `bus` must stay declared before `client`, whose initializer reads the bus address.
  test_support::SessionBus bus;
  test_support::BusClient client{bus.address()};
  std::mutex mu;
  std::vector<Chosen> chosen;
};

TEST_F(StatusItemTest, AbsentWithoutAPanelAndRegisteredWithOneThatComesLater) {
  auto item = make_item();
  EXPECT_FALSE(item->shown());

  {
    test_support::StatusWatcher watcher(bus.address(), /*host=*/false);
    ASSERT_TRUE(watcher.ready());
    ASSERT_TRUE(eventually([&] { return watcher.registered().size() == 1; }));
    // The item registers under its bus name, the same name the tests use to call it.
    EXPECT_EQ(watcher.registered()[0], item->bus_name());
    EXPECT_FALSE(item->shown()) << "a watcher without a host shows nothing";
    watcher.set_host(true);
    EXPECT_TRUE(eventually([&] { return item->shown(); }));
    EXPECT_EQ(tooltip(item->bus_name()), "Corvane | No unread mail");
  }
  // The watcher was destroyed at the closing brace. The item has to learn of that from the bus,
  // hence the polling.
  EXPECT_TRUE(eventually([&] { return !item->shown(); })) << "the panel went away";

  // A panel started anew gets the item again.
  test_support::StatusWatcher again(bus.address(), /*host=*/true);
  ASSERT_TRUE(again.ready());
  EXPECT_TRUE(eventually([&] { return again.registered().size() == 1; }));
  EXPECT_TRUE(eventually([&] { return item->shown(); }));
}

TEST_F(StatusItemTest, TheMenuOffersThreeChoicesInThePagesLanguageAndEachActs) {
  // Here the watcher is up before the item starts, the reverse of the order in the test above.
  test_support::StatusWatcher watcher(bus.address(), true);
  ASSERT_TRUE(watcher.ready());
  auto item = make_item();
  ASSERT_TRUE(eventually([&] { return item->shown(); }));
  const std::string name = item->bus_name();
  using Entries = std::vector<std::pair<int, std::string>>;
  // The separator takes id 3, so Quit is 4. The clicks below depend on these ids.
  EXPECT_EQ(menu(name),
            (Entries{{1, "Show Corvane"}, {2, "Check for new mail"}, {3, "separator"}, {4, "Quit"}}));

  item->set_texts({"Показать Corvane", "Проверить почту", "Выйти", "Непрочитанных: {count}", "Нет"});
  EXPECT_TRUE(eventually([&] {
    auto seen = watcher.item_signals();
    return std::find(seen.begin(), seen.end(), "LayoutUpdated") != seen.end();
  })) << "the panel is told to read the menu again";
  EXPECT_EQ(menu(name),
            (Entries{{1, "Показать Corvane"}, {2, "Проверить почту"}, {3, "separator"}, {4, "Выйти"}}));

  // A click on the icon and each entry; the desktop's token goes with the next showing only.
  GVariant* given = client.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                "ProvideXdgActivationToken", g_variant_new("(s)", "token-1"));
  ASSERT_NE(given, nullptr);
  g_variant_unref(given);
  GVariant* activated = client.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                    g_variant_new("(ii)", 5, 5));
  ASSERT_NE(activated, nullptr);
  g_variant_unref(activated);
  click(name, 2);
  click(name, 1);
  click(name, 3);  // a separator does nothing
  click(name, 4);
  auto got = choices();
  // Five inputs make four choices: the activation, then entries 2, 1 and 4, with nothing from 3.
  // The count is asserted because the lines below index up to 3.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].action, StatusAction::ShowWindow);
  EXPECT_EQ(got[0].token, "token-1");
  EXPECT_EQ(got[1].action, StatusAction::CheckMail);
  EXPECT_EQ(got[2].action, StatusAction::ShowWindow);
  // The activation used up "token-1", so the second showing, from entry 1, comes with an empty
  // token.
  EXPECT_EQ(got[2].token, "");
  EXPECT_EQ(got[3].action, StatusAction::Quit);

  std::string error;
  // An unknown parent id must be answered with a D-Bus error that names it, not with an empty
  // layout.
  EXPECT_EQ(client.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 9, -1, g_variant_new_strv(nullptr, 0)), &error),
            nullptr);
  EXPECT_NE(error.find("no menu entry 9"), std::string::npos) << error;
}

TEST_F(StatusItemTest, TheTooltipFollowsTheUnreadTotal) {
  test_support::StatusWatcher watcher(bus.address(), true);
  ASSERT_TRUE(watcher.ready());
  auto item = make_item();
  ASSERT_TRUE(eventually([&] { return item->shown(); }));
  const std::string name = item->bus_name();
  const std::pair<std::optional<std::int64_t>, std::string> cases[] = {
      {3, "Corvane | 3 unread"},
      {250, "Corvane | 250 unread"},
      {0, "Corvane | No unread mail"},
      {std::nullopt, "Corvane | No unread mail"},
  };
  for (const auto& [total, shown] : cases) {
    item->set_unread(total);
    // Read without polling: the property must already hold the new text when `set_unread` returns.
    EXPECT_EQ(tooltip(name), shown);
  }
  auto seen = watcher.item_signals();
  EXPECT_TRUE(eventually([&] {
    seen = watcher.item_signals();
    // The totals give three different texts in turn, for 3, 250 and none. Two signals are enough
    // here, so a run in which some changes are told together still passes.
    return std::count(seen.begin(), seen.end(), "NewToolTip") >= 2;
  }));
  item->set_unread(7);
  GVariant* label =
      client.property(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "XAyatanaLabel");
  ASSERT_NE(label, nullptr);
  // The label is the bare number, not the tooltip's sentence.
  EXPECT_STREQ(g_variant_get_string(label, nullptr), "7");
  g_variant_unref(label);
}

}  // namespace

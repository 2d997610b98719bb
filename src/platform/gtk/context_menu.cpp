/*
 * Connects a handler to the web view's context-menu signal that edits WebKit's stock menu just
 * before it is shown. The handler describes the items as plain numbers, gets a fate for each from
 * rule::plan, then removes items or swaps the stock link item for one that hands the address to
 * the supplied launcher. The rule has its own action numbers, so a table and a compile-time check
 * tie them to WebKit's. The handler's settings and each link request live on the heap and belong
 * to their signal connections, which free them.
 */
#include "platform/gtk/context_menu.h"

#include <memory>
#include <vector>

#include "facilities/scope.h"
#include "platform/gtk/context_menu_rule.h"
#include "util/diag.h"

namespace platform::gtk {

namespace {

namespace rule = context_menu;

// The rule names WebKit's actions by number; these must be WebKit's.
struct Pair {
  rule::Action ours;
  WebKitContextMenuAction webkits;
};
constexpr Pair kActions[] = {
    {rule::NoAction, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION},
    {rule::OpenLink, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK},
    {rule::OpenLinkInNewWindow, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW},
    {rule::DownloadLinkToDisk, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK},
    {rule::CopyLinkToClipboard, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
    {rule::OpenImageInNewWindow, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW},
    {rule::DownloadImageToDisk, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK},
    {rule::CopyImageToClipboard, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD},
    {rule::CopyImageUrlToClipboard, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD},
    {rule::OpenFrameInNewWindow, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW},
    {rule::GoBack, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK},
    {rule::GoForward, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD},
    {rule::Stop, WEBKIT_CONTEXT_MENU_ACTION_STOP},
    {rule::Reload, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
    {rule::Copy, WEBKIT_CONTEXT_MENU_ACTION_COPY},
    {rule::Cut, WEBKIT_CONTEXT_MENU_ACTION_CUT},
    {rule::Paste, WEBKIT_CONTEXT_MENU_ACTION_PASTE},
    {rule::Delete, WEBKIT_CONTEXT_MENU_ACTION_DELETE},
    {rule::SelectAll, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
    {rule::InputMethods, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS},
    {rule::Unicode, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
    {rule::SpellingGuess, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS},
    {rule::NoGuessesFound, WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND},
    {rule::IgnoreSpelling, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING},
    {rule::LearnSpelling, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING},
    {rule::IgnoreGrammar, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR},
    {rule::FontMenu, WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU},
    {rule::Bold, WEBKIT_CONTEXT_MENU_ACTION_BOLD},
    {rule::Italic, WEBKIT_CONTEXT_MENU_ACTION_ITALIC},
    {rule::Underline, WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE},
    {rule::Outline, WEBKIT_CONTEXT_MENU_ACTION_OUTLINE},
    {rule::InspectElement, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
    {rule::OpenVideoInNewWindow, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW},
    {rule::OpenAudioInNewWindow, WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW},
    {rule::CopyVideoLinkToClipboard, WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD},
    {rule::CopyAudioLinkToClipboard, WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD},
    {rule::ToggleMediaControls, WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS},
    {rule::ToggleMediaLoop, WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP},
    {rule::EnterVideoFullscreen, WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN},
    {rule::MediaPlay, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY},
    {rule::MediaPause, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE},
    {rule::MediaMute, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE},
    {rule::DownloadVideoToDisk, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK},
    {rule::DownloadAudioToDisk, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK},
    {rule::InsertEmoji, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI},
    {rule::PasteAsPlainText, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT},
    {rule::Custom, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM},
};
// Evaluated by the compiler in the assertion below, so a mismatch stops the build rather than
// misfiling items at run time. Both sides go through int because they are different enum types. It
// compares just the rows of the table: an action added to the rule needs a row here to be checked.
constexpr bool same_numbers() {
  for (const auto& p : kActions) {
    if (static_cast<int>(p.ours) != static_cast<int>(p.webkits)) return false;
  }
  return true;
}
static_assert(same_numbers(), "the rule's action numbers differ from WebKit's");

// What the signal handler needs on each call. The signal connection owns it, so it lasts as long
// as the handler can be called.
struct Filter {
  bool allow_inspect;
  LaunchUri launch;
};

// Holds its own copies, because the user picks the item after the menu handler has returned, when
// the hit test result and its strings may be gone.
struct OpenRequest {
  LaunchUri launch;
  std::string uri;
};

// The address was checked by the rule for links from mail when the menu was made, and is the
// one that rule gave.
void open_link(const OpenRequest& request) {
  request.launch(request.uri, [](const Status& s) {
    if (!s) diag::line(s.error());
  });
}

// WebKit's own label for "Open Link", in the language of the rest of the menu.
std::string stock_label(WebKitContextMenuItem* item) {
  // The label is reachable only through GtkAction, which GTK 3 deprecates, hence the silenced
  // warnings. An item without an action, or with an empty label, gets the English text. The
  // returned string is a copy, so it outlives the stock item.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const gchar* label = action != nullptr ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label != nullptr && *label != '\0' ? label : "Open Link";
}

WebKitContextMenuItem* desktop_open_item(WebKitContextMenuItem* stock, const Filter& filter,
                                         const char* uri) {
  // The item keeps its own reference to the action, so letting this one go at the end of the
  // function leaves the action working.
  g_autoptr(GSimpleAction) action = g_simple_action_new("open-link-on-desktop", nullptr);
  // The request goes with the connection: the destroy notify deletes it once the closure is
  // released, whether or not the item was ever chosen.
  g_signal_connect_data(
      action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        open_link(*static_cast<OpenRequest*>(data));
      }),
      new OpenRequest{filter.launch, uri},
      +[](gpointer data, GClosure*) { delete static_cast<OpenRequest*>(data); }, GConnectFlags{});
  WebKitContextMenuItem* item =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), stock_label(stock).c_str(), nullptr);
  return item;
}

gboolean on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* hit, gpointer data) {
  // Returning TRUE tells WebKit not to show a menu; FALSE lets the edited one appear.
  const auto& filter = *static_cast<Filter*>(data);
  const char* link =
      webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;

  // Both lists are filled in step and before anything is removed, so one index means the same item
  // in `items`, `described` and `fates`, and its place in the menu as WebKit built it.
  std::vector<WebKitContextMenuItem*> items;
  std::vector<rule::Item> described;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    items.push_back(item);
    described.push_back({static_cast<int>(webkit_context_menu_item_get_stock_action(item)),
                         webkit_context_menu_item_is_separator(item) != FALSE});
  }
  // A null link becomes an empty one, for which the rule drops "Open Link". So wherever the fate
  // is OpenOnDesktop, `link` is not null.
  std::vector<rule::Fate> fates = rule::plan(described, link != nullptr ? link : "", filter.allow_inspect);

  // Taken out from the end, so the places of the items before stay as they were.
  bool kept_any = false;
  // For Open Link (allowed), separator, Reload, Copy the fates are OpenOnDesktop, Keep, Drop,
  // Keep: place 3 stays, 2 is removed, 1 stays, and 0 is replaced. The test comes before the
  // decrement, so the unsigned index reaches 0 and stops there, and an empty menu skips the loop.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (fates[i] == rule::Fate::Keep) {
      kept_any = true;
    } else if (fates[i] == rule::Fate::OpenOnDesktop) {
      kept_any = true;
      auto address = facilities::mail_link_for_desktop(link);
      // Made before the stock item is removed, since its label is read from that item.
      WebKitContextMenuItem* ours = desktop_open_item(items[i], filter, address ? address->c_str() : "");
      webkit_context_menu_remove(menu, items[i]);
      // Nothing before place i has changed yet, so i is still the right place, and the items after
      // it move back to where they were.
      webkit_context_menu_insert(menu, ours, static_cast<gint>(i));
    } else {
      webkit_context_menu_remove(menu, items[i]);
    }
  }
  // Nothing left: no menu at all rather than an empty one.
  return kept_any ? FALSE : TRUE;
}

}  // namespace

// Each call gives the view a separate handler with its own filter, deleted when that connection
// ends.
void attach_context_menu(WebKitWebView* view, bool allow_inspect, LaunchUri launch) {
  g_signal_connect_data(
      view, "context-menu", G_CALLBACK(&on_context_menu), new Filter{allow_inspect, std::move(launch)},
      +[](gpointer data, GClosure*) { delete static_cast<Filter*>(data); }, GConnectFlags{});
}

}  // namespace platform::gtk

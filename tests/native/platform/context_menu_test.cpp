#include <gtest/gtest.h>

#include <vector>

#include "platform/gtk/context_menu_rule.h"

namespace {

using namespace platform::gtk::context_menu;

// In the tables: a separator, and the item that opens a link with the desktop's handler.
constexpr int kSep = -1;
constexpr int kOpenOnDesktop = -2;

// The menu as the user would see it after the rule: kept actions in order.
std::vector<int> shown(const std::vector<int>& stock, const char* link, bool allow_inspect) {
  std::vector<Item> items;
  for (int a : stock) items.push_back(a == kSep ? Item{NoAction, true} : Item{a, false});
  std::vector<Fate> fates = plan(items, link, allow_inspect);
  EXPECT_EQ(fates.size(), items.size());
  std::vector<int> out;
  for (std::size_t i = 0; i < items.size() && i < fates.size(); ++i) {
    if (fates[i] == Fate::Keep) out.push_back(stock[i]);
    if (fates[i] == Fate::OpenOnDesktop) out.push_back(kOpenOnDesktop);
  }
  return out;
}

TEST(ContextMenuRuleTest, KeepsTheApplicationsItemsAndDropsTheBrowsers) {
  struct Case {
    const char* what;
    std::vector<int> stock;  // WebKit's menu for that spot
    const char* link;
    bool allow_inspect;
    std::vector<int> kept;
  };
  const std::vector<int> page = {GoBack, GoForward, Stop, Reload};
  const std::vector<int> link = {OpenLink, OpenLinkInNewWindow, DownloadLinkToDisk, CopyLinkToClipboard};
  const std::vector<int> image = {OpenImageInNewWindow, DownloadImageToDisk, CopyImageToClipboard,
                                  CopyImageUrlToClipboard};
  const Case cases[] = {
      // Navigation on a bare spot of the page leaves nothing: no menu is shown.
      {"bare page", page, "", false, {}},
      {"bare page, debug",
       {GoBack, GoForward, Stop, Reload, kSep, InspectElement},
       "",
       true,
       {InspectElement}},
      {"bare page, frame", {OpenFrameInNewWindow, kSep, Reload}, "", false, {}},
      // Links: copying the address stays; opening goes to the desktop's handler, never the view,
      // and only for what the link opener allows.
      {"web link", link, "https://example.org/a?b=c", false, {kOpenOnDesktop, CopyLinkToClipboard}},
      {"mail link", link, "mailto:someone@example.org", false, {kOpenOnDesktop, CopyLinkToClipboard}},
      {"phone link, which mail may not open", link, "tel:+995555123456", false, {CopyLinkToClipboard}},
      {"file link", link, "file:///etc/passwd", false, {CopyLinkToClipboard}},
      {"script link", link, "javascript:alert(1)", false, {CopyLinkToClipboard}},
      {"page-scheme link", link, "velmora://app/index.html", false, {CopyLinkToClipboard}},
      {"link with a control character", link, "https://example.org/\n", false, {CopyLinkToClipboard}},
      {"no link known", link, "", false, {CopyLinkToClipboard}},
      // Images: the copies stay, new windows and downloads go.
      {"image", image, "", false, {CopyImageToClipboard, CopyImageUrlToClipboard}},
      {"linked image",
       {OpenLink, OpenLinkInNewWindow, DownloadLinkToDisk, CopyLinkToClipboard, kSep, OpenImageInNewWindow,
        DownloadImageToDisk, CopyImageToClipboard, CopyImageUrlToClipboard},
       "https://example.org/",
       false,
       {kOpenOnDesktop, CopyLinkToClipboard, kSep, CopyImageToClipboard, CopyImageUrlToClipboard}},
      // A text field keeps its whole menu, spelling included.
      {"text field",
       {SpellingGuess, SpellingGuess, kSep, IgnoreSpelling, LearnSpelling, kSep, Cut, Copy, Paste,
        PasteAsPlainText, Delete, kSep, SelectAll, kSep, InsertEmoji, InputMethods, Unicode},
       "",
       false,
       {SpellingGuess, SpellingGuess, kSep, IgnoreSpelling, LearnSpelling, kSep, Cut, Copy, Paste,
        PasteAsPlainText, Delete, kSep, SelectAll, kSep, InsertEmoji, InputMethods, Unicode}},
      {"text field, no guesses",
       {NoGuessesFound, kSep, IgnoreGrammar, kSep, Paste},
       "",
       false,
       {NoGuessesFound, kSep, IgnoreGrammar, kSep, Paste}},
      // Separators only between kept items, never two together, at the start or at the end.
      {"selection",
       {Copy, kSep, GoBack, GoForward, Stop, Reload, kSep, SelectAll},
       "",
       false,
       {Copy, kSep, SelectAll}},
      {"separators around nothing", {kSep, Reload, kSep, kSep, Copy, kSep, Stop, kSep}, "", false, {Copy}},
      // The inspector only in the debug mode.
      {"inspect, normal run", {Copy, kSep, InspectElement}, "", false, {Copy}},
      {"inspect, debug", {Copy, kSep, InspectElement}, "", true, {Copy, kSep, InspectElement}},
      // Media: what acts in place stays; new windows and downloads go.
      {"video",
       {OpenVideoInNewWindow, CopyVideoLinkToClipboard, DownloadVideoToDisk, kSep, ToggleMediaControls,
        ToggleMediaLoop, EnterVideoFullscreen, kSep, MediaPlay, MediaMute},
       "",
       false,
       {CopyVideoLinkToClipboard, kSep, ToggleMediaControls, ToggleMediaLoop, EnterVideoFullscreen, kSep,
        MediaPlay, MediaMute}},
      {"audio",
       {OpenAudioInNewWindow, CopyAudioLinkToClipboard, DownloadAudioToDisk, kSep, MediaPause},
       "",
       false,
       {CopyAudioLinkToClipboard, kSep, MediaPause}},
      // Items the rule does not know are not kept: a later WebKit's new item may navigate.
      {"unknown items", {Custom, 9999, FontMenu, Bold, Copy}, "", false, {Copy}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.stock, c.link, c.allow_inspect), c.kept) << c.what;
  }
}

}  // namespace

// Which of the web view's stock context-menu items an application keeps; free of GTK and WebKit so
// the rule can be tested anywhere. Actions are WebKit's WebKitContextMenuAction values, checked
// against WebKit's own enumeration where the menu is built.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "facilities/scope.h"

namespace platform::gtk::context_menu {

enum Action : int {
  NoAction = 0,
  OpenLink,
  OpenLinkInNewWindow,
  DownloadLinkToDisk,
  CopyLinkToClipboard,
  OpenImageInNewWindow,
  DownloadImageToDisk,
  CopyImageToClipboard,
  CopyImageUrlToClipboard,
  OpenFrameInNewWindow,
  GoBack,
  GoForward,
  Stop,
  Reload,
  Copy,
  Cut,
  Paste,
  Delete,
  SelectAll,
  InputMethods,
  Unicode,
  SpellingGuess,
  NoGuessesFound,
  IgnoreSpelling,
  LearnSpelling,
  IgnoreGrammar,
  FontMenu,
  Bold,
  Italic,
  Underline,
  Outline,
  InspectElement,
  OpenVideoInNewWindow,
  OpenAudioInNewWindow,
  CopyVideoLinkToClipboard,
  CopyAudioLinkToClipboard,
  ToggleMediaControls,
  ToggleMediaLoop,
  EnterVideoFullscreen,
  MediaPlay,
  MediaPause,
  MediaMute,
  DownloadVideoToDisk,
  DownloadAudioToDisk,
  InsertEmoji,
  PasteAsPlainText,
  Custom = 10000,
};

struct Item {
  int action = NoAction;
  bool separator = false;
};

enum class Fate {
  Keep,
  Drop,
  OpenOnDesktop,  // in place of the stock "Open Link": the desktop's handler opens the link
};

// Keeps what acts on the page's text, its selection and its media, and copies of addresses;
// drops all that would navigate the view, open windows or download (the view stays on the packed
// page, so those items break it or do nothing), and any item it does not know.
inline Fate fate_of(int action, bool allow_inspect, bool link_opens) {
  switch (action) {
    case Copy:
    case Cut:
    case Paste:
    case PasteAsPlainText:
    case Delete:
    case SelectAll:
    case InputMethods:
    case Unicode:
    case InsertEmoji:
    case SpellingGuess:
    case NoGuessesFound:
    case IgnoreSpelling:
    case LearnSpelling:
    case IgnoreGrammar:
    case CopyLinkToClipboard:
    case CopyImageToClipboard:
    case CopyImageUrlToClipboard:
    case CopyVideoLinkToClipboard:
    case CopyAudioLinkToClipboard:
    case ToggleMediaControls:
    case ToggleMediaLoop:
    case EnterVideoFullscreen:
    case MediaPlay:
    case MediaPause:
    case MediaMute:
      return Fate::Keep;
    case InspectElement:
      return allow_inspect ? Fate::Keep : Fate::Drop;
    case OpenLink:
      return link_opens ? Fate::OpenOnDesktop : Fate::Drop;
    default:
      return Fate::Drop;
  }
}

// The fate of each item of a menu shown over `link` (empty when not over a link): the rule above,
// "Open Link" only for what the rule for links from mail allows (the menu cannot tell a link in a
// message from one of the app's), and separators only between kept items, one at a time. A menu
// with nothing kept is not shown at all.
inline std::vector<Fate> plan(std::span<const Item> items, std::string_view link, bool allow_inspect) {
  const bool link_opens = !link.empty() && facilities::mail_link_for_desktop(link).ok();
  std::vector<Fate> fates(items.size(), Fate::Drop);
  bool kept_any = false;
  std::size_t pending_separator = items.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].separator) {
      if (kept_any && pending_separator == items.size()) pending_separator = i;
      continue;
    }
    fates[i] = fate_of(items[i].action, allow_inspect, link_opens);
    if (fates[i] == Fate::Drop) continue;
    if (pending_separator != items.size()) fates[pending_separator] = Fate::Keep;
    pending_separator = items.size();
    kept_any = true;
  }
  return fates;
}

}  // namespace platform::gtk::context_menu

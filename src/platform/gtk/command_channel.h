// The page's way to the native side: a script message handler with reply, and the page script
// (bridge.js) that the shell injects into the top frame before any of the page's own scripts.
//
// WebKit makes the handler reachable from every frame of the view and does not say which frame
// sent a message, while mail is shown in sub-frames. So every page load gets a fresh random
// capability, written into the injected script's closure (top frame only) and sent with each of
// its messages; a message without it is dropped before anything is dispatched, and its sender
// learns nothing (WebKit answers it with undefined).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/gtk/ui_queue.h"

namespace platform::gtk {

class CommandChannel {
 public:
  using Invoke = std::function<void(std::string_view name, std::string_view args_json, ReplyFn reply)>;

  // `page_is_ours`: whether the view shows the packed page, which alone may reach the native side.
  CommandChannel(UiQueue& queue, Invoke invoke, std::function<bool()> page_is_ours);
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // Registers the handler and the page script on the view's content manager. UI thread.
  void install(WebKitUserContentManager* content);

  // A new document is about to load in the top frame: a fresh capability, carried by a fresh
  // copy of the page script. UI thread.
  void renew();

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  bool accepts(std::string_view capability);

  UiQueue& queue_;
  Invoke invoke_;
  std::function<bool()> page_is_ours_;
  WebKitUserContentManager* content_ = nullptr;
  WebKitUserScript* script_ = nullptr;
  std::string capability_;
  // The capability of the document before the last renewal, until the new document has spoken:
  // the old document may still be winding down, and only top-frame copies of the script ever
  // held either.
  std::string previous_;
};

}  // namespace platform::gtk

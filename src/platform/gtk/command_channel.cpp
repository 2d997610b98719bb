#include "platform/gtk/command_channel.h"

#include <sodium.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/gtk/bridge_script.h"
#include "util/diag.h"

namespace platform::gtk {

namespace {

constexpr std::string_view kCapabilityMarker = "__VELMORA_CHANNEL_CAPABILITY__";

std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string fresh_capability() {
  if (sodium_init() < 0) diag::line("libsodium could not be initialised");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The text of element `index` of a JS array, or nullopt when it is not a string.
std::optional<std::string> string_at(JSCValue* array, unsigned index) {
  g_autoptr(JSCValue) item = jsc_value_object_get_property_at_index(array, index);
  std::optional<std::string> out;
  if (jsc_value_is_string(item)) {
    g_autofree char* text = jsc_value_to_string(item);
    if (text != nullptr) out = text;
  }
  return out;
}

// The page script with `capability` written in.
std::string bridge_script_with(const std::string& capability) {
  std::string script(kBridgeScript);
  if (auto at = script.find(kCapabilityMarker); at != std::string::npos) {
    script.replace(at, kCapabilityMarker.size(), capability);
  }
  return script;
}

}  // namespace

CommandChannel::CommandChannel(UiQueue& queue, Invoke invoke, std::function<bool()> page_is_ours)
    : queue_(queue), invoke_(std::move(invoke)), page_is_ours_(std::move(page_is_ours)) {}

CommandChannel::~CommandChannel() {
  if (script_ != nullptr) webkit_user_script_unref(script_);
}

void CommandChannel::install(WebKitUserContentManager* content) {
  content_ = content;
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velmora",
                   G_CALLBACK(&CommandChannel::on_message), this);
  renew();
}

void CommandChannel::renew() {
  previous_ = capability_;
  capability_ = fresh_capability();
  if (script_ != nullptr) {
    webkit_user_content_manager_remove_script(content_, script_);
    webkit_user_script_unref(script_);
  }
  std::string source = bridge_script_with(capability_);
  script_ = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script_);
}

bool CommandChannel::accepts(std::string_view capability) {
  if (same_text(capability, capability_)) {
    previous_.clear();  // the new document has spoken: the old one is gone
    return true;
  }
  return !previous_.empty() && same_text(capability, previous_);
}

gboolean CommandChannel::on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<CommandChannel*>(self_ptr);
  // [capability, name, arguments as JSON text]. Anything else is not from our script: it gets
  // no answer of ours, and nothing is dispatched.
  std::optional<std::string> capability;
  if (jsc_value_is_array(value)) capability = string_at(value, 0);
  if (!capability || !self->accepts(*capability)) {
    diag::debug("a message without this page's capability was dropped");
    return TRUE;
  }

  // The reply may come from another thread and after this handler returns: keep the reply
  // object alive and answer it on the UI thread. Its value is made in the message's own context,
  // kept until then: a value from a context of our own (another JavaScript VM) crashed the engine
  // later, when it let go of its context for messages.
  webkit_script_message_reply_ref(reply);
  auto* context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  auto release = [reply, context] {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  auto answered = std::make_shared<std::atomic<bool>>(false);
  ReplyFn answer = [self, reply, context, release, answered](CommandReply result) {
    if (answered->exchange(true)) return;
    std::string text = dump_json(result.ok() ? nlohmann::json{{"ok", true}, {"value", result.value()}}
                                             : nlohmann::json{{"ok", false}, {"error", result.error()}});
    auto deliver = [reply, context, release, text] {
      g_autoptr(JSCValue) value_out = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value_out);
      release();
    };
    // With the loop gone the process is ending: the references are left rather than let go off
    // the UI thread, where the engine's objects must not be destroyed.
    (void)self->queue_.post(deliver);
  };
  std::string name = string_at(value, 1).value_or("");
  std::string args = string_at(value, 2).value_or("{}");
  if (!self->page_is_ours_()) {
    // Only the packed page may reach the native side.
    answer(Error{"Command " + name + " not allowed by ACL"});
  } else {
    self->invoke_(name, args, answer);
  }
  return TRUE;
}

}  // namespace platform::gtk

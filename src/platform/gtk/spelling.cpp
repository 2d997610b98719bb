/*
 * Lists the dictionaries and desktop locales, and applies the chosen ones to a web context.
 * SpellChecker times this: the end of the first load queues a low-priority idle call, which lists
 * the dictionaries once and turns checking on. Page locales that arrive earlier are only stored;
 * later ones are compared with what is in use.
 */
#include "platform/gtk/spelling.h"

#include <enchant.h>

#include <algorithm>

#include "platform/gtk/spelling_rule.h"
#include "util/diag.h"

namespace platform::gtk {

std::vector<std::string> installed_dictionaries() {
  std::vector<std::string> names;
  EnchantBroker* broker = enchant_broker_init();
  if (broker == nullptr) return names;
  enchant_broker_list_dicts(
      broker,
      +[](const char* const tag, const char* const, const char* const, const char* const, void* out) {
        auto& list = *static_cast<std::vector<std::string>*>(out);
        // More than one Enchant provider can offer the same tag; the first is kept and the order
        // of listing stays.
        if (tag != nullptr && std::find(list.begin(), list.end(), tag) == list.end()) list.emplace_back(tag);
      },
      &names);
  enchant_broker_free(broker);
  return names;
}

std::vector<std::string> desktop_locales() {
  std::vector<std::string> out;
  // GLib's list also holds shortened variants and ends with "C", which the choosing rule passes
  // over.
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) out.emplace_back(*name);
  return out;
}

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out.empty() ? "none" : out;
}

}  // namespace

std::vector<std::string> set_spelling(WebKitWebContext* context, const std::vector<std::string>& locales,
                                      const std::vector<std::string>& installed) {
  std::vector<std::string> chosen = spelling::choose(locales, installed);
  if (chosen.empty()) {
    // WebKit would fall back to a dictionary of its own choosing, whatever language that is.
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
    diag::line("spell checking is off: no dictionary for " + joined(locales) +
               " (installed: " + joined(installed) + ")");
    return chosen;
  }
  const gint64 start = g_get_monotonic_time();
  std::vector<const gchar*> tags;
  tags.reserve(chosen.size() + 1);
  // These pointers borrow from chosen, so it must stay unchanged until WebKit has been given the
  // null-terminated list.
  for (const auto& tag : chosen) tags.push_back(tag.c_str());
  tags.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, tags.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  diag::debug("spell checking in " + joined(chosen) + " (" +
              std::to_string((g_get_monotonic_time() - start) / 1000) + " ms to load)");
  return chosen;
}

SpellChecker::SpellChecker(WebKitWebContext* context) : context_(context) {
  g_object_ref(context_);
}

SpellChecker::~SpellChecker() {
  // The idle source and the signal handler both hold a bare pointer to this object, so they must
  // go before it does.
  if (idle_ != 0) g_source_remove(idle_);
  if (view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  g_object_unref(context_);
}

void SpellChecker::start_after_load(WebKitWebView* view) {
  view_ = view;
  // GObject sets view_ to null if the view is destroyed first, which is what the destructor tests.
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_signal_connect(view, "load-changed", G_CALLBACK(&SpellChecker::on_load_changed), this);
}

void SpellChecker::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* checker = static_cast<SpellChecker*>(self);
  // Only the first finished load counts; a later reload must not start the checker again.
  g_signal_handlers_disconnect_by_data(view, checker);
  checker->idle_ = g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer c) -> gboolean {
        auto* me = static_cast<SpellChecker*>(c);
        // The source ends with this call, so its id is cleared and the destructor will not try to
        // remove it.
        me->idle_ = 0;
        me->start();
        return G_SOURCE_REMOVE;
      },
      checker, nullptr);
}

std::vector<std::string> SpellChecker::locales() const {
  // Page locales go first because the rule stops at its limit of dictionaries and keeps this
  // order.
  std::vector<std::string> all = page_locales_;
  for (auto& name : desktop_locales()) all.push_back(std::move(name));
  return all;
}

void SpellChecker::start() {
  installed_ = installed_dictionaries();
  in_use_ = set_spelling(context_, locales(), installed_);
  started_ = true;
}

void SpellChecker::set_page_locales(std::vector<std::string> locales) {
  page_locales_ = std::move(locales);
  if (!started_) return;
  auto all = this->locales();
  // Different locales can choose the same dictionaries: with only en_US installed, going from
  // "en-US" to "en-GB" still gives en_US, and the slow load is skipped.
  if (spelling::choose(all, installed_) == in_use_) return;
  in_use_ = set_spelling(context_, all, installed_);
}

}  // namespace platform::gtk

// Spell checking in the web view's editable text: WebKit's checker (Enchant underneath) with the
// dictionaries of the languages the user writes in (the rule is in spelling_rule.h).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace platform::gtk {

// The language tags of the dictionaries Enchant has on this system ("en_US", "ru_RU", ...).
std::vector<std::string> installed_dictionaries();

// Turns the checker on for `context` with the dictionaries for `locales` (the page's language
// first, then the desktop's, as locale names) among `installed`; off, with one diagnostic line,
// when none of them has a dictionary. Returns the dictionaries now in use. UI thread only.
std::vector<std::string> set_spelling(WebKitWebContext* context, const std::vector<std::string>& locales,
                                      const std::vector<std::string>& installed);

// The desktop's languages in its order of preference (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
std::vector<std::string> desktop_locales();

// set_spelling with the desktop's languages and the installed dictionaries, once `view` has
// finished loading its first page and the UI is idle: loading the dictionaries holds the UI thread
// for a noticeable time (Hunspell's Russian one most), which the first paint should not wait for.
void enable_spelling_after_load(WebKitWebView* view, WebKitWebContext* context);

}  // namespace platform::gtk

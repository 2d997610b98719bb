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

// The checker of one web context: started once the view has finished loading its first page and
// the UI is idle, since loading the dictionaries holds the UI thread for a noticeable time
// (Hunspell's Russian one most), which the first paint should not wait for. The page's languages
// come first, then the desktop's. UI thread only.
class SpellChecker {
 public:
  explicit SpellChecker(WebKitWebContext* context);
  ~SpellChecker();
  SpellChecker(const SpellChecker&) = delete;
  SpellChecker& operator=(const SpellChecker&) = delete;

  void start_after_load(WebKitWebView* view);
  // Before the start, remembered for it; after it, the dictionaries are loaded again only when
  // the ones chosen differ from those in use.
  void set_page_locales(std::vector<std::string> locales);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void start();
  std::vector<std::string> locales() const;

  WebKitWebContext* context_;
  WebKitWebView* view_ = nullptr;
  guint idle_ = 0;
  bool started_ = false;
  std::vector<std::string> page_locales_;
  std::vector<std::string> installed_;  // listed once: asking Enchant takes a while
  std::vector<std::string> in_use_;
};

}  // namespace platform::gtk

// Which spelling dictionaries the web view checks with: from locale names (the desktop's, the
// page's) and the dictionaries installed. Free of GTK and Enchant so it can be tested anywhere.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gtk::spelling {

// More dictionaries only slow every check down; a few languages are what one person writes in.
inline constexpr std::size_t kMaxDictionaries = 4;

struct Tag {
  std::string language;  // lower case, "en"
  std::string region;    // upper case, "US", or empty
};

// A locale name as the desktop ("ru_RU.UTF-8", "sr_RS@latin") or the page ("en-GB", "ru") writes
// it; nullopt for "C", "POSIX" and anything that is not a plain language code with an optional
// region, so nothing odd reaches the dictionaries' lookup.
inline std::optional<Tag> parse_locale(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  std::string_view lang = name.substr(0, name.find_first_of("_-"));
  std::string_view rest = lang.size() < name.size() ? name.substr(lang.size() + 1) : std::string_view{};
  auto all = [](std::string_view s, auto pred) {
    return std::all_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<unsigned char>(c)); });
  };
  if (lang.size() < 2 || lang.size() > 3 || !all(lang, ::isalpha)) return std::nullopt;
  if (lang.size() < name.size() && (rest.size() < 2 || rest.size() > 3 || !all(rest, ::isalnum))) {
    return std::nullopt;
  }
  Tag tag;
  for (char c : lang) tag.language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char c : rest) tag.region += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tag;
}

// The installed dictionary for a locale: the same language and region; else the language's own
// ("en"); else the one of its home region ("ru_RU", "en_US" for English); else the first of that
// language in the list. Empty when none is of that language.
inline std::string dictionary_for(const Tag& tag, const std::vector<std::string>& installed) {
  auto has = [&](const std::string& name) {
    return std::find(installed.begin(), installed.end(), name) != installed.end();
  };
  if (!tag.region.empty() && has(tag.language + "_" + tag.region)) return tag.language + "_" + tag.region;
  if (has(tag.language)) return tag.language;
  std::string home = tag.language == "en" ? "US" : tag.language;
  for (char& c : home) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (has(tag.language + "_" + home)) return tag.language + "_" + home;
  for (const auto& name : installed) {
    auto parsed = parse_locale(name);
    if (parsed && parsed->language == tag.language) return name;
  }
  return {};
}

// The dictionaries for these locale names, in their order (the page's language first, then the
// desktop's), each once, at most kMaxDictionaries. Names that are not locales, and languages
// without an installed dictionary, are passed over.
inline std::vector<std::string> choose(const std::vector<std::string>& locales,
                                       const std::vector<std::string>& installed) {
  std::vector<std::string> chosen;
  for (const auto& name : locales) {
    if (chosen.size() == kMaxDictionaries) break;
    auto tag = parse_locale(name);
    if (!tag) continue;
    std::string dictionary = dictionary_for(*tag, installed);
    if (!dictionary.empty() && std::find(chosen.begin(), chosen.end(), dictionary) == chosen.end()) {
      chosen.push_back(dictionary);
    }
  }
  return chosen;
}

}  // namespace platform::gtk::spelling

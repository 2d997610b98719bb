#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/spelling_rule.h"

namespace {

using platform::gtk::spelling::choose;
using platform::gtk::spelling::kMaxDictionaries;
using platform::gtk::spelling::parse_locale;
using List = std::vector<std::string>;

// What Debian's hunspell-en-us and hunspell-ru install, plus a few others a desktop may have.
const List kDebian = {"en_US", "ru_RU"};
const List kMany = {"de_AT", "de_DE", "en_AU", "en_GB", "en_US", "fr", "kk_KZ", "ru_RU", "sr_Latn_RS"};

TEST(SpellingRuleTest, ChoosesTheInstalledDictionaryOfEachLanguageInOrder) {
  struct Case {
    const char* what;
    List locales;
    List installed;
    List chosen;
  };
  const Case cases[] = {
      // GLib's list of the desktop's names: every variant of one language is one dictionary.
      {"desktop in English", {"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, kDebian, {"en_US"}},
      {"desktop in Russian, then English",
       {"ru_RU.UTF-8", "ru_RU", "ru", "en_US.UTF-8", "en_US", "en", "C"},
       kDebian,
       {"ru_RU", "en_US"}},
      // The page's language comes first; a bare language finds its home region's dictionary.
      {"page in Russian on an English desktop",
       {"ru", "en_US.UTF-8", "en_US", "en", "C"},
       kDebian,
       {"ru_RU", "en_US"}},
      {"page tag with a hyphen", {"en-GB"}, kMany, {"en_GB"}},
      {"region without its own dictionary", {"en_CA.UTF-8"}, kMany, {"en_US"}},
      {"region without its own dictionary, no American one", {"en_NZ"}, {"en_AU", "en_GB"}, {"en_AU"}},
      {"language's own dictionary before a region's", {"fr_CA"}, kMany, {"fr"}},
      {"home region", {"de_CH"}, kMany, {"de_DE"}},
      {"modifier and codeset", {"kk_KZ.UTF-8@cyrillic", "sr_RS@latin"}, kMany, {"kk_KZ"}},
      {"case of the letters", {"RU_ru", "EN"}, kDebian, {"ru_RU", "en_US"}},
      // Languages without a dictionary are passed over, and so are names that are not locales.
      {"no dictionary for the desktop", {"ka_GE.UTF-8", "ka_GE", "ka", "C"}, kDebian, {}},
      {"nothing installed", {"en_US.UTF-8", "en"}, {}, {}},
      {"not locales",
       {"C", "POSIX", "", "e", "english", "en_", "en_US_POSIX", "../en", "en/US", "en US", "ru\n", "en_U$"},
       kDebian,
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose(c.locales, c.installed), c.chosen) << c.what;
  }
}

TEST(SpellingRuleTest, KeepsToAFewDictionaries) {
  const List locales = {"de_DE", "en_GB", "fr_FR", "kk_KZ", "ru_RU", "en_AU"};
  List chosen = choose(locales, kMany);
  EXPECT_EQ(chosen.size(), kMaxDictionaries);
  EXPECT_EQ(chosen, (List{"de_DE", "en_GB", "fr", "kk_KZ"}));
}

TEST(SpellingRuleTest, ReadsLocaleNames) {
  auto tag = parse_locale("sr_RS.UTF-8@latin");
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(tag->language, "sr");
  EXPECT_EQ(tag->region, "RS");
  auto bare = parse_locale("ru");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->language, "ru");
  EXPECT_EQ(bare->region, "");
  EXPECT_FALSE(parse_locale("C.UTF-8").has_value());
}

}  // namespace

/*
 * Looks up short built-in texts by language. Both public functions go through lookup, which cuts a
 * locale name down to its code and scans a constant table; English is the fallback.
 */
#include "platform/gtk/native_texts.h"

#include <glib.h>

#include <array>
#include <optional>

namespace platform::gtk {

namespace {

struct Row {
  std::string_view language;
  std::array<std::string_view, 3> texts;  // in the order of NativeText
};

// The page's languages.
constexpr std::array<Row, 6> kTexts{{
    {"en", {"The mail view stopped unexpectedly several times in a row.", "Reload", "Quit"}},
    {"ru", {"Окно почты несколько раз подряд неожиданно перестало работать.", "Перезагрузить", "Выйти"}},
    {"az", {"Poçt görünüşü bir neçə dəfə ardıcıl gözlənilmədən dayandı.", "Yenidən yüklə", "Çıx"}},
    {"ka", {"ფოსტის ხედი რამდენჯერმე ზედიზედ მოულოდნელად შეწყდა.", "ხელახლა ჩატვირთვა", "გასვლა"}},
    {"uz", {"Pochta oynasi bir necha marta ketma-ket kutilmaganda to‘xtadi.", "Qayta yuklash", "Chiqish"}},
    {"kk", {"Пошта терезесі бірнеше рет қатарынан күтпеген жерден тоқтады.", "Қайта жүктеу", "Шығу"}},
}};

// Without a separator find_first_of gives npos and substr keeps the whole name. The match is
// case-sensitive, so "RU" finds nothing.
std::optional<std::string_view> lookup(std::string_view language, NativeText which) {
  // "kk_KZ.UTF-8" and "kk" alike.
  std::string_view code = language.substr(0, language.find_first_of("_.@-"));
  for (const auto& row : kTexts) {
    if (row.language == code) return row.texts[static_cast<std::size_t>(which)];
  }
  return std::nullopt;
}

}  // namespace

std::string native_text_in(std::string_view language, NativeText which) {
  // Row 0 is the fallback, so English must stay first in kTexts.
  return std::string(lookup(language, which).value_or(kTexts[0].texts[static_cast<std::size_t>(which)]));
}

std::string native_text(NativeText which) {
  // GLib orders the names by preference and ends with "C", which has no row: "de", "C" both miss
  // and fall through to English.
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    if (auto text = lookup(*name, which)) return std::string(*text);
  }
  return native_text_in("en", which);
}

}  // namespace platform::gtk

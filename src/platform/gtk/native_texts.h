// The few texts the shell shows itself, in the desktop's language: the page's translations live
// in the page, which cannot speak when these are needed.
#pragma once

#include <string>
#include <string_view>

namespace platform::gtk {

enum class NativeText { PageCrashed, Reload, Quit };

// The text in the first of the desktop's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) that
// has it; English otherwise.
std::string native_text(NativeText which);

// The same for a given language code ("ru", "kk_KZ.UTF-8", ...); for tests.
std::string native_text_in(std::string_view language, NativeText which);

}  // namespace platform::gtk

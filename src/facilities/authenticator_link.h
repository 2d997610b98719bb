// The two-factor set-up's "Open in authenticator app": an otpauth: address handed to whichever
// application the desktop has for it. A rule of its own, for that one operation of the opener
// (plugin:opener|open_authenticator_link): the opener's general rule, which also governs what
// mail may open, admits no otpauth: address.
#pragma once

#include <string_view>

namespace facilities {

// What the operation answers when it is refused and when no application took the address. The
// address itself (it holds the account's secret) is never part of a text or a log line.
inline constexpr std::string_view kNotAnAuthenticatorLink = "This is not an authenticator link";
inline constexpr std::string_view kNoAuthenticatorApp =
    "No application on this computer opens authenticator links";

// otpauth://totp/… or otpauth://hotp/… (the scheme in any letter case), without user name or
// control characters, at most 4096 characters; nothing else.
bool authenticator_link_allowed(std::string_view url);

}  // namespace facilities

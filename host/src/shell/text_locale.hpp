#pragma once
// Every text of the window is UTF-8, the window's title included. X11 converts a title through
// the character type of the C library's locale, and a program starts in the "C" locale, whose
// character type is ASCII: a title such as "Plix — song" was refused until a file dialog
// happened to set the locale from the environment. The character type is set once at start:
// the user's own when it is a UTF-8 one, else a UTF-8 one of the C library. Numbers and every
// other category keep the "C" locale.

namespace plix::shell {

// Whether the C library's character type is UTF-8 now.
bool character_type_is_utf8();

// Sets LC_CTYPE from the environment, or to a UTF-8 locale of the C library when the
// environment names none or one of another encoding. Called on the main thread before any other
// thread runs: the C library's locale is not safe to change while others read it.
void use_utf8_character_type();

}  // namespace plix::shell

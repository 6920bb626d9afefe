/*
 * Tries locales in turn until the codeset reads back as UTF-8.
 */
#include "shell/text_locale.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <initializer_list>

namespace plix::shell {

bool character_type_is_utf8() {
    const char* set = nl_langinfo(CODESET);
    return set && std::strcmp(set, "UTF-8") == 0;
}

void use_utf8_character_type() {
    if (std::setlocale(LC_CTYPE, "") && character_type_is_utf8()) return;
    // A name that is not installed makes setlocale return null and change nothing, so the earlier
    // setting stays.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) && character_type_is_utf8()) return;
}

}  // namespace plix::shell

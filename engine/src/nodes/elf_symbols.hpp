#pragma once
// Exported symbol lookup in an ELF shared object, read from the file's dynamic symbol table
// without loading it.

#include <string>
#include <string_view>
#include <vector>

namespace plix::nodes {

// Which of `names` the file's dynamic symbol table defines. An unreadable or malformed file
// yields an empty list.
std::vector<std::string> exported_symbols_among(const std::string& file, const std::vector<std::string_view>& names);

}  // namespace plix::nodes

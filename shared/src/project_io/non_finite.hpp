#pragma once
// A float that is not finite is written as null, which no reader accepts: a saved project holding
// one would never load again. Before saving, such values are replaced by their field's default.

#include "model/project.hpp"

#include <cstddef>

namespace plix::project_io {

// Replaces every NaN or infinite float of the project by the default of its field (the member of
// the enclosing record's default value; 0 for list elements) and returns how many it replaced.
std::size_t replace_non_finite(model::Project& project);

}  // namespace plix::project_io

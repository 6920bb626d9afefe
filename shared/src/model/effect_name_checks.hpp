#pragma once
// Questions about a stored effect-slot name that readers in the project file, the engine's
// project conversion and the panels ask alike, answered from the effect names' one table.

#include <string_view>

namespace plix::model {

// Whether a stored effect-slot name is the convolution reverb's, under either of its spellings.
bool is_convolution_reverb(std::string_view name);

}  // namespace plix::model

#pragma once
// Questions about a stored effect-slot name that readers in the project file, the engine's
// project conversion and the panels ask alike, answered from the effect names' one table.

#include <string_view>

namespace plix::model {

struct FxSlotData;

// Whether a stored effect-slot name is the convolution reverb's, under either of its spellings.
bool is_convolution_reverb(std::string_view name);

// Whether the slot is a convolution reverb that names an impulse-response file to read: the
// sound-generation service's "elevenlabs:" references are not files.
bool wants_impulse_file(const FxSlotData& slot);

}  // namespace plix::model

#pragma once
// The audio thread's publishing of what each modulation source does into the shared display
// tables, and the user interface's reading of a source's trail.

#include "engine_base/modulator_tables.hpp"
#include "nodes/modulator_source.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace plix::core {

struct DisplaySource {
    const nodes::ModulatorSource* source = nullptr;
    uint32_t identity = 0;
    float output = 0.0f;  // the source's value at the end of the last buffer it was evaluated for
};

// `rack` is the rack's row, as core::display_rack gives it; a rack without a row shows nothing.
namespace modulator_display {
// Audio thread, once per rack per buffer.
void publish(std::span<const DisplaySource> sources, size_t rack, ModulatorValueTable& values,
             ModulatorTrailTable& trails);
}  // namespace modulator_display

namespace mixer {
TrailPreview preview_curve(const ModulatorTrailTable& trails, size_t rack, size_t source);
}  // namespace mixer

}  // namespace plix::core

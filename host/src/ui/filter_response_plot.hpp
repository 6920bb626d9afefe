#pragma once
// The interactive picture of a synthesizer filter with its analytic response curve, shared by the
// device panels and the instrument editors.

#include <imgui.h>

#include <cstdint>
#include <cstddef>
#include <optional>

namespace plix::ui {

// The magnitude in dB of one of the ten filter curves at `frequency` (a picture of the filter,
// not the engine's).
float filter_response_db(std::uint8_t curve_type, float frequency, float cutoff, float resonance);
const char* filter_type_label(std::uint8_t curve_type);
// "850", "1.0k", "12.3k".
void format_cutoff(float cutoff, char* out, std::size_t size);

struct FilterPlotResult {
    std::optional<float> cutoff;     // moved by a sideways drag this frame
    bool hovered = false;
    bool active = false;
    std::optional<float> resonance;  // set by a vertical drag this frame
};

// The plot; changes nothing itself: the caller stores and sends what it returns. `tint` shifts the
// curve from green towards olive; the instrument editors pass their filter's drive.
FilterPlotResult filter_response_plot(std::uint8_t curve_type, float cutoff, float resonance, float tint, float width,
                                      float height);

}  // namespace plix::ui

#pragma once
// The scratch deck's trim strip: four cards side by side. "SOURCE & TRIM" holds the sample
// controls, the waveform with the window the gestures play through and its readout; "PLATTER"
// the turntable; "BANK SLOTS" the twelve gesture slots; "VOICE / CAPTURE" the voice knobs, the
// gesture recorder with its preview plot and the window knobs.

#include "synth_panels/scratch_deck_panel.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace plix::synth_panels::scratch_deck {

// The sample window in seconds, as the strip draws it from the parameter map.
struct TrimWindow {
    float start = 0.0f;
    float length = 0.0f;
    float source = 0.0f;  // the sample's length, at least 0.02 s
    float end() const { return start + length; }
};
TrimWindow trim_window(const std::map<std::uint32_t, float>& params, std::size_t frames, float rate);

// What one frame's handle or band drag makes of the window: `value` is the pointer's place in
// seconds for a handle, the band's move this frame in seconds for the band.
enum class TrimDrag { Start, End, Band };
TrimWindow dragged_window(const TrimWindow& w, TrimDrag what, float value);

struct KnobItem {
    const char* label = "";
    std::uint32_t id = 0;
    float min = 0.0f;
    float max = 1.0f;
    bool log = false;
};
inline constexpr std::array<KnobItem, 6> voice_knobs{{{"Gain", 0, -24, 12, false},
                                                      {"Intens", 4, 0, 1, false},
                                                      {"Live", 8, 0, 1, false},
                                                      {"Dust", 7, -80, 0, false},
                                                      {"AA", 6, 0, 1, false},
                                                      {"Rel", 5, 1, 500, true}}};
inline constexpr std::array<KnobItem, 3> window_knobs{{{"Len", 3, 0.125f, 32, true},
                                                       {"Range", 2, 0.01f, 60, true},
                                                       {"Anchor", 1, 0, 60, false}}};

// "TRIM" with the window's figures and the hint on using the band.
void trim_header(const TrimWindow& w, float right_edge);
// "SAMPLE": load, create, reset and the sample's name, which wraps at `right_edge`.
void sample_controls(DeckContext& ctx, float right_edge);
// A row of parameter knobs; a knob whose parameter neither the map nor the descriptors hold
// starts at 0.
void knob_row(DeckContext& ctx, std::span<const KnobItem> items);

// The sound-generation window's request to create a sound for a deck: the track by its id (the
// window takes it in a later frame), one request at a time (a later press replaces an earlier one).
void request_deck_generation(const Uuid& track);
std::optional<Uuid> take_deck_generation_request();

// The four cards at the widths the panel computed.
void trim_strip(DeckContext& ctx, const std::array<float, 4>& widths, float z);

}  // namespace plix::synth_panels::scratch_deck

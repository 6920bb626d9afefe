#pragma once
// The bars above the PolySynth, Bass Synth and Iris editors: title and subtitle, the random patch
// row of the two subtractive synthesizers, the preset row with the instrument's factory table,
// and the controls that detach the editor and, only while it is detached, zoom it.

#include "app/file_picks.hpp"
#include "base/uuid.hpp"
#include "devices/param_owners.hpp"

#include <imgui.h>

#include <cstdint>
#include <map>
#include <span>

namespace plix::synth_panels {

struct HeaderBarArgs {
    ImU32 accent = 0;  // the title colour of the two subtractive bars
    std::map<std::uint32_t, float>& overrides;
    std::span<const devices::InstrumentParamDescriptor> descriptors;
    commands::CommandSender& command_tx;
    std::uint64_t track = 0;
    bool& detached;
    float& zoom;
    app::FileDialogs* dialogs = nullptr;
    app::FilePicks* file_picks = nullptr;
    // The track's identity, by which the bar keeps its chosen style and its preset row's failure.
    Uuid track_id{};
    const document::EditInlet* edits = nullptr;  // a preset's values become one step of it
};

void polysynth_header_bar(HeaderBarArgs& args);
void bass_synth_header_bar(HeaderBarArgs& args);
void iris_header_bar(HeaderBarArgs& args);

// Detach, or Attach with the zoom buttons and the percentage between them.
void window_controls(bool& detached, float& zoom);

// The chosen random-patch style of a track, 0 to 11 (a stored value above 11 reads as 11).
std::uint32_t poly_chosen_style(const Uuid& track);
std::uint32_t bass_chosen_style(const Uuid& track);

void poly_random_patch_row(devices::InstrumentParamContext& ctx, std::uint32_t& style);
// The open style lists; true when an entry was picked.
bool poly_style_list(std::uint32_t& style);
void bass_random_patch_row(devices::InstrumentParamContext& ctx, std::uint32_t& style);
bool bass_style_list(std::uint32_t& style);

}  // namespace plix::synth_panels

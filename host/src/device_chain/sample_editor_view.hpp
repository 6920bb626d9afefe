#pragma once
// The sample editor's waveform view: what the bottom panel's editor page shows for a sampler
// track whose editor tab is the sample editor. The editor is its own part of the window; the page
// reaches it only through this entry point.

#include "commands/command_channel.hpp"
#include "model/sampler.hpp"
#include "view_state/sample_editor_state.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plix::device_chain::sample_editor {

struct WaveformTarget {
    model::SamplerData& sampler;
    view_state::SampleEditorViewState& state;
    commands::CommandSender& tx;
    const std::vector<float>* decoded = nullptr;  // interleaved stereo; null until decoded
    float sample_rate = 48000.0f;
    float bpm = 120.0f;
    std::uint64_t track = 0;
    std::optional<std::size_t> slot;  // none: the track's own sampler
    bool playing = false;
    std::uint64_t play_position = 0;  // the sampler's play position in frames; 0: none
    // False: the finished edit is not sent here; the caller, which gives the view a copy of the
    // record's sampler to edit, hands it to the project's document, which writes the record and
    // tells the engine as it does the record's other edits.
    bool send = true;
};

// Draws the editor for this frame; every finished edit sends the whole record to the engine (the
// clip's sampler when a slot is named, else the track's) unless `send` is off. True when the frame
// finished an edit of the record: the project then has changes to save.
bool waveform_view(const WaveformTarget& target);

}  // namespace plix::device_chain::sample_editor

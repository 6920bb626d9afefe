#pragma once
// What happens to a finished generation: a sound effect or speech is kept in the history folder
// and its index, then loaded into a track's clip slot or scratch deck; an impulse response is
// decoded, brought to the engine's rate and layout and installed in its convolution reverb as
// the reverb page installs a file. Success closes the window; a failure leaves its text on the
// status line and the window open. A clip is read on a job: the window stays busy until it has
// landed or failed.

#include "elevenlabs_panel/jobs.hpp"
#include "model/fx_slots.hpp"
#include "project/project_state.hpp"
#include "view_state/sound_window_state.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::elevenlabs_panel {

// The parts of the workstation a delivery changes, borrowed for one call.
struct SoundHost {
    std::vector<project::TrackState>& tracks;
    std::vector<project::ReturnBusState>& return_buses;
    std::vector<model::FxSlotData>& master_fx;
    commands::CommandSender& command_tx;
    bool engine_present = false;
    float engine_rate = 48000.0f;
    std::vector<view_state::HistoryEntry>& history;
    std::optional<std::filesystem::path> history_folder;
    // Loads a file into a clip slot or a track's deck, on a job: `done` hears on the window's
    // thread, at once or at a later frame, whether it landed.
    std::function<void(std::size_t track, std::size_t slot, const std::string& path, std::function<void(bool)> done)>
        load_clip;
    std::function<void(const Uuid& track, const std::string& path, std::function<void(bool)> done)> load_deck;
    std::function<void()> mark_dirty;
};

void deliver_sound_effect(view_state::CreateSoundModal& modal, SoundHost& host, view_state::SfxJobResult message);
void deliver_speech(view_state::CreateSoundModal& modal, SoundHost& host, view_state::TtsJobResult message);
void deliver_impulse_response(view_state::CreateSoundModal& modal, SoundHost& host, view_state::IrJobResult message);

// The waveform preview of interleaved two-channel samples: the loudest first-channel value of
// each chunk of n/600 frames (at least 1), NaNs ignored.
std::vector<float> peak_overview(const std::vector<float>& samples);

// The impulse response's file-name stem: of the first 40 characters, letters and digits of any
// script and hyphens are kept, everything else becomes "_"; no "_" at either end.
std::string ir_stem(std::string_view prompt);

}  // namespace plix::elevenlabs_panel

#pragma once
// The sound-generation window's frame: the four job channels polled without waiting and their
// results delivered, the open requests of the convolution page and the scratch deck taken in,
// the window drawn with its form while open, and the form's request acted on. It runs every
// frame, open or not, so that a result that arrives is delivered even while nothing is drawn.

#include "elevenlabs_panel/delivery.hpp"
#include "elevenlabs_panel/form.hpp"
#include "elevenlabs_panel/jobs.hpp"
#include "rt/channel.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "view_state/sound_jobs_state.hpp"
#include "view_state/sound_window_state.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::elevenlabs_panel {

// What one frame of the window needs besides the window state, the jobs and the delivery host.
struct WindowServices {
    const settings::elevenlabs::ElevenLabsSettings& settings;
    // The open requests the panels left this frame, taken out (none when there is none).
    std::function<std::optional<view_state::IrTarget>()> take_ir_request;
    std::function<std::optional<Uuid>()> take_deck_request;  // the deck's track
    // Opens the settings dialog on the sound-generation page.
    std::function<void()> open_settings;
    std::function<void(std::string_view)> open_address;
};

inline constexpr const char* ended_unexpectedly = "Generation ended unexpectedly.";

// The window's title in its mode.
std::string window_title(const view_state::CreateSoundModal& modal);

// Per track: eligible unless it is a group track, and its first empty clip slot (0 when none).
std::vector<TrackSlotChoice> slot_choices(const std::vector<project::TrackState>& tracks);

// Steps 1 to 4: each channel's message delivered, or its end noted.
void poll_jobs(view_state::CreateSoundModal& modal, view_state::SoundJobs& jobs, SoundHost& host);

// Closing through the form: the mode and status go, but a request already sent goes on. It was
// made and paid for, so its answer is still kept in the history and delivered where it was
// asked to go when it comes.
void close_window(view_state::CreateSoundModal& modal);

// Step 11: starts the job the action asks for, or reloads the lists, or opens the settings.
void act_on(CreateSoundAction action, view_state::CreateSoundModal& modal, view_state::SoundJobs& jobs,
            const WindowServices& services);

// The whole frame.
void run_sound_window(view_state::CreateSoundModal& modal, view_state::SoundJobs& jobs, SoundHost& host,
                      const WindowServices& services);

// The convolution page's request, taken out of the toolkit's memory.
std::optional<view_state::IrTarget> take_generated_ir_request();

}  // namespace plix::elevenlabs_panel

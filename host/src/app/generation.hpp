#pragma once
// Sound generation and the AI assistants: their running jobs, the settings tabs' state, the
// generated sounds' history and what the sound window reaches in the panels through.

#include "app/ai_assistants.hpp"
#include "settings/elevenlabs_history.hpp"
#include "view_state/settings_pages_state.hpp"
#include "view_state/sound_jobs_state.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plix::app {

struct Generation {
    app::ai::Assistants assistants;
    app::ai::AiServices ai_services;
    view_state::AiCreateTabState ai_create_tab;
    view_state::SoundGenerationTabState sound_generation_tab;
    // The generated sounds, read from the history folder's index at start-up; the window adds to
    // it and the browser's history tab removes from it, each saving the index as it goes.
    elevenlabs_history::ElevenLabsHistory sound_history;
    // The sound-generation window's running jobs, and what it reaches in the panels through
    // (filled by the window's composition; a hook left empty makes that delivery fail).
    view_state::SoundJobs sound_jobs;
    struct SoundWindowHooks {
        std::function<void(std::size_t track, std::size_t slot, const std::string& path, std::function<void(bool)> done)>
            load_clip;
        std::function<void(const Uuid& track, const std::string& path, std::function<void(bool)> done)> load_deck;
        std::function<std::optional<Uuid>()> take_deck_request;
    } sound_window_hooks;
};

}  // namespace plix::app

#pragma once
// The workstation's link to its audio engine: the running engine (none when it could not start),
// the sender every command goes through, the devices it may open, and what a restart needs.

#include "audio_engine/engine_start_options.hpp"
#include "backend/device_listing.hpp"
#include "commands/command_channel.hpp"
#include "engine_link/engine_view.hpp"
#include "engine_link/gc_thread.hpp"
#include "engine_link/track_mirror.hpp"
#include "settings/app_settings.hpp"
#include "rt/garbage.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::audio_engine {
class AudioEngine;
}

namespace plix::engine_link {

using EngineStarter = std::function<Result<std::unique_ptr<audio_engine::AudioEngine>>(
    commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)>;

struct EngineLink {
    explicit EngineLink(commands::CommandSender tx);
    ~EngineLink();
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    commands::CommandSender command_tx;
    std::unique_ptr<audio_engine::AudioEngine> engine;
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_size = 512;
    bool jack_auto_connect = true;
    std::optional<std::string> audio_device_name;
    std::optional<std::string> audio_host_id;
    // What the settings window offers, listed at start-up and on its refresh.
    std::vector<backend::AudioDeviceInfo> output_devices;
    std::vector<std::string> audio_hosts;
    // Starts an engine; kept from start-up so that a restart uses the same way.
    EngineStarter engine_starter;
    // Why no engine runs (the back end's own reason), shown in the window; none while one runs.
    std::optional<std::string> engine_problem;
    // An audio setting changed since the engine last started: the settings window offers the
    // restart that applies it.
    bool audio_settings_changed = false;
    // What the frames asked and learned of the engine: per track and per return bus by
    // identity, and of the master. A restart keeps them (the new engine builds the same chains;
    // a question the old one left unanswered ends with its channel); opening a project forgets
    // them.
    TrackMirrors track_mirrors;
    ReturnMirrors return_mirrors;
    ChainMirror master_mirror;
    std::optional<NoteNamesQuery> note_names_query;
    // The parameter lists the panels asked for since the frame logic last took them.
    std::vector<ParamListAsk> param_list_asks;

    // The rate the timeline counts clip positions in: the engine's, 44,100 Hz without one.
    float timeline_sample_rate() const;
    // What the panels may read of the engine, always of the one running now, and where they
    // leave their questions for parameter lists.
    EngineView view() { return EngineView(*this, param_list_asks); }
    // The mirror of a chain's parameter list.
    ChainMirror& chain_mirror(const ParamChain& chain);
    // Takes the panels' questions for parameter lists into the mirrors, whose answers the frame
    // logic then collects.
    void keep_param_list_asks();
    // Forgets everything learned of the engine's tracks, buses and master (a project replaced).
    void forget_mirrors();
    // Replaces the engine (and the collector of what it retires) with one started from the
    // device fields above, moving the audio the old one held; the settings that started it become
    // `audio_settings` and are saved. False when it could not start: `engine_problem` says why.
    bool replace_engine(GcThread& gc_thread, settings::app::AudioSettings& audio_settings);
};

}  // namespace plix::engine_link

/*
 * Owns the running engine and what the frames have learned of it, and can swap the engine for a
 * new one. Panels leave their parameter list questions in `param_list_asks`, and
 * `keep_param_list_asks` moves them into the mirror that `chain_mirror` picks. `replace_engine`
 * builds new channels around a new engine but leaves the mirrors as they are; `forget_mirrors`
 * empties them.
 */
#include "engine_link/engine_link.hpp"

#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "rt/channel.hpp"

#include <utility>

namespace plix::engine_link {

EngineLink::EngineLink(commands::CommandSender tx) : command_tx(std::move(tx)) {}
// Defined here because the header only forward-declares `AudioEngine`, and destroying the
// `unique_ptr` needs the full type.
EngineLink::~EngineLink() = default;

ChainMirror& EngineLink::chain_mirror(const ParamChain& chain) {
    switch (chain.kind) {
        case ParamChain::Kind::Track: return track_mirrors.of(chain.id).params;
        case ParamChain::Kind::ReturnBus: return return_mirrors.of(chain.id);
        case ParamChain::Kind::Master: break;
    }
    return master_mirror;
}

void EngineLink::keep_param_list_asks() {
    // The list is emptied before the loop and its entries are handled in order, so a later
    // question about the same chain replaces the receiver of an earlier one.
    for (auto& ask : std::exchange(param_list_asks, {})) {
        auto& mirror = chain_mirror(ask.chain);
        // An ask without an answer and without `keep_list` only clears the list; a receiver
        // already waiting in the mirror stays.
        if (!ask.keep_list) mirror.param_descriptors.clear();
        if (ask.answer) mirror.param_descriptors_rx = std::move(ask.answer);
    }
}

void EngineLink::forget_mirrors() {
    track_mirrors.clear();
    return_mirrors.clear();
    master_mirror = {};
    note_names_query.reset();
    // Questions not yet taken in go too, or they would be put into the emptied mirrors on the next
    // pass.
    param_list_asks.clear();
}

float EngineLink::timeline_sample_rate() const { return engine ? static_cast<float>(engine->sample_rate) : 44100.0f; }

// The order matters: the audio pool is taken before the old engine is destroyed, and the old
// engine goes before the new one is started.
bool EngineLink::replace_engine(GcThread& gc_thread, settings::app::AudioSettings& audio_settings) {
    // The audio the old engine held (recordings, bounces, loaded files) moves to the new one.
    std::shared_ptr<const assets::AudioPool> assets = engine && engine->audio_pool ? engine->audio_pool->load() : nullptr;
    // The old engine goes, with its collector once its senders are gone.
    engine.reset();

    // Fresh channels and collector, and the new engine.
    audio_engine::EngineStartOptions options;
    // An empty name counts as no choice, the same as an unset one.
    options.device_name = audio_device_name && !audio_device_name->empty() ? audio_device_name : std::nullopt;
    options.host_id = audio_host_id && !audio_host_id->empty() ? audio_host_id : std::nullopt;
    options.buffer_size = buffer_size;
    options.sample_rate = sample_rate;
    options.jack_auto_connect = jack_auto_connect;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    auto [gc_tx, gc_rx] = rt::unbounded<rt::Garbage>();
    command_tx = std::move(tx);
    // The old collector is finished only once its successor has started. A failure here is logged,
    // and the engine start still goes ahead.
    if (auto gc = GcThread::start(std::move(gc_rx)); gc) {
        gc_thread.finish(std::chrono::milliseconds(100));
        gc_thread = std::move(gc).value();
    } else {
        log::error("Failed to spawn GC thread: {}", gc.error());
    }
    auto started = engine_starter(std::move(rx), std::move(gc_tx), options);
    if (!started) {
        // From here the link has no engine, while `audio_settings` and the saved file keep their
        // former values.
        log::error("[Host] Failed to restart engine: {}", started.error());
        engine_problem = started.error();
        return false;
    }
    engine = std::move(started).value();
    engine_problem.reset();
    // Takes the rate the engine really runs at, which may differ from the one asked for, and that
    // rate is saved below.
    sample_rate = engine->sample_rate;
    audio_settings_changed = false;
    // The period it runs at: on JACK the server's, whatever the settings ask of a device.
    log::info("[Host] Engine restarted \u2014 device='{}' SR={} buf={}", audio_device_name.value_or(""), sample_rate,
              engine->buffer_size);
    if (assets && engine->audio_pool) (void)engine->audio_pool->update([&](assets::AudioPool& pool) {
        pool = *assets;
        return true;
    });

    // The settings that started it are the ones the file keeps.
    settings::app::AudioSettings saved;
    saved.device_name = audio_device_name;
    saved.host_id = audio_host_id;
    saved.sample_rate = sample_rate;
    saved.buffer_size = buffer_size;
    saved.jack_auto_connect = jack_auto_connect;
    audio_settings = saved;
    saved.save();
    return true;
}

}  // namespace plix::engine_link

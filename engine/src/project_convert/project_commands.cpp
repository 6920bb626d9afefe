#include "project_convert/project_commands.hpp"

#include "base/log.hpp"
#include "builtin_fx/convolution_ir.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/mixer_commands.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_setup.hpp"
#include "midi_fx/chain.hpp"
#include "model/effect_name_checks.hpp"
#include "model/iris.hpp"
#include "project_convert/modulation_records.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace plix::project_convert {

namespace fs = std::filesystem;
namespace cmd = commands::cmd;
using commands::EffectChainTarget;

namespace {

constexpr std::string_view scratch_deck_uri = "builtin://scratch-deck";

EffectChainTarget chain_target(ChainOwner owner, std::uint64_t index) {
    switch (owner) {
        case ChainOwner::Track: return {EffectChainTarget::Kind::Track, index};
        case ChainOwner::ReturnBus: return {EffectChainTarget::Kind::ReturnBus, index};
        case ChainOwner::Master: return {EffectChainTarget::Kind::Master, 0};
    }
    return {};
}

using Steps = std::vector<LoadStep>;

void send(Steps& out, commands::EngineCommand command) { out.emplace_back(step::Send{std::move(command)}); }

// Step counts beyond what the engine's grids hold are cut here, before anything is sized by them.
std::uint64_t step_limit(std::uint64_t n) { return std::min<std::uint64_t>(n, commands::max_sequenced_steps); }

nodes::EffectNodePtr row_effect(const std::string& name, const std::vector<float>& values, float rate) {
    const auto built = builtin_fx::factory_kind_named(name);
    builtin_fx::FxKind kind;
    if (name.size() >= 5 && name.substr(name.size() - 5) == ".plfx") kind = {model::FxKind::Script, name};
    else if (built) kind = {*built};
    auto fx = builtin_fx::create(kind, rate);
    nodes::EffectState st;
    st.fx_type = kind;
    st.values = values;
    fx->load_state(st);
    return fx;
}

// The engine addresses a row by its place among the rows of its own kind; a row's own step
// count goes before its cells, which may lie beyond the grid's. A MIDI row's effect draws from
// the project's seed by track, slot and row, as the chain's effects do.
void send_sequenced_grid(Steps& out, const EffectChainTarget& target, std::uint64_t slot,
                         const model::SequencedFxGridData& g, float rate, std::uint64_t seed,
                         std::string_view track_id) {
    const bool on_track = target.kind == EffectChainTarget::Kind::Track;
    const std::uint64_t t = target.index;
    send(out, cmd::SetSequencedFxStepCount{target, slot, step_limit(g.step_count)});
    send(out, cmd::SetSequencedFxStepLength{target, slot, g.step_length_beats});
    std::uint64_t audio = 0, midi = 0;
    for (const auto& row : g.rows) {
        const auto cells = std::min<std::size_t>(row.grid.size(), commands::max_sequenced_steps);
        if (row.is_midi()) {
            // MIDI rows play on a track only, and only with their effect.
            if (!on_track || !row.midi_fx_type) continue;
            const std::uint64_t r = midi++;
            auto effect = midi_fx::create(*row.midi_fx_type);
            if (effect) effect->seed_random(midi_fx::sequenced_row_seed(seed, track_id, slot, r));
            send(out, commands::prepare_add_sequenced_midi_fx_row(row.base_values, *row.midi_fx_type, t, slot, std::move(effect)));
            if (row.row_step_count != 0)
                send(out, cmd::SetSequencedMidiRowStepCount{t, slot, r, step_limit(row.row_step_count)});
            for (std::size_t s = 0; s < cells; ++s)
                if (row.grid[s].active) send(out, cmd::SetSequencedMidiStepActive{t, slot, r, s, true});
            if (row.bypass) send(out, cmd::SetSequencedMidiRowBypass{t, slot, r, true});
            if (row.mute) send(out, cmd::SetSequencedMidiRowMute{t, slot, r, true});
            if (row.solo) send(out, cmd::SetSequencedMidiRowSolo{t, slot, r, true});
            continue;
        }
        const std::uint64_t r = audio++;
        send(out, commands::prepare_add_sequenced_fx_row(target, row.fx_type_str, row.base_values, slot,
                                                         row_effect(row.fx_type_str, row.base_values, rate)));
        if (row.row_step_count != 0)
            send(out, cmd::SetSequencedFxRowStepCount{target, slot, r, step_limit(row.row_step_count)});
        for (std::size_t s = 0; s < cells; ++s) {
            if (row.grid[s].active) send(out, cmd::SetSequencedFxCellActive{target, slot, r, s, true});
            if (row.grid[s].params) send(out, cmd::SetSequencedFxCellParams{target, slot, r, s, row.grid[s].params});
        }
        if (row.bypass) send(out, cmd::SetSequencedFxRowBypass{target, slot, r, true});
        if (row.mute) send(out, cmd::SetSequencedFxRowMute{target, slot, r, true});
        if (row.solo) send(out, cmd::SetSequencedFxRowSolo{target, slot, r, true});
    }
}

void send_rack(Steps& out, std::uint64_t kind, std::uint64_t index,
               const std::vector<model::LiveModulator>& rack, std::uint64_t seed) {
    send_modulation_rack([&](commands::EngineCommand c) { send(out, std::move(c)); },
                         commands::RackLocation{kind, index}, rack, seed);
}

// A restored response goes the way of one loaded from the panel: at the engine's rate, so that it
// keeps its length in time, and no longer than the reverb keeps. Only absolute paths, as for every
// sound a project refers to.
Result<SampleCache> restore_impulse(const std::string& path, float engine_rate) {
    if (path.empty() || path.front() != '/') return fail("not a file of the project: " + path);
    auto ir = builtin_fx::load_impulse_response(path, static_cast<std::uint32_t>(std::lround(engine_rate)));
    if (!ir) return fail(ir.error());
    return SampleCache(std::make_shared<const std::vector<float>>(std::move(ir.value())));
}

// The chain with a placeholder at every plug-in slot, then the plug-ins for those slots, the
// rows of its sequenced effects, and the impulse responses of its convolution reverbs. Each
// plug-in replaces its own placeholder so the chain keeps its stored order: added as they finish
// loading, the side-chain and response positions would land on other effects.
void send_chain(Steps& out, ChainOwner owner, std::uint64_t index, const std::vector<model::FxSlotData>& slots,
                bool with_sidechains, float rate, std::uint64_t seed, std::string_view track_id = {}) {
    if (slots.empty()) return;
    // The chain's effects are built here, on the sender's side, never by the audio thread.
    switch (owner) {
        case ChainOwner::Track:
            send(out, commands::prepare_track_effect_chain(chain_records(slots), index, rate));
            break;
        case ChainOwner::ReturnBus:
            send(out, commands::prepare_return_effect_chain(chain_records(slots), index, rate));
            break;
        case ChainOwner::Master: send(out, commands::prepare_master_effect_chain(chain_records(slots), rate)); break;
    }
    for (std::size_t s = 0; s < slots.size(); ++s)
        if (has_plugin(slots[s]))
            out.emplace_back(
                step::PluginEffect{owner, index, s, *slots[s].plugin_path, slots[s].bypass, slots[s].values});
    if (with_sidechains)
        for (std::size_t s = 0; s < slots.size(); ++s)
            if (!std::holds_alternative<model::SidechainNone>(slots[s].sidechain_source))
                send(out, commands::prepare_set_effect_sidechain_source(slots[s].sidechain_source, index, s));
    // Return buses and the master hold sequenced effects as tracks do.
    for (std::size_t s = 0; s < slots.size(); ++s)
        if (slots[s].sequenced_grid && !has_plugin(slots[s]))
            send_sequenced_grid(out, chain_target(owner, index), s, *slots[s].sequenced_grid, rate, seed, track_id);
    const std::string label = chain_label(owner, index);
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (!model::wants_impulse_file(slots[s])) continue;
        const auto& ir_path = *slots[s].ir_path;
        auto ir = restore_impulse(ir_path, rate);
        if (!ir) {
            log::warn("[ProjectIO] ConvolutionReverb IR not found / failed to decode for {} slot {}: {}", label, s,
                      ir_path);
            continue;
        }
        out.emplace_back(step::ImpulseRestored{owner, index, s, ir.value()});
        send(out, cmd::SetEffectImpulseResponse{chain_target(owner, index), ir_path, ir.value(), s});
        log::info("[ProjectIO] Restored ConvolutionReverb IR for {} slot {}: {}", label, s, ir_path);
    }
}

// The stored text names a file of the audio folder, or an absolute path; the factory chirp stays
// when neither exists or the file does not decode at the engine's rate.
void restore_scratch_sample(Steps& out, const model::Track& track, std::uint64_t t, const fs::path& audio_dir,
                            float engine_rate) {
    const auto& stored = track.scratch_deck_sample;
    if (track.plugin_path != scratch_deck_uri || stored.empty()) return;
    std::error_code ec;
    const bool absolute = stored.front() == '/';
    std::optional<fs::path> chosen;
    if (absolute) {
        chosen = fs::path(stored);
    } else if (!model::is_plain_file_name(stored) || stored.find('\\') != std::string::npos) {
        log::warn("[ProjectIO] Refusing ScratchDeck sample '{}': a project file must be a plain file name", stored);
    } else if (!audio_dir.empty()) {
        chosen = audio_dir / stored;
    }
    if (!chosen || !fs::exists(*chosen, ec)) {
        log::warn("[ProjectIO] ScratchDeck sample missing for track {}: {} (kept factory chirp)", t,
                  chosen ? chosen->string() : stored);
        return;
    }
    auto sound = decode_sound(chosen->string(), engine_rate);
    if (!sound) {
        log::warn("[ProjectIO] ScratchDeck sample decode failed for track {}: {}", t, chosen->string());
        // The warning names the file; why it failed is kept for whoever reads the debug log.
        log::debug("[ProjectIO] {}", sound.error());
        return;
    }
    send(out, cmd::SetScratchDeckSample{sound.value(), std::make_shared<const std::string>(chosen->string()), t});
    out.emplace_back(step::ScratchSampleRestored{t, chosen->string(), sound.value()});
}

void send_track(Steps& out, const model::Track& track, std::uint64_t t, const ConvertOptions& options,
                std::uint64_t seed) {
    const auto rack = modulators_to_engine(track.modulation_rack);
    out.emplace_back(step::TrackBegins{t, rack});
    if (!track.midi_fx.empty())
        send(out, cmd::SetMidiEffectChain{track.midi_fx, t, midi_fx::make_entries(track.midi_fx, seed, track.id.to_string())});
    send_rack(out, track_rack, t, rack, seed);
    out.emplace_back(step::TrackSources{t});
    restore_scratch_sample(out, track, t, options.audio_dir, options.sample_rate);
    send_chain(out, ChainOwner::Track, t, track.fx_slots, true, static_cast<float>(options.sample_rate), seed,
               track.id.to_string());
    out.emplace_back(step::TrackQueries{t});
    send(out, cmd::SetTrackTrim{t, track.trim});
    out.emplace_back(step::TrackEnds{t});
}

// Once the engine holds the return buses they name.
void send_sends(Steps& out, const model::Track& track, std::uint64_t t) {
    for (std::size_t r = 0; r < track.send_levels.size(); ++r)
        if (track.send_levels[r] != 0.0f) send(out, cmd::SetTrackSendLevel{t, r, track.send_levels[r]});
    for (std::size_t r = 0; r < track.send_pre_fader.size(); ++r)
        if (track.send_pre_fader[r]) send(out, cmd::SetTrackSendPreFader{t, r, true});
}

}  // namespace

std::string chain_label(ChainOwner owner, std::uint64_t index) {
    switch (owner) {
        case ChainOwner::Track: return fmt::format("track {}", index);
        case ChainOwner::ReturnBus: return fmt::format("return bus {}", index);
        case ChainOwner::Master: break;
    }
    return "master bus";
}

std::vector<LoadStep> project_steps(const model::Project& project, std::vector<nodes::InstrumentNodePtr> instruments,
                                    const ConvertOptions& options) {
    Steps out;
    // The instruments' own draws start from the project's seed, by track.
    for (std::size_t t = 0; t < instruments.size() && t < project.tracks.size(); ++t)
        if (instruments[t]) instruments[t]->seed_random(model::source_seed(project.random_seed, project.tracks[t].id.to_string()));
    auto load = commands::prepare_load_project(std::make_unique<model::Project>(project), std::move(instruments),
                                               options.track_rooms);
    // The room for tracks that join later held 174 kB of track records nothing would ever fill.
    if (!options.tracks_join && load.project) load.project->tracks.shrink_to_fit();
    send(out, std::move(load));
    send(out, cmd::SetBpm{project.bpm});
    send(out, cmd::SetMasterVolume{project.master_volume});
    for (std::size_t t = 0; t < project.tracks.size(); ++t)
        send_track(out, project.tracks[t], t, options, project.random_seed);

    send_chain(out, ChainOwner::Master, 0, project.master_fx, false, static_cast<float>(options.sample_rate),
               project.random_seed);
    auto master = modulators_to_engine(project.master_modulation_rack);
    out.emplace_back(step::MasterRack{master});
    send_rack(out, master_rack, 0, master, project.random_seed);

    for (std::size_t b = 0; b < project.return_buses.size(); ++b) {
        auto [tx, rx] = rt::reply_channel<std::uint64_t>();
        out.emplace_back(step::AddReturnBus{
            b, commands::prepare_add_return_bus(std::move(tx), project.return_buses[b].name, options.track_rooms),
            std::move(rx)});
    }

    for (std::size_t t = 0; t < project.tracks.size(); ++t) send_sends(out, project.tracks[t], t);

    send(out, cmd::SetMonitorPolarity{project.master_console.monitor_polarity_l, 0});
    send(out, cmd::SetMonitorPolarity{project.master_console.monitor_polarity_r, 1});
    send(out, cmd::SetTempoMap{project.tempo_map.points});
    send(out, cmd::SetTimeSignatureMap{project.time_sig_map.points});
    send(out, cmd::SetPunchRegion{project.punch_region});
    send(out, cmd::SetMeteringMode{static_cast<std::uint8_t>(project.metering_mode)});
    return out;
}

std::vector<LoadStep> added_track_steps(model::Track track, nodes::InstrumentNodePtr instrument, std::uint64_t index,
                                        std::uint64_t engine_count, const ConvertOptions& options, std::uint64_t seed) {
    Steps out;
    if (instrument) instrument->seed_random(model::source_seed(seed, track.id.to_string()));
    const model::Track steps_of = track;  // the record itself goes to the engine
    send(out, commands::prepare_add_whole_track(std::move(track), std::move(instrument), options.track_rooms,
                                                engine_count));
    // The engine appends; the track's own steps name the place it moves to, where its strip now is.
    if (index != engine_count) send(out, cmd::MoveTrack{engine_count, index});
    send_track(out, steps_of, index, options, seed);
    send_sends(out, steps_of, index);
    return out;
}

std::vector<LoadStep> return_bus_steps(const model::Project& project, std::uint64_t position, std::uint64_t index,
                                       const ConvertOptions& options) {
    Steps out;
    if (position >= project.return_buses.size()) return out;
    const auto& bus = project.return_buses[position];
    send(out, cmd::SetReturnBusLevel{index, bus.volume});
    auto rack = modulators_to_engine(bus.modulation_rack);
    out.emplace_back(step::ReturnBusBegins{position, index, rack});
    send_chain(out, ChainOwner::ReturnBus, index, bus.fx, false, static_cast<float>(options.sample_rate),
               project.random_seed);
    send_rack(out, return_rack, index, rack, project.random_seed);
    return out;
}

void walk_unanswered(const model::Project& project, std::vector<LoadStep> steps, const ConvertOptions& options,
                     const std::function<void(commands::EngineCommand)>& send,
                     const std::function<void(step::PluginEffect&)>& place) {
    for (auto& each : steps) {
        if (auto* s = std::get_if<step::Send>(&each)) {
            send(std::move(s->command));
        } else if (auto* s = std::get_if<step::PluginEffect>(&each)) {
            place(*s);
        } else if (auto* s = std::get_if<step::AddReturnBus>(&each)) {
            send(std::move(s->command));
            walk_unanswered(project, return_bus_steps(project, s->position, s->position, options), options, send, place);
        }
    }
}

}  // namespace plix::project_convert

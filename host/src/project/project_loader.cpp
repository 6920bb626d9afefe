#include "project/project_loader.hpp"

#include "assets/audio_pool.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/engine_command.hpp"
#include "midi_fx/chain.hpp"
#include "model/drum_pattern.hpp"
#include "model/iris.hpp"
#include "model/value_bounds.hpp"
#include "nodes/gain_node.hpp"
#include "project/asset_remap.hpp"
#include "project/command_sink.hpp"
#include "project/modulators.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/project_file.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace plix::project {

namespace fs = std::filesystem;
namespace cmd = commands::cmd;
using commands::EffectChainTarget;

namespace {

constexpr std::uint64_t kTrackRack = 0, kReturnRack = 1, kMasterRack = 2;

bool is_convolution(const model::FxSlotData& s) {
    return s.fx_type == "ConvolutionReverb" || s.fx_type == "Convolution Reverb";
}

bool has_plugin(const model::FxSlotData& s) { return s.plugin_path && !s.plugin_path->empty(); }

settings::PluginTrust trust_of(const LoadServices& services, std::string_view path) {
    if (!services.browser_settings) {
        static const settings::BrowserSettings none;
        return none.plugin_trust(path);
    }
    return services.browser_settings->plugin_trust(path);
}

// One record per saved slot, in slot order: a plug-in slot holds a pass-through placeholder until
// its load job puts the plug-in in its place, so every later command names the saved slot.
std::vector<commands::EffectSlotRecord> chain_records(const std::vector<model::FxSlotData>& slots) {
    std::vector<commands::EffectSlotRecord> out;
    out.reserve(slots.size());
    for (const auto& s : slots) {
        commands::EffectSlotRecord r;
        if (has_plugin(s)) {
            auto kind = plugin_fx_kind(*s.plugin_path);
            r.kind = static_cast<model::FxKind>(kind.number());
            r.state.fx_type = std::move(kind);
        } else {
            r.kind = model::fx_kind_from_name(s.fx_type);
            r.state.fx_type = builtin_fx::FxKind::from_model(r.kind);
        }
        r.state.values = s.values;
        r.state.bypassed = s.bypass;
        out.push_back(std::move(r));
    }
    return out;
}

// Decodes an impulse response (or any referenced sound) into interleaved stereo.
Result<SampleCache> decode_sound(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return fail("not a file of the project: " + path);  // never read relative to the working folder
    auto decoded = assets::AudioPool::decode_file(path);
    if (!decoded) return fail(decoded.error());
    auto stereo = assets::to_stereo_interleaved(decoded.value().samples, decoded.value().channels);
    return SampleCache(std::make_shared<const std::vector<float>>(std::move(stereo)));
}

bool wants_impulse(const model::FxSlotData& s) {
    return is_convolution(s) && s.ir_path && !s.ir_path->empty() && s.ir_path->rfind("elevenlabs:", 0) != 0;
}

void send_impulse(CommandSink& sink, EffectChainTarget target, std::uint64_t slot, const std::string& path,
                  SampleCache ir) {
    sink.send(cmd::SetEffectImpulseResponse{target, path, std::move(ir), slot});
}

// Step counts beyond what the engine's grids hold are cut here, before anything is sized by them.
std::uint64_t step_limit(std::uint64_t n) { return std::min<std::uint64_t>(n, commands::max_sequenced_steps); }

nodes::EffectNodePtr row_effect(const std::string& name, const std::vector<float>& values, float rate) {
    const auto tag = builtin_fx::kind_from_name(name);
    builtin_fx::FxKind kind;
    if (name.size() >= 5 && name.substr(name.size() - 5) == ".plfx") kind = {builtin_fx::FxKind::Tag::Script, name};
    else if (tag >= 0) kind = {static_cast<builtin_fx::FxKind::Tag>(tag)};
    auto fx = builtin_fx::create(kind, rate);
    nodes::EffectState st;
    st.fx_type = kind;
    st.values = values;
    fx->load_state(st);
    return fx;
}

void send_sequenced_grid(CommandSink& sink, std::uint64_t t, std::uint64_t slot, const model::SequencedFxGridData& g,
                         float rate) {
    const EffectChainTarget target{EffectChainTarget::Kind::Track, t};
    sink.send(cmd::SetSequencedFxStepCount{target, slot, step_limit(g.step_count)});
    sink.send(cmd::SetSequencedFxStepLength{target, slot, g.step_length_beats});
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        const auto& row = g.rows[r];
        const auto cells = std::min<std::size_t>(row.grid.size(), commands::max_sequenced_steps);
        if (row.is_midi()) {
            if (!row.midi_fx_type) continue;
            sink.send(cmd::AddSequencedMidiFxRow{row.base_values, *row.midi_fx_type, t, slot,
                                                 midi_fx::create(*row.midi_fx_type)});
            for (std::size_t s = 0; s < cells; ++s)
                if (row.grid[s].active) sink.send(cmd::SetSequencedMidiStepActive{t, slot, r, s, true});
        } else {
            sink.send(cmd::AddSequencedFxRow{target, row.fx_type_str, row.base_values, slot,
                                             row_effect(row.fx_type_str, row.base_values, rate)});
            for (std::size_t v = 0; v < row.base_values.size(); ++v)
                sink.send(cmd::SetSequencedFxRowBaseValue{target, slot, r, v, row.base_values[v]});
            for (std::size_t s = 0; s < cells; ++s)
                if (row.grid[s].active) sink.send(cmd::SetSequencedFxCellActive{target, slot, r, s, true});
        }
    }
}

// Instrument nodes, one per track, behind the trust gate.
std::vector<nodes::InstrumentNodePtr> make_instruments(const model::Project& p, LoadServices& services,
                                                       std::vector<HeldBackPlugin>& held_back,
                                                       std::vector<bool>& instrument_kept) {
    std::vector<nodes::InstrumentNodePtr> out;
    instrument_kept.assign(p.tracks.size(), false);
    for (std::size_t i = 0; i < p.tracks.size(); ++i) {
        const auto& t = p.tracks[i];
        if (t.plugin_path.empty()) {
            out.push_back(std::make_unique<nodes::GainNode>());
            continue;
        }
        const auto trust = trust_of(services, t.plugin_path);
        if (is_held_back(trust)) {
            log::warn("[ProjectIO] Holding back {} plugin '{}' on track '{}' \u2014 using GainNode until trusted.",
                      trust_name(trust), t.plugin_path, t.name);
            out.push_back(std::make_unique<nodes::GainNode>());
            held_back.push_back({HeldBackChain::Instrument, i, 0, t.name, t.plugin_path, trust});
            instrument_kept[i] = true;
            continue;
        }
        auto made = services.factories.instrument
                        ? services.factories.instrument(t.plugin_path, services.host_mode, services.sample_rate)
                        : Result<nodes::InstrumentNodePtr>(fail("Plug-in hosting is not available in this build"));
        if (made) {
            log::info("[ProjectIO] Loaded plugin: {}", t.plugin_path);
            out.push_back(std::move(made).value());
        } else {
            log::warn("[ProjectIO] Plugin Load Error for '{}': {}. Using GainNode.", t.plugin_path, made.error());
            out.push_back(std::make_unique<nodes::GainNode>());
            instrument_kept[i] = true;
        }
    }
    return out;
}

void reload_assets(model::Project& project, const std::string& path, LoadServices& services) {
    if (services.audio_pool) {
        // Published only when something was loaded; the ids are rewritten either way.
        (void)services.audio_pool->update([&](assets::AudioPool& copy) -> Result<bool> {
            auto remap = remap_project_assets(project, path, copy, services.sample_rate);
            if (remap.remap.empty()) return fail("nothing loaded");
            return true;
        });
        return;
    }
    assets::AudioPool local;
    (void)remap_project_assets(project, path, local, services.sample_rate);
}

// The drum-synthesizer pattern of a slot decides its length: the longest channel in beats.
void apply_drum_pattern_length(ClipState& slot) {
    if (!slot.clip.zirka_pattern_bytes) return;
    auto pattern = zirkan::decode_pattern_channels(*slot.clip.zirka_pattern_bytes);
    if (!pattern) return;
    static constexpr double steps_per_beat[] = {1, 2, 3, 4, 6, 8};
    double longest = 0.0;
    for (const auto& ch : pattern.value().channels) {
        const auto rate = static_cast<std::size_t>(ch.step_rate);
        const double spb = rate < 6 ? steps_per_beat[rate] : 4.0;
        longest = std::max(longest, static_cast<double>(ch.length) / spb);
    }
    if (longest > 0.0 && std::fabs(longest - slot.clip.length) > 0.000001) slot.clip.length = longest;
}

void convert_automation(model::TrackAutomation& automation) {
    for (auto& lane : automation.lanes) {
        for (auto& seg : lane.segments)
            if (seg.id == 0) seg.id = next_segment_id();
        if (lane.segments.empty() && !lane.points.empty()) {
            model::AutomSegment seg;
            seg.start_beat = 0.0;
            seg.length_beats = lane.points.back().time_beats + 4.0;
            seg.points = std::move(lane.points);
            seg.id = next_segment_id();
            lane.points.clear();
            lane.segments.push_back(std::move(seg));
        }
    }
}

TrackState track_record(const model::Track& t, bool keep_plugin_state) {
    TrackState rec = new_track_state();
    rec.id = t.id;
    rec.data = t;
    rec.data.clips.clear();
    rec.data.plugin_state.reset();
    rec.data.freeze_loop_frames.reset();
    // Every saved clip gets a slot: clips beyond the eighth stay with the track.
    if (rec.slots.size() < t.clips.size()) rec.slots.resize(t.clips.size(), rec.slots.front());
    for (std::size_t k = 0; k < t.clips.size(); ++k) {
        rec.slots[k].clip = t.clips[k];
        apply_drum_pattern_length(rec.slots[k]);
    }
    convert_automation(rec.data.automation);
    rec.automation_expanded = t.automation.expanded;
    rec.modulators = modulators_to_engine(t.modulation_rack);
    rec.kept_plugin_state = t.plugin_state;
    rec.instrument_stand_in = keep_plugin_state;
    rec.impulse_responses.resize(t.fx_slots.size());
    return rec;
}

SampleCache ask_asset_audio(CommandSink& sink, std::uint32_t id, std::chrono::milliseconds wait) {
    auto [tx, rx] = rt::reply_channel<std::optional<commands::AssetSamples>>();
    sink.send(cmd::GetAudioAsset{std::move(tx), id});
    auto answer = rx.recv_timeout(wait);
    if (!answer || !*answer || !(*answer)->samples || (*answer)->samples->empty()) return nullptr;
    return (*answer)->samples;
}

void restore_scratch_sample(CommandSink& sink, TrackState& rec, std::uint64_t t, const std::string& project_path) {
    const auto& stored = rec.data.scratch_deck_sample;
    if (rec.data.plugin_path != "builtin://scratch-deck" || stored.empty()) return;
    const auto candidate = project_file(project_io::audio_dir_for(project_path), stored, "ScratchDeck sample");
    std::error_code ec;
    std::optional<fs::path> chosen;
    if (candidate && fs::exists(*candidate, ec)) chosen = candidate;
    else if (!stored.empty() && stored.front() == '/') chosen = fs::path(stored);
    if (!chosen || !fs::exists(*chosen, ec)) {
        log::warn("[ProjectIO] ScratchDeck sample missing for track {}: {} (kept factory chirp)", t,
                  chosen ? chosen->string() : stored);
        return;
    }
    auto sound = decode_sound(chosen->string());
    if (!sound) {
        log::warn("[ProjectIO] ScratchDeck sample decode failed for track {}: {}", t, chosen->string());
        return;
    }
    sink.send(cmd::SetScratchDeckSample{sound.value(), std::make_shared<const std::string>(chosen->string()), t});
    rec.scratch_sample_label = chosen->string();
}

void restore_iris_image(const TrackState& rec, std::uint64_t t, const std::string& project_path,
                        LoadServices& services) {
    if (rec.data.plugin_path != "builtin://iris" || !rec.kept_plugin_state || !services.restore_iris_image) return;
    const auto& bytes = *rec.kept_plugin_state;
    auto params = model::IrisParams::deserialize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!params || params.value().image_path.empty()) return;
    auto file = model::resolve_image_path(project_path, params.value().image_path);
    if (!file) {
        log::warn("[ProjectIO] Refusing Iris image for track {}: {}", t, file.error());
        return;
    }
    std::error_code ec;
    if (!fs::exists(file.value(), ec)) {
        log::warn("[ProjectIO] Iris image missing for track {}: {} (staying silent)", t, file.value().string());
        return;
    }
    auto data = read_regular_file(file.value());
    if (!data) {
        log::warn("[ProjectIO] Failed to read Iris image {}: {}", file.value().string(), data.error());
        return;
    }
    if (auto shown = services.restore_iris_image(t, data.value().text()); !shown)
        log::warn("[ProjectIO] Iris image decode failed for track {}: {}", t, shown.error());
}

void send_track(ProjectState& state, CommandSink& sink, LoadServices& services, const model::Track& track,
                std::uint64_t t, bool keep_plugin_state, const std::string& path,
                std::vector<HeldBackPlugin>& held_back) {
    TrackState rec = track_record(track, keep_plugin_state);
    const auto rate = static_cast<float>(services.sample_rate);

    if (!track.midi_fx.empty())
        sink.send(cmd::SetMidiEffectChain{track.midi_fx, t, midi_fx::make_entries(track.midi_fx)});
    send_modulation_rack(sink, commands::RackLocation{kTrackRack, t}, rec.modulators);

    for (auto& slot : rec.slots)
        if (slot.clip.sampler.source_id != 0)
            slot.audio_cache = ask_asset_audio(sink, slot.clip.sampler.source_id, services.asset_wait);
    for (std::size_t k = 0; k < rec.slots.size(); ++k)
        if (rec.slots[k].audio_cache)
            log::debug("[UI] Cached audio for track {} clip {} on load (asset {})", t, k,
                       rec.slots[k].clip.sampler.source_id);
    if (rec.data.sampler && rec.data.sampler->source_id != 0)
        rec.sampler_cache = ask_asset_audio(sink, rec.data.sampler->source_id, services.asset_wait);

    restore_scratch_sample(sink, rec, t, path);
    restore_iris_image(rec, t, path, services);

    const auto& slots = track.fx_slots;
    if (!slots.empty()) sink.send(cmd::SetTrackEffectChain{chain_records(slots), t});

    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (!has_plugin(slots[s])) continue;
        const auto& plugin = *slots[s].plugin_path;
        const auto trust = trust_of(services, plugin);
        if (is_held_back(trust)) {
            log::warn("[FX] Holding back {} FX plugin '{}' on track {} slot {} until trusted.", trust_name(trust),
                      plugin, t, s);
            held_back.push_back({HeldBackChain::TrackFx, t, s, track.name, plugin, trust});
            continue;
        }
        auto [reply_tx, reply_rx] = rt::unbounded<std::vector<commands::AutomatableParam>>();
        rec.param_reply = std::move(reply_rx);
        start_fx_job(services.factories, FxJobKind::ProjectTrack, sink.job_sender(),
                     {FxJobTarget::Chain::Track, t, s}, plugin, services.sample_rate, std::move(reply_tx));
    }

    for (std::size_t s = 0; s < slots.size(); ++s)
        if (!std::holds_alternative<model::SidechainNone>(slots[s].sidechain_source))
            sink.send(cmd::SetEffectSidechainSource{slots[s].sidechain_source, t, s});

    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (!wants_impulse(slots[s])) continue;
        const auto& ir_path = *slots[s].ir_path;
        auto ir = decode_sound(ir_path);
        if (!ir) {
            log::warn("[ProjectIO] ConvolutionReverb IR not found / failed to decode for track {} slot {}: {}", t, s,
                      ir_path);
            continue;
        }
        rec.impulse_responses[s] = ir.value();
        send_impulse(sink, {EffectChainTarget::Kind::Track, t}, s, ir_path, ir.value());
        log::info("[ProjectIO] Restored ConvolutionReverb IR for track {} slot {}: {}", t, s, ir_path);
    }

    for (std::size_t s = 0; s < slots.size(); ++s)
        if (slots[s].sequenced_grid && !has_plugin(slots[s]))
            send_sequenced_grid(sink, t, s, *slots[s].sequenced_grid, rate);

    if (!track.plugin_path.empty()) {
        auto [tx, rx] = rt::reply_channel<nodes::NoteNames>();
        sink.send(cmd::GetInstrumentNoteNames{std::move(tx), t});
        state.note_names_query.emplace(t, std::move(rx));
    }
    sink.send(cmd::SetTrackTrim{t, track.trim});
    state.tracks.push_back(std::move(rec));
}

void send_return_buses(ProjectState& state, CommandSink& sink, LoadServices& services, const model::Project& p,
                       std::vector<HeldBackPlugin>& held_back) {
    state.return_buses.clear();
    for (std::size_t b = 0; b < p.return_buses.size(); ++b) {
        const auto& bus = p.return_buses[b];
        auto [tx, rx] = rt::reply_channel<std::uint64_t>();
        sink.send(cmd::AddReturnBus{std::move(tx), bus.name});
        const std::uint64_t index = rx.recv_timeout(services.return_bus_wait).value_or(b);
        sink.send(cmd::SetReturnBusLevel{index, bus.volume});
        ReturnBusState rec;
        rec.name = bus.name;
        rec.volume = bus.volume;
        rec.fx = bus.fx;
        rec.modulators = modulators_to_engine(bus.modulation_rack);
        rec.automation = bus.automation;
        load_bus_fx_chain(state, sink, services, false, index, bus.fx, held_back);
        send_modulation_rack(sink, commands::RackLocation{kReturnRack, index}, rec.modulators);
        state.return_buses.push_back(std::move(rec));
    }
}

void send_sends(CommandSink& sink, const model::Project& p) {
    for (std::size_t t = 0; t < p.tracks.size(); ++t) {
        const auto& track = p.tracks[t];
        for (std::size_t r = 0; r < track.send_levels.size(); ++r)
            if (track.send_levels[r] != 0.0f) sink.send(cmd::SetTrackSendLevel{t, r, track.send_levels[r]});
        for (std::size_t r = 0; r < track.send_pre_fader.size(); ++r)
            if (track.send_pre_fader[r]) sink.send(cmd::SetTrackSendPreFader{t, r, true});
    }
}

void copy_project_records(ProjectState& state, const model::Project& p) {
    state.project_name = p.name;
    state.arrangement_mode = p.arrangement_mode;
    state.clip_launch_mode = p.clip_launch_mode;
    state.time_signature = p.time_signature;
    state.groove = p.groove;
    state.tempo_map = p.tempo_map;
    state.time_sig_map = p.time_sig_map;
    state.punch_region = p.punch_region;
    state.metering_mode = p.metering_mode;
    state.markers = p.markers;
    state.loop_region = p.loop_region;
    state.scene_chain = p.scene_chain;
    state.scenes = p.scenes;
    state.master_console = p.master_console;
    state.master_expanded = p.master_console.expanded;
}

}  // namespace

void load_bus_fx_chain(ProjectState&, CommandSink& sink, LoadServices& services, bool master, std::uint64_t return_bus,
                       const std::vector<model::FxSlotData>& slots, std::vector<HeldBackPlugin>& held_back) {
    if (slots.empty()) return;
    if (master) sink.send(cmd::SetMasterEffectChain{chain_records(slots)});
    else sink.send(cmd::SetReturnBusEffectChain{chain_records(slots), return_bus});

    const FxJobTarget where{master ? FxJobTarget::Chain::Master : FxJobTarget::Chain::ReturnBus,
                            master ? 0 : return_bus, 0};
    const std::string label = chain_label(where);
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (!has_plugin(slots[s])) continue;
        const auto& plugin = *slots[s].plugin_path;
        const auto trust = trust_of(services, plugin);
        if (is_held_back(trust)) {
            log::warn("[FX] Holding back {} FX plugin '{}' on {} slot {} until trusted.", trust_name(trust), plugin,
                      label, s);
            held_back.push_back({master ? HeldBackChain::MasterFx : HeldBackChain::ReturnFx, where.index, s, label,
                                 plugin, trust});
            continue;
        }
        FxJobTarget target = where;
        target.saved_slot = s;
        start_fx_job(services.factories, FxJobKind::ProjectChain, sink.job_sender(), target, plugin,
                     services.sample_rate);
    }

    const EffectChainTarget target{master ? EffectChainTarget::Kind::Master : EffectChainTarget::Kind::ReturnBus,
                                   where.index};
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (!wants_impulse(slots[s])) continue;
        const auto& ir_path = *slots[s].ir_path;
        auto ir = decode_sound(ir_path);
        if (!ir) {
            log::warn("[ProjectIO] ConvolutionReverb IR not found / failed to decode for {} slot {}: {}", label, s,
                      ir_path);
            continue;
        }
        send_impulse(sink, target, s, ir_path, ir.value());
        log::info("[ProjectIO] Restored ConvolutionReverb IR for {} slot {}: {}", label, s, ir_path);
    }
}

Status load_project_file(ProjectState& state, const std::string& path, LoadServices& services, CommandSink& sink) {
    auto project = project_io::read_project_file(path);
    if (!project) {
        log::error("[ProjectIO] Cannot open project {}: {}", path, project.error());
        return fail(project.error());
    }
    load_project(state, std::move(project).value(), path, services, sink);
    return {};
}

void load_project(ProjectState& state, model::Project project, const std::string& path, LoadServices& services,
                  CommandSink& sink) {
    // A decision belongs to the project it was asked for.
    state.held_back_plugins.clear();
    state.untrusted_pending = false;
    state.note_names_query.reset();
    // Values out of their ranges are clamped, and items beyond repair refused, before anything
    // reaches the engine.
    model::value_bounds::bound_project_logged(project);

    log::info("[ProjectIO] Loading Plugins for project: {} (mode: {})", project.name,
              nodes::mode_name(services.host_mode));
    std::vector<HeldBackPlugin> held_back;
    std::vector<bool> instrument_kept;
    auto instruments = make_instruments(project, services, held_back, instrument_kept);

    reload_assets(project, path, services);
    const auto audio_dir = project_io::audio_dir_for(path);
    std::error_code ec;
    if (fs::is_directory(audio_dir, ec)) resolve_file_references(project, audio_dir);

    sink.send(commands::prepare_load_project(std::make_unique<model::Project>(project), std::move(instruments)));
    state.tracks.clear();
    state.bpm = project.bpm;
    sink.send(cmd::SetBpm{project.bpm});
    state.selected_track = 0;
    state.last_param_track = 9999;
    state.selected_clip = 0;

    for (std::size_t t = 0; t < project.tracks.size(); ++t)
        send_track(state, sink, services, project.tracks[t], t, instrument_kept[t], path, held_back);

    state.master_fx = project.master_fx;
    load_bus_fx_chain(state, sink, services, true, 0, project.master_fx, held_back);
    state.master_modulators = modulators_to_engine(project.master_modulation_rack);
    send_modulation_rack(sink, commands::RackLocation{kMasterRack, 0}, state.master_modulators);
    state.master_automation = project.master_automation;

    send_return_buses(state, sink, services, project, held_back);
    send_sends(sink, project);

    copy_project_records(state, project);
    sink.send(cmd::SetMonitorPolarity{project.master_console.monitor_polarity_l, 0});
    sink.send(cmd::SetMonitorPolarity{project.master_console.monitor_polarity_r, 1});
    sink.send(cmd::SetTempoMap{project.tempo_map.points});
    sink.send(cmd::SetTimeSignatureMap{project.time_sig_map.points});
    sink.send(cmd::SetPunchRegion{project.punch_region});
    sink.send(cmd::SetMeteringMode{static_cast<std::uint8_t>(project.metering_mode)});

    state.project_path = path;
    state.project_dirty = false;
    log::info("[UI] Loaded project from: {}", path);

    if (!held_back.empty()) {
        log::warn("[Security] {} untrusted plugin(s) withheld; prompting user.", held_back.size());
        state.held_back_plugins = std::move(held_back);
        state.untrusted_pending = true;
    }
}

}  // namespace plix::project

/*
 * Turns a project into the interface's state and the engine's commands. load_project_file reads
 * the file and checks its track count; load_project then bounds the model, makes the instruments,
 * loads the audio, clears the old records and runs the steps that project_convert produces.
 * LoaderSteps handles these one by one: it sends commands, waits for some answers, starts effect
 * jobs and builds the track and bus records. The order matters: asset ids are rewritten before the
 * steps are made, and saved states, held-back plug-ins and deferred instruments are handed over
 * after them.
 */
#include "project/project_loader.hpp"

#include "assets/audio_pool.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "commands/areas/automation.hpp"
#include "commands/areas/drum_synth.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/queries.hpp"
#include "model/drum_pattern.hpp"
#include "model/iris.hpp"
#include "model/sequenced_grid_crossing.hpp"
#include "model/value_bounds.hpp"
#include "nodes/gain_node.hpp"
#include "project/asset_remap.hpp"
#include "project/command_sink.hpp"
#include "project/modulators.hpp"
#include "project_convert/project_commands.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/project_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>
#include <variant>

namespace plix::project {

namespace fs = std::filesystem;
namespace cmd = commands::cmd;
using commands::EffectChainTarget;

namespace {

// Without browser settings the answer comes from a default-constructed BrowserSettings, so the
// gate still gets a trust level to judge by.
settings::PluginTrust trust_of(const LoadServices& services, std::string_view path) {
    if (!services.browser_settings) {
        static const settings::BrowserSettings none;
        return none.plugin_trust(path);
    }
    return services.browser_settings->plugin_trust(path);
}

bool is_builtin(std::string_view path) { return path.starts_with("builtin://"); }

// The saved states of the tracks that play through a stand-in, by track, for their records.
using StandInStates = std::vector<std::pair<Uuid, std::optional<std::vector<std::uint8_t>>>>;

// Instrument nodes, one per track, behind the trust gate. A track left to a stand-in (held back,
// failed, or its plug-in started elsewhere by the services, with an order) gives its saved state
// to `stand_in_states`, not to the engine: the stand-in has no use for it, and would free it on
// the audio thread.
std::vector<nodes::InstrumentNodePtr> make_instruments(model::Project& p, LoadServices& services,
                                                       std::vector<HeldBackPlugin>& held_back,
                                                       std::vector<bool>& instrument_kept,
                                                       std::vector<std::string>& silent,
                                                       std::vector<InstrumentLoadOrder>& orders,
                                                       StandInStates& stand_in_states) {
    // Each pass of the loop pushes exactly one node, so entry i belongs to track i. A new branch
    // has to keep to that.
    std::vector<nodes::InstrumentNodePtr> out;
    instrument_kept.assign(p.tracks.size(), false);
    // The exchange takes the state out of the model and leaves it empty, so the steps made from
    // the project later find none to send for this track. The id stored beside it lets
    // load_project put it into the right record.
    const auto stand_in = [&](model::Track& t, std::size_t i) {
        stand_in_states.emplace_back(t.id, std::exchange(t.plugin_state, std::nullopt));
        out.push_back(std::make_unique<nodes::GainNode>());
        instrument_kept[i] = true;
    };
    for (std::size_t i = 0; i < p.tracks.size(); ++i) {
        auto& t = p.tracks[i];
        if (t.plugin_path.empty()) {
            out.push_back(std::make_unique<nodes::GainNode>());
            continue;
        }
        const auto trust = trust_of(services, t.plugin_path);
        if (is_held_back(trust)) {
            log::warn("[ProjectIO] Holding back {} plugin '{}' on track '{}' \u2014 using GainNode until trusted.",
                      trust_name(trust), t.plugin_path, t.name);
            held_back.push_back({HeldBackChain::Instrument, i, 0, t.name, t.plugin_path, trust});
            stand_in(t, i);
            continue;
        }
        // Reached only by plug-ins that passed the gate. Built-in instruments are made below even
        // when the services can start loads elsewhere.
        if (services.start_instrument_load && !is_builtin(t.plugin_path)) {
            // The order has to be filled before stand_in runs, which empties t.plugin_state.
            orders.push_back({t.id, t.plugin_path, t.plugin_state, t.parameters,
                              model::source_seed(p.random_seed, t.id.to_string())});
            stand_in(t, i);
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
            silent.push_back(fmt::format("Track '{}' is silent: its instrument {} could not be loaded ({})", t.name,
                                         t.plugin_path, made.error()));
            stand_in(t, i);
        }
    }
    return out;
}

// Returns the audio files that were not found or did not load.
std::vector<std::string> reload_assets(model::Project& project, const std::string& path, LoadServices& services) {
    std::vector<std::string> missing;
    if (services.audio_pool) {
        // Published only when something was loaded; the ids are rewritten either way.
        (void)services.audio_pool->update([&](assets::AudioPool& copy) -> Result<bool> {
            // The project is changed through a reference, so its new ids stay even when the
            // failure returned below keeps the pool's copy from being published. The missing files
            // are moved out first, so that they are reported on both ways out.
            auto remap = remap_project_assets(project, path, copy, services.sample_rate);
            missing = std::move(remap.missing);
            if (remap.loaded_paths.empty()) return fail("nothing loaded");
            return true;
        });
        return missing;
    }
    // Without a shared pool the audio is loaded into a local one that goes away on return; what
    // remains is the rewritten project and the list of missing files.
    assets::AudioPool local;
    return remap_project_assets(project, path, local, services.sample_rate).missing;
}

// The drum-synthesizer pattern of a slot decides its length: the longest channel in beats.
void apply_drum_pattern_length(ClipState& slot) {
    if (!slot.clip.zirka_pattern_bytes) return;
    auto pattern = zirkan::decode_pattern_channels(*slot.clip.zirka_pattern_bytes);
    if (!pattern) return;
    // Indexed by step_rate; a rate beyond the table counts as 4 steps per beat. With 16 steps at
    // rate 3 a channel lasts 16 / 4 = 4 beats, and with 12 steps at rate 1 it lasts 12 / 2 = 6, so
    // a pattern of these two makes the clip 6 beats long.
    static constexpr double steps_per_beat[] = {1, 2, 3, 4, 6, 8};
    double longest = 0.0;
    for (const auto& ch : pattern.value().channels) {
        const auto rate = static_cast<std::size_t>(ch.step_rate);
        const double spb = rate < 6 ? steps_per_beat[rate] : 4.0;
        longest = std::max(longest, static_cast<double>(ch.length) / spb);
    }
    // A pattern whose channels are all of zero length leaves the clip's own length alone, and so
    // does a difference of a millionth of a beat or less.
    if (longest > 0.0 && std::fabs(longest - slot.clip.length) > 0.000001) slot.clip.length = longest;
}

void convert_automation(model::TrackAutomation& automation) {
    // The saved ids of all lanes are noted in a pass of their own before a new one is drawn; in a
    // single pass, a new id could match one saved in a later lane.
    for (const auto& lane : automation.lanes)
        for (const auto& seg : lane.segments) note_segment_id(seg.id);
    for (auto& lane : automation.lanes) {
        for (auto& seg : lane.segments)
            if (seg.id == 0) seg.id = next_segment_id();
        // Loose points become one segment from beat 0 to four beats past the last stored point:
        // with that point at beat 12, the segment is 16 beats long. The length has to be read
        // before the points are moved out.
        if (lane.segments.empty() && !lane.points.empty()) {
            model::AutomSegment seg;
            seg.start_beat = 0.0;
            seg.length_beats = lane.points.back().time_beats + 4.0;
            seg.points = std::move(lane.points);
            seg.id = next_segment_id();
            // A moved-from vector has no promised content, so it is emptied explicitly.
            lane.points.clear();
            lane.segments.push_back(std::move(seg));
        }
    }
}

TrackState track_record(const model::Track& t, bool keep_plugin_state) {
    TrackState rec = new_track_state();
    rec.id = t.id;
    // The whole track is copied, then the parts the record holds elsewhere are emptied: the clips
    // go to the slots and the plug-in state to kept_plugin_state.
    rec.data = t;
    rec.data.clips.clear();
    rec.data.plugin_state.reset();
    rec.data.freeze_loop_frames.reset();
    // Every saved clip gets a slot: clips beyond the eighth stay with the track.
    if (rec.slots.size() < t.clips.size()) rec.slots.resize(t.clips.size(), rec.slots.front());
    // Three clips fill slots 0 to 2 and leave the others as new_track_state made them.
    for (std::size_t k = 0; k < t.clips.size(); ++k) {
        rec.slots[k].clip = t.clips[k];
        apply_drum_pattern_length(rec.slots[k]);
    }
    convert_automation(rec.data.automation);
    rec.data.automation.expanded = false;  // a view flag: the load hands it to the track's view
    rec.kept_plugin_state = t.plugin_state;
    rec.instrument_stand_in = keep_plugin_state;
    // One entry per effect slot, so that ImpulseRestored can store by slot number.
    rec.impulse_responses.resize(t.fx_slots.size());
    return rec;
}

// Blocks the load until the engine answers or the wait runs out. Null stands for a timeout, an
// unknown asset, absent samples and empty samples alike, so callers cannot tell these apart.
SampleCache ask_asset_audio(CommandSink& sink, std::uint32_t id, std::chrono::milliseconds wait) {
    auto [tx, rx] = rt::reply_channel<std::optional<commands::AssetSamples>>();
    sink.send(cmd::GetAudioAsset{std::move(tx), id});
    auto answer = rx.recv_timeout(wait);
    if (!answer || !*answer || !(*answer)->samples || (*answer)->samples->empty()) return nullptr;
    return (*answer)->samples;
}

// Works from the record's kept state, so it has to run after track_record. A state that does not
// parse or names no image ends it quietly; a path refused, a file not found or a picture that
// cannot be read or decoded is logged, and the load goes on.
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
    // With an error_code the check reports instead of throwing, and a check that fails counts as a
    // missing file.
    std::error_code ec;
    if (!fs::exists(file.value(), ec)) {
        log::warn("[ProjectIO] Iris image missing for track {}: {} (staying silent)", t, file.value().string());
        return;
    }
    auto data = read_regular_file(file.value(), file_limits::image);
    if (!data) {
        log::warn("[ProjectIO] Failed to read Iris image {}: {}", file.value().string(), data.error());
        return;
    }
    if (auto shown = services.restore_iris_image(t, rec.id, params.value().image_path, data.value().text()); !shown)
        log::warn("[ProjectIO] Iris image decode failed for track {}: {}", t, shown.error());
}

// The loader's side of the conversion: plug-ins behind the trust gate on load jobs, the waits for
// the engine's answers, and the interface's records of every track and bus.
class LoaderSteps {
public:
    // Apart from rec_, the members are references, so everything passed in must outlive the
    // object. `held_back` is the list make_instruments has already added to; the effects held back
    // here follow its entries.
    LoaderSteps(ProjectState& state, CommandSink& sink, LoadServices& services, const std::string& path,
                const model::Project& project, const project_convert::ConvertOptions& options,
                const std::vector<bool>& instrument_kept, std::vector<HeldBackPlugin>& held_back)
        : state_(state), sink_(sink), services_(services), path_(path), project_(project), options_(options),
          kept_(instrument_kept), held_back_(held_back) {}

    // The visit picks the overload by the step's type, so a new kind of step needs an overload
    // here to compile. AddReturnBus calls this again for the bus's own steps, which therefore run
    // before the next step of the outer list.
    void take(std::vector<project_convert::LoadStep> steps) {
        for (auto& step : steps) std::visit(*this, step);
    }

    void operator()(project_convert::step::Send& s) { sink_.send(std::move(s.command)); }

    void operator()(const project_convert::step::PluginEffect& fx) {
        const auto& plugin = fx.path;
        const auto index = fx.index;
        const auto slot = fx.slot;
        const auto trust = trust_of(services_, plugin);
        if (fx.owner == project_convert::ChainOwner::Track) {
            // The gate comes before the reply channel and the job, so a held-back effect leaves
            // only a log line and a record.
            if (is_held_back(trust)) {
                log::warn("[FX] Holding back {} FX plugin '{}' on track {} slot {} until trusted.", trust_name(trust),
                          plugin, index, slot);
                held_back_.push_back({HeldBackChain::TrackFx, index, slot, project_.tracks[index].name, plugin, trust});
                return;
            }
            // The sender travels with the job while the receiver is filed under the track's id.
            // Without `queries` the receiver ends with this call, and the effect is loaded all the
            // same.
            auto [reply_tx, reply_rx] = rt::unbounded<commands::ParamAnswer>();
            if (services_.queries) services_.queries->effect_params.emplace_back(project_.tracks[index].id, std::move(reply_rx));
            start_fx_job(services_.factories, FxJobKind::ProjectTrack, sink_.job_sender(),
                         {FxJobTarget::Chain::Track, index, slot, fx.bypass, fx.values, project_.tracks[index].id}, plugin,
                         services_.sample_rate,
                         std::move(reply_tx));
            return;
        }
        const bool master = fx.owner == project_convert::ChainOwner::Master;
        // The master gets index 0 whatever the step carries. No track id is given, so it stays nil
        // for both kinds of bus.
        const FxJobTarget target{master ? FxJobTarget::Chain::Master : FxJobTarget::Chain::ReturnBus,
                                 master ? 0 : index, slot, fx.bypass, fx.values};
        const std::string label = chain_label(target);
        if (is_held_back(trust)) {
            log::warn("[FX] Holding back {} FX plugin '{}' on {} slot {} until trusted.", trust_name(trust), plugin,
                      label, slot);
            held_back_.push_back({master ? HeldBackChain::MasterFx : HeldBackChain::ReturnFx, target.index, slot,
                                  label, plugin, trust});
            return;
        }
        start_fx_job(services_.factories, FxJobKind::ProjectChain, sink_.job_sender(), target, plugin,
                     services_.sample_rate);
    }

    // Opens the record of one track; the steps up to TrackEnds fill it, and TrackEnds moves it
    // into the state. Assigning a whole new record also replaces what that move left behind.
    void operator()(project_convert::step::TrackBegins& s) {
        rec_ = track_record(project_.tracks[s.track], kept_[s.track]);
        rec_.modulators = std::move(s.rack);
    }

    // The waits run one after another, so they add up: with a wait of 100 ms, eight clips whose
    // requests go unanswered hold the load for 800 ms. A source id of 0 means no sample and is not
    // asked for. The other ids are the ones reload_assets wrote, so that call has to come first.
    void operator()(const project_convert::step::TrackSources& s) {
        const auto t = s.track;
        for (auto& slot : rec_.slots)
            if (slot.clip.sampler.source_id != 0)
                slot.audio_cache = ask_asset_audio(sink_, slot.clip.sampler.source_id, services_.asset_wait);
        for (std::size_t k = 0; k < rec_.slots.size(); ++k)
            if (rec_.slots[k].audio_cache)
                log::debug("[UI] Cached audio for track {} clip {} on load (asset {})", t, k,
                           rec_.slots[k].clip.sampler.source_id);
        if (rec_.data.sampler && rec_.data.sampler->source_id != 0)
            rec_.sampler_cache = ask_asset_audio(sink_, rec_.data.sampler->source_id, services_.asset_wait);
        restore_iris_image(rec_, t, path_, services_);
    }

    void operator()(project_convert::step::ScratchSampleRestored& s) {
        rec_.scratch_sample_label = std::move(s.path);
        rec_.scratch_sample = std::move(s.sample);
    }

    // Only a track's impulse responses are kept; those of other owners are passed over. A slot
    // beyond the track's effects is ignored rather than growing the list.
    void operator()(const project_convert::step::ImpulseRestored& s) {
        if (s.owner == project_convert::ChainOwner::Track && s.slot < rec_.impulse_responses.size())
            rec_.impulse_responses[s.slot] = s.ir;
    }

    // Asks without waiting, unlike TrackSources: the receivers are filed under the track's id to
    // be read later. A track without an instrument path is not asked about, and a drum synthesizer
    // track gets both the pattern and the note-name request.
    void operator()(const project_convert::step::TrackQueries& s) {
        const auto t = s.track;
        const auto& track = project_.tracks[t];
        if (track.plugin_path.empty()) return;
        if (track.plugin_path == "builtin://zirka") {
            auto [ptx, prx] = rt::reply_channel<zirkan::Pattern>();
            sink_.send(cmd::GetDrumSynthPattern{std::move(ptx), t});
            if (services_.queries) services_.queries->drum_patterns.emplace_back(track.id, std::move(prx));
        }
        auto [tx, rx] = rt::reply_channel<nodes::NoteNames>();
        sink_.send(cmd::GetInstrumentNoteNames{std::move(tx), t});
        if (services_.queries) services_.queries->note_names.emplace(track.id, std::move(rx));
    }

    void operator()(const project_convert::step::TrackEnds&) { state_.tracks.push_back(std::move(rec_)); }

    void operator()(project_convert::step::MasterRack& s) { state_.master_modulators = std::move(s.rack); }

    // The bus's own steps name it by the engine's answer; without one in time, by its place.
    void operator()(project_convert::step::AddReturnBus& s) {
        sink_.send(std::move(s.command));
        // If the second bus of the file, at position 1, is answered with 3, its steps are made for
        // 3; with no answer in time they are made for 1.
        const auto index = s.answer.recv_timeout(services_.return_bus_wait).value_or(s.position);
        take(project_convert::return_bus_steps(project_, s.position, index, options_));
    }

    void operator()(project_convert::step::ReturnBusBegins& s) {
        // Looked up by the place in the file, not by the engine's index, which may differ.
        const auto& bus = project_.return_buses[s.position];
        ReturnBusState rec;
        rec.name = bus.name;
        rec.volume = bus.volume;
        rec.fx = bus.fx;
        rec.modulators = std::move(s.rack);
        rec.automation = bus.automation;
        state_.return_buses.push_back(std::move(rec));
    }

private:
    ProjectState& state_;
    CommandSink& sink_;
    LoadServices& services_;
    const std::string& path_;
    const model::Project& project_;
    const project_convert::ConvertOptions& options_;
    const std::vector<bool>& kept_;
    std::vector<HeldBackPlugin>& held_back_;
    // The track being built between TrackBegins and TrackEnds; outside that span its content means
    // nothing.
    TrackState rec_;
};

// These fields need no conversion. Tempo, master volume, master effects and the random seed are
// not among them: load_project sets those itself before the steps run.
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
    state.bottom_panel_height = p.bottom_panel_height;
}

}  // namespace

Status load_project_file(ProjectState& state, const std::string& path, LoadServices& services, CommandSink& sink) {
    // A file that cannot be read also leaves the state and the engine as they were. Past the two
    // checks there is no failure to return: load_project reports its troubles through the log and
    // the state.
    auto project = project_io::read_project_file(path);
    if (!project) {
        log::error("[ProjectIO] Cannot open project {}: {}", path, project.error());
        return fail(project.error());
    }
    // The engine holds a fixed number of tracks: a larger project is refused before anything of
    // the running one changes, rather than played in part.
    if (auto why = commands::project_track_limit_error(project->tracks.size()); !why.empty()) {
        log::error("[ProjectIO] Cannot open project {}: {}", path, why);
        return fail(why);
    }
    load_project(state, std::move(project).value(), path, services, sink);
    return {};
}

std::size_t drop_wrap_ghost_notes(model::Project& project, std::uint32_t sample_rate) {
    // At 48000 Hz and 120 bpm a beat is 48000 * 60 / 120 = 24000 samples. The tempo is still as
    // the file gives it, because the bounds are applied later, so both values are raised to at
    // least 1 here.
    const double samples_per_beat =
        std::max(static_cast<double>(sample_rate), 1.0) * 60.0 / std::max(static_cast<double>(project.bpm), 1.0);
    // An infinite tempo gives 0 and a NaN one gives NaN; the negated test stops both.
    if (!(samples_per_beat > 0.0)) return 0;
    std::size_t dropped = 0;
    for (auto& track : project.tracks)
        for (auto& clip : track.arrangement.clips) {
            if (clip.midi_notes.empty()) continue;
            // A looped clip is measured by its loop, so notes that start beyond the loop are
            // dropped too.
            const double samples = static_cast<double>(clip.loop_length != 0 ? clip.loop_length : clip.length.samples);
            const double beats = samples / samples_per_beat;
            if (!(beats > 0.1)) continue;
            // With 96000 samples at 24000 per beat the clip has 4 beats and the limit is 3.984375:
            // a note starting at 3.99 goes, one at 3.98 stays. The negated comparison also drops a
            // note whose start is NaN.
            const double limit = beats - 1.0 / 64.0;
            dropped += std::erase_if(clip.midi_notes, [&](const model::Note& n) { return !(n.start < limit); });
        }
    if (dropped > 0) log::info("[ProjectIO] Dropped {} wrap-ghost MIDI note(s) from arrangement clips", dropped);
    return dropped;
}

void load_project(ProjectState& state, model::Project project, const std::string& path, LoadServices& services,
                  CommandSink& sink) {
    drop_wrap_ghost_notes(project, services.sample_rate);
    // The hook runs while the state still holds the previous project; the lines below begin to
    // overwrite it.
    if (services.replacing_project) services.replacing_project();
    // A decision belongs to the project it was asked for.
    state.held_back_plugins.clear();
    state.untrusted_pending = false;
    // Clears the receivers of the previous project, so that its late answers are not taken for
    // this one's.
    if (services.queries) *services.queries = {};
    // Values out of their ranges are clamped, and items beyond repair refused, before anything
    // reaches the engine.
    model::value_bounds::bound_project_logged(project);
    // The grids are the panel's from here on, for the engine and for the tracks alike.
    for (auto& t : project.tracks) model::cross_sequenced_grids(t.fx_slots, model::clone_sequenced_fx_rows);
    model::cross_sequenced_grids(project.master_fx, model::clone_sequenced_fx_rows);
    for (auto& bus : project.return_buses) model::cross_sequenced_grids(bus.fx, model::clone_sequenced_fx_rows);

    log::info("[ProjectIO] Loading Plugins for project: {} (mode: {})", project.name,
              nodes::mode_name(services.host_mode));
    std::vector<HeldBackPlugin> held_back;
    std::vector<bool> instrument_kept;
    state.silent_instruments.clear();
    std::vector<InstrumentLoadOrder> orders;
    StandInStates stand_in_states;
    auto instruments = make_instruments(project, services, held_back, instrument_kept, state.silent_instruments,
                                        orders, stand_in_states);

    state.missing_audio = reload_assets(project, path, services);
    const auto audio_dir = project_io::audio_dir_for(path);
    std::error_code ec;
    // A folder that does not exist, or cannot be checked, leaves the file references as they are.
    if (fs::is_directory(audio_dir, ec)) resolve_file_references(project, audio_dir);

    // Emptied before the steps run, because TrackEnds appends: a track left over would shift the
    // index of those that follow. The return buses are cleared below for the same reason.
    state.tracks.clear();
    // The views of the tracks replaced go with them; a loaded track is shown as its file says.
    if (services.track_views) {
        services.track_views->clear();
        // Read from the project, since track_record sets the flag to false in the record.
        for (const auto& t : project.tracks) services.track_views->of(t.id).automation_expanded = t.automation.expanded;
    }
    state.bpm = project.bpm;
    state.master_volume = project.master_volume;
    state.random_seed = project.random_seed;
    state.selected_track = 0;
    state.selected_clip = 0;
    state.master_fx = project.master_fx;
    state.master_automation = project.master_automation;
    state.return_buses.clear();

    project_convert::ConvertOptions options;
    options.sample_rate = static_cast<float>(services.sample_rate);
    options.audio_dir = audio_dir;
    // A raw pointer, good only as long as services.track_rooms keeps its object.
    options.track_rooms = services.track_rooms.get();
    LoaderSteps loader(state, sink, services, path, project, options, instrument_kept, held_back);
    // The whole list is built before the first step runs, so what a step does cannot alter those
    // after it. The steps of a return bus are the exception: they are made once its index is
    // known.
    loader.take(project_convert::project_steps(project, std::move(instruments), options));
    copy_project_records(state, project);
    // The stand-ins keep the saved states, for a save meanwhile and for the instrument trusted or
    // started later.
    for (auto& [id, saved] : stand_in_states)
        for (auto& t : state.tracks)
            if (t.id == id) t.kept_plugin_state = std::move(saved);

    state.project_path = path;
    state.project_dirty = false;
    log::info("[UI] Loaded project from: {}", path);

    // Held-back instruments come first in the list, since make_instruments filled it before the
    // steps added effects.
    if (!held_back.empty()) {
        log::warn("[Security] {} untrusted plugin(s) withheld; prompting user.", held_back.size());
        state.held_back_plugins = std::move(held_back);
        state.untrusted_pending = true;
    }
    // Started once the engine has the tracks they are for.
    for (auto& order : orders) services.start_instrument_load(std::move(order));
}

}  // namespace plix::project

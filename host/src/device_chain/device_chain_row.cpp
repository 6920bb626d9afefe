#include "device_chain/device_chain_row.hpp"

#include "app/file_choosers.hpp"
#include "app/file_dialogs.hpp"
#include "app/device_chain_context.hpp"
#include "app/instrument_edits.hpp"
#include "commands/engine_command.hpp"
#include "devices/instrument_menu.hpp"
#include "app/update_logic/modulator_requests.hpp"
#include "engine_base/modulator_tables.hpp"
#include "mixbus/spectrum.hpp"
#include "base/log.hpp"
#include "device_chain/device_chain_body.hpp"
#include "devices/fx_chain_view.hpp"
#include "device_chain/effect_panels.hpp"
#include "device_chain/mod_overlay.hpp"
#include "device_chain/return_fx_targets.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "engine_base/engine_shared.hpp"
#include "devices/add_fx_menu.hpp"
#include "document/chain_steps.hpp"
#include "document/edit_inlet.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace plix::device_chain {

namespace {

namespace cmd = commands::cmd;
using devices::fx::FxTarget;

constexpr float kRowHeight = 264.0f;

float engine_rate(const app::DeviceChainContext& app) {
    return app.engine.sample_rate();
}

// The engine's published modulator readings, none while no engine runs, and the transport as this
// frame has it.
devices::modulators::LiveReadings live_readings(const app::DeviceChainContext& app) {
    const ui::TransportSnapshot transport{app.frame_logic.playhead_beat, app.bpm, app.playing};
    auto* cells = app.engine.cells();
    if (!cells) return {nullptr, nullptr, transport};
    return {&cells->modulator_values, &cells->modulator_trails, transport};
}

std::vector<model::FxSlotData>* chain_of(const app::DeviceChainContext& app, FxTarget t) {
    switch (t.kind) {
        case FxTarget::Kind::Track: return t.index < app.tracks.size() ? &app.tracks[t.index].data.fx_slots : nullptr;
        case FxTarget::Kind::ReturnBus:
            return t.index < app.return_buses.size() ? &app.return_buses[t.index].fx
                                                                   : nullptr;
        case FxTarget::Kind::Master: break;
    }
    return &app.master_fx;
}

// Whose parameter list a chain's is; none for a chain that is gone.
std::optional<engine_link::ParamChain> param_chain_of(const app::DeviceChainContext& app, FxTarget t) {
    using Kind = engine_link::ParamChain::Kind;
    switch (t.kind) {
        case FxTarget::Kind::Track:
            if (t.index >= app.tracks.size()) return std::nullopt;
            return engine_link::ParamChain{Kind::Track, app.tracks[t.index].id};
        case FxTarget::Kind::ReturnBus:
            if (t.index >= app.return_buses.size()) return std::nullopt;
            return engine_link::ParamChain{Kind::ReturnBus, app.return_buses[t.index].id};
        case FxTarget::Kind::Master: break;
    }
    return engine_link::ParamChain{Kind::Master, {}};
}

// Asks the engine for the chain's list; the list it holds shows until the answer, unless the
// chain's effects changed.
void ask_param_list(const app::DeviceChainContext& app, FxTarget t, bool keep_list = true) {
    const auto chain = param_chain_of(app, t);
    if (!chain) return;
    auto [tx, rx] = rt::unbounded<commands::ParamAnswer>();
    commands::EngineCommand c = t.kind == FxTarget::Kind::Track
                                    ? commands::EngineCommand(cmd::GetTrackParams{std::move(tx), t.index,
                                                                                  commands::prepare_param_answer()})
                                : t.kind == FxTarget::Kind::ReturnBus
                                    ? commands::EngineCommand(cmd::GetReturnFxParams{std::move(tx), t.index,
                                                                                     commands::prepare_param_answer()})
                                    : commands::EngineCommand(
                                          cmd::GetMasterFxParams{std::move(tx), commands::prepare_param_answer()});
    (void)app.command_tx.try_send(std::move(c));
    app.engine.await_param_list(*chain, std::move(rx), keep_list);
}

// A chain whose effects changed asks for its parameter list again.
void chain_changed(const app::DeviceChainContext& app, FxTarget t) {
    if (!param_chain_of(app, t)) return;
    ask_param_list(app, t, false);
    app.edits.mark_dirty();
}

// A chain that gained or lost an effect: its list is forgotten, and asked for again unless an
// answer is on its way already.
void renew_param_list(const app::DeviceChainContext& app, FxTarget t) {
    const auto chain = param_chain_of(app, t);
    if (!chain) return;
    if (app.engine.param_list_awaited(*chain)) app.engine.forget_param_list(*chain);
    else ask_param_list(app, t, false);
}

document::EditedChain chain_code(FxTarget t) {
    using document::EditedChain;
    return t.kind == FxTarget::Kind::Track ? EditedChain::TrackFx : t.kind == FxTarget::Kind::ReturnBus ? EditedChain::ReturnBus : EditedChain::Master;
}

devices::fx::AddFxServices add_fx_services(const app::DeviceChainContext& app, FxTarget target) {
    devices::fx::AddFxServices s;
    s.sample_rate = engine_rate(app);
    if (target.kind == FxTarget::Kind::Track && target.index < app.tracks.size()) s.track = app.tracks[target.index].id;
    s.scanned = &app.prefs.browser.scanned_plugins;
    s.factories = app.plugin_factories ? &*app.plugin_factories : nullptr;
    s.pick_plugin_file = app.pick_plugin_file;
    s.pick_lv2_folder = app.pick_lv2_bundle;
    s.pick_script_file = app.pick_script_fx_file;
    s.on_added = [&app, target] { chain_changed(app, target); };
    s.on_load_started = [&app, target](devices::fx::PluginFxLoad load) {
        // The loader asks for the chain's list once its plug-in stands in the chain.
        const auto chain = param_chain_of(app, target);
        if (chain && load.answer) {
            app.engine.await_param_list(*chain, std::move(*load.answer));
            load.answer.reset();
        }
        devices::fx_chain_view::pending_plugin_loads().push_back(std::move(load));
    };
    return s;
}

void tab_strip(const app::DeviceChainContext& app) {
    const std::uint64_t n = app.return_buses.size();
    const auto tab = [&](const std::string& label, std::uint64_t value) {
        const bool selected = app.panels.device_focus == value;
        const ImVec2 size(ImGui::CalcTextSize(label.c_str()).x + 8, 0);
        if (ImGui::Selectable((label + "##dc_tab").c_str(), selected, 0, size)) app.panels.device_focus = value;
        ui::log_last_item(label);
        ImGui::SameLine();
    };
    // A selectable reaches half the item spacing past its text on every side; the bottom panel
    // has no margin, so the strip starts that far in.
    const ImVec2 half(ImGui::GetStyle().ItemSpacing.x * 0.5f, ImGui::GetStyle().ItemSpacing.y * 0.5f);
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + half.x, ImGui::GetCursorPosY() + half.y));
    tab("Device", 0);
    for (std::uint64_t i = 0; i < n; ++i) tab(fmt::format("Return {}", i + 1), i + 1);
    tab("Master FX", n + 1);
    ImGui::NewLine();
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

// The chooser of a script file, as script MIDI effects and script modulators take it.
ui::FileChooser script_file_picker(const app::DeviceChainContext& app) {
    return app::file_chooser(app.file_picks, app.file_dialogs, app::FileFilter{"PlixScript FX", "plfx", {}, "Open PlixScript File", {}});
}

// The convolution page's generate button: the slot is left for the sound-generation window,
// which opens in the next frame to make its impulse response.
std::function<void(const devices::fx::FxTarget&, std::uint64_t)> generated_ir_request(const app::DeviceChainContext& app) {
    return [&app](const devices::fx::FxTarget& target, std::uint64_t slot) {
        using Kind = commands::EffectChainTarget::Kind;
        const Kind kind = target.kind == devices::fx::FxTarget::Kind::Track       ? Kind::Track
                          : target.kind == devices::fx::FxTarget::Kind::ReturnBus ? Kind::ReturnBus
                                                                         : Kind::Master;
        const Uuid track = kind == Kind::Track && target.index < app.tracks.size() ? app.tracks[target.index].id : Uuid{};
        ui::memory().insert_temp(ui::memory_id(view_state::ir_request_key),
                                 view_state::IrTarget{{kind, kind == Kind::Master ? 0 : target.index}, slot, track});
    };
}

// What a bus's or the master's routing rows and picker name: the master's and the buses' effects.
device_chain::RoutingNames bus_routing_names(const app::DeviceChainContext& app) {
    device_chain::RoutingNames names;
    names.master_params = app.engine.param_descriptors({engine_link::ParamChain::Kind::Master, {}});
    names.master_fx = app.master_fx;
    for (const auto& bus : app.return_buses)
        names.returns.push_back({bus.name, bus.fx, app.engine.param_descriptors({engine_link::ParamChain::Kind::ReturnBus, bus.id})});
    return names;
}

device_chain::RoutingNames routing_names(const app::DeviceChainContext& app, std::uint64_t t) {
    device_chain::RoutingNames names = bus_routing_names(app);
    const auto& track = app.tracks[t];
    names.track_params = app.engine.param_descriptors({engine_link::ParamChain::Kind::Track, track.id});
    names.track_fx = track.data.fx_slots;
    names.midi_fx = track.data.midi_fx;
    names.track = track.id;
    return names;
}

}  // namespace

std::optional<std::uint32_t> first_touched(const std::map<std::uint32_t, float>& before,
                                           const std::map<std::uint32_t, float>& after) {
    for (const auto& [id, value] : after) {
        const auto it = before.find(id);
        if (it == before.end() || !(std::fabs(value - it->second) <= 1.1920929e-7f)) return id;
    }
    return std::nullopt;
}

namespace {

void device_view(const app::DeviceChainContext& app, InstrumentEditor instrument_editor) {
    const std::uint64_t t = app.tracks.selected_row();
    auto& track = app.tracks[t];
    if (app.playing)
        if (const auto beat = app.engine_playhead_beat ? app.engine_playhead_beat() : std::nullopt) mirror_automation(track, *beat);
    request_param_lists(app);
    auto before = track.data.fx_slots;
    auto midi_before = track.data.midi_fx;
    auto modulators_before = track.modulators;
    const std::size_t before_count = before.size();

    // Kept by the track's id, not its row: a deleted or moved track would hand its height to another.
    const ImGuiID height_id = ui::memory_id(fmt::format("device_chain_row_h/{}", track.id.to_string()));
    const float stored = ui::memory().persisted_or<float>(height_id, [] { return kRowHeight; });
    const float h = std::min(stored, ImGui::GetContentRegionAvail().y);

    // While a modulator or parameter learn listens, the parameter the user moves in the
    // instrument's editor is the one it captures: the values before the body draws tell which one
    // moved.
    std::optional<std::map<std::uint32_t, float>> touch_snapshot;
    if (devices::PendingModAssign::peek() || app.frame_logic.param_learn_active) touch_snapshot = track.data.parameters;
    const device_chain::RoutingNames names = routing_names(app, t);

    BodyContext body{track, t, app.command_tx, {}, {}};
    body.view = &app.track_views.of(track.id);
    body.reported_pattern = app.engine.reported_pattern(track.id);
    body.routing_names = &names;
    body.live = live_readings(app);
    body.sample_rate = engine_rate(app);
    body.instrument_params = &app.frame_logic.param_list;
    body.edits = &app.edits;
    body.instrument_menu = app.instrument_menu_services();
    body.instrument_editor = instrument_editor;
    // A click on the effect chain is a step of its own, made by the document: what the row
    // compares at the end starts from it, and what reshaped the chains before it this frame goes
    // into the history first.
    const auto hand_over = [&app, &before, &midi_before, &modulators_before, id = track.id](const auto& apply) {
        auto* track = app.tracks.find(id);
        if (!track) return false;
        if (auto step = document::chain_step(*track, before, midi_before, modulators_before)) app.edits.push(std::move(*step));
        const auto settle = [&] {
            before = track->data.fx_slots;
            midi_before = track->data.midi_fx;
            modulators_before = track->modulators;
        };
        settle();
        if (!apply(id)) return false;
        settle();
        return true;
    };
    body.fx_hand_over = [&app, hand_over](std::vector<model::FxSlotData> after) {
        return hand_over([&](const Uuid& id) { return app.edits.apply_chain(document::EditedChain::TrackFx, id, std::move(after)); });
    };
    body.midi_hand_over = [&app, hand_over](std::vector<model::MidiFxSlotData> after) {
        return hand_over([&](const Uuid& id) { return app.edits.apply_midi_chain(id, std::move(after)); });
    };
    body.add_fx = add_fx_services(app, {FxTarget::Kind::Track, t});
    body.add_fx.hand_over = body.fx_hand_over;
    body.modulators_changed = [&app] { app.edits.mark_dirty(); };
    body.pick_script_file = script_file_picker(app);
    body.pick_audio_file = app.pick_audio_file;
    body.request_generated_ir = generated_ir_request(app);
    body.dialogs = app.file_dialogs.get();
    body.file_picks = &app.file_picks;
    body.curve_steps = app.edits.curve_steps();
    body.chain_edits = app.edits.chain_edits();
    body.taps = app.engine.spectrum_taps();
    body.sidechain = {app.tracks.size(), app.return_buses.size()};
    if (t == app.tracks.selected_row()) body.selected_clip = app.selected_clip;
    body.project_seed = app.random_seed;
    // A rack the drawers hand over is its own step: what the row compares at the end starts from it.
    body.edit_rack = [&app, &modulators_before, id = track.id](std::vector<model::LiveModulator> after) {
        auto* track = app.tracks.find(id);
        if (!track) return;
        auto& rack = track->modulators;
        if (app.edits.apply(document::action::RecordChange{id, {.modulators = rack}, {.modulators = std::move(after)}}))
            modulators_before = rack;
    };

    ImGui::BeginChild("device_chain_scroll", ImVec2(0, std::max(h, 1.0f)), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    const app::InstrumentEditWatch edits(track.data);
    device_chain_body(body);
    const float content = ImGui::GetCursorPosY();
    ImGui::EndChild();
    const float next = std::ceil(std::max(content, kRowHeight));
    if (std::fabs(next - stored) > 0.5f) {
        ui::memory().insert_persisted(height_id, next);
        ui::repaint().request_repaint();
    }

    if (touch_snapshot && t < app.tracks.size())
        if (auto id = first_touched(*touch_snapshot, app.tracks[t].data.parameters)) {
            devices::remember_recent_mod_param(t, app.tracks[t].id, *id);
            if (app.frame_logic.param_learn_active) app.frame_logic.last_touched_param = *id;
        }

    if (body.browse_plugins_requested) app.panels.show_browser = true;
    if (body.instrument_changed) app.edits.mark_dirty();
    if (t < app.tracks.size() && edits.changed(app.tracks[t].data))
        app.edits.mark_dirty();
    if (t < app.tracks.size()) {
        auto& now = app.tracks[t].data.fx_slots;
        if (now.size() != before_count) renew_param_list(app, {FxTarget::Kind::Track, t});
        if (slots_modified(before, now)) app.edits.mark_dirty();
        if (app.tracks[t].data.midi_fx != midi_before) app.edits.mark_dirty();
        if (auto step = document::chain_step(app.tracks[t], before, midi_before, modulators_before))
            app.edits.record(std::move(*step));
    }
}

void bus_chain_panel(const app::DeviceChainContext& app, FxTarget target) {
    auto* slots = chain_of(app, target);
    if (!slots) return;
    const auto before = *slots;
    const bool is_return = target.kind == FxTarget::Kind::ReturnBus;
    // Every rack may drive this chain's effects: the step of a removal keeps their routings to it.
    const auto racks = document::racks_of(app.tracks.all(), app.return_buses, &app.master_modulators);
    std::vector<std::vector<model::LiveModulator>> racks_before;
    racks_before.reserve(racks.size());
    for (const auto& r : racks) racks_before.push_back(*r.rack);
    // A click on the chain is a step of its own, made by the document: what the panel compares at
    // the end starts from it, and what reshaped the chain before it this frame goes first.
    const Uuid bus_id = is_return ? app.return_buses[target.index].id : Uuid{};
    auto recorded = before;
    const document::ChainHandover hand_over = [&app, &recorded, &racks, &racks_before, target, bus_id](std::vector<model::FxSlotData> after) {
        auto* now = chain_of(app, target);
        if (!now) return false;
        if (auto step = document::shared_chain_step(chain_code(target), bus_id, target.index, recorded, *now, racks, racks_before))
            app.edits.push(std::move(*step));
        const bool made = app.edits.apply_chain(chain_code(target), bus_id, std::move(after));
        recorded = *now;
        for (std::size_t k = 0; k < racks.size(); ++k) racks_before[k] = *racks[k].rack;
        return made;
    };
    auto services = add_fx_services(app, target);
    services.hand_over = hand_over;
    // An instrument page drawn earlier may have left its own zoom behind.
    ui::set_panel_zoom(1.0f);
    ui::label(is_return ? fmt::format("Return {} FX", target.index + 1) : std::string("Master FX"));
    ImGui::SameLine(0, 12);
    const std::string menu_id = is_return ? fmt::format("dev_add_return_fx_{}", target.index) : "dev_add_master_fx";
    if (ui::button("+ Add FX")) ImGui::OpenPopup(menu_id.c_str());
    if (ImGui::BeginPopup(menu_id.c_str())) {
        devices::fx::add_fx_menu(target, *slots, app.command_tx, services);
        ImGui::EndPopup();
    }
    devices::fx::add_fx_answers(target, *slots, app.command_tx, services);
    slots = chain_of(app, target);
    if (slots->empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        // A lighter grey than the first one (#50555F, 2.2 to 2.6:1 on the panels), so that it reads at 4.5:1.
        ui::label(is_return ? "No FX loaded on this return bus. Use '+ Add FX' above."
                            : "No FX loaded on master bus. Use '+ Add FX' above.",
                  ui::rgb(0x8A, 0x90, 0x9C));
    } else {
        ImGui::Dummy(ImVec2(0, 4));
        const std::string scroll = devices::fx_chain_view::chain_id_prefix(target) + "_params_hscroll";
        ImGui::BeginChild(scroll.c_str(), ImVec2(0, kRowHeight + 16), false, ImGuiWindowFlags_HorizontalScrollbar);
        auto& rack = is_return ? app.return_buses[target.index].modulators : app.master_modulators;
        const device_chain::RoutingNames names = bus_routing_names(app);
        ModDrawerHost drawers{{is_return ? 1u : 2u, is_return ? target.index : 0}, "busfx", rack,
                              [](std::uint64_t slot) { return model::ModulatorOwner{model::OwnerFx{slot}}; }, app.command_tx,
                              [&app] { app.edits.mark_dirty(); }, script_file_picker(app), &names,
                              live_readings(app), app.random_seed};
        // The bus's or the master's rack as one record of the project's racks; what the panel
        // compares at the end starts from a rack handed over, as that is its own step.
        drawers.edit_rack = [&app, &rack, &racks, &racks_before, is_return, owner = is_return ? app.return_buses[target.index].id : Uuid{}](
                                std::vector<model::LiveModulator> after) {
            const std::uint64_t kind = is_return ? 1 : 2;
            if (!app.edits.apply(document::action::RecordChange{{}, {.racks = {{kind, owner, rack}}}, {.racks = {{kind, owner, std::move(after)}}}}))
                return;
            for (std::size_t k = 0; k < racks.size(); ++k)
                if (racks[k].rack == &rack) racks_before[k] = rack;
        };
        const device_chain::EffectPageInputs pages{target, app.command_tx, engine_rate(app),
                                         app.engine.spectrum_taps(), std::nullopt,
                                         app.pick_audio_file, app.file_dialogs.get(), &app.file_picks, generated_ir_request(app),
                                         app.random_seed, {}, drawers.live.transport};
        const auto card_drawers = slot_drawers(drawers);
        devices::fx_chain_view::ChainContext ctx{target, app.command_tx, &card_drawers,
                                        [&pages](std::uint64_t i, model::FxSlotData& s) { device_chain::effect_card_body(pages, i, s); },
                                        hand_over};
        devices::fx_chain_view::chain_row(ctx, *slots);
        ImGui::EndChild();
    }
    if (slots->size() != before.size()) renew_param_list(app, target);
    if (slots_modified(before, *slots)) app.edits.mark_dirty();
    if (auto step = document::shared_chain_step(chain_code(target), bus_id, target.index, recorded, *slots, racks, racks_before))
        app.edits.record(std::move(*step));
}

}  // namespace

bool lane_value_at(const model::AutomationLane& lane, double beat, float& out) {
    const model::AutomSegment* chosen = nullptr;
    for (const auto& s : lane.segments) {
        if (s.start_beat > beat) continue;
        if (!s.looping && beat > s.start_beat + s.length_beats) continue;
        if (!chosen || s.start_beat > chosen->start_beat) chosen = &s;
    }
    if (chosen) {
        double local = beat - chosen->start_beat;
        if (chosen->looping && !chosen->points.empty()) {
            const double last = chosen->points.back().time_beats;
            if (last > 1e-9) local = std::fmod(local, last);
        }
        out = model::automation::value_at(chosen->points, local);
        return true;
    }
    if (lane.points.empty()) return false;
    out = model::automation::value_at(lane.points, beat);
    return true;
}

void mirror_automation(project::TrackState& track, double beat) {
    for (const auto& lane : track.data.automation.lanes) {
        float v = 0.0f;
        if (!lane_value_at(lane, beat, v)) continue;
        const float value = lane.value_min + (lane.value_max - lane.value_min) * v;
        if (const auto* p = std::get_if<model::autom_target::SynthParam>(&lane.target)) {
            track.data.parameters[p->id] = value;
        } else if (const auto* f = std::get_if<model::autom_target::FxParam>(&lane.target)) {
            auto& slots = track.data.fx_slots;
            if (f->slot_index < slots.size() && f->param_index < slots[f->slot_index].values.size())
                slots[f->slot_index].values[f->param_index] = value;
        }
    }
}

void request_param_lists(const app::DeviceChainContext& app) {
    // A list neither known nor asked for.
    const auto unknown = [&](const engine_link::ParamChain& chain) {
        return app.engine.param_descriptors(chain).empty() && !app.engine.param_list_awaited(chain);
    };
    using Kind = engine_link::ParamChain::Kind;
    if (app.tracks.selected_row() < app.tracks.size()) {
        const auto& t = app.tracks[app.tracks.selected_row()];
        if (unknown({Kind::Track, t.id})) ask_param_list(app, {FxTarget::Kind::Track, app.tracks.selected_row()});
    }
    const auto& buses = app.return_buses;
    for (std::uint64_t i = 0; i < buses.size(); ++i)
        if (!buses[i].fx.empty() && unknown({Kind::ReturnBus, buses[i].id})) ask_param_list(app, {FxTarget::Kind::ReturnBus, i});
    if (!app.master_fx.empty() && unknown({Kind::Master, {}})) ask_param_list(app, {FxTarget::Kind::Master, 0});
}

bool slots_modified(const std::vector<model::FxSlotData>& before, const std::vector<model::FxSlotData>& after) {
    if (before.size() != after.size()) return true;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // A reorder is a change too, though each place's values may read the same.
        if (before[i].fx_type != after[i].fx_type || before[i].plugin_path != after[i].plugin_path) return true;
        if (before[i].bypass != after[i].bypass || before[i].values.size() != after[i].values.size()) return true;
        // The impulse response, a sequenced effect's grid and a sidechain are saved with the slot too.
        if (before[i].ir_path != after[i].ir_path || before[i].sequenced_grid != after[i].sequenced_grid ||
            before[i].sidechain_source != after[i].sidechain_source)
            return true;
        for (std::size_t k = 0; k < before[i].values.size(); ++k) {
            const float a = before[i].values[k], b = after[i].values[k];
            if (std::isnan(a) || std::isnan(b) || a != b) return true;
        }
    }
    return false;
}

void settle_plugin_loads(const app::DeviceChainContext& app) {
    if (devices::fx_chain_view::pending_plugin_loads().empty()) return;
    devices::fx_chain_view::settle_plugin_loads([&app](FxTarget t) { return chain_of(app, t); }, app.command_tx,
                                       [&app](FxTarget t, std::uint64_t slot) {
                                           // The load's row names its track as the tracks stand now; the
                                           // frame carries the edit out later, by the track's id.
                                           const bool track = t.kind == FxTarget::Kind::Track && t.index < app.tracks.size();
                                           const Uuid owner = track ? app.tracks[t.index].id
                                                              : t.kind == FxTarget::Kind::ReturnBus && t.index < app.return_buses.size()
                                                                  ? app.return_buses[t.index].id
                                                                  : Uuid{};
                                           // The song is as it was before the addition, which was
                                           // put last: its step goes with it when nothing came after
                                           // it, and nothing names a slot past it.
                                           const auto* chain = chain_of(app, t);
                                           if (chain && slot == chain->size() && app.edits.withdraw_addition(chain_code(t), owner, *chain, slot))
                                               return;
                                           app.edits.chain_edits()->push_back(
                                               devices::chain_edit::RemoveSlot{.chain = chain_code(t),
                                                                               .index = track ? 0 : t.index,
                                                                               .slot = slot,
                                                                               .track = track ? app.tracks[t.index].id : Uuid{}});
                                           app.edits.mark_dirty();
                                       });
}

// A modulator just made for the selected track opens its owner's drawer in the device view; the
// request stays for the drawer, which flashes the new card.
void open_requested_drawer(const app::DeviceChainContext& app) {
    auto focus = devices::ModDrawerFocus::take(ui::memory());
    if (!focus) return;
    devices::ModDrawerFocus::set(ui::memory(), focus->track, focus->modulator);
    const project::TrackState* selected = app.tracks.selected();
    if (!selected || selected->id != focus->track) return;
    app.panels.device_focus = 0;
    auto& track = app.tracks[app.tracks.selected_row()];
    for (const auto& m : track.modulators) {
        if (m.id != focus->modulator) continue;
        const auto open = [&](const char* owner, std::uint64_t slot) {
            ModDrawerHost host{{0, app.tracks.selected_row()}, owner, track.modulators, {}, app.command_tx, {}, nullptr};
            host.track_id = track.id;
            host.set_open(slot, true);
        };
        if (const auto* fxo = std::get_if<model::OwnerFx>(&m.owner)) open("fx", fxo->slot);
        else if (const auto* mo = std::get_if<model::OwnerMidiFx>(&m.owner)) open("midifx", mo->slot);
        else open("instrument", 0);
    }
}

void device_chain_row(const app::DeviceChainContext& app, InstrumentEditor instrument_editor) {
    settle_plugin_loads(app);
    open_requested_drawer(app);
    const std::uint64_t n = app.return_buses.size();
    // A return bus's effect chosen in a routing picker shows that bus's chain.
    if (auto bus = device_chain::take_return_chain_request(); bus && *bus < n) app.panels.device_focus = *bus + 1;
    app.panels.device_focus = std::min<std::uint64_t>(app.panels.device_focus, n + 1);
    tab_strip(app);
    publish_overlay(app);
    if (app.panels.device_focus == 0) {
        if (app.tracks.selected_row() < app.tracks.size()) device_view(app, instrument_editor);
    } else if (app.panels.device_focus <= n) {
        bus_chain_panel(app, {FxTarget::Kind::ReturnBus, app.panels.device_focus - 1});
    } else {
        bus_chain_panel(app, {FxTarget::Kind::Master, 0});
    }
}

void publish_overlay(const app::DeviceChainContext& app) {
    const core::ModulatorValueTable* values =
        app.engine.cells() ? &app.engine.cells()->modulator_values : nullptr;
    devices::ModOverlayMap map;
    const std::uint64_t n = app.return_buses.size();
    if (app.panels.device_focus == 0) {
        if (app.tracks.selected_row() < app.tracks.size())
            add_rack_overlay(map, app.tracks[app.tracks.selected_row()].modulators, {core::track_rack_kind, app.tracks.selected_row()}, std::nullopt, values);
    } else {
        // A bus's effects are driven by the tracks' racks and by the bus's own.
        const std::optional<std::uint64_t> bus =
            app.panels.device_focus <= n ? std::optional<std::uint64_t>(app.panels.device_focus - 1) : std::nullopt;
        for (std::size_t t = 0; t < app.tracks.size(); ++t) add_rack_overlay(map, app.tracks[t].modulators, {core::track_rack_kind, t}, bus, values);
        if (bus) add_rack_overlay(map, app.return_buses[*bus].modulators, {core::return_rack_kind, *bus}, bus, values);
        else add_rack_overlay(map, app.master_modulators, {core::master_rack_kind, 0}, std::nullopt, values);
    }
    devices::ModOverlayMap::publish(std::move(map));
}

}  // namespace plix::device_chain

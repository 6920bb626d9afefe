/*
 * Draws the menu that appends effects to a chain and carries out each pick, keeping the
 * interface's slots and the engine's effects in step. A built-in effect is handed over or written
 * as a whole new chain, while scripts and plug-ins append a slot and send the engine their own
 * command. File picks span frames: the menu opens a chooser under a purpose string, and
 * `add_fx_answers` later takes the path under the same string. A plug-in starts as a placeholder;
 * a job then builds the real node and reports through shared atomics, which
 * `settle_plugin_fx_load` polls until the load is over.
 */
#include "devices/add_fx_menu.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "document/chain_handover.hpp"
#include "project_convert/effect_slots.hpp"
#include "script/format.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace plix::devices::fx {

namespace {

namespace cmd = commands::cmd;
using Kind = FxTarget::Kind;

// Drops the result of `try_send`, so callers carry on the same whether or not the channel took the
// command.
void send(commands::CommandSender& tx, commands::EngineCommand c) { (void)tx.try_send(std::move(c)); }

// The file name without its last extension; empty for "..", "." and a path ending in a folder step.
std::string file_stem(std::string_view path) {
    const std::filesystem::path p{std::string(path)};
    const auto name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return {};
    // Only the last extension goes: "/fx/warm.v2.clap" gives "warm.v2".
    return p.stem().string();
}

// A placeholder (pass-through) of the plug-in's kind: it keeps the slot's index in the engine
// until the plug-in replaces it.
commands::EngineCommand placeholder_command(FxTarget target, std::string_view path) {
    auto node = builtin_fx::make_placeholder(project_convert::plugin_fx_kind(path));
    switch (target.kind) {
        case Kind::Track: return commands::prepared_track_effect(std::move(node), target.index);
        case Kind::ReturnBus: return commands::prepared_return_effect(std::move(node), target.index);
        // The master leaves the switch for the return below it, so every path yields a command;
        // the next two functions are built the same way.
        case Kind::Master: break;
    }
    return commands::prepared_master_effect(std::move(node));
}

// Wraps a finished node for the target's chain. A plug-in names the slot its placeholder holds; a
// script passes nullopt, because it has no placeholder to replace.
commands::EngineCommand node_command(FxTarget target, nodes::EffectNodePtr node, std::optional<std::uint64_t> slot) {
    switch (target.kind) {
        case Kind::Track: return commands::prepared_track_effect(std::move(node), target.index, slot);
        case Kind::ReturnBus: return commands::prepared_return_effect(std::move(node), target.index, slot);
        case Kind::Master: break;
    }
    return commands::prepared_master_effect(std::move(node), slot);
}

// Asks for the chain's parameters. The reply sender moves into the command, so the answer reaches
// the receiver kept in the load's `answer`.
commands::EngineCommand describe_command(FxTarget target, commands::AutomatableParamReply reply) {
    switch (target.kind) {
        case Kind::Track: return cmd::GetTrackParams{std::move(reply), target.index, commands::prepare_param_answer()};
        case Kind::ReturnBus:
            return cmd::GetReturnFxParams{std::move(reply), target.index, commands::prepare_param_answer()};
        case Kind::Master: break;
    }
    return cmd::GetMasterFxParams{std::move(reply), commands::prepare_param_answer()};
}

// The caller's makers if set, else one default set built on first use and kept until the program
// ends. Initialising the static is thread-safe.
const FxFileMakers& factories_of(const AddFxServices& s) {
    if (s.factories) return *s.factories;
    static const FxFileMakers defaults = FxFileMakers::make_default();
    return defaults;
}

// Calling an empty `std::function` throws, hence the test.
void added(const AddFxServices& s) {
    if (s.on_added) s.on_added();
}

void section(const char* text) { ImGui::TextDisabled("%s", text); }

// `enabled` must not change between the two tests, since ImGui needs each BeginDisabled matched by
// an EndDisabled. The button is still the last item on return, which the tooltip in `plugin_rows`
// relies on.
bool menu_button(const std::string& label, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(label.c_str());
    if (!enabled) ImGui::EndDisabled();
    ui::log_last_item(label);
    return clicked;
}

bool is_fx_category(settings::PluginCategory c) {
    return c == settings::PluginCategory::Effect || c == settings::PluginCategory::Analyzer;
}

// Ignores case, so "VST3" matches "vst3". The lambda takes unsigned char because `std::tolower` is
// undefined for negative values.
bool supported_format(std::string_view format) {
    std::string f(format);
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return f == "lv2" || f == "vst3" || f == "clap";
}

bool is_lv2_bundle(const std::string& folder) {
    std::error_code ec;
    // The `error_code` overload makes a missing or unreadable folder answer false instead of
    // throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(folder) / "manifest.ttl", ec);
}

}  // namespace

const std::vector<BuiltinFxRow>& builtin_fx_rows() {
    using K = model::FxKind;
    // Each row starts from the engine's new-effect values, the ones its table declares.
    static const std::vector<BuiltinFxRow> rows = [] {
        // The order here is the menu's order. `builtin_slot` also stores the label as the slot's
        // `fx_type`, so rewording one changes what new slots hold, not just what the menu shows.
        const std::pair<const char*, K> kinds[] = {
            {"EQ", K::Eq},
            {"Compressor", K::Compressor},
            {"Delay", K::Delay},
            {"Filter", K::Filter},
            {"Reverb", K::Reverb},
            {"Chorus", K::Chorus},
            {"Limiter", K::Limiter},
            {"Saturator", K::Saturator},
            {"Phaser", K::Phaser},
            {"MultibandDynamics", K::MultibandDynamics},
            {"Modal Resonator", K::ModalResonator},
            {"Granular Clouds", K::GranularClouds},
            {"Sequenced FX", K::SequencedFx},
            {"Noise Gate", K::Gate},
            {"Transient Shaper", K::TransientShaper},
        };
        std::vector<BuiltinFxRow> out;
        for (const auto& [label, kind] : kinds) out.push_back({label, kind, builtin_fx::new_effect_values(kind)});
        return out;
    }();
    return rows;
}

model::FxSlotData builtin_slot(const BuiltinFxRow& row) {
    model::FxSlotData slot;
    slot.fx_type = row.label;
    slot.values = row.values;
    if (row.kind == model::FxKind::SequencedFx) {
        model::SequencedFxGridData grid;
        // 16 steps of 0.25 beats make a pattern 4 beats long. Other kinds leave the grid
        // untouched.
        grid.step_count = 16;
        grid.step_length_beats = 0.25;
        slot.sequenced_grid = std::move(grid);
    }
    return slot;
}

void add_builtin(FxTarget target, const BuiltinFxRow& row, std::vector<model::FxSlotData>& chain,
                 commands::CommandSender& tx, const AddFxServices& services) {
    // The engine's effect starts from the slot's values, not from the effect's own defaults, so
    // that it sounds now as it will after the project is saved and opened again: the document
    // builds it from the slot.
    auto after = chain;
    // The slot goes onto a copy, so `chain` is still as it was if the handover below is refused.
    after.push_back(builtin_slot(row));
    // With a handover set, this function does not write `chain` itself, and a false answer ends
    // the action before `on_added` is called.
    if (services.hand_over) {
        if (!services.hand_over(std::move(after))) return;
    } else {
        document::write_chain(target, chain, std::move(after), tx, services.sample_rate);
    }
    added(services);
}

void add_script_fx(FxTarget target, const std::string& path, std::vector<model::FxSlotData>& chain,
                   commands::CommandSender& tx, const AddFxServices& services) {
    std::string name = file_stem(path);
    if (name.empty() || !utf8::valid(name)) name = "Script FX";
    // Parameters the script does not list stay at 0, and those with an index of 64 or more are
    // skipped. A parameter 3 with default 0.5 sets `values[3]` to 0.5.
    std::vector<float> values(64, 0.0f);
    // Unreadable info is no error here: the name from the file and the zeros stand. An empty name
    // in the info keeps the file's name too.
    if (auto info = script::read_info(path)) {
        if (!info->name.empty()) name = info->name;
        for (const auto& p : info->params)
            if (p.index < 64) values[p.index] = p.default_value;
    }
    const auto& f = factories_of(services);
    // A missing compiler becomes an ordinary error result, so it takes the same path as a script
    // that fails to compile.
    auto made = f.script_fx ? f.script_fx(path, services.sample_rate) : Result<nodes::EffectNodePtr>(fail("no script compiler"));
    // Both branches send one effect to the engine, matching the one slot appended below; without
    // the placeholder, later slots would be off by one.
    if (made) {
        send(tx, node_command(target, std::move(made).value(), std::nullopt));
    } else {
        log::warn("[FX] Failed to load PlixScript '{}': {}", path, made.error());
        send(tx, placeholder_command(target, path));
    }
    model::FxSlotData slot;
    slot.fx_type = name;
    slot.values = std::move(values);
    slot.plugin_path = path;
    chain.push_back(std::move(slot));
    added(services);
}

std::string plugin_display_name(std::string_view path, const std::optional<std::string>& name) {
    // A given name is returned as it is; the fallback applies only to the stem.
    if (name) return *name;
    const std::string stem = file_stem(path);
    if (stem.empty() || !utf8::valid(stem)) return "Plugin FX";
    return stem;
}

void start_plugin_fx_load(FxTarget target, std::vector<model::FxSlotData>& chain, commands::CommandSender& tx,
                          const std::string& path, const std::optional<std::string>& display_name,
                          const AddFxServices& services) {
    if (services.plugins_unavailable) {
        log::warn("[FX] Plug-in effect '{}' not added: {}", path, *services.plugins_unavailable);
        return;
    }
    model::FxSlotData slot;
    slot.fx_type = plugin_display_name(path, display_name);
    slot.plugin_path = path;
    // Taken before the append, so it is the new slot's own index: 3 for a chain that held three
    // effects.
    const auto index = static_cast<std::int64_t>(chain.size());
    chain.push_back(std::move(slot));
    // Must go out before the job starts, because the job's command names the index this
    // placeholder occupies.
    send(tx, placeholder_command(target, path));

    PluginFxLoad load;
    load.target = target;
    load.path = path;
    load.slot->store(index);
    auto [reply_tx, reply_rx] = rt::unbounded<commands::ParamAnswer>();
    load.answer = std::move(reply_rx);

    const FxFileMakers& factories = factories_of(services);
    // The job shares the load's atomics by `shared_ptr`, so they outlive the load if it is dropped
    // first.
    auto job = [makers = project_convert::SlotFxMakers{factories.native_fx, factories.script_fx}, tx, target, path,
                track = services.track,
                rate = services.sample_rate, outcome = load.outcome, slot_at = load.slot, bypassed = load.bypassed,
                reply = std::move(reply_tx)]() mutable {
        auto made = project_convert::create_slot_fx(makers, path, rate);
        if (!made) {
            log::error("[FX] Failed to load plugin FX: {}", made.error());
            // Only the flag is set here. The slot and placeholder stay until the main thread
            // settles the load, so this thread never touches `chain`.
            outcome->store(PluginFxLoad::Failed);
            return;
        }
        auto node = std::move(made).value();
        if (bypassed->load()) node->set_bypassed(true);
        // Read as late as possible, since the chain may change meanwhile: a load begun at slot 3
        // lands at 2 once an earlier slot is removed.
        const auto at = static_cast<std::uint64_t>(slot_at->load());
        commands::EngineCommand command = node_command(target, std::move(node), at);
        // `get_if` gives null for return and master commands, which carry no track identity.
        if (auto* add = command.get_if<cmd::AddTrackEffectNode>()) add->track_id = track;
        (void)tx.try_send(std::move(command));
        // Sent after the node, so that the list asked for is that of the chain with the plug-in in
        // it.
        commands::EngineCommand describe = describe_command(target, std::move(reply));
        if (auto* ask = describe.get_if<cmd::GetTrackParams>()) ask->track_id = track;
        (void)tx.try_send(std::move(describe));
        // Stored last: whoever reads Loaded knows both commands have already been offered to the
        // channel.
        outcome->store(PluginFxLoad::Loaded);
    };
    // Copies of `run` share this one job, so the callable can be copied even where the job cannot.
    // It is meant to run once, as it moves its reply sender away.
    auto holder = std::make_shared<decltype(job)>(std::move(job));
    auto run = [holder] { (*holder)(); };
    // Without a runner the job finishes inside this call, and `on_load_started` then receives a
    // load whose outcome is already set.
    if (factories.run_job) factories.run_job(run);
    else run();
    if (services.on_load_started) services.on_load_started(std::move(load));
}

bool settle_plugin_fx_load(PluginFxLoad& load, std::vector<model::FxSlotData>& chain, commands::CommandSender& tx,
                           const std::function<void(std::uint64_t slot)>& removed) {
    // Read once, so both tests below judge the same value even if the job finishes between them.
    const int outcome = load.outcome->load();
    if (outcome == PluginFxLoad::Running) return false;
    if (outcome == PluginFxLoad::Loaded) return true;
    const auto at = load.slot->load();
    if (at < 0 || static_cast<std::size_t>(at) >= chain.size()) return true;  // the user removed it meanwhile
    const auto slot = static_cast<std::uint64_t>(at);
    // Removal comes before the callback, so `removed` sees the chain already shortened.
    document::remove_chain_slot(load.target, chain, slot, tx);
    if (removed) removed(slot);
    return true;
}

namespace {

// What a plug-in file, bundle or script is chosen for: the chain the menu was opened on.
std::string plugin_purpose(const FxTarget& target) {
    // The same string must be built when opening and when taking the answer. Kind and index keep
    // chains apart; the words "plugin", "lv2" and "script" keep the three choosers apart.
    return fmt::format("fx plugin {} {}", static_cast<int>(target.kind), target.index);
}
std::string lv2_purpose(const FxTarget& target) {
    return fmt::format("fx lv2 {} {}", static_cast<int>(target.kind), target.index);
}
std::string script_purpose(const FxTarget& target) {
    return fmt::format("fx script {} {}", static_cast<int>(target.kind), target.index);
}

// The plug-in part of the menu: a file, an LV2 bundle folder, or a scanned plug-in, each loaded
// on a loader thread into a slot that stands in the engine from the click on.
void plugin_rows(FxTarget target, std::vector<model::FxSlotData>& chain, commands::CommandSender& tx,
                 const AddFxServices& services) {
    if (menu_button(ui::icons::text(ui::icons::plug) + " CLAP/VST3 FX...")) {
        ImGui::CloseCurrentPopup();
        if (services.pick_plugin_file) services.pick_plugin_file(plugin_purpose(target)).open();
    }
    if (menu_button(ui::icons::text(ui::icons::plug) + " LV2 FX (folder .lv2)...")) {
        ImGui::CloseCurrentPopup();
        if (services.pick_lv2_folder) services.pick_lv2_folder(lv2_purpose(target)).open();
    }
    // Points into the caller's list and is rebuilt each frame, so the pointers need only last for
    // this call.
    std::vector<const settings::ScannedPlugin*> scanned;
    if (services.scanned)
        for (const auto& p : *services.scanned)
            if (is_fx_category(p.category)) scanned.push_back(&p);
    if (!scanned.empty()) {
        ImGui::Spacing();
        ImGui::Separator();
        section("\u2500 Scanned FX \u2500");
        const float rows = ImGui::GetFrameHeightWithSpacing() * static_cast<float>(scanned.size());
        // Grows with the rows up to 220 pixels, then scrolls: at 24 pixels a row, 3 rows take 76
        // and 20 rows are capped.
        ImGui::BeginChild("scanned_fx", ImVec2(320, std::min(220.0f, rows + 4.0f)), false);
        for (const auto* p : scanned) {
            const std::string label = fmt::format("{}  [{}]", p->name, p->format);
            const bool ok = supported_format(p->format);
            if (menu_button(label, ok) && ok) {
                start_plugin_fx_load(target, chain, tx, p->path, p->name, services);
                // `start_plugin_fx_load` does not call `on_added`, so each of its callers does.
                added(services);
                ImGui::CloseCurrentPopup();
            }
            // ImGui reports disabled items as not hovered unless this flag is given, and only
            // disabled rows have this tooltip.
            if (!ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Scanned, but this plugin format is not supported as FX.");
        }
        ImGui::EndChild();
    }
}

}  // namespace

void add_fx_menu(FxTarget target, std::vector<model::FxSlotData>& chain, commands::CommandSender& tx,
                 const AddFxServices& services) {
    section("\u2500 Builtin \u2500");
    for (const auto& row : builtin_fx_rows()) {
        if (menu_button(row.label)) {
            add_builtin(target, row, chain, tx, services);
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::Spacing();
    ImGui::Separator();
    section("\u2500 Plugin \u2500");
    if (services.plugins_unavailable) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 260);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 140, 0, 255));
        ImGui::TextWrapped("%s", services.plugins_unavailable->c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        ui::log_last_item(*services.plugins_unavailable);
    } else {
        plugin_rows(target, chain, tx, services);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(155, 160, 170, 255));
    ImGui::TextUnformatted("\u2500 Script \u2500");
    ImGui::PopStyleColor();
    // Stands outside the test above, so scripts can be added even when plug-ins are unavailable.
    if (menu_button(ui::icons::text(ui::icons::scroll) + " PlixScript FX...")) {
        ImGui::CloseCurrentPopup();
        if (services.pick_script_file) services.pick_script_file(script_purpose(target)).open();
    }
}

void add_fx_answers(FxTarget target, std::vector<model::FxSlotData>& chain, commands::CommandSender& tx,
                    const AddFxServices& services) {
    // Scripts come before the early return for the same reason. A path that is not valid UTF-8 is
    // taken and dropped.
    if (services.pick_script_file)
        if (auto path = services.pick_script_file(script_purpose(target)).taken(); path && utf8::valid(*path))
            add_script_fx(target, *path, chain, tx, services);
    if (services.plugins_unavailable) return;
    if (services.pick_plugin_file)
        if (auto path = services.pick_plugin_file(plugin_purpose(target)).taken(); path && utf8::valid(*path)) {
            start_plugin_fx_load(target, chain, tx, *path, std::nullopt, services);
            added(services);
        }
    if (services.pick_lv2_folder)
        if (auto folder = services.pick_lv2_folder(lv2_purpose(target)).taken(); folder && utf8::valid(*folder)) {
            // The chooser can return any folder, so the manifest is checked before a slot is
            // added; a wrong folder leaves only a log line.
            if (is_lv2_bundle(*folder)) {
                start_plugin_fx_load(target, chain, tx, *folder, std::nullopt, services);
                added(services);
            } else {
                log::warn("[fx] '{}' is not an LV2 bundle (no manifest.ttl)", *folder);
            }
        }
}

}  // namespace plix::devices::fx

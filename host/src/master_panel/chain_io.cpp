#include "master_panel/chain_io.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/areas/queries.hpp"
#include "commands/engine_command.hpp"
#include "json/record.hpp"
#include "master_panel/master_panel.hpp"
#include "model/effect_names.hpp"
#include "model/sequenced_grid_crossing.hpp"
#include "project/fx_loading.hpp"
#include "project/plugin_gate.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "devices/add_fx_menu.hpp"
#include "document/master_chain.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace plix::master_panel {

namespace {

app::FileFilter chain_filter(const char* title) {
    return app::FileFilter{"Plix Master Chain", "plmc", {"json"}, title, "master_chain.plmc"};
}

float engine_rate(const app::MasterPanelContext& app) {
    return app.engine.sample_rate();
}

std::optional<std::vector<model::FxSlotData>>& slot_of(app::MasterConsoleState& c, ChainSlot s) {
    return s == ChainSlot::A ? c.chain_slot_a : c.chain_slot_b;
}

// What a chain slot keeps of the live chain: its sequenced grids as they are stored.
std::vector<model::FxSlotData> stored_chain(std::vector<model::FxSlotData> chain) {
    model::cross_sequenced_grids(chain, model::clone_fx_slots);
    return chain;
}

// How many values a built-in effect saves: at least what the add-effect menu gives a new slot of
// the kind, at most the effect's whole state (built once per kind to read its length).
struct ValueCount {
    std::size_t least = 0;
    std::size_t most = 0;
};
ValueCount value_count(model::FxKind kind, std::string_view name) {
    static std::map<model::FxKind, std::size_t> whole;
    auto it = whole.find(kind);
    if (it == whole.end()) {
        auto fx = builtin_fx::create(builtin_fx::FxKind{kind}, 48000.0f);
        it = whole.emplace(kind, fx ? fx->get_state().values.size() : 0).first;
    }
    // The table's rows carry their saved index; the list reaches one past the last of them.
    std::size_t described = 0;
    for (const auto& d : builtin_fx::value_table_for_name(name)) described = std::max<std::size_t>(described, d.index + 1);
    ValueCount c{0, std::max(it->second, described)};
    for (const auto& row : devices::fx::builtin_fx_rows())
        if (row.kind == kind) c.least = std::max(c.least, row.values.size());
    c.least = std::min(c.least, c.most);
    return c;
}

// The range of each saved value the effect's table describes, by saved index; values the table
// does not describe are only kept finite.
void clamp_values(std::string_view name, std::vector<float>& values) {
    const auto table = builtin_fx::value_table_for_name(name);
    for (const auto& d : table) {
        const auto at = d.index;
        if (at >= values.size()) continue;
        float& v = values[at];
        const float lo = std::min(d.min, d.max), hi = std::max(d.min, d.max);
        v = std::isfinite(v) ? std::clamp(v, lo, hi) : std::clamp(d.default_value, lo, hi);
    }
    for (float& v : values)
        if (!std::isfinite(v)) v = 0.0f;
}

// A built-in slot against its effect: a known name, a count of values the effect can hold, each
// value in its range. Empty: the slot is fine.
std::string check_slot(std::size_t index, model::FxSlotData& slot) {
    if (document::master_chain::is_file_effect(slot)) return {};
    const auto kind = model::fx_kind_named(slot.fx_type);
    if (!kind) return fmt::format("slot {}: '{}' is not a built-in effect", index, slot.fx_type);
    const auto count = value_count(*kind, slot.fx_type);
    if (slot.values.size() < count.least || slot.values.size() > count.most)
        return fmt::format("slot {}: '{}' holds {} values, the effect takes {} to {}", index, slot.fx_type, slot.values.size(),
                           count.least, count.most);
    clamp_values(slot.fx_type, slot.values);
    return {};
}

}  // namespace

void ask_param_list(const app::MasterPanelContext& app) {
    auto [tx, rx] = rt::unbounded<commands::ParamAnswer>();
    (void)app.command_tx.try_send(commands::cmd::GetMasterFxParams{std::move(tx), commands::prepare_param_answer()});
    app.engine.await_param_list({engine_link::ParamChain::Kind::Master, {}}, std::move(rx));
}

const json::Record<MasterChainPreset>& json_record(json::Tag<MasterChainPreset>) {
    using T = MasterChainPreset;
    static const json::Record<T> r{"MasterChainPreset", {
        json::field<&T::schema_version>("schema_version").or_default(std::uint32_t{1}),
        json::field<&T::name>("name").or_default(std::string{}),
        json::field<&T::slots>("slots"),
    }};
    return r;
}

std::string preset_name_for(const std::filesystem::path& path) {
    const std::string file = path.filename().string();
    if (file.empty() || file == "." || file == "..") return "master_chain";
    const auto dot = file.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    if (!utf8::valid(stem)) return "master_chain";
    return stem;
}

std::string write_chain_preset(std::string_view name, const std::vector<model::FxSlotData>& chain) {
    MasterChainPreset preset;
    preset.name = std::string(name);
    preset.slots = chain;
    for (auto& s : preset.slots)
        if (s.plugin_path && s.plugin_path->empty()) s.plugin_path.reset();
    return json::write(preset);
}

Result<std::vector<model::FxSlotData>> read_chain_preset(std::string_view text) {
    auto preset = json::read<MasterChainPreset>(text);
    if (!preset) return fail("load_master_chain: parse failed: " + preset.error());
    for (std::size_t i = 0; i < preset->slots.size(); ++i)
        if (auto why = check_slot(i, preset->slots[i]); !why.empty()) return fail("load_master_chain: parse failed: " + why);
    return std::move(preset->slots);
}

Status save_master_chain(const std::filesystem::path& path, const std::vector<model::FxSlotData>& chain) {
    const std::string text = write_chain_preset(preset_name_for(path), chain);
    if (auto written = write_file_atomically(path, text); !written) return fail("save_master_chain: write failed: " + written.error());
    return {};
}

void replace_master_chain(const app::MasterPanelContext& app, std::vector<model::FxSlotData> next, bool keep_plugins) {
    auto& chain = app.master_fx;
    std::vector<model::FxSlotData> before = chain;
    auto& parked = app.console.parked_master_fx;
    // A slot's plug-in that the engine no longer holds (it was restarted) is made again from the
    // slot's record, its path and last known state, when plug-in effects can be hosted.
    document::master_chain::MakeFileEffect make;
    if (keep_plugins && !plugin_effects_refusal(app.prefs)) {
        const float rate = engine_rate(app);
        make = [&app, rate](const model::FxSlotData& record, std::uint64_t slot) {
            // One the user has not let start yet stays a stand-in, as it does across a restart.
            const auto& held_back = app.held_back_plugins;
            const auto held = std::find_if(held_back.begin(), held_back.end(),
                                           [&](const project::HeldBackPlugin& h) { return h.path == *record.plugin_path; });
            if (held != held_back.end()) {
                log::warn("[FX] Holding back {} FX plugin '{}' on master bus slot {} until trusted.",
                          project::trust_name(held->trust), *record.plugin_path, slot);
                return;
            }
            const auto factories = app.plugin_factories ? *app.plugin_factories : project::PluginFactories::make_default();
            project::start_fx_job(factories, project::FxJobKind::ProjectChain, app.command_tx,
                                  {project::FxJobTarget::Chain::Master, 0, slot, record.bypass, record.values},
                                  *record.plugin_path, rate);
        };
    }
    (void)document::master_chain::apply(chain, std::move(next), app.command_tx, engine_rate(app),
                              keep_plugins ? &parked : nullptr, keep_plugins ? &make : nullptr, app.edits.chain_edits());
    // Recorded as the chain came out, without any slot the apply left out.
    app.edits.record(document::action::RecordChange{{}, {.master_fx = std::move(before)}, {.master_fx = chain}});
    if (!keep_plugins) drop_unneeded(app);
    app.edits.mark_dirty();
    ask_param_list(app);
}

Status load_master_chain(const app::MasterPanelContext& app, const std::filesystem::path& path) {
    auto text = read_text_file(path, chain_preset_size_limit);
    if (!text) return fail("load_master_chain: read failed: " + text.error());
    auto slots = read_chain_preset(*text);
    if (!slots) return fail(slots.error());
    model::cross_sequenced_grids(*slots, model::clone_sequenced_fx_rows);
    // Plug-ins the preset does not name are gone for good.
    replace_master_chain(app, std::move(*slots), false);
    return {};
}

void follow_live_chain(app::MasterConsoleState& console, const std::vector<model::FxSlotData>& chain) {
    auto& active = console.active_chain_slot == 0 ? console.chain_slot_a : console.chain_slot_b;
    if (active) *active = stored_chain(chain);
}

void press_chain_slot(const app::MasterPanelContext& app, ChainSlot s) {
    auto& held = slot_of(app.console, s);
    if (!held) held = stored_chain(app.master_fx);
    else replace_master_chain(app, *held, true);
    app.console.active_chain_slot = static_cast<std::uint8_t>(s);
}

void store_chain_slot(const app::MasterPanelContext& app, ChainSlot s) {
    slot_of(app.console, s) = stored_chain(app.master_fx);
    app.console.active_chain_slot = static_cast<std::uint8_t>(s);
    // The chain the slot held may have been the last to need some held plug-ins.
    drop_unneeded(app);
}

void drop_unneeded(const app::MasterPanelContext& app) {
    const auto& a = app.console.chain_slot_a;
    const auto& b = app.console.chain_slot_b;
    document::master_chain::drop_unclaimed(app.console.parked_master_fx, app.master_fx,
                                 {a ? &*a : nullptr, b ? &*b : nullptr}, app.command_tx, app.edits.chain_edits());
}

void chain_slot_bar(const app::MasterPanelContext& app) {
    // From the right edge leftwards: A, B, a gap, save, load.
    constexpr float w = 20.0f, h = 18.0f, spacing = 2.0f;
    const float top = ImGui::GetCursorScreenPos().y;
    float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const auto place = [&](float width) {
        right -= width;
        ImGui::SetCursorScreenPos(ImVec2(right, top));
        right -= spacing;
    };
    // The fill says which slot is active, hovered or not.
    const auto colours = [](bool on) {
        const ImU32 fill = on ? IM_COL32(76, 217, 100, 255) : IM_COL32(24, 26, 30, 255);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
        ImGui::PushStyleColor(ImGuiCol_Text, on ? IM_COL32(16, 17, 20, 255) : IM_COL32(235, 235, 240, 255));
    };
    for (ChainSlot s : {ChainSlot::A, ChainSlot::B}) {
        const char* letter = s == ChainSlot::A ? "A" : "B";
        place(w);
        colours(app.console.active_chain_slot == static_cast<std::uint8_t>(s));
        ImGui::PushFont(ui::current_window().shared().fonts.font(10, ui::FontFamily::Bold));
        const bool clicked = ImGui::Button(fmt::format("{}##chain_slot", letter).c_str(), ImVec2(w, h));
        ImGui::PopFont();
        ImGui::PopStyleColor(4);
        ui::log_last_item(fmt::format("chain slot {}", letter));
        const bool secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
        if (ImGui::IsItemHovered()) {
            if (slot_of(app.console, s)) ImGui::SetTooltip("%s-slot \u2014 click to recall, right-click to overwrite with current chain", letter);
            else ImGui::SetTooltip("%s-slot empty \u2014 right-click to store the current chain", letter);
        }
        if (clicked) press_chain_slot(app, s);
        else if (secondary) store_chain_slot(app, s);
    }
    right -= 4.0f;
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(24, 26, 30, 255));
    ImGui::PushFont(ui::current_window().shared().fonts.font(11));
    place(w);
    const bool save = ImGui::Button((ui::icons::text(0xE248) + "##save_chain").c_str(), ImVec2(w, h));
    ui::log_last_item("save master chain");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Save master chain preset (.plmc)\u2026");
    place(w);
    const bool load = ImGui::Button((ui::icons::text(0xE256) + "##load_chain").c_str(), ImVec2(w, h));
    ui::log_last_item("load master chain");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Load master chain preset (.plmc)\u2026");
    ImGui::PopFont();
    ImGui::PopStyleColor();
    // Leaves the cursor where the header goes on, left of the group.
    ImGui::SetCursorScreenPos(ImVec2(right, top));

    // The dialogs answer in a later frame, taken when the bar is next drawn: the chain saved is
    // the one of that moment.
    constexpr const char* save_purpose = "master chain save";
    constexpr const char* load_purpose = "master chain load";
    if (save) (void)app.file_picks.ask(app.file_dialogs.get(), save_purpose, chain_filter("Save Master Chain"), app::FileAction::Save);
    if (load) (void)app.file_picks.ask(app.file_dialogs.get(), load_purpose, chain_filter("Load Master Chain"), app::FileAction::Open);
    if (auto path = app.file_picks.take(save_purpose)) {
        if (auto s = save_master_chain(*path, app.master_fx); !s) {
            log::error("{}", s.error());
            app.console.chain_file_error = s.error();
        } else {
            app.console.chain_file_error.reset();
        }
    }
    if (auto path = app.file_picks.take(load_purpose)) {
        if (auto s = load_master_chain(app, *path); !s) {
            log::error("{}", s.error());
            app.console.chain_file_error = s.error();
        } else {
            app.console.chain_file_error.reset();
        }
    }
}

void chain_file_error_line(const app::MasterPanelContext& app) {
    if (app.console.chain_file_error) ui::label_sized(*app.console.chain_file_error, 10, IM_COL32(255, 59, 48, 255));
}

}  // namespace plix::master_panel

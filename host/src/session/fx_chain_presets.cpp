#include "session/fx_chain_presets.hpp"

#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "app/session_context.hpp"
#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "document/modulation_racks.hpp"
#include "document/record_difference.hpp"
#include "builtin_fx/factory.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/effect_names.hpp"
#include "session/session_paint.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "devices/mod_requests.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

namespace plix::session {

namespace {


// Titled: without a title of its own the dialog showed the project dialog's words.
app::FileFilter preset_filter(const char* title) { return app::FileFilter{"FX Preset", "fxp", {}, title, {}}; }

// One entry [name, bypassed, [values]]; false on a wrong shape.
bool read_entry(json::Reader& r, model::FxSlotData& slot) {
    if (!r.begin_array()) return false;
    bool first = true, done = false;
    if (!r.next_element(first, done) || done || !r.read_string(slot.fx_type)) return false;
    if (!r.next_element(first, done) || done || !r.read_bool(slot.bypass)) return false;
    if (!r.next_element(first, done) || done || !r.begin_array()) return false;
    bool vfirst = true, vdone = false;
    while (true) {
        if (!r.next_element(vfirst, vdone)) return false;
        if (vdone) break;
        json::Number n;
        if (!r.read_number(n)) return false;
        slot.values.push_back(static_cast<float>(n.f));
    }
    return r.next_element(first, done) && done;
}

}  // namespace

std::string write_fx_preset(const std::vector<model::FxSlotData>& slots) {
    json::Writer w(json::Layout::pretty);
    w.begin_array();
    for (const auto& s : slots) {
        w.begin_array();
        w.string(s.fx_type);
        w.boolean(s.bypass);
        w.begin_array();
        for (float v : s.values) w.f32(v);
        w.end_array();
        w.end_array();
    }
    w.end_array();
    return w.take();
}

Result<std::vector<model::FxSlotData>> read_fx_preset(std::string_view text, std::vector<std::string>* skipped) {
    json::Reader r(text);
    std::vector<model::FxSlotData> out;
    if (!r.begin_array()) return fail("not an effect-chain preset: " + r.error());
    bool first = true, done = false;
    while (true) {
        if (!r.next_element(first, done)) return fail("not an effect-chain preset: " + r.error());
        if (done) break;
        model::FxSlotData slot;
        if (!read_entry(r, slot))
            return fail(r.failed() ? "not an effect-chain preset: " + r.error()
                                   : std::string("not an effect-chain preset: an entry is not [name, bypassed, values]"));
        const std::size_t params = builtin_fx::param_table_for_name(slot.fx_type).size();
        std::string reason;
        if (!model::fx_kind_named(slot.fx_type))
            reason = fmt::format("'{}' is not a built-in effect", slot.fx_type);
        else if (slot.values.size() > params)
            reason = fmt::format("'{}' holds {} values, the effect has {} parameters", slot.fx_type, slot.values.size(),
                                 params);
        // Such an entry would be played as an equaliser under a name it is not, or with values
        // the effect has no parameters for: it is left out, and said so.
        if (!reason.empty()) {
            log::warn("[FX] Preset entry skipped: {}", reason);
            if (skipped) skipped->push_back(slot.fx_type);
            continue;
        }
        out.push_back(std::move(slot));
    }
    if (!r.at_end()) return fail("not an effect-chain preset: text after the array");
    return out;
}

Status save_fx_preset(const std::filesystem::path& path, const std::vector<model::FxSlotData>& slots) {
    return write_file_atomically(path, write_fx_preset(slots));
}

Status load_fx_preset(app::SessionContext& app, std::size_t ti, const std::filesystem::path& path) {
    if (ti >= app.tracks.size()) return fail("no such track");
    auto text = read_text_file(path);
    if (!text) return fail(text.error());
    auto slots = read_fx_preset(*text);
    if (!slots) return fail(slots.error());
    const auto& track = app.tracks[ti];
    // The load replaces the whole chain, one step: a preset loaded by mistake must not cost the
    // chain it replaced, nor the modulators of its effects and the routings to them, which go with
    // it. The document writes the chain and the rack, tells the engine (the new effects are made
    // off the audio thread and go over as one chain) and records the step that brings them back.
    auto rack = track.modulators;
    for (std::size_t s = track.data.fx_slots.size(); s-- > 0;)
        document::renumber_after_remove(rack, document::EditedChain::TrackFx, 0, s, true);
    document::RecordFields before{.fx_chain = track.data.fx_slots};
    document::RecordFields after{.fx_chain = std::move(*slots)};
    if (rack != track.modulators) {
        before.modulators = track.modulators;
        after.modulators = std::move(rack);
    }
    (void)app.edits.apply(document::action::RecordChange{track.id, std::move(before), std::move(after)});
    return {};
}

void fx_chain_preset_row(app::SessionContext& app, std::size_t ti) {
    auto& slots = app.tracks[ti].data.fx_slots;
    ImGui::BeginGroup();
    ui::bold_label("FX", 9);
    const float right = ImGui::GetItemRectMin().x + pt(88);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(right - pt(2 * 17 + 2), ImGui::GetItemRectMin().y));
    ImGui::BeginDisabled(slots.empty());
    const bool save = ui::icon_button(0xE248, 13, "fx_preset_save");
    ui::log_last_item(fmt::format("save fx preset {}", ti));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Save FX chain preset");
    ImGui::EndDisabled();
    ImGui::SameLine(0, pt(2));
    const bool load = ui::icon_button_folder_open(13, "fx_preset_load");
    ui::log_last_item(fmt::format("load fx preset {}", ti));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Load FX chain preset");
    ImGui::EndGroup();
    // The dialogs answer in a later frame, taken when this track's buttons are next drawn.
    const std::string save_purpose = "fx preset save " + app.tracks[ti].id.to_string();
    const std::string load_purpose = "fx preset load " + app.tracks[ti].id.to_string();
    if (save && !slots.empty())
        (void)app.file_picks.ask(app.file_dialogs.get(), save_purpose, preset_filter("Save FX Chain Preset"), app::FileAction::Save);
    if (load)
        (void)app.file_picks.ask(app.file_dialogs.get(), load_purpose, preset_filter("Load FX Chain Preset"), app::FileAction::Open);
    // A preset that could not be written or read is said in the log, not passed over in silence.
    if (auto path = app.file_picks.take(save_purpose)) {
        // Only a chain is saved, as the button offers: one emptied meanwhile is not.
        if (slots.empty()) log::warn("[FX] The effect chain emptied before {} was chosen: nothing saved", *path);
        else if (auto written = save_fx_preset(*path, slots); !written)
            log::error("[FX] Could not save the effect-chain preset {}: {}", *path, written.error());
    }
    if (auto path = app.file_picks.take(load_purpose)) {
        if (auto loaded = load_fx_preset(app, ti, *path); !loaded)
            log::warn("[FX] Could not load the effect-chain preset {}: {}", *path, loaded.error());
    }
}

}  // namespace plix::session

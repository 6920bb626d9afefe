/*
 * Draws the toolbar row anew each frame and edits the sequencer data in place, raising `changed`
 * when a control altered it. Drag distance on the rotate pad collects in an accumulator held in
 * the UI memory, so small movements add up over several frames until they make a turn, and letting
 * go empties it. The four reset functions touch only the data handed to them and need no open
 * window. The preset list is read once per frame and serves both the drop-down's face and its
 * menu.
 */
#include "piano_roll/euclid_toolbar.hpp"

#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/response.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <cmath>

namespace plix::piano_roll::euclidean_view {

namespace {
// The icon font's wrench: the toolkit draws the emoji beyond U+FFFF as "?".
constexpr char32_t kWrenchIcon = 0xE5D4;
}  // namespace

bool global_rotate(model::EuclideanSequencerData& data, double& acc, double dx) {
    // A movement that is not finite is dropped; the next line catches a stored or summed value
    // that is not.
    if (std::isfinite(dx)) acc += dx;
    if (!std::isfinite(acc)) acc = 0;
    const double magnitude = std::fabs(acc);
    // Exactly 10 does not turn yet. With 25 collected, `units` is 2, the channels turn two steps
    // and 5 stays behind.
    if (!(magnitude > 10.0)) return false;
    const double units = std::floor(magnitude / 10.0);
    const bool forward = acc > 0;
    for (auto& c : data.channels) {
        // Skipped because the remainders below would divide by zero.
        if (c.steps == 0) continue;
        // The turn is taken modulo the channel's length before it meets the offset, so no drag,
        // however long, overflows.
        const std::uint64_t n = static_cast<std::uint64_t>(std::fmod(units, static_cast<double>(c.steps)));
        // A stored offset may lie at or past the step count, so it is reduced before anything is
        // added or subtracted.
        const std::uint64_t at = c.offset % c.steps;
        // The two flags cancel when both are set. With 8 steps, offset 7 and a turn of 2, forward
        // gives 9 % 8 = 1 and backward (7 + 8 - 2) % 8 = 5; adding the step count first keeps the
        // unsigned subtraction from wrapping.
        c.offset = forward != c.rotate_reverse ? (at + n) % c.steps : (at + c.steps - n) % c.steps;
    }
    // `fmod` keeps the sign, so -25 leaves -5 and a leftward drag carries on leftward.
    acc = std::fmod(acc, 10.0);
    return true;
}

void init_all(model::EuclideanSequencerData& data) { data = model::EuclideanSequencerData::make_default(); }

void clear_all(model::EuclideanSequencerData& data) {
    // The rotation goes along with the pulses, so pulses added later start from an unrotated
    // pattern.
    for (auto& c : data.channels) c.pulses = 0, c.offset = 0;
}

void reset_mods(model::EuclideanSequencerData& data) {
    using C = model::EuclideanChannelState;
    for (auto& c : data.channels) {
        c.step_pitch_mod = C::default_step_lane<std::int8_t>();
        c.step_vel_mod = C::default_step_lane<std::int8_t>();
        c.step_prob_mod = C::default_step_lane<std::int8_t>();
        c.step_gate_mod = C::default_step_lane<std::int8_t>();
        c.step_tie_mod = C::default_step_lane<bool>();
        c.step_ratchet_mod = C::default_ratchet_lane();
        // With no modifier selected, the ring view draws no step handles for the channel.
        c.active_modifier = model::EuclideanModifier::None;
    }
}

void reset_lfos(model::EuclideanSequencerData& data) {
    for (auto& l : data.lfos) l = model::EuclideanLfo::make_default();
    data.mod_matrix.clear();
}

ToolbarResult euclidean_toolbar(model::EuclideanSequencerData& data, PresetMenuState& presets, bool& changed) {
    ToolbarResult result;
    ImGui::Dummy(ImVec2(20, 0));
    ImGui::SameLine();
    // The drag accumulator is the application's for the run, shared by every clip's toolbar; it
    // is a double so a long drag's remainder stays exact.
    double& acc = ui::memory().persisted_or<double>(ui::memory_id("euc_global_rotate_accum"), [] { return 0.0; });
    const auto pad = ui::interact("##euc_global_rotate", ImVec2(80, 20), "Global Rotate");
    auto* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pad.min, pad.max, pad.dragged ? IM_COL32(0x96, 0x96, 0x96, 0xff) : IM_COL32(0x50, 0x50, 0x50, 0xff), 4);
    {
        ImFont* font = ImGui::GetFont();
        const ImVec2 size = font->CalcTextSizeA(10, FLT_MAX, 0, "Global Rotate");
        dl->AddText(font, 10, ImVec2(pad.center().x - size.x / 2, pad.center().y - size.y / 2), IM_COL32(255, 255, 255, 255),
                    "Global Rotate");
    }
    if (pad.dragged) {
        if (global_rotate(data, acc, static_cast<double>(pad.drag_delta.x))) changed = true;
    } else if (ImGui::IsItemDeactivated()) {
        // `IsItemDeactivated` asks about the last item submitted, so no other item may come
        // between the pad and this check.
        acc = 0;
    }
    ImGui::SameLine(0, 40);
    auto action = [&](const char* label, ImU32 colour, const char* tip) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        const bool clicked = ui::button(label);
        ImGui::PopStyleColor();
        // The hover test refers to the button just drawn and must directly follow it.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
        ImGui::SameLine();
        return clicked;
    };
    // The icon font's plus stands in for the "new" emoji, which the text font lacks.
    if (action((ui::icons::text(ui::icons::plus) + " Init").c_str(), IM_COL32(0xb4, 0xdc, 0xff, 0xff), "Reset all 8 channels to default drum kit")) init_all(data), changed = true;
    if (action("✖ Clear", IM_COL32(0xff, 0xc8, 0xb4, 0xff), "Set pulses=0 on every channel (keep step counts)"))
        clear_all(data), changed = true;
    if (action("↺ Mods", IM_COL32(0xdc, 0xdc, 0xb4, 0xff), "Clear all per-step modifier lanes")) reset_mods(data), changed = true;
    if (action("↺ LFOs", IM_COL32(0xc8, 0xb4, 0xdc, 0xff), "Reset LFOs and clear mod-matrix routings"))
        reset_lfos(data), changed = true;
    ImGui::Dummy(ImVec2(10, 0));
    ImGui::SameLine();
    // One list feeds both the count on the face and the menu entries, so the two agree within a
    // frame.
    const auto users = presets.store.list();
    const std::size_t factory = euclidean_factory_presets().size();
    const std::string shown = users.empty() ? fmt::format("Preset ▼ ({} factory)", factory)
                                            : fmt::format("Preset ▼ ({}+{})", factory, users.size());
    // Wide enough for its longest face: the toolkit's own default would take most of the row.
    ImGui::SetNextItemWidth(160);
    const bool open = ImGui::BeginCombo("##euc_preset_combo", shown.c_str(), ImGuiComboFlags_HeightLargest);
    ui::log_last_item(shown);
    if (open) {
        if (preset_load_menu(data, users, presets)) changed = true;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    preset_save_menu(data, presets);
    ImGui::SameLine(0, 10);
    ImFont* strong = ui::current_window().shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
    // The bold font may be absent; push and pop test the same pointer so the font stack stays
    // balanced.
    if (strong) ImGui::PushFont(strong);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0xc8, 0xff, 0xc8, 0xff));
    if (ui::button((ui::icons::text(kWrenchIcon) + " Bake to MIDI").c_str())) result.bake = true;
    ImGui::PopStyleColor();
    if (strong) ImGui::PopFont();
    return result;
}

}  // namespace plix::piano_roll::euclidean_view

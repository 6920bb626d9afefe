// The LFO tab's two panels and the Mod Matrix tab's twelve slots.

#include "device_chain/sample_editor_parts.hpp"

#include "ui/context.hpp"
#include "ui/editor_helpers.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace plix::device_chain::sample_editor {

namespace {

constexpr ImU32 muted = IM_COL32(0x9b, 0xa0, 0xaa, 255);
constexpr ImU32 green = IM_COL32(0x4c, 0xd9, 0x64, 255);

// The index is the numeric value of LfoShape, so the order must match the enum. The array keeps
// the raw pointer from c_str() for the rest of the program, so the string behind saw_shape_label()
// has to live as long and stay unchanged.
const std::array<const char*, 6>& shape_names() {
    static const std::array<const char*, 6> names = {"\u223f Sine", "\u25b3 Tri", ui::saw_shape_label().c_str(),
                                                     "\u2293 Sqr", "\u229e S&H", "\u2248 Smooth Rnd"};
    return names;
}
// Runs parallel to division_beats: a row picked here is looked up there by the same index.
constexpr std::array<const char*, 9> division_names = {"1/64", "1/32", "1/16", "1/8", "1/4",
                                                       "1/2", "1 bar", "2 bar", "4 bar"};
// Lengths in quarter-note beats, with a bar of four: 1/4 is 1.0, 1/64 is 4 / 64 = 0.0625 and 4 bar
// is 16.0. All are powers of two and so exact as floats, which the equality tests in lfo_rate_row
// rely on.
constexpr std::array<float, 9> division_beats = {0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};

// Indexed by the value of the enum, unlike source_order, whose index is the row in the popup.
// Entry 9 here is Random, while row 9 of the popup is Timbre.
constexpr std::array<const char*, 12> source_names = {
    "LFO 1",      "LFO 2",  "Amp Env", "Filt Env", "Pitch Env",     "Velocity",
    "Key Track", "Mod Wheel", "Aftertouch", "Random", "Timbre (CC74)", "Expr (CC11)"};
// The popup puts Random last.
constexpr std::array<model::SamplerModSource, 12> source_order = {
    model::SamplerModSource::Lfo1,        model::SamplerModSource::Lfo2,
    model::SamplerModSource::AmpEnvelope, model::SamplerModSource::FilterEnvelope,
    model::SamplerModSource::PitchEnvelope, model::SamplerModSource::Velocity,
    model::SamplerModSource::KeyTracking, model::SamplerModSource::ModWheel,
    model::SamplerModSource::Aftertouch,  model::SamplerModSource::Timbre,
    model::SamplerModSource::Expression,  model::SamplerModSource::Random};
// Here the popup row and the enum value are the same number, so a new target must be inserted at
// the same place in both.
constexpr std::array<const char*, 11> target_names = {"Pitch",      "Filt Cutoff", "Filt Reso",  "Amplitude",
                                                      "Pan",        "Samp Start",  "Loop Start", "Loop Length",
                                                      "Grain Pos",  "Grain Size",  "Grain Dens"};

void lfo_title_row(const char* title, const char* id, bool& enabled, bool& changed) {
    toggle_heading(title, fmt::format("{}_on", id).c_str(), enabled, changed);
}

// A shape outside the table is shown as "?" with no row selected. Picking the shape that is
// already set does not count as a change.
void lfo_shape_row(model::LfoShape& shape, const char* id, bool& changed) {
    caption("Shape:");
    const auto current = static_cast<std::size_t>(shape);
    const int picked = combo(fmt::format("{}_shape", id).c_str(), 100, lfo_shape_name(shape), shape_names(),
                             current < shape_names().size() ? static_cast<int>(current) : -1);
    if (picked >= 0 && static_cast<std::size_t>(picked) != current) {
        shape = static_cast<model::LfoShape>(picked);
        changed = true;
    }
}

// The two rates are separate fields, so switching the sync on and off loses neither. The checkbox
// writes tempo_sync directly, and the control below it already suits the new mode in the same
// frame.
void lfo_rate_row(float& rate_hz, float& rate_sync, bool& tempo_sync, const char* id, bool& changed) {
    const std::string sync_id = fmt::format("Sync##{}_tempo_sync", id);
    if (ImGui::Checkbox(sync_id.c_str(), &tempo_sync)) changed = true;
    ui::log_last_item(fmt::format("{}_tempo_sync", id));
    ImGui::SameLine();
    if (!tempo_sync) {
        slider_row("Rate:", fmt::format("{}_rate", id).c_str(), rate_hz, 0.01f, 50.0f, 2, " Hz", true, changed);
        return;
    }
    caption("Div:");
    int selected = -1;
    for (std::size_t i = 0; i < division_beats.size(); ++i)
        if (division_beats[i] == rate_sync) selected = static_cast<int>(i);
    const int picked = combo(fmt::format("{}_sync", id).c_str(), 60, lfo_division_name(rate_sync), division_names, selected);
    if (picked >= 0 && division_beats[static_cast<std::size_t>(picked)] != rate_sync) {
        rate_sync = division_beats[static_cast<std::size_t>(picked)];
        changed = true;
    }
}

void lfo_depth_row(float& depth, const char* id, bool& changed) {
    slider_row("Depth:", fmt::format("{}_depth", id).c_str(), depth, 0, 1, 2, "", false, changed);
}

void lfo_phase_row(float& phase, bool& retrigger, const char* id, bool& changed) {
    caption("Phase:");
    ImGui::SetNextItemWidth(70);
    // Edits a clamped copy, so merely showing an out-of-range phase does not alter the record: a
    // stored 1.3 appears as 1.00 and stays 1.3 until the user drags it.
    float shown = std::clamp(phase, 0.0f, 1.0f);
    const std::string phase_id = fmt::format("##{}_phase", id);
    if (ImGui::DragFloat(phase_id.c_str(), &shown, 0.01f, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp) &&
        shown != phase) {
        phase = std::clamp(shown, 0.0f, 1.0f);
        changed = true;
    }
    // Drops the leading "##", which ImGui uses to hide a label, so the logged name is plain, such
    // as lfo1_phase.
    ui::log_last_item(phase_id.substr(2));
    ImGui::SameLine();
    const std::string retrig_id = fmt::format("Retrig##{}_retrigger", id);
    if (ImGui::Checkbox(retrig_id.c_str(), &retrigger)) changed = true;
    // The 8 is the length of "Retrig##"; changing the visible label means changing this number
    // too.
    ui::log_last_item(retrig_id.substr(8));
}

void lfo_fade_row(float& fade_in_ms, const char* id, bool& changed) {
    slider_row("Fade-in:", fmt::format("{}_fade", id).c_str(), fade_in_ms, 0, 5000, 0, " ms", true, changed);
}

}  // namespace

// The tolerance is well below the smallest gap between two divisions, 0.0625, so at most one can
// match. A length such as 3.0 matches none and gives "custom".
std::string lfo_division_name(float rate_sync) {
    for (std::size_t i = 0; i < division_beats.size(); ++i)
        if (std::fabs(division_beats[i] - rate_sync) <= 0.01f) return division_names[i];
    return "custom";
}

// The cast to an unsigned type turns a negative value into a very large one, so the single
// comparison catches values on both sides of the table.
std::string lfo_shape_name(model::LfoShape shape) {
    const auto i = static_cast<std::size_t>(shape);
    return i < shape_names().size() ? shape_names()[i] : "?";
}

std::string mod_source_name(model::SamplerModSource source) {
    const auto i = static_cast<std::size_t>(source);
    return i < source_names.size() ? source_names[i] : "?";
}

std::string mod_target_name(model::SamplerModTarget target) {
    const auto i = static_cast<std::size_t>(target);
    return i < target_names.size() ? target_names[i] : "?";
}

// Each row writes straight into the record and sets the shared flag when the user edits something.
// The pushed id and the id prefix in the widget names keep the panels apart, so two panels need
// different ids.
bool lfo_panel(model::LfoConfig& lfo, const char* title, const char* id) {
    bool changed = false;
    ImGui::PushID(id);
    begin_group("", 300);
    lfo_title_row(title, id, lfo.enabled, changed);
    ImGui::Dummy(ImVec2(0, 2));
    lfo_shape_row(lfo.shape, id, changed);
    lfo_rate_row(lfo.rate_hz, lfo.rate_sync, lfo.tempo_sync, id, changed);
    lfo_depth_row(lfo.depth, id, changed);
    lfo_phase_row(lfo.phase, lfo.retrigger, id, changed);
    lfo_fade_row(lfo.fade_in_ms, id, changed);
    end_group();
    ImGui::PopID();
    return changed;
}

void lfo_tab(model::SamplerData& s, bool& changed) {
    // Both results are stored before they are combined. Calling lfo_panel inside the || expression
    // would skip drawing a panel whenever the left side was already true.
    const bool one = lfo_panel(s.lfo1, "LFO 1", "lfo1");
    const bool two = lfo_panel(s.lfo2, "LFO 2", "lfo2");
    changed = changed || one || two;
    ImGui::NewLine();
}

// The gaps are fixed pixel values and are not measured from the rows, so they need adjusting by
// hand when the widths in mod_matrix_row change.
void mod_matrix_header() {
    ui::label_sized("#", 10, muted);
    ImGui::SameLine(0, 10);
    ui::label_sized("Source", 10, muted);
    ImGui::SameLine(0, 60);
    ui::label_sized("Target", 10, muted);
    ImGui::SameLine(0, 60);
    ui::label_sized("Amount", 10, muted);
}

// Edits the values it is given in place and only reports through changed; storing them in the
// matrix is left to mod_matrix_tab. Index counts from 0 in the widget names and from 1 in the
// visible number.
void mod_matrix_row(std::size_t index, ImU32 number, model::SamplerModSource& source, model::SamplerModTarget& target,
                    float& amount, bool& changed) {
    ImGui::PushID(static_cast<int>(index));
    // Monospaced: a padding blank is as wide as a digit only there, so the twelve numbers line up.
    ImGui::PushFont(ui::current_window().shared().fonts.font(10, ui::FontFamily::Monospace));
    ImGui::PushStyleColor(ImGuiCol_Text, number);
    // Pads to two characters on the left, so 1 becomes " 1" above "12".
    const std::string label = fmt::format("{:2}", index + 1);
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ui::log_last_item(fmt::format("mod_num_{}", index));
    ImGui::SameLine();

    // Translates the stored source into its popup row; the names are then listed in that same
    // order, and a picked row is translated back through source_order. Row 11, for example, yields
    // Random, although its name is entry 9 of source_names.
    int selected = -1;
    for (std::size_t i = 0; i < source_order.size(); ++i)
        if (source_order[i] == source) selected = static_cast<int>(i);
    std::array<const char*, 12> listed{};
    for (std::size_t i = 0; i < listed.size(); ++i) listed[i] = source_names[static_cast<std::size_t>(source_order[i])];
    const int src = combo(fmt::format("mod_src_{}", index).c_str(), 90, mod_source_name(source), listed, selected);
    if (src >= 0 && source_order[static_cast<std::size_t>(src)] != source) {
        source = source_order[static_cast<std::size_t>(src)];
        changed = true;
    }
    ImGui::SameLine();
    const auto t = static_cast<std::size_t>(target);
    const int tgt = combo(fmt::format("mod_tgt_{}", index).c_str(), 90, mod_target_name(target), target_names,
                          t < target_names.size() ? static_cast<int>(t) : -1);
    // No translation is needed for targets, as the row number is cast directly to the enum.
    if (tgt >= 0 && static_cast<std::size_t>(tgt) != t) {
        target = static_cast<model::SamplerModTarget>(tgt);
        changed = true;
    }
    ImGui::SameLine();
    slider_row("", fmt::format("mod_amt_{}", index).c_str(), amount, -1, 1, 2, "", false, changed, 140);
    ImGui::PopID();
}

void mod_matrix_tab(model::SamplerData& s, bool& changed) {
    begin_group("", 420);
    ui::bold_label("Modulation Matrix (12 slots)", 11, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::Dummy(ImVec2(0, 4));
    mod_matrix_header();
    ImGui::BeginChild("mod_matrix_slots", ImVec2(440, 140), false);
    for (std::size_t i = 0; i < mod_slot_count; ++i) {
        // Slots past the end of a shorter list are shown as zero slots; editing one fills the
        // list up to twelve, so that the record only changes when the user changes it.
        model::ModSlot slot = i < s.mod_matrix.size() ? s.mod_matrix[i] : model::ModSlot{};
        // Lights the number of a slot that has an effect in either direction, so an amount of -0.5
        // is green as well.
        const ImU32 number = std::fabs(slot.amount) > 0.001f ? green : muted;
        bool edited = false;
        mod_matrix_row(i, number, slot.source, slot.target, slot.amount, edited);
        if (edited) {
            // The list must grow before the slot is written. With 3 stored slots, an edit in the
            // seventh row fills the list with default slots up to the full count and then writes
            // index 6. A longer list is not shortened.
            if (s.mod_matrix.size() < mod_slot_count) s.mod_matrix.resize(mod_slot_count);
            s.mod_matrix[i] = slot;
            changed = true;
        }
    }
    // ImGui requires EndChild after every BeginChild, whatever BeginChild returned, so this call
    // stays unconditional.
    ImGui::EndChild();
    end_group();
    ImGui::NewLine();
}

}  // namespace plix::device_chain::sample_editor

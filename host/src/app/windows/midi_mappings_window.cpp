/*
 * Shows the MIDI bindings as two tables, with the takeover mode, the templates and the feedback
 * port above them. cc_rows and note_rows turn the learn context into sorted rows, and
 * show_midi_mappings_window draws what it is given. Edits to bindings do not touch those rows:
 * each goes as a request into a queue in the UI memory, and the table shows the result once it
 * gets new rows. The feedback port is the exception and is changed directly. The UI memory also
 * holds the template list while its popup is open and the range values being edited.
 */
#include "app/windows/midi_mappings_window.hpp"

#include "app/windows/ui_palette.hpp"
#include "midi_learn/device_templates.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "devices/learn_queue.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace plix::app {

namespace {

namespace ml = midi_learn;

// Every binding edit of this window passes through here. The request is moved, as LoadTemplate
// owns its template through a unique_ptr and cannot be copied.
void queue(ml::MidiLearnRequest a) { devices::queue_midi_learn_request(ui::memory(), std::move(a)); }

void hover(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Both the combo's text and its entries come from this table, in this order. A mode missing here
// could not be picked and would be shown as "Absolute".
constexpr std::array<std::pair<ml::CcMode, const char*>, 4> mode_labels = {{
    {ml::CcMode::Absolute, "Absolute"},
    {ml::CcMode::RelSignedBit, "Rel: signed bit"},
    {ml::CcMode::RelTwosComp, "Rel: 2's comp"},
    {ml::CcMode::RelBinaryOffset, "Rel: bin offset"},
}};

const char* mode_label(ml::CcMode m) {
    for (const auto& [mode, label] : mode_labels)
        if (mode == m) return label;
    return "Absolute";
}

// A selectable entry that notes itself under its label.
bool entry(const char* label, bool selected) {
    const bool clicked = ImGui::Selectable(label, selected);
    ui::log_last_item(label);
    return clicked;
}

// After the call out holds the box's state, changed or not; the result is true only in the frame
// of the click.
bool checkbox(const std::string& id, const std::string& logged, bool value, bool& out) {
    out = value;
    const bool changed = ImGui::Checkbox(id.c_str(), &out);
    ui::log_last_item(logged);
    return changed;
}

using TemplateCache = std::shared_ptr<std::vector<ml::DeviceTemplate>>;
// device_template_menu and forget_template_menu must use the same ID, or the list would never be
// dropped.
ImGuiID template_cache_id() { return ui::memory_id("midi_learn.template_menu"); }

void takeover_combo(ml::TakeoverMode takeover) {
    ImGui::SameLine(0, 8);
    ui::label_sized("Takeover:", 10, ui_palette.faint);
    ImGui::SameLine();
    const char* shown = takeover == ml::TakeoverMode::Pickup ? "Pickup" : "Jump";
    // Wide enough for the longer item: the toolkit's default would take most of the row.
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("Pickup").x + ImGui::GetFrameHeight() + ImGui::GetStyle().FramePadding.x * 2);
    // The result is kept so that the combo itself is logged before its entries become the last
    // item.
    const bool open = ImGui::BeginCombo("##__plix_mappings_takeover", shown);
    ui::log_last_item(std::string("Takeover ") + shown);
    if (!open) return;
    const std::pair<ml::TakeoverMode, const char*> items[] = {
        {ml::TakeoverMode::Jump, "Jump"}, {ml::TakeoverMode::Pickup, "Pickup"}};
    // The hover texts match items by index, so the two arrays have to stay in the same order.
    const char* hovers[] = {"Apply every CC immediately (parameter may jump).",
                            "Wait until the controller crosses the stored value before engaging. Eliminates jumps on "
                            "project / preset reload."};
    for (int i = 0; i < 2; ++i) {
        // Picking the mode already in force queues nothing.
        if (entry(items[i].second, takeover == items[i].first) && items[i].first != takeover)
            queue(ml::request::SetTakeover{items[i].first});
        hover(hovers[i]);
    }
    ImGui::EndCombo();
}

void template_button() {
    ImGui::SameLine(0, 8);
    if (ImGui::Button("Load template")) ImGui::OpenPopup("__plix_mappings_templates");
    ui::log_last_item("Load template");
    hover("Replace all bindings with a preset for a known controller. Bundled templates plus any *.json file under "
          "~/.config/plix/device_templates/.");
    if (ImGui::BeginPopup("__plix_mappings_templates")) {
        device_template_menu();
        ImGui::EndPopup();
    } else {
        // This runs in each frame with the popup closed, so the next opening reads the templates
        // anew.
        forget_template_menu();
    }
}

void port_row(app::update_logic::MidiFeedbackOutput& feedback, app::update_logic::MidiOutputDevice* outputs) {
    ui::label_sized("Feedback port:", 10, ui_palette.faint);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    const std::string shown = feedback.chosen_port.value_or("(none)");
    const bool open = ImGui::BeginCombo("##__plix_mappings_port", shown.c_str());
    ui::log_last_item("Feedback port " + shown);
    if (open) {
        // Read anew while the list is open: a controller plugged in shows at once.
        std::optional<std::optional<std::string>> choice;
        // The outer optional says that an entry was clicked, the inner one which port it was.
        // Without the two levels, a click on "(none)" would look like no click at all.
        if (entry("(none)", !feedback.chosen_port)) choice = std::optional<std::string>();
        // Without an output device the list holds just "(none)".
        const auto names = outputs ? outputs->list_outputs() : std::vector<std::string>{};
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The index keeps two ports of the same name apart.
            ImGui::PushID(static_cast<int>(i));
            if (entry(names[i].c_str(), feedback.chosen_port == names[i])) choice = names[i];
            ImGui::PopID();
        }
        ImGui::EndCombo();
        // The port is switched after the combo is closed, so the list being drawn does not change
        // halfway. Picking the current port again makes the call too.
        if (choice) app::update_logic::choose_feedback_port(feedback, outputs, *choice);
    }
    ImGui::SameLine();
    // Beside the combo the hint is wider than the window: it wraps in the room left of it.
    ImGui::PushTextWrapPos(0.0f);
    ui::label_sized("Pick the controller's input port to drive LED rings, motor faders, and lit toggle buttons.", 10,
                    ui_palette.faint);
    ImGui::PopTextWrapPos();
}

// One drag field of a row's range, editing the value remembered for it.
bool range_field(const std::string& key, const std::string& logged, float stored, float speed, float& value) {
    const ImGuiID memory_key = ui::memory_id(key);
    const ImGuiID field = ImGui::GetID(("##" + key).c_str());
    // The remembered value wins while the row still carries the old one, as an edit waits in the
    // queue. On a row not edited before there is none, and the stored value is shown.
    float* remembered = ui::memory().get_persisted<float>(memory_key);
    value = remembered ? *remembered : stored;
    // An edit the frame logic did not take (a value it refused) gives way to the stored one, but
    // not under the user's fingers.
    if (remembered && std::fabs(*remembered - stored) > 0.00001f && ImGui::GetFocusID() != field &&
        ImGui::GetActiveID() != field)
        value = stored;
    // Equal limits mean no limits to DragFloat, so the field takes any number. The new value is
    // not remembered here; cc_grid does that for both ends together.
    const bool changed = ImGui::DragFloat(("##" + key).c_str(), &value, speed, 0.0f, 0.0f, "%.4f");
    ui::log_last_item(logged);
    return changed;
}

void cc_grid(const std::vector<CcRow>& rows, ml::TakeoverMode takeover, const std::set<ml::LearnTarget>& waiting) {
    ui::bold_label("CC bindings", 10, ui_palette.faint);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 2));
    if (ImGui::BeginTable("__plix_mappings_cc", 8, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        for (const char* h : {"Target", "CC", "Mode", "14b", "LED", "Min", "Max", ""}) {
            ImGui::TableNextColumn();
            if (*h) ui::bold_label(h, 11, ui_palette.text);
        }
        for (const auto& row : rows) {
            // The debug text tells the rows apart in widget IDs and memory keys; the short label
            // is for display and logging.
            const std::string text = ml::debug_text(row.target);
            const std::string label = ml::short_label(row.target);
            const auto& b = row.binding.binding;
            ImGui::PushID(text.c_str());
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // A target in the waiting set is marked only in Pickup mode; under Jump it keeps the
            // normal colour.
            const bool red = takeover == ml::TakeoverMode::Pickup && waiting.count(row.target);
            // The control's name beside the label where it is known: "T1 fx0.3" alone names no knob.
            ui::label_sized(row.shown.empty() ? label : row.shown, 11, red ? ui_palette.red : ui_palette.text);
            if (red) hover("Pickup: waiting for the physical controller to cross the stored value before this binding engages.");
            ImGui::TableNextColumn();
            // Channels are stored from 0 and shown from 1, so channel 0 reads "ch1"; the CC number
            // is shown as stored.
            ui::label_sized(fmt::format("ch{} #{}", b.channel + 1, b.cc), 11, ui_palette.blue);
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(110);
            const bool open = ImGui::BeginCombo(("##__plix_mappings_mode__" + text).c_str(), mode_label(b.mode));
            ui::log_last_item("Mode " + label);
            if (open) {
                for (const auto& [mode, name] : mode_labels)
                    if (entry(name, mode == b.mode) && mode != b.mode) queue(ml::request::SetMode{mode, row.target});
                ImGui::EndCombo();
            }
            ImGui::TableNextColumn();
            // Shared by both boxes, as checkbox sets it first each time. Ticking 14b on CC 7 asks
            // for 39 as its partner; unticking sends an empty value.
            bool on = false;
            if (checkbox("##14b", "14b " + label, b.cc_lsb.has_value(), on))
                queue(ml::request::SetLsb{on ? std::optional<std::uint8_t>(lsb_partner(b.cc)) : std::nullopt, row.target});
            hover("Combine MSB+LSB CCs into a 14-bit value (LSB CC = MSB+32 per standard MIDI high-res convention).");
            ImGui::TableNextColumn();
            if (checkbox("##led", "LED " + label, row.binding.feedback, on)) queue(ml::request::SetFeedback{on, row.target});
            hover("Echo the parameter's value back to the controller as CC. Drives LED rings on encoders, motor faders, "
                  "and lit toggle buttons.");
            // One pixel moves the value by 0.5 % of the range: 0.005 for 0 to 1, 0.635 for 0 to
            // 127. The absolute value allows for an inverted range, and the floor of 0.01 keeps a
            // range of zero width movable.
            const float speed = std::max(std::fabs(row.binding.max - row.binding.min), 0.01f) * 0.005f;
            float lo = 0, hi = 0;
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(70);
            bool edited = range_field("__plix_mappings_min__" + text, "Min " + label, row.binding.min, speed, lo);
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(70);
            // The call stands to the right of |=, which does not short-circuit, so Max is drawn
            // even when Min was just edited. Both calls fill their value in any case, so the
            // request below carries a full range.
            edited |= range_field("__plix_mappings_max__" + text, "Max " + label, row.binding.max, speed, hi);
            if (edited) {
                // Both ends are remembered, not only the edited one, so that the fields keep
                // showing the range just asked for until the rows catch up.
                ui::memory().insert_persisted(ui::memory_id("__plix_mappings_min__" + text), lo);
                ui::memory().insert_persisted(ui::memory_id("__plix_mappings_max__" + text), hi);
                queue(ml::request::SetRange{lo, hi, row.target});
            }
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, ui_palette.red);
            if (ImGui::SmallButton("\u2716")) queue(ml::request::Unbind{row.target});
            ImGui::PopStyleColor();
            ui::log_last_item("Clear " + label);
            hover("Clear this binding");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void note_grid(const std::vector<NoteRow>& rows) {
    ui::bold_label("Note bindings", 10, ui_palette.faint);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 2));
    if (ImGui::BeginTable("__plix_mappings_notes", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        for (const char* h : {"Target", "Note", ""}) {
            ImGui::TableNextColumn();
            if (*h) ui::bold_label(h, 11, ui_palette.text);
        }
        for (const auto& row : rows) {
            const std::string label = ml::short_label(row.target);
            // The prefix sets this row's ID apart from that of a CC row for the same target.
            ImGui::PushID(("note " + ml::debug_text(row.target)).c_str());
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ui::label_sized(row.shown.empty() ? label : row.shown, 11, ui_palette.text);
            ImGui::TableNextColumn();
            ui::label_sized(note_binding_text(row.channel, row.note), 11, ui_palette.accent);
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, ui_palette.red);
            if (ImGui::SmallButton("\u2716")) queue(ml::request::Unbind{row.target});
            ImGui::PopStyleColor();
            ui::log_last_item("Clear note " + label);
            hover("Clear this note binding");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Orders the rows by their debug text, so the table does not depend on how the map iterates. The
// text is made once for each entry rather than in each comparison. It is compared character by
// character, so a 10 comes before a 2 in the same place.
template <class Row, class Map, class Make>
std::vector<Row> sorted_rows(const Map& map, Make make) {
    std::vector<std::pair<std::string, Row>> keyed;
    keyed.reserve(map.size());
    for (const auto& [target, value] : map) keyed.push_back({ml::debug_text(target), make(target, value)});
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Row> out;
    out.reserve(keyed.size());
    for (auto& [text, row] : keyed) out.push_back(std::move(row));
    return out;
}

}  // namespace

// named_label may leave the shown name empty; the tables then fall back to the short label.
std::vector<CcRow> cc_rows(const ml::MidiLearnUiContext& context) {
    return sorted_rows<CcRow>(context.bindings, [&](const ml::LearnTarget& t, const ml::StoredBinding& b) {
        return CcRow{t, b, ml::named_label(context, t)};
    });
}

std::vector<NoteRow> note_rows(const ml::MidiLearnUiContext& context) {
    return sorted_rows<NoteRow>(context.note_bindings, [&](const ml::LearnTarget& t, const ml::ControllerKey& k) {
        return NoteRow{t, k.first, k.second, ml::named_label(context, t)};
    });
}

std::string note_binding_text(std::uint8_t channel, std::uint8_t note) {
    static constexpr const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Note 60 gives 60 / 12 - 1 = 4 and 60 % 12 = 0, so on channel 0 the text is "ch1 #60 (C4)".
    // Notes below 12 are held at octave 0, so 0 and 12 both read C0 and only the number tells them
    // apart.
    const int octave = note < 12 ? 0 : note / 12 - 1;
    return fmt::format("ch{} #{} ({}{})", channel + 1, note, names[note % 12], octave);
}

// CC 7 gives 39 and 87 gives 119. Higher ones are held at 119, because MIDI keeps 120 to 127 for
// channel mode messages.
std::uint8_t lsb_partner(std::uint8_t cc) { return static_cast<std::uint8_t>(std::min(std::min(cc + 32, 255), 119)); }

void show_midi_mappings_window(const std::vector<CcRow>& cc, const std::vector<NoteRow>& notes, ml::TakeoverMode takeover,
                               const std::set<ml::LearnTarget>& waiting, app::update_logic::MidiFeedbackOutput& feedback,
                               app::update_logic::MidiOutputDevice* outputs) {
    const std::size_t count = cc.size() + notes.size();
    ui::label_sized(fmt::format("{} binding(s)", count), 11, ui_palette.muted);
    takeover_combo(takeover);
    template_button();
    // "Clear all" at the right end of the row.
    const char* clear = "Clear all";
    const float width = ImGui::CalcTextSize(clear).x + ImGui::GetStyle().FramePadding.x * 2;
    // The offset puts the button's right edge at the end of the content area; in a narrow window
    // it stops at the cursor's own position.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    ImGui::BeginDisabled(count == 0);
    ImGui::PushStyleColor(ImGuiCol_Text, ui_palette.red);
    if (ImGui::Button(clear)) queue(ml::request::ClearAll{});
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ui::log_last_item(clear);
    // A disabled item does not normally count as hovered; the flag lets the tip show when there is
    // nothing to clear.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Drop every binding. This cannot be undone.");

    port_row(feedback, outputs);
    ImGui::Separator();

    if (count == 0) {
        ImGui::Dummy(ImVec2(0, 20));
        for (auto [text, size, colour] : {std::tuple{"No bindings yet.", 0.0f, ui_palette.muted},
                                          std::tuple{"Enable LEARN, click a parameter, then move a CC to bind it.", 10.0f, ui_palette.faint}}) {
            // CalcTextSize measures at the current font size, so the width is scaled for the
            // smaller line: with a font of 16, a text measuring 320 takes 200 at size 10. A size
            // of 0 means the normal label.
            const float w = ImGui::CalcTextSize(text).x * (size > 0 ? size / ImGui::GetFontSize() : 1.0f);
            ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowContentRegionMax().x - w) * 0.5f));
            if (size > 0) ui::label_sized(text, size, colour);
            else ui::label(text, colour);
        }
        return;
    }
    // Only the tables scroll, as the controls above lie outside the child. EndChild is called
    // whatever BeginChild returns, as ImGui requires; for tables the end call belongs inside the
    // if.
    if (ImGui::BeginChild("__plix_mappings_rows")) {
        if (!cc.empty()) cc_grid(cc, takeover, waiting);
        if (!notes.empty()) {
            ImGui::Dummy(ImVec2(0, 6));
            note_grid(notes);
        }
    }
    ImGui::EndChild();
}

void device_template_menu() {
    auto& cache = ui::memory().persisted_or<TemplateCache>(template_cache_id(), [] { return TemplateCache(); });
    // A null pointer means not read yet, so the templates are listed once for each opening of the
    // popup and not in each frame. An empty result is kept too.
    if (!cache) cache = std::make_shared<std::vector<ml::DeviceTemplate>>(ml::list_device_templates());
    if (cache->empty()) {
        ui::label("No templates installed.", ui_palette.faint);
        return;
    }
    for (std::size_t i = 0; i < cache->size(); ++i) {
        auto& t = (*cache)[i];
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::Button(t.name.c_str());
        ui::log_last_item(t.name);
        if (!t.description.empty()) hover(t.description.c_str());
        // The ID is popped before the click is handled, because that branch returns and would
        // leave the ID stack unbalanced.
        ImGui::PopID();
        if (clicked) {
            // The template is moved out of the cached list, which leaves a hollow entry behind.
            // The list is therefore dropped at once and the loop left, as t no longer exists after
            // that.
            queue(ml::request::LoadTemplate{std::make_unique<ml::DeviceTemplate>(std::move(t))});
            ImGui::CloseCurrentPopup();
            forget_template_menu();
            return;
        }
    }
}

void forget_template_menu() {
    // Only the shared pointer is reset and its entry stays in memory, so calling this again, or
    // before the menu was ever opened, does nothing.
    if (auto* cache = ui::memory().get_persisted<TemplateCache>(template_cache_id()); cache && *cache) cache->reset();
}

}  // namespace plix::app

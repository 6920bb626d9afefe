/*
 * Draws and edits a step grid whose rows are audio or MIDI effects, each with its own values and
 * on/off cells. sequenced_fx_panel reads the stored grid, while the toolbar, cells, menu and row
 * windows write to a copy in PendingEdit; hand_over sends that copy last, as a click or as part of
 * a held gesture. Loading a preset goes around the copy and edits the grid directly. Messages,
 * open row windows and the grid kept from the start of a gesture live in UI memory between frames,
 * found by chain and slot.
 */
#include "devices/fx/panels.hpp"

#include "base/utf8.hpp"
#include "builtin_fx/factory.hpp"
#include "builtin_fx/sequenced_fx.hpp"
#include "commands/engine_command.hpp"
#include "midi_fx/chain.hpp"
#include "midi_fx/descriptors.hpp"
#include "model/sequenced_grid_crossing.hpp"
#include "nodes/effect_node.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "devices/midi_fx/mod.hpp"
#include "ui/painting.hpp"
#include "ui/track_memory.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace plix::devices::sequenced_fx {

// A script row is named by its file without folder and extension, so "fx/wah.plfx" shows as "wah".
// A stem that is not valid UTF-8 is replaced, as it could not be drawn as text. Built-in names
// without an entry in the table are shown unchanged.
std::string row_label(std::string_view name) {
    if (name.size() >= 5 && name.substr(name.size() - 5) == ".plfx") {
        std::string_view last = name;
        if (const auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
        if (last.empty() || last == "." || last == "..") return "Script FX";
        std::string stem(last);
        // The dot > 0 test keeps a file called just ".plfx" from ending up with an empty label.
        if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
        return utf8::valid(stem) ? stem : "Script FX";
    }
    static const std::map<std::string_view, std::string_view> labels = {
        {"EQ", "EQ"},           {"NoteDelay", "Note Echo"},      {"NoteLength", "Note Len"},
        {"ScaleQuantize", "Scale"}, {"ModalResonator", "Resonator"}, {"GranularClouds", "Clouds"},
        {"MultibandDynamics", "Multiband"},
    };
    if (const auto it = labels.find(name); it != labels.end()) return std::string(it->second);
    return std::string(name);
}

// The lookup is exact, case included. A name without an entry, such as a script's path, gets the
// neutral grey at the end. The keys are views of string literals, so they stay valid as long as
// the static map does.
ImU32 row_colour(std::string_view name) {
    static const std::map<std::string_view, ImU32> colours = {
        {"EQ", ui::rgb(0x5a, 0x96, 0xff)},          {"Delay", ui::rgb(0x8c, 0x64, 0xff)},
        {"Filter", ui::rgb(0x4e, 0xcd, 0xc4)},      {"Reverb", ui::rgb(0x4c, 0xd9, 0x64)},
        {"Chorus", ui::rgb(0xff, 0xd2, 0x50)},      {"Phaser", ui::rgb(0xa8, 0x82, 0xff)},
        {"Limiter", ui::rgb(0xff, 0x3b, 0x30)},     {"Saturator", ui::rgb(0xff, 0x69, 0x82)},
        {"Compressor", ui::rgb(0xff, 0x8c, 0x32)},  {"ModalResonator", ui::rgb(0x81, 0xc7, 0x84)},
        {"GranularClouds", ui::rgb(0xc8, 0xa0, 0x6e)}, {"NoteDelay", ui::rgb(0x78, 0xb4, 0xff)},
        {"NoteLength", ui::rgb(0xb4, 0xc8, 0x50)},  {"ScaleQuantize", ui::rgb(0x64, 0xdc, 0xa0)},
        {"Arpeggiator", ui::rgb(0x00, 0xc8, 0xc8)}, {"Chord", ui::rgb(0xc8, 0x78, 0xff)},
        {"Walks", ui::rgb(0xb4, 0xff, 0xb4)},       {"Random", ui::rgb(0xff, 0x82, 0xb4)},
        {"Markov", ui::rgb(0xb4, 0x8c, 0xff)},      {"Marbles", ui::rgb(0xdc, 0xa0, 0xdc)},
        {"LSystem", ui::rgb(0x78, 0xdc, 0x8c)},     {"Recaman", ui::rgb(0xff, 0x96, 0x64)},
        {"Shepard", ui::rgb(0xff, 0xdc, 0x78)},     {"Tuplets", ui::rgb(0x8c, 0xdc, 0xdc)},
        {"Velocity", ui::rgb(0xff, 0xb4, 0x32)},    {"Cellular", ui::rgb(0xff, 0xc8, 0x64)},
        {"Sequence", ui::rgb(0x78, 0xc8, 0xff)},    {"ThueMorse", ui::rgb(0x8c, 0xc8, 0xf0)},
        {"Ornaments", ui::rgb(0xff, 0xb4, 0xdc)},
    };
    if (const auto it = colours.find(name); it != colours.end()) return it->second;
    return ui::rgb(0x9b, 0xa0, 0xaa);
}

// Used for new MIDI rows from the menu and wherever a row has no stored type. Script rows get
// their type in add_script_row instead, where the path is at hand.
model::MidiFxType midi_fx_type_from_name(std::string_view name) {
    // A row names its kind as the project file names the variant. A script's row cannot carry its
    // file, so it plays as the arpeggiator, as an unknown name does.
    using K = model::MidiFxKind;
    const auto kind = model::MidiFxType::from_variant_name(name);
    return model::MidiFxType::of(kind && *kind != K::Script ? *kind : K::Arpeggiator);
}

// A negative direction turns a b c into b c a; any other value turns it into c a b. The cell
// pushed off one end comes back at the other, so no step is lost.
void rotate_steps(std::vector<model::SequencedFxCellData>& cells, int direction) {
    if (cells.size() < 2) return;
    if (direction < 0) std::rotate(cells.begin(), cells.begin() + 1, cells.end());
    else std::rotate(cells.rbegin(), cells.rbegin() + 1, cells.rend());
}

// Shrinking drops the cells at the end for good: growing again brings back default cells, not the
// old pattern.
void resize_steps(std::vector<model::SequencedFxCellData>& cells, std::uint64_t count) {
    cells.resize(static_cast<std::size_t>(count));
}

}  // namespace plix::devices::sequenced_fx

namespace plix::devices::fx {

namespace {

using Tag = FxParamTarget::Tag;

constexpr char32_t kDice = 0xE1EE;

// What the add menu needs to create an audio row.
struct AudioRowKind {
    // Stored in the row as fx_type_str; slot_name_of searches by it, so changing it cuts existing
    // rows off from their panel.
    const char* name;
    // More than menu text: it is also the name under which audio_row_panel finds the panel and
    // add_row_menu asks for a new effect's values.
    const char* label;
    // Starting values by parameter position. The saturator's {6, 0, 1, 0} is 6 dB of drive, the
    // first shape, full mix and 0 dB output. A list may be short or empty, because add_row_menu
    // pads it.
    std::vector<float> values;
};
// Built on first use and kept; the order here is the order of the buttons in the menu.
const std::vector<AudioRowKind>& audio_rows() {
    static const std::vector<AudioRowKind> rows = {
        {"Eq", "EQ", {3, 200, 0, 0.707f, 1, 1000, 0, 0.707f, 0, 5000, 0, 0.707f, 2}},
        {"Compressor", "Compressor", {-20, 4, 10, 100, 3, 0, 1}},
        {"Delay", "Delay", {375, 0.3f, 0.3f, 0, 8000}},
        {"Filter", "Filter", {1000, 0, 0}},
        {"Reverb", "Reverb", {0.8f, 0.5f, 1, 0.3f, 20, 0}},
        {"Chorus", "Chorus", {1, 0.5f, 0.5f, 0.1f}},
        {"Limiter", "Limiter", {-0.3f, 100, 0}},
        {"Saturator", "Saturator", {6, 0, 1, 0}},
        {"Phaser", "Phaser", {0.5f, 0.7f, 0.4f, 4, 0.5f, 200, 4000}},
        {"ModalResonator", "Modal Resonator", {36, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0, 0.5f}},
        {"GranularClouds", "Granular Clouds", {}},
    };
    return rows;
}

// The MIDI counterpart of AudioRowKind. Here the label is menu text alone, since a MIDI row finds
// its panel through its type.
struct MidiRowKind {
    // Goes through midi_fx_type_from_name, where a misspelt name would quietly become an
    // arpeggiator.
    const char* name;
    const char* label;
    // Copied into the row as it stands, without the padding audio rows get, so the list has to be
    // complete here.
    std::vector<float> values;
};
const std::vector<MidiRowKind>& midi_rows() {
    static const std::vector<MidiRowKind> rows = {
        {"Arpeggiator", "Arpeggiator", {0.25f, 1, 0, 0.8f, 0, 0, 0, 0, 0}},
        {"Chord", "Chord", {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"Velocity", "Velocity", {0, 0, 127, 0, 0, 100, 0, 0, 127, 0}},
        {"ScaleQuantize", "Scale", {0, 0, 0, 0}},
        {"NoteLength", "Note Length", {0, 0.25f, 1, 0.125f, 2, 0}},
        {"Random", "Random", {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"NoteDelay", "Note Echo", {0.25f, 3, 0.7f, 0, 0.8f, 0.1f}},
        {"Marbles", "Random Gates", {0.5f, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0, 0.5f, 0, 0, 4, 0.5f, 0, 8, 0, 7, 0, 100}},
    };
    return rows;
}

// The label an audio row's effect slot is named by: the menu's label for its internal name.
std::string slot_name_of(const model::SequencedFxRowData& row) {
    // A script keeps its path as the slot name, because audio_row_panel recognises it by the
    // extension. A name the menu does not list becomes "Unknown", which leads to the text shown in
    // place of a panel.
    const std::string_view n = row.fx_type_str;
    if (n.size() >= 5 && n.substr(n.size() - 5) == ".plfx") return row.fx_type_str;
    for (const auto& k : audio_rows())
        if (n == k.name) return k.label;
    return "Unknown";
}

// What one panel remembers between frames; none of it is part of the grid.
struct PanelState {
    // Why the last preset save or load failed, shown in red under the toolbar; a later success
    // empties it.
    std::string message;
    std::optional<model::SequencedFxGridData> press;  // the grid at a held stroke's or drag's press
    std::vector<bool> open;  // each row's parameter window
};
// A track's chain goes by the track's place and identity, so that a track moved into another's
// place does not take its windows; a bus's and the master's by their place.
using PanelKey = SlotStateKey;
// Entries of a std::map stay where they are when others are added, so a PanelState reference held
// through a frame stays valid.
struct PanelStates {
    std::map<PanelKey, PanelState> states;
};
ImGuiID panel_states_id() { return ui::memory_id("sequenced_fx_panels"); }
void forget_panel_states(ui::AppMemory& memory) { memory.remove<PanelStates>(panel_states_id()); }
// The open project's: another project's effect at the same place must not open its windows, fill
// its lists or show its messages.
PanelState& state_of(const FxParamTarget& t, const std::string& track_id, std::uint64_t slot) {
    ui::AppMemory& memory = ui::memory();
    // Absent on first use and again after forget_panel_states has run; in both cases the clean-up
    // is registered before a fresh map is made.
    auto* all = memory.get_persisted<PanelStates>(panel_states_id());
    if (!all) {
        ui::register_track_memory(memory, "sequenced_fx_panels", forget_panel_states);
        all = &memory.persisted_or<PanelStates>(panel_states_id(), [] { return PanelStates{}; });
    }
    // Asking for a state creates an empty one if there is none. The track's identity is part of
    // the key for tracks alone; the other targets use an empty string there.
    return all->states[{static_cast<int>(t.tag), t.index, t.tag == Tag::Track ? track_id : std::string(), slot}];
}

commands::EffectChainTarget chain_of(const FxParamTarget& t) {
    using Kind = commands::EffectChainTarget::Kind;
    // Buses and the master are named explicitly; any other tag is taken as a track.
    switch (t.tag) {
        case Tag::ReturnBus: return {Kind::ReturnBus, t.index};
        case Tag::Master: return {Kind::Master, 0};
        default: break;
    }
    return {Kind::Track, t.index};
}

// Commands address a row by its place among the rows of its own kind.
std::uint64_t kind_index(const model::SequencedFxGridData& g, std::size_t r) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < r; ++i) n += g.rows[i].is_midi() == g.rows[r].is_midi() ? 1 : 0;
    return n;
}

// Drawing changes nothing: a stored count beyond the grid's limits is shown within them.
std::uint64_t steps_of(const model::SequencedFxGridData& g, const model::SequencedFxRowData& row) {
    // A row count of 0 means the row follows the grid: 0 in a 16-step grid gives 16, while 12
    // gives 12. If both are 0 the result is 1, so a row has at least one cell to draw.
    return std::clamp<std::uint64_t>(row.row_step_count ? row.row_step_count : g.step_count, 1, kMaxSequencedSteps);
}

document::GridPlace place_of(const FxPanelArgs& a) {
    return {chain_of(a.target), a.slot_index, a.sample_rate, a.project_seed, a.track_id};
}

// The frame's edit of the grid, made on a copy and handed over once the controls are drawn: the
// rows the controls read stay as the record holds them meanwhile.
struct PendingEdit {
    // The stored grid itself, not a copy; controls read from here.
    const model::SequencedFxGridData& g;
    // Empty until something changes in the frame, which is how hand_over knows there is nothing to
    // send.
    std::optional<model::SequencedFxGridData> next{};
    GridGesture how = GridGesture::Click;
    // The first call copies the grid and later calls return the same copy, so several changes in
    // one frame add up. Call it to write, not to read, or an idle frame pays for a copy.
    model::SequencedFxGridData& grid() {
        if (!next) next = g;
        return *next;
    }
    // Overrides whatever was set before: a frame with any dragged control counts as part of a held
    // gesture.
    void held() { how = GridGesture::Held; }
};

// The text after "##" is identity and is not drawn, so icons may change or repeat. Rows reuse
// short ids such as "m", which works because the panel pushes the row number first. A colour of 0
// leaves the style's text colour alone.
bool small_button(const std::string& text, const std::string& id, const std::string& log_as, ImU32 colour,
                  const char* tooltip) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const bool clicked = ImGui::SmallButton((text + "##" + id).c_str());
    if (colour) ImGui::PopStyleColor();
    ui::log_last_item(log_as);
    // The text goes through "%s" because tooltips such as "Randomize row (50% density)" contain a
    // percent sign, which would otherwise be read as a format.
    if (ImGui::IsItemHovered() && tooltip) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// Seeded once and shared by the rows, so that successive draws continue one random sequence.
std::mt19937& rng() {
    static std::mt19937 g{std::random_device{}()};
    return g;
}

// Every drawn cell goes to the engine, so that the pattern played is the one shown.
void randomize_row(PendingEdit& p, std::size_t r) {
    std::bernoulli_distribution coin(0.5);
    auto& g = p.grid();
    auto& cells = g.rows[r].grid;
    // Stored cells can be fewer or more than the drawn ones; sizing the list first gives each
    // drawn cell its own toss and drops those beyond the end.
    cells.resize(static_cast<std::size_t>(steps_of(g, g.rows[r])));
    for (auto& cell : cells) cell.active = coin(rng());
    // A drag in the same frame keeps its Held mark; only a plain click is turned into a redraw.
    if (p.how == GridGesture::Click) p.how = GridGesture::Redraw;
}

void append_row(PendingEdit& p, model::SequencedFxRowData row) {
    auto& g = p.grid();
    // A new row starts with default cells, one for each step of the grid, with the count held
    // within the limits.
    row.grid.assign(static_cast<std::size_t>(std::clamp<std::uint64_t>(g.step_count, 1, kMaxSequencedSteps)), {});
    g.rows.push_back(std::move(row));
}

void add_script_row(FxPanelArgs& a, PendingEdit& p, const std::string& path) {
    // The row gets 64 values whatever the script declares. Parameters it does not mention, or a
    // file that cannot be read, leave zeros.
    std::vector<float> values(64, 0.0f);
    bool midi = false;
    // With an error code the file test reports false for a missing or unreachable path instead of
    // throwing.
    std::error_code ec;
    // Only a regular file is read: a FIFO or a device would hold the window.
    if (std::filesystem::is_regular_file(path, ec)) {
        if (auto text = script::read_script_text(path)) {
            std::string_view rest = *text;
            // Goes line by line; for a last line without a newline, find returns npos, substr
            // takes the rest, and the loop ends on the empty view.
            while (!rest.empty()) {
                const auto nl = rest.find('\n');
                const std::string_view line = rest.substr(0, nl);
                // The tag must stand at the very start of the line in lower case, but its value
                // may be in any case: "@mode: MIDI" makes a MIDI row. Once a line has said so,
                // later lines do not undo it.
                if (line.rfind("@mode:", 0) == 0) {
                    std::string lower(line);
                    std::transform(lower.begin(), lower.end(), lower.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                    if (lower.find("midi") != std::string::npos) midi = true;
                }
                rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            }
            // Declared defaults replace the zeros by parameter index, and an index of 64 or more
            // is skipped. If the script cannot be split, the row is still added with zeros.
            if (auto file = script::split_script(*text))
                for (const auto& p : file->params)
                    if (p.index < values.size()) values[p.index] = p.default_value;
        }
    }
    model::SequencedFxRowData row;
    row.fx_type_str = path;
    row.base_values = std::move(values);
    if (midi) {
        if (a.target.tag != Tag::Track) return;  // MIDI rows play on a track only
        row.row_kind = "midi";
        // The type carries the path itself, since a type made from a name could not say which
        // script to run.
        row.midi_fx_type = model::MidiFxType::script(path);
    } else {
        row.row_kind = "audio";
    }
    append_row(p, std::move(row));
}

void add_row_menu(FxPanelArgs& a, PendingEdit& p, const SequencedHooks* hooks) {
    // The square is painted straight to the draw list, which does not move the cursor, so the
    // Dummy reserves its place. It is centred on the button's height: with a frame of 24 it starts
    // 7 below the top.
    const auto swatch = [](ImU32 colour) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float y = p.y + (ImGui::GetFrameHeight() - 10) * 0.5f;
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + 10, y + 10), colour, 2);
        ImGui::Dummy(ImVec2(10, ImGui::GetFrameHeight()));
        ImGui::SameLine(0, 4);
    };
    for (const auto& k : audio_rows()) {
        swatch(devices::sequenced_fx::row_colour(k.name));
        const std::string label = fmt::format("[FX] {}", k.label);
        const bool clicked = ImGui::Button(label.c_str());
        ui::log_last_item(label);
        if (clicked) {
            model::SequencedFxRowData row;
            row.row_kind = "audio";
            row.fx_type_str = k.name;
            // The row's list covers the effect's whole state: the engine edits a row only within
            // its list, so values left out could never be changed.
            row.base_values = k.values;
            // The size is that of a new effect of this label, so Granular Clouds, whose list in
            // the table is empty, gets its values entirely from here.
            pad_from_new_effect(row.base_values, k.label, new_effect_values(k.label).size());
            append_row(p, std::move(row));
            ImGui::CloseCurrentPopup();
        }
    }
    // MIDI rows play on a track only, so buses and the master are not offered them.
    if (a.target.tag == Tag::Track) {
        ImGui::Dummy(ImVec2(0, 3));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 3));
        ui::label_sized("\u2500 MIDI FX \u2500", 10, ui::rgb(130, 135, 145));
        for (const auto& k : midi_rows()) {
            swatch(devices::sequenced_fx::row_colour(k.name));
            const std::string label = fmt::format("[MIDI] {}", k.label);
            const bool clicked = ImGui::Button(label.c_str());
            ui::log_last_item(label);
            if (clicked) {
                model::SequencedFxRowData row;
                row.row_kind = "midi";
                row.fx_type_str = k.name;
                row.midi_fx_type = devices::sequenced_fx::midi_fx_type_from_name(k.name);
                row.base_values = k.values;
                append_row(p, std::move(row));
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    ui::label_sized("\u2500 Script \u2500", 10, ui::rgb(130, 135, 145));
    const std::string script = ui::icons::text(ui::icons::scroll) + " PlixScript FX...";
    const bool clicked = ImGui::Button(script.c_str());
    ui::log_last_item(script);
    if (clicked) {
        // Opening the chooser adds nothing yet. The chosen path is picked up by toolbar in a later
        // frame and goes to add_script_row; without hooks the click just closes the menu.
        if (hooks) hooks->open_script_file.open();
        ImGui::CloseCurrentPopup();
    }
}

// Reuses the panel of the stand-alone effect by giving it a temporary slot filled from the row,
// then compares the slot with the row to find what the user changed. The argument k is the row's
// place among audio rows, as kind_index gives it, while r is its place in the grid.
void audio_row_panel(FxPanelArgs& a, PendingEdit& edit, std::size_t r, std::uint64_t k) {
    const auto& row = edit.g.rows[r];
    model::FxSlotData slot;
    slot.fx_type = slot_name_of(row);
    slot.values = row.base_values;
    // Points the panel's parameters at this row inside the sequenced effect, not at the slot that
    // holds the whole grid.
    FxParamTarget row_target = sequenced_row_target(chain_of(a.target), a.slot_index, k);
    row_target.told_with_grid = true;
    FxPanelArgs args{slot,          a.tx,           row_target,
                     a.slot_index,  a.taps,         std::nullopt,
                     a.sample_rate, a.project_seed, a.track_id};
    using Panel = void (*)(FxPanelArgs&);
    static const std::map<std::string_view, Panel> panels = {
        {"EQ", [](FxPanelArgs& p) { eq_panel(p); }},
        {"Delay", [](FxPanelArgs& p) { delay_panel(p); }},
        {"Filter", [](FxPanelArgs& p) { filter_panel(p); }},
        {"Reverb", [](FxPanelArgs& p) { reverb_panel(p); }},
        {"Chorus", [](FxPanelArgs& p) { chorus_panel(p); }},
        {"Phaser", [](FxPanelArgs& p) { phaser_panel(p); }},
        {"Limiter", [](FxPanelArgs& p) { limiter_panel(p); }},
        {"Saturator", [](FxPanelArgs& p) { saturator_panel(p); }},
        {"Compressor", [](FxPanelArgs& p) { compressor_panel(p); }},
        {"Modal Resonator", [](FxPanelArgs& p) { resonator_panel(p); }},
        {"Granular Clouds", [](FxPanelArgs& p) { clouds_panel(p); }},
        {"ConvolutionReverb", [](FxPanelArgs& p) { conv_reverb_panel(p); }},
        {"Convolution Reverb", [](FxPanelArgs& p) { conv_reverb_panel(p); }},
        {"MultibandDynamics", [](FxPanelArgs& p) { multiband_panel(p); }},
    };
    const std::string_view name = slot.fx_type;
    // Looks up the name slot_name_of produced, which is a label such as "Modal Resonator" and not
    // the stored "ModalResonator".
    if (const auto it = panels.find(name); it != panels.end()) it->second(args);
    else if (name.size() >= 5 && name.substr(name.size() - 5) == ".plfx") script_fx_panel(args);
    else ui::label("Unknown FX type");
    // The values the panel changed are the row's, handed over with the grid; a list the panel
    // filled from the new effect goes to the engine whole.
    if (slot.values != row.base_values) {
        // The write goes to the copy; row still refers to the stored grid, so it does not change
        // under the code that reads it.
        edit.grid().rows[r].base_values = std::move(slot.values);
        edit.held();
    }
}

// Like audio_row_panel, it lends the row's values to an existing panel and takes back what
// changed.
void midi_row_panel(PendingEdit& edit, std::size_t r, std::uint64_t k) {
    const auto& row = edit.g.rows[r];
    const auto type = row.midi_fx_type ? *row.midi_fx_type : devices::sequenced_fx::midi_fx_type_from_name(row.fx_type_str);
    // The row is drawn by its kind's own panel. The panel addresses a slot of a track's chain, so
    // what it sends is no command of the row's and is dropped: the values it changed go on as the
    // row's commands. It has no address of its own for MIDI learn or modulation, and the record
    // stored for the hooks says so.
    static auto panel_channel = rt::unbounded<commands::EngineCommand>();
    auto& [panel_tx, panel_rx] = panel_channel;
    model::MidiFxSlotData slot{type, false, row.base_values};
    devices::midi_fx_panels::MidiFxPanelCtx::store({type, devices::no_track, 0});
    ImGui::PushID("midi_row_panel");
    devices::midi_fx_panels::kind_panel(slot, panel_tx, devices::no_track, k);
    ImGui::PopID();
    // The channel is static and unbounded, so it has to be emptied after each draw or the dropped
    // commands would pile up for as long as the program runs.
    while (panel_rx.try_recv()) {
    }
    // The values the panel changed go on as the row's, with the grid.
    const auto same = std::equal(slot.parameters.begin(), slot.parameters.end(), row.base_values.begin(), row.base_values.end(),
                                 [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); });
    // Lists of different length count as changed. Two NaN values count as equal, because a stored
    // NaN compared plainly would differ from itself and look like an edit in each frame.
    if (!same) {
        edit.grid().rows[r].base_values = std::move(slot.parameters);
        edit.held();
    }
}

// One floating window for each row whose flag in st.open is set; the flag is toggled by the row's
// header and cleared by the window's own close button.
void row_windows(FxPanelArgs& a, PendingEdit& edit, PanelState& st) {
    const auto& g = edit.g;
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        if (r >= st.open.size() || !st.open[r]) continue;
        const auto& row = g.rows[r];
        const std::string name = devices::sequenced_fx::row_label(row.fx_type_str);
        // ImGui identifies a window by the part from "###" on, so the visible name and row number
        // can change without the window losing its place and size. The ID stack does not apply to
        // window names, hence the chain, slot and row inside the id.
        const std::string title = fmt::format("\u2b21 {} \u2014 Row {}###seq_fx_row_params_{}_{}_{}_{}", name, r + 1,
                                              static_cast<int>(a.target.tag), a.target.index, a.slot_index, r);
        ImGui::SetNextWindowSize(ImVec2(380, 380), ImGuiCond_FirstUseEver);
        bool open = true;
        // False while the window is collapsed, when its contents are skipped; End must be called
        // either way.
        if (ImGui::Begin(title.c_str(), &open)) {
            ui::label_sized("\u25cf", 12, devices::sequenced_fx::row_colour(row.fx_type_str));
            ImGui::SameLine();
            ui::label_sized(name, 13, ui::rgb(230, 232, 238));
            ImGui::Dummy(ImVec2(0, 3));
            ImGui::Separator();
            ImGui::Dummy(ImVec2(0, 3));
            const std::uint64_t k = kind_index(g, r);
            if (row.is_midi()) midi_row_panel(edit, r, k);
            else audio_row_panel(a, edit, r, k);
        }
        ImGui::End();
        if (!open) st.open[r] = false;
    }
}

void toolbar(FxPanelArgs& a, PendingEdit& edit, PanelState& st, const SequencedHooks* hooks) {
    const auto& g = edit.g;
    const ImU32 label = ui::rgb(200, 205, 215);
    if (small_button(ui::icons::text(ui::icons::floppy_disk), "seq_save", "Save preset", 0, "Save preset") && hooks)
        hooks->save_preset_file.open();
    ImGui::SameLine();
    if (small_button(ui::icons::text(ui::icons::folder), "seq_load", "Load preset", 0, "Load preset") && hooks)
        hooks->open_preset_file.open();
    // The choosers answer in a later frame; the grid saved is the one of that frame.
    if (hooks) {
        // Clears an old message on success, so a failure does not stay on screen after a save that
        // worked.
        if (auto path = hooks->save_preset_file.taken()) {
            auto saved = model::save_sfxp_preset(*path, model::clone_fx_slots(g));
            st.message = saved ? std::string() : fmt::format("Could not save preset: {}", saved.error());
        }
        // Comes before this frame's first call of edit.grid(), so that a copy made further down
        // starts from what the grid holds after the load.
        if (auto path = hooks->open_preset_file.taken()) load_sequenced_preset(a, *path);
        if (auto path = hooks->open_script_file.taken()) add_script_row(a, edit, *path);
    }
    ImGui::SameLine(0, 8);
    ui::label_sized("Steps:", 11, label);
    ImGui::SameLine();
    int steps = static_cast<int>(g.step_count);
    ImGui::SetNextItemWidth(40);
    // At a speed of 0.15 the count moves by one for about seven pixels of drag. A number typed
    // into the control can lie outside 1 to 32, which is why it is clamped again below.
    if (ImGui::DragInt("##seq_steps", &steps, 0.15f, 1, 32)) {
        auto& next = edit.grid();
        next.step_count = static_cast<std::uint64_t>(std::clamp(steps, 1, 32));
        // Rows with a step count of their own keep their cells; those at 0 follow the grid and are
        // resized along with it.
        for (auto& row : next.rows)
            if (row.row_step_count == 0) devices::sequenced_fx::resize_steps(row.grid, next.step_count);
        edit.held();
    }
    ui::log_last_item("Steps");
    ImGui::SameLine(0, 12);
    ui::label_sized("Grid:", 11, label);
    // Lengths are in beats with a quarter note as one beat, so 1/16 is 0.25 and a bar is four
    // beats.
    static constexpr std::pair<const char*, double> lengths[] = {{"1/32", 0.125}, {"1/16", 0.25}, {"1/8", 0.5},
                                                                 {"1/4", 1.0},    {"1/2", 2.0},   {"1 bar", 4.0}};
    for (const auto& [text, beats] : lengths) {
        ImGui::SameLine();
        // The tolerance absorbs rounding in a stored length; a length that is not in the table,
        // say 0.75, leaves no entry marked.
        const bool selected = std::fabs(g.step_length_beats - beats) < 0.001;
        // The width is set to that of the text, because a selectable otherwise takes the rest of
        // the line and leaves no room for the next one.
        if (ImGui::Selectable(text, selected, 0, ImVec2(ImGui::CalcTextSize(text).x, 0))) {
            edit.grid().step_length_beats = beats;
        }
        ui::log_last_item(text);
    }
    ImGui::SameLine(0, 12);
    // The icon font's dice: the toolkit draws no glyph above U+FFFF.
    if (small_button(ui::icons::prefixed(kDice, "All"), "seq_rand_all", ui::icons::prefixed(kDice, "All"), 0, "Randomize all rows (50% density)"))
        for (std::size_t r = 0; r < g.rows.size(); ++r) randomize_row(edit, r);
}

// The frame's edit goes to the document: a click as one step; a stroke over the cells, a drag of a
// step count or of a row's value live, and one step once every button is up and no control held.
void hand_over(FxPanelArgs& a, PendingEdit& edit, PanelState& st) {
    auto& g = *a.slot.sequenced_grid;
    const bool held = edit.how == GridGesture::Held;
    // A list a row's window filled from the new effect as it opened is no gesture of the user's.
    const bool pressed = ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right) ||
                         ImGui::IsAnyItemActive();
    // A copy that ended up equal to the grid, such as after choosing the grid length already in
    // use, is not sent.
    if (edit.next && *edit.next != g) {
        // Taken before the edit below, so it holds the grid as it was ahead of the gesture's first
        // change. Later frames of the gesture leave it alone: a stroke over five cells sends five
        // live edits but keeps one starting grid.
        if (held && pressed && !st.press) st.press = g;
        edit_sequenced_grid(place_of(a), g, std::move(*edit.next), edit.how, a.tx);
    }
    // Runs after the edit, so a change made in the frame of the release is sent before the gesture
    // is closed.
    if (st.press && !pressed) {
        finish_sequenced_grid(place_of(a), std::move(*st.press));
        st.press.reset();
    }
}

}  // namespace

// Asking also creates the panel's state if there is none. The reference points into the stored
// state and is good only until that state is removed.
const std::string& sequenced_message(const FxParamTarget& target, std::uint64_t slot, const std::string& track_id) {
    return state_of(target, track_id, slot).message;
}

// Moves the remembered states along when a chain's slots are renumbered, so open windows and
// messages stay with their effect. Without a current window, or before any panel has been drawn,
// it does nothing.
void follow_sequenced_slots(const commands::EffectChainTarget& chain, const std::function<std::int64_t(std::int64_t)>& renumber) {
    if (!ui::has_current_window()) return;
    auto* all = ui::memory().get_persisted<PanelStates>(panel_states_id());
    if (!all) return;
    follow_slot_states(all->states, chain, renumber);
}

// Called by toolbar with the chosen file. The checks run on a separate copy, so a refused preset
// leaves grid, windows and slot untouched and only sets the message.
void load_sequenced_preset(FxPanelArgs& a, const std::string& path) {
    PanelState& st = state_of(a.target, a.track_id, a.slot_index);
    auto loaded = model::load_sfxp_preset(path);
    if (!loaded) {
        // The grid stays as it was; the user who chose the file is told why nothing changed.
        st.message = fmt::format("Could not load preset: {}", loaded.error());
        return;
    }
    auto next = model::clone_sequenced_fx_rows(*loaded);
    // A preset is outside input: it must fit the grid before anything is sent.
    std::string refused;
    // The first reason found is the one reported. The step length is tested as not greater than
    // zero, which refuses NaN as well as zero and negative lengths.
    if (next.rows.size() > kMaxSequencedRows) refused = fmt::format("it has {} rows (at most 8)", next.rows.size());
    else if (next.step_count < 1 || next.step_count > kMaxSequencedSteps)
        refused = fmt::format("its step count {} is not 1 to 32", next.step_count);
    else if (!(next.step_length_beats > 0.0) || next.step_length_beats > 64.0)
        refused = "its step length is not a positive length";
    for (const auto& row : next.rows) {
        if (!refused.empty()) break;
        if (row.row_step_count > kMaxSequencedSteps || row.grid.size() > kMaxSequencedSteps)
            refused = "a row has more than 32 steps";
        else if (row.is_midi() && a.target.tag != Tag::Track)
            refused = "it has MIDI rows, which play on a track only";
    }
    if (!refused.empty()) {
        st.message = fmt::format("Preset not loaded: {}", refused);
        return;
    }
    if (!a.slot.sequenced_grid) a.slot.sequenced_grid = model::SequencedFxGridData{};
    auto& g = *a.slot.sequenced_grid;
    // A MIDI row saved without a type gets one from its name before it is sent; a name that is not
    // known makes it an arpeggiator.
    for (auto& row : next.rows)
        if (row.is_midi() && !row.midi_fx_type) row.midi_fx_type = devices::sequenced_fx::midi_fx_type_from_name(row.fx_type_str);
    edit_sequenced_grid(place_of(a), g, std::move(next), GridGesture::Click, a.tx);
    // The old flags belonged to the old rows, so the windows are closed. The size matters too: the
    // panel calling this goes on to index the flags by the new rows in the same frame.
    st.open.assign(g.rows.size(), false);
    st.message.clear();
}

// Draws the whole editor for one frame. The order counts: the controls gather changes in edit, the
// row windows may add more, and hand_over comes last so that one edit carries them together.
void sequenced_fx_panel(FxPanelArgs& a, const SequencedHooks* hooks) {
    // An effect without a grid gets 16 steps of a quarter beat, four beats in all, and no rows.
    if (!a.slot.sequenced_grid) {
        model::SequencedFxGridData grid;
        grid.step_count = 16;
        grid.step_length_beats = 0.25;
        a.slot.sequenced_grid = std::move(grid);
    }
    auto& g = *a.slot.sequenced_grid;
    PanelState& st = state_of(a.target, a.track_id, a.slot_index);
    // The rows may have changed since the last frame, and the header code indexes this list by
    // row; resizing keeps existing flags and adds closed ones.
    st.open.resize(g.rows.size(), false);
    ImGui::PushID("sequenced_fx_panel");
    PendingEdit edit{g};
    toolbar(a, edit, st, hooks);
    if (!st.message.empty()) ui::label_sized(st.message, 10, ui::rgb(255, 107, 107));
    ImGui::Dummy(ImVec2(0, 4));
    const bool playing = hooks && hooks->playing;
    if (g.rows.empty()) {
        ui::label_sized("No effects added. Click '+ Add Row' to start.", 11, ui::rgb(130, 135, 145));
    } else if (playing && hooks->repaint_after_ms) {
        // The step marker moves without any input, so a repaint is asked for about 60 times a
        // second while playing.
        hooks->repaint_after_ms(16);
    }
    // Noted here and carried out after the loop, so that the rows keep their numbers while they
    // are being drawn.
    std::optional<std::size_t> removal;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        const auto& row = g.rows[r];
        const ImU32 colour = devices::sequenced_fx::row_colour(row.fx_type_str);
        ImGui::PushID(static_cast<int>(r));
        // Header.
        const ImVec2 h0 = ImGui::GetCursorScreenPos();
        const ImVec2 h1(h0.x + 110, h0.y + 20);
        // The button only catches clicks and hovering; the header's look is painted over its area
        // below.
        const bool header_clicked = ImGui::InvisibleButton("header", ImVec2(110, 20));
        const bool hovered = ImGui::IsItemHovered();
        ui::log_last_item(fmt::format("seq_row_header_{}", r));
        if (hovered) ImGui::SetTooltip("Click to edit parameters");
        dl->AddRectFilled(h0, h1, hovered ? ui::rgb(34, 36, 42) : ui::rgb(24, 26, 30), 2);
        dl->AddRectFilled(h0, ImVec2(h0.x + 3, h1.y), colour);
        const std::string title =
            fmt::format("{} {}", row.is_midi() ? "[MIDI]" : "[FX]", devices::sequenced_fx::row_label(row.fx_type_str));
        const ImVec2 ts = ui::text_size(10.5f, title);
        // Cuts a long title off 16 pixels before the right edge, so that it does not run into the
        // gear.
        dl->PushClipRect(h0, ImVec2(h1.x - 16, h1.y), true);
        ui::paint_text(dl, ImVec2(h0.x + 8, h0.y + (20 - ts.y) * 0.5f), 10.5f, ui::rgb(210, 215, 225), title);
        dl->PopClipRect();
        const ImVec2 gs = ui::text_size(11, "\u2699");
        ui::paint_text(dl, ImVec2(h1.x - 6 - gs.x, h0.y + (20 - gs.y) * 0.5f), 11,
                            hovered ? colour : ui::rgb(100, 105, 115), "\u2699");
        if (header_clicked) st.open[r] = !st.open[r];
        ImGui::SameLine();
        if (small_button("M", "m", fmt::format("seq_mute_{}", r), row.mute ? ui::rgb(255, 59, 48) : ui::rgb(100, 105, 115),
                         "Mute row")) {
            edit.grid().rows[r].mute = !row.mute;
        }
        ImGui::SameLine();
        if (small_button("S", "s", fmt::format("seq_solo_{}", r), row.solo ? ui::rgb(255, 210, 80) : ui::rgb(100, 105, 115),
                         "Solo row")) {
            edit.grid().rows[r].solo = !row.solo;
        }
        ImGui::SameLine();
        // The size is tested before edit.grid() is called, so a row with nothing to rotate makes
        // no copy.
        if (small_button("\u25c0", "l", fmt::format("seq_left_{}", r), 0, "Shift steps left") && row.grid.size() >= 2) {
            devices::sequenced_fx::rotate_steps(edit.grid().rows[r].grid, -1);
        }
        ImGui::SameLine();
        if (small_button("\u25b6", "r", fmt::format("seq_right_{}", r), 0, "Shift steps right") && row.grid.size() >= 2) {
            devices::sequenced_fx::rotate_steps(edit.grid().rows[r].grid, +1);
        }
        ImGui::SameLine();
        if (small_button(ui::icons::text(kDice), "d", fmt::format("seq_dice_{}", r), 0, "Randomize row (50% density)"))
            randomize_row(edit, r);
        ImGui::SameLine();
        int count = static_cast<int>(steps_of(g, row));
        ImGui::SetNextItemWidth(32);
        // Any drag gives the row its own count, even one equal to the grid's, and from then on the
        // grid's step control no longer resizes it.
        if (ImGui::DragInt("##row_steps", &count, 0.15f, 1, 32)) {
            auto& next = edit.grid().rows[r];
            next.row_step_count = static_cast<std::uint64_t>(std::clamp(count, 1, 32));
            devices::sequenced_fx::resize_steps(next.grid, next.row_step_count);
            edit.held();
        }
        ui::log_last_item(fmt::format("seq_row_steps_{}", r));
        ImGui::SameLine();
        if (small_button(ui::icons::text(0xE4A6), "rm", fmt::format("seq_remove_{}", r), 0, "Remove row")) removal = r;
        // Cells: pressed paints, the secondary button erases, dragging across cells included.
        const std::uint64_t n = steps_of(g, row);
        // hooks is read here without a test of its own, because playing is true only when hooks is
        // present.
        const std::optional<std::uint64_t> current =
            playing ? std::optional(builtin_fx::sequenced_step_at(n, g.step_length_beats, hooks->beat)) : std::nullopt;
        for (std::uint64_t i = 0; i < n; ++i) {
            ImGui::SameLine(0, i == 0 ? 6 : 2);
            const ImVec2 c0 = ImGui::GetCursorScreenPos();
            const ImVec2 c1(c0.x + 18, c0.y + 18);
            // A Dummy and not a button: a pressed button holds on to the mouse, and a stroke could
            // then not pass on to the neighbouring cells.
            ImGui::Dummy(ImVec2(18, 18));
            ui::log_last_item(fmt::format("seq_cell_{}_{}", r, i));
            // The rectangle test is plain geometry; the window test keeps a click in a window
            // lying on top from painting the cells beneath.
            const bool over = ImGui::IsMouseHoveringRect(c0, c1) && ImGui::IsWindowHovered();
            bool active = i < row.grid.size() && row.grid[i].active;
            if (over && (ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right))) {
                // With both buttons down the left one wins and the cell is painted.
                const bool on = ImGui::IsMouseDown(ImGuiMouseButton_Left);
                // Cells that already have the wanted state are skipped, so holding the mouse still
                // makes no further edits.
                if (active != on) {
                    auto& cells = edit.grid().rows[r].grid;
                    // Stored cells may end before the drawn ones, and missing ones show as off.
                    // Painting the tenth cell of an eight-cell list grows it to ten.
                    if (cells.size() <= i) cells.resize(static_cast<std::size_t>(i) + 1);
                    // Sets the local flag too, so the cell is drawn in its new state in this frame
                    // although g still holds the old one.
                    cells[i].active = active = on;
                    edit.held();
                }
            }
            ImU32 fill = ui::rgb(30, 32, 38);
            if (active) {
                // A muted row's cells keep their hue at a third of the brightness, 255 becoming
                // 85.
                fill = row.mute ? IM_COL32(((colour >> IM_COL32_R_SHIFT) & 0xFF) / 3, ((colour >> IM_COL32_G_SHIFT) & 0xFF) / 3,
                                           ((colour >> IM_COL32_B_SHIFT) & 0xFF) / 3, 255)
                                : colour;
            } else if (over) {
                fill = ui::rgb(50, 55, 65);
            }
            dl->AddRectFilled(c0, c1, fill, 2);
            if (current && *current == i) dl->AddRect(c0, c1, IM_COL32(255, 255, 255, 160), 2, 0, 1.5f);
            else dl->AddRect(c0, c1, ui::rgb(44, 48, 56), 2, 0, 0.5f);
            // Marks the start of each group of four steps.
            if (i % 4 == 0) dl->AddLine(ImVec2(c0.x, c0.y), ImVec2(c0.x, c1.y), ui::rgb(60, 65, 75), 1);
        }
        ImGui::PopID();
    }
    if (removal) {
        auto& rows = edit.grid().rows;
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*removal));
        // Flags go by row number, so the removed row's flag has to go with it or the windows of
        // later rows would shift by one.
        st.open.erase(st.open.begin() + static_cast<std::ptrdiff_t>(*removal));
    }
    if (g.rows.size() < kMaxSequencedRows) {
        const std::string id = fmt::format("seq_fx_add_row_{}_{}", a.target.index, a.slot_index);
        if (ui::button(("+ Add Row##" + id).c_str())) ImGui::OpenPopup(id.c_str());
        ui::log_last_item("+ Add Row");
        if (ImGui::BeginPopup(id.c_str())) {
            add_row_menu(a, edit, hooks);
            // A row just added from the menu exists only in the copy; this gives it a closed flag.
            if (edit.next) st.open.resize(edit.next->rows.size(), false);
            // Unlike End for a window, EndPopup may be called only when BeginPopup returned true.
            ImGui::EndPopup();
        }
    } else {
        ui::label_sized("Maximum 8 rows reached", 10, ui::rgb(130, 135, 145));
    }
    row_windows(a, edit, st);
    hand_over(a, edit, st);
    ImGui::PopID();
}

}  // namespace plix::devices::fx

/*
 * Draws the piano roll's toolbar and applies clicks straight to the clip editor state. toolbar()
 * first collects the row as a list of functions and passes it to bar_row, then takes the answers
 * of the MIDI file choosers, and last draws the key-tool panels that are open. The panels' open
 * flags and positions live in the toolkit's memory, which is how a button drawn in the row and a
 * panel drawn after it agree. The chord read-out and the Suggest button both start from
 * largest_stack_chord, with the cache held in the editor state.
 */
#include "piano_roll/toolbar.hpp"

#include "piano_roll/bar_row.hpp"
#include "piano_roll/key_tools.hpp"
#include "piano_roll/midi_exchange.hpp"
#include "theory/melody.hpp"
#include "theory/progressions.hpp"

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace plix::piano_roll {

namespace {

constexpr ImU32 kActive = IM_COL32(76, 217, 100, 255);
constexpr ImU32 kIdle = IM_COL32(16, 17, 20, 255);

// `size` is the label's text size in points (0: the row's own).
bool coloured_button(const std::string& label, ImU32 fill, ImU32 text, const char* tooltip = nullptr, float size = 0) {
    ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(fill));
    // A text colour of 0 means the current style's own: then one colour is pushed instead of two,
    // and the pop below has to drop the same number.
    if (text) ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(text));
    const auto& fonts = ui::current_window().shared().fonts;
    // With a null font, from a size of 0 or from the lookup, the label keeps the row's font and
    // scale. The same test guards the push and the pop, so they stay paired.
    ImFont* font = size > 0 ? fonts.font(size) : nullptr;
    if (font) {
        // The atlas holds a few sizes; the nearest one above is scaled down to the size asked.
        ImGui::PushFont(font);
        // The wanted size is multiplied by the zoom the atlas was built for, then divided by the
        // real font size: 15 points at zoom 2 in a 36 pixel font gives 30 / 36, about 0.83. A zoom
        // of 0 or less counts as 1.
        ImGui::SetWindowFontScale(size * (fonts.built_zoom() > 0 ? fonts.built_zoom() : 1.0f) / font->FontSize);
    }
    const bool clicked = ui::button(label.c_str());
    if (font) {
        // The scale goes back to 1.0, not to an earlier value, so the button expects a window
        // drawn at scale 1.
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    }
    ImGui::PopStyleColor(text ? 2 : 1);
    // The hover test refers to the last item drawn, so it has to follow the button directly. The
    // "%s" keeps a percent sign in the tooltip from being read as a format.
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

void divisions_field(view_state::ClipEditorState& s) {
    // The clamp comes before the narrowing to int, so a huge stored count cannot wrap. A stored 0
    // is shown as 2 and a stored 100 as 32, but the state itself changes only when the field is
    // edited.
    int d = static_cast<int>(std::clamp<std::uint64_t>(s.chop_divisions, 2, 32));
    ImGui::SetNextItemWidth(50);
    // At a speed of 0.25, four pixels of dragging make one division. AlwaysClamp also holds
    // numbers typed into the field to the range 2 to 32.
    if (ImGui::DragInt("##pr_chop_divisions", &d, 0.25f, 2, 32, "x%d", ImGuiSliderFlags_AlwaysClamp))
        s.chop_divisions = static_cast<std::uint64_t>(std::clamp(d, 2, 32));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Number of divisions");
}

// A toolbar button that opens and closes its popup; the open flag lives in the toolkit's memory.
bool& toggle_state(const char* id) { return ui::memory().persisted_or<bool>(ui::memory_id(id), [] { return false; }); }

// Where a panel opened by the item just drawn goes: under it.
ImVec2 below_last_item() { return ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 4); }

// Draws the button and returns a reference to the stored flag, which the caller may ignore:
// toolbar() looks the flag up again by the same id when it draws the panel. Disabling the button
// also clears the flag, so the panel does not come back by itself once the button is enabled
// again.
bool& popup_toggle(const char* id, const std::string& label, const char* tooltip, bool enabled = true) {
    bool& open = toggle_state(id);
    if (!enabled) {
        open = false;
        ImGui::BeginDisabled();
    }
    const bool clicked = ui::button(label.c_str());
    if (!enabled) ImGui::EndDisabled();
    // A disabled item does not count as hovered by default; the flag lets the tooltip show in that
    // state too.
    if (tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tooltip);
    if (clicked && enabled) open = !open;
    return open;
}

// An open popup is drawn in the frame Escape arrives in and closed for the next.
void close_on_escape(bool& open) {
    if (open && ui::input().key_pressed(SDLK_ESCAPE)) open = false;
}

}  // namespace

// A scale index outside these four, an unknown one included, counts as not minor.
bool minor_key(std::uint8_t scale) { return scale == 2 || scale == 8 || scale == 9 || scale == 13; }

// Gives one of three results: a grey prompt when there is no chord, a plain name when any note is
// selected, and a name ending in " ?" otherwise. The state is not const because the lookup is
// handed its chord cache.
ChordDisplay chord_display(const std::vector<model::Note>& notes, view_state::ClipEditorState& s) {
    const std::string icon = ui::icons::text(0xE9C8);
    const auto& chord = view_state::largest_stack_chord(s.chord_cache, notes);
    if (!chord)
        // A shade lighter than the grey given for it, which stands at 4.46 to 1 on the bar.
        return {fmt::format("{} Chord: \u2014", icon), IM_COL32(126, 136, 146, 255),
                "Select two or more notes with distinct pitch classes\nto identify the chord they form."};
    // The numeral stays empty for a chord without a known quality, since that marker must not be
    // cast to ChordQuality. The text then has no brackets and the hover text no line about the
    // function.
    std::optional<std::string> numeral;
    if (chord->quality != theory::kNoChordQuality)
        numeral = theory::roman_numeral(chord->root, static_cast<theory::ChordQuality>(chord->quality), s.scale_root,
                                        minor_key(s.scale));
    // The chord comes from the same lookup either way; the selection decides here only how the
    // result is worded and coloured.
    const bool selection = std::any_of(notes.begin(), notes.end(), [](const model::Note& n) { return n.selected; });
    std::string text = numeral ? fmt::format("{} {} ({})", icon, chord->name, *numeral) : fmt::format("{} {}", icon, chord->name);
    const std::string function = numeral ? "\nfunction in current key: " + *numeral : std::string();
    if (selection)
        return {std::move(text), IM_COL32(180, 240, 200, 255),
                fmt::format("Detected chord from selection\nroot pitch class: {}\ninversion: {}{}", chord->root,
                            chord->inversion, function)};
    return {text + " ?", IM_COL32(150, 190, 230, 255),
            fmt::format("Auto-detected chord (largest vertical stack)\nroot pitch class: {}\ninversion: {}{}\n\nSelect notes "
                        "to lock the analysis to a specific chord.",
                        chord->root, chord->inversion, function)};
}

std::string chord_readout(const std::vector<model::Note>& notes, view_state::ClipEditorState& s) {
    return chord_display(notes, s).text;
}

// The disabled state ends before the divisions field, so the count can be set even when chopping
// is not possible. close_menu is only ever set to true, and only after a chop, so the caller has
// to start it at false; dragging the field leaves the menu open.
void chop_menu_entry(bool enabled, view_state::NoteContext& c, bool& close_menu) {
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ui::button(fmt::format("{}  Chop", ui::icons::text(0xEAE0)).c_str());
    if (!enabled) ImGui::EndDisabled();
    ImGui::SameLine();
    divisions_field(c.state);
    if (clicked && enabled) {
        view_state::chop_selected_notes(c);
        close_menu = true;
    }
}

// The order matters: the row comes first because its buttons set the flags and positions that the
// panels after it read. A panel opened by a click is therefore drawn in the same frame.
void toolbar(const ToolbarInputs& in) {
    auto& c = in.notes;
    auto& s = c.state;
    // The bar length in quarter-note beats: 6/8 gives 6 * 4.0 / 8 = 3, and 7/8 gives 3.5. A zero
    // in either part falls back to 4, which also avoids dividing by zero. It is set before the
    // row, so the Chop button works with the current signature.
    s.chop_beats_per_bar = in.ts_numerator && in.ts_denominator ? in.ts_numerator * 4.0 / in.ts_denominator : 4.0;
    ImGui::PushID("pr_toolbar");
    // The key tools' panels are drawn after the row, below where their buttons were last drawn:
    // a button in the pop-up of what did not fit closes that pop-up when its panel is used.
    const auto& chord = view_state::largest_stack_chord(s.chord_cache, c.clip.notes);
    // False both for no chord and for a chord without a known quality; testing the optional first
    // keeps the quality from being read out of an empty one.
    const bool known = chord && chord->quality != theory::kNoChordQuality;
    // The three positions start at (0, 0) and are overwritten whenever the segment holding their
    // buttons runs. In a frame where it does not run, the last values stay in use.
    ImVec2& scale_at = ui::memory().persisted_or<ImVec2>(ui::memory_id("pr_popup_scale_at"), [] { return ImVec2(0, 0); });
    ImVec2& suggest_at = ui::memory().persisted_or<ImVec2>(ui::memory_id("pr_popup_suggest_at"), [] { return ImVec2(0, 0); });
    ImVec2& modulate_at = ui::memory().persisted_or<ImVec2>(ui::memory_id("pr_popup_modulate_at"), [] { return ImVec2(0, 0); });
    // The functions capture this call's locals by reference, so they must be called before
    // toolbar() returns and never be kept for a later frame.
    std::vector<std::function<void()>> segments;
    segments.emplace_back([&] {
        ui::label("Tool:");
        // A position in these arrays is the value stored in s.tool: choosing "Eraser" stores 2.
        // The two arrays must keep the same order, and that order must match the tool constants in
        // view_state.
        static constexpr char32_t kToolIcons[] = {0xE1DC, 0xE3AE, 0xE21E, 0xEAE0};
        static constexpr const char* kToolNames[] = {"Select", "Pencil", "Eraser", "Scissors"};
        for (std::uint8_t t = 0; t < 4; ++t) {
            ImGui::SameLine();
            const bool active = s.tool == t;
            if (coloured_button(ui::icons::label(kToolIcons[t], kToolNames[t]), active ? kActive : kIdle, active ? IM_COL32(0, 0, 0, 255) : 0,
                                kToolNames[t], 15))
                s.tool = t;
        }
    });
    // Tested while the list is built, before the tool buttons run, so choosing or leaving the
    // split tool adds or removes this segment in the next frame.
    if (s.tool == view_state::ToolSplit)
        segments.emplace_back([&] {
            ui::label("Chop:");
            ImGui::SameLine();
            divisions_field(s);
            ImGui::SameLine();
            ImGui::SetNextItemWidth(140);
            const auto& styles = theory::melody_styles();
            const auto& presets = theory::progression_presets();
            // "Equal" is also the text for a stored index past the end of its list, so an unknown
            // style or preset is never looked up.
            std::string shown = "Equal";
            if (s.chop_mode.kind == view_state::ChopMode::Kind::Melody && s.chop_mode.index < styles.size())
                shown = fmt::format("Melody: {}", styles[s.chop_mode.index].name);
            if (s.chop_mode.kind == view_state::ChopMode::Kind::Progression && s.chop_mode.index < presets.size())
                shown = fmt::format("Prog: {}", presets[s.chop_mode.index].title);
            if (ImGui::BeginCombo("##pr_chop_mode", shown.c_str())) {
                if (ImGui::Selectable("Equal", s.chop_mode.kind == view_state::ChopMode::Kind::Equal)) s.chop_mode = view_state::ChopMode{};
                ImGui::Separator();
                ImGui::TextDisabled("Random melody");
                for (std::size_t i = 0; i < styles.size(); ++i) {
                    const view_state::ChopMode m{view_state::ChopMode::Kind::Melody, i};
                    // Text after "##" is hidden but counts in the item's identity, which keeps a
                    // style apart from a progression with the same name.
                    if (ImGui::Selectable(fmt::format("{}##chop_melody", styles[i].name).c_str(), s.chop_mode == m)) s.chop_mode = m;
                }
                ImGui::Separator();
                ImGui::TextDisabled("Progression");
                for (std::size_t i = 0; i < presets.size(); ++i) {
                    const view_state::ChopMode m{view_state::ChopMode::Kind::Progression, i};
                    // The index in the hidden part keeps two presets with the same title apart as
                    // well.
                    if (ImGui::Selectable(fmt::format("{}##chop_progression{}", presets[i].title, i).c_str(), s.chop_mode == m)) s.chop_mode = m;
                }
                ImGui::EndCombo();
            }
            if (s.chop_mode.kind == view_state::ChopMode::Kind::Melody) {
                static constexpr const char* kDensities[] = {"Sparse", "Light", "Medium", "Dense", "V.Dense"};
                ImGui::SameLine();
                ImGui::SetNextItemWidth(90);
                // The minimum keeps the lookup inside the five names: a stored density of 9 is
                // shown as "V.Dense".
                if (ImGui::BeginCombo("##pr_chop_density", kDensities[std::min<std::uint8_t>(s.melody_density, 4)])) {
                    for (std::uint8_t d = 0; d < 5; ++d) {
                        if (ImGui::Selectable(kDensities[d], s.melody_density == d)) s.melody_density = d;
                        ui::log_last_item(kDensities[d]);
                    }
                    ImGui::EndCombo();
                }
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Melody density");
                ui::log_last_item("Melody density");
            }
            ImGui::SameLine();
            // Kept in a constant because the chop below may change the notes: BeginDisabled and
            // EndDisabled must see the same answer to stay paired.
            const bool any = std::any_of(c.clip.notes.begin(), c.clip.notes.end(), [](const model::Note& n) { return n.selected; });
            if (!any) ImGui::BeginDisabled();
            if (ui::button(fmt::format("{} Chop", ui::icons::text(0xE6B6)).c_str())) view_state::chop_selected_notes(c);
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Chop selected notes");
            if (!any) ImGui::EndDisabled();
        });
    segments.emplace_back([&] {
        ui::label("Snap:");
        // The chips name the grid in beats; the tooltips name the note value as well.
        static constexpr const char* kSnap[] = {"OFF", "1", "1/2", "1/4", "1/8", "1/16"};
        static constexpr const char* kSnapTips[] = {"No snapping",
                                                    "Snap to quarter notes (1 beat)",
                                                    "Snap to eighth notes (1/2 beat)",
                                                    "Snap to sixteenth notes (1/4 beat)",
                                                    "Snap to 32nd notes (1/8 beat)",
                                                    "Snap to 64th notes (1/16 beat)"};
        // The index is the stored snap value. 0 is off, and each later chip halves the grid, so 3
        // is 1/4 beat, a sixteenth note. Labels and tooltips have to stay in this order.
        for (std::uint8_t i = 0; i < 6; ++i) {
            ImGui::SameLine();
            const bool on = s.snap == i;
            if (coloured_button(kSnap[i], on ? kActive : kIdle, on ? IM_COL32(0, 0, 0, 255) : 0, kSnapTips[i])) s.snap = i;
        }
    });
    segments.emplace_back([&] {
        if (coloured_button(s.auto_scroll ? ">> Follow" : ">>", s.auto_scroll ? IM_COL32(90, 150, 255, 255) : kIdle,
                            s.auto_scroll ? IM_COL32(0, 0, 0, 255) : 0, "Auto-scroll to keep playhead visible"))
            s.auto_scroll = !s.auto_scroll;
    });
    segments.emplace_back([&] {
        // The speakers, like the bulb and the target below, are the icon font's: the text font
        // has no emoji.
        if (coloured_button(ui::icons::text(s.audition ? ui::icons::speaker_high : ui::icons::speaker_slash) + " Audition", s.audition ? kActive : kIdle,
                            s.audition ? IM_COL32(0, 0, 0, 255) : 0, "Play sound when adding or clicking notes"))
            s.audition = !s.audition;
    });
    segments.emplace_back([&] {
        if (coloured_button(s.midi_record ? "\u25CF REC" : "\u25CB REC", s.midi_record ? IM_COL32(80, 20, 20, 255) : kIdle,
                            s.midi_record ? IM_COL32(220, 50, 50, 255) : IM_COL32(155, 160, 170, 255),
                            "MIDI Record: records notes from the computer keyboard or MIDI into the clip\n"
                            "Start the transport and play \u2014 the notes appear in the clip")) {
            s.midi_record = !s.midi_record;
            // Whatever is still pending is dropped when recording is switched off, so it cannot
            // carry over into the next recording.
            if (!s.midi_record) s.record_pending.clear();
        }
        ImGui::SameLine();
        if (coloured_button(fmt::format("CC {}", ui::icons::text(s.cc_lanes_visible ? 0xE13C : 0xE136)),
                            s.cc_lanes_visible ? IM_COL32(90, 150, 255, 255) : kIdle, 0, "Toggle MIDI CC automation lanes panel"))
            s.cc_lanes_visible = !s.cc_lanes_visible;
    });
    segments.emplace_back([&] {
        ui::label("Chord:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90);
        const std::string closed = s.chord_kind ? fmt::format("{} {}", ui::icons::text(0xE33C), view_state::chord_label(s.chord_kind)) : "Off";
        // The black name of a set chord needs a light ground: on the dark frame it could not be read.
        if (s.chord_kind) ImGui::PushStyleColor(ImGuiCol_FrameBg, ui::to_vec4(kActive));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(s.chord_kind ? IM_COL32(0, 0, 0, 255) : IM_COL32(220, 220, 220, 255)));
        const bool combo = ImGui::BeginCombo("##pr_chord_kind", closed.c_str());
        // The colours are popped right after BeginCombo, open or not, so that they do not reach
        // the list's entries. This also has to come before an entry can change s.chord_kind, which
        // decides how many were pushed.
        ImGui::PopStyleColor(s.chord_kind ? 2 : 1);
        if (combo) {
            if (ImGui::Selectable("Off", s.chord_kind == 0)) s.chord_kind = 0;
            ImGui::Separator();
            std::string_view category;
            // Kinds run from 1 to 21, with 0 for off. A heading is drawn whenever the category
            // differs from the previous kind's, so the kinds of a category must be neighbours or
            // its heading would repeat. The first heading needs no separator, as one already
            // follows "Off".
            for (std::uint8_t q = 1; q <= 21; ++q) {
                if (view_state::chord_category(q) != category) {
                    if (!category.empty()) ImGui::Separator();
                    category = view_state::chord_category(q);
                    ImGui::TextDisabled("%s", std::string(category).c_str());
                }
                if (ImGui::Selectable(std::string(view_state::chord_label(q)).c_str(), s.chord_kind == q)) s.chord_kind = q;
            }
            ImGui::EndCombo();
        }
        // Tested again after the list, so picking "Off" there removes the cross in the same frame.
        if (s.chord_kind) {
            ImGui::SameLine();
            if (coloured_button(ui::icons::text(0xE4F6), IM_COL32(180, 60, 60, 255), IM_COL32(255, 255, 255, 255),
                                "Disable chord drawing", 11))
                s.chord_kind = 0;
        }
        // The second argument replaces the normal spacing instead of adding to it, so the style's
        // spacing is added back: with 8 pixels the gap is 14.
        ImGui::SameLine(0, 6 + ImGui::GetStyle().ItemSpacing.x);
        const ChordDisplay shown = chord_display(c.clip.notes, s);
        ui::label(shown.text, shown.colour);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown.hover.c_str());
        ImGui::SameLine();
        popup_toggle("pr_popup_scale", fmt::format("{} Scale", ui::icons::text(0xE30C)),
                     "Identify candidate scales from the current selection\n(or all clip notes if nothing is selected)");
        // Has to follow popup_toggle at once, because it reads the rectangle of the last item
        // drawn; after another item the panel would open under that one.
        scale_at = below_last_item();
        ImGui::SameLine();
        popup_toggle("pr_popup_suggest", ui::icons::text(ui::icons::lightbulb) + " Suggest",
                     "Suggest a smooth next chord based on the current chord,\nactive key and voice-leading distance", known);
        suggest_at = below_last_item();
        ImGui::SameLine();
        popup_toggle("pr_popup_modulate", ui::icons::text(ui::icons::target) + " Modulate",
                     "Find pivot chords between the active key and a target key\n"
                     "(chords diatonic to both \u2014 classic modulation bridges)");
        modulate_at = below_last_item();
    });
    segments.emplace_back([&] {
        const bool files = in.dialogs && in.file_picks;
        // The button stands first in the condition, so it is drawn even without the choosers;
        // `files` then guards the dereference of file_picks.
        if (ui::button(fmt::format("{} Import MIDI", ui::icons::text(0xE20A)).c_str()) && files)
            ask_import_midi(c, *in.file_picks, in.dialogs);
        ImGui::SameLine();
        if (ui::button(fmt::format("{} Export MIDI", ui::icons::text(0xEAF0)).c_str()) && files)
            ask_export_midi(c, *in.file_picks, in.dialogs, in.track_name);
    });
    segments.emplace_back([&] {
        ui::label("1/2/3=Tools | Shift+RMB=Chord menu");
    });
    bar_row("pr_toolbar", segments);
    // Taken whether or not the buttons are in the row this frame (they may wait in its pop-up).
    if (in.file_picks) (void)take_midi_answers(c, *in.file_picks);
    const KeyToolInputs key_tools{c, in.ts_numerator, in.ts_denominator};
    if (bool& open = toggle_state("pr_popup_scale"); open) {
        scale_candidates_panel(c, open, scale_at);
        close_on_escape(open);
    }
    // Closes a panel left open from an earlier chord. popup_toggle clears the flag too, but only
    // in a frame where its segment runs.
    if (bool& open = toggle_state("pr_popup_suggest"); open && !known) open = false;
    else if (open) {
        next_chord_popup(key_tools, *chord, open, suggest_at);
        close_on_escape(open);
    }
    // This panel works between two keys, so unlike the one above it stays open when no chord is
    // known.
    if (bool& open = toggle_state("pr_popup_modulate"); open) {
        modulation_popup(key_tools, open, modulate_at);
        close_on_escape(open);
    }
    ImGui::PopID();
}

}  // namespace plix::piano_roll

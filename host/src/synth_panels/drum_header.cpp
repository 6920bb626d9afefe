// The drum editor's header row, and its preset files. A preset is only reported loaded once the
// engine confirmed it, and the editor takes the preset's pattern and morph only then, so the
// editor never shows a kit the engine does not play.

#include "synth_panels/drum_page.hpp"

#include "commands/areas/drum_synth.hpp"
#include "commands/areas/track_level.hpp"
#include "synth_panels/header_bars.hpp"
#include "synth_panels/instrument_drags.hpp"
#include "synth_panels/synth_preset.hpp"
#include "synths/zirka/preset_file.hpp"
#include "synths/zirka/zirka_synth.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace plix::synth_panels::zirka_ui {

namespace {

namespace zirka = synths::zirka;

// Draws the drum editor's header row once per frame, and saves and loads preset files from it.
// Clicks on the page, channel, style and archetype controls write straight into the editor state,
// while A and B also send a command to the engine. Saving and loading span frames: a click asks
// for a file under a purpose named after the track, and a later call of header takes the answer
// and runs save_chosen or load_chosen. Both exchanges with the engine wait on a reply channel, so
// the frame stands still until the answer or the timeout. Results reach the user through a status
// text that header counts down.
constexpr const char* channel_buttons[] = {"KICK", "SNR", "HH", "BASS", "TOM", "PERC", "CYM", "FX"};
// Indexed by the archetype number stored per channel, so the order is part of the stored meaning.
// The dropdown clamps to 7 before it reads this table.
constexpr const char* archetype_names[] = {"Kick", "Snare", "HiHat", "Bass", "Tom", "Perc", "Cymbal", "FX"};
// The position in this list is the value kept in rnd_style, so moving an entry would change which
// style an existing state selects.
constexpr const char* style_names[] = {"Random", "Clean", "Analog", "Digital", "Industrial", "Chaos"};
// The key of the morph among the parameter overrides. The slider reads it there, its drag is
// recorded under it, and load_chosen replaces the value found under it.
constexpr std::uint32_t morph_id = 9999;
constexpr ImU32 grey_text = ui::grey(0xA0);
constexpr ImU32 dark_fill = ui::rgb(0x1C, 0x1E, 0x23);

// Darkens a colour by scaling it in linear light: each colour channel is decoded from sRGB,
// multiplied by f and encoded again. A full channel at f = 0.2 comes back as about 0.48, not 0.2.
// Alpha is multiplied by f without the curve, so the result is also more transparent and blends
// with what lies under it.
ImU32 linear_scaled(ImU32 c, float f) {
    const auto to_lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    const auto to_srgb = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    };
    ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(to_srgb(to_lin(v.x) * f), to_srgb(to_lin(v.y) * f), to_srgb(to_lin(v.z) * f), v.w * f));
}

// A button with one fill for its resting, hovered and pressed states. A stroke of 0 means no
// border, and strong selects the bold font. The log name is separate from the label, so buttons
// can be logged under a name that differs from their text.
bool header_button(const char* label, const char* log, ImVec2 size, float text_size, ImU32 text, ImU32 fill,
                   ImU32 stroke = 0, bool strong = false) {
    ImGui::PushStyleColor(ImGuiCol_Text, text);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    if (stroke) {
        ImGui::PushStyleColor(ImGuiCol_Border, stroke);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    }
    // The bold font has to be pushed before the scale is worked out, because the next line reads
    // the size of the current font.
    if (strong) ImGui::PushFont(ui::current_window().shared().fonts.font(text_size, ui::FontFamily::Bold));
    // GetFontSize already contains the window's scale, so multiplying by that scale takes it out
    // again. For a text size of 10 and a 13 pixel font, scale 1 gives 10 / 13 * 1 and scale 2
    // gives 10 / 26 * 2, both about 0.77.
    ImGui::SetWindowFontScale(text_size / ImGui::GetFontSize() * ImGui::GetCurrentWindow()->FontWindowScale);
    const bool clicked = ImGui::Button(label, size);
    ImGui::SetWindowFontScale(1.0f);
    if (strong) ImGui::PopFont();
    // The border's pops depend on the same condition as its pushes; a mismatch would unbalance
    // ImGui's style stacks for whatever is drawn next.
    if (stroke) {
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }
    ImGui::PopStyleColor(4);
    ui::log_last_item(log);
    return clicked;
}

// The timer counts drawn frames, not seconds: header takes one off each time it draws the text. At
// 60 frames a second an error stays for 5 seconds and other messages for 3. A new message replaces
// the old one and its remaining time.
void show_status(synth_panels::ZirkaEditorState& st, std::string text, bool error) {
    st.status = std::move(text);
    st.status_timer = error ? 300 : 180;
}

// The preset folder, made when missing; none (with the status saying why) when it cannot be made.
std::optional<std::filesystem::path> preset_folder(synth_panels::ZirkaEditorState& st) {
    const std::filesystem::path dir = zirka::zirkan_preset_dir();
    // With an error code the call reports failure instead of throwing, and a folder that already
    // exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        show_status(st, fmt::format("Error: Cannot create dir: {}", ec.message()), true);
        return std::nullopt;
    }
    return dir;
}

// The dialogs open in the preset folder, where the presets are kept.
app::FileFilter preset_filter(const char* title, const std::filesystem::path& folder) {
    return app::FileFilter{"ZIRKAN Preset", "zirkan", {}, title, {}, folder.string()};
}

// The dialogs answer in a later frame, taken by this track's header.
std::string save_purpose(const Uuid& track) { return fmt::format("zirkan preset save {}", track.to_string()); }
// Differs from the save purpose, so that header can tell which of the two dialogs of this track
// was answered.
std::string load_purpose(const Uuid& track) { return fmt::format("zirkan preset load {}", track.to_string()); }

// The kit is asked of the engine before the dialog opens, so that no file is asked for that could
// not be filled; it waits in the editor state for the dialog's answer.
void save_preset(PageContext& ctx) {
    auto& st = ctx.state;
    if (!ctx.file_picks) return;
    auto [tx, rx] = rt::reply_channel<commands::DrumSynthPresetPtr>();
    (void)ctx.command_tx.try_send(zirka::preset_request(std::move(tx), ctx.track));
    // The wait is bounded, so an engine that does not answer holds up the interface for no longer
    // than preset_answer_wait.
    auto got = rx.recv_timeout(preset_answer_wait);
    // Three failures end in a null box: no reply in time, an empty pointer as the reply, and a
    // reply of another type. The box still belongs to got, so got has to outlive its use below.
    auto* box = got && *got ? dynamic_cast<zirka::ZirkaPresetBox*>(got->get()) : nullptr;
    if (!box) {
        show_status(st, fmt::format("Error: {}", not_confirmed), true);
        return;
    }
    const auto folder = preset_folder(st);
    if (!folder || !ctx.dialogs) return;
    // The kit is kept only when the question was accepted; otherwise it is dropped with the reply.
    if (ctx.file_picks->ask(ctx.dialogs, save_purpose(ctx.track_id), preset_filter("Save ZIRKAN Preset", *folder),
                            app::FileAction::Save))
        st.preset_to_save = std::move(box->preset);
}

void save_chosen(PageContext& ctx, const std::string& chosen) {
    auto& st = ctx.state;
    // Taking the kit out of the state first means one answer can save it once, whether or not the
    // write succeeds. An answer with no kit waiting does nothing.
    auto preset = std::exchange(st.preset_to_save, std::nullopt);
    if (!preset) return;
    auto saved = zirka::save_zirkan_preset(chosen, std::move(*preset));
    if (!saved) {
        show_status(st, fmt::format("Error: {}", saved.error()), true);
        return;
    }
    // The name shown comes from the path the save returned, without folder or extension: a file
    // kick.zirkan is reported as "Saved: kick".
    show_status(st, fmt::format("Saved: {}", saved->stem().string()), false);
}

// Only puts the question; the engine is not involved until load_chosen has read the file.
void load_preset(PageContext& ctx) {
    auto& st = ctx.state;
    if (!ctx.file_picks) return;
    const auto folder = preset_folder(st);
    if (!folder || !ctx.dialogs) return;
    (void)ctx.file_picks->ask(ctx.dialogs, load_purpose(ctx.track_id), preset_filter("Load ZIRKAN Preset", *folder),
                              app::FileAction::Open);
}

void load_chosen(PageContext& ctx, const std::string& chosen) {
    auto& st = ctx.state;
    auto preset = zirka::load_zirkan_preset(chosen);
    if (!preset) {
        show_status(st, fmt::format("Error: {}", preset.error()), true);
        return;
    }
    // The name, pattern and morph are copied out now because the preset itself is moved into the
    // engine's request below.
    const std::string name = preset->name;
    const std::optional<zirkan::Pattern> pattern = preset->pattern;
    const float morph = preset->morph;
    auto [tx, rx] = rt::reply_channel<commands::DrumSynthAnswerPtr>();
    (void)ctx.command_tx.try_send(zirka::prepare_preset_load(std::move(tx), std::move(*preset), ctx.track));
    auto got = rx.recv_timeout(preset_answer_wait);
    auto* answer = got && *got ? dynamic_cast<zirka::ZirkaAnswer*>(got->get()) : nullptr;
    // Nothing in the editor state but the status has been touched up to here, so a missing answer
    // leaves pattern, morph and overrides as they were.
    if (!answer) {
        show_status(st, fmt::format("Error: {}", not_confirmed), true);
        return;
    }
    // A preset without a pattern leaves the editor's pattern in place. shown_bytes is not updated
    // here, so follow_selection can still tell that the pattern differs from it and hand it to the
    // clip when the selection moves.
    if (pattern) st.pattern = *pattern;
    st.morph = morph;
    // Values from the answer are added or overwritten one by one; overrides the answer does not
    // mention stay.
    for (const auto& [id, v] : answer->values) ctx.overrides[id] = v;
    // The slider follows a morph of the record's own: the preset's replaces it.
    if (const auto it = ctx.overrides.find(morph_id); it != ctx.overrides.end()) it->second = morph;
    show_status(st, fmt::format("Loaded: {}", name), false);
}

}  // namespace

// Rounds to whole percent, so 0.25 gives "25%". The text holds a single percent sign and is not
// yet fit for use as a format.
std::string morph_percent_text(double value) { return fmt::format("{:.0f}%", value * 100.0); }

// The order of the row matters beyond its looks: controls further right read state that those
// further left may have changed in the same frame, such as the channel whose archetype is shown.
void header(PageContext& ctx) {
    auto& st = ctx.state;
    const float z = ui::panel_zoom();
    ImGui::PushID("zirka_header");
    // Gives the first SameLine of the loop below an item to continue from.
    ImGui::Dummy(ImVec2(4, 0));
    const struct {
        const char* label;
        float w;
    } pages[] = {{"Main", 38}, {"FX", 30}, {"Seq", 32}};
    // The zoom is applied to the text alone; the widths and the height of 19 are fixed.
    for (std::uint64_t i = 0; i < 3; ++i) {
        ImGui::SameLine();
        ImGui::SetWindowFontScale(10 * z / ImGui::GetFontSize() * ImGui::GetCurrentWindow()->FontWindowScale);
        if (ImGui::Selectable(pages[i].label, st.page == i, 0, ImVec2(pages[i].w, 19))) st.page = i;
        ImGui::SetWindowFontScale(1.0f);
        ui::log_last_item(pages[i].label);
    }
    ImGui::SameLine(0, 5);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 2);
    {
        // ab_edit is false for A and true for B. The selected button is filled with its own text
        // colour at a fifth of its light, the other with the plain dark fill.
        const ImU32 a_text = st.ab_edit ? grey_text : ctx.accent;
        if (header_button("A", "A", ImVec2(22, 18), 12 * z, a_text, st.ab_edit ? dark_fill : linear_scaled(a_text, 0.2f), 0,
                          true)) {
            st.ab_edit = false;
            (void)ctx.command_tx.try_send(commands::cmd::SelectDrumSynthPatchSet{ctx.track, false});
        }
        ImGui::SameLine();
        const ImU32 b_text = st.ab_edit ? ui::rgb(0xB4, 0x78, 0xFF) : grey_text;
        if (header_button("B", "B", ImVec2(22, 18), 12 * z, b_text, st.ab_edit ? linear_scaled(b_text, 0.2f) : dark_fill, 0,
                          true)) {
            st.ab_edit = true;
            (void)ctx.command_tx.try_send(commands::cmd::SelectDrumSynthPatchSet{ctx.track, true});
        }
    }
    ImGui::SameLine(0, 4);
    synth_panels::sized_label("MORPH", 9 * z, grey_text);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(92);
    // The slider's text is a format: its percent sign is written twice.
    // The slider shows the record's morph, which an undo puts back.
    if (const auto it = ctx.overrides.find(morph_id); it != ctx.overrides.end()) st.morph = it->second;
    // Taken after the override has been applied and before the slider writes into st.morph, so it
    // is the value from before this frame's drag.
    const float shown_morph = st.morph;
    const std::string morph_text = morph_percent_text(st.morph) + "%";
    // For a morph of 0.25 the format is "25%%", which the slider prints as "25%".
    const bool morphed = ImGui::SliderFloat("##morph", &st.morph, 0.0f, 1.0f, morph_text.c_str());
    {
        devices::InstrumentParamContext owner{ctx.overrides, ctx.descriptors, ctx.command_tx, ctx.track, {}, ctx.track_id, ctx.edits};
        // Called in each frame, with no new value when the slider did not change, so the helper is
        // also reached in frames where a drag stands still or has ended.
        synth_panels::drag_instrument_value(owner, morph_id, shown_morph, morphed ? std::optional<float>(st.morph) : std::nullopt);
    }
    ui::log_last_item("morph");
    ImGui::SameLine(0, 4);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 2);
    if (header_button("Save", "Save", ImVec2(48, 19), 10 * z, ui::colours::light_text, dark_fill)) save_preset(ctx);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Save current ZIRKAN state as a preset file (.zirkan)");
    ImGui::SameLine();
    if (header_button("Load", "Load", ImVec2(48, 19), 10 * z, ui::colours::light_text, dark_fill)) load_preset(ctx);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Load a ZIRKAN preset file (.zirkan)");
    if (ctx.file_picks) {
        // The answer is taken before the check for a cancelled save below, which may drop the kit
        // that save_chosen needs.
        if (auto chosen = ctx.file_picks->take(save_purpose(ctx.track_id))) save_chosen(ctx, *chosen);
        if (auto chosen = ctx.file_picks->take(load_purpose(ctx.track_id))) load_chosen(ctx, *chosen);
        // A cancelled save keeps no kit for a later answer.
        if (st.preset_to_save && !ctx.file_picks->asking(save_purpose(ctx.track_id))) st.preset_to_save.reset();
    }
    // Comes after the save and load handling, so a message set in this frame is already drawn in
    // it. A timer of 180 gives exactly 180 drawings unless a new message resets it.
    if (st.status_timer > 0) {
        --st.status_timer;
        ImGui::SameLine();
        synth_panels::sized_label(st.status, 9 * z, ui::rgb(0xB4, 0xDC, 0xB4));
        ui::log_last_item("status");
    }
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    for (std::uint64_t i = 0; i < 8; ++i) {
        ImGui::SameLine();
        // Read before the button, so a click moves the highlight in the next frame.
        const bool sel = st.channel == i;
        ImGui::PushID(static_cast<int>(i));
        if (header_button(channel_buttons[i], fmt::format("channel_{}", i).c_str(), ImVec2(34, 18), 10 * z,
                          sel ? IM_COL32_WHITE : grey_text, sel ? linear_scaled(ctx.accent, 0.3f) : dark_fill,
                          sel ? ctx.accent : ui::colours::outline, true))
            st.channel = i;
        ImGui::PopID();
    }
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    synth_panels::sized_label(ui::icons::text(0xE1EE), 14 * z, ui::colours::light_text);
    ImGui::SameLine();
    // A style above 5 is shown as the last name without changing the stored value, and then no
    // entry in the open list is marked as selected.
    synth_panels::text_dropdown("##zirka_header_style", style_names[std::min<std::uint64_t>(st.rnd_style, 5)], 58, 10 * z, [&] {
        bool picked = false;
        for (std::uint64_t i = 0; i < 6; ++i) {
            if (ImGui::Selectable(style_names[i], st.rnd_style == i)) st.rnd_style = i, picked = true;
            ui::log_last_item(std::string("style_") + style_names[i]);
        }
        return picked;
    });
    ImGui::SameLine();
    if (header_button("Rnd Sound", "Rnd Sound", ImVec2(72, 19), 10 * z, ui::colours::light_text, dark_fill))
        randomize_channel_sound(ctx);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Randomize current channel's sound parameters");
    ImGui::SameLine();
    // A reference into the state, so picking an entry writes the archetype of the current channel
    // directly. It is bound after the channel buttons, so a channel clicked in this frame is the
    // one edited.
    auto& arch = st.archetypes[std::min<std::uint64_t>(st.channel, 7)];
    // Values above 7 display as FX, in line with the pattern tools, which count larger archetypes
    // as FX too. The stored number stays unclamped until an entry is picked.
    synth_panels::text_dropdown("##zirka_header_archetype", archetype_names[std::min<std::uint64_t>(arch, 7)], 58, 10 * z, [&] {
        bool picked = false;
        for (std::uint64_t i = 0; i < 8; ++i) {
            if (ImGui::Selectable(archetype_names[i], arch == i)) arch = i, picked = true;
            ui::log_last_item(std::string("archetype_") + archetype_names[i]);
        }
        return picked;
    });
    ImGui::SameLine();
    synth_panels::window_controls(ctx.detached, ctx.stored_zoom);
    ImGui::PopID();
}

}  // namespace plix::synth_panels::zirka_ui

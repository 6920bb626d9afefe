/*
 * Each bar is laid out from left to right in one immediate-mode pass: title, random patch row
 * where there is one, preset row, window controls. The chosen random style lives in the persisted
 * UI memory, under a key made of an instrument prefix and the track's id; a bar reads it each
 * frame and hands it to its row by reference. The poly bar writes it back after the row, while the
 * bass row does its own writing. The detached flag and the zoom belong to the caller and change
 * through references.
 */
#include "synth_panels/header_bars.hpp"

#include "synth_panels/bass_randomizer.hpp"
#include "synth_panels/factory_presets.hpp"
#include "synth_panels/poly_randomizer.hpp"
#include "synth_panels/synth_preset.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::synth_panels {

namespace {

constexpr ImU32 light = IM_COL32(0xeb, 0xeb, 0xf0, 255);
constexpr ImU32 green = IM_COL32(0x4c, 0xd9, 0x64, 255);

// Keyed by the track's id, not its position, so a track that is moved keeps its own style.
ImGuiID style_key(const char* prefix, const Uuid& track) {
    // The prefix keeps the two synthesizers apart, so one track can hold a poly style and a bass
    // style side by side.
    return ImHashStr(fmt::format("{}{}", prefix, track.to_string()).c_str());
}

std::uint32_t read_style(const char* prefix, const Uuid& track) {
    // A track with nothing stored starts at style 0, and a stored 15 comes back as 11. The rows
    // index their style tables with this number and do no check of their own, so the limit must
    // stay within both tables.
    const auto* v = ui::memory().get_persisted<std::uint32_t>(style_key(prefix, track));
    return v ? std::min<std::uint32_t>(*v, 11) : 0;
}

void write_style(const char* prefix, const Uuid& track, std::uint32_t style) {
    ui::memory().insert_persisted(style_key(prefix, track), style);
}

// The toolkit takes unmultiplied colours; a component above its alpha (a glow that adds light)
// saturates.
ImU32 from_premultiplied(int r, int g, int b, int a) {
    // Divides the alpha out of one channel, adding a / 2 to round to the nearest step; a must not
    // be 0. In the bass frame's (80, 40, 110, 60), 40 gives (10200 + 30) / 60 = 170, while 80
    // gives 340 and is cut to 255.
    const auto un = [a](int c) { return static_cast<unsigned>(std::min(255, (c * 255 + a / 2) / a)); };
    return IM_COL32(un(r), un(g), un(b), a);
}

constexpr const char* poly_style_prefix = "ps_rand_style_";
constexpr const char* bass_style_prefix = "bass_rand_style_";

void title_and_subtitle(const char* title, ImU32 colour, const char* subtitle) {
    sized_label(title, 16, colour);
    ImGui::SameLine();
    sized_label(subtitle, 10, IM_COL32(0x9b, 0xa0, 0xaa, 255));
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

void presets(HeaderBarArgs& args, std::string_view extension, std::string_view filter, std::string_view name,
             std::span<const FactoryPreset> factory) {
    PresetRowArgs row{args.overrides, args.descriptors, args.command_tx, args.track, extension, filter, name,
                      factory, args.dialogs, args.file_picks, args.track_id, args.edits};
    preset_row(row);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

}  // namespace

std::uint32_t poly_chosen_style(const Uuid& track) { return read_style(poly_style_prefix, track); }
std::uint32_t bass_chosen_style(const Uuid& track) { return read_style(bass_style_prefix, track); }

void window_controls(bool& detached, float& zoom) {
    if (!detached) {
        const std::string label = ui::icons::text(0xE5DE) + "  Detach";
        // The click is kept in a variable because the hover test has to follow the button
        // directly: it asks about the last item drawn.
        const bool clicked = ImGui::Button(label.c_str());
        ui::log_last_item("Detach");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open in a detached window");
        if (clicked) detached = true;
        return;
    }
    const std::string attach = ui::icons::text(0xE5DC) + "  Attach";
    const bool attach_clicked = ImGui::Button(attach.c_str());
    ui::log_last_item("Attach");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Re-attach to bottom panel");
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    const std::string out = ui::icons::label(0xE30E, "\u2212") + "##zoom_out";
    // A click moves the zoom by 0.1, within 0.5 to 4.0. The percentage is drawn after this button
    // but before the other, so from 1.0 a zoom out reads 90% in the same frame, while a zoom in
    // reads 110% only in the next.
    if (ImGui::Button(out.c_str())) zoom = std::max(zoom - 0.1f, 0.5f);
    ui::log_last_item("Zoom Out");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Zoom Out (Ctrl -)");
    ImGui::SameLine();
    ui::label(fmt::format("{:.0f}%", zoom * 100.0f));
    ImGui::SameLine();
    const std::string in = ui::icons::label(0xE310, "+") + "##zoom_in";
    if (ImGui::Button(in.c_str())) zoom = std::min(zoom + 0.1f, 4.0f);
    ui::log_last_item("Zoom In");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Zoom In (Ctrl +)");
    // Applied last, so the frame of the click still draws the whole row and the switch shows from
    // the next call.
    if (attach_clicked) detached = false;
}

bool poly_style_list(std::uint32_t& style) {
    bool any = false;
    const auto& table = synth_panels::poly_randomizer::styles();
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        const std::string name(table[i].name);
        const bool picked = ImGui::Selectable(name.c_str(), i == style);
        ui::log_last_item(name);
        if (picked) style = i;
        any = any || picked;
    }
    return any;
}

// Changes the style only through the reference and stores nothing, so the caller has to persist it
// after the call. The style must arrive below the table's size, since the table is indexed
// directly.
void poly_random_patch_row(devices::InstrumentParamContext& ctx, std::uint32_t& style) {
    const auto& table = synth_panels::poly_randomizer::styles();
    sized_label("Randomize", 11, IM_COL32(0xc8, 0x82, 0xff, 255));
    ImGui::SameLine();
    const std::string id = fmt::format("poly_style_{}", ctx.track);
    text_dropdown(id.c_str(), table[style].name, 120, 11, [&] {
        return poly_style_list(style);
    });
    ImGui::SameLine();
    const bool generate = sized_button("Generate##poly", 11, light);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(table[style].genres).c_str());
    if (generate) synth_panels::poly_randomizer::apply_random_patch(ctx, static_cast<synth_panels::poly_randomizer::PolyStyle>(style));
    ImGui::SameLine();
    const bool any = sized_button("Any Style##poly", 11, light);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Pick a random style and generate");
    if (any) {
        // The new style goes into the caller's variable first, so the patch is made from the same
        // style that the bar then stores.
        style = static_cast<std::uint32_t>(ui_thread_random().below_u64(synth_panels::poly_randomizer::style_count));
        synth_panels::poly_randomizer::apply_random_patch(ctx, static_cast<synth_panels::poly_randomizer::PolyStyle>(style));
    }
}

bool bass_style_list(std::uint32_t& style) {
    bool any = false;
    const auto& table = synth_panels::bass_randomizer::styles();
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        const std::string name(table[i].name);
        const bool picked = ImGui::Selectable(name.c_str(), i == style);
        ui::log_last_item(name);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(table[i].genres).c_str());
        if (picked) style = i;
        any = any || picked;
    }
    return any;
}

// Stores the style itself under ctx.track_id, so the caller needs no write back. As in the poly
// row, the style must be a valid index on entry.
void bass_random_patch_row(devices::InstrumentParamContext& ctx, std::uint32_t& style) {
    constexpr ImU32 accent = IM_COL32(0xdc, 0xa0, 0xff, 255);
    const auto& table = synth_panels::bass_randomizer::styles();
    sized_label(ui::icons::text(ui::icons::dice_five), 13, light);
    ImGui::SameLine();
    sized_label("Smart Randomize", 11, accent);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    const std::string id = fmt::format("bass_rand_style_{}", ctx.track);
    const bool hovered = text_dropdown(id.c_str(), table[style].name, 110, 11, [&] {
        return bass_style_list(style);
    });
    if (hovered) ImGui::SetTooltip("%s", std::string(table[style].genres).c_str());
    // Comes after the dropdown, so a new pick is stored in the same frame, and before Any Style,
    // whose own write must be the last one.
    write_style(bass_style_prefix, ctx.track_id, style);
    ImGui::SameLine();
    const bool generate = sized_button("\u26A1 Generate", 11, accent, ImVec2(80, 20));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", fmt::format("Randomize with style: {} ({})", table[style].name, table[style].genres)
                                    .c_str());
    if (generate) synth_panels::bass_randomizer::apply_random_patch(ctx, static_cast<synth_panels::bass_randomizer::BassStyle>(style), false);
    ImGui::SameLine();
    const bool any = sized_button((ui::icons::text(ui::icons::dice_five) + " Any Style").c_str(), 11, light, ImVec2(75, 20));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Pick a completely random style and generate");
    if (any) {
        // With true the randomizer chooses the style and returns it. The style variable keeps its
        // old value, so the result goes straight to the memory.
        const auto picked = synth_panels::bass_randomizer::apply_random_patch(ctx, static_cast<synth_panels::bass_randomizer::BassStyle>(style), true);
        // The list shows the picked style from the next frame on.
        write_style(bass_style_prefix, ctx.track_id, static_cast<std::uint32_t>(picked));
    }
}

void polysynth_header_bar(HeaderBarArgs& args) {
    ImGui::PushID("polysynth_header_bar");
    title_and_subtitle("PolySynth", args.accent, "PRO \u00b7 122 params");
    devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};
    std::uint32_t style = poly_chosen_style(args.track_id);
    framed_row(from_premultiplied(30, 20, 50, 220), IM_COL32(0xa0, 0x50, 0xf0, 255), [&] { poly_random_patch_row(ctx, style); });
    // The row changes style through the lambda's reference capture, so the write back has to
    // follow the framed row; written earlier, a pick or an Any Style result would be lost.
    write_style(poly_style_prefix, args.track_id, style);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    presets(args, "psynth", "PolySynth Preset", "PolySynth", polysynth_factory_presets());
    window_controls(args.detached, args.zoom);
    ImGui::PopID();
}

void bass_synth_header_bar(HeaderBarArgs& args) {
    ImGui::PushID("bass_synth_header_bar");
    title_and_subtitle((ui::icons::text(ui::icons::guitar) + " Bass Synth").c_str(), args.accent, "PRO \u00b7 110 params");
    devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};
    std::uint32_t style = bass_chosen_style(args.track_id);
    // Nothing is written back after this row: style still holds the old choice after an Any Style
    // click, and storing it would replace the new one.
    framed_row(from_premultiplied(80, 40, 110, 60), from_premultiplied(88, 64, 102, 102),
               [&] { bass_random_patch_row(ctx, style); });
    ImGui::SameLine(0, 4);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    presets(args, "bsynth", "Bass Synth Preset", "Bass Synth", bass_synth_factory_presets());
    window_controls(args.detached, args.zoom);
    ImGui::PopID();
}

// There is no random patch row here, so no style is read or stored, and the title is a fixed green
// whatever args.accent holds.
void iris_header_bar(HeaderBarArgs& args) {
    ImGui::PushID("iris_header_bar");
    title_and_subtitle(ui::icons::prefixed(ui::icons::sparkle, "Iris").c_str(), green, "image \u2192 sound");
    presets(args, "iris", "Iris Preset", "Iris", iris_factory_presets());
    window_controls(args.detached, args.zoom);
    ImGui::PopID();
}

}  // namespace plix::synth_panels

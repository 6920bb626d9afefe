/*
 * Draws the console's strip pane for one frame: a header row, the scrolling track strips, then the
 * return buses and the master strip. `strips_pane` runs the header first, because it can change
 * the strip width or cancel a rename, and passes one `StripInputs` down through `strip_row`.
 * Faders, trims, sends and track pans send each changed value with `live` and, when the drag ends,
 * `record` one step from the value at the press. Effect chains change through a hand-over made by
 * `chain_hand_over`. Strips open no view themselves: they fill `StripRequests`, which
 * `answer_requests` turns into panel state.
 */
#include "master_panel/console_strips.hpp"

#include "commands/areas/mixer.hpp"
#include "commands/areas/queries.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/transport.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "master_panel/chain_io.hpp"
#include "master_panel/console_ground.hpp"
#include "master_panel/master_panel.hpp"
#include "mixbus/meters.hpp"
#include "devices/add_fx_menu.hpp"
#include "ui/context.hpp"
#include "ui/frame.hpp"
#include "devices/fx_chain_view.hpp"
#include "devices/fx_rows.hpp"
#include "devices/param_gestures.hpp"
#include "ui/icons.hpp"
#include "ui/knobs.hpp"
#include "ui/meters.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace plix::master_panel::console {

namespace {

namespace cmd = commands::cmd;
using Kind = devices::fx::FxTarget::Kind;

// Labels read at 4.5:1 at least on the strips and the console's ground.
constexpr ImU32 label_grey = IM_COL32(150, 156, 168, 255);
constexpr ImU32 value_white = IM_COL32(235, 235, 240, 255);
constexpr ImU32 dim_value = IM_COL32(155, 160, 170, 255);
constexpr ImU32 red = IM_COL32(255, 59, 48, 255);
constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
constexpr ImU32 blue = IM_COL32(90, 150, 255, 255);
constexpr ImU32 amber = IM_COL32(255, 200, 40, 255);
constexpr ImU32 panel = IM_COL32(24, 26, 30, 255);
constexpr ImU32 outline = IM_COL32(55, 58, 65, 255);
// A strip leaves its fill to the ground only while this equals the colour the ground was told the
// window is cleared to. With any other value `ground_beneath` is false and each strip fills
// itself.
constexpr ImU32 strip_fill = IM_COL32(16, 17, 20, 255);

// Red, green and blue of the track colours. The right-click menu and the swatch panel of
// `colour_bar` both run over this table, and the index is part of their widget ids.
constexpr std::array<std::array<std::uint8_t, 3>, 12> palette = {{{0xcd, 0x5c, 0x5c}, {0xd2, 0x8c, 0x3c}, {0xdc, 0xc8, 0x3c},
                                                                  {0x78, 0xc8, 0x64}, {0x50, 0xb4, 0xb4}, {0x5a, 0x96, 0xdc},
                                                                  {0x96, 0x78, 0xd2}, {0xdc, 0x78, 0xc8}, {0xb4, 0xb4, 0xb4},
                                                                  {0x78, 0x78, 0x78}, {0xe6, 0xe6, 0xe6}, {0x3c, 0x3c, 0x3c}}};

ImFont* font(float size) { return ui::current_window().shared().fonts.font(size); }

void send(const app::MasterPanelContext& app, commands::EngineCommand c) { (void)app.command_tx.try_send(std::move(c)); }

float level_db(float linear) { return linear > 0.0f ? 20.0f * std::log10(linear) : -144.0f; }

float engine_rate(const app::MasterPanelContext& app) {
    return app.engine.sample_rate();
}

// Decibels added to a track's peak before it is shown, so that the scale's reference level reads
// as zero: with K14 a peak of -14 dB is shown as +0.0 dB.
float metering_offset(model::MeteringMode m) {
    switch (m) {
        case model::MeteringMode::K12: return 12.0f;
        case model::MeteringMode::K14: return 14.0f;
        case model::MeteringMode::K20: return 20.0f;
        case model::MeteringMode::Peak: break;
    }
    // Reached for `Peak` and for a value outside the enumeration: the reading stays as measured.
    return 0.0f;
}

// A small button with the console's frame: panel fill, a thin outline, a coloured letter.
bool framed_button(const char* text, const char* id, ImU32 letter, float size, ImVec2 min_size, float radius,
                   ui::FontFamily face = ui::FontFamily::Proportional) {
    // Three colours, three style variables and one font are pushed here; the pops after the button
    // must keep the same counts.
    ImGui::PushStyleColor(ImGuiCol_Button, panel);
    ImGui::PushStyleColor(ImGuiCol_Text, letter);
    ImGui::PushStyleColor(ImGuiCol_Border, outline);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, radius);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 0));
    ImGui::PushFont(ui::current_window().shared().fonts.font(size, face));
    // The toolkit shows the part before "##" and hashes the whole string, so the many buttons that
    // share a letter such as "M" stay apart by their id. A zero in `min_size` fits that side to
    // the text.
    const bool clicked = ImGui::Button(fmt::format("{}##{}", text, id).c_str(), min_size);
    ImGui::PopFont();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
    ui::log_last_item(id);
    return clicked;
}

// Speaks of the last item drawn, so it must be called directly after the widget it explains. The
// text goes through "%s" so that a percent sign in it is not read as a format.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A frame whose content is exactly `width` wide. On the console's ground it leaves its fill to it,
// but for its top down to `covered_to`, where the header row's buttons reach beneath it.
struct StripFrame {
    // `width` is the content alone; the fill drawn for the covered top is 12 wider, for the margin
    // of 6 on both sides. If the strip starts at y 100 and the header's buttons reach to 103, the
    // 3 points between them are filled here even on the ground.
    StripFrame(ImU32 stroke, float stroke_width, float width, float covered_to)
        : on_ground(ground_beneath(strip_fill)), frame(std::in_place, [&] {
              const ImVec2 top = ImGui::GetCursorScreenPos();
              if (on_ground && covered_to > top.y)
                  ImGui::GetWindowDrawList()->AddRectFilled(top, ImVec2(top.x + width + 12, covered_to), strip_fill, 6,
                                                            ImDrawFlags_RoundCornersTop);
              return ui::FrameStyle{ui::Margin::same(6), on_ground ? 0 : strip_fill, {stroke_width, stroke}, 6};
          }()) {
        // An item of no height that holds the content at `width`, so a strip with narrow contents
        // does not shrink.
        ImGui::Dummy(ImVec2(width, 0));
    }
    ~StripFrame() {
        // The frame has to be closed before its rectangle is read: until then the last item is
        // whatever widget was drawn inside it. The radius told to the ground must equal the one in
        // the frame's style, or the corners would not meet.
        frame.reset();
        if (on_ground) stand_on_ground(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), 6);
    }
    // A copy would close the frame and report its place to the ground a second time.
    StripFrame(const StripFrame&) = delete;
    StripFrame& operator=(const StripFrame&) = delete;
    // Must stay declared before `frame`: members are built in the order of declaration, and the
    // initialiser of `frame` reads this flag to choose its fill.
    bool on_ground;
    std::optional<ui::Frame> frame;
};

// Where a strip's clicks on its chain go: the document, which makes each one step.
document::ChainHandover chain_hand_over(const app::MasterPanelContext& app, devices::fx::FxTarget target) {
    // The master is the default and needs no owner. For a track or a return bus the id is looked
    // up now, so the hand-over stays tied to that owner even if its index changes later. An index
    // past the end gives an empty function, which callers must test before use.
    document::EditedChain chain = document::EditedChain::Master;
    Uuid owner;
    switch (target.kind) {
        case Kind::Track:
            if (target.index >= app.tracks.size()) return nullptr;
            chain = document::EditedChain::TrackFx;
            owner = app.tracks[target.index].id;
            break;
        case Kind::ReturnBus:
            if (target.index >= app.return_buses.size()) return nullptr;
            chain = document::EditedChain::ReturnBus;
            owner = app.return_buses[target.index].id;
            break;
        case Kind::Master: break;
    }
    // Holds the context by reference and therefore must not outlive it; the kind of chain and the
    // owner's id are copied.
    return [&app, chain, owner](std::vector<model::FxSlotData> after) { return app.edits.apply_chain(chain, owner, std::move(after)); };
}

// The add-effect drop-down of a strip, for its chain.
bool add_fx_combo(const app::MasterPanelContext& app, devices::fx::FxTarget target, std::vector<model::FxSlotData>& chain,
                  const std::string& id, float width, ImU32 accent, std::uint32_t outline_alpha = 120) {
    // Set through `on_added`, which holds it by reference, so the result covers additions reported
    // while this call runs, from the open menu or from the answers after it.
    bool added = false;
    devices::fx::AddFxServices s;
    s.sample_rate = engine_rate(app);
    s.scanned = &app.prefs.browser.scanned_plugins;
    s.factories = app.plugin_factories ? &*app.plugin_factories : nullptr;
    s.pick_plugin_file = app.pick_plugin_file;
    s.pick_lv2_folder = app.pick_lv2_bundle;
    s.pick_script_file = app.pick_script_fx_file;
    s.plugins_unavailable = plugin_effects_refusal(app.prefs);
    s.on_added = [&] {
        added = true;
        app.edits.mark_dirty();
    };
    // The load is put in the queue shared with the device chain view.
    s.on_load_started = [](devices::fx::PluginFxLoad load) { devices::fx_chain_view::pending_plugin_loads().push_back(std::move(load)); };
    s.hand_over = chain_hand_over(app, target);
    // The outline is the accent with its alpha replaced: the mask clears the top byte and the
    // shift puts `outline_alpha` there, so 120 gives a bit under half opacity.
    ui::Frame frame(ui::FrameStyle{{4, 4, 2, 2}, panel, {1.0f, (accent & 0x00FFFFFFu) | (outline_alpha << 24)}, 3});
    ImGui::SetNextItemWidth(width);
    // The box's text, strong in the accent, is painted over an empty preview: the menu it opens
    // keeps the toolkit's own text (a font pushed here would have to be popped inside the menu's
    // window).
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // Position and height are read before the box is drawn, because drawing it moves the cursor.
    // The window's draw list is also taken beforehand: once the menu is open, the current window
    // is the menu's.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float box_h = ImGui::GetFrameHeight();
    const bool open = ImGui::BeginCombo(("##" + id).c_str(), "", ImGuiComboFlags_HeightLarge);
    ui::log_last_item(id);
    constexpr float text_size = 10.0f;
    // Centred by height: in a box 20 high the 10-point text starts 5 below its top.
    painter->AddText(ui::current_window().shared().fonts.font(text_size, ui::FontFamily::Bold), text_size,
                     ImVec2(at.x + ImGui::GetStyle().FramePadding.x, at.y + (box_h - text_size) / 2), accent, "+ Add FX");
    if (open) {
        devices::fx::add_fx_menu(target, chain, app.command_tx, s);
        ImGui::EndCombo();
    }
    // Called in each frame the strip is drawn, whether the menu is open or not, since an answer to
    // a choice made in the menu can come after it has closed.
    devices::fx::add_fx_answers(target, chain, app.command_tx, s);
    return added;
}

// The insert rows of a chain; the removal asked for (the last one clicked) is handed to the
// document after the list.
void insert_list(const app::MasterPanelContext& app, devices::fx::FxTarget target, std::vector<model::FxSlotData>& chain, float width,
                 const std::string& prefix, bool& name_clicked) {
    // Removal waits until the loop is over: taking a slot out in the middle would shift the later
    // slots under the running index.
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // The rows use the same widget ids ("##bypass", "##name", "##remove"); the slot's index
        // keeps them apart.
        ImGui::PushID(static_cast<int>(i));
        const auto clicks = insert_row(chain[i], width, fmt::format("{} {}", prefix, i));
        ImGui::PopID();
        if (clicks.name) name_clicked = true;
        if (clicks.bypass) {
            // The row switched its slot; the document makes the switch from the chain as it was,
            // one step of the history.
            auto after = chain;
            // Example: an active slot is clicked and the row sets its bypass to true. `after`
            // keeps true, this line puts the live chain back to false, and the document then sees
            // a real difference between the two.
            chain[i].bypass = !chain[i].bypass;
            if (const auto hand_over = chain_hand_over(app, target); hand_over && hand_over(std::move(after)))
                devices::fx_chain_view::set_pending_bypass(target, i, chain[i].bypass);
        }
        if (clicks.remove) removal = i;
        ImGui::Dummy(ImVec2(0, 2));
    }
    if (removal) {
        // Without a hand-over (the strip's track or bus is not there) the removal is dropped and
        // the chain stays as it is.
        const auto hand_over = chain_hand_over(app, target);
        if (!hand_over) return;
        devices::fx_chain_view::ChainContext ctx{target, app.command_tx, nullptr, {}, hand_over};
        devices::fx_chain_view::remove_slot(ctx, chain, *removal);
    }
}

// Peaks and levels are linear amplitudes, zero for silence. The loudness is in LUFS and starts
// below the -120 limit under which a track strip leaves its line out.
struct MeterValues {
    float peak_l = 0, peak_r = 0, level_l = 0, level_r = 0;
    float lufs = -144.0f;
};

// No table gives silence. A track the table has no entry for also gives silence, with a loudness
// of minus infinity, so both cases hide the loudness line.
MeterValues track_meter(const mixbus::MeterTable* meters, std::size_t track) {
    MeterValues v;
    if (!meters) return v;
    if (track >= meters->tracks.size()) {
        v.lufs = -std::numeric_limits<float>::infinity();
        return v;
    }
    const auto& r = meters->tracks[track];
    // Relaxed loads suffice for display: each value is whole, but the five may come from different
    // moments, so nothing should be derived that needs them to match.
    constexpr auto relaxed = std::memory_order_relaxed;
    v.peak_l = r.peak_left.load(relaxed);
    v.peak_r = r.peak_right.load(relaxed);
    v.level_l = r.rms_left.load(relaxed);
    v.level_r = r.rms_right.load(relaxed);
    v.lufs = r.integrated.load(relaxed);
    return v;
}

// The longest run of whole UTF-8 characters that fits `width` in the current font, with "…"
// when the text is cut.
std::string elided_to(std::string_view text, float width) {
    const auto w = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
    if (w(text) <= width) return std::string(text);
    constexpr std::string_view dots = "\u2026";
    // Space left once the ellipsis is counted. If it is zero or less, the loop does not start and
    // the ellipsis alone is returned, even where that is wider than `width`.
    const float room = width - w(dots);
    std::size_t keep = 0;
    // `next` steps over continuation bytes (those of the form 10xxxxxx), so a cut falls between
    // characters. Example: with characters and ellipsis 6 wide and `width` 24, "Reverb" needs 36;
    // the room is 18, three characters fit, and the result is "Rev" with the ellipsis.
    for (std::size_t i = 0; i < text.size() && room > 0;) {
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        if (w(text.substr(0, next)) > room) break;
        keep = i = next;
    }
    return std::string(text.substr(0, keep)) + std::string(dots);
}

// Measures with the same face and size the label is drawn with, or the text would sit off centre.
// Text wider than `width` gets no shift and starts at the left: 30 in a width of 80 moves by 25,
// 90 by 0.
void centred(const std::string& text, float size, ImU32 colour, float width, bool strong = false) {
    ImGui::PushFont(ui::current_window().shared().fonts.font(size, strong ? ui::FontFamily::Bold : ui::FontFamily::Proportional));
    const float w = ImGui::CalcTextSize(text.c_str()).x;
    ImGui::PopFont();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - w) / 2));
    if (strong)
        ui::bold_label(text, size, colour);
    else
        ui::label_sized(text, size, colour);
}

// `volume` is a linear gain while `peak_db` is already in decibels, with any metering offset
// included, so the red limit of -3 applies to the number as shown.
void level_readouts(float volume, float peak_db, float width) {
    const float vol_db = level_db(volume);
    centred(db_text(vol_db), 10, value_white, width, true);
    centred(db_text(peak_db), 10, peak_db > -3.0f ? red : value_white, width);
}

// Shows the name, or a text field while this track is being renamed. `rename_track` holds a single
// index, so one strip at most is in that state, and `rename_buffer` keeps the text from frame to
// frame.
void name_field(const app::MasterPanelContext& app, std::size_t ti, float width) {
    auto& track = app.tracks[ti];
    auto& c = app.console;
    if (c.rename_track == ti) {
        char buffer[256];
        // The field works on a copy of up to 255 bytes plus the closing zero. `rename_buffer` is
        // replaced only when the text is edited, so opening and leaving the field does not shorten
        // a longer name.
        const auto n = std::min(c.rename_buffer.size(), sizeof(buffer) - 1);
        std::copy_n(c.rename_buffer.data(), n, buffer);
        buffer[n] = 0;
        ImGui::SetNextItemWidth(width);
        // Focus is asked for only while nothing is active: it starts the typing in the first
        // frame, and once the field is active the request is not repeated.
        if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
        if (ImGui::InputText("##rename", buffer, sizeof(buffer))) c.rename_buffer = buffer;
        ui::log_last_item(fmt::format("rename {}", ti));
        // Leaving the field ends the rename. The name is trimmed, so "  Bass " becomes "Bass"; an
        // empty or unchanged name makes no edit. Escape does not come this far, since the header
        // has cleared `rename_track` before the strips are drawn.
        if (ImGui::IsItemDeactivated()) {
            std::string name = c.rename_buffer;
            const auto first = name.find_first_not_of(" \t\r\n");
            const auto last = name.find_last_not_of(" \t\r\n");
            name = first == std::string::npos ? std::string{} : name.substr(first, last - first + 1);
            if (!name.empty() && name != track.data.name)
                app.edits.apply(document::action::RecordChange{track.id, {.name = track.data.name}, {.name = name}});
            c.rename_track.reset();
            c.rename_buffer.clear();
        }
        return;
    }
    ImGui::PushFont(ui::current_window().shared().fonts.font(11, ui::FontFamily::Bold));
    ImGui::PushStyleColor(ImGuiCol_Text, value_white);
    // A long name is cut at the strip's width instead of running into the next strip.
    ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                        ImVec2(ImGui::GetCursorScreenPos().x + width, ImGui::GetCursorScreenPos().y + 20), true);
    ImGui::Selectable(fmt::format("{}##name", track.data.name).c_str(), false, 0, ImVec2(width, 0));
    ImGui::PopClipRect();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ui::log_last_item(fmt::format("track name {}", ti));
    tooltip("Double-click to rename");
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        // The field takes the name's place from the next frame on, starting from the present name.
        c.rename_track = ti;
        c.rename_buffer = track.data.name;
    }
}

void colour_bar(const app::MasterPanelContext& app, std::size_t ti, float width) {
    auto& track = app.tracks[ti];
    const auto [r, g, b] = track.data.color;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The button supplies the clicks and the rectangle after it the look. A left click opens the
    // swatches in the strip; a right click opens the popup, which attaches to this item and must
    // follow it before another item is made.
    ImGui::InvisibleButton("##colour", ImVec2(width, 4));
    ui::log_last_item(fmt::format("track colour {}", ti));
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + width, p.y + 4), IM_COL32(r, g, b, 255), 1);
    // Through the document: the colour is written, sent and one step of the history.
    const auto set_colour = [&](const std::array<std::uint8_t, 3>& c) {
        app.edits.apply(document::action::RecordChange{track.id, {.colour = track.data.color}, {.colour = c}});
    };
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) app.console.colour_picker_track = ti;
    if (ImGui::BeginPopupContextItem("colour_menu")) {
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const auto& c = palette[i];
            ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c[0], c[1], c[2], 255));
            ImGui::PushFont(font(14));
            if (ImGui::Button(fmt::format("\u25a0##pal{}", i).c_str())) {
                set_colour(c);
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopFont();
            ImGui::PopStyleColor();
        }
        ImGui::EndPopup();
    }
    // One index serves all strips, so opening the swatches on one track closes them on another.
    if (app.console.colour_picker_track != ti) return;
    ui::Frame frame(ui::FrameStyle{ui::Margin::same(4), panel, {0.5f, outline}, 4});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    float x = 0;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto& c = palette[i];
        // `x` is where the next swatch would start, in steps of 14 (12 and a spacing of 2).
        // Example with `width` 80, a limit of 72: the fifth swatch starts at 56 and ends its step
        // at 70, so it fits; the sixth would reach 84 and starts a new row with `x` back at 0.
        if (i > 0 && x + 14 <= width - 8) ImGui::SameLine();
        else if (i > 0) x = 0;
        const ImVec2 q = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton(fmt::format("##swatch{}", i).c_str(), ImVec2(12, 12))) {
            set_colour(c);
            app.console.colour_picker_track.reset();
        }
        ui::log_last_item(fmt::format("swatch {} {}", ti, i));
        ImGui::GetWindowDrawList()->AddRectFilled(q, ImVec2(q.x + 12, q.y + 12), IM_COL32(c[0], c[1], c[2], 255), 2);
        x += 14;
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("\u2715##close_swatches")) app.console.colour_picker_track.reset();
    ImGui::PopStyleVar();
}

// The meter beside the fader; while the fader moves, the document writes and sends each value,
// and a drag that ends goes into the undo history as the value before the drag.
void meter_and_fader(const app::MasterPanelContext& app, std::size_t ti, const MeterValues& m, float h) {
    // Must run inside the strip's pushed id: "fader_start" is hashed with it, which gives each
    // track its own remembered value in the window's storage.
    auto& track = app.tracks[ti];
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 0));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(28, h));
    stereo_meter(ImGui::GetWindowDrawList(), p, ImVec2(p.x + 28, p.y + h), m.peak_l, m.peak_r, m.level_l, m.level_r);
    ImGui::SameLine();
    // Read before the fader is drawn, because a press can already move the value in its first
    // frame.
    const float before = track.data.volume;
    float volume = before;
    const auto r = fader(fmt::format("track fader {}", ti).c_str(), volume, h);
    // `volume` is a local copy; the track itself is changed by the document, which is why `record`
    // below takes the final value from the track.
    if (r.changed) app.edits.live(document::action::RecordChange{track.id, {.volume = before}, {.volume = volume}});
    if (r.drag_ended) {
        // The value before the drag is the one the toolkit remembered when it began.
        const float start = ImGui::GetStateStorage()->GetFloat(ImGui::GetID("fader_start"), before);
        app.edits.record(document::action::RecordChange{track.id, {.volume = start}, {.volume = track.data.volume}});
    }
    // Asks about the fader, still the last item here. Example: pressed at 0.8 and released at 1.1,
    // the frames between send their small changes live, and the recorded step goes from 0.8 to
    // 1.1.
    if (ImGui::IsItemActivated()) ImGui::GetStateStorage()->SetFloat(ImGui::GetID("fader_start"), before);
    ImGui::PopStyleVar();
}

void sends_grid(const app::MasterPanelContext& app, std::size_t ti, float width) {
    auto& data = app.tracks[ti].data;
    const Uuid track_id = app.tracks[ti].id;
    const std::size_t n = app.return_buses.size();
    // Tracks may hold fewer entries than there are buses. Missing sends are filled in as level 0
    // and post-fader, so the indexing by bus below stays in range; surplus entries are left alone.
    if (data.send_levels.size() < n) data.send_levels.resize(n, 0.0f);
    if (data.send_pre_fader.size() < n) data.send_pre_fader.resize(n, false);
    section_label("SENDS");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    if (ImGui::BeginTable(fmt::format("sends_grid_{}", ti).c_str(), 3, ImGuiTableFlags_SizingFixedFit, ImVec2(width, 0))) {
        for (std::size_t b = 0; b < n; ++b) {
            ImGui::TableNextColumn();
            ImGui::PushID(static_cast<int>(b));
            ui::label_sized(fmt::format("S{}", b + 1), 8, label_grey);
            // An edit carries the whole list of levels, not one send, so the list before the turn
            // is copied and the new one differs from it at `b` alone.
            const std::vector<float> levels_before = data.send_levels;
            float level = levels_before[b];
            const bool turned = ui::mini_knob(fmt::format("send {} {}", ti, b).c_str(), level, 0.0f, 1.0f).changed;
            // Must follow the knob at once: the edges belong to the last item drawn.
            const devices::GestureEdges edges = devices::gesture_edges();
            // A turn is written and sent by the document as it moves and is one step at its release.
            if (turned) {
                auto after = levels_before;
                after[b] = level;
                app.edits.live(document::action::RecordChange{track_id, {.send_levels = levels_before}, {.send_levels = std::move(after)}});
            }
            // For a turn from 0.2 to 0.6 the "before" list is today's list with 0.2 put back at
            // `b`, so undoing it leaves the other sends as they are.
            if (const auto start = devices::finished_drag(edges, levels_before[b], data.send_levels[b])) {
                auto at_press = data.send_levels;
                at_press[b] = *start;
                app.edits.record(
                    document::action::RecordChange{track_id, {.send_levels = std::move(at_press)}, {.send_levels = data.send_levels}});
            }
            const bool pre = data.send_pre_fader[b];
            if (framed_button(pre ? "PRE" : "POST", fmt::format("send pre {} {}", ti, b).c_str(), pre ? blue : label_grey, 8,
                              ImVec2(28, 12), 2)) {
                auto after = data.send_pre_fader;
                after[b] = !pre;
                app.edits.apply(document::action::RecordChange{track_id, {.send_pre_fader = data.send_pre_fader},
                                                               {.send_pre_fader = std::move(after)}});
            }
            tooltip(pre ? "Send is pre-fader \u2014 unaffected by channel volume" : "Send is post-fader \u2014 follows channel volume");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void separator(float h) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(separator_width, h));
    const float x = std::floor(p.x + separator_width / 2) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, p.y + 4), ImVec2(x, p.y + h - 4), outline, 1.0f);
}

}  // namespace

// --- Strip elements --------------------------------------------------------------------------

void section_label(std::string_view text) { ui::bold_label(text, 9, label_grey); }

// At or below -120 dB the level counts as silence, which includes the -144 that stands for zero
// and minus infinity. The sign is always printed: "+0.0 dB", "-6.0 dB".
std::string db_text(float db) { return db > -120.0f ? fmt::format("{:+.1f} dB", db) : std::string("-\u221e"); }

void db_readout(bool strong, ImU32 colour, float db) {
    if (strong)
        ui::bold_label(db_text(db), 10, colour);
    else
        ui::label_sized(db_text(db), 10, colour);
}

// Values within 0.02 of the middle read "C". Others are cut, not rounded, to a whole percentage
// and padded to three places: -0.5 gives "L 50", 0.255 gives "R 25" and 1 gives "R100".
std::string pan_label(float pan) {
    if (std::fabs(pan) < 0.02f) return "C";
    if (pan < 0) return fmt::format("L{:>3}", static_cast<int>(-pan * 100.0f));
    return fmt::format("R{:>3}", static_cast<int>(pan * 100.0f));
}

bool pan_slider(const char* id, float width, float& pan, devices::GestureEdges* edges) {
    ImGui::SetNextItemWidth(width);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 1));
    const bool changed = ImGui::SliderFloat(fmt::format("##{}", id).c_str(), &pan, -1.0f, 1.0f, "");
    // Taken between the slider and the label under it, because the label would become the last
    // item and hide the slider's press and release. Callers that keep no history pass null.
    if (edges) *edges = devices::gesture_edges();
    ImGui::PopStyleVar();
    ui::log_last_item(id);
    ui::label_sized(pan_label(pan), 9, dim_value);
    return changed;
}

// Two columns between the borders, on a scale from -60 to +6 dB. The level fills a column from the
// bottom and the peak is a line across it; both come in as linear amplitudes, and zero draws
// nothing.
void stereo_meter(ImDrawList* dl, ImVec2 mn, ImVec2 mx, float peak_l, float peak_r, float level_l, float level_r) {
    dl->AddRectFilled(mn, mx, panel, 2);
    dl->AddRect(mn, mx, outline, 2, 0, 0.5f);
    // Column width: the total less 2 at each side and 2 between, so a meter 28 wide has columns of
    // 11.
    const float m = (mx.x - mn.x - 6) / 2;
    const float yt = mn.y + 2, yb = mx.y - 2;
    // The scale spans 66 dB: -60 lands at the bottom, -27 halfway (33 of 66) and +6 or more at the
    // top. `column` drops anything at or below -60 beforehand.
    const auto y_of = [&](float d) { return yb - (yb - yt) * std::clamp((std::min(d, 6.0f) + 60.0f) / 66.0f, 0.0f, 1.0f); };
    const auto column = [&](float x0, float v, float p) {
        if (v > 0) {
            const float d = 20.0f * std::log10(v);
            if (d > -60.0f) dl->AddRectFilled(ImVec2(x0, y_of(d)), ImVec2(x0 + m, yb), ui::meter_colour(d));
        }
        if (p > 0) {
            const float d = 20.0f * std::log10(p);
            if (d > -60.0f) dl->AddLine(ImVec2(x0, y_of(d)), ImVec2(x0 + m, y_of(d)), ui::meter_colour(d), 2.0f);
        }
    };
    column(mn.x + 2, level_l, peak_l);
    column(mn.x + 4 + m, level_r, peak_r);
    // Zero dB lies 60 of the 66 dB up, about 145 points above the bottom of a meter 160 high.
    const float zero = mx.y - (mx.y - mn.y) * 60.0f / 66.0f;
    dl->AddLine(ImVec2(mn.x, zero), ImVec2(mx.x, zero), red, 1.0f);
}

// Edits a linear gain from 0 to 1.5 in place. The slider stays the last item on return, and
// callers rely on that when they ask `IsItemActivated` to note the value at the press.
FaderResponse fader(const char* id, float& value, float height) {
    const float old = value;
    bool changed = ImGui::VSliderFloat(fmt::format("##{}", id).c_str(), ImVec2(22, height), &value, 0.0f, 1.5f, "",
                                       ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item(id);
    // The toolkit's slider puts the value under the pointer: a tenth of each step towards it
    // would only slow the fader down and still end where the pointer is, at the grain of a
    // pixel. With Shift the fader follows a tenth of the pointer's movement from where it
    // stood (the slider's length less its grab and the toolkit's 2-point padding at each end).
    if (ImGui::IsItemActive() && ImGui::GetIO().KeyShift) {
        // Example: height 160 and a least grab size of 12 leave 144 points for the full 1.5, so
        // with Shift one point moves the gain by about 0.001. The lower bound of 1 keeps the
        // division valid for a very short fader.
        const float usable = std::max(height - 4.0f - ImGui::GetStyle().GrabMinSize, 1.0f);
        // Starts from `old`, which discards what the slider has just written. Screen y grows
        // downwards, hence the minus: moving up raises the gain.
        value = std::clamp(old - ImGui::GetIO().MouseDelta.y * 1.5f / usable * 0.1f, 0.0f, 1.5f);
        changed = value != old;
    }
    FaderResponse r;
    r.changed = changed;
    value = std::clamp(value, 0.0f, 1.5f);
    r.drag_ended = ImGui::IsItemDeactivatedAfterEdit();
    return r;
}

// Switches `slot.bypass` itself and also reports the click, while name and remove clicks are only
// reported. A caller that wants the bypass change in the history has to put the flag back first,
// as `insert_list` does.
InsertClicks insert_row(model::FxSlotData& slot, float width, const std::string& log_prefix) {
    InsertClicks clicks;
    ui::Frame frame(ui::FrameStyle{{4, 4, 2, 2}, devices::fx_row_colour(slot.fx_type, slot.bypass), {0.5f, outline}, 3});
    const float inner = std::max(width - 8, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    ImGui::PushFont(font(10));
    const float row_x = ImGui::GetCursorPosX();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
    if (ImGui::Button(slot.bypass ? "\u25cb##bypass" : "\u25cf##bypass", ImVec2(0, 14))) {
        slot.bypass = !slot.bypass;
        clicks.bypass = true;
    }
    ImGui::PopStyleColor();
    ui::log_last_item(log_prefix + " bypass");
    tooltip(slot.bypass ? "Enable" : "Bypass");
    ImGui::SameLine();
    const float x_w = ImGui::CalcTextSize("\u00d7").x;
    // What remains for the name after the bypass button, the remove sign and the spacing of 3
    // before it. With 88 inside, 13 used so far and a sign 6 wide, the name gets 66; it is never
    // given less than 4.
    const float name_w = std::max(inner - (ImGui::GetCursorPosX() - row_x) - x_w - 3, 4.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, slot.bypass ? IM_COL32(200, 200, 200, 255) : IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
    ImGui::PushFont(ui::current_window().shared().fonts.font(10, ui::FontFamily::Bold));
    if (ImGui::Button(fmt::format("{}##name", devices::fx_row_name(slot.fx_type, name_w)).c_str(), ImVec2(name_w, 14))) clicks.name = true;
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ui::log_last_item(log_prefix + " name");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(220, 220, 220, 255));
    if (ImGui::Button("\u00d7##remove", ImVec2(0, 14))) clicks.remove = true;
    ImGui::PopStyleColor();
    ui::log_last_item(log_prefix + " remove");
    tooltip("Remove FX");
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return clicks;
}

// --- Strips ----------------------------------------------------------------------------------

void track_strip(const StripInputs& in, std::size_t ti) {
    const auto& app = in.app;
    auto& track = app.tracks[ti];
    const bool narrow = app.master_console.strip_narrow;
    const float W = in.width - 12;
    const devices::fx::FxTarget target{Kind::Track, ti};
    const MeterValues m = track_meter(in.meters, ti);
    // The louder side counts. When both are zero the result is -144 without the metering offset,
    // so silence shows as minus infinity in every metering mode.
    const float peak_db = (m.peak_l > 0 || m.peak_r > 0)
                              ? 20.0f * std::log10(std::max(m.peak_l, m.peak_r)) + metering_offset(app.metering_mode)
                              : -144.0f;
    // Ids inside the strip, the fader's remembered value among them, depend on this index; the
    // narrow strip's early return has to pop it too.
    ImGui::PushID(static_cast<int>(ti));
    StripFrame frame(outline, 0.5f, W, in.header_bottom);
    colour_bar(app, ti, W);
    ImGui::Dummy(ImVec2(0, 3));
    const auto mute_button = [&](ImVec2 size, float letter) {
        // Each toggle is an edit the document makes, one step of the history.
        if (framed_button("M", fmt::format("mute {}", ti).c_str(), track.data.mute ? red : label_grey, letter, size, 2))
            app.edits.apply(document::action::RecordChange{track.id, {.mute = track.data.mute}, {.mute = !track.data.mute}});
        tooltip("Mute");
    };
    // The narrow strip keeps name, mute, meter and fader, and sums the inserts up as active over
    // total: three effects with one bypassed read "FX 2/3".
    if (narrow) {
        name_field(app, ti, 36);
        mute_button(ImVec2(34, 14), 9);
        ImGui::Dummy(ImVec2(0, 2));
        meter_and_fader(app, ti, m, 130);
        ImGui::Dummy(ImVec2(0, 2));
        level_readouts(track.data.volume, peak_db, W);
        if (!track.data.fx_slots.empty()) {
            const auto active = std::count_if(track.data.fx_slots.begin(), track.data.fx_slots.end(), [](const auto& s) { return !s.bypass; });
            ImGui::Dummy(ImVec2(0, 4));
            centred(fmt::format("FX {}/{}", active, track.data.fx_slots.size()), 9, dim_value, W);
        }
        ImGui::PopID();
        return;
    }
    ui::label_sized(fmt::format("{:>2}", ti + 1), 9, label_grey);
    ImGui::SameLine();
    name_field(app, ti, 60);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
    if (framed_button("S", fmt::format("solo {}", ti).c_str(), track.data.solo ? amber : label_grey, 10, ImVec2(20, 16), 2))
        app.edits.apply(document::action::RecordChange{track.id, {.solo = track.data.solo}, {.solo = !track.data.solo}});
    tooltip("Solo");
    ImGui::SameLine();
    mute_button(ImVec2(20, 16), 10);
    ImGui::SameLine();
    // Unlike mute and solo, arming is written to the track directly, and the edits are then told
    // through `mark_unstepped`.
    if (framed_button("R", fmt::format("arm {}", ti).c_str(), track.data.record_armed ? red : label_grey, 10, ImVec2(20, 16), 2)) {
        track.data.record_armed = !track.data.record_armed;
        app.edits.mark_unstepped();
    }
    tooltip("Record Arm");
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 4));
    if (app.master_console.strip_show_trim) {
        section_label("TRIM");
        // The slider works in decibels while the track stores a linear gain, so +6 dB is stored as
        // about 2.0. A gain of zero or less has no decibel value and shows as the slider's lower
        // end.
        float trim_db = track.data.trim > 0 ? 20.0f * std::log10(track.data.trim) : -24.0f;
        ImGui::SetNextItemWidth(W - 2);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 1));
        const float trim_before = track.data.trim;
        const bool trim_changed = ImGui::SliderFloat("##trim", &trim_db, -24.0f, 24.0f, "");
        // Read while the slider is still the last item, before the label below replaces it.
        const devices::GestureEdges trim_edges = devices::gesture_edges();
        if (trim_changed)
            app.edits.live(document::action::RecordChange{track.id, {.trim = trim_before}, {.trim = std::pow(10.0f, trim_db / 20.0f)}});
        // The whole drag is one step, back to the trim at the press.
        if (const auto before = devices::finished_drag(trim_edges, trim_before, track.data.trim))
            app.edits.record(document::action::RecordChange{track.id, {.trim = *before}, {.trim = track.data.trim}});
        ImGui::PopStyleVar();
        ui::log_last_item(fmt::format("trim {}", ti));
        ui::label_sized(fmt::format("{:+.1f} dB", trim_db), 9, dim_value);
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (!app.return_buses.empty()) {
        sends_grid(app, ti, W);
        ImGui::Dummy(ImVec2(0, 4));
    }
    section_label("PAN");
    const float pan_before = track.data.pan;
    float pan = pan_before;
    devices::GestureEdges pan_edges;
    const bool pan_changed = pan_slider(fmt::format("pan {}", ti).c_str(), W - 2, pan, &pan_edges);
    // Snaps to the exact middle with the limit `pan_label` uses for "C", so a pan that is dragged
    // there and reads "C" is stored as 0. The snapped value matters only when the slider changed.
    if (pan != 0.0f && std::fabs(pan) < 0.02f) pan = 0.0f;
    if (pan_changed) app.edits.live(document::action::RecordChange{track.id, {.pan = pan_before}, {.pan = pan}});
    // The whole drag is one step, back to the pan at the press.
    if (const auto before = devices::finished_drag(pan_edges, pan_before, track.data.pan))
        app.edits.record(document::action::RecordChange{track.id, {.pan = *before}, {.pan = track.data.pan}});
    ImGui::Dummy(ImVec2(0, 6));
    section_label("METER");
    meter_and_fader(app, ti, m, 160);
    ImGui::Dummy(ImVec2(0, 4));
    level_readouts(track.data.volume, peak_db, W);
    // Left out when there is no meter table, no entry for the track, or a loudness of -120 or
    // less.
    if (m.lufs > -120.0f) centred(fmt::format("{:.1f} LUFS", m.lufs), 9, blue, W);
    ImGui::Dummy(ImVec2(0, 6));
    section_label("INSERTS");
    bool name_clicked = false;
    insert_list(app, target, track.data.fx_slots, W, fmt::format("track insert {}", ti), name_clicked);
    // Clicking an insert's name or adding an effect asks for the track's device view. The request
    // is just noted here and is answered after the whole pane has been drawn.
    if (name_clicked) in.requests.track_device_request = ti;
    if (add_fx_combo(app, target, track.data.fx_slots, fmt::format("track_strip_add_fx_{}", ti), W - 8, green))
        in.requests.track_device_request = ti;
    ImGui::PopID();
}

void return_strip(const StripInputs& in, std::size_t b) {
    const auto& app = in.app;
    auto& bus = app.return_buses[b];
    const bool narrow = app.master_console.strip_narrow;
    const float W = in.width - 12;
    const devices::fx::FxTarget target{Kind::ReturnBus, b};
    // Track strips push their plain index; the offset keeps the bus ids in a range of their own.
    ImGui::PushID(static_cast<int>(b) + 100000);
    StripFrame frame((blue & 0x00FFFFFFu) | (150u << 24), 0.8f, W, in.header_bottom);
    ImGui::PushFont(ui::current_window().shared().fonts.font(9, ui::FontFamily::Monospace));
    ImGui::PushStyleColor(ImGuiCol_Text, blue);
    ImGui::TextUnformatted("RET");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    {
        // One line, cut with an ellipsis at the strip's edge.
        const float room = std::max(ImGui::GetItemRectMin().x + W - ImGui::GetCursorScreenPos().x, 4.0f);
        // The name and the measuring in `elided_to` must use this same size, which is why the font
        // is pushed around the call.
        const float size = narrow ? 10.0f : 11.0f;
        ImFont* strong = ui::current_window().shared().fonts.font(size, ui::FontFamily::Bold);
        ImGui::PushFont(strong);
        ui::bold_label(elided_to(bus.name, room), size, value_white);
        ImGui::PopFont();
    }
    ImGui::Dummy(ImVec2(0, 4));
    float h = 130;
    if (!narrow) {
        section_label("METER");
        h = 160;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 0));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(28, h));
    stereo_meter(ImGui::GetWindowDrawList(), p, ImVec2(p.x + 28, p.y + h), 0, 0, 0, 0);
    ImGui::SameLine();
    // As a track's fader: the document writes and sends each value, and the drag is one step.
    const float volume_before = bus.volume;
    float volume = volume_before;
    const auto moved = fader(fmt::format("return fader {}", b).c_str(), volume, h);
    // The change names no track: the owner id is empty, and the bus is named inside `BusVolume`
    // with its value.
    if (moved.changed)
        app.edits.live(document::action::RecordChange{{}, {.return_volume = document::BusVolume{bus.id, volume_before}},
                                                      {.return_volume = document::BusVolume{bus.id, volume}}});
    if (moved.drag_ended) {
        const float start = ImGui::GetStateStorage()->GetFloat(ImGui::GetID("return_fader_start"), volume_before);
        app.edits.record(document::action::RecordChange{{}, {.return_volume = document::BusVolume{bus.id, start}},
                                                        {.return_volume = document::BusVolume{bus.id, bus.volume}}});
    }
    // Kept under a key of its own and the strip's id, noted at the press and read back when the
    // drag ends.
    if (ImGui::IsItemActivated()) ImGui::GetStateStorage()->SetFloat(ImGui::GetID("return_fader_start"), volume_before);
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 4));
    centred(db_text(level_db(bus.volume)), 10, value_white, W, true);
    if (narrow) {
        if (!bus.fx.empty()) {
            const auto active = std::count_if(bus.fx.begin(), bus.fx.end(), [](const auto& s) { return !s.bypass; });
            ImGui::Dummy(ImVec2(0, 4));
            centred(fmt::format("FX {}/{}", active, bus.fx.size()), 9, dim_value, W);
        }
        ImGui::PopID();
        return;
    }
    ImGui::Dummy(ImVec2(0, 6));
    section_label("INSERTS");
    bool name_clicked = false;
    insert_list(app, target, bus.fx, W, fmt::format("return insert {}", b), name_clicked);
    if (name_clicked) in.requests.return_bus = b;
    if (add_fx_combo(app, target, bus.fx, fmt::format("return_strip_add_fx_{}", b), W - 8, blue, 150)) {
        in.requests.return_bus = b;
        // The bus now holds another set of effects, so the parameter list kept for it no longer
        // fits and is dropped.
        app.engine.forget_param_list({engine_link::ParamChain::Kind::ReturnBus, bus.id});
    }
    ImGui::PopID();
}

void master_strip(const StripInputs& in) {
    const auto& app = in.app;
    const devices::fx::FxTarget target{Kind::Master, 0};
    // The master strip has a fixed width and does not follow the narrow setting.
    constexpr float W = master_strip_width - 12;
    float peak_l = 0, peak_r = 0, level_l = 0, level_r = 0;
    // Without a meter table the values stay zero: the meter is empty and the peak reads minus
    // infinity.
    if (in.meters) {
        constexpr auto relaxed = std::memory_order_relaxed;
        peak_l = in.meters->master.peak_left.load(relaxed);
        peak_r = in.meters->master.peak_right.load(relaxed);
        level_l = in.meters->master.rms_left.load(relaxed);
        level_r = in.meters->master.rms_right.load(relaxed);
    }
    ImGui::PushID("master_strip");
    StripFrame frame((green & 0x00FFFFFFu) | (180u << 24), 1.0f, W, in.header_bottom);
    ui::bold_label("MASTER", 11, green);
    ImGui::Dummy(ImVec2(0, 4));
    section_label("PAN");
    (void)pan_slider("master pan", 96, app.console.master_pan);
    if (app.console.master_pan != 0.0f && std::fabs(app.console.master_pan) < 0.02f) app.console.master_pan = 0.0f;
    ImGui::Dummy(ImVec2(0, 6));
    section_label("METER");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 0));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    constexpr float h = 160;
    ImGui::Dummy(ImVec2(28, h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    stereo_meter(dl, p, ImVec2(p.x + 28, p.y + h), peak_l, peak_r, level_l, level_r);
    const std::uint8_t k = app.master_console.k_system;
    if (k >= 1 && k <= 3) {
        // Heights above the scale's floor of -60 dB, so the mark stands at -20, -14 or -12 dB for
        // settings 1, 2 and 3. For 1 that is 40 of 66 dB, about 97 points up a meter 160 high.
        // Other settings draw no mark.
        const float v = k == 1 ? 40.0f : k == 2 ? 46.0f : 48.0f;
        const float y = p.y + h - h * std::min(v / 66.0f, 1.0f);
        dl->AddLine(ImVec2(p.x - 2, y), ImVec2(p.x + 30, y), blue, 1.5f);
    }
    ImGui::SameLine();
    const float master_before = app.master_volume;
    float master = master_before;
    const auto r = fader("master fader", master, h);
    if (r.changed) app.edits.live(document::action::RecordChange{{}, {.master_volume = master_before}, {.master_volume = master}});
    // The whole drag is one step, back to the level at the press.
    if (r.drag_ended) {
        const float start = ImGui::GetStateStorage()->GetFloat(ImGui::GetID("master_fader_start"), master_before);
        app.edits.record(document::action::RecordChange{{}, {.master_volume = start}, {.master_volume = app.master_volume}});
    }
    if (ImGui::IsItemActivated()) ImGui::GetStateStorage()->SetFloat(ImGui::GetID("master_fader_start"), master_before);
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 4));
    centred(db_text(level_db(app.master_volume)), 10, value_white, W, true);
    const float peak_db = level_db(std::max(peak_l, peak_r));
    centred(db_text(peak_db), 10, peak_db > -3.0f ? red : value_white, W);
    ImGui::Dummy(ImVec2(0, 6));
    section_label("INSERTS");
    bool name_clicked = false;
    insert_list(app, target, app.master_fx, 96, "master insert", name_clicked);
    if (name_clicked) in.requests.master_effects = true;
    if (add_fx_combo(app, target, app.master_fx, "master_strip_add_fx", 88, green)) in.requests.master_effects = true;
    ImGui::PopID();
}

// --- Pane ------------------------------------------------------------------------------------

float track_area_width(float available, float w, std::size_t n) {
    // Every return strip takes its width and 4 of spacing, and the group 6 more: two strips of 100
    // need 2 * 104 + 6 = 214. Without buses nothing is set aside.
    const float returns = n > 0 ? (w + 4) * static_cast<float>(n) + 6 : 0.0f;
    // What the master strip and the returns leave over goes to the tracks. Below 120 the track
    // area stops shrinking, and the row then runs wider than the space it has.
    return std::max(120.0f, available - master_strip_width - separator_width - 4 - returns);
}

void console_header(const app::MasterPanelContext& app) {
    auto& settings = app.master_console;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    ImGui::AlignTextToFramePadding();
    ui::bold_label("CONSOLE", 10, label_grey);
    ImGui::SameLine();
    const std::string width_text = settings.strip_narrow ? ui::icons::text(0xE534) + " Wide" : ui::icons::text(0xE530) + " Narrow";
    if (framed_button(width_text.c_str(), "strip width", value_white, 10, ImVec2(0, 18), 3)) {
        settings.strip_narrow = !settings.strip_narrow;
        app.edits.mark_dirty();
    }
    tooltip("Toggle narrow / wide channel strip width");
    ImGui::SameLine();
    if (framed_button("TRIM", "strip trim", settings.strip_show_trim ? green : label_grey, 10, ImVec2(0, 18), 3,
                      ui::FontFamily::Bold)) {
        settings.strip_show_trim = !settings.strip_show_trim;
        app.edits.mark_dirty();
    }
    tooltip("Toggle pre-fader trim row on every strip");
    // Has to happen before the strips are drawn. With `rename_track` cleared, the name field does
    // not appear in this frame, so its end-of-edit branch cannot store the text typed so far.
    if (app.console.rename_track && ui::input().key_pressed(SDLK_ESCAPE)) {
        app.console.rename_track.reset();
        app.console.rename_buffer.clear();
    }
    ImGui::SameLine();
    // From the right edge: the chain group, a gap, "CHAIN".
    follow_live_chain(app.console, app.master_fx);
    // Where the left-hand buttons end. The label placed later may not go left of this point, so in
    // a narrow pane it does not cover them.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    chain_slot_bar(app);
    // The bar lays itself out from the right edge leftwards; the cursor it leaves is taken as its
    // left end, and "CHAIN" goes 8 to the left of that.
    const ImVec2 left_of_bar = ImGui::GetCursorScreenPos();
    ImGui::PushFont(font(9));
    const float chain_w = ImGui::CalcTextSize("CHAIN").x;
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(ImVec2(std::max(start.x, left_of_bar.x - 8 - chain_w), left_of_bar.y + 2));
    ui::label_sized("CHAIN", 9, label_grey);
    ImGui::PopStyleVar();
    chain_file_error_line(app);
}

void strip_row(const StripInputs& in, float area) {
    const auto& app = in.app;
    const std::size_t n = app.return_buses.size();
    // At least 1, because the toolkit takes a child height of zero to mean the rest of the window
    // and a negative one as measured from its end.
    const float H = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 0));
    // The tracks alone sit in the scrolling child; returns and master are drawn outside it and
    // stay in view however far the tracks are scrolled.
    ImGui::BeginChild("console_track_area", ImVec2(area, H), false, ImGuiWindowFlags_HorizontalScrollbar);
    for (std::size_t t = 0; t < app.tracks.size(); ++t) {
        if (t > 0) ImGui::SameLine();
        // A group makes the strip one item, so `SameLine` puts the next strip beside all of it and
        // not beside its last widget.
        ImGui::BeginGroup();
        track_strip(in, t);
        ImGui::EndGroup();
    }
    ImGui::EndChild();
    // The separator before the returns is drawn only when there are any; the one before the master
    // is always there.
    if (n > 0) {
        ImGui::SameLine();
        separator(H);
        for (std::size_t b = 0; b < n; ++b) {
            ImGui::SameLine();
            ImGui::BeginGroup();
            return_strip(in, b);
            ImGui::EndGroup();
        }
    }
    ImGui::SameLine();
    separator(H);
    ImGui::SameLine();
    ImGui::BeginGroup();
    master_strip(in);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

void strips_pane(const app::MasterPanelContext& app, const mixbus::MeterTable* meters, StripRequests& requests) {
    console_header(app);
    // The header's buttons reach a little below the line the strips start on.
    const float header_bottom = ImGui::GetCurrentWindow()->DC.CursorMaxPos.y;
    ImGui::Dummy(ImVec2(0, 2));
    // Read after the header has run, so a click on the width button takes effect in the same
    // frame.
    const float w = app.master_console.strip_narrow ? narrow_strip : wide_strip;
    const float area = track_area_width(ImGui::GetContentRegionAvail().x, w, app.return_buses.size());
    // All strips share this one record, so they write into the same `requests`. `header_bottom` is
    // a screen position and holds inside the scrolling child too.
    StripInputs in{app, meters, w, requests, header_bottom};
    strip_row(in, area);
}

void answer_requests(const app::MasterPanelContext& app, const StripRequests& r) {
    auto& panels = app.panels;
    // The index is checked again here, as it comes from the caller; one past the end is ignored.
    // When several requests are set, the later blocks overwrite the focus: master wins over a bus
    // and a bus over a track, though the track is still selected.
    if (r.track_device_request && *r.track_device_request < app.tracks.size()) {
        app.tracks.selected_row() = *r.track_device_request;
        panels.device_focus = 0;
        panels.bottom_panel_open = true;
        panels.bottom_view = view_state::BottomView::DeviceChain;
    }
    if (r.return_bus && *r.return_bus < app.return_buses.size()) {
        // Focus 0 is the selected track, 1 to n are the return buses and n + 1 is the master. With
        // three buses the first gives 1, the third 3 and the master 4.
        panels.device_focus = *r.return_bus + 1;
        panels.bottom_panel_open = true;
        panels.bottom_view = view_state::BottomView::DeviceChain;
    }
    if (r.master_effects) {
        panels.device_focus = app.return_buses.size() + 1;
        panels.bottom_panel_open = true;
        panels.bottom_view = view_state::BottomView::DeviceChain;
    }
}

}  // namespace plix::master_panel::console

/*
 * Draws the synthesizer's editor each frame and fills the override map from the engine's saved
 * state. The panel handles zoom and the tool row first, then polls for the state, then draws the
 * header bar and the reaction page inside one box. Poll, header and page work on the same
 * parameter context, so a patch that arrives in a frame is already visible to the controls drawn
 * after it. A request still waiting for its answer lives in the interface memory between frames,
 * and the synchronised marker in the map ends the polling.
 */
#include "synth_panels/reactor.hpp"

#include "app/instrument_edits.hpp"
#include "commands/areas/instrument_state.hpp"
#include "rt/reply.hpp"
#include "synth_panels/header_bars.hpp"
#include "synth_panels/subtractive_frame.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::synth_panels::alchemy {

namespace {
// Null selects the built-in page. One pointer serves every panel, so an installed page replaces
// the reaction page on all tracks.
ReactionPage installed_page = nullptr;
}  // namespace

void reaction_page(ReactionPageContext& page) {
    if (installed_page) installed_page(page);
    else draw_reaction_page(page);
}

// Hands back the page that was installed before, so a caller can restore it afterwards; passing
// null returns to the built-in page.
ReactionPage install_reaction_page(ReactionPage page) { return std::exchange(installed_page, page); }

}  // namespace plix::synth_panels::alchemy

namespace plix::synth_panels {

namespace {

constexpr ImU32 accent = IM_COL32(0x4c, 0xff, 0x8c, 255);
constexpr ImU32 header_fill = IM_COL32(0x18, 0x1a, 0x1e, 255);

float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

// Index 0 is the engine's sine, which the box shows as "Auto": the automatic choice.
constexpr std::array<const char*, 31> osc_models = {
    "Sine",  "Saw",   "Square",   "Tri",    "SuperSaw", "Pulse", "CSaw",  "Morph", "SawSq",    "SinFold", "Buzz",
    "3\u00d7Saw", "Harmo", "FM",   "FeedFM", "ChaosFM",  "WTable", "WLine", "WMap",  "Swarm",    "3\u00d7Ring", "Toy",
    "FltNoise", "TwinPk", "Particle", "Grain", "VOSIM", "Vowel", "VowelFOF", "ResLP", "ResBP"};

using StateReply = rt::ReplyReceiver<std::optional<std::vector<std::uint8_t>>>;

// Built from the track's Uuid, so the pending requests of different tracks stay apart in the
// shared interface memory.
ImGuiID request_key(const Uuid& track) { return ui::memory_id(fmt::format("alchemy_state_request#{}", track.to_string())); }

void sized_text(std::string_view text, float size, ImU32 colour) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
    // Taken before the Dummy moves the cursor on. The Dummy reserves the space and becomes the
    // last item, which the log call below refers to; text added to the draw list is no item
    // itself.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    ImGui::GetWindowDrawList()->AddText(font, size, at, colour, text.data(), text.data() + text.size());
    ui::log_last_item(text);
}

void osc_box(devices::InstrumentParamContext& ctx, float z) {
    const std::string box_id = fmt::format("alchemy_solaris_shape_{}", ctx.track);
    ImGui::PushID(box_id.c_str());
    const char* shown = alchemy_osc_model_name(devices::current_value(ctx, alchemy_ids::osc_shape));
    ImGui::PushFont(ui::current_window().shared().fonts.font(9 * z));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colours::light_text);
    const std::string face = std::string(shown) + "##osc_face";
    const bool clicked = ImGui::Button(face.c_str(), ImVec2(84 * z, 0));
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ui::log_last_item(fmt::format("Osc: {}", shown));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImGuiID popup = ImGui::GetID("##osc_list");
    // The button reports its click on release, frames after the press, so whether the list was
    // open at the press has to be kept in the window's storage rather than in a local.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A click on the face while the list is open closes it: the press outside the list has closed
    // it already, so the release must not open it again.
    if (ImGui::IsItemActivated()) storage->SetBool(popup + 1, ImGui::IsPopupOpen(popup, 0));
    if (clicked && !storage->GetBool(popup + 1, false)) ImGui::OpenPopupEx(popup);
    // Set again every frame, which keeps an open list attached to the lower left corner of the
    // face when the panel moves.
    ImGui::SetNextWindowPos(ImVec2(min.x, max.y));
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        if (alchemy_osc_model_list(ctx)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

// Reserves the whole bar with one Dummy, then moves the cursor back and lays the controls over it.
// The layout below the bar therefore depends on the fixed height of 32 z and not on what the
// controls measure.
void header_bar(devices::InstrumentParamContext& ctx, float z) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 max(min.x + width, min.y + 32 * z);
    ImGui::Dummy(ImVec2(width, 32 * z));
    if (ImGui::IsRectVisible(min, max)) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        painter->AddRectFilled(min, max, header_fill);
        ui::stroke_rect(painter, min, max, ui::colours::outline, 0, z, ui::StrokePlace::Inside);
    }
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // The items' line is inset by 3 z above and below: 3 + 26 + 3 gives the bar's 32. At zoom 1 an
    // item 15 high starts 5.5 below the top of the line.
    const float top = min.y + 3 * z, line = 26 * z;
    // Each item sits centred on the bar's line, whatever its own height.
    const auto centre = [&](float h) {
        // Keeps the x that SameLine left and computes y from the bar's top, so the offset of one
        // item does not carry over to the next.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(at.x, top + (line - h) * 0.5f));
    };
    const float caption_h = ImGui::GetFont()->CalcTextSizeA(8 * z, 1e9f, 0.0f, "Osc").y;
    // Centring comes before drawing, so the height must be known ahead. The 9 z repeats the font
    // size used in osc_box; change both together or the button leaves the line's centre.
    const float face_h = 9 * z + 2 * ImGui::GetStyle().FramePadding.y;
    ImGui::SetCursorScreenPos(ImVec2(min.x + 3 * z, top));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 0));
    ImGui::BeginGroup();
    centre(ImGui::GetFont()->CalcTextSizeA(13 * z, 1e9f, 0.0f, "S").y);
    sized_text("SOLARIS Alchemy Reactor", 13 * z, ui::colours::light_text);
    ImGui::SameLine(0, 6);
    {
        const ImVec2 at(ImGui::GetCursorScreenPos().x, top);
        ui::line(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + 2 * z), ImVec2(at.x, at.y + line - 2 * z),
                      ui::colours::outline, 1.0f);
        // Goes back to the top of the line and places a one-point item there, so the following
        // SameLine continues from the separator, which as a drawn line takes no space.
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(1, line));
    }
    ImGui::SameLine(0, 6);
    centre(15 * z);
    fixed_caption("Polyphony 6", 66 * z);
    ImGui::SameLine();
    centre(caption_h);
    ui::caption_label_bright("Osc");
    ImGui::SameLine();
    centre(face_h);
    osc_box(ctx, z);
    ImGui::SameLine();
    centre(caption_h);
    ui::caption_label_bright("Filter");
    ImGui::SameLine();
    centre(15 * z);
    devices::param_dropdown_alchemy(ctx, alchemy_ids::filter_model, alchemy_filter_models, 74 * z);
    ImGui::SameLine();
    centre(caption_h);
    ui::caption_label_bright("Curve");
    ImGui::SameLine();
    centre(15 * z);
    devices::param_dropdown_alchemy(ctx, alchemy_ids::filter_curve, alchemy_filter_curves, 66 * z);
    ImGui::SameLine();
    centre(devices::knob_cell_size(14 * z, z).y);
    // The bar is lower than a cell of the other knobs' size: this one is sized to fit in it.
    devices::param_knob_cell_alchemy(ctx, {"Master", alchemy_ids::master_gain}, 14 * z);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // Returns to the position below the reserved bar. The empty item follows because ImGui expects
    // an item after the cursor was moved by hand.
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

// Names describe the circuit; none names another maker's instrument.
const std::array<const char*, 12> alchemy_filter_models = {"Auto",    "Clean",   "Ladder",  "Diode",
                                                           "Cascade", "SK35",    "SVF",     "Comb",
                                                           "Vintage", "CutWarp", "ResWarp", "S&H"};
const std::array<const char*, 8> alchemy_filter_curves = {"Auto", "None", "Tanh", "Asym",
                                                          "Soft", "Diode", "Fold", "Hyst"};

const char* alchemy_osc_model_name(float value) {
    // Written as a negated comparison so that NaN ends here too, along with 0 and negative values.
    // Fractions are cut: 0.4 gives "Auto", 3.9 gives "Tri", and 31 is the first value shown as
    // "?". The range is tested before the cast to an index.
    if (!(value > 0.0f)) return "Auto";
    const float index = std::trunc(value);
    if (index < 1.0f) return "Auto";
    if (index >= static_cast<float>(osc_models.size())) return "?";
    return osc_models[static_cast<std::size_t>(index)];
}

ReactorColumns reactor_column_widths(float available, float z) {
    ReactorColumns c;
    // Six columns have five gaps of 3 z between them; the shares below are taken from what
    // remains.
    const float r = available - 5 * 3 * z;
    c.a = std::clamp(0.245f * r, 286 * z, 304 * z);
    c.b = std::clamp(0.11f * r, 124 * z, 146 * z);
    c.c = std::clamp(0.18f * r, 192 * z, 232 * z);
    c.d = std::clamp(0.075f * r, 84 * z, 98 * z);
    c.e = 90 * z;
    // Takes what the others leave. At zoom 1 with 1215 available, r is 1200 and a, b, c, d, e get
    // 294, 132, 216, 90 and 90, leaving 378. The floor of 200 z wins on narrow panels: with r
    // below 976 z the columns add up to more than r.
    c.f = std::max(r - c.a - c.b - c.c - c.d - c.e, 200 * z);
    c.gap = 3 * z;
    return c;
}

bool poll_alchemy_state(devices::InstrumentParamContext& ctx) {
    const auto marker = ctx.overrides.find(alchemy_ids::synced);
    const ImGuiID key = request_key(ctx.track_id);
    if (marker != ctx.overrides.end() && marker->second >= 0.5f) {
        // The map is already seeded, so a request still held for this track is dropped with its
        // answer unread.
        ui::memory().remove<std::shared_ptr<StateReply>>(key);
        return true;
    }
    auto* pending = ui::memory().get_persisted<std::shared_ptr<StateReply>>(key);
    if (!pending) {
        // One request at a time: each answer carries the whole patch.
        auto [reply, receiver] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
        // The sending end travels with the command and the receiver stays here. It is stored only
        // once the command was accepted, so a refusal leaves nothing behind and the next call
        // starts afresh.
        if (ctx.command_tx.try_send(commands::cmd::GetInstrumentState{std::move(reply), ctx.track}))
            return false;  // refused: the engine is gone; try again next frame
        ui::memory().insert_persisted(key, std::make_shared<StateReply>(std::move(receiver)));
        pending = ui::memory().get_persisted<std::shared_ptr<StateReply>>(key);
    }
    rt::RecvError why = rt::RecvError::empty;
    // Two layers of optional: the outer one is empty while no reply has come, the inner one when
    // the engine replied without a state.
    auto answer = (*pending)->try_recv(&why);
    if (!answer) {
        // Unanswered yet: wait for it without holding up the frame. Dropped unanswered: ask again
        // next frame.
        if (why != rt::RecvError::empty) ui::memory().remove<std::shared_ptr<StateReply>>(key);
        return false;
    }
    // Removed before the inner layer is looked at, so an empty reply leads to a new request on the
    // next call.
    ui::memory().remove<std::shared_ptr<StateReply>>(key);
    if (!*answer) return false;  // no state to read yet: ask again next frame
    const auto& bytes = **answer;
    auto data = model::AlchemyData::deserialize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (data) seed_alchemy_overrides(ctx.overrides, *data);
    else ctx.overrides[alchemy_ids::synced] = 1.0f;  // unreadable: show the defaults, stop asking
    // What the engine already holds is no edit of the project.
    app::InstrumentEditWatch::note_values_read();
    return true;
}

bool alchemy_osc_model_list(devices::InstrumentParamContext& ctx) {
    const float current = devices::current_value(ctx, alchemy_ids::osc_shape);
    // Cut the same way as in alchemy_osc_model_name, so the highlighted entry matches the name on
    // the face. A value past the table highlights none.
    const float current_index = current > 0.0f ? std::trunc(current) : 0.0f;
    for (std::size_t i = 0; i < osc_models.size(); ++i) {
        const char* name = i == 0 ? "Auto" : osc_models[i];
        ImGui::PushID(static_cast<int>(i));
        const bool selected = static_cast<float>(i) == current_index;
        const bool picked = ImGui::Selectable(name, selected);
        ui::log_last_item(name);
        ImGui::PopID();
        if (!picked) continue;
        // Picking the current entry writes nothing but still returns true, so the list closes
        // without an edit.
        if (!selected) devices::write_value(ctx, alchemy_ids::osc_shape, static_cast<float>(i));
        return true;
    }
    return false;
}

void alchemy_reactor_toolbar(bool& detached, float& zoom) {
    ImGui::BeginGroup();
    ImGui::PushFont(ui::current_window().shared().fonts.font(18));
    ImGui::PushStyleColor(ImGuiCol_Text, accent);
    ImGui::TextUnformatted("Alchemy Reactor");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ui::log_last_item("Alchemy Reactor");
    ImGui::SameLine();
    ImGui::PushFont(ui::current_window().shared().fonts.font(11));
    ImGui::TextDisabled("PRO \u00b7 38 params");
    ImGui::PopFont();
    ImGui::SameLine(0, 6);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 6);
    window_controls(detached, zoom);
    ImGui::EndGroup();
}

void alchemy_reactor_panel(InstrumentPanelArgs& args) {
    // Runs before the toolbar, so the zoom keys and the toolbar's buttons both take effect before
    // z is read below.
    if (args.detached && ui::has_current_window()) args.zoom = zoom_after_keys(args.zoom, args.detached, ui::input());
    alchemy_reactor_toolbar(args.detached, args.zoom);
    // Unlike the other instrument frames this one keeps its zoom while docked, and a change made
    // above already shows in this frame.
    const float z = args.zoom;
    ImGui::Dummy(ImVec2(0, 4));
    ui::set_panel_zoom(z);

    devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};
    // Comes before any control is drawn. The result is not needed: the editor is drawn while the
    // answer is still pending as well.
    poll_alchemy_state(ctx);

    ImGui::PushID("alchemy_reactor");
    const ImVec2 after = begin_editor_box(editor_frame_width(viewport_content_width(), z), z);
    // The bar, one item spacing and the cards fill the box's height exactly: a gap more would
    // put the cards' foot (the ingredient tray) past the box, which does not scroll.
    header_bar(ctx, z);
    // Measured inside the box, so the columns divide the box's inner width and not the window's.
    const ReactorColumns columns = reactor_column_widths(ImGui::GetContentRegionAvail().x, z);
    ImGui::BeginGroup();
    synth_panels::alchemy::ReactionPageContext page{ctx, columns};
    synth_panels::alchemy::reaction_page(page);
    ImGui::EndGroup();
    end_editor_box(after);
    ImGui::PopID();
}

}  // namespace plix::synth_panels

// The clocked random gate-and-pitch generator's editor: three cards side by side, the clock and
// its gates, the pitch generator, and the loop memory that replays earlier steps.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>

namespace plix::devices::midi_fx_panels {

namespace {

// Draws three cards of equal height side by side, all working on the one Ctx that marbles_panel
// opens. Each control finds its value by a literal parameter index and writes back to that same
// index, so the numbers must stay paired. card() paints a frame and hands its body a CardRows,
// which centres every row by the width measured for it earlier. Frames therefore depend on one
// another: the row order and the card headings form the keys of the stored widths.
constexpr OptionLook kSegmentLook{IM_COL32(255, 255, 255, 255), IM_COL32(0x35, 0x98, 0x46, 179),
                                  IM_COL32(0x9b, 0xa0, 0xaa, 255), IM_COL32(0x26, 0x28, 0x2e, 255)};
constexpr OptionLook kOutputLook{IM_COL32(255, 255, 255, 255), IM_COL32(0x3f, 0x69, 0xb3, 179),
                                 IM_COL32(0x9b, 0xa0, 0xaa, 255), IM_COL32(0x26, 0x28, 0x2e, 255)};

// The rows of a card, each centred in the card's inner width by the width it had in the frame
// before (the first frame at the left edge).
struct CardRows {
    float left = 0;
    float width = 0;
    int count = 0;
    // Rows are told apart only by their order of calling, so a row that comes and goes belongs
    // after the steady ones, or later rows would pick up a neighbour's width. With an inner width
    // of 154 and a remembered width of 100, the row starts 27 to the right of `left`; a row wider
    // than the card stays at `left`.
    template <class Body>
    void operator()(Body body) {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        // The number is popped again before the body runs, so it enters the storage key but not
        // the IDs of the row's widgets.
        ImGui::PushID(count++);
        const ImGuiID key = ImGui::GetID("##row_width");
        ImGui::PopID();
        const float w = storage->GetFloat(key, 0.0f);
        ImGui::SetCursorScreenPos(ImVec2(left + std::max(0.0f, (width - w) * 0.5f), ImGui::GetCursorScreenPos().y));
        ImGui::BeginGroup();
        body();
        ImGui::EndGroup();
        // EndGroup makes the whole row the last item, so this must follow it directly to measure
        // the row and not one widget.
        storage->SetFloat(key, ImGui::GetItemRectSize().x);
    }
};

// One card: a raised panel of w x 200 (zoomed) whose content is laid out top to bottom.
template <class Body>
void card(const char* heading, float w, float z, Body body) {
    // The heading doubles as the ID scope, which keeps row keys and widget IDs of one card apart
    // from those of its neighbours; two cards of one panel need different headings.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(w * z, 200 * z);
    ImGui::PushID(heading);
    ImGui::BeginGroup();
    ImGui::Dummy(size);
    // Only the painting is skipped out of view. The rows still run, so their widths stay measured.
    // The background comes before the rows because later draw calls cover earlier ones.
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 end(origin.x + size.x, origin.y + size.y);
        ui::paint_drop_shadow(dl, origin, end, z);
        ui::paint_panel_background(dl, origin, end, z);
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 2 * z, origin.y + 2 * z));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    ImGui::BeginGroup();
    // The inset is 2 on the left and 2 on the right, hence the 4: a card of 158 at zoom 1 leaves
    // 154 for its rows.
    CardRows rows{origin.x + 2 * z, size.x - 4 * z};
    rows([&] { ui::label_sized(heading, 9 * z, ui::colours::light_text); });
    body(rows);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // Returning to the origin and placing the full size again ends the group on the card's own
    // rectangle instead of on its last row.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(size);
    ImGui::EndGroup();
    ImGui::PopID();
}

// Parameter 19 holds a bit mask stored as a float: 5 marks T1 (1) and T3 (4) but not T2 (2). Each
// button begins with SameLine, so the caller must place an item first, here the "Out" caption.
void output_buttons(Ctx& ctx) {
    const std::uint8_t mask = outputs_mask(value_at(ctx.values, 19));
    std::uint8_t next = mask;
    bool clicked = false;
    static constexpr std::array<std::pair<const char*, std::uint8_t>, 3> outputs = {
        {{"T1", 1}, {"T2", 2}, {"T3", 4}}};
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    for (const auto& [text, bit] : outputs) {
        ImGui::SameLine();
        const std::string tip = fmt::format("Enable {}", text);
        if (option_button(text, (mask & bit) != 0, ImVec2(26, 17), 10, kOutputLook, tip.c_str()).clicked) {
            next = outputs_after_click(next, bit);
            clicked = true;
        }
    }
    ImGui::PopStyleVar();
    // Written once after the loop, so the three buttons are all drawn from the same `mask`.
    if (clicked) write_param(ctx, 19, static_cast<float>(next));
}

void clock_card(Ctx& ctx, float z, CardRows& row) {
    row([&] {
        // Parameter 16 decides which control stands here: from 0.5 up the division list (17),
        // below it the free rate knob (0). The toggle is drawn after this test, so switching it
        // swaps the control in the next frame.
        if (value_at(ctx.values, 16) >= 0.5f) {
            ui::caption_label_muted("Div");
            ImGui::SameLine();
            devices::param_dropdown_midi_fx(ctx, 17, kClockDivisions, 62 * z);
        } else {
            knob_cell(ctx, "Rate", 0, 24 * z);
        }
        ImGui::SameLine();
        // Built on the first call and kept, so the text pointer stays valid and no string is made
        // each frame.
        static const std::string sync = ui::icons::text(ui::icons::timer) + " Sync";
        devices::param_toggle_midi_fx(ctx, 16, sync.c_str(), 46 * z);
    });
    row([&] {
        ui::caption_label_muted("Mode");
        ImGui::SameLine();
        devices::param_dropdown_midi_fx(ctx, 3, kGateModes, 108 * z);
    });
    row([&] {
        ui::caption_label_muted("Range");
        ImGui::SameLine();
        segmented_param_selector(ctx, {"\u00d7\u00bc", "\u00d71", "\u00d74"}, 4);
    });
    row([&] {
        knob_cell(ctx, "Bias", 1, 24 * z);
        ImGui::SameLine();
        knob_cell(ctx, "Jitter", 2, 24 * z);
        ImGui::SameLine();
        knob_cell(ctx, "Len", 15, 24 * z);
    });
    row([&] {
        ui::caption_label_muted("Out");
        output_buttons(ctx);
    });
}

// The optional velocity knob is the last row, so showing or hiding it leaves the numbers, and with
// them the remembered widths, of the other rows alone.
void pitch_card(Ctx& ctx, float z, CardRows& row) {
    row([&] {
        ui::caption_label_muted("Scale");
        ImGui::SameLine();
        devices::param_dropdown_midi_fx(ctx, 12, kGateScales, 82 * z);
        ImGui::SameLine();
        devices::param_dropdown_midi_fx(ctx, 13, kRootNames, 36 * z);
    });
    row([&] {
        knob_cell(ctx, "Octave", 14, 24 * z);
        ImGui::SameLine();
        knob_cell(ctx, "Spread", 5, 24 * z);
        ImGui::SameLine();
        knob_cell(ctx, "Bias", 6, 24 * z);
        ImGui::SameLine();
        knob_cell(ctx, "Steps", 7, 24 * z);
    });
    row([&] {
        ui::caption_label_muted("Span");
        ImGui::SameLine();
        segmented_param_selector(ctx, {"1 oct", "2 oct", "3 oct"}, 9);
    });
    row([&] {
        ui::caption_label_muted("Mode");
        ImGui::SameLine();
        segmented_param_selector(ctx, {"Identical", "Bump", "Tilt"}, 8);
    });
    row([&] {
        ui::caption_label_muted("Vel");
        ImGui::SameLine();
        segmented_param_selector(ctx, {"Fixed", "Random", "From pitch"}, 20);
    });
    // Read after the selector: a new choice shows or hides the fixed velocity in the same frame.
    if (whole_number(value_at(ctx.values, 20)) == 0) row([&] { knob_cell(ctx, "Vel val", 21, 22 * z); });
}

void loop_card(Ctx& ctx, float z, CardRows& row) {
    row([&] { knob_cell(ctx, "Prob", 10, 28 * z); });
    row([&] {
        ui::caption_label_muted("Loop");
        ImGui::SameLine();
        // The stored value and the step count on screen differ in form: loop_steps_shown converts
        // on reading and loop_steps_stored on writing, and the two must stay a pair. A value list
        // too short to hold index 11 shows 1.
        const int shown = ctx.values.size() > 11 ? loop_steps_shown(ctx.values[11]) : 1;
        ui::Response r;
        const auto steps =
            int_field("##loop", "Loop steps", shown, 1, 16, 0.1f, 36 * z, "Loop length in steps (1\u201316)", &r);
        (void)hook(ctx, r, 11);
        if (steps) write_param(ctx, 11, loop_steps_stored(*steps));
        ImGui::SameLine();
        ui::caption_label_muted("steps");
    });
    row([&] {
        ui::caption_label_muted("Seed");
        ImGui::SameLine();
        // The limit is applied while the number is still 64 bits wide: 3000000000 becomes INT_MAX
        // instead of overflowing the int.
        const int seed =
            ctx.values.size() > 18 ? static_cast<int>(std::min<std::uint64_t>(whole_number(ctx.values[18]), INT_MAX)) : 0;
        if (const auto n = int_field("##seed", "Seed value", seed, 0, 255, 0.25f, 40 * z,
                                     "RNG seed (0=auto, 1\u2013255=deterministic)"))
            write_param(ctx, 18, static_cast<float>(*n));
    });
}

}  // namespace

// The position of an option is the value stored: with 1 current, a click on the third option
// writes 2. A current value above 2 marks none of them. The index serves as ID scope, so selectors
// with equal option texts stay apart.
void segmented_param_selector(Ctx& ctx, std::array<const char*, 3> options, std::uint32_t index) {
    const std::uint64_t current = whole_number(value_at(ctx.values, index));
    std::optional<std::size_t> picked;
    ImGui::PushID(static_cast<int>(index));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i) ImGui::SameLine();
        const bool marked = current == i;
        ui::Response b = option_button(options[i], marked, ImVec2(0, 17), 10, kSegmentLook, options[i]);
        b = hook(ctx, b, index, KindRange{0, 2});
        // The write waits until the loop is over and the style and ID stacks are restored; a click
        // on the marked option writes nothing.
        if (b.clicked && !marked) picked = i;
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
    if (picked) write_param(ctx, index, static_cast<float>(*picked));
}

void marbles_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                   std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float z = ui::panel_zoom();
    ImGui::BeginGroup();
    // The body is called before card() returns, so capturing the context by reference is sound.
    card("T \u2014 CLOCK / GATES", 158, z, [&](CardRows& rows) { clock_card(ctx, z, rows); });
    ImGui::SameLine();
    card("X \u2014 PITCH", 158, z, [&](CardRows& rows) { pitch_card(ctx, z, rows); });
    ImGui::SameLine();
    card("\u21bb D\u00c9J\u00c0 VU", 112, z, [&](CardRows& rows) { loop_card(ctx, z, rows); });
    ImGui::EndGroup();
}

}  // namespace plix::devices::midi_fx_panels

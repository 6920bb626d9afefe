/*
 * Draws the settings panel for a clip chain or the scene chain and hands its edits to the
 * document. Each frame works on a copy of the chain: the rows change the copy in place and note in
 * an Edits what happened, then removals and swaps are carried out once the grid is drawn, and last
 * the copy is compared with the record and passed on as a click, a live drag or a silent update.
 * One set of templates serves both chains, with a small kind type supplying what differs. The
 * follow action rows write their own changes directly.
 */
#include "session/chain_editor.hpp"

#include "app/session_context.hpp"
#include "commands/areas/clip_launch.hpp"
#include "session/session_paint.hpp"
#include "ui/app_memory.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cmath>
#include <string>

namespace plix::session::chain_settings {

namespace {

using session::pt;
namespace step = model::chain_step;

// Walks the ring of step types backwards: the indices 0 to count-1, then Random, RandomFrom and
// Rest, then index 0 again. With count 3, index 0 goes to Rest, Rest to RandomFrom, RandomFrom to
// Random, and Random to index 2. With count 0 the indices drop out and Random goes to Rest.
template <class Step, class Index>
Step predecessor(const Step& s, std::uint64_t count) {
    if (const auto* i = std::get_if<Index>(&s)) return i->index > 0 ? Step(Index{i->index - 1}) : Step(step::Rest{});
    if (std::holds_alternative<step::Random>(s)) return count > 0 ? Step(Index{count - 1}) : Step(step::Rest{});
    if (std::holds_alternative<step::RandomFrom>(s)) return step::Random{};
    return step::RandomFrom{};
}

// The same ring forwards, and it must stay the exact reverse of predecessor, or the two arrows
// would not undo each other. With count 3, index 2 goes to Random; an index at or past count, left
// from a longer list, goes there too. Coming back to RandomFrom gives a fresh one, without the
// slots chosen before.
template <class Step, class Index>
Step successor(const Step& s, std::uint64_t count) {
    if (const auto* i = std::get_if<Index>(&s)) return i->index + 1 < count ? Step(Index{i->index + 1}) : Step(step::Random{});
    if (std::holds_alternative<step::Random>(s)) return step::RandomFrom{};
    if (std::holds_alternative<step::RandomFrom>(s)) return step::Rest{};
    return count > 0 ? Step(Index{0}) : Step(step::Random{});
}

// Carries playhead resets to the engine, which are not edits and so bypass app.edits. The result
// of try_send is dropped and nothing here retries.
template <class C>
void send(app::SessionContext& app, C c) {
    (void)app.command_tx.try_send(std::move(c));
}

// Grows past min_size when the text needs it: with padding 4, a 40 wide text in a minimum of 70
// gives 70, an 80 wide text gives 88. Callers test hover and clicks on the last item after this
// returns, so nothing may be drawn after the button in here.
bool filled_button(const std::string& label, ImU32 fill, ImU32 text, ImVec2 min_size, float size_points,
                   const std::string& log_label) {
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, text);
    // Pushed before the button so that its text is drawn at the same size as it is measured below.
    ImGui::PushFont(session::font_for(size_points));
    // Measured without the "##" id, which the button does not show.
    const ImVec2 s = session::text_size(std::string_view(label).substr(0, label.find("##")), size_points);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const bool clicked =
        ImGui::Button(label.c_str(), ImVec2(std::max(min_size.x, s.x + 2 * pad.x), std::max(min_size.y, s.y + 2 * pad.y)));
    ImGui::PopFont();
    ImGui::PopStyleColor(2);
    ui::log_last_item(log_label);
    return clicked;
}

// The width `filled_button` gives a label, so that a row can be laid out from its right end.
float filled_button_width(const std::string& label, ImVec2 min_size, float size_points) {
    const std::string shown = label.substr(0, label.find("##"));
    // Has to be the same sum as in filled_button, or rows laid out from the right would miss the
    // edge.
    return std::max(min_size.x, session::text_size(shown, size_points).x + 2 * ImGui::GetStyle().FramePadding.x);
}

// Places the next item on the row so that items of `width` in all end at the row's right edge;
// after what the row already holds when that leaves no room.
void same_line_from_right(float width) {
    // Both this and the cursor position are relative to the window, so they can be compared. With
    // a right edge at 400 and a width of 120 the item starts at 280, unless the row already
    // reaches 310, when it starts at 310.
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Comes before the cursor is read: until then the cursor stands at the start of the next line,
    // not after the last item.
    ImGui::SameLine();
    const float here = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(std::max(here, right - width));
}

// The id after "##" keeps two buttons with the same glyph apart. A null tooltip shows none.
bool icon_button(const std::string& glyph, const char* id, ImVec2 min_size, float size, ImU32 colour,
                 const char* tooltip, const std::string& log_label) {
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    const bool clicked = filled_button(glyph + "##" + id, 0, colour, min_size, size, log_label);
    ImGui::PopStyleColor();
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// What a frame of the panel did besides in-place edits.
struct Edits {
    // Set only by changes that belong in the document. A playhead reset or the padding of short
    // lists leaves it false.
    bool changed = false;
    // A step's probability is dragged: it took the pointer this frame, holds it, let it go.
    bool drag_started = false;
    // Decides whether a change is handed on live or as a finished step.
    bool dragging = false;
    bool drag_ended = false;
    // Both requests are only noted while the grid is drawn and carried out after it, since erasing
    // or swapping in the middle would shift the rows still to come.
    std::optional<std::size_t> remove;
    // Two neighbouring rows, the upper one first, so checking the second against the size covers
    // both.
    std::optional<std::pair<std::size_t, std::size_t>> swap;
};

// The button is drawn before its click is taken, so it shows the old state for one more frame,
// while the sentence beside it already reads the new one.
template <class Step>
bool enable_row(model::Chain<Step>& chain, const char* title) {
    bool changed = false;
    const std::string label = chain.enabled ? std::string("\u25cf ") + title + " ON" : std::string("\u25cb ") + title + " OFF";
    if (filled_button(label, chain.enabled ? ui::rgb(0x50, 0xD2, 0x64) : ui::rgb(0x5A, 0x5A, 0x64),
                      chain.enabled ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255), pt(170, 24), 11,
                      "chain enable")) {
        chain.enabled = !chain.enabled;
        changed = true;
    }
    ImGui::SameLine();
    ui::label(chain.enabled ? "Active \u2014 overrides manual clip launching" : "Inactive \u2014 Follow Actions apply instead");
    return changed;
}

template <class Step>
bool mode_row(model::Chain<Step>& chain) {
    ui::label_sized("Mode", 11);
    ImGui::SameLine(0, pt(8));
    using M = model::ChainMode;
    const std::pair<const char*, M> modes[] = {{"Sequential", M::Sequential}, {"Ping-Pong", M::PingPong},
                                               {"Reverse", M::Reverse}, {"Random", M::RandomStep}, {"Brownian", M::Brownian}};
    bool changed = false;
    for (const auto& [name, m] : modes) {
        ImGui::SameLine();
        const bool current = chain.mode == m;
        // The button call stands first in the condition because it also draws: with the test for
        // the current mode in front, the selected button would vanish. Clicking the current mode
        // is no change.
        if (filled_button(name, current ? ui::rgb(0x4C, 0xD9, 0x64) : ui::rgb(0x26, 0x28, 0x2E),
                          current ? IM_COL32(0, 0, 0, 255) : ui::rgb(0x9B, 0xA0, 0xAA), pt(70, 20), 10.5f, name) &&
            !current) {
            chain.mode = m;
            changed = true;
        }
    }
    return changed;
}

template <class Step>
bool repeat_row(model::Chain<Step>& chain) {
    ui::label_sized("Global Repeat", 11);
    ImGui::SameLine(0, pt(8));
    ui::label("Each step plays this many times before advancing (per-step overrides below).");
    bool changed = false;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // Taken before the arrows are drawn, so a click shows in the number from the next frame, and
    // the width reserved for it matches what is drawn.
    const std::string value = "\u00d7" + std::to_string(chain.repeat_each);
    // Down arrow, gap, number, gap, up arrow. The sizes must match those passed to the buttons
    // below, and the gap equals what SameLine puts between items.
    same_line_from_right(filled_button_width(ui::icons::text(0xE136), pt(16, 18), 11) + gap +
                         session::text_size(value, 14).x + gap + filled_button_width(ui::icons::text(0xE13C), pt(16, 18), 11));
    // Drawn first and limited second, so the arrow stays visible at the limit and merely does
    // nothing. The count stays within 1 to 16 when it starts there.
    if (icon_button(ui::icons::text(0xE136), "repeat_down", pt(16, 18), 11, ui::palette::inactive, nullptr, "repeat down") &&
        chain.repeat_each > 1) {
        --chain.repeat_each;
        changed = true;
    }
    ImGui::SameLine();
    ui::label_sized(value, 14);
    ImGui::SameLine();
    if (icon_button(ui::icons::text(0xE13C), "repeat_up", pt(16, 18), 11, ui::palette::inactive, nullptr, "repeat up") &&
        chain.repeat_each < 16) {
        ++chain.repeat_each;
        changed = true;
    }
    return changed;
}

// What differs between the two kinds of chain.
struct ClipKind {
    using Step = model::ClipChainStep;
    using Index = step::Clip;
    // Chooses the wording and, through if constexpr, the step that "+ Add Step" appends.
    static constexpr bool scene = false;
};
struct SceneKind {
    using Step = model::SceneChainStep;
    using Index = step::Scene;
    static constexpr bool scene = true;
};

// The type cell of one step: previous, label, next, and the candidate slots of a random-from step.
template <class K>
void type_cell(std::vector<typename K::Step>& steps, std::size_t g, std::uint64_t count,
               const std::function<ImU32(std::uint64_t)>& index_fill, bool& changed) {
    using Step = typename K::Step;
    // A copy, since the arrows below may replace steps[g] while the label still shows what the
    // frame began with.
    const Step before = steps[g];
    std::string text;
    ImU32 fill;
    if (const auto* i = std::get_if<typename K::Index>(&before)) {
        // Indices count from 0 and are shown from 1, so index 0 reads "Clip 1" or "Scene 1".
        text = std::string(K::scene ? "Scene " : "Clip ") + std::to_string(i->index + 1);
        fill = index_fill(i->index);
    } else if (std::holds_alternative<step::Random>(before)) {
        text = "R Random";
        fill = ui::rgb(0x50, 0x32, 0x6E);
    } else if (std::holds_alternative<step::RandomFrom>(before)) {
        text = "R* From\u2026";
        fill = ui::rgb(0x46, 0x2D, 0x5F);
    } else {
        text = "\u2205 Rest";
        fill = ui::rgb(0x28, 0x28, 0x32);
    }
    const std::string n = std::to_string(g);
    if (filled_button(ui::icons::label(0xE138, "\u25c0") + "##prev", ImGui::GetColorU32(ImGuiCol_Button), ui::palette::inactive,
                      pt(16, 18), 10, "step prev " + n)) {
        steps[g] = predecessor<Step, typename K::Index>(before, count);
        changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Previous");
    ImGui::SameLine();
    // Hovered and pressed colours equal the fill, so the label does not react to the pointer: it
    // only looks like a button.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    (void)filled_button(text + "##label", fill, ui::rgb(0xEB, 0xEB, 0xF0), pt(56, 18), 10.5f, "step type " + n);
    ImGui::PopStyleColor(2);
    ImGui::SameLine();
    if (filled_button(ui::icons::label(0xE13A, "\u25b6") + "##next", ImGui::GetColorU32(ImGuiCol_Button), ui::palette::inactive,
                      pt(16, 18), 10, "step next " + n)) {
        steps[g] = successor<Step, typename K::Index>(steps[g], count);
        changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Next");
    // Read again rather than taken from the copy, so the slots appear in the same frame in which
    // an arrow turns the step into RandomFrom. The pointer leads into the step itself, so steps[g]
    // must not be assigned from here on.
    auto* from = std::get_if<step::RandomFrom>(&steps[g]);
    if (!from) return;
    ImGui::SameLine(0, pt(2));
    ImGui::TextDisabled("[");
    bool slot_changed = false;
    for (std::size_t k = 0; k < 4; ++k) {
        ImGui::SameLine();
        // All four buttons end in "##slot" and empty ones are labelled alike, so without the
        // pushed number ImGui would take them for one item.
        ImGui::PushID(static_cast<int>(k));
        auto& slot = from->slots[k];
        // A scene slot holding 2 reads "S3", a clip slot "3", and an empty slot a dash.
        const std::string label = slot ? (K::scene ? "S" : "") + std::to_string(*slot + 1) : std::string("\u2014");
        const bool clicked = filled_button(label + "##slot", ImGui::GetColorU32(ImGuiCol_Button), ui::rgb(0xEB, 0xEB, 0xF0),
                                           pt(18, 16), 9.5f, "step " + n + " slot " + std::to_string(k));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(K::scene ? "L: next scene  R: previous" : "L: next  R: previous");
        if (clicked) {
            slot = slot_after_click(slot, count);
            slot_changed = true;
        } else if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            slot = slot_after_secondary_click(slot);
            slot_changed = true;
        }
        ImGui::PopID();
    }
    ImGui::SameLine();
    ImGui::TextDisabled("]");
    if (slot_changed) changed = true;
}

// Indexes the repeat and probability lists by step without a check, so both must be at least as
// long as the steps. chain_panel pads them before calling.
template <class K>
void step_grid(model::Chain<typename K::Step>& chain, std::optional<std::size_t> playing, std::uint64_t count,
               const std::function<ImU32(std::uint64_t)>& index_fill, Edits& edits) {
    const std::size_t rows = chain.steps.size();
    // EndTable may only follow a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("chain_steps", 6, ImGuiTableFlags_SizingFixedFit)) return;
    const char* headers[] = {"#", K::scene ? "Scene" : "Type", "\u00d7Rep", "Prob%", "", ""};
    for (const char* h : headers) {
        ImGui::TableNextColumn();
        ImGui::PushFont(session::font_for(10));
        ImGui::TextDisabled("%s", h);
        ImGui::PopFont();
        if (std::string(h) == "\u00d7Rep" && ImGui::IsItemHovered())
            ImGui::SetTooltip("Per-step repeat override (0 = use global)");
        if (std::string(h) == "Prob%" && ImGui::IsItemHovered())
            ImGui::SetTooltip("Probability this step plays (100 = always)");
    }
    for (std::size_t g = 0; g < rows; ++g) {
        // Gives the equal labels of different rows, such as "##prob", an identity of their own.
        ImGui::PushID(static_cast<int>(g));
        const std::string n = std::to_string(g);
        ImGui::TableNextColumn();
        // A disabled chain still has a position, but it is not what plays, so no marker is shown.
        const bool is_playing = chain.enabled && playing && *playing == g;
        // Rows that don't play get two blanks in place of the icon, with colour 0.
        ui::label_sized(is_playing ? ui::icons::text(ui::icons::play) : "  ", 9, is_playing ? ui::rgb(0x50, 0xDC, 0x50) : 0);
        ImGui::SameLine();
        char number[8];
        std::snprintf(number, sizeof(number), "%2zu.", g + 1);
        ImGui::PushFont(session::font_for(10));
        ImGui::TextDisabled("%s", number);
        ImGui::PopFont();
        ImGui::TableNextColumn();
        type_cell<K>(chain.steps, g, count, index_fill, edits.changed);
        ImGui::TableNextColumn();
        // A reference, so a click writes straight into the panel's copy. Zero stands for the
        // global repeat and is shown as a dash.
        std::uint8_t& rep = chain.per_step_repeats[g];
        const std::string rep_text = rep > 0 ? "\u00d7" + std::to_string(rep) : std::string("\u00d7\u2014");
        if (filled_button(rep_text + "##rep", ImGui::GetColorU32(ImGuiCol_Button), ui::rgb(0xEB, 0xEB, 0xF0), pt(28, 18), 10,
                          "repeat " + n)) {
            rep = repeat_after_click(rep);
            edits.changed = true;
        }
        ui::log_last_item(rep_text);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(K::scene ? "Per-step repeat (0 = global). L: +1" : "Per-step repeat (0 = use global). L: +1");
        ImGui::TableNextColumn();
        std::uint8_t& prob = chain.per_step_probability[g];
        // DragInt needs an int, so the byte goes through a local and is written back below.
        int v = prob;
        ImGui::SetNextItemWidth(pt(56));
        const bool moved = ImGui::DragInt("##prob", &v, 1.0f, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp);
        // These three ask about the last item, so they must directly follow the drag field. They
        // gather over all rows with |=, as a plain assignment would let a later row wipe out the
        // one being dragged.
        edits.drag_started |= ImGui::IsItemActivated();
        edits.dragging |= ImGui::IsItemActive();
        edits.drag_ended |= ImGui::IsItemDeactivated();
        ui::log_last_item("probability " + n);
        // A value past the range, as an older song may hold, shows capped; only the user's drag
        // is an edit.
        v = std::clamp(v, 0, 100);
        // A stored 130 becomes 100 in the copy without counting as a change; hand_over then puts
        // it in the record with no edit made.
        if (v != prob) {
            prob = static_cast<std::uint8_t>(v);
            if (moved) edits.changed = true;
        }
        ImGui::TableNextColumn();
        if (icon_button(ui::icons::text(ui::icons::x), "remove", pt(16, 16), 11, ui::rgb(0xDC, 0x50, 0x50),
                        K::scene ? "Remove" : "Remove this step", "remove " + n))
            edits.remove = g;
        ImGui::TableNextColumn();
        // The first row has no arrow up and the last none down, so a noted swap stays inside the
        // list.
        if (g > 0 && icon_button(ui::icons::text(0xE13C), "up", pt(14, 16), 9, ui::palette::inactive, "Move up", "up " + n))
            edits.swap = std::make_pair(g - 1, g);
        // Only a middle row holds both arrows and needs them joined on one line.
        if (g > 0 && g + 1 < rows) ImGui::SameLine();
        if (g + 1 < rows &&
            icon_button(ui::icons::text(0xE136), "down", pt(14, 16), 9, ui::palette::inactive, "Move down", "down " + n))
            edits.swap = std::make_pair(g, g + 1);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Reverse begins at the end: with 5 steps the position becomes 4, in the other modes 0. The test
// for an empty chain keeps size() - 1 from wrapping round.
template <class Step>
void reset_playback(model::Chain<Step>& chain) {
    chain.playback.position = chain.mode == model::ChainMode::Reverse && !chain.steps.empty() ? chain.steps.size() - 1 : 0;
    chain.playback.repeat_counter = 0;
    chain.playback.forward = true;
    chain.playback.skip_next = false;
    chain.playback.last_tick.reset();
}

// The whole panel for one chain, drawn over a copy of the record's; what it did to the copy.
template <class K>
Edits chain_panel(app::SessionContext& app, model::Chain<typename K::Step>& chain, const char* title,
                 std::uint64_t count, std::optional<std::size_t> playing,
                 const std::function<ImU32(std::uint64_t)>& index_fill, const std::function<void()>& send_reset,
                 const char* empty_text) {
    Edits edits;
    edits.changed |= enable_row(chain, title);
    ImGui::Separator();
    edits.changed |= mode_row(chain);
    ImGui::Separator();
    edits.changed |= repeat_row(chain);
    ImGui::Separator();
    ui::label_sized("Steps", 11);
    ImGui::SameLine(0, pt(8));
    ui::label(std::to_string(chain.steps.size()) + " step(s)");
    // Reset ends the row and "+ Add Step" stands left of it; either may be absent.
    const std::string reset_label = ui::icons::text(0xE038) + " Reset";
    // Both are settled before the buttons are drawn, so the reserved width and the buttons agree
    // even in the frame in which the first step is added.
    const bool can_add = chain.steps.size() < max_steps;
    const bool can_reset = !chain.steps.empty();
    // Adds up only what will be drawn: widths of 72 and 56 with a gap of 8 reserve 136, and a lone
    // button reserves just its own.
    float header_right = 0;
    if (can_add) header_right += filled_button_width("+ Add Step", pt(72, 18), 10);
    if (can_add && can_reset) header_right += ImGui::GetStyle().ItemSpacing.x;
    if (can_reset) header_right += filled_button_width(reset_label, pt(56, 18), 10);
    if (can_add) {
        same_line_from_right(header_right);
        if (filled_button("+ Add Step", ui::rgb(0x4C, 0xD9, 0x64), IM_COL32(0, 0, 0, 255), pt(72, 18), 10, "+ Add Step")) {
            if constexpr (K::scene)
                chain.steps.push_back(step::Scene{0});
            else
                chain.steps.push_back(step::Rest{});
            // The new step is already counted, so size() - 1 is the number of older steps. Going
            // from 3 to 4 steps, each list is set to 3 entries, filled up or cut, and then gets
            // one default. A longer list thus can't pass a leftover value to the new step.
            chain.per_step_repeats.resize(chain.steps.size() - 1, 0);
            chain.per_step_probability.resize(chain.steps.size() - 1, 100);
            chain.per_step_repeats.push_back(0);
            chain.per_step_probability.push_back(100);
            edits.changed = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Append a new Rest step");
    }
    if (can_reset) {
        if (can_add) ImGui::SameLine();
        else same_line_from_right(header_right);
        if (filled_button(reset_label, ImGui::GetColorU32(ImGuiCol_Button), ui::rgb(0xEB, 0xEB, 0xF0),
                          pt(56, 18), 10, "Reset")) {
            // Moves the playhead in the copy and tells the engine as well. It doesn't count as a
            // change, so it makes no undo step.
            reset_playback(chain);
            send_reset();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Reset playhead to step 1");
    }
    // Tested after the add button, so a step added this frame is listed at once.
    if (chain.steps.empty()) {
        ImGui::Dummy(ImVec2(0, pt(4)));
        ui::label(empty_text);
        return edits;
    }
    // Fills short lists with the defaults, 0 for the global repeat and 100 for always, as the grid
    // relies on an entry for each step. Longer lists are left alone.
    if (chain.per_step_repeats.size() < chain.steps.size()) chain.per_step_repeats.resize(chain.steps.size(), 0);
    if (chain.per_step_probability.size() < chain.steps.size()) chain.per_step_probability.resize(chain.steps.size(), 100);
    ImGui::Dummy(ImVec2(0, pt(4)));
    // Sized for the steps plus the heading row, up to 220 points, beyond which the list scrolls.
    ImGui::BeginChild("chain_step_list", ImVec2(0, std::min(pt(220), ImGui::GetTextLineHeightWithSpacing() * 1.6f *
                                                                      static_cast<float>(chain.steps.size() + 1) +
                                                                  pt(8))));
    step_grid<K>(chain, playing, count, index_fill, edits);
    // ImGui wants EndChild after BeginChild whatever that returned, so the result isn't tested.
    ImGui::EndChild();
    (void)app;
    // The three lists describe the same steps by position, so the entry has to leave each of them.
    if (edits.remove && *edits.remove < chain.steps.size()) {
        const std::size_t g = *edits.remove;
        chain.steps.erase(chain.steps.begin() + static_cast<std::ptrdiff_t>(g));
        if (g < chain.per_step_repeats.size()) chain.per_step_repeats.erase(chain.per_step_repeats.begin() + static_cast<std::ptrdiff_t>(g));
        if (g < chain.per_step_probability.size())
            chain.per_step_probability.erase(chain.per_step_probability.begin() + static_cast<std::ptrdiff_t>(g));
        // Keeps the position inside the list: with 4 steps and position 3, removing one leaves 3
        // steps, and the position goes to 0.
        if (!chain.steps.empty() && chain.playback.position >= chain.steps.size()) chain.playback.position = 0;
        edits.changed = true;
    }
    if (edits.swap) {
        const auto [a, b] = *edits.swap;
        // Checked against the present size, which a removal just above may have reduced.
        if (b < chain.steps.size()) {
            std::swap(chain.steps[a], chain.steps[b]);
            if (b < chain.per_step_repeats.size()) std::swap(chain.per_step_repeats[a], chain.per_step_repeats[b]);
            if (b < chain.per_step_probability.size()) std::swap(chain.per_step_probability[a], chain.per_step_probability[b]);
            edits.changed = true;
        }
    }
    return edits;
}

// A chain's value at the press of a probability drag, with the track whose chain it is (none:
// the scene chain).
template <class Chain>
struct ChainAtPress {
    // Compared at release, so that a drag begun on one track's chain is never closed against
    // another's.
    Uuid track;
    Chain chain;
};

// Hands what the panel did to `edited`, its copy of `record`, to the document: a click is one
// step, a probability drag is live while it moves and one step back to the chain at its press
// when it lets go. `fields` names the chain in an edit's record fields; `track` is the track
// whose chain it is (none: the project's scene chain).
template <class Chain, class Fields>
void hand_over(app::SessionContext& app, Chain& record, Chain edited, const Edits& edits, const Uuid& track,
               const char* press_key, Fields fields) {
    auto& memory = ui::memory();
    // A drag lasts over many frames and this function keeps nothing itself, so the chain at the
    // press waits in the UI memory. Clip and scene chains pass different keys.
    const ImGuiID press_id = ui::memory_id(press_key);
    // Must come before the record is touched below, since the record still holds the value from
    // before the drag. Stored any later, it would already contain the first movement.
    if (edits.drag_started) memory.insert_persisted(press_id, ChainAtPress<Chain>{track, record});
    if (edits.changed) {
        // Where the chain plays is the engine's and no part of the edit.
        record.playback = edited.playback;
        // Before and after, in that order. Both carry the same playback by now, so undoing the
        // edit doesn't move the playhead to an old place. The copy is moved from here and not used
        // again.
        document::action::RecordChange change{track, fields(record), fields(std::move(edited))};
        if (edits.dragging)
            app.edits.live(std::move(change));
        else
            app.edits.apply(std::move(change));
    } else {
        // Nothing the user changed: a Reset's playhead, and the step lists padded to the steps.
        record = std::move(edited);
    }
    // Handled last, so the comparison sees the record after this frame's own change. A drag that
    // ends where it began makes no step.
    if (edits.drag_ended) {
        if (const auto* press = memory.template get_persisted<ChainAtPress<Chain>>(press_id);
            press && press->track == track && !(press->chain == record))
            app.edits.finish_live(document::action::RecordChange{track, fields(press->chain), fields(record)});
        memory.template remove<ChainAtPress<Chain>>(press_id);
    }
}

}  // namespace

// The count is the number of clips or scenes the step may name. With 8, the predecessor of Random
// is index 7.
model::ClipChainStep clip_step_predecessor(const model::ClipChainStep& s, std::uint64_t count) {
    return predecessor<model::ClipChainStep, step::Clip>(s, count);
}
model::ClipChainStep clip_step_successor(const model::ClipChainStep& s, std::uint64_t count) {
    return successor<model::ClipChainStep, step::Clip>(s, count);
}
model::SceneChainStep scene_step_predecessor(const model::SceneChainStep& s, std::uint64_t count) {
    return predecessor<model::SceneChainStep, step::Scene>(s, count);
}
model::SceneChainStep scene_step_successor(const model::SceneChainStep& s, std::uint64_t count) {
    return successor<model::SceneChainStep, step::Scene>(s, count);
}

// Left click goes round through the empty state: with count 3, none, 0, 1, 2 and none again. With
// count 0 it stays empty, and a slot past the end is emptied.
std::optional<std::uint64_t> slot_after_click(std::optional<std::uint64_t> slot, std::uint64_t count) {
    if (!slot) return count > 0 ? std::optional<std::uint64_t>(0) : std::nullopt;
    if (*slot + 1 < count) return *slot + 1;
    return std::nullopt;
}

// Right click goes down and stops: 2, 1, 0, none, and none stays none. It never moves up, so it
// needs no count.
std::optional<std::uint64_t> slot_after_secondary_click(std::optional<std::uint64_t> slot) {
    if (!slot || *slot == 0) return std::nullopt;
    return *slot - 1;
}

// Goes from 0 (use the global repeat) up to 16 and back to 0: 15 gives 16, 16 gives 0.
std::uint8_t repeat_after_click(std::uint8_t value) { return value >= 16 ? 0 : static_cast<std::uint8_t>(value + 1); }

// Both indices must be valid, as neither is checked here. The caller loops over the track's own
// slots.
void clip_follow_action_row(app::SessionContext& app, std::size_t track, std::size_t clip) {
    auto& slots = app.tracks[track].slots;
    // A copy, because it is the "before" side of the change and has to keep its value while the
    // buttons are drawn and clicked.
    const model::FollowAction current = slots[clip].clip.follow_action;
    // Keeps the rows' equal captions apart, and their popups too: OpenPopup and BeginPopup must
    // both run under this same id to find each other.
    ImGui::PushID(static_cast<int>(clip));
    ui::label_sized("Clip " + std::to_string(clip + 1) + ":", 10.5f, ui::rgb(0xEB, 0xEB, 0xF0));
    ImGui::SameLine(0, pt(4));
    using K = model::FollowAction::Kind;
    const std::pair<const char*, K> options[] = {{"Loop", K::Loop},      {"Stop", K::Stop},   {"Next", K::PlayNext},
                                                 {"Prev", K::PlayPrevious}, {"First", K::PlayFirst}, {"Random", K::PlayRandom}};
    // One step each, which the document writes and tells the engine of.
    auto choose = [&](model::FollowAction a) {
        // Names only this clip's entry on both sides, so the edit leaves the other clips' follow
        // actions alone.
        app.edits.apply(document::action::RecordChange{app.tracks[track].id, {.follow_actions = {{clip, current}}},
                                                       {.follow_actions = {{clip, a}}}});
    };
    for (const auto& [caption, kind] : options) {
        ImGui::SameLine();
        const bool selected = current.kind == kind;
        // Drawn before the test for the current choice, so the selected option stays visible and
        // clicking it makes no edit.
        if (filled_button(std::string(caption) + "##fa", selected ? ui::rgb(0x5A, 0x96, 0xFF) : ui::rgb(0x26, 0x28, 0x2E),
                          selected ? IM_COL32(0, 0, 0, 255) : ui::rgb(0x9B, 0xA0, 0xAA), pt(42, 16), 10,
                          "follow " + std::to_string(clip) + " " + caption) &&
            !selected)
            choose(model::FollowAction{kind, 0});
    }
    ImGui::SameLine();
    const bool specific = current.kind == K::PlaySpecific;
    ImGui::PushStyleColor(ImGuiCol_Text, specific ? IM_COL32(0, 0, 0, 255) : ui::rgb(0x9B, 0xA0, 0xAA));
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    if (ImGui::Button("Clip #")) ImGui::OpenPopup("play_specific");
    ImGui::PopStyleColor(2);
    ui::log_last_item("follow " + std::to_string(clip) + " Clip #");
    // EndPopup belongs only to a BeginPopup that returned true, so it stands inside the block.
    if (ImGui::BeginPopup("play_specific")) {
        for (std::size_t k = 0; k < slots.size(); ++k) {
            if (ui::button(("Clip " + std::to_string(k + 1)).c_str())) {
                choose(model::FollowAction::play_specific(k));
                // A plain button doesn't close its popup the way a menu item does.
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

// Draws whichever chain the session has open, the scene chain or one track's clip chain, and
// nothing when neither is.
void chain_settings_panel(app::SessionContext& app) {
    const std::optional<std::size_t> none;
    if (std::holds_alternative<view_state::chain_editor::SceneChain>(app.session.chain_editor)) {
        // The panel draws over this copy, so hand_over can still compare it with the untouched
        // record.
        auto chain = app.scene_chain;
        // At least 8 can be chosen: 3 scenes give a count of 8, 12 scenes give 12.
        const std::uint64_t scenes = std::max<std::uint64_t>(app.scenes.size(), 8);
        // Without a running engine and transport the stored position is not a playhead, so no row
        // is marked.
        const auto playing = app.engine.running() && app.playing ? std::optional<std::size_t>(chain.playback.position) : none;
        const Edits edits = chain_panel<SceneKind>(
            app, chain, "Scene Chain", scenes, playing, [](std::uint64_t) { return ui::rgb(0x32, 0x50, 0x6E); },
            [&app] { send(app, commands::cmd::ResetSceneChain{}); },
            "No steps yet. Add steps above to build a scene playlist.");
        hand_over(app, app.scene_chain, std::move(chain), edits, Uuid{}, "session.scene_chain_press",
                  [](model::SceneChain c) { return document::RecordFields{.scene_chain = std::move(c)}; });
        return;
    }
    const auto* clip = std::get_if<view_state::chain_editor::ClipChain>(&app.session.chain_editor);
    // The editor remembers a track by index, which may lie past the end once there are fewer
    // tracks.
    if (!clip || clip->track >= app.tracks.size()) return;
    const std::size_t t = clip->track;
    auto& track = app.tracks[t];
    auto chain = track.data.clip_chain;
    const auto playing = app.engine.running() && app.playing && t < 32 ? std::optional<std::size_t>(chain.playback.position) : none;
    // A clip's own colour wins over the track's, and an index past the slots falls back to the
    // track's. The result is darkened so the light label stays readable.
    auto fill = [&track](std::uint64_t n) {
        std::array<std::uint8_t, 3> c = track.data.color;
        if (n < track.slots.size() && track.slots[n].clip.color) c = *track.slots[n].clip.color;
        return session::scaled(c[0], c[1], c[2], 0.35f);
    };
    const Edits edits = chain_panel<ClipKind>(app, chain, "Clip Chain", track.slots.size(), playing, fill,
                                               [&app, t] { send(app, commands::cmd::ResetClipChain{t}); },
                                               "No steps yet. Add steps above to build a playlist.");
    ImGui::Separator();
    ImGui::PushFont(session::font_for(11));
    const std::string follow_title = ui::icons::text(0xE03E) + " Follow Actions  (when Chain is OFF)";
    const bool open = ImGui::CollapsingHeader(follow_title.c_str());
    ImGui::PopFont();
    ui::log_last_item(follow_title);
    if (open) {
        ImGui::Dummy(ImVec2(0, pt(2)));
        ui::label("Follow Actions define what happens after a clip finishes its loop when the Chain is disabled.");
        ImGui::Dummy(ImVec2(0, pt(4)));
        // Looks the track up afresh on each pass, since a row may apply an edit to it in between.
        for (std::size_t k = 0; k < app.tracks[t].slots.size(); ++k) clip_follow_action_row(app, t, k);
    }
    // Runs after the follow action rows have applied their edits. It hands over only the clip
    // chain, so the copy taken before them can't overwrite what they changed.
    hand_over(app, app.tracks[t].data.clip_chain, std::move(chain), edits, app.tracks[t].id, "session.clip_chain_press",
              [](model::ClipChain c) { return document::RecordFields{.clip_chain = std::move(c)}; });
}

}  // namespace plix::session::chain_settings

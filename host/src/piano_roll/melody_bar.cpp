/*
 * Draws the melody row and turns its settings into notes. The bar edits the clip's stored
 * MelodyBarState in place through a reference, so a changed style, density or flag is there again
 * in the next frame. Both generating buttons take a fresh seed from the thread's generator and end
 * in write_melody, which builds a complete new note list and hands it to the clip's history. The
 * AI button writes no notes here: it leaves a copy of the settings as a request in the UI memory.
 */
#include "piano_roll/melody_bar.hpp"

#include "base/random.hpp"
#include "commands/areas/note_clip.hpp"
#include "theory/melody.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <random>

namespace plix::piano_roll {

namespace {

// The first call on a thread seeds the generator; later calls go on from there, so each click
// takes the next value of one sequence.
WyRand& thread_rng() {
    thread_local WyRand rng([] {
        std::random_device rd;
        // The first draw is widened to 64 bits before the shift, because shifting a 32-bit value
        // by 32 is undefined.
        return (std::uint64_t{rd()} << 32) ^ rd();
    }());
    return rng;
}

bool filled_button(const std::string& label, ImU32 fill, ImU32 text, const char* tooltip) {
    ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(fill));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(text));
    const bool clicked = ui::button(label.c_str());
    // Both colours come off before the tooltip is drawn, which would otherwise take the button's
    // text colour.
    ImGui::PopStyleColor(2);
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// The line goes straight to the draw list and takes no room in the layout, so a one-pixel dummy of
// the same height stands in for it and gives the second SameLine an item to follow.
void separator() {
    ImGui::SameLine(0, 6);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y), ImVec2(p.x, p.y + h), IM_COL32(60, 60, 66, 255));
    ImGui::Dummy(ImVec2(1, h));
    ImGui::SameLine(0, 6);
}

// The length of a bar in quarter-note beats: 6/8 gives 6 * 4 / 8 = 3. A zero on either side counts
// as four beats, which avoids both a division by zero and a bar of no length.
double bar_beats(std::uint8_t num, std::uint8_t den) {
    if (num == 0 || den == 0) return 4;
    return static_cast<double>(num) * 4.0 / static_cast<double>(den);
}

// A heading is written wherever the group differs from the previous style's, so styles of one
// group must stand together in the table or their heading repeats. The empty starting group keeps
// a separator from appearing above the first heading.
void style_list(std::size_t& index) {
    std::string_view group;
    const auto& styles = theory::melody_styles();
    for (std::size_t i = 0; i < styles.size(); ++i) {
        if (styles[i].group != group) {
            if (!group.empty()) ImGui::Separator();
            group = styles[i].group;
            ui::bold_label(group, ui::FontAtlas::default_size, IM_COL32(180, 220, 180, 255));
        }
        if (ImGui::Selectable(std::string(styles[i].name).c_str(), index == i)) index = i;
    }
}

}  // namespace

// The key uses the track's identity and not its position, so the settings stay with a track that
// moves in the list. The reference points at the stored state: writing through it is what keeps a
// change.
MelodyBarState& melody_bar_state(const Uuid& track, std::uint64_t slot) {
    return ui::memory().persisted_or<MelodyBarState>(ui::memory_id(fmt::format("pr_melody_bar/{}/{}", track.to_string(), slot)),
                                                     [] { return MelodyBarState{}; });
}

// The only generator used here starts from `seed`, and the settings come from `s` and the clip's
// editor state, so nothing in this function draws fresh randomness.
void write_melody(view_state::NoteContext& c, const MelodyBarState& s, std::size_t style, std::uint64_t seed, std::uint8_t num,
                  std::uint8_t den) {
    theory::MelodyParams p;
    p.bars = s.bars;
    p.beats_per_bar = bar_beats(num, den);
    p.root = static_cast<std::uint8_t>(c.state.scale_root % 12);
    // The scale is limited to the last known one before the cast, so that a larger stored number
    // cannot become an enum value without a meaning.
    p.scale = static_cast<theory::Scale>(std::min<std::size_t>(c.state.scale, theory::kScaleCount - 1));
    p.density = s.density;
    p.register_ = s.register_;
    // The work is done on a copy: the clip's own list must stay untouched until apply, which takes
    // it as the state before the edit. Clearing therefore empties the copy only.
    std::vector<model::Note> notes = c.clip.notes;
    if (s.clear_first) notes.clear();
    WyRand rng(seed);
    for (const auto& g : theory::generate_melody(style, p, rng)) {
        model::Note n = view_state::new_note(g.start, g.key, g.duration);
        n.velocity = g.velocity;
        n.selected = false;
        notes.push_back(n);
    }
    // The length is set even when the old notes are kept. Four bars of 6/8 make 4 * 3 = 12 beats.
    c.history.apply(c.ref, c.clip.notes, std::move(notes), c.clip.length, static_cast<double>(s.bars) * p.beats_per_bar);
}

// One seed settles both choices: the generator first draws the style, and its state after that
// draw becomes the seed of the melody. The drawn index is stored in the bar's state, so the style
// list shows it from the next frame on.
void any_style_melody(view_state::NoteContext& c, MelodyBarState& s, std::uint64_t seed, std::uint8_t num, std::uint8_t den) {
    WyRand local(seed);
    s.style_index = local.below_u32(theory::kMelodyStyleCount);
    write_melody(c, s, s.style_index, local.state(), num, den);
}

void melody_randomizer_bar(view_state::NoteContext& c, const Uuid& track, float tempo, std::uint8_t num, std::uint8_t den) {
    MelodyBarState& s = melody_bar_state(track, c.ref.slot);
    const auto& styles = theory::melody_styles();
    // The index is brought into the table before the combo and the genre label read from it; this
    // relies on the table holding at least one style.
    s.style_index = std::min(s.style_index, styles.size() - 1);
    ImGui::PushID("pr_melody_bar");
    ui::bold_label(fmt::format("{} Melody", ui::icons::text(0xE340)), ui::FontAtlas::default_size, IM_COL32(100, 220, 140, 255));
    separator();
    ImGui::SetNextItemWidth(130);
    if (ImGui::BeginCombo("##style", std::string(styles[s.style_index].name).c_str())) {
        style_list(s.style_index);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ui::italic_label(styles[s.style_index].genres, ui::FontAtlas::default_size, IM_COL32(120, 180, 130, 255));
    separator();
    ui::label("Bars:");
    ImGui::SameLine();
    // The slider works on a limited copy, and the state is written only when the slider reports a
    // change. AlwaysClamp holds typed numbers to 1..10 as well.
    int bars = static_cast<int>(std::clamp<std::uint32_t>(s.bars, 1, 10));
    ImGui::SetNextItemWidth(80);
    if (ImGui::SliderInt("##bars", &bars, 1, 10, "%d", ImGuiSliderFlags_AlwaysClamp)) s.bars = static_cast<std::uint32_t>(bars);
    separator();
    ui::label("Reg:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(55);
    if (ImGui::BeginCombo("##register", std::string(theory::kMelodyRegisters[std::min<std::uint8_t>(s.register_, 3)]).c_str())) {
        for (std::uint8_t r = 0; r < 4; ++r)
            if (ImGui::Selectable(std::string(theory::kMelodyRegisters[r]).c_str(), s.register_ == r)) s.register_ = r;
        ImGui::EndCombo();
    }
    separator();
    ui::label("Density:");
    for (std::uint8_t d = 0; d < 5; ++d) {
        ImGui::SameLine(0, 2);
        // The five dots share their labels, so the index on the ID stack is what tells them apart.
        ImGui::PushID(d);
        const bool on = s.density == d;
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(on ? IM_COL32(100, 240, 140, 255) : IM_COL32(140, 140, 140, 255)));
        const bool clicked = ImGui::Button(ui::icons::label(on ? 0xECDE : 0xECE0, on ? "\u25cf" : "\u25cb").c_str(), ImVec2(14, 14));
        ui::log_last_item(fmt::format("density {}", theory::kMelodyDensities[d]));
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(theory::kMelodyDensities[d]).c_str());
        if (clicked) s.density = d;
        ImGui::PopID();
    }
    separator();
    // A switch, not an action: it lights red while set and the clip keeps its notes until a melody
    // is generated.
    if (filled_button(fmt::format("{} Clear##melody", ui::icons::text(0xE4A6)), s.clear_first ? IM_COL32(200, 80, 80, 255) : IM_COL32(16, 17, 20, 255),
                      s.clear_first ? IM_COL32(0, 0, 0, 255) : IM_COL32(220, 220, 220, 255), "Clear existing notes before generating"))
        s.clear_first = !s.clear_first;
    ImGui::SameLine(0, 4 + ImGui::GetStyle().ItemSpacing.x);
    const bool generate = filled_button(fmt::format("{} Generate##melody", ui::icons::text(0xE2DE)), IM_COL32(30, 90, 45, 255),
                                        IM_COL32(180, 255, 200, 255), "Generate melody for selected style");
    ui::log_last_item("melody_generate");  // the progression bar has a Generate of its own
    if (generate) write_melody(c, s, s.style_index, thread_rng().next_u64(), num, den);
    ImGui::SameLine();
    if (filled_button(fmt::format("{} Any Style", ui::icons::text(0xE1EE)), IM_COL32(60, 50, 20, 255), IM_COL32(255, 220, 120, 255),
                      "Pick a random style and generate"))
        any_style_melody(c, s, thread_rng().next_u64(), num, den);
    ImGui::SameLine();
    if (filled_button(fmt::format("{} AI Create", ui::icons::text(0xE6A2)), IM_COL32(40, 45, 80, 255), IM_COL32(190, 210, 255, 255),
                      "Generate a melody from a natural-language prompt via an AI provider")) {
        // There is one request under this id for all clips, so a new click replaces a request
        // still held there.
        auto& request = ui::memory().persisted_or<std::optional<services::ai_midi::MelodyAiRequest>>(
            ui::memory_id(services::ai_midi::kMelodyAiRequestId),
            [] { return std::optional<services::ai_midi::MelodyAiRequest>{}; });
        // The settings are copied at the click; moving the bar's controls afterwards does not
        // alter the request.
        request = services::ai_midi::MelodyAiRequest{c.ref.track, c.ref.slot, bar_beats(num, den), s.bars, tempo,
                                                     static_cast<std::uint8_t>(c.state.scale_root % 12), c.state.scale,
                                                     s.density, s.register_, s.clear_first};
    }
    ImGui::PopID();
}

}  // namespace plix::piano_roll

/*
 * Draws the row of chord progression controls for one clip and turns its settings into notes. The
 * row looks up the settings stored for the track and slot, and its controls change them in place,
 * so they carry over from frame to frame. Generate and Random choose a chord order and both end in
 * the same writer, which builds a complete new note list and passes it to the history together
 * with the clip's new length. The assistant button writes no notes here: it leaves a copy of the
 * settings in the interface memory as a request.
 */
#include "piano_roll/progression_bar.hpp"

#include "piano_roll/bar_row.hpp"

#include "base/random.hpp"
#include "commands/areas/note_clip.hpp"
#include "theory/progressions.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace plix::piano_roll {

namespace {

// The interface thread's generator, seeded once from the system's random source.
WyRand& thread_rng() {
    // The seeding lambda runs on a thread's first call only. Two draws are joined, one shifted
    // into the upper half, because a single draw fills just 32 of the seed's 64 bits.
    thread_local WyRand rng([] {
        std::random_device rd;
        return (std::uint64_t{rd()} << 32) ^ rd();
    }());
    return rng;
}

// A text colour of 0 means "keep the theme's": nothing is pushed for it, so the pop count below
// has to follow the same test. Opaque black is not 0, since its alpha is 255.
bool filled_button(const std::string& label, ImU32 fill, ImU32 text, const char* tooltip = nullptr) {
    ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(fill));
    if (text) ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(text));
    const bool clicked = ui::button(label.c_str());
    ImGui::PopStyleColor(text ? 2 : 1);
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// The length of a bar in quarter-note beats: 6/8 gives 6 * 4 / 8 = 3, and 7/8 gives 3.5. A zero in
// either place falls back to 4, which also avoids the division by zero.
double bar_beats(std::uint8_t num, std::uint8_t den) {
    if (num == 0 || den == 0) return 4;
    return static_cast<double>(num) * 4.0 / static_cast<double>(den);
}

// A heading appears whenever the genre differs from the row before, so presets of one genre have
// to stand together in the table or their heading would repeat.
void preset_list(std::size_t& index) {
    const auto& table = theory::progression_presets();
    std::string_view genre;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        if (row.genre != genre) {
            if (!genre.empty()) ImGui::Separator();
            genre = row.genre;
            ui::bold_label(genre, ui::FontAtlas::default_size, IM_COL32(140, 180, 255, 255));
        }
        // The row number serves as the ID, so two presets with the same title remain separate
        // items.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(std::string(row.title).c_str(), index == i)) index = i;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\n\nExample: %s", std::string(row.description).c_str(), std::string(row.examples).c_str());
        ImGui::PopID();
    }
}

}  // namespace

// The key holds the track as well as the slot, because slot 0 of two tracks would otherwise share
// one set of settings.
ProgressionBarState& progression_bar_state(const Uuid& track, std::uint64_t slot) {
    return ui::memory().persisted_or<ProgressionBarState>(ui::memory_id(fmt::format("pr_progression_bar/{}/{}", track.to_string(), slot)),
                                                          [] { return ProgressionBarState{}; });
}

// Four bars of 3/4 give 3 beats per bar and a clip length of 12 beats. The length is set from the
// bars even when the old notes are kept.
void write_progression(view_state::NoteContext& c, const ProgressionBarState& s, const std::optional<std::vector<std::size_t>>& order,
                       std::uint8_t num, std::uint8_t den) {
    theory::ProgressionParams p;
    p.bars = s.bars;
    p.beats_per_bar = bar_beats(num, den);
    p.key_root = static_cast<std::uint8_t>(c.state.scale_root % 12);
    // The stored scale is a plain number, so it is held to the last known scale before the cast;
    // the root is likewise reduced to 0..11, 14 becoming 2.
    p.scale = static_cast<theory::Scale>(std::min<std::size_t>(c.state.scale, theory::kScaleCount - 1));
    p.chord_type = c.state.chord_kind;
    p.octave = s.octave;
    p.voice_leading = s.voicing == 1;

    // The work is done on a copy, because the history call at the end takes the clip's present
    // notes and the new list side by side.
    std::vector<model::Note> notes = c.clip.notes;
    if (s.clear_first) notes.clear();
    else
        for (auto& n : notes) n.selected = false;
    // The old notes were deselected or dropped above, so the selection afterwards is exactly the
    // new chords, ready to be moved or changed together.
    for (const auto& g : theory::build_preset_progression_notes(s.preset_index, p, order)) {
        model::Note n = view_state::new_note(g.start, g.key, g.duration);
        n.velocity = g.velocity;
        n.selected = true;
        notes.push_back(n);
    }
    c.history.apply(c.ref, c.clip.notes, std::move(notes), c.clip.length, static_cast<double>(s.bars) * p.beats_per_bar);
}

// Reads the remembered order without changing it, so Generate after Random writes that same
// variation again.
void generate_progression(view_state::NoteContext& c, ProgressionBarState& s, std::uint8_t num, std::uint8_t den) {
    // A variation remembered for another preset is not this preset's order.
    const bool fits = s.last_order && theory::order_fits(s.preset_index, *s.last_order) &&
                      s.preset_index < theory::progression_presets().size() &&
                      s.last_order->size() == theory::progression_presets()[s.preset_index].chords.size();
    // The tests above run in order: the index is checked before the table is read with it, and a
    // remembered order of four chords is dropped for a preset of five.
    write_progression(c, s, fits ? s.last_order : std::nullopt, num, den);
}

// The generator is local and starts from the seed, so the shared one is not touched here. The
// previous order goes in as well when it fits the preset.
void random_progression(view_state::NoteContext& c, ProgressionBarState& s, std::uint64_t seed, std::uint8_t num, std::uint8_t den) {
    WyRand local(seed);
    const bool fits = s.last_order && theory::order_fits(s.preset_index, *s.last_order);
    auto order = theory::random_chord_order(s.preset_index, fits ? s.last_order : std::nullopt, local);
    write_progression(c, s, order, num, den);
    // Moved only after the notes are written; the other way round, the writer would get an emptied
    // order.
    s.last_order = std::move(order);
}

void progression_generator_bar(view_state::NoteContext& c, const Uuid& track, std::uint8_t num, std::uint8_t den) {
    ProgressionBarState& s = progression_bar_state(track, c.ref.slot);
    const auto& table = theory::progression_presets();
    ImGui::PushID("pr_progression_bar");
    // The segments capture this function's locals by reference, so they must run before it
    // returns; the row call at the end is where they are handed over.
    std::vector<std::function<void()>> segments;
    segments.emplace_back([&] {
        ui::bold_label(fmt::format("{} Progression", ui::icons::text(0xE9C8)), ui::FontAtlas::default_size, IM_COL32(100, 160, 255, 255));
    });
    segments.emplace_back([&] {
        ImGui::SetNextItemWidth(200);
        // An index outside the table shows a dash and no example. The flag still holds after the
        // list below changes the index, since the list stores only rows that exist.
        const bool inside = s.preset_index < table.size();
        if (ImGui::BeginCombo("##preset", inside ? std::string(table[s.preset_index].title).c_str() : "\u2014")) {
            preset_list(s.preset_index);
            ImGui::EndCombo();
        }
        if (inside) {
            ImGui::SameLine();
            ui::italic_label(table[s.preset_index].examples, ui::FontAtlas::default_size, IM_COL32(120, 150, 210, 255));
        }
    });
    segments.emplace_back([&] {
        ui::label("Bars:");
        ImGui::SameLine();
        // The slider edits a clamped copy, and the setting changes only when the slider reports an
        // edit.
        int bars = static_cast<int>(std::clamp<std::uint32_t>(s.bars, 1, 16));
        ImGui::SetNextItemWidth(90);
        if (ImGui::SliderInt("##bars", &bars, 1, 16, "%d", ImGuiSliderFlags_AlwaysClamp)) s.bars = static_cast<std::uint32_t>(bars);
    });
    segments.emplace_back([&] {
        ui::label("Oct:");
        static constexpr const char* kOctaves[] = {"Low", "Mid", "High"};
        for (std::uint8_t o = 0; o < 3; ++o) {
            ImGui::SameLine();
            const bool on = s.octave == o;
            if (filled_button(fmt::format("{}##oct", kOctaves[o]), on ? IM_COL32(60, 120, 220, 255) : IM_COL32(16, 17, 20, 255),
                              on ? IM_COL32(0, 0, 0, 255) : 0))
                s.octave = o;
        }
    });
    segments.emplace_back([&] {
        ui::label("Voicing:");
        ImGui::SameLine();
        // Smooth, stored as 1, is the value the writer turns into voice leading; with Root the
        // chords are built without it.
        if (filled_button("Root", s.voicing == 0 ? IM_COL32(120, 200, 140, 255) : IM_COL32(16, 17, 20, 255),
                          s.voicing == 0 ? IM_COL32(0, 0, 0, 255) : 0, "Root-position chords (legacy behaviour)"))
            s.voicing = 0;
        ImGui::SameLine();
        if (filled_button("Smooth", s.voicing == 1 ? IM_COL32(120, 200, 140, 255) : IM_COL32(16, 17, 20, 255),
                          s.voicing == 1 ? IM_COL32(0, 0, 0, 255) : 0,
                          "Minimum-movement voice leading\nThe music-theory tables pick inversions that keep the voices close"))
            s.voicing = 1;
    });
    segments.emplace_back([&] {
        // This is a switch and removes nothing by itself: the notes go when a progression is next
        // written.
        if (filled_button(fmt::format("{} Clear##progression", ui::icons::text(0xE4A6)),
                          s.clear_first ? IM_COL32(200, 80, 80, 255) : IM_COL32(16, 17, 20, 255),
                          s.clear_first ? IM_COL32(0, 0, 0, 255) : IM_COL32(220, 220, 220, 255), "Clear the notes before generating the progression"))
            s.clear_first = !s.clear_first;
        ImGui::SameLine(0, 4 + ImGui::GetStyle().ItemSpacing.x);
        if (filled_button(fmt::format("{} Generate##progression", ui::icons::text(0xE2DE)), IM_COL32(25, 60, 130, 255),
                          IM_COL32(180, 210, 255, 255), "Generate the chosen chord progression in the piano roll"))
            generate_progression(c, s, num, den);
        ui::log_last_item("progression_generate");  // the melody bar above has a Generate of its own
        ImGui::SameLine();
        if (filled_button(fmt::format("{} Random##progression", ui::icons::text(0xE1EE)), IM_COL32(60, 40, 10, 255),
                          IM_COL32(255, 200, 100, 255),
                          "Generate a random variation of the progression\n(rotation, reversal or a random order of the chords)"))
            random_progression(c, s, thread_rng().next_u64(), num, den);
        ImGui::SameLine();
        if (filled_button(fmt::format("{} AI Generate##progression", ui::icons::text(0xE6A2)), IM_COL32(40, 45, 80, 255),
                          IM_COL32(190, 210, 255, 255), "Generate a chord progression from a natural-language prompt via an AI provider")) {
            // A second press replaces a request still stored here. The values are copied, so later
            // changes in the bar do not reach it, and they are given by position, so their order
            // must match the request's fields.
            auto& request = ui::memory().persisted_or<std::optional<services::ai_progression::ProgressionAiRequest>>(
                ui::memory_id(services::ai_progression::kProgressionAiRequestId),
                [] { return std::optional<services::ai_progression::ProgressionAiRequest>{}; });
            request = services::ai_progression::ProgressionAiRequest{
                c.ref.track, c.ref.slot, s.bars, num, static_cast<std::uint8_t>(c.state.scale_root % 12),
                c.state.scale, c.state.chord_kind, s.octave, s.voicing == 1, s.clear_first};
        }
    });
    bar_row("pr_progression_bar", segments);
    ImGui::PopID();
}

}  // namespace plix::piano_roll

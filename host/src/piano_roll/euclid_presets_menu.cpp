/*
 * Builds the built-in Euclidean patterns from a table, lists, saves, loads and deletes the user's
 * preset files, and draws the menus over both. A table row becomes sequencer data only when its
 * button is pressed, through a function pointer made for that row. File operations start from a
 * display name, turn it into a file stem and return a result instead of throwing it at the menu.
 * The menus share one state, so a failure in one of them is also shown by the others that print
 * the error. The list of user presets comes from the caller, and a deleted name stays in it until
 * the caller reads the folder again.
 */
#include "piano_roll/euclid_presets_menu.hpp"

#include "base/utf8.hpp"
#include "model/euclidean_presets.hpp"
#include "settings/file_locations.hpp"
#include "theory/scales.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

namespace plix::piano_roll::euclidean_view {

namespace {
// The icon font's trash: the toolkit draws the emoji beyond U+FFFF as "?".
constexpr char32_t kTrashIcon = 0xE4A6;
}  // namespace

namespace {

// One channel's pattern in the table. p() fixes the length at 16 steps, so p(4, 2) is {16, 4, 2},
// while s() is for other lengths, such as s(12, 3, 0).
struct Cell {
    std::uint64_t steps, pulses, offset;
};
constexpr Cell o{16, 0, 0};  // a silent channel
constexpr Cell p(std::uint64_t pulses, std::uint64_t offset) { return {16, pulses, offset}; }
constexpr Cell s(std::uint64_t steps, std::uint64_t pulses, std::uint64_t offset) { return {steps, pulses, offset}; }

// The position in `ch` matters: build() gives channel i the note 36 + i, so moving a cell to
// another column changes the note it plays.
struct Row {
    const char* name;
    std::uint8_t swing;
    std::array<Cell, 8> ch;
};

// The order here is the order of the buttons in the load menu. build() recognises "Trap Hat Roll"
// by its text, so renaming that row also takes away its finer step resolution.
constexpr std::array<Row, 24> kFactory = {{
    {"Init (empty)", 50, {o, o, o, o, o, o, o, o}},
    {"Four-on-the-Floor", 50, {p(4, 0), p(2, 4), p(8, 0), p(4, 2), o, o, o, o}},
    {"House Classic", 56, {p(4, 0), p(2, 4), p(16, 0), p(4, 2), o, p(2, 6), o, o}},
    {"Deep House Shuffle", 62, {p(4, 0), p(2, 4), p(8, 1), p(2, 10), o, o, o, o}},
    {"Tech House Groove", 54, {p(4, 0), p(2, 4), p(11, 0), p(3, 2), o, p(5, 7), o, o}},
    {"Techno Driver", 50, {p(4, 0), p(2, 4), p(16, 0), p(8, 1), o, p(5, 2), o, o}},
    {"Detroit Techno", 50, {p(4, 0), p(3, 4), p(9, 0), p(4, 2), o, p(7, 3), p(5, 9), o}},
    {"Minimal Tick", 50, {p(4, 0), o, p(5, 1), o, p(3, 6), p(2, 11), o, o}},
    {"Trap Hat Roll", 50, {p(3, 0), p(2, 8), s(32, 24, 0), p(1, 12), o, o, o, o}},
    {"Boom Bap", 60, {p(3, 0), p(2, 4), p(8, 0), o, o, p(2, 6), o, o}},
    {"Drum & Bass Amen", 50, {p(3, 0), p(4, 4), p(12, 0), p(5, 2), o, o, o, o}},
    {"Half-Time DnB", 50, {p(2, 0), p(1, 8), p(16, 0), p(3, 5), o, o, o, o}},
    {"Breakbeat Funky", 50, {p(5, 0), p(3, 4), p(9, 1), p(4, 6), o, p(3, 11), o, o}},
    {"Afro 6/8", 50, {s(12, 3, 0), s(12, 2, 6), s(12, 6, 0), o, o, s(12, 4, 1), s(12, 3, 5), o}},
    {"Latin Clave 3-2", 50, {p(4, 0), o, p(8, 0), o, o, p(5, 0), p(3, 9), o}},
    {"Bossa Nova", 52, {p(3, 0), p(2, 6), p(8, 0), o, o, p(5, 0), o, o}},
    {"Reggaeton Dembow", 50, {p(4, 0), p(4, 3), p(8, 0), o, o, p(2, 7), o, o}},
    {"Disco Burner", 50, {p(4, 0), p(2, 4), p(16, 0), p(8, 1), o, p(4, 2), o, o}},
    {"Funk Pocket", 58, {p(3, 0), p(2, 4), p(13, 0), o, o, p(3, 7), o, o}},
    {"UK Garage 2-Step", 64, {p(3, 0), p(2, 4), p(12, 0), p(3, 5), o, o, o, o}},
    {"Trance Gate", 50, {p(4, 0), p(2, 4), p(16, 0), p(8, 0), o, o, p(4, 2), o}},
    {"IDM Glitch", 50, {p(5, 0), p(3, 7), p(11, 2), p(4, 9), o, p(7, 3), o, p(5, 10)}},
    {"Polyrhythm 5/7", 50, {s(5, 3, 0), s(7, 3, 0), p(16, 0), o, s(11, 4, 0), o, o, o}},
    {"Tribal Toms", 50, {p(2, 0), o, o, o, p(5, 1), p(5, 4), p(5, 7), p(3, 11)}},
}};

// The row is a template argument, not a parameter, so that each row has its own function without
// arguments, which fits the plain pointer in FactoryPreset. Whatever is not set here keeps the
// model's defaults.
template <std::size_t N>
model::EuclideanSequencerData build() {
    model::EuclideanSequencerData d;
    const Row& row = kFactory[N];
    for (std::size_t i = 0; i < 8; ++i) {
        auto& c = d.channels[i];
        c = model::EuclideanChannelState::make_default();
        // The eight channels get the notes 36 to 43 in order.
        c.target_note = static_cast<std::uint8_t>(36 + i);
        c.steps = row.ch[i].steps;
        c.pulses = row.ch[i].pulses;
        c.offset = row.ch[i].offset;
    }
    // This row's third channel has 32 steps. At thirty-second notes they last as long as the 16
    // sixteenths of the other channels: 32/32 = 16/16, one whole note.
    if (std::string_view(row.name) == "Trap Hat Roll") d.channels[2].step_resolution = model::StepResolution::ThirtySecond;
    d.step_resolution = model::StepResolution::Sixteenth;
    d.scale = theory::Scale::Chromatic;
    d.root_note = 0;
    d.swing = row.swing;
    return d;
}

// The pack expands to {kFactory[0].name, &build<0>}, {kFactory[1].name, &build<1>} and so on. An
// ordinary loop could not do this, because build needs its index at compile time.
template <std::size_t... I>
std::vector<FactoryPreset> make_factory(std::index_sequence<I...>) {
    return {FactoryPreset{kFactory[I].name, &build<I>}...};
}

// Saving, loading and deleting all go through here, so one display name leads to the same stem in
// each. Two names that sanitize to the same text therefore mean the same preset.
Result<std::string> file_stem(std::string_view name) {
    auto safe = settings::file_locations::sanitize_file_name(name);
    if (!safe) return fail("empty preset name");
    return *safe;
}

}  // namespace

std::vector<FactoryPreset> euclidean_factory_presets() { return make_factory(std::make_index_sequence<kFactory.size()>{}); }

PresetStore PresetStore::from_environment() { return {settings::file_locations::euclidean_presets_dir()}; }

std::vector<std::string> PresetStore::list() const {
    std::vector<std::string> names;
    if (!dir) return names;
    std::error_code ec;
    // With an error code, a missing or unreadable folder gives no exception but an `ec` that keeps
    // the loop from starting. An error further on ends the walk, and the names found so far are
    // returned.
    std::filesystem::directory_iterator it(*dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Only the last dot counts: "a.b.json" is listed as "a.b". A bare ".json" is skipped for
        // its empty stem, and "x.JSON" because the comparison is case-sensitive.
        const auto dot = file.rfind('.');
        if (dot == std::string::npos || dot == 0 || file.substr(dot + 1) != "json") continue;
        std::string stem = file.substr(0, dot);
        if (!utf8::valid(stem)) continue;
        names.push_back(std::move(stem));
    }
    // Byte order puts capitals before small letters, so "Zap" comes before "acid".
    std::stable_sort(names.begin(), names.end());
    return names;
}

Status PresetStore::save(std::string_view name, const model::EuclideanSequencerData& data) const {
    auto stem = file_stem(name);
    if (!stem.ok()) return fail(stem.error());
    if (!dir) return fail("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
    // The model's function gets the folder above `dir`, as in load(), whereas list() and remove()
    // work in `dir` itself. A change to one side must keep both pointing at the same files.
    return model::save_euclidean_preset(dir->parent_path(), *stem, data);
}

Result<model::EuclideanSequencerData> PresetStore::load(std::string_view name) const {
    auto stem = file_stem(name);
    if (!stem.ok()) return fail(stem.error());
    if (!dir) return fail("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
    return model::load_euclidean_preset(dir->parent_path(), *stem);
}

Status PresetStore::remove(std::string_view name) const {
    auto stem = file_stem(name);
    if (!stem.ok()) return fail(stem.error());
    if (!dir) return fail("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
    std::error_code ec;
    const auto path = *dir / (*stem + ".json");
    // The call returns false both on an error and when there was nothing to delete. Only the first
    // sets `ec`, which is how the message tells them apart.
    if (!std::filesystem::remove(path, ec)) return fail(fmt::format("cannot delete {}: {}", path.string(), ec ? ec.message() : "no such file"));
    return {};
}

PresetMenuState& preset_menu_state() {
    return ui::memory().persisted_or<PresetMenuState>(ui::memory_id("euc_preset_menu"),
                                                      [] { return PresetMenuState{PresetStore::from_environment(), {}, {}}; });
}

bool preset_load_menu(model::EuclideanSequencerData& data, const std::vector<std::string>& users, PresetMenuState& state) {
    bool replaced = false;
    // A load or delete that failed says why here: a damaged file or a read-only folder would
    // otherwise fail without a word.
    if (!state.error.empty()) ui::label_sized(state.error, 10, IM_COL32(0xff, 0x3b, 0x30, 0xff));
    ui::label_sized("─ Factory ─", 10, IM_COL32(0x5a, 0x96, 0xff, 0xff));
    for (const auto& f : euclidean_factory_presets())
        if (ui::button(fmt::format("{}##factory", f.name).c_str())) {
            data = f.build();
            state.error.clear();
            replaced = true;
        }
    ImGui::Separator();
    ui::label_sized("─ User ─", 10, IM_COL32(0x4c, 0xd9, 0x64, 0xff));
    // Without user presets the delete menu is left out too. `replaced` is returned, not false,
    // since a factory button may have been pressed in this same frame.
    if (users.empty()) {
        ui::italic_label("(none saved)", ui::FontAtlas::default_size, ImGui::GetColorU32(ImGuiCol_TextDisabled));
        return replaced;
    }
    for (const auto& name : users)
        if (ui::button(fmt::format("{}##user", name).c_str())) {
            // The file may have gone or changed since `users` was read. The result is held apart,
            // so `data` is touched only after a successful load.
            auto loaded = state.store.load(name);
            if (loaded.ok()) {
                data = std::move(*loaded);
                state.error.clear();
                replaced = true;
            } else {
                state.error = fmt::format("Cannot load \"{}\": {}", name, loaded.error());
            }
        }
    ImGui::Separator();
    preset_delete_menu(users, state);
    return replaced;
}

void preset_delete_menu(const std::vector<std::string>& users, PresetMenuState& state) {
    const std::string label = ui::icons::text(kTrashIcon) + " Delete";
    const bool open = ImGui::BeginMenu(label.c_str());
    // Logged before the early return, so the entry is recorded while the menu is closed as well.
    // EndMenu may be called only when BeginMenu returned true.
    ui::log_last_item(label);
    if (!open) return;
    for (const auto& name : users)
        if (ui::button(fmt::format("{}##delete", name).c_str())) {
            const auto done = state.store.remove(name);
            if (done.ok()) state.error.clear();
            else state.error = fmt::format("Cannot delete \"{}\": {}", name, done.error());
        }
    ImGui::EndMenu();
}

void preset_save_menu(const model::EuclideanSequencerData& data, PresetMenuState& state) {
    // The icon font's disk, as for the trash above.
    if (ui::button((ui::icons::text(ui::icons::floppy_disk) + " Save…").c_str())) ImGui::OpenPopup("euc_save_popup");
    if (!ImGui::BeginPopup("euc_save_popup")) return;
    ui::label_sized("Preset name:", 11);
    ImGui::SetNextItemWidth(140);
    // The field's text is rebuilt from `pending_name` in each frame. At most 255 bytes are copied,
    // and since copy() adds no terminator, the zeroed last byte provides it.
    std::array<char, 256> buffer{};
    state.pending_name.copy(buffer.data(), buffer.size() - 1);
    // Enter in the field is a save request (the field then gives up its focus).
    const bool enter = ImGui::InputTextWithHint("##euc_preset_name", "my pattern", buffer.data(), buffer.size(),
                                                ImGuiInputTextFlags_EnterReturnsTrue);
    // Taken back whatever the field returned, because it reports true only on Enter. Otherwise a
    // name typed and then confirmed with the Save button would be lost with the local buffer.
    state.pending_name = buffer.data();
    ui::log_last_item("Preset name");
    // Called on its own line so the button is drawn in the Enter frame too; inside `enter || …` it
    // would be skipped.
    const bool clicked = ui::button("Save");
    if (!state.error.empty()) ui::label_sized(state.error, 10, IM_COL32(0xff, 0x3b, 0x30, 0xff));
    const std::string& n = state.pending_name;
    // True for an empty name and for one like "  ", as nothing but blanks is found. Such a request
    // is ignored without an error, and the popup stays open.
    const bool blank = n.find_first_not_of(" \t\r\n") == std::string::npos;
    if ((enter || clicked) && !blank) {
        const auto saved = state.store.save(n, data);
        if (saved.ok()) {
            state.error.clear();
            // `n` refers to this string and is empty from here on; the failure branch can still
            // use it because it does not clear the name.
            state.pending_name.clear();
            ImGui::CloseCurrentPopup();
        } else {
            // The popup stays open with the name, so the user can see why and try again.
            state.error = fmt::format("Cannot save \"{}\": {}", n, saved.error());
        }
    }
    ImGui::EndPopup();
}

}  // namespace plix::piano_roll::euclidean_view

// The scene column of the clip launcher: heading, scene-chain strip, eight scene rows, "■ STOP".

#include "app/session_context.hpp"
#include "session/session_grid.hpp"
#include "ui/app_memory.hpp"
#include "ui/color_picker.hpp"
#include "session/session_paint.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "devices/learn_menu.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::session {

namespace {

// Draws the column anew each frame and turns clicks into scene launches, stops, menu edits and key
// bindings. The entry function at the end lays out heading, chain strip, scene rows and stop cell
// in that order, and grows the scene list just before each row is drawn, so the row code can index
// it unchecked. Scene edits go through `app.edits`: colours as one step, names live per letter and
// closed as one step. The rename under way lives in the interface memory between frames, because
// the menu that started it may be gone when it ends.
constexpr ImU32 text_light = ui::rgb(235, 235, 240);
constexpr ImU32 text_grey = ui::rgb(155, 160, 170);
constexpr ImU32 key_green = ui::rgb(76, 217, 100);

const char* mode_short(model::ChainMode m) {
    switch (m) {
        case model::ChainMode::Sequential: return "Seq";
        case model::ChainMode::RandomStep: return "Rnd";
        case model::ChainMode::PingPong: return "P-P";
        case model::ChainMode::Reverse: return "Rev";
        case model::ChainMode::Brownian: return "Brn";
    }
    // Reached only by a value outside the cases above, which then reads as sequential.
    return "Seq";
}

// The pulsing red outline of the key-map target.
void key_map_outline(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    // The factor swings between 0.4 and 1.0, one pulse in about 1.6 seconds (2π / 4). Colour and
    // alpha are scaled together because the colour is premultiplied: at 0.4 the red 255 and the
    // alpha 255 both become 102.
    const double t = ImGui::GetTime();
    const float a = 0.7f + 0.3f * static_cast<float>(std::sin(4.0 * t));
    auto ch = [a](float c) { return static_cast<std::uint8_t>(std::lround(c * a)); };
    dl->AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1),
                ui::premultiplied(ch(255), ch(59), ch(48), ch(255)), pt(2), 0, pt(2));
}

// The text is anchored by its top right corner and grows to the left, so a long chord stays inside
// the cell's right edge.
void chord_badge(ImDrawList* dl, ImVec2 top_right, const std::string& text, float size) {
    const ImVec2 s = text_size(text, size);
    dl->AddText(font_for(size), pt(size), ImVec2(top_right.x - s.x, top_right.y), key_green, text.c_str());
}

void scene_chain_strip(app::SessionContext& app) {
    auto& chain = app.scene_chain;
    // Colour 0 is fully transparent, so the button shows no background at rest; its hovered and
    // pressed colours stay those of the style.
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    ImGui::PushStyleColor(ImGuiCol_Text, chain.enabled ? ui::rgb(80, 220, 100) : text_grey);
    ImGui::PushFont(font_for(13));
    const std::string label = ui::icons::label(0xE2E2, "\u221e") + "##scene_chain";
    const bool clicked = ImGui::Button(label.c_str(), pt(20, 18));
    ImGui::PopFont();
    ImGui::PopStyleColor(2);
    ui::log_last_item("scene chain");
    if (ImGui::IsItemHovered()) {
        if (chain.enabled)
            ImGui::SetTooltip("Scene Chain ON  [%zu steps  \u00d7%u  %s]\nClick to configure", chain.steps.size(),
                              static_cast<unsigned>(chain.repeat_each), mode_short(chain.mode));
        else
            ImGui::SetTooltip("Scene Chain OFF\nClick to configure");
    }
    if (clicked) app.session.chain_editor = view_state::chain_editor::SceneChain{};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // At most four steps get a chip and the rest are counted in a label: a chain of six shows four
    // chips and "+2".
    const std::size_t shown = std::min<std::size_t>(chain.steps.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) {
        // The first chip keeps the style's normal gap to the button; the later ones sit one point
        // apart.
        ImGui::SameLine(0, i == 0 ? ImGui::GetStyle().ItemSpacing.x : pt(1));
        Cell c = hover_area("chip", pt(16, 16), "scene chip " + std::to_string(i));
        const auto& step = chain.steps[i];
        std::string text;
        ImU32 fill;
        // Scene steps store a row counted from zero, so index 0 is shown as "1".
        if (const auto* s = std::get_if<model::chain_step::Scene>(&step)) {
            text = std::to_string(s->index + 1);
            fill = ui::rgb(38, 40, 46);
        } else if (std::holds_alternative<model::chain_step::Rest>(step)) {
            text = "\u00b7";
            fill = ui::rgb(16, 17, 20);
        } else if (std::holds_alternative<model::chain_step::Random>(step)) {
            text = "R";
            fill = ui::rgb(130, 80, 180);
        } else {
            // Any step kind not tested above ends up here, so a new kind would be drawn as "R*"
            // until it gets its own branch.
            text = "R*";
            fill = ui::rgb(110, 65, 155);
        }
        // A chip lights up only while the chain is enabled, the song plays and the engine runs.
        // When the chain stands at position 4 or later, no chip is lit.
        const bool playing = chain.enabled && app.playing && chain.playback.position == i && app.engine.running();
        dl->AddRectFilled(c.min, c.max, playing ? ui::rgb(80, 220, 80) : fill, pt(2));
        centred_text(dl, c.min, c.max, text, 8, playing ? IM_COL32(0, 0, 0, 255) : text_light);
    }
    if (chain.steps.size() > 4) {
        ImGui::SameLine(0, pt(1));
        ui::label_sized("+" + std::to_string(chain.steps.size() - 4), 8);
    }
}

// A scene's rename under way: its row and the name it had when the field took the keyboard.
struct SceneRename {
    std::size_t row{};
    std::string name;
};
// One id serves all rows, so whoever reads the record must compare its `row` with their own before
// acting on it.
ImGuiID scene_rename_id() { return ui::memory_id("session.scene_rename"); }

// The rename ends as one step back to the name it started from, whether the field let go or the
// menu closed around it.
void finish_scene_rename(app::SessionContext& app) {
    auto& memory = ui::memory();
    const auto* rename = memory.get_persisted<SceneRename>(scene_rename_id());
    // Both ways of ending a rename call this; the second call finds the record removed and does
    // nothing.
    if (!rename) return;
    const std::size_t r = rename->row;
    // The row is checked again because the list may have changed since typing began. A name that
    // ends as it started records no step.
    if (r < app.scenes.size() && app.scenes[r].name != rename->name) {
        // Only the name is put back in the copy, so a colour chosen during the rename is not
        // undone along with it.
        model::SceneData before = app.scenes[r];
        before.name = rename->name;
        app.edits.finish_live(document::action::RecordChange{{}, {.scene = document::SceneRecord{r, std::move(before)}},
                                                             {.scene = document::SceneRecord{r, app.scenes[r]}}});
    }
    // The record goes even when no step was made, and only after its name was read, since `rename`
    // points into this memory.
    memory.remove<SceneRename>(scene_rename_id());
}

// "Name:" and the scene's name field, in one row.
void scene_name_row(app::SessionContext& app, std::size_t r) {
    ui::label("Name:");
    ImGui::SameLine();
    auto& scene = app.scenes[r];
    char buf[256];
    // The field edits a copy of at most 255 bytes, which leaves room for the closing zero.
    const std::size_t n = std::min(scene.name.size(), sizeof(buf) - 1);
    std::copy_n(scene.name.data(), n, buf);
    buf[n] = 0;
    ImGui::SetNextItemWidth(pt(140));
    // Names and colours of scenes are saved with the project: each letter typed reaches the record
    // and the engine at once, and the whole rename is one step when the field lets go.
    const std::string name_before = scene.name;
    const bool typed = ImGui::InputText("##scene_name", buf, sizeof(buf));
    // The name was copied before the field ran, so the record holds the text from before the first
    // letter even if focus and typing fall in the same frame.
    if (ImGui::IsItemActivated()) ui::memory().insert_persisted(scene_rename_id(), SceneRename{r, name_before});
    if (typed) {
        // The "before" of a live edit is the name as of the previous letter; the name to undo to
        // is in the rename record.
        model::SceneData after = scene;
        after.name = buf;
        app.edits.live(document::action::RecordChange{{}, {.scene = document::SceneRecord{r, scene}},
                                                      {.scene = document::SceneRecord{r, std::move(after)}}});
    }
    ui::log_last_item("scene name field");
    // Tested after the live edit, so a last letter typed in this frame is already in the scene
    // when the step is closed.
    if (ImGui::IsItemDeactivated()) finish_scene_rename(app);
}

// The body of a scene's popup, called between BeginPopup and EndPopup. Colour and key choices
// close the popup, while typing a name leaves it open.
void scene_menu(app::SessionContext& app, std::size_t r, GridReports& reports) {
    ui::label("Scene " + std::to_string(r + 1));
    ImGui::Separator();
    scene_name_row(app, r);
    const auto& scene = app.scenes[r];
    ImGui::Separator();
    ImGui::PushID("scene_colour");
    const auto pick = ui::color_picker_menu(scene.color, {60, 60, 70}, "\u21a9 None", pt(14));
    ImGui::PopID();
    if (pick.kind != ui::ColorPick::Kind::Unchanged) {
        // The whole scene is copied and only its colour changed, as the edit replaces the full
        // record. Any answer other than a picked colour clears it, and the row falls back to the
        // plain dark fill.
        model::SceneData after = scene;
        if (pick.kind == ui::ColorPick::Kind::Picked)
            after.color = pick.colour;
        else
            after.color.reset();
        app.edits.apply(document::action::RecordChange{{}, {.scene = document::SceneRecord{r, scene}},
                                                       {.scene = document::SceneRecord{r, std::move(after)}}});
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    const view_state::ClipAction action = view_state::clip_action::TriggerScene{r};
    if (auto chord = view_state::bound_chord_text(app.prefs.key_bindings.clip_launches, action)) {
        if (ui::button(("\u2328 Remove Key (" + *chord + ")").c_str())) {
            view_state::remove_bindings(app.prefs.key_bindings.clip_launches, action);
            ImGui::CloseCurrentPopup();
        }
    }
    if (ui::button("\u2328 Assign Key\u2026")) {
        // This only sets the target; turning the key-map mode on is left to whoever reads
        // `reports`.
        app.key_map.key_map_target = action;
        reports.key_map_request = true;
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enter Key Map Mode and select this scene as target");
    ImGui::Separator();
    devices::learnable::learn_menu_section(midi_learn::target::SceneLaunch{r});
}

void scene_cell(app::SessionContext& app, std::size_t r, GridReports& reports) {
    // The row number scopes the ids below, so the same "scene_menu" name opens a separate popup
    // for each row.
    ImGui::PushID(static_cast<int>(r));
    Cell c = click_cell("scene", pt(90, 15), "scene " + std::to_string(r));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const auto& scene = app.scenes[r];
    if (scene.color) {
        const auto& col = *scene.color;
        dl->AddRectFilled(c.min, c.max, scaled(col[0], col[1], col[2], 0.45f), pt(2));
        dl->AddRectFilled(c.min, ImVec2(c.min.x + pt(3), c.max.y), ui::rgb(col[0], col[1], col[2]));
    } else {
        dl->AddRectFilled(c.min, c.max, c.hovered ? ui::rgb(38, 40, 46) : ui::rgb(24, 26, 30), pt(2));
    }
    // The numbered name is only displayed and never stored: row 0 with an empty name reads "Scene
    // 1", and its field in the menu stays empty.
    const std::string name = scene.name.empty() ? "Scene " + std::to_string(r + 1) : scene.name;
    centred_text(dl, c.min, c.max, name, 14, text_light);
    const view_state::ClipAction action = view_state::clip_action::TriggerScene{r};
    if (auto chord = view_state::bound_chord_text(app.prefs.key_bindings.clip_launches, action))
        chord_badge(dl, ImVec2(c.max.x - pt(3), c.min.y + pt(2)), *chord, 8);
    if (app.key_map.key_map_mode && app.key_map.key_map_target == action) key_map_outline(dl, c.min, c.max);
    // The learn hook gets no click while key mapping is on, so one click cannot pick a target for
    // both.
    learn_hook(c.min, c.max, c.hovered, c.clicked && !app.key_map.key_map_mode, midi_learn::target::SceneLaunch{r});
    // A click selects the key-map target first of all; otherwise it launches the row, unless learn
    // mode is on, when the hook above has it.
    if (c.clicked) {
        if (app.key_map.key_map_mode)
            app.key_map.key_map_target = action;
        else if (!is_learn_mode(app))
            launch_scene_row(app, r);
    }
    if (c.secondary) ImGui::OpenPopup("scene_menu");
    if (ImGui::BeginPopup("scene_menu")) {
        scene_menu(app, r, reports);
        ImGui::EndPopup();
    } else if (const auto* rename = ui::memory().get_persisted<SceneRename>(scene_rename_id()); rename && rename->row == r) {
        // With the menu closed its name field is no longer drawn and cannot report that it let go,
        // so the open rename for this row is ended here.
        finish_scene_rename(app);
    }
    ImGui::PopID();
}

void stop_all_cell(app::SessionContext& app, GridReports& reports) {
    Cell c = click_cell("stop_all", pt(90, 18), "\u25a0 STOP");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The cell turns red when at least one track has an active clip; clips merely queued do not
    // count.
    const bool any_playing = std::any_of(app.tracks.begin(), app.tracks.end(),
                                         [](const project::TrackState& t) { return t.data.active_clip_index.has_value(); });
    dl->AddRectFilled(c.min, c.max, any_playing ? ui::rgb(70, 25, 25) : ui::rgb(16, 17, 20), pt(2));
    centred_text(dl, c.min, c.max, "\u25a0 STOP", 8, any_playing ? ui::rgb(255, 59, 48) : text_grey);
    const view_state::ClipAction action = view_state::clip_action::StopAll{};
    if (auto chord = view_state::bound_chord_text(app.prefs.key_bindings.clip_launches, action))
        chord_badge(dl, ImVec2(c.max.x - pt(3), c.min.y + pt(1)), *chord, 7);
    if (app.key_map.key_map_mode && app.key_map.key_map_target == action) key_map_outline(dl, c.min, c.max);
    learn_hook(c.min, c.max, c.hovered, c.clicked && !app.key_map.key_map_mode, midi_learn::target::StopAllClips{});
    if (c.clicked) {
        if (app.key_map.key_map_mode) {
            app.key_map.key_map_target = action;
        } else if (!is_learn_mode(app)) {
            // Every track is stopped and flagged, including those without an active clip.
            for (std::size_t i = 0; i < app.tracks.size(); ++i) {
                stop_track(app, i);
                app.tracks[i].data.queued_stop = true;
            }
        }
    }
    if (c.secondary) ImGui::OpenPopup("stop_all_menu");
    if (ImGui::BeginPopup("stop_all_menu")) {
        if (auto chord = view_state::bound_chord_text(app.prefs.key_bindings.clip_launches, action)) {
            if (ui::button(("\u2328 Remove Key (" + *chord + ")").c_str())) {
                view_state::remove_bindings(app.prefs.key_bindings.clip_launches, action);
                ImGui::CloseCurrentPopup();
            }
        }
        if (ui::button("\u2328 Assign Key\u2026")) {
            app.key_map.key_map_target = action;
            reports.key_map_request = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::Separator();
        devices::learnable::learn_menu_section(midi_learn::target::StopAllClips{});
        ImGui::EndPopup();
    }
}

}  // namespace

void scenes_column(app::SessionContext& app, GridReports& reports) {
    // The group makes the column a single item for the caller's layout.
    ImGui::BeginGroup();
    ImGui::PushID("scenes_column");
    Cell heading = hover_area("heading", pt(90, 26), "Scenes");
    centred_text(ImGui::GetWindowDrawList(), heading.min, heading.max, "Scenes", 14, text_grey);
    ImGui::Dummy(ImVec2(0, pt(4)));
    const float strip_top = ImGui::GetCursorPosY();
    scene_chain_strip(app);
    const float advance = ImGui::GetCursorPosY() - strip_top;
    // A strip lower than 20 points is filled up by the shortfall, rounded to 1/32 pixel: if 20
    // points are 30 pixels and the strip took 27.3, the filler is 2.6875.
    if (advance < pt(20)) ImGui::Dummy(ImVec2(0, std::round((pt(20) - advance) * 32.0f) / 32.0f));
    auto& scenes = app.scenes;
    for (std::size_t r = 0; r < SCENE_ROWS; ++r) {
        // Missing scenes are added with default values and without an undo step. Growing can move
        // the list's elements, so no reference to a scene may be held across this line;
        // `scene_cell` takes its own afterwards.
        if (scenes.size() < r + 1) scenes.resize(r + 1, model::SceneData::make_default());
        scene_cell(app, r, reports);
    }
    ImGui::Dummy(ImVec2(0, pt(2)));
    stop_all_cell(app, reports);
    ImGui::PopID();
    ImGui::EndGroup();
}

}  // namespace plix::session

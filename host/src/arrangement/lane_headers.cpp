/*
 * Draws the automation headers beside a track's lanes, and the popup from which a new lane is
 * picked. Header clicks share the caller's `taken` flag, so one click acts on one button. Opening
 * the chooser asks for the track's parameters and hands the receiving end of the reply to the
 * engine view; the popup then rebuilds its lists from that view every frame, collects a pick in a
 * `ChooserResult` and applies it once the window is finished. Arming and removing go through the
 * document's edit inlet, while a picked lane is written into the track's list directly.
 */
#include "arrangement/lane_headers.hpp"

#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_undo.hpp"
#include "arrangement/lane_targets.hpp"
#include "commands/areas/automation.hpp"
#include "commands/areas/queries.hpp"
#include "document/edit_inlet.hpp"
#include "document/undo_history.hpp"
#include "recording_helpers/cc_lanes.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace plix::arrangement {

namespace {

namespace at = model::autom_target;

// The region is logged even when the click is already taken, so the log shows the button either
// way. Where buttons overlap, the one tested first gets the click.
bool hit(const paint::Pointer& p, const std::string& label, ImVec2 min, ImVec2 max, bool& taken) {
    const bool over = p.in(min, max);
    paint::log_region(label, min, max, over);
    if (taken || !p.clicked || !over) return false;
    taken = true;
    return true;
}

void glyph(ImDrawList* painter, ImVec2 min, ImVec2 max, float size, ImU32 colour, const std::string& text) {
    paint::text(painter, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), paint::Anchor::Center, size, colour, text);
}

void open_chooser(view_state::ArrangementViewState& s, const Tracks& tracks, std::size_t i, float x1, float yb, commands::CommandSender& tx,
                  const engine_link::EngineView& engine) {
    auto& c = s.lane_chooser;
    c.open = true;
    c.track = i;
    c.expanded_category.reset();
    // Directly below the "+ Lane" button: the same left edge, and 22 points down for the height of
    // the tool strip.
    c.position = ImVec2(x1 - 68, yb + 22);
    // Lets the window tell the click that opened it from a later click outside, which closes it.
    c.opened_frame = ImGui::GetFrameCount();
    // A fresh list each time: the frame logic moves the answer into the track's descriptors.
    auto [reply, answer] = rt::unbounded<commands::ParamAnswer>();
    // The command carries the sending end and the track's position. The receiving end is filed
    // under the track's id, the same key that `chooser_descriptors` later reads by.
    send(tx, commands::cmd::GetTrackParams{std::move(reply), i, commands::prepare_param_answer()});
    engine.await_param_list({engine_link::ParamChain::Kind::Track, tracks[i].id}, std::move(answer), true);
}

// Each call needs a matching `ImGui::PopFont` from the caller.
void push_text_size(float size) { ImGui::PushFont(ui::current_window().shared().fonts.font(size)); }

// A header of the chooser's list: the caret by its state, then the text.
bool list_header(const std::string& text, bool open, ImU32 text_colour, ImU32 fill, float size) {
    // The text is also what ImGui makes the button's id from, so callers wrap entries that may
    // share a name in `PushID`.
    const std::string label = ui::icons::text(open ? ui::icons::caret_down : ui::icons::caret_right) + " " + text;
    push_text_size(size);
    ImGui::PushStyleColor(ImGuiCol_Text, text_colour);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    const bool clicked = ImGui::Button(label.c_str());
    paint::log_last_item_as(label.c_str());
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    return clicked;
}

bool list_item(const std::string& label, ImU32 colour, float size) {
    push_text_size(size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // A clear fill at rest, so the entry reads as plain text; ImGui's hover colour still applies.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    const bool clicked = ImGui::Button(label.c_str());
    paint::log_last_item_as(label.c_str());
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    return clicked;
}

void grey_note(const char* text) {
    push_text_size(10);
    ImGui::TextColored(ImVec4(140 / 255.0f, 140 / 255.0f, 140 / 255.0f, 1), "%s", text);
    ImGui::PopFont();
}

std::string item_label(const commands::AutomatableParam& p) {
    // A name "Cutoff" with the detail "Osc 2" reads "Cutoff (Osc 2)".
    return p.detail.empty() ? p.name : fmt::format("{} ({})", p.name, p.detail);
}

// 128 controllers; a click writes the controller's lane.
void cc_list(const std::string& scroll_id, ChooserResult& out, std::optional<std::uint64_t> slot, float size) {
    ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, 200), false);
    for (int cc = 0; cc < 128; ++cc) {
        // The number is padded to three places, so the names line up to within the font's digit
        // widths: 7 gives "CC  7" and 74 gives "CC 74".
        const std::string label =
            fmt::format("CC{:3} \u2013 {}", cc, recording_helpers::midi_cc_name(static_cast<std::uint8_t>(cc)));
        ImGui::PushID(cc);
        if (list_item(label, ui::rgb(220, 185, 130), size)) {
            model::AutomationLane lane = midi_cc_lane(static_cast<std::uint8_t>(cc));
            out.lane = std::move(lane);
            // Empty for the track's own list, and the clip's slot when the list is shown under a
            // clip.
            out.clip_scope = slot;
            out.close = true;
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

// The targets offered under a clip. Anything else appears only in the track's categories.
bool per_clip_target(const model::AutomTarget& t) {
    return std::holds_alternative<at::TrackVolume>(t) || std::holds_alternative<at::TrackPan>(t) ||
           std::holds_alternative<at::TrackTrim>(t) || std::holds_alternative<at::SynthParam>(t) ||
           std::holds_alternative<at::PluginParam>(t);
}

void toggle(std::optional<std::string>& field, const std::string& value) {
    // Choosing the open entry closes it, and choosing another replaces it, so one entry at most is
    // open for each field.
    if (field == value) field.reset();
    else field = value;
}

}  // namespace

void draw_lane_headers(view_state::ArrangementViewState& s, ImDrawList* painter, const paint::Pointer& p, Tracks tracks, std::size_t i,
                       float x0, float x1, commands::CommandSender& tx, const engine_link::EngineView& engine, bool& taken,
                       const document::EditInlet* edits) {
    // Without an automation area nothing is drawn and no button can take the click.
    if (automation_area_height(s, tracks, i) <= 0) return;
    const float yb = automation_area_top(s, tracks, i);
    painter->AddRectFilled(ImVec2(x0, yb), ImVec2(x1, yb + 22), ui::rgb(30, 32, 40));
    static constexpr char32_t kToolGlyphs[] = {0xE1DC, 0xE3AE, 0xE6D2, 0xE21E};
    // This table and the glyphs above share one order, which must also be that of the
    // `AutomationTool` values, since the index is cast to the tool below.
    static constexpr const char* kToolNames[] = {"pointer", "pencil", "line", "eraser"};
    for (int k = 0; k < 4; ++k) {
        // Buttons 20 points wide at steps of 22: the third one runs from `x0` + 48 to `x0` + 68.
        const ImVec2 min(x0 + 4 + 22.0f * k, yb + 2), max(x0 + 24 + 22.0f * k, yb + 20);
        const auto tool = static_cast<view_state::AutomationTool>(k);
        if (hit(p, fmt::format("lane_tool_{}:{}", kToolNames[k], i), min, max, taken)) s.automation_tool = tool;
        // Read after the click, so the new tool lights up in the same frame. The active colour
        // goes before the hover colour.
        const ImU32 fill = s.automation_tool == tool ? ui::rgb(60, 120, 220) : p.in(min, max) ? ui::rgb(55, 60, 70) : ui::rgb(40, 42, 50);
        painter->AddRectFilled(min, max, fill, 2);
        glyph(painter, min, max, 12, ui::rgb(255, 255, 255), ui::icons::text(kToolGlyphs[k]));
    }
    {
        const ImVec2 min(x1 - 68, yb + 2), max(x1 - 4, yb + 20);
        const bool open_here = s.lane_chooser.open && s.lane_chooser.track == i;
        if (hit(p, fmt::format("add_lane:{}", i), min, max, taken)) {
            // A click while the chooser is open for another track moves it here; only a click on
            // its own track's button closes it.
            if (open_here) s.lane_chooser.open = false;
            else open_chooser(s, tracks, i, x1, yb, tx, engine);
        }
        // Asked again, because the click just above may have opened or closed the chooser.
        const bool open_now = s.lane_chooser.open && s.lane_chooser.track == i;
        painter->AddRectFilled(min, max, open_now ? ui::rgb(60, 100, 60) : p.in(min, max) ? ui::rgb(55, 80, 55) : ui::rgb(40, 55, 40), 2);
        glyph(painter, min, max, 10, ui::rgb(160, 220, 160), "+ Lane");
    }
    float y = yb + 22;
    auto& lanes = tracks[i].data.automation.lanes;
    // The list can shrink under the loop (the remove button): every step reads it afresh.
    for (std::size_t l = 0; l < lanes.size();) {
        auto& lane = lanes[l];
        // A hidden lane takes no height, but its index still counts, so `l` remains the position
        // in the full list that the labels and edits use.
        if (!lane.visible) {
            ++l;
            continue;
        }
        // Fixed before the fold button is read, so a click on the caret turns the glyph at once
        // and the height follows in the next frame.
        const float h = lane.collapsed ? 18.0f : std::max(lane.height, 30.0f);
        painter->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + h), ui::rgb(28, 30, 38));
        painter->AddLine(ImVec2(x0, y + h), ImVec2(x1, y + h), ui::rgb(50, 52, 60));
        painter->AddRectFilled(ImVec2(x0 + 4, y + 4), ImVec2(x0 + 12, y + h - 4), ui::rgb(lane.color[0], lane.color[1], lane.color[2]), 2);
        const ImVec2 fmin(x0 + 14, y + 2), fmax(x0 + 26, y + h - 2);
        if (p.in(fmin, fmax)) painter->AddRectFilled(fmin, fmax, ui::rgba(80, 80, 100, 120), 2);
        if (hit(p, fmt::format("lane_fold:{}:{}", i, l), fmin, fmax, taken)) lane.collapsed = !lane.collapsed;
        glyph(painter, fmin, fmax, 11, ui::rgb(180, 185, 200),
              ui::icons::text(lane.collapsed ? ui::icons::caret_right : ui::icons::caret_down));
        paint::text(painter, ImVec2(x0 + 29, y + h * 0.5f), paint::Anchor::LeftCenter, 10.5f, ui::rgb(190, 195, 210), lane.param_name);
        paint::log_region(fmt::format("lane_header:{}:{}:{}", i, l, lane.param_name), ImVec2(x0, y), ImVec2(x1, y + h));
        const ImVec2 rmin(x1 - 40, y + 3), rmax(x1 - 20, y + h - 3);
        // `hit` stands first, so the click is used up even without an inlet, and it does not fall
        // through to something beneath.
        if (hit(p, fmt::format("lane_arm:{}:{}", i, l), rmin, rmax, taken) && edits) {
            // Saved with the song but no step of the history: the document writes it and tells
            // the engine, and the song is marked changed.
            const auto key = commands::LaneKey::of(lane);
            (void)edits->apply_unstepped(
                document::action::RecordChange{tracks[i].id, {.lane_arms = {{key, lane.armed}}}, {.lane_arms = {{key, !lane.armed}}}});
        }
        painter->AddRectFilled(rmin, rmax, lane.armed ? ui::rgb(200, 50, 50) : ui::rgb(55, 58, 68), 2);
        glyph(painter, rmin, rmax, 10, ui::rgb(255, 255, 255), "R");
        const ImVec2 xmin(x1 - 18, y + 3), xmax(x1 - 3, y + h - 3);
        if (p.in(xmin, xmax)) painter->AddRectFilled(xmin, xmax, ui::rgb(90, 40, 40), 2);
        glyph(painter, xmin, xmax, 11, ui::rgb(160, 140, 140), ui::icons::text(0xE4F6));
        if (hit(p, fmt::format("lane_remove:{}:{}", i, l), xmin, xmax, taken) && edits) {
            // The document takes the lane out, tells the engine (an effect's parameter goes back
            // to the lane's resting value) and records the step.
            auto after = lanes;
            after.erase(after.begin() + static_cast<std::ptrdiff_t>(l));
            (void)edits->apply(document::action::RecordChange{tracks[i].id, {.lanes = lanes}, {.lanes = std::move(after)}});
            // What named lanes of this track by position now points past the removed one.
            s.auto_drag.reset();
            s.segment_menu.reset();
            // Every lane of the track is covered, also those above the removed one whose positions
            // did not change. Selections on other tracks stay.
            std::erase_if(s.selected_segments, [&](const view_state::SegmentRef& r) { return r.track == i; });
            if (s.segment_anchor && s.segment_anchor->track == i) s.segment_anchor.reset();
            // The removed header is already painted, so the next lane is drawn below it in this
            // frame and closes the gap in the next. The click is taken by now, so it cannot remove
            // the lane that moved up.
            y += h;
            continue;  // the next lane now sits at index l
        }
        y += h;
        ++l;
    }
}

std::vector<commands::AutomatableParam> chooser_descriptors(const Tracks& tracks, const engine_link::EngineView& engine, std::uint64_t t) {
    if (t >= tracks.size()) return {};
    std::vector<commands::AutomatableParam> out = engine.param_descriptors({engine_link::ParamChain::Kind::Track, tracks[t].id});
    const auto& sampler = tracks[t].data.sampler;
    // A sampler with a source hides the synth parameters; a source id of 0 counts as having none.
    // The filter works on this function's own list.
    if (sampler && sampler->source_id != 0)
        std::erase_if(out, [](const commands::AutomatableParam& p) { return std::holds_alternative<at::SynthParam>(p.target); });
    return out;
}

std::vector<std::pair<std::uint64_t, std::string>> chooser_clips(const Tracks& tracks, std::uint64_t t) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    if (t >= tracks.size()) return out;
    // Each slot gets an entry without a look at its contents. The number kept is the index from 0
    // and the label counts from 1, so slot 0 reads "Clip 1".
    for (std::size_t j = 0; j < tracks[t].slots.size(); ++j) out.emplace_back(j, fmt::format("Clip {}", j + 1));
    return out;
}

void automation_lane_target_list(const std::vector<std::pair<std::uint64_t, std::string>>& clips, view_state::LaneChooser& c,
                                 std::uint64_t track, const Tracks& tracks, const std::vector<std::string>& categories,
                                 const std::vector<commands::AutomatableParam>& descriptors, ChooserResult& out) {
    // Null when the track no longer exists; the lane is then built without an owner.
    const project::TrackState* owner = track < tracks.size() ? &tracks[track] : nullptr;
    if (!clips.empty()) {
        const bool open = c.expanded_category == std::string("Per-Clip");
        if (list_header(fmt::format("Per-Clip ({} clips)", clips.size()), open, ui::rgb(160, 240, 180), ui::rgb(35, 45, 38), 11)) {
            toggle(c.expanded_category, "Per-Clip");
            // Opening or closing the section folds the clip that was open in it.
            c.expanded_clip.reset();
        }
        // Reads the state again rather than `open`, so that a click shows or hides the section in
        // the same frame.
        if (c.expanded_category == std::string("Per-Clip")) {
            ImGui::Indent();
            for (const auto& [slot, label] : clips) {
                ImGui::PushID(static_cast<int>(slot));
                if (list_header(label, c.expanded_clip == slot, ui::rgb(200, 225, 210), ui::rgb(30, 40, 34), 10.5f))
                    c.expanded_clip = c.expanded_clip == slot ? std::nullopt : std::optional<std::uint64_t>(slot);
                if (c.expanded_clip == slot) {
                    std::vector<std::size_t> targets;  // indices: the list is built anew every frame
                    std::vector<std::string> groups;
                    // The first pass gathers the usable targets and their groups, in the order in
                    // which the groups first appear. The second pass then walks all targets once
                    // for each open group, so members of one group need not stand next to each
                    // other.
                    for (std::size_t k = 0; k < descriptors.size(); ++k) {
                        const auto& d = descriptors[k];
                        if (!per_clip_target(d.target)) continue;
                        targets.push_back(k);
                        const std::string g = d.group.empty() ? "Params" : d.group;
                        if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
                    }
                    ImGui::BeginChild(fmt::format("clip_param_scroll_{}_{}", track, slot).c_str(), ImVec2(0, 320), false);
                    for (const auto& g : groups) {
                        // The slot is part of the key, so a group of the same name under another
                        // clip does not open with it: slot 2 and "Filter" give "clip2/Filter".
                        const std::string key = fmt::format("clip{}/{}", slot, g);
                        if (list_header(g, c.expanded_clip_group == key, ui::rgb(180, 200, 240), ui::rgb(35, 38, 50), 11))
                            toggle(c.expanded_clip_group, key);
                        if (c.expanded_clip_group != key) continue;
                        ImGui::Indent();
                        for (const std::size_t k : targets) {
                            const auto& d = descriptors[k];
                            // The fallback name must match the one used when the groups were
                            // gathered, or parameters without a group would have a header and no
                            // entries.
                            if ((d.group.empty() ? "Params" : d.group) != g) continue;
                            // The index in the full descriptor list, so that two parameters with
                            // the same label remain separate buttons.
                            ImGui::PushID(static_cast<int>(k));
                            if (list_item(item_label(d), ui::rgb(210, 215, 225), 10.5f)) {
                                out.lane = lane_for_param(d, true, owner);
                                // Kept beside the lane and bound to it only later, in
                                // `add_chosen_lane`.
                                out.clip_scope = slot;
                                out.close = true;
                            }
                            ImGui::PopID();
                        }
                        ImGui::Unindent();
                    }
                    const std::string cc_key = fmt::format("clip{}/MIDI CC", slot);
                    if (list_header("MIDI CC", c.expanded_clip_group == cc_key, ui::rgb(220, 185, 130), ui::rgb(50, 42, 30), 11))
                        toggle(c.expanded_clip_group, cc_key);
                    if (c.expanded_clip_group == cc_key) {
                        ImGui::Indent();
                        cc_list(fmt::format("clip_cc_scroll_{}_{}", track, slot), out, slot, 10);
                        ImGui::Unindent();
                    }
                    // The controllers above are offered even so, as they do not come from the
                    // descriptors.
                    if (targets.empty())
                        grey_note("(No per-clip params available \u2014 select a clip with a sampler or instrument.)");
                    ImGui::EndChild();
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
        ImGui::Dummy(ImVec2(0, 2));
    }
    for (const auto& cat : categories) {
        ImGui::PushID(cat.c_str());
        if (list_header(cat, c.expanded_category == cat, ui::rgb(180, 200, 240), ui::rgb(35, 38, 50), 11)) toggle(c.expanded_category, cat);
        if (c.expanded_category == cat) {
            ImGui::Indent();
            // This category has a fixed list; the others are filtered from the descriptors by
            // their key.
            if (cat == kMidiCcCategory) {
                cc_list(fmt::format("track_cc_scroll_{}", track), out, std::nullopt, 10.5f);
            } else {
                for (std::size_t k = 0; k < descriptors.size(); ++k) {
                    const auto& d = descriptors[k];
                    if (category_key(d) != cat) continue;
                    ImGui::PushID(static_cast<int>(k));
                    if (list_item(item_label(d), ui::rgb(210, 215, 225), 10.5f)) {
                        out.lane = lane_for_param(d, false, owner);
                        out.clip_scope.reset();
                        out.close = true;
                    }
                    ImGui::PopID();
                }
            }
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    // Also shown while the answer to the request is still on its way; the entries appear in a
    // later frame.
    if (descriptors.empty())
        grey_note("(No params available yet.\n Select track to load.)");
}

void add_chosen_lane(view_state::ArrangementViewState& s, Tracks tracks, std::uint64_t t, model::AutomationLane lane,
                     std::optional<std::uint64_t> clip_scope) {
    // Bound to the clip before the key is made, so the search below compares the lane in the form
    // in which it would be stored.
    if (clip_scope) scope_lane_to_slot(lane, *clip_scope);
    if (t >= tracks.size()) return;
    auto& lanes = tracks[t].data.automation.lanes;
    // A target the track already has a lane for shows that lane again: the engine finds lanes by
    // their parameter, so a second lane of it would share the first one's points.
    const auto key = commands::LaneKey::of(lane);
    if (const auto same = std::find_if(lanes.begin(), lanes.end(), [&](const model::AutomationLane& l) { return key.names(l); });
        same != lanes.end()) {
        // The existing lane keeps its points and settings, and the new one is dropped.
        same->visible = true;
    } else {
        lanes.push_back(std::move(lane));
    }
    // Kept by track id, and set in both cases, so the lane is in view even if the track's
    // automation was folded away.
    s.automation_shown.of(tracks[t].id) = true;
}

void lane_chooser_window(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, const engine_link::EngineView& engine) {
    auto& c = s.lane_chooser;
    if (!c.open) return;
    const std::uint64_t t = c.track;
    // Fetched anew each frame, so parameters that arrive while the window is open show up without
    // reopening it.
    const auto descriptors = chooser_descriptors(tracks, engine, t);
    const auto categories = lane_categories(descriptors);
    const auto clips = chooser_clips(tracks, t);
    ChooserResult out;
    ImGui::SetNextWindowPos(c.position);
    ImGui::SetNextWindowSizeConstraints(ImVec2(220, 0), ImVec2(320, 400));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::rgb(28, 30, 40));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::rgb(70, 75, 90));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImVec2 win_min(0, 0), win_max(0, 0);
    const std::string id = fmt::format("lane_chooser_{}", t);
    if (ImGui::Begin(id.c_str(), nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
        win_min = ImGui::GetWindowPos();
        win_max = ImVec2(win_min.x + ImGui::GetWindowSize().x, win_min.y + ImGui::GetWindowSize().y);
        ImGui::TextColored(ImVec4(200 / 255.0f, 210 / 255.0f, 230 / 255.0f, 1), "Add Automation Lane");
        ImGui::SameLine();
        const std::string close_label = ui::icons::text(0xE4F6);
        if (ImGui::SmallButton(close_label.c_str())) out.close = true;
        paint::log_last_item_as("lane_chooser_close");
        ImGui::Separator();
        // A body of fixed size that scrolls by itself, so the title row and its close button stay
        // in place above a long list.
        ImGui::BeginChild("lane_chooser_body", ImVec2(300, 340), false);
        automation_lane_target_list(clips, c, t, tracks, categories, descriptors, out);
        ImGui::EndChild();
    }
    // ImGui wants `End` after every `Begin`, whatever `Begin` returned, so this stands outside the
    // block; the pops match the two variables and two colours pushed above.
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    const ImGuiIO& io = ImGui::GetIO();
    // Any mouse button counts, not just the left one.
    const bool pressed = std::any_of(std::begin(io.MouseClicked), std::end(io.MouseClicked), [](bool b) { return b; });
    const ImVec2 m = io.MousePos;
    const bool outside = m.x < win_min.x || m.x > win_max.x || m.y < win_min.y || m.y > win_max.y;
    // The click on "+ Lane" lies outside this window, so without the frame test it would close the
    // chooser as it opens.
    if (ImGui::GetFrameCount() != c.opened_frame && pressed && outside) out.close = true;
    // Done after the window is finished, because adding a lane changes the track that the lists
    // were just drawn from.
    if (out.lane) add_chosen_lane(s, tracks, t, std::move(*out.lane), out.clip_scope);
    if (out.close) {
        c.open = false;
        // The open category is not reset here but at the next opening, in `open_chooser`.
        c.expanded_clip.reset();
    }
}

}  // namespace plix::arrangement

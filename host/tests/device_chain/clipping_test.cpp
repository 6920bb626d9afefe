// Every panel and window of the main-window frame, one scene at a time, at the window's first size
// and at full HD: no control or text lies outside the visible part of the window or child region
// it was drawn in unless a scroll bar of that region reaches it, no window reaches past the screen,
// no two controls of one region (nor two floating windows) cover each other, and a resizable panel
// has a handle that can be found and grabbed.

#include "scene_walk.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

namespace plix::device_chain::test {
namespace {

struct Box {
    ImVec2 min, max;
};

// A label on one line, as the report gives it.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string str(Box b) { return fmt::format("[{:.0f},{:.0f} - {:.0f},{:.0f}]", b.min.x, b.min.y, b.max.x, b.max.y); }

// The shown name of a window: its title, or for a child region the last part of its path.
std::string window_name(const ImGuiWindow* w) {
    std::string name(static_cast<const char*>(w->Name));
    if (w->Flags & ImGuiWindowFlags_ChildWindow) {
        const auto slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
    }
    // A region named by its id alone goes by the id.
    const auto hashes = name.find("##");
    return hashes == std::string::npos || hashes == 0 ? name : name.substr(0, hashes);
}

// The top-level window a region belongs to: the panel an offender is reported under.
std::string panel_of(const ImGuiWindow* w) { return window_name(w->RootWindow ? w->RootWindow : w); }

// Where in a region something can be seen: its inner rectangle, widened by what its scroll bars
// reach. A region without a scroll bar on an axis shows only what lies inside it on that axis.
Box reach_of(const ImGuiWindow* w) {
    Box b{w->InnerRect.Min, w->InnerRect.Max};
    if (w->ScrollbarY) {
        b.min.y -= w->Scroll.y;
        b.max.y += w->ScrollMax.y - w->Scroll.y;
    }
    if (w->ScrollbarX) {
        b.min.x -= w->Scroll.x;
        b.max.x += w->ScrollMax.x - w->Scroll.x;
    }
    return b;
}

// A clip rectangle pushed inside a window (a card drawn as a region of its own) cuts what the
// window would show: on each side where it is tighter than the window's own, it bounds the reach.
Box clipped(Box reach, const ImGuiWindow* w, Box clip) {
    const Box own{w->InnerClipRect.Min, w->InnerClipRect.Max};
    if (clip.min.x > own.min.x + 1.0f) reach.min.x = std::max(reach.min.x, clip.min.x);
    if (clip.min.y > own.min.y + 1.0f) reach.min.y = std::max(reach.min.y, clip.min.y);
    if (clip.max.x < own.max.x - 1.0f) reach.max.x = std::min(reach.max.x, clip.max.x);
    if (clip.max.y < own.max.y - 1.0f) reach.max.y = std::min(reach.max.y, clip.max.y);
    return reach;
}

// A region whose content fits its inner rectangle needs no scroll bar: one drawn anyway is noise.
bool needless_scroll_bar(const ImGuiWindow* w, bool vertical) {
    const float content = vertical ? w->ContentSize.y : w->ContentSize.x;
    const float room = vertical ? w->InnerRect.GetHeight() : w->InnerRect.GetWidth();
    const float pad = vertical ? w->WindowPadding.y : w->WindowPadding.x;
    return (vertical ? w->ScrollbarY : w->ScrollbarX) && content + 2 * pad <= room + 1.0f;
}

// A detached panel, drawn inside the main window where no native window opens, stands for a
// window of its own: it lies on no part of the main window's screen and covers none of its panels.
bool own_window(const ImGuiWindow* w) {
    return std::string_view(w->Name).find(" - Detached Panel") != std::string_view::npos;
}

constexpr float slack = 1.0f;  // a point of rounding either way

bool outside(Box item, Box reach) {
    return item.min.x < reach.min.x - slack || item.min.y < reach.min.y - slack || item.max.x > reach.max.x + slack ||
           item.max.y > reach.max.y + slack;
}

bool overlap(Box a, Box b) {
    const float w = std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x);
    const float h = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
    return w > slack && h > slack;
}

bool contains(Box outer, Box inner) {
    return inner.min.x >= outer.min.x - slack && inner.min.y >= outer.min.y - slack && inner.max.x <= outer.max.x + slack &&
           inner.max.y <= outer.max.y + slack;
}

// Each offender of the frame just drawn, one line each: what it is, its panel, its label and the
// rectangles that make it one.
std::vector<std::string> offenders(const std::vector<ui::WidgetRecord>& widgets, ImVec2 screen) {
    std::vector<std::string> out;
    const auto add = [&out](std::string line) {
        if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(std::move(line));
    };
    // Controls and texts past what their region shows.
    for (const auto& r : widgets) {
        const Box item{r.min, r.max};
        if (r.window == 0 || item.max.x - item.min.x < slack || item.max.y - item.min.y < slack) continue;
        const ImGuiWindow* w = ImGui::FindWindowByID(r.window);
        if (!w || !w->Active || w->Hidden) continue;
        const Box reach = clipped(reach_of(w), w, Box{r.clip_min, r.clip_max});
        if (outside(item, reach))
            add(fmt::format("cut: {} | {} | '{}' {} past {} {}", panel_of(w), window_name(w), one_line(r.label), str(item),
                            window_name(w), str(reach)));
    }
    // Regions past their parent's reach, windows past the screen, and scroll bars with nothing to scroll.
    std::vector<const ImGuiWindow*> floating;
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || w->Hidden || (w->Flags & ImGuiWindowFlags_Tooltip)) continue;
        const Box box{w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)};
        for (bool vertical : {true, false})
            if (needless_scroll_bar(w, vertical))
                add(fmt::format("needless {} scroll bar: {} | {} | content {:.0f}x{:.0f} in {}", vertical ? "vertical" : "horizontal",
                                panel_of(w), window_name(w), w->ContentSize.x, w->ContentSize.y, str(box)));
        const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup);
        if (child && w->ParentWindow) {
            const Box reach = reach_of(w->ParentWindow);
            if (outside(box, reach))
                add(fmt::format("cut: {} | {} | region '{}' {} past {} {}", panel_of(w), window_name(w->ParentWindow),
                                window_name(w), str(box), window_name(w->ParentWindow), str(reach)));
        } else if (!child && !own_window(w)) {
            if (outside(box, Box{ImVec2(0, 0), screen}))
                add(fmt::format("off screen: {} | {} | window {} past the screen", panel_of(w), window_name(w), str(box)));
            // The backdrop every panel is drawn on lies under each window by design.
            if (!(w->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) && !(w->Flags & ImGuiWindowFlags_Popup)) floating.push_back(w);
        }
    }
    for (std::size_t i = 0; i < floating.size(); ++i)
        for (std::size_t j = i + 1; j < floating.size(); ++j) {
            const Box a{floating[i]->Pos, ImVec2(floating[i]->Pos.x + floating[i]->Size.x, floating[i]->Pos.y + floating[i]->Size.y)};
            const Box b{floating[j]->Pos, ImVec2(floating[j]->Pos.x + floating[j]->Size.x, floating[j]->Pos.y + floating[j]->Size.y)};
            if (overlap(a, b))
                add(fmt::format("overlap: {} | {} | window {} over window '{}' {}", panel_of(floating[i]), window_name(floating[i]),
                                str(a), window_name(floating[j]), str(b)));
        }
    // A resizable panel is reached by its handle: one on the screen, at least 8 points across,
    // found by its label in the log.
    for (const char* panel : {"bottom_panel"}) {
        const ImGuiWindow* w = ImGui::FindWindowByName(panel);
        if (!w || !w->Active || w->Hidden) continue;
        const std::string label = std::string(panel) + " handle";
        const auto handle = std::find_if(widgets.begin(), widgets.end(), [&](const auto& r) { return r.label == label; });
        if (handle == widgets.end()) add(fmt::format("unreachable: {} | no resize handle", panel));
        else if (handle->max.y - handle->min.y < 8 - slack || handle->min.y < 0 || handle->max.y > screen.y)
            add(fmt::format("unreachable: {} | resize handle {}", panel, str(Box{handle->min, handle->max})));
    }
    // Controls of one region that cover each other. A control inside another (a value drawn on its
    // field, a handle on its canvas) is one control's parts.
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const auto& a = widgets[i];
        const Box ba{a.min, a.max};
        if (a.window == 0) continue;
        for (std::size_t j = i + 1; j < widgets.size(); ++j) {
            const auto& b = widgets[j];
            const Box bb{b.min, b.max};
            if (b.window != a.window || (a.id != 0 && a.id == b.id) || !overlap(ba, bb) || contains(ba, bb) || contains(bb, ba))
                continue;
            const ImGuiWindow* w = ImGui::FindWindowByID(a.window);
            if (!w || !w->Active || w->Hidden) continue;
            add(fmt::format("overlap: {} | {} | '{}' {} over '{}' {}", panel_of(w), window_name(w), one_line(a.label), str(ba), one_line(b.label),
                            str(bb)));
        }
    }
    return out;
}

class Clipping : public SceneWalk {
protected:
    // A fresh application in a window of `size` with the scene in place, settled over a few frames.
    void show(const Scene& scene, ImVec2 size) {
        window_size = size;
        SceneWalk::show(scene);
    }
};

std::string size_name(ImVec2 size) { return fmt::format("{:.0f}x{:.0f}", size.x, size.y); }

// What the pass finds and no mend has reached yet, by what it reports less the rectangles: each
// one found is printed on every run with its scene, so that none passes unseen.
const std::set<std::string>& not_yet_mended() {
    static const std::set<std::string> list = {
    };
    return list;
}

// A report without its rectangles, which move with the screen's size.
std::string without_rectangles(const std::string& line) {
    const auto at = line.find(" [");
    return at == std::string::npos ? line : line.substr(0, at);
}

// The walk in four parts (two sizes, every other scene), each a test of its own, so that a
// sanitizer build on a busy machine draws each part within a test's time.
class ClippingPart : public Clipping, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(ClippingPart, NoPanelOrWindowDrawsAControlWhereItCannotBeSeenOrOverAnother) {
    if (!ui->shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts the sizes are not the program's";
    const ImVec2 size = std::get<0>(GetParam()) == 0 ? ImVec2(1280, 720) : ImVec2(1920, 1080);
    const std::size_t part = static_cast<std::size_t>(std::get<1>(GetParam()));
    const auto all = scenes_with_states();
    for (std::size_t i = part; i < all.size(); i += 2) {
        const Scene& scene = all[i];
        SCOPED_TRACE(scene.name + " at " + size_name(size));
        show(scene, size);
        for (const auto& line : offenders(ui->window().widgets.this_frame(), size)) {
            const std::string where = scene.name + " at " + size_name(size) + ": ";
            if (not_yet_mended().count(without_rectangles(line))) std::cout << "[ not yet mended ] " << where << line << "\n";
            else ADD_FAILURE() << where << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScene, ClippingPart, ::testing::Combine(::testing::Values(0, 1), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(std::get<0>(info.param) == 0 ? "At1280x720" : "At1920x1080") +
                                    (std::get<1>(info.param) == 0 ? "EvenScenes" : "OddScenes");
                         });

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

// The device row of the bottom panel, the region its panels scroll in.
const ImGuiWindow* device_row() {
    for (const ImGuiWindow* w : GImGui->Windows)
        if (w->Active && !w->Hidden && std::string_view(w->Name).rfind("bottom_panel/device_chain_scroll", 0) == 0 &&
            w->ParentWindow && std::string_view(w->ParentWindow->Name) == "bottom_panel")
            return w;
    return nullptr;
}

// At full HD the bottom panel opens tall enough for the instrument panels in it: each is seen
// whole, without scrolling (it had opened at 300 points whatever the window, cutting their last
// rows); at the first size it keeps its 300 points and the row scrolls to what it cannot show.
TEST_F(Clipping, AtFullHdTheBottomPanelOpensTallEnoughForItsInstrumentPanels) {
    if (!ui->shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts the sizes are not the program's";
    const std::set<std::string> shown = {"instrument PolySynth", "instrument Bass Synth", "instrument ZIRKa",
                                         "instrument Alchemy", "instrument Scratch Deck"};
    std::size_t seen = 0;
    for (const auto& scene : scenes()) {
        if (!shown.contains(scene.name)) continue;
        ++seen;
        for (const ImVec2 size : {ImVec2(1920, 1080), ImVec2(1280, 720)}) {
            SCOPED_TRACE(scene.name + " at " + size_name(size));
            show(scene, size);
            const ImGuiWindow* bottom = ImGui::FindWindowByName("bottom_panel");
            const ImGuiWindow* row = device_row();
            ASSERT_NE(bottom, nullptr);
            ASSERT_NE(row, nullptr);
            if (size.y > 1000) {
                EXPECT_LE(row->ScrollMax.y, 0.5f) << "the panel's last " << row->ScrollMax.y << " points are out of sight";
            } else {
                EXPECT_FLOAT_EQ(bottom->Size.y, 300.0f);
                if (row->ContentSize.y > row->InnerRect.GetHeight() + 1) EXPECT_TRUE(row->ScrollbarY) << "what is cut can be scrolled to";
            }
        }
    }
    EXPECT_EQ(seen, shown.size());
}

// The bottom panel's handle, grabbed while a modulator's routing picker stands over it, stays
// beneath the picker: it had come to the front and was drawn over the picker's list.
TEST_F(Clipping, TheBottomPanelsHandleGrabbedStaysBeneathAnOpenPicker) {
    if (!ui->shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts the sizes are not the program's";
    const auto all = scenes();
    const auto scene = std::find_if(all.begin(), all.end(), [](const Scene& s) { return s.name == "modulator card LFO"; });
    ASSERT_NE(scene, all.end());
    for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(1920, 1080)}) {
        SCOPED_TRACE(size_name(size));
        show(*scene, size);
        const auto& widgets = ui->window().widgets.this_frame();
        const auto handle = std::find_if(widgets.begin(), widgets.end(), [](const auto& r) { return r.label == "bottom_panel handle"; });
        ASSERT_NE(handle, widgets.end());
        // Pressed at its left end, clear of the picker, and let go without moving.
        ui->move_pointer(ImVec2(handle->min.x + 20, (handle->min.y + handle->max.y) / 2));
        next_frame();
        ui->press(true);
        next_frame();
        ui->press(false);
        next_frame();
        next_frame();
        const auto& order = GImGui->Windows;
        const auto at = [&](std::string_view prefix) {
            return std::find_if(order.begin(), order.end(), [&](const ImGuiWindow* w) {
                return w->Active && std::string_view(w->Name).find(prefix) != std::string_view::npos;
            });
        };
        const auto grip = at("bottom_panel##resize"), picker = at("###mod_routing_picker_"), panel = at("central_panel");
        ASSERT_NE(grip, order.end());
        ASSERT_NE(picker, order.end()) << "the picker stays open";
        ASSERT_NE(panel, order.end());
        // Places in the order the windows are drawn in, the last on top.
        EXPECT_LT(grip - order.begin(), picker - order.begin()) << "the handle is drawn over the picker";
        EXPECT_GT(grip - order.begin(), panel - order.begin()) << "the handle is drawn beneath the panels it joins";
    }
}

}  // namespace
}  // namespace plix::device_chain::test

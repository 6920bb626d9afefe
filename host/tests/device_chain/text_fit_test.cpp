// The whole main-window frame at the window's first size and at full HD: texts that would run past
// the space they are given are shortened or moved, never drawn under a neighbour or cut at the
// edge of the panel or field that holds them.

#include "chain_fixture.hpp"

#include "browser/browser_panel.hpp"
#include "shell/window_shell.hpp"
#include "ui/color.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plix::device_chain::test {
namespace {

using ui::test::Ink;

class TextFit : public DeviceChainTest {
public:
    std::function<void()> whole() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    // A fresh application drawn at `size` with `setup` applied, settled over a few frames.
    void scene(ImVec2 size, const std::function<void(app::PlixApp&)>& setup) {
        TearDown();
        SetUp();
        ui = std::make_unique<ui::test::HeadlessUi>(size);
        app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        app->view.session.welcome_tips_visible = false;
        ui->frame(whole());
        setup(*app);
        for (int i = 0; i < 4; ++i) ui->frame(whole());
    }
    ui::test::HeadlessUi& screen() { return *ui; }
    const ui::WidgetRecord* record(const std::string& label) {
        for (const auto& w : ui->window().widgets.this_frame())
            if (w.label == label) return &w;
        return nullptr;
    }
    // The colour most of the solid pieces inside a text's rectangle have: its glyphs'.
    ImU32 text_colour(const ui::WidgetRecord& r) {
        std::map<ImU32, int> n;
        for (const auto& t : ui->triangles()) {
            const ImVec2 c((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            if (t.uniform && c.x >= r.min.x && c.x <= r.max.x && c.y >= r.min.y && c.y <= r.max.y) ++n[t.colour];
        }
        ImU32 best = 0;
        for (const auto& [colour, count] : n)
            if (!best || count > n[best]) best = colour;
        return best;
    }
};

std::string long_name() { return "Overdriven Rhodes Chords With Tape Wobble"; }

void arrangement_with_long_names(app::PlixApp& a) {
    auto t = project::new_track_state();
    t.data.name = long_name();
    model::ArrangementClip c = model::ArrangementClip::make_default();
    c.name = long_name();
    c.start_time.samples = 0;
    c.length.samples = 44100;  // a beat or so: far narrower than its name
    t.data.arrangement.clips.push_back(c);
    a.document.state.tracks.push_back(std::move(t));
    a.document.state.arrangement_mode = true;
}

void plugins_browser(app::PlixApp& a) {
    a.view.panels.show_browser = true;
    if (!a.windows.browser_state) a.windows.browser_state = std::make_shared<browser::BrowserState>(browser::make_browser_state());
    a.windows.browser_state->current_tab = browser::BrowserTab::Plugins;
}

void master_console(app::PlixApp& a) {
    a.document.state.tracks.push_back(project::new_track_state());
    a.view.panels.show_master_panel = true;
    a.document.state.master_console.expanded = true;
}

void master_strip(app::PlixApp& a) {
    a.document.state.tracks.push_back(project::new_track_state());
    a.view.panels.show_master_panel = true;
}

TEST_F(TextFit, TextsStayInsideTheirSpaceAtTheFirstSizeAndAtFullHd) {
    if (!ui->shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts the widths are not the program's";
    struct Case {
        const char* name;
        std::function<void(app::PlixApp&)> setup;
        // Where the text may lie, and the glyphs (colour and band) that make it up.
        std::function<bool(TextFit&, ImVec2& min, ImVec2& max, Ink& ink)> find;
        // A text the toolkit clips to its field by itself: drawn whole, it is as wide as its
        // glyphs at the field's text size (but for their outer bearings).
        const char* whole = nullptr;
    };
    const Case cases[] = {
        {"track name before the automation button", arrangement_with_long_names,
         [](TextFit& f, ImVec2& min, ImVec2& max, Ink& ink) {
             const auto* name = f.record("name:0");
             const auto* button = f.record("auto:0");
             if (!name || !button) return false;
             min = name->min;
             max = ImVec2(button->min.x, name->max.y);
             ink = f.screen().ink(ui::rgb(235, 235, 240), name->min, ImVec2(button->max.x + 200, name->max.y));
             return true;
         }},
        {"arrangement clip title inside its clip", arrangement_with_long_names,
         [](TextFit& f, ImVec2& min, ImVec2& max, Ink& ink) {
             const auto* clip = f.record("clip:0:0");
             if (!clip) return false;
             min = clip->min;
             max = clip->max;
             ink = f.screen().ink(ui::rgb(220, 220, 220), clip->min, ImVec2(clip->max.x + 400, clip->min.y + 16));
             return true;
         }},
        {"master strip volume value", master_strip,
         [](TextFit& f, ImVec2& min, ImVec2& max, Ink& ink) {
             const auto* value = f.record("-1.9dB");
             if (!value) return false;
             ink = f.screen().ink(f.text_colour(*value), value->min, value->max);
             min = ink.clip_min;
             max = ink.clip_max;
             return true;
         }},
        {"console export format arrow", master_console,
         [](TextFit& f, ImVec2& min, ImVec2& max, Ink& ink) {
             const auto* combo = f.record("export format");
             if (!combo) return false;
             const float h = combo->max.y - combo->min.y;
             ink = f.screen().ink(ImGui::GetColorU32(ImGuiCol_Text), ImVec2(combo->max.x - h, combo->min.y),
                                  ImVec2(combo->max.x + 400, combo->max.y));
             min = ink.clip_min;
             max = ink.clip_max;
             return true;
         }},
        {"plug-in search hint", plugins_browser,
         [](TextFit& f, ImVec2& min, ImVec2& max, Ink& ink) {
             // The field notes no name of its own; its hint is the one dimmed text in the browser
             // by the tab's buttons, on their row or the one above.
             const auto* scan = f.record("Scan");
             if (!scan) return false;
             // As far right as the browser's own scissor, which the button's label is drawn under.
             const float right = f.screen().ink(f.text_colour(*scan), scan->min, scan->max).clip_max.x;
             ink = f.screen().ink(ImGui::GetColorU32(ImGuiCol_TextDisabled), ImVec2(scan->min.x - 600, scan->min.y - 30),
                                  ImVec2(right, scan->max.y));
             // The toolkit clips a hint to its field's frame by itself, under the window's scissor.
             const ImVec2 start(ink.drawn_min.x + 0.5f, (ink.drawn_min.y + ink.drawn_max.y) / 2);
             const ui::WidgetRecord* field = nullptr;
             for (const auto& w : f.screen().window().widgets.this_frame())
                 if (w.label.empty() && w.min.x <= start.x && start.x <= w.max.x && w.min.y <= start.y && start.y <= w.max.y &&
                     (!field || w.max.x - w.min.x < field->max.x - field->min.x))
                     field = &w;
             if (!field) return false;
             min = field->min;
             max = field->max;
             return true;
         },
         "Search plugins\u2026"},
    };
    for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(1920, 1080)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (size.x < 1500 ? " at 1280x720" : " at 1920x1080"));
            scene(size, c.setup);
            ImVec2 min, max;
            Ink ink;
            ASSERT_TRUE(c.find(*this, min, max, ink)) << "the text's container is drawn";
            ASSERT_TRUE(ink.any) << "the text is drawn";
            // A cut text ends on the edge that cuts it (its last glyph clipped there, or culled
            // past it): one that fits ends short of it.
            EXPECT_GE(ink.drawn_min.x, std::max(min.x, ink.clip_min.x) - 0.5f);
            EXPECT_LE(ink.drawn_max.x, std::min(max.x, ink.clip_max.x) - 1);
            if (c.whole) {
                const float text_size = max.y - min.y - 2 * ImGui::GetStyle().FramePadding.y;
                EXPECT_GE(ink.drawn_max.x - ink.drawn_min.x, ImGui::GetFont()->CalcTextSizeA(text_size, 1e9f, 0, c.whole).x - 4);
            }
        }
    }
}

// The bar's controls, found as every widget whose middle lies in the top panel's strip.
std::vector<ui::WidgetRecord> top_bar_controls(ui::test::HeadlessUi& screen) {
    std::vector<ui::WidgetRecord> out;
    for (const auto& w : screen.window().widgets.this_frame())
        if ((w.min.y + w.max.y) / 2 < 44) out.push_back(w);
    return out;
}

void every_optional_control(app::PlixApp& a) {
    a.document.state.tracks.push_back(project::new_track_state());
    a.document.state.selected_track = 0;
    a.document.state.punch_region.enabled = true;
    a.windows.frame_logic.shared.qwerty_midi_enabled = true;
}

TEST_F(TextFit, TheTopBarsControlsLieInsideTheWindowAtTheFirstSizeAndAtFullHd) {
    if (!ui->shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts the widths are not the program's";
    struct Case {
        const char* name;
        std::function<void(app::PlixApp&)> setup;
    };
    const Case cases[] = {
        {"a new project", [](app::PlixApp&) {}},
        {"the record-mode box, the punch fields and the keyboard's octave shown", every_optional_control},
    };
    for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(1920, 1080)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (size.x < 1500 ? " at 1280x720" : " at 1920x1080"));
            scene(size, c.setup);
            const auto controls = top_bar_controls(screen());
            const auto drawn = [&](const char* label) {
                return std::any_of(controls.begin(), controls.end(), [&](const auto& w) { return w.label == label; });
            };
            // The bar is drawn from end to end; at full HD it has room for every button in the row.
            EXPECT_TRUE(drawn("Play"));
            EXPECT_TRUE(drawn("About PLIx DAW"));
            if (size.x > 1500) EXPECT_TRUE(drawn("MIDI IN"));
            else EXPECT_TRUE(drawn("MIDI IN") || drawn("\u00BB"));
            for (const auto& w : controls) {
                EXPECT_GE(w.min.x, 0) << w.label;
                EXPECT_GE(w.min.y, 0) << w.label;
                EXPECT_LE(w.max.x, size.x) << w.label;
                EXPECT_LE(w.max.y, 44) << w.label;
            }
        }
    }
}

}  // namespace
}  // namespace plix::device_chain::test

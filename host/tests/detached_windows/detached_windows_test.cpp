// Detached panel windows and the keyboard zoom, run headless: the zoom table, the detached
// passes through a double of the operating-system windows (each "window" is a second toolkit
// context drawn in the middle of the main frame, as the real windows are), the layout that is
// remembered, reopened and saved on close, the drawing inside the main window when no native
// window opens, and the docking switch with its controls.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/detached_windows.hpp"
#include "app/plix_app.hpp"
#include "commands/engine_command.hpp"
#include "main_window/detached_panels.hpp"
#include "model/drum_pattern.hpp"
#include "audio_engine/audio_engine.hpp"
#include "ui/icons.hpp"
#include "ui/panels.hpp"
#include "ui/zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace plix::app {
namespace {

namespace fs = std::filesystem;
using frame_io::KeyPress;
using frame_io::Modifiers;

// Most tests run whole application frames without a display and then read back what each one left
// behind. The fixture owns the toolkit, the application and a window double, which records the
// application's requests, draws their bodies and answers with a scripted or default report. That
// report updates the remembered layout, so a test scripts a report, runs a frame, then compares
// preferences, settings file and requests. Requests pile up across frames, hence the tests that
// clear them or compare counts. A few tests call the zoom, layout and wheel functions directly.
constexpr Modifiers ctrl{true, false, false, false};
constexpr Modifiers command{false, false, false, true};

// The zoom rule takes the current zoom and one frame's keys, so each row is one call. Reset beats
// a step and a step in beats a step out, whatever the order of the keys, and repeated presses in a
// frame count once. A step past an end is held there: 2.95 plus 0.1 would be 3.05 and gives 3.0.
TEST(ZoomTable, OneStepPerFrameBetweenHalfAndThreeAndResetWins) {
    struct Case {
        const char* name;
        float zoom;
        std::vector<KeyPress> keys;
        float expected;
    } cases[] = {
        {"plus near the top stops at 3.0", 2.95f, {{SDLK_PLUS, ctrl}}, 3.0f},
        {"plus at the top stays", 3.0f, {{SDLK_EQUALS, ctrl}}, 3.0f},
        {"minus near the bottom stops at 0.5", 0.55f, {{SDLK_MINUS, ctrl}}, 0.5f},
        {"minus at the bottom stays", 0.5f, {{SDLK_MINUS, ctrl}}, 0.5f},
        {"plus then 0 resets", 1.5f, {{SDLK_PLUS, ctrl}, {SDLK_0, ctrl}}, 1.0f},
        {"0 then plus still resets", 1.5f, {{SDLK_0, ctrl}, {SDLK_PLUS, ctrl}}, 1.0f},
        {"two presses are one step", 1.0f, {{SDLK_EQUALS, ctrl}, {SDLK_EQUALS, ctrl}}, 1.1f},
        {"in wins over out", 1.0f, {{SDLK_MINUS, ctrl}, {SDLK_EQUALS, ctrl}}, 1.1f},
        {"command counts as ctrl", 1.0f, {{SDLK_EQUALS, command}}, 1.1f},
        {"plus without a modifier changes nothing", 1.0f, {{SDLK_PLUS, {}}}, 1.0f},
        {"0 without a modifier changes nothing", 1.7f, {{SDLK_0, {}}}, 1.7f},
    };
    for (const Case& c : cases) {
        frame_io::FrameInput in;
        in.key_presses = c.keys;
        EXPECT_FLOAT_EQ(ui::zoom_after_keys(c.zoom, in), c.expected) << c.name;
    }
    // The whole range in steps of exactly 0.1, both ways.
    frame_io::FrameInput plus, minus;
    plus.key_presses = {{SDLK_EQUALS, ctrl}};
    minus.key_presses = {{SDLK_MINUS, ctrl}};
    // Twenty-five steps of 0.1 lead from 0.5 to 3.0, so the loops below visit the whole range and
    // end exactly on its limits.
    float z = 0.5f;
    for (int k = 1; k <= 25; ++k) {
        z = ui::zoom_after_keys(z, plus);
        // The expected value is computed afresh from k and rounded to hundredths, so an error that
        // grew from step to step would show. For k = 7 it is 0.5 + 0.7 = 1.2.
        EXPECT_FLOAT_EQ(z, std::round((0.5f + 0.1f * k) * 100) / 100) << k;
    }
    // One press more than the range has steps must leave the zoom at the top.
    EXPECT_FLOAT_EQ(ui::zoom_after_keys(z, plus), 3.0f);
    for (int k = 1; k <= 25; ++k) z = ui::zoom_after_keys(z, minus);
    EXPECT_FLOAT_EQ(z, 0.5f);
}

TEST(DetachedPanelWindow, ACloseDocksThePanelAndUnreportedRectanglesKeepTheRememberedOnes) {
    // The four old and new pairs all differ, so a size taken for a position, or a remembered value
    // taken for a reported one, fails the comparison.
    const Size2 old_size{800, 500}, old_pos{40, 60}, new_size{900, 650}, new_pos{10, 20};
    struct Case {
        const char* name;
        NativeWindowReport report;
        bool detached;
        Size2 size, pos;
    } cases[] = {
        {"nothing reported", {}, true, old_size, old_pos},
        {"closed, rectangles not reported", {true, std::nullopt, std::nullopt}, false, old_size, old_pos},
        {"closed with its last rectangles", {true, new_size, new_pos}, false, new_size, new_pos},
        {"resized only", {false, new_size, std::nullopt}, true, new_size, old_pos},
        {"moved only", {false, std::nullopt, new_pos}, true, old_size, new_pos},
    };
    for (const Case& c : cases) {
        // The call changes the flag and both rectangles in place, so each row starts again from a
        // detached panel with the old values.
        bool detached = true;
        std::optional<Size2> size = old_size, pos = old_pos;
        detached_panel_window(detached, size, pos, c.report);
        EXPECT_EQ(detached, c.detached) << c.name;
        EXPECT_EQ(size, std::optional<Size2>(c.size)) << c.name;
        EXPECT_EQ(pos, std::optional<Size2>(c.pos)) << c.name;
    }
    // A docked panel whose window reports no close stays docked.
    bool docked = false;
    std::optional<Size2> none;
    detached_panel_window(docked, none, none, {});
    EXPECT_FALSE(docked);
}

// The operating-system windows, played by toolkit contexts on the same shared atlas. A window
// reports what the test scripted for it (else its requested size and place).
class FakeWindows final : public DetachedWindowHost {
public:
    // Every window context made later refers to these shared resources, so they must outlive this
    // object; the fixture's teardown order sees to that.
    explicit FakeWindows(ui::UiShared& shared) : shared_(shared) {}
    bool show(const NativeWindowRequest& request, const std::function<void()>& body,
              NativeWindowReport& report) override {
        // Noted before the refusal below, so a test can count a request even when no window opens
        // for it.
        requests.push_back(request);
        // False tells the caller that no native window exists, and the body has not run yet, so
        // the caller can still draw it elsewhere.
        if (refuse) return false;
        // Looking up an unknown identifier inserts an empty pointer, which marks a window to be
        // opened. A window dropped by end_frame is opened anew in the same way and counted again.
        auto& w = windows[request.id];
        if (!w) {
            w = std::make_unique<ui::WindowContext>(shared_);
            ++opened;
        }
        for (const KeyPress& k : keys[request.id]) w->input.key_presses.push_back(k);
        // Scripted keys are handed over once; left in the map, they would be pressed again in each
        // later frame.
        keys.erase(request.id);
        // The main context is remembered before the second one begins its frame, because the
        // caller is still in the middle of drawing the main window and needs it back.
        ui::WindowContext& main = ui::current_window();
        ui::begin_frame(*w, ImVec2(request.inner_size[0], request.inner_size[1]), 1.0f / 60);
        native_window_frame(request, body);
        const ImDrawData* draw = ui::end_frame();
        drawn[request.id] = w->widgets.find(std::string(labels[request.id])) != nullptr;
        auto& fills = filled[request.id];
        // The list is kept between frames, so it is emptied first and describes the last frame
        // alone.
        fills.clear();
        for (int l = 0; l < draw->CmdListsCount; ++l) {
            const ImDrawList& list = *draw->CmdLists[l];
            for (const ImDrawCmd& cmd : list.CmdBuffer)
                for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
                    // Three consecutive indices make one triangle. The command's index offset
                    // finds the indices in the list's buffer, and its vertex offset is added to
                    // each index to find the vertex.
                    const ImDrawVert* v[3];
                    for (unsigned int k = 0; k < 3; ++k)
                        v[k] = &list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)])];
                    // Triangles whose corners differ in colour, such as the fading edges of
                    // smoothed shapes, are left out. What stays is judged by colour alone, so the
                    // quads of text glyphs count too.
                    if (v[0]->col == v[1]->col && v[0]->col == v[2]->col)
                        fills.push_back({v[0]->pos, v[1]->pos, v[2]->pos, v[0]->col});
                }
        }
        frames[request.id] = w->widgets.this_frame();
        w->input.begin_frame();
        // Must come before returning: whatever the application draws next belongs to the main
        // window again.
        ui::make_current(main);
        if (auto it = scripted.find(request.id); it != scripted.end()) {
            // A scripted report replaces the default one whole, so a rectangle left empty in it
            // really is unreported. It serves for one frame and is then removed.
            report = it->second;
            scripted.erase(it);
        } else {
            // Unscripted, the window behaves as if the platform had granted the request. A request
            // without a position therefore yields a report without one.
            report.inner_size = request.inner_size;
            report.outer_pos = request.pos;
        }
        shown.push_back(request.id);
        return true;
    }
    // Closes the windows that were not shown since the last call, which is how a panel that has
    // been docked loses its window. It must run after all the shows of a frame. The erase returns
    // the next iterator, so the walk goes on past a removed entry.
    void end_frame() override {
        for (auto it = windows.begin(); it != windows.end();) {
            if (std::find(shown.begin(), shown.end(), it->first) == shown.end()) it = windows.erase(it);
            else ++it;
        }
        shown.clear();
    }
    // No event is claimed here; keys reach a window through the scripted map instead.
    bool take_event(const SDL_Event&) override { return false; }

    bool refuse = false;
    // Counts contexts created, not frames shown, so it tells a reused window from a reopened one.
    int opened = 0;
    std::vector<NativeWindowRequest> requests;
    std::map<std::string, NativeWindowReport> scripted;
    std::map<std::string, std::vector<KeyPress>> keys;
    std::map<std::string, std::string> labels;  // a label looked for in the window's last frame
    std::map<std::string, bool> drawn;
    // Each window's last frame: the triangles of one colour it drew and its widgets.
    struct Fill {
        ImVec2 a, b, c;
        ImU32 colour;
    };
    std::map<std::string, std::vector<Fill>> filled;
    std::map<std::string, std::vector<ui::WidgetRecord>> frames;
    std::map<std::string, std::unique_ptr<ui::WindowContext>> windows;

private:
    ui::UiShared& shared_;
    // Identifiers shown since the last end_frame, which compares them with the open windows and
    // then empties the list.
    std::vector<std::string> shown;
};

class Detached : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        // Comes last, because the window double needs the shared resources of the toolkit made
        // just above.
        app = make_app();
    }
    void TearDown() override {
        // The application goes first: it owns the window double, whose contexts refer to the
        // toolkit's shared resources. Its shutdown also writes the settings, so the settings
        // folder must still be there.
        app.reset();
        ui.reset();
        test::ConfigFolder::TearDown();
    }
    // Builds an application with a fresh window double. A test calls it a second time to play a
    // restart; only the settings file and the secret store carry over.
    std::unique_ptr<PlixApp> make_app() {
        StartupServices s;
        s.secret_store = &store;
        // Starting the engine fails on purpose, so the tests need no sound device and the
        // application runs without one.
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto a = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        a->prefs.app.autosave_enabled = false;
        auto host = std::make_unique<FakeWindows>(ui->shared());
        // A borrowed pointer, taken before ownership moves to the application. It dangles once the
        // application or its window host is reset, until this method runs again.
        windows = host.get();
        a->windows.detached_windows = std::move(host);
        return a;
    }
    std::function<void()> body() {
        // The closure looks up the application when it is called, so it draws the current one even
        // after a restart in the same test.
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    void frame() { ui->frame(body()); }
    fs::path settings_file() const { return config() / "app_settings.json"; }
    settings::app::AppSettings saved() const {
        auto s = settings::app::parse_app_settings(read(settings_file()));
        EXPECT_TRUE(s) << read(settings_file());
        // A file that cannot be parsed has already failed the expectation above; the defaults let
        // the test go on without reading an empty result.
        return s ? *s : settings::app::AppSettings{};
    }

    test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
    FakeWindows* windows = nullptr;
};

TEST_F(Detached, EachDetachedPanelGetsItsTitledWindowInPanelOrderAtItsDefaultSize) {
    struct Row {
        DetachablePanel panel;
        const char* title;
        Size2 size;
    } rows[] = {
        {DetachablePanel::Mixer, "Mixer - Detached Panel", {1000, 600}},
        {DetachablePanel::Arrangement, "Arrangement - Detached Panel", {1200, 700}},
        {DetachablePanel::PianoRoll, "Piano Roll - Detached Panel", {1000, 500}},
        {DetachablePanel::Browser, "Browser - Detached Panel", {420, 700}},
        {DetachablePanel::MasterConsole, "Master Console - Detached Panel", {1100, 700}},
    };
    // Put in the map backwards: the order of the windows is the panels' own.
    for (int i = 4; i >= 0; --i) app->prefs.detached_panels[rows[i].panel].detached = true;
    frame();
    ASSERT_EQ(windows->requests.size(), 5u);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        const NativeWindowRequest& r = windows->requests[i];
        EXPECT_EQ(r.title, rows[i].title);
        EXPECT_EQ(r.inner_size, rows[i].size) << r.title;
        // Nothing was remembered for these panels, so no place is asked for.
        EXPECT_FALSE(r.pos) << r.title;
        ids.push_back(r.id);
    }
    std::sort(ids.begin(), ids.end());
    // After sorting, equal identifiers would be neighbours; unique returns the end only if it
    // found none.
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "one identifier per panel";
    frame();
    // The second frame adds five requests to the first five, so index 5 is the first panel again.
    // The count of opened windows staying at five shows that its window was reused.
    ASSERT_EQ(windows->requests.size(), 10u);
    EXPECT_EQ(windows->requests[5].id, windows->requests[0].id) << "the identifier is stable";
    EXPECT_EQ(windows->opened, 5);
}

// The detached console stands on its window's cleared colour as the docked one does: its window
// paints the panel's colour only around the console's frames, which leave their fill (the cleared
// colour) out, so a software rasteriser shades one layer beneath each changed pixel, not three.
TEST_F(Detached, TheDetachedConsolesFramesStandOnTheClearedWindowWithThePanelsColourAroundThem) {
    const ImU32 cleared = ui::dark_visuals().window_fill, panel = ui::dark_visuals().panel_fill;
    // If the two colours were equal, the checks below could not tell which of them was drawn.
    ASSERT_NE(cleared, panel);
    // A point is in the triangle when it lies on the same side of all three edges, in either
    // winding; an edge counts as inside. For corners (0,0), (10,0), (0,10) the point (2,2) gives
    // 20, 60 and 20, so it is covered. The point (8,8) gives 80, -60 and 80, so it is not.
    const auto covered = [](const FakeWindows::Fill& t, ImVec2 p) {
        const auto side = [](ImVec2 a, ImVec2 b, ImVec2 q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); };
        const float d0 = side(t.a, t.b, p), d1 = side(t.b, t.c, p), d2 = side(t.c, t.a, p);
        return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
    };
    const std::string id = panel_window_id(DetachablePanel::MasterConsole);
    app->prefs.detached_panels[DetachablePanel::MasterConsole].detached = true;
    frame();
    frame();
    ASSERT_FALSE(windows->requests.empty());
    EXPECT_TRUE(windows->requests.back().body_paints_ground);
    const auto& fills = windows->filled[id];
    for (const char* section : {"Spectrum", "Loudness Timeline", "Stereo Field", "Oscilloscope"}) {
        SCOPED_TRACE(section);
        const auto& widgets = windows->frames[id];
        const auto title = std::find_if(widgets.begin(), widgets.end(), [&](const ui::WidgetRecord& w) { return w.label == section; });
        ASSERT_NE(title, widgets.end());
        // In the frame's margin, left of its title's line and below it.
        const ImVec2 inside(title->min.x - 5, title->max.y + 12);
        for (const auto& t : fills) {
            if (!covered(t, inside)) continue;
            EXPECT_NE(t.colour, panel) << "the panel's colour beneath the frame";
            EXPECT_NE(t.colour, cleared) << "the frame filled with the cleared colour";
        }
    }
    // This also guards the loop above, which would pass without a single recorded triangle.
    EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [&](const auto& t) { return t.colour == panel; }))
        << "the panel's colour around the frames";
    // In the main window, where nothing leaves a fill to it, the same console fills its frames.
    EXPECT_FALSE(window_ground());
}

// The detached editor panel is named for what it shows, in its window's title and its header: a
// sampler track set to its sample shows the sample editor.
TEST_F(Detached, TheDetachedEditorPanelIsNamedForWhatItShows) {
    auto t = project::new_track_state();
    t.data.sampler = model::SamplerData{};
    app->document.state.tracks.push_back(std::move(t));
    // The editor shows the selected track, so the new one must be selected for its sampler to
    // matter.
    app->document.state.selected_track = 0;
    app->prefs.detached_panels[DetachablePanel::PianoRoll].detached = true;
    const std::string id = panel_window_id(DetachablePanel::PianoRoll);
    const struct {
        view_state::EditorMode mode;
        const char* title;
        bool piano_roll_heading;
    } cases[] = {{view_state::EditorMode::Sample, "Sample Editor - Detached Panel", false},
                 {view_state::EditorMode::Midi, "Piano Roll - Detached Panel", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        app->view.panels.editor_mode = c.mode;
        // Emptied for each row, so the last request below comes from this mode and not from the
        // one before.
        windows->requests.clear();
        windows->labels[id] = "Piano Roll";
        frame();
        frame();
        ASSERT_FALSE(windows->requests.empty());
        EXPECT_EQ(windows->requests.back().id, id);
        EXPECT_EQ(windows->requests.back().title, c.title);
        EXPECT_EQ(windows->drawn[id], c.piano_roll_heading);
    }
}

TEST_F(Detached, ADetachedLayoutIsReopenedAtItsRememberedPlaceAndSavedOnClose) {
    const std::string id = panel_window_id(DetachablePanel::Browser);
    app->prefs.detached_panels[DetachablePanel::Browser].detached = true;
    frame();
    ASSERT_EQ(windows->requests.size(), 1u);
    EXPECT_EQ(windows->requests[0].inner_size, (Size2{420, 700}));

    // The user moves and resizes the window: the layout follows, the file is not written yet.
    windows->scripted[id] = NativeWindowReport{false, Size2{500, 640}, Size2{300, 200}};
    frame();
    const DetachedPanelLayout moved{true, Size2{500, 640}, Size2{300, 200}};
    EXPECT_EQ(app->prefs.detached_panels[DetachablePanel::Browser], moved);
    EXPECT_FALSE(fs::exists(settings_file())) << "moving a window does not write the settings";

    // A frame in which the platform tells nothing keeps what is known.
    windows->scripted[id] = NativeWindowReport{};
    frame();
    EXPECT_EQ(app->prefs.detached_panels[DetachablePanel::Browser], moved);

    // Closing docks the panel and saves at once, with the last size and place.
    windows->scripted[id] = NativeWindowReport{true, Size2{500, 640}, Size2{300, 200}};
    frame();
    const DetachedPanelLayout closed{false, Size2{500, 640}, Size2{300, 200}};
    EXPECT_EQ(app->prefs.detached_panels[DetachablePanel::Browser], closed);
    ASSERT_TRUE(fs::exists(settings_file()));
    EXPECT_EQ(saved().detached_panel_layout.at(DetachablePanel::Browser), closed);
    // Kept so that the next frame can be shown to add no request; the list itself is not emptied.
    const auto requests = windows->requests.size();
    frame();
    EXPECT_EQ(windows->requests.size(), requests) << "a docked panel has no window";
    EXPECT_TRUE(windows->windows.empty()) << "its window was closed";

    // Detached again: the window opens where it was, at its last size.
    app->prefs.detached_panels[DetachablePanel::Browser].detached = true;
    frame();
    ASSERT_EQ(windows->requests.size(), requests + 1);
    EXPECT_EQ(windows->requests.back().inner_size, (Size2{500, 640}));
    EXPECT_EQ(windows->requests.back().pos, (Size2{300, 200}));
    // The first window was destroyed when the panel docked, so detaching again creates a second
    // one.
    EXPECT_EQ(windows->opened, 2);

    // And after a restart, from the settings file.
    app.reset();  // saves the layout at shutdown
    // The panel was detached at shutdown, so the new application must open its window unasked. Its
    // double is new as well, so its requests start from zero.
    app = make_app();
    frame();
    ASSERT_EQ(windows->requests.size(), 1u);
    EXPECT_EQ(windows->requests[0].id, id);
    EXPECT_EQ(windows->requests[0].inner_size, (Size2{500, 640}));
    EXPECT_EQ(windows->requests[0].pos, (Size2{300, 200}));
}

TEST_F(Detached, ADetachedWindowRunsItsOwnZoomKeysOnce) {
    const std::string id = panel_window_id(DetachablePanel::Browser);
    app->prefs.detached_panels[DetachablePanel::Browser].detached = true;
    windows->labels[id] = "Browser";
    frame();
    EXPECT_TRUE(windows->drawn[id]) << "the panel's body is drawn in its window";
    // Read from the toolkit rather than assumed; the expectations below are relative to it.
    const float start = ui->shared().fonts.zoom();

    windows->keys[id] = {{SDLK_EQUALS, ctrl}};
    frame();
    EXPECT_FLOAT_EQ(ui->shared().fonts.zoom(), std::round((start + 0.1f) * 100) / 100) << "keys in the window";

    const float before = ui->shared().fonts.zoom();
    // Pressed in the main window while the detached one is open. If both handled it, the zoom
    // would fall by 0.2 instead of 0.1.
    ui->key(SDLK_MINUS, ctrl);
    frame();
    EXPECT_FLOAT_EQ(ui->shared().fonts.zoom(), std::round((before - 0.1f) * 100) / 100)
        << "keys of the main window count once, not again in the detached one";

    windows->keys[id] = {{SDLK_0, ctrl}};
    frame();
    EXPECT_FLOAT_EQ(ui->shared().fonts.zoom(), 1.0f);
}

TEST_F(Detached, WithoutNativeWindowsTheSameBodyIsDrawnInTheMainWindow) {
    struct Case {
        const char* name;
        bool refuse;  // the host cannot open a window; else there is no host at all
    } cases[] = {{"refusing host", true}, {"no host", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the size stored by the row before, so the default size checked below must be set
        // anew.
        app->prefs.detached_panels.clear();
        if (c.refuse) windows->refuse = true;
        else app->windows.detached_windows.reset();
        app->prefs.detached_panels[DetachablePanel::Browser].detached = true;
        frame();
        frame();
        EXPECT_NE(ui->window().widgets.find("Browser"), nullptr) << "the body, in the main window";
        EXPECT_EQ(app->prefs.detached_panels[DetachablePanel::Browser].size, (Size2{420, 700}));
        // Failing to open a native window must not dock the panel.
        EXPECT_TRUE(app->prefs.detached_panels[DetachablePanel::Browser].detached);
    }
}

TEST_F(Detached, TheDockingSwitchDrawsDockedUntilToggledAndSavesOnlyOnAChange) {
    std::vector<bool> docked;
    // Draws the docked place first and the detached windows after it, so a click on the switch can
    // take effect in the same frame. The switch returns true when the caller is to draw the
    // content docked.
    auto body_with_switch = [&] {
        shell::ShellFrame f(nullptr, ui->window());
        ui::begin_central_panel("test_central");
        docked.push_back(app::detachable_panel(*app, DetachablePanel::Mixer));
        ui::end_central_panel();
        main_window::show_detached_windows(*app);
    };
    ui->frame(body_with_switch);
    ASSERT_EQ(docked.size(), 1u);
    EXPECT_TRUE(docked[0]);
    // The entry exists although the test never made it: drawing the switch adds one with default
    // values, and that alone must not cause a save.
    EXPECT_EQ(app->prefs.detached_panels.at(DetachablePanel::Mixer), DetachedPanelLayout{});
    EXPECT_FALSE(fs::exists(settings_file())) << "no change, no save";

    const std::string detach = ui::icons::text(0xE5DE);
    ASSERT_TRUE(ui->click(detach, body_with_switch));
    EXPECT_TRUE(app->prefs.detached_panels.at(DetachablePanel::Mixer).detached);
    EXPECT_FALSE(docked.back()) << "the content is drawn in the new window, not docked";
    ASSERT_TRUE(fs::exists(settings_file()));
    EXPECT_TRUE(saved().detached_panel_layout.at(DetachablePanel::Mixer).detached);
    ASSERT_FALSE(windows->requests.empty());
    EXPECT_EQ(windows->requests.back().title, "Mixer - Detached Panel");

    // The re-attach toggle docks it again.
    ASSERT_TRUE(ui->click(ui::icons::text(0xE5DC), body_with_switch));
    EXPECT_FALSE(app->prefs.detached_panels.at(DetachablePanel::Mixer).detached);
    EXPECT_TRUE(docked.back());
    EXPECT_FALSE(saved().detached_panel_layout.at(DetachablePanel::Mixer).detached);
}

TEST_F(Detached, PanelWindowsHoldTheirTitleAndTheirBody) {
    struct Case {
        DetachablePanel panel;
        std::vector<std::string> labels;
    } cases[] = {
        {DetachablePanel::MasterConsole, {"Master Console", "MASTER", "master fader", "Collapse Master", "chain slot A"}},
        {DetachablePanel::PianoRoll, {"Piano Roll", "No track selected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(panel_window_info(c.panel).title);
        app->prefs.detached_panels.clear();
        app->prefs.detached_panels[c.panel].detached = true;
        frame();
        // A panel without a window makes this lookup throw, which fails the test before its labels
        // are searched.
        const auto& w = windows->windows.at(panel_window_id(c.panel));
        for (const auto& label : c.labels) EXPECT_NE(w->widgets.find(label), nullptr) << label;
        EXPECT_NE(w->widgets.find(ui::icons::text(0xE5DC)), nullptr) << "the re-attach button";
    }
    EXPECT_FALSE(app->document.state.master_console.expanded) << "the detached console does not expand the docked one";
}

// A detached panel's window is headed by the panel's title in strong text.
TEST_F(Detached, APanelWindowIsHeadedByItsTitleInStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    // Set before the first frame, so that the title is laid out in the bold face from the start.
    ui->shared().fonts.set_bold_path(bold);
    app->prefs.detached_panels[DetachablePanel::PianoRoll].detached = true;
    frame();
    frame();
    const ImFont* strong = ui->shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
    const ImFont* regular = ui->shared().fonts.font(ui::FontAtlas::default_size);
    // The huge width limit and the zero wrap width measure the text as one unbroken line.
    const auto width = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
    // Unless the two faces differ by more than a pixel here, the half-pixel comparison below could
    // not tell them apart.
    ASSERT_GT(width(strong, "Piano Roll"), width(regular, "Piano Roll") + 1);
    const auto* title = windows->windows.at(panel_window_id(DetachablePanel::PianoRoll))->widgets.find("Piano Roll");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->max.x - title->min.x, width(strong, "Piano Roll"), 0.5f);
}

TEST_F(Detached, ThePlaceholderReportsTheReattachClick) {
    bool reattach = false;
    auto placeholder = [&] {
        ui::begin_central_panel("test_central");
        // Once true, the flag stays true and the placeholder is no longer called, so a later frame
        // of the same click cannot wipe the answer.
        reattach = reattach || detached_panel_placeholder(DetachablePanel::PianoRoll);
        ui::end_central_panel();
    };
    ui->frame(placeholder);
    EXPECT_NE(ui->window().widgets.find(ui::icons::text(0xE5DE) + "  Piano Roll is open in a separate window"), nullptr);
    EXPECT_FALSE(reattach);
    ASSERT_TRUE(ui->click(ui::icons::text(0xE5DC) + "  Re-attach", placeholder));
    EXPECT_TRUE(reattach);
}

// The browser's docked place says where the browser went and brings it back, for good.
TEST_F(Detached, TheDetachedBrowsersDockedPlaceOffersItsWayBack) {
    app->view.panels.show_browser = true;
    app->prefs.detached_panels[DetachablePanel::Browser].detached = true;
    frame();
    const std::string notice = ui::icons::text(0xE5DE) + "  Browser is open in a separate window";
    const std::string reattach = ui::icons::text(0xE5DC) + "  Re-attach";
    EXPECT_NE(ui->window().widgets.find(notice), nullptr);
    ASSERT_TRUE(ui->click(reattach, body()));
    EXPECT_FALSE(app->prefs.detached_panels.at(DetachablePanel::Browser).detached);
    ASSERT_TRUE(fs::exists(settings_file()));
    EXPECT_FALSE(saved().detached_panel_layout.at(DetachablePanel::Browser).detached) << "the next start docks it too";
    frame();
    frame();
    EXPECT_EQ(ui->window().widgets.find(notice), nullptr) << "docked again";
}

// The drum synthesizer's pattern the engine reported after a load waits beside the project for
// the track's editor; in a window of its own the editor takes it as docked it does.
TEST_F(Detached, ADetachedDrumEditorTakesThePatternTheEngineReportedIntoTheSelectedClip) {
    auto drums = project::new_track_state();
    drums.data.plugin_path = "builtin://zirka";
    // The test selects clip 1, so the track needs at least two slots.
    if (drums.slots.size() < 2) drums.slots.resize(2, project::ClipState{model::Clip::make_default(), nullptr});
    app->document.state.tracks.push_back(std::move(drums));
    app->document.state.selected_track = 0;
    app->document.state.selected_clip = 1;
    // A reference into the track list; it stays valid because no track is added after this.
    const auto& track = app->document.state.tracks[0];
    app->view.track_views.of(track.id).editor_detached = true;
    // The engine's parameter list, without which the window shows only the track's name.
    app->windows.frame_logic.shared.param_list = {nodes::InstrumentParameter{"Volume", 0.0, 1.0, 0.8, 0, 0}};
    auto reported = zirkan::Pattern::make_default();
    // Makes the reported pattern differ from the default, so a clip that merely got a default
    // pattern would not compare equal.
    reported.channels[3].length = 5;
    app->engine_link.track_mirrors.of(track.id).reported_pattern = reported;
    // Only the detached windows are drawn, not the whole application, so it must be their path
    // that takes the pattern.
    ui->frame([&] { main_window::show_detached_windows(*app); });
    ASSERT_EQ(windows->requests.size(), 1u);
    EXPECT_FALSE(app->engine_link.track_mirrors.get(track.id).reported_pattern) << "taken";
    // The clip's pattern is optional; it must be present before it is decoded.
    ASSERT_TRUE(track.slots[1].clip.zirka_pattern_bytes);
    const auto in_clip = zirkan::decode_pattern_channels(*track.slots[1].clip.zirka_pattern_bytes);
    ASSERT_TRUE(in_clip.ok());
    EXPECT_EQ(in_clip.value(), reported);
}

TEST_F(Detached, BuiltInInstrumentEditorsGetTheirOwnWindowAndCloseIntoTheirTrack) {
    struct Case {
        const char* ref;
        bool shown;
    } cases[] = {{"builtin://", true}, {"builtin://iris", true}, {"builtin:/iris", false}, {"lv2://x", false},
                 {"", false}};
    for (const Case& c : cases) {
        windows->requests.clear();
        bool detached = true;
        float zoom = 1.0f;
        const Uuid id = Uuid::new_v4();
        // The entry holds pointers to the two locals above, through which the call reports a
        // close. They must therefore outlive the list.
        std::vector<DetachedEditor> editors{{id, "Lead", c.ref, &detached, &zoom}};
        ui->frame([&] { show_detached_editors(editors, windows, [](const DetachedEditor&) {}); });
        ASSERT_EQ(windows->requests.size(), c.shown ? 1u : 0u) << c.ref;
        if (!c.shown) continue;
        const NativeWindowRequest& r = windows->requests[0];
        EXPECT_EQ(r.id, "detached_plugin_" + id.to_string());
        EXPECT_EQ(r.title, "Lead - Detached Panel");
        EXPECT_EQ(r.inner_size, (Size2{750, 320}));
        // The close comes without rectangles. It is delivered while the second pass below draws
        // the window, so the flag changes only there.
        windows->scripted[r.id] = NativeWindowReport{true, {}, {}};
        ui->frame([&] { show_detached_editors(editors, windows, [](const DetachedEditor&) {}); });
        EXPECT_FALSE(detached) << "closing the window re-attaches the editor";
    }
}

}  // namespace
}  // namespace plix::app

namespace plix::app {
namespace {

// A detached window's wheel turns its view the way the main window's does: a tilt to the right
// shows what lies right, as the toolkit counts it (negative), and up and down keep their signs.
TEST(DetachedWindowEvents, TheWheelTurnsTheWayItDoesInTheMainWindow) {
    // May be null, since this test makes no main context itself; it is put back as found.
    ImGuiContext* main_context = ImGui::GetCurrentContext();
    ImGuiContext* window = ImGui::CreateContext();
    struct Case {
        const char* what;
        int x, y;
        float wheel_h, wheel;
    };
    const Case cases[] = {
        {"sideways to the right", 1, 0, -1, 0},
        {"sideways to the left", -1, 0, 1, 0},
        {"up", 0, 1, 0, 1},
        {"down", 0, -1, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImGui::SetCurrentContext(window);
        // All rows share one context, so the wheel values of the row before must be cleared.
        ImGui::GetIO().MouseWheelH = 0;
        ImGui::GetIO().MouseWheel = 0;
        // The event is recorded while the main context is current, so the call has to switch to
        // the window's context by itself and back again, as checked below.
        ImGui::SetCurrentContext(main_context);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.x = c.x;
        e.wheel.y = c.y;
        frame_io::FrameInput in;
        record_window_event(window, in, e);
        EXPECT_EQ(ImGui::GetCurrentContext(), main_context);
        ImGui::SetCurrentContext(window);
        // The sideways sign is reversed, so an event of x = 1 arrives as -1, while the vertical
        // value passes unchanged.
        EXPECT_EQ(ImGui::GetIO().MouseWheelH, c.wheel_h);
        EXPECT_EQ(ImGui::GetIO().MouseWheel, c.wheel);
        ImGui::SetCurrentContext(main_context);
    }
    ImGui::DestroyContext(window);
    ImGui::SetCurrentContext(main_context);
}

}  // namespace
}  // namespace plix::app

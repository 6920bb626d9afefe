// The sample editor's Filter, Pitch, LFO, Mod Matrix, Granular and Settings tabs headless: what
// each edit writes and sends, that looking at a tab writes nothing, the grain-window preview and
// the simulated grain cloud.

#include "../ui/headless_ui.hpp"

#include "assets/audio_pool.hpp"
#include "assets/stretch_stream.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/engine_command.hpp"
#include "device_chain/sample_editor_parts.hpp"
#include "device_chain/sample_editor_view.hpp"
#include "rt/channel.hpp"
#include "sampler/sampler.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plix::device_chain::sample_editor::test {
namespace {

using commands::EngineCommand;
namespace cmd = commands::cmd;

std::vector<float> tone(std::uint64_t frames) {
    std::vector<float> out(2 * frames);
    for (std::uint64_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    return out;
}

// The starting record of each test and also the base of the expected records, so both sides of a
// comparison must come from here.
model::SamplerData loaded_default() {
    auto s = model::SamplerData::make_default();
    s.source_id = 7;
    s.source_path = "/samples/pad.wav";
    return s;
}

// Draws the whole sample editor on a record the tests own. An edit shows up in three places: the
// record s changes, a command carries a copy of it to the receiver, and the view's result sets
// marked.
class SamplerTabFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh channel, so no command can leak from one test into the next.
        auto [t, r] = rt::unbounded<EngineCommand>();
        tx = std::make_unique<commands::CommandSender>(std::move(t));
        rx = std::make_unique<commands::CommandReceiver>(std::move(r));
    }
    std::function<void()> body() {
        return [this] {
            // The hook runs inside the frame but before the editor's windows begin, which is where
            // a scroll position has to be requested to count for the same frame.
            if (before_view) before_view();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1400, 800));
            ImGui::Begin("sample_editor_tabs_test", nullptr, ImGuiWindowFlags_NoDecoration);
            // The flag latches: one frame that reports a change sets it, and later quiet frames
            // don't clear it. Tests that edit more than once reset it themselves.
            if (waveform_view({s, state, *tx, &samples, 48000.0f, 120.0f, 1, std::size_t{2}, false, 0})) marked = true;
            ImGui::End();
        };
    }
    void frame() { ui.frame(body()); }
    // Empties the queue and returns the records sent since the last call. A command of another
    // kind fails the test here, so each use also checks that nothing else was sent.
    std::vector<model::SamplerData> records() {
        std::vector<model::SamplerData> out;
        while (auto c = rx->try_recv()) {
            const auto* p = c->get_if<cmd::SetClipSampler>();
            EXPECT_NE(p, nullptr) << "only the clip's sampler is sent";
            if (p) out.push_back(*p->sampler);
        }
        return out;
    }
    // Gives null for a label without a record, and callers check that before they read its box.
    const ui::WidgetRecord* widget(const std::string& label) { return ui.window().widgets.find(label); }
    // Looks at the present frame alone, which matters when a click has just swapped one control
    // for another.
    bool drawn_this_frame(const std::string& label) {
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label == label) return true;
        return false;
    }
    // The tab area scrolls: to its end to bring its lower rows into view, or back to the top.
    void scroll_tab(bool down) {
        frame();  // the scroll range is the content of the last frame
        // The windows are found by a part of their name, leaving out the matrix's own. The 1000
        // points are meant as more than the content needs: ImGui limits the value to the real
        // scroll range.
        before_view = [down] {
            for (ImGuiWindow* w : GImGui->Windows)
                if (std::strstr(w->Name, "/sample_editor_tab_") && !std::strstr(w->Name, "mod_matrix")) ImGui::SetScrollY(w, down ? 1000.0f : 0.0f);
        };
        frame();
        // Left in place, the hook would force the scroll position again in later frames.
        before_view = nullptr;
        // One more frame without the hook lets the widget records settle at the scrolled
        // positions.
        frame();
    }
    // Presses a slider and drags it far past one end.
    void drag_past_end(const std::string& id, bool right) {
        // An ASSERT in a helper leaves the helper and not the test that called it, so a missing
        // slider is recorded as a failure while the caller runs on.
        frame();
        const auto* w = widget(id);
        ASSERT_NE(w, nullptr) << id;
        // The centre is copied before more frames are drawn, so the drag doesn't depend on the
        // widget's record afterwards.
        const ImVec2 at = w->center();
        // The pointer rests on the slider for one frame before the button goes down, so that ImGui
        // sees it hovered first.
        ui.move_pointer(at);
        frame();
        ui.press(true);
        frame();
        // The steps are distances from the start, not from each other. The last one, 2000, is
        // beyond the 1400-point window from any start, so the slider is pinned at its end whatever
        // its width.
        for (float dx : {40.0f, 400.0f, 2000.0f}) {
            ui.move_pointer(ImVec2(at.x + (right ? dx : -dx), at.y));
            frame();
        }
        // The release needs a frame of its own for the slider to see that the drag has ended.
        ui.press(false);
        frame();
    }
    // The combo is found by its id, the entry by the text it shows. Entries exist only while the
    // list is open, so the order can't change.
    void pick(const std::string& combo_id, const std::string& entry) {
        ASSERT_TRUE(ui.click(combo_id, body())) << combo_id;
        frame();  // the list is placed in its second frame
        frame();
        ASSERT_TRUE(ui.click(entry, body())) << entry;
    }

    ui::test::HeadlessUi ui{ImVec2(1400, 800)};
    model::SamplerData s = loaded_default();
    view_state::SampleEditorViewState state;
    // One second of sound at the 48000 frames a second the view is given.
    std::vector<float> samples = tone(48000);
    std::unique_ptr<commands::CommandSender> tx;
    std::unique_ptr<commands::CommandReceiver> rx;
    std::function<void()> before_view;
    bool marked = false;  // a frame reported the project changed
};

using SamplerTabs = SamplerTabFixture;
using SamplerModMatrix = SamplerTabFixture;

TEST_F(SamplerTabs, EachEditChangesItsFieldOnlyAndSendsOneWholeRecord) {
    enum class Act { Click, Pick, Left, Right };
    struct Case {
        int tab;
        Act act;
        const char* id;
        // Used by Pick alone: the text of the entry to choose. Other acts leave it null.
        const char* entry;
        // Set for controls that lie below the visible part of their tab.
        bool scroll;
        // Makes the same edit on a fresh default record. Comparing whole records afterwards
        // catches a change to any other field too.
        std::function<void(model::SamplerData&)> expect;
    };
    using S = model::SamplerData;
    // Slider cases expect the value at the end they are dragged to: cutoff to the left gives 20,
    // unison voices to the right gives 8. Check boxes flip their default, so "Legato only", which
    // starts on, is expected off.
    const std::vector<Case> cases = {
        {1, Act::Click, "filter_on", nullptr, false, [](S& e) { e.filter.enabled = true; }},
        {1, Act::Pick, "filter_mode", "BP", false, [](S& e) { e.filter.mode = model::VoiceFilterMode::BandPass; }},
        {1, Act::Left, "filter_cutoff", nullptr, false, [](S& e) { e.filter.cutoff = 20; }},
        {1, Act::Right, "filter_resonance", nullptr, false, [](S& e) { e.filter.resonance = 1; }},
        {1, Act::Left, "filter_velocity", nullptr, false, [](S& e) { e.filter.velocity_to_cutoff = -1; }},
        {1, Act::Left, "filter_env_depth", nullptr, false, [](S& e) { e.filter_env_depth = -60; }},
        {2, Act::Click, "glide_on", nullptr, false, [](S& e) { e.glide.enabled = true; }},
        {2, Act::Left, "glide_time", nullptr, false, [](S& e) { e.glide.time_ms = 1; }},
        {2, Act::Click, "Legato only", nullptr, false, [](S& e) { e.glide.legato_only = false; }},
        {2, Act::Right, "unison_voices", nullptr, false, [](S& e) { e.unison.voices = 8; }},
        {2, Act::Right, "unison_detune", nullptr, false, [](S& e) { e.unison.detune_cents = 100; }},
        {2, Act::Right, "pitch_env_depth", nullptr, false, [](S& e) { e.pitch_env_depth = 48; }},
        {3, Act::Click, "lfo2_on", nullptr, false, [](S& e) { e.lfo2.enabled = true; }},
        {3, Act::Pick, "lfo1_shape", "\u2293 Sqr", false, [](S& e) { e.lfo1.shape = model::LfoShape::Square; }},
        {3, Act::Right, "lfo1_rate", nullptr, false, [](S& e) { e.lfo1.rate_hz = 50; }},
        {3, Act::Right, "lfo2_depth", nullptr, false, [](S& e) { e.lfo2.depth = 1; }},
        {3, Act::Click, "lfo1_retrigger", nullptr, false, [](S& e) { e.lfo1.retrigger = false; }},
        {3, Act::Right, "lfo2_fade", nullptr, false, [](S& e) { e.lfo2.fade_in_ms = 5000; }},
        {5, Act::Right, "grain_spray", nullptr, true, [](S& e) { e.granular.spray = 1; }},
        {5, Act::Left, "grain_size", nullptr, false, [](S& e) { e.granular.grain_size_ms = 1; }},
        {5, Act::Right, "random_sample_start", nullptr, true, [](S& e) { e.random_sample_start = 1; }},
        {5, Act::Pick, "grain_shape", "Gaussian", true, [](S& e) { e.granular.grain_shape = 2; }},
        {6, Act::Pick, "settings_interpolation", "Sinc (HQ)", false,
         [](S& e) { e.interpolation = model::InterpolationMode::Sinc; }},
        {6, Act::Pick, "settings_warp", "Beats", false, [](S& e) { e.warp_mode = model::WarpMode::Beats; }},
        {6, Act::Pick, "settings_loop", "\u2194 Ping-Pong", false, [](S& e) { e.loop_mode = model::LoopMode::PingPong; }},
        {6, Act::Right, "choke_group", nullptr, false, [](S& e) { e.choke_group = 16; }},
        {6, Act::Click, "Send all settings to engine", nullptr, false, [](S&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The record starts over for each case, while the window and its scroll position carry on
        // from the previous one.
        s = loaded_default();
        state.tab = static_cast<std::uint8_t>(c.tab);
        frame();
        // Called for the top as well, because an earlier case may have left the tab scrolled to
        // its end.
        scroll_tab(c.scroll);
        // Empties the queue before the edit too, so the records counted after it belong to the
        // edit alone.
        ASSERT_TRUE(records().empty()) << "drawing the tab sends nothing";
        ASSERT_FALSE(marked);
        switch (c.act) {
            case Act::Click: ASSERT_TRUE(ui.click(c.id, body())); break;
            case Act::Pick: pick(c.id, c.entry); break;
            case Act::Left: drag_past_end(c.id, false); break;
            case Act::Right: drag_past_end(c.id, true); break;
        }
        model::SamplerData expected = loaded_default();
        c.expect(expected);
        EXPECT_EQ(s, expected) << "only the edited field changes";
        const auto sent = records();
        // A drag changes the value over several frames but counts as one edit and sends one
        // record. The button that sends the settings also gives one, with nothing changed in it.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], s) << "the whole record";
        EXPECT_TRUE(marked) << "the project has changes to save";
        // marked latches, so it is cleared by hand before the next case.
        marked = false;
        frame();
        EXPECT_TRUE(records().empty()) << "a frame without edits sends nothing";
    }
}

TEST_F(SamplerTabs, SyncShowsTheDivisionInTheSameFrameAndKeepsTheRate) {
    state.tab = 3;
    s.lfo1.rate_hz = 3.5f;
    // Three beats match none of the named divisions, which gives the later pick a custom length to
    // replace.
    s.lfo1.rate_sync = 3.0f;
    frame();
    EXPECT_TRUE(drawn_this_frame("lfo1_rate"));
    // Turning sync on hides the rate slider without touching rate_hz, so the free rate is still
    // there when sync is turned off.
    ASSERT_TRUE(ui.click("lfo1_tempo_sync", body()));
    EXPECT_TRUE(drawn_this_frame("Div:")) << "in the frame of the click";
    EXPECT_FALSE(drawn_this_frame("lfo1_rate"));
    EXPECT_TRUE(drawn_this_frame("lfo2_rate")) << "the other LFO keeps its rate";
    EXPECT_TRUE(s.lfo1.tempo_sync);
    EXPECT_FLOAT_EQ(s.lfo1.rate_hz, 3.5f);
    ASSERT_EQ(records().size(), 1u);
    // One bar is four beats here, so the pick stores 4.0.
    pick("lfo1_sync", "1 bar");
    EXPECT_FLOAT_EQ(s.lfo1.rate_sync, 4.0f) << "a custom length gives way to the division picked";
    EXPECT_EQ(records().size(), 1u);
    pick("lfo1_sync", "1 bar");
    EXPECT_TRUE(records().empty()) << "the division already set changes nothing";

    struct Case {
        float beats;
        const char* face;
    };
    // Lengths are in beats: 1 is a quarter note and 16 is four bars. The match has a small
    // tolerance: 1.005 still reads as 1/4, while 0.52, which is 0.02 from an eighth, is custom.
    for (const Case c : {Case{1.005f, "1/4"}, Case{3.0f, "custom"}, Case{0.0625f, "1/64"}, Case{16.0f, "4 bar"},
                         Case{0.52f, "custom"}}) {
        EXPECT_EQ(lfo_division_name(c.beats), c.face) << c.beats;
    }
}

TEST_F(SamplerTabs, LookingAtEveryTabForAHundredFramesWritesAndSendsNothing) {
    // The values are chosen to tempt a control into correcting them: some lie past a slider's end,
    // such as a choke group of 20 where the slider stops at 16, and others fall between round
    // steps. Drawing must leave them as they are.
    s.filter.resonance = 0.333f;
    s.granular.grain_shape = 7;
    s.granular.spray = 0.123f;
    s.granular.grain_size_ms = 1000;
    s.unison.stereo_spread = 0.333f;
    s.unison.voices = 0;
    s.glide.time_ms = 8000;
    s.choke_group = 20;
    s.lfo1.rate_hz = 100;
    s.lfo1.phase = 0.333f;
    s.vel_xfade = 90;
    s.zones.push_back(model::SampleZone{});
    // Three more slots than the matrix shows, with amounts from 0 up in steps of 0.0005, finer
    // than a rounded display would keep.
    for (int i = 0; i < 15; ++i)
        s.mod_matrix.push_back({model::SamplerModSource::Lfo1, model::SamplerModTarget::GrainPosition, 0.0005f * i});
    const model::SamplerData before = s;
    for (int tab = 1; tab < tab_count; ++tab) {
        SCOPED_TRACE(tab);
        state.tab = static_cast<std::uint8_t>(tab);
        // Repeating the frame would expose a value that drifts a little or is written back only
        // after some frames.
        for (int i = 0; i < 100; ++i) frame();
        EXPECT_EQ(s, before);
        EXPECT_TRUE(records().empty());
        EXPECT_FALSE(marked) << "the project is not marked changed";
    }
    EXPECT_EQ(s.mod_matrix.size(), 15u) << "slots past twelve are kept";
}

TEST_F(SamplerTabs, TheActiveTabIsNamedInStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    state.tab = 4;
    frame();
    frame();
    const ImFont* strong = ui.shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
    const ImFont* regular = ui.shared().fonts.font(ui::FontAtlas::default_size);
    // Measured at the font's own size on a single line, which gives the bare text width without
    // any padding.
    const auto width = [](const ImFont* f, const std::string& t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t.c_str()).x; };
    const std::string active = tab_label(4), other = tab_label(0);
    const auto* a = ui.window().widgets.find(active);
    const auto* o = ui.window().widgets.find(other);
    ASSERT_TRUE(a && o);
    // If the faces were equally wide, the test would pass whichever one the tab used.
    ASSERT_GT(width(strong, active), width(regular, active) + 1);
    // A selectable reaches past its text by the same amount whatever its face: laid out in the
    // bold face, the active tab is wider by what the bold text is wider.
    const float active_extra = (a->max.x - a->min.x) - width(strong, active);
    // The inactive tab is the reference: its label is measured in the regular face, and what
    // remains is the padding. The active tab must have the same padding once the bold width is
    // taken off.
    const float other_extra = (o->max.x - o->min.x) - width(regular, other);
    EXPECT_NEAR(active_extra, other_extra, 1.0f);
}

// Group titles, toggle headings and the matrix title are strong text of size 11 on every tab.
TEST_F(SamplerTabs, TitlesOfTheTabsAreStrong) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    struct Case {
        int tab;
        const char* title;
    };
    for (const Case c : {Case{0, "Amplitude Envelope"}, Case{1, "Voice Filter"}, Case{1, "Filter Envelope"},
                         Case{2, "Glide"}, Case{3, "LFO 2"}, Case{4, "Modulation Matrix (12 slots)"},
                         Case{5, "Granular Engine"}, Case{6, "Interpolation"}}) {
        SCOPED_TRACE(c.title);
        state.tab = static_cast<std::uint8_t>(c.tab);
        frame();
        frame();
        const ImFont* strong = ui.shared().fonts.font(11, ui::FontFamily::Bold);
        const ImFont* regular = ui.shared().fonts.font(11);
        const auto width = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
        // Requires the two faces to differ by more than a point for this title, so that the checks
        // below can tell them apart.
        ASSERT_GT(width(strong, c.title), width(regular, c.title) + 1);
        const auto* w = widget(c.title);
        ASSERT_NE(w, nullptr);
        const float drawn = w->max.x - w->min.x;  // rounded up to whole points
        EXPECT_NEAR(drawn, width(strong, c.title), 1.0f);
        // Being within one point of the bold width doesn't rule out the regular one when the two
        // are close. Being nearer to the bold width does.
        EXPECT_LT(std::fabs(drawn - width(strong, c.title)), std::fabs(drawn - width(regular, c.title)));
    }
}

// On the Granular tab the mode warning and the window preview follow their titles without a gap.
TEST_F(SamplerTabs, TheGranularWarningAndWindowShapeStandRightUnderTheirTitles) {
    state.tab = 5;
    frame();
    frame();
    // ImGui puts this distance between any two stacked items, so a larger gap would mean that
    // something extra was added between title and content.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const auto* engine = widget("Granular Engine");
    const auto* warning = widget("\u26a0 Set mode to Granular to activate");
    const auto* shape = widget("Envelope Shape");
    const auto* preview = widget("grain_window_preview");
    ASSERT_TRUE(engine && warning && shape && preview);
    // Measured from the bottom of the title to the top of what follows, with half a point allowed
    // for rounding.
    EXPECT_NEAR(warning->min.y - engine->max.y, spacing, 0.5f);
    EXPECT_NEAR(preview->min.y - shape->max.y, spacing, 0.5f);
}

// The mode warning is slanted: each glyph's upright edges lean right towards their top, which
// an upright text (the title above it) never shows.
TEST_F(SamplerTabs, TheGranularWarningIsInItalics) {
    state.tab = 5;
    frame();
    frame();
    // Counts triangle edges that lean to the right within the box of one text. An upright glyph is
    // a rectangle cut from top left to bottom right, so neither its sides nor that diagonal count.
    const auto leaning_edges = [&](const char* text) {
        const auto* w = widget(text);
        EXPECT_NE(w, nullptr) << text;
        // A lambda that returns a number can't use ASSERT, so the missing widget is reported above
        // and the function leaves with 0.
        if (!w) return 0;
        int leaning = 0;
        for (const auto& t : ui.triangles()) {
            const ImVec2 v[3] = {t.a, t.b, t.c};
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            // Triangles are assigned to the text by their centre. The 4 points of slack at the
            // sides allow for slanted glyphs that reach past the text's box.
            if (centre.x < w->min.x - 4 || centre.x > w->max.x + 4 || centre.y < w->min.y || centre.y > w->max.y) continue;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    // Each pair of corners comes up in both orders. Since y grows downwards, the
                    // test for a positive dy keeps the order with the upper corner first, and an
                    // edge is counted once per triangle.
                    const ImVec2 top = v[i], low = v[j];
                    const float dy = low.y - top.y;
                    // Edges less than about 2 points high are skipped. For the rest, the top must
                    // be to the right by more than a tenth of the height: over 1 point for an edge
                    // 10 high.
                    if (dy > 2 && top.x - low.x > 0.1f * dy) ++leaning;
                }
        }
        return leaning;
    };
    // The upright title is the control: it shows that the count stays at zero for text that isn't
    // slanted.
    EXPECT_EQ(leaning_edges("Granular Engine"), 0);
    EXPECT_GT(leaning_edges("\u26a0 Set mode to Granular to activate"), 20);
}

TEST_F(SamplerTabs, EveryTextTheTabsShowHasItsGlyphs) {
    // Adds a zone, so that what the tabs show for a record with zones is checked as well.
    s.zones.push_back(model::SampleZone{});
    for (int tab = 1; tab < tab_count; ++tab) {
        state.tab = static_cast<std::uint8_t>(tab);
        frame();
        EXPECT_TRUE(ui.labels_with_missing_glyphs().empty()) << tab;
    }
    const ImFont* font = ui.shared().fonts.font(ui::FontAtlas::default_size);
    // Names that appear only in an open list or in another state are not drawn by the loop above,
    // so they are gathered and checked against the font directly.
    std::vector<std::string> faces;
    for (int i = 0; i < 6; ++i) faces.push_back(lfo_shape_name(static_cast<model::LfoShape>(i)));
    for (int i = 0; i < 6; ++i) faces.push_back(filter_mode_name(static_cast<model::VoiceFilterMode>(i)));
    for (int i = 0; i < 4; ++i) faces.push_back(interpolation_name(static_cast<model::InterpolationMode>(i)));
    for (int i = 0; i < 12; ++i) faces.push_back(mod_source_name(static_cast<model::SamplerModSource>(i)));
    // Texts that depend on playback or on a choice, such as the grain counter, are spelled out
    // here and have to be kept in step with the ones the tabs draw.
    for (const char* text : {"\u2192 Forward", "\u2190 Backward", "\u2194 Ping-Pong", "\u25cf 12/64 grains", "\u25cb idle",
                             "LFO\u2192POS"})
        faces.emplace_back(text);
    for (const auto& face : faces) EXPECT_TRUE(ui::test::glyphs_missing(font, face).empty()) << face;
}

TEST_F(SamplerModMatrix, TheListGrowsToTwelveOnAnEditAndNoFurther) {
    state.tab = 4;
    frame();
    // Twelve rows are drawn, numbered 0 to 11, even while the record's own list is empty.
    EXPECT_TRUE(drawn_this_frame("mod_src_11"));
    EXPECT_FALSE(drawn_this_frame("mod_src_12"));
    EXPECT_TRUE(s.mod_matrix.empty()) << "opening the tab adds nothing";
    // An edit in row 2 needs a slot to write to, so the list grows at once to its full length and
    // the untouched rows get default slots.
    pick("mod_src_2", "Random");
    ASSERT_EQ(s.mod_matrix.size(), mod_slot_count);
    EXPECT_EQ(s.mod_matrix[2].source, model::SamplerModSource::Random);
    // Pins the number behind the enum, which is counted from 0.
    EXPECT_EQ(static_cast<int>(s.mod_matrix[2].source), 9) << "the tenth source";
    EXPECT_EQ(s.mod_matrix[0], model::ModSlot{});
    auto sent = records();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mod_matrix, s.mod_matrix);
    pick("mod_src_2", "Random");
    EXPECT_TRUE(records().empty()) << "the source already set changes nothing";

    // Dragging to the left end gives -1, so the amount works in both directions.
    drag_past_end("mod_amt_0", false);
    EXPECT_FLOAT_EQ(s.mod_matrix[0].amount, -1.0f) << "never below the end";
    pick("mod_tgt_0", "Grain Dens");
    EXPECT_EQ(s.mod_matrix[0].target, model::SamplerModTarget::GrainDensity);
    sent = records();
    // One record for the drag and one for the pick. The list is already full, so neither makes it
    // longer.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].mod_matrix.size(), mod_slot_count) << "no further than twelve";

    EXPECT_EQ(mod_source_name(model::SamplerModSource::Timbre), "Timbre (CC74)");
    EXPECT_EQ(mod_target_name(model::SamplerModTarget::LoopLength), "Loop Length");
}

TEST_F(SamplerModMatrix, ASlotNumberIsGreenOnlyAboveAThousandthAndPaddedToTwoCharacters) {
    const ImU32 green = IM_COL32(0x4c, 0xd9, 0x64, 255), grey = IM_COL32(0x9b, 0xa0, 0xaa, 255);
    // The amounts cover a large negative value, one below the limit and one exactly on it. Slot 0
    // is green, so the sign doesn't matter; slot 2 at 0.001 stays grey because the amount has to
    // be above the limit.
    s.mod_matrix = {{model::SamplerModSource::Lfo1, model::SamplerModTarget::Pan, -0.5f},
                    {model::SamplerModSource::Lfo1, model::SamplerModTarget::Pan, 0.0005f},
                    {model::SamplerModSource::Lfo1, model::SamplerModTarget::Pan, 0.001f}};
    state.tab = 4;
    frame();
    frame();
    struct Case {
        std::size_t slot;
        ImU32 colour;
    };
    // Slot 3 has no entry in the list and must look like an inactive one.
    for (const Case c : {Case{0, green}, Case{1, grey}, Case{2, grey}, Case{3, grey}}) {
        SCOPED_TRACE(c.slot);
        const auto* number = widget("mod_num_" + std::to_string(c.slot));
        ASSERT_NE(number, nullptr);
        EXPECT_TRUE(ui.has_fill(c.colour, number->min, number->max));
        // Looking for the other colour too makes sure that the number isn't painted in both.
        EXPECT_FALSE(ui.has_fill(c.colour == green ? grey : green, number->min, number->max));
    }
    const auto* one = widget("mod_num_0");
    const auto* twelve = widget("mod_num_11");
    ASSERT_TRUE(one && twelve);
    // Without the padding, the one-digit numbers would be narrower and the controls beside them
    // would not line up.
    EXPECT_FLOAT_EQ(one->max.x - one->min.x, twelve->max.x - twelve->min.x) << "\" 1\" is as wide as \"12\"";
    EXPECT_TRUE(records().empty());
}

TEST(SamplerTabsPreview, TheWindowPreviewDrawsEachWindowThroughItsPoints) {
    // In this box the curve has 4 points of margin on each side: x runs from 4 to 96, and y from
    // 40 at the base up to 4, a height of 36.
    const ImVec2 min(0, 0), max(100, 44);
    const float base = 40;  // b - 4
    struct Case {
        // Shape 7 is not one of the four windows. At a quarter of the way it is still expected at
        // half height, so an unknown number draws a curve and not an error.
        std::uint8_t shape;
        int k;
        float y;
    };
    // k = 1 + 48u, so 1 is u = 0, 13 is u = 0.25 and 25 is u = 0.5.
    for (const Case c : {Case{0, 1, base - 36}, Case{0, 25, base - 36}, Case{1, 1, base}, Case{1, 13, base - 18},
                         Case{1, 25, base - 36}, Case{2, 1, base - 36 * std::exp(-25.0f / 18.0f)},
                         Case{2, 25, base - 36}, Case{3, 13, base - 18}, Case{3, 25, base - 36},
                         Case{3, 49, base}, Case{7, 13, base - 18}}) {
        SCOPED_TRACE(::testing::Message() << int(c.shape) << " at " << c.k);
        const auto p = grain_window_points(c.shape, min, max);
        EXPECT_NEAR(p[static_cast<std::size_t>(c.k)].y, c.y, 1e-3f);
        // Point k sits at 4 + 92 * (k - 1) / 48, so the middle point, 25, is at x = 50.
        EXPECT_NEAR(p[static_cast<std::size_t>(c.k)].x, 4 + 92 * (c.k - 1) / 48.0f, 1e-3f);
        // Points 0 and 50 close the outline at the two ends of the base, which leaves 1 to 49 for
        // the curve itself.
        EXPECT_EQ(p[0].x, 4.0f);
        EXPECT_EQ(p[0].y, base);
        EXPECT_EQ(p[50].x, 96.0f);
        EXPECT_EQ(p[50].y, base);
    }
}

TEST_F(SamplerTabs, TheGranularTabPaintsTheStoredWindowAndWarnsOutsideGranularMode) {
    ui.keep_triangles = true;
    state.tab = 5;
    // Scales a colour channel by the line's alpha of 200: 0x4c is 76, and 76 * 200 / 255 rounds to
    // 60. The drawn triangles hold colours in this form, so an unscaled green would never match.
    const auto pm = [](int c) { return static_cast<int>(std::lround(c * 200 / 255.0)); };
    const ImU32 line = IM_COL32(pm(0x4c), pm(0xd9), pm(0x64), 200);  // premultiplied
    for (std::uint8_t shape : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(shape));
        s.granular.grain_shape = shape;
        frame();
        const auto* preview = widget("grain_window_preview");
        ASSERT_NE(preview, nullptr);
        // The expected points come from the box the preview was really drawn in, so the test
        // doesn't depend on the tab's layout.
        const auto points = grain_window_points(shape, preview->min, preview->max);
        for (std::size_t k : {std::size_t{2}, std::size_t{13}, std::size_t{25}, std::size_t{40}}) {
            bool near = false;
            for (const auto& t : ui.triangles()) {
                if (t.colour != line) continue;
                // A corner of the line's triangles is off the curve by about half the line's
                // width, so closeness in x and y is enough.
                for (ImVec2 v : {t.a, t.b, t.c})
                    near = near || (std::fabs(v.x - points[k].x) < 1.5f && std::fabs(v.y - points[k].y) < 1.5f);
            }
            EXPECT_TRUE(near) << "the curve passes point " << k;
        }
    }
    EXPECT_TRUE(drawn_this_frame("\u26a0 Set mode to Granular to activate"));
    // Changed directly in the record and not through a control, which is why the queue is still
    // empty at the end.
    s.playback_mode = model::PlaybackMode::Granular;
    frame();
    EXPECT_FALSE(drawn_this_frame("\u26a0 Set mode to Granular to activate"));
    EXPECT_TRUE(records().empty());
}

TEST(GrainCloud, AFixedSeedAndClockGiveTheSameGrainsTwiceAndNeverMoreThanSixtyFour) {
    auto s = model::SamplerData::make_default();
    s.playback_mode = model::PlaybackMode::Granular;
    s.granular.density = 16;
    s.granular.grain_size_ms = 500;  // a new grain every 31 ms, each living half a second
    s.granular.spray = 0.5f;
    s.granular.position = 0.4f;
    s.granular.reverse_probability = 0.5f;
    // Each run starts with a new state and a generator with the same seed, so any difference
    // between the runs would have to come from somewhere else, such as a real clock.
    auto run = [&s](std::vector<std::size_t>& counts) {
        view_state::SampleEditorViewState v;
        // A play position above 0 means playing, and the cloud gets new grains. Further down, 0
        // stands for stopped.
        v.play_position = 1;
        GrainRandom rng{0x1234u};
        // The clock is passed in: 200 steps of 0.05 s make ten seconds, many times the half second
        // a grain lives.
        for (int i = 1; i <= 200; ++i) {
            step_grain_cloud(v, s, 0.05 * i, rng);
            counts.push_back(v.grains.size());
            EXPECT_LE(v.grains.size(), 64u);
            for (const auto& g : v.grains) {
                // The limits are the position of 0.4 plus and minus 0.25, half of the spray of
                // 0.5.
                EXPECT_GE(g.position, 0.15f);
                EXPECT_LE(g.position, 0.65f);
            }
        }
        return v.grains;
    };
    std::vector<std::size_t> first_counts, second_counts;
    const auto first = run(first_counts);
    const auto second = run(second_counts);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first_counts, second_counts);
    // With 500 ms of life and a new grain every 31.25 ms, about 16 live at once. One fewer is
    // accepted, since the clock moves in coarse steps.
    EXPECT_GE(*std::max_element(first_counts.begin(), first_counts.end()), 15u);

    // At most `density` grains live at once; a hand-edited density past the slider fills the cloud.
    s.granular.density = 200;
    std::vector<std::size_t> capped;
    view_state::SampleEditorViewState v;
    v.play_position = 1;
    GrainRandom rng;
    // Fifteen seconds are ample to fill the cloud, which then stays at its limit of 64 although
    // the density asks for 200.
    for (int i = 1; i <= 300; ++i) step_grain_cloud(v, s, 0.05 * i, rng);
    EXPECT_EQ(v.grains.size(), 64u);
    // Stopped: the grains fade three times faster and the cloud empties.
    v.play_position = 0;
    bool repaint = true;
    // The clock goes on from where the previous loop ended. The loop stops at the first step that
    // asks for no repaint, and at most two seconds are allowed for the cloud to empty.
    for (int i = 301; i <= 340 && repaint; ++i) repaint = step_grain_cloud(v, s, 0.05 * i, rng);
    EXPECT_TRUE(v.grains.empty());
    // Once nothing moves, the step must say so, or the editor would go on redrawing for an empty
    // cloud.
    EXPECT_FALSE(repaint);
}

TEST(GrainCloud, OnlyLfoSlotsOfAtLeastAThousandthRouteToTheGrains) {
    auto s = model::SamplerData::make_default();
    s.lfo1.enabled = true;
    s.lfo1.shape = model::LfoShape::Square;
    s.lfo1.depth = 1;
    s.lfo1.rate_hz = 1;
    struct Case {
        model::SamplerModSource source;
        model::SamplerModTarget target;
        float amount;
        // The routes the case should mark, one flag for each of the three grain targets.
        bool position, size, density;
    };
    using Src = model::SamplerModSource;
    using Tgt = model::SamplerModTarget;
    // 0.0009 is too small and 0.001 is just enough. The matrix's slot numbers treat that same
    // value the other way and stay grey. Another source or another target marks no route at all.
    for (const Case c : {Case{Src::Lfo1, Tgt::GrainPosition, 0.5f, true, false, false},
                         Case{Src::Lfo1, Tgt::GrainPosition, 0.0009f, false, false, false},
                         Case{Src::Lfo1, Tgt::GrainSize, 0.001f, false, true, false},
                         Case{Src::Lfo2, Tgt::GrainDensity, -0.3f, false, false, true},
                         Case{Src::Velocity, Tgt::GrainPosition, 0.5f, false, false, false},
                         Case{Src::Lfo1, Tgt::Pan, 0.5f, false, false, false}}) {
        s.mod_matrix = {{c.source, c.target, c.amount}};
        // At 1 Hz, 0.25 s is a quarter of a cycle, where the square is at 1. With a depth of 1 and
        // an amount of 0.5, the offset is 0.5.
        const auto r = grain_routes(s, 0.25, 120);  // the square is high in its first half
        EXPECT_EQ(r.to_position, c.position);
        EXPECT_EQ(r.to_size, c.size);
        EXPECT_EQ(r.to_density, c.density) << "a disabled LFO still marks its route";
        if (c.position) EXPECT_FLOAT_EQ(r.position, 0.5f);
        if (c.density) EXPECT_FLOAT_EQ(r.density, 0.0f) << "LFO 2 is off";
    }
}

// Offline renders of the records the panel sent, on the engine's own sampler.
struct Note {
    std::size_t frame;
    std::uint8_t key;
    std::uint8_t velocity;  // 0: note off
};

// Plays the notes through the sampler with the given record and returns interleaved stereo. Notes
// at or past the end of the render are never sent.
std::vector<float> render(const model::SamplerData& settings, std::vector<float> sample, const std::vector<Note>& notes,
                          std::size_t frames, float tempo = 120.0f) {
    assets::AudioPool pool;
    sampler::StretchPool stretchers(1, 48000);
    // The record is copied because its source id has to be replaced: the id it came with means
    // nothing to the pool created here.
    model::SamplerData s = settings;
    s.source_id = pool.insert_stereo_asset(std::move(sample), "sample", 48000);
    sampler::SamplerInstance inst;
    // The instance keeps a plain pointer, so the stretchers must live as long as it does. Both are
    // locals of this function.
    inst.stretchers = &stretchers;
    inst.tempo = tempo;
    // Transfers the record to the instance and has to come before the first block, or the notes
    // would play without these settings.
    sampler::sync_settings(inst, s, 48000);
    std::vector<float> out(2 * frames, 0.0f);
    // Renders in blocks of 256 frames with a shorter last one: 24000 frames give 93 full blocks
    // and one of 192.
    for (std::size_t start = 0; start < frames; start += 256) {
        const std::size_t n = std::min<std::size_t>(256, frames - start);
        // Only the events that fall in this block are passed, timed from its start. A note at
        // frame 4800 belongs to the block starting at 4608 and gets the offset 192.
        std::vector<core::BlockEvent> events;
        for (const Note& e : notes)
            if (e.frame >= start && e.frame < start + n)
                events.push_back({e.key, e.velocity, 0, static_cast<std::uint32_t>(e.frame - start), 0});
        sampler::render_audio_clip(inst, &pool, std::span(out.data() + 2 * start, 2 * n), n, events);
    }
    return out;
}

// A steady pitch makes zero crossings easy to predict: 440 Hz gives 44 upward crossings in 4800
// frames.
std::vector<float> sine(float hz, std::size_t frames) {
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = 0.5f * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / 48000.0f);
    return out;
}

// Upward crossings of zero on the left channel in [from, to).
int crossings(const std::vector<float>& out, std::size_t from, std::size_t to) {
    // Counts one crossing per cycle, so a pitch of f Hz gives about f * (to - from) / 48000. The
    // check against the size keeps a range past the end from reading outside the buffer.
    int n = 0;
    for (std::size_t i = from + 1; i < to && 2 * i < out.size(); ++i)
        if (out[2 * (i - 1)] < 0.0f && out[2 * i] >= 0.0f) ++n;
    return n;
}

using SamplerTabsSound = SamplerTabFixture;

TEST_F(SamplerTabsSound, AFilterEditLowersTheSpectralCentroid) {
    std::vector<float> noise(2 * 48000);
    // A fixed start value gives the same noise in each run, so the result doesn't vary between
    // runs.
    std::uint32_t x = 12345;
    for (float& v : noise) {
        x = x * 1664525u + 1013904223u;
        // Drops the low 8 bits and divides the remaining 24 by 2 to the power of 24, which gives
        // values from -0.5 up to just below 0.5.
        v = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    }
    const std::vector<Note> note = {{0, 60, 100}};
    // Rendered before the clicks, because they change s itself.
    const auto before = render(s, noise, note, 24000);
    state.tab = 1;
    ASSERT_TRUE(ui.click("filter_on", body()));
    drag_past_end("filter_cutoff", false);
    auto sent = records();
    // One record for the switch and one for the drag. The last one has both edits, so it is the
    // one to render.
    ASSERT_EQ(sent.size(), 2u);
    const auto after = render(sent.back(), noise, note, 24000);
    // The centroid as the mean change between neighbouring values over the mean level.
    auto brightness = [](const std::vector<float>& out) {
        double diff = 0, level = 0;
        for (std::size_t i = 1; i < out.size() / 2; ++i) {
            diff += std::fabs(out[2 * i] - out[2 * (i - 1)]);
            level += std::fabs(out[2 * i]);
        }
        // The lower bound keeps silence from dividing by zero.
        return diff / std::max(level, 1e-9);
    };
    EXPECT_LT(brightness(after), 0.5 * brightness(before));
}

TEST_F(SamplerTabsSound, GlideLengthensThePitchSlideBetweenTwoNotes) {
    const auto tone = sine(440, 48000);
    // The first note ends at 100 ms and the second starts at 200 ms, an octave higher. The gap
    // means that they are not played legato.
    const std::vector<Note> notes = {{0, 60, 100}, {4800, 60, 0}, {9600, 72, 100}};
    const auto jump = render(s, tone, notes, 20000);
    state.tab = 2;
    ASSERT_TRUE(ui.click("glide_on", body()));
    // With "Legato only" on, separate notes would not glide, so switching the glide on is not
    // enough for this pair.
    ASSERT_TRUE(ui.click("Legato only", body()));
    auto sent = records();
    ASSERT_EQ(sent.size(), 2u);
    const auto slide = render(sent.back(), tone, notes, 20000);
    // 10 to 40 ms after the second note: the jump is already an octave up, the slide on its way.
    const int jumped = crossings(jump, 10080, 11520), sliding = crossings(slide, 10080, 11520);
    // The range is 30 ms long, and 880 Hz gives about 26 cycles in it. The lower pitch would give
    // about 13, so the slide has to fall between the two.
    EXPECT_NEAR(jumped, 26, 2);
    EXPECT_LT(sliding, 0.85 * jumped);
    EXPECT_GT(sliding, 13);
    // 150 to 180 ms after it both are there.
    EXPECT_NEAR(crossings(slide, 16800, 18240), crossings(jump, 16800, 18240), 2);
}

TEST_F(SamplerTabsSound, AnLfoRoutedToPanInTheMatrixMovesTheBalanceAtTheLfoRate) {
    // A constant level, equal on both sides, leaves panning as the cause of any difference between
    // left and right. Its two seconds outlast the one-second render.
    const std::vector<float> level(2 * 96000, 0.25f);
    // Kept before the edits, as the reference that must show no movement.
    const model::SamplerData unrouted = s;
    state.tab = 3;
    ASSERT_TRUE(ui.click("lfo1_on", body()));
    state.tab = 4;
    pick("mod_tgt_0", "Pan");
    drag_past_end("mod_amt_0", true);
    auto sent = records();
    // The switch, the target and the amount send one record each.
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(sent.back().mod_matrix.size(), mod_slot_count);
    // The source was never picked: LFO 1 is what a new slot starts with.
    EXPECT_EQ(sent.back().mod_matrix[0], (model::ModSlot{model::SamplerModSource::Lfo1, model::SamplerModTarget::Pan, 1.0f}));
    for (bool routed : {false, true}) {
        SCOPED_TRACE(routed);
        const auto out = render(routed ? sent.back() : unrouted, level, {{0, 60, 100}}, 48000);
        int changes = 0, side = 0;
        // A hundred windows of 480 frames cover one second, each averaging the left side minus the
        // right over 10 ms.
        for (std::size_t w = 0; w < 100; ++w) {
            float sum = 0.0f;
            for (std::size_t i = w * 480; i < (w + 1) * 480; ++i) sum += out[2 * i] - out[2 * i + 1];
            sum /= 480.0f;
            // Windows near the centre count for neither side, so small wobbles at the crossing
            // can't add changes.
            if (std::fabs(sum) < 0.02f) continue;
            const int now = sum > 0 ? 1 : -1;
            // A side of 0 means none has been seen yet, so the first window with a clear side
            // isn't taken for a change.
            if (side != 0 && now != side) ++changes;
            side = now;
        }
        EXPECT_EQ(changes, routed ? 7 : 0) << "LFO 1 at its 4 Hz: eight sides in a second";
    }
}

TEST_F(SamplerTabsSound, SprayInTheGranularEngineChangesTheOutput) {
    std::vector<float> sweep(2 * 96000);
    double phase = 0;
    // The pitch rises from 100 to 3100 Hz over two seconds, so grains from different places sound
    // different. Adding up the phase keeps the wave unbroken while its frequency changes.
    for (std::size_t i = 0; i < 96000; ++i) {
        phase += (100.0 + 3000.0 * static_cast<double>(i) / 96000.0) / 48000.0;
        sweep[2 * i] = sweep[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2 * 3.14159265 * phase));
    }
    s.playback_mode = model::PlaybackMode::Granular;
    s.granular.position = 0.5f;
    // The mode and position are set before this reference, so the record sent later differs from
    // it in the spray alone.
    const auto narrow = render(s, sweep, {{0, 60, 100}}, 24000);
    state.tab = 5;
    // The spray slider is in the lower part of the tab and has to be scrolled into view before the
    // drag.
    scroll_tab(true);
    drag_past_end("grain_spray", true);
    auto sent = records();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].granular.spray, 1.0f);
    const auto wide = render(sent[0], sweep, {{0, 60, 100}}, 24000);
    double level = 0, difference = 0;
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        level += narrow[i] * narrow[i];
        difference += (wide[i] - narrow[i]) * (wide[i] - narrow[i]);
    }
    // Guards the comparison below, which means little if the grains give no sound.
    EXPECT_GT(level, 1.0) << "the grains sound";
    // Measured as energy: the difference must exceed a fifth of what the narrow render holds, well
    // beyond rounding.
    EXPECT_GT(difference, 0.2 * level);
}

TEST_F(SamplerTabsSound, AStretchingWarpModeKeepsThePitchWhileTheLengthFollowsANewTempo) {
    s.playback_mode = model::PlaybackMode::Warp;
    s.tempo_sync = true;
    // Rendered at 240, twice this tempo, so the one-second sample has to finish in half a second.
    s.original_bpm = 120.0f;
    // A short release keeps a fading tail from adding to the measured length.
    s.envelope.release_ms = 1;
    const auto tone = sine(440, 48000);
    // Uses the default warp mode, which follows the tempo by changing the speed and so the pitch.
    const auto repitched = render(s, tone, {{0, 60, 100}}, 48000, 240.0f);
    state.tab = 6;
    pick("settings_warp", "Beats");
    auto sent = records();
    ASSERT_EQ(sent.size(), 1u);
    const auto stretched = render(sent[0], tone, {{0, 60, 100}}, 48000, 240.0f);
    // Finds the last frame on the left side that is above a small level, which serves as the
    // length of the sound.
    auto sounding = [](const std::vector<float>& out) {
        std::size_t last = 0;
        for (std::size_t i = 0; i < out.size() / 2; ++i)
            if (std::fabs(out[2 * i]) > 0.01f) last = i;
        return static_cast<double>(last);
    };
    EXPECT_NEAR(sounding(repitched), 24000, 2400) << "twice the tempo, half the time";
    EXPECT_NEAR(sounding(stretched), 24000, 2400);
    // The range of 9600 frames is 0.2 s: 880 Hz gives 176 crossings there and 440 Hz gives 88. It
    // starts at 2400 to skip the onset and ends well before the sound does.
    EXPECT_NEAR(crossings(repitched, 2400, 12000), 176, 8) << "repitched an octave up";
    EXPECT_NEAR(crossings(stretched, 2400, 12000), 88, 6) << "the pitch kept";
}

}  // namespace
}  // namespace plix::device_chain::sample_editor::test

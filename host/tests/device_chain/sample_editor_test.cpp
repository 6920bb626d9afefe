// The sample editor headless: the waveform view's mapping, peak columns, zoom and commits, the
// markers and their zero-crossing snap, the header's slicing and older records, the tab row, the
// Amp tab and the envelope widgets, each read from what a frame draws and what it sends.

#include "../ui/headless_ui.hpp"

#include "assets/audio_pool.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/engine_command.hpp"
#include "device_chain/sample_editor_parts.hpp"
#include "device_chain/sample_editor_view.hpp"
#include "frame_io/drawn_cursor.hpp"
#include "rt/channel.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace plix::device_chain::sample_editor::test {
namespace {

using commands::EngineCommand;
namespace cmd = commands::cmd;

// A square wave of `frames` frames: +0.5 for 100 frames, -0.5 for 100, so that the mono signal
// crosses zero going down after frame 99 + 200k and going up after frame 199 + 200k.
std::vector<float> square(std::uint64_t frames) {
    // Each frame takes two floats, left then right, with the same value in both, so the mono mix
    // of a frame equals either channel. Frame 250 lies in half-wave 250 / 100 = 2, which is even,
    // and holds +0.5; frame 350 lies in half-wave 3 and holds -0.5.
    std::vector<float> out(2 * frames);
    for (std::uint64_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = (i / 100) % 2 ? -0.5f : 0.5f;
    return out;
}

// Runs the real view against one record and reads back its effects. The view edits `s` and `state`
// in place and sends commands through `tx`; a test changes these members between frames, then
// checks them, the widget log and what waits in `rx`. The names WaveformView, SampleMarkers,
// SampleHeader and SampleEnvelope are aliases of this one class, so a change here reaches every
// test below.
class SampleEditorFixture : public ::testing::Test {
protected:
    // The two channel ends are held by pointer because they exist only once the channel is made
    // here. The source id has to be non-zero for the view to treat the record as having a sample;
    // 0 brings up the drop hint instead.
    void SetUp() override {
        auto [t, r] = rt::unbounded<EngineCommand>();
        tx = std::make_unique<commands::CommandSender>(std::move(t));
        rx = std::make_unique<commands::CommandReceiver>(std::move(r));
        s.source_id = 7;
        s.source_path = "/samples/loop.wav";
    }

    // The closure captures `this` and not copies, so it reads the members anew in each frame: a
    // test can hand it to ui.click() or change `slot`, `samples` or `playing` between two frames
    // and the next frame sees it.
    std::function<void()> body() {
        return [this] {
            // Runs inside the frame and ahead of the view, so input that a test writes into
            // ImGui's IO here is what the view reads in the same frame.
            if (before_view) before_view();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1400, 800));
            ImGui::Begin("sample_editor_test", nullptr, ImGuiWindowFlags_NoDecoration);
            // An empty vector goes in as a null pointer, which is how a test runs without sample
            // data. The fixed 48000 Hz and 120 BPM make one beat 48000 * 60 / 120 = 24000 frames,
            // the number the warp marker test relies on; the 1 is the track that the commands must
            // name.
            waveform_view({s, state, *tx, samples.empty() ? nullptr : &samples, 48000.0f, 120.0f, 1, slot, playing,
                           play_position});
            ImGui::End();
        };
    }
    void frame() { ui.frame(body()); }
    // Empties the channel, so each call returns only what was sent since the call before. A test
    // that wants to count the commands of one step has to drain the earlier ones first, and
    // `(void)sent()` does just that.
    std::vector<EngineCommand> sent() {
        std::vector<EngineCommand> out;
        while (auto c = rx->try_recv()) out.push_back(std::move(*c));
        return out;
    }
    // The records the frames sent for the edited clip.
    std::vector<model::SamplerData> clip_records() {
        // Goes through sent(), so commands of other kinds are taken from the channel and dropped
        // too: they cannot be looked at afterwards.
        std::vector<model::SamplerData> out;
        for (const auto& c : sent())
            if (const auto* p = c.get_if<cmd::SetClipSampler>()) {
                // Track 1 and slot 2 are what body() and the default `slot` pass to the view, so a
                // record addressed to another clip fails here in whichever test calls this.
                EXPECT_EQ(p->track, 1u);
                EXPECT_EQ(p->slot, 2u);
                // The record is copied out, because the command that refers to it goes away with
                // the temporary list.
                out.push_back(*p->sampler);
            }
        return out;
    }
    // Gives null when the log holds no widget of that label, so tests use it both to find
    // positions and to show that something is not drawn.
    const ui::WidgetRecord* widget(const std::string& label) { return ui.window().widgets.find(label); }
    // Presses at `from`, moves to `to` in a few frames and releases there.
    void drag(ImVec2 from, ImVec2 to, bool check_nothing_sent = true) {
        // The pointer gets a frame of its own at the start point before the button goes down, so
        // the view has seen it hover there when the press arrives.
        ui.move_pointer(from);
        frame();
        ui.press(true);
        frame();
        // Counting from 1 makes the first step leave the start point and the fourth land exactly
        // on `to`: from x = 2 to x = 330 the pointer visits 84, 166, 248 and 330. With equal end
        // points it stays put, and the drag is a plain press and release.
        for (int i = 1; i <= 4; ++i) {
            ui.move_pointer(ImVec2(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
            frame();
            // The check drains the channel after each step. With it switched off, whatever was
            // sent during the drag stays in the channel and is counted by the caller together with
            // the release.
            if (check_nothing_sent) {
                EXPECT_TRUE(sent().empty()) << "nothing is sent while the pointer drags";
            }
        }
        // The frame after the release is the one in which an edit is committed; its commands are
        // left in the channel for the caller.
        ui.press(false);
        frame();
    }

    ui::test::HeadlessUi ui{ImVec2(1400, 800)};
    model::SamplerData s = model::SamplerData::make_default();
    view_state::SampleEditorViewState state;
    std::vector<float> samples;
    std::unique_ptr<commands::CommandSender> tx;
    std::unique_ptr<commands::CommandReceiver> rx;
    // An empty slot makes the view edit the track's own sampler and send UpdateTrackSampler in
    // place of SetClipSampler.
    std::optional<std::size_t> slot = 2;
    bool playing = false;
    std::uint64_t play_position = 0;
    std::function<void()> before_view;
};

using WaveformView = SampleEditorFixture;

TEST_F(WaveformView, FramesAndPointsMapBothWaysAtThreeZooms) {
    struct Case {
        float zoom;
        double scroll;
    };
    // The zoom is in frames per point and the scroll is the frame at the left edge. With zoom 256
    // and scroll 1000, a point 40 to the right of the edge shows frame 1000 + 40 * 256 = 11240.
    for (const Case c : {Case{1.0f, 0.0}, Case{256.0f, 1000.0}, Case{65536.0f, 65536.0 * 3}}) {
        SCOPED_TRACE(c.zoom);
        view_state::SampleEditorViewState v;
        v.zoom = c.zoom;
        v.scroll = c.scroll;
        // Long enough that the largest frame asked for, 196608 + 40 * 65536 = 2818048, is not
        // clamped, and short enough that 1e9 points lie past the end even at zoom 1.
        const std::uint64_t n = 100'000'000;
        EXPECT_FLOAT_EQ(x_of(v, 10.0f, c.scroll), 10.0f);
        EXPECT_FLOAT_EQ(x_of(v, 10.0f, c.scroll + 40.0 * c.zoom), 50.0f);
        EXPECT_EQ(frame_of(v, 10.0f, 50.0f, n), static_cast<std::uint64_t>(c.scroll + 40.0 * c.zoom));
        // Far left of the edge the computed frame is negative; it has to be held at 0 before it
        // becomes an unsigned number.
        EXPECT_EQ(frame_of(v, 10.0f, -1e9f, n), 0u) << "left of the sample";
        EXPECT_EQ(frame_of(v, 10.0f, 1e9f, n), n) << "right of the sample";
    }
}

TEST_F(WaveformView, ThePeakCacheIsBuiltOnlyWhenSourceZoomScrollOrWidthChange) {
    samples = square(48000);
    // At 50 frames a point a column fits inside one half-wave of 100 frames, so column 0 sees only
    // +0.5.
    state.zoom = 50;
    frame();
    frame();
    EXPECT_EQ(state.peak_cache_builds, 1u) << "a still view reads its columns from the cache";
    ASSERT_FALSE(state.peak_cache.empty());
    // The minimum is 0 and not 0.5: a column's range reaches to the centre line even if its frames
    // all lie on one side of it.
    EXPECT_FLOAT_EQ(state.peak_cache[0].first, 0.0f) << "the first column holds only positive values";
    EXPECT_FLOAT_EQ(state.peak_cache[0].second, 0.5f);
    // The sample data stays the same here; the changed id alone has to cause the rebuild.
    s.source_id = 8;
    frame();
    EXPECT_EQ(state.peak_cache_builds, 2u) << "another sample";
    state.zoom = 64;
    frame();
    EXPECT_EQ(state.peak_cache_builds, 3u);
    state.scroll = 100;
    frame();
    EXPECT_EQ(state.peak_cache_builds, 4u);
    EXPECT_TRUE(refresh_peak_cache(state, samples, 8, state.peak_cache_width - 10)) << "another width";
    // The call before stored the smaller width in peak_cache_width, and this one asks for that
    // same width, so nothing in the key differs and no rebuild is reported.
    EXPECT_FALSE(refresh_peak_cache(state, samples, 8, state.peak_cache_width));
    // Columns past the end of the sample are flat.
    state.zoom = 1000;
    state.scroll = 0;
    // A hundred columns of 1000 frames span 100000 frames while the sample has 48000. Column 60
    // starts at frame 60000, past the end; column 10 covers frames 10000 to 10999, which is five
    // whole periods and so both peaks.
    ASSERT_TRUE(refresh_peak_cache(state, samples, 8, 100));
    EXPECT_EQ(state.peak_cache[60], (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_EQ(state.peak_cache[10], (std::pair<float, float>{-0.5f, 0.5f}));
}

// The main area as pixels of the waveform's two colours: for each point column, the colour that
// lands last on each pixel row (the body's or an end's; 0 where neither does).
struct PeakPixels {
    // Both colours must equal the ones the view draws with, alpha included: peak_pixels() skips
    // triangles of every other colour, so a changed colour in the view leaves the columns empty.
    static constexpr ImU32 body = IM_COL32(23, 65, 30, 77);
    static constexpr ImU32 end = IM_COL32(76, 217, 100, 255);
    ImVec2 min, max;
    // Indexed by column first and then by row, both counted from the top left corner of the main
    // area.
    std::vector<std::vector<ImU32>> columns;
    int triangles_of(ImU32 colour) const { return colour == body ? body_triangles : end_triangles; }
    // These count triangles, and a filled rectangle is made of two.
    int body_triangles = 0, end_triangles = 0;
};

// A small rasteriser: it tests the centre of each pixel of the area against the drawn triangles in
// their drawing order, and a later triangle overwrites an earlier one, as on the screen.
PeakPixels peak_pixels(const std::vector<ui::test::DrawnTriangle>& drawn, ImVec2 min, ImVec2 max) {
    PeakPixels out{min, max};
    const auto w = static_cast<std::size_t>(max.x - min.x), h = static_cast<std::size_t>(max.y - min.y);
    out.columns.assign(w, std::vector<ImU32>(h, 0));
    // The sign of the cross product tells on which side of the line from a to b the point p lies;
    // 0 means on the line.
    auto side = [](ImVec2 a, ImVec2 b, ImVec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    for (const auto& t : drawn) {
        if (t.colour != PeakPixels::body && t.colour != PeakPixels::end) continue;
        const float x0 = std::min({t.a.x, t.b.x, t.c.x}), x1 = std::max({t.a.x, t.b.x, t.c.x});
        const float y0 = std::min({t.a.y, t.b.y, t.c.y}), y1 = std::max({t.a.y, t.b.y, t.c.y});
        // Triangles whose bounding box misses the area are left out of the counts as well as the
        // pixels, so the same colours used elsewhere in the window do not matter.
        if (y1 < min.y || y0 > max.y || x1 < min.x || x0 > max.x) continue;
        // Counted before the pixel test, so a sliver that touches the area but covers no pixel
        // centre still adds to the total.
        ++(t.colour == PeakPixels::body ? out.body_triangles : out.end_triangles);
        for (std::size_t i = 0; i < w; ++i) {
            const float x = min.x + static_cast<float>(i) + 0.5f;
            if (x < x0 || x > x1) continue;
            for (std::size_t r = 0; r < h; ++r) {
                const ImVec2 p(x, min.y + static_cast<float>(r) + 0.5f);
                const float d0 = side(t.a, t.b, p), d1 = side(t.b, t.c, p), d2 = side(t.c, t.a, p);
                // Three equal signs mean the point is inside, and both sign patterns are accepted
                // because the triangles may wind either way. Zero counts as inside, which leaves
                // no hole along the edge shared by the two halves of a rectangle.
                if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) out.columns[i][r] = t.colour;
            }
        }
    }
    return out;
}

TEST_F(WaveformView, EachColumnShowsItsPeaksAsBrightEndsAroundAFilledBody) {
    // A square wave that grows louder, seen at three zooms: columns that hold one half-wave, both,
    // and (past the sample's end) silence.
    samples.assign(2 * 48000, 0.0f);
    // The amplitude is the frame number over 48000, so neighbouring columns have different peaks
    // and cannot all be covered by one shared rectangle: frame 24050 holds about +0.5 and frame
    // 24150 about -0.5.
    for (std::size_t f = 0; f < 48000; ++f)
        samples[2 * f] = samples[2 * f + 1] = ((f / 100) % 2 ? -1.0f : 1.0f) * static_cast<float>(f) / 48000.0f;
    for (const float zoom : {30.0f, 64.0f, 250.0f}) {
        SCOPED_TRACE(zoom);
        state.zoom = zoom;
        frame();
        const auto* main = widget("waveform_main");
        ASSERT_NE(main, nullptr);
        const PeakPixels px = peak_pixels(ui.triangles(), main->min, main->max);
        // Full scale reaches 4 points short of the area's top and bottom, hence the 8 taken off
        // before halving.
        const float c = (main->min.y + main->max.y) * 0.5f, h = (main->max.y - main->min.y - 8.0f) * 0.5f;
        ASSERT_GE(state.peak_cache.size(), px.columns.size());
        for (std::size_t i = 0; i < px.columns.size(); ++i) {
            // Screen rows grow downwards, so the column's maximum gives the smaller row number and
            // its minimum the larger one.
            const auto [lo, hi] = state.peak_cache[i];
            // Where the peaks lie, in rows of the main area from its top; rows are whole pixels, so
            // what is drawn lies within a pixel and a half of them.
            const float top = c - hi * h - main->min.y, bottom = c - lo * h - main->min.y;
            const auto& col = px.columns[i];
            std::vector<int> ends, bodies;
            for (int r = 0; r < static_cast<int>(col.size()); ++r) {
                if (col[r] == PeakPixels::end) ends.push_back(r);
                if (col[r] == PeakPixels::body) bodies.push_back(r);
                if (col[r] != 0) {
                    ASSERT_GE(r + 0.5f, top - 1.5f) << "column " << i << ": nothing above its maximum";
                    ASSERT_LE(r + 0.5f, bottom + 1.5f) << "column " << i << ": nothing below its minimum";
                } else if (r + 0.5f > top + 1.0f && r + 0.5f < bottom - 1.0f)
                    FAIL() << "column " << i << " row " << r << ": a gap in the body";
            }
            ASSERT_FALSE(ends.empty()) << "column " << i;
            EXPECT_NEAR(ends.front() + 0.5f, top, 1.5f) << "column " << i << ": a bright pixel at its maximum";
            EXPECT_NEAR(ends.back() + 0.5f, bottom, 1.5f) << "column " << i << ": a bright pixel at its minimum";
            // A column of silence has its maximum and minimum on the same spot, so one bright
            // pixel may stand for both ends; two is the upper limit.
            EXPECT_LE(ends.size(), 2u) << "column " << i << ": only the ends are bright";
            // In a column up to 3 points high the two ends may fill the whole height, so a body is
            // asked for only above that.
            if (bottom - top > 3.0f) EXPECT_FALSE(bodies.empty()) << "column " << i;
        }
    }
    // Where neighbouring columns hold the same peaks they share their rectangles: a steady stretch
    // of the sample (each column one whole period) and the silence after it cost a few quads.
    samples = square(48000);
    // At 200 frames a point each column holds one whole period, 100 frames up and 100 down, so the
    // 48000 / 200 = 240 columns of the sample have identical peaks.
    state.zoom = 200;
    frame();
    const auto* main = widget("waveform_main");
    ASSERT_NE(main, nullptr);
    const PeakPixels px = peak_pixels(ui.triangles(), main->min, main->max);
    // Two triangles are a single rectangle for the body of the whole steady stretch.
    EXPECT_LE(px.triangles_of(PeakPixels::body), 2);
    // Eight triangles are four rectangles, enough for a top and a bottom end in the steady stretch
    // and again in the silence.
    EXPECT_LE(px.triangles_of(PeakPixels::end), 8);
    // Guards the two limits above: a view that draws nothing would meet them too, so the middle of
    // a sample column has to show the body.
    EXPECT_EQ(px.columns[10][static_cast<std::size_t>((main->max.y - main->min.y) * 0.5f)], PeakPixels::body);
}

TEST_F(WaveformView, WithoutASampleOnlyTheHeaderAndTheDropHintShowAndZoomStaysAtOne) {
    // The id is cleared and `samples` is empty, so the view has neither a source nor data.
    s.source_id = 0;
    state.zoom = 1;
    frame();
    EXPECT_NE(widget("Sample Editor"), nullptr);
    EXPECT_NE(widget("Drop a sample here or click Load Sample"), nullptr);
    EXPECT_EQ(widget("waveform_main"), nullptr);
    EXPECT_EQ(widget(tab_label(0)), nullptr) << "no tab area";
    for (char32_t glyph : {char32_t{0xE30E}, char32_t{0xE310}, char32_t{0xE1D0}}) {
        // The label joins the glyph with a fallback sign and has to be put together here the same
        // way as in the view, or the click finds no button.
        const std::string label = ui::icons::label(glyph, glyph == 0xE1D0 ? "\u2197" : "\u25cf");
        // The view's body is passed along because a click takes frames of its own to play out.
        ASSERT_TRUE(ui.click(label, body())) << label;
        EXPECT_FLOAT_EQ(state.zoom, 1.0f);
    }
    EXPECT_NE(widget("0%"), nullptr);
    EXPECT_TRUE(sent().empty());
}

TEST_F(WaveformView, ZoomToFitSpreadsTheSampleOverTheFreeWidth) {
    EXPECT_FLOAT_EQ(fit_zoom(480000, 800), 600.0f);
    EXPECT_FLOAT_EQ(fit_zoom(480000, 400), 1200.0f);
    EXPECT_FLOAT_EQ(fit_zoom(480000, 50), 4800.0f) << "never less than 100 points";
    // 10 / 800 would be 0.0125 frames a point; the zoom does not go below one frame a point.
    EXPECT_FLOAT_EQ(fit_zoom(10, 800), 1.0f);
    samples = square(480000);
    state.scroll = 5000;
    ASSERT_TRUE(ui.click(ui::icons::label(0xE1D0, "\u2197"), body()));
    EXPECT_EQ(state.scroll, 0.0);
    // The free width depends on the layout, so the zoom is only bracketed: the width is less than
    // the window's 1400 points and more than the 100 that fit_zoom() falls back to, which puts the
    // zoom between about 343 and 4800.
    EXPECT_GT(state.zoom, 480000.0f / 1400.0f);
    EXPECT_LT(state.zoom, 480000.0f / 100.0f);
    EXPECT_TRUE(sent().empty()) << "the zoom never reaches the engine";
}

TEST_F(WaveformView, TheWheelScrollsAndWithCtrlZoomsAroundThePointer) {
    samples = square(480000);
    frame();
    const auto* main = widget("waveform_main");
    ASSERT_NE(main, nullptr);
    // Away from both ends of the sample, so neither wheel step is cut off by the scroll limits.
    state.scroll = 10000;
    ui.move_pointer(ImVec2(main->min.x + 100, (main->min.y + main->max.y) * 0.5f));
    frame();
    before_view = [] { ImGui::GetIO().MouseWheel = 1.0f; };
    frame();
    // One notch moves the view by three points at the initial 256 frames a point: 10000 - 768 =
    // 9232.
    EXPECT_DOUBLE_EQ(state.scroll, 10000.0 - 3.0 * 256.0);
    // The pointer stands 100 points from the left edge, over frame 9232 + 100 * 256 = 34832. The
    // zoom has to move the scroll so that this frame stays where it is.
    const double under_pointer = state.scroll + 100.0 * state.zoom;
    before_view = [] {
        ImGui::GetIO().MouseWheel = 1.0f;
        ImGui::GetIO().KeyCtrl = true;
        // ImGui expects KeyMods to agree with the separate key flags in a frame, so the two are
        // set together.
        ImGui::GetIO().KeyMods = ImGuiKeyModFlags_Ctrl;
    };
    frame();
    before_view = nullptr;
    // The wheel is set only by the hook, which is gone by now, but the held key would carry over
    // into the frames that follow.
    ImGui::GetIO().KeyCtrl = false;
    // One notch multiplies the zoom by 0.995, giving 254.72 frames a point. The scroll then has to
    // become 34832 - 25472 = 9360.
    EXPECT_FLOAT_EQ(state.zoom, 256.0f * 0.995f);
    EXPECT_NEAR(state.scroll + 100.0 * state.zoom, under_pointer, 1.0) << "the frame under the pointer stays";
    state.zoom = 1;
    state.scroll = 1e12;
    frame();
    EXPECT_LE(state.scroll, 480000.0) << "the scroll stays inside the sample";
}

TEST_F(WaveformView, AHeaderEditSendsTheWholeRecordOnceForTheClipOrTheTrack) {
    samples = square(48000);
    // A value off the default that the click does not touch: it shows up in the command only if
    // the whole record is sent and not just the changed field.
    s.gain_db = -3;
    ASSERT_TRUE(ui.click("MIDI", body()));
    auto records = clip_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].trigger_mode, model::TriggerMode::Midi);
    EXPECT_FLOAT_EQ(records[0].gain_db, -3.0f) << "the whole record";
    frame();
    EXPECT_TRUE(sent().empty()) << "a frame without edits sends nothing";
    // With no slot the same click has to go to the track's sampler, still on track 1.
    slot.reset();
    ASSERT_TRUE(ui.click("Auto", body()));
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 1u);
    const auto* u = cmds[0].get_if<cmd::UpdateTrackSampler>();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->track, 1u);
    EXPECT_EQ(u->sampler->trigger_mode, model::TriggerMode::Auto);
}

TEST_F(WaveformView, APlayheadIsDrawnOnlyWhilePlayingAtAPosition) {
    samples = square(48000);
    // At 100 frames a point, frame 60000 lies at point 600, inside the 1400-point window. Its
    // missing line therefore comes from the sample's end at 48000 and not from being out of view.
    state.zoom = 100;
    const ImU32 playhead = IM_COL32(0, 255, 200, 255);
    // A granular note's count runs past the sample's end, where no frame plays.
    for (auto [p, pos, drawn] : {std::tuple{false, 1000u, false}, std::tuple{true, 0u, false}, std::tuple{true, 1000u, true},
                                 std::tuple{true, 60000u, false}}) {
        playing = p;
        play_position = pos;
        frame();
        EXPECT_EQ(ui.has_colour(playhead), drawn) << p << " " << pos;
    }
}

TEST_F(WaveformView, ANameThatIsNotTextIsShownWithReplacementCharacters) {
    samples = square(4800);
    // The literal is split after \xff because a hex escape takes in as many hex digits as follow:
    // joined, the "d" of "drum" would become part of the number. The same holds for the expected
    // label below.
    s.source_path = "/samples/\xff" "drum.wav";
    frame();
    EXPECT_NE(widget("\xef\xbf\xbd" "drum.wav"), nullptr);
}

TEST_F(WaveformView, TheOverviewWindowScrollsByItsBodyAndCentresOnAPressElsewhere) {
    samples = square(480000);
    // At one frame a point the view shows only a few hundredths of a percent to a few tenths of
    // the 480000 frames, so its window in the strip is tiny and the middle of the strip is well
    // away from it.
    state.zoom = 1;
    frame();
    const auto* strip = widget("waveform_overview");
    ASSERT_NE(strip, nullptr);
    const float w = strip->max.x - strip->min.x;
    const float y = (strip->min.y + strip->max.y) * 0.5f;
    const double n = 480000;
    // A press away from the tiny window centres the view there.
    drag(ImVec2(strip->min.x + w * 0.5f, y), ImVec2(strip->min.x + w * 0.5f, y));
    // At zoom 1 the view spans w frames, so centring it on frame 240000 puts its left edge w / 2
    // before that. One point of the strip stands for n / w frames, which is the tolerance.
    EXPECT_NEAR(state.scroll, n * 0.5 - w / 2.0, n / w);
    EXPECT_EQ(state.overview_drag, view_state::OverviewDrag::None) << "the release ends the drag";
    // The body of a wide window scrolls the view, and never past the sample's end.
    state.zoom = 100;
    state.scroll = 0;
    frame();
    // The window's width in the strip is the visible share of the sample, held between 4 points
    // and the strip's width. With w = 1200 the view shows 120000 of 480000 frames, a quarter, and
    // the window is 300 points wide.
    const float window = std::min(std::max(100.0f * w / 480000.0f * w, 4.0f), w);
    const float centre = strip->min.x + window * 0.5f;
    // Pressing in the middle of the window means that the drag is relative: 50 points along the
    // strip scroll by 50 * n / w frames, and the view does not jump to centre on the press.
    drag(ImVec2(centre, y), ImVec2(centre + 50, y));
    EXPECT_NEAR(state.scroll, 50.0 * n / w, 2 * n / w);
    // The press follows the window to where the first drag left it. The target lies far beyond the
    // strip, so the scroll has to stop where the last 100 * w frames fill the view.
    drag(ImVec2(centre + 50, y), ImVec2(centre + 5000, y));
    EXPECT_NEAR(state.scroll, n - 100.0 * w, 1.0);
    EXPECT_TRUE(sent().empty()) << "the overview never changes the record";
}

TEST_F(WaveformView, TheOverviewShowsTheWholeSampleAndFollowsANewSourceOrLength) {
    const ImU32 colour = IM_COL32(62, 64, 68, 102);
    // How far above and below the strip's middle its columns reach in this frame; `any` is null
    // when none is drawn.
    auto drawn_rows = [&](const ui::test::DrawnTriangle*& any) {
        const auto* strip = widget("waveform_overview");
        EXPECT_NE(strip, nullptr);
        // The limits start inverted, so the first point found replaces both.
        float top = 1e9f, bottom = -1e9f;
        any = nullptr;
        for (const auto& t : ui.triangles())
            if (t.colour == colour)
                for (ImVec2 p : {t.a, t.b, t.c}) {
                    top = std::min(top, p.y - (strip->min.y + strip->max.y) * 0.5f);
                    bottom = std::max(bottom, p.y - (strip->min.y + strip->max.y) * 0.5f);
                    any = &t;
                }
        return std::pair{top, bottom};
    };
    const ui::test::DrawnTriangle* any = nullptr;
    samples = square(48000);
    frame();
    auto [top, bottom] = drawn_rows(any);
    ASSERT_NE(any, nullptr) << "the sample's columns";
    // Full scale is 12.6 points to either side of the strip's middle, so the square wave's 0.5
    // reaches 6.3 points up and down.
    EXPECT_NEAR(top, -0.5f * 12.6f, 1.5f);
    EXPECT_NEAR(bottom, 0.5f * 12.6f, 1.5f);
    // Silence under another source: the strip is read again and shows nothing.
    std::fill(samples.begin(), samples.end(), 0.0f);
    // The silence has the same length as the square wave, so the id is the only thing that tells
    // the view to read the strip again.
    s.source_id = 8;
    frame();
    drawn_rows(any);
    EXPECT_EQ(any, nullptr);
    // A louder sample of another length under the same source.
    samples.assign(2 * 24000, 1.0f);
    // Now the id stays 8 and only the length differs, 24000 frames in place of 48000; that alone
    // must refresh the strip.
    frame();
    std::tie(top, bottom) = drawn_rows(any);
    ASSERT_NE(any, nullptr);
    EXPECT_NEAR(top, -12.6f, 1.5f);
    // The samples are all positive, so the columns end at the middle line.
    EXPECT_NEAR(bottom, 0.0f, 1.5f);
}

TEST_F(WaveformView, ASampleShorterThanTheStripShowsTheWholeWindowAndKeepsZoomAtOne) {
    // At zoom 1 the 300 frames take up 300 points, less than the strip is wide, so the whole
    // sample is in view and there is nowhere to scroll.
    samples = square(300);
    state.zoom = 1;
    frame();
    const auto* strip = widget("waveform_overview");
    ASSERT_NE(strip, nullptr);
    const float y = (strip->min.y + strip->max.y) * 0.5f;
    drag(ImVec2(strip->max.x - 2, y), ImVec2(strip->min.x + 10, y));
    EXPECT_FLOAT_EQ(state.zoom, 1.0f);
    EXPECT_EQ(state.scroll, 0.0);
    state.show_overview = false;
    frame();
    // A second frame, because the widget log is read from the last finished one.
    frame();
    EXPECT_EQ(widget("waveform_overview"), nullptr);
}

using SampleMarkers = SampleEditorFixture;

TEST_F(SampleMarkers, ZeroCrossingSnapTable) {
    const auto sq = square(1000);
    // 2000 floats are 1000 frames that stay at 0.25 and so hold no crossing.
    std::vector<float> flat(2000, 0.25f);
    struct Case {
        const std::vector<float>* data;
        std::uint64_t p, snapped;
    };
    const std::vector<float> none;
    // The square wave's crossings are at 99, 199 and so on up to 899. From 330, frame 299 is 31
    // away and 399 is 69 away, outside the reach of 64; from 249, both 199 and 299 are 50 away.
    const Case cases[] = {
        {&none, 330, 330},   // no data
        {&sq, 330, 299},     // 299 is 31 away, 399 lies beyond 64
        {&sq, 249, 199},     // a tie between 199 and 299 goes to the earlier
        {&sq, 0, 0},         // nothing within 64 on the right of 0
        {&sq, 60, 99},       // from near 0 only crossings to the right exist
        {&flat, 500, 500},   // no crossing at all
    };
    for (const Case& c : cases) EXPECT_EQ(zero_crossing_snap(*c.data, c.p), c.snapped) << c.p;
}

TEST_F(SampleMarkers, AStartMarkerDragCommitsOnceOnReleaseSnappedToAZeroCrossing) {
    samples = square(48000);
    state.zoom = 1;
    frame();
    const auto* main = widget("waveform_main");
    ASSERT_NE(main, nullptr);
    const float y = (main->min.y + main->max.y) * 0.5f;
    // The start marker stands at frame 0 and the press lands two points beside it, near enough to
    // take it. At zoom 1 a point is a frame, so the release near 330 snaps back to 299, as in the
    // table above.
    drag(ImVec2(main->min.x + 2, y), ImVec2(main->min.x + 330, y));
    const auto records = clip_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].sample_start, 299u);
    EXPECT_EQ(s.sample_start, 299u);
    EXPECT_FALSE(state.dragging_start);
}

TEST_F(SampleMarkers, TheEndMarkerStopsAfterTheStartAndClearsAtTheSampleEnd) {
    samples = square(1000);
    state.zoom = 1;
    s.sample_start = 500;
    frame();
    const auto* main = widget("waveform_main");
    ASSERT_NE(main, nullptr);
    const float y = (main->min.y + main->max.y) * 0.5f;
    // Without a stored end the marker stands at the sample's length, 1000. Dropped at 10 it is
    // held one frame after the start, at 501; the crossing nearest to that is 499, which lies
    // before the start at 500 and is therefore not taken.
    drag(ImVec2(main->min.x + 1000, y), ImVec2(main->min.x + 10, y));
    ASSERT_TRUE(s.sample_end.has_value());
    EXPECT_EQ(*s.sample_end, 501u) << "a snapped end at or before the start keeps the dropped position";
    ASSERT_EQ(clip_records().size(), 1u);
    s.sample_end = 700;
    frame();
    // 1300 is beyond the 1000 frames. An end at the sample's end is stored as no value, not as the
    // number 1000.
    drag(ImVec2(main->min.x + 700, y), ImVec2(main->min.x + 1300, y));
    EXPECT_FALSE(s.sample_end.has_value()) << "the end of the sample";
}

TEST_F(SampleMarkers, TheLoopStartSnapsOnReleaseAndADoubleClickAddsAWarpMarker) {
    samples = square(2000);
    state.zoom = 1;
    s.playback_mode = model::PlaybackMode::Loop;
    s.loop_start = 400;
    frame();
    const auto* main = widget("waveform_main");
    ASSERT_NE(main, nullptr);
    const float y = (main->min.y + main->max.y) * 0.5f;
    // The release at 610 is 11 frames from the crossing at 599 and 89 from the one at 699.
    drag(ImVec2(main->min.x + 400, y), ImVec2(main->min.x + 610, y));
    EXPECT_EQ(s.loop_start, 599u);
    ASSERT_EQ(clip_records().size(), 1u);
    // A double click in the main area adds a warp marker, in any playback mode.
    s.playback_mode = model::PlaybackMode::OneShot;
    ui.move_pointer(ImVec2(main->min.x + 1200, y));
    frame();
    before_view = [] {
        // The double click is written straight into ImGui's input for one frame; the hook is
        // cleared afterwards so that the next frame does not add a second marker.
        ImGui::GetIO().MouseClicked[0] = true;
        ImGui::GetIO().MouseClickedCount[0] = 2;
    };
    frame();
    before_view = nullptr;
    ASSERT_EQ(s.warp_markers.size(), 1u);
    // Unlike the loop start, a warp marker is not snapped: the crossing at 1199 is one frame away
    // and the marker still lands on 1200.
    EXPECT_EQ(s.warp_markers[0].source_sample, 1200u);
    // A beat is 24000 frames at 120 BPM and 48000 Hz, so frame 1200 lies at beat 0.05.
    EXPECT_DOUBLE_EQ(s.warp_markers[0].timeline_beat, 1200.0 / 24000.0);
    EXPECT_EQ(clip_records().size(), 1u);
}

// A new loop ends where the sample does, so its end marker lies on the sample's end marker: the
// lower half of the view, where the loop's handles hang, takes the loop's marker.
TEST_F(SampleMarkers, ALoopEndDragOnTheSampleEndMovesTheLoopEndFromTheLowerHalf) {
    samples = square(1000);
    state.zoom = 1;
    s.playback_mode = model::PlaybackMode::Loop;
    frame();
    const auto* main = widget("waveform_main");
    ASSERT_NE(main, nullptr);
    // 20 points in from the bottom and the top edge, clearly in one half each, while both markers
    // share the same x.
    const float lower = main->max.y - 20, upper = main->min.y + 20;
    // Both ends are unset and so both markers stand at frame 1000. The release at 700 snaps to the
    // crossing at 699.
    drag(ImVec2(main->min.x + 1000, lower), ImVec2(main->min.x + 700, lower));
    EXPECT_EQ(s.loop_end, std::optional<std::uint64_t>(699));
    EXPECT_EQ(s.sample_end, std::nullopt) << "the end marker stays";
    EXPECT_EQ(clip_records().size(), 1u);
    // Clearing the loop end puts its marker back on top of the sample's end marker, so the upper
    // half is tried against the same overlap.
    s.loop_end.reset();
    frame();
    drag(ImVec2(main->min.x + 1000, upper), ImVec2(main->min.x + 800, upper));
    EXPECT_EQ(s.sample_end, std::optional<std::uint64_t>(799)) << "the upper half still takes the end marker";
    EXPECT_EQ(s.loop_end, std::nullopt);
}

using SampleHeader = SampleEditorFixture;

TEST_F(SampleHeader, SliceBuildingTable) {
    // Twenty floats are ten stereo frames; the frame count is passed to build_slices() separately.
    const std::vector<float> ten(20, 0.0f);
    auto starts = [](const std::vector<model::SliceMarker>& v) {
        std::vector<std::uint64_t> out;
        for (const auto& m : v) out.push_back(m.start_frame);
        return out;
    };
    {
        // 10 / 3 gives a step of 3 frames, and the last slice takes what is left over: it runs
        // from 6 to 10. Each other slice ends where the next one starts.
        const auto v = build_slices(model::SliceEqual{3}, 0.5f, std::nullopt, ten, 10, 48000);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(starts(v), (std::vector<std::uint64_t>{0, 3, 6}));
        EXPECT_EQ(v[2].end_frame, 10u);
        EXPECT_EQ(v[1].end_frame, 6u);
        for (std::size_t i = 0; i < 3; ++i) {
            // Notes count up from 36, one for each slice.
            EXPECT_EQ(v[i].midi_note, 36 + i);
            EXPECT_EQ(v[i].name, "Slice " + std::to_string(i + 1));
        }
    }
    {
        // A count of 0 is taken as one slice over the whole sample, not as a division by zero or
        // an empty list.
        const auto v = build_slices(model::SliceEqual{0}, 0.5f, std::nullopt, ten, 10, 48000);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].end_frame, 10u);
    }
    const std::vector<float> quarter(24000, 0.0f);
    {
        // Without a given tempo the step comes out as 24000 / 8 = 3000 frames, 24000 being a beat
        // at 120 BPM. The 12000 frames then make four slices.
        const auto v = build_slices(model::SliceBeatDivision{8}, 0.5f, std::nullopt, quarter, 12000, 48000);
        EXPECT_EQ(starts(v), (std::vector<std::uint64_t>{0, 3000, 6000, 9000}));
        EXPECT_EQ(v.back().end_frame, 12000u);
        EXPECT_EQ(v[3].name, "Beat 4");
    }
    {
        // 375 frames a step: 129 markers at most, every one from the 92nd on playing note 127.
        const std::vector<float> long_one(200000, 0.0f);
        // 100000 / 375 would give 267 slices, and the list stops at 129.
        const auto v = build_slices(model::SliceBeatDivision{64}, 0.5f, std::nullopt, long_one, 100000, 48000);
        ASSERT_EQ(v.size(), 129u);
        EXPECT_EQ(v[90].midi_note, 126);
        // The note is 36 plus the index, held at 127, the highest MIDI note: index 91 reaches it
        // exactly and later slices repeat it.
        EXPECT_EQ(v[91].midi_note, 127);
        EXPECT_EQ(v[128].midi_note, 127);
        // The last slice starts at 128 * 375 = 48000 and is stretched to the sample's end, so the
        // cut-off list still covers the whole sample.
        EXPECT_EQ(v.back().end_frame, 100000u);
    }
    {
        // Manual slicing begins with one unnamed slice over the whole sample.
        const auto v = build_slices(model::SliceManual{}, 0.5f, std::nullopt, ten, 10, 48000);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].midi_note, 36);
        EXPECT_TRUE(v[0].name.empty());
        EXPECT_EQ(v[0].end_frame, 10u);
    }
    // With no frames there is nothing to slice, and not even the single whole-sample slice is
    // made.
    EXPECT_TRUE(build_slices(model::SliceManual{}, 0.5f, std::nullopt, {}, 0, 48000).empty());
    {
        // Clicks that start at 1024: the detected slices get a leading one from 0.
        std::vector<float> clicks(2 * 48000, 0.0f);
        // Four clicks of 64 frames, at 1024, 13024, 25024 and 37024.
        for (std::size_t c = 1024; c < 48000; c += 12000)
            for (std::size_t k = 0; k < 64; ++k) clicks[2 * (c + k)] = clicks[2 * (c + k) + 1] = 0.9f;
        const auto v = build_slices(model::SliceTransient{}, 0.5f, std::nullopt, clicks, 48000, 48000);
        ASSERT_GE(v.size(), 2u);
        EXPECT_EQ(v[0].start_frame, 0u);
        EXPECT_EQ(v[0].midi_note, 36);
        // The position may be off by up to 512 frames.
        EXPECT_NEAR(static_cast<double>(v[1].start_frame), 1024.0, 512.0);
        EXPECT_EQ(v[1].midi_note, 37);
    }
}

TEST_F(SampleHeader, TheTitleStandsInTheHeadingSize) {
    samples = square(4800);
    frame();
    frame();
    const auto* title = widget("Sample Editor");
    ASSERT_NE(title, nullptr);
    const ImFont* heading = ui.shared().fonts.font(16);
    const ImFont* regular = ui.shared().fonts.font(ui::FontAtlas::default_size);
    // If both sizes had the same height the check below would pass for a title in the regular font
    // as well.
    ASSERT_GT(heading->FontSize, regular->FontSize + 1);
    EXPECT_NEAR(title->max.y - title->min.y, heading->FontSize, 0.5f);
}

TEST_F(SampleHeader, TheOldReverseFlagIsReadAsTheDirectionAndSentOnce) {
    samples = square(4800);
    // Reading such a record turns the flag into a direction and clears it. The view does this by
    // itself while drawing, so a command goes out without any click.
    s.reverse = true;
    frame();
    EXPECT_FALSE(s.reverse);
    EXPECT_EQ(s.loop_mode, model::LoopMode::Backward);
    EXPECT_NE(widget("<< Rev"), nullptr);
    auto records = clip_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].reverse);
    s.reverse = true;
    // The record already holds a direction other than forward here: the flag is cleared but must
    // not overwrite it.
    s.loop_mode = model::LoopMode::PingPong;
    frame();
    EXPECT_EQ(s.loop_mode, model::LoopMode::PingPong);
    EXPECT_FALSE(s.reverse);
}

TEST_F(SampleHeader, TheWarpWarningShowsOnlyForBackwardVocoderModes) {
    samples = square(4800);
    const std::string warning = "\u26a0 reverse \u2192 Repitch only";
    struct Case {
        model::LoopMode dir;
        model::WarpMode warp;
        bool shown;
    };
    // The warning belongs to warp playback, so the mode is fixed and only direction and warp mode
    // vary.
    s.playback_mode = model::PlaybackMode::Warp;
    for (const Case c : {Case{model::LoopMode::Backward, model::WarpMode::Beats, true},
                         Case{model::LoopMode::PingPong, model::WarpMode::Complex, true},
                         Case{model::LoopMode::Forward, model::WarpMode::Beats, false},
                         Case{model::LoopMode::Backward, model::WarpMode::Repitch, false}}) {
        s.loop_mode = c.dir;
        s.warp_mode = c.warp;
        frame();
        frame();  // the log is read from the last finished frame
        EXPECT_EQ(widget(warning) != nullptr, c.shown);
    }
    // The modes were written into the record by the test and not through the view, so drawing them
    // gives no reason to send.
    EXPECT_TRUE(sent().empty()) << "the notice changes nothing";
}

TEST_F(SampleHeader, TheTabRowSelectsAndTheAmpTabShowsItsLoopGroupOnlyInLoopMode) {
    samples = square(4800);
    frame();
    EXPECT_NE(widget("Gain:"), nullptr);
    EXPECT_EQ(widget("Xfade:"), nullptr);
    // Loop mode must bring up the crossfade field in the very next frame, with no change of tab.
    s.playback_mode = model::PlaybackMode::Loop;
    frame();
    EXPECT_NE(widget("Xfade:"), nullptr);
    (void)sent();
    ASSERT_TRUE(ui.click(tab_label(5), body()));
    EXPECT_EQ(state.tab, 5);
    frame();
    EXPECT_EQ(widget("Gain:"), nullptr);
    // Holds only because the channel was drained just before the click; what is left can come only
    // from choosing the tab.
    EXPECT_TRUE(sent().empty()) << "the tab belongs to the view";
}

TEST_F(SampleHeader, TheSampleTempoCaptionShowsTheHelpArrow) {
    samples = square(4800);
    frame();
    const auto* caption = widget("Sample BPM:");
    ASSERT_NE(caption, nullptr);
    ui.move_pointer(caption->center());
    frame();
    frame();
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::Help);
    ui.move_pointer(ImVec2(caption->center().x, caption->center().y - 40));
    frame();
    EXPECT_NE(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::Help) << "off the caption";
}

// Without a loop end or end marker the loop's "End:" starts from the sample's last frame: a small
// drag down lands just below it.
TEST_F(SampleHeader, TheLoopEndFieldStartsFromTheSamplesRealEnd) {
    samples = square(4800);
    s.playback_mode = model::PlaybackMode::Loop;
    frame();
    const auto* field = widget("loop_end");
    ASSERT_NE(field, nullptr);
    const ImVec2 c = field->center();
    // The send check is off because the test looks only at where the value ends up. Moving 8
    // points to the left lowers the value.
    drag(c, ImVec2(c.x - 8, c.y), false);
    ASSERT_TRUE(s.loop_end.has_value());
    EXPECT_LT(*s.loop_end, 4800u);
    // The lower limit shows that the drag began near 4800: a field that started from 0 could not
    // end up this high after a move to the left.
    EXPECT_GT(*s.loop_end, 3000u);
}

TEST_F(SampleHeader, PickingSliceShowsTheSliceControlsAndTheButtonRebuildsTheList) {
    samples = square(4800);
    // The selector is found by its current mode, icon and name together; clicking it opens the
    // list with the other modes.
    const std::string one_shot = ui::icons::text(0xE3D0) + " One-Shot";
    ASSERT_TRUE(ui.click(one_shot, body()));
    frame();  // the list is placed in its second frame
    ASSERT_TRUE(ui.click("Slice", body()));
    EXPECT_EQ(s.playback_mode, model::PlaybackMode::Slice);
    auto records = clip_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].playback_mode, model::PlaybackMode::Slice);
    frame();
    // Choosing the mode does not cut the sample yet; the list stays empty until the button is
    // pressed.
    EXPECT_NE(widget("0 slices"), nullptr);
    s.slice_mode = model::SliceEqual{4};
    frame();
    EXPECT_NE(widget("Equal (4)"), nullptr);
    ASSERT_TRUE(ui.click(ui::icons::label(0xE6B6, "\u25cf"), body()));
    ASSERT_EQ(s.slices.size(), 4u);
    // Four equal parts of 4800 frames are 1200 each, and the fourth ends at the sample's end.
    EXPECT_EQ(s.slices[3].end_frame, 4800u);
    records = clip_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].slices, s.slices);
}

TEST_F(SampleHeader, AClickInManualSlicingAddsASliceOnTheNextNote) {
    samples = square(4800);
    state.zoom = 1;
    s.playback_mode = model::PlaybackMode::Slice;
    s.slice_mode = model::SliceManual{};
    s.root_note = 48;
    frame();
    const auto* main = widget("waveform_main");
    ASSERT_NE(main, nullptr);
    const float y = (main->min.y + main->max.y) * 0.5f;
    // The later position is clicked first. The slice at 300 gets the root note 48 and the one at
    // 100 the next note, 49; sorting by position then puts 100 in front while both keep their
    // notes.
    for (float x : {300.0f, 100.0f}) {
        ui.move_pointer(ImVec2(main->min.x + x, y));
        frame();
        ui.press(true);
        frame();
        ui.press(false);
        frame();
    }
    ASSERT_EQ(s.slices.size(), 2u);
    // The click is not snapped either: frame 100 stays, though a crossing lies at 99.
    EXPECT_EQ(s.slices[0].start_frame, 100u) << "kept in order";
    EXPECT_EQ(s.slices[0].midi_note, 49);
    EXPECT_EQ(s.slices[1].midi_note, 48) << "the first slice plays the root";
    // One record for each of the two clicks.
    EXPECT_EQ(clip_records().size(), 2u);
}

// An outside onset detector agrees with the transient slicer on a train of tone bursts.
TEST_F(SampleHeader, TheTransientSlicerMatchesAnOutsideOnsetDetector) {
    // Both tools have to be on the path; without them the test is skipped and does not count as
    // failed.
    if (std::system("command -v sox > /dev/null 2>&1 && command -v aubioonset > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox or aubioonset missing";
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("plix_slices_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "bursts.wav";  // eight 3 kHz bursts, half a second apart
    // One round is 0.2 s of silence, a burst of 0.05 s and 0.25 s of silence, half a second in
    // total; `repeat 7` adds seven rounds to the first, which makes eight bursts, the first at 0.2
    // s.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 '" + file.string() +
                           "' synth 0.05 sine 3000 vol 0.8 pad 0.2 0.25 repeat 7 2>/dev/null").c_str()), 0);
    std::vector<double> onsets;
    // On the slicer's own analysis grid: 1024-frame windows every 512 frames.
    if (FILE* p = ::popen(("aubioonset -i '" + file.string() + "' -H 512 -B 1024 -r 48000 2>/dev/null").c_str(), "r")) {
        double t = 0;
        while (std::fscanf(p, "%lf", &t) == 1) onsets.push_back(t * 48000.0);
        ::pclose(p);
    }
    ASSERT_EQ(onsets.size(), 8u);
    // The pool owns the asset that is looked up below, so it has to live as long as the pointer is
    // used.
    assets::AudioPool pool;
    auto id = pool.load_file(file.string(), 48000);
    ASSERT_TRUE(id);
    const auto* asset = pool.find(*id);
    ASSERT_NE(asset, nullptr);
    const auto slices = build_slices(model::SliceTransient{}, 0.5f, std::nullopt, *asset->samples, asset->frames, 48000);
    // The bursts begin at 0.2 s and every half second after: a slice starts on each of them.
    ASSERT_EQ(slices.size(), 9u) << "the whole sample's start and the eight bursts";
    // Slice 0 is the leading one from frame 0 and matches no burst. Slice 1 is expected at 0.2 s,
    // frame 9600, slice 2 at 33600 and so on, each within 4 frames.
    for (std::size_t i = 1; i < slices.size(); ++i)
        EXPECT_NEAR(static_cast<double>(slices[i].start_frame), 9600.0 + 24000.0 * static_cast<double>(i - 1), 4.0) << i;
    // aubio places an onset on its own grid of hops less its delay compensation, which here puts
    // it more than a hop ahead of the burst: the two agree within two hops.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 2 * 512.0; };
    // The match is checked in both directions: here for onsets that the slicer missed, further
    // down for slices that the detector does not confirm. The bursts are 24000 frames apart and
    // the tolerance is 1024, so an onset cannot match the slice of a neighbouring burst.
    for (double o : onsets) {
        bool matched = false;
        for (const auto& m : slices) matched = matched || near(static_cast<double>(m.start_frame), o);
        EXPECT_TRUE(matched) << "an onset at frame " << o << " has no slice";
    }
    for (std::size_t i = 1; i < slices.size(); ++i) {
        bool matched = false;
        for (double o : onsets) matched = matched || near(static_cast<double>(slices[i].start_frame), o);
        EXPECT_TRUE(matched) << "slice " << i << " at frame " << slices[i].start_frame << " is no onset";
    }
    std::filesystem::remove_all(dir);
}

using SampleEnvelope = SampleEditorFixture;

TEST_F(SampleEnvelope, CurveShapes) {
    // A curve value this close to 0 gives a straight line.
    EXPECT_FLOAT_EQ(envelope_curve(0.5f, 0.005f), 0.5f);
    // A positive curve is a power: 0.5 squared is 0.25. A negative one mirrors it: 1 - (1 - 0.5)
    // squared is 0.75.
    EXPECT_FLOAT_EQ(envelope_curve(0.5f, 2.0f), 0.25f);
    EXPECT_FLOAT_EQ(envelope_curve(0.5f, -2.0f), 0.75f);
    // The exponent is held at 0.1 or more, so a curve of 0.05 gives about 0.933 and not the 0.966
    // of pow(0.5, 0.05).
    EXPECT_FLOAT_EQ(envelope_curve(0.5f, 0.05f), std::pow(0.5f, 0.1f));
}

// A hand-edited project may hold numbers outside the fields' ranges: looking at them keeps them.
TEST_F(SampleEnvelope, DrawingStoredValuesOutsideTheRangesWritesAndSendsNothing) {
    samples = square(4800);
    s.playback_mode = model::PlaybackMode::Loop;  // with the Amp tab's loop group
    for (auto* e : {&s.envelope, &s.filter_envelope, &s.pitch_envelope}) {
        e->delay_ms = 6000;
        e->attack_ms = -3;
        e->hold_ms = 9000;
        e->decay_ms = 7000;
        e->sustain = 1.5f;
        e->release_ms = 20000;
    }
    s.gain_db = 30;
    s.pan = -1.5f;
    s.polyphony = 0;
    s.vel_to_volume = 2;
    s.velocity_curve = -9;
    s.loop_crossfade = 10000;
    s.original_bpm = 5;
    // A full copy, so that a clamp written back into whichever field is caught and not only in
    // those set above.
    const model::SamplerData before = s;
    bool marked = false;
    for (const int tab : {0, 1, 2}) {  // the Amp tab, and the Filter and Pitch tabs with the same envelope row
        SCOPED_TRACE(tab);
        state.tab = static_cast<std::uint8_t>(tab);
        for (int i = 0; i < 30; ++i) {
            // The frame is written out here because body() throws away the view's return value,
            // which says whether the project was changed.
            ui.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1400, 800));
                ImGui::Begin("sample_editor_test", nullptr, ImGuiWindowFlags_NoDecoration);
                // The call stands to the left of `||`, so the view is drawn in each frame, and a
                // single true result is kept through the later ones.
                marked = waveform_view({s, state, *tx, &samples, 48000.0f, 120.0f, 1, slot, playing, play_position}) || marked;
                ImGui::End();
            });
        }
        EXPECT_EQ(s, before);
        EXPECT_TRUE(sent().empty());
        EXPECT_FALSE(marked) << "the project is not marked changed";
    }
}

// A drag on a field that holds a number outside its range writes a number inside it.
TEST_F(SampleEnvelope, ADragOnAStoredValueOutsideTheRangeWritesItClamped) {
    samples = square(4800);
    struct Case {
        const char* id;
        float stored;
        float dx;
        float lo, hi;  // where the drag leaves the value
    };
    // Reads the field that belongs to a widget id; ids other than the two named ones mean the
    // polyphony, and the setter below follows the same rule.
    auto field = [this](const std::string& id) -> float {
        if (id == "gain") return s.gain_db;
        if (id == "env_sustain") return s.envelope.sustain;
        return static_cast<float>(s.polyphony);
    };
    auto store = [this](const std::string& id, float v) {
        if (id == "gain") s.gain_db = v;
        else if (id == "env_sustain") s.envelope.sustain = v;
        else s.polyphony = static_cast<std::uint8_t>(v);
    };
    // Pushed further out the value stays at the end it is shown at; pulled back it moves from there.
    for (const Case c : {Case{"gain", 30, 300, 24, 24}, Case{"gain", -80, 200, -45, -40}, Case{"env_sustain", 1.5f, -250, 0, 0},
                         Case{"poly", 0, -300, 1, 1}, Case{"poly", 0, 400, 32, 32}}) {
        SCOPED_TRACE(std::string(c.id) + " from " + std::to_string(c.stored));
        // Each case starts from a fresh record, which also drops the fixture's source id, so that
        // is set again. The view state carries over from case to case.
        s = model::SamplerData::make_default();
        s.source_id = 7;
        store(c.id, c.stored);
        for (int i = 0; i < 30; ++i) frame();  // half a second: a press on the same field is no double click
        const auto* w = widget(c.id);
        ASSERT_NE(w, nullptr);
        const ImVec2 at = w->center();
        // These fields may send while they are dragged, so the check is off; what counts is that
        // the last record sent equals the edited one.
        drag(at, ImVec2(at.x + c.dx, at.y), false);
        EXPECT_GE(field(c.id), c.lo);
        EXPECT_LE(field(c.id), c.hi);
        const auto records = clip_records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back(), s) << "the clamped value is sent";
        EXPECT_FALSE(s.original_bpm.has_value()) << "an absent tempo stays absent";
    }
}

TEST_F(SampleEnvelope, AHandleDragChangesOnlyItsFieldsAndCommitsOnce) {
    samples = square(4800);
    s.envelope = model::AdsrEnvelope{0, 0, 100, 100, 0.5f, 100, 0, -2, -2};
    frame();
    const auto* g = widget("amp_env");
    ASSERT_NE(g, nullptr);
    // The curve is drawn with a margin of 6 points on the left and on the right.
    const float w = (g->max.x - g->min.x) - 12;
    // The width is shared out by time: attack 100, decay 100, a fixed stretch of 60 for the
    // sustain and release 100, together 360.
    const float total = 100 + 100 + 60 + 100;
    const float x0 = g->min.x + 6;
    // The decay handle ends attack and decay, at 200 / 360 of the width. The base line is 58
    // points below the top and full level 52 above it, so a sustain of 0.5 puts the handle 58 - 26
    // = 32 points down.
    const ImVec2 decay(x0 + 200 / total * w, g->min.y + 58 - 0.5f * 52);
    const model::AdsrEnvelope before = s.envelope;
    // 13 points up are 13 / 52 = 0.25 of the level, which takes the sustain from 0.5 to 0.75. The
    // check in drag() is off so that a record sent halfway would be counted below.
    drag(decay, ImVec2(decay.x + 20, decay.y - 13), false);
    const auto records = clip_records();
    ASSERT_EQ(records.size(), 1u) << "one record for the whole drag";
    EXPECT_GT(s.envelope.decay_ms, before.decay_ms);
    EXPECT_NEAR(s.envelope.sustain, 0.75f, 0.02f);
    EXPECT_EQ(s.envelope.attack_ms, before.attack_ms);
    EXPECT_EQ(s.envelope.release_ms, before.release_ms);
    EXPECT_EQ(s.envelope.delay_ms, before.delay_ms);
    EXPECT_EQ(records[0].envelope, s.envelope);
    EXPECT_EQ(records[0].filter_envelope, s.filter_envelope) << "the other envelopes stay";
}

// The open hand near a handle, the closed one while a handle is carried, none out of reach.
TEST_F(SampleEnvelope, TheHandOpensNearAHandleAndClosesWhileItIsCarried) {
    samples = square(4800);
    s.envelope = model::AdsrEnvelope{0, 0, 100, 100, 0.5f, 100, 0, -2, -2};
    frame();
    const auto* g = widget("amp_env");
    ASSERT_NE(g, nullptr);
    const float w = (g->max.x - g->min.x) - 12;
    const float total = 100 + 100 + 60 + 100;
    // The same place as in the test above: 200 of 360 along, at half level.
    const ImVec2 decay(g->min.x + 6 + 200 / total * w, g->min.y + 58 - 0.5f * 52);
    // Inside the graph, on its base line halfway between the attack and the decay handles.
    ui.move_pointer(ImVec2(g->min.x + 6 + 150 / total * w, g->min.y + 58));
    frame();
    frame();
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::None) << "out of reach";
    ui.move_pointer(ImVec2(decay.x + 5, decay.y));
    frame();
    frame();
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::Grab) << "near the decay handle";
    ui.press(true);
    frame();
    // 30 points below the handle is where a free pointer might find nothing to grab; the closed
    // hand must depend on the drag and not on the distance.
    ui.move_pointer(ImVec2(decay.x + 25, decay.y + 30));
    frame();
    frame();
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::Grabbing) << "carried, even away from it";
    // Ends the drag, and the record it commits is drained below.
    ui.press(false);
    frame();
    frame();
    (void)sent();
}

TEST_F(SampleEnvelope, APressTakesTheNearestHandleWithinReach) {
    samples = square(4800);
    frame();
    const auto* g = widget("amp_env");
    ASSERT_NE(g, nullptr);
    const float w = (g->max.x - g->min.x) - 12;
    const float x0 = g->min.x + 6, yt = g->min.y + 6, yb = g->min.y + 58;
    struct Case {
        const char* what;
        float dx_from_mid;  // where the press lands, from the middle of the attack and decay handles
        float dy;
        bool attack_moves, decay_moves;
    };
    for (const Case c : {Case{"nearer the attack", -4, -6, true, false},
                         Case{"nearer the decay", 4, 6, false, true},
                         Case{"out of reach of every handle", 0, 40, false, false}}) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, since the drags change it. The short decay of 10 brings the
        // attack and decay handles close together, so that a press between them has to choose.
        s.envelope = model::AdsrEnvelope{0, 0, 100, 10, 0.5f, 100, 0, -2, -2};
        frame();
        const float total = 100 + 10 + 60 + 100;
        const ImVec2 attack(x0 + 100 / total * w, yt);
        // The decay handle is 10 / 270 of the width to the right of the attack handle and 26
        // points lower. Halfway is 13 points below the attack, so 6 points up or down decides
        // which one is nearer.
        const ImVec2 decay(attack.x + 10 / total * w, yb - 0.5f * 52);
        const ImVec2 mid((attack.x + decay.x) / 2 + c.dx_from_mid, (attack.y + decay.y) / 2 + c.dy);
        // The move goes only sideways, so it shows in the times: the handle that was taken changes
        // its own and the other stays exactly as set.
        drag(mid, ImVec2(mid.x + 12, mid.y), false);
        EXPECT_EQ(s.envelope.attack_ms != 100.0f, c.attack_moves);
        EXPECT_EQ(s.envelope.decay_ms != 10.0f, c.decay_moves);
        EXPECT_EQ(s.envelope.release_ms, 100.0f);
        (void)sent();
    }
}

}  // namespace
}  // namespace plix::device_chain::sample_editor::test

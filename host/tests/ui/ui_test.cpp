// The user-interface foundation run headless: widgets found and clicked by label, colours read
// back from the drawn geometry, panels carved from the window's edges, and the shared pieces.

#include "headless_ui.hpp"

#include "ui/app_memory.hpp"
#include "ui/color.hpp"
#include "ui/fonts.hpp"
#include "ui/frame.hpp"
#include "ui/icons.hpp"
#include "ui/panels.hpp"
#include "ui/repaint.hpp"
#include "ui/shape_stamp.hpp"
#include "ui/style.hpp"
#include "ui/widgets.hpp"
#include "ui/zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <thread>

namespace plix::ui {
namespace {

using test::HeadlessUi;

// Runs `body` in a window of fixed place and size without a title bar, so widgets land at the same
// coordinates in each frame. It must be called inside a frame of HeadlessUi, between the toolkit's
// own begin and end.
void in_window(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

TEST(HeadlessUi, ClicksAButtonFoundByItsLabelAndOnlyThatOne) {
    HeadlessUi ui;
    int play = 0, stop = 0;
    auto body = [&] {
        in_window([&] {
            if (button("Play##transport")) ++play;
            if (button("Stop")) ++stop;
        });
    };
    // The log drops what follows "##", so "Play##transport" is found as "Play". A click runs
    // `body` four times, and the count of 1 shows that the button reports the click in a single
    // one of those frames.
    ASSERT_TRUE(ui.click("Play", body));
    EXPECT_EQ(play, 1);
    EXPECT_EQ(stop, 0);
    ASSERT_TRUE(ui.click("Stop", body));
    EXPECT_EQ(stop, 1);
    // An unknown label ends the click after its first frame, before the pointer moves or the
    // button goes down.
    EXPECT_FALSE(ui.click("Record", body));
}

TEST(HeadlessUi, ButtonOutlineFollowsItsState) {
    HeadlessUi ui;
    auto body = [&] { in_window([&] { button("Press me"); }); };
    ui.frame(body);
    // Copied, not kept as a pointer: later frames write their records over the log's memory. The
    // copy also fixes one rectangle against which both outline widths are measured.
    const WidgetRecord rest = *ui.window().widgets.find("Press me");
    EXPECT_FALSE(ui.has_colour(accent)) << "no green outline while nothing touches it";

    ui.move_pointer(rest.center());
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(ui.has_colour(accent));
    EXPECT_TRUE(ui.has_fill(grey(70), rest.min, rest.max)) << "hovered face";
    // The overhang is the furthest that accent-coloured geometry reaches outside the resting
    // rectangle. Taking the difference of two such readings cancels any fixed distance between the
    // rectangle and the outline's path, leaving 0.25 for a width going from 1.0 to 1.5.
    const float hovered = ui.stroke_overhang(accent, rest.min, rest.max);

    ui.press(true);
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(ui.has_fill(grey(55), rest.min, rest.max)) << "pressed face";
    const float pressed = ui.stroke_overhang(accent, rest.min, rest.max);
    // Strokes are centred on the outline's path: half of the extra width lies further out.
    EXPECT_NEAR(pressed - hovered, (1.5f - 1.0f) / 2, 0.01f);
}

TEST(HeadlessUi, PanelsAreCarvedFromTheEdgesInOrderAndTheCentreTakesTheRest) {
    HeadlessUi ui(ImVec2(1000, 600));
    ImVec2 central_min, central_max;
    // The order of the calls decides the layout. Top and bottom come first and take the full width
    // of 1000; the left panel then gets the height between them, 40 to 500, and the centre keeps x
    // from 200 to 1000.
    auto body = [&] {
        PanelSpec top;
        top.id = "top";
        top.edge = Edge::Top;
        top.size = 40;
        begin_panel(top);
        end_panel();
        PanelSpec bottom;
        bottom.id = "bottom";
        bottom.edge = Edge::Bottom;
        bottom.size = 100;
        bottom.resizable = true;
        begin_panel(bottom);
        end_panel();
        PanelSpec left;
        left.id = "left";
        left.edge = Edge::Left;
        left.size = 200;
        left.frame.fill = rgb(200, 0, 0);
        begin_panel(left);
        end_panel();
        // Read after the last edge panel and before the centre begins, so these are the bounds the
        // centre is about to fill.
        central_min = free_min();
        central_max = free_max();
        FrameStyle f;
        f.fill = rgb(0, 0, 200);
        begin_central_panel("centre", f);
        end_central_panel();
    };
    ui.frame(body);
    EXPECT_FLOAT_EQ(central_min.x, 200);
    EXPECT_FLOAT_EQ(central_min.y, 40);
    EXPECT_FLOAT_EQ(central_max.x, 1000);
    EXPECT_FLOAT_EQ(central_max.y, 500);
    EXPECT_TRUE(ui.has_fill(rgb(200, 0, 0), ImVec2(0, 40), ImVec2(200, 500)));
    EXPECT_TRUE(ui.has_fill(rgb(0, 0, 200), ImVec2(200, 40), ImVec2(1000, 500)));
    EXPECT_TRUE(ui.has_fill(dark_visuals().panel_fill, ImVec2(0, 0), ImVec2(1000, 40)));

    // Dragging the bottom panel's handle up makes it taller, and the size is remembered.
    ui.move_pointer(ImVec2(500, 500));
    // A frame with the pointer on the handle comes before the press, so that the press lands on
    // something already hovered.
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.move_pointer(ImVec2(500, 450));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    ui.frame(body);
    EXPECT_FLOAT_EQ(central_max.y, 450);
    // The edge went from 500 to 450, so the height is 600 - 450 = 150. `body` still asks for 100
    // in each frame: the stored size takes precedence over the one in the spec, under a key made
    // from the panel's id.
    EXPECT_FLOAT_EQ(*ui.shared().memory.get_persisted<float>(memory_id("panel_size/bottom")), 150);
}

// A resizable panel's edge shows where it is dragged before the pointer finds it: a grip in its
// middle that reads on the panels' fills at 3:1 or better, and a grab area of 8 points across it.
TEST(HeadlessUi, AResizablePanelsEdgeShowsItsGripAndTakesADragNearIt) {
    HeadlessUi ui(ImVec2(1000, 600));
    auto body = [&] {
        PanelSpec bottom;
        bottom.id = "bottom";
        bottom.edge = Edge::Bottom;
        bottom.size = 200;
        bottom.resizable = true;
        begin_panel(bottom);
        end_panel();
        begin_central_panel("centre");
        end_central_panel();
    };
    ui.frame(body);
    ui.frame(body);
    // The pointer is far away: the grip is drawn all the same, centred on the edge at y = 400.
    EXPECT_TRUE(ui.has_fill(handle_grip, ImVec2(470, 397), ImVec2(530, 403)));
    // The handle is logged as a widget of its own, named after the panel's id, and its logged
    // rectangle is the grab area, which is larger than the drawn grip.
    const auto* handle = ui.window().widgets.find("bottom handle");
    ASSERT_NE(handle, nullptr);
    EXPECT_GE(handle->max.y - handle->min.y, 8.0f);
    // Relative luminance as WCAG defines it: the sRGB channels are made linear, then weighted. The
    // contrast ratio below adds 0.05 to both sides, with the grip on top, so a grip darker than
    // the fill would fail as well.
    auto lum = [](ImU32 c) {
        auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(((c >> IM_COL32_R_SHIFT) & 0xFF) / 255.0) + 0.7152 * lin(((c >> IM_COL32_G_SHIFT) & 0xFF) / 255.0) +
               0.0722 * lin(((c >> IM_COL32_B_SHIFT) & 0xFF) / 255.0);
    };
    for (const ImU32 fill : {dark_visuals().panel_fill, rgb(0x18, 0x1A, 0x1E)})
        EXPECT_GE((lum(handle_grip) + 0.05) / (lum(fill) + 0.05), 3.0);
    // Grabbed 3.5 points off the edge, it still drags.
    ui.move_pointer(ImVec2(200, 403.5f));
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    // The pointer travels 50 points up, and the panel grows by exactly 50, from 200 to 250. The
    // 3.5 points between pointer and edge are kept through the drag; an edge that jumped to the
    // pointer would give 600 - 353.5 = 246.5. At x = 200 the drag also starts well away from the
    // grip in the middle.
    ui.move_pointer(ImVec2(200, 353.5f));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    EXPECT_FLOAT_EQ(*ui.shared().memory.get_persisted<float>(memory_id("panel_size/bottom")), 250);
}

TEST(HeadlessUi, FrameDrawsFillAndStrokeAroundItsContentsWithMargins) {
    HeadlessUi ui;
    WidgetRecord inner;
    auto body = [&] {
        in_window([&] {
            FrameStyle style;
            style.inner = Margin{8, 8, 4, 4};
            style.fill = rgb(1, 2, 3);
            style.stroke = {1.0f, rgb(76, 217, 100)};
            style.corner_radius = 4;
            {
                // The inner scope closes the frame before the log is read.
                Frame frame(style);
                label("inside");
            }
            // The last record is still the label's, since the frame logs nothing after its
            // contents.
            inner = ui.window().widgets.this_frame().back();
        });
    };
    ui.frame(body);
    // Two checks bracket the fill's size: it fits in the label's box grown by 8 sideways and 4 up
    // and down, and it does not fit in the label's box alone.
    EXPECT_TRUE(ui.has_fill(rgb(1, 2, 3), ImVec2(inner.min.x - 8, inner.min.y - 4), ImVec2(inner.max.x + 8, inner.max.y + 4)));
    EXPECT_FALSE(ui.has_fill(rgb(1, 2, 3), inner.min, inner.max)) << "the fill reaches into the margins";
    EXPECT_TRUE(ui.has_colour(rgb(76, 217, 100)));
}

TEST(HeadlessUi, IconCodePointsInLabelsAreGlyphsOfTheProportionalFontOnly) {
    HeadlessUi ui;
    if (!ui.shared().fonts.has_icons()) GTEST_SKIP() << "built without the icon font: tools/install-deps.sh fetches it into .cache/phosphor/, "
                                                             "and a new configure (cmake --preset debug-asan) embeds it";
    EXPECT_EQ(icon_font_byte_count(), 488636u) << "Phosphor 2.1 Regular, as fetched by the install step";
    const ImFont* text = ui.shared().fonts.font(14);
    const ImFont* mono = ui.shared().fonts.font(14, FontFamily::Monospace);
    const ImFontGlyph* icon = text->FindGlyphNoFallback(static_cast<ImWchar>(icons::play));
    // The lookup without fallback is needed here: the ordinary one hands back the fallback glyph
    // for a missing character, and the null check would then prove nothing.
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(icon, text->FallbackGlyph);
    EXPECT_EQ(mono->FindGlyphNoFallback(static_cast<ImWchar>(icons::play)), nullptr);
    EXPECT_EQ(icons::text(icons::play), "\xEE\x8F\x90");
}

TEST(HeadlessUi, WithoutTheIconFontIconsInLabelsTakeNoRoomAndIconButtonsShowWords) {
    HeadlessUi ui;
    // This test and the one before it divide the two kinds of build between them: whichever font
    // setup is present, one runs through and the other is skipped.
    if (ui.shared().fonts.has_icons()) {
        EXPECT_EQ(icons::label(icons::play, "Play"), icons::text(icons::play));
        GTEST_SKIP() << "built with the icon font: this case holds a build without it, one configured while "
                        ".cache/phosphor/Phosphor.ttf is absent";
    }
    EXPECT_EQ(icons::label(icons::play, "Play"), "Play");
    for (float size : FontAtlas::sizes) {
        const ImFont* text = ui.shared().fonts.font(size);
        // The first and last code points are tried along with two icons in use, so a blank range
        // that stops short at either end is caught.
        for (char32_t c : {icons::play, icons::gear, icons::first_code_point, icons::last_code_point}) {
            const ImFontGlyph* g = text->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(g, nullptr) << size << " " << static_cast<unsigned>(c) << ": drawn as the fallback \"?\"";
            // The glyph exists but is invisible and has no advance. If it were absent, the toolkit
            // would draw its fallback and the label would grow by that width.
            EXPECT_FALSE(g->Visible);
            EXPECT_EQ(g->AdvanceX, 0.0f);
        }
        EXPECT_NE(text->FindGlyphNoFallback('?'), nullptr) << "other text is untouched";
    }
    // Text is measured inside a frame because the toolkit's current font is set when a frame
    // begins.
    ui.frame([] {
        EXPECT_EQ(ImGui::CalcTextSize((icons::text(icons::gear) + "Settings").c_str()).x,
                  ImGui::CalcTextSize("Settings").x);
    });
}

// The faces' lookup tables end before the replacement character, their fallback glyph, which
// still draws itself past their end: found as a glyph, drawn and measured as one; a character
// past the end that the face lacks is not taken for it.
TEST(HeadlessUi, TheReplacementCharacterDrawsItselfPastTheEndOfTheLookupTables) {
    HeadlessUi ui;
    if (!ui.shared().fonts.has_text_fonts()) GTEST_SKIP() << "built without the text faces";
    for (float size : FontAtlas::sizes) {
        for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Bold}) {
            const ImFont* f = ui.shared().fonts.font(size, family);
            const ImFontGlyph* r = find_glyph(f, IM_UNICODE_CODEPOINT_INVALID);
            ASSERT_NE(r, nullptr) << size;
            EXPECT_EQ(r->Codepoint, IM_UNICODE_CODEPOINT_INVALID);
            EXPECT_TRUE(r->Visible);
            // The toolkit's own lookups reach the replacement character through the fallback,
            // because its code is past the end of the tables. They agree with `find_glyph` as long
            // as that character is the font's fallback glyph.
            EXPECT_EQ(f->FindGlyph(IM_UNICODE_CODEPOINT_INVALID), r);
            EXPECT_EQ(f->GetCharAdvance(IM_UNICODE_CODEPOINT_INVALID), r->AdvanceX);
            EXPECT_LT(f->IndexLookup.Size, static_cast<int>(IM_UNICODE_CODEPOINT_INVALID)) << size;
            // Both tables are indexed by the same character code, so they must have the same
            // length.
            EXPECT_EQ(f->IndexLookup.Size, f->IndexAdvanceX.Size);
            // 0xFFFC is one below the replacement character and also past the tables' end. Null
            // here shows that `find_glyph` does not pass the fallback off as a match.
            EXPECT_EQ(find_glyph(f, 0xFFFC), nullptr);
        }
    }
    GlyphStamp stamp;
    EXPECT_TRUE(stamp.set(ui.shared().fonts.font(12), 12, IM_COL32(255, 255, 255, 255), "\xEF\xBF\xBD"));
}

TEST(GlyphStamp, AGlyphTheFontLacksIsLeftOutNotStampedAsTheFallback) {
    HeadlessUi ui;
    const ImFont* font = ui.shared().fonts.font(12);
    ImU32 white = IM_COL32(255, 255, 255, 255);
    GlyphStamp stamp;
    EXPECT_TRUE(stamp.set(font, 12, white, "A"));
    // A precondition for the next check: if the font had this glyph, a refusal could not be
    // expected.
    ASSERT_EQ(font->FindGlyphNoFallback(0x2312), nullptr) << "the arc is missing from the text font";
    // The stamp held "A" a moment ago; the earlier success must not make this call report true.
    EXPECT_FALSE(stamp.set(font, 12, white, "\u2312"));
    // Cut to 16 bits, 0x1F4C2 would become 0xF4C2, a different character that a font may well
    // have, so the range must be checked before the lookup.
    EXPECT_FALSE(stamp.set(font, 12, white, "\U0001F4C2")) << "beyond what the toolkit's 16-bit characters hold";
}

TEST(HeadlessUi, ZoomChangeRebuildsTheAtlasAtTheNewSizeBetweenFrames) {
    HeadlessUi ui(ImVec2(800, 600), start_zoom);
    const float before = ui.shared().fonts.font(14)->FontSize;
    EXPECT_NEAR(before, 14 * start_zoom, 0.01f);
    ui.key(SDLK_EQUALS, frame_io::Modifiers{true, false, false, false});
    // The key is handled inside the frame, which changes the zoom value from 0.85 to 0.95 but
    // leaves the atlas alone, as the frame's text is still being drawn from it.
    ui.frame([] { apply_zoom_shortcuts(); });
    EXPECT_FLOAT_EQ(ui.shared().fonts.zoom(), 0.95f);
    // The rebuild happens at the start of this empty frame, before the toolkit begins it. Without
    // it the font would still have the old size.
    ui.frame([] {});
    // The font is asked for again after the rebuild instead of reusing a pointer from before it.
    // The expected size is 14 * 0.95 = 13.3.
    EXPECT_NEAR(ui.shared().fonts.font(14)->FontSize, 14 * 0.95f, 0.01f);
}

// A step is 0.1 and the result is kept between 0.5 and 3.0: 2.95 + 0.1 stops at 3.0, and 0.55 -
// 0.1 stops at 0.5. Zero returns to 1.0 from anywhere, and without Ctrl the zoom stays as it was.
TEST(ZoomKeys, StepsAndLimits) {
    struct Case {
        float zoom;
        SDL_Keycode key;
        bool ctrl;
        float expected;
    } cases[] = {
        {0.85f, SDLK_EQUALS, true, 0.95f}, {0.85f, SDLK_PLUS, true, 0.95f}, {2.95f, SDLK_EQUALS, true, 3.0f},
        {0.85f, SDLK_MINUS, true, 0.75f},  {0.55f, SDLK_MINUS, true, 0.5f}, {1.7f, SDLK_0, true, 1.0f},
        {0.85f, SDLK_EQUALS, false, 0.85f},
    };
    for (const Case& c : cases) {
        // A fresh input for each case, so that key presses do not add up from one to the next.
        frame_io::FrameInput in;
        in.key_presses.push_back({c.key, frame_io::Modifiers{c.ctrl, false, false, false}, false});
        EXPECT_FLOAT_EQ(zoom_after_keys(c.zoom, in), c.expected) << c.zoom << " key " << c.key;
    }
}

TEST(Colours, PremultipliedValuesBecomeTheToolkitsStraightAlpha) {
    struct Case {
        std::uint8_t r, g, b, a;
        ImU32 expected;
    } cases[] = {
        {76, 217, 100, 255, IM_COL32(76, 217, 100, 255)},
        {38, 108, 50, 128, IM_COL32(76, 215, 100, 128)},
        {0, 0, 0, 0, IM_COL32(0, 0, 0, 0)},
        {200, 10, 10, 100, IM_COL32(255, 26, 26, 100)},  // invalid premultiplied: clamped
    };
    // Straight alpha is channel * 255 / alpha, rounded: 108 * 255 / 128 = 215.2 gives 215, and 10
    // * 255 / 100 = 25.5 gives 26. 200 * 255 / 100 = 510 is cut to 255. Zero alpha must avoid the
    // division and gives all zeros.
    for (const Case& c : cases) EXPECT_EQ(premultiplied(c.r, c.g, c.b, c.a), c.expected) << int(c.a);
    EXPECT_EQ(with_opacity(rgb(1, 2, 3), 0.5f), IM_COL32(1, 2, 3, 128));
}

TEST(AppMemory, TypedTemporaryAndPersistentEntries) {
    AppMemory m;
    const ImGuiID id = memory_id("drag_payload");
    m.insert_temp<int>(id, 7);
    m.insert_temp<std::string>(id, "seven");  // same id, other type: a separate entry
    ASSERT_NE(m.get_temp<int>(id), nullptr);
    EXPECT_EQ(*m.get_temp<std::string>(id), "seven");
    EXPECT_EQ(m.get_persisted<int>(id), nullptr);
    EXPECT_EQ(m.take_temp<int>(id), 7);
    EXPECT_FALSE(m.take_temp<int>(id).has_value()) << "taken by its consumer";
    // The returned reference points at the stored entry: the first call creates 1.5, and the
    // addition changes it in place to 2.5.
    m.persisted_or<float>(id, [] { return 1.5f; }) += 1.0f;
    EXPECT_FLOAT_EQ(*m.get_persisted<float>(id), 2.5f);
    // The string entry is still held at this point, as only the int was taken, so the count of 0
    // shows that it was dropped. Persisted entries stay.
    m.forget_temporary();
    EXPECT_EQ(m.temp_count(), 0u);
    EXPECT_NE(m.get_persisted<float>(id), nullptr);
    EXPECT_EQ(memory_id("a"), memory_id("a"));
    EXPECT_NE(memory_id("a"), memory_id("b"));
}

TEST(RepaintScheduler, SleepsUntilTheEarliestRequestAndWakesTheShellForEarlierOnes) {
    RepaintScheduler s;
    // Atomic because the waker also runs on the worker thread, inside the request that thread
    // makes.
    std::atomic<int> wakes{0};
    s.set_waker([&] { ++wakes; });
    // All times are offsets from this one reading and are passed in, so the test neither sleeps
    // nor depends on the machine's speed.
    const auto t0 = RepaintScheduler::Clock::now();
    EXPECT_FALSE(s.sleep_budget(t0).has_value()) << "nothing asked: sleep until an event";
    s.request_repaint_at(t0 + std::chrono::milliseconds(120));
    EXPECT_EQ(wakes.load(), 1);
    s.request_repaint_at(t0 + std::chrono::milliseconds(500));
    EXPECT_EQ(wakes.load(), 1) << "a later request changes nothing";
    EXPECT_EQ(*s.sleep_budget(t0), std::chrono::milliseconds(120));
    std::thread worker([&] { s.request_repaint_at(t0 + std::chrono::milliseconds(16)); });
    // Joined before the count is read, so the worker's request is complete by then. At 16 ms it is
    // earlier than the pending 120 ms, which is why it wakes the shell again.
    worker.join();
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_FALSE(s.take_due(t0 + std::chrono::milliseconds(10)));
    EXPECT_TRUE(s.take_due(t0 + std::chrono::milliseconds(16)));
    // The requests for 120 and 500 ms are gone too: the scheduler holds a single earliest time,
    // and taking it leaves nothing. Whoever still needs a later frame must ask again.
    EXPECT_FALSE(s.next_due().has_value()) << "consumed";
}

// The shell draws only when something happens: a dialog opened by a click must ask for the
// frames that show it where it settles, and nothing more once it has.
TEST(FrameRepaint, AWindowThatAppearsAsksForTheFramesThatPlaceItAndAnIdleOneNone) {
    HeadlessUi ui;
    auto& repaint = ui.shared().repaint;
    // Clears whatever was pending by claiming to be an hour ahead, then draws one frame, so the
    // result tells whether that frame itself asked for another.
    auto frame = [&](bool dialog) {
        (void)repaint.take_due(RepaintScheduler::Clock::now() + std::chrono::hours(1));
        ui.frame([&] {
            if (!dialog) return;
            // Centring by a pivot of one half needs the window's size, which an auto-sized window
            // does not know until its contents have been laid out once.
            ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
            ImGui::Begin("Question", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
            ImGui::Button("Yes", ImVec2(120, 30));
            ImGui::End();
        });
        return repaint.next_due().has_value();
    };
    EXPECT_FALSE(frame(false));
    EXPECT_TRUE(frame(true)) << "the first frame only measured the dialog";
    // Counts the first dialog frame as well. The limit of 10 ends the loop if the dialog never
    // stops asking, and the check after it then fails.
    int asked = 1;
    while (frame(true) && asked < 10) ++asked;
    EXPECT_LE(asked, 4) << "a settled dialog asks for nothing";
    EXPECT_FALSE(frame(true));
    EXPECT_FALSE(frame(false));
}

TEST(WidgetLog, KeepsTheLastFinishedFrame) {
    WidgetLog log;
    log.record(1, "Play##t", {0, 0}, {10, 10}, false, false);
    log.begin_frame();
    log.record(2, "Stop", {0, 0}, {10, 10}, false, false);
    // A search covers the frame being recorded and the last finished one, so a widget can be found
    // by label in either.
    ASSERT_NE(log.find("Play"), nullptr);
    EXPECT_EQ(log.find("Play")->id, 1u);
    ASSERT_NE(log.find("Stop"), nullptr);
    // Two turns push both frames out: the first makes the current one the last, the second
    // replaces that with an empty one.
    log.begin_frame();
    log.begin_frame();
    EXPECT_EQ(log.find("Play"), nullptr);
    // Records of later frames are written over the memory of earlier ones.
    log.record(3, "Go", {0, 0}, {10, 10}, false, false);
    // Reused memory may have held a shorter label, so a longer one must still be stored whole.
    log.record(4, "A label longer than any before##x", {0, 0}, {10, 10}, false, false);
    ASSERT_EQ(log.this_frame().size(), 2u);
    EXPECT_EQ(log.this_frame()[0].label, "Go");
    EXPECT_EQ(log.this_frame()[1].label, "A label longer than any before");
}

// A frame's records are written over those of the frame before last: a frame that logs fewer
// widgets than that one shows none of the rest, neither while it is drawn nor once it is done.
TEST(WidgetLog, AFrameOfFewerWidgetsShowsNoneOfAnEarlierFramesRecords) {
    WidgetLog log;
    // Recorded as hovered and active, so that flags left over in reused records would show up in
    // the checks on "One" below.
    for (const char* l : {"One", "Two", "Three"}) log.record(1, l, {0, 0}, {10, 10}, true, true);
    log.begin_frame();
    log.record(2, "Middle", {0, 0}, {5, 5}, false, false);
    log.begin_frame();
    // Takes the place of the first frame's "One", which had id 1. The checks on id, box and flags
    // show that the whole record was replaced, not just its label.
    log.record(3, "One##other", {1, 2}, {3, 4}, false, false);
    EXPECT_EQ(log.find("Two"), nullptr) << "while the frame is drawn";
    const WidgetRecord* one = log.find("One");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->id, 3u);
    EXPECT_EQ(one->min.y, 2.0f);
    EXPECT_EQ(one->max.x, 3.0f);
    EXPECT_FALSE(one->hovered);
    EXPECT_FALSE(one->active);
    ASSERT_EQ(log.this_frame().size(), 1u);
    // Adding after a read must still extend the list, and this record takes the place where the
    // old "Two" was kept.
    log.record(4, "Two##again", {0, 0}, {10, 10}, false, true);  // after the frame's list was read
    ASSERT_EQ(log.this_frame().size(), 2u);
    EXPECT_EQ(log.this_frame()[1].label, "Two");
    EXPECT_EQ(log.this_frame()[1].id, 4u);
    log.begin_frame();
    EXPECT_EQ(log.find("Middle"), nullptr) << "the frame before last is gone";
    EXPECT_EQ(log.find("Three"), nullptr);
    // What was the current frame is now the last one, with exactly its two records; the third from
    // the first frame does not come back.
    ASSERT_EQ(log.last_frame().size(), 2u);
    EXPECT_EQ(log.last_frame()[0].label, "One");
    EXPECT_TRUE(log.this_frame().empty());
}

}  // namespace
}  // namespace plix::ui

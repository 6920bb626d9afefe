// The scratch deck's editor frame: its size and trim columns, the mode switch, detach and zoom,
// and the shared playhead cell it fetches from the engine once per track.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"

#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/scratch_deck_panel.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;

struct Rig {
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    InstrumentPanelArgs args{overrides, {}, ch.tx, track, "builtin://scratch-deck", detached, zoom};
                    scratch_deck::DeckContext ctx{args.overrides, args.descriptors, args.command_tx, args.track};
                    ctx.track_id = track_id;
                    scratch_deck::deck_panel(ctx, args.detached, args.zoom);
                    drawn_zoom = ui::panel_zoom();
                },
                window);
        };
    }
    ImVec2 window{1500, 800};
    std::map<std::uint32_t, float> overrides;
    RecordingChannel ch;
    std::uint64_t track = 3;
    Uuid track_id = Uuid::new_v4();
    bool detached = false;
    float zoom = 1.0f;
    float drawn_zoom = 0.0f;
};

// The first widget of the frame just drawn whose label ends with `words` (icon buttons lead with a glyph).
const ui::WidgetRecord* find_ending(HeadlessUi& ui, const std::string& words) {
    for (const auto& w : ui.window().widgets.this_frame())
        if (w.label.size() >= words.size() && w.label.compare(w.label.size() - words.size(), words.size(), words) == 0)
            return &w;
    return nullptr;
}

bool click_ending(HeadlessUi& ui, const std::function<void()>& body, const std::string& words) {
    ui.frame(body);
    const auto* w = find_ending(ui, words);
    if (!w) return false;
    ui.move_pointer(w->center());
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    return true;
}

std::vector<cmd::SetInstrumentParam> params_of(std::vector<commands::EngineCommand> sent) {
    std::vector<cmd::SetInstrumentParam> out;
    for (auto& c : sent)
        if (const auto* p = c.get_if<cmd::SetInstrumentParam>()) out.push_back(*p);
    return out;
}

TEST(ScratchDeckPanel, SizeAndTrimColumnsFollowTheWindowAndTheZoom) {
    struct Case {
        float window, z, width, height;
    } sizes[] = {
        {500, 1, 720, 458},     // narrower than the least width: wider than the window
        {1000, 1, 1000, 458},   //
        {2000, 1, 1280, 458},   // capped
        {2000, 2, 2000, 916},   // 1000 points at zoom 2
        {3000, 2, 2560, 916},   // capped at 1280 × z
        {200, 0.5f, 360, 229},  // the least width scales too
    };
    for (const auto& c : sizes) {
        const auto s = scratch_deck::panel_size(c.window, c.z);
        EXPECT_FLOAT_EQ(s.width, c.width) << c.window << " at " << c.z;
        EXPECT_FLOAT_EQ(s.height, c.height) << c.window << " at " << c.z;
    }
    struct Columns {
        float available, z;
        std::array<float, 4> widths;
    } columns[] = {
        {1000, 1, {292, 208, 248, 300}},      // every column at its least; the last one at 300
        {1209, 1, {306, 216, 264, 414}},      // between the bounds: the shares of a = 1200
        {2009, 1, {336, 228, 282, 1154}},     // the first three at their most, the rest to the last
        {1018, 2, {584, 416, 496, 600}},      // the bounds scale with the zoom
    };
    for (const auto& c : columns) {
        const auto w = scratch_deck::trim_columns(c.available, c.z);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i], c.widths[i], 1e-3) << c.available << " column " << i;
    }
}

TEST(ScratchDeckPanel, ZoomKeysActOnlyWhileDetachedWithCtrlOnceAFrame) {
    struct Case {
        const char* what;
        bool detached;
        float zoom;
        std::vector<SDL_Keycode> keys;
        frame_io::Modifiers mods;
        float expected;
    } cases[] = {
        {"plus near the top", true, 3.95f, {SDLK_EQUALS}, {.ctrl = true}, 4.0f},
        {"plus at the top", true, 4.0f, {SDLK_EQUALS}, {.ctrl = true}, 4.0f},
        {"two pluses count once", true, 1.0f, {SDLK_EQUALS, SDLK_EQUALS}, {.ctrl = true}, 1.1f},
        {"minus near the bottom", true, 0.55f, {SDLK_MINUS}, {.ctrl = true}, 0.5f},
        {"plus then reset", true, 2.0f, {SDLK_EQUALS, SDLK_0}, {.ctrl = true}, 1.0f},
        {"command counts as ctrl", true, 1.0f, {SDLK_MINUS}, {.command = true}, 0.9f},
        {"no ctrl", true, 1.0f, {SDLK_EQUALS}, {}, 1.0f},
        {"attached", false, 2.0f, {SDLK_EQUALS, SDLK_0}, {.ctrl = true}, 2.0f},
    };
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        Rig rig;
        rig.detached = c.detached;
        rig.zoom = c.zoom;
        for (auto k : c.keys) ui.key(k, c.mods);
        ui.frame(rig.body());
        EXPECT_NEAR(rig.zoom, c.expected, 1e-5) << c.what;
        // The frame itself draws at the zoom it started with; attached always at 1.
        EXPECT_FLOAT_EQ(rig.drawn_zoom, c.detached ? c.zoom : 1.0f) << c.what;
    }
}

TEST(ScratchDeckPanel, ModeSwitchSendsOnlyAChangeOfMode) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    const auto body = rig.body();
    // No entry: Bank is the mode, and clicking it changes nothing.
    ASSERT_TRUE(ui.click("Bank", body));
    EXPECT_TRUE(params_of(rig.ch.sent()).empty());
    EXPECT_FALSE(rig.overrides.contains(scratch_deck::play_mode_param));

    struct Step {
        const char* button;
        float value;
    } steps[] = {{"Transpose", 1.0f}, {"Transpose", -1.0f}, {"Bank", 0.0f}, {"Bank", -1.0f}};
    for (const auto& s : steps) {
        ASSERT_TRUE(ui.click(s.button, body));
        const auto sent = params_of(rig.ch.sent());
        if (s.value < 0) {
            EXPECT_TRUE(sent.empty()) << s.button << " was already selected";
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << s.button;
        EXPECT_EQ(sent[0].track, 3u);
        EXPECT_EQ(sent[0].param_id, 10u);
        EXPECT_EQ(sent[0].value, s.value);
        EXPECT_EQ(rig.overrides.at(10), s.value);
    }
}

TEST(ScratchDeckPanel, DetachAttachAndTheZoomButtons) {
    // Room for the panel at zoom 4, whose buttons sit at its right edge.
    HeadlessUi ui(ImVec2(6000, 3000));
    Rig rig;
    rig.window = ImVec2(6000, 3000);
    const auto body = rig.body();
    ui.frame(body);
    EXPECT_EQ(find_ending(ui, "Attach"), nullptr);
    ASSERT_TRUE(click_ending(ui, body, "  Detach"));
    EXPECT_TRUE(rig.detached);

    ui.frame(body);
    EXPECT_EQ(find_ending(ui, "  Detach"), nullptr);
    // The two zoom buttons sit right of "Attach" on its row: "+" outermost, then "−".
    const auto zoom_buttons = [&] {
        const auto* attach = find_ending(ui, "  Attach");
        std::vector<ui::WidgetRecord> right_of;
        if (!attach) return right_of;
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.min.x > attach->max.x && std::abs(w.center().y - attach->center().y) < 2) right_of.push_back(w);
        std::sort(right_of.begin(), right_of.end(), [](const auto& l, const auto& r) { return l.min.x > r.min.x; });
        return right_of;
    };
    struct Press {
        std::size_t button;  // 0 the outermost
        float from, to;
    } presses[] = {{0, 3.95f, 4.0f}, {0, 4.0f, 4.0f}, {1, 1.0f, 0.9f}, {1, 0.55f, 0.5f}};
    for (const auto& p : presses) {
        rig.zoom = p.from;
        ui.frame(body);
        const auto buttons = zoom_buttons();
        ASSERT_EQ(buttons.size(), 2u) << "two zoom buttons beside Attach";
        ui.move_pointer(buttons[p.button].center());
        ui.frame(body), ui.press(true), ui.frame(body), ui.press(false), ui.frame(body);
        EXPECT_NEAR(rig.zoom, p.to, 1e-5) << "button " << p.button << " from " << p.from;
    }

    ASSERT_TRUE(click_ending(ui, body, "  Attach"));
    EXPECT_FALSE(rig.detached);
}

TEST(ScratchDeckPanel, PlayheadCellIsFetchedOnceAndReadWithoutLocking) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    const auto body = rig.body();
    // Nobody answers: nothing is held, and the question is on its way.
    ui.frame(body);
    EXPECT_FALSE(scratch_deck::playhead_position(rig.track_id).has_value());
    std::size_t unanswered = 0;
    for (auto& c : rig.ch.sent()) unanswered += c.get_if<cmd::GetImageSynthState>() ? 1 : 0;
    EXPECT_GE(unanswered, 1u);

    // An engine that answers with its cell.
    auto cell = std::make_shared<std::atomic<float>>(0.25f);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread engine([&] {
        while (!stop.load()) {
            if (auto c = rig.ch.rx.try_recv()) {
                if (auto* q = c->get_if<cmd::GetImageSynthState>()) {
                    EXPECT_EQ(q->track, 3u);
                    (void)q->reply.send(std::pair<nodes::SharedUiState, nodes::SharedUiState>{cell, nullptr});
                    answered.fetch_add(1);
                }
            } else {
                std::this_thread::yield();
            }
        }
    });
    // The question taken above was dropped unanswered, so the panel asks again; a loaded machine
    // may starve the answering thread for a while, so frames are drawn until the cell is held,
    // within a generous bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!scratch_deck::playhead_position(rig.track_id) && std::chrono::steady_clock::now() < deadline) {
        ui.frame(body);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    engine.join();
    ASSERT_TRUE(scratch_deck::playhead_position(rig.track_id).has_value());
    EXPECT_GE(answered.load(), 1);
    // Questions sent before the cell was held may still wait in the queue; after it is held the
    // panel sends none.
    const auto questions_waiting = [&] {
        std::size_t n = 0;
        while (auto c = rig.ch.rx.try_recv()) n += c->get_if<cmd::GetImageSynthState>() ? 1 : 0;
        return n;
    };
    (void)questions_waiting();
    for (int i = 0; i < 5; ++i) ui.frame(body);
    EXPECT_EQ(questions_waiting(), 0u) << "a held cell is not asked for again";
    cell->store(0.75f);
    EXPECT_EQ(*scratch_deck::playhead_position(rig.track_id), 0.75f);
    EXPECT_FALSE(scratch_deck::playhead_position(Uuid::new_v4()).has_value()) << "cells are per track";
}

// A frame does not wait for the engine's answer: one question is asked and stays open over the
// frames that follow, and its answer, however late, is taken by the next frame.
TEST(ScratchDeckPanel, PlayheadQuestionIsAskedOnceAndALateAnswerIsTaken) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    const auto body = rig.body();
    std::vector<cmd::GetImageSynthState> questions;
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
        while (auto c = rig.ch.rx.try_recv())
            if (auto* q = c->get_if<cmd::GetImageSynthState>()) questions.push_back(std::move(*q));
    }
    EXPECT_FALSE(scratch_deck::playhead_position(rig.track_id).has_value());
    ASSERT_EQ(questions.size(), 1u) << "an open question is not asked again";

    auto cell = std::make_shared<std::atomic<float>>(0.5f);
    (void)questions.front().reply.send(std::pair<nodes::SharedUiState, nodes::SharedUiState>{cell, nullptr});
    ui.frame(body);
    ASSERT_TRUE(scratch_deck::playhead_position(rig.track_id).has_value());
    EXPECT_EQ(*scratch_deck::playhead_position(rig.track_id), 0.5f);
}

TEST(ScratchDeckPanel, DispatchDrawsTheDeckForItsUri) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    const std::vector<devices::InstrumentParamDescriptor> descriptors = {{10, 0, 1, 0}};
    EditorKind kind = EditorKind::None;
    ui.frame([&] {
        in_window([&] {
            InstrumentPanelArgs args{rig.overrides, descriptors, rig.ch.tx, rig.track, "builtin://scratch-deck",
                                     rig.detached,  rig.zoom};
            kind = instrument_panel(args);
        });
    });
    EXPECT_EQ(kind, EditorKind::ScratchDeck);
    EXPECT_NE(ui.window().widgets.find("Transpose"), nullptr);
    EXPECT_NE(find_ending(ui, "  Detach"), nullptr);
}

}  // namespace
}  // namespace plix::synth_panels::test

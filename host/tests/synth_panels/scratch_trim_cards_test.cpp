// The scratch deck's trim strip: the jog strip that scrubs the deck, the platter's turning, the
// sample window and its handles, the sample controls and the knob rows, each through the commands
// the panel sends.

#include "scratch_deck_support.hpp"
#include "frame_io/drawn_cursor.hpp"

#include "synth_panels/scratch_deck_sample.hpp"
#include "synth_panels/scratch_trim_cards.hpp"
#include "synth_panels/scratch_turntable.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <thread>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
namespace cmd = commands::cmd;
constexpr float pi = std::numbers::pi_v<float>;

// Half the strip's height is a full jog, and upwards is positive: 30 points up on a strip of 200
// gives 30 / 100 = 0.3. Fine mode multiplies by 0.2, giving 0.06. The last row fixes the order of
// the two steps: 500 points down is -5, times 0.2 is -1.0, so the scaling comes before the clamp
// to -1..1. Clamping first would leave -0.2.
TEST(ScratchDeckTurntable, JogFollowsThePointerAndPlatterTurnsTheShortWay) {
    struct Jog {
        float dy, h;
        bool fine;
        float jog;
    } jogs[] = {{-30, 200, false, 0.3f}, {-30, 200, true, 0.06f}, {40, 200, false, -0.4f}, {-500, 200, false, 1.0f},
                {500, 200, true, -1.0f}};
    for (const auto& j : jogs)
        EXPECT_NEAR(scratch_deck::jog_from_pointer(j.dy, j.h, j.fine), j.jog, 1e-6) << j.dy << " fine " << j.fine;

    // u and last are positions on a circle of length 1, and their difference is taken the short
    // way round: from 0.98 to 0.02 is +0.04, not -0.96. A forward move gives a negative angle.
    // Where the playhead gives no movement the step is 1.2 pi times jog times dt, with dt capped
    // at 0.1 s, so a frame of 2 s turns the platter by 0.12 pi. The fourth row has u at 0 after
    // 0.5 and still expects the jog's step, not half a turn.
    struct Step {
        const char* what;
        float u;
        std::optional<float> last;
        float jog, dt, step;
    } steps[] = {
        {"forward with the playhead", 0.30f, 0.25f, 0, 1 / 60.f, -2 * pi * 0.05f},
        {"a wrap turns the short way", 0.02f, 0.98f, 0, 1 / 60.f, -2 * pi * 0.04f},
        {"and backwards", 0.98f, 0.02f, 0, 1 / 60.f, 2 * pi * 0.04f},
        {"the playhead stopped: the jog turns it", 0.0f, 0.5f, 1, 0.05f, 1.2f * pi * 0.05f},
        {"no previous frame", 0.4f, std::nullopt, -0.5f, 0.05f, -1.2f * pi * 0.025f},
        {"standing still", 0.4f, 0.4f, 1, 0.05f, 1.2f * pi * 0.05f},
        {"a long frame counts as a tenth of a second", 0.4f, 0.4f, 1, 2.0f, 1.2f * pi * 0.1f},
    };
    for (const auto& s : steps) EXPECT_NEAR(scratch_deck::platter_step(s.u, s.last, s.jog, s.dt), s.step, 1e-5) << s.what;
}

// Walks one gesture through press, fine move and release. sent() hands over what has arrived since
// the previous call, so each params_sent below sees the commands of its own step, and a command
// sent once too often shows up as a wrong count.
TEST(ScratchDeckTurntable, DraggingTheJogScrubsTheDeckAndLettingGoReturnsItToRest) {
    HeadlessUi ui(ImVec2(1500, 800));
    DeckRig rig;
    const auto body = rig.body();
    ui.frame(body);
    const auto* strip = ui.window().widgets.find("jog");
    ASSERT_NE(strip, nullptr);
    const ImVec2 c = strip->center();
    const float h = strip->max.y - strip->min.y;
    EXPECT_GE(h, 140.0f);
    EXPECT_LE(h, 260.0f);
    (void)rig.ch.sent();

    // The toolkit takes the pointer in whole points.
    const float up = std::floor(c.y - 30), down = std::floor(c.y + 50);
    ui.move_pointer(ImVec2(c.x, up));
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    auto sent = params_sent(rig.ch);
    // The touch goes out before the position, both in the frame of the press. The value is
    // measured from the strip's centre, not from where the drag began, so pressing off centre
    // moves the jog at once: 30 points up on a strip 200 high would send 0.3.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].param_id, scratch_deck::jog_touched_param);
    EXPECT_EQ(sent[0].value, 1.0f);
    EXPECT_EQ(sent[1].param_id, scratch_deck::jog_param);
    EXPECT_NEAR(sent[1].value, (c.y - up) / (h / 2), 1e-5);
    EXPECT_EQ(sent[1].track, rig.track);

    // Held with Shift: five times finer, and the touch is not sent again.
    ui.window().input.modifiers.shift = true;
    ui.move_pointer(ImVec2(c.x, down));
    ui.frame(body);
    ui.window().input.modifiers.shift = false;
    sent = params_sent(rig.ch);
    // The pointer has crossed the centre, so the sign flips. On a strip 200 high, 50 points below
    // the centre would be -0.5, and Shift makes it -0.1.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(sent[0].value, -0.2f * (down - c.y) / (h / 2), 1e-5);

    ui.press(false);
    ui.frame(body);
    sent = params_sent(rig.ch);
    // The release follows the order of the press, touch first and then the position. The jog goes
    // to exactly 0 although the pointer still lies below the centre.
    ASSERT_EQ(sent.size(), 2u) << "both in the frame of the release";
    EXPECT_EQ(sent[0].param_id, scratch_deck::jog_touched_param);
    EXPECT_EQ(sent[0].value, 0.0f);
    EXPECT_EQ(sent[1].param_id, scratch_deck::jog_param);
    EXPECT_EQ(sent[1].value, 0.0f);
    ui.frame(body);
    EXPECT_TRUE(params_sent(rig.ch).empty()) << "at rest nothing more is sent";
}

TEST(ScratchDeckTurntable, PlatterRingShowsTheSampleWindowOnlyWhenItHasFrames) {
    // The ring is recognised by its exact colour in the drawn output, so the panel and this
    // constant have to change together. Another shape painted in the same colour would make the
    // undrawn cases fail.
    const ImU32 ring = IM_COL32(200, 210, 220, 140);
    struct Case {
        const char* what;
        std::size_t frames;  // none: the built-in chirp
        // A negative value is a marker, not a position: it selects the case that installs an empty
        // waveform, and it is raised to 0 before it reaches the parameters. With frames at 0 and
        // an anchor of 0 or more, nothing is installed and the chirp stays.
        float anchor;
        bool drawn;
    } cases[] = {
        {"the chirp's first quarter second", 0, 0.0f, true},
        {"an anchor beyond the sample's end", 0, 5.0f, false},
        {"a sample of one frame", 1, 0.0f, false},
        {"a sample that decoded to nothing", 0, -1.0f, false},
    };
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1500, 800));
        DeckRig rig;
        rig.params[scratch_deck::anchor_param] = std::max(c.anchor, 0.0f);
        const auto body = rig.body();
        // The waveform is installed ahead of the body, so the panel's first drawing already finds
        // it. The buffer holds two values a frame: one frame is two floats, and zero frames give
        // an empty vector behind a pointer that is not null.
        ui.frame([&] {
            if (c.frames > 0 || c.anchor < 0)
                scratch_deck::set_waveform(rig.track_id, std::make_shared<const std::vector<float>>(2 * c.frames, 0.5f));
            body();
        });
        ui.frame(body);
        EXPECT_EQ(ui.has_colour(ring), c.drawn) << c.what;
    }
}

TEST(ScratchDeckTrim, WindowFollowsTheParametersWithinTheSample) {
    // Parameter 1 is the anchor and 2 the range, in seconds. The start stops 0.02 s before the
    // sample's end: an anchor of 9 on one second becomes 0.98 and leaves a length of 0.02. Without
    // a range the length is 2 s, or the whole sample if that is shorter, so 24000 frames at 48 kHz
    // give 0.5. Zero frames count as 0.02 s, which keeps length and source above zero.
    struct Case {
        const char* what;
        std::map<std::uint32_t, float> params;
        std::size_t frames;
        float start, length, source;
    } cases[] = {
        {"no range: the first two seconds", {}, 48000 * 5, 0, 2, 5},
        {"no range on a short sample: all of it", {}, 24000, 0, 0.5f, 0.5f},
        {"an anchor beyond the end stops short of it", {{1, 9}, {2, 1}}, 48000, 0.98f, 0.02f, 1},
        {"a range past the end is cut", {{1, 0.5f}, {2, 3}}, 48000, 0.5f, 0.5f, 1},
        {"an empty sample still has a window", {}, 0, 0, 0.02f, 0.02f},
    };
    for (const auto& c : cases) {
        const auto w = scratch_deck::trim_window(c.params, c.frames, 48000);
        EXPECT_NEAR(w.start, c.start, 1e-6) << c.what;
        EXPECT_NEAR(w.length, c.length, 1e-6) << c.what;
        EXPECT_NEAR(w.source, c.source, 1e-6) << c.what;
    }
    using D = scratch_deck::TrimDrag;
    // The starting window runs from 0.25 to 0.75 in a one-second sample. Dragging one edge keeps
    // the other: a start at 0.1 gives 0.75 - 0.1 = 0.65, and a start at 0.9 is held at 0.75 - 0.02
    // = 0.73. Dragging the band keeps the length of 0.5, so its start is limited to 0..0.5.
    const scratch_deck::TrimWindow w{0.25f, 0.5f, 1.0f};
    struct Drag {
        const char* what;
        D kind;
        float value, start, length;
    } drags[] = {
        {"start past the end stops 0.02 before it", D::Start, 0.9f, 0.73f, 0.02f},
        {"start moves, the end stays", D::Start, 0.1f, 0.1f, 0.65f},
        {"end before the start stops 0.02 after it", D::End, 0.0f, 0.25f, 0.02f},
        {"end past the sample stops at its end", D::End, 3.0f, 0.25f, 0.75f},
        {"the band stops at the sample's end, keeping its length", D::Band, 0.9f, 0.5f, 0.5f},
        {"and at its start", D::Band, -0.9f, 0.0f, 0.5f},
    };
    for (const auto& d : drags) {
        const auto out = scratch_deck::dragged_window(w, d.kind, d.value);
        EXPECT_NEAR(out.start, d.start, 1e-6) << d.what;
        EXPECT_NEAR(out.length, d.length, 1e-6) << d.what;
    }
}

TEST(ScratchDeckTrim, TheWindowsBodyShowsTheOpenHandAndItsHandlesTheResizeCursor) {
    HeadlessUi ui(ImVec2(1500, 800));
    DeckRig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const auto* start = ui.window().widgets.find("scratch_deck_trim_start");
    const auto* end = ui.window().widgets.find("scratch_deck_trim_end");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    const float y = start->center().y;
    // Both positions are worked out before the loop draws more frames. The first lies midway
    // between the handles; the second lies on the start handle, where no drawn cursor is asked
    // for.
    const struct {
        float x;
        frame_io::DrawnCursor cursor;
    } cases[] = {{(start->center().x + end->center().x) / 2, frame_io::DrawnCursor::Grab},
                 {start->center().x, frame_io::DrawnCursor::None}};
    for (const auto& c : cases) {
        ui.move_pointer(ImVec2(c.x, y));
        ui.frame(body);
        ui.frame(body);
        EXPECT_EQ(frame_io::drawn_cursor_asked(), c.cursor) << c.x;
    }
}

TEST(ScratchDeckTrim, HandlesAndDoubleClickEditTheWindowInTheMapAndTheEngine) {
    HeadlessUi ui(ImVec2(1500, 800));
    DeckRig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    // The built-in chirp: one second, the window all of it while no range is set.
    const auto* start = ui.window().widgets.find("scratch_deck_trim_start");
    const auto* end = ui.window().widgets.find("scratch_deck_trim_end");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    const ImVec2 from = start->center();
    const float right = end->center().x;
    (void)rig.ch.sent();
    ui.move_pointer(from);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    EXPECT_TRUE(params_sent(rig.ch).empty()) << "a press that moves nothing sends nothing";
    // The pointer ends 100 points beyond the right handle. The window is still 0 to 1, so the
    // start is held at 1 - 0.02 = 0.98 and the range shrinks to 0.02. Both values go out as one
    // pair, anchor first, and the release adds nothing.
    ui.move_pointer(ImVec2(right + 100, from.y));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    auto sent = params_sent(rig.ch);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].param_id, scratch_deck::anchor_param);
    EXPECT_NEAR(sent[0].value, 0.98f, 1e-5);
    EXPECT_EQ(sent[1].param_id, scratch_deck::range_param);
    EXPECT_NEAR(sent[1].value, 0.02f, 1e-5);
    EXPECT_NEAR(rig.params.at(scratch_deck::anchor_param), 0.98f, 1e-5);

    // A double click on the strip takes the window back to the whole sample.
    ui.frame(body);
    ui.move_pointer(ImVec2(from.x + 20, from.y));
    ui.frame(body);
    for (bool down : {true, false, true, false}) ui.press(down), ui.frame(body);
    sent = params_sent(rig.ch);
    // The first of the two clicks may send commands as well, so the pair that matters is read from
    // the end. The range is written as the full second, 1.0, and not returned to the unset state
    // the test began with.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2].param_id, scratch_deck::anchor_param);
    EXPECT_EQ(sent[sent.size() - 2].value, 0.0f);
    EXPECT_EQ(sent.back().param_id, scratch_deck::range_param);
    EXPECT_NEAR(sent.back().value, 1.0f, 1e-5);
    EXPECT_EQ(rig.params.at(scratch_deck::anchor_param), 0.0f);
    EXPECT_NEAR(rig.params.at(scratch_deck::range_param), 1.0f, 1e-5);
}

// A handle is grabbed anywhere in its zone and moves by what the pointer moves, never jumping to
// the pointer; its zone stays on the strip at either end.
TEST(ScratchDeckTrim, AHandleGrabbedBesideItsLineMovesByThePointersWayOnly) {
    HeadlessUi ui(ImVec2(1500, 800));
    DeckRig rig;
    rig.params[scratch_deck::anchor_param] = 0.25f;
    rig.params[scratch_deck::range_param] = 0.5f;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const auto* start = ui.window().widgets.find("scratch_deck_trim_start");
    const auto* end = ui.window().widgets.find("scratch_deck_trim_end");
    const auto* strip = ui.window().widgets.find("scratch_deck_trim_body");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    ASSERT_NE(strip, nullptr);
    // The band runs from a quarter to three quarters of the one-second chirp: its width in points
    // gives the strip's scale.
    const float per_second = (end->center().x - start->center().x) / 0.5f;
    const float line = start->center().x;
    (void)rig.ch.sent();
    ui.move_pointer(ImVec2(line + 6, start->center().y));  // beside the line, inside the zone
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(params_sent(rig.ch).empty()) << "a press beside the line moves nothing";
    ui.move_pointer(ImVec2(line + 6 + 0.1f * per_second, start->center().y));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    const auto sent = params_sent(rig.ch);
    ASSERT_EQ(sent.size(), 2u);
    // 0.25 + 0.1 = 0.35, and the end at 0.75 leaves a range of 0.75 - 0.35 = 0.4. The tolerance
    // leaves room for the pointer being taken in whole points.
    EXPECT_NEAR(sent[0].value, 0.35f, 0.01f) << "moved by the pointer's tenth of a second, not to the pointer";
    EXPECT_NEAR(sent[1].value, 0.4f, 0.01f) << "the end stays";

    // With the window over the whole sample both zones lie on the strip.
    rig.params[scratch_deck::anchor_param] = 0.0f;
    rig.params[scratch_deck::range_param] = 1.0f;
    ui.frame(body);
    ui.frame(body);
    start = ui.window().widgets.find("scratch_deck_trim_start");
    end = ui.window().widgets.find("scratch_deck_trim_end");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    const float left = start->min.x, right = end->max.x;
    ui.frame(body);
    const auto* band = ui.window().widgets.find("scratch_deck_trim_body");
    ASSERT_NE(band, nullptr);
    // The band's zone starts and ends half a handle inside the strip's ends.
    constexpr float half = 14;  // a handle's zone reaches this far either side of its line
    EXPECT_GE(left, band->min.x - half - 1) << "the start's zone stays on the strip";
    EXPECT_LE(right, band->max.x + half + 1) << "the end's zone stays on the strip";
}

// The window holds no end, so the header works it out as start plus length, 0.5 + 0.25 = 0.75. The
// line is looked up as one widget by its full text, so a change of spacing, separator or digits
// fails the test.
TEST(ScratchDeckTrim, HeaderShowsTheWindowFigures) {
    HeadlessUi ui;
    ui.frame([&] {
        devices::test::in_window([&] { scratch_deck::trim_header({0.5f, 0.25f, 2.0f}, 2000); });
    });
    EXPECT_NE(ui.window().widgets.find("start 0.500s  \u00b7  end 0.750s  \u00b7  length 0.250s  \u00b7  source 2.000s"),
              nullptr);
}

TEST(ScratchDeckTrim, KnobsSendTheirOwnParameters) {
    HeadlessUi ui(ImVec2(1500, 800));
    DeckRig rig;
    const auto body = rig.body();
    // The ids are written as numbers, so the table pins the mapping apart from the panel's own
    // constants. Ids 1 and 2 are the anchor and range that feed the trim window.
    struct Knob {
        const char* label;
        std::uint32_t id;
    } knobs[] = {{"Gain", 0},   {"Intens", 4}, {"Live", 8},  {"Dust", 7},    {"AA", 6},
                 {"Rel", 5},    {"Len", 3},    {"Range", 2}, {"Anchor", 1}};
    for (const auto& k : knobs) {
        ui.frame(body);
        const auto* w = ui.window().widgets.find(k.label);
        ASSERT_NE(w, nullptr) << k.label;
        (void)rig.ch.sent();
        ui.move_pointer(w->center());
        ui.frame(body);
        ui.press(true);
        ui.frame(body);
        ui.move_pointer(ImVec2(w->center().x, w->center().y - 40));
        ui.frame(body);
        ui.press(false);
        ui.frame(body);
        const auto sent = params_sent(rig.ch);
        ASSERT_FALSE(sent.empty()) << k.label;
        // A drag may send several commands, so their count is left open. They must carry this
        // knob's id, and the last value must be the one left in the map.
        for (const auto& s : sent) EXPECT_EQ(s.param_id, k.id) << k.label;
        EXPECT_EQ(rig.params.at(k.id), sent.back().value) << k.label;
    }
}

TEST(ScratchDeckTrim, SampleControlsLoadResetAndAskForASound) {
    TempDir dir("deck_controls");
    HeadlessUi ui(ImVec2(1500, 800));
    DeckRig rig;
    const auto body = rig.body();
    const auto file = write_tone(dir.path / "loop.wav", 48000, 4800);

    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("(default chirp)"), nullptr);
    EXPECT_EQ(undrawable_labels(ui), std::vector<std::string>{});
    rig.dialogs.answers = {std::nullopt, file.string()};
    ASSERT_TRUE(click_ending(ui, body, "Load sample\u2026"));
    ui.frame(body);  // the dialog's answer is taken
    EXPECT_TRUE(sent_of<cmd::SetScratchDeckSample>(rig.ch.sent()).empty()) << "a cancelled dialog loads nothing";
    ASSERT_TRUE(click_ending(ui, body, "Load sample\u2026"));
    ui.frame(body);  // the dialog's answer is taken
    ASSERT_EQ(rig.dialogs.asked.size(), 2u);
    EXPECT_EQ(rig.dialogs.asked[0].title, "Load ScratchDeck sample");
    EXPECT_EQ(rig.dialogs.asked[0].name, "Audio");
    // The file is read on a job; the deck takes it as the frame logic hands it over.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Whatever id a load carries, it resolves to this rig's track. The loop calls
    // finish_sample_loads before its first check and again before each later one, so this thread
    // does the handing over, with 2 ms between tries and a minute as the limit.
    const auto place = [&](const Uuid&) { return std::optional<std::uint64_t>(rig.track); };
    for (scratch_deck::finish_sample_loads(rig.ch.tx, place); scratch_deck::sample_loads_pending();
         scratch_deck::finish_sample_loads(rig.ch.tx, place)) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the file was never read";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ui.frame(body);
    const auto loaded = sent_of<cmd::SetScratchDeckSample>(rig.ch.sent());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].sample->size(), 2u * 4800);
    EXPECT_NE(ui.window().widgets.find("loop.wav"), nullptr) << "the name shows beside the buttons";

    ASSERT_TRUE(click_ending(ui, body, "Reset"));
    const auto resets = sent_of<cmd::ResetScratchDeckSample>(rig.ch.sent());
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].track, rig.track);
    // The chirp is one second at 48 kHz with two values a frame, hence 2 x 48000.
    ui.frame([&] {
        EXPECT_EQ(scratch_deck::sample_name(rig.track_id), "(default chirp)");
        EXPECT_EQ(scratch_deck::waveform(rig.track_id)->size(), 2u * 48000) << "the chirp again";
        std::map<Uuid, std::string> paths;
        scratch_deck::hand_over_sample_paths(paths);
        ASSERT_EQ(paths.count(rig.track_id), 1u);
        EXPECT_EQ(paths.at(rig.track_id), "") << "the project forgets the file";
    });

    ASSERT_TRUE(click_ending(ui, body, "Create"));
    ASSERT_TRUE(click_ending(ui, body, "Create"));
    ui.frame([&] {
        // Taking a request clears it. The two presses leave one pending request for this track, so
        // the second take finds none.
        EXPECT_EQ(scratch_deck::take_deck_generation_request(), std::optional<Uuid>(rig.track_id));
        EXPECT_EQ(scratch_deck::take_deck_generation_request(), std::nullopt) << "one request, however many presses";
    });
}

}  // namespace
}  // namespace plix::synth_panels::test

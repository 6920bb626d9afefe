// The scratch deck's gesture recorder: a performance on the jog strip captured and thinned into a
// curve, auditioned at its own tempo, installed into a slot as one undoable step, exported and
// loaded back, and thrown away with the slot restored.

#include "scratch_deck_support.hpp"

#include "app/update_logic/frame_logic.hpp"
#include "../support/curve_steps.hpp"
#include "document/undo_history.hpp"
#include "document/undo_history.hpp"
#include "model/scratch_file.hpp"
#include "document/scratch_curve_slots.hpp"
#include "synth_panels/scratch_working_copies.hpp"
#include "synth_panels/scratch_recorder.hpp"
#include "synth_panels/scratch_turntable.hpp"
#include "ui/app_memory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
namespace cmd = commands::cmd;
namespace rec = scratch_deck::recorder;
using model::CurvePoint;

// The recorder is driven through the drawn panel by clicks and pointer moves, or its state is
// planted with store_state where the recording itself is not under test. What comes of it is read
// from the command channel, the history's curve steps, the editor's working copy and the
// recorder's state. Reading the channel empties it, so the tests clear it before a step and read
// it once after. State is read and stored inside a ui frame. Slots are counted from zero in
// commands and parameters, and from one on the buttons.
struct Installed {
    std::uint8_t slot;
    model::ScratchCurveSpec curve;
};
// The gesture travels behind a base class pointer, so its real type has to be asked for. A change
// that carries no curve is passed over, and commands of other kinds are dropped with the same
// read.
std::vector<Installed> curves_sent(devices::test::RecordingChannel& ch) {
    std::vector<Installed> out;
    for (auto& g : sent_of<cmd::SetScratchDeckGesture>(ch.sent())) {
        const auto* change = dynamic_cast<const synths::scratch_deck::GestureChange*>(g.gesture.get());
        if (change && change->gesture) out.push_back({change->slot, *change->gesture});
    }
    return out;
}

TEST(ScratchRecorderThinning, KeepsTheTurnsOfTheGestureAndDropsWhatLiesOnItsChords) {
    // Frames stand a tenth of a second apart, so the seven jogs of the zig-zag span 0.6 s and its
    // peak at 0.2 s lands at 1/3 of the curve.
    const auto frames_of = [](std::vector<float> jogs) {
        std::vector<rec::CaptureFrame> out;
        for (std::size_t i = 0; i < jogs.size(); ++i) out.push_back({static_cast<float>(i) * 0.1f, jogs[i]});
        return out;
    };
    // The expected points run over 0 to 1 whatever the times were: frames at 0.2 s and 0.6 s
    // become 0 and 1. Jog values are held within the range, so 2.0 ends as 1. The two bumps place
    // the tolerance between 0.015 and 0.03.
    struct Case {
        const char* what;
        std::vector<rec::CaptureFrame> frames;
        std::vector<CurvePoint> points;
    } cases[] = {
        {"nothing captured: a flat line", {}, {{0, 0}, {1, 0}}},
        {"one frame: a flat line", {{0, 0.7f}}, {{0, 0}, {1, 0}}},
        {"two frames stay", {{0.2f, -0.5f}, {0.6f, 2.0f}}, {{0, -0.5f}, {1, 1}}},
        {"a straight sweep keeps its ends", frames_of({-1, -0.5f, 0, 0.5f, 1}), {{0, -1}, {1, 1}}},
        {"a zig-zag keeps its turns", frames_of({0, 0.5f, 1, 0.5f, 0, -0.5f, -1}),
         {{0, 0}, {1 / 3.f, 1}, {1, -1}}},
        {"a bump within the tolerance goes", frames_of({0, 0.015f, 0}), {{0, 0}, {1, 0}}},
        {"one beyond it stays", frames_of({0, 0.03f, 0}), {{0, 0}, {0.5f, 0.03f}, {1, 0}}},
        {"frames at one time: distances from the start", {{0, 0}, {0, 0.5f}, {0, 0}}, {{0, 0}, {0, 0.5f}, {1, 0}}},
    };
    for (const auto& c : cases) {
        const auto got = rec::thin(c.frames);
        // Fatal, because the loop below reads the expected points by the index of the thinned
        // ones.
        ASSERT_EQ(got.size(), c.points.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].u, c.points[i].u, 1e-5) << c.what << " point " << i;
            EXPECT_NEAR(got[i].q, c.points[i].q, 1e-5) << c.what << " point " << i;
        }
    }
}

// A triangle of 50 points either side of the centre, a point a frame: turns at every hundredth
// frame. In whole points, as the toolkit takes the pointer.
int triangle(int i) {
    const int k = i % 200;
    // Rises by one from -50 to 50 and falls back: 0 gives -50, 99 gives 49, 100 gives 50, 199
    // gives -49 and 200 is -50 again.
    return k < 100 ? -50 + k : 50 - (k - 100);
}

// The row's heading is set in the strong face: its glyphs are the bold cut's.
TEST(ScratchRecorderRow, TheHeadingIsStrong) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    HeadlessUi ui(ImVec2(1500, 800));
    // Set before the first frame, so the heading is already drawn with this face.
    ui.shared().fonts.set_bold_path(bold);
    DeckRig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const auto* heading = ui.window().widgets.find("RECORDER");
    ASSERT_NE(heading, nullptr);
    const ImFontGlyph* strong = ui.shared().fonts.font(11, ui::FontFamily::Bold)->FindGlyphNoFallback('R');
    const ImFontGlyph* regular = ui.shared().fonts.font(11)->FindGlyphNoFallback('R');
    ASSERT_NE(strong, nullptr);
    ASSERT_NE(regular, nullptr);
    bool in_strong = false, in_regular = false;
    // Triangles without a texture, or further than a pixel outside the heading's box, are passed
    // over, so an R elsewhere in the panel does not count.
    for (const auto& t : ui.triangles()) {
        if (t.texture == nullptr || t.a.x < heading->min.x - 1 || t.a.x > heading->max.x + 1 || t.a.y < heading->min.y - 1 ||
            t.a.y > heading->max.y + 1)
            continue;
        // Exact comparison works because a glyph's texture corner is copied into the drawn
        // vertices unchanged. It tells which face's R was drawn, whatever the picture looks like.
        in_strong = in_strong || (t.uv.x == strong->U0 && t.uv.y == strong->V0);
        in_regular = in_regular || (t.uv.x == regular->U0 && t.uv.y == regular->V0);
    }
    EXPECT_TRUE(in_strong);
    EXPECT_FALSE(in_regular);
}

TEST(ScratchRecorderCapture, AJogPerformanceIsCappedThinnedAndInstalledAsOneUndoStep) {
    HeadlessUi ui(ImVec2(1500, 800));
    DeckRig rig;
    rig.params[9] = 2.0f;  // the third slot
    const auto body = rig.body();
    ASSERT_TRUE(ui.click("\u25cf Record", body));
    ui.frame(body);
    ASSERT_NE(find_ending(ui, "drag JOG to start"), nullptr);
    EXPECT_EQ(undrawable_labels(ui), std::vector<std::string>{});

    const auto* strip = ui.window().widgets.find("jog");
    ASSERT_NE(strip, nullptr);
    const ImVec2 c = strip->center();
    const float h = strip->max.y - strip->min.y;
    // The centre is rounded down to a whole pixel to match the whole steps of the triangle. Screen
    // y grows downwards, so an upward push is a subtraction.
    const auto y_of = [&](int i) { return std::floor(c.y) - static_cast<float>(triangle(i)); };
    // The expected jog comes from the panel's own conversion, with the offset to the unrounded
    // centre included, so the rounding above causes no difference.
    const auto jog_of = [&](int i) { return scratch_deck::jog_from_pointer(y_of(i) - c.y, h, false); };
    // The pointer is in place before the press, so the capture starts exactly on the first turn of
    // the triangle.
    ui.move_pointer(ImVec2(c.x, y_of(0)));
    ui.frame(body);
    ui.press(true);
    // One frame for each position, so the index of a captured frame is also its index in the
    // triangle. The run goes 400 frames beyond the cap of 600, and those must leave no trace.
    for (int i = 0; i < 1000; ++i) {
        ui.move_pointer(ImVec2(c.x, y_of(i)));
        ui.frame(body);
    }
    ui.press(false);
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("\u25cf REC \u00b7 600 frames"), nullptr) << "releasing does not stop it";
    ASSERT_TRUE(ui.click("Stop", body));
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("Preview \u00b7 600 raw \u2192 7 points"), nullptr);
    EXPECT_EQ(undrawable_labels(ui), std::vector<std::string>{});

    rec::ScratchRecorder state;
    // The recorder's state is kept in the ui's memory under the track's id, so it is read inside a
    // frame.
    ui.frame([&] { state = rec::load_state(rig.track_id); });
    ASSERT_EQ(state.frames.size(), rec::max_frames);
    // 600 frames have 599 gaps between them, and at 60 frames a second that is about 9.98 s.
    EXPECT_NEAR(state.duration_sec, 599 / 60.0f, 1e-3);
    // The ends and the five turns of the first 600 frames, at their places in the performance.
    ASSERT_EQ(state.points.size(), 7u);
    // The last entry is not a turn but the end at the cap, where the triangle stands at -49.
    const int turns[] = {0, 100, 200, 300, 400, 500, 599};
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_NEAR(state.points[k].u, turns[k] / 599.0f, 1e-4) << k;
        EXPECT_NEAR(state.points[k].q, jog_of(turns[k]), 1e-4) << k;
    }

    (void)rig.ch.sent();
    // The button says 3 for the slot that parameter 9 and the command below call 2.
    ASSERT_TRUE(click_ending(ui, body, "Save \u2192 slot 3"));
    const auto installed = curves_sent(rig.ch);
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].slot, 2u);
    EXPECT_EQ(installed[0].curve.position, state.points);
    EXPECT_EQ(installed[0].curve.name, "Recorded \u00b7 slot 3") << "named as the button counts the slots";
    EXPECT_EQ(installed[0].curve.category, "User");
    ui.frame([&] {
        // The steps are taken out of the rig and an empty list is left behind, so they cannot be
        // counted twice.
        const auto edits = app::undo_steps::test::curve_steps(std::exchange(rig.curve_steps, {}));
        ASSERT_EQ(edits.size(), 1u) << "one step of the history";
        EXPECT_EQ(edits[0].track, rig.track_id);
        EXPECT_EQ(edits[0].slot, 2u);
        ASSERT_TRUE(edits[0].before.has_value());
        EXPECT_EQ(*edits[0].before, document::factory_curve(2)) << "undo brings the slot's old gesture back";
        ASSERT_TRUE(edits[0].after.has_value());
        EXPECT_EQ(edits[0].after->position, state.points);
        EXPECT_EQ(document::working_copy(curve_editor::working_copies(), rig.track_id, 2).position, state.points)
            << "the editor shows the new gesture";
        // Saving finishes the take, so the recorder no longer offers it as a preview.
        EXPECT_EQ(rec::load_state(rig.track_id).state, rec::RecorderState::Idle);
    });
}

TEST(ScratchRecorderPreview, PlaysAtThePerformancesTempoAndDiscardRestoresTheSlot) {
    // Beats are duration * tempo / 60: 2 s at 120 gives 4. The result is held between 0.125 and
    // 32, so 20 s at 200, which would be 66.7, gives 32, and 0.02 s at 60 gives 0.125. A duration
    // as short as 0.005 s counts as none and keeps the present length of 3.
    struct Length {
        float duration, tempo, present, beats;
    } lengths[] = {{2, 120, 1, 4}, {2, 30, 1, 1}, {0.005f, 120, 3, 3}, {20, 200, 1, 32}, {0.02f, 60, 1, 0.125f}};
    for (const auto& l : lengths)
        EXPECT_NEAR(rec::preview_length(l.duration, l.tempo, l.present), l.beats, 1e-5) << l.duration << " s at " << l.tempo;

    HeadlessUi ui(ImVec2(1500, 800));
    DeckRig rig;
    // The value goes to the nearest slot, so 10.6 means 11, and the note is 60 + 11 = 71.
    rig.params[9] = 10.6f;  // slot 11, note 71
    rig.params[3] = 2.0f;
    rig.bpm = 120.0f;
    const auto body = rig.body();
    const std::vector<CurvePoint> points{{0, -1}, {0.5f, 1}, {1, 0}};
    ui.frame([&] {
        rec::ScratchRecorder r;
        r.points = points;
        r.duration_sec = 0.5f;
        r.state = rec::RecorderState::Preview;
        rec::store_state(rig.track_id, r);
    });
    (void)rig.ch.sent();
    ASSERT_TRUE(click_ending(ui, body, "\u25b6 Play"));
    // One read has to serve for the gesture, the length and the note, since a second one would
    // find the channel empty. The loop copies what it needs, and the list is moved away after it.
    auto sent = rig.ch.sent();
    std::vector<Installed> played;
    std::vector<cmd::SetInstrumentParam> length;
    for (auto& c : sent) {
        if (auto* g = c.get_if<cmd::SetScratchDeckGesture>()) {
            const auto* change = dynamic_cast<const synths::scratch_deck::GestureChange*>(g->gesture.get());
            ASSERT_NE(change, nullptr);
            played.push_back({change->slot, *change->gesture});
        }
        if (auto* p = c.get_if<cmd::SetInstrumentParam>()) length.push_back(*p);
    }
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].slot, 11u);
    EXPECT_EQ(played[0].curve.position, points);
    ASSERT_EQ(length.size(), 1u);
    EXPECT_EQ(length[0].param_id, 3u);
    // 0.5 s * 120 / 60 is one beat, in place of the 2 set above; Discard has to bring that 2 back.
    EXPECT_EQ(length[0].value, 1.0f) << "half a second at 120 beats a minute";
    const auto on = sent_of<cmd::LiveNoteOn>(std::move(sent));
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].pitch, 71u);
    EXPECT_EQ(on[0].velocity, 100u);

    // The preview ends by itself a beat (half a second at 120) and a tenth later, input or not.
    std::size_t offs = 0;
    // The release is due after 0.6 s, about 36 frames. The limit of 120 frames, or two seconds,
    // ends the loop if it does not come.
    for (int f = 0; f < 120 && offs == 0; ++f) {
        ui.frame(body);
        offs = sent_of<cmd::LiveNoteOff>(rig.ch.sent()).size();
    }
    EXPECT_EQ(offs, 1u);

    // By now the slot holds the recorded points. If this second Play saved the slot again, Discard
    // would bring back the recording and not the factory curve.
    ASSERT_TRUE(click_ending(ui, body, "\u25b6 Play"));
    (void)rig.ch.sent();
    // The click takes a few frames, far fewer than the preview's 36, so the one release counted
    // below comes from Discard and not from the preview running out.
    ASSERT_TRUE(click_ending(ui, body, "Discard"));
    sent = rig.ch.sent();
    std::vector<Installed> restored;
    std::vector<cmd::SetInstrumentParam> lengths_sent;
    std::size_t released = 0;
    for (auto& c : sent) {
        if (auto* g = c.get_if<cmd::SetScratchDeckGesture>()) {
            const auto* change = dynamic_cast<const synths::scratch_deck::GestureChange*>(g->gesture.get());
            ASSERT_NE(change, nullptr);
            restored.push_back({change->slot, *change->gesture});
        }
        if (auto* p = c.get_if<cmd::SetInstrumentParam>()) lengths_sent.push_back(*p);
        released += c.get_if<cmd::LiveNoteOff>() ? 1 : 0;
    }
    EXPECT_EQ(released, 1u) << "the running preview is released";
    // Two Plays lead to a single restoring command.
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].slot, 11u);
    EXPECT_EQ(restored[0].curve, document::factory_curve(11)) << "the curve saved at the first Play";
    ASSERT_EQ(lengths_sent.size(), 1u);
    EXPECT_EQ(lengths_sent[0].param_id, 3u);
    // The length from before the first Play, not the one beat that both previews used.
    EXPECT_EQ(lengths_sent[0].value, 2.0f);
    ui.frame([&] { EXPECT_EQ(rec::load_state(rig.track_id).state, rec::RecorderState::Idle); });
}

TEST(ScratchRecorderFiles, AnExportedGestureLoadsBackAsAPreview) {
    TempDir dir("deck_gestures");
    HeadlessUi ui(ImVec2(1500, 800));
    DeckRig rig;
    const auto body = rig.body();
    const std::vector<CurvePoint> points{{0, -1}, {0.25f, 0.5f}, {1, 1}};
    ui.frame([&] {
        rec::ScratchRecorder r;
        r.points = points;
        r.duration_sec = 1.5f;
        r.state = rec::RecorderState::Preview;
        rec::store_state(rig.track_id, r);
    });
    // The second dot tests the naming: only the last extension is removed, which leaves
    // "take.final" as the gesture's name.
    const auto file = dir.path / "take.final.scratch";
    rig.dialogs.answers = {file.string()};
    ASSERT_TRUE(click_ending(ui, body, "Save file\u2026"));
    ui.frame(body);  // the dialog's answer is taken
    ASSERT_EQ(rig.dialogs.asked.size(), 1u);
    EXPECT_EQ(rig.dialogs.asked[0].name, "ScratchDeck gesture");
    EXPECT_EQ(rig.dialogs.asked[0].title, "Export Scratch Gesture");
    EXPECT_EQ(rig.dialogs.asked[0].suggested_name, "gesture.scratch");
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    // Read with the model's own reader and not through the panel, so the file is checked on its
    // own before the import is tried.
    const auto recording = model::scratch_file::read_recording(text.str());
    ASSERT_TRUE(recording.ok()) << recording.error();
    EXPECT_EQ(recording->spec.name, "take.final");
    // Exact equality holds after the trip through text because values such as 0.25, 0.5 and 1.5
    // have exact binary forms.
    EXPECT_EQ(recording->spec.position, points);
    EXPECT_EQ(recording->duration_sec, 1.5f);

    // Clears the planted take, so the preview found at the end can only have come from the file.
    ASSERT_TRUE(click_ending(ui, body, "Discard"));
    rig.dialogs.answers = {file.string()};
    ASSERT_TRUE(click_ending(ui, body, "Load"));
    ui.frame(body);
    // The list of questions keeps growing, so the import is the second entry.
    ASSERT_EQ(rig.dialogs.asked.size(), 2u);
    EXPECT_EQ(rig.dialogs.asked[1].title, "Import Scratch Gesture");
    ui.frame([&] {
        const auto r = rec::load_state(rig.track_id);
        EXPECT_EQ(r.state, rec::RecorderState::Preview);
        EXPECT_EQ(r.points, points);
        EXPECT_EQ(r.duration_sec, 1.5f);
        // The raw frames are not part of an imported take; it consists of the points and the
        // duration.
        EXPECT_TRUE(r.frames.empty());
    });
}

}  // namespace
}  // namespace plix::synth_panels::test

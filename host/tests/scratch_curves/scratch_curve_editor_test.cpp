// The curve editor of the active slot, driven through the headless toolkit: points added, moved
// and deleted with the mouse reach the engine as whole curves and the undo queue as one step per
// change; gesture files exported and imported, and why one failed, in the toolbar.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "../support/scripted_file_dialogs.hpp"

#include "base/file_read.hpp"
#include "document/undo_history.hpp"
#include "../support/curve_steps.hpp"
#include "document/undo_history.hpp"
#include "model/scratch_file.hpp"
#include "synth_panels/scratch_curve_editor.hpp"
#include "document/scratch_curve_slots.hpp"
#include "synth_panels/scratch_working_copies.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "synths/scratch_deck/state.hpp"
#include "ui/track_memory.hpp"
#include "ui/context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plix::synth_panels::curve_editor {
namespace {

namespace fs = std::filesystem;
using model::CurvePoint;
using model::ScratchCurveSpec;

// Stands in for the file dialogs. It gives the same answer to opening and saving, at once, and
// keeps each request so that a test can check titles and suggested names. Without an answer it
// acts like a cancelled dialog.
struct AnsweringDialogs : app::FileDialogs {
    std::optional<std::string> answer;
    std::vector<app::FileFilter> asked;
    std::optional<std::string> save_file(const app::FileFilter& f) override {
        asked.push_back(f);
        return answer;
    }
    std::optional<std::string> open_file(const app::FileFilter& f) override {
        asked.push_back(f);
        return answer;
    }
};

// A deck with its editor, a recording command channel and fake dialogs. Tests change a field, draw
// a frame and then read what was sent or recorded. The chooser points to a member of the same
// object, so a Rig is used where it was built and not copied.
struct Rig {
    devices::test::HeadlessUi ui;
    devices::test::RecordingChannel ch;
    // Parameter 9 holds the active slot, so the editor shows slot 2, whose factory gesture is
    // Chirp.
    std::map<std::uint32_t, float> params{{9, 2.0f}};
    AnsweringDialogs dialogs;
    app::FileDialogs* chooser = &dialogs;  // the dialogs the editor is given
    app::FilePicks picks;
    std::uint64_t track = 1;
    Uuid track_id = Uuid::new_v4();
    std::vector<std::uint8_t> saved_state;
    document::CurveSteps curve_steps;  // what the editor recorded for the history
    std::function<void()> body() {
        return [this] {
            devices::test::in_window([&] {
                // The context is built anew in each frame, so a changed track, saved state or
                // chooser takes effect with the next one.
                EditorContext ctx{params, ch.tx, track, chooser, &picks, saved_state, track_id, &curve_steps};
                curve_editor(ctx);
            }, ImVec2(1000, 400));
            // As the window's frame does: an open file chooser is polled.
            (void)picks.poll(chooser);
        };
    }
    void frame() { ui.frame(body()); }
    // A click on the export or load button, then the frame that takes the dialog's answer.
    bool click_file(const std::string& label) {
        // The answer arrives through the poll after the editor has drawn, so one more frame is
        // needed before the editor can act on it.
        if (!ui.click(label, body())) return false;
        frame();
        return true;
    }
    // A reference to the stored copy of slot 2, not to a copy of it: assigning through it changes
    // what the editor shows next.
    ScratchCurveSpec& curve() { return document::working_copy(working_copies(), track_id, 2); }
    // The curves the engine was sent for this slot.
    std::vector<ScratchCurveSpec> sent() {
        // Reading takes the commands out of the channel, so each call reports just what came since
        // the last one. The tests depend on this when they expect nothing during a drag.
        std::vector<ScratchCurveSpec> out;
        for (auto& c : ch.sent())
            if (auto* g = c.get_if<commands::cmd::SetScratchDeckGesture>()) {
                // The command carries a general gesture object; the cast gets back to the slot and
                // curve inside it.
                auto* change = dynamic_cast<synths::scratch_deck::GestureChange*>(g->gesture.get());
                EXPECT_EQ(g->track, track);
                EXPECT_EQ(change->slot, 2);
                out.push_back(*change->gesture);
            }
        return out;
    }
    std::vector<app::undo_steps::test::CurveStep> queued() {
        std::vector<app::undo_steps::test::CurveStep> out;
        // The exchange leaves an empty list behind, so steps are reported once and a second call
        // shows only newer ones.
        ui.frame([&] { out = app::undo_steps::test::curve_steps(std::exchange(curve_steps, {})); });
        for (const auto& step : out) EXPECT_EQ(step.track, track_id) << "the step names the deck's track by identity";
        return out;
    }
    const ui::WidgetRecord& plot() {
        // The record comes from the frame drawn last, so at least one frame has to be drawn before
        // the plot can be asked for.
        const auto* w = ui.window().widgets.find("scratch curve plot");
        EXPECT_NE(w, nullptr);
        return *w;
    }
    // The screen point of (u, q) in the default view.
    ImVec2 at(float u, float q) {
        const auto& p = plot();
        // u runs from 0 to 1 over the width. q is measured from the middle, with 1 at 45 % of the
        // height, and is subtracted because screen y grows downwards. A q of 0.2 is thus 9 % of
        // the height above the centre.
        return ImVec2(p.min.x + u * (p.max.x - p.min.x), (p.min.y + p.max.y) * 0.5f - q * 0.45f * (p.max.y - p.min.y));
    }
    // The pointer gets a frame of its own before the button goes down, so the press meets a plot
    // that already knows what lies under it.
    void press_at(ImVec2 p) {
        ui.move_pointer(p);
        frame();
        ui.press(true);
        frame();
    }
    void move_to(ImVec2 p) {
        ui.move_pointer(p);
        frame();
    }
    void release() {
        ui.press(false);
        frame();
    }
};

TEST(ScratchCurvesEditor, AFreshSlotShowsItsFactoryGestureAndTheSlotFollowsParameterNine) {
    Rig rig;
    // The value is rounded, halves upwards, and held between 0 and 11: 2.5 gives 3, -0.4 gives 0,
    // and 12.7 rounds to 13 and is held at 11.
    for (auto [value, slot] : {std::pair{11.4f, 11}, {11.6f, 11}, {-0.4f, 0}, {12.7f, 11}, {2.5f, 3}}) {
        rig.params[9] = value;
        EXPECT_EQ(active_slot(rig.params), slot) << value;
    }
    rig.params[9] = 2.0f;
    rig.frame();
    EXPECT_EQ(rig.curve(), document::factory_curve(2));
    EXPECT_NE(rig.ui.window().widgets.find("scratch curve plot"), nullptr);
    EXPECT_TRUE(rig.sent().empty()) << "showing a slot sends nothing";
}

TEST(ScratchCurvesEditor, ASavedDecksCurvesAreShownAndFollowTheirTrack) {
    Rig rig;
    auto state = synths::scratch_deck::ScratchDeckState::make_default();
    ScratchCurveSpec mine = ScratchCurveSpec::make_default();
    mine.name = "Saved take";
    mine.position = {{0, 0.2f}, {0.6f, -0.4f}, {1, 0.8f}};
    state.slots[2] = mine;
    // An emptied slot differs from one holding a curve: the editor has to fall back to the factory
    // gesture for it.
    state.slots[5].reset();
    // The saved state is in place before the first frame, as the editor takes its curves from it
    // when it first shows the deck.
    rig.saved_state = synths::scratch_deck::encode_state(state);
    rig.frame();
    EXPECT_EQ(rig.curve(), mine) << "not the factory gesture the engine no longer plays";
    EXPECT_EQ(document::working_copy(working_copies(), rig.track_id, 5), document::factory_curve(5)) << "an empty slot shows its factory gesture";

    // A later state (a save) does not replace what the editor holds.
    rig.curve().name = "Edited";
    // This state has other curves than the edited copy. If the editor read it again, the name
    // "Edited" would be lost.
    rig.saved_state = synths::scratch_deck::encode_state(synths::scratch_deck::ScratchDeckState::make_default());
    rig.frame();
    EXPECT_EQ(rig.curve().name, "Edited");

    // Track 0 removed: the deck is drawn as track 0 and keeps its curves; another deck drawn as
    // track 1 has none of them.
    rig.track = 0;
    rig.frame();
    EXPECT_EQ(rig.curve().name, "Edited");
    EXPECT_FALSE(document::has_working_copy(working_copies(), Uuid::new_v4(), 2));
    rig.ui.frame([] { ui::forget_track_memory(ui::memory()); });
    EXPECT_FALSE(document::has_working_copy(working_copies(), rig.track_id, 2)) << "another project forgets them";
}

TEST(ScratchCurvesEditor, AClickAddsAPointADragMovesItAndEachChangeIsOneUndoStep) {
    Rig rig;
    rig.frame();
    const ScratchCurveSpec factory = rig.curve();
    // Chirp: (0, -1) (0.3, 1) (0.5, 0.9) (1, -1); a click at u 0.75 lands between the last two.
    rig.press_at(rig.at(0.75f, 0.2f));
    ASSERT_EQ(rig.curve().position.size(), 5u);
    EXPECT_NEAR(rig.curve().position[3].u, 0.75f, 0.01f);
    auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u) << "the insertion is sent at once";
    EXPECT_EQ(sent[0], rig.curve());

    // A q of 0.02 is close enough to the centre line to become exactly 0, which is why the
    // comparison below has no tolerance.
    rig.move_to(rig.at(0.8f, 0.02f));  // near the centre line: snaps to 0
    EXPECT_NEAR(rig.curve().position[3].u, 0.8f, 0.01f);
    EXPECT_EQ(rig.curve().position[3].q, 0.0f);
    // The drag aims at 0.2, but the neighbour sits at 0.5. The point stops 0.002 to its right, so
    // the order of the points by u is kept.
    rig.move_to(rig.at(0.2f, 0.5f));  // past its neighbour: stops short of it
    EXPECT_FLOAT_EQ(rig.curve().position[3].u, 0.5f + 0.002f);
    EXPECT_TRUE(rig.sent().empty()) << "nothing is sent during a drag";
    // The curve goes to the engine when the button is let go, once for the whole drag.
    rig.release();
    sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], rig.curve());

    auto steps = rig.queued();
    ASSERT_EQ(steps.size(), 2u) << "one step for the insertion, one for the move";
    // The two steps have to join: the first starts at the factory gesture, the second starts where
    // the first ended. Otherwise undo would jump over a state.
    EXPECT_EQ(steps[0].before, factory);
    EXPECT_EQ(steps[1].after, rig.curve());
    EXPECT_EQ(steps[1].before, steps[0].after);

    // A press and release on a point without moving: sent once, no step.
    rig.press_at(rig.at(0.3f, 1.0f));
    rig.release();
    // The release still sends the curve, but before and after are equal, so there is nothing to
    // undo.
    EXPECT_EQ(rig.sent().size(), 1u);
    EXPECT_TRUE(rig.queued().empty());

    // Shift-click deletes an interior point but not an end point.
    rig.ui.window().input.modifiers.shift = true;
    const ScratchCurveSpec before_delete = rig.curve();
    rig.press_at(rig.at(0.3f, 1.0f));
    rig.release();
    EXPECT_EQ(rig.curve().position.size(), 4u);
    // The end points hold the curve's range from 0 to 1, so shift-click must leave them in place.
    rig.press_at(rig.at(0.0f, -1.0f));
    rig.release();
    EXPECT_EQ(rig.curve().position.size(), 4u) << "the first point stays";
    EXPECT_EQ(rig.curve().position.front().u, 0.0f);
    rig.ui.window().input.modifiers.shift = false;
    steps = rig.queued();
    ASSERT_GE(steps.size(), 1u);
    EXPECT_EQ(steps[0].before, before_delete);
}

TEST(ScratchCurvesEditor, CtrlWheelZoomsAboutThePointerAndTheWheelAlonePansOnlyWhenZoomed) {
    Rig rig;
    rig.frame();
    const ImVec2 at = rig.at(0.25f, 0.0f);
    rig.ui.move_pointer(at);
    rig.frame();
    // Turns the wheel for one frame. The notches are written inside the frame, just before the
    // editor draws, and the modifier is cleared afterwards so that it does not reach the next
    // call.
    auto wheel = [&](float notches, bool ctrl) {
        rig.ui.window().input.modifiers.ctrl = ctrl;
        rig.ui.frame([&] {
            ImGui::GetIO().MouseWheel = notches;
            rig.body()();
        });
        rig.ui.window().input.modifiers.ctrl = false;
    };
    // The key has to be built just as the editor builds it, from the deck's identity and the slot,
    // here 2.
    const ImGuiID view_id = ui::memory_id("scratch_curve_view/" + rig.track_id.to_string() + "/2");
    auto view = [&] { return *ui::memory().get_persisted<CurveView>(view_id); };
    wheel(1, false);
    // At zoom 1 the whole curve is visible, so the only allowed pan is 0.
    EXPECT_EQ(view(), CurveView{}) << "no pan at zoom 1";
    wheel(1, true);
    // One notch is a quarter of a doubling: 2 to the power 0.25 is about 1.189.
    EXPECT_NEAR(view().zoom_x, std::exp2(0.25f), 1e-5f);
    // The pointer is a quarter of the way across, so pan + 0.25 / 1.189 has to stay 0.25, which
    // puts the pan at about 0.040.
    EXPECT_NEAR(view().pan_x + 0.25f / view().zoom_x, 0.25f, 1e-4f) << "u 0.25 stays under the pointer";
    const float pan = view().pan_x;
    wheel(-1, false);
    // A notch down moves the view right by a tenth of the visible width, here about 0.084. The pan
    // ends near 0.124, below its limit of about 0.159.
    EXPECT_NEAR(view().pan_x, pan + 0.1f / view().zoom_x, 1e-5f);
}

// A row of the picker drawn for the deck of `track` with no document: a click writes and sends the slot.
void picker_row(int row, std::uint8_t active, std::uint64_t track, const Uuid& deck, std::map<std::uint32_t, float>& params,
                commands::CommandSender& tx) {
    devices::InstrumentParamContext owner{params, {}, tx, track, {}, deck};
    gesture_picker_row(row, active, PickerGeometry{}, owner);
}

// The active slot is worked out from the parameters in each frame, so a click shows its effect in
// the next one.
TEST(ScratchCurvesEditor, APickerCellMakesItsSlotTheActiveOneAndNamesItsCurve) {
    devices::test::HeadlessUi ui;
    devices::test::RecordingChannel ch;
    const Uuid deck = Uuid::new_v4();
    std::map<std::uint32_t, float> params{{9, 0.0f}};
    auto body = [&] {
        devices::test::in_window([&] {
            for (int row = 0; row < 3; ++row)
                picker_row(row, active_slot(params), 4, deck, params, ch.tx);
        });
    };
    // The named curve is stored in a frame of its own, before the picker is first drawn. Slot 6
    // appears as "slot 07" because the labels count from 1.
    ui.frame([&] {
        ScratchCurveSpec loaded = document::factory_curve(6);
        loaded.name = "Loaded take";
        document::store_working_copy(working_copies(), deck, 6, loaded);
    });
    ASSERT_TRUE(ui.click("slot 07 Loaded take", body)) << "a set slot shows its curve's name";
    EXPECT_EQ(params[9], 6.0f);
    ASSERT_TRUE(ui.click("slot 12 Drill", body)) << "an untouched slot its factory gesture's";
    EXPECT_EQ(params[9], 11.0f);
    std::vector<float> slots;
    for (auto& c : ch.sent())
        if (auto* p = c.get_if<commands::cmd::SetInstrumentParam>()) {
            EXPECT_EQ(p->track, 4u);
            EXPECT_EQ(p->param_id, 9u);
            slots.push_back(p->value);
        }
    // One command for each click, in the order of the clicks. Drawing the rows sends no slot.
    EXPECT_EQ(slots, (std::vector<float>{6, 11}));
}

// A deck's edited curve belongs to its track wherever the track sits after the list changes,
// and comes back with it when undo brings a removed track back.
TEST(ScratchCurvesEditor, AnEditedCurveStaysWithItsDeckWhenTracksMoveOrComeBack) {
    // The track list itself is not built here. The cases differ in the index the deck is drawn at,
    // while its identity stays the same, and that is all the picker has to go by.
    struct Case {
        const char* what;
        std::uint64_t drawn_at;
    };
    const Case cases[] = {
        {"moved to the top", 0},
        {"moved down", 3},
        {"removed, then back by undo", 1},
        {"the track above removed", 0},
    };
    for (const auto& c : cases) {
        devices::test::HeadlessUi ui;
        devices::test::RecordingChannel ch;
        std::map<std::uint32_t, float> params{{9, 0.0f}};
        const Uuid deck = Uuid::new_v4();
        std::uint64_t index = 1;
        auto body = [&] {
            devices::test::in_window([&] {
                for (int row = 0; row < 3; ++row)
                    picker_row(row, active_slot(params), index, deck, params, ch.tx);
            });
        };
        ui.frame([&] {
            ScratchCurveSpec edited = document::factory_curve(2);
            edited.name = "Edited";
            // The curve is stored under the deck's identity while its index is still 1.
            document::store_working_copy(working_copies(), deck, 2, edited);
        });
        index = c.drawn_at;
        ui.frame(body);
        // Slot 2 is labelled 03. Had the name been looked up by index, the factory gesture's name
        // would stand here in the cases that move.
        EXPECT_NE(ui.window().widgets.find("slot 03 Edited"), nullptr) << c.what;
    }
}

TEST(ScratchCurvesEditor, ToolbarTextsAndViewLimits) {
    const std::pair<float, const char*> lengths[] = {{0.125f, "1/8"}, {0.75f, "3/4"}, {2.0f, "2"}, {2.0004f, "2"},
                                                     {0.3f, "0.3"}, {1.5f, "1.5"}, {2.25f, "2.25"}};
    // Common fractions are written as such, a tiny excess like 2.0004 is rounded away, and other
    // lengths are decimals without trailing zeros.
    for (auto [beats, text] : lengths) EXPECT_EQ(length_text(beats), text) << beats;

    CurveView v;
    zoom_x_about_centre(v, 0.5f);
    EXPECT_EQ(v, CurveView{}) << "no zoom below 1";
    v = {16, 0, 1, 0};
    zoom_x_about_centre(v, 2);
    EXPECT_EQ(v.zoom_x, 16) << "no zoom above 16";
    v = {2, 0.5f, 1, 0};
    // Halving from 2 gives zoom 1, where the whole width is visible, so the old pan of 0.5 has to
    // fall back to 0.
    zoom_x_about_centre(v, 0.5f);
    EXPECT_EQ(v.zoom_x, 1);
    EXPECT_EQ(v.pan_x, 0);
    // Each value is held to its own range. The zoom 40 becomes 16, and the furthest pan at that
    // zoom is 1 - 1/16, or 0.9375, so 7 is cut to that.
    EXPECT_EQ(in_ranges({40, 7, -3, 2}), (CurveView{16, 1 - 1.0f / 16, 1, 0}));
    // NaN fails every comparison, so a plain clamp could let it through. Each NaN turns into that
    // field's default, and the valid 4 beside it is kept.
    EXPECT_EQ(in_ranges({NAN, NAN, 4, NAN}), (CurveView{1, 0, 4, 0}));
}

TEST(ScratchFilesEditor, ExportWritesUnderTheChosenNameAndAnImportIsOneUndoStep) {
    Rig rig;
    const fs::path dir = fs::path(::testing::TempDir()) / "scratch_curve_editor_export";
    // Files left by an earlier run would spoil the count of entries below.
    fs::remove_all(dir);
    fs::create_directories(dir);
    rig.frame();
    rig.dialogs.answer = (dir / "my take.scratch").string();
    ASSERT_TRUE(rig.click_file(export_button_label()));
    ASSERT_FALSE(rig.dialogs.asked.empty());
    EXPECT_EQ(rig.dialogs.asked[0].name, "ScratchDeck curve");
    EXPECT_EQ(rig.dialogs.asked[0].title, "Export Scratch Curve");
    // The suggestion is made from the curve's own name.
    EXPECT_EQ(rig.dialogs.asked[0].suggested_name, "Chirp.scratch");
    auto text = read_text_file(dir / "my take.scratch");
    ASSERT_TRUE(text) << text.error();
    auto written = model::scratch_file::read_curve(*text);
    ASSERT_TRUE(written) << written.error();
    // The file takes its curve name from the chosen file name, without the extension, while the
    // positions are those of the slot.
    EXPECT_EQ(written->name, "my take");
    EXPECT_EQ(written->position, document::factory_curve(2).position);
    EXPECT_EQ(rig.curve().name, "Chirp") << "the working copy keeps its name";
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    // Exactly one entry means that nothing but the chosen file remains in the folder.
    EXPECT_EQ(entries, 1u) << "no temporary file is left";

    // A recording file into the slot: its curve, the open gain added, one undo step.
    ScratchCurveSpec recorded = ScratchCurveSpec::make_default();
    recorded.name = "Recorded";
    recorded.position = {{0, 0.5f}, {0.4f, -0.2f}, {1, 0.9f}};
    // A gain that is not fully open, so that the open gain expected after the import cannot come
    // from this curve.
    recorded.gain = {{0.3f, 0.5f}};
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the import reads it.
        std::ofstream(dir / "rec.scratch") << model::scratch_file::write_recording({3.5f, recorded});
    }
    rig.dialogs.answer = (dir / "rec.scratch").string();
    ASSERT_TRUE(rig.click_file(load_button_label()));
    EXPECT_EQ(rig.dialogs.asked.back().title, "Import Scratch Curve");
    EXPECT_EQ(rig.curve().name, "Recorded");
    EXPECT_EQ(rig.curve().position, recorded.position);
    // Two points of value 1 at the ends keep the gain open over the whole gesture.
    EXPECT_EQ(rig.curve().gain, (std::vector<CurvePoint>{{0, 1}, {1, 1}}));
    auto sent = rig.sent();
    // A count of one also shows that the export before it sent nothing to the engine.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], rig.curve());
    auto steps = rig.queued();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].before, document::factory_curve(2));
    EXPECT_EQ(steps[0].after, rig.curve());
    fs::remove_all(dir);
}

// The dialog stays open across frames: the editor goes on drawing, the file is written or read
// only once the answer arrives, and a cancelled dialog changes nothing.
TEST(ScratchFilesEditor, ExportAndImportWaitForTheDialogsAnswerAndACancelDoesNothing) {
    const fs::path dir = fs::path(::testing::TempDir()) / "scratch_curve_editor_open_dialog";
    ScratchCurveSpec recorded = ScratchCurveSpec::make_default();
    recorded.name = "Recorded";
    recorded.position = {{0, 0.5f}, {0.4f, -0.2f}, {1, 0.9f}};
    const struct {
        const char* what;
        std::string (*button)();
        const char* title;
        const char* file;
        // Tells whether the action has taken effect: for an export the chosen file exists, for an
        // import the slot holds the recorded positions. The same test serves before the answer,
        // after it and after a cancel.
        std::function<bool(Rig&, const fs::path&)> landed;
    } cases[] = {
        {"export", export_button_label, "Export Scratch Curve", "out.scratch",
         [](Rig&, const fs::path& chosen) { return fs::exists(chosen); }},
        {"import", load_button_label, "Import Scratch Curve", "rec.scratch",
         [](Rig& rig, const fs::path&) { return rig.curve().position == std::vector<CurvePoint>{{0, 0.5f}, {0.4f, -0.2f}, {1, 0.9f}}; }},
    };
    for (const auto& c : cases) {
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (cancel ? ", cancelled" : ""));
            fs::remove_all(dir);
            fs::create_directories(dir);
            // The recording is written for the export cases too, which choose another name, so it
            // does not count as their result.
            std::ofstream(dir / "rec.scratch") << model::scratch_file::write_recording({3.5f, recorded});
            Rig rig;
            plix::test::ScriptedFileDialogs scripted;
            // The answer is held back for six polls, so several frames are drawn while the dialog
            // is open.
            scripted.file_polls_before_answer = 6;
            const fs::path chosen = dir / c.file;
            // An empty answer stands for a cancelled dialog.
            scripted.answers = {cancel ? std::nullopt : std::optional<std::string>(chosen.string())};
            rig.chooser = &scripted;
            rig.frame();
            // The plain click is used here, not click_file, whose extra frame would use up one of
            // the polls.
            ASSERT_TRUE(rig.ui.click(c.button(), rig.body()));
            ASSERT_TRUE(scripted.file_open) << "the dialog is still open after the click";
            ASSERT_EQ(scripted.titles, std::vector<std::string>{c.title});
            int drawn_while_open = 0;
            // The limit of 30 frames ends the loop if no answer comes; the assertion after it then
            // reports that.
            for (int i = 0; i < 30 && scripted.file_open; ++i) {
                // Checked ahead of each frame, while the dialog is known to be open.
                EXPECT_FALSE(c.landed(rig, chosen)) << "acted on before the answer, frame " << i;
                rig.frame();
                if (rig.ui.window().widgets.find(c.button())) ++drawn_while_open;
            }
            ASSERT_FALSE(scripted.file_open) << "the dialog never answered";
            EXPECT_GE(drawn_while_open, 6) << "the editor went on drawing while the dialog was open";
            // The answer may arrive after the editor has drawn its frame, so one more is drawn for
            // the editor to act on it.
            rig.frame();
            EXPECT_EQ(c.landed(rig, chosen), !cancel);
            // An export leaves the curve as it is, so only an import that was not cancelled sends
            // one. Comparing with a std::string compares the text and not the pointers.
            EXPECT_EQ(rig.sent().size(), c.what == std::string("import") && !cancel ? 1u : 0u);
        }
    }
    fs::remove_all(dir);
}

TEST(ScratchFilesEditor, AFailedImportOrExportChangesNothingAndShowsWhyInTheToolbar) {
    Rig rig;
    const fs::path dir = fs::path(::testing::TempDir()) / "scratch_curve_editor_failures";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Draws a frame first, so the message is searched for among the labels of the current toolbar
    // and not those from before the failure.
    auto toolbar_says = [&](const std::string& words) {
        rig.frame();
        for (const auto& w : rig.ui.window().widgets.this_frame())
            if (w.label.find(words) != std::string::npos) return true;
        return false;
    };
    rig.frame();
    const ScratchCurveSpec before = rig.curve();

    struct BadFile {
        const char* what;
        std::string text;
        const char* reason;
    };
    // Each text breaks one rule, and its reason has to appear in the message. The large one is
    // 2097152 spaces followed by {}, two bytes over 2 MiB; spaces ahead of a value are valid JSON,
    // so its size alone is the cause.
    const BadFile files[] = {
        {"duplicate field", R"({"name": "a", "name": "b", "position": []})", "duplicate field `name`"},
        {"missing q", R"({"position": [{"u": 0}, {"u": 1, "q": 1}]})", "missing field `q`"},
        {"text in a number", R"({"length_beats_ref": "1.0"})", "invalid type"},
        {"2 MiB", std::string(2u << 20, ' ') + "{}", "file too large"},
        {"trailing text", R"({"position": [{"u": 0, "q": 0}, {"u": 1, "q": 1}]} x)", "trailing characters"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const fs::path path = dir / "bad.scratch";
        {
            std::ofstream(path, std::ios::trunc) << f.text;
        }
        rig.dialogs.answer = path.string();
        ASSERT_TRUE(rig.click_file(load_button_label()));
        // A refused file must leave the curve, the engine and the history untouched, even where
        // part of it could be read.
        EXPECT_EQ(rig.curve(), before);
        EXPECT_TRUE(rig.sent().empty());
        EXPECT_TRUE(rig.queued().empty());
        EXPECT_TRUE(toolbar_says(std::string("Import failed: ")));
        EXPECT_TRUE(toolbar_says(f.reason)) << file_error(rig.track_id, 2);
    }

    // An export that cannot replace its target (a folder of that name) leaves it as it was.
    const fs::path target = dir / "keep.scratch";
    // A folder with something in it cannot be replaced by a file, which makes the export fail at
    // its target on any user account.
    fs::create_directories(target);
    {
        std::ofstream(target / "inside") << "old";
    }
    rig.dialogs.answer = target.string();
    ASSERT_TRUE(rig.click_file(export_button_label()));
    EXPECT_TRUE(toolbar_says("Export failed: ")) << file_error(rig.track_id, 2);
    auto kept = read_text_file(target / "inside");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, "old");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    // The two entries are the last bad file and the folder itself.
    EXPECT_EQ(entries, 2u) << "no temporary file is left beside it";

    // The next export that succeeds clears the message.
    rig.dialogs.answer = (dir / "fine.scratch").string();
    ASSERT_TRUE(rig.click_file(export_button_label()));
    // The search covers both "Import failed" and "Export failed", so neither message may remain.
    EXPECT_FALSE(toolbar_says("failed"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace plix::synth_panels::curve_editor

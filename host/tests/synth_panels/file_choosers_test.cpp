// The instrument panels' file dialogs stay open across frames, as the desktop's chooser does: the
// panel goes on drawing meanwhile, the file chosen is acted on once the answer arrives, and a
// cancelled dialog changes nothing.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "answering_drum_engine.hpp"
#include "scratch_deck_support.hpp"
#include "synth_test_support.hpp"

#include "app/file_picks.hpp"
#include "model/scratch_file.hpp"
#include "synth_panels/drum_host.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "synth_panels/scratch_recorder.hpp"
#include "synth_panels/synth_preset.hpp"
#include "synths/zirka/preset_file.hpp"
#include "ui/icons.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plix::synth_panels::test {
namespace {

namespace fs = std::filesystem;
namespace rec = scratch_deck::recorder;

// One instrument editor of one track (or the scratch deck's trim strip, which holds its file
// buttons), drawn headless with dialogs that answer only after they were polled a few times.
struct Panel {
    std::string uri;  // empty: the scratch deck's trim strip
    // The test overwrites this before the first frame with a number of its own for each run.
    std::uint64_t track = 4;
    Uuid track_id = Uuid::new_v4();
    ui::test::HeadlessUi ui{ImVec2(1700, 900)};
    devices::test::RecordingChannel ch;
    plix::test::ScriptedFileDialogs dialogs;
    app::FilePicks picks;
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    // One default clip, so the drum panel has a clip list to point at. The host inputs take the
    // addresses of this, macros and pending, so the storage lives in the Panel and keeps its
    // contents from frame to frame.
    std::vector<project::ClipState> clips{project::ClipState{model::Clip::make_default(), nullptr}};
    std::vector<model::MacroAssignment> macros;
    std::optional<zirkan::Pattern> pending;
    bool detached = false;
    float zoom = 1.0f;

    // Gives the function that draws one frame. It captures this, so the Panel must stay in place
    // and outlive it. The fields are read anew on each call: what a case's arrange sets up, even
    // uri, counts from the next frame on.
    std::function<void()> body() {
        return [this] {
            devices::test::in_window(
                [&] {
                    // The return below leaves only the inner lambda, so the poll at the end of the
                    // frame runs for the trim strip just as for the instrument panels.
                    if (uri.empty()) {
                        scratch_deck::DeckContext ctx{overrides, descriptors, ch.tx, track, &dialogs, &picks, {}, track_id};
                        scratch_deck::trim_strip(ctx, scratch_deck::trim_columns(1272, 1), 1);
                        return;
                    }
                    InstrumentPanelArgs args{overrides, descriptors, ch.tx, track, uri, detached, zoom, {}, &dialogs, &picks};
                    args.track_id = track_id;
                    // Lives until instrument_panel has returned, because args keeps only its
                    // address. It is filled in for each instrument, whichever uri is drawn.
                    ZirkaHostInputs drum{&clips, std::nullopt, &macros, &pending};
                    args.drum_host = &drum;
                    instrument_panel(args);
                },
                ImVec2(1700, 900));
            // As the window's frame does after drawing.
            (void)picks.poll(&dialogs);
        };
    }
};

// A 2 × 2 picture in the QOI format, every pixel written as an RGBA operation.
fs::path write_picture(const fs::path& path) {
    std::vector<unsigned char> b = {'q', 'o', 'i', 'f', 0, 0, 0, 2, 0, 0, 0, 2, 4, 0};
    for (int i = 0; i < 4; ++i) b.insert(b.end(), {0xff, 200, 120, 40, 255});
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is whole before its path is handed on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
}

// Shared by the export and the import case. Both compare it exactly, so 0.4f has to come back
// unchanged from the text of the recording.
const std::vector<model::CurvePoint> gesture{{0, -1}, {0.4f, 0.5f}, {1, 1}};

// One dialog of one panel. The test runs arrange once before the first frame, then asks landed
// before each frame while the dialog is open and once more at the end. So landed must be false
// right after arrange, must turn true only through the chosen file, and must not change what it
// looks at.
struct Case {
    const char* what;
    const char* uri;
    std::string button;  // the end of its label: icons lead some
    const char* title;
    // Readies the panel and the file the dialog will name; gives the path it answers with.
    std::function<fs::path(Panel&, const fs::path& dir)> arrange;
    // The chosen file was acted on, as before the dialogs stayed open.
    std::function<bool(Panel&, const fs::path& chosen)> landed;
};

// The rows capture the two helpers below by copy, as they are called after this function has
// returned.
std::vector<Case> cases() {
    // An absent parameter reads as 0, which matches no value a case waits for, so a fresh or
    // cancelled panel counts as not loaded.
    const auto preset_value = [](Panel& p) { return p.overrides.contains(16) ? p.overrides.at(16) : 0.0f; };
    const auto drum = [](Panel& p) { return zirka_editor_state(p.track_id); };
    return {
        {"a synth preset saved", "builtin://polysynth", "Save\u2026", "Save Synth Preset",
         [](Panel& p, const fs::path& dir) {
             p.descriptors = polysynth_descriptor_list();
             p.overrides = {{16, 1234.5f}};
             return dir / "lead.psynth";
         },
         [](Panel&, const fs::path& chosen) {
             // Until the panel has written the file this load fails, and the && keeps the missing
             // result from being read.
             auto saved = load_preset_file(chosen);
             return saved && saved->params.at(16) == 1234.5f;
         }},
        {"a synth preset loaded", "builtin://polysynth", "Load\u2026", "Load Synth Preset",
         [](Panel& p, const fs::path& dir) {
             p.descriptors = polysynth_descriptor_list();
             // EXPECT and not ASSERT, since a fatal assertion can't be used in a lambda that
             // returns a value.
             EXPECT_TRUE(save_preset_file(dir / "pad.psynth", {{16, 777.0f}}, p.descriptors));
             return dir / "pad.psynth";
         },
         [=](Panel& p, const fs::path&) { return preset_value(p) == 777.0f; }},
        {"a drum preset saved", "builtin://zirka", "Save", "Save ZIRKAN Preset",
         [](Panel& p, const fs::path& dir) {
             p.descriptors = {{0, 20, 2000, 100}};
             return dir / "groove";
         },
         [=](Panel& p, const fs::path& chosen) {
             // The dialog answers "groove" without an extension, and the file is looked for as
             // "groove.zirkan": the saving side has to add the ending, while the status shows the
             // bare name.
             return fs::exists(chosen.string() + ".zirkan") && drum(p)->status == "Saved: groove";
         }},
        {"a drum preset loaded", "builtin://zirka", "Load", "Load ZIRKAN Preset",
         [](Panel& p, const fs::path& dir) {
             p.descriptors = {{0, 20, 2000, 100}};
             synths::zirka::ZirkanPreset preset;
             preset.morph = 0.75f;
             EXPECT_TRUE(synths::zirka::save_zirkan_preset(dir / "other.zirkan", preset));
             return dir / "other.zirkan";
         },
         [=](Panel& p, const fs::path&) { return drum(p)->morph == 0.75f && drum(p)->status == "Loaded: other"; }},
        {"a picture loaded", "builtin://iris", ui::icons::label(ui::icons::folder_open, "Load"), "Load image for Iris",
         [](Panel& p, const fs::path& dir) {
             p.descriptors = iris_descriptor_list();
             return write_picture(dir / "view.qoi");
         },
         [](Panel& p, const fs::path&) { return p.ui.window().widgets.find("view.qoi") != nullptr; }},
        {"a sample loaded", "", "Load sample\u2026", "Load ScratchDeck sample",
         [](Panel& p, const fs::path& dir) {
             p.descriptors = deck_descriptor_list();
             return write_tone(dir / "loop.wav", 48000, 480);
         },
         [](Panel&, const fs::path&) { return scratch_deck::sample_loads_pending(); }},
        {"a gesture exported", "", "Save file\u2026", "Export Scratch Gesture",
         [](Panel& p, const fs::path& dir) {
             p.descriptors = deck_descriptor_list();
             // The recorder's state is stored inside a frame of its own, under the same track_id
             // the trim strip is given, so the strip finds a finished gesture when it is first
             // drawn.
             p.ui.frame([&] {
                 rec::ScratchRecorder r;
                 r.points = gesture;
                 r.duration_sec = 1.5f;
                 r.state = rec::RecorderState::Preview;
                 rec::store_state(p.track_id, r);
             });
             return dir / "take.scratch";
         },
         [](Panel&, const fs::path& chosen) {
             std::ifstream in(chosen);
             const std::string text{std::istreambuf_iterator<char>(in), {}};
             auto recording = model::scratch_file::read_recording(text);
             return recording && recording->spec.position == gesture;
         }},
        {"a gesture imported", "", fmt::format("{} Load", ui::icons::text(ui::icons::folder_open)), "Import Scratch Gesture",
         [](Panel& p, const fs::path& dir) {
             p.descriptors = deck_descriptor_list();
             model::ScratchCurveSpec spec = model::ScratchCurveSpec::make_default();
             spec.position = gesture;
             std::ofstream(dir / "old.scratch") << model::scratch_file::write_recording({2.0f, spec});
             return dir / "old.scratch";
         },
         [](Panel& p, const fs::path&) {
             rec::ScratchRecorder r;
             // Reading the state also takes a frame, but one without the panel's body. It does not
             // poll the dialog, so checking here uses up none of the polls before the answer.
             p.ui.frame([&] { r = rec::load_state(p.track_id); });
             return r.state == rec::RecorderState::Preview && r.points == gesture;
         }},
    };
}

// A sample load started by a case is read on a job: it is let finish before the next case.
void finish_loads(Panel& p) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto place = [&](const Uuid&) { return std::optional<std::uint64_t>(p.track); };
    // Finishing comes before the test for pending loads, both at the start and after each sleep,
    // so with nothing pending the body never runs. A read that hangs fails after 60 seconds
    // instead of blocking the test.
    for (scratch_deck::finish_sample_loads(p.ch.tx, place); scratch_deck::sample_loads_pending();
         scratch_deck::finish_sample_loads(p.ch.tx, place)) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the file was never read";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(InstrumentFileChoosers, ThePanelDrawsWhileTheDialogIsOpenAndActsOnTheAnswerOnlyWhenItArrives) {
    const char* home = std::getenv("HOME");
    // Copied into a string, because the pointer from getenv may no longer hold the old value once
    // setenv has run.
    const std::optional<std::string> old_home = home ? std::optional<std::string>(home) : std::nullopt;
    int n = 0;
    for (const auto& c : cases()) {
        // Eight cases, each answered and then cancelled, make 16 runs. Every run has its own
        // folder, Panel and track, so a cancelled run can't pass or fail on what the answered one
        // left behind.
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(fmt::format("{}{}", c.what, cancel ? ", cancelled" : ""));
            TempDir dir(fmt::format("plix_file_choosers_{}", n++));
            ::setenv("HOME", dir.path.c_str(), 1);  // the drum presets' folder
            Panel p;
            p.uri = c.uri;
            // n was already raised for the folder's name, so the first run uses folder 0 and track
            // 5, the last folder 15 and track 20.
            p.track = 4 + static_cast<std::uint64_t>(n);  // the panels keep their state per track
            // Declared after the Panel, so it is destroyed first and never outlives the channel it
            // was given.
            AnsweringEngine engine(p.ch.rx);
            const fs::path chosen = c.arrange(p, dir.path);
            p.dialogs.file_polls_before_answer = 6;
            // An empty optional is the dialog's way of saying cancelled.
            p.dialogs.answers = {cancel ? std::nullopt : std::optional<std::string>(chosen.string())};
            const auto body = p.body();
            ASSERT_TRUE(click_ending(p.ui, body, c.button));
            ASSERT_TRUE(p.dialogs.file_open) << "the dialog is still open after the click";
            ASSERT_EQ(p.dialogs.titles, std::vector<std::string>{c.title});
            int drawn_while_open = 0;
            // The check comes before the frame, so it covers only frames in which the dialog was
            // still open. The limit of 30 is well above the 6 polls asked for; a dialog that stays
            // open ends the loop and fails just below.
            for (int i = 0; i < 30 && p.dialogs.file_open; ++i) {
                EXPECT_FALSE(c.landed(p, chosen)) << "acted on before the answer, frame " << i;
                p.ui.frame(body);
                if (find_ending(p.ui, c.button)) ++drawn_while_open;
            }
            ASSERT_FALSE(p.dialogs.file_open) << "the dialog never answered";
            EXPECT_GE(drawn_while_open, 6) << "the panel went on drawing while the dialog was open";
            // The body polls after drawing, so an answer taken in by the last poll needs one more
            // frame before the panel can draw with it.
            p.ui.frame(body);
            EXPECT_EQ(c.landed(p, chosen), !cancel);
            engine.stop();
            finish_loads(p);
        }
    }
    // A variable that was not set is removed again, not left behind as an empty string.
    if (old_home) ::setenv("HOME", old_home->c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
}  // namespace plix::synth_panels::test

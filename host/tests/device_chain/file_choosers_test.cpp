// The device chain's file choosers stay open across frames while the chain goes on drawing: what
// each asked for (a script MIDI effect, a script modulator, a sequenced effect's preset or script
// row, an impulse response, a plug-in or script effect, an LV2 bundle, a plug-in instrument) lands in the frame the answer arrives,
// where the blocking dialog put it before; a cancelled chooser changes nothing.

#include "chain_fixture.hpp"

#include "../support/scripted_file_dialogs.hpp"

#include "model/sequenced_fx.hpp"
#include "project_io/wav_writer.hpp"
#include "ui/icons.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace plix::device_chain::test {
namespace {

namespace fs = std::filesystem;

// Fixture that swaps the app's file dialogs for scripted ones and keeps plug-in loads from
// finishing, so a test decides when an answer arrives and sees just what the pick itself did to
// the chain. The app owns the dialogs; the raw pointer kept here is good for as long as the app
// holds that object.
class ChainChoosers : public DeviceChainTest {
protected:
    ChainChoosers() { window_size = ImVec2(1600, 2400); }  // the add-effect menu's last rows in view
    void SetUp() override {
        DeviceChainTest::SetUp();
        // The process id in the name keeps test processes that run at the same time out of one
        // another's files.
        dir = fs::temp_directory_path() / fmt::format("plix_chain_choosers_{}", ::getpid());
        fs::create_directories(dir);
        auto d = std::make_unique<plix::test::ScriptedFileDialogs>();
        dialogs = d.get();
        app->files.file_dialogs = std::move(d);
        // Plug-in loads stay where the menu's pick puts them: their jobs never run.
        app->files.plugin_factories->run_job = [](std::function<void()>) {};
        // Replaces the instrument loader and notes the path alone. The track gets no instrument
        // from it, so the instrument case looks at this list and not at the track.
        app->files.spawn_instrument_plugin_load = [this](app::PlixApp&, std::size_t, const std::string& path, const std::string&, bool) {
            instrument_loads.push_back(path);
        };
    }
    void TearDown() override {
        std::error_code ec;
        // With an error code passed in, a failed removal is reported there instead of thrown, so
        // the base teardown after it still runs.
        fs::remove_all(dir, ec);
        DeviceChainTest::TearDown();
    }
    auto& track() { return app->document.state.tracks[0]; }
    // Needs a first track whose first effect holds a grid; the cases prepared by `sequenced` are
    // the ones that call it.
    model::SequencedFxGridData& grid() { return *track().data.fx_slots[0].sequenced_grid; }

    fs::path dir;
    plix::test::ScriptedFileDialogs* dialogs = nullptr;
    std::vector<std::string> instrument_loads;
};

// Each case runs twice on a new track and window, first cancelled and then answered. Both passes
// share the clicks, the title check and the wait, so what sets them apart is the queued answer.
TEST_F(ChainChoosers, EachChooserIsActedOnInTheFrameItsAnswerArrivesAndACancelDoesNothing) {
    const std::string scroll = ui::icons::text(ui::icons::scroll);
    const auto preset = dir / "two rows.sfxp";
    const auto written = dir / "written.sfxp";
    const auto ir = dir / "room.wav";
    // 960 samples over two channels make 480 frames, 10 ms at 48 kHz. This file and the preset
    // below exist on disk because their cases read them, while for paths such as /scripts/arp.plfx
    // the test writes no file.
    ASSERT_TRUE(project_io::write_stereo_float_wav(ir, 48000, std::vector<float>(2 * 480, 0.25f)).ok());
    {
        // Eight steps and two rows are what the loading case looks for afterwards. A fresh grid
        // has to differ from this, or the case would count as landed before the answer.
        model::SequencedFxGridData g;
        g.step_count = 8;
        g.step_length_beats = 0.25;
        model::SequencedFxRowData r;
        r.row_kind = "audio";
        r.fx_type_str = "Delay";
        g.rows = {r, r};
        ASSERT_TRUE(model::save_sfxp_preset(preset.string(), g));
    }
    // One way to open a chooser and what its answer should do. `landed` is asked before the answer
    // as well as after it, so it has to be false right after `setup` and turn true through the
    // answer alone.
    struct Case {
        const char* name;
        std::function<void()> setup;     // the track as the case needs it
        std::vector<std::string> clicks;  // the last one opens the chooser
        std::string title;
        std::string answer;
        std::function<bool()> landed;
    };
    // Shared by the load, save and script-row cases; the effect goes into slot 0, where grid()
    // looks.
    const auto sequenced = [this] {
        add_track("builtin://polysynth");
        track().data.fx_slots = {slot("Sequenced FX")};
    };
    // The lambdas reach the track through track() at the moment they are called. A reference taken
    // here would not survive, since each pass clears the tracks and adds a new one.
    const std::vector<Case> cases = {
        {"a script MIDI effect", [this] { add_track("builtin://polysynth"); },
         {"Add MIDI FX", scroll + " PlixScript MIDI FX..."}, "Open PlixScript File", "/scripts/arp.plfx",
         [this] {
             // The size is tested first because the list is still empty while the chooser is open,
             // and [0] must not be read then.
             return track().data.midi_fx.size() == 1 &&
                    track().data.midi_fx[0].fx_type == model::MidiFxType::script("/scripts/arp.plfx");
         }},
        {"a script modulator",
         [this] {
             add_track("builtin://polysynth");
             track().data.fx_slots = {slot("Delay")};
         },
         {"fx_drawer_0", "Add modulator", scroll + " PlixScript\u2026"}, "Open PlixScript File", "/scripts/wobble.plfx",
         [this] { return track().modulators.size() == 1; }},
        {"a sequenced effect's preset", sequenced, {"Load preset"}, "Load Sequenced FX Preset", preset.string(),
         [this] { return grid().rows.size() == 2 && grid().step_count == 8; }},
        {"a sequenced effect's saved preset", sequenced, {"Save preset"}, "Save Sequenced FX Preset", written.string(),
         [&] { return fs::exists(written); }},
        {"a sequenced effect's script row", sequenced, {"+ Add Row", scroll + " PlixScript FX..."}, "Open PlixScript File",
         "/scripts/gate.plfx",
         [this] { return grid().rows.size() == 1 && grid().rows[0].fx_type_str == "/scripts/gate.plfx"; }},
        {"an impulse response",
         [this] {
             add_track("builtin://polysynth");
             track().data.fx_slots = {slot("ConvolutionReverb", {0.5f, 1.0f})};
         },
         {ui::icons::text(ui::icons::folder_open) + "  Load IR\u2026"}, "Open Audio File", ir.string(),
         [&] {
             // sent() hands over the commands gathered since its last call, so this check uses
             // them up. It is true just in the call that meets the command, and the waiting loop
             // below has to stop there.
             for (const auto& c : sent())
                 if (c.get_if<commands::cmd::SetEffectImpulseResponse>()) return true;
             return false;
         }},
        {"a plug-in effect", [this] { add_track("builtin://polysynth"); },
         {"Add FX", ui::icons::text(ui::icons::plug) + " CLAP/VST3 FX..."}, "Open Plug-in", "/plugins/glue.clap",
         [this] {
             const auto& fx = track().data.fx_slots;
             return fx.size() == 1 && fx[0].plugin_path == std::optional<std::string>("/plugins/glue.clap");
         }},
        {"a script effect from the Add FX menu", [this] { add_track("builtin://polysynth"); },
         {"Add FX", scroll + " PlixScript FX..."}, "Open PlixScript File", "/scripts/crush.plfx",
         [this] {
             const auto& fx = track().data.fx_slots;
             return fx.size() == 1 && fx[0].plugin_path == std::optional<std::string>("/scripts/crush.plfx");
         }},
        {"a plug-in instrument", [this] { add_track(); }, {"+ Instrument", ui::icons::text(ui::icons::folder) + " Load CLAP/VST3..."},
         "Open Plug-in", "/plugins/keys.clap",
         [this] { return instrument_loads == std::vector<std::string>{"/plugins/keys.clap"}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool cancel : {true, false}) {
            SCOPED_TRACE(cancel ? "cancelled" : "answered");
            app->document.state.tracks.clear();
            // A fresh window: no drawer or menu left open by the case before.
            ui = std::make_unique<ui::test::HeadlessUi>(window_size);
            instrument_loads.clear();
            // The saved-preset case takes the file's existence as its result, so one left by an
            // earlier pass would pass for a landed answer. Removing a file that is not there is no
            // error.
            fs::remove(written);
            c.setup();
            for (int i = 0; i < 3; ++i) frame();
            (void)sent();
            dialogs->titles.clear();
            dialogs->answers.clear();
            // With no answer queued, the chooser ends as a cancelled one.
            if (!cancel) dialogs->answers.push_back(c.answer);
            dialogs->file_polls_before_answer = 6;
            for (const auto& label : c.clicks) {
                // The frame after a click draws the menu in which the next label is looked up;
                // after the last click it lets the chooser open.
                ASSERT_TRUE(click(label)) << label;
                frame();
            }
            ASSERT_TRUE(dialogs->file_open) << "the chooser leaves the chain drawing";
            EXPECT_EQ(dialogs->titles, std::vector<std::string>{c.title});
            // The count starts after the opening frame, which may already have used one of the six
            // polls; that is why at least five more are expected below, not six.
            const int polls = dialogs->file_polls;
            for (int i = 0; i < 20 && dialogs->file_open; ++i) {
                // Looked at before the next frame is drawn, so it judges the frames up to now. The
                // frame that takes the answer closes the chooser and ends the loop without this
                // check.
                ASSERT_FALSE(c.landed()) << "nothing before the answer";
                frame();
            }
            EXPECT_FALSE(dialogs->file_open);
            EXPECT_GE(dialogs->file_polls - polls, 5) << "frames drawn while the chooser is open";
            bool landed = false;
            // An answered pass stops at the first frame that shows the result, with 300 as the
            // limit. A cancelled pass draws six frames, i from 0 to 5, and must still show
            // nothing.
            for (int i = 0; i < 300 && !landed; ++i) {
                frame();
                landed = c.landed();
                if (cancel && i >= 5) break;
            }
            EXPECT_EQ(landed, !cancel);
        }
    }
}

// The Add FX menu's LV2 entry asks for a folder; a bundle chosen there is loaded like a plug-in
// file, and a folder without a manifest adds nothing.
TEST_F(ChainChoosers, TheLv2EntryLoadsTheChosenBundleAndRefusesAFolderWithoutAManifest) {
    const auto bundle = dir / "glue.lv2";
    const auto plain = dir / "plain";
    fs::create_directories(bundle);
    fs::create_directories(plain);
    std::ofstream(bundle / "manifest.ttl") << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n";
    for (const auto& [folder, loads] : {std::pair{bundle, true}, std::pair{plain, false}}) {
        SCOPED_TRACE(folder.string());
        app->document.state.tracks.clear();
        ui = std::make_unique<ui::test::HeadlessUi>(window_size);
        add_track("builtin://polysynth");
        for (int i = 0; i < 3; ++i) frame();
        dialogs->folder_requests.clear();
        ASSERT_TRUE(click("Add FX"));
        frame();
        ASSERT_TRUE(click(ui::icons::text(ui::icons::plug) + " LV2 FX (folder .lv2)..."));
        frame();
        ASSERT_TRUE(dialogs->folder_open) << "the chooser leaves the chain drawing";
        ASSERT_EQ(dialogs->folder_requests.size(), 1u);
        EXPECT_EQ(dialogs->folder_requests[0].title, "Choose LV2 Bundle");
        // The folder chooser has no countdown here: it stays open until folder_answer is set, so
        // these five frames pass without an answer.
        for (int i = 0; i < 5; ++i) frame();
        EXPECT_TRUE(track().data.fx_slots.empty()) << "nothing before the answer";
        dialogs->folder_answer = app::FolderAnswer{folder.string()};
        for (int i = 0; i < 5; ++i) frame();
        const auto& fx = track().data.fx_slots;
        if (loads) {
            ASSERT_EQ(fx.size(), 1u);
            // The slot holds the bundle's path although nothing was loaded, because the fixture
            // drops the load job. One prefix line is therefore enough of a manifest.
            EXPECT_EQ(fx[0].plugin_path, std::optional<std::string>(bundle.string()));
        } else {
            EXPECT_TRUE(fx.empty());
        }
    }
}

// A plug-in file is looked for among every kind at once or among one kind alone: both plug-in
// choosers (an instrument's, an effect's) offer "Audio Plugins", then "CLAP", "VST3" and
// "Shared Library" on their own.
TEST_F(ChainChoosers, ThePlugInChoosersOfferEveryKindThenEachKindOnItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> clicks;
    };
    const std::vector<Case> cases = {
        {"a plug-in instrument", {"+ Instrument", ui::icons::text(ui::icons::folder) + " Load CLAP/VST3..."}},
        {"a plug-in effect", {"Add FX", ui::icons::text(ui::icons::plug) + " CLAP/VST3 FX..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->document.state.tracks.clear();
        ui = std::make_unique<ui::test::HeadlessUi>(window_size);
        // The instrument chooser is reached through "+ Instrument" on a track added without an
        // instrument, the effect chooser through the menu of a track that has one.
        if (std::string_view(c.name) == "a plug-in instrument") add_track();
        else add_track("builtin://polysynth");
        for (int i = 0; i < 3; ++i) frame();
        dialogs->file_requests.clear();
        dialogs->answers.clear();
        dialogs->file_polls_before_answer = 1;
        for (const auto& label : c.clicks) {
            ASSERT_TRUE(click(label)) << label;
            frame();
        }
        ASSERT_EQ(dialogs->file_requests.size(), 1u);
        const app::FileFilter& f = dialogs->file_requests[0].filter;
        // The filter keeps its first extension apart from the rest. Joined in that order they can
        // be compared as one list, which checks the order too.
        std::vector<std::string> all{f.extension};
        all.insert(all.end(), f.more_extensions.begin(), f.more_extensions.end());
        EXPECT_EQ(f.name, "Audio Plugins");
        EXPECT_EQ(all, (std::vector<std::string>{"clap", "vst3", "so"}));
        std::vector<std::pair<std::string, std::vector<std::string>>> each;
        for (const auto& m : f.more_filters) each.emplace_back(m.name, m.extensions);
        EXPECT_EQ(each, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                            {"CLAP", {"clap"}}, {"VST3", {"vst3"}}, {"Shared Library", {"so"}}}));
        // No answer was queued, so the chooser closes by itself after its poll. Waiting for that
        // keeps an open chooser out of the next case.
        for (int i = 0; i < 10 && dialogs->file_open; ++i) frame();
    }
}

}  // namespace
}  // namespace plix::device_chain::test

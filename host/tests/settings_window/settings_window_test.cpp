// The settings window driven headless through the application's frames: the tab bar, the audio
// page against an engine on the null back end, the pages whose settings are written at once, and
// the shortcuts page with its key capture, export and import.

#include "../app_windows/app_fixture.hpp"
#include "../support/scripted_file_dialogs.hpp"

#include "main_window/settings_page_parts.hpp"
#include "main_window/settings_window.hpp"
#include "settings/key_chord.hpp"
#include "ui/icons.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace plix::app::test {
namespace {

namespace fs = std::filesystem;
using settings::KeyBindings;
using settings::KeyChord;
using settings::ShortcutAction;
using K = ShortcutAction::Kind;
using main_window::tab_label;

// Tests the settings window from the click to its effect: a test draws frames, clicks widgets by
// label, and then compares the application's state, the files in the config folder and the labels
// of the last frame. SettingsWindow puts a recording engine starter and scripted file dialogs into
// the application, and the fixtures for the ASIO section and the shortcuts page build on it.
// Widgets are found through the records of frames already drawn, so a change made directly to the
// state needs a frame before its text can be checked or clicked. Latency, sample rates, device
// names and the order of shortcut rows are computed by plain functions and are tested without a
// window.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The text must be a valid chord, since the parse result is dereferenced unchecked.
KeyChord kc(const char* text) { return *settings::parse_key_chord(text); }

// Opens the settings window on a fresh application. The engine starter counts and records each
// start and then really starts an engine, so a test can compare what the page asked for with what
// runs.
class SettingsWindow : public AppWindows {
protected:
    void SetUp() override {
        AppWindows::SetUp();
        // Set before a test can start an engine, so that no start depends on this machine's sound
        // hardware.
        env.set("PLIX_AUDIO_BACKEND", "null");
        app->engine_link.engine_starter = [this](commands::CommandReceiver rx, rt::GarbageSender gc,
                                                 const audio_engine::EngineStartOptions& o)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
            ++starts;
            // Copied before the start, so the options asked for are known even if the engine
            // settles on others.
            started_with = o;
            return audio_engine::AudioEngine::start(std::move(rx), std::move(gc), o);
        };
        auto dialogs = std::make_unique<plix::test::ScriptedFileDialogs>();
        // The plain pointer is taken before ownership moves to the application. It serves to
        // script answers and holds only as long as app->files keeps this object.
        this->dialogs = dialogs.get();
        app->files.file_dialogs = std::move(dialogs);
        app->view.windows.show_settings = true;
    }
    void TearDown() override {
        // The application may be missing if the set-up failed. The engine goes first, while the
        // rest of the application it was started for still stands.
        if (app) app->engine_link.engine.reset();
        AppWindows::TearDown();
    }
    void open_tab(view_state::SettingsTab tab) {
        // The click needs a tab bar that has been drawn, and the frame after it shows the page
        // chosen.
        frame();
        ASSERT_TRUE(ui->click(tab_label(tab), body())) << tab_label(tab);
        frame();
    }
    // Drawn in the last frame (the log's own search also looks at the frame before).
    bool drawn(const std::string& label) const {
        for (const auto& w : ui->window().widgets.this_frame())
            if (w.label == label) return true;
        return false;
    }
    // Scrolls the page until the widget stands in its visible part, for a click on it.
    void bring_into_view(const std::string& label) {
        frames(2);  // the window's first frames are laid out before its size is known
        // The page is a child window, and ImGui composes such a child's name from the parent's
        // name and more, so it is found by a part of its name.
        ImGuiWindow* page = nullptr;
        if (ImGuiWindow* w = ImGui::FindWindowByName("\u2699 Settings"))
            for (ImGuiWindow* child : w->DC.ChildWindows)
                if (std::string_view(child->Name).find("##settings_page") != std::string_view::npos) page = child;
        const ui::WidgetRecord* widget = nullptr;
        for (const auto& w : ui->window().widgets.this_frame())
            if (w.label == label) widget = &w;
        ASSERT_TRUE(page && widget) << label;
        // Puts the widget's top 40 pixels below the page's top. With the scroll at 100, the page
        // at 200 and the widget at 700, the new scroll is 100 + 500 - 40 = 560.
        ImGui::SetScrollY(page, page->Scroll.y + (widget->min.y - page->Pos.y) - 40);
        // ImGui applies a new scroll when the window next begins, so the widget's recorded place
        // is right only after further frames.
        frames(2);
    }
    bool click_in_page(const std::string& label) {
        // A failed assertion in there does not end this function: the click is tried all the same,
        // and its result goes to the caller.
        bring_into_view(label);
        return ui->click(label, body());
    }
    // A key pressed in a frame of its own, as the capture takes it.
    void press(SDL_Keycode key, frame_io::Modifiers m = {}) {
        // The key waits in the input until the next frame. Two keys before one frame would reach
        // the capture together.
        ui->key(key, m);
        frame();
    }

    int starts = 0;
    audio_engine::EngineStartOptions started_with;
    // Owned by app->files; see SetUp.
    plix::test::ScriptedFileDialogs* dialogs = nullptr;
};

TEST_F(SettingsWindow, TheBarShowsItsPagesAndATabClickOrCloseEndsAWaitingCapture) {
    frame();
    ASSERT_TRUE(shown("\u2699 Settings"));
    for (view_state::SettingsTab tab : main_window::shown_tabs()) EXPECT_TRUE(drawn(tab_label(tab))) << tab_label(tab);
    EXPECT_EQ(main_window::shown_tabs().size(), 7u) << "both service pages came with their services";
    // The message is built only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(ui->labels_with_missing_glyphs().empty()) << ui->labels_with_missing_glyphs().front();

    // The waiting capture is set by hand, since only its end is tested here. Even a click on the
    // tab already shown must end it, or the next key pressed would be taken as a shortcut.
    app->view.settings_window.rebinding_action = ShortcutAction::of(K::Save);
    open_tab(view_state::SettingsTab::Audio);  // the page already shown
    EXPECT_EQ(app->view.settings_window.settings_tab, view_state::SettingsTab::Audio);
    EXPECT_FALSE(app->view.settings_window.rebinding_action);

    open_tab(view_state::SettingsTab::AiCreate);
    EXPECT_TRUE(drawn("AI Create")) << "the providers' page";
    open_tab(view_state::SettingsTab::General);
    EXPECT_TRUE(drawn("Undo History"));
    // A second capture, because the tab clicks above have ended the first; this time Close must
    // end it.
    app->view.settings_window.rebinding_action = ShortcutAction::of(K::Save);
    ASSERT_TRUE(ui->click("Close", body()));
    EXPECT_FALSE(app->view.windows.show_settings);
    EXPECT_FALSE(app->view.settings_window.rebinding_action);
    // Reopened on the page shown last.
    app->view.windows.show_settings = true;
    // The selected tab is kept while the window is closed, so no tab needs a click here.
    frame();
    EXPECT_TRUE(drawn("Undo History"));
}

// The selected page's tab is written in strong text: the same label is wider while selected.
TEST_F(SettingsWindow, TheSelectedTabIsStrong) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui->shared().fonts.set_bold_path(bold);
    const std::string audio = tab_label(view_state::SettingsTab::Audio);
    // Gives 0 when the label was not drawn. The assertion on the other width below keeps a missing
    // tab from passing as a narrow one.
    const auto width = [&]() -> float {
        for (const auto& w : ui->window().widgets.this_frame())
            if (w.label == audio) return w.max.x - w.min.x;
        return 0.0f;
    };
    app->view.settings_window.settings_tab = view_state::SettingsTab::Audio;
    // Labels are measured as they are drawn, so the new selection needs frames before its width
    // can be read.
    frames(2);
    const float selected = width();
    app->view.settings_window.settings_tab = view_state::SettingsTab::General;
    frames(2);
    const float other = width();
    ASSERT_GT(other, 0.0f);
    // More than a pixel wider, so that rounding does not count as strong text.
    EXPECT_GT(selected, other + 1.0f);
}

TEST(SettingsWindowAudio, LatencyAndItsColourFollowBufferAndRate) {
    struct Case {
        std::uint32_t buffer, rate;
        const char* shown;
        ImU32 colour;
    } cases[] = {
        {512, 48000, "10.67", main_window::colours::amber},
        {128, 48000, "2.67", main_window::colours::green},
        {1024, 44100, "23.22", main_window::colours::soft_red},
        {240, 48000, "5.00", main_window::colours::green},
    };
    for (const auto& c : cases) {
        // Latency is buffer / rate * 1000: 512 / 48000 gives 10.67 ms and 1024 / 44100 gives 23.22
        // ms. The case of 240 at 48000 is exactly 5 ms and still green, so that limit belongs to
        // green.
        const double ms = main_window::latency_ms(c.buffer, c.rate);
        EXPECT_EQ(fmt::format("{:.2f}", ms), c.shown) << c.buffer << " at " << c.rate;
        EXPECT_EQ(main_window::latency_colour(ms), c.colour) << c.buffer << " at " << c.rate;
    }
}

TEST(SettingsWindowAudio, RatesOfferedAndTakenFollowTheChosenDevice) {
    // Three kinds of device: a default one without 48 kHz, one with it, and one that lists no
    // rates at all.
    std::vector<backend::AudioDeviceInfo> devices(3);
    devices[0].name = "hw:0,0";
    devices[0].sample_rates = {44100, 96000};
    devices[0].is_default = true;
    devices[1].name = "hw:1,0";
    devices[1].sample_rates = {44100, 48000};
    devices[2].name = "silent";
    using main_window::rate_for_device;
    using main_window::sample_rate_options;
    EXPECT_EQ(sample_rate_options(devices, ""), (std::vector<std::uint32_t>{44100, 96000})) << "the default device's";
    // A name not in the list gets the general choice of rates, while a listed device without rates
    // gets an empty list. The two must not be confused.
    EXPECT_EQ(sample_rate_options(devices, "unplugged"), (std::vector<std::uint32_t>{44100, 48000, 88200, 96000, 192000}));
    EXPECT_TRUE(sample_rate_options(devices, "silent").empty());
    EXPECT_EQ(rate_for_device(devices, "hw:0,0"), 44100u) << "the lowest when 48 kHz is missing";
    EXPECT_EQ(rate_for_device(devices, "hw:1,0"), 48000u);
    // The empty name gives 48000 although the default device, hw:0,0, does not list that rate: the
    // lookup goes by name and does not follow the default flag. sample_rate_options does follow it
    // for the same empty name.
    EXPECT_EQ(rate_for_device(devices, ""), 48000u) << "the default entry";
    EXPECT_EQ(main_window::sample_rate_name(88200), "88 200 Hz  (2\u00D7 CD)");
    // A rate without a name of its own is written as plain digits, without grouping or a remark.
    EXPECT_EQ(main_window::sample_rate_name(22050), "22050 Hz");
}

// The Output Device's face names what plays: an engine on a JACK server reads as the server,
// where the device list (empty or not) had made it "No device" while the song played.
TEST(SettingsWindowAudio, TheOutputDeviceNamesWhatPlaysTheEnginesOutput) {
    std::vector<backend::AudioDeviceInfo> listed(2);
    listed[0].name = "hw:0,0";
    listed[1].name = "hw:1,0";
    listed[1].is_default = true;
    const std::vector<backend::AudioDeviceInfo> none;
    using main_window::EngineOutput;
    // The running output decides first: with no engine the face is "No device" even for a listed
    // choice, and with JACK neither the choice nor the list counts. Only for a device does the
    // chosen name matter, and the empty name then becomes the default device's.
    struct Case {
        EngineOutput running;
        const char* chosen;
        const std::vector<backend::AudioDeviceInfo>* devices;
        const char* face;
    } cases[] = {
        {EngineOutput::None, "hw:0,0", &listed, "No device"},
        {EngineOutput::Device, "hw:0,0", &listed, "hw:0,0"},
        {EngineOutput::Device, "", &listed, "Default \u2014 hw:1,0"},
        {EngineOutput::Device, "", &none, "No device"},
        {EngineOutput::Jack, "", &none, "JACK server"},
        {EngineOutput::Jack, "", &listed, "JACK server"},
        {EngineOutput::Jack, "hw:0,0", &listed, "JACK server"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(main_window::output_device_face(c.running, c.chosen, *c.devices), c.face)
            << static_cast<int>(c.running) << " with \"" << c.chosen << "\" chosen";
}

TEST_F(SettingsWindow, ChoosingTheJackHostEmptiesTheDeviceAndRestartAppliesAndStoresIt) {
    auto& link = app->engine_link;
    link.audio_hosts = {"Alsa", "JACK/PipeWire"};
    backend::AudioDeviceInfo alsa;
    alsa.name = "hw:0,0";
    alsa.host_name = "Alsa";
    alsa.sample_rates = {48000};
    // Host, device and list agree at the start, so the page has a valid choice that the change of
    // host can empty.
    link.output_devices = {alsa};
    link.audio_device_name = "hw:0,0";
    frame();
    ASSERT_TRUE(drawn("audio_host"));
    EXPECT_TRUE(drawn("No engine")) << "no engine runs yet";
    // A real refresh: it replaces the lists set above, which is why they are set again afterwards.
    ASSERT_TRUE(ui->click("\u27F3 Refresh", body()));
    EXPECT_FALSE(link.audio_settings_changed) << "a refresh changes no setting";
    // Refresh listed this machine's devices; the test's own list again.
    link.audio_hosts = {"Alsa", "JACK/PipeWire"};
    link.output_devices = {alsa};

    frames(2);  // laid out again with the rows of the test's lists
    ASSERT_TRUE(ui->click("buffer_size", body()));
    frame();  // a list is placed once its size is known
    ASSERT_TRUE(ui->click("256", body()));
    EXPECT_EQ(link.buffer_size, 256u);
    // The buffer size is changed before the host, so the later checks also show that a new host
    // leaves it alone while the device is dropped.
    ASSERT_TRUE(ui->click("audio_host", body()));
    frame();
    ASSERT_TRUE(ui->click("JACK/PipeWire", body()));
    EXPECT_EQ(link.audio_host_id, "JACK/PipeWire");
    EXPECT_FALSE(link.audio_device_name) << "the device belonged to the other host";
    EXPECT_TRUE(link.audio_settings_changed);
    frame();
    EXPECT_TRUE(drawn("controlled by JACK/PipeWire server"));
    EXPECT_TRUE(drawn("Connect outputs to system playback on start"));
    // 256 samples at 48 kHz last 256 / 48000 s = 5.33 ms.
    EXPECT_TRUE(drawn("5.33 ms"));
    ASSERT_TRUE(drawn("\u26A0  Settings changed \u2014 restart engine to apply"));
    EXPECT_FALSE(fs::exists(config() / "audio_settings.json")) << "nothing is written before the restart";

    const std::string restart = ui::icons::text(ui::icons::arrow_counter_clockwise) + " Restart Engine";
    ASSERT_TRUE(ui->click(restart, body()));
    // The engine starts within the frame of the click, so no further frame is needed before
    // looking at it.
    ASSERT_EQ(starts, 1);
    ASSERT_NE(link.engine, nullptr);
    EXPECT_EQ(started_with.host_id, "JACK/PipeWire");
    EXPECT_EQ(started_with.buffer_size, 256u);
    EXPECT_FALSE(link.audio_settings_changed);
    frame();
    // The button is drawn only while changes wait, and the restart has cleared that flag.
    EXPECT_FALSE(drawn(restart));
    // The line gives the engine's own rate and buffer, which need not be those asked for.
    EXPECT_TRUE(drawn(fmt::format("{} Hz, {} samples", link.engine->sample_rate, link.engine->buffer_size)));
    const std::string saved = read(config() / "audio_settings.json");
    EXPECT_NE(saved.find("\"buffer_size\": 256"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"host_id\": \"JACK/PipeWire\""), std::string::npos) << saved;
}

TEST_F(SettingsWindow, TheLatencyIsTheRunningEnginesAndTheSettingsOnlyWhileNoneRuns) {
    auto& link = app->engine_link;
    // A server with a period of its own (JACK at 256 frames) whatever the settings ask for.
    link.engine_starter = [](commands::CommandReceiver rx, rt::GarbageSender gc, const audio_engine::EngineStartOptions& o)
        -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
        // The options come as a const reference, so a copy carries the other period. The settings
        // must not learn of it, or the two sources of the latency could not be told apart.
        auto own = o;
        own.buffer_size = 256;
        return audio_engine::AudioEngine::start(std::move(rx), std::move(gc), own);
    };
    link.buffer_size = 512;
    link.sample_rate = 48000;
    restart_engine(*app);
    ASSERT_NE(link.engine, nullptr);
    ASSERT_EQ(link.engine->buffer_size, 256u);
    ASSERT_EQ(link.buffer_size, 512u) << "the settings keep their own period";
    frame();
    // Computed from the rate the engine reports. At 48 kHz this is 5.33 ms, against 10.67 ms for
    // the 512 samples in the settings.
    const std::string running = fmt::format("{:.2f} ms", main_window::latency_ms(256, link.engine->sample_rate));
    EXPECT_TRUE(drawn(running));
    EXPECT_TRUE(drawn("(running engine)"));
    EXPECT_FALSE(drawn("10.67 ms")) << "not the saved period's";

    // With the engine gone the same line falls back to the settings, and its remark must change
    // along with the number.
    link.engine.reset();
    frame();
    EXPECT_TRUE(drawn("10.67 ms"));
    EXPECT_TRUE(drawn("(from settings)"));
    EXPECT_FALSE(drawn(running));
}

TEST_F(SettingsWindow, VirtualDevicesAreStoredAsNullAfterARestart) {
    // The expected texts are raw JSON, so a stored name carries its quotes while null has none.
    // "pulse" and the dmix device become null, and only the hardware device keeps its name.
    struct Case {
        const char* device;
        const char* stored;
    } cases[] = {{"pulse", "null"}, {"dmix:CARD=PCH,DEV=0", "null"}, {"hw:CARD=PCH,DEV=0", "\"hw:CARD=PCH,DEV=0\""}};
    for (const auto& c : cases) {
        app->engine_link.audio_device_name = c.device;
        // The flag brings the restart button back, since the restart of the case before has
        // cleared it.
        app->engine_link.audio_settings_changed = true;
        frame();
        ASSERT_TRUE(ui->click(ui::icons::text(ui::icons::arrow_counter_clockwise) + " Restart Engine", body())) << c.device;
        const std::string saved = read(config() / "audio_settings.json");
        EXPECT_NE(saved.find(fmt::format("\"device_name\": {}", c.stored)), std::string::npos) << c.device << "\n" << saved;
        EXPECT_EQ(app->engine_link.audio_device_name, c.device) << "the live choice stays as picked";
    }
}

// The audio page's ASIO section, which only a host list holding "Asio" brings: the Windows
// build's list always does, this machine's never.
class AsioLauncherPage : public SettingsWindow {
protected:
    // Some text of `label` drawn in `colour` within its rectangle in the last frame.
    bool drawn_in(const std::string& label, ImU32 colour) const {
        for (const auto& w : ui->window().widgets.this_frame()) {
            if (w.label != label) continue;
            // One corner of a triangle inside the rectangle is enough, with a pixel of slack on
            // each side for glyphs that reach over the edge. The colour must match exactly, so
            // half-transparent text would not be found.
            for (const auto& t : ui->triangles())
                if (t.colour == colour && t.a.x >= w.min.x - 1 && t.a.x <= w.max.x + 1 && t.a.y >= w.min.y - 1 &&
                    t.a.y <= w.max.y + 1)
                    return true;
        }
        return false;
    }
    static constexpr const char* button = "Open ASIO Control Panel";
    static constexpr const char* note = "ASIO is Windows-only (WASAPI / JACK on Linux/Mac)";
};

TEST_F(AsioLauncherPage, WithoutTheAsioHostThePageEndsWithTheNote) {
    // Neither entry is "Asio", so the page draws the note in place of the section.
    app->engine_link.audio_hosts = {"Alsa", "JACK/PipeWire"};
    frames(2);
    ASSERT_TRUE(drawn("audio_host")) << "the audio page is shown";
    for (const char* text : {"ASIO", "Windows low-latency driver", note}) EXPECT_TRUE(drawn(text)) << text;
    EXPECT_FALSE(drawn(button));
}

TEST_F(AsioLauncherPage, TheSectionAdvisesAndAFailedLaunchIsShownUntilOneSucceeds) {
    const std::string heading = ui::icons::text(ui::icons::check) + "  ASIO driver detected";
    const std::string advice =
        "Select \"Asio\" as Host above, then restart engine.\nBuffer size is set in the ASIO driver's own control "
        "panel \u2014 not via the Buffer Size dropdown.";
    const std::string failure = "rundll32.exe not found at C:\\Windows\\SysWOW64\\rundll32.exe";
    // The first launch fails and the second succeeds.
    std::vector<std::optional<std::string>> answers{failure, std::nullopt};
    size_t launches = 0;
    // An empty result means success. The function holds references to this test's variables, and
    // at() throws if the page launches more often than there are answers.
    app->files.launch_asio_panel = [&]() -> std::optional<std::string> { return answers.at(launches++); };
    app->engine_link.audio_hosts = {"Asio", "Wasapi"};
    // The section ends the page: its text is drawn only where the page shows it, and the
    // keyring's answer, however late it comes, moves the page's lower edge.
    frames_until_keys_taken();
    bring_into_view(heading);
    EXPECT_FALSE(drawn(note));
    EXPECT_TRUE(drawn_in(heading, ui::rgb(76, 217, 100)));
    EXPECT_TRUE(drawn_in(advice, ui::rgb(155, 160, 170)));
    ASSERT_TRUE(drawn(button));
    // The section being drawn must not launch anything by itself; only the button does.
    EXPECT_FALSE(app->view.settings_window.asio_panel_message) << "nothing to say before a click";
    EXPECT_TRUE(ui->labels_with_missing_glyphs().empty()) << ui->labels_with_missing_glyphs().front();

    ASSERT_TRUE(click_in_page(button));
    EXPECT_EQ(launches, 1u);
    EXPECT_EQ(app->view.settings_window.asio_panel_message, failure);
    EXPECT_TRUE(drawn(failure)) << "under the button in the frame of the click";
    // The message stands below the button and may lie under the page's lower edge, where its text
    // would not be drawn and no colour could be found.
    bring_into_view(failure);
    EXPECT_TRUE(drawn_in(failure, ui::rgb(255, 140, 120))) << "and in the frames after it, in light red";

    // The second launch succeeds and must take the earlier failure off the page, or it would seem
    // to belong to this launch.
    ASSERT_TRUE(click_in_page(button));
    EXPECT_EQ(launches, 2u);
    EXPECT_FALSE(app->view.settings_window.asio_panel_message);
    EXPECT_FALSE(drawn(failure));
}

TEST_F(SettingsWindow, EachToggleRewritesTheApplicationSettings) {
    const fs::path file = config() / "app_settings.json";
    open_tab(view_state::SettingsTab::Plugins);
    EXPECT_TRUE(drawn("Zero-overhead: plugin runs in engine process. Best performance, lowest latency."));
    ASSERT_TRUE(ui->click("Sandbox", body()));
    EXPECT_EQ(app->prefs.plugin_host_mode, settings::app::PluginHostMode::Sandbox);
    // Read straight after the click: the file is written in the same frame, with no separate save.
    EXPECT_NE(read(file).find("\"plugin_host_mode\": \"Sandbox\""), std::string::npos) << read(file);
    frame();
    EXPECT_TRUE(drawn("Plugin runs in separate process via IPC. Crash-safe but higher CPU overhead."));

    open_tab(view_state::SettingsTab::AutoSave);
    // A known starting value, so that one click on the toggle must give false.
    app->prefs.app.autosave_enabled = true;
    ASSERT_TRUE(ui->click("Enable Auto Save", body()));
    EXPECT_FALSE(app->prefs.app.autosave_enabled);
    EXPECT_NE(read(file).find("\"autosave_enabled\": false"), std::string::npos) << read(file);
    // The file is written as a whole, so saving the autosave setting must not lose the plugin mode
    // chosen earlier.
    EXPECT_NE(read(file).find("\"plugin_host_mode\": \"Sandbox\""), std::string::npos) << "the whole record";
    EXPECT_FALSE(app->view.settings_window.app_settings_save_error);
}

TEST_F(SettingsWindow, ASaveThatFailsIsShownOnThePageAndTheValueHoldsForTheRun) {
    fs::create_directories(config());
    // Root writes into read-only folders: for it a file stands where the folder should be.
    const bool root = ::geteuid() == 0;
    if (root) {
        fs::remove_all(config());
        write(config(), "not a folder");
    } else {
        // Reading and entering the folder stay allowed, but no file can be created in it.
        ASSERT_EQ(::chmod(config().c_str(), 0555), 0);
    }
    app->prefs.app.autosave_enabled = true;
    open_tab(view_state::SettingsTab::AutoSave);
    ASSERT_TRUE(ui->click("Enable Auto Save", body()));
    frame();
    // Writable again before the assertions: one that fails ends the test, and the clean-up must
    // still be able to empty the folder.
    if (!root) ::chmod(config().c_str(), 0755);
    EXPECT_FALSE(app->prefs.app.autosave_enabled) << "the new value holds for this run";
    ASSERT_TRUE(app->view.settings_window.app_settings_save_error);
    bool said = false;
    // rfind with position 0 tests for a prefix only. The page's line must begin with the very
    // error kept in the state.
    for (const auto& w : ui->window().widgets.this_frame())
        said = said || (w.label.rfind("\u26A0 Not saved: " + *app->view.settings_window.app_settings_save_error, 0) == 0);
    EXPECT_TRUE(said) << *app->view.settings_window.app_settings_save_error;

    // A later save that succeeds takes the line away.
    if (root) fs::remove(config());
    // The setting goes back to true, and this save goes through. For root the folder no longer
    // exists at all, so saving must also create it.
    ASSERT_TRUE(ui->click("Enable Auto Save", body()));
    EXPECT_FALSE(app->view.settings_window.app_settings_save_error);
}

TEST_F(SettingsWindow, ClearingAutosavesDeletesOnlySnapshotsAndClearingUndoKeepsTheProject) {
    const fs::path folder = config() / "autosave";
    write(folder / "Song_autosave_1.plix", "{}");
    // A file of the user's own in the same folder, which the clearing must leave alone.
    write(folder / "notes.txt", "mine");
    // The list is read by hand after the files are written, so that the page and the button work
    // on this one snapshot.
    app->saving.autosave_snapshots = autosave::list_snapshots();
    ASSERT_EQ(app->saving.autosave_snapshots.size(), 1u);
    open_tab(view_state::SettingsTab::AutoSave);
    EXPECT_TRUE(drawn("1 recovery snapshot(s) stored."));
    ASSERT_TRUE(ui->click(ui::icons::text(ui::icons::trash) + "  Clear All Autosaves", body()));
    EXPECT_TRUE(app->saving.autosave_snapshots.empty());
    EXPECT_FALSE(fs::exists(folder / "Song_autosave_1.plix"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    // The click changes the list, and the next frame draws the page from the new one.
    frame();
    EXPECT_TRUE(drawn("No snapshots yet."));
    EXPECT_TRUE(drawn("0 recovery snapshot(s) stored."));
}

TEST(ShortcutsPage, RowsOneActionEachSortedByLabelBytes) {
    auto global = settings::default_global_bindings();
    std::vector<std::string> labels;
    for (const auto& r : main_window::shortcut_rows(global)) labels.push_back(r.action.label());
    // Sorting is by the bytes of the UTF-8 text. The arrows begin with byte E2, above the ASCII
    // digits, so "Device Tab 6" comes before "Device Tab ←"; the left arrow (E2 86 90) comes
    // before the right one (E2 86 92).
    const std::vector<std::string> want = {
        "Add Audio Track", "Add MIDI Track", "Close Bottom Panel", "Device Tab 1", "Device Tab 2", "Device Tab 3",
        "Device Tab 4", "Device Tab 5", "Device Tab 6", "Device Tab \u2190", "Device Tab \u2192", "Editor: Euclidean",
        "Editor: Piano Roll", "Editor: Step Sequencer", "New Project", "Open Device & FX", "Open Editor", "Open Project",
        "Play / Stop", "Redo", "Save", "Shortcuts Help", "Show Plugin GUI", "Toggle Arrangement", "Toggle Browser",
        "Toggle Key Map Mode", "Toggle Master Console", "Undo"};
    EXPECT_EQ(labels, want);

    // Device tabs count from 0 and their labels from 1, so index 9 reads "Device Tab 10".
    global.emplace(kc("Alt+0"), ShortcutAction::device_tab(9));
    labels.clear();
    for (const auto& r : main_window::shortcut_rows(global)) labels.push_back(r.action.label());
    const auto at = [&](const char* l) { return std::find(labels.begin(), labels.end(), l) - labels.begin(); };
    // Bytes, not numbers, decide: "1" comes before "2", so tab 10 stands ahead of tab 2.
    EXPECT_LT(at("Device Tab 10"), at("Device Tab 2"));
    // Track and clip also count from 0 inside and from 1 in the text, so {0, 2} is track 1, clip
    // 3.
    EXPECT_EQ(main_window::clip_action_text(settings::TriggerClip{0, 2}), "Track 1 \u2192 Clip 3");
}

// Opens the window on the shortcuts page with a project that has no unsaved changes, so that a
// dirty project later in a test comes from the shortcut edit itself.
class Shortcuts : public SettingsWindow {
protected:
    void SetUp() override {
        SettingsWindow::SetUp();
        app->view.settings_window.settings_tab = view_state::SettingsTab::Shortcuts;
        // The keyring's answer comes on a thread of its own, however late, and moves what the
        // window lays out: a click aimed between the frame that found its button and the frame
        // that clicks must not see the page move under it.
        frames_until_keys_taken();
        app->document.state.project_dirty = false;
    }
    // The live bindings, not a copy. A test that compares before and after must copy them first.
    KeyBindings& bindings() { return app->prefs.key_bindings; }
    void wait_for(K kind) {
        // The key button's label is "key:" and the action's identifier, which tells it apart from
        // the rows' visible texts. The click must leave the page waiting for this very action.
        ASSERT_TRUE(click_in_page("key:" + ShortcutAction::of(kind).identifier_text()));
        ASSERT_EQ(app->view.settings_window.rebinding_action, ShortcutAction::of(kind));
    }
    bool said(const std::string& start) const {
        // For lines whose end varies, such as a path or the system's reason: only the start is
        // compared.
        for (const auto& w : ui->window().widgets.this_frame())
            if (w.label.rfind(start, 0) == 0) return true;
        return false;
    }
};
TEST_F(Shortcuts, RebindingSwapsATakenKeyAndEscapeCancels) {
    wait_for(K::AddAudioTrack);
    // The chord is the one AddMidiTrack holds, as the swap below shows. AddMidiTrack gets the key
    // that AddAudioTrack gives up, so neither action is left without one.
    press(SDLK_m, frame_io::Modifiers{true, true, false, false});
    EXPECT_FALSE(app->view.settings_window.rebinding_action);
    EXPECT_EQ(bindings().action_for(kc("Ctrl+Shift+M")), ShortcutAction::of(K::AddAudioTrack));
    EXPECT_EQ(bindings().action_for(kc("Ctrl+Shift+A")), ShortcutAction::of(K::AddMidiTrack)) << "the two swapped";
    EXPECT_TRUE(app->document.state.project_dirty);

    app->document.state.project_dirty = false;
    // A copy, since bindings() gives the live object, which would compare equal to itself whatever
    // happened.
    const KeyBindings before = bindings();
    wait_for(K::AddMidiTrack);
    // Escape ends the capture and is not bound. The project must stay clean as well, since nothing
    // changed.
    press(SDLK_ESCAPE);
    EXPECT_FALSE(app->view.settings_window.rebinding_action);
    EXPECT_EQ(bindings(), before);
    EXPECT_FALSE(app->document.state.project_dirty);

    // A free key leaves the action with that key alone; its reset brings the default back.
    wait_for(K::Save);
    press(SDLK_F5);
    EXPECT_EQ(bindings().action_for(kc("F5")), ShortcutAction::of(K::Save));
    // Nothing takes over Ctrl+S: a swap happens only when the new key was in use.
    EXPECT_FALSE(bindings().action_for(kc("Ctrl+S")));
    // The reset removes F5 as well as restoring Ctrl+S, so the action does not end up with two
    // keys.
    ASSERT_TRUE(click_in_page("reset:Save"));
    EXPECT_EQ(bindings().action_for(kc("Ctrl+S")), ShortcutAction::of(K::Save));
    EXPECT_FALSE(bindings().action_for(kc("F5")));

    // A clip-launch key taken as a global key leaves the clip launches.
    bindings().clip_launches[kc("Q")] = settings::StopAll{};
    wait_for(K::Undo);
    press(SDLK_q);
    EXPECT_EQ(bindings().action_for(kc("Q")), ShortcutAction::of(K::Undo));
    EXPECT_TRUE(bindings().clip_launches.empty());
}

TEST_F(Shortcuts, ExportAndImportRoundTripAndABadImportChangesNothing) {
    bindings().rebind(kc("F5"), ShortcutAction::of(K::Save));
    bindings().clip_launches[kc("Q")] = settings::TriggerClip{0, 2};
    // Taken after both maps were changed, so the round trip covers global keys and clip launches.
    const KeyBindings exported = bindings();
    const fs::path file = root / "plix_shortcuts.json";
    dialogs->answers = {file.string()};
    ASSERT_TRUE(click_in_page("\u2B06 Export Shortcuts"));
    frame();  // the row takes the dialog's answer when it is next drawn
    EXPECT_EQ(dialogs->asked.back(), "save json");
    EXPECT_TRUE(said("\u2713 Exported to ")) << "the page says where";

    // Back to the defaults, so that equal bindings after the import can only have come from the
    // file.
    bindings() = KeyBindings::make_default();
    dialogs->answers = {file.string()};
    ASSERT_TRUE(click_in_page("\u2B07 Import Shortcuts"));
    frame();
    EXPECT_EQ(bindings(), exported);
    EXPECT_TRUE(app->document.state.project_dirty);

    struct Bad {
        const char* name;
        std::string text;
        const char* reason;
    } bad[] = {
        {"no clip_launches", R"({"global": {}})", "clip_launches"},
        {"text after the record", R"({"global": {}, "clip_launches": {}} x)", "trailing"},
        {"not a key", R"({"global": {"Esc": "Save"}, "clip_launches": {}})", "invalid key combo: Esc"},
        {"too large", std::string(5u << 20, ' '), "too large"},
    };
    for (const auto& b : bad) {
        // Cleared for each case, because the successful import above has set it.
        app->document.state.project_dirty = false;
        const fs::path f = root / (std::string(b.name) + ".json");
        write(f, b.text);
        dialogs->answers = {f.string()};
        ASSERT_TRUE(click_in_page("\u2B07 Import Shortcuts")) << b.name;
        frame();
        ASSERT_TRUE(app->view.settings_window.shortcut_file_status && app->view.settings_window.shortcut_file_status->failed) << b.name << ": answered";
        // Compared with the whole earlier state: a bad file must not replace even one of the two
        // maps.
        EXPECT_EQ(bindings(), exported) << b.name;
        EXPECT_FALSE(app->document.state.project_dirty) << b.name;
        // The status was set while the last frame was being drawn, so its line is looked for in
        // one frame more.
        frame();
        EXPECT_TRUE(said("\u26A0 Import failed, nothing changed: ")) << b.name;
        const auto& status = app->view.settings_window.shortcut_file_status;
        ASSERT_TRUE(status && status->failed) << b.name;
        EXPECT_NE(status->text.find(b.reason), std::string::npos) << b.name << ": " << status->text;
    }
}

TEST_F(Shortcuts, AFailedExportSaysWhyAndLeavesNoFile) {
    // The parent folder does not exist, and the export must report that instead of creating it.
    const fs::path file = root / "missing-folder" / "plix_shortcuts.json";
    dialogs->answers = {file.string()};
    ASSERT_TRUE(click_in_page("\u2B06 Export Shortcuts"));
    frame();
    ASSERT_TRUE(app->view.settings_window.shortcut_file_status);
    EXPECT_TRUE(app->view.settings_window.shortcut_file_status->failed);
    EXPECT_TRUE(said("\u26A0 Export failed: ")) << app->view.settings_window.shortcut_file_status->text;
    EXPECT_FALSE(fs::exists(root / "missing-folder"));

    // Cancelled: nothing is said of it.
    app->view.settings_window.shortcut_file_status.reset();
    dialogs->answers = {std::nullopt};
    ASSERT_TRUE(click_in_page("\u2B06 Export Shortcuts"));
    frames(2);
    // Shows that the dialog was really asked and took its empty answer; without this, the missing
    // status would prove little.
    EXPECT_TRUE(dialogs->answers.empty()) << "the dialog answered";
    EXPECT_FALSE(app->view.settings_window.shortcut_file_status);
}

// The window goes on drawing while the export dialog is open: the file is written in the frame
// after its answer, and the import asked for meanwhile opens no second dialog.
TEST_F(Shortcuts, TheExportWaitsFramesForTheDialogsAnswerWhichRefusesASecondMeanwhile) {
    const fs::path file = root / "later.json";
    dialogs->answers = {file.string()};
    // The answer is held back for 20 polls, which leaves frames enough to try the import while the
    // dialog is open.
    dialogs->file_polls_before_answer = 20;
    ASSERT_TRUE(click_in_page("\u2B06 Export Shortcuts"));
    ASSERT_TRUE(dialogs->file_open);
    // The button can still be clicked, but the count below shows that no second request was made.
    ASSERT_TRUE(click_in_page("\u2B07 Import Shortcuts"));
    EXPECT_EQ(dialogs->file_requests.size(), 1u) << "one dialog at a time";
    EXPECT_FALSE(fs::exists(file)) << "nothing before the answer";
    // At most 30 frames for 20 polls; if the dialog is still open then, the assertion below ends
    // the test.
    for (int i = 0; i < 30 && dialogs->file_open; ++i) frame();
    ASSERT_FALSE(dialogs->file_open);
    frame();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(said("\u2713 Exported to "));
    // Copied once the export is done, then compared a few frames on: a request kept back for later
    // would show by then.
    const auto bindings_now = bindings();
    frames(3);
    EXPECT_EQ(bindings(), bindings_now) << "the refused import does nothing later";
}

TEST_F(Shortcuts, AnExportOfEmptyMapsIsFourLines) {
    // Only the global map needs clearing, since the defaults hold no clip launches, as the
    // exported text shows.
    bindings().global.clear();
    dialogs->answers = {(root / "empty.json").string()};
    ASSERT_TRUE(click_in_page("\u2B06 Export Shortcuts"));
    frame();
    // Both maps are written even when empty, since the import refuses a file without
    // clip_launches. The text has no line break at its end.
    EXPECT_EQ(read(root / "empty.json"), "{\n  \"global\": {},\n  \"clip_launches\": {}\n}");
}

}  // namespace
}  // namespace plix::app::test

#include "browser/browser_panel.hpp"

#include "../../../engine/tests/backend/jack_server.hpp"
#include "../ui/headless_ui.hpp"
#include "app/drag_label.hpp"
#include "assets/audio_decode.hpp"
#include "base/job_registry.hpp"
#include "browser/browser_widgets.hpp"
#include "ui/context.hpp"
#include "ui/repaint.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <atomic>
#include <future>

namespace plix::browser {
namespace {

namespace fs = std::filesystem;
using settings::PluginCategory;
using settings::ScannedPlugin;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "plix-browser-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& name, std::size_t bytes = 10) const {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << std::string(bytes, 'x');
        return dir_ + "/" + name;
    }
    std::string folder(const std::string& name) const {
        fs::create_directories(dir_ + "/" + name);
        return dir_ + "/" + name;
    }

private:
    std::string dir_;
};

// A mono 16-bit WAV of silence.
void write_wav(const std::string& path, std::uint32_t frames) {
    auto put = [](std::string& b, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string b = "RIFF";
    put(b, 36 + frames * 2, 4);
    b += "WAVEfmt ";
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, 1, 2);
    put(b, 44100, 4);
    put(b, 88200, 4);
    put(b, 2, 2);
    put(b, 16, 2);
    b += "data";
    put(b, frames * 2, 4);
    b += std::string(frames * 2, '\0');
    std::ofstream(path, std::ios::binary) << b;
}

ScannedPlugin plugin(std::string name, std::string path, PluginCategory c, std::string format = "LV2") {
    return ScannedPlugin{std::move(name), "Maker", std::move(path), std::move(format), c, false};
}

std::string g(char32_t c) { return widgets::glyph(c); }

// The browser in a window of its own, against settings and a request slot of the test's.
class BrowserPanel : public ::testing::Test {
protected:
    BrowserPanel() : state(make_browser_state()) { app::clear_drag_payload(); }
    ~BrowserPanel() override { app::clear_drag_payload(); }

    app::BrowserContext ctx() {
        app::BrowserContext c{settings, pending, selected, tracks, {}, {}, {}, {}};
        // The chooser answers at once, with `picked`, for the purpose it was opened for.
        c.pick_folder = [this](const std::string& purpose, const std::string&) { asked_for = purpose; };
        c.take_folder = [this](const std::string& purpose) -> std::optional<std::string> {
            if (purpose != asked_for) return std::nullopt;
            asked_for.clear();
            return picked;
        };
        c.load_instrument = [this](std::uint64_t t, const std::string& path, const std::string& name) {
            loads.push_back({t, path, name});
        };
        c.save_settings = [this](const settings::BrowserSettings& s) { saved.push_back(s); };
        return c;
    }
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 880));
            ImGui::Begin("browser");
            show_browser(ctx(), state);
            ImGui::End();
        };
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& w : ui.window().widgets.this_frame()) out.push_back(w.label);  // the frame just drawn
        return out;
    }
    bool shown(const std::string& label) {
        const auto l = labels();
        return std::find(l.begin(), l.end(), label) != l.end();
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) ui.frame(body());
    }
    // Draws frames until the label shows: a listing is read off the window's thread, so it turns up
    // some frames after the tab asked for it.
    bool frames_until_shown(const std::string& label) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            ui.frame(body());
            if (shown(label)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Draws frames until `done` holds, at most a generous bound: a preview is decoded on a job.
    bool frames_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            ui.frame(body());
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void double_click(const std::string& label) {
        frames(30);  // apart from the clicks before, so that no earlier click pairs with these
        ASSERT_TRUE(ui.click(label, body())) << label;
        ASSERT_TRUE(ui.click(label, body())) << label;
    }
    // Presses on the widget and moves the pointer away while held: frames of a drag.
    std::optional<app::DragPayload> drag(const std::string& label) {
        app::clear_drag_payload();
        ui.frame(body());
        const ui::WidgetRecord* w = ui.window().widgets.find(label);
        if (!w) return std::nullopt;
        const ImVec2 at = w->center();
        ui.move_pointer(at);
        ui.frame(body());
        ui.press(true);
        ui.frame(body());
        ui.move_pointer(ImVec2(at.x + 40, at.y + 30));
        ui.frame(body());
        ui.frame(body());
        auto payload = app::get_drag_payload();
        ui.press(false);
        ui.frame(body());
        return payload;
    }
    void open_tab(const char* label, char32_t glyph) {
        ASSERT_TRUE(ui.click(g(glyph) + " " + label, body()));
        frames();
    }

    struct Load {
        std::uint64_t track;
        std::string path;
        std::string name;
        bool operator==(const Load&) const = default;
    };

    ui::test::HeadlessUi ui{ImVec2(720, 900)};
    settings::BrowserSettings settings;
    app::PendingClipLoad pending;
    std::uint64_t selected = 0;
    std::size_t tracks = 1;
    std::optional<std::string> picked;
    std::string asked_for;
    std::vector<Load> loads;
    std::vector<settings::BrowserSettings> saved;
    BrowserState state;
};

TEST_F(BrowserPanel, FourTabsOnlyTheShownOneRunsAndSettingsAreSavedAfterAFrameThatChangedThem) {
    frames();
    for (const auto& [glyph, name] :
         {std::pair{0xEA9A, "Samples"}, {0xE2DE, "Plugins"}, {0xE2C2, "Computer"}, {0xE6A2, "Generated"}})
        EXPECT_TRUE(shown(g(static_cast<char32_t>(glyph)) + " " + name)) << name;
    EXPECT_TRUE(shown("Select a folder to browse"));
    EXPECT_TRUE(saved.empty()) << "a frame that changed nothing writes nothing";

    // A scan message waits while another tab is shown, and is taken once the plug-ins tab is.
    auto [tx, rx] = rt::unbounded<PluginScanMessage>();
    state.scan.scanning = true;
    state.scan.receiver = std::move(rx);
    (void)tx.try_send(PluginScanDone{{plugin("Found", "/p/found.lv2", PluginCategory::Instrument)}, {}});
    frames();
    EXPECT_TRUE(settings.scanned_plugins.empty());
    open_tab("Plugins", 0xE2DE);
    EXPECT_EQ(state.current_tab, BrowserTab::Plugins);
    ASSERT_EQ(settings.scanned_plugins.size(), 1u);
    EXPECT_FALSE(shown("Select a folder to browse")) << "the samples tab draws nothing while hidden";
    EXPECT_TRUE(shown("Found"));
    // The merge saves at once, and the end of the frame finds the change as well.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.back().scanned_plugins, settings.scanned_plugins);
    frames();
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_EQ(settings.active_tab, 0) << "the stored tab is left as it was";
}

TEST_F(BrowserPanel, SamplesTabListsAudioFilesOfAShortcutAndBringsThemIn) {
    TempDir t;
    t.folder("sub");
    t.file("b.wav", 2048);
    t.file("A.WAV", 10);
    t.file("notes.txt");
    t.file(".hidden.wav");
    const std::string odd = t.file("odd\xff.wav");
    picked = t.dir();
    ASSERT_TRUE(ui.click("+ Folder", body()));
    ASSERT_EQ(settings.sample_shortcuts.size(), 1u);
    EXPECT_EQ(settings.sample_shortcuts[0].label, fs::path(t.dir()).filename().string());
    ASSERT_EQ(saved.size(), 1u) << "the new shortcut reaches the file in its frame";
    EXPECT_EQ(state.selected_shortcut, 0u);
    frames();
    // Folders first, then names without case; no text file, no hidden file; no device, no
    // preview buttons.
    std::vector<std::string> rows;
    for (const auto& l : labels())
        if ((l.starts_with(g(0xE13A) + " ") || l.starts_with(g(0xEA9A) + " ")) && l != g(0xEA9A) + " Samples")
            rows.push_back(l);
    const std::vector<std::string> expected = {g(0xE13A) + " " + fs::path(t.dir()).filename().string(),
                                               g(0xE13A) + " sub", g(0xEA9A) + " A.WAV (10 B)",
                                               g(0xEA9A) + " b.wav (2.0 KB)", g(0xEA9A) + " odd\uFFFD.wav (10 B)"};
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(shown("(no audio device)"));
    EXPECT_FALSE(shown(g(0xE3D0)));

    // Dragging a file hands out its real path and stem; a double click asks for it on the
    // selected track, also for a name that is not text.
    const auto payload = drag(g(0xEA9A) + " b.wav (2.0 KB)");
    ASSERT_TRUE(payload);
    const auto* file = std::get_if<app::drag::AudioFile>(&*payload);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path, t.dir() + "/b.wav");
    EXPECT_EQ(file->name, "b");
    EXPECT_FALSE(drag(g(0xE13A) + " sub")) << "a folder is not dragged";
    selected = 3;
    double_click(g(0xEA9A) + " odd\uFFFD.wav (10 B)");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->first, 3u);
    EXPECT_EQ(pending->second, odd);

    // Search narrows files and folders; entering a folder and going up again.
    state.search_query = "KICK";
    t.file("Kick_01.wav");
    ASSERT_TRUE(ui.click(g(0xE13A) + " " + fs::path(t.dir()).filename().string(), body()));  // re-read
    EXPECT_TRUE(shown(g(0xEA9A) + " Kick_01.wav (10 B)"));
    EXPECT_FALSE(shown(g(0xE13A) + " sub"));
    state.search_query.clear();
    ASSERT_TRUE(ui.click(g(0xE13A) + " sub", body()));
    EXPECT_EQ(state.current_folder, t.dir() + "/sub");
    frames();
    EXPECT_TRUE(shown("No audio files found"));
    ASSERT_TRUE(ui.click(g(0xE13C), body()));
    EXPECT_EQ(state.current_folder, t.dir());
    EXPECT_EQ(state.selected_shortcut, 0u) << "navigation keeps the highlighted shortcut";
}

TEST_F(BrowserPanel, ChordDisplayWaitsThenShowsTheResultWhoseChordsDragAsClips) {
    auto [tx, rx] = rt::bounded<ChordAnalysisOutcome>(1);
    state.chords.running = true;
    state.chords.result_rx = std::move(rx);
    frames();
    EXPECT_TRUE(shown("Analyzing chords\u2026"));
    {
        // The running row is the shared spinner followed by its label on the same line.
        const ui::WidgetRecord* spin = ui.window().widgets.find("spinner");
        const ui::WidgetRecord* label = ui.window().widgets.find("Analyzing chords\u2026");
        ASSERT_NE(spin, nullptr) << "the running row turns a spinner";
        ASSERT_NE(label, nullptr);
        EXPECT_LT(spin->max.x, label->min.x + 0.5f);
        EXPECT_LT(std::abs(spin->center().y - label->center().y), spin->max.y - spin->min.y);
    }

    ChordAnalysis a;
    a.key_root = 0;
    a.key_confidence = 0.879f;
    DetectedChord c;
    c.root = 7;
    c.quality = DetectedChordQuality::Dom7;
    c.notes = chord_notes(7, DetectedChordQuality::Dom7);
    c.confidence = 0.5f;
    a.chords = {c};
    ProgressionChord step;
    step.label = "V7";
    step.root = 7;
    step.quality = DetectedChordQuality::Dom7;
    step.notes = c.notes;
    step.duration = 9.3;
    step.diatonic = true;
    a.progression = {step};
    a.progression_text = "V7 \u2013 I";
    (void)tx.try_send(ChordAnalysisOutcome{a, {}});
    frames();
    EXPECT_FALSE(state.chords.running);
    EXPECT_TRUE(shown(g(0xE340) + " Key: C Major"));
    EXPECT_TRUE(shown("(87%)")) << "truncated, not rounded";
    EXPECT_TRUE(shown("(1 chords)"));
    EXPECT_TRUE(shown("G7 \u00b7 0.0s (9.3s)"));

    const auto whole = drag(g(0xE340) + " Drag Progression");
    ASSERT_TRUE(whole);
    const auto* clip = std::get_if<app::drag::Chords>(&*whole);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->name, "C Major progression");
    EXPECT_DOUBLE_EQ(clip->length_beats, 20.0);
    EXPECT_EQ(clip->notes.size(), 4u);
    const auto one = drag("V7");
    ASSERT_TRUE(one);
    const auto* chord = std::get_if<app::drag::Chords>(&*one);
    ASSERT_NE(chord, nullptr);
    EXPECT_EQ(chord->name, "G7");
    EXPECT_DOUBLE_EQ(chord->length_beats, 4.0);
}

// The block list names why each plug-in was left out, keeps a long list inside a window of
// bounded height, and a removal takes the entry clicked and saves at once.
TEST_F(BrowserPanel, BlocklistWindowNamesEachReasonScrollsALongListAndRemovesTheClickedEntry) {
    const settings::BlockReason reasons[] = {settings::BlockReason::Crashed, settings::BlockReason::Timeout,
                                             settings::BlockReason::Manual};
    for (int i = 0; i < 40; ++i) settings.plugin_blocklist.push_back({fmt::format("/p/{}.clap", i), reasons[i % 3], 1});
    open_tab("Plugins", 0xE2DE);
    ASSERT_TRUE(ui.click("Blocklist (40)", body()));
    frames();
    for (const char* label : {"[crashed]", "[hung]", "[manual]", "/p/0.clap", "/p/1.clap"}) EXPECT_TRUE(shown(label)) << label;
    const ImGuiWindow* window = ImGui::FindWindowByName("Plugin Blocklist");
    ASSERT_NE(window, nullptr);
    EXPECT_LT(window->Size.y, 420.0f) << "forty rows scroll inside the window";

    const std::size_t saves = saved.size();
    ASSERT_TRUE(ui.click("\u00d7", body()));
    ASSERT_EQ(settings.plugin_blocklist.size(), 39u);
    EXPECT_EQ(settings.plugin_blocklist.front().path, "/p/1.clap");
    ASSERT_GT(saved.size(), saves) << "saved at once";
    EXPECT_EQ(saved.back().plugin_blocklist, settings.plugin_blocklist);
}

TEST_F(BrowserPanel, PluginsTabFiltersLoadsOntoTheSelectedTrackAndRefusesBlockedOnes) {
    settings.scanned_plugins = {plugin("Delay", "/p/delay.lv2", PluginCategory::Effect),
                                plugin("Meter", "/p/meter.so", PluginCategory::Analyzer, "CLAP"),
                                plugin("Synth", "/p/synth.lv2::one", PluginCategory::Instrument),
                                plugin("Odd", "/p/odd.so", PluginCategory::Other, "VST3")};
    settings.plugin_blocklist = {{"/p/synth.lv2", settings::BlockReason::Crashed, 1}};
    open_tab("Plugins", 0xE2DE);
    EXPECT_TRUE(shown("Built-in Instruments"));
    EXPECT_TRUE(shown(g(0xE33C) + " ZIRKAN Drum Synth"));
    EXPECT_TRUE(shown("Synth"));
    EXPECT_TRUE(shown("Blocklist (1)"));

    struct Case {
        const char* search;
        bool favorites;
        PluginCategoryFilter category;
        std::vector<const char*> rows;
        bool builtins;
    } cases[] = {
        {"", false, std::nullopt, {"Delay", "Meter", "Synth", "Odd"}, true},
        {"maker clap", false, std::nullopt, {"Meter"}, false},
        {"", false, PluginCategory::Effect, {"Delay"}, false},
        {"", true, std::nullopt, {}, false},
        {"piano", false, PluginCategory::Instrument, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        state.plugin_search = c.search;
        state.favorites_only = c.favorites;
        state.category_filter = c.category;
        frames();
        for (const char* name : {"Delay", "Meter", "Synth", "Odd"})
            EXPECT_EQ(shown(name), std::find(c.rows.begin(), c.rows.end(), std::string_view(name)) != c.rows.end()) << name;
        EXPECT_EQ(shown("Built-in Instruments"), c.builtins);
        if (c.rows.empty() && !c.builtins) {
            EXPECT_TRUE(shown("No plugins match the current filter."));
        }
    }
    state.plugin_search.clear();
    state.favorites_only = false;
    state.category_filter.reset();

    // Effects and analyzers drag as effects, other kinds as instruments; the blocked one not at all.
    auto d = drag("Meter");
    ASSERT_TRUE(d);
    EXPECT_TRUE(std::holds_alternative<app::drag::Effect>(*d));
    d = drag("Odd");
    ASSERT_TRUE(d);
    ASSERT_TRUE(std::holds_alternative<app::drag::Instrument>(*d));
    EXPECT_FALSE(std::get<app::drag::Instrument>(*d).builtin);
    app::clear_drag_payload();
    EXPECT_FALSE(drag("Synth"));

    // A double click loads even an effect as the selected track's instrument; a blocked record
    // says why instead; without a track nothing happens.
    selected = 0;
    double_click("Delay");
    EXPECT_EQ(loads, (std::vector<Load>{{0, "/p/delay.lv2", "Delay"}}));
    double_click("Synth");
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_TRUE(shown("\"Synth\" is blocklisted \u2014 remove it from the Blocklist to load"));
    tracks = 0;
    double_click("Odd");
    double_click(g(0xE33C) + " Piano");
    EXPECT_EQ(loads.size(), 1u);
    tracks = 1;
    double_click(g(0xE33C) + " Piano");
    EXPECT_EQ(loads.back(), (Load{0, "builtin://piano-synth", "Piano"}));
}

// The built-in list offers its thirteen instruments in their order, and a double click loads one
// by its name; the scratch deck is made from the instrument menu, not from the browser.
TEST_F(BrowserPanel, BuiltInListOffersItsInstrumentsInOrderAndADoubleClickLoadsOne) {
    open_tab("Plugins", 0xE2DE);
    const std::vector<std::string> expected = {"ZIRKAN Drum Synth", "PolySynth", "Bass Synth", "Piano", "Violin",
                                               "Reed", "Flute", "Guitar", "Plucked", "Harp", "Modal", "Alchemy", "Iris"};
    std::vector<std::string> listed;
    const std::string icon = g(0xE33C) + " ";
    for (const auto& l : labels())
        if (l.starts_with(icon)) listed.push_back(l.substr(icon.size()));
    EXPECT_EQ(listed, expected);
    loads.clear();
    double_click(icon + "Modal");
    EXPECT_EQ(loads, (std::vector<Load>{{0, "builtin://modal-synth", "Modal"}}));
}

// Thousands of rows cost a screenful: only those in view are laid out, and a search still finds
// any row, whose drag carries its own record.
TEST_F(BrowserPanel, LongListsLayOutTheRowsInViewAndSearchReachesAnyOfThem) {
    TempDir t;
    for (int i = 0; i < 3000; ++i) {
        settings.scanned_plugins.push_back(
            plugin(fmt::format("Plug {:04}", i), fmt::format("/p/{:04}.so", i), PluginCategory::Instrument, "CLAP"));
        t.file(fmt::format("take {:04}.wav", i));
    }
    const auto rows_shown = [&](std::string_view prefix) {
        const auto l = labels();
        return std::count_if(l.begin(), l.end(), [&](const std::string& x) { return x.find(prefix) != std::string::npos; });
    };
    open_tab("Plugins", 0xE2DE);
    EXPECT_TRUE(shown("Plug 0000"));
    EXPECT_LT(rows_shown("Plug "), 60);
    state.plugin_search = "2999";
    frames();
    EXPECT_EQ(rows_shown("Plug "), 1);
    auto d = drag("Plug 2999");
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<app::drag::Instrument>(*d).path, "/p/2999.so");

    open_tab("Samples", 0xEA9A);
    picked = t.dir();
    ASSERT_TRUE(ui.click("+ Folder", body()));
    frames();
    const std::string first = g(0xEA9A) + " take 0000.wav (10 B)";
    EXPECT_TRUE(shown(first));
    EXPECT_LT(rows_shown("take "), 60);
    state.search_query = "2999";
    frames();
    EXPECT_EQ(rows_shown("take "), 1);
    d = drag(g(0xEA9A) + " take 2999.wav (10 B)");
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<app::drag::AudioFile>(*d).path, t.dir() + "/take 2999.wav");
}

// The plug-in list's section headings are set bold: in the atlas's bold face, each glyph drawn
// once, where it has one; else each glyph twice, the second stroke one pixel right of the first.
// A scan path longer than the panel is wide is cut to the width, ending in an ellipsis, and
// names itself whole in its hover text.
TEST_F(BrowserPanel, ALongScanPathIsCutToTheWidth) {
    const std::string path = "/" + std::string(400, 'p') + "/plugins";
    settings.plugin_scan_paths = {{path, false}};
    open_tab("Plugins", 0xE2DE);
    const ui::WidgetRecord* shown = nullptr;
    for (const auto& w : ui.window().widgets.this_frame())
        if (w.label.starts_with("  /ppp")) shown = &w;
    ASSERT_TRUE(shown) << "the path's label";
    EXPECT_TRUE(shown->label.ends_with("\u2026")) << shown->label;
    EXPECT_LT(shown->label.size(), path.size());
    EXPECT_LE(shown->max.x, 700.0f) << "inside the panel";
}

TEST_F(BrowserPanel, PluginListHeadingsAreBold) {
    settings.scanned_plugins = {plugin("Delay", "/p/delay.lv2", PluginCategory::Effect)};
    // The glyph quads of the grey text colour whose corners lie in the rectangle.
    const auto glyph_triangles = [&](ImVec2 min, ImVec2 max) {
        std::vector<const ui::test::DrawnTriangle*> out;
        for (const auto& t : ui.triangles())
            if (t.colour == widgets::secondary && t.a.x >= min.x && t.a.x <= max.x + 1 && t.a.y >= min.y && t.a.y <= max.y)
                out.push_back(&t);
        return out;
    };
    const struct {
        const char* what;
        std::string bold_path;  // empty: no bold face
        bool bold;
        int strokes;
    } cases[] = {
        {"bold face loaded", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", true, 1},
        {"no bold face", "", false, 2},
        {"bold file missing", "/nonexistent/DejaVuSans-Bold.ttf", false, 2},
    };
    for (const auto& c : cases) {
        if (c.bold && !fs::exists(c.bold_path)) GTEST_SKIP() << "the bold face is not installed";
        ui.shared().fonts.set_bold_path(c.bold_path);
        open_tab("Plugins", 0xE2DE);
        ASSERT_EQ(ui.shared().fonts.has_bold(), c.bold) << c.what;
        for (const std::string heading : {"Built-in Instruments", "Scanned Plugins"}) {
            const ui::WidgetRecord* w = ui.window().widgets.find(heading);
            ASSERT_TRUE(w) << c.what << ": " << heading;
            const auto glyphs =
                static_cast<int>(std::count_if(heading.begin(), heading.end(), [](char ch) { return ch != ' '; }));
            const auto drawn = glyph_triangles(w->min, w->max);
            EXPECT_EQ(static_cast<int>(drawn.size()), 2 * c.strokes * glyphs) << c.what << ": " << heading;
            // The heading is laid out in the face it is drawn in: the bold one is wider.
            const ImFont* face = ui.shared().fonts.font(10, c.bold ? ui::FontFamily::Bold : ui::FontFamily::Proportional);
            const float width = face->CalcTextSizeA(face->FontSize, 1e9f, 0, heading.c_str()).x;
            EXPECT_NEAR(w->max.x - w->min.x, std::ceil(width), 0.01f) << c.what << ": " << heading;
            if (c.strokes == 2 && drawn.size() >= 2) {
                // The second stroke repeats the first one pixel to the right.
                const std::size_t half = drawn.size() / 2;
                EXPECT_NEAR(drawn[half]->a.x - drawn[0]->a.x, 1.0f, 0.01f) << c.what << ": " << heading;
                EXPECT_NEAR(drawn[half]->a.y, drawn[0]->a.y, 0.01f) << c.what << ": " << heading;
            }
        }
    }
    ASSERT_NE(ui.shared().fonts.font(10, ui::FontFamily::Bold), nullptr);
    EXPECT_EQ(ui.shared().fonts.font(10, ui::FontFamily::Bold), ui.shared().fonts.font(10))
        << "without its file the bold face is the regular one";
    // A plain label of that colour for comparison: the scan folders' caption row.
    settings.plugin_scan_paths = {{"/x", false}};
    frames();
    const ui::WidgetRecord* plain = ui.window().widgets.find("  /x");
    ASSERT_TRUE(plain);
    EXPECT_EQ(glyph_triangles(plain->min, plain->max).size(), 2u * 2u) << "a plain label draws its two glyphs once";
}

TEST_F(BrowserPanel, PluginsTabStartsAScanAndShowsItsProgress) {
    settings.plugin_scan_paths = {{"/scan/here", true}};
    std::optional<PluginScanInput> job;
    state.start_scan_job = [&](PluginScanInput in) {
        job = std::move(in);
        return true;
    };
    open_tab("Plugins", 0xE2DE);
    EXPECT_TRUE(shown("No plugins scanned yet.\nClick 'Scan' to detect installed plugins.") ||
                shown("Built-in Instruments"));
    EXPECT_TRUE(shown("  /scan/here"));
    ASSERT_TRUE(ui.click("Scan", body()));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->scan_folders, std::vector<std::string>{"/scan/here"});
    (void)job->sender.try_send(PluginScanProgress{2, 7});
    frames();
    EXPECT_TRUE(shown("Scanning\u2026"));
    EXPECT_TRUE(shown("Scanning\u2026 2/7"));
    // Nothing but the job's messages changes meanwhile: the tab asks for the frames that show them.
    auto& repaint = ui.window().shared().repaint;
    (void)repaint.take_due(ui::RepaintScheduler::Clock::now() + std::chrono::hours(1));
    frames(1);
    const auto due = repaint.next_due();
    ASSERT_TRUE(due);
    EXPECT_LE(*due, ui::RepaintScheduler::Clock::now() + std::chrono::milliseconds(200));
    ASSERT_TRUE(ui.click("Scanning\u2026", body()));
    EXPECT_TRUE(state.scan.scanning) << "a second click starts nothing";

    picked = "/more/plugins";
    ASSERT_TRUE(ui.click("+", body()));
    ASSERT_EQ(settings.plugin_scan_paths.size(), 2u);
    EXPECT_EQ(settings.plugin_scan_paths[1], (settings::PluginScanPath{"/more/plugins", false}));
    EXPECT_FALSE(saved.empty());
}

TEST_F(BrowserPanel, ComputerTabWalksFoldersKeepsFiftyStepsOfHistoryAndBringsFilesIn) {
    TempDir t;
    t.folder("inner");
    t.file("drum.wav");
    t.file("thing.clap");
    t.file("song.mid");
    state.computer_path = t.dir();
    open_tab("Computer", 0xE2C2);
    ASSERT_TRUE(frames_until_shown(g(0xE13A) + " inner"));
    EXPECT_TRUE(shown(g(0xEA9A) + " drum.wav  10 B"));
    EXPECT_TRUE(shown(g(0xE2DE) + " thing.clap  10 B"));
    EXPECT_TRUE(shown(g(0xECE0) + " song.mid  10 B"));

    state.computer_filter = "WAV";
    frames();
    EXPECT_TRUE(shown(g(0xEA9A) + " drum.wav  10 B"));
    EXPECT_FALSE(shown(g(0xE13A) + " inner"));
    state.computer_filter = "nothing";
    frames();
    EXPECT_TRUE(shown("Empty directory"));
    state.computer_filter.clear();

    double_click(g(0xEA9A) + " drum.wav  10 B");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->second, t.dir() + "/drum.wav");
    double_click(g(0xE2DE) + " thing.clap  10 B");
    EXPECT_EQ(loads, (std::vector<Load>{{0, t.dir() + "/thing.clap", "thing"}}));
    const auto d = drag(g(0xE2DE) + " thing.clap  10 B");
    ASSERT_TRUE(d);
    EXPECT_TRUE(std::holds_alternative<app::drag::Instrument>(*d));

    state.computer_filter = "inn";
    ASSERT_TRUE(ui.click(g(0xE13A) + " inner", body()));
    EXPECT_EQ(state.computer_path, t.dir() + "/inner");
    EXPECT_TRUE(state.computer_filter.empty()) << "forward navigation clears the filter";
    state.computer_filter = "keep";
    ASSERT_TRUE(ui.click("\u2190", body()));
    EXPECT_EQ(state.computer_path, t.dir());
    EXPECT_EQ(state.computer_filter, "keep") << "going back keeps it";
    state.computer_filter.clear();
    EXPECT_TRUE(frames_until_shown(g(0xE13A) + " inner")) << "the folder gone back to is listed again";

    BrowserState s = make_browser_state();
    for (int i = 0; i < 51; ++i) computer_navigate_to(s, "/f" + std::to_string(i));
    ASSERT_EQ(s.computer_history.size(), 50u);
    EXPECT_EQ(s.computer_history.front(), "/f0");
    EXPECT_EQ(s.computer_history.back(), "/f49");
}

TEST_F(BrowserPanel, ADoubleClickOnAFolderOpensItAndLoadsNothingItHolds) {
    TempDir t;
    t.folder("inner");
    t.file("inner/kick.wav");
    state.computer_path = t.dir();
    open_tab("Computer", 0xE2C2);
    ASSERT_TRUE(frames_until_shown(g(0xE13A) + " inner"));
    frames(30);
    const ui::WidgetRecord* folder = ui.window().widgets.find(g(0xE13A) + " inner");
    ASSERT_NE(folder, nullptr);
    const ImVec2 at = folder->center();
    // Two presses in a row without moving: the first opens the folder, whose first entry is
    // then under the pointer for the second.
    ui.move_pointer(at);
    for (int k = 0; k < 2; ++k) {
        ui.frame(body());
        ui.press(true);
        ui.frame(body());
        ui.press(false);
    }
    ASSERT_TRUE(frames_until_shown(g(0xEA9A) + " kick.wav  10 B"));
    EXPECT_EQ(state.computer_path, t.dir() + "/inner");
    const ui::WidgetRecord* first = ui.window().widgets.find(g(0xEA9A) + " kick.wav  10 B");
    ASSERT_NE(first, nullptr);
    EXPECT_LT(std::abs(first->center().y - at.y), first->max.y - first->min.y) << "an entry lay under the second press";
    EXPECT_FALSE(pending) << "the sample under the second press was not loaded";

    // A double click on a file of the folder still brings it in.
    double_click(g(0xEA9A) + " kick.wav  10 B");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->second, t.dir() + "/inner/kick.wav");
}

TEST_F(BrowserPanel, AFolderOfAHundredThousandFilesIsReadOffTheWindowThreadAndOnlyItsVisibleRowsAreLaidOut) {
    TempDir t;
    constexpr int count = 100'000;
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(fmt::format("{}/f{:06}", t.dir(), i).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << i;
        ::close(fd);
    }
    state.computer_path = t.dir();
    state.current_tab = BrowserTab::Computer;
    ui.frame(body());
    EXPECT_TRUE(shown("Reading folder\u2026")) << "the tab draws while the folder is read";
    EXPECT_FALSE(shown("Empty directory"));
    const std::string row = g(0xECE0) + " f";
    ASSERT_TRUE(frames_until_shown(row + "000000  0 B"));
    const auto rows = std::count_if(ui.window().widgets.this_frame().begin(), ui.window().widgets.this_frame().end(),
                                    [&](const auto& w) { return w.label.starts_with(row); });
    // The list is 880 points high, rows at least 20: a screenful with a row or two either side.
    EXPECT_GT(rows, 20);
    EXPECT_LT(rows, 60);
    EXPECT_FALSE(shown("Reading folder\u2026"));

    state.computer_filter = "f09999";
    ASSERT_TRUE(frames_until_shown(row + "099999  0 B")) << "the filter still reaches the end of the listing";
    EXPECT_TRUE(shown(row + "099990  0 B"));
}

// Far down a long listing, the row under the pointer is the one hovered, clicked, dragged and
// given the menu, not a neighbour: rows are hit by where they lie, wherever the list is scrolled.
TEST_F(BrowserPanel, ARowFarDownALongListingIsHoveredClickedDraggedAndGivenItsMenuItself) {
    TempDir t;
    constexpr int count = 3'000;
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(fmt::format("{}/take {:04}.wav", t.dir(), i).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << i;
        ::close(fd);
    }
    const std::string prefix = g(0xEA9A) + " take ";
    const auto label = [&](int i) { return fmt::format("{}{:04}.wav  0 B", prefix, i); };
    const auto path = [&](int i) { return fmt::format("{}/take {:04}.wav", t.dir(), i); };
    state.computer_path = t.dir();
    open_tab("Computer", 0xE2C2);
    ASSERT_TRUE(frames_until_shown(label(0)));
    frames();  // the list's scroll range follows the rows of the frame before
    // Scrolled to the middle of the listing, as a wheel would.
    ImGui::SetCurrentContext(ui.window().imgui());
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("computer_files") != std::string_view::npos) list = w;
    ASSERT_NE(list, nullptr);
    ImGui::SetScrollY(list, list->ScrollMax.y / 2);
    frames();
    // A row in the middle of what shows, and the rows either side of it.
    std::vector<ui::WidgetRecord> rows;
    for (const auto& w : ui.window().widgets.last_frame())
        if (w.label.starts_with(prefix) && w.min.y >= list->InnerRect.Min.y && w.max.y <= list->InnerRect.Max.y)
            rows.push_back(w);
    ASSERT_GT(rows.size(), 10u);
    const ui::WidgetRecord mid = rows[rows.size() / 2];
    const int at = std::stoi(mid.label.substr(prefix.size(), 4));
    ASSERT_GT(at, 1000);
    ASSERT_LT(at, 2000);
    ASSERT_EQ(rows[rows.size() / 2 - 1].label, label(at - 1));
    ASSERT_EQ(rows[rows.size() / 2 + 1].label, label(at + 1));

    const auto hovered = [&] {
        std::vector<std::string> out;
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.hovered && w.label.starts_with(prefix)) out.push_back(w.label);
        return out;
    };
    const ImU32 hover_fill = IM_COL32(255, 255, 255, 20);
    // Its top edge, its middle and its bottom edge are the row's own, and its fill shows there.
    for (const float y : {mid.min.y, mid.center().y, mid.max.y - 0.5f}) {
        ui.move_pointer(ImVec2(mid.center().x, y));
        frames(1);
        EXPECT_EQ(hovered(), std::vector<std::string>{label(at)}) << y;
        EXPECT_TRUE(ui.has_fill(hover_fill, mid.min, mid.max)) << y;
    }
    // Its text is drawn across the row from its left, inside it, in an audio file's colour.
    const ui::test::Ink text = ui.ink(widgets::blue, mid.min, mid.max);
    ASSERT_TRUE(text.any);
    EXPECT_LT(text.drawn_min.x, mid.min.x + 20);
    EXPECT_GT(text.drawn_max.x - text.drawn_min.x, 60);
    EXPECT_GE(text.drawn_min.y, mid.min.y);
    EXPECT_LE(text.drawn_max.y, mid.max.y);
    // Just past its bottom the row is left.
    ui.move_pointer(ImVec2(mid.center().x, mid.max.y + 0.5f));
    frames(1);
    const std::vector<std::string> below = hovered();
    EXPECT_TRUE(below.empty() || below == std::vector<std::string>{label(at + 1)});
    EXPECT_FALSE(ui.has_fill(hover_fill, mid.min, mid.max));

    ASSERT_TRUE(ui.click(label(at), body()));
    EXPECT_EQ(state.computer_clicked, path(at));
    EXPECT_FALSE(pending) << "one click brings nothing in";
    double_click(label(at));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->second, path(at));
    pending.reset();

    const auto payload = drag(label(at));
    ASSERT_TRUE(payload);
    const auto* file = std::get_if<app::drag::AudioFile>(&*payload);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path, path(at));

    // A secondary click opens the row's own menu, whose entry loads that row.
    frames(30);
    ui.move_pointer(mid.center());
    frames(1);
    ImGui::GetIO().MouseDown[1] = true;
    frames(1);
    ImGui::GetIO().MouseDown[1] = false;
    frames(1);
    ASSERT_TRUE(ui.click("Load onto selected track", body()));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->second, path(at));
}

TEST_F(BrowserPanel, AnEmptyFolderShowsAFileCreatedInItLaterWithoutNavigatingAway) {
    TempDir t;
    state.computer_path = t.dir();
    open_tab("Computer", 0xE2C2);
    ASSERT_TRUE(frames_until_shown("Empty directory"));
    t.file("late.wav");
    EXPECT_TRUE(frames_until_shown(g(0xEA9A) + " late.wav  10 B"));
    EXPECT_EQ(state.computer_path, t.dir());
    t.file("later.mid");
    EXPECT_TRUE(frames_until_shown(g(0xECE0) + " later.mid  10 B")) << "a folder with entries is re-read as well";
    EXPECT_TRUE(shown(g(0xEA9A) + " late.wav  10 B"));
}

TEST_F(BrowserPanel, ARowsTextFollowsItsEntryWhenANewListingMovesTheEntries) {
    TempDir t;
    t.file("b.wav");
    state.computer_path = t.dir();
    open_tab("Computer", 0xE2C2);
    ASSERT_TRUE(frames_until_shown(g(0xEA9A) + " b.wav  10 B"));
    t.file("a.mid", 2048);  // listed before b.wav: every entry after it moves down a row
    ASSERT_TRUE(frames_until_shown(g(0xECE0) + " a.mid  2.0 KB"));
    EXPECT_TRUE(shown(g(0xEA9A) + " b.wav  10 B"));
}

// The path bar is made once for a folder and kept: it must be made again for the next folder,
// whether the tab went there or the folder was set from outside, and lead where its new
// components say.
TEST_F(BrowserPanel, ThePathBarFollowsTheFolderHoweverItChanges) {
    TempDir t;
    t.folder("first/deep");
    t.folder("second/second");
    const std::string top = fs::path(t.dir()).filename().string();
    // The components as drawn: after the root button, between the separators, up to the filter
    // field, which is logged without a label.
    const auto bar = [&] {
        std::vector<std::string> out;
        const auto l = labels();
        for (auto i = std::find(l.begin(), l.end(), "/"); i != l.end() && ++i != l.end() && !i->empty();)
            if (*i != "\u203a") out.push_back(*i);
        return out;
    };
    state.computer_path = t.dir() + "/first/deep";
    open_tab("Computer", 0xE2C2);
    const std::vector<std::string> base = bar();
    ASSERT_GE(base.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(base.end() - 3, base.end()), (std::vector<std::string>{top, "first", "deep"}));

    state.computer_path = t.dir() + "/second/second";  // set from outside, as a caller may
    frames();
    std::vector<std::string> want(base.begin(), base.end() - 2);
    want.insert(want.end(), {"second", "second"});
    EXPECT_EQ(bar(), want);
    // Of the two components of one name, the first leads to its own folder, not to the last's.
    frames(30);
    ASSERT_TRUE(ui.click("second", body()));
    EXPECT_EQ(state.computer_path, t.dir() + "/second");
    frames();
    want.pop_back();
    EXPECT_EQ(bar(), want);

    ASSERT_TRUE(ui.click("\u2190", body()));  // back, through the history
    EXPECT_EQ(state.computer_path, t.dir() + "/second/second");
    frames();
    want.push_back("second");
    EXPECT_EQ(bar(), want);
    frames(30);
    ASSERT_TRUE(ui.click(top, body()));
    EXPECT_EQ(state.computer_path, t.dir());
    frames();
    EXPECT_EQ(bar(), std::vector<std::string>(base.begin(), base.end() - 2));
}

TEST(BrowserState, ComputerTabStartsAtHomeOrTheRoot) {
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    ::unsetenv("HOME");
    EXPECT_EQ(make_browser_state().computer_path, "/");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(make_browser_state().computer_path, "/home/someone");
    if (home) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
    EXPECT_EQ(make_browser_state().current_tab, BrowserTab::Samples);
}

TEST_F(BrowserPanel, APreviewThatCannotPlayShowsTheDecodersError) {
    backend::test::JackServer jack("browserpanel");
    ASSERT_TRUE(jack.ready());
    state.preview = PreviewPlayer::open();
    ASSERT_NE(state.preview, nullptr);
    TempDir t;
    write_wav(t.dir() + "/good.wav", 44100 * 20);
    std::ofstream(t.dir() + "/damaged.wav", std::ios::binary) << "RIFF\x10\x00\x00\x00WAVEjunkjunkjunk";
    state.current_folder = t.dir();
    state.entries = list_dir(t.dir());
    frames();
    const std::string damaged = g(0xEA9A) + " damaged.wav (" + format_file_size(fs::file_size(t.dir() + "/damaged.wav")) + ")";
    ASSERT_TRUE(ui.click(damaged, body()));
    // The bar above the list is drawn before the click is carried out, and the file is decoded
    // on a job.
    ASSERT_TRUE(frames_until([&] { return state.preview_error.has_value(); }));
    frames();
    ASSERT_TRUE(state.preview_error);
    EXPECT_FALSE(state.preview_error->empty());
    EXPECT_TRUE(shown(*state.preview_error));
    EXPECT_FALSE(state.preview->playing());
    const std::string first_error = *state.preview_error;

    const std::string good = g(0xEA9A) + " good.wav (" + format_file_size(fs::file_size(t.dir() + "/good.wav")) + ")";
    ASSERT_TRUE(ui.click(good, body()));
    EXPECT_FALSE(state.preview_error);
    ASSERT_TRUE(frames_until([&] { return state.preview->playing(); }));
    EXPECT_FALSE(state.preview_error);
    frames();
    EXPECT_FALSE(shown(first_error));
    EXPECT_TRUE(shown("good.wav"));  // the bar names it
    ASSERT_TRUE(ui.click(good, body())) << "a click on the playing file stops it";
    EXPECT_FALSE(state.preview->playing());
}

// The decode of a previewed file is held until the test lets it go: the window draws on meanwhile,
// the bar says the file is loading, and the file plays once the decode ends.
TEST_F(BrowserPanel, APreviewIsDecodedOffTheWindowThreadWhileTheBarShowsItLoading) {
    backend::test::JackServer jack("browserpanel");
    ASSERT_TRUE(jack.ready());
    state.preview = PreviewPlayer::open();
    ASSERT_NE(state.preview, nullptr);
    TempDir t;
    write_wav(t.dir() + "/long.wav", 44100 * 20);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto window_thread = std::this_thread::get_id();
    std::atomic<bool> on_window_thread{false};
    std::atomic<int> decodes{0};
    state.preview->set_decoder([&, released](const std::string& path) {
        ++decodes;
        // Held on the window's thread it would stop the frames for good: say so and go on.
        if (std::this_thread::get_id() == window_thread) on_window_thread = true;
        else (void)released.wait_for(std::chrono::seconds(60));
        return assets::audio_decode::decode_file(path);
    });
    state.current_folder = t.dir();
    state.entries = list_dir(t.dir());
    frames();
    const std::string row = g(0xEA9A) + " long.wav (" + format_file_size(fs::file_size(t.dir() + "/long.wav")) + ")";
    ASSERT_TRUE(ui.click(row, body()));
    ASSERT_TRUE(frames_until([&] { return decodes.load() > 0; })) << "the click started no decode";
    EXPECT_FALSE(on_window_thread.load()) << "the file was decoded on the window's thread";
    // Frames go on while the decode is held, and the bar says what is loading.
    frames(5);
    EXPECT_TRUE(state.preview->loading());
    EXPECT_TRUE(shown("Loading long.wav\u2026"));
    EXPECT_FALSE(state.preview->playing());
    release.set_value();
    ASSERT_TRUE(frames_until([&] { return state.preview->playing(); }));
    EXPECT_FALSE(state.preview->loading());
    EXPECT_FALSE(state.preview_error);
    EXPECT_NEAR(state.preview->total_secs(), 20.0f, 0.01f);
    frames();
    EXPECT_TRUE(shown("long.wav"));
    EXPECT_FALSE(shown("Loading long.wav\u2026"));
}

// A preview started while another is loading replaces it: the first file's decode, when it ends,
// plays nothing.
TEST_F(BrowserPanel, APreviewStartedWhileAnotherLoadsReplacesIt) {
    backend::test::JackServer jack("browserpanel");
    ASSERT_TRUE(jack.ready());
    auto& player = state.preview;
    player = PreviewPlayer::open();
    ASSERT_NE(player, nullptr);
    TempDir t;
    write_wav(t.dir() + "/first.wav", 44100 * 20);
    write_wav(t.dir() + "/second.wav", 44100 * 3);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    player->set_decoder([released](const std::string& path) {
        (void)released.wait_for(std::chrono::seconds(60));
        return assets::audio_decode::decode_file(path);
    });
    player->start(t.dir() + "/first.wav");
    player->set_decoder({});
    player->start(t.dir() + "/second.wav");
    ASSERT_TRUE(frames_until([&] { return player->playing(); }));
    EXPECT_EQ(player->current_file(), t.dir() + "/second.wav");
    release.set_value();
    // The first decode ends now; what it made is dropped, and the second file keeps playing.
    ASSERT_TRUE(frames_until([] { return jobs::program_jobs().in_flight() == 0; }));
    frames();
    EXPECT_EQ(player->current_file(), t.dir() + "/second.wav");
    EXPECT_NEAR(player->total_secs(), 3.0f, 0.01f);
}

}  // namespace
}  // namespace plix::browser

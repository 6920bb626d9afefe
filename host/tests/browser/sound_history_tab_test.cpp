/*
 * Drives the generated-sounds tab through a headless UI and checks what it draws, what it hands to
 * the rest of the program and what it does to files on disk. A fixture owns the settings, history
 * list, folder and request slots, and passes them to the panel in a context built anew for each
 * frame. The tests therefore change a member, draw frames, and then read the widget records, the
 * slots or the folder. Helpers turn one gesture, such as a drag, a menu choice or a double-click,
 * into the run of frames it needs. One test also needs a JACK server, since it listens to the
 * output of a real preview player.
 */
#include "browser/browser_panel.hpp"

#include "../../../engine/tests/backend/jack_server.hpp"
#include "../ui/headless_ui.hpp"
#include "app/drag_label.hpp"
#include "browser/browser_widgets.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace plix::browser {
namespace {

namespace fs = std::filesystem;
using elevenlabs_history::HistoryEntry;
using elevenlabs_history::HistoryEntryType;

std::string g(char32_t c) { return widgets::glyph(c); }
// Row labels are found by exact text, so these two must build a title just as the tab draws it:
// glyph, one space, text.
std::string sfx_title(const std::string& text) { return g(0xE6A2) + " " + text; }
std::string tts_title(const std::string& text) { return g(0xE326) + " " + text; }

// A mono 16-bit WAV of a quiet tone, long enough to be still sounding when the test looks.
void write_wav(const fs::path& path, std::uint32_t frames) {
    // Writes the low n bytes of v, lowest first, as WAV requires: 44100 is 0xAC44, so four bytes
    // come out as 44 AC 00 00.
    auto put = [](std::string& b, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string b = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk, 8 for
    // the data header, then 2 per frame. For 4410 frames that is 36 + 8820 = 8856.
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
    // A square wave that flips each 50 frames, so its period is 100 frames, or 441 Hz. 0x0800 is
    // 2048 and 0xF800 is -2048 as signed 16-bit, about 0.06 of full scale.
    for (std::uint32_t i = 0; i < frames; ++i) put(b, (i / 50) % 2 ? 0x0800 : 0xF800, 2);
    std::ofstream(path, std::ios::binary) << b;
}

// The size is just what the entry records and is not taken from a file, so the summary line can be
// worked out from the entries alone. The type stays at its default, whose rows carry the title of
// sfx_title; the speech entries set theirs afterwards.
HistoryEntry entry(std::string prompt, std::string file_name, std::uint64_t created, std::uint64_t size = 1000) {
    HistoryEntry e;
    e.id = Uuid::new_v4();
    e.prompt = std::move(prompt);
    e.file_name = std::move(file_name);
    e.created_unix = created;
    e.size_bytes = size;
    return e;
}

// The tab in a browser of its own, over a data folder the test makes: the history folder lies
// at <root>/plix/elevenlabs_history, as the program puts it under its data folder.
class SoundHistoryTab : public ::testing::Test {
protected:
    SoundHistoryTab() : state(make_browser_state()) {
        std::string tmpl = (fs::temp_directory_path() / "plix-soundhist-XXXXXX").string();
        if (mkdtemp(tmpl.data())) root = tmpl;
        folder = root / "plix" / "elevenlabs_history";
        fs::create_directories(folder);
        history_dir = folder;
        state.current_tab = BrowserTab::ElevenLabs;
        // The drag payload is reached through free functions and outlives a fixture, so it is
        // cleared at both ends to keep one test's drag out of the next.
        app::clear_drag_payload();
    }
    ~SoundHistoryTab() override {
        app::clear_drag_payload();
        // The error_code form keeps a failed removal from throwing out of the destructor. An empty
        // root means no temporary folder was made, so nothing is removed.
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    // Called again for each frame, so a change to history_dir or selected between frames reaches
    // the panel at the next one. What the panel writes lands in pending, reopen and opened, where
    // the tests look for it.
    app::BrowserContext ctx() {
        app::BrowserContext c{settings, pending, selected, tracks, {}, {}, {}, {}};
        c.save_settings = [](const settings::BrowserSettings&) {};
        c.sound_history = &history;
        c.sound_history_dir = history_dir;
        c.pending_sound_reopen = &reopen;
        c.open_folder = [this](const fs::path& f) { opened.push_back(f); };
        return c;
    }
    // The lambda calls ctx() when it runs, not when it is made. The fixed position and size keep
    // the layout steady from frame to frame, so a centre read in one frame can still be clicked in
    // the next.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(360, 860));
            ImGui::Begin("browser");
            show_browser(ctx(), state);
            ImGui::End();
        };
    }
    // The history as the index on disk gives it at start-up.
    void load_index(const std::vector<HistoryEntry>& entries) {
        // Saving and loading again makes the list in memory equal to what the index gives back, so
        // later checks can compare either one. The assertion inside leaves just this helper, not
        // the test that called it.
        elevenlabs_history::save(entries, folder);
        history = elevenlabs_history::load(folder);
        ASSERT_EQ(history.size(), entries.size());
    }
    // Reads the records of the frame last drawn, so a changed member shows up here after another
    // frame.
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& w : ui.window().widgets.this_frame()) out.push_back(w.label);
        return out;
    }
    bool shown(const std::string& label) {
        const auto l = labels();
        return std::find(l.begin(), l.end(), label) != l.end();
    }
    // The titles of the history's rows, top to bottom.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // The tab's own button begins with the same glyph and space as a sound row, hence the
        // exclusion. Impulse-response rows begin with the speech glyph and two spaces and would
        // match as well, so call this while that section is not shown.
        for (const auto& l : labels())
            if ((l.starts_with(g(0xE6A2) + " ") || l.starts_with(g(0xE326) + " ")) && l != g(0xE6A2) + " Generated")
                out.push_back(l);
        return out;
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) ui.frame(body());
    }
    // Draws frames until `done` holds, at most a generous bound: a preview is decoded on a job.
    bool frames_until(const std::function<bool()>& done) {
        // Drawing goes on while waiting, so the panel can act on a finished job; the short sleep
        // leaves the processor to that job. Running out of time gives false, which the caller must
        // assert on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            ui.frame(body());
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Gives nothing both when no widget has the label and when the widget offers no drag. A test
    // that expects no drag should show by other means that the row exists, as the double_click on
    // the same title does.
    std::optional<app::DragPayload> drag(const std::string& label) {
        app::clear_drag_payload();
        ui.frame(body());
        const ui::WidgetRecord* w = ui.window().widgets.find(label);
        if (!w) return std::nullopt;
        // The centre is copied before the next frame is drawn, because w points into the records
        // of the frame just finished.
        const ImVec2 at = w->center();
        ui.move_pointer(at);
        ui.frame(body());
        ui.press(true);
        ui.frame(body());
        // A move of 40 by 30 is 50 pixels, well beyond the 6 that ImGui by default wants before a
        // press becomes a drag.
        ui.move_pointer(ImVec2(at.x + 40, at.y + 30));
        ui.frame(body());
        ui.frame(body());
        // Read while the button is still down; the release that follows ends the drag and may take
        // the payload with it.
        auto payload = app::get_drag_payload();
        ui.press(false);
        ui.frame(body());
        app::clear_drag_payload();
        return payload;
    }
    // A secondary click on the row, then a click on the item of its menu.
    void menu(const std::string& row, const std::string& item) {
        frames(30);  // apart from earlier clicks
        ui.frame(body());
        const ui::WidgetRecord* w = ui.window().widgets.find(row);
        ASSERT_NE(w, nullptr) << row;
        ui.move_pointer(w->center());
        ui.frame(body());
        // GetIO works on the current ImGui context, so the window's own must be current before its
        // mouse state is written. Button 1 is the right one.
        ImGui::SetCurrentContext(ui.window().imgui());
        ImGui::GetIO().MouseDown[1] = true;
        ui.frame(body());
        ImGui::GetIO().MouseDown[1] = false;
        // The menu's items are widgets like the others and can be clicked by label once a frame
        // has drawn the open menu.
        frames();
        ASSERT_TRUE(ui.click(item, body())) << item;
        frames();
    }
    void double_click(const std::string& label) {
        // The idle frames keep an earlier click from pairing with the first one here. The two
        // clicks then follow with no pause, so that they count as one double-click.
        frames(30);
        ASSERT_TRUE(ui.click(label, body())) << label;
        ASSERT_TRUE(ui.click(label, body())) << label;
    }

    fs::path root, folder;
    ui::test::HeadlessUi ui{ImVec2(380, 880)};
    settings::BrowserSettings settings;
    app::PendingClipLoad pending;
    // A double-click hands this value on with the path: with 1 selected, the pending load is the
    // pair of 1 and the file's path.
    std::uint64_t selected = 0;
    std::size_t tracks = 2;
    std::vector<HistoryEntry> history;
    // Kept apart from folder so that a test can take the folder away from the panel and still look
    // at the files in it.
    std::optional<fs::path> history_dir;
    std::optional<HistoryEntry> reopen;
    std::vector<fs::path> opened;
    // Declared last and so destroyed first: the preview player it may hold ends while the other
    // members still exist.
    BrowserState state;
};

TEST_F(SoundHistoryTab, SearchFiltersByPromptNewestFirstAndTheSummaryCountsTheWholeHistory) {
    frames();
    EXPECT_TRUE(shown(g(0xE6A2) + " Generated")) << "the tab has its place in the bar";
    EXPECT_TRUE(shown("No generated sounds yet"));
    EXPECT_TRUE(shown(ui::icons::available() ? "Use " + ui::icons::text(0xE6A2) + " Create Sound on an audio track"
                                     : std::string("Use Create Sound on an audio track")));

    // The lengths sit on either side of the limits. A speech prompt of 28 characters stays whole,
    // and one of 29 keeps 28 and gains an ellipsis. A sound prompt of 38 stays whole, and one of
    // 39 keeps 37 and gains an ellipsis.
    const std::string speech28(28, 's'), speech29 = std::string(28, 't') + "u";
    const std::string sfx38(38, 'a'), sfx39 = std::string(37, 'b') + "cd";
    HistoryEntry voiced = entry(speech28, "v.mp3", 500, 2048);
    voiced.entry_type = HistoryEntryType::Tts;
    voiced.tts_voice_name = "Kick Voice";
    HistoryEntry unnamed = entry(speech29, "u.mp3", 400, 1024);
    unnamed.entry_type = HistoryEntryType::Tts;
    // Set directly, with no index or files on disk, since listing and searching need neither. The
    // times are out of order, with 100 and 50 each used twice to test ties.
    history = {entry("Deep KICK drum", "k.mp3", 100, 1024), entry("Snare crack", "s.mp3", 300, 1024),
               entry("kick with tail", "t.mp3", 100, 1024), voiced, unnamed, entry(sfx38, "a.mp3", 50, 1024),
               entry(sfx39, "b.mp3", 50, 1024)};
    frames();
    const std::vector<std::string> all = {
        tts_title("Kick Voice \u2014 " + speech28), tts_title("Unknown voice \u2014 " + std::string(28, 't') + "\u2026"),
        sfx_title("Snare crack"), sfx_title("Deep KICK drum"), sfx_title("kick with tail"), sfx_title(sfx38),
        sfx_title(std::string(37, 'b') + "\u2026")};
    EXPECT_EQ(rows(), all) << "newest first, equal times in history order, long prompts shortened";
    // One entry of 2048 bytes and six of 1024 make 8192, which is 8.0 KB.
    EXPECT_TRUE(shown("7 sounds  \u00b7  8.0 KB"));

    // The search is the prompt's, trimmed and without case: the voice's name is not searched.
    const struct {
        const char* search;
        std::vector<std::string> rows;
    } cases[] = {
        {"   ", all},
        {"  kick ", {sfx_title("Deep KICK drum"), sfx_title("kick with tail")}},
        {"CRACK", {sfx_title("Snare crack")}},
        {"voice", {}},
    };
    // Three spaces trim to an empty search, which keeps all rows. The search for kick finds two
    // rows, although the title with Kick Voice holds the word too.
    for (const auto& c : cases) {
        state.history_search = c.search;
        frames();
        EXPECT_EQ(rows(), c.rows) << '"' << c.search << '"';
        EXPECT_EQ(shown("No matches"), c.rows.empty()) << c.search;
        EXPECT_TRUE(shown("7 sounds  \u00b7  8.0 KB")) << "the summary is the whole history's";
    }
    state.history_search.clear();
    history.resize(1);
    frames();
    EXPECT_TRUE(shown("1 sound  \u00b7  1.0 KB"));
    if (ui::icons::available()) {
        EXPECT_EQ(ui.labels_with_missing_glyphs(), std::vector<std::string>{});
    }
}

TEST_F(SoundHistoryTab, DeleteRemovesFileAndEntryAndNeverReachesOutsideTheHistoryFolder) {
    write_wav(folder / "kept.wav", 4410);
    write_wav(folder / "gone.wav", 4410);
    // Both targets exist, so a refusal cannot come from a missing file: two levels up from the
    // history folder is root, which makes ../../victim this very file.
    std::ofstream(root / "victim") << "canary";
    std::ofstream(root / "absolute.wav") << "canary";
    load_index({entry("kept sound", "kept.wav", 10), entry("gone sound", "gone.wav", 20),
                entry("climbs out", "../../victim", 30), entry("absolute", (root / "absolute.wav").string(), 40),
                entry("parent", "..", 50), entry("vanished", "vanished.wav", 60)});
    frames();

    // A name that is not one plain name inside the folder counts as missing: no drag, no load.
    for (const char* prompt : {"climbs out", "absolute", "parent"}) {
        EXPECT_FALSE(drag(sfx_title(prompt))) << prompt;
        double_click(sfx_title(prompt));
        EXPECT_FALSE(pending) << prompt;
    }

    menu(sfx_title("gone sound"), g(0xE4A6) + " Delete");
    EXPECT_FALSE(fs::exists(folder / "gone.wav"));
    EXPECT_TRUE(fs::exists(folder / "kept.wav"));
    // Read back from disk to show that Delete rewrote the index and did not just change the list
    // in memory: six entries less one.
    auto on_disk = elevenlabs_history::load(folder);
    EXPECT_EQ(on_disk.size(), 5u);
    EXPECT_TRUE(std::none_of(on_disk.begin(), on_disk.end(), [](const HistoryEntry& e) { return e.prompt == "gone sound"; }));
    EXPECT_FALSE(shown(sfx_title("gone sound")));

    // A file already gone does not keep its entry.
    for (const char* prompt : {"climbs out", "absolute", "parent", "vanished"}) menu(sfx_title(prompt), g(0xE4A6) + " Delete");
    // Deleting these entries drops them from the list but must leave what their names point at,
    // inside or outside the folder.
    EXPECT_TRUE(fs::exists(root / "victim"));
    EXPECT_TRUE(fs::exists(root / "absolute.wav"));
    EXPECT_TRUE(fs::exists(folder / "index.json"));
    on_disk = elevenlabs_history::load(folder);
    ASSERT_EQ(on_disk.size(), 1u) << "the entries themselves go";
    EXPECT_EQ(on_disk[0].prompt, "kept sound");
    EXPECT_EQ(rows(), std::vector<std::string>{sfx_title("kept sound")});
    // This is the recorded size from entry(), not that of kept.wav, which is 44 + 8820 = 8864
    // bytes. Below 1024 the summary shows plain bytes.
    EXPECT_TRUE(shown("1 sound  \u00b7  1000 B"));
}

TEST_F(SoundHistoryTab, RowsAndImpulseResponsesDragTheirFilesAndTheMenuHandsEntriesOn) {
    write_wav(folder / "sfx_1_door_slam_ab12.wav", 4410);
    HistoryEntry door = entry("door slam", "sfx_1_door_slam_ab12.wav", 10);
    // A value other than the default, so the later comparison with history[0] would notice a
    // request that carried the prompt alone. 2.5 is exact in binary, so the index cannot round it.
    door.duration_seconds = 2.5f;
    load_index({door, entry("no file on disk", "lost.mp3", 5)});
    frames();

    const auto payload = drag(sfx_title("door slam"));
    ASSERT_TRUE(payload);
    const auto* file = std::get_if<app::drag::AudioFile>(&*payload);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path, (folder / "sfx_1_door_slam_ab12.wav").string());
    // A history row drags under its file name without the extension, whereas an impulse response
    // further down keeps its whole name.
    EXPECT_EQ(file->name, "sfx_1_door_slam_ab12");
    EXPECT_FALSE(drag(sfx_title("no file on disk"))) << "a missing file is not dragged";

    selected = 1;
    double_click(sfx_title("door slam"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, std::make_pair(std::uint64_t{1}, (folder / "sfx_1_door_slam_ab12.wav").string()));

    // The menu works for a missing file too.
    menu(sfx_title("no file on disk"), g(0xE6A2) + " Reload prompt");
    ASSERT_TRUE(reopen);
    EXPECT_EQ(reopen->prompt, "no file on disk");
    menu(sfx_title("door slam"), g(0xE6A2) + " Reload prompt");
    ASSERT_TRUE(reopen);
    EXPECT_EQ(*reopen, history[0]) << "a whole copy of the entry, replacing the earlier request";
    menu(sfx_title("door slam"), g(0xE196) + " Copy prompt");
    EXPECT_STREQ(ImGui::GetClipboardText(), "door slam");
    menu(sfx_title("door slam"), g(0xE256) + " Reveal in folder");
    EXPECT_EQ(opened, std::vector<fs::path>{folder});

    // The impulse-response folder beside the history: made when its section opens, audio files
    // listed by their lower-case extension, each dragged with its whole name.
    const std::string section = g(0xE24A) + "  IR Files";
    ASSERT_TRUE(ui.click(section, body()));
    frames();
    EXPECT_TRUE(fs::is_directory(folder / "ir"));
    EXPECT_TRUE(shown("No IR files yet"));
    const std::string long_name = std::string(25, 'r') + ".wav";  // 29 characters
    // Two of these five are to be listed. The capital extension of take.WAV does not match,
    // notes.txt is not audio, and .wav counts as a name without an extension in std::filesystem.
    for (const char* name : {"hall.wav", "take.WAV", "notes.txt", ".wav", "plate.aiff"})
        std::ofstream(folder / "ir" / name) << "x";
    std::ofstream(folder / "ir" / long_name) << "x";
    frames();
    std::vector<std::string> listed;
    // Two spaces after the glyph mark an impulse-response row. The glyph takes several bytes in
    // UTF-8, so its size() plus 2 is what has to be cut off.
    for (const auto& l : labels())
        if (l.starts_with(g(0xE326) + "  ")) listed.push_back(l.substr(g(0xE326).size() + 2));
    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(listed.begin(), listed.end());
    // The 29-character name is cut to 27 characters and an ellipsis, 28 in all.
    EXPECT_EQ(listed, (std::vector<std::string>{"hall.wav", "plate.aiff", std::string(25, 'r') + ".w\u2026"}));
    const auto ir = drag(g(0xE326) + "  hall.wav");
    ASSERT_TRUE(ir);
    const auto* ir_file = std::get_if<app::drag::AudioFile>(&*ir);
    ASSERT_NE(ir_file, nullptr);
    EXPECT_EQ(ir_file->path, (folder / "ir" / "hall.wav").string());
    EXPECT_EQ(ir_file->name, "hall.wav");
    ASSERT_TRUE(ui.click(g(0xE256) + "  Open folder", body()));
    EXPECT_EQ(opened.back(), folder / "ir");
    if (ui::icons::available()) {
        EXPECT_EQ(ui.labels_with_missing_glyphs(), std::vector<std::string>{});
    }

    // Without a data folder: no section, every file missing, and Delete still takes the entry.
    history_dir.reset();
    frames();
    EXPECT_FALSE(shown(section));
    EXPECT_FALSE(drag(sfx_title("door slam")));
    menu(sfx_title("door slam"), g(0xE4A6) + " Delete");
    EXPECT_EQ(rows(), std::vector<std::string>{sfx_title("no file on disk")});
    EXPECT_TRUE(fs::exists(folder / "sfx_1_door_slam_ab12.wav")) << "nothing is deleted without the folder";
}

TEST_F(SoundHistoryTab, PreviewPlaysTheEntrysFileAndDeletingItStopsThePreviewFirst) {
    backend::test::JackServer jack("soundhist");
    ASSERT_TRUE(jack.ready());
    // The player lives in the fixture and the server in the test body, so the server goes first
    // and the player then has to end without it.
    state.preview = PreviewPlayer::open();
    ASSERT_NE(state.preview, nullptr);
    // Thirty seconds each, so that neither preview can reach its own end while the test is still
    // drawing frames.
    write_wav(folder / "long.wav", 44100 * 30);
    write_wav(folder / "other.wav", 44100 * 30);
    load_index({entry("long rumble", "long.wav", 20), entry("other", "other.wav", 10), entry("lost", "lost.wav", 5)});
    frames();
    std::vector<std::string> labels_before = labels();
    // Three rows but two buttons, because lost.wav was not written.
    EXPECT_EQ(std::count(labels_before.begin(), labels_before.end(), g(0xE3D0)), 2) << "no preview button for a missing file";

    ASSERT_TRUE(ui.click(sfx_title("long rumble"), body()));
    ASSERT_TRUE(frames_until([&] { return state.preview->playing(); }));
    ASSERT_TRUE(state.preview->current_file());
    EXPECT_EQ(*state.preview->current_file(), (folder / "long.wav").string());
    (void)state.preview->take_output_peak();
    // This wait draws no frames: the sound must come from the audio side by itself. The tone peaks
    // at about 0.06 before the player's volume, so 0.01 tells it from silence with room to spare.
    EXPECT_TRUE(backend::test::wait_until([&] { return state.preview->take_output_peak() > 0.01f; }, std::chrono::seconds(60)))
        << "the file is heard";
    frames();
    EXPECT_TRUE(shown("long.wav")) << "the strip names the file";
    EXPECT_TRUE(shown(g(0xE46C))) << "its row and the strip offer to stop it";
    EXPECT_TRUE(ui.has_colour(widgets::selected_fill));

    // The preview button of another row starts that file instead.
    ui.frame(body());
    const auto* other_row = ui.window().widgets.find(sfx_title("other"));
    ASSERT_NE(other_row, nullptr);
    const ui::WidgetRecord* other_button = nullptr;
    // Preview buttons share one label, so the right one is picked by height: its centre lies
    // within 2 pixels of the row's.
    for (const auto& w : ui.window().widgets.this_frame())
        if (w.label == g(0xE3D0) && std::abs(w.center().y - other_row->center().y) < 2) other_button = &w;
    ASSERT_NE(other_button, nullptr);
    const ImVec2 at = other_button->center();
    ui.move_pointer(at);
    ui.frame(body());
    ui.press(true);
    ui.frame(body());
    ui.press(false);
    ui.frame(body());
    // The wait relies on the click having already dropped the first file; otherwise long.wav would
    // satisfy it at once and the next check would fail.
    ASSERT_TRUE(frames_until([&] { return state.preview->current_file().has_value(); }));
    EXPECT_EQ(*state.preview->current_file(), (folder / "other.wav").string());

    menu(sfx_title("other"), g(0xE4A6) + " Delete");
    EXPECT_FALSE(state.preview->playing());
    EXPECT_FALSE(state.preview->current_file()) << "the player let go of the file before it went";
    EXPECT_FALSE(fs::exists(folder / "other.wav"));
    EXPECT_EQ(rows(), (std::vector<std::string>{sfx_title("long rumble"), sfx_title("lost")}));
}

// Seconds are cut off, so 59 still reads 00:00, and -60 falls in the last minute of 1969. The
// third case adds 13 h 7 min to midnight of a leap day in a century year that has one, and the
// last lies beyond a signed 32-bit count.
TEST(SoundHistoryTexts, CreationTimesAreUtcCalendarMinutes) {
    const struct {
        std::int64_t unix_seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00"},
        {59, "1970-01-01 00:00"},
        {-60, "1969-12-31 23:59"},
        {951782400 + 3600 * 13 + 60 * 7, "2000-02-29 13:07"},
        {4102444800, "2100-01-01 00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(created_text(c.unix_seconds), c.text) << c.unix_seconds;
}

}  // namespace
}  // namespace plix::browser

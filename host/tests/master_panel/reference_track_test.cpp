// The reference comparison: decode jobs outdated by later ones, the loudness-match gain, the
// local-file rule, and the section's A/B commands, with scripted decoders and files written here.

#include "master_fixture.hpp"

#include "commands/areas/mixer.hpp"
#include "commands/areas/transport.hpp"
#include "export/wav_export.hpp"
#include "master_panel/console_sections.hpp"
#include "master_panel/reference_track.hpp"
#include "mixbus/signal.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>

namespace plix::master_panel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits (generously) until `done` holds, checking every few milliseconds.
template <class F>
bool eventually(F&& done) {
    // 3000 checks 5 ms apart wait at least 15 seconds in all. The condition is tested once more
    // after the last sleep.
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// The process id and a counter make each directory's name unique, so neither two tests nor two
// test processes running at once share files.
struct TempDir {
    TempDir() {
        static int counter = 0;
        path = fs::temp_directory_path() / fmt::format("plix_reference_{}_{}", ::getpid(), ++counter);
        fs::create_directories(path);
    }
    ~TempDir() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A stereo sine of `seconds` at `amplitude`, written as a 32-bit float WAV.
fs::path write_sine(const fs::path& path, float amplitude, std::uint32_t rate, double seconds) {
    // The samples are interleaved, two per frame: 6 seconds at 44100 Hz make 264600 frames and
    // 529200 samples.
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(i) / rate));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    wav_export::WavExportOptions o;
    o.sample_rate = rate;
    o.sample_format = 2;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a path.
    EXPECT_TRUE(wav_export::write_wav(path.string(), samples, o).ok());
    return path;
}

// A constant signal whose length is its mark: the tests tell which decode reached the player by
// the frame count alone.
assets::audio_decode::StereoAudio frames_of(std::size_t frames, std::uint32_t rate = 48000) {
    assets::audio_decode::StereoAudio d;
    d.frames = frames;
    d.sample_rate = rate;
    d.samples.assign(2 * frames, 0.1f);
    return d;
}

// A decoder whose "slow" file is held until released.
struct GatedDecoder {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    // Atomic because workers of several jobs can count at the same time.
    std::atomic<int> calls{0};

    // The returned function captures this, so the gate has to outlive every worker that may still
    // be inside it.
    ReferenceDecoder decoder() {
        return [this](const std::string& path) -> Result<assets::audio_decode::StereoAudio> {
            // Counted before the wait, so a call that is still held is included.
            ++calls;
            if (path == "slow.wav") {
                std::unique_lock lock(mutex);
                // The predicate makes the wait return at once if the release came first, and lets
                // it sleep on after a spurious wake-up.
                cv.wait(lock, [this] { return released; });
                return frames_of(1000);
            }
            return frames_of(2000);
        };
    }
    void release() {
        {
            // The flag is set under the mutex so that a worker between testing it and going to
            // sleep cannot miss the notification.
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
};

// The slow file is started first and held, the fast one is started second and finishes first.
// Their lengths, 1000 and 2000 frames, show whose audio the player has.
TEST(ReferenceTrack, ALaterFileIsNeverReplacedByAnEarlierOneFinishingLast) {
    GatedDecoder gate;
    app::MasterConsoleState console;
    model::MasterConsoleSettings settings;
    console.reference_jobs = make_reference_jobs(gate.decoder());
    auto player = std::make_shared<mixbus::ReferencePlayer>();

    start_reference_decode(console, "slow.wav", player);
    start_reference_decode(console, "fast.wav", player);
    // Only the fast file can answer here, as the slow one is still behind the gate.
    ASSERT_TRUE(eventually([&] { return drain_reference_results(console, settings).has_value(); }));
    EXPECT_TRUE(console.reference_loaded);
    ASSERT_TRUE(player->asset.load());
    EXPECT_EQ(player->asset.load()->frames, 2000u);

    // Each worker holds a share of the jobs object, so a use count of 1 means that only the
    // console's own share is left. Nothing can be reported after that, which makes the checks
    // below final rather than a matter of timing.
    gate.release();
    // The first job's worker is gone once it let go of the shared state.
    ASSERT_TRUE(eventually([&] { return console.reference_jobs.use_count() == 1; }));
    // Two calls show that the first file was really decoded and its result discarded, not that it
    // was never started.
    EXPECT_EQ(gate.calls.load(), 2);
    EXPECT_EQ(player->asset.load()->frames, 2000u) << "the second file stays in the player";
    EXPECT_FALSE(drain_reference_results(console, settings).has_value()) << "and the first reports nothing";
    EXPECT_TRUE(console.reference_loaded);
}

TEST(ReferenceTrack, UnloadingOutdatesARunningDecode) {
    GatedDecoder gate;
    app::MasterConsoleState console;
    model::MasterConsoleSettings settings;
    console.reference_jobs = make_reference_jobs(gate.decoder());
    auto player = std::make_shared<mixbus::ReferencePlayer>();
    start_reference_decode(console, "slow.wav", player);
    // Unloading comes before the release, so the job is certain to be outdated when its decoder
    // returns.
    unload_reference(console, player.get());
    gate.release();
    ASSERT_TRUE(eventually([&] { return console.reference_jobs.use_count() == 1; }));
    EXPECT_FALSE(player->asset.load());
    EXPECT_FALSE(drain_reference_results(console, settings).has_value());
    // No result will arrive to end the decode, so unloading itself has to leave the console out of
    // the decoding state.
    EXPECT_FALSE(console.reference_decoding);
}

// The gain is the live loudness minus the reference's, held within 24 dB either way: -10 - (-14)
// gives 4, -10 - (-44) gives 34 and is cut to 24, and -10 - 20 gives -30 and is raised to -24.
// Without a live value, or with matching off, the trim of -3 is used.
TEST(ReferenceTrack, LoudnessMatchGainIsClampedAndFallsBackToTheTrim) {
    app::MasterConsoleState console;
    model::MasterConsoleSettings s;
    s.reference_gain_db = -3.0f;
    s.reference_integrated_lufs = -14.0f;
    console.live_integrated_lufs = -10.0f;
    EXPECT_FLOAT_EQ(reference_gain_db(console, s), 4.0f);
    s.reference_integrated_lufs = -44.0f;
    EXPECT_FLOAT_EQ(reference_gain_db(console, s), 24.0f);
    s.reference_integrated_lufs = 20.0f;
    EXPECT_FLOAT_EQ(reference_gain_db(console, s), -24.0f);
    console.live_integrated_lufs.reset();
    EXPECT_FLOAT_EQ(reference_gain_db(console, s), -3.0f) << "a silent mix gives the trim";
    console.live_integrated_lufs = -10.0f;
    s.reference_loudness_match = false;
    EXPECT_FLOAT_EQ(reference_gain_db(console, s), -3.0f);
}

TEST(ReferenceTrack, OnlyLocalRegularFilesUnderTheCapAreDecoded) {
    TempDir dir;
    // Opening a pipe for reading blocks until something opens it for writing, so the file's type
    // has to be checked before it is opened.
    const auto fifo = dir.path / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto sparse = dir.path / "huge.wav";
    {
        // One byte is written and the file is then extended to 3 GiB. On a file system with sparse
        // files this takes up almost no disk space.
        std::ofstream(sparse.string()).put('R');
        fs::resize_file(sparse, std::uint64_t{3} << 30);
    }
    const auto good = write_sine(dir.path / "tone.wav", 0.25f, 48000, 1.0);
    // Three forms that name a protocol instead of a plain path, then a pipe, an oversized file and
    // a missing one. Both functions are asked about each, as the decoder has to refuse by itself
    // and not rely on its caller having checked.
    for (const std::string& path : {std::string("http://example.com/song.wav"), std::string("concat:a.wav|b.wav"),
                                   std::string("file:///etc/passwd"), fifo.string(), sparse.string(),
                                   (dir.path / "missing.wav").string()}) {
        EXPECT_FALSE(check_reference_path(path).ok()) << path;
        EXPECT_FALSE(decode_reference_file(path).ok()) << path;
    }
    // The ordinary file shows that the refusals above come from the rule and not from a check that
    // refuses everything.
    EXPECT_TRUE(check_reference_path(good.string()).ok());
    auto decoded = decode_reference_file(good.string());
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->sample_rate, 48000u);
}

TEST(ReferenceTrack, AFailedDecodeShowsItsErrorAndLeavesThePlayerAlone) {
    TempDir dir;
    // A pipe is a convenient failing input: it exists, but the path rule refuses it.
    const auto fifo = dir.path / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    app::MasterConsoleState console;
    model::MasterConsoleSettings settings;
    auto player = std::make_shared<mixbus::ReferencePlayer>();
    start_reference_decode(console, fifo.string(), player);
    // The wait is on the decoding flag, not on a returned gain, and each pass drains so that a
    // finished result is taken in.
    ASSERT_TRUE(eventually([&] {
        (void)drain_reference_results(console, settings);
        return !console.reference_decoding;
    }));
    EXPECT_FALSE(console.reference_loaded);
    ASSERT_TRUE(console.reference_error);
    EXPECT_FALSE(player->asset.load());
}

TEST(ReferenceTrack, ADecodedFileIsMeasuredAndHandedToThePlayer) {
    TempDir dir;
    // A 997 Hz sine of amplitude 0.25 in both channels: the mean squares of the two channels
    // summed, with no weighting to speak of at that frequency.
    const auto tone = write_sine(dir.path / "tone.wav", 0.25f, 44100, 6.0);
    app::MasterConsoleState console;
    model::MasterConsoleSettings settings;
    // Without a live loudness the gain would be the trim; with it, the gain shows that the
    // measured value was used.
    console.live_integrated_lufs = -10.0f;
    auto player = std::make_shared<mixbus::ReferencePlayer>();
    start_reference_decode(console, tone.string(), player);
    std::optional<float> gain;
    // The gain is kept in the same expression that drains it, because a result is handed out only
    // once.
    ASSERT_TRUE(eventually([&] { return (gain = drain_reference_results(console, settings)).has_value(); }));
    ASSERT_TRUE(settings.reference_integrated_lufs);
    // A sine's mean square is half its amplitude squared, 0.03125 per channel here. The two
    // channels sum to 0.0625, which is about -12.04 dB, so the gain comes to about 2.04 dB.
    const float expected = 10.0f * std::log10(2.0f * 0.25f * 0.25f / 2.0f);
    EXPECT_NEAR(*settings.reference_integrated_lufs, expected, 0.1f);
    EXPECT_NEAR(*gain, -10.0f - *settings.reference_integrated_lufs, 1e-4f);
    auto asset = player->asset.load();
    ASSERT_TRUE(asset);
    // The player gets the file's own rate and length, 264600 frames, not audio converted to
    // another rate.
    EXPECT_EQ(asset->sample_rate, 44100u);
    EXPECT_EQ(asset->frames, 6u * 44100u);
}

// A four-channel file: the player gets the lower pair averaged into the left and the upper pair
// into the right, as every whole-file decode folds it; taking channels 1 and 2 alone dropped the
// rest of the file.
TEST(ReferenceTrack, AFileOfMoreThanTwoChannelsIsFoldedIntoBothSides) {
    TempDir dir;
    const auto path = dir.path / "quad.wav";
    // The left side should be (0.2 + 0.4) / 2 = 0.3 and the right side (0.6 + 0.8) / 2 = 0.7.
    // Taking only the first two channels would give 0.2 and 0.4.
    const std::vector<float> frame{0.2f, 0.4f, 0.6f, 0.8f};
    const std::uint32_t frames = 4800, rate = 48000, channels = 4;
    {
        // The block closes the stream, so the whole file is on disk before the decode starts.
        std::ofstream out(path, std::ios::binary);
        // These write the host's byte order, which matches WAV only on a little-endian machine.
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const std::uint32_t data = frames * channels * 4;
        // The RIFF size leaves out its own 8-byte header: the 44 header bytes less 8 are 36, plus
        // 76800 bytes of samples.
        out.write("RIFF", 4), u32(36 + data), out.write("WAVEfmt ", 8), u32(16);
        // Format tag 3 is IEEE float. A frame is 4 channels of 4 bytes, so the block size is 16
        // and the byte rate is 48000 * 16 = 768000.
        u16(3), u16(channels), u32(rate), u32(rate * channels * 4), u16(channels * 4), u16(32);
        out.write("data", 4), u32(data);
        for (std::uint32_t i = 0; i < frames; ++i) out.write(reinterpret_cast<const char*>(frame.data()), 16);
    }
    app::MasterConsoleState console;
    model::MasterConsoleSettings settings;
    auto player = std::make_shared<mixbus::ReferencePlayer>();
    start_reference_decode(console, path.string(), player);
    ASSERT_TRUE(eventually([&] { return drain_reference_results(console, settings).has_value(); }))
        << console.reference_error.value_or("");
    auto asset = player->asset.load();
    ASSERT_TRUE(asset);
    ASSERT_EQ(asset->frames, frames);
    // The first, middle and last frames are looked at, so a fold that goes wrong partway or at the
    // end shows as well.
    for (std::size_t i : {std::size_t{0}, std::size_t{frames / 2}, std::size_t{frames - 1}}) {
        EXPECT_NEAR(asset->samples[2 * i], 0.3f, 1e-4f) << "frame " << i;
        EXPECT_NEAR(asset->samples[2 * i + 1], 0.7f, 1e-4f) << "frame " << i;
    }
}

// Draws the reference section by itself, with a scripted decoder that answers any path with 480
// frames, so no music file is needed. Tests click, let the section take in the decode through
// settle, and then read the player, the document and the commands sent.
class ReferenceSection : public MasterFixture {
protected:
    ReferenceSection() {
        console.reference_jobs = make_reference_jobs([](const std::string&) -> Result<assets::audio_decode::StereoAudio> {
            return frames_of(480);
        });
    }
    std::function<void()> section() {
        // The lambda reads the player and the serial each time it draws, so a test can replace
        // either between two frames and the next frame sees the change.
        return in_window([this] { reference_section(&link.command_tx, &edits, player, serial, console, document.state.master_console, at_once()); },
                         ImVec2(320, 240));
    }
    void settle() {
        // The section itself takes in finished decodes while it draws, so frames have to be drawn
        // for the load to end. A failed assertion returns only from settle, not from the test that
        // called it.
        ASSERT_TRUE(eventually([&] {
            ui.frame(section());
            return console.reference_loaded;
        }));
    }
    // A chooser that answers `chosen` in the frame it is asked.
    ui::FileChoice at_once() {
        // A new chooser is built for each frame, so the pending question is kept in the fixture.
        // The exchange clears it, which gives one answer per opening and none to later polls.
        return {[this] { asked = true; },
                [this]() -> std::optional<std::string> { return std::exchange(asked, false) ? chosen : std::nullopt; }};
    }
    document::EditInlet edits{document, [this] { return edit_target(); }};
    std::shared_ptr<mixbus::ReferencePlayer> player = std::make_shared<mixbus::ReferencePlayer>();
    std::uint64_t serial = 0;
    std::optional<std::string> chosen = std::string("/music/song.flac");
    bool asked = false;
};

TEST_F(ReferenceSection, LoadThenSwitchBetweenMixAndReference) {
    ASSERT_TRUE(ui.click("Load\u2026", section()));
    EXPECT_EQ(document.state.master_console.reference_path, "/music/song.flac");
    settle();
    EXPECT_TRUE(player->asset.load());
    // sent() hands over the commands since its last call, so each batch is counted by itself.
    // Tests that discard its result are dropping the commands of their setup.
    auto all = sent();
    EXPECT_EQ(sent_of<commands::cmd::LoadReference>(all).size(), 1u);
    EXPECT_EQ(sent_of<commands::cmd::SetReferenceGainDb>(all).size(), 1u) << "the gain once the reference loaded";
    ASSERT_TRUE(ui.click("B \u2014 Reference", section()));
    EXPECT_TRUE(console.reference_listen);
    all = sent();
    ASSERT_EQ(sent_of<commands::cmd::SetReferenceEnabled>(all).size(), 1u);
    EXPECT_TRUE(sent_of<commands::cmd::SetReferenceEnabled>(all)[0]->enabled);
    // Loading another file goes back to the mix at once.
    ASSERT_TRUE(ui.click("Load\u2026", section()));
    EXPECT_FALSE(console.reference_listen);
    all = sent();
    // The first switch in the batch has to be the one to off, as the old choice of B must not
    // carry over while the next file decodes.
    ASSERT_FALSE(sent_of<commands::cmd::SetReferenceEnabled>(all).empty());
    EXPECT_FALSE(sent_of<commands::cmd::SetReferenceEnabled>(all)[0]->enabled);
    settle();
    // The labels use an ellipsis, a dash and a cross, which show properly only if the loaded fonts
    // have those glyphs.
    EXPECT_TRUE(ui.labels_with_missing_glyphs().empty());
    // Removing the reference has to clear three places: the player's audio, the path in the
    // document and, through a command, the engine.
    ASSERT_TRUE(ui.click("\u2715", section()));
    EXPECT_FALSE(player->asset.load());
    EXPECT_FALSE(document.state.master_console.reference_path);
    all = sent();
    EXPECT_EQ(sent_of<commands::cmd::UnloadReference>(all).size(), 1u);
}

// Choosing the file that is loaded decodes it again and is no step of the history: the song
// keeps the same reference.
TEST_F(ReferenceSection, ChoosingTheLoadedFileAgainDecodesItWithoutAStep) {
    ASSERT_TRUE(ui.click("Load\u2026", section()));
    settle();
    ui.frame(section());
    ASSERT_EQ(document.history.undo_count(), 1u);
    // As a measured file leaves it.
    document.state.master_console.reference_integrated_lufs = -14.0f;
    ASSERT_TRUE(ui.click("Load\u2026", section()));
    // Looked at right after the click because the path stays the same, so this flag is what shows
    // that a second decode began.
    EXPECT_TRUE(console.reference_decoding);
    settle();
    ui.frame(section());
    EXPECT_EQ(document.history.undo_count(), 1u) << "no step that changes nothing";
    EXPECT_EQ(document.state.master_console.reference_path, "/music/song.flac");
}

TEST_F(ReferenceSection, EditingTheTrimEndsLevelMatching) {
    ASSERT_TRUE(ui.click("Load\u2026", section()));
    settle();
    (void)sent();
    EXPECT_TRUE(document.state.master_console.reference_loudness_match);
    // Matching starts on, so the click turns it off. The engine needs the new gain along with the
    // flag, because the gain in use changes from the matched one to the trim.
    ASSERT_TRUE(ui.click("Loudness match", section()));
    auto all = sent();
    ASSERT_EQ(sent_of<commands::cmd::SetReferenceLoudnessMatch>(all).size(), 1u);
    EXPECT_FALSE(sent_of<commands::cmd::SetReferenceLoudnessMatch>(all)[0]->enabled);
    EXPECT_EQ(sent_of<commands::cmd::SetReferenceGainDb>(all).size(), 1u);
}

TEST_F(ReferenceSection, ANewEngineOrAnotherProjectLoadsTheReferenceAgain) {
    ASSERT_TRUE(ui.click("Load\u2026", section()));
    settle();
    // B is on before the rebuild, so the test can see whether that choice is sent to the new
    // engine.
    ASSERT_TRUE(ui.click("B \u2014 Reference", section()));
    (void)sent();
    // The engine was rebuilt: its player is new and empty.
    player = std::make_shared<mixbus::ReferencePlayer>();
    ui.frame(section());
    // Either state is right: the scripted decoder is quick and may have finished within this one
    // frame.
    EXPECT_TRUE(console.reference_decoding || console.reference_loaded);
    settle();
    EXPECT_TRUE(player->asset.load()) << "the reference is in the new player";
    auto all = sent();
    ASSERT_EQ(sent_of<commands::cmd::SetReferenceEnabled>(all).size(), 1u) << "and B is heard again";
    EXPECT_TRUE(sent_of<commands::cmd::SetReferenceEnabled>(all)[0]->enabled);

    // Another project with the same path: nothing of the old one is heard until it decoded.
    serial += 1;
    ui.frame(section());
    // A changed serial ends listening even though the path is the same, since the path alone
    // cannot tell two projects apart.
    EXPECT_FALSE(console.reference_listen);
    settle();
}

// The console's own chooser stays open across frames while the console goes on drawing: the
// reference loads in the frame its answer arrives, not before; a cancel changes nothing.
TEST_F(ReferenceSection, TheConsolesLoadWaitsForTheChoosersAnswerAndACancelLoadsNothing) {
    auto c = ctx();
    ConsoleSections sections(c, true);
    app::ConsoleRowInputs in;
    in.command_tx = &link.command_tx;
    in.console = &console;
    in.settings = &document.state.master_console;
    // Counted inside the drawing function, so it shows that the row really was drawn while the
    // chooser was open.
    int frames = 0;
    const auto row = in_window(
        [&] {
            ++frames;
            sections.bottom_row(in, app::bottom_row_height);
        },
        ImVec2(1600, 460));
    // Only one answer is scripted. The second opening finds none left, which acts as the cancel
    // further down.
    dialogs->answers = {std::string("/music/later.flac")};
    dialogs->file_polls_before_answer = 6;
    ASSERT_TRUE(ui.click("Load\u2026", row));
    ASSERT_TRUE(dialogs->file_open) << "the chooser leaves the window drawing";
    ASSERT_EQ(dialogs->titles.size(), 1u);
    EXPECT_EQ(dialogs->titles[0], "Load Reference");
    // The click draws frames of its own, so the count starts after it.
    const int before_answer = frames;
    // The limit of 20 frames is well above the 6 polls and ends the loop if the chooser never
    // answers.
    for (int i = 0; i < 20 && dialogs->file_open; ++i) {
        EXPECT_FALSE(document.state.master_console.reference_path) << "nothing before the answer";
        ui.frame(row);
    }
    EXPECT_GE(frames - before_answer, 6) << "frames drawn while the chooser is open";
    ui.frame(row);
    EXPECT_EQ(document.state.master_console.reference_path, "/music/later.flac");
    auto all = sent();
    ASSERT_EQ(sent_of<commands::cmd::LoadReference>(all).size(), 1u);
    EXPECT_EQ(sent_of<commands::cmd::LoadReference>(all)[0]->path, "/music/later.flac");

    dialogs->file_polls_before_answer = 2;
    ASSERT_TRUE(ui.click("Load\u2026", row));
    // Six frames are more than the two polls the chooser takes, so it has closed by the time of
    // the checks.
    for (int i = 0; i < 6; ++i) ui.frame(row);
    EXPECT_FALSE(dialogs->file_open);
    EXPECT_EQ(document.state.master_console.reference_path, "/music/later.flac") << "cancelled";
    all = sent();
    EXPECT_TRUE(sent_of<commands::cmd::LoadReference>(all).empty());
    // One request for each click: the chooser was not opened again by the frames drawn while it
    // waited.
    EXPECT_EQ(dialogs->file_requests.size(), 2u);
}

// While a file decodes, the load row says so in italics: the note's glyphs lean.
TEST_F(ReferenceSection, TheDecodingNoteLeansAsItalics) {
    // The gate keeps the decode running, so the note stays on screen for as long as the triangles
    // are examined.
    GatedDecoder gate;
    console.reference_jobs = make_reference_jobs(gate.decoder());
    chosen = std::string("slow.wav");
    ASSERT_TRUE(ui.click("Load\u2026", section()));
    ui.frame(section());
    ASSERT_TRUE(console.reference_decoding);
    // Counts edges that lean to the right among the triangles drawn inside a widget's box. An edge
    // counts when its upper end is further right than its lower end by more than a tenth of its
    // height: one 10 pixels high has to shift by more than 1. Y grows downward, so the upper end
    // has the smaller y. An upright glyph's quad is split from top left to bottom right, which
    // leans the other way and is not counted.
    const auto leaning_edges = [&](const std::string& text) {
        const auto* w = ui.window().widgets.find(text);
        EXPECT_NE(w, nullptr) << text;
        if (!w) return 0;
        int leaning = 0;
        for (const auto& t : ui.triangles()) {
            const ImVec2 v[3] = {t.a, t.b, t.c};
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            // Triangles belong to the widget if their centre is in its box, with 4 pixels to spare
            // on either side because slanted glyphs can reach past it.
            if (centre.x < w->min.x - 4 || centre.x > w->max.x + 4 || centre.y < w->min.y || centre.y > w->max.y) continue;
            for (const ImVec2& top : v)
                for (const ImVec2& low : v)
                    if (low.y - top.y > 2 && top.x - low.x > 0.1f * (low.y - top.y)) ++leaning;
        }
        return leaning;
    };
    EXPECT_GT(leaning_edges("decoding\u2026"), 5);
    // The file's name is upright and has to give zero, which shows that the count separates
    // italics from ordinary text.
    EXPECT_EQ(leaning_edges("slow.wav"), 0);
    // The gate is a local of this test, so the worker has to be let out of it before the test
    // ends.
    gate.release();
    ASSERT_TRUE(eventually([&] {
        ui.frame(section());
        return !console.reference_decoding;
    }));
}

}  // namespace
}  // namespace plix::master_panel::test

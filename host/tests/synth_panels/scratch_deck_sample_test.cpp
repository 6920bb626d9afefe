// Loading a file into the scratch deck: the conversion to the engine's rate, the one command that
// hands the sample over, what the panel keeps of it, and the failures that keep the old sample.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"

#include "../support/scripted_file_dialogs.hpp"

#include "app/drag_label.hpp"
#include "export/wav_export.hpp"
#include "synth_panels/scratch_deck_panel.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;
namespace fs = std::filesystem;

// Sine files are written into a temporary directory named after the process and loaded into the
// scratch deck, and the commands this sends are read back from a recording channel. A direct
// load_sample call has decided by the time it returns, so those tests read the channel at once.
// Loads started through the panel are read on a job and reach the channel when finish_deck_loads
// hands them over, so it has to run before the commands are counted. The deck's name and waveform
// are held per deck id, apart from the command, and are checked beside it.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("deck_sample_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Samples are interleaved stereo, so `frames` frames take 2 * frames floats: 4410 frames make
// 8820. The right channel is the left one inverted.
fs::path write_sine(const fs::path& path, std::uint32_t rate, std::size_t frames) {
    std::vector<float> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[2 * i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
        samples[2 * i + 1] = -samples[2 * i];
    }
    wav_export::WavExportOptions o;
    o.sample_rate = rate;
    o.sample_format = 2;
    EXPECT_TRUE(wav_export::write_wav(path.string(), samples, o).ok());
    return path;
}

// The deck takes the files read on jobs as the frame logic gives them to it, its track at
// `track`, until none is read any more; false when one was still read after a generous wait.
bool finish_deck_loads(commands::CommandSender& tx, std::uint64_t track) {
    // The deadline is a steady clock's, so a change of the system time cannot shorten or stretch
    // the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // The lookup gives the same track for whatever deck id a finished load carries, so a test
        // needs no project document to say where the deck stands.
        scratch_deck::finish_sample_loads(tx, [track](const Uuid&) { return std::optional<std::uint64_t>(track); });
        // Asked after the hand-over, so a true result means at least one pass of
        // finish_sample_loads has run.
        if (!scratch_deck::sample_loads_pending()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Reading the channel also takes the commands out of it, which the tests use to drop what came
// before a step. Commands of other kinds read here are lost to a later read.
std::vector<cmd::SetScratchDeckSample> samples_sent(RecordingChannel& ch) {
    std::vector<cmd::SetScratchDeckSample> out;
    for (auto& c : ch.sent())
        if (auto* s = c.get_if<cmd::SetScratchDeckSample>()) out.push_back(*s);
    return out;
}

// The expected count is frames * 48000 / file rate: 4410 * 48000 / 44100 = 4800, and 9600 * 48000
// / 96000 = 4800.
TEST(ScratchDeckLoading, FilesAreConvertedToTheEngineRateAndSentOnce) {
    TempDir dir;
    struct Case {
        std::uint32_t file_rate;
        float engine_rate;
        // Counted per channel; the list that is sent holds twice as many floats.
        std::size_t frames, expected_frames;
    } cases[] = {
        {44100, 48000, 4410, 4800},  // ratio 0.91875
        {48000, 48000, 4800, 4800},  // as decoded
        {96000, 48000, 9600, 4800},  // half as many
        {44100, 0, 4410, 4800},      // no engine rate published: 48000 is assumed
    };
    for (const auto& c : cases) {
        // A new ui for each case keeps the rate published by one case from reaching the next. The
        // last case depends on this, since it publishes none and expects the assumed 48000.
        HeadlessUi ui;
        RecordingChannel ch;
        // The first and the last case share the name tone_44100.wav; the second write replaces the
        // file with the same tone.
        const auto file = write_sine(dir.path / fmt::format("tone_{}.wav", c.file_rate), c.file_rate, c.frames);
        bool loaded = false;
        const Uuid deck = Uuid::new_v4();
        ui.frame([&] {
            // Published before the load in the same frame, because the load converts to the rate
            // it finds at that moment.
            if (c.engine_rate > 0) scratch_deck::publish_engine_sample_rate(c.engine_rate);
            loaded = scratch_deck::load_sample(ch.tx, 4, deck, file.string());
        });
        ASSERT_TRUE(loaded) << c.file_rate;
        const auto sent = samples_sent(ch);
        ASSERT_EQ(sent.size(), 1u) << c.file_rate;
        EXPECT_EQ(sent[0].track, 4u);
        EXPECT_EQ(sent[0].sample->size(), 2 * c.expected_frames) << c.file_rate;
        EXPECT_EQ(*sent[0].name, file.filename().string());
        ui.frame([&] {
            // Both sides are shared pointers, so this compares the address and not the samples: a
            // copy with equal contents would fail.
            EXPECT_EQ(scratch_deck::waveform(deck), sent[0].sample) << "the panel draws the list the engine plays";
            EXPECT_EQ(scratch_deck::sample_name(deck), file.filename().string());
        });
    }
}

TEST(ScratchDeckLoading, AFailedLoadKeepsThePreviousSampleAndSaysWhy) {
    TempDir dir;
    HeadlessUi ui;
    RecordingChannel ch;
    const auto good = write_sine(dir.path / "good.wav", 48000, 480);
    const auto text = dir.path / "notes.txt";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the load opens it.
    std::ofstream(text) << "not audio at all\n";
    std::shared_ptr<const std::vector<float>> before;
    const Uuid deck = Uuid::new_v4();
    ui.frame([&] {
        ASSERT_TRUE(scratch_deck::load_sample(ch.tx, 1, deck, good.string()));
        // Held as a shared pointer, so the list stays alive and its address can be compared after
        // the failures.
        before = scratch_deck::waveform(deck);
    });
    (void)ch.sent();
    // A file that decodes but whose header claims 1 Hz: converting its 100000 frames to the
    // engine's rate would make billions, which the converter refuses; played at its own rate it
    // would crawl.
    const auto crawl = write_sine(dir.path / "one_hertz.wav", 1, 100000);
    // Three different failures: a file that exists but is no audio, a path with no file, and audio
    // whose rate is refused. They run on the same deck, so the first sample has to outlast all
    // three in a row.
    for (const auto& bad : {text, dir.path / "missing.wav", crawl}) {
        ui.frame([&] {
            EXPECT_FALSE(scratch_deck::load_sample(ch.tx, 1, deck, bad.string()));
            // The name gives way to the failure message while the waveform stays, so after a
            // failed load the two no longer describe the same thing.
            EXPECT_TRUE(scratch_deck::sample_name(deck).starts_with("(load failed: ")) << scratch_deck::sample_name(deck);
            // An empty reason would give exactly "(load failed: )", so a longer text proves that a
            // reason stands between the colon and the bracket.
            EXPECT_GT(scratch_deck::sample_name(deck).size(), std::string("(load failed: )").size()) << "with the reason";
            EXPECT_EQ(scratch_deck::waveform(deck), before);
        });
        // A failed load must not reach the engine either, or the engine would play something other
        // than what the panel draws.
        EXPECT_TRUE(samples_sent(ch).empty()) << bad;
    }
}

TEST(ScratchDeckLoading, ConversionFailuresAreReportedNotPlayedAtTheFileRate) {
    struct Case {
        // Interleaved stereo, so three samples are one and a half frames. That is an error when
        // converting but passes when both rates are equal, so the equal rates are settled before
        // the even count is asked for.
        std::vector<float> samples;
        float from, to;
        const char* error;  // none: converted
        // Counted in floats over both channels: 200 floats at 8000 Hz are 100 frames, which become
        // 600 at 48000 Hz, or 1200 floats. That is a factor of 6, well under the limit of 256.
        std::size_t size;
    } cases[] = {
        {{0.1f, 0.2f, 0.3f}, 44100, 48000, "Stereo input must have even number of samples", 0},
        {{0.1f, 0.2f, 0.3f}, 48000, 48000, nullptr, 3},  // same rate: untouched
        {{}, 44100, 48000, nullptr, 0},                  // empty stays empty
        {{0.1f, 0.2f}, -44100, 48000, "Ratio must be positive", 0},
        // A header claiming 1 Hz: each frame would become 48,000 of each channel.
        {std::vector<float>(400, 0.1f), 1, 48000,
         "sample: a sample rate of 1 Hz cannot be brought to 48000 Hz (at most 256 times as many frames)", 0},
        {std::vector<float>(200, 0.1f), 8000, 48000, nullptr, 1200},  // a telephone's rate is converted
    };
    for (const auto& c : cases) {
        auto r = scratch_deck::convert_to_rate(c.samples, c.from, c.to);
        if (c.error) {
            // A fatal check, so that error() is not asked of a result that holds samples.
            ASSERT_FALSE(r.ok()) << c.from;
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << c.from;
            EXPECT_EQ(r->size(), c.size);
        }
    }
}

TEST(ScratchDeckLoading, AnAudioFileDroppedOnThePanelIsLoaded) {
    TempDir dir;
    HeadlessUi ui(ImVec2(1500, 800));
    RecordingChannel ch;
    // An empty table, so the panel draws without a value set for its parameters.
    std::map<std::uint32_t, float> params;
    bool detached = false;
    float zoom = 1.0f;
    const auto body = [&] {
        in_window(
            [&] {
                scratch_deck::DeckContext ctx{params, {}, ch.tx, 2};
                scratch_deck::deck_panel(ctx, detached, zoom);
            },
            ImVec2(1500, 800));
    };
    const auto file = write_sine(dir.path / "drop.wav", 48000, 480);
    // An instrument payload is neither taken nor loaded.
    app::set_drag_payload(app::drag::Instrument{"builtin://polysynth", "Poly", true});
    // The pointer rests here for both drops. The position has to lie over the panel, which fills
    // the 1500 by 800 window.
    ui.move_pointer(ImVec2(400, 300));
    // A frame runs after each change, so the panel sees the pointer resting, the button down and
    // the button up as three separate states.
    ui.frame(body), ui.press(true), ui.frame(body), ui.press(false), ui.frame(body);
    EXPECT_TRUE(app::get_drag_payload().has_value());
    EXPECT_TRUE(samples_sent(ch).empty());

    app::set_drag_payload(app::drag::AudioFile{file.string(), "drop.wav"});
    ui.frame(body), ui.press(true), ui.frame(body), ui.press(false), ui.frame(body);
    EXPECT_FALSE(app::get_drag_payload().has_value()) << "the drop takes the payload";
    // The drop merely starts the read. Without this wait the channel could still be empty when the
    // commands are counted.
    ASSERT_TRUE(finish_deck_loads(ch.tx, 2)) << "the file was never read";
    const auto sent = samples_sent(ch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].track, 2u);
    EXPECT_EQ(*sent[0].name, "drop.wav");
    app::clear_drag_payload();
}

// The panel's own ways in read the file on a job: while the read is held the panel draws on, the
// deck keeps its sample and says what is loading, and once the file is read the deck takes it as
// the load did at once before.
TEST(ScratchDeckLoading, ThePanelsLoadsReadOnAJobAndLandAsBefore) {
    // One condition variable serves both directions: the job sets `reached` when it begins to
    // read, and the test sets `open` to let it go on. Both flags are touched under the mutex.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false, reached = false;
    };
    TempDir dir;
    HeadlessUi ui(ImVec2(1500, 800));
    RecordingChannel ch;
    std::map<std::uint32_t, float> params;
    bool detached = false;
    float zoom = 1.0f;
    plix::test::ScriptedFileDialogs dialogs;
    app::FilePicks picks;
    const Uuid deck = Uuid::new_v4();
    const auto body = [&] {
        in_window(
            [&] {
                scratch_deck::DeckContext ctx{params, {}, ch.tx, 5, &dialogs, &picks, {}, deck};
                scratch_deck::deck_panel(ctx, detached, zoom);
            },
            ImVec2(1500, 800));
        (void)picks.poll(&dialogs);
    };
    const auto file = write_sine(dir.path / "held.wav", 48000, 480);
    const struct {
        const char* name;
        std::function<void()> start;
    } cases[] = {
        {"the Load sample button",
         [&] {
             // The answer is queued before the click, so that the dialog has it to give once the
             // button asks.
             dialogs.answers.push_back(file.string());
             ASSERT_TRUE(ui.click(fmt::format("{} Load sample\u2026", ui::icons::text(ui::icons::folder_open)), body));
             ui.frame(body);  // the dialog's answer is taken
         }},
        {"a file dropped on the panel",
         [&] {
             app::set_drag_payload(app::drag::AudioFile{file.string(), "held.wav"});
             ui.move_pointer(ImVec2(400, 300));
             ui.frame(body), ui.press(true), ui.frame(body), ui.press(false), ui.frame(body);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared between the decoder and the test, so the gate outlives this pass of the loop if a
        // job still holds the decoder.
        auto gate = std::make_shared<Gate>();
        scratch_deck::set_decoder([gate](const std::string& path) {
            std::unique_lock l(gate->m);
            gate->reached = true;
            gate->cv.notify_all();
            // Waiting gives up the mutex, which lets the test see `reached` and later set `open`.
            gate->cv.wait(l, [&] { return gate->open; });
            return assets::audio_decode::decode_file(path);
        });
        const auto release = [gate] {
            {
                std::lock_guard l(gate->m);
                // Set under the lock, so the job cannot check the flag, miss the change and then
                // sleep through the notification.
                gate->open = true;
            }
            gate->cv.notify_all();
        };
        // In the second case this is already "held.wav", left by the first, so the check below
        // then shows that the name is not cleared while the same file loads again.
        const std::string name_before = scratch_deck::sample_name(deck);
        (void)samples_sent(ch);
        c.start();
        const bool sent_at_once = !samples_sent(ch).empty();
        EXPECT_FALSE(sent_at_once) << "the file was read on the window's thread";
        if (sent_at_once) {
            release();
            continue;
        }
        {
            std::unique_lock l(gate->m);
            // The condition is tested before sleeping, so a job that reached the gate earlier is
            // not missed.
            EXPECT_TRUE(gate->cv.wait_for(l, std::chrono::seconds(60), [&] { return gate->reached; })) << "no job reads it";
        }
        // These frames run while the job is still stopped at the gate, so a panel that waited for
        // the read would hang here.
        for (int i = 0; i < 3; ++i) ui.frame(body);
        // The full path is kept here, while the label drawn in the panel shows the file name
        // alone.
        EXPECT_EQ(scratch_deck::loading_file(deck), std::optional<std::string>(file.string()));
        EXPECT_NE(ui.window().widgets.find("Loading held.wav\u2026"), nullptr) << "the deck says what loads";
        EXPECT_EQ(scratch_deck::sample_name(deck), name_before) << "the deck keeps its sample meanwhile";

        release();
        ASSERT_TRUE(finish_deck_loads(ch.tx, 5));
        const auto sent = samples_sent(ch);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].track, 5u);
        EXPECT_EQ(*sent[0].name, "held.wav");
        EXPECT_EQ(scratch_deck::sample_name(deck), "held.wav");
        EXPECT_FALSE(scratch_deck::loading_file(deck));
    }
    // An empty function takes the gated decoder out, so that loads in later tests do not go
    // through it.
    scratch_deck::set_decoder({});
    app::clear_drag_payload();
}

}  // namespace
}  // namespace plix::synth_panels::test

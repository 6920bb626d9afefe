#include "browser/preview_player.hpp"

#include "../../../engine/tests/backend/jack_server.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace plix::browser {
namespace {

namespace fs = std::filesystem;
using backend::test::wait_until;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "plix-preview-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

void put(std::string& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A mono 16-bit sine at half scale.
void write_sine(const std::string& path, double seconds, uint32_t rate = 44100) {
    std::string data;
    const auto n = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < n; ++i)
        put(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * 440.0 * i / rate)))), 2);
    std::string b = "RIFF";
    put(b, static_cast<uint32_t>(36 + data.size()), 4);
    b += "WAVEfmt ";
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, 1, 2);
    put(b, rate, 4);
    put(b, rate * 2, 4);
    put(b, 2, 2);
    put(b, 16, 2);
    b += "data";
    put(b, static_cast<uint32_t>(data.size()), 4);
    std::ofstream(path, std::ios::binary) << b << data;
}

constexpr auto kBound = std::chrono::seconds(60);

// The JACK clients of the preview the server lists (one per stream it holds).
std::set<std::string> preview_clients() {
    std::set<std::string> clients;
    std::istringstream ports(backend::test::capture_output("jack_lsp"));
    for (std::string line; std::getline(ports, line);)
        if (line.rfind("Plix preview", 0) == 0) clients.insert(line.substr(0, line.find(':')));
    return clients;
}

// Ends the player on a thread of its own; a player that does not end within the bound ends the
// program rather than hang the whole run (nothing can end a thread stuck in the audio library).
void end_within_bound(std::unique_ptr<PreviewPlayer> player, const char* what) {
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    std::thread([p = player.release(), ended] {
        delete p;
        ended->set_value();
    }).detach();
    if (done.wait_for(kBound) != std::future_status::ready) {
        std::fprintf(stderr, "%s: the preview player did not end within %lld s\n", what,
                     static_cast<long long>(kBound.count()));
        std::_Exit(1);
    }
}

// A mono 32-bit float WAV holding exactly `values`.
void write_float_wav(const std::string& path, const std::vector<float>& values, uint32_t rate = 48000) {
    std::string data(values.size() * 4, '\0');
    std::memcpy(data.data(), values.data(), data.size());
    std::string b = "RIFF";
    put(b, static_cast<uint32_t>(36 + data.size()), 4);
    b += "WAVEfmt ";
    put(b, 16, 4);
    put(b, 3, 2);
    put(b, 1, 2);
    put(b, rate, 4);
    put(b, rate * 4, 4);
    put(b, 4, 2);
    put(b, 32, 2);
    b += "data";
    put(b, static_cast<uint32_t>(data.size()), 4);
    std::ofstream(path, std::ios::binary) << b << data;
}

// A float file can hold values no sound is made of: what the preview sends the device from one
// is finite and within full scale, and the ordinary values come through as they were.
TEST(PreviewOutput, AFloatFileOfNaNAndAbsurdValuesPlaysOnlyFiniteBoundedSamples) {
    TempDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    write_float_wav(dir.path("poison.wav"), {0.5f, nan, 3e38f, -3e38f, inf, -inf, -0.25f, 1.5f});
    auto decoded = assets::audio_decode::decode_file(dir.path("poison.wav"));
    ASSERT_TRUE(decoded) << decoded.error();
    std::vector<float> samples = decoded->samples;
    make_playable(samples);
    ASSERT_EQ(samples.size(), 16u);  // stereo
    for (float v : samples) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_LE(std::fabs(v), 1.0f);
    }
    EXPECT_FLOAT_EQ(samples[0], 0.5f);
    EXPECT_FLOAT_EQ(samples[2], 0.0f) << "NaN is silence";
    EXPECT_FLOAT_EQ(samples[4], 1.0f);
    EXPECT_FLOAT_EQ(samples[6], -1.0f);
    EXPECT_FLOAT_EQ(samples[12], -0.25f);
    EXPECT_FLOAT_EQ(samples[14], 1.0f);
}

TEST(PreviewPlayer, PlaysOnTheDefaultOutputStopsAndSaysWhyAFileCannotPlay) {
    backend::test::JackServer jack("preview");
    ASSERT_TRUE(jack.ready());
    auto player = PreviewPlayer::open();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->output_rate(), 48000u);  // the server's rate, not the file's
    EXPECT_FLOAT_EQ(player->volume(), 0.7f);

    TempDir dir;
    write_sine(dir.path("long.wav"), 20.0);
    write_sine(dir.path("short \xff.wav"), 0.3);
    std::ofstream(dir.path("damaged.wav"), std::ios::binary) << "RIFF\x10\x00\x00\x00WAVEjunkjunkjunk";

    // Plays: the output advances through the file and carries it at the player's volume.
    ASSERT_TRUE(player->play(dir.path("long.wav")).ok());
    EXPECT_TRUE(player->playing());
    EXPECT_NEAR(player->total_secs(), 20.0f, 1e-4f);
    EXPECT_EQ(player->displayed_name(), "long.wav");
    (void)player->take_output_peak();
    ASSERT_TRUE(wait_until([&] { return player->position_secs() > 0.25; }, kBound));
    EXPECT_NEAR(player->take_output_peak(), 0.5f * 0.7f, 0.02f);
    // The volume reaches the sounding preview at once.
    player->set_volume(0.2f);
    const double mark = player->position_secs();
    // Past the callback that may have been running when the volume changed.
    ASSERT_TRUE(wait_until([&] { return player->position_secs() > mark + 0.1; }, kBound));
    (void)player->take_output_peak();
    ASSERT_TRUE(wait_until([&] { return player->position_secs() > mark + 0.4; }, kBound));
    EXPECT_NEAR(player->take_output_peak(), 0.5f * 0.2f, 0.02f);

    // A file that cannot be decoded: the preview before it has stopped, and the decoder says why.
    const Status bad = player->play(dir.path("damaged.wav"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("decode: ", 0), 0u) << bad.error();
    EXPECT_FALSE(player->playing());
    EXPECT_FALSE(player->current_file().has_value());
    EXPECT_FALSE(player->play(dir.path("missing.wav")).ok());

    // Stop: silence, no file, no duration.
    ASSERT_TRUE(player->play(dir.path("long.wav")).ok());
    player->stop();
    EXPECT_FALSE(player->playing());
    EXPECT_FALSE(player->current_file().has_value());
    EXPECT_EQ(player->total_secs(), 0.0f);
    EXPECT_EQ(player->elapsed(), 0.0f);
    (void)player->take_output_peak();
    const auto silent_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return std::chrono::steady_clock::now() - silent_since > std::chrono::milliseconds(200); }, kBound));
    EXPECT_EQ(player->take_output_peak(), 0.0f);

    // A preview that plays to its end: tidied by poll, its file and duration kept; a name that is
    // not UTF-8 opens by its bytes and shows with a replacement character.
    ASSERT_TRUE(player->play(dir.path("short \xff.wav")).ok());
    EXPECT_EQ(player->displayed_name(), "short \xEF\xBF\xBD.wav");
    ASSERT_TRUE(wait_until([&] {
        player->poll();
        return !player->playing();
    }, kBound));
    EXPECT_EQ(player->current_file(), dir.path("short \xff.wav"));
    EXPECT_NEAR(player->total_secs(), 0.3f, 1e-4f);
    EXPECT_EQ(player->elapsed(), 0.0f);
    EXPECT_EQ(player->progress(), 0.0f);
}

// The sound server changes its period, or goes away, under a sounding preview: the player still
// ends, in bounded time, however the audio library's stream takes the change. A destructor that
// waits for the lost stream for good hangs the program's quit.
TEST(PreviewPlayer, EndsWhenTheSoundServerChangedOrWentAwayUnderIt) {
    TempDir dir;
    write_sine(dir.path("long.wav"), 20.0);
    const struct {
        const char* what;
        bool server_goes;
        int settle_ms;
    } cases[] = {{"new period", false, 500}, {"server gone", true, 0}, {"server gone, settled", true, 200}};
    for (const auto& c : cases) {
        auto jack = std::make_unique<backend::test::JackServer>("previewgone");
        ASSERT_TRUE(jack->ready()) << c.what;
        // A server started right after the last one was taken away may take a moment to accept
        // clients on a loaded machine; what is tested here is the end, not the opening.
        decltype(PreviewPlayer::open()) player;
        ASSERT_TRUE(wait_until([&] { return (player = PreviewPlayer::open()) != nullptr; }, kBound)) << c.what;
        ASSERT_TRUE(player->play(dir.path("long.wav")).ok()) << c.what;
        ASSERT_TRUE(wait_until([&] { return player->position_secs() > 0.1; }, kBound)) << c.what;
        if (c.server_goes) jack.reset();
        else ASSERT_EQ(std::system("jack_bufsize 1024 >/dev/null 2>&1"), 0) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.settle_ms));
        auto ended = std::make_shared<std::promise<void>>();
        auto done = ended->get_future();
        std::thread([p = player.release(), ended] {
            delete p;
            ended->set_value();
        }).detach();
        if (done.wait_for(kBound) != std::future_status::ready) {
            // Nothing can end a thread stuck in the audio library: say so, and end the program
            // rather than hang the whole run.
            std::fprintf(stderr, "%s: the preview player did not end within %lld s\n", c.what,
                         static_cast<long long>(kBound.count()));
            std::_Exit(1);
        }
    }
}

// The default device is tried first, then the other output devices in the library's order; a
// device without outputs is never tried.
TEST(PreviewOutput, OpensOnTheDefaultDeviceOrElseTheFirstOtherOutputThatOpens) {
    const struct {
        const char* what;
        std::vector<OutputDevice> devices;
        std::set<unsigned> opens;
        std::optional<unsigned> chosen;
        std::vector<unsigned> tried;
    } cases[] = {
        {"default opens", {{0, 2, false}, {1, 2, true}, {2, 2, false}}, {0, 1, 2}, 1, {1}},
        {"default busy", {{0, 2, false}, {1, 2, true}, {2, 2, false}}, {0, 2}, 0, {1, 0}},
        {"default busy, the next fail or play nothing", {{0, 0, false}, {1, 2, true}, {2, 8, false}, {3, 1, false}}, {0, 3}, 3, {1, 2, 3}},
        {"none opens", {{0, 2, false}, {1, 2, true}, {2, 0, false}}, {}, std::nullopt, {1, 0}},
        {"no default named", {{4, 2, false}, {5, 2, false}}, {5}, 5, {4, 5}},
        {"no devices", {}, {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned> tried;
        const auto chosen = open_first_output(c.devices, [&](const OutputDevice& d) {
            tried.push_back(d.id);
            return c.opens.count(d.id) > 0;
        });
        EXPECT_EQ(chosen ? std::optional<unsigned>(chosen->id) : std::nullopt, c.chosen) << c.what;
        EXPECT_EQ(tried, c.tried) << c.what;
    }
}

// The server takes a new period, or is restarted, under a sounding preview: the preview sounds
// on, on a stream opened again (the dropped one's client gone from the server), a new preview
// plays, and the player then ends and takes its client with it. As the library leaves it, a
// dropped stream is silent for good, keeps its ports, and its stop waits for ever.
TEST(PreviewPlayer, FollowsTheSoundServerThroughANewPeriodOrARestartAndLeavesWithItsPorts) {
    TempDir dir;
    write_sine(dir.path("long.wav"), 20.0);
    const struct {
        const char* what;
        bool restart;
    } cases[] = {{"new period", false}, {"server restarted", true}};
    for (const auto& c : cases) {
        backend::test::JackServer jack("previewfollow");
        ASSERT_TRUE(jack.ready()) << c.what;
        auto player = PreviewPlayer::open();
        ASSERT_NE(player, nullptr) << c.what;
        ASSERT_TRUE(player->play(dir.path("long.wav")).ok()) << c.what;
        ASSERT_TRUE(wait_until([&] { return player->position_secs() > 0.1; }, kBound)) << c.what;
        ASSERT_EQ(preview_clients().size(), 1u) << c.what;

        if (c.restart) ASSERT_TRUE(jack.start_again(512)) << c.what;
        else ASSERT_EQ(std::system("jack_bufsize 1024 >/dev/null 2>&1"), 0) << c.what;
        // The sounding preview goes on, at its level.
        const double mark = player->position_secs();
        ASSERT_TRUE(wait_until([&] {
            player->poll();
            return player->position_secs() > mark + 0.1;
        }, kBound)) << c.what;
        (void)player->take_output_peak();
        const double later = player->position_secs();
        ASSERT_TRUE(wait_until([&] {
            player->poll();
            return player->position_secs() > later + 0.2;
        }, kBound)) << c.what;
        EXPECT_NEAR(player->take_output_peak(), 0.5f * 0.7f, 0.02f) << c.what;
        EXPECT_TRUE(wait_until([] { return preview_clients().size() == 1; }, kBound)) << c.what;

        // A new preview plays.
        ASSERT_TRUE(player->play(dir.path("long.wav")).ok()) << c.what;
        ASSERT_TRUE(wait_until([&] {
            player->poll();
            return player->position_secs() > 0.2;
        }, kBound)) << c.what;

        // Quit: the player ends, and the server forgets its client.
        end_within_bound(std::move(player), c.what);
        EXPECT_TRUE(wait_until([] { return preview_clients().empty(); }, kBound)) << c.what;
    }
}

}  // namespace
}  // namespace plix::browser

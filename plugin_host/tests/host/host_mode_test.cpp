// Host mode end to end: the program started as the workstation starts it, driven line by line
// over its standard streams and one shared block.
#include "base/base64.hpp"
#include "base/uuid.hpp"
#include "plugin_hosting/sandbox_block.hpp"
#include "plugin_hosting/sandbox_child.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

using namespace plix::sandbox;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string clap_file = PLIX_TEST_CLAP_PATH;

fs::path config_dir() { return fs::temp_directory_path() / ("plix_host_" + std::to_string(getpid())) / "config"; }
fs::path log_path() { return config_dir() / "plix" / "host_debug.log"; }

struct Environment : ::testing::Environment {
    void SetUp() override {
        fs::remove_all(config_dir().parent_path());
        fs::create_directories(config_dir());
        setenv("XDG_CONFIG_HOME", config_dir().c_str(), 1);
        // Host mode loads and plays without a display; only the editor test runs on one.
        if (!std::getenv("PLIX_HOST_EDITOR_CHILD")) unsetenv("DISPLAY");
    }
    void TearDown() override { fs::remove_all(config_dir().parent_path()); }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

std::string read_log() {
    std::ifstream in(log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct PluginHost : ::testing::Test {
    Child child;
    SharedBlock block;
    uint32_t request = 0;

    void SetUp() override {
        // Each test reads only its own host's lines, also when the tests share one process.
        fs::remove(log_path());
        auto c = Child::start(PLIX_PLUGIN_HOST_BINARY);
        ASSERT_TRUE(c.ok()) << c.error();
        child = std::move(c).value();
        auto b = SharedBlock::create("/plix_" + plix::Uuid::new_v4().to_string());
        ASSERT_TRUE(b.ok()) << b.error();
        block = std::move(b).value();
    }
    void TearDown() override { block.unlink(); }

    void send(const HostCommand& c) { ASSERT_TRUE(child.io().send(c, Clock::now() + 2s).ok()); }
    void send_raw(std::string_view line) { ASSERT_TRUE(child.io().write_line(line, Clock::now() + 2s).ok()); }
    HostResponse ask(const HostCommand& c, std::chrono::milliseconds wait = 10s) {
        send(c);
        auto a = child.io().receive(Clock::now() + wait);
        EXPECT_TRUE(a.ok()) << a.error();
        return a.ok() ? a.value() : HostResponse{resp::Unnamed{}};
    }
    void start(const std::string& plugin) {
        EXPECT_TRUE(std::holds_alternative<resp::Initialized>(ask(cmd::Init{plix::Uuid::new_v4(), {block.name(), 65536}})));
        EXPECT_TRUE(std::holds_alternative<resp::PluginLoaded>(ask(cmd::LoadPlugin{plugin, 48000.0})));
    }
    std::vector<float> block_round(size_t frames, std::vector<WireNote> notes = {}) {
        std::vector<float> audio(2 * frames, 0.25f);
        PostedBlock what;
        what.notes = notes;
        request = next_request(request);
        post_block(block, audio, what, request);
        EXPECT_TRUE(wait_block(block, request, Clock::now() + 30s));
        return std::vector<float>(block.audio(), block.audio() + 2 * frames);
    }
    int wait_exit(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (auto e = child.poll_exit()) return e->signalled ? -e->code : e->code;
            std::this_thread::sleep_for(5ms);
        }
        return 1000;
    }
};

float peak(const std::vector<float>& b) {
    float p = 0;
    for (float v : b) p = std::max(p, std::fabs(v));
    return p;
}

std::vector<uint8_t> state_of(double gain, double cutoff) {
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), &gain, 8);
    std::memcpy(bytes.data() + 8, &cutoff, 8);
    return bytes;
}

}  // namespace

TEST_F(PluginHost, ServesTheClapSynthOverTheBlockAndTheLines) {
    start(clap_file + "::plix.test.synth");
    EXPECT_EQ(peak(block_round(256)), 0.0f) << "no note: silence, not the input";
    const auto sounding = block_round(256, {WireNote{69, 127, 0, 0, 0, 0.0f}});
    EXPECT_NEAR(peak(sounding), 1.0f, 0.01f);
    EXPECT_EQ(block.read<uint32_t>(offset::latency), 64u);
    EXPECT_EQ(block.read<uint32_t>(offset::block_counter), 2u);

    const auto params = std::get<resp::Parameters>(ask(cmd::GetParameters{}));
    ASSERT_EQ(params.params.size(), 2u);
    EXPECT_EQ(params.params[1], (ParamInfo{1, "Cutoff", 20.0, 20000.0, 1000.0, 0x20}));
    const auto names = std::get<resp::NoteNames>(ask(cmd::GetNoteNames{}));
    EXPECT_EQ(names.source, "plix.test.synth");
    ASSERT_EQ(names.names.size(), 2u);
    EXPECT_EQ(names.names[0], (NoteName{36, -1, "Kick"}));
    EXPECT_EQ(std::get<resp::State>(ask(cmd::GetState{})).data, state_of(1.0, 1000.0));

    send(cmd::SetState{state_of(0.5, 250.0)});
    EXPECT_EQ(std::get<resp::State>(ask(cmd::GetState{})).data, state_of(0.5, 250.0));
    send(cmd::SetParameter{0, 0.25f});
    (void)ask(cmd::GetParameters{});  // commands are served in order: the change is pending now
    (void)block_round(64);  // the pending change is delivered with the next block
    EXPECT_EQ(std::get<resp::State>(ask(cmd::GetState{})).data, state_of(0.25, 250.0));
    // The plug-in echoes parameter changes as its own: the block's touched report.
    EXPECT_EQ(block.read<uint32_t>(offset::touched_id), 0u);
    EXPECT_EQ(block.read<float>(offset::touched_value), 0.25f);
    EXPECT_GE(block.read<uint32_t>(offset::touched_counter), 1u);

    const std::string log = read_log();
    EXPECT_NE(log.find("[CMD] SetState success (16 bytes)"), std::string::npos);
    EXPECT_NE(log.find("[Main] PluginLoaded Sent."), std::string::npos);
}

TEST_F(PluginHost, SkipsBadLinesAndAnswersWithoutAPlugIn) {
    EXPECT_EQ(std::get<resp::Error>(ask(cmd::GetState{})).message, "No plugin loaded");
    send(cmd::Process{64});  // no block yet: no answer
    send_raw("   \r\n");
    send_raw("not*base64\n");
    send_raw(plix::base64::encode(std::vector<uint8_t>{11, 0, 0, 0}) + "\n");
    send(cmd::SetState{{1, 2, 3}});  // no plug-in: no trace
    EXPECT_TRUE(std::get<resp::Parameters>(ask(cmd::GetParameters{})).params.empty());
    EXPECT_EQ(std::get<resp::NoteNames>(ask(cmd::GetNoteNames{})), resp::NoteNames{});

    EXPECT_TRUE(std::holds_alternative<resp::Initialized>(ask(cmd::Init{plix::Uuid::new_v4(), {block.name(), 65536}})));
    const auto failed = ask(cmd::LoadPlugin{clap_file + "::plix.test.missing", 48000.0});
    ASSERT_TRUE(std::holds_alternative<resp::Error>(failed));
    EXPECT_NE(std::get<resp::Error>(failed).message.find("plix.test.missing"), std::string::npos);
    EXPECT_EQ(peak(block_round(128)), 0.0f) << "blocks without a plug-in come back silent";
    EXPECT_EQ(block.read<uint32_t>(offset::block_counter), 1u);

    const std::string log = read_log();
    EXPECT_NE(log.find("[ERROR] Base64 decode error: "), std::string::npos);
    EXPECT_NE(log.find("[ERROR] Deserialization error: invalid value: integer `11`, expected variant index 0 <= i < 11"),
              std::string::npos);
    EXPECT_NE(log.find("[Main] Load Error: "), std::string::npos);
    EXPECT_EQ(log.find("SetState"), std::string::npos);
}

TEST_F(PluginHost, KeepsItsAnswersIntactWhenThePlugInPrints) {
    start(clap_file + "::plix.test.printer");
    for (int i = 0; i < 3; ++i) (void)block_round(64);
    EXPECT_TRUE(std::holds_alternative<resp::Parameters>(ask(cmd::GetParameters{})));
    EXPECT_NE(read_log().find("plix test printer: process 64"), std::string::npos) << "the print went to the log";
}

// A block whose header holds sizes outside the shared block (whatever wrote them): the host
// answers it with silence, says so in its log and ends with the status the workstation's watchdog
// reports, so that a fresh host replaces it instead of one that answers silence for ever.
TEST_F(PluginHost, EndsOnABlockWhoseSizesLieOutsideTheSharedBlock) {
    start(clap_file + "::plix.test.synth");
    EXPECT_NEAR(peak(block_round(256, {WireNote{69, 127, 0, 0, 0, 0.0f}})), 1.0f, 0.01f);
    const PostedBlock what;
    request = next_request(request);
    post_block(block, std::vector<float>(128, 0.25f), what, 0);  // the header, not yet announced
    block.write<uint32_t>(offset::note_count, 200);
    block.write<uint32_t>(offset::note_offset, 0xFFFFFF00u);
    block.word(offset::request_counter).store(request, std::memory_order_release);
    shared_futex_wake_one(block.u32_at(offset::request_counter));
    EXPECT_TRUE(wait_block(block, request, Clock::now() + 30s)) << "the block is still answered";
    EXPECT_EQ(peak(std::vector<float>(block.audio(), block.audio() + 128)), 0.0f);
    EXPECT_EQ(wait_exit(30s), unreadable_block_exit);
    EXPECT_NE(read_log().find("[ERROR] A block's header holds sizes outside the shared block"), std::string::npos);
}

TEST_F(PluginHost, EndsWithStatusZeroWhenItsInputCloses) {
    start(clap_file + "::plix.test.synth");
    child.io().close();
    EXPECT_EQ(wait_exit(30s), 0);
    EXPECT_NE(read_log().find("[Main] Shutdown received via IPC/EOF. Exiting..."), std::string::npos);
}

TEST_F(PluginHost, EndsAtOnceOnShutdown) {
    start(clap_file + "::plix.test.synth");
    send(cmd::Shutdown{});
    EXPECT_EQ(wait_exit(30s), 0);
}

TEST_F(PluginHost, TheLogFolderAndFileAreTheUsersAlone) {
    // Every host started so far wrote here; its own [START] line names its process id.
    const pid_t pid = child.pid();
    child.io().close();
    const auto end = Clock::now() + 30s;
    while (!child.poll_exit() && Clock::now() < end) std::this_thread::sleep_for(5ms);
    struct stat folder {}, file {};
    ASSERT_EQ(stat(log_path().parent_path().c_str(), &folder), 0);
    ASSERT_EQ(stat(log_path().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_NE(read_log().find("[START] Plugin Host Process Started PID: " + std::to_string(pid) + "\n"), std::string::npos);
}

TEST_F(PluginHost, ASecondInitMovesToTheNewBlockAndLongLinesGetThrough) {
    start(clap_file + "::plix.test.synth");
    (void)block_round(64);
    auto second = SharedBlock::create("/plix_" + plix::Uuid::new_v4().to_string());
    ASSERT_TRUE(second.ok());
    SharedBlock old = std::move(block);
    block = std::move(second).value();
    request = 0;
    EXPECT_TRUE(std::holds_alternative<resp::Initialized>(ask(cmd::Init{plix::Uuid::new_v4(), {block.name(), 65536}})));
    EXPECT_NEAR(peak(block_round(256, {WireNote{69, 127, 0, 0, 0, 0.0f}})), 1.0f, 0.01f);
    old.unlink();

    // A state of 4 MiB is one line of more than 5 MB; the plug-in refuses it, and says so.
    send(cmd::SetState{std::vector<uint8_t>(4 << 20, 0x5A)});
    EXPECT_EQ(std::get<resp::State>(ask(cmd::GetState{})).data, state_of(1.0, 1000.0));
    EXPECT_NE(read_log().find("[CMD] SetState Error: State load failed\n"), std::string::npos);
}

TEST_F(PluginHost, AMonoFirstOutputFeedsBothSidesAndLaterPortsStayApart) {
    // The ports plug-in writes 0.1 to its mono first port and 0.2 / 0.3 to a stereo second one.
    start(clap_file + "::plix.test.ports");
    const auto out = block_round(128);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.1f) << i;
}

TEST_F(PluginHost, ServesAVst3SynthThroughTheEnginesNode) {
    start(std::string(PLIX_TEST_VST3_BUNDLE) + "::506c785453796e746800000000000001");
    EXPECT_EQ(peak(block_round(256)), 0.0f) << "an instrument ignores the block's input";
    EXPECT_NEAR(peak(block_round(1024, {WireNote{69, 127, 0, 0, 0, 0.0f}})), 0.5f, 0.01f);
    const auto params = std::get<resp::Parameters>(ask(cmd::GetParameters{})).params;
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0].name, "Gain");
    EXPECT_EQ(params[1].flags, 3u) << "a read-only list";
    EXPECT_EQ(std::get<resp::NoteNames>(ask(cmd::GetNoteNames{})), resp::NoteNames{});
    const auto state = std::get<resp::State>(ask(cmd::GetState{})).data;
    ASSERT_FALSE(state.empty());
    send(cmd::SetState{state});
    send(cmd::SetState{{1, 2, 3}});
    EXPECT_EQ(std::get<resp::State>(ask(cmd::GetState{})).data, state) << "the refused state changed nothing";
    const std::string log = read_log();
    EXPECT_NE(log.find("[CMD] SetState success (" + std::to_string(state.size()) + " bytes)"), std::string::npos);
    EXPECT_NE(log.find("[CMD] SetState Error: "), std::string::npos);

    // Its editor is its own window, opened from the command reader: the host's window stays unmade.
    send(cmd::OpenEditor{});
    send(cmd::OpenEditor{});
    // The main thread serves its events in order: once this load answers, an editor request
    // that went its way would have been logged.
    EXPECT_TRUE(std::holds_alternative<resp::PluginLoaded>(
        ask(cmd::LoadPlugin{std::string(PLIX_TEST_VST3_BUNDLE) + "::506c785453796e746800000000000001", 48000.0})));
    EXPECT_EQ(read_log().find("[GUI] OpenEditor received."), std::string::npos);
}

TEST_F(PluginHost, ServesAnLv2PlugInWithTheBlocksAudioAsItsInput) {
    start(std::string(PLIX_TEST_LV2_BUNDLE) + "::urn:plix:test:lv2");
    EXPECT_NEAR(peak(block_round(256)), 0.25f, 1e-6f) << "the gain at 1 passes the block's audio";
    EXPECT_EQ(block.read<uint32_t>(offset::latency), 64u);
    const auto params = std::get<resp::Parameters>(ask(cmd::GetParameters{})).params;
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(params[0], (ParamInfo{2, "Gain", 0.0, 2.0, 1.0, 0}));
    send(cmd::SetParameter{2, 0.5f});
    send(cmd::SetParameter{1, 0.5f});  // an audio port: nothing
    (void)ask(cmd::GetParameters{});
    EXPECT_NEAR(peak(block_round(256)), 0.125f, 1e-6f);
    EXPECT_EQ(std::get<resp::NoteNames>(ask(cmd::GetNoteNames{})), resp::NoteNames{});
    const auto state = std::get<resp::State>(ask(cmd::GetState{})).data;
    send(cmd::SetParameter{2, 2.0f});
    send(cmd::SetState{state});
    (void)ask(cmd::GetParameters{});
    EXPECT_NEAR(peak(block_round(256)), 0.125f, 1e-6f) << "the state brought the gain of 0.5 back";
}

TEST_F(PluginHost, ATimerStalledForThreeSecondsFiresOnceAndKeepsItsPeriod) {
    // The plug-in's state is the number of its 1000 ms timer's calls and the time of each; a
    // 4-byte state makes its next timer call stall the host's main thread, which fires the timers,
    // for that many milliseconds. The times are the
    // plug-in's own (the monotonic clock, steady_clock's), so a busy machine that answers late
    // changes none of them.
    start(std::string(PLIX_TIMER_CLAP_PATH) + "::plix.test.timer");
    struct Calls {
        int64_t n = -1;
        std::vector<Clock::time_point> at;
    };
    auto calls = [&] {
        const auto data = std::get<resp::State>(ask(cmd::GetState{})).data;
        Calls c;
        if (data.size() < sizeof c.n) return c;
        std::memcpy(&c.n, data.data(), sizeof c.n);
        for (size_t off = sizeof c.n; off + 8 <= data.size(); off += 8) {
            int64_t ns = 0;
            std::memcpy(&ns, data.data() + off, 8);
            c.at.push_back(Clock::time_point(std::chrono::nanoseconds(ns)));
        }
        return c;
    };
    // Catch a call, so that the next one is a whole period away.
    const int64_t first = calls().n;
    int64_t caught = first;
    const auto end = Clock::now() + 60s;
    while (caught == first && Clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        caught = calls().n;
    }
    ASSERT_EQ(caught, first + 1) << "a call about a second after the load";

    const uint32_t stall_ms = 3000;
    std::vector<uint8_t> stall(sizeof stall_ms);
    std::memcpy(stall.data(), &stall_ms, sizeof stall_ms);
    const auto sent = Clock::now();
    send(cmd::SetState{stall});
    // The stall ends at least its length after it was sent: the first call from then on is the
    // late one. Wait for it and the one after it, however long the machine takes to make and
    // report them.
    const auto stalled_until = sent + std::chrono::milliseconds(stall_ms);
    std::optional<size_t> late;
    const auto until = Clock::now() + 120s;
    while (Clock::now() < until) {
        const Calls now = calls();
        ASSERT_EQ(now.at.size(), static_cast<size_t>(now.n)) << "every call's time";
        const auto it = std::find_if(now.at.begin(), now.at.end(), [&](auto t) { return t >= stalled_until; });
        if (it != now.at.end() && it + 1 != now.at.end()) {
            late = static_cast<size_t>(it - now.at.begin());
            // The three missed periods make one call, not three in a row: the one after it comes
            // a whole period later, counted from the late call.
            EXPECT_GE(now.at[*late + 1] - now.at[*late], 950ms) << "three periods missed, one call";
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(late) << "two calls after the stall";
    EXPECT_NE(read_log().find("[CMD] SetState success (4 bytes)"), std::string::npos) << "the stall happened";
}

namespace {

std::string shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

std::string map_state() {
    const std::string info = shell("xwininfo -name 'Plix Plugin Editor' 2>/dev/null");
    const auto at = info.find("Map State: ");
    return at == std::string::npos ? "" : info.substr(at + 11, info.find('\n', at) - at - 11);
}

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

bool on_display() { return std::getenv("PLIX_HOST_EDITOR_CHILD") != nullptr; }

// Runs this program's tests that match `filter` again on a private X display (with openbox unless
// `no_wm`), where the test does its work; the reason to skip when there is no display.
std::string run_on_display(const std::string& filter, bool no_wm) {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
        return "Xvfb or xwininfo missing";
    const fs::path out = fs::temp_directory_path() / ("plix-host-editor-" + std::to_string(getpid()) + ".txt");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = "env -u WAYLAND_DISPLAY PLIX_HOST_EDITOR_CHILD=1 timeout -k 5 120 '" +
                            std::string(PLIX_TOOLS_DIR) + "/run-in-xvfb.sh' " + (no_wm ? "--no-wm " : "") + "-- '" +
                            self + "' --gtest_filter=" + filter + " >'" + out.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    fs::remove(out);
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) return text;
    EXPECT_EQ(rc, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    return {};
}

}  // namespace

TEST_F(PluginHost, EditorWindowIsCreatedHiddenAndShownAgain) {
    if (!on_display()) {
        if (const auto why = run_on_display("PluginHost.EditorWindowIsCreatedHiddenAndShownAgain", true); !why.empty())
            GTEST_SKIP() << why;
        return;
    }
    start(clap_file + "::plix.test.editor");
    send(cmd::OpenEditor{});
    ASSERT_TRUE(eventually([] { return read_log().find("[GUI] Plugin attached to window.") != std::string::npos; }, 30s))
        << read_log();
    EXPECT_TRUE(eventually([] { return map_state() == "IsViewable"; }, 30s)) << map_state();
    EXPECT_NE(shell("xwininfo -root -tree").find("plix test editor"), std::string::npos) << "the plug-in's own child";
    send(cmd::OpenEditor{});
    EXPECT_TRUE(eventually([] { return map_state() == "IsUnMapped"; }, 30s)) << map_state();
    send(cmd::OpenEditor{});
    EXPECT_TRUE(eventually([] { return map_state() == "IsViewable"; }, 30s)) << map_state();
    const std::string log = read_log();
    size_t toggles = 0;
    for (size_t at = 0; (at = log.find("[GUI] Window already open, toggling...", at)) != std::string::npos; ++at) ++toggles;
    EXPECT_EQ(toggles, 2u);
    // Blocks still run with the editor open.
    (void)block_round(128);
}

TEST_F(PluginHost, TheTitleBarsCloseButtonHidesTheEditorWindowAndTheNextRequestShowsItAgain) {
    if (!on_display()) {
        if (const auto why = run_on_display("PluginHost.TheTitleBarsCloseButton*", false); !why.empty())
            GTEST_SKIP() << why;
        return;
    }
    if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool or xprop missing";
    start(clap_file + "::plix.test.editor");
    send(cmd::OpenEditor{});
    ASSERT_TRUE(eventually([] { return map_state() == "IsViewable"; }, 30s)) << read_log();
    const std::string id = shell("xdotool search --name '^Plix Plugin Editor$' | head -n1");
    ASSERT_FALSE(id.empty());
    const std::string window = id.substr(0, id.find('\n'));
    // Once the window manager has framed the window: its extents say where the title bar is.
    std::string extents;
    ASSERT_TRUE(eventually([&] {
        extents = shell("xprop -id " + window + " _NET_FRAME_EXTENTS");
        return extents.find(" = ") != std::string::npos;
    }, 30s)) << extents;
    int left = 0, right = 0, top = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(extents.substr(extents.find(" = ") + 3).c_str(), "%d, %d, %d, %d", &left, &right, &top, &bottom), 4)
        << extents;
    ASSERT_GT(top, 0) << "a decorated window";
    const std::string geometry = shell("xwininfo -id " + window);
    auto number = [&](const std::string& key) {
        const auto at = geometry.find(key + ":");
        return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    const int x = number("Absolute upper-left X"), y = number("Absolute upper-left Y"), width = number("Width");
    ASSERT_GE(width, 0) << geometry;
    // The close button is the title bar's last one, at its right end.
    const int click_x = x + width + right - top / 2, click_y = y - top / 2;
    (void)shell("xdotool mousemove --sync " + std::to_string(click_x) + " " + std::to_string(click_y) + " click 1");
    EXPECT_TRUE(eventually([] { return map_state() == "IsUnMapped"; }, 30s)) << map_state() << " " << geometry << extents;
    EXPECT_TRUE(std::holds_alternative<resp::Parameters>(ask(cmd::GetParameters{}))) << "the host serves on";
    (void)block_round(128);

    send(cmd::OpenEditor{});
    EXPECT_TRUE(eventually([] { return map_state() == "IsViewable"; }, 30s)) << map_state();
    EXPECT_NE(shell("xwininfo -root -tree").find("plix test editor"), std::string::npos) << "the same editor inside";
    const std::string log = read_log();
    EXPECT_EQ(log.find("[GUI] Plugin attached to window."), log.rfind("[GUI] Plugin attached to window."))
        << "attached once";
}

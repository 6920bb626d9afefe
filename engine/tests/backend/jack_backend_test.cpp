#include "backend/jack_api.hpp"
#include "backend/jack_backend.hpp"
#include "backend/jack_open_retry.hpp"
#include "base/log.hpp"
#include "jack_server.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace plix::backend {
namespace {

using namespace std::chrono_literals;
using test::capture_output;
using test::JackServer;
using test::wait_until;

// A busy server's refusal is tried again a few times, a missing server's is not: the quick
// restart of a workstation on a loaded machine finds its server again instead of falling back.
TEST(JackOpen, AServerErrorIsTriedAgainAndAMissingServerOrAFullTryIsNot) {
    const auto busy = static_cast<jack_status_t>(JackFailure | JackServerError);
    const auto missing = static_cast<jack_status_t>(JackFailure | JackServerFailed);
    const auto name_taken = static_cast<jack_status_t>(JackFailure | JackNameNotUnique);
    const struct {
        const char* what;
        std::vector<jack_status_t> refusals;  // then an open that succeeds
        std::size_t attempts;
        bool opened;
    } cases[] = {
        {"opens at once", {}, 1, true},
        {"busy twice, then opens", {busy, busy}, 3, true},
        {"busy on every try", {busy, busy, busy, busy, busy, busy, busy}, 6, false},
        {"no server", {missing}, 1, false},
        {"name taken", {name_taken}, 1, false},
    };
    jack_client_t* const fake = reinterpret_cast<jack_client_t*>(0x1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t attempts = 0;
        std::vector<std::chrono::milliseconds> waited;
        jack_status_t status{};
        jack_client_t* got = jack::open_retrying(
            [&](jack_status_t& st) -> jack_client_t* {
                const std::size_t n = attempts++;
                if (n < c.refusals.size()) {
                    st = c.refusals[n];
                    return nullptr;
                }
                return fake;
            },
            [&](std::chrono::milliseconds w) { waited.push_back(w); }, status);
        EXPECT_EQ(got != nullptr, c.opened);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(waited.size(), c.attempts - 1) << "a wait between two tries, none after the last";
        if (!c.opened) {
            EXPECT_EQ(status, c.refusals[c.attempts - 1]) << "the last refusal is the one reported";
        }
    }
}

struct Counters {
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint32_t> last_frames{0};
    std::atomic<bool> send_all_notes_off{false};
    std::array<std::atomic<uint32_t>, 256> midi_in{};
    std::atomic<uint32_t> midi_in_count{0};
};

class ConstantOutput : public BlockProcessor {
public:
    explicit ConstantOutput(Counters& c) : c_(c) {}
    void process_block(std::span<const float> input, std::span<float> output) noexcept override {
        for (size_t i = 0; i < output.size(); ++i) output[i] = (i % 2) ? -0.25f : 0.25f;
        c_.last_frames.store(static_cast<uint32_t>(input.size() / 2));
        c_.blocks.fetch_add(1);
    }
    Counters& c_;
};

class TestMidi : public MidiBridge {
public:
    explicit TestMidi(Counters& c) : c_(c) {}
    bool pop_midi_out(std::array<uint8_t, 3>& m) noexcept override {
        if (!c_.send_all_notes_off.exchange(false)) return false;
        m = {0xFF, 0x12, 0x34};
        return true;
    }
    bool push_midi_in(uint32_t packed) noexcept override {
        const uint32_t i = c_.midi_in_count.load();
        if (i >= c_.midi_in.size()) return false;
        c_.midi_in[i].store(packed);
        c_.midi_in_count.store(i + 1);
        return true;
    }
    Counters& c_;
};

struct Running {
    std::unique_ptr<JackBackend> backend;
    SharedFlag rebuild = std::make_shared<std::atomic<bool>>(false);
    SharedFlag playing = std::make_shared<std::atomic<bool>>(false);
    SharedU64 position = std::make_shared<std::atomic<uint64_t>>(0);
};

Running start_client(Counters& c, bool auto_connect) {
    Running r;
    auto opened = JackBackend::open("Plix");
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    if (!opened.ok()) return r;
    r.backend = std::move(opened.value());
    auto st = r.backend->start(std::make_unique<ConstantOutput>(c), std::make_unique<TestMidi>(c), r.rebuild,
                               r.playing, r.position, auto_connect);
    EXPECT_TRUE(st.ok()) << st.error();
    return r;
}

TEST(MidiPacking, KeepsThreeBytesAndMapsTheAllNotesOffMarker) {
    const uint8_t sysex[5] = {0x90, 0x3c, 0x40, 0x11, 0x22};
    EXPECT_EQ(pack_midi_in(sysex, 5), 0x03403c90u);
    EXPECT_EQ(pack_midi_in(sysex, 1), 0x01000090u);
    EXPECT_EQ(pack_midi_in(sysex, 0), 0u);
    EXPECT_EQ(midi_out_bytes({0xFF, 1, 2}), (std::array<uint8_t, 3>{0xB0, 0x7B, 0x00}));
    EXPECT_EQ(midi_out_bytes({0x90, 60, 100}), (std::array<uint8_t, 3>{0x90, 60, 100}));
}

// A library that holds no server: what the teardown does after a server went away is decided by
// the order of the library's own threads, which a real server cannot be made to show on purpose.
struct StandInLibrary {
    JackInfoShutdownCallback shutdown = nullptr;
    void* shutdown_arg = nullptr;
    std::atomic<pid_t> notifier{0};
    std::atomic<int> closes{0};
    std::atomic<bool> notifier_alive_at_close{false};
    std::atomic<bool> close_blocks{false};
    std::atomic<bool> close_returned{false};
    std::promise<void> release_close;
    std::shared_future<void> released = release_close.get_future().share();
    JackProcessCallback process = nullptr;
    void* process_arg = nullptr;
    std::atomic<bool> block_inside_at_close{false};
    std::atomic<bool>* block_inside = nullptr;  // the held block's, when a test holds one
};
StandInLibrary* library = nullptr;
float stand_in_buffer[4096];

jack_client_t* stand_in_open(const char*, jack_options_t, jack_status_t* st, ...) {
    if (st) *st = jack_status_t{};
    return reinterpret_cast<jack_client_t*>(0x1000);
}

jack::JackApi stand_in_api() {
    jack::JackApi a;
    a.client_open = stand_in_open;
    a.client_close = [](jack_client_t*) -> int {
        library->block_inside_at_close = library->block_inside && library->block_inside->load();
        const pid_t t = library->notifier.load();
        library->notifier_alive_at_close = t > 0 && syscall(SYS_tgkill, getpid(), t, 0) == 0;
        library->closes.fetch_add(1);
        if (library->close_blocks) {
            const std::shared_future<void> released = library->released;  // outlives the stand-in
            released.wait();
            library->close_returned = true;
        }
        return 0;
    };
    a.get_client_name = [](jack_client_t*) -> char* { return const_cast<char*>("Plix"); };
    a.get_sample_rate = [](jack_client_t*) -> jack_nframes_t { return 48000; };
    a.get_buffer_size = [](jack_client_t*) -> jack_nframes_t { return 256; };
    a.port_register = [](jack_client_t*, const char*, const char*, unsigned long, unsigned long) -> jack_port_t* {
        static std::atomic<std::uintptr_t> next{0x2000};
        return reinterpret_cast<jack_port_t*>(next.fetch_add(0x10));
    };
    a.port_name = [](const jack_port_t*) -> const char* { return "Plix:port"; };
    a.port_get_buffer = [](jack_port_t*, jack_nframes_t) -> void* { return stand_in_buffer; };
    a.set_thread_init_callback = [](jack_client_t*, JackThreadInitCallback, void*) { return 0; };
    a.on_info_shutdown = [](jack_client_t*, JackInfoShutdownCallback cb, void* arg) {
        library->shutdown = cb;
        library->shutdown_arg = arg;
    };
    a.set_process_callback = [](jack_client_t*, JackProcessCallback cb, void* arg) {
        library->process = cb;
        library->process_arg = arg;
        return 0;
    };
    a.midi_event_get = [](jack_midi_event_t*, void*, uint32_t) { return ENODATA; };
    a.midi_clear_buffer = [](void*) {};
    a.midi_event_write = [](void*, jack_nframes_t, const jack_midi_data_t*, size_t) { return 0; };
    a.set_freewheel_callback = [](jack_client_t*, JackFreewheelCallback, void*) { return 0; };
    a.set_buffer_size_callback = [](jack_client_t*, JackBufferSizeCallback, void*) { return 0; };
    a.set_sample_rate_callback = [](jack_client_t*, JackSampleRateCallback, void*) { return 0; };
    a.set_client_registration_callback = [](jack_client_t*, JackClientRegistrationCallback, void*) { return 0; };
    a.set_port_registration_callback = [](jack_client_t*, JackPortRegistrationCallback, void*) { return 0; };
    a.set_port_connect_callback = [](jack_client_t*, JackPortConnectCallback, void*) { return 0; };
    a.set_graph_order_callback = [](jack_client_t*, JackGraphOrderCallback, void*) { return 0; };
    a.set_xrun_callback = [](jack_client_t*, JackXRunCallback, void*) { return 0; };
    a.activate = [](jack_client_t*) { return 0; };
    return a;
}

// The library's notification thread as it behaves when the server goes away: it runs the
// shutdown handler, then takes a while to unwind before it ends.
std::thread tell_of_shutdown(std::chrono::milliseconds unwinding) {
    auto told = std::make_shared<std::promise<void>>();
    auto told_future = told->get_future();
    std::thread t([told, unwinding] {
        library->notifier = static_cast<pid_t>(syscall(SYS_gettid));
        library->shutdown(static_cast<jack_status_t>(JackFailure | JackServerError), "server gone",
                          library->shutdown_arg);
        told->set_value();
        std::this_thread::sleep_for(unwinding);
    });
    told_future.wait();
    return t;
}

struct StandInClient {
    StandInLibrary lib;
    jack::JackApi api = stand_in_api();
    Counters counters;
    Running r;
    explicit StandInClient(std::unique_ptr<BlockProcessor> processor = nullptr) {
        library = &lib;
        auto opened = JackBackend::open("Plix", &api);
        EXPECT_TRUE(opened.ok());
        if (!opened.ok()) return;
        r.backend = std::move(opened.value());
        if (!processor) processor = std::make_unique<ConstantOutput>(counters);
        auto st = r.backend->start(std::move(processor), std::make_unique<TestMidi>(counters), r.rebuild, r.playing,
                                   r.position, false);
        EXPECT_TRUE(st.ok()) << st.error();
    }
};

// A block that stays inside the engine until the test lets it go. What the test reads lives
// apart from the processor, which a teardown that does not wait frees under the block.
struct Hold {
    std::atomic<bool> inside{false};
    std::atomic<int> entered{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};
class HeldBlock : public BlockProcessor {
public:
    explicit HeldBlock(std::shared_ptr<Hold> h) : hold_(std::move(h)) {}
    void process_block(std::span<const float>, std::span<float> output) noexcept override {
        const std::shared_ptr<Hold> h = hold_;
        h->inside = true;
        h->entered.fetch_add(1);
        h->released.wait();
        std::fill(output.begin(), output.end(), 0.0f);
        h->inside = false;
    }

private:
    std::shared_ptr<Hold> hold_;
};

// The library cancels its notification thread asynchronously when the client is closed. Closing
// while that thread still unwound from the handler could kill it holding the allocator's or the
// thread registry's lock, after which the engine's teardown never returned.
TEST(JackTeardown, TheClientIsClosedOnlyOnceTheThreadThatToldOfTheShutdownHasEnded) {
    StandInClient client;
    ASSERT_TRUE(client.r.backend);
    ASSERT_NE(client.lib.shutdown, nullptr);
    std::thread notifier = tell_of_shutdown(300ms);
    EXPECT_TRUE(client.r.rebuild->load());
    ASSERT_TRUE(wait_until([&] { return client.lib.closes.load() == 1; }, 30s));
    EXPECT_FALSE(client.lib.notifier_alive_at_close.load());
    notifier.join();
    client.r.backend.reset();
    EXPECT_EQ(client.lib.closes.load(), 1) << "a client closed after its shutdown is not closed again";
}

// A close that never returns holds the engine's teardown, and with it a restart or the quit, no
// longer than its bound; the teardown says so.
TEST(JackTeardown, ACloseThatNeverReturnsHoldsTheTeardownOnlyForItsBound) {
    StandInClient client;
    ASSERT_TRUE(client.r.backend);
    client.lib.close_blocks = true;
    tell_of_shutdown(0ms).join();
    ASSERT_TRUE(wait_until([&] { return client.lib.closes.load() == 1; }, 30s));
    log::Capture cap;
    auto torn_down = std::async(std::launch::async, [&] { client.r.backend.reset(); });
    const bool returned = torn_down.wait_for(120s) == std::future_status::ready;
    client.lib.release_close.set_value();
    torn_down.wait();
    // The close given up on still ends, into the context the teardown kept for it.
    ASSERT_TRUE(wait_until([&] { return client.lib.close_returned.load(); }, 30s));
    EXPECT_TRUE(returned) << "the teardown waited on the close for two minutes";
    EXPECT_TRUE(cap.contains("[JACK] Closing the client after the server went away did not finish in 10 s; leaving it"));
    EXPECT_EQ(client.lib.closes.load(), 1);
}

// Closing a client makes the library cancel its process thread asynchronously: a block still
// inside the engine would unwind from the middle of a command (the sanitizer caught one in the
// hand-over of a loaded project to the collector). The close waits for the block in flight, and
// a block that comes after the close began plays silence without entering the engine.
TEST(JackTeardown, TheClientIsClosedOnlyOnceTheBlockInFlightHasLeftTheEngine) {
    const auto hold = std::make_shared<Hold>();
    Hold& block = *hold;
    StandInClient client(std::make_unique<HeldBlock>(hold));
    ASSERT_TRUE(client.r.backend);
    ASSERT_NE(client.lib.process, nullptr);
    client.lib.block_inside = &block.inside;
    std::thread audio([&] { client.lib.process(256, client.lib.process_arg); });
    ASSERT_TRUE(wait_until([&] { return block.inside.load(); }, 30s));

    auto torn_down = std::async(std::launch::async, [&] { client.r.backend.reset(); });
    // Long enough for a teardown that does not wait to have closed.
    const bool closed_early = wait_until([&] { return client.lib.closes.load() > 0; }, 500ms);
    // A block that starts now plays silence and leaves the engine alone.
    std::fill(std::begin(stand_in_buffer), std::end(stand_in_buffer), 1.0f);
    if (!closed_early) {
        std::thread late([&] { client.lib.process(256, client.lib.process_arg); });
        late.join();
        EXPECT_EQ(block.entered.load(), 1) << "a block entered the engine after the close began";
        EXPECT_EQ(stand_in_buffer[0], 0.0f) << "the late block plays silence";
    }
    block.release.set_value();
    audio.join();
    torn_down.wait();
    EXPECT_FALSE(closed_early) << "the client was closed while a block was inside the engine";
    EXPECT_FALSE(client.lib.block_inside_at_close.load());
    EXPECT_EQ(client.lib.closes.load(), 1);
}

TEST(JackBackend, OpenFailsWithoutAServerAndOnlyTheProbeKeepsQuietAboutIt) {
    test::JackSlot slot;
    setenv("JACK_DEFAULT_SERVER", ("plixtest-none-" + std::to_string(getpid())).c_str(), 1);
    // The probe is asked twice a second while the server is away: the library's lines about the
    // missing server would fill the terminal.
    ::testing::internal::CaptureStderr();
    const bool answered = jack_probe();
    const std::string probe_text = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answered);
    EXPECT_EQ(probe_text, "");
    // A real open still shows what the library says.
    ::testing::internal::CaptureStderr();
    auto r = JackBackend::open("Plix");
    const std::string open_text = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.ok());
    EXPECT_NE(open_text, "");
}

TEST(JackBackend, RegistersPortsAutoConnectsAndRunsTheCallback) {
    JackServer server("ports");
    ASSERT_TRUE(server.ready());
    log::Capture cap;
    Counters c;
    Running r = start_client(c, true);
    ASSERT_TRUE(r.backend);
    EXPECT_EQ(r.backend->sample_rate(), 48000u);
    EXPECT_EQ(r.backend->buffer_size(), 256u);
    EXPECT_TRUE(cap.contains("[JACK] Connected as 'Plix' (status 0) \u2014 sample_rate=48000 buffer_size=256"));
    ASSERT_TRUE(wait_until([&] { return c.blocks.load() > 10; }, 5s));
    EXPECT_EQ(c.last_frames.load(), 256u);

    const std::string lsp = capture_output("jack_lsp -c");
    for (const char* port : {"Plix:out_L", "Plix:out_R", "Plix:in_L", "Plix:in_R", "Plix:midi_in", "Plix:midi_out"})
        EXPECT_NE(lsp.find(port), std::string::npos) << port << "\n" << lsp;
    EXPECT_NE(lsp.find("Plix:out_L\n   system:playback_1"), std::string::npos) << lsp;
    EXPECT_NE(lsp.find("Plix:out_R\n   system:playback_2"), std::string::npos) << lsp;
    EXPECT_EQ(lsp.find("Plix:in_L\n   "), std::string::npos) << lsp;  // inputs are never connected
    const std::string types = capture_output("jack_lsp -t Plix");
    EXPECT_NE(types.find("32 bit float mono audio"), std::string::npos);
    EXPECT_NE(types.find("8 bit raw midi"), std::string::npos);
    EXPECT_FALSE(r.rebuild->load());  // the notifications at activation repeat the values in force
}

TEST(JackBackend, BufferSizeChangeRequestsARebuildOnce) {
    JackServer server("bufsize");
    ASSERT_TRUE(server.ready());
    Counters c;
    Running r = start_client(c, false);
    ASSERT_TRUE(r.backend);
    log::Capture cap;
    // The size already in force, then a new one. JACK delivers the notifications in order, so once
    // the second has been handled the first has been too: it must have left no trace.
    capture_output("jack_bufsize 256");
    capture_output("jack_bufsize 512");
    ASSERT_TRUE(wait_until([&] { return r.rebuild->load(); }, 5s));
    EXPECT_TRUE(cap.contains("[JACK] Server buffer size changed to 512 \u2014 scheduling engine rebuild."));
    EXPECT_FALSE(cap.contains("[JACK] Server buffer size changed to 256"));
    // A cycle bigger than the pre-sized blocks still runs.
    ASSERT_TRUE(wait_until([&] { return c.last_frames.load() == 512u; }, 5s));
}

TEST(JackBackend, MidiFromASequencerArrivesPacked) {
    JackServer server("midiin");
    ASSERT_TRUE(server.ready());
    Counters c;
    Running r = start_client(c, false);
    ASSERT_TRUE(r.backend);
    test::Helper seq("jack_midiseq plixseq 4800 0 60 2400");
    ASSERT_TRUE(seq.started());
    const bool up = wait_until([] { return capture_output("jack_lsp").find("plixseq:out") != std::string::npos; }, 20s);
    if (up) capture_output("jack_connect plixseq:out Plix:midi_in");
    // The sequencer loops, and the connection can land anywhere in its loop: the first messages
    // seen need not be a note-on, but both kinds come within a loop or two.
    bool on = false, off = false;
    auto both_seen = [&] {
        for (uint32_t i = 0; i < c.midi_in_count.load(); ++i) {
            const uint32_t w = c.midi_in[i].load();
            on |= w == 0x03403c90u;   // note on 60, velocity 64, three bytes
            off |= w == 0x03403c80u;  // note off
        }
        return on && off;
    };
    const bool got = wait_until(both_seen, 10s);
    ASSERT_TRUE(up);
    EXPECT_TRUE(got);
    EXPECT_TRUE(on);
    EXPECT_TRUE(off);
}

TEST(JackBackend, AllNotesOffMarkerReachesAMidiMonitor) {
    JackServer server("midiout");
    ASSERT_TRUE(server.ready());
    Counters c;
    Running r = start_client(c, false);
    ASSERT_TRUE(r.backend);
    char path[] = "/tmp/plix-mididump-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Line-buffered, so that each event reaches the file as it comes rather than when the
    // tool's output buffer fills; it lives longer than both waits below together.
    auto dump = std::make_unique<test::Helper>("stdbuf -oL jack_midi_dump", path, 60);
    ASSERT_TRUE(dump->started());
    const bool up =
        wait_until([] { return capture_output("jack_lsp").find("midi-monitor:input") != std::string::npos; }, 20s);
    auto connected = [] { return capture_output("jack_lsp -c Plix:midi_out").find("midi-monitor:input") != std::string::npos; };
    auto contents = [&] { return capture_output(std::string("cat ") + path); };
    // Connected and sent again on every look: on a loaded machine the connection may settle late.
    const bool seen = up && wait_until(
                                [&] {
                                    if (!connected()) capture_output("jack_connect Plix:midi_out midi-monitor:input");
                                    c.send_all_notes_off = true;
                                    return contents().find("b0 7b 00") != std::string::npos;
                                },
                                30s);
    const std::string text = contents();
    dump.reset();
    unlink(path);
    ASSERT_TRUE(up);
    EXPECT_TRUE(seen) << text;
}

TEST(JackBackend, TransportFollowsTheEnginePlayState) {
    JackServer server("transport");
    ASSERT_TRUE(server.ready());
    Counters c;
    Running r = start_client(c, false);
    ASSERT_TRUE(r.backend);
    r.position->store(96000);
    r.playing->store(true);
    ASSERT_TRUE(wait_until([] { return capture_output("jack_showtime", 1).find("Rolling") != std::string::npos; }, 5s));
    const std::string shown = capture_output("jack_showtime", 1);
    // jack_showtime prints "frame = N"; the transport starts at the engine position.
    const auto at = shown.find("frame = ");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_GE(std::stoull(shown.substr(at + 8)), 96000u);
    r.playing->store(false);
    EXPECT_TRUE(wait_until([] { return capture_output("jack_showtime", 1).find("Stopped") != std::string::npos; }, 5s));
}

TEST(JackBackend, ServerShutdownLogsAndRequestsARebuild) {
    JackServer server("shutdown");
    ASSERT_TRUE(server.ready());
    Counters c;
    Running r = start_client(c, false);
    ASSERT_TRUE(r.backend);
    log::Capture cap;
    server.stop();
    ASSERT_TRUE(wait_until([&] { return r.rebuild->load(); }, 5s));
    bool found = false;
    for (const auto& m : cap.messages())
        found |= m.starts_with("[JACK] Server shut down the client (") && m.ends_with(") \u2014 scheduling rebuild.");
    EXPECT_TRUE(found);
    r.backend.reset();  // closing a client whose server is gone is safe
}

// Resident kilobytes of the JACK server's large shared-memory segments in this process.
std::size_t resident_jack_segments_kb() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool jack = false;
    std::size_t kb = 0;
    while (std::getline(smaps, line)) {
        unsigned long start = 0, end = 0;
        char path[256] = "";
        if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %255s", &start, &end, path) >= 2 &&
            line.find(':') != std::string::npos && line.find("kB") == std::string::npos) {
            jack = std::string_view(path).starts_with("/dev/shm/jack-") && end - start >= (1ul << 20);
            continue;
        }
        if (jack && line.starts_with("Rss:")) kb += std::stoul(line.substr(4));
    }
    return kb;
}

// The library maps the server's whole port table (a buffer for every port the server can hold:
// about 100 MB with its default port count) and locks it into the client. The engine's client
// keeps only what it uses resident, and its ports go on carrying its output.
TEST(JackBackend, TheServersPortTableStaysOutOfTheClientsMemoryWhilePortsCarrySound) {
    JackServer server("porttable");
    ASSERT_TRUE(server.ready());
    Counters c;
    Running r = start_client(c, true);
    ASSERT_TRUE(r.backend);
    ASSERT_TRUE(wait_until([&] { return c.blocks.load() > 20; }, 10s));
    EXPECT_LT(resident_jack_segments_kb(), 8u * 1024);
    // What the output ports carried reaches another client: jack_rec writes a second of it.
    const auto wav = std::filesystem::temp_directory_path() / ("plix-porttable-" + std::to_string(getpid()) + ".wav");
    capture_output("jack_rec -f " + wav.string() + " -d 1 -b 16 Plix:out_L", 20);
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(wav);
    if (bytes.empty()) GTEST_SKIP() << "jack_rec wrote nothing";
    // 16-bit samples of a quarter of full scale after the header.
    std::size_t found = 0;
    for (std::size_t i = 44; i + 2 <= bytes.size(); i += 2) {
        std::int16_t v = 0;
        std::memcpy(&v, &bytes[i], 2);
        found += v >= 8190 && v <= 8193;
    }
    EXPECT_GT(found, 1000u);
}

// Servers killed without unregistering fill the registry beside one that still runs (another
// test's): a test's server starts all the same, and the entries of the dead are gone from it.
TEST(JackTestServers, OneStartsBesideARunningServerAfterTheRestWereKilledWithoutUnregistering) {
    if (std::system("command -v jackd > /dev/null 2>&1") != 0) GTEST_SKIP() << "jackd missing (tools/install-deps.sh)";
    test::JackSlot slot;
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const std::string registry = "/dev/shm/jack-shm-registry";
    auto registered = [&](const std::string& name) {
        std::ifstream in(registry, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.find(":" + name + ":") != std::string::npos;
    };
    std::vector<pid_t> killed;
    std::vector<std::string> dead_names;
    pid_t running = -1;
    {
        const test::JackRegistryTurn turn;
        // What earlier servers left (this test's own, run before) is not what is tested here.
        (void)test::reclaim_dead_jack_servers();
        for (int i = 0; i < 9; ++i) {
            const std::string name = "plixtest-leak-" + std::to_string(getpid()) + "-" + std::to_string(i);
            const pid_t pid = test::spawn_child({"jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000"}, "/dev/null",
                                                "/dev/null");
            ASSERT_GT(pid, 0);
            int status = 0;
            bool exited = false;
            ASSERT_TRUE(wait_until([&] { return registered(name) || (exited = waitpid(pid, &status, WNOHANG) == pid); }, 30s));
            if (exited) break;  // the registry is full
            if (running < 0) {
                running = pid;
                continue;
            }
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            killed.push_back(pid);
            dead_names.push_back(name);
        }
    }
    ASSERT_GT(running, 0);
    ASSERT_FALSE(dead_names.empty());
    {
        JackServer server("after-leaks", 256, /*take_slot=*/false);
        EXPECT_TRUE(server.ready());
        for (const auto& name : dead_names) EXPECT_FALSE(registered(name)) << name;
    }
    kill(running, SIGTERM);
    int status = 0;
    if (!wait_until([&] { return waitpid(running, &status, WNOHANG) == running; }, 15s)) {
        kill(running, SIGKILL);
        waitpid(running, &status, 0);
    }
}

// A registry of a layout other than the installed JACK's is left as it is; in one of its own
// layout only the entries of servers no longer running are cleared, names and all.
TEST(JackTestServers, OnlyTheEntriesOfServersNoLongerRunningAreCleared) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("plix-registry-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "registry").string();
    constexpr std::size_t stride = 264, head = 6 * 4, header = head + 8 * stride;
    auto make = [&](std::uint32_t mark, const std::vector<std::pair<pid_t, std::string>>& servers) {
        std::string bytes(header + 1024, '\0');
        const std::uint32_t words[6] = {mark, 0, 1, static_cast<std::uint32_t>(bytes.size()), header, 268};
        std::memcpy(bytes.data(), words, sizeof words);
        for (std::size_t i = 0; i < servers.size(); ++i) {
            std::memcpy(bytes.data() + head + i * stride, &servers[i].first, sizeof(pid_t));
            std::memcpy(bytes.data() + head + i * stride + sizeof(pid_t), servers[i].second.data(), servers[i].second.size());
        }
        std::ofstream(path, std::ios::binary) << bytes;
        return bytes;
    };
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Ids below 100 stand for running servers.
    auto running = +[](pid_t pid) { return pid < 100; };
    const std::vector<std::pair<pid_t, std::string>> servers = {
        {42, "jack-0:alive:"}, {4242, "jack-0:dead:"}, {0, ""}, {7, "jack-0:also-alive:"}, {9999, "jack-0:gone:"}};

    const std::string before = make(0x4a41434b, servers);
    EXPECT_EQ(test::reclaim_dead_jack_servers(path, running), 2);
    std::string expected = before;
    for (std::size_t i : {1u, 4u}) std::fill_n(expected.begin() + head + i * stride, stride, '\0');
    EXPECT_EQ(read(), expected);

    const std::string other = make(0x12345678, servers);
    EXPECT_EQ(test::reclaim_dead_jack_servers(path, running), 0);
    EXPECT_EQ(read(), other);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plix::backend

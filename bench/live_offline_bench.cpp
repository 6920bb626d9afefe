// What playing the real song (real_song.hpp) costs beside what rendering it costs: the live
// engine, as the workstation starts it, on a scripted device that the benchmark drives one period
// at a time on the period's deadline, at 512 and at 256 frames, and the offline render of the same
// span on one thread. Both sides take turns in slices within one run, so that a shared machine's
// load meets them alike, and each round's slices all make the same span of the song, after the
// same second of preroll: the song's bars differ in what they cost (a bar whose chord shares keys
// with the next holds more voices), so sides that made different spans would weigh different
// music. Printed for each period: the processor time per second of audio of each
// side and their ratio (targets: at most 1.1 at 512 frames, 1.2 at 256), where the live engine's
// time goes by thread, and the share of each stage of the audio thread's periods, then each
// stage's processor time on both sides.
#include "../engine/tests/backend/fake_device_layer.hpp"

#include "quick.hpp"
#include "real_song.hpp"

#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "engine_base/stage_clock.hpp"
#include "offline_render/push_project.hpp"
#include "offline_render/render_master.hpp"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace plix;
namespace cmd = plix::commands::cmd;
namespace sc = plix::core::stage_clock;

namespace {

constexpr std::uint32_t kRate = plix::bench::kRealSongRate;
// Where every part of the song plays.
constexpr std::uint64_t kFrom = 8ull * kRate;
// What each side plays ahead of a slice, unmeasured: about the offline render's second, in whole
// periods of both sizes, so that the live engines reach the slice's start on a period's start.
constexpr std::uint64_t kPreroll = 96ull * 512;
static_assert(kPreroll % 512 == 0 && kPreroll % 256 == 0 && kPreroll < kFrom);

std::int64_t clock_ns(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return std::int64_t{t.tv_sec} * 1000000000LL + t.tv_nsec;
}

void sleep_until_ns(std::int64_t deadline) {
    const timespec t{static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

void settle() { sleep_until_ns(clock_ns(CLOCK_MONOTONIC) + 50000000LL); }

// The processor time so far of this process's threads whose names start with `prefix`.
std::int64_t threads_cpu_ns(std::string_view prefix) {
    std::int64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line.rfind(prefix, 0) != 0) continue;
        std::ifstream stat(entry.path() / "schedstat");
        std::int64_t ns = 0;
        stat >> ns;
        total += ns;
    }
    return total;
}

// Releases what the engine's audio thread retires, as the workstation's collector does.
struct Collector {
    std::thread thread;
    ~Collector() {
        if (thread.joinable()) thread.join();
    }
};

// The live engine as the workstation starts it (the default core: pooled render on real-time
// workers, meters, analysers and loudness at hand), on a device whose periods the benchmark makes.
struct LiveEngine {
    std::uint32_t frames;
    Collector collector;
    commands::CommandSender tx;
    backend::test::FakeLayer layer;
    std::unique_ptr<audio_engine::AudioEngine> engine;
    std::vector<float> device;

    explicit LiveEngine(std::uint32_t period) : frames(period), device(2 * std::size_t{period}) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        tx = std::move(ctx);
        collector.thread = std::thread([rx = std::move(grx)]() mutable {
            while (auto garbage = rx.recv()) garbage->reset();
        });
        backend::test::FakeHostSetup host;
        const backend::BufferRange buffers{16, 4096};
        host.devices = {backend::test::FakeDeviceSetup{"Card", true, {backend::test::range(kRate, kRate, buffers)}, false,
                                                      backend::OutputConfig{2, kRate, backend::SampleFormat::f32, buffers}}};
        layer.hosts = {host};
        audio_engine::EngineStartOptions o;
        o.sample_rate = kRate;
        o.buffer_size = period;
        auto started = audio_engine::AudioEngine::start(std::move(crx), std::move(gtx), o, layer,
                                                        audio_engine::default_core_builder());
        if (!started.ok()) throw std::runtime_error(started.error());
        engine = std::move(started).value();
        // The song goes in as the workstation's loader sends it; the Play after it is applied last.
        static const model::Project song = plix::bench::real_song();
        const settings::BrowserSettings trust;
        ftr_export::push_project(song, tx, kRate, nodes::PluginHostMode::InProcess, trust, {},
                                 engine->cells->track_rooms.get());
        (void)tx.send(cmd::SetPlayheadPosition{kFrom});
        (void)tx.send(cmd::Play{});
        for (int b = 0; b < 100000 && !engine->cells->playing.load(); ++b) period_once();
        for (int b = 0; b < 200; ++b) period_once();
    }
    ~LiveEngine() {
        engine.reset();
        tx = commands::CommandSender{};
    }

    void period_once() {
        layer.streams->data(device.data(), backend::SampleFormat::f32, device.size());
        benchmark::DoNotOptimize(device.data());
    }
    std::uint64_t position() const { return engine->cells->sample_position.load(); }
};


// One side's processor time over the audio it made.
struct Cost {
    std::int64_t cpu_ns = 0;
    std::int64_t others_ns = 0;
    std::uint64_t frames = 0;
    // The offline render thread's blocks by stage, over the frames counted.
    sc::Ledger stages;
    double per_second() const { return frames ? 1e-9 * static_cast<double>(cpu_ns) * kRate / static_cast<double>(frames) : 0.0; }
};

// The live side's time by thread, and the audio thread's periods by stage.
struct LiveCost {
    Cost all;
    std::int64_t audio_ns = 0, workers_ns = 0, loudness_ns = 0;
    sc::Ledger stages;
};

// `buffers` periods from `from` paced on their deadlines (the preroll's unmeasured ones first,
// which also warm an engine that has not played for a while), measured from the first measured
// period's start to the next period's start after the last, as a device waits.
void live_slice(LiveEngine& e, std::uint64_t from, std::size_t buffers, LiveCost& out) {
    const std::size_t warm = kPreroll / e.frames;
    // The engine starts there as an export starts: stopped, moved, started. A seek while playing
    // would let the notes sounding at the slice before play on to their ends into this slice's
    // preroll and past it, so that the live side weighed more voices than the offline one.
    (void)e.tx.send(cmd::Stop{});
    e.period_once();
    (void)e.tx.send(cmd::SetPlayheadPosition{from - kPreroll});
    (void)e.tx.send(cmd::Play{});
    // PLIX_LIVE_UNPACED=1 plays the periods back to back, as an offline render does: what the
    // live path costs apart from the sleeps between periods.
    static const bool unpaced = [] {
        const char* v = std::getenv("PLIX_LIVE_UNPACED");
        return v && *v == '1';
    }();
    const std::int64_t period = unpaced ? 0 : std::int64_t{e.frames} * 1000000000LL / kRate;
    const std::int64_t start = clock_ns(CLOCK_MONOTONIC);
    for (std::size_t b = 0; b < warm; ++b) {
        sleep_until_ns(start + static_cast<std::int64_t>(b + 1) * period);
        e.period_once();
    }
    if (e.position() != from)
        std::fprintf(stderr, "live %u: the slice starts at frame %llu instead of %llu\n", e.frames,
                     static_cast<unsigned long long>(e.position()), static_cast<unsigned long long>(from));
    sc::Ledger ledger;
    const std::int64_t workers0 = threads_cpu_ns("plix-rtwork");
    const std::int64_t loudness0 = threads_cpu_ns("plix-loudness");
    sleep_until_ns(start + static_cast<std::int64_t>(warm + 1) * period);
    const std::int64_t cpu0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
    const std::int64_t own0 = clock_ns(CLOCK_THREAD_CPUTIME_ID);
    sc::installed.store(&ledger);
    for (std::size_t b = 0; b < buffers; ++b) {
        sleep_until_ns(start + static_cast<std::int64_t>(warm + b + 1) * period);
        e.period_once();
    }
    sc::installed.store(nullptr);
    sleep_until_ns(start + static_cast<std::int64_t>(warm + buffers + 1) * period);
    out.all.cpu_ns += clock_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    out.audio_ns += clock_ns(CLOCK_THREAD_CPUTIME_ID) - own0;
    out.all.frames += buffers * e.frames;
    out.workers_ns += threads_cpu_ns("plix-rtwork") - workers0;
    out.loudness_ns += threads_cpu_ns("plix-loudness") - loudness0;
    for (std::size_t k = 0; k < sc::kStages; ++k) out.stages.ns[k] += ledger.ns[k];
    out.stages.buffers += ledger.buffers;
}

// The offline render of [from, from + frames) on one thread, as `plix_render_wav --threads 1`
// makes it, on a thread of normal priority. Measured from the first block past the window's
// start (the project's load and the first block are behind it) to the window's last frame, by
// the render thread's own processor time read beside its progress.
void offline_slice(const model::Project& song, std::uint64_t from, std::uint64_t frames, Cost& out) {
    const settings::BrowserSettings trust;
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(frames));
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> done{false};
    // The preroll: the render is warm when the window starts.
    const std::int64_t process0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
    const std::int64_t poll0 = clock_ns(CLOCK_THREAD_CPUTIME_ID);
    std::thread render([&] {
        sched_param p{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &p);
        pthread_setname_np(pthread_self(), "offline-render");
        auto st = ftr_export::render_master(song, std::make_shared<assets::SharedAudioPool>(), kRate,
                                            nodes::PluginHostMode::InProcess, from, from + frames, kPreroll, capture,
                                            progress, stop, trust, {}, 1);
        if (!st.ok()) std::fprintf(stderr, "offline render: %s\n", st.error().c_str());
        done.store(true);
    });
    clockid_t clock{};
    pthread_getcpuclockid(render.native_handle(), &clock);
    std::uint64_t first = 0, last = 0;
    std::int64_t cpu_first = 0, cpu_last = 0;
    sc::Ledger ledger;
    while (!done.load()) {
        // The progress read between two reads of the render's clock, and kept only when the two
        // lie close together: on a loaded machine this thread may be held up between the reads,
        // while the render goes on by many blocks, or past the window into its end.
        const std::int64_t before = clock_ns(clock);
        const std::uint64_t at = progress->load();
        const std::int64_t after = clock_ns(clock);
        if (after - before <= 100000 && at > 0 && at <= frames) {
            if (first == 0) {
                first = at;
                cpu_first = after;
                // The render's stages over the same blocks (give or take the block in progress).
                sc::installed.store(&ledger);
            } else if (at > last && last < frames) {
                last = at;
                cpu_last = before;
                if (at == frames) sc::installed.store(nullptr);
            }
        }
        sleep_until_ns(clock_ns(CLOCK_MONOTONIC) + 50000);
    }
    const std::int64_t whole = clock_ns(clock);
    render.join();
    sc::installed.store(nullptr);
    // What the render's other threads used besides its own, over the whole render.
    out.others_ns += clock_ns(CLOCK_PROCESS_CPUTIME_ID) - process0 - whole - (clock_ns(CLOCK_THREAD_CPUTIME_ID) - poll0);
    if (last > first) {
        out.cpu_ns += cpu_last - cpu_first;
        out.frames += last - first;
        for (std::size_t k = 0; k < sc::kStages; ++k) out.stages.ns[k] += ledger.ns[k];
        out.stages.buffers += ledger.buffers;
    }
}

void report(benchmark::State& state, std::uint32_t frames, const LiveCost& live, const Cost& offline,
            std::size_t offline_renders) {
    const double l = live.all.per_second(), o = offline.per_second();
    const double ratio = o > 0.0 ? l / o : 0.0;
    const std::string p = std::to_string(frames) + "_";
    state.counters[p + "live_cpu_s_per_s"] = l;
    state.counters[p + "offline_cpu_s_per_s"] = o;
    state.counters[p + "ratio"] = ratio;
    std::printf("%u frames: live %.3f s, offline (1 thread) %.3f s of processor time per second of audio: "
                "ratio %.3f (target: at most %.1f)\n",
                frames, l, o, ratio, frames >= 512 ? 1.1 : 1.2);
    const double per = live.all.frames ? 1e-9 * kRate / static_cast<double>(live.all.frames) : 0.0;
    const double others = static_cast<double>(live.all.cpu_ns - live.audio_ns - live.workers_ns - live.loudness_ns);
    std::printf("  offline: its other threads used %.3f s of processor time over its %zu renders\n",
                1e-9 * static_cast<double>(offline.others_ns), offline_renders);
    std::printf("  live by thread, s per s of audio: audio %.3f, pool workers %.3f, loudness %.3f, others %.3f\n",
                per * static_cast<double>(live.audio_ns), per * static_cast<double>(live.workers_ns),
                per * static_cast<double>(live.loudness_ns), per * others);
    std::int64_t total = 0;
    for (const auto ns : live.stages.ns) total += ns;
    if (total <= 0) return;
    std::printf("  the audio thread's periods (%.1f us each) by stage:", 1e-3 * static_cast<double>(total) /
                                                                        static_cast<double>(std::max<std::int64_t>(1, live.stages.buffers)));
    for (std::size_t k = 0; k < sc::kStages; ++k)
        std::printf("%s %s %.1f%%", k ? "," : "", sc::name(static_cast<sc::Stage>(k)),
                    100.0 * static_cast<double>(live.stages.ns[k]) / static_cast<double>(total));
    std::printf("\n");
    // Stage by stage against the offline render's: where the live path's extra lies. The stages
    // are timed on the monotonic clock, which goes on while a thread waits for a processor (the
    // offline render's, of normal priority, waits long beside a loaded machine's other work), so
    // each side's stage shares are weighed by its thread's processor time per second of audio.
    std::int64_t offline_total = 0;
    for (const auto ns : offline.stages.ns) offline_total += ns;
    if (offline_total <= 0) return;
    const double audio_ms = 1e3 * per * static_cast<double>(live.audio_ns), offline_ms = 1e3 * o;
    std::printf("  by stage, ms of processor time per s of audio, live audio thread against offline:");
    for (std::size_t k = 0; k < sc::kStages; ++k)
        std::printf("%s %s %.2f / %.2f", k ? "," : "", sc::name(static_cast<sc::Stage>(k)),
                    audio_ms * static_cast<double>(live.stages.ns[k]) / static_cast<double>(total),
                    offline_ms * static_cast<double>(offline.stages.ns[k]) / static_cast<double>(offline_total));
    std::printf("\n");
}

// PLIX_LIVE_FOOTPRINT=1 prints, instead of the costs, the memory that one paced period of each
// live engine touches, by mapping: the kernel's referenced bits of the process's pages, cleared
// before the period and summed after it (the loudness thread's and this thread's own pages are
// among them). A page is counted whole, however little of it the period read: what the period
// asks of the TLB rather than of the caches.
void footprint(LiveEngine& e) {
    constexpr int periods = 20;
    const std::int64_t period = std::int64_t{e.frames} * 1000000000LL / kRate;
    // By mapping (its path or [anon], its permissions and size): the kB referenced over the
    // periods, and the kB of it in huge pages.
    std::map<std::string, std::pair<long, long>> by;
    long total = 0;
    std::int64_t t = clock_ns(CLOCK_MONOTONIC);
    for (int k = 0; k < periods; ++k) {
        t += period;
        sleep_until_ns(t);
        std::ofstream("/proc/self/clear_refs") << "1";
        e.period_once();
        std::ifstream smaps("/proc/self/smaps");
        std::string line, name;
        while (std::getline(smaps, line)) {
            const auto dash = line.find('-');
            if (dash != std::string::npos && dash < 17 && std::isxdigit(static_cast<unsigned char>(line[0]))) {
                std::istringstream is(line);
                std::string range, perms, offset, device, inode, path;
                is >> range >> perms >> offset >> device >> inode;
                std::getline(is, path);
                path.erase(0, std::min(path.size(), path.find_first_not_of(' ')));
                const unsigned long lo = std::stoul(range.substr(0, dash), nullptr, 16);
                const unsigned long hi = std::stoul(range.substr(dash + 1), nullptr, 16);
                name = (path.empty() ? std::string("[anon]") : path) + " " + perms + " " +
                       std::to_string((hi - lo) / 1024) + " kB";
            } else if (line.rfind("Referenced:", 0) == 0) {
                const long kb = std::stol(line.substr(11));
                by[name].first += kb;
                total += kb;
            } else if (line.rfind("AnonHugePages:", 0) == 0) {
                by[name].second = std::stol(line.substr(14));
            }
        }
    }
    std::printf("%u frames: %.0f kB of pages referenced a period\n", e.frames, static_cast<double>(total) / periods);
    std::vector<std::pair<long, std::string>> rows;
    for (const auto& [name, kb] : by)
        rows.emplace_back(kb.first, name + (kb.second ? ", " + std::to_string(kb.second) + " kB in huge pages" : ""));
    std::sort(rows.rbegin(), rows.rend());
    for (std::size_t i = 0; i < rows.size() && i < 12; ++i)
        std::printf("  %8.0f kB  %s\n", static_cast<double>(rows[i].first) / periods, rows[i].second.c_str());
}

// The two periods' live engines and the offline render take turns, a slice of each a round.
void BM_LiveAgainstOffline(benchmark::State& state) {
    static_assert(plix::bench::kRealSongRate == kRate);
    const auto song = plix::bench::real_song();
    const std::size_t rounds = plix::bench::sized<std::size_t>(6, 1);
    // The span of a slice, the same count of frames on every side.
    const std::uint64_t span = plix::bench::sized<std::uint64_t>(192 * 512, 16 * 512);
    LiveCost live512, live256;
    Cost offline;
    // PLIX_LIVE_SIDE=512, 256 or offline plays that side's slices alone, for a profiler.
    static const std::string side = [] {
        const char* v = std::getenv("PLIX_LIVE_SIDE");
        return std::string(v ? v : "");
    }();
    static const bool footprint_only = std::getenv("PLIX_LIVE_FOOTPRINT") != nullptr;
    for (auto _ : state) {
        LiveEngine e512(512), e256(256);
        if (footprint_only) {
            footprint(e512);
            footprint(e256);
            continue;
        }
        for (std::size_t r = 0; r < rounds; ++r) {
            // Each round a span further on, so that the rounds together weigh several bars.
            const std::uint64_t from = kFrom + r * span;
            if (!side.empty()) {
                if (side == "512") live_slice(e512, from, span / 512, live512);
                else if (side == "256") live_slice(e256, from, span / 256, live256);
                else offline_slice(song, from, span, offline);
                settle();
                continue;
            }
            // Each side leads in turn.
            if (r % 2 == 0) {
                live_slice(e512, from, span / 512, live512);
                settle();
                live_slice(e256, from, span / 256, live256);
            } else {
                live_slice(e256, from, span / 256, live256);
                settle();
                live_slice(e512, from, span / 512, live512);
            }
            settle();
            offline_slice(song, from, span, offline);
            settle();
        }
    }
    if (footprint_only) return;
    report(state, 512, live512, offline, rounds);
    report(state, 256, live256, offline, rounds);
}
BENCHMARK(BM_LiveAgainstOffline)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

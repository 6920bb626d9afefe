// Floods of commands arriving at once against an engine playing at 256 frames and 48 kHz: 1,000
// AddTrack, 100,000 AddNote and 1,000,000 SetTrackVolume, each kind on its own and then all three
// sent before the same buffer. Reports the longest buffer the audio thread took while it worked
// through each flood (on the clock and in the thread's own CPU time), next to the period, and
// checks that every command was applied, in the order sent. The buffers run at a device's
// audio-thread priority where the system allows it (`realtime`): without it, on a busy machine
// the longest buffer is the longest time the scheduler gave the thread's core to another.
#include "../engine/tests/commands/command_rig.hpp"

#include "commands/command_intake.hpp"
#include "commands/spent_commands.hpp"
#include "commands/track_rooms.hpp"
#include "nodes/gain_node.hpp"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>

using namespace plix;
namespace cmd = plix::commands::cmd;

namespace {

constexpr std::uint32_t kFrames = 256;
constexpr double kPeriodUs = 1e6 * kFrames / 48000.0;
constexpr std::size_t kAddTracks = 1000, kNotes = 100000, kVolumes = 1000000;

enum Flood : unsigned { kTracks = 1, kNotesFlood = 2, kVolumesFlood = 4 };

model::Note note(std::size_t i) {
    model::Note n;
    n.start = 0.01 * static_cast<double>(i / 64);
    n.duration = 0.005;
    n.key = static_cast<std::uint8_t>(i % 64);
    n.velocity = 100;
    return n;
}

// The value the last of the volumes sent to track `t` carries.
float last_volume(std::size_t t) {
    const std::size_t last = (kVolumes - 1 - t) / core::max_tracks * core::max_tracks + t;
    return static_cast<float>(last) / kVolumes;
}

// The calling thread at a device's audio-thread priority for as long as it lives.
class DevicePriority {
public:
    DevicePriority() {
        sched_param p{};
        p.sched_priority = 80;
        raised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    }
    ~DevicePriority() {
        if (!raised) return;
        sched_param p{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &p);
    }
    DevicePriority(const DevicePriority&) = delete;
    DevicePriority& operator=(const DevicePriority&) = delete;
    bool raised = false;
};

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

struct Longest {
    double clock_us = 0.0;
    double cpu_us = 0.0;
};

// Pumps buffers until the queue is empty; the longest of them in microseconds.
Longest drain(test::CommandRig& rig, std::size_t& buffers) {
    Longest longest;
    while (!rig.state().links.command_rx.quiet() || rig.state().links.intake->waiting()) {
        const double cpu = thread_cpu_us();
        const auto start = std::chrono::steady_clock::now();
        rig.backend.pump(kFrames);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        longest.clock_us = std::max(longest.clock_us, us);
        longest.cpu_us = std::max(longest.cpu_us, thread_cpu_us() - cpu);
        ++buffers;
        rig.collect();
        while (rig.mixbus_gc_rx.try_recv()) {
        }
    }
    rig.backend.pump(kFrames);  // finds the queue empty
    return longest;
}

void flood(benchmark::State& state, unsigned kinds) {
    for (auto _ : state) {
        test::CommandRig rig(1 << 21);
        rig.state().links.spent = commands::SpentCommands::make(commands::spent_command_room);
        const auto* rooms = rig.state().cells->track_rooms.get();
        auto project = std::make_unique<model::Project>(model::Project::make_default());
        // Without a track flood the volumes find every track already there.
        const std::size_t start_tracks = (kinds & kTracks) ? 1 : core::max_tracks;
        std::vector<nodes::InstrumentNodePtr> instruments;
        for (std::size_t t = 0; t < start_tracks; ++t) {
            auto track = model::Track::make_default();
            track.id = Uuid::new_v4();
            track.clips.assign(2, model::Clip::make_default());
            if (t == 0) track.clips[0].notes.reserve(kNotes);
            project->tracks.push_back(std::move(track));
            instruments.push_back(std::make_unique<nodes::GainNode>());
        }
        rig.send(commands::prepare_load_project(std::move(project), std::move(instruments), rooms));
        rig.send(cmd::Play{});
        std::size_t setup = 0;
        drain(rig, setup);

        // The sender's side: everything prepared, then sent at once.
        if (kinds & kTracks)
            for (std::size_t i = 0; i < kAddTracks; ++i)
                rig.send(commands::prepare_add_track("Flood", std::nullopt, std::make_unique<nodes::GainNode>(),
                                                     Uuid::new_v4(), rooms, 1 + i));
        if (kinds & kNotesFlood)
            for (std::size_t i = 0; i < kNotes; ++i) rig.send(cmd::AddNote{0, 0, note(i)});
        if (kinds & kVolumesFlood)
            for (std::size_t i = 0; i < kVolumes; ++i)
                rig.send(cmd::SetTrackVolume{i % core::max_tracks, static_cast<float>(i) / kVolumes});

        std::size_t buffers = 0;
        bool realtime = false;
        const Longest longest = [&] {
            DevicePriority priority;
            realtime = priority.raised;
            return drain(rig, buffers);
        }();

        const auto& tracks = rig.project().tracks;
        bool in_order = tracks.size() == core::max_tracks;
        if (kinds & kTracks)
            in_order = in_order && rig.state().cells->refused_tracks.load() == 1 + kAddTracks - core::max_tracks;
        if (kinds & kNotesFlood) {
            const auto& notes = tracks[0].clips[0].notes;
            in_order = in_order && notes.size() == kNotes;
            for (std::size_t i = 0; in_order && i < kNotes; ++i) in_order = notes[i] == note(i);
        }
        if (kinds & kVolumesFlood)
            for (std::size_t t = 0; in_order && t < core::max_tracks; ++t) in_order = tracks[t].volume == last_volume(t);
        if (!in_order) state.SkipWithError("a command was lost or applied out of order");
        state.counters["longest_buffer_us"] = longest.clock_us;
        state.counters["longest_cpu_us"] = longest.cpu_us;
        state.counters["period_us"] = kPeriodUs;
        state.counters["buffers"] = static_cast<double>(buffers);
        state.counters["under_half_period"] = longest.clock_us < kPeriodUs / 2 ? 1.0 : 0.0;
        state.counters["realtime"] = realtime ? 1.0 : 0.0;
    }
}

BENCHMARK_CAPTURE(flood, tracks, kTracks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flood, notes, kNotesFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flood, volumes, kVolumesFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flood, all_at_once, kTracks | kNotesFlood | kVolumesFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The offline master export of a 32-track, 3-minute project (an audio clip on every track, two
// built-in effects per track, a send into one return bus with its own effect, a master effect),
// and of the real song (32 tracks of the built-in synthesizers, see real_song.hpp): audio time
// rendered per wall-clock second, and the processor time the render took as cores' worth of its
// wall time. The targets: at least 20 times real time, at most 8.2 cores' worth; the real song on
// eight threads at least 6 times as fast as on one (5 beside `stress-ng --cpu 15`), its first
// eight tracks at least 4.5 times (3.5 beside the load). The mixed song (clips, drum synthesizers,
// built-in and LV2 synths) on eight threads: at least 6 times as fast as on one on an idle
// machine, at least 5 times beside `stress-ng --cpu 15`.
#include "quick.hpp"
#include "real_song.hpp"

#include "assets/shared_audio_pool.hpp"
#include "offline_render/render_master.hpp"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace {

using namespace plix;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = 3ull * 60 * kRate;

model::Project fixture(assets::SharedAudioPool& pool) {
    auto p = model::Project::make_default();
    p.arrangement_mode = true;
    p.return_buses.push_back(model::ReturnBusData{"Reverb", 0.8f, {}, {}, {}});
    model::FxSlotData filter;
    filter.fx_type = "Filter";
    p.return_buses[0].fx.push_back(filter);
    model::FxSlotData limiter;
    limiter.fx_type = "Limiter";
    p.master_fx.push_back(limiter);
    for (int t = 0; t < 32; ++t) {
        // Ten seconds of a tone per track, looped by repeating clips over the three minutes.
        std::vector<float> tone(2 * 10 * kRate);
        const double hz = 110.0 * (1 + t % 8);
        for (std::size_t f = 0; f < tone.size() / 2; ++f)
            tone[2 * f] = tone[2 * f + 1] = 0.02f * static_cast<float>(std::sin(2 * 3.14159265358979 * hz * f / kRate));
        const auto id = pool.update([&](assets::AudioPool& a) { return a.insert_stereo_asset(tone, "tone", kRate); });
        auto track = model::Track::make_default();
        track.id = plix::bench::fixed_track_id(static_cast<std::size_t>(t));
        track.volume = 0.8f;
        track.send_levels = {0.3f};
        for (std::uint64_t at = 0; at < kFrames; at += 10 * kRate) {
            model::ArrangementClip clip;
            clip.start_time.samples = at;
            clip.length.samples = 10 * kRate;
            clip.source_id = id;
            clip.clip_type = model::ArrangementClipType::Audio;
            track.arrangement.clips.push_back(clip);
        }
        model::FxSlotData eq;
        eq.fx_type = "Eq";
        model::FxSlotData comp;
        comp.fx_type = "Compressor";
        track.fx_slots = {eq, comp};
        p.tracks.push_back(std::move(track));
    }
    return p;
}

// The process's user and system time so far, in seconds.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// FNV-1a over the samples' bits.
std::uint64_t fnv1a(const std::vector<float>& samples) {
    std::uint64_t h = 1469598103934665603ull;
    for (const float v : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// One render of `frames` frames on at most `threads` threads (0: as the workstation's export).
struct Rendered {
    double ratio = 0.0, cores = 0.0, cpu_seconds = 0.0;
    std::uint64_t hash = 0;
    ftr_export::RenderFacts facts;
};

Rendered render_once(benchmark::State& state, const model::Project& project,
                     std::shared_ptr<assets::SharedAudioPool> pool, std::uint64_t frames, unsigned threads = 0,
                     const settings::BrowserSettings& trust = settings::BrowserSettings{}) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(frames));
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    ftr_export::RenderFacts facts;
    const double cpu0 = process_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto st = ftr_export::render_master(project, pool, kRate, nodes::PluginHostMode::InProcess, 0, frames, kRate / 2,
                                        capture, progress, stop, trust, {}, threads,
                                        ftr_export::RenderSchedule::Stretches, &facts);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = process_cpu_seconds() - cpu0;
    if (!st.ok()) state.SkipWithError(st.error().c_str());
    Rendered r;
    r.ratio = (static_cast<double>(frames) / kRate) / wall;
    r.cores = cpu / wall;
    r.cpu_seconds = cpu;
    r.facts = facts;
    std::lock_guard lock(capture->mutex);
    r.hash = fnv1a(capture->samples);
    return r;
}

void export_once(benchmark::State& state, const char* label, const model::Project& project,
                 std::shared_ptr<assets::SharedAudioPool> pool, std::uint64_t frames) {
    Rendered r;
    for (auto _ : state) r = render_once(state, project, pool, frames);
    state.counters["realtime_ratio"] = r.ratio;
    state.counters["cores"] = r.cores;
    // What was rendered, so that a change meant to be faster can be seen to sound the same.
    std::printf("%s: output hash %016llx, %zu tracks rendered in stretches%s\n", label,
                static_cast<unsigned long long>(r.hash), r.facts.stretched_tracks,
                r.facts.rendered_again ? " (lost step: rendered again block by block)" : "");
    std::printf("%s: %.1fx real time (target: at least 20x), %.2f cores' worth of processor time (target: at most 8.2)\n",
                label, r.ratio, r.cores);
}

void BM_OfflineExport32Tracks3Minutes(benchmark::State& state) {
    auto pool = std::make_shared<assets::SharedAudioPool>();
    const auto project = fixture(*pool);
    // The quick mode renders the first two seconds only.
    export_once(state, "Offline export", project, pool, plix::bench::sized<std::uint64_t>(kFrames, 2 * kRate));
}
BENCHMARK(BM_OfflineExport32Tracks3Minutes)->Unit(benchmark::kSecond)->Iterations(1);

// The real song on one thread (one processor) and on eight, one after the other in the same run, so that the
// quotient of the two holds while a shared machine's load drifts only slowly; the processor time
// of each says how much of the machine each had.
// `target`: the quotient eight threads reach at least on an otherwise idle machine.
void one_against_many(benchmark::State& state, const char* label, const model::Project& song,
                      const std::function<std::shared_ptr<assets::SharedAudioPool>()>& pool, double target,
                      const settings::BrowserSettings& trust = settings::BrowserSettings{}) {
    constexpr unsigned kMany = 8;
    // PLIX_EXPORT_BENCH_SECONDS renders only the song's first seconds (a measurement under a
    // burst of load that lasts less than the whole song takes).
    std::uint64_t frames = plix::bench::sized<std::uint64_t>(plix::bench::kRealSongFrames, 2 * kRate);
    if (const char* s = std::getenv("PLIX_EXPORT_BENCH_SECONDS"); s && std::atoi(s) > 0)
        frames = std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(std::atoi(s)) * kRate);
    Rendered one, many;
    // Eight cores against one: the one-thread render is held to the first processor the run was
    // given (what `taskset -c 1` gives it), so that beside a load it shares its one core as each of
    // the eight threads shares theirs, instead of drifting to whichever of the eight is idlest.
    cpu_set_t given;
    CPU_ZERO(&given);
    const bool pinned = sched_getaffinity(0, sizeof given, &given) == 0;
    int first = -1;
    for (int c = 0; pinned && c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &given)) first = c;
    for (auto _ : state) {
        if (first >= 0) {
            cpu_set_t one_core;
            CPU_ZERO(&one_core);
            CPU_SET(first, &one_core);
            sched_setaffinity(0, sizeof one_core, &one_core);
        }
        one = render_once(state, song, pool(), frames, 1, trust);
        if (first >= 0) sched_setaffinity(0, sizeof given, &given);
        many = render_once(state, song, pool(), frames, kMany, trust);
    }
    if (first >= 0) std::printf("%s: the one-thread render ran on processor %d only\n", label, first);
    const double quotient = one.ratio > 0.0 ? many.ratio / one.ratio : 0.0;
    state.counters["realtime_ratio_1"] = one.ratio;
    state.counters["realtime_ratio_8"] = many.ratio;
    state.counters["quotient"] = quotient;
    state.counters["cores_1"] = one.cores;
    state.counters["cores_8"] = many.cores;
    state.counters["quotient_per_core"] = many.cores > 0.0 && one.cores > 0.0 ? quotient * one.cores / many.cores : 0.0;
    std::printf("%s: output hash %016llx (1 thread), %016llx (%u threads)%s\n", label,
                static_cast<unsigned long long>(one.hash), static_cast<unsigned long long>(many.hash), kMany,
                one.hash == many.hash ? "" : ": THE OUTPUTS DIFFER");
    std::printf("%s: %zu tracks and %zu return buses rendered in stretches on %u threads%s, %llu stretches rendered "
                "past the end that the mix never took\n",
                label, many.facts.stretched_tracks, many.facts.returns_ahead, kMany,
                many.facts.rendered_again ? " (lost step: rendered again block by block)" : "",
                static_cast<unsigned long long>(many.facts.stretches_unheard));
    std::printf("%s, 1 thread: %.1fx real time, %.1f s of processor time (%.2f cores' worth)\n", label, one.ratio,
                one.cpu_seconds, one.cores);
    std::printf("%s, %u threads: %.1fx real time (target: at least 20x on an otherwise idle machine), "
                "%.1f s of processor time (%.2f cores' worth, target: at most 8.2)\n",
                label, kMany, many.ratio, many.cpu_seconds, many.cores);
    std::printf("%s: %u threads render %.2f times as fast as 1 (target: at least %.1f on an otherwise idle machine)\n",
                label, kMany, quotient, target);
    // On a shared machine the many threads get only the cores the others leave them, and the
    // quotient follows: what a core's worth of processor time renders on each says how well the
    // render used what it had, whatever the load (1: as well as one thread alone).
    if (many.cores > 0.0 && one.cores > 0.0)
        std::printf("%s: a core's worth of processor time renders %.2f times as much on %u threads as on 1 "
                    "(%.2f cores' worth against %.2f)\n",
                    label, quotient * one.cores / many.cores, kMany, many.cores, one.cores);
}

void BM_OfflineExportRealSong(benchmark::State& state) {
    static_assert(plix::bench::kRealSongRate == kRate);
    one_against_many(state, "Offline export of the real song", plix::bench::real_song(),
                     [] { return std::make_shared<assets::SharedAudioPool>(); }, 6.0);
}
BENCHMARK(BM_OfflineExportRealSong)->Unit(benchmark::kSecond)->Iterations(1);

// The real song's first eight tracks (pads, arpeggios and leads of the polysynth, two with a
// delay and two with a reverb among their inserts): as many tracks as threads, so that eight
// threads are only eight times as fast as one if a track's instrument and its inserts work side
// by side. The target: at least 4.5 times as fast on eight threads as on one, 3.5 beside
// `stress-ng --cpu 15`.
void BM_OfflineExportRealSong8Tracks(benchmark::State& state) {
    auto song = plix::bench::real_song();
    song.name = "Real Song, 8 Tracks";
    song.tracks.resize(8);
    one_against_many(state, "Offline export of the real song's first 8 tracks", song,
                     [] { return std::make_shared<assets::SharedAudioPool>(); }, 4.5);
}
BENCHMARK(BM_OfflineExportRealSong8Tracks)->Unit(benchmark::kSecond)->Iterations(1);

// Tracks 8 to 15 of the real song as tracks of audio clips of a chord, each clip warped to
// another length than its source's, and tracks 16 to 23 as drum synthesizers playing the parts
// they had, all with their inserts and sends into the returns.
void drums_and_clips(model::Project& song, assets::SharedAudioPool& pool) {
    // Two clips a track, one for each half of the song, so that the mix has a time-stretch
    // voice for every warped clip (sixteen), as an export in stretches needs.
    constexpr std::uint64_t kHalf = plix::bench::kRealSongFrames / 2;
    constexpr std::uint64_t kSource = 30ull * kRate;
    constexpr double kHalfBeats = 45.0 * 2.0;
    for (std::size_t t = 8; t < 16; ++t) {
        std::vector<float> chord(2 * kSource);
        const double hz = 110.0 * (1 + t % 4);
        for (std::size_t f = 0; f < kSource; ++f) {
            const double x = 2 * 3.14159265358979 * hz * static_cast<double>(f) / kRate;
            chord[2 * f] = 0.05f * static_cast<float>(std::sin(x) + std::sin(1.25 * x));
            chord[2 * f + 1] = 0.05f * static_cast<float>(std::sin(x) + std::sin(1.5 * x));
        }
        const auto id = pool.update([&](assets::AudioPool& a) { return a.insert_stereo_asset(chord, "chord", kRate); });
        auto& track = song.tracks[t];
        track.plugin_path.clear();
        track.name = "Clips " + std::to_string(t);
        track.arrangement.clips.clear();
        // Thirty seconds of the source over the ninety of each half: a third of its speed.
        for (const std::uint64_t at : {std::uint64_t{0}, kHalf}) {
            model::ArrangementClip c;
            c.clip_type = model::ArrangementClipType::Audio;
            c.source_id = id;
            c.start_time.samples = at;
            c.length.samples = kHalf;
            c.fade_in_samples = 480;
            c.fade_out_samples = 4800;
            c.warp_mode = model::WarpMode::Complex;
            c.warp_markers = {model::WarpMarker{0, 0.0}, model::WarpMarker{kSource - 1, kHalfBeats}};
            track.arrangement.clips.push_back(c);
        }
    }
    for (std::size_t t = 16; t < 24; ++t) {
        auto& track = song.tracks[t];
        track.plugin_path = "builtin://zirka";
        track.name = "Drums " + std::to_string(t);
        for (auto& clip : track.arrangement.clips)
            for (auto& n : clip.midi_notes) n.key = static_cast<std::uint8_t>(36 + (n.key + t) % 8);
    }
}

// The real song made of three kinds of tracks: eight of its synths, eight drum synthesizers
// playing its bass parts, and eight tracks of warped audio clips.
void BM_OfflineExportDrumsAndClips(benchmark::State& state) {
    auto pool = std::make_shared<assets::SharedAudioPool>();
    auto song = plix::bench::real_song();
    song.name = "Drums and Clips";
    drums_and_clips(song, *pool);
    song.tracks.resize(24);
    one_against_many(state, "Offline export of drums and clips", song, [&] { return pool; }, 5.0);
}
BENCHMARK(BM_OfflineExportDrumsAndClips)->Unit(benchmark::kSecond)->Iterations(1);

// The directory of a packaged LV2 bundle, or empty when it is not installed.
std::string lv2_bundle(const std::string& name) {
    for (const char* root : {"/usr/lib/x86_64-linux-gnu/lv2/", "/usr/lib/lv2/", "/usr/local/lib/lv2/"}) {
        const std::string dir = std::string(root) + name;
        if (std::filesystem::exists(dir + "/manifest.ttl")) return dir;
    }
    return {};
}

// The mixed song: the drums and clips above, eight of the real song's built-in synths, and its
// last eight tracks played by packaged LV2 synthesizers (mda JX10, DX10 and EPiano in turn), each
// keeping its inserts and its sends into the returns.
void BM_OfflineExportMixedSong(benchmark::State& state) {
    const std::string mda = lv2_bundle("mda.lv2");
    if (mda.empty()) {
        state.SkipWithError("LV2 bundle mda.lv2 is not installed (package mda-lv2 missing)");
        for (auto _ : state) {
        }
        return;
    }
    settings::BrowserSettings trust;
    trust.allow(mda);
    auto pool = std::make_shared<assets::SharedAudioPool>();
    auto song = plix::bench::real_song();
    song.name = "Mixed Song";
    drums_and_clips(song, *pool);
    const char* synths[] = {"JX10", "DX10", "EPiano"};
    for (std::size_t t = 24; t < 32 && t < song.tracks.size(); ++t) {
        auto& track = song.tracks[t];
        track.plugin_path = mda + "::http://drobilla.net/plugins/mda/" + synths[t % 3];
        track.name = std::string("LV2 ") + synths[t % 3] + " " + std::to_string(t);
    }
    song.tracks.resize(32);
    one_against_many(state, "Offline export of the mixed song", song, [&] { return pool; }, 6.0, trust);
}
BENCHMARK(BM_OfflineExportMixedSong)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

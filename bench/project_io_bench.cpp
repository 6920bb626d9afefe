// Saving and loading a large project: 64 tracks, 512 session clips, 200,000 notes and 100,000
// automation points (a document of about 194 MB). Reports milliseconds per operation and MB/s of
// document text, next to RapidJSON's pretty writer writing the same document.
//
// Targets: a save at least as fast as RapidJSON's pretty writer writing the same document
// (BM_SaveProject against BM_RapidJsonPrettySave, and the text alone, BM_ProjectText, against
// BM_RapidJsonPrettyWrite); loading the file from the page cache (read and parse) within 1.2
// times the parse alone (BM_LoadProject against BM_ParseProject; BM_ReadProjectFile is the read).

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "model/project.hpp"
#include "project_io/project_file.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace plix;

model::Project generated_project() {
    // The quick mode's document is a hundredth of the size, about 2 MB.
    const int tracks = plix::bench::sized(64, 8), clips_per_track = 8;
    const int notes_total = plix::bench::sized(200'000, 2'000), points_total = plix::bench::sized(100'000, 1'000);
    const int clips_total = tracks * clips_per_track;
    auto p = model::Project::make_default();
    p.browser_settings = settings::BrowserSettings{};
    int note_index = 0, point_index = 0;
    for (int t = 0; t < tracks; ++t) {
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.name = "Track " + std::to_string(t + 1);
        track.plugin_path = "builtin://polysynth";
        track.volume = 0.8f;
        for (int c = 0; c < clips_per_track; ++c) {
            auto clip = model::Clip::make_default();
            clip.name = "Clip " + std::to_string(c + 1);
            clip.length = 16.0;
            const int clip_number = t * clips_per_track + c;
            const int notes_here = notes_total / clips_total + (clip_number < notes_total % clips_total ? 1 : 0);
            clip.notes.reserve(notes_here);
            for (int n = 0; n < notes_here; ++n, ++note_index) {
                auto note = model::Note::make_default();
                note.start = 16.0 * n / notes_here;
                note.duration = 0.125 + (note_index % 7) * 0.0625;
                note.key = static_cast<std::uint8_t>(36 + note_index % 48);
                note.velocity = static_cast<std::uint8_t>(40 + note_index % 87);
                clip.notes.push_back(note);
            }
            track.clips.push_back(std::move(clip));
        }
        auto lane = model::AutomationLane::make_default();
        lane.param_name = "Volume";
        const int points_here = points_total / tracks + (t < points_total % tracks ? 1 : 0);
        for (int i = 0; i < points_here; ++i, ++point_index) {
            model::AutomationPoint pt;
            pt.time_beats = i * 0.25;
            pt.value = static_cast<float>((point_index % 101) / 100.0);
            lane.points.push_back(pt);
        }
        track.automation.lanes.push_back(std::move(lane));
        p.tracks.push_back(std::move(track));
    }
    return p;
}

const model::Project& project() {
    static const model::Project p = generated_project();
    return p;
}

class NoAudio final : public project_io::AudioPoolSource {
public:
    project_io::AudioPoolSnapshot snapshot() const override { return {}; }
    Status check_audio_file(const std::filesystem::path&) const override { return {}; }
    Status check_picture_file(const std::filesystem::path&) const override { return {}; }
};

std::filesystem::path bench_file(const char* what) {
    return std::filesystem::temp_directory_path() /
           ("plix_bench_" + std::string(what) + "_" + std::to_string(::getpid()) + ".plix");
}

// The whole save: the text streamed to a temporary file as it is built, flushed and renamed.
void BM_SaveProject(benchmark::State& state) {
    const auto target = bench_file("save");
    const NoAudio pool;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model::Project snapshot = project();
        state.ResumeTiming();
        auto r = project_io::write_project(snapshot, target.string(), pool);
        if (!r) state.SkipWithError(r.error().c_str());
        state.PauseTiming();
        bytes = std::filesystem::file_size(target);
        { model::Project drop = std::move(snapshot); }
        state.ResumeTiming();
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// The text alone, in memory.
void BM_ProjectText(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        json::Text text = project_io::project_text(project());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_ProjectText)->Unit(benchmark::kMillisecond);

// The reference: RapidJSON's pretty writer (two-space indentation) writing the same document,
// held as its own DOM, into its string buffer.
void BM_RapidJsonPrettyWrite(benchmark::State& state) {
    const json::Text text = project_io::project_text(project());
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) {
        state.SkipWithError("RapidJSON cannot parse the document");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        writer.SetIndent(' ', 2);
        doc.Accept(writer);
        bytes = out.GetSize();
        benchmark::DoNotOptimize(out.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RapidJsonPrettyWrite)->Unit(benchmark::kMillisecond);

// The reference save: RapidJSON's text, written, flushed and renamed the same way.
void BM_RapidJsonPrettySave(benchmark::State& state) {
    const auto target = bench_file("rapidjson");
    const json::Text text = project_io::project_text(project());
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    std::size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        writer.SetIndent(' ', 2);
        doc.Accept(writer);
        bytes = out.GetSize();
        if (!write_file_atomically(target, std::string_view(out.GetString(), out.GetSize())))
            state.SkipWithError("write failed");
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_RapidJsonPrettySave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole load: the file read from disk (the page cache after the first round) and parsed.
void BM_LoadProject(benchmark::State& state) {
    const auto path = bench_file("load");
    const json::Text text = project_io::project_text(project());
    if (!write_file_atomically(path, text)) {
        state.SkipWithError("cannot write the project file");
        return;
    }
    for (auto _ : state) {
        auto p = project_io::read_project_file(path);
        if (!p) state.SkipWithError(p.error().c_str());
        state.PauseTiming();
        { auto drop = std::move(p); }
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading alone: the cached file into a buffer of its size, and the buffer given back.
void BM_ReadProjectFile(benchmark::State& state) {
    const auto path = bench_file("read");
    const json::Text text = project_io::project_text(project());
    if (!write_file_atomically(path, text)) {
        state.SkipWithError("cannot write the project file");
        return;
    }
    for (auto _ : state) {
        auto bytes = read_regular_file(path, file_limits::project);
        if (!bytes) state.SkipWithError(bytes.error().c_str());
        benchmark::DoNotOptimize(bytes);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadProjectFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parsing alone, from text in memory.
void BM_ParseProject(benchmark::State& state) {
    const json::Text text = project_io::project_text(project());
    for (auto _ : state) {
        auto p = project_io::read_project(text);
        if (!p) state.SkipWithError(p.error().c_str());
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseProject)->Unit(benchmark::kMillisecond);

}  // namespace

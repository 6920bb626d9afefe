// plix_render_wav: renders a project file's arrangement offline to a WAV file, with the
// workstation's own renderer and writer. Run it without arguments for its options. Plug-ins pass
// the trust lists of the user's browser settings.
#include "render_plan.hpp"

#include "assets/shared_audio_pool.hpp"
#include "base/log.hpp"
#include "export/wav_export.hpp"
#include "export/wav_writer.hpp"
#include "model/value_bounds.hpp"
#include "offline_render/project_audio.hpp"
#include "offline_render/render_master.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/project_file.hpp"
#include "rt/thread.hpp"
#include "settings/browser_settings.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plix;

// What the render hands on, block by block: cut where the sound has died away after the song
// (when it is looked for) and written to the file (when there is one), so that the tool holds a
// block of the song at a time however long it is.
class Output final : public ftr_export::MasterSink {
public:
    Output(wav_export::WavWriter* file, std::optional<song_end::HeardFrames> heard)
        : file_(file), heard_(std::move(heard)), fresh_(heard_) {}

    Status take(std::span<const float> stereo) override {
        std::uint64_t keep = stereo.size() / 2;
        if (heard_) keep = heard_->keep(stereo);
        frames_ += keep;
        return file_ ? file_->add(stereo.first(static_cast<std::size_t>(2 * keep))) : Status{};
    }
    Status restart() override {
        heard_ = fresh_;
        frames_ = 0;
        return file_ ? file_->restart() : Status{};
    }
    std::uint64_t frames() const { return frames_; }
    const std::optional<song_end::HeardFrames>& heard() const { return heard_; }

private:
    wav_export::WavWriter* file_;
    std::optional<song_end::HeardFrames> heard_;
    std::optional<song_end::HeardFrames> fresh_;
    std::uint64_t frames_ = 0;
};

// The master of [start - preroll, end) at `rate`, captured from `start` on, into `out`. `file` is
// the project file, beside which lie the files it names (its audio folder).
Status render(const model::Project& project, const std::filesystem::path& file, std::uint32_t rate,
              std::uint64_t start, std::uint64_t end, std::uint64_t preroll, const settings::BrowserSettings& trust,
              unsigned threads, Output& out) {
    const auto folder = project_io::audio_dir_for(file.string());
    model::Project copy = project;
    render_wav::rescale_positions(copy, rate);
    auto pool = std::make_shared<assets::SharedAudioPool>();
    ftr_export::load_project_audio(copy, *pool, rate, folder);
    // The project's own master volume, as the window plays and exports it; a Scratch Deck's
    // sample stored by name is found in the audio folder, as the window finds it.
    return ftr_export::render_master(copy, pool, rate, nodes::PluginHostMode::InProcess, start, end, preroll, out,
                                     std::make_shared<std::atomic<std::uint64_t>>(0),
                                     std::make_shared<std::atomic<bool>>(false), trust, file, threads);
}

double seconds_of(std::uint64_t frames, std::uint32_t rate) { return static_cast<double>(frames) / rate; }

}  // namespace

int main(int argc, char** argv) {
    using namespace plix;
    using namespace plix::render_wav;
    const std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "plix_render_wav";
    if (argc < 2) {
        std::fprintf(stderr, "%s\n", usage(program).c_str());
        return 2;
    }
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto parsed = parse_options(args);
    if (!parsed) {
        std::fprintf(stderr, "Error: %s\n%s\n", parsed.error().c_str(), usage(program).c_str());
        return 2;
    }
    const Options& o = *parsed;
    log::install();
    auto read = project_io::read_project_file(o.project);
    if (!read) {
        std::fprintf(stderr, "Error: %s\n", read.error().c_str());
        return 1;
    }
    model::Project project = std::move(read).value();
    model::value_bounds::bound_project_logged(project);
    const auto trust = settings::BrowserSettings::load();
    // A command-line render is what the user runs it for: every processor it may use, unless told.
    const unsigned threads = o.threads ? o.threads : rt::available_processors();

    const auto last = arrangement_end(project);
    const std::size_t launcher = launcher_clip_count(project);
    if (!last) {
        const std::string where =
            launcher == 0 ? ""
            : launcher == 1
                ? std::string(" (its one clip is in the clip launcher only)")
                : " (its " + std::to_string(launcher) + " clips are in the clip launcher only)";
        if (!o.end) {
            std::fprintf(stderr, "nothing to render: the arrangement is empty%s\n", where.c_str());
            return 1;
        }
        std::printf("the arrangement is empty%s: the file holds only what the rest of the project plays\n",
                    where.c_str());
    }
    if (!project.arrangement_mode) {
        // The render follows the timeline; a project left in the clip launcher would play only
        // what was launched there when it was saved.
        project.arrangement_mode = true;
        std::printf("the project was saved playing the clip launcher: rendering its arrangement\n");
    }

    wav_export::WavExportOptions w;
    w.sample_rate = o.rate;
    w.sample_format = o.bits == 16 ? 0 : o.bits == 32 ? 2 : 1;
    w.dither = static_cast<std::uint8_t>(o.dither);
    w.loudness_target = o.lufs;
    w.peak_ceiling = o.ceiling;
    // The file is made first: a folder it cannot be written in is told before the render, and
    // the render goes straight into it.
    auto file = wav_export::WavWriter::open(o.output, w);
    if (!file) {
        std::fprintf(stderr, "Error: %s\n", file.error().c_str());
        return 1;
    }
    auto failed = [](const std::string& error) {
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        return 1;
    };

    const double start_s = o.start ? to_seconds(*o.start, project) : 0.0;
    const double preroll_s = to_seconds(o.preroll, project);
    bool rendered = false;
    double end_s = 0.0;
    if (o.end) {
        end_s = to_seconds(*o.end, project);
    } else {
        // The end of the sound is looked for at the project's own rate, so that every output rate
        // ends at the same time; at that rate the render that looks for it is the file's.
        const std::uint64_t start = to_frames(start_s, project_rate);
        const std::uint64_t limit = *last + to_frames(max_tail_seconds, project_rate);
        if (limit <= start) {
            std::fprintf(stderr, "nothing to render: the start lies past the arrangement and its tail\n");
            return 1;
        }
        const std::uint64_t quiet_from = *last > start ? *last - start : 0;
        Output heard(o.rate == project_rate ? &*file : nullptr, song_end::HeardFrames(quiet_from, project_rate));
        if (auto st = render(project, o.project, project_rate, start, limit, to_frames(preroll_s, project_rate), trust,
                             threads, heard);
            !st)
            return failed(st.error());
        const std::uint64_t end = std::min(start + heard.frames(), limit);
        end_s = seconds_of(end, project_rate);
        if (const auto quiet = heard.heard()->quiet())
            std::printf("the sound dies away %.3f s after the last clip\n",
                        std::max(0.0, seconds_of(start + *quiet - std::max(*last, start), project_rate) -
                                          quiet_hold_seconds));
        else
            std::printf("the sound does not die away: the render stops %.0f s after the last clip\n",
                        max_tail_seconds);
        rendered = o.rate == project_rate;
    }
    const std::uint64_t start = to_frames(start_s, o.rate);
    const std::uint64_t end = to_frames(end_s, o.rate);
    if (end <= start) {
        std::fprintf(stderr, "nothing to render: the end is not after the start\n");
        return 1;
    }
    // A range longer than a WAV file holds is refused before it is rendered, not hours into it.
    if ((end - start) > (std::numeric_limits<std::uint32_t>::max() - 80ull) / (2ull * (o.bits / 8)))
        return failed("the audio is too long for a WAV file (4 GiB limit)");
    if (!rendered) {
        Output out(&*file, std::nullopt);
        if (auto st = render(project, o.project, o.rate, start, end, to_frames(preroll_s, o.rate), trust, threads, out);
            !st)
            return failed(st.error());
    }
    const std::uint64_t frames = file->frames();
    if (auto written = file->finish(); !written) return failed(written.error());
    std::printf("%" PRIu64 " frames written to %s (%.3f s at %u Hz)\n", frames, o.output.c_str(),
                seconds_of(frames, o.rate), o.rate);
    return 0;
}

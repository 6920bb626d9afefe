// plix_render_wav: renders a project file's master offline to a WAV file, with the workstation's
// own renderer and writer.
//   plix_render_wav PROJECT OUT.wav [--bits 16|24|32] [--dither 0-4] [--start N] [--end N]
//                   [--preroll N] [--lufs TARGET] [--ceiling DB] [--rate HZ]
// Positions are sample counts; the end defaults to the end of the last arrangement clip. Plug-ins
// pass the trust lists of the user's browser settings.
#include "assets/shared_audio_pool.hpp"
#include "assets/size_limits.hpp"
#include "base/log.hpp"
#include "export/wav_export.hpp"
#include "model/value_bounds.hpp"
#include "offline_render/project_audio.hpp"
#include "offline_render/render_master.hpp"
#include "project_io/project_file.hpp"
#include "settings/browser_settings.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    using namespace plix;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROJECT OUT.wav [--bits 16|24|32] [--dither 0-4] [--start N] [--end N] "
                             "[--preroll N] [--lufs TARGET] [--ceiling DB] [--rate HZ]\n", argv[0]);
        return 2;
    }
    log::install();
    std::uint32_t rate = 48000;
    int bits = 24;
    int dither = 1;
    std::optional<std::uint64_t> start_at, end_at;
    std::uint64_t preroll = 0;
    wav_export::WavExportOptions o;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* v = argv[i + 1];
        if (flag == "--bits") bits = std::atoi(v);
        else if (flag == "--dither") dither = std::atoi(v);
        else if (flag == "--start") start_at = std::strtoull(v, nullptr, 10);
        else if (flag == "--end") end_at = std::strtoull(v, nullptr, 10);
        else if (flag == "--preroll") preroll = std::strtoull(v, nullptr, 10);
        else if (flag == "--lufs") o.loudness_target = std::strtof(v, nullptr);
        else if (flag == "--ceiling") o.peak_ceiling = std::strtof(v, nullptr);
        else if (flag == "--rate") rate = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10));
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    auto project = project_io::read_project_file(argv[1]);
    if (!project.ok()) {
        std::fprintf(stderr, "Error: %s\n", project.error().c_str());
        return 1;
    }
    model::value_bounds::bound_project_logged(project.value());
    auto pool = std::make_shared<assets::SharedAudioPool>();
    ftr_export::load_project_audio(project.value(), *pool, rate, std::filesystem::path(argv[1]).parent_path());
    std::uint64_t last = 0;
    for (const auto& t : project->tracks)
        for (const auto& c : t.arrangement.clips) last = std::max(last, c.start_time.samples + c.length.samples);
    const std::uint64_t start = start_at.value_or(0);
    const std::uint64_t end = end_at.value_or(last);
    // The capture holds the whole range at once: a range beyond what can be held is refused
    // before it is reserved.
    if (auto fits = assets::check_asset_size(end > start ? end - start : 0, 2, "The render range"); !fits) {
        std::fprintf(stderr, "Error: %s\n", fits.error().c_str());
        return 1;
    }
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(end > start ? end - start : 0));
    auto st = ftr_export::render_master(project.value(), pool, rate, nodes::PluginHostMode::InProcess, start, end, 1.0f,
                                        preroll, capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                                        std::make_shared<std::atomic<bool>>(false),
                                        settings::BrowserSettings::load());
    if (!st.ok()) {
        std::fprintf(stderr, "Error: %s\n", st.error().c_str());
        return 1;
    }
    o.sample_rate = rate;
    o.sample_format = bits == 16 ? 0 : bits == 32 ? 2 : 1;
    o.dither = static_cast<std::uint8_t>(dither);
    std::lock_guard lock(capture->mutex);
    auto written = wav_export::write_wav(argv[2], capture->samples, o);
    if (!written.ok()) {
        std::fprintf(stderr, "Error: %s\n", written.error().c_str());
        return 1;
    }
    std::printf("%zu frames written to %s\n", capture->samples.size() / 2, argv[2]);
    return 0;
}

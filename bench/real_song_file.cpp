// Writes the real song (real_song.hpp: 32 tracks of the built-in synthesizers) as a project file,
// so that the workstation and the export tool can be measured on the same song the engine
// benchmarks play.
//   bench_real_song_file OUT.plix
#include "real_song.hpp"

#include "project_io/project_file.hpp"

#include <cstdio>

namespace {

class NoAudio final : public plix::project_io::AudioPoolSource {
public:
    plix::project_io::AudioPoolSnapshot snapshot() const override { return {}; }
    plix::Status check_audio_file(const std::filesystem::path&) const override { return {}; }
    plix::Status check_picture_file(const std::filesystem::path&) const override { return {}; }
};

}  // namespace

// Its own entry point: the benchmark library's main is not linked in when this one is there.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.plix\n", argv[0]);
        return 2;
    }
    auto song = plix::bench::real_song();
    const NoAudio pool;
    if (auto written = plix::project_io::write_project(song, argv[1], pool); !written) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], written.error().c_str());
        return 1;
    }
    return 0;
}

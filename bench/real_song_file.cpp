// Writes the real song (real_song.hpp: 32 tracks of the built-in synthesizers) as a project file,
// so that the workstation and the export tool can be measured on the same song the engine
// benchmarks play. TIED (default 0) sums the song's last TIED tracks into a group track: tied to
// the mix, they render block by block with it while the others render ahead, which puts the
// engine's instrument workers to work beside the export's stretches. TRACKS (default 32) keeps
// only the song's first TRACKS tracks, the tied ones among them.
//   bench_real_song_file OUT.plix [TIED [TRACKS]]
#include "real_song.hpp"

#include "project_io/project_file.hpp"

#include <cstdio>
#include <cstdlib>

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
    constexpr std::size_t all = plix::bench::kRealSongTracks;
    auto number = [](const char* text, unsigned long& out) {
        char* end = nullptr;
        out = std::strtoul(text, &end, 10);
        return *text != '\0' && *end == '\0';
    };
    unsigned long tied = 0;
    unsigned long tracks = all;
    const bool ok = (argc >= 2 && argc <= 4) && (argc < 3 || number(argv[2], tied)) &&
                    (argc < 4 || number(argv[3], tracks)) && tracks >= 1 && tracks <= all && tied <= tracks;
    if (!ok) {
        std::fprintf(stderr, "usage: %s OUT.plix [TIED [TRACKS]] (TRACKS: 1 to %zu, TIED: 0 to TRACKS)\n", argv[0], all);
        return 2;
    }
    auto song = plix::bench::real_song();
    song.tracks.resize(tracks);
    if (tied > 0) {
        auto group = plix::model::Track::make_default();
        group.id = plix::Uuid::new_v4();
        group.name = "Group";
        group.is_group = true;
        for (std::size_t t = song.tracks.size() - tied; t < song.tracks.size(); ++t) song.tracks[t].group_target = group.id;
        song.tracks.push_back(std::move(group));
    }
    const NoAudio pool;
    if (auto written = plix::project_io::write_project(song, argv[1], pool); !written) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], written.error().c_str());
        return 1;
    }
    return 0;
}

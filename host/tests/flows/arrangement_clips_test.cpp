// Clips on the timeline of the real program, drawn, moved and picked with the pointer as xdotool
// drives it on a virtual display: what the view shows and the saved song holds afterwards is
// where the presses and drags were, whatever frames the program drew between them.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_run.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The widget list a flow's screenshot step kept: label to rectangle (the first of a label).
std::map<std::string, Rect> widgets_of(const fs::path& p) {
    std::map<std::string, Rect> out;
    std::istringstream in(read_file(p));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> parts;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, '\t');) parts.push_back(f);
        if (parts.size() != 5) continue;
        out.emplace(parts[0], Rect{std::stof(parts[1]), std::stof(parts[2]), std::stof(parts[3]), std::stof(parts[4])});
    }
    return out;
}

// 120 BPM on the test's JACK server at 48 kHz.
constexpr std::uint64_t kBeat = 24000;
constexpr std::uint64_t kBar = 4 * kBeat;

model::ArrangementClip clip_at(std::uint64_t bar, const std::string& name) {
    model::ArrangementClip c;
    c.start_time.samples = bar * kBar;
    c.length.samples = kBar;
    c.name = name;
    c.clip_type = model::ArrangementClipType::Midi;
    c.gain = 1.0f;
    c.stretch_ratio = 1.0f;
    return c;
}

// A song of 32 tracks: the first has no arrangement clips and a step-sequencer pattern in its
// first slot for the Pencil to fill clips from; the second holds eight one-bar clips side by
// side, "c1" to "c8"; every other track one clip of four bars.
model::Project song() {
    model::Project p = model::Project::make_default();
    p.name = "clips";
    p.bpm = 120.0f;
    for (int i = 0; i < 32; ++i) {
        model::Track t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.name = "Track " + std::to_string(i + 1);
        t.volume = 0.8f;
        t.clips.resize(8);
        t.clips[0].sequencer_mode = model::SequencerMode::StepSequencer;
        if (i == 1)
            for (std::uint64_t b = 0; b < 8; ++b) t.arrangement.clips.push_back(clip_at(b, "c" + std::to_string(b + 1)));
        if (i >= 2) {
            auto c = clip_at(static_cast<std::uint64_t>(i % 5), "long");
            c.length.samples = 4 * kBar;
            t.arrangement.clips.push_back(c);
        }
        p.tracks.push_back(std::move(t));
    }
    return p;
}

TEST(ArrangementClips, DrawnMovedAndPickedWhereThePointerWas) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("clips");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("arrangement-clips");
    const fs::path file = out / "clips.plix";
    std::ofstream(file, std::ios::binary) << project_io::project_text(song());
    std::ofstream(out / "config" / "plix" / "app_settings.json")
        << R"({"recent_projects": [{"path": ")" << file.string() << R"(", "name": "clips"}]})";

    const FlowRun run = run_flow(out, "arrangement_clips_steps.txt", 280);
    const std::string& flow = run.log;
    ASSERT_EQ(run.status, 0) << flow;

    // In the view: the Pencil's clip spans bars 2 to 4 where the drag went, and the Pointer's
    // drag by two bars put it at bars 4 to 6 (50 points a beat, the lanes 180 points right of
    // the header's corner).
    const auto drawn = widgets_of(out / "run" / "drawn.widgets.txt");
    const auto moved = widgets_of(out / "run" / "moved.widgets.txt");
    ASSERT_TRUE(drawn.count("clip:0:0") && drawn.count("hdr_ctx:0")) << flow;
    ASSERT_TRUE(moved.count("clip:0:0")) << flow;
    const float lanes = drawn.at("hdr_ctx:0").x0 + 180;
    EXPECT_NEAR(drawn.at("clip:0:0").x0, lanes + 4 * 50, 1.5f);
    EXPECT_NEAR(drawn.at("clip:0:0").x1, lanes + 12 * 50, 1.5f);
    EXPECT_NEAR(moved.at("clip:0:0").x0, lanes + 12 * 50, 1.5f);
    EXPECT_NEAR(moved.at("clip:0:0").x1, lanes + 20 * 50, 1.5f);

    // In the saved song: the same clip, and of the second track's clips exactly the three that
    // were pressed are gone.
    auto saved = project_io::read_project_file(file);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->tracks.size(), 32u);
    const auto& first = saved->tracks[0].arrangement.clips;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].start_time.samples, 3 * kBar);
    EXPECT_EQ(first[0].length.samples, 2 * kBar);
    std::vector<std::string> left;
    for (const auto& c : saved->tracks[1].arrangement.clips) left.push_back(c.name);
    EXPECT_EQ(left, (std::vector<std::string>{"c1", "c2", "c4", "c6", "c8"}));
}

}  // namespace
}  // namespace plix::flows

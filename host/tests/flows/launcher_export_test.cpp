// A song made only in the clip launcher, as the welcome card teaches it, exported from the real
// program's window as xdotool drives it on a virtual display: the export renders the timeline,
// which is empty, so the window must say so before the export starts, with what to do, and must
// not call the silent file it writes a finished export.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace plix::flows {
namespace {

TEST(LauncherExport, SaysTheArrangementIsEmptyAndNeverCallsSilenceComplete) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("launcher");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("launcher-export");

    const FlowRun run = run_flow(out, "launcher_export_steps.txt", 300);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    // Before the export starts: why it would render nothing, and what the user can do about it.
    const fs::path shots = out / "run";
    EXPECT_TRUE(widget_in_shot(shots, "export_window",
                               "Nothing to render: the arrangement is empty (its one clip is in the clip launcher only)."))
        << "the export window does not say that the arrangement is empty\n" << run.log;
    EXPECT_TRUE(widget_in_shot(shots, "export_window",
                               "Drag the clips from the clip launcher onto the timeline to arrange them, then export."))
        << "the export window gives no advice";

    // The file is silence throughout but for the dither in its last bits, and the window says so.
    auto wav = read_wav(out / "launcher.wav");
    ASSERT_TRUE(wav) << "the window wrote no WAV file";
    ASSERT_GT(wav->frames(), 0u);
    float peak = 0.0f;
    for (float v : wav->samples) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 1e-5f) << "the launcher's clip reached the export of the timeline";
    EXPECT_FALSE(widget_in_shot(shots, "exported", "Export complete")) << "a silent export was called complete";
    EXPECT_TRUE(widget_in_shot(shots, "exported", "Export silent")) << "the window did not say the export is silent";
}

}  // namespace
}  // namespace plix::flows

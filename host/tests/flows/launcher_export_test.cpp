// A song made only in the clip launcher, as the welcome card teaches it, exported from the real
// program's window as xdotool drives it on a virtual display: the export renders the timeline,
// which is empty, so the window must say so before the export starts, with what to do, and must
// refuse the export rather than write a file of silence.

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

TEST(LauncherExport, SaysTheArrangementIsEmptyAndRefusesToExportSilence) {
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

    // Start Export refuses it: no file, no page calling it finished, the reason still shown.
    EXPECT_FALSE(fs::exists(out / "launcher.wav")) << "the window wrote a file of silence";
    EXPECT_FALSE(widget_in_shot(shots, "refused", "Export complete")) << "a silent export was called complete";
    EXPECT_FALSE(widget_in_shot(shots, "refused", "Export silent")) << "the export ran";
    EXPECT_TRUE(widget_in_shot(shots, "refused",
                               "Nothing to render: the arrangement is empty (its one clip is in the clip launcher only)."))
        << "the window no longer says why";
}

}  // namespace
}  // namespace plix::flows

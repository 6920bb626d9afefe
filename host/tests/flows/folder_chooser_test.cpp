// The desktop's folder chooser opened from the browser of the real program on a virtual display:
// its title, a typed path taken with Return, and the main window that goes on drawing while the
// chooser is open.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace plix::flows {
namespace {

TEST(FolderChooserFlow, ATypedPathIsChosenAndTheWindowDrawsWhileTheChooserIsOpen) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("folderpick");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("folder-chooser");
    fs::create_directories(out / "wheelkit");

    const FlowRun run = run_flow(out, "folder_chooser_steps.txt", 200);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
}

}  // namespace
}  // namespace plix::flows

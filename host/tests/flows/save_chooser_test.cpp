// The desktop's Save Project dialog opened from the real program on a virtual display while a
// sample preview plays: the main window goes on drawing (the preview's time counts on) while the
// dialog is open, and the song is saved under the name typed into it.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace plix::flows {
namespace {

constexpr std::uint32_t kRate = 44100;

// A quiet A, twenty seconds long: a preview that outlasts the dialog's opening.
std::vector<float> long_tone() {
    const std::size_t frames = 20 * kRate;
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 220.0 * i / kRate));
    return out;
}

TEST(SaveChooserFlow, TheWindowDrawsWhileTheSaveDialogIsOpenThenTheSongIsSaved) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("savechooser");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("save-chooser");
    fs::create_directories(out / "Samples");
    ASSERT_TRUE(write_float_wav(out / "Samples" / "long.wav", long_tone(), kRate));

    const FlowRun run = run_flow(out, "save_chooser_steps.txt", 240);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    auto read = project_io::read_project_file((out / "kept.plix").string());
    EXPECT_TRUE(read.ok()) << read.error();
}

}  // namespace
}  // namespace plix::flows

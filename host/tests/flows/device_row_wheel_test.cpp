// The device row of the real program on a virtual display, wider than the window, moved along by
// the wheel as xdotool turns it: the wheel tilted sideways, and turned with Shift held.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace plix::flows {
namespace {

TEST(DeviceRowWheelFlow, TheTiltedWheelAndShiftWithTheWheelMoveTheRowAlong) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("devwheel");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("device-row-wheel");

    const FlowRun run = run_flow(out, "device_row_wheel_steps.txt", 240);
    ASSERT_EQ(run.status, 0) << run.log;
    const fs::path pictures = out / "run";
    keep_pictures_as_png(pictures);

    std::optional<Rect> card[4];
    const char* shots[] = {"start", "tilted", "shift_down", "shift_up"};
    for (int i = 0; i < 4; ++i) {
        card[i] = widget_in_shot(pictures, shots[i], "fx_card_0");
        ASSERT_TRUE(card[i]) << shots[i] << "\n" << run.log;
    }
    const auto last = widget_in_shot(pictures, "start", "fx_card_2");
    ASSERT_TRUE(last);
    EXPECT_GT(last->x1, 1920) << "the row must reach past the display's edge";
    EXPECT_LT(card[1]->x0, card[0]->x0) << "tilted right, the row shows what lies right";
    EXPECT_LT(card[2]->x0, card[1]->x0) << "down with Shift goes right";
    EXPECT_GT(card[3]->x0, card[2]->x0) << "up with Shift goes back left";
    EXPECT_EQ(card[0]->y0, card[3]->y0) << "nothing moved up or down";
}

}  // namespace
}  // namespace plix::flows

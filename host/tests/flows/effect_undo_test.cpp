// The undo of the real program on a virtual display, as a new user meets it: an effect added,
// one of its knobs turned, the effect removed; Undo brings the effect back and then its knob's
// value, Redo turns the knob again and takes the effect away again.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace plix::flows {
namespace {

TEST(EffectUndoFlow, UndoBringsBackTheRemovedEffectAndThenItsValueAndRedoMakesBothAgain) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("fxundo");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("effect-undo");

    const FlowRun run = run_flow(out, "effect_undo_steps.txt", 240);
    ASSERT_EQ(run.status, 0) << run.log;
    const fs::path pictures = out / "run";
    keep_pictures_as_png(pictures);

    const char* with_card[] = {"added", "turned", "back", "unturned", "turned_again"};
    for (const char* shot : with_card) EXPECT_TRUE(widget_in_shot(pictures, shot, "fx_card_0")) << shot << " shows the Delay";
    for (const char* shot : {"removed", "removed_again"})
        EXPECT_FALSE(widget_in_shot(pictures, shot, "fx_card_0")) << shot << " shows no effect";

    // The knob as each picture draws it, at the place it had when the Delay was first added.
    const auto knob = widget_in_shot(pictures, "added", "Mix");
    ASSERT_TRUE(knob) << run.log;
    for (const char* shot : with_card) {
        const auto there = widget_in_shot(pictures, shot, "Mix");
        ASSERT_TRUE(there) << shot;
        EXPECT_EQ(there->x0, knob->x0) << shot << ": the effect came back at its place";
        EXPECT_EQ(there->y0, knob->y0) << shot;
    }
    const auto picture = [&](const char* shot) {
        auto p = read_xwd(pictures / (std::string(shot) + ".xwd"));
        EXPECT_TRUE(p) << shot;
        return p;
    };
    const auto added = picture("added"), turned = picture("turned"), back = picture("back"),
               unturned = picture("unturned"), again = picture("turned_again");
    ASSERT_TRUE(added && turned && back && unturned && again);
    EXPECT_FALSE(same_pixels(*added, *turned, *knob)) << "the drag turned the knob";
    EXPECT_TRUE(same_pixels(*turned, *back, *knob)) << "the effect comes back with the value it was removed with";
    EXPECT_TRUE(same_pixels(*added, *unturned, *knob)) << "the second Undo takes the turn back";
    EXPECT_TRUE(same_pixels(*turned, *again, *knob)) << "the first Redo turns it again";
}

}  // namespace
}  // namespace plix::flows

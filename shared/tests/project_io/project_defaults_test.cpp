#include "model/project.hpp"

#include <gtest/gtest.h>

namespace plix::model {
namespace {

TEST(ProjectDefaults, NewProjectValues) {
    auto p = Project::make_default();
    EXPECT_EQ(p.name, "New Project");
    EXPECT_EQ(p.bpm, 120.0f);
    EXPECT_TRUE(p.tracks.empty());
    EXPECT_EQ(p.clip_launch_mode, ClipLaunchMode::NextLoop);
    EXPECT_EQ(p.time_signature.numerator, 4);
    EXPECT_EQ(p.time_signature.denominator, 4);
    EXPECT_EQ(p.groove.name, "Straight");
    EXPECT_EQ(p.punch_region, (PunchRegion{0.0, 16.0, false}));
    EXPECT_EQ(p.loop_region, (LoopRegion{0.0, 4.0, false}));
    EXPECT_EQ(p.scene_chain.repeat_each, 1);
    EXPECT_EQ(p.key_bindings.global.size(), 29u);
    EXPECT_TRUE(p.master_console.spectrum_show_pre);
    EXPECT_EQ(p.master_console.custom_target_lufs, -14.0f);
    EXPECT_EQ(p.master_console.lufs_window, 1);
    EXPECT_EQ(Project::make_default(), p);
}

TEST(ProjectDefaults, MpcSwing) {
    struct Case {
        float amount;
        float odd_offset;
        float odd_velocity;
        const char* name;
    };
    const Case cases[] = {
        {0.5f, 0.33f * 0.5f, -0.15f * 0.5f + 1.0f, "MPC Swing 50%"},
        {0.0f, 0.0f, 1.0f, "MPC Swing 0%"},
        {0.54f, 0.33f * 0.54f, -0.15f * 0.54f + 1.0f, "MPC Swing 54%"},
        {0.71f, 0.33f * 0.71f, -0.15f * 0.71f + 1.0f, "MPC Swing 71%"},
    };
    for (const auto& c : cases) {
        auto g = mpc_swing(c.amount);
        EXPECT_EQ(g.name, c.name);
        EXPECT_EQ(g.swing_amount, c.amount);
        ASSERT_EQ(g.offsets.size(), 16u);
        ASSERT_EQ(g.velocity_scale.size(), 16u);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(g.offsets[i], i % 2 ? c.odd_offset : 0.0f);
            EXPECT_EQ(g.velocity_scale[i], i % 2 ? c.odd_velocity : 1.0f);
        }
    }
    EXPECT_FLOAT_EQ(mpc_swing(0.5f).offsets[1], 0.165f);
    EXPECT_FLOAT_EQ(mpc_swing(0.5f).velocity_scale[1], 0.925f);
}

}  // namespace
}  // namespace plix::model

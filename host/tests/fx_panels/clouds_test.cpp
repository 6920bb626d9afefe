// The granular effect's CLOUD picture: how many grains it draws, where spread puts them, when the
// arcs, the halo and the freeze colours appear; and its GRAINS card's controls.

#include "fx_fixture.hpp"

#include "ui/color.hpp"

namespace plix::devices::fx::test {
namespace {

std::vector<float> clouds(std::initializer_list<std::pair<std::size_t, float>> set) {
    std::vector<float> v{0.5f, 0.5f, 0, 0.5f, 0.5f, 1, 0.3f, 0, 0, 0};
    for (auto [i, x] : set) v[i] = x;
    return v;
}

const ImVec2 d0(100, 50), d1(354, 250);

TEST(CharacterPanelsClouds, GrainCountSpreadArcsAndHalo) {
    const struct {
        float density;
        std::size_t grains;
    } counts[] = {{0, 2}, {0.5f, 16}, {1, 30}, {2, 30}};
    for (const auto& c : counts)
        EXPECT_EQ(cloud_picture(clouds({{3, c.density}}), d0, d1).grains.size(), c.grains) << c.density;

    // Without spread every grain sits on the centre: the position across, the middle of the cloud area.
    const auto stacked = cloud_picture(clouds({{6, 0}, {0, 0.25f}}), d0, d1);
    for (const auto& g : stacked.grains) {
        EXPECT_FLOAT_EQ(g.x, d0.x + 254 * 0.25f);
        EXPECT_FLOAT_EQ(g.y, d0.y + (200 - 36) * 0.5f);
    }
    EXPECT_FALSE(stacked.arcs);
    EXPECT_FALSE(cloud_picture(clouds({{6, 0.029f}}), d0, d1).arcs);
    EXPECT_TRUE(cloud_picture(clouds({{6, 0.03f}}), d0, d1).arcs);
    EXPECT_FALSE(cloud_picture(clouds({{8, 0.02f}}), d0, d1).halo);
    EXPECT_TRUE(cloud_picture(clouds({{8, 1}}), d0, d1).halo);

    // Seeded by position and density only: the same values give the same grains, inside the area.
    const auto a = cloud_picture(clouds({{6, 1}, {1, 1}}), d0, d1), b = cloud_picture(clouds({{6, 1}, {1, 1}}), d0, d1);
    ASSERT_EQ(a.grains.size(), b.grains.size());
    for (std::size_t i = 0; i < a.grains.size(); ++i) {
        EXPECT_EQ(a.grains[i].x, b.grains[i].x);
        EXPECT_GE(a.grains[i].x - a.grains[i].radius, d0.x);
        EXPECT_LE(a.grains[i].y + a.grains[i].radius, d1.y - 36);
    }
    const auto moved = cloud_picture(clouds({{6, 1}, {1, 1}, {0, 0.7f}}), d0, d1);
    EXPECT_NE(moved.grains[0].x, a.grains[0].x);
}

TEST(CharacterPanelsClouds, TintFollowsTextureAndFreeze) {
    EXPECT_EQ(cloud_picture({}, d0, d1).tint, ui::rgb(100, 208, 140)) << "an empty list draws the defaults";
    EXPECT_FALSE(cloud_picture({}, d0, d1).frozen);
    const auto frozen = cloud_picture(clouds({{9, 0.5f}}), d0, d1);
    EXPECT_TRUE(frozen.frozen);
    EXPECT_EQ(frozen.tint, ui::rgb(90, 150, 255));
    EXPECT_EQ(cloud_picture(clouds({{4, 1}}), d0, d1).tint, ui::rgb(140, 217, 210));
}

TEST(CharacterPanelsClouds, TheCardsDrawAndFreezeSends) {
    HeadlessUi ui;
    PanelRig rig("Granular Clouds");
    const auto body = rig.body(clouds_panel);
    ui.frame(body);
    ui.frame(body);
    const auto* display = ui.window().widgets.find("cloud_display");
    ASSERT_NE(display, nullptr);
    EXPECT_FLOAT_EQ(display->max.x - display->min.x, 254);
    EXPECT_FLOAT_EQ(display->max.y - display->min.y, 200);
    EXPECT_EQ(rig.slot.values.size(), 10u);
    ASSERT_TRUE(click(ui, body, "\u2744 Freeze"));
    EXPECT_FLOAT_EQ(rig.slot.values[9], 1.0f);
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto p = single_param(sent[0]);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->param, 9u);
    EXPECT_FLOAT_EQ(p->value, 1.0f);
    // Frozen, the picture shows it.
    ui.frame(body);
    EXPECT_TRUE(ui.has_colour(IM_COL32(150, 190, 255, 140)));
}

}  // namespace
}  // namespace plix::devices::fx::test

// The modulator drawers of the device chain: which kinds a rack offers, adding and removing a
// modulator through a drawer, the drawers' separate flags, the open request of a new modulator
// and the recent-parameter list.

#include "chain_fixture.hpp"

#include "device_chain/modulator_drawer.hpp"

#include <gtest/gtest.h>

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;

TEST_F(DeviceChainTest, DeviceChainDrawerKindsAddAndRemove) {
    EXPECT_EQ(offered_kind_labels({0, 0}).size(), 14u);
    EXPECT_EQ(offered_kind_labels({1, 0}).size(), 13u) << "no envelope on a return bus";
    EXPECT_EQ(offered_kind_labels({2, 0}).size(), 13u);
    const auto labels = offered_kind_labels({0, 0});
    EXPECT_NE(labels[4].find("Marbles"), std::string::npos) << "Marbles before Step Seq";
    EXPECT_NE(labels[5].find("Step Seq"), std::string::npos);

    add_track("builtin://polysynth");
    app->tracks[0].data.fx_slots = {slot("Delay")};
    frame();
    frame();
    ASSERT_TRUE(click("fx_drawer_0"));
    frame();
    ASSERT_TRUE(click("Add modulator"));
    sent();
    app->project_dirty = false;
    ASSERT_TRUE(click(labels[0]));  // LFO
    ASSERT_EQ(app->tracks[0].modulators.size(), 1u);
    EXPECT_EQ(app->tracks[0].modulators[0].owner, model::ModulatorOwner(model::OwnerFx{0}));
    EXPECT_EQ(count_of<cmd::AddModulator>(sent()), 1u);
    EXPECT_TRUE(app->project_dirty);

    frame();
    frame();
    app->project_dirty = false;
    ASSERT_TRUE(click("Remove LFO"));
    EXPECT_TRUE(app->tracks[0].modulators.empty());
    EXPECT_EQ(count_of<cmd::RemoveModulator>(sent()), 1u);
    EXPECT_TRUE(app->project_dirty);
}

TEST_F(DeviceChainTest, DeviceChainDrawerFlagsAreKeptPerOwnerSlotAndTrack) {
    add_track("builtin://polysynth");
    frame();
    auto& mods = app->tracks[0].modulators;
    std::vector<model::LiveModulator> other;
    ui->frame([&] {
        ModDrawerHost fx{{0, 0}, "fx", mods, {}, app->command_tx, {}, nullptr};
        ModDrawerHost inst{{0, 0}, "instrument", mods, {}, app->command_tx, {}, nullptr};
        ModDrawerHost fx_other{{0, 1}, "fx", other, {}, app->command_tx, {}, nullptr};
        EXPECT_FALSE(fx.is_open(0));
        fx.toggle(0);
        EXPECT_TRUE(fx.is_open(0));
        EXPECT_FALSE(fx.is_open(1));
        EXPECT_FALSE(inst.is_open(0));
        EXPECT_FALSE(fx_other.is_open(0));
        fx.toggle(0);
        EXPECT_FALSE(fx.is_open(0));
        EXPECT_EQ(fx.width(0), 22.0f);
    });
}

TEST_F(DeviceChainTest, DeviceChainNewModulatorOpensItsOwnersDrawerOnlyOnTheSelectedTrack) {
    add_track("builtin://polysynth");
    add_track("builtin://polysynth");
    app->tracks[0].data.fx_slots = {slot("Delay"), slot("Chorus")};
    model::LiveModulator m;
    m.id = Uuid::new_v4();
    m.owner = model::OwnerFx{1};
    m.name = "LFO";
    app->tracks[0].modulators.push_back(m);
    app->tracks[1].modulators.push_back(m);
    ModDrawerHost host{{0, 0}, "fx", app->tracks[0].modulators, {}, app->command_tx, {}, nullptr};

    app->selected_track = 0;
    app->device_focus = 1;
    app->project_state.return_buses.resize(1);
    ui->frame([&] { update_logic::ModDrawerFocus::set(ui->shared().memory, 1, m.id); });
    frame();
    EXPECT_EQ(app->device_focus, 1u) << "a request for another track changes nothing";
    ui->frame([&] { update_logic::ModDrawerFocus::take(ui->shared().memory); });

    ui->frame([&] { update_logic::ModDrawerFocus::set(ui->shared().memory, 0, m.id); });
    frame();
    EXPECT_EQ(app->device_focus, 0u);
    bool open = false;
    ui->frame([&] { open = host.is_open(1); });
    EXPECT_TRUE(open);
    frame();
    frame();
    bool left = true;
    ui->frame([&] { left = update_logic::ModDrawerFocus::take(ui->shared().memory).has_value(); });
    EXPECT_FALSE(left) << "the drawer took the request when it flashed the card";
}

TEST_F(DeviceChainTest, DeviceChainRecentParametersNewestFirstAtMostEight) {
    ui->frame([&] {
        for (std::uint32_t p : {5u, 7u, 5u}) remember_recent_mod_param(3, p);
        EXPECT_EQ(recent_mod_params(3), (std::vector<std::uint32_t>{5, 7}));
        for (std::uint32_t p = 10; p < 17; ++p) remember_recent_mod_param(3, p);
        const auto l = recent_mod_params(3);
        ASSERT_EQ(l.size(), 8u);
        EXPECT_EQ(l.front(), 16u);
        EXPECT_EQ(l.back(), 5u);
        remember_recent_mod_param(3, 20);
        EXPECT_EQ(recent_mod_params(3).back(), 10u) << "the oldest leaves";
        EXPECT_TRUE(recent_mod_params(4).empty());
    });
}

}  // namespace
}  // namespace plix::device_chain::test

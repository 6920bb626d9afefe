// The modulation cable: the curve it is drawn through, the alphas its intensity gives, the fade
// after a release over nothing, and a cable let go over a knob of the device chain becoming one
// routing (and over empty space none), through the frame order the application runs.

#include "chain_fixture.hpp"

#include "app/modulation_cable.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "devices/mod_cable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;

constexpr ImU32 cable_colour = IM_COL32(90, 150, 255, 255);

ImU32 with_alpha(ImU32 c, std::uint8_t a) { return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT); }

// How far the curve of a level cable of this length hangs below its ends.
float droop(float length) {
    float lowest = 0;
    const auto points = devices::modulators::mod_cable_points(ImVec2(100, 100), ImVec2(100 + length, 100));
    for (const auto& p : points) lowest = std::max(lowest, p.y - 100);
    return lowest;
}

TEST(ModCable, TheCurveSagsWithItsLengthBetweenTwoBounds) {
    const auto same = devices::modulators::mod_cable_points(ImVec2(50, 60), ImVec2(50, 60));
    EXPECT_FLOAT_EQ(same.front().x, 50);
    EXPECT_FLOAT_EQ(same.front().y, 60);
    EXPECT_FLOAT_EQ(same.back().y, 60);
    for (const auto& p : same) EXPECT_FLOAT_EQ(p.x, 50) << "straight down and back up";
    EXPECT_NEAR(droop(0), 9.7f, 0.05f) << "the shortest sag, 14";
    // The sag is 0.18 of the length within 14 and 70, so the droop scales with it.
    EXPECT_NEAR(droop(100) / droop(0), 18.0f / 14.0f, 1e-3f);
    EXPECT_NEAR(droop(1000) / droop(0), 70.0f / 14.0f, 1e-3f);
    EXPECT_FLOAT_EQ(droop(2000), droop(1000)) << "no deeper than 70";
    const auto level = devices::modulators::mod_cable_points(ImVec2(0, 0), ImVec2(300, 0));
    EXPECT_FLOAT_EQ(level.back().x, 300);
    EXPECT_FLOAT_EQ(level.back().y, 0);
}

TEST(ModCable, IntensityScalesEveryAlphaAndTheTargetWidensTheEndMarker) {
    ui::test::HeadlessUi ui;
    const ImVec2 end(400, 300);
    // The white centre's radius: the farthest vertex of its colour from the end point.
    const auto centre_radius = [&](std::uint8_t alpha) {
        float r = 0;
        for (const auto& t : ui.triangles())
            if (t.colour == IM_COL32(255, 255, 255, alpha))
                for (ImVec2 p : {t.a, t.b, t.c})
                    if (std::hypot(p.x - end.x, p.y - end.y) < 10) r = std::max(r, std::hypot(p.x - end.x, p.y - end.y));
        return r;
    };
    const struct {
        float intensity;
        bool hit;
        std::uint8_t core, glow, centre;
        float radius;
    } cases[] = {{1.0f, false, 255, 60, 230, 2.0f}, {1.0f, true, 255, 60, 230, 2.6f},
                 {0.5f, false, 127, 30, 115, 2.0f}, {3.0f, false, 255, 180, 255, 2.0f}};
    for (const auto& c : cases) {
        ui.frame([&] { devices::modulators::draw_mod_cable(IM_COL32(90, 150, 255, 17), c.hit, ImVec2(100, 100), end, c.intensity); });
        EXPECT_TRUE(ui.has_colour(with_alpha(cable_colour, c.core))) << c.intensity << " the colour's own alpha is ignored";
        EXPECT_TRUE(ui.has_colour(with_alpha(cable_colour, c.glow))) << c.intensity;
        EXPECT_NEAR(centre_radius(c.centre), c.radius, 0.05f) << c.intensity << " " << c.hit;
    }
    ui.frame([&] { devices::modulators::draw_mod_cable(cable_colour, true, ImVec2(100, 100), end, 0.0f); });
    for (const auto& t : ui.triangles()) EXPECT_EQ(t.colour & IM_COL32_A_MASK, 0u) << "intensity 0 shows nothing";
}

// The device chain of a track with a delay, drawn between the frame logic and the cable overlay
// as the application's frame does.
class ModCableTest : public DeviceChainTest {
protected:
    void SetUp() override {
        DeviceChainTest::SetUp();
        add_track("builtin://polysynth");
        app->document.state.tracks[0].data.fx_slots = {slot("Delay", {0.3f, 0.4f, 0.5f, 0.5f})};
        lfo.id = Uuid::new_v4();
        lfo.name = "LFO";
        lfo.owner = model::OwnerInstrument{};
        app->document.state.tracks[0].modulators = {lfo};
    }
    std::function<void()> app_body() {
        return [this] {
            app::update_logic::run_frame_logic(*app, ui->window());
            body()();
            devices::mod_cable_overlay();
        };
    }
    void app_frame(double time) {
        ui->window().input.time = time;
        ui->frame(app_body());
    }
    void pointer_at(ImVec2 p) {
        ui->move_pointer(p);
        auto& in = ui->window().input;
        in.pointer_known = true;
        in.pointer_x = p.x;
        in.pointer_y = p.y;
    }
    // A card's grip pressed and held: the drag is stored, the button stays down.
    void grab_cable() {
        ui->window().input.buttons_down[0] = true;
        devices::ModCableDrag d;
        d.rack = {0, 0};
        d.modulator = lfo.id;
        d.label = lfo.name;
        d.colour = cable_colour;
        d.start = ImVec2(20, 20);
        ui->frame([&] { devices::ModCableDrag::store(d); });
    }
    void let_go(double time) {
        auto& in = ui->window().input;
        in.buttons_down[0] = false;
        in.pointer_events.push_back({frame_io::PointerButton::Primary, false, in.pointer_x, in.pointer_y});
        app_frame(time);
    }
    std::size_t routings() const { return app->document.state.tracks[0].modulators[0].routings.size(); }
    // The first drawn knob of the delay's panel, the one a cable is dropped on.
    const ui::WidgetRecord* knob() {
        for (const auto& w : ui->window().widgets.last_frame())
            if (w.label == "Time" || w.label == "Feedback") return &w;
        return nullptr;
    }

    model::LiveModulator lfo;
};

TEST_F(ModCableTest, ACableDroppedOnAKnobRoutesItOnce) {
    app_frame(1.0);
    app_frame(1.0);
    const auto* k = knob();
    ASSERT_NE(k, nullptr);
    const ImVec2 over = k->center();
    sent();
    grab_cable();
    pointer_at(over);
    app_frame(1.1);
    app_frame(1.2);
    ASSERT_TRUE(devices::ModCableDrag::peek()) << "a held button keeps the drag";
    EXPECT_EQ(routings(), 0u);
    app->document.state.project_dirty = false;
    let_go(1.3);
    app_frame(1.4);  // the frame logic takes what the overlay queued
    ASSERT_EQ(routings(), 1u);
    const auto& r = app->document.state.tracks[0].modulators[0].routings[0];
    EXPECT_EQ(r.target.kind, model::LiveModTarget::Kind::FxParam);
    EXPECT_EQ(r.target.slot_index, 0u);
    EXPECT_FLOAT_EQ(r.amount, 0.5f);
    EXPECT_TRUE(app->document.state.project_dirty);
    for (double t = 1.5; t < 2.0; t += 0.1) app_frame(t);
    EXPECT_EQ(routings(), 1u) << "one drop, one routing";
    const auto out = sent();
    EXPECT_EQ(count_of<cmd::AddModRouting>(out), 1u);
    EXPECT_FALSE(devices::ModCableDrag::peek());
}

TEST_F(ModCableTest, ACableDroppedOnEmptySpaceRoutesNothingAndFadesIn014Seconds) {
    app_frame(1.0);
    app_frame(1.0);
    sent();
    grab_cable();
    pointer_at(ImVec2(1500, 880));
    app_frame(1.1);
    let_go(2.0);
    const auto* fade = ui->shared().memory.get_temp<devices::CableFade>(ui::memory_id("mod_cable_fade"));
    ASSERT_NE(fade, nullptr);
    // Half way the cable is drawn at half its strength; at 0.14 s it is gone.
    app_frame(2.07);
    EXPECT_TRUE(ui->has_colour(with_alpha(cable_colour, 127)));
    app_frame(2.0 + devices::fade_seconds);
    EXPECT_FALSE(ui->has_colour(with_alpha(cable_colour, 255)));
    for (std::uint8_t a = 1; a < 255; ++a) ASSERT_FALSE(ui->has_colour(with_alpha(cable_colour, a))) << int(a);
    app_frame(2.2);
    EXPECT_EQ(ui->shared().memory.get_temp<devices::CableFade>(ui::memory_id("mod_cable_fade")), nullptr);
    for (double t = 2.3; t < 2.8; t += 0.1) app_frame(t);
    EXPECT_EQ(routings(), 0u);
    EXPECT_EQ(count_of<cmd::AddModRouting>(sent()), 0u);
    EXPECT_FALSE(devices::ModCableDrag::peek());
}

}  // namespace
}  // namespace plix::device_chain::test

// The modulation cable run headless: a release over a registered parameter queues exactly one
// connection and ripples, a release over nothing fades the cable, and the next frame of the
// application turns the connection into a routing and the command that adds it.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/modulation_cable.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"

#include <gtest/gtest.h>

namespace plix::app {
namespace {

// Slot and parameter stay 0 for kinds that are tested without them, such as TrackVolume and
// TrackPan.
commands::ModRouteTarget target_of(commands::RouteKind kind, std::uint64_t slot = 0, std::uint64_t param = 0) {
    commands::ModRouteTarget t;
    t.type = static_cast<std::uint32_t>(kind);
    t.slot = slot;
    t.param = param;
    return t;
}

// The label and the start point (100, 100) are fixed because later checks look for them on the
// queued connection and on the fade.
devices::ModCableDrag drag_from(const Uuid& modulator, commands::RackLocation rack = {0, 0}) {
    devices::ModCableDrag d;
    d.rack = rack;
    d.modulator = modulator;
    d.label = "LFO 1";
    d.colour = IM_COL32(90, 150, 255, 255);
    d.start = ImVec2(100, 100);
    return d;
}

// Drives the cable functions without the application. Drag, target, ripple and fade live in the
// HeadlessUi's memory between frames, so a test is a sequence of frames on one instance.
class Cable : public ::testing::Test {
protected:
    ui::test::HeadlessUi ui{ImVec2(800, 600)};
    frame_io::FrameInput& in() { return ui.window().input; }

    // One frame as the application runs it: the start-of-frame step, a parameter that offers
    // itself as the target when `offer` is set, then the overlay.
    void frame(double time, bool offer) {
        // The clock is set by hand before the frame runs, so tests decide exactly how old a ripple
        // or fade is.
        in().time = time;
        ui.frame([&] {
            // The order matters: this call drops the targets of the frame before, then the control
            // offers itself, and the overlay last decides the drop from what was offered.
            devices::begin_cable_frame();
            // The rectangle runs from (400, 300) to (440, 320), so its centre is (420, 310); the
            // final 0 is the distance to the pointer.
            if (offer) devices::ModDropTarget::offer({target_of(commands::RouteKind::FxParam, 1, 2), {400, 300}, {440, 320}, 0});
            devices::mod_cable_overlay();
        });
    }
    void pointer_at(float x, float y) {
        in().pointer_known = true;
        in().pointer_x = x;
        in().pointer_y = y;
    }
    // Clears the held state and queues the release event as well. The event carries the current
    // pointer position, so pointer_at has to come first when the position matters.
    void release(frame_io::PointerButton button) {
        in().buttons_down[static_cast<int>(button)] = false;
        in().pointer_events.push_back({button, false, in().pointer_x, in().pointer_y});
    }
    // The button goes down before the drag is stored and stays down until release(), since a drag
    // without a held button counts as dropped.
    void begin_drag(frame_io::PointerButton button = frame_io::PointerButton::Primary) {
        in().buttons_down[static_cast<int>(button)] = true;
        ui.frame([&] { devices::ModCableDrag::store(drag_from(Uuid::new_v4())); });
    }
};

TEST_F(Cable, ReleaseOverATargetGivesExactlyOnePendingConnectionAndARipple) {
    // Both buttons share one HeadlessUi, so the second pass also relies on the first leaving no
    // drag, ripple or queued connection behind.
    for (auto button : {frame_io::PointerButton::Primary, frame_io::PointerButton::Secondary}) {
        begin_drag(button);
        pointer_at(420, 310);
        // With the button still held, an offered target alone must queue nothing.
        frame(1.0, true);
        ASSERT_TRUE(devices::ModCableDrag::peek()) << "still dragging";
        EXPECT_TRUE(devices::take_pending_mod_connections().empty());

        release(button);
        frame(1.1, true);
        EXPECT_FALSE(devices::ModCableDrag::peek()) << "the drop takes the drag";
        // Taking the connections also empties the queue, which the last check of this loop depends
        // on.
        auto pending = devices::take_pending_mod_connections();
        ASSERT_EQ(pending.size(), 1u) << static_cast<int>(button);
        EXPECT_EQ(pending[0].drag.label, "LFO 1");
        EXPECT_EQ(pending[0].target.target, target_of(commands::RouteKind::FxParam, 1, 2));
        auto* ripple = ui.shared().memory.get_temp<devices::CableRipple>(ui::memory_id("mod_cable_ripple"));
        ASSERT_NE(ripple, nullptr);
        EXPECT_FLOAT_EQ(ripple->end.x, 420);
        EXPECT_FLOAT_EQ(ripple->end.y, 310) << "the cable ends at the target's centre";
        EXPECT_EQ(ui.shared().memory.get_temp<devices::CableFade>(ui::memory_id("mod_cable_fade")), nullptr);

        // The ripple starts at 1.1, the time of the drop. It is still there 0.25 seconds later and
        // gone once ripple_seconds have passed.
        frame(1.1 + 0.25, false);
        EXPECT_NE(ui.shared().memory.get_temp<devices::CableRipple>(ui::memory_id("mod_cable_ripple")), nullptr);
        frame(1.1 + devices::ripple_seconds, false);
        EXPECT_EQ(ui.shared().memory.get_temp<devices::CableRipple>(ui::memory_id("mod_cable_ripple")), nullptr);
        EXPECT_TRUE(devices::take_pending_mod_connections().empty()) << "nothing queued twice";
    }
}

TEST_F(Cable, ReleaseOverNothingFadesOutAndQueuesNothing) {
    begin_drag();
    pointer_at(250, 260);
    frame(2.0, false);
    release(frame_io::PointerButton::Primary);
    // The release frame keeps the time 2.0, so the fade starts there: it still shows at 2.1 and is
    // gone at 2.0 plus fade_seconds.
    frame(2.0, false);
    EXPECT_TRUE(devices::take_pending_mod_connections().empty());
    auto* fade = ui.shared().memory.get_temp<devices::CableFade>(ui::memory_id("mod_cable_fade"));
    ASSERT_NE(fade, nullptr);
    // The fade runs from the drag's start (100) to where the pointer was let go (250).
    EXPECT_FLOAT_EQ(fade->end.x, 250);
    EXPECT_FLOAT_EQ(fade->start.x, 100);

    frame(2.1, false);
    EXPECT_FALSE(devices::ModCableDrag::peek()) << "the frame after the release lets the drag go";
    EXPECT_NE(ui.shared().memory.get_temp<devices::CableFade>(ui::memory_id("mod_cable_fade")), nullptr);
    frame(2.0 + devices::fade_seconds, false);
    EXPECT_EQ(ui.shared().memory.get_temp<devices::CableFade>(ui::memory_id("mod_cable_fade")), nullptr);
}

TEST_F(Cable, WithThePointerOutsideEveryWindowTheCableEndsAtTheLastKnownPoint) {
    begin_drag();
    // With no known pointer the cable falls back on the point stored in the drag's memory, not on
    // the coordinates in the release event.
    in().pointer_known = false;
    ui.frame([] { devices::ModCableDrag::store_last_point(ImVec2(333, 222)); });
    release(frame_io::PointerButton::Primary);
    frame(3.0, false);
    auto* fade = ui.shared().memory.get_temp<devices::CableFade>(ui::memory_id("mod_cable_fade"));
    ASSERT_NE(fade, nullptr);
    EXPECT_FLOAT_EQ(fade->end.x, 333);
    EXPECT_FLOAT_EQ(fade->end.y, 222);
}

TEST_F(Cable, TheNearestControlIsTheTargetAndTiesKeepTheFirst) {
    begin_drag();
    // All offers are made inside one frame, because they compete only until begin_cable_frame
    // clears them. Distances 10, 4, 4, 12: TrackPan replaces TrackVolume, SynthParam ties with it
    // and loses, FxParam is farther away.
    ui.frame([] {
        devices::ModDropTarget::offer({target_of(commands::RouteKind::TrackVolume), {0, 0}, {1, 1}, 10});
        devices::ModDropTarget::offer({target_of(commands::RouteKind::TrackPan), {0, 0}, {1, 1}, 4});
        devices::ModDropTarget::offer({target_of(commands::RouteKind::SynthParam), {0, 0}, {1, 1}, 4});
        devices::ModDropTarget::offer({target_of(commands::RouteKind::FxParam), {0, 0}, {1, 1}, 12});
        EXPECT_EQ(devices::ModDropTarget::peek()->target, target_of(commands::RouteKind::TrackPan));
        devices::begin_cable_frame();
        EXPECT_FALSE(devices::ModDropTarget::peek()) << "each frame's controls register afresh";
    });
}

TEST(CableColour, BlendMovesTowardTheOtherColourAndTowardOpaque) {
    const ImU32 a = IM_COL32(100, 0, 200, 100), b = IM_COL32(200, 255, 0, 0);
    EXPECT_EQ(devices::modulators::blend_color(a, b, 0.0f), a);
    EXPECT_EQ(devices::modulators::blend_color(a, b, 1.0f), IM_COL32(200, 255, 0, 255));
    // Halfway, red is 150, green 127.5 cut to 127, blue 100. Alpha goes from 100 toward 255, not
    // toward the second colour's 0: 177.5 cut to 177.
    EXPECT_EQ(devices::modulators::blend_color(a, b, 0.5f), IM_COL32(150, 127, 100, 177));
    EXPECT_EQ(devices::modulators::blend_color(a, b, 7.0f), devices::modulators::blend_color(a, b, 1.0f)) << "t is clamped";
    // A fully transparent result has its colour channels at zero too, so 1, 2, 3 do not survive.
    EXPECT_EQ(devices::modulators::blend_color(IM_COL32(1, 2, 3, 0), b, 0.0f), IM_COL32(0, 0, 0, 0));
}

// The application's side: routings land on the rack the cable came from.
TEST(CableRouting, AConnectionBecomesOneRoutingOnItsRackAndOneCommand) {
    // The same modulator id is put on a track, on the second return bus and on the master, so only
    // the rack in the drag can tell which list gets the routing.
    project::ProjectState state;
    state.tracks.push_back(project::new_track_state());
    state.return_buses.resize(2);
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    state.tracks[0].modulators.push_back(lfo);
    state.return_buses[1].modulators.push_back(lfo);
    state.master_modulators.push_back(lfo);
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();

    struct Case {
        commands::RackLocation rack;
        std::vector<model::LiveModulator>* list;
    } cases[] = {{{0, 0}, &state.tracks[0].modulators},
                 {{1, 1}, &state.return_buses[1].modulators},
                 {{2, 0}, &state.master_modulators}};
    for (const auto& c : cases) {
        devices::PendingModConnection conn{drag_from(lfo.id, c.rack), {target_of(commands::RouteKind::FxParam, 3, 4), {}, {}, 0}};
        ASSERT_TRUE(add_mod_routing(state, conn, tx)) << c.rack.kind;
        // The refused repeat must also send nothing; the empty receiver at the end of the loop
        // body proves that.
        EXPECT_FALSE(add_mod_routing(state, conn, tx)) << "an equal target is not added twice";
        ASSERT_EQ(c.list->front().routings.size(), 1u);
        // A new routing starts at amount 0.5, and the command carries the same amount so that
        // project and engine agree.
        EXPECT_FLOAT_EQ(c.list->front().routings[0].amount, 0.5f);
        EXPECT_EQ(c.list->front().routings[0].target.slot_index, 3u);
        auto sent = rx.try_recv();
        ASSERT_TRUE(sent);
        const auto* add = sent->get_if<commands::cmd::AddModRouting>();
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->rack.kind, c.rack.kind);
        EXPECT_EQ(add->rack.index, c.rack.index);
        EXPECT_EQ(add->modulator, lfo.id);
        EXPECT_EQ(add->target, target_of(commands::RouteKind::FxParam, 3, 4));
        EXPECT_FLOAT_EQ(add->amount, 0.5f);
        EXPECT_FALSE(rx.try_recv());
    }
    // Two ways to miss: track 5 where only track 0 exists, and a fresh modulator id on a track
    // that does exist. Each must return false and send no command.
    const devices::PendingModConnection gone_rack{drag_from(lfo.id, {0, 5}), {target_of(commands::RouteKind::TrackPan), {}, {}, 0}};
    const devices::PendingModConnection gone_modulator{drag_from(Uuid::new_v4()), {target_of(commands::RouteKind::TrackPan), {}, {}, 0}};
    EXPECT_FALSE(add_mod_routing(state, gone_rack, tx));
    EXPECT_FALSE(add_mod_routing(state, gone_modulator, tx));
    EXPECT_FALSE(rx.try_recv());
}

// Runs the whole application without an engine and listens in on the commands it sends.
class CableInTheApp : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        auto [own_tx, own_rx] = rt::unbounded<commands::EngineCommand>();
        // The application's sender is swapped for one whose receiver the test holds, so commands
        // sent from here on can be counted.
        app->engine_link.command_tx = own_tx;
        commands_rx = std::move(own_rx);
    }
    void TearDown() override {
        app->document.state.project_dirty = false;
        commands_rx = commands::CommandReceiver{};  // shutdown's drain then ends at once
        app.reset();
        ui.reset();
        test::ConfigFolder::TearDown();
    }
    void frame() {
        ui->frame([&] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        });
    }
    test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
    commands::CommandReceiver commands_rx;
};

TEST_F(CableInTheApp, TheDroppedCableReachesTheEngineInTheNextFrame) {
    app->document.state.tracks.push_back(project::new_track_state());
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    app->document.state.tracks[0].modulators.push_back(lfo);
    auto& in = ui->window().input;
    in.buttons_down[0] = true;
    // This frame only stores the drag and does not run the application; the frame() after it does,
    // with the button still held.
    ui->frame([&] { devices::ModCableDrag::store(drag_from(lfo.id)); });
    frame();
    ASSERT_TRUE(devices::ModCableDrag::peek()) << "a held button keeps the drag";
    // The release frame: a control drawn during the panels registers, the overlay drops.
    in.buttons_down[0] = false;
    in.pointer_events.push_back({frame_io::PointerButton::Primary, false, 420, 310});
    // The release frame is played by hand instead of through app->update, so a target can be
    // offered at a known place. The overlay queues the connection, and the application picks it up
    // in its next update.
    ui->frame([] {
        devices::begin_cable_frame();
        devices::ModDropTarget::offer({target_of(commands::RouteKind::TrackVolume), {400, 300}, {440, 320}, 0});
        devices::mod_cable_overlay();
    });
    // Throws away whatever earlier frames sent, so the count below covers only the frame that adds
    // the routing.
    while (commands_rx.try_recv()) {
    }
    // Cleared so that the check below shows the new routing itself marks the project as changed.
    app->document.state.project_dirty = false;
    frame();
    ASSERT_EQ(app->document.state.tracks[0].modulators[0].routings.size(), 1u);
    EXPECT_EQ(app->document.state.tracks[0].modulators[0].routings[0].target.kind, model::LiveModTarget::Kind::TrackVolume);
    EXPECT_TRUE(app->document.state.project_dirty);
    int adds = 0;
    while (auto c = commands_rx.try_recv()) adds += c->is<commands::cmd::AddModRouting>() ? 1 : 0;
    EXPECT_EQ(adds, 1);
    // A further frame finds the queue already taken, so the routing is not added again.
    frame();
    EXPECT_EQ(app->document.state.tracks[0].modulators[0].routings.size(), 1u) << "one drop, one routing";
}

}  // namespace
}  // namespace plix::app

// The track settings menu's routing: which sources and outputs are offered (never the track
// itself, never a loop), the MIDI channel field, and what clearing a group bus does.

#include "session_fixture.hpp"

#include <cmath>
#include <filesystem>

#include "app/update_logic/track_jobs.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/duplication.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/mixer.hpp"
#include "model/routing_graph.hpp"
#include "session/return_bus_panel.hpp"
#include "session/track_settings.hpp"
#include "devices/mod_requests.hpp"

namespace plix::session::test {
namespace {

using namespace commands;

class MixerRouting : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        add_tracks(5);
        const char* names[] = {"Synth", "Bass", "Drums", "Bus 1", "Bus 2"};
        for (std::size_t i = 0; i < 5; ++i) app->document.state.tracks[i].data.name = names[i];
        app->engine_link.track_mirrors.of(app->document.state.tracks[0].id).aux_output_count = 3;
        app->document.state.tracks[3].data.is_group = true;
        app->document.state.tracks[4].data.is_group = true;
    }
    std::vector<std::string> inputs(std::size_t t) {
        std::vector<std::string> out;
        for (const auto& c : session::mixer::audio_input_choices(ctx(), t)) out.push_back(c.label);
        return out;
    }
    std::vector<std::string> outputs(std::size_t t) {
        std::vector<std::string> out;
        for (const auto& c : session::mixer::audio_output_choices(ctx(), t)) out.push_back(c.label);
        return out;
    }
    // A frame that draws the settings menu of track `t`.
    std::function<void()> settings_menu(std::size_t t) {
        return [this, t] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 600));
            ImGui::Begin("menu_test", nullptr, ImGuiWindowFlags_NoDecoration);
            session::mixer::track_settings_menu(ctx(), t);
            ImGui::End();
        };
    }
    void take_input(std::size_t t, std::size_t from) {
        app->document.state.tracks[t].data.audio_source.source = model::TrackAudioSource::AuxOutput{app->document.state.tracks[from].id, 0};
    }
};

TEST_F(MixerRouting, SourcesAreOtherTracksMainAndAuxOutputsButNeverGroupsOrItself) {
    EXPECT_EQ(inputs(1), (std::vector<std::string>{"Own Plugin", "Synth / Main", "Synth / Aux 1", "Synth / Aux 2",
                                                   "Synth / Aux 3", "Drums / Main"}));
    EXPECT_EQ(outputs(1), (std::vector<std::string>{"Master", "Bus 1", "Bus 2"}));
    // A bus never lists itself.
    EXPECT_EQ(outputs(3), (std::vector<std::string>{"Master", "Bus 2"}));
}

TEST_F(MixerRouting, EachSourceSaysWhatItReceives) {
    std::vector<std::string> hovers;
    for (const auto& c : session::mixer::audio_input_choices(ctx(), 1)) hovers.push_back(c.hover);
    EXPECT_EQ(hovers, (std::vector<std::string>{"Receive audio from this track's own instrument/plugin.",
                                                "Receive main stereo output from \"Synth\".",
                                                "Receive auxiliary bus 1 from \"Synth\".",
                                                "Receive auxiliary bus 2 from \"Synth\".",
                                                "Receive auxiliary bus 3 from \"Synth\".",
                                                "Receive main stereo output from \"Drums\"."}));
}

TEST_F(MixerRouting, ChoicesThatCloseALoopAreNotOffered) {
    // Bass takes Synth's sound: Synth may no longer take Bass's, nor Drums's once Drums takes Synth's.
    take_input(1, 0);
    take_input(2, 1);
    EXPECT_EQ(inputs(0), std::vector<std::string>{"Own Plugin"});
    // Bus 2 feeds Bus 1: Bus 1 may not send into Bus 2.
    app->document.state.tracks[4].data.group_target = app->document.state.tracks[3].id;
    EXPECT_EQ(outputs(3), std::vector<std::string>{"Master"});
    // Synth sends into Bus 2, which flows on into Bus 1; a track fed by Bus 1 ... and Bass taking
    // Bus members' sound stays allowed as long as nothing comes back round.
    app->document.state.tracks[0].data.group_target = app->document.state.tracks[4].id;
    EXPECT_EQ(outputs(0), (std::vector<std::string>{"Master", "Bus 1", "Bus 2"}));

    // The engine's form of the same rule, on its own records.
    std::vector<model::Track> engine(2);
    engine[0].id = Uuid::new_v4();
    engine[1].id = Uuid::new_v4();
    engine[1].audio_source.source = model::TrackAudioSource::AuxOutput{engine[0].id, 0};
    EXPECT_TRUE(model::routing_closes_cycle(engine, 1, 0));   // 0 taking 1's sound
    EXPECT_FALSE(model::routing_closes_cycle(engine, 0, 1));  // already so: no new loop
    EXPECT_TRUE(model::routing_closes_cycle(engine, 0, 0));
}

TEST_F(MixerRouting, TheChannelFieldStoresZeroBasedChannels) {
    for (auto [typed, stored] : {std::pair{0, 0}, {1, 0}, {16, 15}, {20, 15}, {10, 9}})
        EXPECT_EQ(session::mixer::midi_channel_from_field(typed), stored) << typed;
}

TEST_F(MixerRouting, ClearingAGroupBusLetsGoOfItsMembers) {
    app->document.state.tracks[0].data.group_target = app->document.state.tracks[3].id;
    app->document.state.tracks[1].data.group_target = app->document.state.tracks[3].id;
    app->document.state.tracks[2].data.group_target = app->document.state.tracks[4].id;
    session::mixer::set_track_is_group(ctx(), 3, false);
    EXPECT_FALSE(app->document.state.tracks[3].data.is_group);
    EXPECT_FALSE(app->document.state.tracks[0].data.group_target || app->document.state.tracks[1].data.group_target);
    EXPECT_EQ(app->document.state.tracks[2].data.group_target, app->document.state.tracks[4].id);
    const auto cmds = sent();
    const auto groups = of<cmd::SetTrackIsGroup>(cmds);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->track, 3u);
    EXPECT_FALSE(groups[0]->is_group);
}

TEST_F(MixerRouting, OnlyASamplerTrackOffersASoundToBeGenerated) {
    app->document.state.tracks[2].data.sampler = model::SamplerData{};
    const std::string label = "Generate AI Sound";
    ui->frame(settings_menu(1));
    ui->frame(settings_menu(1));
    EXPECT_EQ(widget(label), nullptr);
    ASSERT_TRUE(ui->click(label, settings_menu(2)));
    EXPECT_EQ(app->view.session.pending_sound_window_track, app->document.state.tracks[2].id);
    app::update_logic::run_track_requests(*app);
    EXPECT_TRUE(app->view.sound_window.open);
    EXPECT_EQ(app->view.sound_window.target_track, app->document.state.tracks[2].id);
}

// "Open Plugin GUI" asks a plug-in for its own window, flipping the track's flag at every click;
// a built-in instrument or a sampler is edited in the bottom panel and asks nothing of the engine.
TEST_F(MixerRouting, OpenPluginGuiAsksAPlugInForItsWindowAtEveryClick) {
    auto& tracks = app->document.state.tracks;
    tracks[0].data.plugin_path = "/plugins/synth.clap";
    tracks[1].data.plugin_path = "builtin://bass-synth";
    tracks[2].data.plugin_path = "/plugins/synth.clap";
    tracks[2].data.sampler = model::SamplerData{};
    const auto open = [&](std::size_t t) { return app->engine_link.track_mirrors.of(tracks[t].id).plugin_window_open; };
    struct Case {
        std::size_t track;
        bool asks;
    };
    for (const Case c : {Case{0, true}, Case{0, true}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE(c.track);
        const bool before = open(c.track);
        ui->frame(settings_menu(c.track));
        (void)sent();
        ASSERT_TRUE(ui->click("Open Plugin GUI", settings_menu(c.track)));
        const auto told = sent();
        const auto asked = of<cmd::OpenInstrumentEditor>(told);
        EXPECT_EQ(open(c.track), c.asks ? !before : before);
        ASSERT_EQ(asked.size(), c.asks ? 1u : 0u);
        if (c.asks) EXPECT_EQ(asked[0]->track, c.track);
    }
}

// The window opens in a later frame than the click: a track removed above the one that asked, in
// between, leaves the request on that track in its new row, not on the track that took its row.
TEST_F(MixerRouting, ASoundAskedForATrackIsMadeForItAfterATrackAboveItIsDeleted) {
    app->document.state.tracks[2].data.sampler = model::SamplerData{};
    ui->frame(settings_menu(2));
    ASSERT_TRUE(ui->click("Generate AI Sound", settings_menu(2)));
    ASSERT_TRUE(app::delete_track(*app, 0));
    ASSERT_EQ(app->document.state.tracks[1].data.name, "Drums");
    app::update_logic::run_track_requests(*app);
    EXPECT_TRUE(app->view.sound_window.open);
    EXPECT_EQ(app->view.sound_window.target_track, app->document.state.tracks[1].id) << "Drums, one row up";
}

// The row's stop button beside the gear: a click stops the track's clip, except in MIDI-learn
// mode, where it only picks the button to learn.
TEST_F(MixerRouting, TheSettingsRowStopButtonStopsTheTrackOutsideLearnMode) {
    const struct {
        bool learn_mode;
        std::size_t stops;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.learn_mode ? "learn mode" : "playing mode");
        app->windows.frame_logic.shared.midi_learn.learn_mode = c.learn_mode;
        (void)sent();
        ASSERT_TRUE(click("stop clip 2", grid()));
        const auto cmds = sent();
        const auto stops = of<cmd::StopTrack>(cmds);
        ASSERT_EQ(stops.size(), c.stops);
        if (c.stops) {
            EXPECT_EQ(stops[0]->track, 2u);
        }
    }
}

TEST_F(MixerRouting, EveryColumnHasItsSettingsButton) {
    ui->frame(grid());
    ui->frame(grid());
    for (int t = 0; t < 5; ++t) EXPECT_NE(widget("track settings " + std::to_string(t)), nullptr) << t;
}

}  // namespace
}  // namespace plix::session::test

namespace plix::session::test {
namespace {

using namespace commands;

class MixerReturnPanel : public SessionFixture {
protected:
    std::function<void()> panel() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("return_test", nullptr, ImGuiWindowFlags_NoDecoration);
            session::mixer::return_bus_panel(ctx());
            ImGui::End();
        };
    }
    std::vector<std::string> bus_names() const {
        std::vector<std::string> out;
        for (const auto& b : app->document.state.return_buses) out.push_back(b.name);
        return out;
    }
};

TEST_F(MixerReturnPanel, WidthFollowsTheBusesWithinTheWindow) {
    struct Case {
        std::size_t buses;
        float window;
        bool other;
        float width;
    };
    for (const Case& c : {Case{0, 1600, false, 90}, Case{3, 1600, false, 360}, Case{20, 1000, false, 650},
                          Case{20, 1000, true, 570}, Case{5, 300, false, 94}})
        EXPECT_EQ(session::mixer::return_panel_width(c.buses, c.window, c.other), c.width) << c.buses << " " << c.window;
}

TEST_F(MixerReturnPanel, AddingNamesByCountAndRemovingKeepsSendsOnTheirBuses) {
    add_tracks(1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(click("+ Return", panel()));
    EXPECT_EQ(bus_names(), (std::vector<std::string>{"Return 1", "Return 2", "Return 3"}));
    EXPECT_EQ(of<cmd::AddReturnBus>(sent()).size(), 3u);
    app->document.state.tracks[0].data.send_levels = {0.1f, 0.2f, 0.3f};
    // A modulator routed into the effects of the bus that goes and of the one after it.
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    for (std::uint64_t bus : {1u, 2u}) {
        model::LiveModRouting r;
        r.target.kind = model::LiveModTarget::Kind::ReturnFxParam;
        r.target.return_index = bus;
        lfo.routings.push_back(r);
    }
    app->document.state.tracks[0].modulators = {lfo};
    ASSERT_TRUE(click("remove return 1", panel()));
    EXPECT_EQ(bus_names(), (std::vector<std::string>{"Return 1", "Return 3"}));
    EXPECT_EQ(app->document.state.tracks[0].data.send_levels, (std::vector<float>{0.1f, 0.3f}));
    const auto cmds = sent();
    ASSERT_EQ(of<cmd::RemoveReturnBus>(cmds).size(), 1u);
    EXPECT_EQ(of<cmd::RemoveReturnBus>(cmds)[0]->return_bus, 1u);
    // The routing into the removed bus goes; the one into the bus after it follows that bus down.
    const auto& routings = app->document.state.tracks[0].modulators.at(0).routings;
    ASSERT_EQ(routings.size(), 1u);
    EXPECT_EQ(routings[0].target.return_index, 1u);
    EXPECT_EQ(app->document.history.undo_count(), 4u) << "three additions and the removal, a step each";
    // The count, not a counter: the next one is "Return 3" again.
    ASSERT_TRUE(click("+ Return", panel()));
    EXPECT_EQ(bus_names().back(), "Return 3");
}

TEST_F(MixerReturnPanel, EffectsBypassAndRemove) {
    ASSERT_TRUE(click("+ Return", panel()));
    auto& fx = app->document.state.return_buses[0].fx;
    model::FxSlotData a, b;
    a.fx_type = "Reverb";
    b.fx_type = "A Very Long Effect Name";
    fx = {a, b};
    (void)sent();
    ASSERT_TRUE(click("return fx bypass 0 0", panel()));
    EXPECT_TRUE(fx[0].bypass);
    auto cmds = sent();
    const auto enabled = of<cmd::SetReturnBusEffectEnabled>(cmds);
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_FALSE(enabled[0]->enabled);
    ASSERT_TRUE(click("return fx remove 0 0", panel()));
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].fx_type, "A Very Long Effect Name");
    cmds = sent();
    ASSERT_EQ(of<cmd::RemoveReturnBusEffect>(cmds).size(), 1u);
}

// The "Vol" label of a bus column is body text, as tall as the "FX" caption under it.
TEST_F(MixerReturnPanel, TheVolumeLabelIsBodyText) {
    ASSERT_TRUE(click("+ Return", panel()));
    ui->frame(panel());
    const auto* vol = widget("Vol");
    const auto* fx = widget("FX");
    ASSERT_NE(vol, nullptr);
    ASSERT_NE(fx, nullptr);
    EXPECT_FLOAT_EQ(vol->max.y - vol->min.y, fx->max.y - fx->min.y);
}

// A separator line stands in the gap before each bus's column.
TEST_F(MixerReturnPanel, ASeparatorStandsBetweenTheColumns) {
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(click("+ Return", panel()));
    ImU32 line = 0;
    const auto body = panel();
    ui->frame([&] {
        body();
        line = ImGui::GetColorU32(ImGuiCol_Separator);
    });
    const auto* first = widget("return Return 1");
    const auto* second = widget("return Return 2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto between = [&](float left, float right) {
        for (const auto& t : ui->triangles())
            if (t.colour == line && t.a.x > left && t.a.x < right && t.a.y >= first->min.y) return true;
        return false;
    };
    EXPECT_TRUE(between(widget("+ Return")->max.x, first->min.x)) << "before the first bus";
    EXPECT_TRUE(between(first->max.x, second->min.x)) << "between the buses";
}

// The effects caption is strong text of the default size, in the bus's violet.
TEST_F(MixerReturnPanel, TheEffectsCaptionIsStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui->shared().fonts.set_bold_path(bold);
    ASSERT_TRUE(click("+ Return", panel()));
    ui->frame(panel());
    const ImFont* strong = ui->shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
    const ImFont* regular = ui->shared().fonts.font(13);
    const auto width = [](const ImFont* f) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, "FX").x; };
    ASSERT_GT(std::fabs(width(strong) - width(regular)), 0.5f);
    const auto* fx = widget("FX");
    ASSERT_NE(fx, nullptr);
    const float drawn = fx->max.x - fx->min.x;
    EXPECT_LT(std::fabs(drawn - width(strong)), std::fabs(drawn - width(regular)));
}

}  // namespace
}  // namespace plix::session::test

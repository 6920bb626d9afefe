// What the frame asks the engine about the tracks' instruments: the selected track's parameter
// list, the automatable parameters, the auxiliary outputs, the last-touched parameter, the note
// names, and the scratch decks' sample paths.

#include "frame_fixture.hpp"

#include "app/arrangement_context.hpp"
#include "app/update_logic/steps.hpp"
#include "app/update_logic/track_jobs.hpp"
#include "arrangement/arrangement_view.hpp"
#include "base/log.hpp"
#include "commands/areas/duplication.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/queries.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "devices/param_interactions.hpp"
#include "shell/window_shell.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "../support/idle_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace plix::app::update_logic::test {
namespace {

namespace cmd = commands::cmd;

class FrameLogicQueries : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        add_tracks(3);
        app->document.state.tracks[0].data.plugin_path = "/plugins/a.clap";
        app->document.state.tracks[1].data.plugin_path = "/plugins/a.clap";
        app->document.state.tracks[2].data.plugin_path = "builtin://polysynth";
    }
    static nodes::ParameterTableRef params(std::initializer_list<const char*> names) {
        nodes::ParameterTable out;
        std::uint32_t i = 0;
        for (const char* n : names) out.parameters.push_back({n, 0.0, 1.0, 0.5, i++, 0});
        return std::make_shared<const nodes::ParameterTable>(std::move(out));
    }
};

TEST_F(FrameLogicQueries, TheSelectedTracksParameterListIsAskedOncePerTrackAndInstrument) {
    app->document.state.selected_track = 0;
    frame();
    auto lists = sent_of<cmd::GetInstrumentParams>();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].track, 0u);
    frame();
    EXPECT_TRUE(sent_of<cmd::GetInstrumentParams>().empty()) << "the same selection asks nothing";

    // A plug-in's first, empty answer is asked again on the next frame.
    (void)lists[0].reply.try_send({});
    frame();
    frame();
    auto again = sent_of<cmd::GetInstrumentParams>();
    ASSERT_EQ(again.size(), 1u);
    (void)again[0].reply.try_send(params({"Cutoff", "Drive"}));
    frame();
    EXPECT_EQ(app->windows.frame_logic.shared.param_list.size(), 2u);

    // Another track with the same instrument asks again and shows the device view's first tab.
    app->windows.frame_logic.bottom_panel_tab = 3;
    app->document.state.selected_track = 1;
    frame();
    EXPECT_EQ(sent_of<cmd::GetInstrumentParams>().size(), 1u);
    EXPECT_EQ(app->windows.frame_logic.bottom_panel_tab, 0u);

    // A plug-in gets one refresh six seconds after it was selected.
    advance(std::chrono::seconds(7));
    frame();
    EXPECT_EQ(sent_of<cmd::GetInstrumentParams>().size(), 1u);
}

// An idle window draws only when asked: while the answers are on their way the frame asks for the
// next one itself, so that a new instrument's controls appear as soon as its list arrives.
TEST_F(FrameLogicQueries, WhileTheInstrumentsAnswersAreOnTheirWayTheFrameAsksForTheNextFrame) {
    auto& repaint = ui->shared().repaint;
    const auto later = [this] { return clock + std::chrono::hours(1); };
    app->document.state.selected_track = 2;
    (void)repaint.take_due(later());
    frame();
    EXPECT_TRUE(repaint.next_due().has_value()) << "the parameter list is awaited";
    auto cmds = sent();
    for (auto& c : cmds) {
        if (auto* p = c.get_if<cmd::GetInstrumentParams>()) (void)p->reply.try_send(params({"Cutoff", "Drive"}));
        if (auto* p = c.get_if<cmd::GetTrackParams>()) (void)p->reply.try_send({});
    }
    (void)repaint.take_due(later());
    frame();
    EXPECT_EQ(app->windows.frame_logic.shared.param_list.size(), 2u);
    (void)repaint.take_due(later());
    frame();
    EXPECT_FALSE(repaint.next_due().has_value()) << "nothing awaited, nothing asked";

    // An answer that never comes keeps the window drawing only for a while.
    app->document.state.selected_track = 0;
    frame();
    advance(std::chrono::seconds(6));
    (void)repaint.take_due(later());
    frame();
    frame();
    EXPECT_FALSE(repaint.next_due().has_value());
}

TEST_F(FrameLogicQueries, AnInstrumentChangeClearsTheOldInstrumentsValuesButAFirstInstrumentKeepsThem) {
    frame();
    app->document.state.tracks[0].data.parameters = {{1, 0.25f}};
    app->view.track_views.of(app->document.state.tracks[0].id).recent_params = {1};
    app->document.state.tracks[2].data.plugin_path.clear();
    frame();
    app->document.state.tracks[2].data.parameters = {{4, 0.5f}};
    app->document.state.tracks[2].data.plugin_path = "builtin://bass-synth";  // from none to an instrument
    app->document.state.tracks[0].data.plugin_path = "/plugins/b.clap";       // from one to another
    frame();
    EXPECT_TRUE(app->document.state.tracks[0].data.parameters.empty());
    EXPECT_TRUE(app->view.track_views.get(app->document.state.tracks[0].id).recent_params.empty());
    EXPECT_EQ(app->document.state.tracks[2].data.parameters.size(), 1u);
}

// A count is final for its instrument path, but a plug-in's 0 may only mean it has not told its
// outputs yet: that one is asked again, frame after frame, for as long as it stays on the track.
TEST_F(FrameLogicQueries, AuxiliaryOutputsAreFinalPerPathExceptAPluginsZero) {
    frame();
    auto asked = sent_of<cmd::GetAuxOutputCount>();
    ASSERT_EQ(asked.size(), 3u);
    (void)asked[0].reply.send(2);
    (void)asked[1].reply.send(0);  // a plug-in without auxiliary outputs
    (void)asked[2].reply.send(0);  // a built-in: 0 is final
    std::vector<std::size_t> later;
    for (int i = 0; i < 8; ++i) {
        frame();
        for (auto& q : sent_of<cmd::GetAuxOutputCount>()) {
            later.push_back(q.track);
            (void)q.reply.send(0);
        }
    }
    EXPECT_GE(later.size(), 3u) << "the plug-in reporting 0 is asked again";
    EXPECT_TRUE(std::all_of(later.begin(), later.end(), [](std::size_t t) { return t == 1; }))
        << "a count of 2 and a built-in's 0 are asked once";
    EXPECT_EQ(app->engine_link.track_mirrors.get(app->document.state.tracks[0].id).aux_output_count, 2u);
    app->document.state.tracks[0].data.plugin_path = "/plugins/c.clap";
    frame();
    const auto after = sent_of<cmd::GetAuxOutputCount>();
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& q) { return q.track == 0; }), 1)
        << "a new instrument path is asked";
}

TEST_F(FrameLogicQueries, TrackDescriptorsArriveInALaterFrame) {
    app->document.state.selected_track = 2;
    frame();
    auto asked = sent_of<cmd::GetTrackParams>();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].track, 2u);
    EXPECT_GE(asked[0].answer.values.capacity(), 512u) << "the engine fills a list that does not grow";
    commands::ParamAnswer answer;
    answer.track_levels = true;
    answer.values = {0.8f, 0.5f, 1.0f};
    (void)asked[0].reply.try_send(std::move(answer));
    frame();
    const auto& mirror = app->engine_link.track_mirrors.get(app->document.state.tracks[2].id).params;
    ASSERT_EQ(mirror.param_descriptors.size(), 3u);
    EXPECT_FALSE(mirror.param_descriptors_rx);
}

TEST_F(FrameLogicQueries, ATouchedParameterReplyForTheLastSelectionIsNeverWrittenIntoTheNewOne) {
    app->document.state.selected_track = 0;
    frame();
    auto asked = sent_of<cmd::GetLastTouchedParam>();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].track, 0u);
    frame();
    EXPECT_TRUE(sent_of<cmd::GetLastTouchedParam>().empty()) << "one query outstanding at a time";

    app->document.state.selected_track = 1;
    (void)asked[0].reply.send(std::pair<std::uint32_t, float>{5, 0.75f});  // track 0's answer, late
    frame();
    EXPECT_EQ(app->document.state.tracks[1].data.parameters.count(5), 0u);
    EXPECT_TRUE(app->view.track_views.get(app->document.state.tracks[1].id).recent_params.empty());
    auto again = sent_of<cmd::GetLastTouchedParam>();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].track, 1u);
    (void)again[0].reply.send(std::pair<std::uint32_t, float>{7, 0.25f});
    frame();
    EXPECT_EQ(app->document.state.tracks[1].data.parameters.at(7), 0.25f);
    EXPECT_EQ(app->view.track_views.get(app->document.state.tracks[1].id).recent_params, (std::vector<std::uint32_t>{7}));
}

TEST_F(FrameLogicQueries, RecentParametersKeepSixteenNewestFirstAndABuiltInAsksNothing) {
    app->document.state.selected_track = 0;
    for (std::uint32_t id = 1; id <= 17; ++id) {
        frame();
        auto q = sent_of<cmd::GetLastTouchedParam>();
        ASSERT_EQ(q.size(), 1u) << id;
        (void)q[0].reply.send(std::pair<std::uint32_t, float>{id, id == 17 ? NAN : 0.5f});
        frame();
    }
    const auto& recent = app->view.track_views.get(app->document.state.tracks[0].id).recent_params;
    ASSERT_EQ(recent.size(), 16u);
    EXPECT_EQ(recent.front(), 17u);
    EXPECT_EQ(recent.back(), 2u);
    EXPECT_EQ(app->document.state.tracks[0].data.parameters.count(17), 0u) << "a value that is not finite is not shown";
    frame();
    app->document.state.selected_track = 2;
    sent();
    frame();
    EXPECT_TRUE(sent_of<cmd::GetLastTouchedParam>().empty());
    EXPECT_FALSE(app->windows.frame_logic.plugin_param_query);
}

TEST_F(FrameLogicQueries, AListeningModulatorCapturesTheNextTouchOnItsTrackOnly) {
    app->document.state.selected_track = 0;
    const Uuid lfo = Uuid::new_v4();
    ui->frame([&] { devices::PendingModAssign::store(devices::PendingModAssign::listen(lfo, 2)); });
    auto touched = [&](std::optional<std::pair<std::uint32_t, float>> answer) {
        frame();
        std::vector<cmd::GetLastTouchedParam> mine;
        for (auto& q : sent_of<cmd::GetLastTouchedParam>())
            if (q.track == 2) mine.push_back(std::move(q));
        ASSERT_EQ(mine.size(), 1u) << "one query for the listening track each round";
        (void)mine[0].reply.send(answer);
        frame();  // the answer is taken; the next query goes out in the frame after
    };
    auto recent = [&] {
        std::vector<std::uint32_t> out;
        ui->frame([&] { out = devices::recent_mod_params(app->document.state.tracks[2].id); });
        return out;
    };
    touched(std::pair<std::uint32_t, float>{4, 0.5f});  // what was touched before the click
    touched(std::pair<std::uint32_t, float>{4, 0.5f});
    EXPECT_TRUE(recent().empty()) << "a touch from before listening is not captured";
    touched(std::pair<std::uint32_t, float>{9, 0.1f});
    EXPECT_EQ(recent(), (std::vector<std::uint32_t>{9}));
    bool still = true;
    ui->frame([&] { still = devices::PendingModAssign::peek().has_value(); });
    EXPECT_FALSE(still) << "capturing ends the listening";
    frame();
    EXPECT_FALSE(app->windows.frame_logic.mod_assign_query);

    // A touch on another track changes nothing of this track's list.
    ui->frame([&] {
        devices::PendingModAssign::store(devices::PendingModAssign::listen(lfo, 1));
        devices::remember_recent_mod_param(2, app->document.state.tracks[2].id, 30);
    });
    EXPECT_EQ(recent(), (std::vector<std::uint32_t>{9}));
}

TEST_F(FrameLogicQueries, NoteNamesDecideTheValidNotes) {
    const struct {
        const char* id;
        std::vector<std::uint8_t> keys;
        std::optional<std::vector<std::int16_t>> valid;
    } cases[] = {
        {"com.zirka.drum-synth", {}, std::vector<std::int16_t>{36, 37, 38, 39, 40, 41, 42, 43}},
        {"com.zirka.drum-synth", {40}, std::vector<std::int16_t>{40}},
        {"org.example.drums", {36, 36}, std::vector<std::int16_t>{36, 36}},
        {"org.example.synth", {}, std::nullopt},
    };
    auto& link = app->engine_link;
    const Uuid track = app->document.state.tracks[1].id;
    for (const auto& c : cases) {
        auto [tx, rx] = rt::reply_channel<nodes::NoteNames>();
        link.note_names_query = engine_link::NoteNamesQuery{track, std::move(rx)};
        link.track_mirrors.of(track).valid_notes = std::vector<std::int16_t>{1};
        frame();
        EXPECT_TRUE(link.note_names_query) << "nothing yet: still waiting";
        nodes::NoteNames names{c.id, {}};
        for (auto k : c.keys) names.notes.push_back({k, "Drum"});
        (void)tx.send(std::move(names));
        frame();
        EXPECT_FALSE(link.note_names_query);
        EXPECT_EQ(link.track_mirrors.get(track).valid_notes, c.valid) << c.id;
    }
    // A closed channel ends the request.
    {
        auto [tx, rx] = rt::reply_channel<nodes::NoteNames>();
        link.note_names_query = engine_link::NoteNamesQuery{Uuid::new_v4(), std::move(rx)};
    }
    frame();
    EXPECT_FALSE(link.note_names_query);
}

TEST_F(FrameLogicQueries, DrumPatternsALoadAskedForReachTheirTracksWhenTheyArrive) {
    auto pattern = zirkan::Pattern::make_default();
    pattern.channels[2].length = 7;
    auto& tracks = app->document.state.tracks;
    auto& mirrors = app->engine_link.track_mirrors;
    auto restore = [&](std::uint64_t track) {
        auto [tx, rx] = rt::reply_channel<zirkan::Pattern>();
        mirrors.of(track < tracks.size() ? tracks[track].id : Uuid::new_v4()).pattern_reply = std::move(rx);
        return std::move(tx);
    };
    // The tracks whose pattern is still awaited.
    auto waiting = [&] {
        std::vector<std::uint64_t> out;
        for (std::uint64_t t = 0; t < tracks.size(); ++t)
            if (mirrors.get(tracks[t].id).pattern_reply) out.push_back(t);
        return out;
    };
    auto early = restore(1);
    auto late = restore(2);
    auto gone = restore(0);
    auto stale = restore(7);  // a track the project no longer has
    gone = {};
    (void)early.send(pattern);
    (void)stale.send(pattern);
    log::Capture capture;
    frame();
    EXPECT_EQ(waiting(), (std::vector<std::uint64_t>{2})) << "only the unanswered question waits";
    ASSERT_TRUE(mirrors.get(tracks[1].id).reported_pattern);
    EXPECT_EQ(mirrors.get(tracks[1].id).reported_pattern->channels[2].length, 7u);
    EXPECT_FALSE(mirrors.get(tracks[0].id).reported_pattern) << "a closed channel stores nothing";
    EXPECT_TRUE(capture.contains("[UI] Restored ZIRKa pattern for track 1"));
    EXPECT_FALSE(capture.contains("for track 7"));

    (void)late.send(zirkan::Pattern::make_default());
    frame();
    EXPECT_TRUE(waiting().empty());
    EXPECT_EQ(mirrors.get(tracks[2].id).reported_pattern, zirkan::Pattern::make_default());

    // The engine's pattern is one a clip of the track already holds (the clip last played): it is
    // not handed to the editor, which would write it over the selected clip's own pattern.
    mirrors.of(tracks[2].id).reported_pattern.reset();
    auto& slots = app->document.state.tracks[2].slots;
    if (slots.size() < 2) slots.resize(2, project::ClipState{model::Clip::make_default(), nullptr});
    auto own = zirkan::Pattern::make_default();
    own.channels[0].length = 3;
    slots[0].clip.zirka_pattern_bytes = zirkan::encode_zirka_pattern(own);
    slots[1].clip.zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
    auto held = restore(2);
    (void)held.send(pattern);
    frame();
    EXPECT_FALSE(mirrors.get(tracks[2].id).reported_pattern) << "clip 1 has it already";
}

TEST_F(FrameLogicQueries, AScratchDeckPathGoesToThePanelAfterALoadAndFollowsThePanelAfterwards) {
    app->document.state.tracks[1].data.plugin_path = "builtin://scratch-deck";
    app->document.state.tracks[1].data.scratch_deck_sample = "/samples/break.wav";
    app->document.state.tracks[2].data.scratch_deck_sample = "/samples/ignored.wav";  // not a deck
    const auto sound = std::make_shared<const std::vector<float>>(std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f});
    app->document.state.tracks[1].scratch_sample_label = "/samples/break.wav";
    app->document.state.tracks[1].scratch_sample = sound;
    const Uuid deck = app->document.state.tracks[1].id;
    frame();
    const auto& paths = app->windows.frame_logic.shared.deck_sample_paths;
    ASSERT_EQ(paths.count(deck), 1u);
    EXPECT_EQ(paths.at(deck), "/samples/break.wav");
    EXPECT_EQ(paths.count(app->document.state.tracks[2].id), 0u);
    // Handed to the panels as the window does after the frame logic, the deck shows the loaded
    // file and its sound, not the built-in chirp.
    ASSERT_EQ(app->windows.frame_logic.shared.restored_deck_samples.count(deck), 1u);
    synth_panels::scratch_deck::show_restored_samples(app->windows.frame_logic.shared.restored_deck_samples);
    EXPECT_TRUE(app->windows.frame_logic.shared.restored_deck_samples.empty());
    EXPECT_EQ(synth_panels::scratch_deck::sample_name(deck), "break.wav");
    EXPECT_EQ(synth_panels::scratch_deck::waveform(deck), sound);

    // The panel loads a file: the frame that takes the read saves its path in the track.
    app->document.state.project_dirty = false;
    synth_panels::scratch_deck::set_decoder([](const std::string&) -> Result<assets::audio_decode::StereoAudio> {
        return assets::audio_decode::StereoAudio{{0.3f, 0.3f}, 1, 48000};
    });
    ui->frame([&] { synth_panels::scratch_deck::start_sample_load(deck, "/samples/new.wav"); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (frame(); synth_panels::scratch_deck::sample_loads_pending(); frame()) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the file was never read";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    synth_panels::scratch_deck::set_decoder({});
    EXPECT_EQ(app->document.state.tracks[1].data.scratch_deck_sample, "/samples/new.wav");
    EXPECT_TRUE(app->document.state.project_dirty);
}

// A deck's file is read on a job while the track list may change: the sample goes to the deck's
// track wherever that is when the read lands, and to no track while it is gone.
TEST_F(FrameLogicQueries, ADeckLoadLandsOnItsTrackWhereverTheTrackWentWhileTheFileWasRead) {
    auto& tracks = app->document.state.tracks;
    const auto remove = [&](std::size_t index) {
        app->view.track_requests.pending_delete_track = tracks[index].id;
        app::update_logic::run_track_requests(*app);
    };
    // The deck is B, the second of A B C D.
    const struct {
        const char* what;
        std::function<void()> change;
        std::optional<std::uint64_t> lands_at;
    } cases[] = {
        {"left in place", [] {}, 1},
        {"moved down", [&] { arrangement::move_track_in_view(app->view.arrangement, tracks, app::arrangement_context(*app).move_track, 1, 3); }, 3},
        {"the track above removed", [&] { remove(0); }, 0},
        {"removed", [&] { remove(1); }, std::nullopt},
        {"removed, then back by undo", [&] {
             remove(1);
             ASSERT_TRUE(app::undo(*app));
         }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tracks.clear();
        add_tracks(4);
        const Uuid deck = tracks[1].id;
        std::promise<void> gate;
        synth_panels::scratch_deck::set_decoder([open = gate.get_future().share()](const std::string&)
                                            -> Result<assets::audio_decode::StereoAudio> {
            open.wait();
            return assets::audio_decode::StereoAudio{{0.3f, 0.3f}, 1, 48000};
        });
        std::optional<bool> loaded;
        ui->frame([&] { synth_panels::scratch_deck::start_sample_load(deck, "/samples/new.wav", [&](bool ok) { loaded = ok; }); });
        c.change();
        gate.set_value();  // the read ends only once the list has changed
        (void)sent();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (frame(); synth_panels::scratch_deck::sample_loads_pending(); frame()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the file was never read";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        synth_panels::scratch_deck::set_decoder({});
        const auto samples = sent_of<cmd::SetScratchDeckSample>();
        ASSERT_EQ(samples.size(), c.lands_at ? 1u : 0u);
        if (c.lands_at) EXPECT_EQ(samples[0].track, *c.lands_at);
        EXPECT_EQ(loaded, c.lands_at.has_value());
    }
}

// The decks convert what they load to the rate the engine runs at, as the frame logic hands it to
// them after each frame; without an engine they fall back to 48 kHz.
TEST_F(FrameLogicQueries, TheScratchDecksLoadAtTheRateOfTheRunningEngine) {
    auto started = plix::test::start_idle_engine(96000);
    ASSERT_TRUE(started.ok()) << started.error();
    auto idle = std::move(started).value();
    app->engine_link.engine = std::move(idle.engine);
    const auto window_frame = [this] {
        ui->frame([this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        });
    };
    window_frame();
    const Uuid deck = app->document.state.tracks[1].id;
    ui->frame([&] {
        EXPECT_EQ(synth_panels::scratch_deck::engine_sample_rate(), 96000.0f);
        EXPECT_EQ(synth_panels::scratch_deck::waveform(deck)->size(), synths::scratch_deck::default_chirp(96000.0f).size());
    });
    // The engine's shutdown would wait for answers this engine never gives.
    app->engine_link.engine.reset();
    window_frame();
    ui->frame([] { EXPECT_EQ(synth_panels::scratch_deck::engine_sample_rate(), 48000.0f); });
}

}  // namespace
}  // namespace plix::app::update_logic::test

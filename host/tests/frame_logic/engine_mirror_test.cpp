// What the window asked and learned of the engine about the tracks, the buses and the master is
// kept beside the project by identity: an answer reaches the track it was asked for wherever its
// row went meanwhile, and opening a project forgets everything learned of the one before.

#include "frame_fixture.hpp"

#include "app/update_logic/track_jobs.hpp"
#include "commands/areas/drum_synth.hpp"
#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace plix::app::update_logic::test {
namespace {

namespace cmd = commands::cmd;

class EngineMirrors : public FrameLogicTest {
protected:
    // Writes a project of tracks named `names` (those given an instrument play it) and opens it.
    void open(const std::vector<std::pair<std::string, std::string>>& names) {
        model::Project p = model::Project::make_default();
        for (const auto& [name, instrument] : names) {
            model::Track t = model::Track::make_default();
            t.id = Uuid::new_v4();
            t.name = name;
            t.plugin_path = instrument;
            p.tracks.push_back(t);
        }
        model::ReturnBusData bus;
        bus.name = "Verb";
        p.return_buses = {bus};
        const auto file = root / "song.plix";
        std::ofstream(file, std::ios::binary) << project_io::project_text(p);
        ASSERT_TRUE(app::open_project(*app, file.string()).ok());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& t : app->document.state.tracks) out.push_back(t.data.name);
        return out;
    }
};

TEST_F(EngineMirrors, ALoadsDrumPatternsReachTheirTracksThoughARowBeforeThemWentAndNoneReachTheNextProject) {
    open({{"Drums A", "builtin://zirka"}, {"Keys", ""}, {"Drums B", "builtin://zirka"}});
    auto asked = sent_of<cmd::GetDrumSynthPattern>();
    ASSERT_EQ(asked.size(), 2u);
    ASSERT_EQ(asked[1].track, 2u);

    // Drums A goes before Drums B's answer comes: the answer finds Drums B in its new row.
    app->view.track_requests.pending_delete_track = app->document.state.tracks[0].id;
    run_track_requests(*app);
    ASSERT_EQ(names(), (std::vector<std::string>{"Keys", "Drums B"}));
    auto pattern = zirkan::Pattern::make_default();
    pattern.channels[2].length = 7;
    (void)asked[1].reply.sender.send(pattern);
    frame();
    EXPECT_EQ(app->engine_link.track_mirrors.get(app->document.state.tracks[1].id).reported_pattern, pattern);
    EXPECT_FALSE(app->engine_link.track_mirrors.get(app->document.state.tracks[0].id).reported_pattern);

    // Brought back by undo, Drums A still waits for its own answer; the project opened next does
    // not take it.
    ASSERT_TRUE(app::undo(*app));
    ASSERT_EQ(names(), (std::vector<std::string>{"Drums A", "Keys", "Drums B"}));
    open({{"Other", "builtin://zirka"}});
    (void)asked[0].reply.sender.send(pattern);
    frame();
    ASSERT_EQ(names(), std::vector<std::string>{"Other"});
    EXPECT_FALSE(app->engine_link.track_mirrors.get(app->document.state.tracks[0].id).reported_pattern) << "an answer for the project that is gone";
}

TEST_F(EngineMirrors, OpeningAProjectForgetsWhatTheEngineToldOfTheOneBefore) {
    open({{"Synth", "/plugins/a.clap"}});
    auto& link = app->engine_link;
    const auto& state = app->document.state;
    ASSERT_EQ(state.return_buses.size(), 1u);
    commands::AutomatableParam param;
    param.name = "Cutoff";
    const Uuid track = state.tracks[0].id, bus = state.return_buses[0].id;
    link.track_mirrors.of(track).params.param_descriptors = {param};
    link.track_mirrors.of(track).aux_output_count = 2;
    link.track_mirrors.of(track).valid_notes = std::vector<std::int16_t>{36};
    link.return_mirrors.of(bus).param_descriptors = {param};
    link.master_mirror.param_descriptors = {param};

    // The same file again: its track keeps its identity, the mirrors are empty all the same.
    const auto path = *state.project_path;
    ASSERT_TRUE(app::open_project(*app, path).ok());
    ASSERT_EQ(state.tracks[0].id, track);
    const auto view = link.view();
    using Kind = engine_link::ParamChain::Kind;
    EXPECT_TRUE(view.param_descriptors({Kind::Track, track}).empty());
    EXPECT_EQ(view.track_mirror(track).aux_output_count, 0u);
    EXPECT_FALSE(view.track_mirror(track).valid_notes);
    EXPECT_TRUE(view.param_descriptors({Kind::ReturnBus, bus}).empty());
    EXPECT_TRUE(view.param_descriptors({Kind::ReturnBus, state.return_buses[0].id}).empty());
    EXPECT_TRUE(view.param_descriptors({Kind::Master, {}}).empty()) << "the master chain's list of the project before";
    ASSERT_TRUE(link.note_names_query) << "the opened project's own question";
    EXPECT_EQ(link.note_names_query->track, track);
}

// The selected track's parameter list is asked once per track and instrument; a project opened
// again has a new instrument at the same row, whose list is asked for all the same.
TEST_F(EngineMirrors, OpeningAProjectAsksAgainForTheSelectedTracksParameters) {
    open({{"Synth", "/plugins/a.clap"}});
    frame();
    const auto asked = [this] {
        std::vector<std::uint64_t> tracks;
        for (const auto& q : sent_of<cmd::GetInstrumentParams>()) tracks.push_back(q.track);
        return tracks;
    };
    EXPECT_EQ(asked(), std::vector<std::uint64_t>{0});
    frame();
    EXPECT_TRUE(asked().empty()) << "the same selection asks nothing";

    ASSERT_TRUE(app::open_project(*app, *app->document.state.project_path).ok());
    frame();
    EXPECT_EQ(asked(), std::vector<std::uint64_t>{0});
}

}  // namespace
}  // namespace plix::app::update_logic::test

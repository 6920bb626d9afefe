// The MIDI-effect chain of the real program, driven with the pointer on a virtual display: cards
// added from the tile's menu, a knob turned, a bypass, a reorder by the grip, and the saved song
// holding the chain as the window showed it.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_run.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

namespace plix::flows {
namespace {

TEST(MidiFxChainFlow, CardsAddedTurnedBypassedAndReorderedAreSavedAsShown) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("midifx");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("midi-fx-chain");

    const FlowRun run = run_flow(out, "midi_fx_chain_steps.txt", 200);
    ASSERT_EQ(run.status, 0) << run.log;

    auto song = project_io::read_project_file(out / "song.plix");
    ASSERT_TRUE(song) << song.error();
    ASSERT_EQ(song->tracks.size(), 1u);
    const auto& chain = song->tracks[0].midi_fx;
    ASSERT_EQ(chain.size(), 2u);
    // The echo was dragged before the velocity effect.
    EXPECT_EQ(chain[0].fx_type.kind, model::MidiFxKind::NoteDelay);
    EXPECT_FALSE(chain[0].bypassed);
    EXPECT_EQ(chain[0].parameters, (std::vector<float>{0.25f, 3, 0.7f, 0, 0.8f, 0.1f}));
    EXPECT_EQ(chain[1].fx_type.kind, model::MidiFxKind::Velocity);
    EXPECT_TRUE(chain[1].bypassed);
    ASSERT_EQ(chain[1].parameters.size(), 10u);
    EXPECT_GT(chain[1].parameters[6], 0.0f) << "the Human knob was turned up";
}

}  // namespace
}  // namespace plix::flows

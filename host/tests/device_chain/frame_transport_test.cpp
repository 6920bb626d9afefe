// The device chain's panels follow the transport as the frame has it: the playhead the frame
// logic mirrored, the project's tempo and whether it plays reach the modulator cards and the
// instrument's editor through the chain's context, drawn by the real row.

#include "chain_fixture.hpp"

#include "devices/modulators/card.hpp"
#include "devices/modulators/step_seq.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "synth_panels/scratch_recorder.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "ui/context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;

// The first widget of the frame just drawn whose label starts with `text`.
const ui::WidgetRecord* starting(ui::test::HeadlessUi& ui, const std::string& text) {
    for (const auto& w : ui.window().widgets.this_frame())
        if (w.label.rfind(text, 0) == 0) return &w;
    return nullptr;
}

// A step-sequencer card of four synced steps (one beat each) on the track's first effect,
// randomizing once a cycle and having seen the first cycle: a frame whose transport plays past
// beat 4 fills the steps again.
TEST_F(DeviceChainTest, AStepModulatorCardRandomizesByThePlayheadTheFrameMirrored) {
    add_track("builtin://polysynth");
    auto& track = app->document.state.tracks[0];
    track.data.fx_slots = {slot("Delay")};
    model::LiveModulator m;
    m.id = Uuid::new_v4();
    m.owner = model::OwnerFx{0};
    m.name = "Steps";
    m.source_kind = model::ModSourceKind::StepSeq;
    devices::modulators::step_seq::complete_params(m.params);
    m.params[devices::modulators::step_seq::kCount] = 4;
    m.params[devices::modulators::step_seq::kSync] = 1;
    track.modulators.push_back(m);
    ui->frame([&] {
        ModDrawerHost drawers{{0, 0}, "fx", track.modulators, {}, app->engine_link.command_tx, {}, nullptr};
        drawers.track_id = track.id;
        drawers.set_open(0, true);
        devices::modulators::set_card_collapsed(m.id, false);
    });

    struct Case {
        const char* name;
        double beat;
        bool playing;
        std::size_t sends;
    };
    const Case cases[] = {
        {"a new cycle while playing", 4.5, true, 4},
        {"still the first cycle", 3.5, true, 0},
        {"a new cycle, stopped", 4.5, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->windows.frame_logic.shared.playhead_beat = 0.0;
        app->transport.playing = false;
        ui->frame([&] {
            devices::modulators::step_seq::StepSeqUiState s;
            s.auto_randomize = true;
            s.last_cycle = 0;
            devices::modulators::step_seq::store_ui_state(m.id, s);
        });
        frame();
        ASSERT_NE(widget("step_seq_steps"), nullptr) << "the card shows its steps";
        (void)sent();

        app->windows.frame_logic.shared.playhead_beat = c.beat;
        app->transport.playing = c.playing;
        frame();
        EXPECT_EQ(count_of<cmd::SetModulatorParam>(sent()), c.sends);
    }
    app->transport.playing = false;
}

// A gesture of one second, previewed in the deck's editor of the chain, plays for as many beats
// as the project's tempo makes of it.
TEST_F(DeviceChainTest, TheScratchRecordersPreviewPlaysAtTheProjectsTempo) {
    add_track("builtin://scratch-deck");
    auto& track = app->document.state.tracks[0];
    const synths::scratch_deck::ScratchDeck deck(48000.0f);
    const auto params = deck.parameters();
    app->windows.frame_logic.shared.param_list.assign(params.begin(), params.end());
    track.data.parameters[3] = 2.0f;  // the present length
    app->document.state.bpm = 90.0f;
    ui->frame([&] {
        synth_panels::scratch_deck::recorder::ScratchRecorder r;
        r.points = {{0, -1}, {0.5f, 1}, {1, 0}};
        r.duration_sec = 1.0f;
        r.state = synth_panels::scratch_deck::recorder::RecorderState::Preview;
        synth_panels::scratch_deck::recorder::store_state(track.id, r);
    });
    frame();
    const auto* play = starting(*ui, "\u25b6 Play");
    ASSERT_NE(play, nullptr) << "the recorder offers its preview";
    ASSERT_TRUE(click(play->label));
    std::vector<float> lengths;
    for (const auto& c : sent())
        if (const auto* p = c.get_if<cmd::SetInstrumentParam>(); p && p->param_id == 3) lengths.push_back(p->value);
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0], 1.5f) << "one second at 90 beats a minute";
}

}  // namespace
}  // namespace plix::device_chain::test

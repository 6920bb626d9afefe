// The sequencer in the render cycle: the session launcher's steps in their order, the MIDI-track
// marks that feed arrangement instruments, and the transport edges silencing the samplers.
#include "../support/sequencing_fixture.hpp"

#include "model/track.hpp"

#include <gtest/gtest.h>

namespace plix::sequencing {
namespace {

// Writes each session step into a log with the block position it was given, so one list shows both
// the order of the steps and how far the transport has moved.
class RecordingSession final : public SessionSteps {
public:
    explicit RecordingSession(std::vector<std::string>& log) : log_(log) {}
    void launch(core::SequencingBlock& b, Sequencer&) override { log_.push_back("launch@" + std::to_string(b.position)); }
    void render(core::SequencingBlock& b, Sequencer&) override { log_.push_back("render@" + std::to_string(b.position)); }

private:
    // A reference, because the session is moved into the sequencer while the test goes on reading
    // the log; the log must outlive the engine.
    std::vector<std::string>& log_;
};

TEST(Sequencer, SessionStepsRunLaunchThenRenderWhileTheSessionPlays) {
    std::vector<std::string> log;
    auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::unbounded<rt::Garbage>();
    core::EngineCoreOptions o;
    o.buffer_size = 256;
    o.pooled_render = false;
    o.mix_bus = std::make_unique<test::ArrangementMixStage>();
    SequencerOptions so;
    so.session = std::make_unique<RecordingSession>(log);
    so.sampler_streams = 0;
    so.clip_voices = 0;
    o.sequencing = std::make_unique<Sequencer>(std::move(so));
    auto core = core::build_core(std::move(crx), std::move(gtx), std::move(o));
    ASSERT_TRUE(core.ok());
    core::TestBackend backend(2, 1024);
    ASSERT_TRUE(backend.start(std::move(core.value().callback)).ok());
    auto& s = *backend.state();
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    s.project.tracks.push_back(track);
    // The node index runs parallel to the project's tracks, so a track pushed by hand needs its
    // node pushed as well.
    s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<nodes::GainNode>(1.0f)));
    backend.pump(256);
    EXPECT_TRUE(log.empty()) << "stopped: no session steps";
    s.cells->playing.store(true);
    backend.pump(256);
    backend.pump(256);
    // The first playing buffer is still at 0, so the stopped one did not move the position; the
    // next is 256 frames on.
    EXPECT_EQ(log, (std::vector<std::string>{"launch@0", "render@0", "launch@256", "render@256"}));
}

TEST(Sequencer, MarksTracksWithMidiUnderTheBufferAndSilencesSamplersOnStop) {
    test::SequencingEngine e(512, 0, 0);
    const uint32_t dc = e.add_asset(std::vector<float>(2 * 48000, 0.25f));
    auto midi = model::Track::make_default();
    model::ArrangementClip clip;
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.start_time.samples = 1024;
    clip.length.samples = 1024;
    // At 120 bpm and 48 kHz this note lasts 240 samples and is over by frame 1264, yet the fourth
    // buffer (1536 to 2048) is marked too: the mark follows the clip's span, not its notes.
    clip.midi_notes.push_back(test::note_at(0, 0.01, 60));
    midi.arrangement.clips.push_back(clip);
    e.add_track(midi);
    auto sampled = model::Track::make_default();
    sampled.sampler = model::SamplerData::make_default();
    sampled.sampler->source_id = dc;
    model::ArrangementClip audio;
    audio.source_id = dc;
    // Far longer than the 2048 frames rendered below, so the sampler is still sounding when the
    // transport stops and its silence can't come from the clip's end.
    audio.length.samples = 48000;
    sampled.arrangement.clips.push_back(audio);
    e.add_track(sampled);
    e.play();
    auto& s = e.state();
    std::vector<int> gate;
    for (int i = 0; i < 4; ++i) {
        e.render(1, 512);
        // Read after every buffer, since the mark changes from one to the next: the clip covers
        // frames 1024 to 2048, the third and fourth buffers.
        gate.push_back(s.step_gate[0]);
    }
    EXPECT_EQ(gate, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(s.step_gate[1], 0) << "an audio clip is no MIDI material";
    EXPECT_TRUE(e.sequencer().sampler_active(1)) << "the audio clip triggered the track's sampler";
    EXPECT_GT(e.sequencer().sampler_position(1), 0u);
    s.cells->playing.store(false);
    // The stop takes effect in a render, so one more buffer has to run before the sampler and the
    // mark are checked.
    e.render(1, 512);
    EXPECT_FALSE(e.sequencer().sampler_active(1));
    EXPECT_EQ(s.step_gate[0], 0);
}

}  // namespace
}  // namespace plix::sequencing

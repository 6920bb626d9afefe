// Counts allocations and frees made on the thread that plays the audio thread. Only this test
// program replaces the global allocation functions; counting is switched on per thread.
#include "../support/engine_doubles.hpp"
#include "../support/sequencing_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
std::atomic<long> allocations{0};
std::atomic<long> frees{0};

void* counted_alloc(std::size_t n) {
    if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* counted_alloc_aligned(std::size_t n, std::size_t align) {
    if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
    if (align < sizeof(void*)) align = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, align, n ? n : 1) != 0) throw std::bad_alloc();
    return p;
}
void counted_free(void* p) {
    if (p && counting) frees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc_aligned(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc_aligned(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

using namespace plix;
namespace cmd = plix::commands::cmd;

namespace {

// A steady tone while any note is held; allocates nothing.
class SteadyInstrument final : public nodes::InstrumentNode {
public:
    explicit SteadyInstrument(float level) : level_(level) {}
    void process(const nodes::ProcessArgs& a) override {
        for (const auto& e : a.events) held_ += e.velocity ? 1 : (held_ > 0 ? -1 : 0);
        if (held_ <= 0) return;
        for (size_t i = 0; i < a.buffer.size(); ++i) {
            phase_ += 0.01f;
            if (phase_ > 1.0f) phase_ -= 2.0f;
            a.buffer[i] += level_ * phase_;
        }
    }
    void set_param(uint32_t, float) override {}
    std::vector<nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    float level_;
    float phase_ = 0.0f;
    int held_ = 0;
};

}  // namespace

TEST(AudioThreadAllocation, SteadyThirtyTwoTrackRenderAllocatesNothing) {
    for (bool pooled : {true, false}) {
        SCOPED_TRACE(pooled ? "pooled" : "serial");
        test::TestEngine e(pooled, 256, 3);
        auto& s = e.state();
        for (int t = 0; t < 32; ++t) {
            auto track = model::Track::make_default();
            track.id = Uuid::new_v4();
            track.volume = 0.5f;
            s.project.tracks.push_back(std::move(track));
            s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<SteadyInstrument>(0.01f * (t + 1))));
        }
        e.send(cmd::Play{});
        for (uint8_t t = 0; t < 32; ++t) e.send(cmd::LiveNoteOn{t, static_cast<uint8_t>(40 + t), 100});
        for (int i = 0; i < 16; ++i) e.backend.pump(256);  // settle: first-use work happens here

        allocations = 0;
        frees = 0;
        double energy = 0.0;
        counting = true;
        for (int i = 0; i < 1000; ++i) {
            auto out = e.backend.pump(256);
            energy += std::abs(out[0]);
        }
        counting = false;
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        EXPECT_GT(energy, 0.0) << "the render was not silent";
    }
}

// Arrangement MIDI clips, warped audio clips and sampler tracks (plain and warp-mode voices).
TEST(AudioThreadAllocation, SteadyArrangementRenderAllocatesNothing) {
    test::SequencingEngine e(512);
    std::vector<float> sine(2 * 96000);
    for (size_t i = 0; i < sine.size() / 2; ++i) sine[2 * i] = sine[2 * i + 1] = 0.4f * std::sin(2.0 * M_PI * 440.0 * i / 48000.0);
    const uint32_t asset = e.add_asset(sine);
    const uint64_t spb = 24000;
    for (int t = 0; t < 12; ++t) {
        auto track = model::Track::make_default();
        model::ArrangementClip clip;
        clip.length.samples = 64 * spb;
        if (t % 3 == 0) {  // a looped MIDI clip with a controller lane
            clip.clip_type = model::ArrangementClipType::Midi;
            clip.loop_length = 2 * spb;
            for (int n = 0; n < 8; ++n) clip.midi_notes.push_back(test::note_at(n * 0.25, 0.2, static_cast<uint8_t>(60 + n)));
            model::MidiCCLane lane;
            lane.points = {{0.0, 0}, {2.0, 127}};
            clip.cc_lanes.push_back(lane);
        } else if (t % 3 == 1) {  // a warped audio clip
            clip.source_id = asset;
            clip.warp_mode = model::WarpMode::Beats;
            clip.warp_markers = {{0, 0.0}, {96000, 3.0}};
        } else {  // a sampler track playing notes, every other one in warp mode
            auto sampler = model::SamplerData::make_default();
            sampler.source_id = asset;
            sampler.playback_mode = t % 2 ? model::PlaybackMode::Warp : model::PlaybackMode::Loop;
            sampler.warp_mode = model::WarpMode::Tones;
            sampler.loop_end = 48000;
            track.sampler = sampler;
            clip.clip_type = model::ArrangementClipType::Midi;
            clip.loop_length = 4 * spb;
            for (int n = 0; n < 4; ++n) clip.midi_notes.push_back(test::note_at(n, 0.9, static_cast<uint8_t>(48 + 7 * n)));
        }
        model::AutomationLane volume;
        volume.target = model::autom_target::TrackVolume{};
        volume.points = {{0.0, 0.2f, 0, model::CurveKind::Sine}, {64.0, 1.0f}};
        track.automation.lanes.push_back(volume);
        track.arrangement.clips.push_back(clip);
        e.add_track(std::move(track));
    }
    e.play();
    for (int i = 0; i < 32; ++i) e.backend.pump(512);  // settle: first-use work happens here

    allocations = 0;
    frees = 0;
    double energy = 0.0;
    counting = true;
    for (int i = 0; i < 200; ++i) {
        auto out = e.backend.pump(512);
        energy += std::abs(out[0]);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_GT(energy, 0.0) << "the render was not silent";
}

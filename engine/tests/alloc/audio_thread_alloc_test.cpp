// Counts allocations and frees made on the thread that plays the audio thread. Only this test
// program replaces the global allocation functions; counting is switched on per thread.
#include "../support/engine_doubles.hpp"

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

// ---- with the engine's mix bus and effect chains ----

#include "../commands/command_rig.hpp"

#include "commands/effect_chain_commands.hpp"

namespace {

// Routes one fixed amount to parameter 0 of effect slot 0 every buffer.
class FixedRack final : public mixbus::ModulationRack {
public:
    FixedRack() { result_.amounts = {{mixbus::ModTarget::fx_param, 0, 0, 0, 0.1f}}; }
    void note_on(float) override {}
    void note_off() override {}
    const mixbus::RackResult& evaluate(const mixbus::RackInput&) override { return result_; }
    const mixbus::RackResult& last_result() const override { return result_; }
    std::span<const core::DisplaySource> display_sources() const override { return {}; }

private:
    mixbus::RackResult result_;
};

// An effect with a ranged parameter 0, so modulation reads its range every buffer.
class RangedGain final : public test::GainFx {
public:
    explicit RangedGain(float g) : GainFx(g) {}
    std::span<const nodes::ParamDescriptor> parameters() const override {
        static const nodes::ParamDescriptor table[] = {{"Gain", "", "", 0, 0.1f, 4.0f, 1.0f}};
        return table;
    }
};

}  // namespace

TEST(AudioThreadAllocation, SteadyRenderWithEffectChainsOnEveryTrackAllocatesNothing) {
    test::CommandRig rig;
    rig.bus().add_return_bus("Verb");
    rig.bus().sync_tracks(32);
    for (uint64_t t = 0; t < 32; ++t) {
        rig.add_track(std::make_unique<SteadyInstrument>(0.01f * static_cast<float>(t + 1)));
        rig.send(commands::prepared_track_effect(std::make_unique<RangedGain>(0.8f), t));
        rig.send(commands::prepared_track_effect(std::make_unique<test::LatencyFx>(static_cast<uint32_t>(t)), t));
        rig.bus().send_levels[t][0] = 0.2f;
        rig.bus().track_racks[t] = std::make_unique<FixedRack>();
    }
    rig.send(commands::prepared_master_effect(std::make_unique<test::GainFx>(0.9f)));
    rig.send(commands::prepared_return_effect(std::make_unique<test::LatencyFx>(64), 0));
    rig.send(cmd::Play{});
    for (uint8_t t = 0; t < 32; ++t) rig.send(cmd::LiveNoteOn{t, static_cast<uint8_t>(40 + t), 100});
    for (int i = 0; i < 16; ++i) rig.backend.pump(256);  // settle
    ASSERT_EQ(rig.bus().track_fx_chains[31].effects.size(), 2u);

    allocations = 0;
    frees = 0;
    double energy = 0.0;
    counting = true;
    for (int i = 0; i < 1000; ++i) energy += std::abs(rig.backend.pump(256)[0]);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_GT(energy, 0.0) << "the render was not silent";
    EXPECT_FLOAT_EQ(static_cast<test::GainFx&>(*rig.bus().track_fx_chains[0].effects[0]).gain, 0.8f)
        << "modulation is taken back after each buffer";
}

TEST(AudioThreadAllocation, EffectReplacementsUnderModulationAllocateNothing) {
    test::CommandRig rig(64);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    rig.bus().track_racks[0] = std::make_unique<FixedRack>();
    rig.send(commands::prepared_track_effect(std::make_unique<RangedGain>(1.0f), 0));
    rig.send(cmd::Play{});
    rig.send(cmd::LiveNoteOn{0, 60, 100});
    for (int i = 0; i < 16; ++i) rig.backend.pump(256);
    const size_t records = rig.bus().range_record_count();

    allocations = 0;
    frees = 0;
    for (int i = 0; i < 2000; ++i) {
        // Built where a loader thread would build it; only the buffer runs on the audio thread.
        rig.send(commands::prepared_track_effect(std::make_unique<RangedGain>(0.5f + 0.001f * i), 0, 0));
        counting = true;
        rig.backend.pump(256);
        counting = false;
        rig.collect();
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(rig.bus().range_record_count(), records) << "the ranges of replaced effects are forgotten";
    EXPECT_EQ(rig.bus().track_fx_chains[0].effects.size(), 1u);
}

// The live engine leaves insert chains and instruments unrun while they only make silence, and
// runs them again, as if they had never stopped, as soon as something reaches them.
#include "mix_rig.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace plix::mixbus {
namespace {

using testing::Rig;

constexpr std::size_t kBlock = 256;
// Well past the stretch of quiet after which a chain or an instrument may rest.
constexpr int kLongSilence = 4 * static_cast<int>(Rig::kRate) / static_cast<int>(kBlock);

// An echo that halves each frame: its state reaches exactly zero a few hundred frames after its
// input stops, so a run that rests and one that does not give the same bits.
class HalvingEcho : public nodes::EffectNode {
public:
    explicit HalvingEcho(bool rests) : rests_(rests) {}
    int calls = 0;
    bool bypass = false;
    void process(std::span<float> b, size_t frames, float) override {
        ++calls;
        for (size_t i = 0; i < frames; ++i) {
            left_ = b[2 * i] + 0.5f * left_;
            right_ = b[2 * i + 1] + 0.5f * right_;
            b[2 * i] = left_;
            b[2 * i + 1] = right_;
        }
    }
    void process_with_sidechain(std::span<float> b, std::span<const float>, size_t frames, float rate) override {
        process(b, frames, rate);
    }
    bool rests_in_silence() const override { return rests_; }
    void reset() override { left_ = right_ = 0.0f; }
    nodes::EffectState get_state() const override { return {}; }
    void load_state(const nodes::EffectState&) override {}
    std::string_view name() const override { return "Echo"; }
    bool is_bypassed() const override { return bypass; }
    void set_bypassed(bool v) override { bypass = v; }
    void set_param(size_t, float) override {}
    float get_param(size_t) const override { return 0.0f; }

private:
    bool rests_;
    float left_ = 0.0f, right_ = 0.0f;
};

// A note starts a click that halves each frame; nothing sounds without one.
class Clicker : public nodes::InstrumentNode {
public:
    explicit Clicker(int* calls) : calls_(calls) {}
    void process(const nodes::ProcessArgs& a) override {
        ++*calls_;
        const size_t frames = a.buffer.size() / 2;
        for (size_t i = 0; i < frames; ++i) {
            for (const auto& e : a.events)
                if (e.offset == i && e.velocity > 0) level_ = static_cast<float>(e.velocity) / 127.0f;
            a.buffer[2 * i] = level_;
            a.buffer[2 * i + 1] = -level_;
            level_ *= 0.5f;
        }
    }
    bool rests_in_silence() const override { return true; }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }

private:
    int* calls_;
    float level_ = 0.0f;
};

// A burst of signal for the first blocks, a long silence, then signal again: the master output
// of every block and, for each block, whether it was the one where the signal came back.
struct Script {
    int burst = 4;
    int silence = kLongSilence;
    int after = 6;
    int blocks() const { return burst + silence + after; }
    bool loud(int block) const { return block < burst || block >= burst + silence; }
};

void fill_signal(float* b, int block) {
    for (std::size_t i = 0; i < 2 * kBlock; ++i) b[i] = 0.25f * static_cast<float>(((block * 7 + i) % 13)) / 13.0f - 0.1f;
}

// Track 0 plays the script through an echo, track 1 stays silent; both send into a return bus
// with an echo of its own, and the master has one too. The calls of track 0's echo are noted.
std::vector<float> run_chain_script(bool rest, bool rests, const Script& s, std::vector<int>* calls_at,
                                    std::vector<int>* return_calls_at = nullptr) {
    Rig rig(2, kBlock);
    rig.bus.set_rest_in_silence(rest);
    rig.bus.add_return_bus("Echo");
    rig.bus.sync_tracks(2);
    auto* echo = rig.add_fx<HalvingEcho>(rig.chain(0), rests);
    rig.add_fx<HalvingEcho>(rig.chain(1), rests);
    auto* return_echo = rig.add_fx<HalvingEcho>(rig.bus.return_buses[0].chain, rests);
    rig.add_fx<HalvingEcho>(rig.bus.master_chain, rests);
    for (std::size_t t = 0; t < 2; ++t) rig.bus.send_levels[t][0] = 0.5f;
    std::vector<float> all;
    for (int block = 0; block < s.blocks(); ++block) {
        const auto& out = rig.run([&](std::size_t t, float* b) {
            if (t == 0 && s.loud(block)) fill_signal(b, block);
        });
        all.insert(all.end(), out.begin(), out.end());
        if (calls_at) calls_at->push_back(echo->calls);
        if (return_calls_at) return_calls_at->push_back(return_echo->calls);
    }
    return all;
}

TEST(SilenceRest, AChainOfSilenceRestsAndComesBackWithTheSameBits) {
    const Script s;
    std::vector<int> calls, return_calls;
    const auto rested = run_chain_script(true, true, s, &calls, &return_calls);
    const auto reference = run_chain_script(false, true, s, nullptr);
    ASSERT_EQ(rested.size(), reference.size());
    EXPECT_EQ(0, std::memcmp(rested.data(), reference.data(), rested.size() * sizeof(float)));
    // Resting by the end of the silence, running again in the first block of signal.
    const int last_quiet = s.burst + s.silence - 1;
    for (const auto* c : {&calls, &return_calls}) {
        EXPECT_EQ((*c)[last_quiet], (*c)[last_quiet - 10]);
        EXPECT_LT((*c)[last_quiet], last_quiet - 100);
        EXPECT_EQ((*c)[last_quiet + 1], (*c)[last_quiet] + 1);
        EXPECT_EQ(c->back(), (*c)[last_quiet] + s.after);
    }
}

TEST(SilenceRest, ChainsKeepRunningWhenAnyEffectOrTheEngineDoesNotAllowIt) {
    struct Case {
        const char* what;
        bool rest;   // the bus (the live engine's) rests silent work
        bool rests;  // the effect allows it
    };
    for (const Case& c : {Case{"an offline render's bus", false, true}, Case{"an effect that may sound unbidden", true, false}}) {
        SCOPED_TRACE(c.what);
        const Script s;
        std::vector<int> calls;
        (void)run_chain_script(c.rest, c.rests, s, &calls);
        EXPECT_EQ(calls.back(), s.blocks());
    }
}

TEST(SilenceRest, AResumedBypassOrANewEffectWakesAChain) {
    Rig rig(1, kBlock);
    rig.bus.set_rest_in_silence(true);
    auto* first = rig.add_fx<HalvingEcho>(rig.chain(0), true);
    auto* second = rig.add_fx<HalvingEcho>(rig.chain(0), true);
    second->bypass = true;
    for (int i = 0; i < kLongSilence; ++i) rig.run_silence();
    const int resting = first->calls;
    rig.run_silence();
    EXPECT_EQ(first->calls, resting);
    second->bypass = false;
    rig.run_silence();
    EXPECT_EQ(first->calls, resting + 1);
    EXPECT_EQ(second->calls, 1);
    for (int i = 0; i < kLongSilence; ++i) rig.run_silence();
    const int again = first->calls;
    rig.add_fx<HalvingEcho>(rig.chain(0), true);
    rig.run_silence();
    EXPECT_EQ(first->calls, again + 1);
}

std::vector<float> run_instrument_script(bool rest, const Script& s, std::vector<int>& calls_at, bool serial) {
    Rig rig(1, kBlock);
    rig.bus.set_rest_in_silence(rest);
    rig.serial = serial;
    int calls = 0;
    rig.with_instruments([&](std::size_t) { return std::make_unique<Clicker>(&calls); });
    rig.mb.events.resize(1);
    std::vector<float> all;
    for (int block = 0; block < s.blocks(); ++block) {
        const auto& out = rig.run([&](std::size_t t, float*) {
            if (!s.loud(block) || block % 2) return;
            core::BlockEvent on;
            on.key = 60;
            on.velocity = 100;
            on.offset = static_cast<std::uint32_t>(17 + block);
            rig.mb.events[t].push_back(on);
        });
        all.insert(all.end(), out.begin(), out.end());
        calls_at.push_back(calls);
    }
    return all;
}

TEST(SilenceRest, AnInstrumentWithoutNotesRestsAndItsNextNoteSoundsAtItsFrame) {
    for (bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "on the calling thread" : "on the pool");
        Script s;
        s.burst = 4;
        std::vector<int> calls, reference_calls;
        const auto rested = run_instrument_script(true, s, calls, serial);
        const auto reference = run_instrument_script(false, s, reference_calls, serial);
        ASSERT_EQ(rested.size(), reference.size());
        EXPECT_EQ(0, std::memcmp(rested.data(), reference.data(), rested.size() * sizeof(float)));
        EXPECT_EQ(reference_calls.back(), s.blocks());
        const int last_quiet = s.burst + s.silence - 1;
        EXPECT_EQ(calls[last_quiet], calls[last_quiet - 10]);
        EXPECT_LT(calls[last_quiet], last_quiet - 100);
        // The note of the first loud block wakes it within that block.
        EXPECT_EQ(calls[last_quiet + 1], calls[last_quiet] + 1);
    }
}

}  // namespace
}  // namespace plix::mixbus

// A stopped song whose every instrument and effect rests stops running its mix at all: each
// buffer is then a few looks and the silence. Anything that may move on by itself keeps the mix
// running, and a message wakes it within the buffer that brings it.
#include "../commands/command_rig.hpp"

#include "mixbus/modulation_rack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace plix::test {
namespace {

namespace cmd = commands::cmd;

constexpr std::size_t kBlock = 256;
// Past the stretch of silence after which instruments and chains rest, and their latency.
constexpr int kSettleBlocks = 5 * 48000 / static_cast<int>(kBlock);

// A note starts a click that halves each frame; silent without one.
class Click final : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs& a) override {
        for (std::size_t i = 0; i < a.buffer.size() / 2; ++i) {
            for (const auto& e : a.events)
                if (e.offset == i && e.velocity > 0) level_ = static_cast<float>(e.velocity) / 127.0f;
            a.buffer[2 * i] += level_;
            a.buffer[2 * i + 1] += level_;
            level_ *= 0.5f;
        }
    }
    bool rests_in_silence() const override { return true; }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }

private:
    float level_ = 0.0f;
};

// A resting mix still asks every effect of a chain whether it may rest, each buffer it looks at
// the chain; a mix that does not rest runs it: the sum of the two counts tells whether the mix ran.
class Echo final : public GainFx {
public:
    explicit Echo(bool rests) : rests_(rests) {}
    mutable int looked = 0;
    void process(std::span<float> b, size_t frames, float) override {
        ++looked;
        for (std::size_t i = 0; i < frames; ++i) {
            left_ = b[2 * i] + 0.5f * left_;
            right_ = b[2 * i + 1] + 0.5f * right_;
            b[2 * i] = left_;
            b[2 * i + 1] = right_;
        }
    }
    bool rests_in_silence() const override {
        ++looked;
        return rests_;
    }

private:
    bool rests_;
    float left_ = 0.0f, right_ = 0.0f;
};

// A rack with a modulator in it: never idle.
class BusyRack final : public mixbus::ModulationRack {
public:
    void note_on(float) override {}
    void note_off() override {}
    const mixbus::RackResult& evaluate(const mixbus::RackInput&) override { return result_; }
    const mixbus::RackResult& last_result() const override { return result_; }
    std::span<const core::DisplaySource> display_sources() const override { return {}; }
    bool reads_sidechain() const override { return false; }
    bool idle() const override { return false; }

private:
    mixbus::RackResult result_;
};

struct Song {
    CommandRig rig;
    Echo* echo = nullptr;
    explicit Song(bool rest = true, bool echo_rests = true) {
        rig.bus().set_rest_in_silence(rest);
        rig.add_track(std::make_unique<Click>());
        auto fx = std::make_unique<Echo>(echo_rests);
        echo = fx.get();
        rig.bus().track_fx_chains[0].effects.push_back(std::move(fx));
    }
    std::vector<float> pump() {
        const auto out = rig.backend.pump(kBlock);
        rig.collect();
        return {out.begin(), out.end()};
    }
    void settle() {
        for (int i = 0; i < kSettleBlocks; ++i) pump();
    }
    bool settled() { return rig.state().settled_mix && rig.state().settled_idle; }
};

bool silent(const std::vector<float>& b) {
    return std::all_of(b.begin(), b.end(), [](float v) { return v == 0.0f; });
}

TEST(WholeMixRest, AStoppedSongAtRestSkipsItsMixAndANoteWakesItInItsBuffer) {
    Song song;
    song.settle();
    ASSERT_TRUE(song.settled());
    const int looked = song.echo->looked;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(silent(song.pump()));
    EXPECT_EQ(song.echo->looked, looked) << "the mix ran while everything in it rested";

    // The same note in a song that never rests: the click comes out at the same frame, and the
    // two outputs differ by no more than the dither under them.
    Song awake(false);
    awake.settle();
    for (Song* s : {&song, &awake}) s->rig.send(cmd::PreviewNote{0, 2000, 60, 127});
    const auto woken = song.pump();
    const auto reference = awake.pump();
    EXPECT_FALSE(song.settled());
    ASSERT_EQ(woken.size(), reference.size());
    auto onset = [](const std::vector<float>& b) {
        return std::find_if(b.begin(), b.end(), [](float v) { return std::fabs(v) > 0.1f; }) - b.begin();
    };
    EXPECT_LT(onset(woken), static_cast<std::ptrdiff_t>(woken.size()));
    EXPECT_EQ(onset(woken), onset(reference));
    float largest = 0.0f;
    for (std::size_t i = 0; i < woken.size(); ++i) largest = std::max(largest, std::fabs(woken[i] - reference[i]));
    EXPECT_LT(largest, 1e-3f);
    EXPECT_GT(song.echo->looked, looked);

    // And it settles again once the note has died away, though the output gate stays open after
    // a note on a standing transport: silence then, without the dither, and a master meter at rest.
    song.settle();
    EXPECT_TRUE(song.settled());
    EXPECT_TRUE(silent(song.pump()));
    EXPECT_EQ(song.rig.bus().meters->master.peak_left.load(), 0.0f);
}

TEST(WholeMixRest, AStartedTransportWakesIt) {
    Song song;
    song.settle();
    ASSERT_TRUE(song.settled());
    song.rig.state().cells->playing.store(true);
    song.pump();
    EXPECT_TRUE(song.rig.state().was_playing);
    EXPECT_FALSE(song.settled());
}

TEST(WholeMixRest, WhatMayMoveOnByItselfKeepsTheMixRunning) {
    struct Case {
        const char* what;
        std::function<void(Song&)> make;
        bool echo_rests = true;
        bool rest = true;
    };
    const Case cases[] = {
        {"an offline render's bus", [](Song&) {}, true, false},
        {"an effect that may sound unbidden", [](Song&) {}, false},
        {"a modulator", [](Song& s) { s.rig.bus().strips[0].rack = std::make_unique<BusyRack>(); }},
        {"a MIDI effect", [](Song& s) { s.rig.bus().strips[0].midi_fx.entries.emplace_back(); }},
        {"an analyser in use",
         [](Song& s) { s.rig.send(cmd::AcquireAnalyzerTap{mixbus::kAnalyserMaster, 0, mixbus::kMasterBusSlot}); }},
        {"the reference track", [](Song& s) { s.rig.bus().reference->enabled.store(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song(c.rest, c.echo_rests);
        c.make(song);
        song.settle();
        EXPECT_FALSE(song.settled());
        const int looked = song.echo->looked;
        song.pump();
        EXPECT_GT(song.echo->looked, looked);
    }
}

}  // namespace
}  // namespace plix::test

// The modulation step and effect automation on rendered buffers: one-buffer parameter changes
// that are always taken back, log-scaled ranges, merged master routes, volume offsets.
#include "mix_rig.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace plix::mixbus {
namespace {

using testing::Rig;

// Remembers the value of parameter 0 when it processes.
class ParamProbe : public testing::GainFx {
public:
    ParamProbe(float lo, float hi, float value) : table_{{{"Freq", "", "", 0, lo, hi, lo}}} { gain = value; }
    float seen = -1.0f;
    void process(std::span<float>, size_t, float) override { seen = gain; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return table_; }

private:
    std::array<nodes::ParamDescriptor, 1> table_;
};

// A rack double that routes fixed amounts.
class FixedRack : public ModulationRack {
public:
    explicit FixedRack(std::vector<RoutedAmount> amounts, float volume = 0.0f) {
        result_.amounts = std::move(amounts);
        result_.volume_offset = volume;
    }
    int notes_on = 0;
    float last_strength = 0.0f;
    void note_on(float s) override {
        ++notes_on;
        last_strength = s;
    }
    void note_off() override {}
    const RackResult& evaluate(const RackInput&) override { return result_; }
    const RackResult& last_result() const override { return result_; }
    std::span<const core::DisplaySource> display_sources() const override { return {}; }

private:
    RackResult result_;
};

auto tone(float v) {
    return [v](std::size_t, float* b) {
        for (std::size_t i = 0; i < 512; ++i) b[i] = v;
    };
}

TEST(Modulation, LogRangeForOneBufferThenTheUsersValue) {
    Rig rig(1, 256);
    auto* freq = rig.add_fx<ParamProbe>(rig.chain(0), 20.0f, 20000.0f, 1000.0f);
    auto* mix = rig.add_fx<ParamProbe>(rig.chain(0), 0.0f, 1.0f, 0.9f);
    rig.bus.track_racks[0] = std::make_unique<FixedRack>(std::vector<RoutedAmount>{
        {ModTarget::fx_param, 0, 0, 0, 1000.0f}, {ModTarget::fx_param, 0, 1, 0, 0.2f}, {ModTarget::fx_param, 0, 9, 0, 1.0f}});
    rig.run(tone(0.01f));
    EXPECT_NEAR(freq->seen, 1000.0f * std::pow(1000.0f, 1000.0f / 19980.0f), 0.5f);
    EXPECT_NEAR(freq->seen, 1413.0f, 1.0f);
    EXPECT_FLOAT_EQ(mix->seen, 1.0f);  // clamped to the range
    EXPECT_FLOAT_EQ(freq->get_param(0), 1000.0f);
    EXPECT_FLOAT_EQ(mix->get_param(0), 0.9f);
}

TEST(Modulation, ARangeOfOneValueHoldsIt) {
    Rig rig(1, 256);
    auto* fixed = rig.add_fx<ParamProbe>(rig.chain(0), 3.0f, 3.0f, 3.0f);
    rig.bus.track_racks[0] = std::make_unique<FixedRack>(std::vector<RoutedAmount>{{ModTarget::fx_param, 0, 0, 0, 1.0f}});
    rig.run(tone(0.01f));
    EXPECT_FLOAT_EQ(fixed->seen, 3.0f);
    EXPECT_FLOAT_EQ(fixed->get_param(0), 3.0f);
}

TEST(Modulation, RoutesToOneMasterParameterAdd) {
    Rig rig(2, 256);
    auto* probe = rig.add_fx<ParamProbe>(rig.bus.master_chain, 0.0f, 1.0f, 0.5f);
    for (int t = 0; t < 2; ++t)
        rig.bus.track_racks[t] =
            std::make_unique<FixedRack>(std::vector<RoutedAmount>{{ModTarget::master_fx_param, 0, 0, 0, 0.1f}});
    rig.run(tone(0.01f));
    EXPECT_FLOAT_EQ(probe->seen, 0.7f);
    EXPECT_FLOAT_EQ(probe->get_param(0), 0.5f);
}

TEST(Modulation, VolumeOffsetIsClampedAndNotesTriggerWithTheirStrength) {
    Rig rig(1, 256);
    auto* rack = new FixedRack({}, 5.0f);
    rig.bus.track_racks[0].reset(rack);
    core::BlockEvent on;
    on.key = 60;
    on.velocity = 64;
    rig.mb.events.resize(1);
    const auto& out = rig.run([&](std::size_t t, float* b) {
        rig.mb.events[t].push_back(on);
        for (std::size_t i = 0; i < 512; ++i) b[i] = 0.01f;
    });
    EXPECT_FLOAT_EQ(rig.bus.strips[0].effective_gain, 2.0f);
    EXPECT_NEAR(out[100], 2.0f * 0.01f * std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(rack->notes_on, 1);
    EXPECT_NEAR(rack->last_strength, 0.504f, 0.001f);
}

TEST(Modulation, TwoRoutesToOneInstrumentParameterLeaveTheUsersValue) {
    Rig rig(1, 256);
    testing::Tone* tone_node = nullptr;
    rig.with_instruments([&](std::size_t) {
        auto t = std::make_unique<testing::Tone>(440.0, 0.05f);
        tone_node = t.get();
        return t;
    });
    rig.bus.track_racks[0] = std::make_unique<FixedRack>(std::vector<RoutedAmount>{
        {ModTarget::synth_param, 0, 0, 0, 0.01f}, {ModTarget::synth_param, 0, 0, 0, 0.02f}});
    for (int i = 0; i < 5; ++i) rig.run_silence();
    EXPECT_FLOAT_EQ(tone_node->get_param(0), 0.05f);  // no creep, buffer after buffer
}

// Keeps the values of parameter 0 each of its process calls is handed.
class ChangeListener : public testing::Tone {
public:
    std::vector<double> heard;
    ChangeListener() { heard.reserve(4096); }
    void process(const nodes::ProcessArgs& a) override {
        for (const auto& c : a.param_changes)
            if (c.id == 0 && heard.size() < heard.capacity()) heard.push_back(c.value);
        testing::Tone::process(a);
    }
};

TEST(Modulation, TwoRoutesToOneInstrumentParameterMoveItByTheirSumInEveryStepOfTheBuffer) {
    Rig rig(1, 256);
    rig.serial = true;
    rig.pool_bound = std::chrono::seconds(30);
    ChangeListener* listener = nullptr;
    rig.with_instruments([&](std::size_t) {
        auto t = std::make_unique<ChangeListener>();
        t->set_param(0, 0.05f);
        listener = t.get();
        return t;
    });
    rig.bus.track_racks[0] = std::make_unique<FixedRack>(std::vector<RoutedAmount>{
        {ModTarget::synth_param, 0, 0, 0, 0.01f}, {ModTarget::synth_param, 0, 0, 0, 0.02f}});
    for (int i = 0; i < 2; ++i) {
        rig.position = 256u * static_cast<std::uint64_t>(i);
        rig.run_silence();
    }
    ASSERT_FALSE(listener->heard.empty());
    for (std::size_t i = 0; i < listener->heard.size(); ++i) EXPECT_NEAR(listener->heard[i], 0.08, 1e-6) << "change " << i;
}

TEST(Modulation, AGroupTracksEffectHearsItsAmountAndIsTakenBackAfterwards) {
    Rig rig(2, 256);
    rig.group(0, 1);
    auto* probe = rig.add_fx<ParamProbe>(rig.chain(1), 0.0f, 1.0f, 0.5f);
    rig.bus.track_racks[1] = std::make_unique<FixedRack>(std::vector<RoutedAmount>{{ModTarget::fx_param, 0, 0, 0, 0.25f}});
    rig.run(tone(0.01f));
    EXPECT_FLOAT_EQ(probe->seen, 0.75f);
    EXPECT_FLOAT_EQ(probe->get_param(0), 0.5f);
}

TEST(Modulation, StoppedBuffersDoNotPileUpEffectTargets) {
    Rig rig(2, 256);
    rig.track(0).sampler = model::SamplerData::make_default();
    rig.track(0).sampler->source_id = 7;  // pre-evaluated while playing
    for (int t = 0; t < 2; ++t)
        rig.bus.track_racks[t] = std::make_unique<FixedRack>(std::vector<RoutedAmount>{{ModTarget::fx_param, 0, 0, 0, 0.1f}});
    auto pre_evaluate = [&] {
        rig.bus.update_modulation(rig.mb, &rig.mod_values, &rig.mod_trails, rig.project, 2, Rig::kRate, 120.0, 0);
    };
    pre_evaluate();
    rig.run_silence();
    rig.playing = false;  // no pre-evaluation from here on
    for (int i = 0; i < 400; ++i) rig.run_silence();
    EXPECT_LE(rig.bus.effect_targets.size(), 2u);
}

// A rack double that shows one source with an output and identity of its own.
class ShowingRack : public FixedRack {
public:
    ShowingRack(float value, std::uint32_t identity) : FixedRack({}) {
        nodes::MarblesState state;
        state.last_output = value;
        source_ = state;
        shown_[0] = {&source_, identity};
    }
    std::span<const core::DisplaySource> display_sources() const override { return shown_; }

private:
    nodes::ModulatorSource source_;
    std::array<core::DisplaySource, 1> shown_{};
};

// Tracks past 127 once wrote over the master's and the returns' rows, and tracks past 143 had
// none: every rack the mix holds, tracks on both sides of those bounds, the last track, return
// buses and the master, shows its own readings after a buffer, whichever stage published them.
TEST(Modulation, EveryRackPublishesIntoARowOfItsOwn) {
    Rig rig(static_cast<std::size_t>(core::max_tracks), 64);
    for (int b = 0; b < 16; ++b) rig.bus.add_return_bus("R");
    struct Place {
        std::uint64_t kind, index;
        float value;
    };
    const Place places[] = {{core::track_rack_kind, 0, 0.1f},     {core::track_rack_kind, 127, 0.2f},
                            {core::track_rack_kind, 128, 0.3f},   {core::track_rack_kind, 130, 0.4f},
                            {core::track_rack_kind, 143, 0.5f},   {core::track_rack_kind, 144, 0.6f},
                            {core::track_rack_kind, 200, 0.7f},   {core::track_rack_kind, 255, 0.8f},
                            {core::return_rack_kind, 0, -0.1f},   {core::return_rack_kind, 15, -0.2f},
                            {core::master_rack_kind, 0, -0.3f}};
    std::uint32_t identity = 100;
    for (const auto& p : places) {
        auto rack = std::make_unique<ShowingRack>(p.value, identity++);
        if (p.kind == core::track_rack_kind) rig.bus.track_racks[p.index] = std::move(rack);
        else if (p.kind == core::return_rack_kind) rig.bus.return_racks[p.index] = std::move(rack);
        else rig.bus.master_rack = std::move(rack);
    }
    // The last track plays a sample, so its rack is evaluated (and published) ahead of the mix.
    rig.track(255).sampler = model::SamplerData::make_default();
    rig.track(255).sampler->source_id = 7;
    rig.bus.update_modulation(rig.mb, &rig.mod_values, &rig.mod_trails, rig.project, core::max_tracks, Rig::kRate,
                              120.0, 0);
    rig.run_silence();

    identity = 100;
    for (const auto& p : places) {
        SCOPED_TRACE(::testing::Message() << "rack kind " << p.kind << " index " << p.index);
        const std::size_t row = core::display_rack(p.kind, p.index);
        ASSERT_LT(row, core::display_racks);
        EXPECT_FLOAT_EQ(rig.mod_values.value(row, 0), p.value);
        EXPECT_EQ(rig.mod_values.identity(row, 0), identity++);
    }
    EXPECT_EQ(rig.mod_values.identity(core::display_rack(core::track_rack_kind, 129), 0), 0u)
        << "a rack that shows nothing leaves its row alone";
}

TEST(Automation, EffectLaneAppliesWhilePlayingOnly) {
    Rig rig(1, 256);
    auto* probe = rig.add_fx<ParamProbe>(rig.chain(0), 0.0f, 100.0f, 7.0f);
    model::AutomationLane lane;
    lane.target = model::autom_target::FxParam{0, 0};
    lane.value_min = 0.0f;
    lane.value_max = 100.0f;
    lane.points = {{0.0, 0.25f, 0.0f, model::CurveKind::Step}, {4.0, 0.75f}};
    rig.track(0).automation.lanes.push_back(lane);
    rig.playing = false;
    rig.run(tone(0.01f));
    EXPECT_FLOAT_EQ(probe->seen, 7.0f);
    rig.playing = true;
    rig.position = 48000;  // beat 2: the step point still holds
    rig.run(tone(0.01f));
    EXPECT_FLOAT_EQ(probe->seen, 25.0f);
    rig.position = 48000 * 3;  // beat 6: after the last point
    rig.run(tone(0.01f));
    EXPECT_FLOAT_EQ(probe->seen, 75.0f);
}

// A lane nobody drew a point on, of its own or in a segment, sends nothing: the effect keeps the
// value it was given, on a track's chain or the master's. A segment with a point still drives it.
TEST(Automation, AnEffectLaneWithoutPointsLeavesItsParameterAlone) {
    struct Case {
        const char* name;
        bool master;
        bool segment;
        bool segment_point;
        float expected;
    };
    const Case cases[] = {
        {"track lane without points", false, false, false, 7.0f},
        {"track lane with an empty segment", false, true, false, 7.0f},
        {"master lane without points", true, false, false, 7.0f},
        {"master lane with an empty segment", true, true, false, 7.0f},
        {"track lane with a point in a segment", false, true, true, 40.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(1, 256);
        auto* probe = rig.add_fx<ParamProbe>(c.master ? rig.bus.master_chain : rig.chain(0), 0.0f, 100.0f, 7.0f);
        model::AutomationLane lane;
        if (c.master) lane.target = model::autom_target::MasterFxParam{0, 0};
        else lane.target = model::autom_target::FxParam{0, 0};
        lane.value_min = 0.0f;
        lane.value_max = 100.0f;
        if (c.segment) {
            model::AutomSegment seg;
            seg.length_beats = 64.0;
            if (c.segment_point) seg.points = {{0.0, 0.4f}};
            lane.segments.push_back(seg);
        }
        (c.master ? rig.project.master_automation : rig.track(0).automation).lanes.push_back(lane);
        rig.playing = true;
        rig.position = 48000;
        rig.run(tone(0.01f));
        EXPECT_FLOAT_EQ(probe->seen, c.expected);
    }
}

TEST(Recording, FullRingLosesValuesAndMarksTheMoment) {
    Rig rig(1, 256);
    auto [producer, consumer] = rt::spsc_ring<float>(600);
    rig.mb.record_audio.resize(1);
    rig.mb.record_audio[0] = std::move(producer);
    rig.recording = true;
    rig.position = 10 * 48000;
    rig.run(tone(0.1f));
    EXPECT_TRUE(rig.bus.recording_started);
    EXPECT_EQ(rig.bus.record_start_position, 10u * 48000);
    EXPECT_EQ(rig.bus.last_signal_position, 10u * 48000);
    rig.run(tone(0.1f));
    EXPECT_EQ(rig.bus.recorded_frames, 512u);
    EXPECT_EQ(rig.bus.dropped_record_values, 2u * 512 - 600);
    float v = 0.0f;
    ASSERT_TRUE(consumer.try_pop(v));
    EXPECT_FLOAT_EQ(v, 0.1f);  // the record source is the signal before the fader and pan
    rig.recording = false;
    rig.run(tone(0.1f));
    EXPECT_FALSE(rig.bus.recording_started);
}

// Takes its parameter changes as it renders, can be made to run long, and records whether its
// parameter was touched from outside while it ran.
class Lingering : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs& a) override {
        running.store(true);
        for (const auto& change : a.param_changes)
            if (change.id == 0) value_.store(static_cast<float>(change.value));
        heard.store(value_.load());
        // Held until the test lets go, so lateness never depends on how busy the machine is.
        while (hold.load()) std::this_thread::yield();
        running.store(false);
    }
    void set_param(uint32_t, float v) override {
        note_touch();
        value_.store(v);
    }
    float get_param(uint32_t) const override {
        note_touch();
        return value_.load();
    }
    void sync_param_to_editor(uint32_t, float) override { note_touch(); }
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }

    std::atomic<bool> running{false};
    mutable std::atomic<bool> touched_while_running{false};
    std::atomic<bool> hold{false};
    std::atomic<float> heard{-1.0f};

private:
    void note_touch() const {
        if (running.load()) touched_while_running.store(true);
    }
    std::atomic<float> value_{0.5f};
};

// After a batch that ran out of time, the audio thread neither reads nor modulates an instrument
// that a late worker still runs, nor sets its parameter back: the base its modulation saved goes
// back once the worker is done, and the next buffers hear base and amount, not an amount added
// twice.
TEST(Modulation, AnInstrumentALateWorkerRunsIsLeftAloneAndItsBaseComesBackAfterwards) {
    Rig rig(2, 128);
    auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(256);
    rig.gc_rx_ = std::make_unique<rt::Receiver<rt::Garbage>>(std::move(gc_rx));
    pool::PoolOptions options{2, true};
    options.caller_takes_jobs = false;  // the late job is a worker's
    rig.pool = std::make_unique<pool::RtThreadPool>(std::move(gc_tx), options);
    auto node = std::make_unique<Lingering>();
    Lingering* inst = node.get();
    rig.node_index.push_back(rig.pool->add_node(std::move(node)));
    rig.node_index.push_back(rig.pool->add_node(std::make_unique<testing::Tone>()));
    rig.feed.assign(2, 1);
    rig.pool_bound = std::chrono::seconds(1);  // only the held instrument is ever late
    rig.bus.track_racks[0] =
        std::make_unique<FixedRack>(std::vector<RoutedAmount>{{ModTarget::synth_param, 0, 0, 0, 0.25f}});

    rig.run_silence();
    EXPECT_FLOAT_EQ(inst->heard.load(), 0.75f);
    EXPECT_FLOAT_EQ(inst->get_param(0), 0.5f);

    inst->hold.store(true);
    rig.run_silence();
    EXPECT_TRUE(inst->running.load()) << "the batch did not run out of time";
    rig.run_silence();  // the worker still runs it
    inst->hold.store(false);
    rig.pool->wait_idle();
    EXPECT_FALSE(inst->touched_while_running.load());

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        rig.run_silence();
        EXPECT_FLOAT_EQ(inst->heard.load(), 0.75f);
        EXPECT_FLOAT_EQ(inst->get_param(0), 0.5f);
    }
}

}  // namespace
}  // namespace plix::mixbus

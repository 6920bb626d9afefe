// Counts allocations and frees made on the thread that plays the audio thread. Only this test
// program replaces the global allocation functions; counting is switched on per thread.
#include "../support/engine_doubles.hpp"
#include "../support/sequencing_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "../support/alloc_counter.hpp"
#include "backend/device_output.hpp"
#include "commands/mixer_commands.hpp"

using namespace plix;
namespace cmd = plix::commands::cmd;

namespace {

// A steady tone while any note is held; allocates nothing. The parameter table, when given, has
// names too long to sit inside a string, as a plug-in's do.
class SteadyInstrument final : public nodes::InstrumentNode {
public:
    explicit SteadyInstrument(float level, std::vector<nodes::InstrumentParameter> table = {})
        : level_(level), table_(std::move(table)) {}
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
    std::span<const nodes::InstrumentParameter> parameters() const override { return table_; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    float level_;
    std::vector<nodes::InstrumentParameter> table_;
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

// The slots of a pool for stand-in instruments hold no room for a shared batch's copies: asked to
// share every batch, it renders each in place and so allocates nothing there either.
TEST(AudioThreadAllocation, ASerialPoolAskedToShareRendersWithoutAllocating) {
    pool::PoolOptions options{3u, true};
    options.serial = true;
    options.realtime = false;
    pool::RtThreadPool p(rt::GarbageSender{}, options);
    constexpr size_t tracks = 32;
    for (size_t t = 0; t < tracks; ++t) p.add_node(std::make_unique<SteadyInstrument>(0.01f * static_cast<float>(t + 1)));
    std::vector<std::vector<float>> buffers(tracks, std::vector<float>(512, 0.0f));
    const std::vector<core::BlockEvent> note{core::BlockEvent{60, 100, 0, 0, 0}};
    std::vector<pool::RtJob> jobs(tracks);
    for (size_t t = 0; t < tracks; ++t) {
        jobs[t].buffer = buffers[t];
        jobs[t].events = note;
        jobs[t].node_index = static_cast<uint32_t>(t);
    }
    (void)p.run_batch(jobs, 48000.0f, std::chrono::seconds(5));
    allocations = 0;
    frees = 0;
    counting = true;
    size_t completed = 0;
    for (int i = 0; i < 50; ++i) completed += p.run_batch(jobs, 48000.0f, std::chrono::seconds(5)).completed;
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(completed, 50 * tracks);
    EXPECT_NE(buffers[tracks - 1][100], 0.0f) << "the instruments did not render";
}

// ---- with the engine's mix bus and effect chains ----

#include "../commands/command_rig.hpp"

#include "commands/areas/modulation_rack.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/spent_commands.hpp"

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

// The engine's own mix bus with every stage busy from the first buffer after start: 32 tracks with
// two effects each (one of them with latency) and full modulation racks routed to their effects,
// their instruments' parameters (as a built-in's and as a plug-in's), volume and pan, sends pre and post fader into two return buses with effects, a master effect,
// and one track effect replaced by a prepared one in every buffer (2,000 replacements).
TEST(AudioThreadAllocation, ThirtyTwoTracksOnTheMixBusWithRacksAndReplacementsAllocateNothing) {
    for (bool pooled : {true, false}) {
        SCOPED_TRACE(pooled ? "pooled" : "serial");
        test::CommandRig rig;
        rig.state().pooled_render = pooled;
        // What the handlers leave of the messages (the prepared room of each modulator command)
        // goes to the collector, as in the engine.
        rig.state().links.spent = commands::SpentCommands::make(4096);
        rig.bus().add_return_bus("Verb");
        rig.bus().add_return_bus("Delay");
        rig.bus().sync_tracks(32);
        auto route = [](commands::RouteKind kind, uint64_t slot, uint64_t param) {
            commands::ModRouteTarget t;
            t.type = static_cast<uint32_t>(kind);
            t.slot = slot;
            t.param = param;
            return t;
        };
        auto instrument_route = [](commands::RouteKind kind, uint32_t id) {
            commands::ModRouteTarget t;
            t.type = static_cast<uint32_t>(kind);
            t.param_id = id;
            return t;
        };
        const std::vector<nodes::InstrumentParameter> table = {
            {"Oscillator One Coarse Tune", -24.0, 24.0, 0.0, 3, 0},
            {"Filter Envelope Release Time", 0.0, 10.0, 0.5, 7, 0},
            {"Output Level After The Filter", 0.0, 1.0, 0.8, 11, 0}};
        for (uint64_t t = 0; t < 32; ++t) {
            rig.add_track(std::make_unique<SteadyInstrument>(0.01f * static_cast<float>(t + 1), table));
            // Room for the modulator records, as a track arrives prepared for its rack.
            rig.project().tracks[t].modulation_rack.reserve(commands::modulator_room);
            rig.send(commands::prepared_track_effect(std::make_unique<RangedGain>(0.8f), t));
            rig.send(commands::prepared_track_effect(std::make_unique<test::LatencyFx>(static_cast<uint32_t>(t)), t));
            rig.send(cmd::SetTrackSendLevel{t, 0, 0.2f});
            rig.send(cmd::SetTrackSendLevel{t, 1, 0.1f});
            rig.send(cmd::SetTrackSendPreFader{t, 1, true});
            for (uint8_t m = 0; m < commands::modulator_room; ++m) {
                const Uuid id = Uuid::new_v4();
                const uint8_t kind = static_cast<uint8_t>(m % 8 == 1 ? 0 : m % 8);
                rig.send(commands::prepare_add_modulator({0, t}, model::OwnerInstrument{}, "M", id, kind));
                rig.send(cmd::AddModRouting{{0, t}, route(commands::RouteKind::FxParam, 0, 0), id, 0.05f});
                rig.send(cmd::AddModRouting{{0, t}, route(commands::RouteKind::TrackVolume, 0, 0), id, 0.01f});
                rig.send(cmd::AddModRouting{{0, t}, route(commands::RouteKind::TrackPan, 0, 0), id, 0.01f});
                rig.send(cmd::AddModRouting{{0, t}, route(commands::RouteKind::MasterFxParam, 0, 0), id, 0.01f});
                rig.send(cmd::AddModRouting{{0, t}, instrument_route(commands::RouteKind::SynthParam, 7), id, 0.02f});
                rig.send(cmd::AddModRouting{{0, t}, instrument_route(commands::RouteKind::PluginParam, 11), id, 0.02f});
            }
        }
        rig.send(commands::prepared_master_effect(std::make_unique<RangedGain>(0.9f)));
        rig.send(commands::prepared_return_effect(std::make_unique<test::LatencyFx>(64), 0));
        rig.send(commands::prepared_return_effect(std::make_unique<RangedGain>(0.7f), 1));
        // The master's and the returns' own racks on their effects, which run step by step too.
        for (const commands::RackLocation at : {commands::RackLocation{2, 0}, {1, 0}, {1, 1}}) {
            const Uuid id = Uuid::new_v4();
            rig.send(commands::prepare_add_modulator(at, model::OwnerInstrument{}, "M", id, 0));
            auto target =
                route(at.kind == 2 ? commands::RouteKind::MasterFxParam : commands::RouteKind::ReturnFxParam, 0, 0);
            target.return_index = at.index;
            rig.send(cmd::AddModRouting{at, target, id, 0.05f});
        }
        rig.send(cmd::Play{});
        for (uint8_t t = 0; t < 32; ++t) rig.send(cmd::LiveNoteOn{t, static_cast<uint8_t>(40 + t), 100});

        allocations = 0;
        frees = 0;
        double energy = 0.0;
        const int buffers = pooled ? 2000 : 200;
        for (int i = 0; i < buffers; ++i) {
            // Built where a loader thread would build it; only the buffer runs on the audio thread.
            if (i > 0)
                rig.send(commands::prepared_track_effect(std::make_unique<RangedGain>(0.5f + 0.0001f * i),
                                                         static_cast<uint64_t>(i % 32), 0));
            counting = true;
            energy += std::abs(rig.backend.pump(128)[0]);
            counting = false;
            rig.collect();
        }
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        EXPECT_GT(energy, 0.0) << "the render was not silent";
        auto* rack = dynamic_cast<commands::EditableRack*>(rig.bus().track_racks[31].get());
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(rack->slots().size(), commands::modulator_room) << "the racks are full";
        const auto& routes = rack->slots().back().routes;
        ASSERT_EQ(routes.size(), 6u);
        EXPECT_EQ(routes[4].range, 10.0f) << "the instrument's own span";
        EXPECT_EQ(routes[5].range, 1.0f);
        EXPECT_EQ(rig.bus().track_fx_chains[31].effects.size(), 2u);
        for (auto* bus_rack : {rig.bus().master_rack.get(), rig.bus().return_racks[1].get()}) {
            auto* editable = dynamic_cast<commands::EditableRack*>(bus_rack);
            ASSERT_NE(editable, nullptr);
            EXPECT_EQ(editable->slots().size(), 1u) << "the bus racks are routed";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A scripted mix of edits, queries and settings across the command areas, prepared by the test
// (the sender) and applied buffer by buffer: nothing is allocated or freed on the audio thread.
// What the handlers leave of the messages goes to the garbage channel, drained between buffers
// with counting off, as the collector thread would.

#include "../commands/command_fixture.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/tempo_meter.hpp"
#include "commands/areas/queries.hpp"

namespace {

struct Script {
    test::CommandFixture f{4};
    std::vector<model::Track> ui;  // the sender's copy of the tracks
    std::vector<model::ArrangementClip> original;
    std::vector<rt::Receiver<commands::ParamAnswer>> param_answers;
    std::vector<rt::ReplyReceiver<uint64_t>> counts;
    std::vector<rt::ReplyReceiver<std::optional<std::pair<uint32_t, float>>>> touched;

    Script() {
        auto& s = f.e.state();
        f.add_arrangement_clip(0, 48000, 96000);
        f.add_arrangement_clip(0, 0, 24000);
        s.project.markers.reserve(16);
        s.project.scenes.resize(4);
        auto& clip = f.track(1).clips[0];
        clip.cc_lanes.reserve(4);
        clip.cc_lanes.push_back(model::MidiCCLane::make_default());
        auto lane = model::AutomationLane::make_default();
        lane.param_id = 3;
        f.track(2).automation.lanes.push_back(lane);
        f.bus->add_return_bus("Return");
        for (auto* i : f.instruments) i->state.clear();
        original = f.arrangement(0);
        ui = s.project.tracks;
    }

    std::vector<commands::EngineCommand> round(int r) {
        std::vector<commands::EngineCommand> out;
        const auto push = [&](auto c) { out.emplace_back(std::move(c)); };
        const uint8_t k = static_cast<uint8_t>(40 + r % 20);
        push(cmd::SetTrackName{r % 2 ? "Lead" : "Bass", 1});
        push(cmd::SetTrackColor{1, k, 2, 3});
        push(cmd::SetTrackHeight{1, 60.0f + r % 5});
        push(cmd::SetTrackSolo{3, r % 2 == 0});
        // Split and duplicate, prepared from the sender's copy, then the list put back.
        auto split = commands::prepare_split_command(ui, 0, 0, 60000 + 10 * static_cast<uint64_t>(r), 48000.0f, 120.0f);
        ui[0].arrangement.clips = split.prepared.clips;
        push(std::move(split));
        push(cmd::SetArrangementClips{original, 0});
        ui[0].arrangement.clips = original;
        auto dup = commands::prepare_duplicate_command(ui, 0, 1);
        push(std::move(dup));
        push(cmd::SetArrangementClips{original, 0});
        push(cmd::SetArrangementClipGain{0, 0, 0.5f + 0.01f * (r % 10)});
        push(cmd::SetArrangementClipMuted{0, 1, r % 2 == 1});
        push(cmd::SetArrangementClipFades{0, 0, 100, 200, model::FadeCurve::Linear});
        push(cmd::SetArrangementClipStart{0, 1, 10});
        push(commands::prepare_tempo_map({{4.0, 100.0, model::TempoCurve::Step}, {0.0, 120.0, model::TempoCurve::Step}}));
        push(commands::prepare_time_signature_map({{2, 3, 4}, {0, 4, 4}}));
        push(cmd::SetPunchRegion{model::PunchRegion{}});
        push(cmd::SetMeteringMode{static_cast<uint8_t>(r % 4)});
        push(cmd::AddMarker{model::ArrangementMarker{static_cast<double>(r % 7), "m", {1, 2, 3}, std::nullopt}});
        push(cmd::RemoveMarker{0});
        push(commands::prepare_swing_command(0.25f * (r % 3)));
        push(cmd::SetLoopRegion{0.0, 8.0, r % 2 == 0});
        push(cmd::SetScene{"S", std::nullopt, static_cast<uint64_t>(r % 4)});
        push(cmd::SetCcLaneEnabled{1, 0, 0, r % 2 == 0});
        push(cmd::SetCcLaneInterpolation{1, 0, 0, static_cast<uint8_t>(r % 2)});
        push(cmd::ClearCcLane{1, 0, 0});
        push(cmd::SetTrackAutomationLaneArmed{2, {model::autom_target::TrackVolume{}, {}}, r % 2 == 0});
        auto [ptx, prx] = rt::bounded<commands::ParamAnswer>(2);
        push(cmd::GetTrackParams{std::move(ptx), 0, commands::prepare_param_answer(16)});
        param_answers.push_back(std::move(prx));
        auto [ctx_, crx] = rt::reply_channel<uint64_t>();
        push(cmd::GetAuxOutputCount{std::move(ctx_), 0});
        counts.push_back(std::move(crx));
        auto [ttx, trx] = rt::reply_channel<std::optional<std::pair<uint32_t, float>>>();
        push(cmd::GetLastTouchedParam{std::move(ttx), 1});
        touched.push_back(std::move(trx));
        push(cmd::SetTrackSendLevel{0, 0, 0.1f * (r % 5)});
        push(cmd::SetTrackSendPreFader{1, 0, r % 2 == 0});
        push(cmd::SetMonitorDim{r % 2 == 0});
        push(cmd::SetListenMode{static_cast<uint8_t>(r % 3)});
        push(cmd::SetMasterGain{0.8f});
        push(cmd::SetReturnBusLevel{0, 0.7f});
        push(cmd::LiveNoteOn{2, k, 90});
        push(cmd::LiveNoteOff{2, k});
        push(cmd::PreviewNote{3, 256, k, 100});
        push(cmd::SetTrackIsGroup{3, r % 2 == 0});
        push(cmd::SetTrackGroupTarget{1, std::nullopt});
        push(cmd::FreezeTrack{std::nullopt, 2, 5});
        push(cmd::UnfreezeTrack{2});
        push(cmd::SetTrackMidiOutput{model::MidiOutputConfig{}, 2});
        push(cmd::SetClip{std::make_unique<model::Clip>(ui[1].clips[1]), 1, 1, {}, nullptr});
        push(cmd::SetClipType{1, 1, static_cast<uint8_t>(r % 2)});
        push(cmd::SetModRoutingAmount{{0, 0}, Uuid{}, 0, 0.5f});
        push(cmd::RotateSequencedMidiRow{0, 0, 0, 1});
        push(cmd::SetSequencedFxStepCount{{}, 0, 8});
        push(cmd::SetDrumSynthChannelMute{0, 1, true});
        push(cmd::SetTrackTrim{0, 1.0f});
        return out;
    }

    void drain_garbage() {
        while (auto g = f.e.gc_rx.try_recv()) g->reset();
        param_answers.clear();
        counts.clear();
        touched.clear();
    }
};

}  // namespace

TEST(AudioThreadAllocation, ScriptedCommandMixAllocatesNothing) {
    Script script;
    auto& e = script.f.e;
    // Settle: first use of every path happens here.
    for (int r = 0; r < 8; ++r) {
        for (auto& c : script.round(r)) e.send(std::move(c));
        e.backend.pump(256);
        script.drain_garbage();
    }
    allocations = 0;
    frees = 0;
    size_t sent = 0;
    for (int r = 0; r < 120; ++r) {
        auto batch = script.round(r);
        sent += batch.size();
        for (auto& c : batch) e.send(std::move(c));
        counting = true;
        e.backend.pump(256);
        counting = false;
        script.drain_garbage();
    }
    EXPECT_GT(sent, 5000u);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(e.state().project.tracks[1].name, "Lead");
    EXPECT_EQ(e.state().project.tracks[0].arrangement.clips.size(), 2u);
    EXPECT_EQ(e.state().project.tempo_map.points.front().beat, 0.0);
}

// ---- parameter queries ----

#include "builtin_fx/transient_shaper.hpp"
#include "commands/areas/track_setup.hpp"

// The lane chooser and the instrument panel ask for parameter lists while the engine plays. The
// names here are longer than a string keeps in place, as a plug-in's and many effects' are: an
// answer that copied them would allocate on the audio thread.
TEST(AudioThreadAllocation, ParameterQueriesAllocateNothing) {
    test::CommandRig rig(64);
    rig.state().links.spent = commands::SpentCommands::make(4096);
    const std::vector<nodes::InstrumentParameter> table = {
        {"Oscillator One Coarse Tune", -24.0, 24.0, 0.0, 3, 0},
        {"Filter Envelope Release Time", 0.0, 10.0, 0.5, 7, 0}};
    rig.send(commands::prepare_add_track("Lead", std::nullopt, std::make_unique<SteadyInstrument>(0.1f, table),
                                         Uuid::new_v4(), nullptr, 0));
    rig.send(commands::prepared_track_effect(std::make_unique<builtin_fx::TransientShaperEffect>(), 0));
    rig.send(cmd::Play{});
    rig.send(cmd::LiveNoteOn{0, 60, 100});

    std::vector<rt::Receiver<nodes::ParameterTableRef>> instrument_rx;
    std::vector<rt::Receiver<commands::ParamAnswer>> track_rx;
    const auto ask = [&] {
        auto [itx, irx] = rt::bounded<nodes::ParameterTableRef>(1);
        rig.send(cmd::GetInstrumentParams{std::move(itx), 0});
        instrument_rx.push_back(std::move(irx));
        auto [ttx, trx] = rt::bounded<commands::ParamAnswer>(1);
        rig.send(cmd::GetTrackParams{std::move(ttx), 0, commands::prepare_param_answer()});
        track_rx.push_back(std::move(trx));
    };
    for (int i = 0; i < 4; ++i) {  // settle
        ask();
        rig.backend.pump(256);
        rig.collect();
    }
    instrument_rx.clear();
    track_rx.clear();

    allocations = 0;
    frees = 0;
    for (int i = 0; i < 200; ++i) {
        ask();
        counting = true;
        rig.backend.pump(256);
        counting = false;
        rig.collect();
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);

    // Every query was answered, with the names.
    ASSERT_EQ(instrument_rx.size(), 200u);
    for (auto& rx : instrument_rx) {
        auto a = rx.try_recv();
        ASSERT_TRUE(a && *a);
        ASSERT_EQ((*a)->parameters.size(), 2u);
        EXPECT_EQ((*a)->parameters[1].name, table[1].name);
    }
    for (auto& rx : track_rx) {
        auto a = rx.try_recv();
        ASSERT_TRUE(a);
        const auto entries = commands::automatable_params(*a);
        ASSERT_EQ(entries.size(), 3u + 2u + builtin_fx::TransientShaperEffect::table().size());
        EXPECT_EQ(entries[4].name, "Filter Envelope Release Time");
        EXPECT_EQ(entries[4].value, 0.5f);
        EXPECT_EQ(entries[5].group, "Transient Shaper");
        EXPECT_EQ(entries[5].target, model::AutomTarget(model::autom_target::FxParam{0, 0}));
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

// The interface sends a whole lane after every edit. Replacing lanes of 2,000 points on a
// playing track (two lanes of one slot that share a number among them) swaps the lists in and
// hands the old ones back with the message, and a lane the engine does not have yet fits into
// the room the sender reserved: nothing is allocated or freed while it plays.
TEST(AudioThreadAllocation, ReplacingLanesOfTwoThousandPointsWhilePlayingAllocatesNothing) {
    test::SequencingEngine e(512);
    auto track = model::Track::make_default();
    model::ArrangementClip clip;
    clip.length.samples = 64 * 24000;
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.source_clip_index = 0;
    for (int n = 0; n < 8; ++n) clip.midi_notes.push_back(test::note_at(n, 0.5, static_cast<uint8_t>(60 + n)));
    track.arrangement.clips.push_back(clip);
    auto segments = [](int round) {
        model::AutomSegment g;
        g.id = 1;
        g.length_beats = 64;
        for (int i = 0; i < 2000; ++i)
            g.points.push_back({i * 0.032, 0.5f + 0.4f * std::sin(0.01f * static_cast<float>(i + round))});
        return std::vector<model::AutomSegment>{g};
    };
    const std::vector<commands::LaneKey> keys = {{model::autom_target::TrackVolume{}, {}},
                                                 {model::autom_target::TrackVolume{}, 0},
                                                 {model::autom_target::TrackPan{}, 0}};
    for (const auto& k : keys) {
        model::AutomationLane lane;
        lane.target = k.target;
        lane.clip_scope = k.clip_scope;
        lane.segments = segments(0);
        track.automation.lanes.push_back(lane);
    }
    e.add_track(std::move(track));
    e.play();
    auto replace = [&](int r, bool counted) {
        const auto& k = keys[static_cast<size_t>(r) % keys.size()];
        (void)e.tx.try_send(commands::EngineCommand(
            cmd::SetTrackAutomationLane{k.target, segments(r), std::pair{0.0, 1.0}, 0, 0x8000'0000u, k.clip_scope, {}}));
        counting = counted;
        e.backend.pump(512);
        counting = false;
        while (e.gc_rx.try_recv()) {
        }
    };
    for (int r = 0; r < 32; ++r) replace(r, false);  // settle: first use of every path happens here

    allocations = 0;
    frees = 0;
    for (int r = 1; r <= 60; ++r) replace(r, true);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    const auto& lanes = e.state().project.tracks[0].automation.lanes;
    ASSERT_EQ(lanes.size(), 3u) << "each replacement found its own lane";
    for (const auto& l : lanes) EXPECT_EQ(l.segments.at(0).points.size(), 2000u);

    const std::vector<commands::LaneKey> fresh = {{model::autom_target::TrackTrim{}, {}},
                                                  {model::autom_target::TrackTrim{}, 0},
                                                  {model::autom_target::SynthParam{7}, {}},
                                                  {model::autom_target::PluginParam{7}, 0}};
    for (const auto& k : fresh) {
        (void)e.tx.try_send(commands::EngineCommand(cmd::SetTrackAutomationLane{
            k.target, segments(1), std::pair{0.0, 1.0}, 0, 7, k.clip_scope, commands::prepare_lane_room(lanes.size())}));
        counting = true;
        e.backend.pump(512);
        counting = false;
        while (e.gc_rx.try_recv()) {
        }
    }
    EXPECT_EQ(allocations.load(), 0) << "a new lane was made on the audio thread";
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(lanes.size(), 7u);
}

// Removing an effect takes its modulators and their records out of the rack and the track: what
// goes leaves with the spent messages instead of being freed on the audio thread.
TEST(AudioThreadAllocation, RemovingAnEffectWithModulatorsFreesNothing) {
    test::CommandRig rig;
    rig.state().links.spent = commands::SpentCommands::make(64);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    for (int i = 0; i < 3; ++i) rig.send(commands::prepared_track_effect(std::make_unique<test::GainFx>(1.0f), 0));
    rig.backend.pump(256);
    auto rack = std::make_unique<test::SlotRack>();
    auto& slots = rack->slots();
    rig.bus().track_racks[0] = std::move(rack);
    auto& records = rig.project().tracks[0].modulation_rack;
    for (uint64_t owner : {0u, 1u, 1u, 2u}) {
        commands::ModulatorSlot slot;
        slot.uuid = Uuid::new_v4();
        slot.owner = model::OwnerFx{owner};
        slot.name = "A modulator with a long name " + std::to_string(owner);
        slot.routes.reserve(commands::max_routes_per_modulator);
        slot.routes.push_back({});
        slot.routes.back().target.type = static_cast<uint32_t>(commands::RouteKind::FxParam);
        slot.routes.back().target.slot = owner;
        slots.push_back(std::move(slot));
        auto& record = records.emplace_back();
        record.owner = model::OwnerFx{owner};
        record.id = "a record id longer than the short-string room " + std::to_string(owner);
        record.routings.push_back({"fx_param", 0, owner, 0, 0, 0.5f, true});
    }
    records.reserve(8);

    allocations = 0;
    frees = 0;
    rig.send(cmd::RemoveTrackEffect{0, 1});
    counting = true;
    rig.backend.pump(256);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[1].owner, (model::ModulatorOwner{model::OwnerFx{1}})) << "the one after the removed slot moved down";
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].routings.size() == 1 && records[1].routings.size() == 1);
    rig.state().links.spent->drain();
    rig.collect();
}

// ---- recording starts and stops ----

#include "commands/recording_commands.hpp"
#include "model/drum_pattern.hpp"
#include "recorder/recorder.hpp"
#include "sampler/sample_source.hpp"

#include <thread>

// Starting and stopping a recording, at once and at the next boundary, over clips with CC lanes,
// step parameter lanes and a drum pattern: the session material is copied and decoded by the
// recorder thread, never on the audio thread.
TEST(AudioThreadAllocation, RecordingStartsAndStopsAllocateNothing) {
    auto rig = std::make_unique<test::CommandRig>();
    rig->add_track(std::make_unique<SteadyInstrument>(0.1f));
    rig->add_track(std::make_unique<SteadyInstrument>(0.1f), std::string(sampler::drum_synth_uri));
    auto& tracks = rig->project().tracks;
    auto& clip = tracks[0].clips[1];
    clip.name = "A clip name longer than any short-string buffer";
    clip.length = 2.0;
    model::MidiCCLane lane;
    lane.points = {{0.0, 0}, {1.0, 127}};
    clip.cc_lanes.push_back(lane);
    model::ModulationTarget target;
    target.name = "A step lane name longer than any short-string buffer";
    target.lane.steps = {0, 64, 127, 32};
    target.lane.loop_end = 4;
    clip.step_sequencer.modulation_targets.push_back(target);
    tracks[0].active_clip_index = 1;
    zirkan::Pattern pattern;
    pattern.channels[0].length = 32;
    tracks[1].clips[0].zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
    tracks[1].active_clip_index = 0;
    auto recorder_thread = recorder::spawn_joinable(std::move(rig->recorder_rx), std::make_shared<assets::SharedAudioPool>(), 48000.0f);
    ASSERT_TRUE(recorder_thread.ok());
    rig->send(cmd::Play{});
    for (int i = 0; i < 16; ++i) rig->backend.pump(256);

    auto& cells = *rig->state().cells;
    // Pumps buffers (counted) until `done`; the recorder answers in its own time.
    auto pump_until = [&](auto done) {
        for (int i = 0; i < 100000 && !done(); ++i) {
            counting = true;
            rig->backend.pump(256);
            counting = false;
            if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return done();
    };
    allocations = 0;
    frees = 0;
    for (bool at_boundary : {false, true}) {
        SCOPED_TRACE(at_boundary ? "at the boundary" : "at once");
        rig->send(cmd::StartRecording{});
        ASSERT_TRUE(pump_until([&] { return cells.record_pending.load(); }));
        auto [reply_tx, reply_rx] = rt::reply_channel<core::RecordedTakes>();
        if (at_boundary) rig->send(cmd::StopRecordingAtBoundary{std::move(reply_tx)});
        else rig->send(cmd::StopRecording{std::move(reply_tx)});
        ASSERT_TRUE(pump_until([&] { return !cells.record_pending.load(); }));
        EXPECT_TRUE(reply_rx.recv_timeout(std::chrono::seconds(10)).has_value()) << "the recorder answered";
        ASSERT_TRUE(pump_until([&] { return !rig->state().links.session_read->is_lent(); }));
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    rig.reset();  // the recorder's last sender goes
    recorder_thread.value().join();
}

// ---- session clip changes onto sampled clips ----

namespace {

// Sampled settings that differ in size by `variant`: copying one over another would grow or
// shrink storage. The file's load stays pending: the track takes the settings, the session's
// sampler pass (which copies settings of its own) waits for the asset.
model::SamplerData sampled_settings(uint32_t variant) {
    auto s = model::SamplerData::make_default();
    s.source_path = "/a/sample/path/longer/than/any/short/string/" + std::string(40 * variant, 'x') + ".wav";
    for (uint32_t k = 0; k < 2 + 3 * variant; ++k) {
        model::SliceMarker slice;
        slice.start_frame = 1000u * static_cast<uint64_t>(k);
        slice.name = "a slice name longer than the short-string room " + std::to_string(k);
        s.slices.push_back(slice);
    }
    s.warp_markers = {{0, 0.0}, {48000, 2.0 + variant}};
    return s;
}

model::Clip sampled_clip(uint32_t variant) {
    auto c = model::Clip::make_default();
    c.length = 1.0;
    c.sampler = sampled_settings(variant);
    return c;
}

// Launches `slot` on the first `tracks` tracks and renders, counting what the audio thread
// allocates and frees, until each plays it; each must then play the clip's settings.
void change_to(test::CommandRig& rig, size_t tracks, uint64_t slot) {
    for (uint64_t t = 0; t < tracks; ++t) rig.send(cmd::LaunchClip{t, slot});
    auto& list = rig.project().tracks;
    auto all_changed = [&] {
        if (list.size() < tracks) return false;
        for (size_t t = 0; t < tracks; ++t)
            if (list[t].active_clip_index != slot) return false;
        return true;
    };
    for (int i = 0; i < 2000 && !all_changed(); ++i) {
        counting = true;
        rig.backend.pump(256);
        counting = false;
    }
    ASSERT_TRUE(all_changed()) << "slot " << slot;
    for (size_t t = 0; t < tracks; ++t) {
        ASSERT_TRUE(list[t].sampler.has_value());
        EXPECT_EQ(*list[t].sampler, list[t].clips[slot].sampler) << "track " << t << " plays slot " << slot;
    }
}

}  // namespace

// A track that changes between two sampled clips takes each clip's settings by swapping in a
// prepared copy: once each clip has been handed over, the changes allocate and free nothing.
// (These clips were put into the model directly, so no command prepared copies of them.)
TEST(AudioThreadAllocation, SessionClipChangesOntoSampledClipsAllocateNothing) {
    test::CommandRig rig;
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    auto& track = rig.project().tracks[0];
    for (uint32_t slot = 0; slot < 2; ++slot) track.clips[slot] = sampled_clip(slot);
    rig.send(cmd::Play{});
    change_to(rig, 1, 0);  // each clip's first hand-over makes its copy
    change_to(rig, 1, 1);
    for (int i = 0; i < 16; ++i) rig.backend.pump(256);

    allocations = 0;
    frees = 0;
    for (int round = 0; round < 4; ++round)
        for (uint64_t slot : {0u, 1u}) change_to(rig, 1, slot);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    rig.collect();
}

// The clips of a loaded project come with prepared copies: from the very first change onto a
// sampled clip, on every track, nothing is allocated or freed.
TEST(AudioThreadAllocation, FirstChangesOntoSampledClipsOfALoadedProjectAllocateNothing) {
    constexpr size_t tracks = 4;
    test::CommandRig rig;
    auto project = std::make_unique<model::Project>(model::Project::make_default());
    std::vector<nodes::InstrumentNodePtr> instruments;
    for (size_t t = 0; t < tracks; ++t) {
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.clips.assign(3, model::Clip::make_default());
        track.clips[0] = sampled_clip(static_cast<uint32_t>(t));
        track.clips[2] = sampled_clip(static_cast<uint32_t>(t) + 1);
        project->tracks.push_back(std::move(track));
        instruments.push_back(std::make_unique<SteadyInstrument>(0.1f));
    }
    rig.send(commands::prepare_load_project(std::move(project), std::move(instruments)));
    rig.send(cmd::Play{});
    for (int i = 0; i < 16; ++i) rig.backend.pump(256);
    ASSERT_EQ(rig.project().tracks.size(), tracks);
    rig.collect();

    allocations = 0;
    frees = 0;
    for (uint64_t slot : {0u, 2u, 0u, 2u}) change_to(rig, tracks, slot);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    rig.collect();
}

// A clip delivered by SetClip or CopyClip brings its prepared copy, and so do the clips of a
// duplicated track: launching them, stopped (the launch command takes the settings) or playing
// (the session does), allocates nothing.
TEST(AudioThreadAllocation, ClipsDeliveredByCommandsLaunchWithoutAllocating) {
    test::CommandRig rig;
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    rig.project().tracks[0].clips.assign(4, model::Clip::make_default());
    rig.project().tracks[0].clips[3] = sampled_clip(2);  // the copy's source, put in directly
    const auto& sent = rig.project().tracks;             // the sender's copy equals the engine's here
    rig.send(commands::prepare_set_clip(sent, sampled_clip(0), 0, 0));
    rig.send(commands::prepare_set_clip(sent, sampled_clip(1), 0, 1));
    rig.send(commands::prepare_copy_clip(sent, 0, 3, 2));
    for (int i = 0; i < 4; ++i) rig.backend.pump(256);
    rig.send(commands::prepare_duplicate_track(sent[0], 0, Uuid::new_v4(), std::make_unique<SteadyInstrument>(0.1f), {}, {}));
    for (int i = 0; i < 4; ++i) rig.backend.pump(256);
    ASSERT_EQ(rig.project().tracks.size(), 2u);
    rig.collect();

    allocations = 0;
    frees = 0;
    for (uint64_t slot : {0u, 1u, 2u}) change_to(rig, 2, slot);  // stopped
    rig.send(cmd::Play{});
    for (uint64_t slot : {0u, 2u, 1u, 0u}) change_to(rig, 2, slot);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    rig.collect();
}

// A prepared copy that an edit of its clip's settings made stale is not swapped in: the track
// plays the edited settings.
TEST(AudioThreadAllocation, APreparedCopyMadeStaleByAnEditIsNotTaken) {
    test::CommandRig rig;
    auto project = std::make_unique<model::Project>(model::Project::make_default());
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    for (uint32_t slot = 0; slot < 3; ++slot) track.clips.push_back(sampled_clip(slot));
    project->tracks.push_back(std::move(track));
    std::vector<nodes::InstrumentNodePtr> instruments;
    instruments.push_back(std::make_unique<SteadyInstrument>(0.1f));
    rig.send(commands::prepare_load_project(std::move(project), std::move(instruments)));
    rig.send(cmd::Play{});
    change_to(rig, 1, 0);
    // Slot 1's settings change while the track plays slot 0; its prepared copy is now stale.
    auto edited = sampled_settings(3);
    edited.slices.pop_back();
    rig.send(commands::prepare_clip_sampler(edited, 0, 1));
    for (int i = 0; i < 4; ++i) rig.backend.pump(256);
    ASSERT_EQ(rig.project().tracks[0].clips[1].sampler, edited);
    change_to(rig, 1, 2);
    change_to(rig, 1, 1);
    EXPECT_EQ(*rig.project().tracks[0].sampler, edited);
    change_to(rig, 1, 0);
    change_to(rig, 1, 1);
    rig.collect();
}

// A burst of note edits as the piano roll sends them, on a playing 2,000-note clip: a whole-clip
// replacement, then changed, removed and added notes. The clips a load or a replacement brings
// have room for the additions, and the whole burst is in place after one buffer.
TEST(AudioThreadAllocation, ANoteEditBurstOnAPlayingTwoThousandNoteClipAllocatesNothing) {
    test::CommandRig rig;
    rig.state().links.spent = commands::SpentCommands::make(4096);
    auto note = [](double start, uint8_t key, uint8_t velocity) {
        model::Note n = model::Note::make_default();
        n.start = start;
        n.duration = 0.2;
        n.key = key;
        n.velocity = velocity;
        return n;
    };
    model::Clip clip = model::Clip::make_default();
    clip.length = 500.0;
    for (int i = 0; i < 2000; ++i) clip.notes.push_back(note(i * 0.25, static_cast<uint8_t>(36 + i % 48), 100));
    auto project = std::make_unique<model::Project>(model::Project::make_default());
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.clips.push_back(clip);
    project->tracks.push_back(std::move(track));
    std::vector<nodes::InstrumentNodePtr> instruments;
    instruments.push_back(std::make_unique<SteadyInstrument>(0.1f));
    rig.send(commands::prepare_load_project(std::move(project), std::move(instruments)));
    rig.send(cmd::Play{});
    rig.send(cmd::LaunchClip{0, 0});
    auto launched = [&] { return !rig.project().tracks.empty() && rig.project().tracks[0].active_clip_index == 0u; };
    for (int i = 0; i < 200 && !launched(); ++i) rig.backend.pump(512);
    ASSERT_TRUE(launched());
    for (int i = 0; i < 8; ++i) rig.backend.pump(512);
    rig.collect();

    // What the editor holds after the burst, built the same way.
    auto expected = clip.notes;
    for (auto& n : expected) n.velocity = 90;
    rig.send(commands::prepare_set_clip({}, [&] {
        model::Clip c = clip;
        c.notes = expected;
        return c;
    }(), 0, 0));
    for (int i = 0; i < 64; ++i) {
        auto changed = expected[i];
        changed.velocity = 30;
        rig.send(cmd::UpdateNote{0, 0, changed.start, changed.key, changed});
        expected[i] = changed;
    }
    for (int i = 64; i < 128; ++i) rig.send(cmd::RemoveNote{0, 0, expected[i].start, expected[i].key});
    expected.erase(expected.begin() + 64, expected.begin() + 128);
    // More additions than removals: the list grows past the size it was sent with.
    for (int i = 0; i < 128; ++i) {
        auto added = note(0.125 + i * 0.5, static_cast<uint8_t>(100 + i % 20), 70);
        rig.send(cmd::AddNote{0, 0, added});
        expected.push_back(added);
    }

    allocations = 0;
    frees = 0;
    counting = true;
    rig.backend.pump(512);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    rig.collect();
    auto order = [](const model::Note& a, const model::Note& b) { return a.start != b.start ? a.start < b.start : a.key < b.key; };
    auto got = rig.project().tracks[0].clips[0].notes;
    std::sort(got.begin(), got.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(got, expected) << "the burst is in place after one buffer";
}

// ---------------------------------------------------------------------------------------------
// Commands whose objects the sender builds and whose storage the sender prepares. Every case
// counts from the first buffer after the engine starts: what the sender made stays on the test
// thread, only the buffers run counted.

#include "builtin_fx/factory.hpp"
#include "builtin_fx/sequenced_fx.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/sequenced_fx.hpp"
#include "commands/areas/track_setup.hpp"
#include "midi_fx/chain.hpp"
#include "model/clip_time.hpp"
#include "nodes/instrument_factory.hpp"
#include "pool/rt_thread_pool.hpp"
#include "sampler/sampler.hpp"
#include "script/script_midi_fx.hpp"
#include "synths/builtin_instruments.hpp"
#include "synths/polysynth/polysynth.hpp"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>

namespace {

constexpr float kRate = 48000.0f;

// Renders `buffers` buffers with counting on, draining the collector between them as its thread would.
void counted_pumps(test::CommandRig& rig, int buffers, size_t frames = 256) {
    for (int i = 0; i < buffers; ++i) {
        counting = true;
        rig.backend.pump(frames);
        counting = false;
        rig.collect();
    }
}

void reset_counts() {
    allocations = 0;
    frees = 0;
}

// As in the engine, what the handlers leave of the messages goes to the collector (which
// `collect` stands for) instead of being destroyed where the handlers ran.
void route_spent(test::CommandRig& rig) { rig.state().links.spent = commands::SpentCommands::make(4096); }

nodes::InstrumentNodePtr builtin_instrument(std::string_view uri) {
    auto& builtins = nodes::instrument_constructors().builtins;
    auto it = builtins.find(uri);
    return it == builtins.end() ? nullptr : it->second(kRate);
}

}  // namespace

TEST(AudioThreadAllocation, BuiltInEffectsAddedReplacedAndLoadedWhilePlayingAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.bus().add_return_bus("Verb");
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    using K = model::FxKind;
    const K kinds[] = {K::Eq, K::Compressor, K::Delay, K::Filter, K::Chorus, K::Limiter, K::Saturator, K::Phaser};
    std::vector<commands::EffectSlotRecord> records;
    for (K k : kinds) records.push_back({k, builtin_fx::create(builtin_fx::FxKind{k}, kRate)->get_state()});
    const commands::EffectChainTarget track{commands::EffectChainTarget::Kind::Track, 0};
    const commands::EffectChainTarget master{commands::EffectChainTarget::Kind::Master, 0};
    reset_counts();
    rig.send(cmd::Play{});
    rig.send(cmd::LiveNoteOn{0, 60, 100});
    for (int round = 0; round < 2; ++round) {
        // Twelve additions outgrow each chain's first storage.
        for (int i = 0; i < 12; ++i) {
            const K k = kinds[i % std::size(kinds)];
            rig.send(commands::prepare_add_track_effect(k, 0, kRate));
            rig.send(commands::prepare_add_return_effect(k, 0, kRate));
            rig.send(commands::prepare_add_master_effect(k, kRate));
            counted_pumps(rig, 2);
        }
        ASSERT_EQ(rig.bus().track_fx_chains[0].effects.size(), 12u);
        for (uint64_t slot = 0; slot < 12; ++slot) {
            rig.send(commands::prepare_replace_effect(track, kinds[(slot + 3) % std::size(kinds)], slot, kRate));
            rig.send(commands::prepare_replace_effect(master, kinds[(slot + 5) % std::size(kinds)], slot, kRate));
            rig.send(cmd::LoadTrackEffectState{records[slot % records.size()].state, 0, slot});
            counted_pumps(rig, 1);
        }
        rig.send(commands::prepare_track_effect_chain(records, 0, kRate));
        rig.send(commands::prepare_return_effect_chain(records, 0, kRate));
        rig.send(commands::prepare_master_effect_chain(records, kRate));
        counted_pumps(rig, 4);
        EXPECT_EQ(rig.bus().track_fx_chains[0].effects.size(), records.size());
        // Emptied chains for the next round.
        rig.send(commands::prepare_track_effect_chain({}, 0, kRate));
        rig.send(commands::prepare_return_effect_chain({}, 0, kRate));
        rig.send(commands::prepare_master_effect_chain({}, kRate));
        counted_pumps(rig, 1);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(rig.bus().master_chain.effects.size(), 0u);
}

// Each play starts the instruments and effects again where they were made (voices, delay lines,
// sweeps and noise sequences): a play started again and again allocates and frees nothing.
TEST(AudioThreadAllocation, PlaysStartedAgainRestartInstrumentsAndEffectsWithoutAllocating) {
    test::CommandRig rig;
    route_spent(rig);
    const std::string_view uris[] = {"builtin://bass-synth",   "builtin://polysynth",  "builtin://reed-synth",
                                     "builtin://violin-synth", "builtin://flute-synth", "builtin://alchemy",
                                     "builtin://piano-synth",  "builtin://iris"};
    for (const auto uri : uris) {
        auto node = builtin_instrument(uri);
        ASSERT_NE(node, nullptr) << uri;
        rig.add_track(std::move(node), std::string(uri));
    }
    using K = model::FxKind;
    for (uint64_t t = 0; t < std::size(uris); ++t)
        for (const K k : {K::Filter, K::Reverb, K::GranularClouds}) rig.send(commands::prepare_add_track_effect(k, t, kRate));
    for (int i = 0; i < 4; ++i) rig.backend.pump(256);
    rig.collect();
    reset_counts();
    for (int round = 0; round < 3; ++round) {
        rig.send(cmd::Play{});
        for (uint64_t t = 0; t < std::size(uris); ++t) rig.send(cmd::LiveNoteOn{t, static_cast<uint8_t>(55 + round), 100});
        counted_pumps(rig, 6);
        rig.send(cmd::Stop{});
        counted_pumps(rig, 6);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    ASSERT_EQ(rig.bus().track_fx_chains[0].effects.size(), 3u);
}

TEST(AudioThreadAllocation, InstrumentsAndMidiEffectsAddedReplacedAndLoadedWhilePlayingAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    const std::string uri(synths::polysynth::uri);
    auto saved = builtin_instrument(uri)->save_state();
    ASSERT_TRUE(saved.ok());
    using MK = model::MidiFxKind;
    const MK kinds[] = {MK::Chord, MK::Velocity, MK::ScaleQuantize, MK::NoteLength, MK::Random, MK::NoteDelay};
    reset_counts();
    rig.send(cmd::Play{});
    rig.send(cmd::LiveNoteOn{0, 60, 100});
    for (int round = 0; round < 4; ++round) {
        auto instrument = builtin_instrument(uri);
        ASSERT_NE(instrument, nullptr);
        rig.send(commands::prepare_replace_instrument("Poly", uri, std::move(instrument), 0));
        auto prepared = synths::prepare_builtin_state(uri, saved.value());
        ASSERT_TRUE(prepared.ok());
        rig.send(cmd::LoadInstrumentState{saved.value(), 0, std::move(prepared).value()});
        rig.send(cmd::LiveNoteOn{0, static_cast<uint8_t>(60 + round), 100});
        counted_pumps(rig, 2);
        for (MK k : kinds) {
            const auto type = model::MidiFxType::of(k);
            rig.send(commands::prepare_add_midi_effect(type, 0, midi_fx::create(type)));
            counted_pumps(rig, 1);
        }
        // The chain loaded whole, then emptied.
        std::vector<model::MidiFxSlotData> slots;
        for (MK k : kinds) slots.push_back(model::MidiFxSlotData{model::MidiFxType::of(k), false, {}});
        rig.send(cmd::SetMidiEffectChain{slots, 0, midi_fx::make_entries(slots)});
        counted_pumps(rig, 2);
        rig.send(cmd::SetMidiEffectChain{{}, 0, midi_fx::make_entries({})});
        counted_pumps(rig, 1);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(rig.project().tracks[0].plugin_path, uri);
    EXPECT_FALSE(rig.project().tracks[0].parameters.empty()) << "the track took the instrument's parameters";
}

// Effects a loader thread built (plug-ins, or a project's saved effects) arrive boxed: a chain
// that fills up moves into storage sent with them.
TEST(AudioThreadAllocation, BoxedEffectsAppendedPastAChainsStorageAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.bus().add_return_bus("Verb");
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    auto boxed = [] { return builtin_fx::create(builtin_fx::FxKind{model::FxKind::Delay}, kRate); };
    reset_counts();
    rig.send(cmd::Play{});
    for (int i = 0; i < 12; ++i) {
        rig.send(commands::prepared_track_effect(boxed(), 0));
        rig.send(commands::prepared_return_effect(boxed(), 0));
        rig.send(commands::prepared_master_effect(boxed()));
        counted_pumps(rig, 1);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(rig.bus().track_fx_chains[0].effects.size(), 12u);
    EXPECT_EQ(rig.bus().master_chain.effects.size(), 12u);
}

// A comparison slot's recall holds master effects outside the chain and puts them back (into a
// chain whose storage is full, too), and lets one go for good: none of it allocates or frees on
// the audio thread.
TEST(AudioThreadAllocation, MasterEffectsHeldPutBackAndDroppedWhilePlayingAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    auto boxed = [] { return builtin_fx::create(builtin_fx::FxKind{model::FxKind::Delay}, kRate); };
    for (int i = 0; i < 8; ++i) rig.send(commands::prepared_master_effect(boxed()));
    auto rack = std::make_unique<test::SlotRack>();
    auto& slots = rack->slots();
    commands::ModulatorSlot owner;
    owner.uuid = Uuid::new_v4();
    owner.owner = model::OwnerFx{3};
    owner.routes.reserve(commands::max_routes_per_modulator);
    for (uint64_t s : {2u, 3u, 5u}) {
        owner.routes.push_back({});
        owner.routes.back().target.type = static_cast<uint32_t>(commands::RouteKind::MasterFxParam);
        owner.routes.back().target.slot = s;
    }
    slots.push_back(std::move(owner));
    rig.bus().master_rack = std::move(rack);
    rig.backend.pump(256);
    const size_t storage = rig.bus().master_chain.effects.capacity();
    reset_counts();
    rig.send(cmd::Play{});
    for (uint64_t key = 1; key <= 3; ++key) {
        rig.send(cmd::ParkMasterEffect{key, key});
        counted_pumps(rig, 1);
    }
    // The chain filled to its storage, then the held ones put back past it.
    while (rig.bus().master_chain.effects.size() < storage) {
        rig.bus().master_chain.effects.push_back(boxed());
    }
    for (uint64_t key = 1; key <= 2; ++key) {
        rig.send(commands::prepare_unpark_master_effect(key, key));
        counted_pumps(rig, 1);
    }
    rig.send(cmd::UnparkMasterEffect{3, 0, true, {}});
    counted_pumps(rig, 2);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(rig.bus().master_chain.effects.size(), storage + 2);
    EXPECT_TRUE(rig.bus().parked_master.empty());
}

// A knob turned on an effect sends one value per frame, for as long as the user drags: each
// must go in without the audio thread building a list.
TEST(AudioThreadAllocation, EffectParameterChangesAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.bus().add_return_bus("Verb");
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    using K = model::FxKind;
    const K kinds[] = {K::Eq, K::Compressor, K::Delay, K::Filter, K::Chorus, K::Limiter, K::Saturator, K::Phaser, K::Reverb};
    for (K k : kinds) {
        rig.send(commands::prepare_add_track_effect(k, 0, kRate));
        rig.send(commands::prepare_add_return_effect(k, 0, kRate));
        rig.send(commands::prepare_add_master_effect(k, kRate));
    }
    using MK = model::MidiFxKind;
    const MK midi_kinds[] = {MK::Arpeggiator, MK::Chord, MK::Velocity, MK::NoteDelay, MK::Marbles};
    for (MK k : midi_kinds) {
        const auto type = model::MidiFxType::of(k);
        rig.send(commands::prepare_add_midi_effect(type, 0, midi_fx::create(type)));
    }
    for (int i = 0; i < 2; ++i) {
        rig.backend.pump(256);
        rig.collect();
    }
    ASSERT_EQ(rig.bus().track_fx_chains[0].effects.size(), std::size(kinds));
    reset_counts();
    rig.send(cmd::Play{});
    rig.send(cmd::LiveNoteOn{0, 60, 100});
    for (int step = 0; step < 8; ++step) {
        const float v = 0.1f * static_cast<float>(step);
        for (uint64_t slot = 0; slot < std::size(kinds); ++slot)
            for (uint64_t p = 0; p < 6; ++p) {
                rig.send(cmd::SetTrackEffectParam{0, slot, p, v});
                rig.send(cmd::SetReturnBusEffectParam{0, slot, p, v});
                rig.send(cmd::SetMasterEffectParam{slot, p, v});
            }
        for (uint64_t slot = 0; slot < std::size(midi_kinds); ++slot)
            for (uint64_t p = 0; p < 6; ++p) rig.send(cmd::SetMidiEffectParam{0, slot, p, v});
        counted_pumps(rig, 1);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// A panel edit reaches any value an effect saves, past its automation table too (the
// multiband's 39, the chorus's feedback, the reverb's freeze): none may build a list.
TEST(AudioThreadAllocation, EditsOfEverySavedValueOfEveryBuiltInEffectAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    using K = model::FxKind;
    const K kinds[] = {K::Eq,      K::Compressor, K::Delay,          K::Filter,         K::Reverb,
                       K::Chorus,  K::Limiter,    K::Saturator,      K::Phaser,         K::MultibandDynamics,
                       K::ModalResonator, K::GranularClouds, K::Gate, K::TransientShaper, K::ConvolutionReverb};
    for (K k : kinds) rig.send(commands::prepare_add_track_effect(k, 0, kRate));
    for (int i = 0; i < 2; ++i) {
        rig.backend.pump(256);
        rig.collect();
    }
    const auto& chain = rig.bus().track_fx_chains[0];
    ASSERT_EQ(chain.effects.size(), std::size(kinds));
    std::vector<std::size_t> lengths;
    for (const auto& fx : chain.effects) lengths.push_back(fx->get_state().values.size());
    reset_counts();
    rig.send(cmd::Play{});
    rig.send(cmd::LiveNoteOn{0, 60, 100});
    for (int step = 0; step < 4; ++step) {
        for (uint64_t slot = 0; slot < std::size(kinds); ++slot) {
            // Within a buffer's share of the queue, so that every edit is taken while counting.
            for (uint64_t i = 0; i < lengths[slot]; ++i)
                rig.send(cmd::SetTrackEffectParam{0, slot, i, step % 2 ? 0.8f : 0.2f + 0.1f * static_cast<float>(i)});
            counted_pumps(rig, 1);
        }
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// A knob on a row of the sequenced effect sends one value per frame while dragged: the row's
// effect must take each without a list being built on the audio thread.
TEST(AudioThreadAllocation, SequencedEffectRowValueEditsAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    rig.send(commands::prepare_add_track_effect(model::FxKind::SequencedFx, 0, kRate));
    const commands::EffectChainTarget t{commands::EffectChainTarget::Kind::Track, 0};
    const std::vector<float> base(11, 0.5f);
    auto row_fx = builtin_fx::create(model::FxKind::Filter, kRate);
    ASSERT_TRUE(row_fx);
    rig.send(cmd::AddSequencedFxRow{t, "Filter", base, 0, std::move(row_fx)});
    rig.send(cmd::Play{});
    rig.send(cmd::LiveNoteOn{0, 60, 100});
    for (int i = 0; i < 2; ++i) {
        rig.backend.pump(256);
        rig.collect();
    }
    reset_counts();
    for (int step = 0; step < 4; ++step) {
        for (uint64_t p = 0; p < base.size(); ++p)
            rig.send(cmd::SetSequencedFxRowBaseValue{t, 0, 0, p, step % 2 ? 0.8f : 0.2f});
        counted_pumps(rig, 1);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// A sidechain key chosen for effects of a playing chain, the later slots first (the list of keys
// grows to each): what the key list needs comes with the command.
TEST(AudioThreadAllocation, ChoosingSidechainKeysWhilePlayingAllocatesNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    for (int k = 0; k < 6; ++k) rig.send(commands::prepare_add_track_effect(model::FxKind::Compressor, 0, kRate));
    rig.send(cmd::Play{});
    for (int i = 0; i < 2; ++i) {
        rig.backend.pump(256);
        rig.collect();
    }
    reset_counts();
    for (const uint64_t slot : {1u, 5u, 3u, 0u}) {
        rig.send(commands::prepare_set_effect_sidechain_source(model::SidechainTrack{1}, 0, slot));
        counted_pumps(rig, 1);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// Rows of the sequenced effect added (past the room the first rows had), removed from the middle,
// the front and the end, and one replaced by removing it and adding another, while the effect
// plays with every row's steps on: each block after each edit allocates and frees nothing, and
// the effect ends with the rows the edits left, in order, each with the grid's step count. So do
// the rows' grids growing to the longest and back.
TEST(AudioThreadAllocation, SequencedEffectRowsAddedAndRemovedWhilePlayingAllocateNothing) {
    struct Edit {
        const char* add;  // a row of this effect is added, or (null) row `remove` is removed
        uint64_t remove;
    };
    const Edit edits[] = {{"Delay", 0},  {"Chorus", 0},     {"Compressor", 0}, {nullptr, 1}, {"Eq", 0},
                          {nullptr, 0},  {"Saturator", 0},  {nullptr, 3},      {nullptr, 2}, {"Phaser", 0},
                          {"Filter", 0}, {"Gate", 0},       {"Limiter", 0},    {nullptr, 4}};
    const std::vector<std::string> left = {"Chorus", "Compressor", "Phaser", "Filter", "Limiter"};
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    rig.send(commands::prepare_add_track_effect(model::FxKind::SequencedFx, 0, kRate));
    const commands::EffectChainTarget t{commands::EffectChainTarget::Kind::Track, 0};
    constexpr uint64_t steps = 4;
    rig.send(cmd::SetSequencedFxStepCount{t, 0, steps});
    auto add = [&](const std::string& name) {
        auto kind = builtin_fx::sequenced_row_kind(name);
        auto fx = builtin_fx::create(kind, kRate);
        ASSERT_TRUE(fx) << name;
        auto values = fx->get_state().values;
        rig.send(commands::prepare_add_sequenced_fx_row(t, name, std::move(values), 0, std::move(fx)));
    };
    auto rows_now = [&] {
        auto* ed = rig.bus().track_fx_chains[0].effects[0]->as<builtin_fx::SequencedFxEditor>();
        return ed->grid().rows.size();
    };
    add("Filter");
    for (uint64_t s = 0; s < steps; ++s) rig.send(cmd::SetSequencedFxCellActive{t, 0, 0, s, true});
    rig.send(cmd::Play{});
    rig.send(cmd::LiveNoteOn{0, 60, 100});
    counted_pumps(rig, 2);
    reset_counts();
    for (const auto& e : edits) {
        if (e.add) {
            add(e.add);
            const uint64_t row = rows_now();  // the new row's number once this block took it
            for (uint64_t s = 0; s < steps; ++s) rig.send(cmd::SetSequencedFxCellActive{t, 0, row, s, true});
        } else {
            rig.send(cmd::RemoveSequencedFxRow{t, 0, e.remove});
        }
        counted_pumps(rig, 3);
    }
    // The grids the rows came with grow to the longest and back, the whole grid's and a row's own.
    for (uint64_t count : {uint64_t{32}, steps}) {
        rig.send(cmd::SetSequencedFxStepCount{t, 0, count});
        rig.send(cmd::SetSequencedFxRowStepCount{t, 0, 1, count == steps ? 0 : count});
        counted_pumps(rig, 2);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    auto* ed = rig.bus().track_fx_chains[0].effects[0]->as<builtin_fx::SequencedFxEditor>();
    ASSERT_NE(ed, nullptr);
    std::vector<std::string> names;
    for (const auto& r : ed->grid().rows) {
        names.push_back(r.fx_type_str);
        EXPECT_EQ(r.grid.size(), steps) << r.fx_type_str;
        EXPECT_TRUE(std::all_of(r.grid.begin(), r.grid.end(), [](const auto& c) { return c.active; })) << r.fx_type_str;
    }
    EXPECT_EQ(names, left);
    ASSERT_EQ(ed->row_effects().size(), left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ(ed->row_effects()[i]->name(), builtin_fx::create(builtin_fx::sequenced_row_kind(left[i]), kRate)->name()) << i;
}

// Edits of a playing sequenced effect that change what its rows own: MIDI rows added (the first
// making the slot's MIDI grid) and removed, a grid whose steps have values of their own cut
// shorter, the MIDI rows' grids grown to the longest and back, and value lists longer than the
// room a row's step state starts with, played at every step. None allocates or frees on the audio
// thread, and each leaves the rows it should.
TEST(AudioThreadAllocation, SequencedRowEditsWhilePlayingAllocateNothing) {
    using MK = model::MidiFxKind;
    const commands::EffectChainTarget t{commands::EffectChainTarget::Kind::Track, 0};
    constexpr uint64_t slot = 1;  // past the first, so that the MIDI grid list grows to it
    auto add_midi = [&](test::CommandRig& rig, MK kind) {
        const auto type = model::MidiFxType::of(kind);
        rig.send(commands::prepare_add_sequenced_midi_fx_row({}, type, 0, slot, midi_fx::create(type)));
    };
    auto midi_rows = [&](test::CommandRig& rig) -> std::vector<mixbus::SequencedMidiRow>& {
        return rig.bus().sequenced_midi_fx[0][slot].rows;
    };
    auto editor = [&](test::CommandRig& rig) {
        return rig.bus().track_fx_chains[0].effects[slot]->as<builtin_fx::SequencedFxEditor>();
    };
    auto all_on = [&](test::CommandRig& rig, uint64_t row) {
        for (uint64_t s = 0; s < commands::max_sequenced_steps; ++s) rig.send(cmd::SetSequencedFxCellActive{t, slot, row, s, true});
    };
    struct Case {
        const char* what;
        std::function<void(test::CommandRig&)> before, edit, check;
    };
    const Case cases[] = {
        {"MIDI rows added and removed", [](test::CommandRig&) {},
         [&](test::CommandRig& rig) {
             for (MK k : {MK::Velocity, MK::Chord, MK::NoteLength, MK::Random, MK::NoteDelay}) {
                 add_midi(rig, k);
                 counted_pumps(rig, 2);
             }
             for (uint64_t row : {2u, 0u, 2u}) {
                 rig.send(cmd::RemoveSequencedMidiRow{0, slot, row});
                 counted_pumps(rig, 2);
             }
             add_midi(rig, MK::ScaleQuantize);
         },
         [&](test::CommandRig& rig) {
             auto& rows = midi_rows(rig);
             ASSERT_EQ(rows.size(), 3u);
             for (const auto& r : rows) EXPECT_EQ(r.grid.size(), 16u);
             EXPECT_NE(rows[0].effect, nullptr);
         }},
        {"a grid with steps of their own cut shorter",
         [&](test::CommandRig& rig) {
             rig.send(cmd::SetSequencedFxStepCount{t, slot, 8});
             for (uint64_t row = 0; row < 2; ++row) {
                 rig.send(commands::prepare_add_sequenced_fx_row(t, "Filter", std::vector<float>(11, 0.5f), slot,
                                                                 builtin_fx::create(model::FxKind::Filter, kRate)));
                 all_on(rig, row);
             }
             rig.send(cmd::SetSequencedFxRowStepCount{t, slot, 1, 8});
             for (uint64_t row = 0; row < 2; ++row)
                 for (uint64_t s = 2; s < 8; ++s)
                     rig.send(cmd::SetSequencedFxCellParams{t, slot, row, s, std::vector<float>(11, 0.25f)});
         },
         [&](test::CommandRig& rig) {
             rig.send(cmd::SetSequencedFxStepCount{t, slot, 4});
             counted_pumps(rig, 2);
             rig.send(cmd::SetSequencedFxRowStepCount{t, slot, 1, 2});
         },
         [&](test::CommandRig& rig) {
             const auto& rows = editor(rig)->grid().rows;
             ASSERT_EQ(rows.size(), 2u);
             EXPECT_EQ(rows[0].grid.size(), 4u);
             EXPECT_EQ(rows[1].grid.size(), 2u);
             EXPECT_FALSE(rows[0].grid[1].params);
             EXPECT_TRUE(rows[0].grid[3].params);
         }},
        {"MIDI rows' grids grown to the longest and back",
         [&](test::CommandRig& rig) {
             add_midi(rig, MK::Velocity);
             add_midi(rig, MK::Chord);
         },
         [&](test::CommandRig& rig) {
             for (uint64_t count : {uint64_t{32}, uint64_t{4}}) {
                 rig.send(cmd::SetSequencedFxStepCount{t, slot, count});
                 rig.send(cmd::SetSequencedMidiRowStepCount{0, slot, 1, count == 4 ? 0 : count});
                 counted_pumps(rig, 2);
             }
             rig.send(cmd::SetSequencedMidiRowStepCount{0, slot, 0, 32});
         },
         [&](test::CommandRig& rig) {
             auto& rows = midi_rows(rig);
             ASSERT_EQ(rows.size(), 2u);
             EXPECT_EQ(rows[0].grid.size(), 32u);
             EXPECT_EQ(rows[1].grid.size(), 4u);
         }},
        {"value lists longer than a step state's first room, played at every step",
         [&](test::CommandRig& rig) {
             rig.send(cmd::SetSequencedFxStepLength{t, slot, 0.0625});
             rig.send(commands::prepare_add_sequenced_fx_row(t, "Filter", std::vector<float>(11, 0.5f), slot,
                                                             builtin_fx::create(model::FxKind::Filter, kRate)));
             all_on(rig, 0);
         },
         [&](test::CommandRig& rig) {
             nodes::EffectState state;
             state.values.assign(100, 0.5f);
             rig.send(cmd::SetSequencedFxRowValues{t, slot, 0, std::move(state)});
             counted_pumps(rig, 4);
             for (uint64_t s = 0; s < 16; s += 2)
                 rig.send(cmd::SetSequencedFxCellParams{t, slot, 0, s, std::vector<float>(130, 0.25f)});
             counted_pumps(rig, 8);
         },
         [&](test::CommandRig& rig) {
             const auto& rows = editor(rig)->grid().rows;
             ASSERT_EQ(rows.size(), 1u);
             EXPECT_EQ(rows[0].base_values.size(), 100u);
             ASSERT_TRUE(rows[0].grid[2].params);
             EXPECT_EQ(rows[0].grid[2].params->size(), 130u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::CommandRig rig;
        route_spent(rig);
        rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
        rig.send(commands::prepare_add_track_effect(model::FxKind::Compressor, 0, kRate));
        rig.send(commands::prepare_add_track_effect(model::FxKind::SequencedFx, 0, kRate));
        c.before(rig);
        rig.send(cmd::Play{});
        rig.send(cmd::LiveNoteOn{0, 60, 100});
        counted_pumps(rig, 2);
        reset_counts();
        c.edit(rig);
        counted_pumps(rig, 3);
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        c.check(rig);
    }
}

// A delay whose times grow while it plays, from the shortest a user can set to the longest (two
// seconds), by automation (a glide) and by a loaded state (a jump), in every mode: the output is
// pinned to the bit as a line sized for the longest time the processor allows rendered it, and
// the audio thread allocates nothing on the way.
TEST(AudioThreadAllocation, DelayTimesGrowingWhilePlayingSoundAsPinnedAndAllocateNothing) {
    struct Case {
        float mode;
        std::uint64_t hash;
    };
    const Case cases[] = {{0.0f, 0xf4de3ad01b6002c8ull},
                         {1.0f, 0xed60970441d83121ull},
                         {2.0f, 0x893363e9efb1e0e2ull},
                         {3.0f, 0xa8b09fc6fc5b630cull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        test::CommandRig rig;
        route_spent(rig);
        rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
        rig.send(commands::prepare_add_track_effect(model::FxKind::Delay, 0, kRate));
        // Times: the main one, taps 2 to 4, the LCR center and right.
        const uint64_t times[] = {0, 7, 8, 9, 14, 15};
        auto set_times = [&](float ms) {
            for (std::size_t k = 0; k < std::size(times); ++k)
                rig.send(cmd::SetTrackEffectParam{0, 0, times[k], std::min(2000.0f, ms * (1.0f - 0.15f * k))});
        };
        rig.send(cmd::SetTrackEffectParam{0, 0, 5, c.mode});
        rig.send(cmd::SetTrackEffectParam{0, 0, 1, 0.7f});
        rig.send(cmd::SetTrackEffectParam{0, 0, 2, 0.5f});
        set_times(1.0f);
        for (int i = 0; i < 2; ++i) {
            rig.backend.pump(256);
            rig.collect();
        }
        ASSERT_EQ(rig.bus().track_fx_chains[0].effects.size(), 1u);
        auto loaded = rig.bus().track_fx_chains[0].effects[0]->get_state();
        for (uint64_t k : times) loaded.values[k] = 1999.0f - static_cast<float>(k);
        reset_counts();
        rig.send(cmd::Play{});
        std::uint64_t hash = 1469598103934665603ull;
        for (int b = 0; b < 1400; ++b) {
            // Notes start and stop, so that the echoes carry onsets from every stretch of time.
            if (b % 90 == 0) rig.send(cmd::LiveNoteOn{0, 60, 100});
            if (b % 90 == 45) rig.send(cmd::LiveNoteOff{0, 60});
            if (b == 60) set_times(20.0f);
            if (b == 150) set_times(375.0f);
            if (b == 330) set_times(1200.0f);
            if (b == 520) set_times(2000.0f);
            if (b == 800) set_times(3.5f);
            if (b == 900) rig.send(cmd::LoadTrackEffectState{loaded, 0, 0});
            counting = true;
            const auto out = rig.backend.pump(256);
            counting = false;
            for (float v : out) hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
            rig.collect();
        }
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}

TEST(AudioThreadAllocation, SixteenModulatorsAddedToARackThatHadNoneAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    ASSERT_EQ(rig.project().tracks[0].modulation_rack.capacity(), 0u) << "no room was made for the records";
    reset_counts();
    rig.send(cmd::Play{});
    for (uint8_t m = 0; m < commands::modulator_room; ++m) {
        rig.send(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "A modulator with a long name", Uuid::new_v4(),
                                                 static_cast<uint8_t>(m % 8 == 1 ? 0 : m % 8)));
        counted_pumps(rig, 1);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(rig.project().tracks[0].modulation_rack.size(), commands::modulator_room);
    auto* rack = dynamic_cast<commands::EditableRack*>(rig.bus().track_racks[0].get());
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(rack->slots().size(), commands::modulator_room);
}

TEST(AudioThreadAllocation, RemovingTracksAndEffectsWhilePlayingAllocatesNothing) {
    test::CommandRig rig;
    route_spent(rig);
    for (int t = 0; t < 6; ++t) {
        rig.add_track(std::make_unique<SteadyInstrument>(0.05f));
        auto& track = rig.project().tracks.back();
        track.name = "A track name longer than any short-string buffer " + std::to_string(t);
        track.clips[0].name = "A clip name longer than any short-string buffer";
        track.clips[0].notes.push_back(test::note_at(0.0, 0.5, 60));
        for (int e = 0; e < 3; ++e) rig.send(commands::prepare_add_track_effect(model::FxKind::Delay, static_cast<uint64_t>(t), kRate));
    }
    reset_counts();
    rig.send(cmd::Play{});
    for (uint8_t t = 0; t < 6; ++t) rig.send(cmd::LiveNoteOn{t, 60, 100});
    counted_pumps(rig, 2);
    rig.send(cmd::RemoveTrackEffect{1, 0});
    rig.send(cmd::RemoveTrackEffect{3, 2});
    counted_pumps(rig, 2);
    for (uint64_t t : {4u, 0u, 2u}) {
        rig.send(commands::prepare_remove_track(t));
        counted_pumps(rig, 2);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    ASSERT_EQ(rig.project().tracks.size(), 3u);
    EXPECT_EQ(rig.project().tracks[0].name.back(), '1');
    EXPECT_EQ(rig.bus().track_fx_chains[0].effects.size(), 2u) << "track 1's chain moved with it";
}

// A batch larger than the pool's job table runs one table's worth after another.
TEST(AudioThreadAllocation, AFiveThousandJobBatchAllocatesNothing) {
    auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(64);
    pool::PoolOptions options;
    options.workers = 2;
    options.always_share = true;
    pool::RtThreadPool pool(std::move(gc_tx), options);
    constexpr size_t jobs = 5000;
    std::vector<std::vector<float>> buffers(jobs, std::vector<float>(2 * 64, 0.0f));
    std::vector<pool::RtJob> batch(jobs);
    for (size_t i = 0; i < jobs; ++i) {
        batch[i].node_index = pool.add_node(std::make_unique<SteadyInstrument>(0.1f));
        batch[i].buffer = buffers[i];
    }
    for (bool shared : {true, false}) {
        reset_counts();
        counting = true;
        const auto report = shared ? pool.run_batch(batch, kRate, std::chrono::seconds(10)) : pool.run_serial(batch, kRate);
        counting = false;
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        EXPECT_EQ(report.completed + report.skipped, jobs);
        EXPECT_EQ(report.jobs, jobs);
        pool.wait_idle();
    }
}

// A frame-mode script that makes a note on every frame of a 65,536-frame block keeps within the
// room it reserved when it was built, and counts what it drops.
TEST(AudioThreadAllocation, AFrameModeScriptMidiEffectOnAVeryLargeBlockAllocatesNothing) {
    const auto path = std::filesystem::temp_directory_path() / ("plix_alloc_frame_script_" + std::to_string(::getpid()) + ".pxs");
    {
        std::ofstream out(path);
        out << "@mode: midi\n@sample\nemit_note(60, 100, sample_offset)\n";
    }
    auto fx = script::make_script_midi_fx(path.string());
    std::filesystem::remove(path);
    auto* script = dynamic_cast<script::ScriptMidiFx*>(fx.get());
    ASSERT_NE(script, nullptr);
    ASSERT_FALSE(script->passthrough());
    midi_fx::MidiFxChain chain;
    midi_fx::MidiFxChainEntry entry;
    entry.fx_type = model::MidiFxType::script(path.string());
    entry.effect = std::move(fx);
    midi_fx::add_entry(chain, std::move(entry));
    const std::vector<nodes::MidiEvent> input{{64, 90, 0, 10, 0.0f}};
    reset_counts();
    size_t out_events = 0;
    for (int block = 0; block < 3; ++block) {
        counting = true;
        out_events = midi_fx::process_chain(chain, input, nodes::TransportInfo{}, 65536, kRate).size();
        counting = false;
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(out_events, nodes::midi_event_room);
    EXPECT_GT(script->dropped_events(), 0u);
}

namespace {

// A project whose drum-synth tracks hold `patterns` encoded drum patterns each.
std::unique_ptr<model::Project> drum_project(size_t patterns) {
    auto project = std::make_unique<model::Project>(model::Project::make_default());
    for (int t = 0; t < 2; ++t) {
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.plugin_path = std::string(sampler::drum_synth_uri);
        track.clips.assign(4, model::Clip::make_default());
        for (size_t slot = 0; slot < patterns; ++slot) {
            zirkan::Pattern pattern;
            pattern.channels[0].length = static_cast<uint32_t>(16 * (slot + 2));
            track.clips[slot].zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
        }
        project->tracks.push_back(std::move(track));
    }
    return project;
}

// What the audio thread allocates while it applies a load of `project` prepared by the sender.
long load_allocations(std::unique_ptr<model::Project> project) {
    test::CommandRig rig;
    route_spent(rig);
    std::vector<nodes::InstrumentNodePtr> instruments;
    for (size_t t = 0; t < project->tracks.size(); ++t) instruments.push_back(std::make_unique<SteadyInstrument>(0.1f));
    auto load = commands::prepare_load_project(std::move(project), std::move(instruments));
    rig.backend.pump(256);
    rig.collect();
    reset_counts();
    rig.send(std::move(load));
    counted_pumps(rig, 1);
    EXPECT_GT(rig.project().tracks[0].clips[0].length, 1.0);
    return allocations.load();
}

}  // namespace

// The track count grows from 32 to 100 while the transport plays, by each of the three commands
// that add tracks, made by the sender with the engine's room maker: every new track sounds, and
// nothing is allocated or freed on the audio thread.

#include "commands/spent_commands.hpp"
#include "commands/track_rooms.hpp"

namespace {

enum class Growth { AddTrack, DuplicateTrack, LoadProjectState };

model::Project steady_project(size_t tracks) {
    auto p = model::Project::make_default();
    for (size_t t = 0; t < tracks; ++t) {
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.clips.assign(2, model::Clip::make_default());
        p.tracks.push_back(std::move(track));
    }
    return p;
}

std::vector<nodes::InstrumentNodePtr> steady_instruments(size_t tracks) {
    std::vector<nodes::InstrumentNodePtr> out;
    for (size_t t = 0; t < tracks; ++t) out.push_back(std::make_unique<SteadyInstrument>(0.001f));
    return out;
}

}  // namespace

// The drum patterns of a loaded project are decoded where the load is made: a project with
// patterns costs the audio thread nothing more than one without.
TEST(AudioThreadAllocation, LoadingAProjectWithDrumPatternsDecodesNothingOnTheAudioThread) {
    auto plain = drum_project(0);
    for (auto& t : plain->tracks) t.clips[0].length = 8.0;
    const long without = load_allocations(std::move(plain));
    const long with = load_allocations(drum_project(4));
    EXPECT_EQ(with, without);
}

// A recording stop over session clips, from the engine's first buffer: the snapshot of the
// session takes is made by the recorder thread.
TEST(AudioThreadAllocation, ARecordingStopWithSessionTakesFromTheFirstBufferAllocatesNothing) {
    auto rig = std::make_unique<test::CommandRig>();
    route_spent(*rig);
    rig->add_track(std::make_unique<SteadyInstrument>(0.1f));
    rig->add_track(std::make_unique<SteadyInstrument>(0.1f), std::string(sampler::drum_synth_uri));
    auto& tracks = rig->project().tracks;
    tracks[0].clips[0].name = "A clip name longer than any short-string buffer";
    tracks[0].clips[0].notes.push_back(test::note_at(0.0, 0.5, 60));
    model::MidiCCLane lane;
    lane.points = {{0.0, 0}, {1.0, 127}};
    tracks[0].clips[0].cc_lanes.push_back(lane);
    tracks[0].active_clip_index = 0;
    zirkan::Pattern pattern;
    pattern.channels[0].length = 48;
    tracks[1].clips[0].zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
    tracks[1].active_clip_index = 0;
    auto recorder_thread = recorder::spawn_joinable(std::move(rig->recorder_rx), std::make_shared<assets::SharedAudioPool>(), kRate);
    ASSERT_TRUE(recorder_thread.ok());
    auto& cells = *rig->state().cells;
    auto pump_until = [&](auto done) {
        for (int i = 0; i < 100000 && !done(); ++i) {
            counted_pumps(*rig, 1);
            if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return done();
    };
    reset_counts();
    rig->send(cmd::Play{});
    rig->send(cmd::StartRecording{});
    ASSERT_TRUE(pump_until([&] { return cells.record_pending.load(); }));
    counted_pumps(*rig, 8);
    auto [reply_tx, reply_rx] = rt::reply_channel<core::RecordedTakes>();
    rig->send(cmd::StopRecording{std::move(reply_tx)});
    ASSERT_TRUE(pump_until([&] { return !cells.record_pending.load(); }));
    EXPECT_TRUE(reply_rx.recv_timeout(std::chrono::seconds(10)).has_value()) << "the recorder answered";
    ASSERT_TRUE(pump_until([&] { return !rig->state().links.session_read->is_lent(); }));
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    rig.reset();
    recorder_thread.value().join();
}

// Every one of a track's twelve sampled clips comes with its prepared copy: changing among them
// never copies settings on the audio thread.
TEST(AudioThreadAllocation, ATrackWithTwelveSampledClipsSwitchingAmongThemAllocatesNothing) {
    test::CommandRig rig;
    route_spent(rig);
    auto project = std::make_unique<model::Project>(model::Project::make_default());
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    for (uint32_t slot = 0; slot < 12; ++slot) track.clips.push_back(sampled_clip(slot % 4));
    for (uint32_t slot = 0; slot < 12; ++slot) track.clips[slot].sampler.root_note = static_cast<uint8_t>(40 + slot);
    project->tracks.push_back(std::move(track));
    std::vector<nodes::InstrumentNodePtr> instruments;
    instruments.push_back(std::make_unique<SteadyInstrument>(0.1f));
    // Counted from the buffer that takes the project in.
    reset_counts();
    rig.send(commands::prepare_load_project(std::move(project), std::move(instruments), rig.state().cells->track_rooms.get()));
    counted_pumps(rig, 1);
    rig.send(cmd::Play{});
    for (int round = 0; round < 2; ++round)
        for (uint64_t slot : {0u, 9u, 11u, 3u, 10u, 8u, 1u, 2u, 4u, 5u, 6u, 7u}) change_to(rig, 1, slot);
    rig.collect();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// A sampler instance's copy of its settings keeps the storage of a slice list that shrinks, for
// when it grows again.
TEST(AudioThreadAllocation, SliceListsShrinkingAndGrowingAllocateNothing) {
    sampler::SamplerInstance inst;
    std::vector<model::SamplerData> variants;
    for (uint32_t v : {4u, 0u, 2u, 1u, 3u}) {
        auto s = sampled_settings(v);
        s.source_id = 3;
        s.zones.resize(v);
        for (auto& z : s.zones) z.path = "/a/zone/path/longer/than/any/short/string/" + std::to_string(v) + ".wav";
        variants.push_back(std::move(s));
    }
    sampler::sync_session_settings(inst, variants[0], kRate);  // the longest first, as a track's load brings it
    reset_counts();
    counting = true;
    for (int round = 0; round < 3; ++round)
        for (const auto& v : variants) {
            sampler::sync_settings(inst, v, kRate);
            sampler::sync_session_settings(inst, v, kRate + static_cast<float>(round));
        }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(inst.settings, variants.back());
}

// The auto-randomizer changes the lanes of a playing step clip, delivered with its lane states
// prepared, without inserting a state on the audio thread.
TEST(AudioThreadAllocation, TheAutoRandomizerRunningAllocatesNothing) {
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    auto clip = model::Clip::make_default();
    clip.length = 1.0;
    clip.sequencer_mode = model::SequencerMode::StepSequencer;
    clip.step_sequencer = model::StepSequencerData::make_default();
    model::LaneAutoRandomizeConfig every_pass;
    every_pass.enabled = true;
    every_pass.cycle_count = 1.0f;
    for (uint64_t lane : {model::lane_index::velocity, model::lane_index::gate, model::lane_index::probability,
                          model::lane_index::pitch})
        clip.step_sequencer.auto_randomize[lane] = every_pass;
    const auto velocities = clip.step_sequencer.velocity.steps;
    rig.send(commands::prepare_set_clip(rig.project().tracks, clip, 0, 0));
    reset_counts();
    rig.send(cmd::LaunchClip{0, 0});
    rig.send(cmd::Play{});
    counted_pumps(rig, 1200);  // about 6 seconds: several passes of the one-beat clip
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    const auto& seq = rig.project().tracks[0].clips[0].step_sequencer;
    EXPECT_NE(seq.velocity.steps, velocities) << "the randomizer ran";
    EXPECT_EQ(seq.auto_randomize_state.size(), 4u);
}

TEST(AudioThreadAllocation, TrackCountGrowingPast32WhilePlayingAllocatesNothing) {
    for (Growth growth : {Growth::AddTrack, Growth::DuplicateTrack, Growth::LoadProjectState}) {
        SCOPED_TRACE(static_cast<int>(growth));
        test::CommandRig rig;
        // What the handlers leave goes to the collector, as in the engine.
        rig.state().links.spent = commands::SpentCommands::make(commands::spent_command_room);
        const auto* rooms = rig.state().cells->track_rooms.get();
        ASSERT_NE(rooms, nullptr);
        rig.send(commands::prepare_load_project(std::make_unique<model::Project>(steady_project(32)), steady_instruments(32), rooms));
        rig.send(cmd::Play{});
        for (uint8_t t = 0; t < 32; ++t) rig.send(cmd::LiveNoteOn{t, static_cast<uint8_t>(30 + t), 100});
        for (int i = 0; i < 16; ++i) rig.backend.pump(256);
        ASSERT_EQ(rig.project().tracks.size(), 32u);
        rig.collect();
        while (rig.mixbus_gc_rx.try_recv()) {
        }

        allocations = 0;
        frees = 0;
        auto buffer = [&] {
            counting = true;
            rig.backend.pump(256);
            counting = false;
            rig.collect();
            while (rig.mixbus_gc_rx.try_recv()) {
            }
        };
        if (growth == Growth::LoadProjectState) {
            rig.send(commands::prepare_load_project(std::make_unique<model::Project>(steady_project(100)), steady_instruments(100), rooms));
            buffer();
        } else {
            for (size_t t = 32; t < 100; ++t) {
                if (growth == Growth::AddTrack)
                    rig.send(commands::prepare_add_track("T", std::nullopt, std::make_unique<SteadyInstrument>(0.001f),
                                                         Uuid::new_v4(), rooms, t));
                else
                    rig.send(commands::prepare_duplicate_track(rig.project().tracks[0], 0, Uuid::new_v4(),
                                                               std::make_unique<SteadyInstrument>(0.001f), {}, {}, rooms, t));
                buffer();
            }
        }
        ASSERT_EQ(rig.project().tracks.size(), 100u);
        for (uint8_t t = 0; t < 100; ++t) rig.send(cmd::LiveNoteOn{t, static_cast<uint8_t>(20 + t), 100});
        double energy = 0.0;
        for (int i = 0; i < 8; ++i) {
            counting = true;
            const auto out = rig.backend.pump(256);
            counting = false;
            energy += std::abs(out[0]);
            rig.collect();
        }
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        EXPECT_GT(energy, 0.0) << "the render was not silent";
        EXPECT_EQ(rig.state().mixer_buffers.buffer_a.size(), 100u);
        EXPECT_EQ(rig.bus().strips.size(), 100u);
    }
}
#include "audio_engine/audio_engine.hpp"
#include "rt/spsc_ring.hpp"

// Sixty-four tracks playing session clips, their launch state published for every one of them,
// while a MIDI controller floods the input ring the JACK callback fills on the same thread.
TEST(AudioThreadAllocation, SixtyFourTracksPlayingClipsWithAFullMidiInputRingAllocateNothing) {
    test::CommandRig rig;
    rig.state().links.spent = commands::SpentCommands::make(commands::spent_command_room);
    const auto* rooms = rig.state().cells->track_rooms.get();
    auto project = steady_project(64);
    for (auto& t : project.tracks) {
        auto& clip = t.clips[0];
        clip.length = 4.0;
        for (int n = 0; n < 16; ++n) {
            model::Note note;
            note.start = 0.25 * n;
            note.duration = 0.2;
            note.key = static_cast<uint8_t>(48 + n);
            note.velocity = 100;
            clip.notes.push_back(note);
        }
    }
    rig.send(commands::prepare_load_project(std::make_unique<model::Project>(std::move(project)), steady_instruments(64), rooms));
    rig.send(cmd::Play{});
    for (uint64_t t = 0; t < 64; ++t) rig.send(cmd::LaunchClipNow{t, 0});
    for (int i = 0; i < 16; ++i) rig.backend.pump(256);
    rig.collect();
    while (rig.mixbus_gc_rx.try_recv()) {
    }
    auto [midi_in, ui_side] = rt::spsc_ring<uint32_t>(audio_engine::kMidiInRingCapacity);
    while (midi_in.try_push(0x90 | (60u << 8) | (100u << 16) | (3u << 24))) {
    }

    allocations = 0;
    frees = 0;
    std::size_t refused = 0;
    for (int i = 0; i < 64; ++i) {
        counting = true;
        for (int m = 0; m < 32; ++m) refused += midi_in.try_push(0xB0 | (7u << 8) | (3u << 24)) ? 0 : 1;
        rig.backend.pump(256);
        counting = false;
        rig.collect();
        while (rig.mixbus_gc_rx.try_recv()) {
        }
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(refused, 64u * 32u) << "a full ring refuses, it does not grow";
    const auto& launch = rig.state().cells->launch_state;
    EXPECT_EQ(launch.playing_slot[63].load(), 0) << "the last track's playing clip is published";
}

// ---- in-process CLAP plug-ins ----

#include "plugin_hosting/clap_fx.hpp"
#include "plugin_hosting/clap_node.hpp"

#include <bit>
#include <optional>

// The project's test synth and gain plug-ins, as an instrument and an insert, with 256 events per
// block while state saves are asked for: the saves are made on the GUI thread and handed over.
TEST(AudioThreadAllocation, ClapSynthAndInsertWithFullEventListsAndStateSavesAllocateNothing) {
    const std::string lib = PLIX_TEST_CLAP_PATH;
    auto synth = plugin_hosting::instantiate_in_process(lib + "::plix.test.synth", 48000.0);
    ASSERT_TRUE(synth.ok()) << synth.error();
    auto insert = plugin_hosting::ClapFx::load(lib + "::plix.test.gain", 48000.0);
    ASSERT_TRUE(insert.ok()) << insert.error();
    auto& node = *synth.value();
    auto& fx = *insert.value();

    constexpr size_t frames = 512;
    std::vector<float> buffer(2 * frames);
    std::vector<core::BlockEvent> events;
    std::vector<core::ParamChange> params;
    std::vector<core::CcEvent> controllers;
    for (uint32_t i = 0; i < 128; ++i)
        events.push_back({static_cast<uint8_t>(36 + i % 48), static_cast<uint8_t>(i % 2 ? 0 : 100), 0, i * 4,
                          std::bit_cast<uint32_t>(i % 4 == 0 ? 0.25f : 0.0f)});
    for (uint32_t i = 0; i < 64; ++i) params.push_back({i % 2, 0.5, (uint64_t{i % 2} << 32) | (i * 8)});
    for (uint32_t i = 0; i < 64; ++i) controllers.push_back({static_cast<uint8_t>(i), 64, i * 8});
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = events;
    a.param_changes = params;
    a.controllers = controllers;

    std::vector<std::optional<Result<std::vector<uint8_t>>>> saves;
    saves.reserve(400);
    std::vector<std::vector<uint8_t>> insert_saves(400);
    size_t insert_asked = 0;
    auto block = [&](int i) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        node.process(a);
        fx.set_param(0, 0.5f + 0.001f * float(i % 10));
        // A save's question between a change and its block: the insert hands the plug-in the change.
        if (i % 4 == 2) (void)fx.take_saved_state(insert_saves[insert_asked++]);
        fx.process(buffer, frames, 48000.0f);
        if (i % 4 == 0) saves.emplace_back(node.save_state());
    };
    for (int i = 0; i < 8; ++i) block(i);
    saves.clear();

    allocations = 0;
    frees = 0;
    size_t answered = 0;
    for (int i = 0; i < 400; ++i) {
        counting = true;
        block(i);
        counting = false;
        if (i % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // let the GUI thread save
    }
    for (const auto& s : saves) answered += s && s->ok();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_GT(answered, 1u) << "fresh saves reached the audio thread";
}

// ---- the live-bounce capture and the freeze hand-over ----

#include "commands/areas/duplication.hpp"
#include "commands/areas/recording.hpp"
#include "commands/command_links.hpp"

// A track captured into a buffer reserved beforehand, past its end and beyond its room, then a
// freeze hand-over onto a rendered asset and back: the audio thread neither grows, frees nor
// allocates anything, because the requester keeps its handle on the buffer until the engine let go.
TEST(AudioThreadAllocation, ALiveBounceCaptureAndAFreezeHandOverAllocateNothing) {
    auto rig = std::make_unique<test::CommandRig>();
    rig->add_track(std::make_unique<SteadyInstrument>(0.1f));
    auto pool = std::make_shared<assets::AudioPool>();
    const uint32_t frozen = pool->insert_stereo_asset(std::vector<float>(2 * 48000, 0.2f), "freeze", 48000);
    auto& links = rig->state().links;
    links.audio_pool_reader = {};
    links.audio_pool = std::make_shared<core::AudioPoolHolder>(std::move(pool));
    links.audio_pool_reader = links.audio_pool->reader();
    rig->send(cmd::Play{});
    rig->send(cmd::LiveNoteOn{0, 60, 100});
    for (int i = 0; i < 16; ++i) rig->backend.pump(256);

    auto pump = [&](int buffers) {
        counting = true;
        for (int i = 0; i < buffers; ++i) rig->backend.pump(256);
        counting = false;
    };
    allocations = 0;
    frees = 0;
    // Room for 20 buffers and a capture window of 40: the last half finds the room full.
    for (std::uint64_t window : {std::uint64_t{10 * 256}, std::uint64_t{40 * 256}}) {
        auto buffer = std::make_shared<commands::CaptureBuffer>();
        buffer->samples.reserve(2 * 20 * 256 + 1024);
        const std::size_t room = buffer->samples.capacity();
        const std::uint64_t now = rig->state().cells->sample_position.load();
        rig->send(cmd::StartTrackCapture{buffer, 0, now + window});
        pump(50);  // the engine's handle goes when the window ends
        rig->send(cmd::StopTrackCapture{});
        pump(2);
        EXPECT_EQ(buffer->samples.capacity(), room) << "the capture never grows its buffer";
        EXPECT_GT(buffer->samples.size(), 0u);
        EXPECT_LE(buffer->samples.size(), room);
    }
    // A capture stopped by the requester while it runs.
    auto running = std::make_shared<commands::CaptureBuffer>();
    running->samples.reserve(2 * 100 * 256);
    rig->send(cmd::StartTrackCapture{running, 0, UINT64_MAX});
    pump(4);
    rig->send(cmd::StopTrackCapture{});
    pump(2);
    EXPECT_EQ(running.use_count(), 1) << "the engine let go of it";
    // The freeze hand-over and its undoing while playing.
    rig->send(cmd::FreezeTrack{std::uint64_t{48000}, 0, frozen});
    pump(20);
    rig->send(cmd::UnfreezeTrack{0});
    pump(4);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// ---- in-process VST3 plug-ins ----

#include "plugin_hosting/vst3_fx.hpp"
#include "plugin_hosting/vst3_node.hpp"

// The test bundle's synth and gain effect, as an instrument and an insert, with 128 notes and 64
// parameter changes per block while the insert's parameter moves and state saves are asked for:
// the changes come from the pools made at load, the saves are made on "vst3-gui".
TEST(AudioThreadAllocation, Vst3SynthAndInsertWithFullEventListsAndParameterChangesAllocateNothing) {
    const std::string bundle = PLIX_TEST_VST3_BUNDLE;
    auto synth = vst3::instantiate_instrument(bundle + "::506c785453796e746800000000000001", 48000.0);
    ASSERT_TRUE(synth.ok()) << synth.error();
    auto insert = vst3::load_fx(bundle + "::506c78544761696e0000000000000003", 48000.0);
    ASSERT_TRUE(insert.ok()) << insert.error();
    auto& node = *synth.value();
    auto& fx = *insert.value();

    constexpr size_t frames = 512;
    std::vector<float> buffer(2 * frames);
    std::vector<core::BlockEvent> events;
    std::vector<core::ParamChange> params;
    for (uint32_t i = 0; i < 128; ++i)
        events.push_back({static_cast<uint8_t>(36 + i % 48), static_cast<uint8_t>(i % 2 ? 0 : 100), 0, i * 4, 0});
    for (uint32_t i = 0; i < 64; ++i) params.push_back({i % 4, 0.5, (uint64_t{i % 2} << 32) | (i * 8)});
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = events;
    a.param_changes = params;

    std::vector<std::optional<Result<std::vector<uint8_t>>>> saves;
    saves.reserve(400);
    std::vector<std::vector<uint8_t>> insert_saves(400);
    size_t insert_asked = 0;
    auto block = [&](int i) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        node.process(a);
        fx.set_param(0, 0.5f + 0.001f * float(i % 10));
        // A save's question between a change and its block: the insert hands the plug-in the change.
        if (i % 4 == 2) (void)fx.take_saved_state(insert_saves[insert_asked++]);
        fx.process(buffer, frames, 48000.0f);
        if (i % 4 == 0) saves.emplace_back(node.save_state());
    };
    for (int i = 0; i < 8; ++i) block(i);
    saves.clear();

    allocations = 0;
    frees = 0;
    size_t answered = 0;
    for (int i = 0; i < 400; ++i) {
        counting = true;
        block(i);
        counting = false;
        if (i % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // let "vst3-gui" save
    }
    for (const auto& s : saves) answered += s && s->ok();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_GT(answered, 1u) << "fresh saves reached the audio thread";
}

// ---- in-process LV2 plug-ins ----

#include "plix-test.lv2/plix_test_lv2.h"
#include "plugin_hosting/lv2_fx.hpp"
#include "plugin_hosting/lv2_node.hpp"

#include <dlfcn.h>
#include <filesystem>

// An eg-amp insert, an mda synth with 256 events per block, and our test plug-in scheduling
// worker jobs and logging from its processing: the audio thread allocates and frees nothing.
TEST(AudioThreadAllocation, Lv2InsertSynthWorkerAndLogAllocateNothing) {
    auto packaged = [](const std::string& name) -> std::string {
        for (const char* root : {"/usr/lib/x86_64-linux-gnu/lv2/", "/usr/lib/lv2/"})
            if (std::filesystem::exists(std::string(root) + name + "/manifest.ttl")) return root + name;
        return {};
    };
    const std::string amp = packaged("eg-amp.lv2"), mda = packaged("mda.lv2");
    if (amp.empty() || mda.empty()) GTEST_SKIP() << "eg-amp.lv2 or mda.lv2 is not installed (package missing)";
    auto insert = plugin_hosting::Lv2Fx::load(amp, 48000.0);
    ASSERT_TRUE(insert.ok()) << insert.error();
    auto synth = plugin_hosting::lv2::instantiate_node(mda + "::http://drobilla.net/plugins/mda/EPiano", 48000.0);
    ASSERT_TRUE(synth.ok()) << synth.error();
    auto worker = plugin_hosting::lv2::instantiate_node(PLIX_TEST_LV2_BUNDLE, 48000.0);
    ASSERT_TRUE(worker.ok()) << worker.error();
    void* lib = dlopen((std::string(PLIX_TEST_LV2_BUNDLE) + "/plix_test_lv2.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE(lib, nullptr);
    const auto* hooks = reinterpret_cast<const plix_lv2_hooks* (*)()>(dlsym(lib, "plix_test_lv2_hooks"))();
    void* handle = worker.value()->instance().handle;

    constexpr size_t frames = 512;
    std::vector<float> buffer(2 * frames);
    std::vector<core::BlockEvent> events;
    std::vector<core::CcEvent> controllers;
    std::vector<core::ParamChange> params;
    for (uint32_t i = 0; i < 128; ++i)
        events.push_back({static_cast<uint8_t>(36 + i % 48), static_cast<uint8_t>(i % 2 ? 0 : 100), 0, i * 4, 0});
    for (uint32_t i = 0; i < 128; ++i) controllers.push_back({static_cast<uint8_t>(i % 120), 64, i * 4});
    for (uint32_t i = 0; i < 8; ++i) params.push_back({i, 0.5, uint64_t{1} << 32});
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = events;
    a.controllers = controllers;
    a.param_changes = params;
    nodes::ProcessArgs plain;
    plain.buffer = buffer;
    const uint8_t job[300] = {1, 2, 3};
    auto block = [&](int i) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        synth.value()->process(a);
        insert.value()->set_param(0, -6.0f + float(i % 5));
        insert.value()->process(buffer, frames, 48000.0f);
        (void)hooks->schedule(handle, static_cast<uint32_t>(i % 300), job);
        if (i % 16 == 0) hooks->log_all(handle);
        worker.value()->process(plain);
    };
    for (int i = 0; i < 8; ++i) block(i);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    allocations = 0;
    frees = 0;
    const int responses_before = hooks->record()->responses;
    for (int i = 0; i < 400; ++i) {
        counting = true;
        block(i);
        counting = false;
        if (i % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the worker answer
    }
    // A busy machine may not have run the worker yet: its answers still come through blocks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; hooks->record()->responses == responses_before && std::chrono::steady_clock::now() < deadline; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        counting = true;
        block(i);
        counting = false;
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_GT(hooks->record()->responses, responses_before) << "the worker's answers reached the plug-in";
}

TEST(AudioThreadAllocation, ReturnBusesAddedAndRemovedAndAnEngineResetWhilePlayingAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    for (int t = 0; t < 4; ++t) {
        rig.add_track(std::make_unique<SteadyInstrument>(0.05f));
        rig.project().tracks.back().clips[0].notes.push_back(test::note_at(0.0, 0.5, 60));
        rig.send(commands::prepare_add_track_effect(model::FxKind::Delay, static_cast<uint64_t>(t), kRate));
    }
    rig.send(cmd::Play{});
    for (uint8_t t = 0; t < 4; ++t) rig.send(cmd::LiveNoteOn{t, 60, 100});
    counted_pumps(rig, 2);
    reset_counts();
    std::vector<rt::ReplyReceiver<uint64_t>> answers;
    for (const char* name : {"A return bus name longer than any short-string buffer", "Reverb"}) {
        auto [reply, answer] = rt::reply_channel<uint64_t>();
        answers.push_back(std::move(answer));
        rig.send(commands::prepare_add_return_bus(std::move(reply), name, rig.state().cells->track_rooms.get()));
        counted_pumps(rig, 2);
    }
    EXPECT_EQ(rig.bus().return_buses.size(), 2u);
    rig.send(commands::prepare_add_return_effect(model::FxKind::Reverb, 1, kRate));
    rig.send(cmd::SetTrackSendLevel{2, 1, 0.5f});
    counted_pumps(rig, 2);
    rig.send(commands::prepare_remove_return_bus(0));
    counted_pumps(rig, 2);
    EXPECT_EQ(rig.bus().return_buses.size(), 1u);
    EXPECT_EQ(allocations.load(), 0) << "return buses";
    EXPECT_EQ(frees.load(), 0) << "return buses";
    reset_counts();
    rig.send(commands::prepare_reset_engine(rig.state().cells->track_rooms.get()));
    counted_pumps(rig, 2);
    EXPECT_TRUE(rig.project().tracks.empty());
    EXPECT_EQ(allocations.load(), 0) << "reset";
    EXPECT_EQ(frees.load(), 0) << "reset";

    // Buses made again with their records bring their lanes into the engine's project copy, and
    // a removed bus's record leaves it, without the audio thread allocating or freeing.
    reset_counts();
    model::ReturnBusData saved{"A return bus name longer than any short-string buffer", 1.0f, {}, {}, {}};
    model::AutomationLane lane;
    lane.target = model::autom_target::FxParam{0, 1};
    lane.points = {{0.0, 0.2f}, {4.0, 0.8f}};
    saved.automation.lanes.push_back(lane);
    for (int b = 0; b < 2; ++b) {
        auto [reply, answer] = rt::reply_channel<uint64_t>();
        answers.push_back(std::move(answer));
        rig.send(commands::prepare_add_return_bus(std::move(reply), saved.name, rig.state().cells->track_rooms.get(), &saved));
        counted_pumps(rig, 2);
    }
    ASSERT_EQ(rig.project().return_buses.size(), 2u);
    EXPECT_EQ(rig.project().return_buses[1].automation.lanes.size(), 1u);
    rig.send(commands::prepare_remove_return_bus(0));
    counted_pumps(rig, 2);
    EXPECT_EQ(rig.project().return_buses.size(), 1u);
    EXPECT_EQ(allocations.load(), 0) << "return buses with their lanes";
    EXPECT_EQ(frees.load(), 0) << "return buses with their lanes";

    // Lanes of other buses naming a bus by index: those naming the removed one leave in the
    // message's room, the others are renumbered.
    reset_counts();
    model::AutomationLane to_first = lane;
    to_first.target = model::autom_target::ReturnFxParam{0, 0, 1};
    model::AutomationLane to_second = lane;
    to_second.target = model::autom_target::ReturnFxParam{1, 0, 1};
    saved.automation.lanes = {to_first, to_second};
    for (int b = 0; b < 2; ++b) {
        auto [reply, answer] = rt::reply_channel<uint64_t>();
        answers.push_back(std::move(answer));
        rig.send(commands::prepare_add_return_bus(std::move(reply), saved.name, rig.state().cells->track_rooms.get(), &saved));
        counted_pumps(rig, 2);
    }
    ASSERT_EQ(rig.project().return_buses.size(), 3u);
    rig.send(commands::prepare_remove_return_bus(0, 2));
    counted_pumps(rig, 2);
    ASSERT_EQ(rig.project().return_buses.size(), 2u);
    EXPECT_EQ(rig.project().return_buses[1].automation.lanes.size(), 1u);
    EXPECT_EQ(allocations.load(), 0) << "lanes naming the removed bus";
    EXPECT_EQ(frees.load(), 0) << "lanes naming the removed bus";
}

#include "plugin_hosting/lv2_state.hpp"
#include "plugin_hosting/shared_gui.hpp"

// The test plug-in as an instrument while the engine asks it for its state, loads a state into it
// (a second load refused while the first waits) and opens its UI, and as an insert opening its UI:
// the audio thread only raises the requests and takes what "shared-gui" made, so it neither
// allocates nor frees.
TEST(AudioThreadAllocation, Lv2InstrumentStateCallsAndUiOpeningAllocateNothing) {
    auto made = plugin_hosting::lv2::instantiate_node(PLIX_TEST_LV2_BUNDLE, 48000.0);
    ASSERT_TRUE(made.ok()) << made.error();
    auto insert = plugin_hosting::Lv2Fx::load(PLIX_TEST_LV2_BUNDLE, 48000.0);
    ASSERT_TRUE(insert.ok()) << insert.error();
    auto& fx = *insert.value();
    auto& node = *made.value();
    auto& inst = node.instance();
    std::vector<float> values = inst.control_values;
    values[PLIX_LV2_GAIN] = 0.125f;
    auto blob = plugin_hosting::lv2::save_state(inst, values);
    ASSERT_TRUE(blob.ok()) << blob.error();
    std::vector<uint8_t> refused = blob.value();

    constexpr size_t frames = 256;
    std::vector<float> buffer(2 * frames);
    nodes::ProcessArgs a;
    a.buffer = buffer;
    std::vector<std::optional<Result<std::vector<uint8_t>>>> saves;
    saves.reserve(4000);
    std::optional<Status> accepted, second;
    size_t answered = 0;

    // At least 400 blocks, then on until what "shared-gui" hands back has arrived: a loaded
    // machine can leave that thread waiting far longer than the first blocks take.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The UIs open once the loaded state has reached the plug-in: the test plug-in's UI writes a
    // gain of its own as it opens (where there is a display to open it on).
    bool loaded = false;
    int editor_opened = -1;
    auto arrived = [&] { return answered > 10 && loaded && inst.editor != nullptr && fx.instance().editor != nullptr; };
    allocations = 0;
    frees = 0;
    for (int i = 0; i < 400 || (!arrived() && std::chrono::steady_clock::now() < give_up); ++i) {
        std::fill(buffer.begin(), buffer.end(), 1.0f);
        counting = true;
        node.process(a);
        fx.process(buffer, frames, 48000.0f);
        if (i % 4 == 0 && saves.size() < saves.capacity()) {
            saves.emplace_back(node.save_state());
            answered += saves.back()->ok();
        }
        if (i == 100) {
            accepted.emplace(node.load_state(std::move(blob.value())));
            second.emplace(node.load_state(std::move(refused)));
        }
        if (editor_opened < 0) loaded = node.get_param(PLIX_LV2_GAIN) == 0.125f;
        if (i >= 200 && loaded && editor_opened < 0) {
            node.open_editor();
            editor_opened = i;
        }
        if (editor_opened >= 0 && i == editor_opened + 50) fx.open_editor();
        counting = false;
        if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // let "shared-gui" turn
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    ASSERT_TRUE(accepted && second);
    EXPECT_TRUE(accepted->ok()) << accepted->error();
    ASSERT_FALSE(second->ok());
    EXPECT_EQ(second->error(), "load pending");
    EXPECT_GT(answered, 10u) << "fresh saves reached the audio thread";
    EXPECT_TRUE(loaded) << "the loaded state reached the plug-in";
    EXPECT_NE(inst.editor, nullptr) << "the UI's rings reached the audio thread";
    EXPECT_NE(fx.instance().editor, nullptr) << "and the insert's";
    auto last_answer = std::find_if(saves.rbegin(), saves.rend(), [](const auto& s) { return s && s->ok(); });
    ASSERT_NE(last_answer, saves.rend());
    const auto last = plugin_hosting::lv2::decode_state((*last_answer)->value());
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.value().plugin_uri, PLIX_LV2_URI);
}

// While "shared-gui" is busy a CLAP synth takes one state to load and refuses the next with a
// fixed text: neither the refusal nor the refused bytes cost the audio thread an allocation or
// a free (the bytes are freed on the next turn).
TEST(AudioThreadAllocation, ARefusedClapStateLoadAllocatesAndFreesNothing) {
    const std::string lib = PLIX_TEST_CLAP_PATH;
    auto synth = plugin_hosting::instantiate_in_process(lib + "::plix.test.synth", 48000.0);
    ASSERT_TRUE(synth.ok()) << synth.error();
    auto& node = *synth.value();
    std::vector<uint8_t> state;
    for (int i = 0; i < 100 && state.empty(); ++i) {
        auto saved = node.save_state();
        if (saved.ok()) state = std::move(saved.value());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(state.empty());
    std::vector<uint8_t> again = state;

    std::atomic<bool> release{false}, held{false};
    auto gui = plugin_hosting::shared_gui_sender();
    ASSERT_FALSE(gui.send_waiting(plugin_hosting::ClapGuiRequest{plugin_hosting::GuiRun{[&] {
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }, {}}}));
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    allocations = 0;
    frees = 0;
    counting = true;
    auto first = node.load_state(std::move(state));
    auto refused = node.load_state(std::move(again));
    counting = false;
    release = true;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_TRUE(first.ok()) << first.error();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "load pending");
}

// ---- the drum synthesizer's queries, pattern edits and clip changes ----

// A drum-synthesizer track plays while the user interface asks for its pattern and its clip
// patterns, edits the pattern and changes between its two clips: the node hands over shared
// patterns and fills prepared storage, and what it replaces, with the copies its answers are
// made from, leaves with the spent messages (which `collect` destroys, as the collector does).
TEST(AudioThreadAllocation, DrumSynthQueriesEditsAndClipChangesAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    const auto t = static_cast<uint64_t>(rig.add_track(builtin_instrument("builtin://zirka"), std::string(sampler::drum_synth_uri)));
    zirkan::Pattern pattern = zirkan::Pattern::make_default();
    for (auto& ch : pattern.channels)
        for (std::size_t i = 0; i < 16; i += 2) ch.steps[i].trigger = true;
    for (std::size_t slot = 0; slot < 2; ++slot) {
        auto& clip = rig.project().tracks[t].clips[slot];
        clip.length = 4.0;
        clip.zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
    }
    rig.send(cmd::Play{});
    auto play = [&](uint64_t slot) {
        rig.send(cmd::LaunchClipNow{t, slot});
        for (int i = 0; i < 64 && rig.project().tracks[t].active_clip_index != slot; ++i) counted_pumps(rig, 1);
        ASSERT_EQ(rig.project().tracks[t].active_clip_index, slot);
    };
    play(0);
    counted_pumps(rig, 16);
    reset_counts();
    for (int round = 0; round < 24; ++round) {
        const auto slot = static_cast<uint64_t>(round / 6 % 2);
        if (round % 6 == 0) play(slot);
        zirkan::Pattern edited = pattern;
        edited.channels[1].swing = static_cast<float>(round);
        rig.send(commands::prepare_drum_pattern(std::move(edited), t));
        auto [ptx, prx] = rt::reply_channel<zirkan::Pattern>();
        auto [stx, srx] = rt::reply_channel<commands::DrumSynthSlotPatterns>();
        rig.send(cmd::GetDrumSynthPattern{std::move(ptx), t});
        rig.send(cmd::GetDrumSynthSlotPatterns{std::move(stx), t});
        counted_pumps(rig, 4);
        auto got = prx.recv_timeout(std::chrono::seconds(5));
        ASSERT_TRUE(got) << "round " << round;
        EXPECT_EQ(got->channels[1].swing, static_cast<float>(round));
        auto slots = srx.recv_timeout(std::chrono::seconds(5));
        ASSERT_TRUE(slots) << "round " << round;
        EXPECT_EQ(slots->size(), round < 6 ? 1u : 2u);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// ---- instrument states on the audio thread: project loads ----

namespace {

// Keeps the state it is given, as a plug-in node that hands the bytes to its own thread does:
// taking them allocates and frees nothing.
class StateKeeper final : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs&) override {}
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("none"); }
    Status load_state(std::vector<uint8_t> state) override {
        kept = std::move(state);
        return {};
    }
    std::vector<uint8_t> kept;
};

// What the audio thread allocates and frees applying a load of four plug-in tracks, each with a
// saved state of `state_bytes` (none when zero); the keepers' states land in `kept`.
std::pair<long, long> plugin_load_counts(size_t state_bytes, std::vector<size_t>* kept = nullptr) {
    test::CommandRig rig;
    route_spent(rig);
    auto project = std::make_unique<model::Project>(model::Project::make_default());
    std::vector<nodes::InstrumentNodePtr> instruments;
    std::vector<StateKeeper*> keepers;
    for (int t = 0; t < 4; ++t) {
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.plugin_path = "/plugins/keeper.clap";
        if (state_bytes) track.plugin_state = std::vector<uint8_t>(state_bytes, static_cast<uint8_t>(t + 1));
        project->tracks.push_back(std::move(track));
        auto keeper = std::make_unique<StateKeeper>();
        keepers.push_back(keeper.get());
        instruments.push_back(std::move(keeper));
    }
    auto load = commands::prepare_load_project(std::move(project), std::move(instruments));
    rig.backend.pump(256);
    rig.collect();
    reset_counts();
    rig.send(std::move(load));
    counted_pumps(rig, 1);
    if (kept)
        for (auto* k : keepers) kept->push_back(k->kept.size());
    return {allocations.load(), frees.load()};
}

}  // namespace

// A project's plug-in states reach their nodes whole: a megabyte of state per track costs the
// audio thread nothing more than a project without states.
TEST(AudioThreadAllocation, PlugInStatesOfALoadedProjectAreHandedOverNotCopied) {
    const auto without = plugin_load_counts(0);
    std::vector<size_t> kept;
    const auto with = plugin_load_counts(1 << 20, &kept);
    EXPECT_EQ(with, without);
    EXPECT_EQ(kept, (std::vector<size_t>(4, 1 << 20)));
}

// ---- instrument states on the audio thread: the chemistry synthesizer's answers ----

#include "commands/areas/instrument_state.hpp"
#include "synths/alchemy/alchemy_synth.hpp"

namespace {

// The state the engine answers for track 0, asked for on a counted buffer.
std::optional<std::vector<uint8_t>> counted_state_answer(test::CommandRig& rig) {
    auto [tx, rx] = rt::reply_channel<std::optional<std::vector<uint8_t>>>();
    rig.send(cmd::GetInstrumentState{std::move(tx), 0});
    counted_pumps(rig, 1);
    auto answer = rx.try_recv();
    return answer ? std::move(*answer) : std::nullopt;
}

}  // namespace

// The interface asks for the patch while the synthesizer plays and after its parameters and its
// whole patch change: the answers are the current patch, serialised away from the audio thread.
TEST(AudioThreadAllocation, TheChemistrySynthesizersStateAnswersAllocateNothing) {
    test::CommandRig rig;
    route_spent(rig);
    auto made = std::make_unique<synths::alchemy::AlchemySynth>(static_cast<float>(kRate));
    auto* synth = made.get();
    rig.add_track(std::move(made));
    // Until the state thread has serialised the current patch: on a loaded machine its turn can
    // take a while.
    auto settle = [&] {
        rig.backend.pump(256);
        rig.collect();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!synth->state_copy_ready() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(synth->state_copy_ready()) << "the state thread never serialised the patch";
    };
    auto current = [&] {
        const std::string text = model::AlchemyData::serialize(synth->patch());
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    settle();
    reset_counts();
    const auto first = counted_state_answer(rig);
    EXPECT_EQ(allocations.load(), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, current());

    synth->set_param(0, 0.9f);  // temperature
    settle();
    reset_counts();
    const auto changed = counted_state_answer(rig);
    EXPECT_EQ(allocations.load(), 0);
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, current());
    EXPECT_NE(*changed, *first);

    model::AlchemyData other = model::AlchemyData::make_default();
    other.patch_name = "Salt";
    other.ingredients = {{11, 1}, {17, 1}};
    const std::string text = model::AlchemyData::serialize(other);
    auto prepared = synths::alchemy::AlchemySynth::prepare(std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(prepared.ok());
    rig.send(cmd::LoadInstrumentState{{}, 0, std::move(prepared.value())});
    settle();
    ASSERT_EQ(synth->patch().patch_name, "Salt");
    reset_counts();
    const auto swapped = counted_state_answer(rig);
    EXPECT_EQ(allocations.load(), 0);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(*swapped, current());
}

// ---- instrument states on the audio thread: track duplicates ----

namespace {

// Saves a fresh copy of a large state at every question, as a built-in instrument serialises.
class LargeStateSource final : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs&) override {}
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>(1 << 16, 7); }
    Status load_state(std::vector<uint8_t>) override { return {}; }
};

// What the audio thread allocates and frees applying a duplicate of track 0, prepared by the sender.
std::pair<long, long> duplicate_counts(nodes::InstrumentNodePtr source) {
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::move(source));
    rig.backend.pump(256);
    rig.collect();
    auto copy = std::make_unique<StateKeeper>();
    auto duplicate = commands::prepare_duplicate_track(rig.project().tracks[0], 0, Uuid::new_v4(), std::move(copy), {},
                                                       {}, rig.state().cells->track_rooms.get(), 1);
    reset_counts();
    rig.send(std::move(duplicate));
    counted_pumps(rig, 1);
    EXPECT_EQ(rig.project().tracks.size(), 2u);
    return {allocations.load(), frees.load()};
}

}  // namespace

// The new track's instrument comes with the source's state loaded by the sender: a source whose
// save makes a large state costs the audio thread nothing more than one that saves nothing.
TEST(AudioThreadAllocation, ADuplicatedTracksStateIsNotCopiedOnTheAudioThread) {
    const auto quiet = duplicate_counts(std::make_unique<SteadyInstrument>(0.1f));
    const auto large = duplicate_counts(std::make_unique<LargeStateSource>());
    EXPECT_EQ(large, quiet);
}

// ---- effect states a save asks for ----

#include "commands/areas/effect_chain.hpp"
#include "script/script_fx.hpp"

#include <unistd.h>

namespace {

using EffectAnswer = std::vector<commands::EffectStateAnswer>;

// The engine's answer for one chain, asked for on a counted buffer.
EffectAnswer counted_effect_answer(test::CommandRig& rig, commands::EffectChainTarget target, size_t slots) {
    auto [tx, rx] = rt::reply_channel<EffectAnswer>();
    rig.send(cmd::GetEffectStates{std::move(tx), target, commands::prepare_effect_state_answer(slots)});
    counted_pumps(rig, 1);
    auto answer = rx.try_recv();
    return answer ? std::move(*answer) : EffectAnswer{};
}

}  // namespace

// Every built-in effect set away from its defaults and a script on a track, the CLAP and VST3 test
// inserts on the master: the answers are each effect's state, read into the asker's room or, for
// a plug-in, moved over from its own thread, without one allocation or free on the audio thread.
TEST(AudioThreadAllocation, TheEffectStatesASaveAsksForAreAnsweredWithoutAllocating) {
    using Tag = model::FxKind;
    using Kind = commands::EffectChainTarget::Kind;
    test::CommandRig rig;
    route_spent(rig);
    rig.add_track(std::make_unique<SteadyInstrument>(0.1f));
    std::vector<const nodes::EffectNode*> track_fx;
    auto add = [&](nodes::EffectNodePtr fx) {
        track_fx.push_back(fx.get());
        rig.send(commands::prepared_track_effect(std::move(fx), 0));
    };
    for (std::uint64_t t = 0; t < model::kFxKindCount; ++t) {
        const auto tag = static_cast<Tag>(t);
        if (builtin_fx::FxKind::carries_path(tag)) continue;
        auto fx = builtin_fx::create(builtin_fx::FxKind{tag}, kRate);
        ASSERT_TRUE(fx) << t;
        for (const auto& d : fx->parameters()) fx->set_param(d.index, d.min + 0.3f * (d.max - d.min));
        add(std::move(fx));
    }
    const auto script_dir = std::filesystem::path(::testing::TempDir()) / ("plix_alloc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(script_dir);
    const auto script_path = (script_dir / "half.plfx").string();
    std::ofstream(script_path) << "@sample\nspl0 = spl0 * 0.5 spl1 = spl1 * 0.5\n";
    auto script = script::ScriptFx::create(script_path);
    ASSERT_TRUE(script) << script.error();
    (*script)->set_param(0, 0.75f);
    add(std::move(*script));

    auto clap = plugin_hosting::ClapFx::load(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.gain", kRate);
    ASSERT_TRUE(clap.ok()) << clap.error();
    auto vst3 = vst3::load_fx(std::string(PLIX_TEST_VST3_BUNDLE) + "::506c78544761696e0000000000000003", kRate);
    ASSERT_TRUE(vst3.ok()) << vst3.error();
    clap.value()->set_param(0, 0.25f);
    const nodes::EffectNode* plugins[] = {clap.value().get(), vst3.value().get()};
    rig.send(commands::prepared_master_effect(std::move(clap.value())));
    rig.send(commands::prepared_master_effect(nodes::EffectNodePtr(std::move(vst3.value()))));
    rig.backend.pump(256);
    rig.collect();

    reset_counts();
    const auto track = counted_effect_answer(rig, {Kind::Track, 0}, track_fx.size() + 2);
    ASSERT_EQ(track.size(), track_fx.size() + 2) << "the asker's list comes back whole";
    for (std::size_t s = 0; s < track_fx.size(); ++s) {
        SCOPED_TRACE(track_fx[s]->name());
        EXPECT_TRUE(track[s].filled);
        EXPECT_EQ(track[s].values, track_fx[s]->get_state().values);
        EXPECT_TRUE(track[s].saved.empty());
    }
    EXPECT_FALSE(track[track_fx.size()].filled) << "past the chain's end";
    // A plug-in's own thread may not have saved yet on a loaded machine: asked again until it has.
    EffectAnswer master;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        master = counted_effect_answer(rig, {Kind::Master, 0}, 2);
    } while ((master.size() < 2 || master[0].saved.empty() || master[1].saved.empty()) &&
             std::chrono::steady_clock::now() < until);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    ASSERT_EQ(master.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(plugins[s]->name());
        EXPECT_TRUE(master[s].filled);
        EXPECT_TRUE(master[s].values.empty()) << "a plug-in's state comes as its bytes";
        EXPECT_EQ(master[s].saved, plugin_hosting::clap_fx_state_bytes(plugins[s]->get_state().values));
    }
}

// Every count of nothing above holds only if the counter sees what the engine's own code
// allocates, not only this program's: a library that allocates past the program's replacement
// (linked shared and bound to its own allocation functions) would make them all pass unseen.
TEST(AudioThreadAllocation, CounterSeesWhatTheEngineLibraryAllocates) {
    nodes::instrument_constructors();  // its first use fills the table
    reset_counts();
    counting = true;
    auto made = nodes::create_plugin_node("builtin://polysynth", nodes::PluginHostMode::InProcess, kRate);
    counting = false;
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_GT(allocations.load(), 0) << "the instrument's construction in the engine was not counted";
    counting = true;
    made.value().reset();
    counting = false;
    EXPECT_GT(frees.load(), 0) << "the instrument's destruction in the engine was not counted";
}

// ---- instrument parameter lists ----

// What the modulation routing and the queries read on the audio thread: every instrument kind
// answers its parameter list from a table it already holds, also where a default follows the
// instrument's state (the drum synthesizer's kit, the chemistry synthesizer's matrix).
// The plug-in instruments are restarted where play starts (CLAP's reset, VST3's processing
// stopped and started, LV2's deactivation and activation), and the EQ stands at its bands: all
// on the audio thread, allocating and freeing nothing.
TEST(AudioThreadAllocation, PlaysStartedAgainRestartPluginInstrumentsWithoutAllocating) {
    test::CommandRig rig;
    route_spent(rig);
    auto clap = plugin_hosting::instantiate_in_process(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth", kRate);
    ASSERT_TRUE(clap.ok()) << clap.error();
    rig.add_track(std::move(clap).value(), "clap");
    auto vst3 = vst3::instantiate_instrument(std::string(PLIX_TEST_VST3_BUNDLE) + "::506c785453796e746800000000000001", kRate);
    ASSERT_TRUE(vst3.ok()) << vst3.error();
    rig.add_track(std::move(vst3).value(), "vst3");
    auto lv2 = plugin_hosting::lv2::instantiate_node(PLIX_TEST_LV2_BUNDLE, kRate);
    ASSERT_TRUE(lv2.ok()) << lv2.error();
    rig.add_track(std::move(lv2).value(), "lv2");
    for (uint64_t t = 0; t < 3; ++t) rig.send(commands::prepare_add_track_effect(model::FxKind::Eq, t, kRate));
    for (int i = 0; i < 4; ++i) rig.backend.pump(256);
    rig.collect();
    reset_counts();
    for (int round = 0; round < 3; ++round) {
        rig.send(cmd::Play{});
        for (uint64_t t = 0; t < 3; ++t) rig.send(cmd::LiveNoteOn{t, static_cast<uint8_t>(55 + round), 100});
        counted_pumps(rig, 6);
        rig.send(cmd::Stop{});
        counted_pumps(rig, 6);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    ASSERT_EQ(rig.bus().track_fx_chains[2].effects.size(), 1u);
}

TEST(AudioThreadAllocation, EveryInstrumentKindAnswersItsParameterListWithoutAllocating) {
    std::vector<std::pair<std::string, nodes::InstrumentNodePtr>> instruments;
    for (const auto& b : nodes::builtin_instruments()) {
        auto made = nodes::create_plugin_node(b.uri, nodes::PluginHostMode::Sandbox, kRate);
        if (made.ok()) instruments.emplace_back(std::string(b.uri), std::move(made).value());
    }
    ASSERT_GE(instruments.size(), 14u) << "every built-in of this build";
    auto clap = plugin_hosting::instantiate_in_process(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth", kRate);
    ASSERT_TRUE(clap.ok()) << clap.error();
    instruments.emplace_back("clap", std::move(clap).value());
    auto vst3 = vst3::instantiate_instrument(std::string(PLIX_TEST_VST3_BUNDLE) + "::506c785453796e746800000000000001", kRate);
    ASSERT_TRUE(vst3.ok()) << vst3.error();
    instruments.emplace_back("vst3", std::move(vst3).value());
    auto lv2 = plugin_hosting::lv2::instantiate_node(PLIX_TEST_LV2_BUNDLE, kRate);
    ASSERT_TRUE(lv2.ok()) << lv2.error();
    instruments.emplace_back("lv2", std::move(lv2).value());

    for (auto& [what, node] : instruments) {
        SCOPED_TRACE(what);
        reset_counts();
        counting = true;
        const auto first = node->parameters();
        double edited_default = 0.0;
        if (!first.empty()) {
            const auto& p = first.back();
            node->set_param(p.index, static_cast<float>(p.max));
        }
        const auto again = node->parameters();
        if (!again.empty()) edited_default = again.back().default_value;
        counting = false;
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        EXPECT_EQ(again.data(), first.data()) << "one table, held by the node";
        EXPECT_EQ(again.size(), first.size());
        if (what == "builtin://zirka") {
            EXPECT_EQ(edited_default, 1.0) << again.back().name << " is on now";
        }
    }
}

// A workstation's engine makes the time-stretch streams and the tracks' samplers as its project
// comes to need them. What a load brings is in place before its first buffer; a clip an edit
// warps gets its stream from the asset worker while the transport plays, and the audio thread
// allocates and frees nothing for either.
#include "assets/asset_worker.hpp"
#include "audio_engine/engine_core.hpp"
#include "commands/areas/arrangement.hpp"
#include "assets/stretch_stream.hpp"
#include "sequencing/sequencer.hpp"

#include <chrono>
#include <thread>

TEST(AudioThreadAllocation, StretchersAnEditCallsForArriveWithoutAllocating) {
    constexpr uint32_t rate = 48000;
    auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::bounded<rt::Garbage>(8192);
    auto [jobs_tx, jobs_rx] = rt::bounded<assets::AssetJobRequest>(4);
    auto [results_tx, results_rx] = rt::bounded<assets::AssetJobResult>(4);
    auto pool = std::make_shared<assets::SharedAudioPool>();
    auto busy = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(assets::spawn_asset_worker(assets::AssetWorkerLinks{std::move(jobs_rx), std::move(results_tx), pool, busy,
                                                                     std::make_unique<assets::AssetStretcher>(rate), {}})
                    .ok());
    core::EngineCoreOptions o;
    o.sample_rate = rate;
    o.buffer_size = 256;
    o.worker_count = 1;
    o.pooled_render = false;
    o.audio_pool = pool->holder();
    o.asset_job_tx = std::move(jobs_tx);
    o.asset_result_rx = std::move(results_rx);
    o.sequencing_on_demand = true;
    auto mix = std::make_unique<mixbus::MixBus>();
    mix->configure(rate);
    mix->grow_buffers(4096);
    mix->sync_tracks(32);
    o.mix_bus = std::move(mix);
    auto [mtx, mrx] = rt::bounded<rt::Garbage>(64);
    o.mixbus_gc_tx = std::move(mtx);
    auto built = core::build_core(std::move(crx), std::move(gtx), std::move(o));
    ASSERT_TRUE(built.ok()) << built.error();
    core::TestBackend backend(2, 4096);
    (void)backend.start(std::move(built.value().callback));
    auto& state = *backend.state();
    auto& sequencer = dynamic_cast<sequencing::Sequencer&>(*state.sequencing);
    const auto* rooms = state.cells->track_rooms.get();
    ASSERT_NE(rooms, nullptr);
    EXPECT_EQ(sequencer.clips().ready_voices(), 0u) << "an empty engine holds no stretcher";
    EXPECT_EQ(sequencer.sampler(0), nullptr) << "nor a sampler";

    std::vector<float> tone(2 * 4 * rate);
    for (size_t i = 0; i < tone.size() / 2; ++i) tone[2 * i] = tone[2 * i + 1] = 0.3f * std::sin(2.0 * M_PI * 330.0 * i / rate);
    const uint32_t asset = pool->update([&](assets::AudioPool& p) { return p.insert_stereo_asset(tone, "tone", rate); });
    // Track 0 has a warped clip from the start; track 1 one that plays repitched until an edit
    // warps it; the others play plain instruments.
    auto project = std::make_unique<model::Project>(steady_project(4));
    for (size_t t = 0; t < 2; ++t) {
        model::ArrangementClip clip;
        clip.source_id = asset;
        clip.length.samples = 4 * rate;
        clip.warp_markers = {{0, 0.0}, {2 * rate, 4.0}};
        clip.warp_mode = t == 0 ? model::WarpMode::Beats : model::WarpMode::Repitch;
        project->tracks[t].arrangement.clips.push_back(clip);
    }
    auto gc_rx = std::move(grx);
    auto mixbus_gc_rx = std::move(mrx);
    auto collect = [&] {
        while (gc_rx.try_recv()) {
        }
        while (mixbus_gc_rx.try_recv()) {
        }
    };
    (void)ctx.send(commands::prepare_load_project(std::move(project), steady_instruments(4), rooms));
    backend.pump(256);
    collect();
    EXPECT_EQ(sequencer.clips().ready_voices(), 1u) << "the load brought the warped clip's stretcher";
    for (size_t t = 0; t < 5; ++t) EXPECT_EQ(sequencer.sampler(t), nullptr) << "no track plays a sample, none has a sampler";
    state.project.arrangement_mode = true;
    (void)ctx.send(cmd::Play{});
    for (int i = 0; i < 16; ++i) backend.pump(256);
    collect();

    allocations = 0;
    frees = 0;
    (void)ctx.send(cmd::SetArrangementClipWarpMode{1, 0, model::WarpMode::Tones});
    // The order goes out with the edit's buffer; the worker's answer is taken some buffers later.
    for (int i = 0; i < 5000 && sequencer.clips().ready_voices() < 2; ++i) {
        counting = true;
        backend.pump(256);
        counting = false;
        collect();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(sequencer.clips().ready_voices(), 2u) << "the stretcher of the clip the edit warped came";
    double energy = 0.0;
    for (int i = 0; i < 32; ++i) {
        counting = true;
        const auto out = backend.pump(256);
        counting = false;
        for (float v : out) energy += std::abs(v);
        collect();
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_GT(energy, 0.0) << "the render was not silent";
    size_t playing = 0;
    for (const auto& v : sequencer.clips().voices()) playing += v.in_use && v.stretcher ? 1 : 0;
    EXPECT_EQ(playing, 2u) << "both warped clips play through their stretchers";
}

// A workstation's engine gives a built-in sampler only to the tracks that play a sample: a load
// brings those of its sampled tracks, a track that comes to play one takes the sampler kept ready
// (and the next is ordered from the asset worker), and when tracks move up the list their
// samplers go with them. A track that got its sampler late plays it as one that had it from the
// load, and the audio thread allocates and frees nothing for any of it.
#include "commands/areas/clip_slot.hpp"

TEST(AudioThreadAllocation, SamplersGoToTheTracksThatPlayASampleWithoutAllocating) {
    constexpr uint32_t rate = 48000;
    auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::bounded<rt::Garbage>(8192);
    auto [jobs_tx, jobs_rx] = rt::bounded<assets::AssetJobRequest>(4);
    auto [results_tx, results_rx] = rt::bounded<assets::AssetJobResult>(4);
    auto pool = std::make_shared<assets::SharedAudioPool>();
    auto busy = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(assets::spawn_asset_worker(assets::AssetWorkerLinks{std::move(jobs_rx), std::move(results_tx), pool, busy,
                                                                     std::make_unique<assets::AssetStretcher>(rate), {}})
                    .ok());
    core::EngineCoreOptions o;
    o.sample_rate = rate;
    o.buffer_size = 256;
    o.worker_count = 1;
    o.pooled_render = false;
    o.audio_pool = pool->holder();
    o.asset_job_tx = std::move(jobs_tx);
    o.asset_result_rx = std::move(results_rx);
    o.sequencing_on_demand = true;
    auto mix = std::make_unique<mixbus::MixBus>();
    mix->configure(rate);
    mix->grow_buffers(4096);
    mix->sync_tracks(32);
    o.mix_bus = std::move(mix);
    auto [mtx, mrx] = rt::bounded<rt::Garbage>(64);
    o.mixbus_gc_tx = std::move(mtx);
    auto built = core::build_core(std::move(crx), std::move(gtx), std::move(o));
    ASSERT_TRUE(built.ok()) << built.error();
    core::TestBackend backend(2, 4096);
    (void)backend.start(std::move(built.value().callback));
    auto& state = *backend.state();
    auto& sequencer = dynamic_cast<sequencing::Sequencer&>(*state.sequencing);
    const auto* rooms = state.cells->track_rooms.get();
    ASSERT_NE(rooms, nullptr);
    auto gc_rx = std::move(grx);
    auto mixbus_gc_rx = std::move(mrx);
    auto collect = [&] {
        while (gc_rx.try_recv()) {
        }
        while (mixbus_gc_rx.try_recv()) {
        }
    };
    auto buffer = [&] {
        counting = true;
        const auto out = backend.pump(256);
        counting = false;
        collect();
        return out;
    };

    std::vector<float> tone(2 * 4 * rate);
    for (size_t i = 0; i < tone.size() / 2; ++i) tone[2 * i] = tone[2 * i + 1] = 0.2f * std::sin(2.0 * M_PI * 330.0 * i / rate);
    const uint32_t asset = pool->update([&](assets::AudioPool& p) { return p.insert_stereo_asset(tone, "tone", rate); });
    auto sampler_of_tone = [&] {
        auto s = model::SamplerData::make_default();
        s.source_id = asset;
        return s;
    };
    // Tracks 1 and 3 have the same note to play; only track 1 has a sample to play it with.
    auto project = std::make_unique<model::Project>(steady_project(4));
    for (auto& t : project->tracks) t.volume = 1.0f;
    for (size_t t : {1, 3}) {
        model::ArrangementClip clip;
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.length.samples = 2 * rate;
        clip.midi_notes.push_back(test::note_at(0, 2, 60));
        project->tracks[t].arrangement.clips.push_back(clip);
    }
    project->tracks[1].sampler = sampler_of_tone();
    state.project.arrangement_mode = true;
    (void)ctx.send(commands::prepare_load_project(std::move(project), {}, rooms));
    backend.pump(256);
    collect();
    state.project.arrangement_mode = true;
    EXPECT_NE(sequencer.sampler(1), nullptr) << "the load brought the sampled track's sampler";
    for (size_t t : {0, 2, 3}) EXPECT_EQ(sequencer.sampler(t), nullptr) << "track " << t << " plays no sample";

    // The summed output level of the first quarter second from the start.
    auto level_from_start = [&] {
        (void)ctx.send(cmd::Stop{});
        for (int i = 0; i < 4; ++i) buffer();
        (void)ctx.send(cmd::SetPlayheadPosition{0});
        (void)ctx.send(cmd::Play{});
        double level = 0.0;
        for (int i = 0; i < 48; ++i)
            for (float v : buffer()) level += std::abs(v);
        return level;
    };
    allocations = 0;
    frees = 0;
    const double one = level_from_start();
    EXPECT_GT(one, 100.0) << "track 1 plays its sample";

    (void)ctx.send(cmd::SetTrackSampler{std::make_unique<model::SamplerData>(sampler_of_tone()), 3});
    buffer();
    EXPECT_NE(sequencer.sampler(3), nullptr) << "the sampler kept ready went to track 3 at once";
    for (int i = 0; i < 5000 && sequencer.spare_samplers() == 0; ++i) {
        buffer();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(sequencer.spare_samplers(), 1u) << "the next one came from the asset worker";
    const double two = level_from_start();
    // Each track's sampler draws its own random numbers, the same on every start.
    EXPECT_NEAR(two / one, 2.0, 0.01) << "track 3 plays its sample as track 1 plays the same";

    // Tracks 1 and 3 become tracks 0 and 2.
    (void)ctx.send(commands::prepare_remove_track(0));
    buffer();
    EXPECT_NE(sequencer.sampler(0), nullptr);
    EXPECT_NE(sequencer.sampler(2), nullptr);
    EXPECT_EQ(sequencer.sampler(1), nullptr);
    EXPECT_EQ(sequencer.sampler(3), nullptr);
    const double moved = level_from_start();
    EXPECT_NEAR(moved / one, 2.0, 0.01) << "both still play their samples";
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// ---- commands that meet a late worker or an asker that is gone ----

#include "rt/thread.hpp"

namespace {

// On the pool's workers it stays in its process call while held, as an instrument that runs past
// its buffer's bound does; on any other thread it renders nothing, so the buffers the test pumps
// never wait on it.
class HeldInstrument final : public nodes::InstrumentNode {
public:
    HeldInstrument(std::atomic<bool>& hold, std::atomic<int>& alive) : hold_(hold), alive_(alive) { ++alive_; }
    ~HeldInstrument() override { --alive_; }
    void process(const nodes::ProcessArgs&) override {
        if (rt::current_thread_name().rfind("plix-rtwork-", 0) != 0) return;
        while (hold_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    std::atomic<bool>& hold_;
    std::atomic<int>& alive_;
};

}  // namespace

// A buffer's batch can give up on a worker that is still inside an instrument: a command that
// then replaces that instrument must not make a new slot on the audio thread, however often it
// comes. An asker can be gone before its answer: neither an answer, nor a "no answer", nor a
// sender given up for another may free its channel or the answer there.
TEST(AudioThreadAllocation, CommandsMeetingALateWorkerOrAGoneAskerAllocateNothing) {
    using Holds = std::array<std::atomic<bool>, 2>;
    struct Case {
        const char* what;
        std::array<bool, 2> late;  // per track: a late worker still runs its instrument
        std::function<std::vector<commands::EngineCommand>(Holds&, std::atomic<int>&)> commands;
    };
    const auto replace = [](std::vector<uint64_t> tracks) {
        return [tracks](Holds& hold, std::atomic<int>& alive) {
            std::vector<commands::EngineCommand> out;
            for (uint64_t t : tracks)
                out.emplace_back(commands::prepare_replace_instrument(
                    "New", "builtin://new", std::make_unique<HeldInstrument>(hold[t], alive), t));
            return out;
        };
    };
    const Case cases[] = {
        {"an instrument replaced while its late worker runs it", {true, false}, replace({0, 1})},
        {"both instruments replaced in one buffer, each run by a late worker", {true, true}, replace({1, 0})},
        {"the parameter list of a track without an instrument, asked by a window that is gone", {false, false},
         [](Holds&, std::atomic<int>&) {
             auto [tx, rx] = rt::bounded<nodes::ParameterTableRef>(1);
             std::vector<commands::EngineCommand> out;
             out.emplace_back(cmd::GetInstrumentParams{std::move(tx), 7});
             return out;  // the window's end goes here
         }},
        {"the note names of a track without an instrument, asked by a window that is gone", {false, false},
         [](Holds&, std::atomic<int>&) {
             auto [tx, rx] = rt::reply_channel<nodes::NoteNames>();
             std::vector<commands::EngineCommand> out;
             out.emplace_back(cmd::GetInstrumentNoteNames{std::move(tx), 7});
             return out;
         }},
        {"a drum pattern of a track without an instrument, asked by a window that is gone", {false, false},
         [](Holds&, std::atomic<int>&) {
             auto [tx, rx] = rt::reply_channel<zirkan::Pattern>();
             std::vector<commands::EngineCommand> out;
             out.emplace_back(cmd::GetDrumSynthPattern{std::move(tx), 7});
             return out;
         }},
        // Answers nobody waits for any more: the channel, and the answer, leave with the message.
        {"the note names of a track's instrument, asked by a window that is gone", {false, false},
         [](Holds&, std::atomic<int>&) {
             auto [tx, rx] = rt::reply_channel<nodes::NoteNames>();
             std::vector<commands::EngineCommand> out;
             out.emplace_back(cmd::GetInstrumentNoteNames{std::move(tx), 0});
             return out;
         }},
        {"the parameters of a track, asked by a window that is gone", {false, false},
         [](Holds&, std::atomic<int>&) {
             auto [tx, rx] = rt::bounded<commands::ParamAnswer>(1);
             std::vector<commands::EngineCommand> out;
             out.emplace_back(cmd::GetTrackParams{std::move(tx), 0, commands::prepare_param_answer()});
             return out;
         }},
        {"a boundary stop replaced before its boundary, both asked by windows that are gone", {false, false},
         [](Holds&, std::atomic<int>&) {
             std::vector<commands::EngineCommand> out;
             for (int i = 0; i < 2; ++i) {
                 auto [tx, rx] = rt::reply_channel<core::RecordedTakes>();
                 out.emplace_back(cmd::StopRecordingAtBoundary{std::move(tx)});
             }
             return out;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Holds hold{};
        std::atomic<int> alive{0};
        {
            test::CommandRig rig;
            route_spent(rig);
            auto& s = rig.state();
            // Every batch shared and every job on a worker, so that a held instrument outlives its
            // batch; as many workers as tracks, so that both can be late at once.
            s.rt_pool = std::make_unique<pool::RtThreadPool>(s.links.gc_tx, pool::PoolOptions{2, true, false});
            auto& p = *s.rt_pool;
            for (size_t t = 0; t < 2; ++t) rig.add_track(std::make_unique<HeldInstrument>(hold[t], alive));
            const size_t late = static_cast<size_t>(c.late[0]) + c.late[1];
            // A second round finds the spares the first took only if what the late workers held
            // came back.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round);
                for (size_t t = 0; t < 2; ++t) hold[t] = c.late[t];
                std::array<nodes::InstrumentNode*, 2> before{};
                for (size_t t = 0; t < 2; ++t) before[t] = p.node(s.track_node_index[t]);
                if (late > 0) {
                    // A buffer whose batch gives up on its held instruments' workers.
                    std::vector<std::vector<float>> buffers(2, std::vector<float>(512, 0.0f));
                    std::vector<pool::RtJob> jobs(2);
                    for (size_t t = 0; t < 2; ++t) {
                        jobs[t].buffer = buffers[t];
                        jobs[t].node_index = s.track_node_index[t];
                    }
                    ASSERT_TRUE(p.run_batch(jobs, kRate, std::chrono::seconds(1)).timed_out);
                    for (size_t t = 0; t < 2; ++t) ASSERT_EQ(p.node_busy(s.track_node_index[t]), c.late[t]) << t;
                }
                auto commands = c.commands(hold, alive);
                reset_counts();
                for (auto& command : commands) rig.send(std::move(command));
                counted_pumps(rig, 1);
                EXPECT_EQ(allocations.load(), 0);
                EXPECT_EQ(frees.load(), 0);

                // The new instruments are in at once; the old ones wait for their workers, then
                // leave with the collector.
                EXPECT_EQ(p.held_back_count(), late);
                for (size_t t = 0; t < 2 && late > 0; ++t) {
                    const uint32_t slot = s.track_node_index[t];
                    EXPECT_FALSE(p.node_busy(slot)) << t;
                    EXPECT_NE(p.node(slot), before[t]) << t;
                    EXPECT_NE(p.node(slot), nullptr) << t;
                }
                EXPECT_EQ(alive.load(), static_cast<int>(2 + late));
                for (auto& h : hold) h = false;
                p.wait_idle();
                rig.backend.pump(256);
                rig.collect();
                EXPECT_EQ(p.held_back_count(), 0u);
                EXPECT_EQ(alive.load(), 2);
                // As the recorder does with a stop: the track list lent with it comes back, so
                // that the next round's commands are taken in.
                while (rig.recorder_rx.try_recv()) {
                }
                EXPECT_FALSE(rig.state().links.session_read->is_lent());
            }
        }
        EXPECT_EQ(alive.load(), 0);
    }
}

namespace {

// Numbers every sample it writes in order across calls, and records each call's length.
class CountingSource final : public backend::BlockProcessor {
public:
    void process_block(std::span<const float>, std::span<float> output) noexcept override {
        for (float& s : output) s = static_cast<float>(next_++);
        if (calls_ < lengths_.size()) lengths_[calls_] = output.size();
        ++calls_;
    }
    std::size_t calls_ = 0;
    std::array<std::size_t, 16> lengths_{};

private:
    std::uint32_t next_ = 0;
};

}  // namespace

// A device that asks for a longer period than its stream was opened for gets it rendered in
// pieces of whole frames into its buffer, without the output thread growing a buffer.
TEST(AudioThreadAllocation, ADevicePeriodLongerThanTheStreamsIsRenderedInWholeFramesWithoutAllocating) {
    struct Case {
        std::size_t opened, channels, asked;
    };
    for (const Case c : {Case{512, 2, 512}, Case{512, 2, 20000}, Case{1024, 3, 30000}, Case{0, 2, 8193}}) {
        SCOPED_TRACE(::testing::Message() << c.opened << " opened, " << c.channels << " channels, " << c.asked);
        auto source = std::make_unique<CountingSource>();
        CountingSource* counted = source.get();
        backend::DeviceOutputCallback cb(std::move(source), 0, std::make_shared<std::atomic<bool>>(false), c.opened,
                                         c.channels);
        std::vector<float> device(c.asked, -1.0f);
        allocations = 0;
        counting = true;
        cb.on_data(device.data(), backend::SampleFormat::f32, c.asked);
        counting = false;
        EXPECT_EQ(allocations.load(), 0);
        for (std::size_t i = 0; i < device.size(); ++i) ASSERT_EQ(device[i], static_cast<float>(i)) << "sample " << i;
        for (std::size_t k = 0; k + 1 < std::min(counted->calls_, counted->lengths_.size()); ++k)
            EXPECT_EQ(counted->lengths_[k] % c.channels, 0u) << "piece " << k << " ends inside a frame";
    }
}

// ---- a sampler moved step by step by its track's rack ----

// A playing sampler whose rack moves its own cutoff and resonance runs one automation step at a
// time, each with its events: at periods that cut steps anywhere, and with blocks holding more
// events than the step storage (which then run whole), it allocates and frees nothing.
TEST(AudioThreadAllocation, ASamplerMovedStepByStepByItsRackAllocatesNothing) {
    constexpr uint32_t rate = 48000;
    auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::bounded<rt::Garbage>(8192);
    auto pool = std::make_shared<assets::SharedAudioPool>();
    core::EngineCoreOptions o;
    o.sample_rate = rate;
    o.buffer_size = 512;  // the longest period pumped fits in the buffers made for it
    o.worker_count = 1;
    o.pooled_render = false;
    o.audio_pool = pool->holder();
    o.sequencing_on_demand = true;
    auto mix = std::make_unique<mixbus::MixBus>();
    mix->configure(rate);
    mix->grow_buffers(4096);
    mix->sync_tracks(4);
    o.mix_bus = std::move(mix);
    auto [mtx, mrx] = rt::bounded<rt::Garbage>(64);
    o.mixbus_gc_tx = std::move(mtx);
    auto built = core::build_core(std::move(crx), std::move(gtx), std::move(o));
    ASSERT_TRUE(built.ok()) << built.error();
    core::TestBackend backend(2, 4096);
    (void)backend.start(std::move(built.value().callback));
    auto& state = *backend.state();
    auto gc_rx = std::move(grx);
    auto mixbus_gc_rx = std::move(mrx);
    auto collect = [&] {
        while (gc_rx.try_recv()) {
        }
        while (mixbus_gc_rx.try_recv()) {
        }
    };

    std::vector<float> tone(2 * 4 * rate);
    for (size_t i = 0; i < tone.size() / 2; ++i) tone[2 * i] = tone[2 * i + 1] = 0.2f * std::sin(2.0 * M_PI * 330.0 * i / rate);
    const uint32_t asset = pool->update([&](assets::AudioPool& p) { return p.insert_stereo_asset(tone, "tone", rate); });
    // A short note starting at every frame: a 100-frame block holds 200 events (run step by
    // step), a 300-frame one 600, more than the step storage (run whole).
    constexpr uint64_t span = 62000;  // past the frames played
    auto project = std::make_unique<model::Project>(steady_project(1));
    auto& track = project->tracks[0];
    track.volume = 1.0f;
    track.sampler = model::SamplerData::make_default();
    track.sampler->source_id = asset;
    track.sampler->filter.enabled = true;
    track.sampler->filter.cutoff = 3000.0f;
    model::ArrangementClip clip;
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = span + rate;
    const double beats_per_frame = 2.0 / rate;  // at 120 beats a minute
    for (uint64_t f = 0; f < span; ++f)
        clip.midi_notes.push_back(test::note_at(f * beats_per_frame, 0.5 * beats_per_frame, static_cast<uint8_t>(36 + f % 48)));
    track.arrangement.clips.push_back(std::move(clip));
    state.project.arrangement_mode = true;
    (void)ctx.send(commands::prepare_load_project(std::move(project), {}, state.cells->track_rooms.get()));
    backend.pump(256);
    collect();
    state.project.arrangement_mode = true;

    // An LFO on the sampler's own cutoff and resonance.
    const Uuid lfo = Uuid::new_v4();
    (void)ctx.send(commands::prepare_add_modulator({0, 0}, model::OwnerInstrument{}, "LFO", lfo, 0));
    for (uint32_t id : {11u, 12u}) {
        commands::ModRouteTarget to;
        to.type = static_cast<uint32_t>(commands::RouteKind::SynthParam);
        to.param_id = id;
        (void)ctx.send(cmd::AddModRouting{{0, 0}, to, lfo, 0.5f});
    }
    backend.pump(256);
    collect();

    // Two passes over the notes at the same periods, both counted from their first block: the
    // block's event lists keep to the room made with the track, however dense the block.
    auto play = [&](bool counted, size_t& stepped_blocks, size_t& crowded_blocks) {
        (void)ctx.send(cmd::Stop{});
        backend.pump(256);
        (void)ctx.send(cmd::SetPlayheadPosition{0});
        (void)ctx.send(cmd::Play{});
        backend.pump(100);
        collect();
        double level = 0.0;
        for (int i = 0; i < 300; ++i) {
            const size_t period = i % 2 ? 300 : 100;
            counting = counted;
            const auto out = backend.pump(period);
            counting = false;
            // The load brought a mix bus of its own.
            if (state.mix_bus && state.mix_bus->sampler_offset_steps(0).count > 1) ++stepped_blocks;
            const auto& events = state.mixer_buffers.events;
            if (!events.empty() && events[0].size() > 512) ++crowded_blocks;
            for (float v : out) level += std::abs(v);
            collect();
        }
        return level;
    };
    size_t warm_steps = 0, warm_crowded = 0, steps = 0, crowded = 0;
    allocations = 0;
    frees = 0;
    (void)play(true, warm_steps, warm_crowded);
    const double level = play(true, steps, crowded);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_GT(level, 1.0) << "the sampler plays";
    EXPECT_EQ(steps, 300u) << "every block's rack amounts were stepped";
    EXPECT_EQ(crowded, 150u) << "each 300-frame block held more events than the step storage";
}

#include "builtin_fx/sequenced_fx.hpp"

// Rows reach a sequenced effect between blocks, each with its effect made beforehand; the block
// that meets them first sets up their running state without allocating, for a built-in row and
// for a script row whose path is longer than a string holds in place.
TEST(AudioThreadAllocation, ASequencedEffectMeetsNewRowsWithoutAllocating) {
    builtin_fx::SequencedFx fx;
    fx.set_transport(true, 0.0, 120.0);
    std::vector<float> block(2 * 256, 0.25f);
    auto add_row = [&](std::string name, model::FxKind kind) {
        model::SequencedFxRowData row;
        row.fx_type_str = std::move(name);
        row.grid.resize(16);
        row.grid[0].active = true;
        fx.grid().rows.push_back(std::move(row));
        fx.row_effects().push_back(builtin_fx::create(builtin_fx::FxKind{kind}, 48000.0f));
    };
    fx.row_effects().reserve(4);
    fx.grid().rows.reserve(4);
    add_row("Delay", model::FxKind::Delay);
    fx.process(block, 256, 48000.0f);  // first use of the effect itself
    add_row("/home/someone/scripts/a_rather_long_script_name.plfx", model::FxKind::Eq);
    add_row("Eq", model::FxKind::Eq);

    allocations = 0;
    frees = 0;
    counting = true;
    fx.process(block, 256, 48000.0f);
    fx.set_transport(true, 0.3, 120.0);
    fx.process(block, 256, 48000.0f);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// ---- blocks with more events than a track's list holds ----

#include "engine_base/block_events.hpp"

namespace {

// An engine with the mix bus and one track loaded from a project whose clip holds `count` notes,
// `per_frame` of them starting on each frame of the first block, each `length` frames long: a
// burst far denser than a track's event list holds.
struct CrowdedBlockRig {
    static constexpr uint32_t rate = 48000;
    static constexpr uint32_t period = 512;
    commands::CommandSender tx;
    rt::GarbageReceiver gc_rx;
    rt::GarbageReceiver mixbus_gc_rx;
    std::shared_ptr<assets::SharedAudioPool> pool = std::make_shared<assets::SharedAudioPool>();
    core::TestBackend backend{2, 4096};

    CrowdedBlockRig(bool sampler, size_t count, uint64_t length) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::bounded<rt::Garbage>(8192);
        tx = std::move(ctx);
        gc_rx = std::move(grx);
        core::EngineCoreOptions o;
        o.sample_rate = rate;
        o.buffer_size = period;
        o.worker_count = 1;
        o.pooled_render = false;
        o.audio_pool = pool->holder();
        o.sequencing_on_demand = true;
        auto mix = std::make_unique<mixbus::MixBus>();
        mix->configure(rate);
        mix->grow_buffers(4096);
        mix->sync_tracks(2);
        o.mix_bus = std::move(mix);
        auto [mtx, mrx] = rt::bounded<rt::Garbage>(64);
        o.mixbus_gc_tx = std::move(mtx);
        mixbus_gc_rx = std::move(mrx);
        auto built = core::build_core(std::move(crx), std::move(gtx), std::move(o));
        if (!built.ok()) throw std::runtime_error(built.error());
        (void)backend.start(std::move(built.value().callback));

        auto project = std::make_unique<model::Project>(steady_project(1));
        auto& track = project->tracks[0];
        track.volume = 1.0f;
        if (sampler) {
            std::vector<float> tone(2 * rate);
            for (size_t i = 0; i < tone.size() / 2; ++i) tone[2 * i] = tone[2 * i + 1] = 0.2f * std::sin(2.0 * M_PI * 330.0 * i / rate);
            const uint32_t asset = pool->update([&](assets::AudioPool& p) { return p.insert_stereo_asset(tone, "tone", rate); });
            track.sampler = model::SamplerData::make_default();
            track.sampler->source_id = asset;
        }
        model::ArrangementClip clip;
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.length.samples = 8 * rate;
        const double beats_per_frame = 2.0 / rate;  // at 120 beats a minute
        for (size_t n = 0; n < count; ++n)
            clip.midi_notes.push_back(test::note_at(static_cast<double>(n % period) * beats_per_frame,
                                                    static_cast<double>(length) * beats_per_frame,
                                                    static_cast<uint8_t>(n % 128)));
        track.arrangement.clips.push_back(std::move(clip));
        project->arrangement_mode = true;
        std::vector<nodes::InstrumentNodePtr> nodes;
        if (!sampler) nodes = steady_instruments(1);
        (void)tx.send(commands::prepare_load_project(std::move(project), std::move(nodes), state().cells->track_rooms.get()));
        backend.pump(period);
        collect();
        state().project.arrangement_mode = true;
        state().arrangement_fade = 1.0f;
    }
    core::AudioCallbackState& state() { return *backend.state(); }
    void collect() {
        while (gc_rx.try_recv()) {
        }
        while (mixbus_gc_rx.try_recv()) {
        }
    }
};

}  // namespace

// Thousands of notes in one block, on a track played by an instrument and on a sampler track:
// the lists keep to the room made for them when the track was made, from the first block played.
TEST(AudioThreadAllocation, ABlockWithThousandsOfNotesOnOneTrackAllocatesNothingFromTheFirstBlock) {
    for (bool sampler : {false, true}) {
        SCOPED_TRACE(sampler ? "sampler track" : "instrument track");
        // Three thousand notes starting in the first block, some ending in it, some in the next.
        CrowdedBlockRig rig(sampler, 3000, 300);
        (void)core::take_dropped_block_events();
        (void)rig.tx.send(cmd::Play{});
        allocations = 0;
        frees = 0;
        double level = 0.0;
        for (int i = 0; i < 8; ++i) {
            counting = true;
            const auto out = rig.backend.pump(CrowdedBlockRig::period);
            counting = false;
            for (float v : out) level += std::abs(v);
            rig.collect();
        }
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        EXPECT_GT(level, 0.0) << "the notes kept play";
    }
}

// Past the room a block loses notes, never the end of a note it plays: once every note's end has
// passed the track is silent (a held note plays about 0.36 a block here; the output's floor is
// below 1e-4), and the loss is counted for the log.
TEST(AudioThreadAllocation, NotesPastABlocksRoomAreDroppedWithoutLeavingANoteHanging) {
    struct Case {
        size_t count;
        uint64_t length;  // frames
        const char* what;
    };
    const Case cases[] = {
        {3000, 40, "every end in the first block"},
        {3000, 300, "ends in the first block and held into the next"},
        {3000, 2000, "every end held over, past the held notes' room"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CrowdedBlockRig rig(false, c.count, c.length);
        (void)core::take_dropped_block_events();
        (void)rig.tx.send(cmd::Play{});
        double sounding = 0.0, after = 0.0;
        const size_t quiet_from = (CrowdedBlockRig::period + c.length) / CrowdedBlockRig::period + 1;
        for (size_t i = 0; i < quiet_from + 4; ++i) {
            const auto out = rig.backend.pump(CrowdedBlockRig::period);
            double level = 0.0;
            for (float v : out) level += std::abs(v);
            if (i < quiet_from) sounding = std::max(sounding, level);
            else after = std::max(after, level);
            rig.collect();
        }
        // This instrument sounds while it holds more note-ons than note-offs at a block's start.
        if (c.length > CrowdedBlockRig::period) EXPECT_GT(sounding, 0.1) << "the notes kept play";
        EXPECT_LT(after, 1e-3) << "a note still sounds after every note's end";
        const auto dropped = core::take_dropped_block_events();
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_EQ(dropped[0].track, 0u);
        EXPECT_GT(dropped[0].count, 0u);
    }
}

namespace {

// Keeps, where the test can read it, which keys its track's instrument holds sounding.
class KeyHolder final : public nodes::InstrumentNode {
public:
    explicit KeyHolder(std::array<bool, 128>* held) : held_(held) {}
    void process(const nodes::ProcessArgs& a) override {
        for (const auto& e : a.events) (*held_)[e.key & 127] = e.velocity != 0;
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    std::array<bool, 128>* held_;
};

}  // namespace

// The transport stopping with many tracks holding notes: every track's instrument is told to end
// every key, with no list growing for it on the audio thread, and no key is left sounding.
TEST(AudioThreadAllocation, StoppingSixtyFourTracksThatHoldNotesAllocatesNothingAndEndsEveryNote) {
    constexpr size_t tracks = 64;
    constexpr uint8_t keys = 16;
    for (bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "pause" : "stop");
        test::CommandRig rig;
        rig.state().links.spent = commands::SpentCommands::make(commands::spent_command_room);
        std::vector<std::array<bool, 128>> held(tracks, std::array<bool, 128>{});
        std::vector<nodes::InstrumentNodePtr> nodes;
        for (size_t t = 0; t < tracks; ++t) nodes.push_back(std::make_unique<KeyHolder>(&held[t]));
        rig.send(commands::prepare_load_project(std::make_unique<model::Project>(steady_project(tracks)), std::move(nodes),
                                                rig.state().cells->track_rooms.get()));
        rig.send(cmd::Play{});
        for (uint8_t t = 0; t < tracks; ++t)
            for (uint8_t k = 0; k < keys; ++k) rig.send(cmd::LiveNoteOn{t, static_cast<uint8_t>(40 + k), 100});
        for (int i = 0; i < 4; ++i) rig.backend.pump(256);
        rig.collect();
        while (rig.mixbus_gc_rx.try_recv()) {
        }
        for (size_t t = 0; t < tracks; ++t)
            ASSERT_EQ(std::count(held[t].begin(), held[t].end(), true), keys) << "track " << t << " holds its notes";

        reset_counts();
        if (pause) rig.send(cmd::Pause{});
        else rig.send(cmd::Stop{});
        counted_pumps(rig, 4);
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        for (size_t t = 0; t < tracks; ++t)
            EXPECT_EQ(std::count(held[t].begin(), held[t].end(), true), 0) << "track " << t << " still sounds";
    }
}

// Live note commands that one block takes far more of than the queue of notes between blocks has
// room for: the audio thread allocates nothing, what was dropped is counted for the log, and the
// starts kept sound until their ends, which a later block brings as many of.
TEST(AudioThreadAllocation, LiveNotesPastTheQueuesRoomAreDroppedWithoutAllocatingOrHangingANote) {
    struct Case {
        const char* what;
        bool starts, ends;
    };
    const Case cases[] = {{"only starts", true, false}, {"only ends", false, true}, {"starts, then their ends", true, true}};
    constexpr size_t tracks = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::CommandRig rig;
        rig.state().links.spent = commands::SpentCommands::make(commands::spent_command_room);
        std::vector<std::array<bool, 128>> held(tracks, std::array<bool, 128>{});
        std::vector<nodes::InstrumentNodePtr> nodes;
        for (size_t t = 0; t < tracks; ++t) nodes.push_back(std::make_unique<KeyHolder>(&held[t]));
        rig.send(commands::prepare_load_project(std::make_unique<model::Project>(steady_project(tracks)), std::move(nodes),
                                                rig.state().cells->track_rooms.get()));
        rig.send(cmd::Play{});
        counted_pumps(rig, 2);
        while (rig.mixbus_gc_rx.try_recv()) {
        }
        (void)core::take_dropped_block_events();
        reset_counts();
        auto sounding = [&] {
            size_t n = 0;
            for (const auto& h : held) n += static_cast<size_t>(std::count(h.begin(), h.end(), true));
            return n;
        };
        // Eight tracks of 128 keys, five times over: 5,120 of a kind for one block.
        for (const bool start : {true, false}) {
            if (start ? !c.starts : !c.ends) continue;
            for (int round = 0; round < 5; ++round)
                for (uint64_t t = 0; t < tracks; ++t)
                    for (int key = 0; key < 128; ++key) {
                        if (start) rig.send(cmd::LiveNoteOn{t, static_cast<uint8_t>(key), 100});
                        else rig.send(cmd::LiveNoteOff{t, static_cast<uint8_t>(key)});
                    }
            counted_pumps(rig, 2);
            if (start) EXPECT_GT(sounding(), 0u) << "the starts kept play";
        }
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        uint64_t dropped = 0;
        for (const auto& d : core::take_dropped_block_events()) dropped += d.count;
        EXPECT_GT(dropped, 0u);
        if (c.ends) EXPECT_EQ(sounding(), 0u) << "a key still sounds after its end";
    }
}

#include "command_fixture.hpp"

#include "builtin_fx/multiband.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace plix;
using test::CommandFixture;
namespace cmd = plix::commands::cmd;
namespace at = plix::model::autom_target;

TEST(QueryCommands, TrackParamsGiveLevelsInstrumentAndEffectParameters) {
    CommandFixture f;
    f.track(0).volume = 0.6f;
    f.track(0).pan = -1.0f;
    f.track(0).trim = 1.5f;
    f.track(0).parameters[2] = 0.9f;
    f.instruments[0]->table = {{"Cutoff", 0.0, 10.0, 5.0, 2, 0}, {"Res", 0.0, 1.0, 0.3, 3, 0}};
    f.instruments[0]->publish_parameters();
    f.bus->track_fx_chains[0].effects.push_back(std::make_unique<test::TableFx>());

    struct Case {
        uint64_t track;
        std::vector<float> values;  // volume, pan, trim, then the rest
        size_t count;
    };
    for (const auto& c : {Case{0, {0.6f, 0.0f, 1.5f, 0.9f, 0.3f, 0.5f, 0.25f}, 7},  // mapped value, default, effect state
                          Case{9, {0.8f, 0.5f, 1.0f}, 3}}) {                       // beyond the tracks: levels only
        SCOPED_TRACE(c.track);
        auto [tx, rx] = rt::unbounded<commands::ParamAnswer>();
        f.run(cmd::GetTrackParams{std::move(tx), c.track, commands::prepare_param_answer()});
        auto received = rx.try_recv();
        ASSERT_TRUE(received);
        const auto answer = commands::automatable_params(*received);
        ASSERT_EQ(answer.size(), c.count);
        for (size_t i = 0; i < c.count; ++i) EXPECT_FLOAT_EQ(answer[i].value, c.values[i]) << i;
        if (c.count == 7) {
            EXPECT_EQ(answer[3].group, "Probe Synth");
            EXPECT_EQ(answer[3].target, model::AutomTarget(at::SynthParam{2}));
            EXPECT_EQ(answer[5].group, "Table");
            EXPECT_EQ(answer[6].target, model::AutomTarget(at::FxParam{0, 1}));
            EXPECT_EQ(answer[5].max, 2.0f);
        }
    }
}

// A track that plays its own sampler through an instrument that lists no parameters offers the
// sampler's parameters, with the values of the track's sampler settings and their sections.
TEST(QueryCommands, ASamplerTrackWhoseInstrumentListsNothingOffersTheSamplersParameters) {
    CommandFixture f;
    model::SamplerData sampler = model::SamplerData::make_default();
    sampler.source_id = 3;
    sampler.filter.cutoff = 800.0f;
    sampler.pitch_shift = -5;
    f.track(1).sampler = sampler;
    auto [tx, rx] = rt::unbounded<commands::ParamAnswer>();
    f.run(cmd::GetTrackParams{std::move(tx), 1, commands::prepare_param_answer()});
    auto received = rx.try_recv();
    ASSERT_TRUE(received);
    const auto answer = commands::automatable_params(*received);
    ASSERT_EQ(answer.size(), 3u + 38u);
    struct Row {
        std::string name;
        std::string group;
        uint32_t id;
        float value;
    };
    for (const auto& r : {Row{"Gain", "Amplitude", 0, 0.0f}, Row{"Cutoff", "Filter", 11, 800.0f},
                          Row{"F.Env Dec", "Filter Envelope", 21, 200.0f}, Row{"Pitch", "Pitch", 60, -5.0f},
                          Row{"Uni Spread", "Unison", 81, 0.8f}}) {
        SCOPED_TRACE(r.name);
        auto it = std::find_if(answer.begin(), answer.end(), [&](const auto& p) { return p.name == r.name; });
        ASSERT_NE(it, answer.end());
        EXPECT_EQ(it->group, r.group);
        EXPECT_EQ(it->target, model::AutomTarget(at::SynthParam{r.id}));
        EXPECT_FLOAT_EQ(it->value, r.value);
    }
    // Without a sample the track's sampler is not in use: the levels alone.
    f.track(1).sampler->source_id = 0;
    auto [tx2, rx2] = rt::unbounded<commands::ParamAnswer>();
    f.run(cmd::GetTrackParams{std::move(tx2), 1, commands::prepare_param_answer()});
    auto second = rx2.try_recv();
    ASSERT_TRUE(second);
    EXPECT_EQ(commands::automatable_params(*second).size(), 3u);
}

// A plug-in's loader asks for its track's list once the plug-in is in, by then perhaps a row
// further up or down: the track's identity decides, and a track that is gone gets no answer.
TEST(QueryCommands, TrackParamsAskedByIdentityAnswerForThatTrackWhateverRowTheyName) {
    CommandFixture f;
    f.track(0).volume = 0.1f;
    f.track(1).volume = 0.7f;
    struct Case {
        uint64_t row;
        Uuid id;
        std::optional<float> volume;  // none: no answer
    };
    for (const auto& c : {Case{0, f.track(1).id, 0.7f}, Case{1, f.track(0).id, 0.1f}, Case{0, Uuid::new_v4(), std::nullopt}}) {
        SCOPED_TRACE(c.row);
        auto [tx, rx] = rt::unbounded<commands::ParamAnswer>();
        f.run(cmd::GetTrackParams{std::move(tx), c.row, commands::prepare_param_answer(), c.id});
        auto received = rx.try_recv();
        ASSERT_EQ(received.has_value(), c.volume.has_value());
        if (!c.volume) continue;
        const auto answer = commands::automatable_params(*received);
        ASSERT_FALSE(answer.empty());
        EXPECT_FLOAT_EQ(answer[0].value, *c.volume) << "the row it named answered";
    }
}

// The lane chooser shows what an effect's parameter is now, read by the parameter's own id: the
// multiband saves its crossovers where its first automation ids are.
TEST(QueryCommands, AnEffectsParametersAreReadByTheirOwnIds) {
    CommandFixture f;
    auto fx = std::make_unique<builtin_fx::MultibandEffect>();
    fx->set_param(4, -12.0f);  // the mid band's threshold
    f.bus->track_fx_chains[0].effects.push_back(std::move(fx));
    auto [tx, rx] = rt::unbounded<commands::ParamAnswer>();
    f.run(cmd::GetTrackParams{std::move(tx), 0, commands::prepare_param_answer()});
    auto answer = rx.try_recv();
    ASSERT_TRUE(answer);
    std::vector<float> thresholds;
    for (const auto& p : commands::automatable_params(*answer))
        if (p.name.find("Threshold") != std::string::npos) thresholds.push_back(p.value);
    EXPECT_EQ(thresholds, (std::vector<float>{0.0f, -12.0f, 0.0f})) << "not the crossovers and the mix";
}

TEST(QueryCommands, ReturnAndMasterParamsAnswerEmptyListsWhenThereIsNothing) {
    CommandFixture f;
    auto [tx, rx] = rt::unbounded<commands::ParamAnswer>();
    f.run(cmd::GetMasterFxParams{tx, commands::prepare_param_answer()});
    f.run(cmd::GetReturnFxParams{std::move(tx), 4, commands::prepare_param_answer()});
    for (int i = 0; i < 2; ++i) {
        auto a = rx.try_recv();
        ASSERT_TRUE(a);
        EXPECT_TRUE(commands::automatable_params(*a).empty());
    }
}

// The audio thread never waits on a reply: a full channel drops the answer.
TEST(QueryCommands, AnswerIntoAFullReplyChannelIsDroppedWithoutBlocking) {
    CommandFixture f;
    auto [tx, rx] = rt::bounded<commands::ParamAnswer>(1);
    ASSERT_FALSE(tx.try_send({}).has_value());  // the channel is full now
    f.run(cmd::GetTrackParams{tx, 0, commands::prepare_param_answer()});
    auto [ptx, prx] = rt::bounded<nodes::ParameterTableRef>(1);
    ASSERT_FALSE(ptx.try_send({}).has_value());
    f.run(cmd::GetInstrumentParams{std::move(ptx), 0});
    f.e.backend.pump(64);  // the engine went on rendering
    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->values.empty()) << "the pre-filled message, not the answer";
    EXPECT_FALSE(rx.try_recv()) << "the answer was dropped";
    EXPECT_TRUE(prx.try_recv());
    EXPECT_FALSE(prx.try_recv());
}

TEST(InstrumentStateCommands, QueriesAnswerFromTheInstrumentOrWithTheirEmptyValue) {
    CommandFixture f;
    f.e.state().track_node_index.push_back(9999);  // a third mapping beyond the instrument table
    {
        auto [tx, rx] = rt::reply_channel<nodes::NoteNames>();
        f.run(cmd::GetInstrumentNoteNames{std::move(tx), 5});
        // No answer: the asker sees the channel close once the sender has left the audio thread.
        f.collect();
        rt::RecvError why{};
        EXPECT_FALSE(rx.try_recv(&why));
        EXPECT_EQ(why, rt::RecvError::disconnected);
    }
    struct Case {
        uint64_t track;
        bool accept;
        bool some;
    };
    for (auto c : {Case{0, true, true}, Case{2, true, false}}) {
        auto [tx, rx] = rt::reply_channel<std::optional<std::vector<uint8_t>>>();
        f.run(cmd::GetInstrumentState{std::move(tx), c.track});
        auto a = rx.try_recv();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->has_value(), c.some) << c.track;
    }
    auto [stx, srx] = rt::reply_channel<uint64_t>();
    f.run(cmd::GetScratchDeckState{std::move(stx), 0});
    EXPECT_EQ(srx.try_recv(), std::optional<uint64_t>(0));

    f.instruments[1]->accept_state = false;
    f.run(cmd::LoadInstrumentState{{9, 9}, 1});
    EXPECT_EQ(f.instruments[1]->state, (std::vector<uint8_t>{1, 2, 3})) << "a rejected state changes nothing";
    f.run(cmd::LoadInstrumentState{{7}, 0});
    EXPECT_EQ(f.instruments[0]->state, (std::vector<uint8_t>{7}));
}

TEST(InstrumentStateCommands, AuxOutputCountAndAudioAssetQueries) {
    CommandFixture f;
    f.bus->aux_output_counts[1] = 3;
    for (auto [track, expect] : {std::pair<uint64_t, uint64_t>{1, 3}, {500, 0}}) {
        auto [tx, rx] = rt::reply_channel<uint64_t>();
        f.run(cmd::GetAuxOutputCount{std::move(tx), track});
        EXPECT_EQ(rx.try_recv(), std::optional<uint64_t>(expect));
    }
    auto pool = std::make_shared<assets::AudioPool>();
    const uint32_t id = pool->insert_stereo_asset(std::vector<float>(200, 0.1f), "tone", 48000);
    f.e.state().links.audio_pool_reader = {};
    f.e.state().links.audio_pool = std::make_shared<core::AudioPoolHolder>(std::move(pool));
    f.e.state().links.audio_pool_reader = f.e.state().links.audio_pool->reader();
    for (auto [asked, found] : {std::pair<uint32_t, bool>{id, true}, {id + 40, false}}) {
        auto [tx, rx] = rt::reply_channel<std::optional<commands::AssetSamples>>();
        f.run(cmd::GetAudioAsset{std::move(tx), asked});
        auto a = rx.try_recv();
        ASSERT_TRUE(a);
        ASSERT_EQ(a->has_value(), found);
        if (found) {
            EXPECT_EQ((*a)->frames, 100u);
            EXPECT_EQ((*a)->samples->size(), 200u);
        }
    }
}

// What a handler leaves of a message is destroyed on the collector's thread, not in the buffer.
TEST(SpentCommands, HandledCommandsLeaveThroughTheGarbageChannel) {
    CommandFixture f;
    f.run(cmd::SetTrackName{std::string(64, 'n'), 0});
    auto& spent = *f.e.state().links.spent;
    EXPECT_EQ(f.track(0).name, std::string(64, 'n'));
    EXPECT_EQ(spent.waiting(), 1u) << "the old name waits for the collector";
    auto token = f.e.gc_rx.try_recv();
    ASSERT_TRUE(token);
    token->reset();  // what the collector thread does
    EXPECT_EQ(spent.waiting(), 0u);
    // The collector parked the next token: the following pass hands it over again.
    f.run(cmd::SetTrackName{"x", 0});
    EXPECT_TRUE(f.e.gc_rx.try_recv());
}

TEST(SpentCommands, AFullRingDestroysInPlace) {
    auto ring = commands::SpentCommands::make(2);
    for (int i = 0; i < 5; ++i) ring->retire(commands::EngineCommand(cmd::SetTrackName{"name", 0}));
    EXPECT_EQ(ring->waiting(), 2u);
    ring->drain();
    EXPECT_EQ(ring->waiting(), 0u);
}

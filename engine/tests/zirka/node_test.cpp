// The drum synthesizer node: its parameter table, commands, block render and morph, measured on
// what it stores, answers and renders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "nodes/instrument_factory.hpp"
#include "rt/reply.hpp"
#include "synths/builtin_instruments.hpp"
#include "synths/zirka/morph.hpp"
#include "synths/zirka/params.hpp"
#include "synths/zirka/storage.hpp"
#include "zirka_support.hpp"

namespace plix::synths::zirka {
namespace {

using namespace test;
namespace cmd = commands::cmd;

// Lets patches be compared by their encoding instead of by ==. A float NaN is unequal to itself,
// so a patch holding one could fail == against its own copy, while the encoded bytes can still
// match.
std::vector<std::uint8_t> bytes_of(const DrumPatch& p) {
    std::vector<std::uint8_t> b;
    encode_patch(p, b);
    return b;
}

TEST(ZirkaNode, NewNodePublishesItsTableAndStartsOnKitA) {
    ZirkaSynth n(kSr);
    const auto table = n.parameters();
    // Across the eight channels this comes to 146 parameters each. The last index is 7399 because
    // an index is channel * 1000 + field: channel 7, field 399.
    ASSERT_EQ(table.size(), 1168u);
    EXPECT_EQ(table.front().index, 0u);
    EXPECT_EQ(table.front().name, "Osc Pitch");
    EXPECT_EQ(table.back().index, 7399u);
    EXPECT_EQ(table.back().name, "Solo");
    for (const auto& d : table) ASSERT_EQ(d.flags, 0u);
    EXPECT_EQ(n.morph_value(), 0.0f);
    EXPECT_FALSE(n.edit_kit_b());
    EXPECT_FALSE(n.active_clip());
    for (std::size_t c = 0; c < kChannels; ++c) {
        // Kit B begins as plain default patches while kit A holds the starting kit, so at morph 0
        // the voices carry kit A's patches.
        EXPECT_EQ(n.kit_b()[c], DrumPatch::make_default());
        EXPECT_FALSE(n.muted(c));
        // The clean kit: channel 0 is a kick with no noise share.
        EXPECT_EQ(n.voice(c).patch(), n.kit_a()[c]);
    }
    EXPECT_EQ(n.kit_a()[0].mix, 0.0f);
    EXPECT_EQ(n.get_param(9999), 0.0f);
    // Current values are kit A's.
    EXPECT_EQ(table[0].default_value, n.kit_a()[0].osc.freq);
}

TEST(ZirkaNode, FactoryBuildsItForItsUri) {
    auto node = nodes::create_plugin_node("builtin://zirka", nodes::PluginHostMode::InProcess, 48000.0);
    ASSERT_TRUE(node) << node.error();
    EXPECT_EQ((*node)->name(), "ZIRKAN");
    EXPECT_EQ((*node)->parameters().size(), 1168u);
}

TEST(ZirkaNode, MorphMuteAndChannelAddressing) {
    ZirkaSynth n(kSr);
    const DrumPatch before = n.voice(0).patch();
    // Index 9999 addresses the morph position instead of a channel field. Writes through set_param
    // are limited to 0..1, so 1.7 becomes 1 and -0.2 becomes 0.
    n.set_param(9999, 1.7f);
    EXPECT_EQ(n.morph_value(), 1.0f);
    n.set_param(9999, -0.2f);
    EXPECT_EQ(n.morph_value(), 0.0f);
    // A stored NaN would compare unequal to 0.0f, so the next check shows that it does not get
    // into the morph position.
    n.set_param(9999, std::nanf(""));
    EXPECT_EQ(n.morph_value(), 0.0f);
    // The position went to 1 and came back to 0, and the voice must again hold exactly the patch
    // it had before the moves.
    EXPECT_EQ(n.voice(0).patch(), before);

    n.set_param(8005, 0.7f);  // beyond channel 7: channel 7
    // 8005 splits into channel 8 and field 5. The channel is held at 7 while the field number is
    // kept, so field 5 of channel 7 receives the value.
    EXPECT_EQ(n.kit_a()[7].osc.pwm, 0.7f);
    // Field 398 is the mute switch, and it turns on strictly above one half: 0.5 leaves channel 1
    // open and 0.51 mutes it.
    n.set_param(1398, 0.5f);
    EXPECT_FALSE(n.muted(1));
    n.set_param(1398, 0.51f);
    EXPECT_TRUE(n.muted(1));
}

TEST(ZirkaNode, EditingKitBPlaysAtOnceUntilTheNextTrigger) {
    ZirkaSynth n(kSr);
    // The true flag directs the following edits to kit B. Kit A stays as it was, as the checks on
    // both kits show.
    send(n, cmd::SelectDrumSynthPatchSet{0, true});
    n.set_param(2000, 80.0f);
    EXPECT_EQ(n.kit_b()[2].osc.freq, 80.0f);
    EXPECT_NE(n.kit_a()[2].osc.freq, 80.0f);
    // Morph is still 0, so this patch would otherwise match kit A. An edit is put straight into
    // the voice so that it can be heard while editing.
    EXPECT_EQ(n.voice(2).patch().osc.freq, 80.0f);
    Player pl{n};
    pl.playing = false;
    Played out;
    // Channel c answers to note 36 + c, so note 38 triggers channel 2. The trigger takes the patch
    // for the current morph position, here kit A, and replaces the edited one in the voice.
    const core::BlockEvent note{38, 100, 0, 0, 0};
    pl.buffer(64, out, std::span(&note, 1));
    EXPECT_EQ(n.voice(2).patch(), n.kit_a()[2]);
}

TEST(ZirkaNode, DisplayNames) {
    // The channel is the index divided by 1000 and is shown counting from one: 3004 gives channel
    // 3, shown as Ch 4. 9999 belongs to no channel and gets the bare name.
    EXPECT_EQ(builtin_display_name(uri, 3004), "ZIRKAN / Ch 4");
    EXPECT_EQ(builtin_display_name(uri, 7999), "ZIRKAN / Ch 8");
    EXPECT_EQ(builtin_display_name(uri, 9999), "ZIRKAN");
}

TEST(ZirkaNode, ClipActivationKeepsOrLoadsPatterns) {
    ZirkaSynth n(kSr);
    zirkan::Pattern p1 = empty_pattern();
    p1.channels[0].length = 5;
    set_pattern(n, p1);  // no clip: only the current pattern
    EXPECT_TRUE(n.clip_patterns().empty());
    EXPECT_EQ(n.pattern(), p1);

    activate(n, 3);
    // With clip 3 active, setting a pattern both replaces the current pattern and stores it under
    // key 3.
    zirkan::Pattern p3 = empty_pattern();
    p3.channels[1].length = 7;
    set_pattern(n, p3);
    ASSERT_EQ(n.clip_patterns().size(), 1u);
    EXPECT_EQ(n.clip_patterns()[0].first, 3u);

    // Play a little, then the same key again: nothing resets.
    core::transport_snapshot().playing.store(1);
    Player pl{n};
    pl.run(4096);
    activate(n, 3, 0.0);
    EXPECT_EQ(n.pattern(), p3);
    activate(n, 4);  // nothing stored: the current pattern stays
    EXPECT_EQ(n.pattern(), p3);
    // Clip 4 is active now, so p1 is stored under key 4. The two activations below then each find
    // their own pattern: p3 for key 3 and p1 for key 4.
    set_pattern(n, p1);
    activate(n, 3);
    EXPECT_EQ(n.pattern(), p3);
    activate(n, 4);
    EXPECT_EQ(n.pattern(), p1);
}

TEST(ZirkaNode, RandomiseAnswersTheEditedChannelOnly) {
    ZirkaSynth n(kSr);
    {
        auto [tx, rx] = rt::reply_channel<commands::DrumSynthAnswerPtr>();
        // Channel 8 is out of range. The command is dropped along with its sender, so the receiver
        // reports disconnected, which tells a refusal apart from an answer that has not arrived
        // yet.
        send(n, cmd::RandomizeDrumSynthChannel{std::move(tx), 0, 8, 1, 0});
        rt::RecvError why{};
        EXPECT_FALSE(rx.try_recv(&why));
        EXPECT_EQ(why, rt::RecvError::disconnected);
    }
    send(n, cmd::SelectDrumSynthPatchSet{0, true});
    // Copies taken before the command, so that the checks below can tell the one randomised patch
    // in kit B from everything that must stay put.
    const Kit a = n.kit_a();
    const Kit b = n.kit_b();
    auto [tx, rx] = rt::reply_channel<commands::DrumSynthAnswerPtr>();
    send(n, cmd::RandomizeDrumSynthChannel{std::move(tx), 0, 3, 2, 3});
    auto got = rx.try_recv();
    ASSERT_TRUE(got && *got);
    auto* answer = dynamic_cast<ZirkaAnswer*>(got->get());
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->values.size(), 138u);
    // The ids are full parameter indices, running from channel 3, field 0 to channel 3, field 311.
    EXPECT_EQ(answer->values.front().first, 3000u);
    EXPECT_EQ(answer->values.back().first, 3311u);
    EXPECT_EQ(n.kit_a(), a);
    EXPECT_NE(n.kit_b()[3], b[3]);
    for (std::size_t c = 0; c < kChannels; ++c)
        if (c != 3) {
            EXPECT_EQ(n.kit_b()[c], b[c]);
        }
    // The answer must carry the values of the kit being edited, here kit B, as they stand after
    // the randomising.
    EXPECT_EQ(answer->values[0].second, n.kit_b()[3].osc.freq);
}

TEST(ZirkaNode, PresetRoundTripThroughTheCommands) {
    ZirkaSynth n(kSr);
    n.set_param(9999, 0.25f);
    n.set_param(2398, 1.0f);
    auto [tx, rx] = rt::reply_channel<commands::DrumSynthPresetPtr>();
    send(n, cmd::GetDrumSynthPreset{std::move(tx), 0});
    auto got = rx.try_recv();
    ASSERT_TRUE(got && *got);
    auto* box = dynamic_cast<ZirkaPresetBox*>(got->get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->preset.morph, 0.25f);
    EXPECT_TRUE(box->preset.mutes[2]);
    // A pattern is included even though none was set on this node.
    ASSERT_TRUE(box->preset.pattern);

    ZirkaSynth other(kSr);
    box->preset.morph = 2.5f;  // stored as given
    auto [tx2, rx2] = rt::reply_channel<commands::DrumSynthAnswerPtr>();
    // Moving *got hands the preset box to the command, so neither got nor the box pointer may be
    // used after this line.
    send(other, cmd::LoadDrumSynthPreset{std::move(tx2), std::move(*got), 0});
    EXPECT_EQ(other.morph_value(), 2.5f);
    EXPECT_EQ(other.kit_a(), n.kit_a());
    EXPECT_TRUE(other.muted(2));
    auto answer = rx2.try_recv();
    ASSERT_TRUE(answer && *answer);
    // Loading replaces whole kits, so the answer lists all eight channels, 1104 values, where
    // randomising one channel lists 138.
    EXPECT_EQ(dynamic_cast<ZirkaAnswer*>(answer->get())->values.size(), 8u * 138u);
    // The same number takes a different path here: loading keeps 2.5, while set_param limits it to
    // 1.
    other.set_param(9999, 2.5f);
    EXPECT_EQ(other.morph_value(), 1.0f);
}

// ---- parameter conversions ----------------------------------------------------------------------

struct Conversion {
    std::uint32_t k;
    float value;
    double stored;
};

class ZirkaParams : public testing::TestWithParam<Conversion> {};

TEST_P(ZirkaParams, ConvertsByKind) {
    const auto& c = GetParam();
    ZirkaSynth n(kSr);
    // Adding 1000 addresses channel 1, which is why the result is read from kit_a()[1].
    n.set_param(1000 + c.k, c.value);
    EXPECT_EQ(read_field(n.kit_a()[1], *param_row(c.k)), c.stored) << "k " << c.k << " value " << c.value;
}

// The rows cover several rules. Some choices drop the fraction and fall back to 0 when out of
// range (field 3: 4.9 gives 4, 5 gives 0), and NaN gives 0 there too. Others are clamped, such as
// field 18 to 1..6 (0.4 gives 1, 300 gives 6) and field 33, where 45 gives 30. Switches need more
// than 0.5. Field 14 keeps its fraction. Field 180 is not published but can still be set.
INSTANTIATE_TEST_SUITE_P(
    Table, ZirkaParams,
    testing::Values(Conversion{3, 4.9f, 4}, Conversion{3, 5, 0}, Conversion{3, -1, 0}, Conversion{3, NAN, 0},
                    Conversion{13, 2.7f, 2}, Conversion{13, 3, 0}, Conversion{18, 0.4f, 1}, Conversion{18, 9, 6},
                    Conversion{18, 300, 6}, Conversion{33, 45, 30}, Conversion{33, -3, 0}, Conversion{34, 1.5f, 1},
                    Conversion{14, 1.5f, 1.5}, Conversion{204, 96, 96}, Conversion{204, 97, 0},
                    Conversion{204, 0.5f, 0}, Conversion{106, 4, 0}, Conversion{106, 5, 0}, Conversion{17, 0.5f, 0},
                    Conversion{17, 0.51f, 1}, Conversion{180, 1, 1}, Conversion{0, 5000, 5000}));

TEST(ZirkaParamsTable, UnpublishedFieldsStayOutOfTheLists) {
    ZirkaSynth n(kSr);
    for (const auto& d : n.parameters()) {
        const auto k = d.index % 1000;
        ASSERT_TRUE(k != 26 && k != 27 && k != 31 && k != 180) << k;
    }
    ParamValues v;
    // Channel 0 adds nothing to the ids, so each id below equals its field number. Mute and solo,
    // fields 398 and 399, are in the published table but not in this list.
    ZirkaSynth::append_values(v, 0, DrumPatch::make_default());
    ASSERT_EQ(v.size(), 138u);
    for (const auto& [id, value] : v) ASSERT_TRUE((id < 33 || id > 38) && id != 180 && id < 398) << id;
}

// ---- block render -------------------------------------------------------------------------------

TEST(ZirkaRender, NoteOnsStartAtTheirFrameAndOnlyOnTheirNotes) {
    ZirkaSynth n(kSr);
    Player pl{n};
    pl.playing = false;
    Played out;
    // Notes 35 and 44 lie just outside the playable range 36..43 and must start nothing. Note 36
    // sits at frame 400, so the output has to be exactly zero up to there.
    const core::BlockEvent events[] = {{35, 127, 0, 0, 0}, {44, 127, 0, 10, 0}, {36, 127, 0, 400, 0}};
    pl.buffer(512, out, events);
    EXPECT_EQ(peak(out.audio, 0, 400), 0.0);
    EXPECT_GT(peak(out.audio, 400, 512), 0.01);
    // Velocity is scaled so that 127 becomes 1.
    EXPECT_EQ(n.voice(0).trig.velocity, 1.0f);
    for (std::size_t c = 1; c < kChannels; ++c) EXPECT_FALSE(n.voice(c).played());
}

TEST(ZirkaRender, ExpressionsOfTheNoteStartWithoutGlide) {
    ZirkaSynth n(kSr);
    Player pl{n};
    pl.playing = false;
    Played out;
    const core::BlockEvent note{36, 100, 0, 0, 0};
    // The third value selects volume (0) or pan (1). Pan -3 is limited to -1, and the entry for
    // note 37 must not reach channel 0.
    const core::NoteExpressionEvent ex[] = {{0, 36, 0, 0.5f}, {0, 36, 1, -3.0f}, {0, 37, 0, 0.2f}};
    // Rendering a single frame leaves no time for a glide, so current equals target only if the
    // voice starts directly at the note's expression.
    pl.buffer(1, out, std::span(&note, 1), {}, ex);
    EXPECT_EQ(n.voice(0).volume.current, 0.5f);
    EXPECT_EQ(n.voice(0).volume.target, 0.5f);
    EXPECT_EQ(n.voice(0).pan.current, -1.0f);
    // A later expression is a target the voice glides to.
    const core::NoteExpressionEvent later{0, 36, 0, 0.9f};
    pl.buffer(1, out, {}, {}, std::span(&later, 1));
    EXPECT_EQ(n.voice(0).volume.target, 0.9f);
}

TEST(ZirkaRender, ChokeGroupSilencesTheOtherChannelWithin240Samples) {
    ZirkaSynth n(kSr);
    // Field 300 is the choke group; giving channels 2 and 3 the same one lets a hit on either cut
    // the other.
    n.set_param(2300, 1);
    n.set_param(3300, 1);
    n.set_param(2053, 2000);  // long hat noise and body so that only the choke can end it
    n.set_param(2001, 2000);
    n.set_param(2399, 1);     // listen to channel 2 alone
    Player pl{n};
    pl.playing = false;
    Played out;
    const core::BlockEvent hat{38, 127, 0, 0, 0};
    pl.buffer(2048, out, std::span(&hat, 1));
    // The hat must still be ringing late in its buffer, otherwise silence after the bass hit would
    // prove nothing about the choke.
    ASSERT_GT(peak(out.audio, 1024, 2048), 0.01);
    const core::BlockEvent bass{39, 127, 0, 0, 0};
    Played after;
    pl.buffer(2048, after, std::span(&bass, 1));
    // Allows the 240 samples of fade plus 64 of margin, so silence is required from 304 on.
    // Channel 3 is kept out of the mix by the solo on channel 2, yet its trigger still chokes.
    EXPECT_LT(peak(after.audio, 240 + 64, 2048), 1e-4);
}

// In the first case channel 5 is both muted and soloed and is still heard, so solo wins over mute
// and channels without solo fall silent. In the second nothing is soloed, and the mute alone
// decides.
struct MixCase {
    std::array<bool, 8> mutes, solos;
    std::array<bool, 8> audible;
};

TEST(ZirkaRender, MutesAndSolos) {
    const MixCase cases[] = {
        {{0, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0}},
        {{0, 0, 0, 0, 0, 1, 0, 0}, {}, {1, 1, 1, 1, 1, 0, 1, 1}},
    };
    for (const auto& mc : cases) {
        for (std::size_t c = 0; c < kChannels; ++c) {
            // A fresh node for each channel, so that no tail from an earlier note can be mistaken
            // for the channel under test.
            ZirkaSynth n(kSr);
            for (std::size_t o = 0; o < kChannels; ++o) {
                n.set_param(static_cast<std::uint32_t>(o * 1000 + 398), mc.mutes[o]);
                n.set_param(static_cast<std::uint32_t>(o * 1000 + 399), mc.solos[o]);
            }
            Player pl{n};
            pl.playing = false;
            Played out;
            const core::BlockEvent note{static_cast<std::uint8_t>(36 + c), 127, 0, 0, 0};
            pl.buffer(1024, out, std::span(&note, 1));
            EXPECT_EQ(peak(out.audio, 0, 1024) > 0.0, mc.audible[c]) << "channel " << c;
            // A muted channel keeps rendering: its tail is there when it is unmuted.
            if (!mc.audible[c]) {
                EXPECT_TRUE(n.voice(c).sounding());
            }
        }
    }
}

TEST(ZirkaRender, OneSampleBufferStaysSilent) {
    ZirkaSynth n(kSr);
    // Filled with 1, so that reading 0 afterwards shows process cleared the sample instead of
    // leaving it untouched.
    std::vector<float> buf(1, 1.0f);
    const core::BlockEvent note{36, 127, 0, 0, 0};
    nodes::ProcessArgs a;
    a.buffer = buf;
    a.events = std::span(&note, 1);
    a.sample_rate = kSr;
    n.process(a);
    EXPECT_EQ(buf[0], 0.0f);
}

// ---- morph --------------------------------------------------------------------------------------

TEST(ZirkaMorph, BlendsNumbersAndPicksChoices) {
    DrumPatch a, b;
    a.filter.freq = 1000;
    b.filter.freq = 5000;
    a.filter.model = DrumFilterModel::Comb;
    b.filter.model = DrumFilterModel::Standard;
    const DrumPatch m = morph(a, b, 0.3f);
    // 1000 + (5000 - 1000) * 0.3 = 2200. The filter model cannot be blended: it stays with the
    // first patch up to and including 0.5 and switches just above it.
    EXPECT_FLOAT_EQ(m.filter.freq, 2200.0f);
    EXPECT_EQ(m.filter.model, DrumFilterModel::Comb);
    EXPECT_EQ(morph(a, b, 0.5f).filter.model, DrumFilterModel::Comb);
    EXPECT_EQ(morph(a, b, 0.5001f).filter.model, DrumFilterModel::Standard);
    EXPECT_EQ(morph(a, a, 0.37f), a);
}

TEST(ZirkaMorph, EndsAreExactCopiesAndNaNIsKitA) {
    ZirkaSynth n(kSr);
    DrumPatch a = n.kit_a()[1], b = n.kit_a()[6];
    // Blending by a + (b - a) * x would give NaN here even at x = 1, where b's finite value is
    // expected. The ends therefore have to be copies, which the byte comparison checks.
    a.fx.reverb_size = std::nanf("7");
    EXPECT_EQ(bytes_of(morph(a, b, 0.0f)), bytes_of(a));
    EXPECT_EQ(bytes_of(morph(a, b, 1.0f)), bytes_of(b));
    // A NaN position selects the first patch, and positions past 1 select the second.
    EXPECT_EQ(bytes_of(morph(a, b, std::nanf(""))), bytes_of(a));
    EXPECT_EQ(bytes_of(morph(a, b, 3.0f)), bytes_of(b));
}

// Describes one patch field for the morph test: set writes its first or second test value, get
// reads it as a double, and continuous says whether it blends or switches. The accessors are plain
// function pointers, which lambdas without captures convert to.
struct KindRow {
    const char* field;
    void (*set)(DrumPatch&, bool b);
    double (*get)(const DrumPatch&);
    bool continuous;
};

// Builds a row for a blended field. #path turns the member path into the name shown on failure,
// and the cast to double lets numbers, enums and switches share one getter type.
#define ZK_F(path, va, vb) \
    {#path, [](DrumPatch& p, bool b) { p.path = b ? (vb) : (va); }, [](const DrumPatch& p) { return double(p.path); }, true}
// Same row for a field that switches; va and vb must differ, or the test could not tell which side
// was picked.
#define ZK_S(path, va, vb) \
    {#path, [](DrumPatch& p, bool b) { p.path = b ? (vb) : (va); }, [](const DrumPatch& p) { return double(p.path); }, false}

const KindRow kKinds[] = {
    ZK_F(level, 0.2f, 0.6f), ZK_F(filter.freq, 1000.0f, 5000.0f), ZK_F(lfo1.mods[2].amount, -10.0f, 30.0f),
    ZK_F(mod_env2.decay, 1.0f, 9.0f), ZK_F(lfo2.rate, 1.0f, 3.0f), ZK_F(fx.chorus_mix, 0.0f, 1.0f),
    ZK_F(noise2.wire_mix, 0.0f, 1.0f), ZK_F(osc2.timbre, 0.1f, 0.9f),
    ZK_S(choke_group, ChokeGroup::A, ChokeGroup::D), ZK_S(click_type, ClickType::Off, ClickType::Digital),
    ZK_S(saturation_topology, SaturationTopology::PreFilter, SaturationTopology::Parallel),
    ZK_S(hat_mode, HatMode::Closed, HatMode::Open), ZK_S(osc_ring_mod, false, true),
    ZK_S(filter.model, DrumFilterModel::Comb, DrumFilterModel::Japan),
    ZK_S(filter.mode, DrumFilterMode::LowPass, DrumFilterMode::HighShelf),
    ZK_S(filter.drive_type, DriveType::Tanh, DriveType::Asym), ZK_S(noise.type_, NoiseType::White, NoiseType::Metallic),
    ZK_S(noise.filter_mode, DrumFilterMode::LowPass, DrumFilterMode::BandPass),
    ZK_S(noise.env_mode, NoiseEnvMode::Exp, NoiseEnvMode::Loop), ZK_S(noise2.enabled, false, true),
    ZK_S(noise.stereo, false, true), ZK_S(osc.wave, OscWave::Sine, OscWave::Sawtooth),
    ZK_S(osc.synthesis_type, SynthesisType::Wave, SynthesisType::Cluster),
    ZK_S(osc.pitch_mod_mode, PitchModMode::Decay, PitchModMode::Random),
    ZK_S(osc.cluster_ratios, ClusterRatios::Classic808, ClusterRatios::Gamelan),
    ZK_S(osc.cluster_count, std::uint8_t{2}, std::uint8_t{6}), ZK_S(osc.braids_shape, std::uint8_t{0}, std::uint8_t{20}),
    ZK_S(osc2.enabled, false, true), ZK_S(osc.sub_bypass, false, true),
    ZK_S(fx.distort_algo, DistortAlgo::ArcTan, DistortAlgo::FoldBack), ZK_S(fx.reverb_freeze, false, true),
    ZK_S(lfo1.mods[0].target, DrumModTarget::Pitch, DrumModTarget::Filter),
    ZK_S(mod_env1.mods[3].target, DrumModTarget::None, DrumModTarget::Level),
    ZK_S(lfo2.wave, DrumLfoShape::Sine, DrumLfoShape::Random), ZK_S(lfo1.polarity, LfoPolarity::Bipolar, LfoPolarity::UniMinus),
    ZK_S(lfo1.retrig, true, false),
};

class ZirkaMorphKinds : public testing::TestWithParam<KindRow> {};

TEST_P(ZirkaMorphKinds, FieldFollowsItsKind) {
    const KindRow& row = GetParam();
    // Both start as identical defaults, so they differ just in the field under test.
    DrumPatch a, b;
    row.set(a, false);
    row.set(b, true);
    const double va = row.get(a), vb = row.get(b);
    for (float x : {0.25f, 0.5f, 0.75f}) {
        const double got = row.get(morph(a, b, x));
        // The expected blend is computed in float on purpose: EXPECT_DOUBLE_EQ allows only a few
        // double steps, so a result worked out in double could miss the float one. For level, 0.2
        // to 0.6 at 0.25 gives about 0.3. The sample at 0.5 pins the tie to the first patch.
        const double want = row.continuous ? double(float(va) + (float(vb) - float(va)) * x) : (x > 0.5f ? vb : va);
        EXPECT_DOUBLE_EQ(got, want) << row.field << " at " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ZirkaMorphKinds, testing::ValuesIn(kKinds));

}  // namespace
}  // namespace plix::synths::zirka

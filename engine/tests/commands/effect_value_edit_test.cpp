// One value of a built-in effect edited through the engine command a panel sends: the running
// effect must play and report what reloading its saved list with that one value changed gives,
// for every value of every built-in effect, whatever the effect's automation table looks like.
#include "command_rig.hpp"

#include "builtin_fx/factory.hpp"
#include "builtin_fx/reverb.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/value_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace plix;
using test::CommandRig;
namespace cmd = plix::commands::cmd;

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;

// A steady stereo signal with some movement in level, so that dynamics, delays and sweeps have
// something to act on; `start` continues it where an earlier call stopped.
std::vector<float> signal(std::size_t start, std::size_t frames) {
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(start + i) / kRate;
        const double swell = 0.3 + 0.25 * std::sin(2 * 3.14159265 * 3.0 * t);
        out[2 * i] = static_cast<float>(swell * std::sin(2 * 3.14159265 * 220.0 * t) + 0.1 * std::sin(2 * 3.14159265 * 3300.0 * t));
        out[2 * i + 1] = static_cast<float>(swell * std::sin(2 * 3.14159265 * 331.0 * t + 0.4));
    }
    return out;
}

std::vector<float> play(nodes::EffectNode& fx, std::size_t start, std::size_t frames) {
    std::vector<float> buf = signal(start, frames);
    for (std::size_t at = 0; at < frames; at += kBlock) {
        const std::size_t n = std::min(kBlock, frames - at);
        fx.process(std::span<float>(buf.data() + 2 * at, 2 * n), n, kRate);
    }
    return buf;
}

float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
    float d = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// Values for saved index i that differ from the present one: high and low inside the range the
// panel's table offers where it has a row, otherwise the other state of a switch or a nearby
// number.
std::vector<float> edited_values(std::span<const nodes::ParamDescriptor> table, std::size_t i, float present) {
    for (const auto& row : table) {
        if (row.index != i || !(row.max > row.min)) continue;
        const float span = row.max - row.min;
        std::vector<float> out;
        for (const float at : {0.73f, 0.08f, 0.31f})
            if (out.size() < 2 && std::fabs(row.min + at * span - present) > 1e-3f * span) out.push_back(row.min + at * span);
        return out;
    }
    if (present == 0.0f || present == 1.0f) return {1.0f - present};
    return {present * 0.5f + 0.25f};
}

// The engine as the intake runs a command: its values admitted (and clamped), then applied.
void edit(CommandRig& rig, commands::EngineCommand c) {
    auto ctx = commands::EngineContext::of(rig.state());
    if (commands::admit_command_values(ctx, c)) commands::apply_command(ctx, c);
}

struct Case {
    model::FxKind kind;
    std::optional<std::size_t> only;  // one index at a value of its own, instead of every index
    float value = 0.0f;
    Case(model::FxKind k) : kind(k) {}
    Case(model::FxKind k, std::size_t index, float v) : kind(k), only(index), value(v) {}
};

std::string name_of(const Case& c, std::size_t i, float v) {
    auto fx = builtin_fx::create(builtin_fx::FxKind{c.kind}, kRate);
    return std::string(fx->name()) + " value " + std::to_string(i) + " = " + std::to_string(v);
}

}  // namespace

TEST(EffectValueEdits, OneEditOfASavedValuePlaysAndReportsWhatReloadingTheEditedListDoes) {
    using K = model::FxKind;
    const std::vector<Case> cases = {
        {K::Eq},        {K::Compressor},        {K::Delay},          {K::Filter},
        {K::Reverb},    {K::Chorus},            {K::Limiter},        {K::Saturator},
        {K::Phaser},    {K::MultibandDynamics}, {K::ModalResonator}, {K::GranularClouds},
        {K::Gate},      {K::TransientShaper},   {K::ConvolutionReverb},
        // A pre-delay beyond what the reverb offers, as an old project may hold it.
        {K::Reverb, 4, 180.0f},
        // A band's Q past the automation table's 10: the EQ plays it up to 20.
        {K::Eq, 3, 15.0f},
    };
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    bool slot_taken = false;
    for (const auto& c : cases) {
        const auto kind = builtin_fx::FxKind{c.kind};
        const nodes::EffectState fresh = builtin_fx::create(kind, kRate)->get_state();
        const auto table = builtin_fx::value_table_for_name(builtin_fx::create(kind, kRate)->name());
        const std::size_t first = c.only.value_or(0);
        const std::size_t end = c.only ? first + 1 : fresh.values.size();
        for (std::size_t i = first; i < end; ++i)
        for (const float v : c.only ? std::vector<float>{c.value} : edited_values(table, i, fresh.values[i])) {
            SCOPED_TRACE(name_of(c, i, v));
            // The running effect sits in track 0's chain; its twin is played beside it.
            auto running_fx = builtin_fx::create(kind, kRate);
            nodes::EffectNode* running = running_fx.get();
            rig.apply(commands::prepared_track_effect(std::move(running_fx), 0,
                                                      slot_taken ? std::optional<uint64_t>(0) : std::nullopt));
            slot_taken = true;
            ASSERT_EQ(rig.bus().track_fx_chains[0].effects.at(0).get(), running);
            auto reloaded = builtin_fx::create(kind, kRate);
            const std::size_t before = 4096;
            (void)play(*running, 0, before);
            (void)play(*reloaded, 0, before);

            edit(rig, cmd::SetTrackEffectParam{0, 0, i, v});
            nodes::EffectState edited = reloaded->get_state();
            edited.values.at(i) = v;
            reloaded->load_state(edited);

            const nodes::EffectState reported = running->get_state();
            EXPECT_EQ(reported.values, reloaded->get_state().values);
            EXPECT_EQ(reported.bypassed, reloaded->is_bypassed());
            const auto heard = play(*running, before, 8192);
            const auto expected = play(*reloaded, before, 8192);
            EXPECT_LE(largest_difference(heard, expected), 1e-6f);
            rig.collect();
        }
    }
}

// What the reverb offers for its pre-delay is what it plays: a saved project's longer pre-delay
// plays at the longest the table offers, and says so.
TEST(EffectValueEdits, AReverbLoadedWithAPreDelayBeyondItsTableHoldsItToTheTable) {
    const auto table = builtin_fx::ReverbEffect::table();
    ASSERT_GT(table.size(), 4u);
    const float longest = table[4].max;
    builtin_fx::ReverbEffect loaded, at_top;
    auto state = loaded.get_state();
    state.values.at(4) = 200.0f;
    loaded.load_state(state);
    EXPECT_EQ(loaded.get_state().values.at(4), longest);
    state.values.at(4) = longest;
    at_top.load_state(state);
    const auto a = play(loaded, 0, 16384);
    const auto b = play(at_top, 0, 16384);
    EXPECT_EQ(largest_difference(a, b), 0.0f);
}

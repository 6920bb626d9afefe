// The panels' view of the engine: while none runs every read answers none and each rate keeps the
// fallback the panels have always used; a view taken before an engine starts, or before it is
// replaced, reads the engine the link holds at the time of the read.

#include "../support/idle_engine.hpp"
#include "commands/engine_command.hpp"
#include "engine_link/engine_link.hpp"
#include "rt/channel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace plix::app {
namespace {

struct NoEngineCase {
    const char* name;
    bool with_link;
    std::uint32_t link_rate;  // the link's configured rate (unused without a link)
    std::uint32_t configured;
    float sample_rate;
};

TEST(EngineView, WithoutAnEngineEveryReadAnswersNoneAndEachRateItsFallback) {
    const NoEngineCase cases[] = {
        {"no link", false, 0, 48000, 48000.0f},
        {"a link at its default rate", true, 48000, 48000, 48000.0f},
        {"a link set to 96 kHz", true, 96000, 96000, 96000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        engine_link::EngineLink link(std::move(tx));
        link.sample_rate = c.link_rate;
        const engine_link::EngineView view = c.with_link ? link.view() : engine_link::EngineView{};
        EXPECT_FALSE(view.running());
        EXPECT_EQ(view.cells(), nullptr);
        EXPECT_EQ(view.track_meters(), nullptr);
        EXPECT_EQ(view.spectrum_taps(), nullptr);
        EXPECT_EQ(view.session_feedback(), nullptr);
        EXPECT_EQ(view.audio_pool(), nullptr);
        EXPECT_EQ(view.reference_player(), nullptr);
        EXPECT_EQ(view.engine_sample_rate(), std::nullopt);
        EXPECT_EQ(view.configured_sample_rate(), c.configured);
        EXPECT_EQ(view.sample_rate(), c.sample_rate);
        // The timeline counts in 44.1 kHz without an engine, whatever the settings ask for.
        EXPECT_EQ(view.timeline_sample_rate(), 44100.0f);
    }
}

TEST(EngineView, AViewTakenBeforeTheEngineStartsReadsTheEngineTheLinkHoldsNow) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    engine_link::EngineLink link(std::move(tx));
    link.sample_rate = 96000;  // what the settings ask for; the device below runs at 48 kHz
    const engine_link::EngineView view = link.view();
    ASSERT_FALSE(view.running());

    auto started = plix::test::start_idle_engine();
    ASSERT_TRUE(started.ok()) << started.error();
    auto idle = std::move(started).value();
    link.engine = std::move(idle.engine);
    ASSERT_NE(link.engine->sample_rate, 96000u);

    EXPECT_TRUE(view.running());
    EXPECT_EQ(view.cells(), link.engine->cells.get());
    EXPECT_EQ(view.audio_pool(), link.engine->audio_pool);
    EXPECT_EQ(view.engine_sample_rate(), link.engine->sample_rate);
    // The running engine's rate wins over the one the settings ask for, on the timeline too.
    EXPECT_EQ(view.sample_rate(), static_cast<float>(link.engine->sample_rate));
    EXPECT_EQ(view.timeline_sample_rate(), static_cast<float>(link.engine->sample_rate));
    EXPECT_EQ(view.configured_sample_rate(), 96000u);

    link.engine.reset();
    EXPECT_FALSE(view.running());
    EXPECT_EQ(view.cells(), nullptr);
    EXPECT_EQ(view.sample_rate(), 96000.0f);
    (void)rx;
}

}  // namespace
}  // namespace plix::app

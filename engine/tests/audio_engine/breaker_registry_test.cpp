// The started engine holds the process-wide breaker registry of in-process plug-ins.
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "plugin_hosting/inprocess_breaker.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace plix::audio_engine {

// Uses the null back end so that the start needs no sound card. The variable is cleared before the
// first assertion that can leave the test, so a failed start does not pass it on.
TEST(AudioEngineBreaker, TheStartedEngineHoldsTheBreakerRegistry) {
    auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::unbounded<rt::Garbage>();
    setenv("PLIX_AUDIO_BACKEND", "null", 1);
    EngineStartOptions o;
    o.buffer_size = 256;
    auto e = AudioEngine::start(std::move(crx), gtx, o);
    unsetenv("PLIX_AUDIO_BACKEND");
    ASSERT_TRUE(e.ok()) << e.error();
    // Checked first because two null pointers would compare equal below.
    ASSERT_NE((*e)->breaker_registry, nullptr);
    EXPECT_EQ((*e)->breaker_registry, inprocess_breaker::breaker_registry());
}

}  // namespace plix::audio_engine

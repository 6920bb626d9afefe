/*
 * Checks how a filter text becomes a log level, that a capture holds the lines logged while it
 * lives, and that Result and Status carry either a success or an error text.
 */
#include "base/log.hpp"
#include "base/result.hpp"

#include <gtest/gtest.h>

namespace plix {
namespace {

TEST(LogLevelFilter, ParsesDirectivesAndFallsBackAsAWhole) {
    struct Case {
        const char* directive;
        log::Level expected;
    };
    // One bad part spoils the whole text: "debug,bogus" gives info, not debug. A part with "plix="
    // is accepted but leaves the level alone, so "plix=debug,warn" ends at warn.
    const Case cases[] = {
        {"", log::Level::info},          {"debug", log::Level::debug},      {"WARN", log::Level::warn},
        {"error", log::Level::error},    {"trace", log::Level::trace},      {"off", log::Level::off},
        {"plix=debug", log::Level::info}, {"plix=debug,warn", log::Level::warn},
        {"bogus", log::Level::info},     {"debug,bogus", log::Level::info}, {"plix=nope,debug", log::Level::info},
        {"=debug", log::Level::info},
    };
    for (const auto& c : cases) EXPECT_EQ(log::parse_level_filter(c.directive), c.expected) << c.directive;
}

TEST(LogCapture, SeesLinesInItsLifetimeOnly) {
    log::info("[Test] before");
    log::Capture capture;
    log::debug("[Test] value {}", 42);
    log::warn("[Test] careful");
    // This is an assertion because the next lines index into the list.
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].message, "[Test] value 42");
    EXPECT_EQ(capture.lines()[1].level, log::Level::warn);
    EXPECT_TRUE(capture.contains("careful"));
    EXPECT_FALSE(capture.contains("before"));
}

TEST(ResultType, CarriesValueOrError) {
    Result<int> good = 7;
    Result<int> bad = fail("no luck");
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(*good, 7);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "no luck");
    // The fallback 3 comes out because this result holds an error.
    EXPECT_EQ(bad.value_or(3), 3);
    Status done;
    Status failed = fail("disk full");
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(failed.error(), "disk full");
}

}  // namespace
}  // namespace plix

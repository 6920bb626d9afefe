/*
 * Follows plug-in messages from log_printf to the program's log. Messages wait until drain_log
 * passes them on, so drained() drains first and then picks the captured lines that start with
 * "[lv2] ".
 */
#include "plugin_hosting/lv2_log.hpp"

#include "base/log.hpp"
#include "lv2_fixture.hpp"
#include "plugin_hosting/lv2_world.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace plix::plugin_hosting;

namespace {

// Arbitrary numbers: set_trace_type says which one means trace, and any other type is logged.
constexpr uint32_t trace = 9001, error = 9002;

std::vector<std::string> drained(plix::log::Capture& capture) {
    lv2::drain_log();
    std::vector<std::string> out;
    for (const auto& l : capture.lines())
        if (l.message.rfind("[lv2] ", 0) == 0) {
            EXPECT_EQ(l.level, plix::log::Level::info) << l.message;
            out.push_back(l.message);
        }
    return out;
}

}  // namespace

TEST(Lv2Log, MessagesAreConvertedTrimmedAndLoggedAtInfo) {
    lv2::set_trace_type(trace);
    // Empties what earlier tests left before the first capture starts.
    lv2::drain_log();
    struct Case {
        std::string message;
        uint32_t type;
        int returned;
        std::string logged;  // empty: no line
    } cases[] = {
        {"ready\n", error, 6, "[lv2] ready"},
        {"tick", trace, 0, ""},
        {std::string("bad \xff byte"), error, 12, "[lv2] bad \xEF\xBF\xBD byte"},
        {"  spaced \t\r\n", error, 12, "[lv2]   spaced"},
    };
    for (const auto& c : cases) {
        plix::log::Capture capture;
        // The return value counts bytes after conversion but before trimming: "ready\n" gives 6,
        // and the bad byte grows to three, so ten bytes give 12.
        EXPECT_EQ(lv2::log_printf(nullptr, c.type, "%s", c.message.c_str()), c.returned) << c.message;
        const auto lines = drained(capture);
        if (c.logged.empty()) {
            EXPECT_TRUE(lines.empty()) << c.message;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.message;
            EXPECT_EQ(lines[0], c.logged);
        }
    }
    EXPECT_EQ(lv2::log_sink(nullptr, error, nullptr), 0);
}

TEST(Lv2Log, LongMessagesAreCutTo1023Bytes) {
    lv2::set_trace_type(trace);
    plix::log::Capture capture;
    const std::string long_text(2000, 'x');
    // Returns the length kept, not the full 2000 that printf would report.
    EXPECT_EQ(lv2::log_printf(nullptr, error, "%s", long_text.c_str()), 1023);
    const auto lines = drained(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[lv2] " + std::string(1023, 'x'));
}

TEST(Lv2Log, LinesKeepTheirOrderFromSeveralThreads) {
    lv2::set_trace_type(trace);
    plix::log::Capture capture;
    std::thread a([] {
        for (int i = 0; i < 20; ++i) lv2::log_printf(nullptr, error, "a%02d", i);
    });
    // Joined before the second thread starts, which settles the order: a00 to a19 take places 0 to
    // 19, and b00 is at 20.
    a.join();
    std::thread b([] {
        for (int i = 0; i < 20; ++i) lv2::log_printf(nullptr, error, "b%02d", i);
    });
    b.join();
    const auto lines = drained(capture);
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines.front(), "[lv2] a00");
    EXPECT_EQ(lines[20], "[lv2] b00");
    EXPECT_EQ(lines.back(), "[lv2] b19");
}

TEST(Lv2Log, APluginsMessagesOfEveryTypeButTraceAreLogged) {
    auto r = lv2::instantiate(lv2_test::test_bundle, 48000.0);
    ASSERT_TRUE(r.ok()) << r.error();
    plix::log::Capture capture;
    lv2_test::hooks().log_all(r.value()->handle);
    std::vector<std::string> lines;
    ASSERT_TRUE(lv2_test::eventually([&] {
        lv2::drain_log();
        // The capture keeps its lines, so the list is rebuilt on each try to avoid duplicates.
        lines.clear();
        for (const auto& l : capture.lines())
            if (l.message.rfind("[lv2] ", 0) == 0) lines.push_back(l.message);
        return lines.size() >= 3;
    }));
    EXPECT_EQ(lines, (std::vector<std::string>{"[lv2] error 1", "[lv2] warning two", "[lv2] note 3"}));
}

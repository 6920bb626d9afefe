/*
 * Runs limit_software_renderer_threads on a table of starts: an unset LP_NUM_THREADS becomes the
 * processor count held between 1 and 4, a value already set stays as it is. The variable belongs
 * to the whole process, so the test puts back what it found.
 */
#include "shell/renderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using plix::shell::limit_software_renderer_threads;

struct Case {
    const char* given;  // LP_NUM_THREADS before the start (null: unset)
    unsigned processors;
    const char* expected;
};

TEST(SoftwareRenderer, TheRasteriserThreadsAreCappedUnlessTheUserNamedANumber) {
    const char* before = std::getenv("LP_NUM_THREADS");
    // Copied, because setenv and unsetenv below may invalidate the pointer getenv returned.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    for (const Case& c : {Case{nullptr, 15, "4"}, Case{nullptr, 2, "2"}, Case{nullptr, 0, "1"},
                          Case{"12", 15, "12"}, Case{"0", 15, "0"}}) {
        if (c.given) ::setenv("LP_NUM_THREADS", c.given, 1);
        else ::unsetenv("LP_NUM_THREADS");
        limit_software_renderer_threads(c.processors);
        const char* now = std::getenv("LP_NUM_THREADS");
        ASSERT_NE(now, nullptr);
        EXPECT_STREQ(now, c.expected) << (c.given ? c.given : "unset") << ", " << c.processors << " processors";
    }
    if (saved) ::setenv("LP_NUM_THREADS", saved->c_str(), 1);
    else ::unsetenv("LP_NUM_THREADS");
}

}  // namespace

#pragma once
// Where a secret ended up: the log lines and the files under a folder that hold it. A key
// belongs in the secret store, or in the owner-only settings file when there is none; a test
// that used one asserts it is nowhere else.

#include "base/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace plix::test {

// The captured lines that hold `secret`, whatever their level.
inline std::vector<std::string> log_lines_holding(const log::Capture& capture, std::string_view secret) {
    std::vector<std::string> out;
    for (const std::string& line : capture.messages())
        if (line.find(secret) != std::string::npos) out.push_back(line);
    return out;
}

// For as long as it lives, every log line is captured; when it ends, none may hold the key.
class NoKeyInLog {
public:
    explicit NoKeyInLog(std::string key) : key_(std::move(key)) {}
    ~NoKeyInLog() { EXPECT_EQ(log_lines_holding(capture_, key_), std::vector<std::string>{}) << key_; }
    NoKeyInLog(const NoKeyInLog&) = delete;
    NoKeyInLog& operator=(const NoKeyInLog&) = delete;

    const log::Capture& capture() const { return capture_; }

private:
    std::string key_;
    log::Capture capture_;
};

// Every regular file under `root` (the root itself may be a file) whose bytes hold `secret`,
// sorted. Links are not followed: what is scanned is what the run wrote.
inline std::vector<std::filesystem::path> files_holding(const std::filesystem::path& root, std::string_view secret) {
    namespace fs = std::filesystem;
    std::vector<fs::path> out;
    auto check = [&](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.find(secret) != std::string::npos) out.push_back(p);
    };
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(root, ec))) {
        check(root);
        return out;
    }
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) check(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace plix::test

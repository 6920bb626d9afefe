/*
 * Points the running test's environment at a temporary folder and undoes it again. ConfigFolder
 * makes the folder and sets the variables before the test body runs, and its helpers then write,
 * read and check the mode of files there. The environment belongs to the whole process, so
 * EnvGuard remembers the old values and puts them back in its destructor, which runs after
 * TearDown has removed the folder.
 */
#pragma once
// A private configuration folder for one test: XDG_CONFIG_HOME points into a fresh temporary
// folder, and every variable a test changes comes back afterwards.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace plix::test {

class EnvGuard {
public:
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Just the first change of a name records its value; a second set must not save the test's
        // own value as the original.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class ConfigFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/plix-settings-XXXXXX";
        root = mkdtemp(tmpl);
        env.set("XDG_CONFIG_HOME", root.string());
        env.set("HOME", root.string());
        env.set("APPDATA", std::nullopt);
    }
    void TearDown() override {
        // A keyring daemon of the test's own session may still be removing its files.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path config() const { return root / "plix"; }
    void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static unsigned mode(const std::filesystem::path& file) {
        struct stat st {};
        ::stat(file.c_str(), &st);
        // Keeps the permission bits and drops the file type: 0100600 gives 0600. A file that
        // cannot be read by stat gives 0, as st starts zeroed.
        return st.st_mode & 0777;
    }

    std::filesystem::path root;
    EnvGuard env;
};

}  // namespace plix::test

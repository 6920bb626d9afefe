/*
 * Builds the sandbox from two scope guards, one for an environment variable and one for a folder,
 * so cleanup happens when the test's object goes out of scope. The environment belongs to the
 * whole process, so two sandboxes must not be in use on different threads.
 */
#pragma once
// Points XDG_CONFIG_HOME and HOME at fresh temporary folders for one test and restores them.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace plix::test {

class EnvVar {
public:
    // Keeps the name pointer, so pass a literal. The old value is copied because a later setenv
    // may invalidate getenv's pointer.
    explicit EnvVar(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    void set(const std::string& v) { ::setenv(name_, v.c_str(), 1); }
    void unset() { ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the X's in place and needs a writable buffer.
        std::string tmpl = (std::filesystem::temp_directory_path() / "plix-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// XDG_CONFIG_HOME = <tmp>/config, HOME = <tmp>/home (both created).
class ConfigSandbox {
public:
    ConfigSandbox() : xdg_("XDG_CONFIG_HOME"), home_("HOME") {
        std::filesystem::create_directories(config_home());
        std::filesystem::create_directories(home());
        xdg_.set(config_home().string());
        home_.set(home().string());
    }
    std::filesystem::path config_home() const { return dir_.path() / "config"; }
    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path plix_dir() const { return config_home() / "plix"; }
    EnvVar& xdg() { return xdg_; }
    EnvVar& home_var() { return home_; }

private:
    // Declared first and so destroyed last: both variables are restored before their folders
    // vanish.
    TempDir dir_;
    EnvVar xdg_;
    EnvVar home_;
};

}  // namespace plix::test

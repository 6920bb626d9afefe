/*
 * Answers environment and file questions from the running process and the real disk, behind the
 * two interfaces; neither class keeps state, so nothing is cached.
 */
#include "base/system_probe.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace plix {
namespace {

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        // The text is copied because a later change to the environment may invalidate getenv's
        // pointer.
        if (const char* v = std::getenv(name.c_str())) return std::string(v);
        return std::nullopt;
    }
};

class DiskFileProbe final : public FileProbe {
public:
    bool is_directory(const std::string& path) const override {
        // The error_code overload reports a missing or unreadable path as false instead of
        // throwing.
        std::error_code ec;
        return std::filesystem::is_directory(std::filesystem::path(path), ec) && !ec;
    }
    bool is_file(const std::string& path) const override {
        std::error_code ec;
        return std::filesystem::is_regular_file(std::filesystem::path(path), ec) && !ec;
    }
};

}  // namespace

std::unique_ptr<Environment> make_process_environment() { return std::make_unique<ProcessEnvironment>(); }
std::unique_ptr<FileProbe> make_disk_file_probe() { return std::make_unique<DiskFileProbe>(); }

}  // namespace plix

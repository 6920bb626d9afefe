#pragma once
// What the folder and launcher rules read of the machine: environment variables and whether a
// path is a folder or a file. Behind an interface so that the Windows rules are checked on any
// machine with the values of another; standard library only, as the Windows build compiles it.

#include <memory>
#include <optional>
#include <string>

namespace plix {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value, empty text included; none when it is not set.
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

class FileProbe {
public:
    virtual ~FileProbe() = default;
    // False as well when the path cannot be examined.
    virtual bool is_directory(const std::string& path) const = 0;
    // A regular file (a folder of that name is not one).
    virtual bool is_file(const std::string& path) const = 0;
};

// The environment of this process, read afresh at every call.
std::unique_ptr<Environment> make_process_environment();
// The disk as it is at the moment of each call.
std::unique_ptr<FileProbe> make_disk_file_probe();

}  // namespace plix

#pragma once
// A machine's environment and disk written out as tables, for the code that asks them through
// the system probe's interfaces (folder rules, launchers) to be checked as another system sees it.

#include "base/system_probe.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace plix::test {

class TableEnvironment final : public Environment {
public:
    std::map<std::string, std::string> vars;
    std::optional<std::string> get(const std::string& name) const override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
};

class TableDisk final : public FileProbe {
public:
    std::set<std::string> folders;
    std::set<std::string> files;
    bool is_directory(const std::string& path) const override { return folders.count(path) > 0; }
    bool is_file(const std::string& path) const override { return files.count(path) > 0; }
};

}  // namespace plix::test

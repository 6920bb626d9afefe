#pragma once
// One input of the project-reader fuzz target, shared with the test that replays its seeds:
// whatever the bytes are, the reader either fails with a message or gives a project whose text
// reads back into a project with the very same text.
#include "project_io/project_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Returns whether the input read as a project; aborts (a finding) when a read project does not
// survive its own round trip.
inline bool check_project(std::string_view bytes) {
    using namespace plix;
    auto project = project_io::read_project(bytes);
    if (!project) {
        if (project.error().empty()) std::abort();  // a failure must say why
        return false;
    }
    const json::Text text = project_io::project_text(*project);
    auto again = project_io::read_project(text);
    if (!again) {
        std::fprintf(stderr, "a written project does not read back: %s\n", again.error().c_str());
        std::abort();
    }
    if (project_io::project_text(*again) != text) {
        std::fprintf(stderr, "a written project reads back different\n");
        std::abort();
    }
    return true;
}

}  // namespace fuzz

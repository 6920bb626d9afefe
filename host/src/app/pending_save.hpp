#pragma once
// A save under way: the document as the project stood when the user saved, the engine's answers
// about the plug-ins' current states still coming in, and what waits for the file to be written.
// The window goes on drawing meanwhile; each frame looks whether the answers are in.

#include "app/after_save.hpp"
#include "model/project.hpp"
#include "project/snapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace plix::app {

struct PendingSave {
    std::string path;
    model::Project snapshot;  // the project when the save began, the answers put in when they are in
    project::StateCollection collection;
    std::uint64_t change_stamp = 0;    // the project's at the start: later changes stay unsaved
    std::uint64_t project_serial = 0;  // the project saved; another may be open when it ends
    AfterSave then;
    // Another save asked for meanwhile, made once this one has written its file: it takes the
    // project as it is then.
    std::optional<std::string> next_path;
};

}  // namespace plix::app

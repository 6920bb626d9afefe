#pragma once
// What waits for a save to have written its file.

namespace plix::app {

struct AfterSave {
    bool close_window = false;  // the window closes, asking again when changes were made meanwhile
    bool new_project = false;   // a new project starts, unless changes were made meanwhile
};

}  // namespace plix::app

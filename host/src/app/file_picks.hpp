#pragma once
// The window's one file chooser at a time: what it was opened for, and the path chosen until the
// one who asked takes it in a later frame. The chooser stays open across frames, so that the
// window goes on drawing meanwhile.

#include "app/file_dialogs.hpp"

#include <optional>
#include <string>

namespace plix::app {

class FilePicks {
public:
    // Opens the chooser for `purpose`; false when it cannot open or one is open already.
    bool ask(FileDialogs* dialogs, const std::string& purpose, const FileFilter& filter, FileAction action);
    // Called by every frame: lets an open chooser take its events and keeps the answer of one that
    // closed. True while one is open.
    bool poll(FileDialogs* dialogs);
    // The path chosen for `purpose`, once; none while the chooser is open or after a cancel.
    std::optional<std::string> take(const std::string& purpose);
    // The chooser for `purpose` is open.
    bool asking(const std::string& purpose) const { return !asking_.empty() && asking_ == purpose; }
    // A path was chosen and waits for the one who asked.
    bool answered() const { return answer_.has_value(); }

private:
    std::string asking_;  // the purpose of the open chooser; empty: none is open
    std::string answered_;
    std::optional<std::string> answer_;
};

}  // namespace plix::app

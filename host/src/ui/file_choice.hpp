#pragma once
// A file chooser that leaves the window drawn while it is open. `ask` opens it and returns at
// once; the chosen path comes in a later frame, given once by `take`, which the one who asked
// calls each frame it is drawn and acts on in the frame the path arrives. A cancelled chooser
// gives nothing. Either may be empty: no chooser, as if cancelled.

#include <functional>
#include <optional>
#include <string>

namespace plix::ui {

struct FileChoice {
    std::function<void()> ask;
    std::function<std::optional<std::string>()> take;

    explicit operator bool() const { return static_cast<bool>(ask); }
    void open() const {
        if (ask) ask();
    }
    std::optional<std::string> taken() const { return take ? take() : std::nullopt; }
};

// A chooser of one kind of file (plug-ins, audio, scripts) for whoever asks: `purpose` names what
// the answer is for, so that it reaches only the one who asked.
using FileChooser = std::function<FileChoice(const std::string& purpose)>;

}  // namespace plix::ui

#pragma once
// What the settings window's service pages share: the status line's outcome, the one-message
// workers they start (a connection test, a list fetch) and how a frame looks for their answer,
// and the text fields.

#include "base/log.hpp"
#include "base/job_registry.hpp"
#include "rt/channel.hpp"
#include "rt/thread.hpp"

#include <imgui.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace plix::settings_dialog {

struct TabOutcome {
    bool success = false;
    std::string text;
};

// `s` without white space at either end.
std::string trimmed(const std::string& s);

// Starts a job of the program's registry, named `name`, that sends what `work` returns, once. A
// job that cannot be started ends the program with `fatal`: the page would wait for it forever.
template <class Message, class Work>
rt::Receiver<Message> spawn_worker(const char* name, const char* fatal, Work work) {
    auto [tx, rx] = rt::bounded<Message>(1);
    const bool started = jobs::program_jobs().start(name, [tx = std::move(tx), work = std::move(work)]() mutable {
        (void)tx.try_send(work());
    });
    if (!started) {
        log::error("{}", fatal);
        std::abort();
    }
    return std::move(rx);
}

// Takes a worker's message if one came; true while it is still awaited. A worker gone without
// a message is forgotten.
template <class Message, class Take>
bool poll_worker(std::optional<rt::Receiver<Message>>& rx, Take take) {
    if (!rx) return false;
    rt::RecvError why{};
    auto message = rx->try_recv(&why);
    if (!message && why == rt::RecvError::empty) return true;
    rx.reset();
    if (message) take(std::move(*message));
    return false;
}

// A single-line text field of `width` on `text`, noted in the widget log as `id`.
bool text_field(const char* id, std::string& text, float width, const char* hint, ImGuiInputTextFlags flags = 0);

// The status line: "✓ …" in green for a success, "⚠ …" in red for an error.
void outcome_line(const TabOutcome& outcome);

}  // namespace plix::settings_dialog

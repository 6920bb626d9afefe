#pragma once
// What the settings window's service pages share: the one-message workers they start (a
// connection test, a list fetch, a Save's question to the secret store), how a frame looks for
// their answer, and the status line. What they keep between frames is in
// view_state/settings_pages_state.hpp, their text fields are the toolkit's (ui/text_input.hpp).

#include "base/log.hpp"
#include "base/job_registry.hpp"
#include "rt/channel.hpp"
#include "rt/thread.hpp"
#include "view_state/settings_pages_state.hpp"

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace plix::settings_dialog {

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

// Starts the Save's question to the store (a `PendingSave`, view_state/settings_pages_state.hpp).
template <class Written, class Sent, class Work>
view_state::PendingSave<Written, Sent> start_save(Sent sent, Work work) {
    return {spawn_worker<Written>("settings-keyring", "spawn settings-keyring thread", std::move(work)), std::move(sent),
            std::chrono::steady_clock::now()};
}

// Hands `finish` the store's answer, or none once `limit` has passed or the worker ended without
// one (a late answer is then ignored); true while the answer is still awaited. Never waits.
template <class Written, class Sent, class Finish>
bool poll_save(std::optional<view_state::PendingSave<Written, Sent>>& save, std::chrono::steady_clock::duration limit,
               Finish finish) {
    if (!save) return false;
    rt::RecvError why{};
    auto message = save->rx.try_recv(&why);
    if (!message && why == rt::RecvError::empty && std::chrono::steady_clock::now() - save->started < limit) return true;
    auto done = std::move(*save);
    save.reset();
    finish(std::move(message), done.sent);
    return false;
}

// What the page shows while it waits for the store.
inline constexpr const char* waiting_for_keyring = "Saving: waiting for the keyring\u2026";

// The status line: "✓ …" in green for a success, "⚠ …" in red for an error.
void outcome_line(const view_state::TabOutcome& outcome);

}  // namespace plix::settings_dialog

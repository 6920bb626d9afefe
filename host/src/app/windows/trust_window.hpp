#pragma once
// The two pieces of the main window that speak about plug-ins the workstation will not run: the
// window listing held-back plug-ins with its three choices, and the notice naming plug-ins whose
// processing overran its time and were bypassed. Both only draw and set a one-shot value; the
// frame acts on it after drawing.

#include "project/plugin_gate.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::app {

void held_back_row(const project::HeldBackPlugin& plugin);
// Sets `choice` to "trust", "block" or "skip" when a button is clicked in this frame.
void trust_choice_buttons(std::string& choice);
void trust_window_body(const std::vector<project::HeldBackPlugin>& held_back, std::string& choice);
// The window itself, titled "🔒 Untrusted Plugins"; it has no close button.
void draw_trust_window(const std::vector<project::HeldBackPlugin>& held_back, std::string& choice);

// What the notice calls a tripped plug-in: its label's last path component when that is a plain
// name, else the whole label.
std::string breaker_display_name(std::string_view label);
// Sets `resume_requested` when "Resume" is clicked.
void breaker_notice_row(const std::vector<std::string>& tripped, bool& resume_requested);

// The notice naming sandboxed plug-ins whose host ended or stopped answering and was restarted,
// each with what ended it (path, reason). Sets `dismiss_requested` when "Dismiss" is clicked.
void sandbox_notice_row(const std::vector<std::pair<std::string, std::string>>& restarted, bool& dismiss_requested);

}  // namespace plix::app

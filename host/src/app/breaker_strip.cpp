// The strip naming the in-process plug-ins whose processing overran its time and that now play
// silence; its button resumes them all. Below it, the strip naming the sandboxed plug-ins that
// were restarted and why.

#include "app/plix_app.hpp"

#include "audio_engine/audio_engine.hpp"
#include "plugin_hosting/inprocess_breaker.hpp"
#include "plugin_hosting/sandbox_node.hpp"
#include "app/windows/trust_window.hpp"
#include "ui/color.hpp"
#include "ui/panels.hpp"

#include <imgui.h>

#include <algorithm>

namespace plix::app {

void PlixApp::draw_breaker_strip() {
    if (!engine_link.engine || !engine_link.engine->breaker_registry) return;
    const auto tripped = inprocess_breaker::tripped_names(*engine_link.engine->breaker_registry);
    if (tripped.empty()) return;
    ui::PanelSpec strip;
    strip.id = "breaker_strip";
    strip.edge = ui::Edge::Top;
    strip.frame.inner = {8, 8, 4, 4};
    strip.frame.fill = ui::premultiplied(46, 11, 9, 46);
    strip.size = std::max(20.0f, ImGui::GetFrameHeight() + strip.frame.inner.top + strip.frame.inner.bottom);
    strip.min_size = 20;
    ui::begin_panel(strip);
    app::breaker_notice_row(tripped, windows.breaker_resume_requested);
    ui::end_panel();
}

void PlixApp::draw_sandbox_strip() {
    const auto crashes = sandbox::sandbox_crashes();
    if (crashes.empty()) return;
    std::vector<std::pair<std::string, std::string>> restarted;
    restarted.reserve(crashes.size());
    for (const auto& c : crashes) restarted.emplace_back(c.path, c.reason);
    ui::PanelSpec strip;
    strip.id = "sandbox_strip";
    strip.edge = ui::Edge::Top;
    strip.frame.inner = {8, 8, 4, 4};
    strip.frame.fill = ui::premultiplied(46, 30, 9, 46);
    strip.size = std::max(20.0f, ImGui::GetFrameHeight() + strip.frame.inner.top + strip.frame.inner.bottom);
    strip.min_size = 20;
    ui::begin_panel(strip);
    bool dismiss = false;
    app::sandbox_notice_row(restarted, dismiss);
    ui::end_panel();
    if (dismiss) sandbox::clear_sandbox_crashes();
}

}  // namespace plix::app

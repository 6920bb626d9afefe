/*
 * Supplies the starting values of a new project and builds swing grooves. make_default takes its
 * punch and loop regions from two functions of their own, so a change there also reaches new
 * projects.
 */
#include "model/project.hpp"

#include <fmt/core.h>

namespace plix::model {

PunchRegion default_punch_region() { return PunchRegion{0.0, 16.0, false}; }
LoopRegion default_loop_region() { return LoopRegion{0.0, 4.0, false}; }

Project Project::make_default() {
    Project p;
    p.name = "New Project";
    p.bpm = 120.0f;
    p.arrangement_mode = false;
    p.clip_launch_mode = ClipLaunchMode::NextLoop;
    p.time_signature = TimeSignature::make_default();
    p.groove = GrooveTemplate::make_default();
    p.tempo_map = TempoMap::make_default();
    p.time_sig_map = TimeSigMap::make_default();
    p.punch_region = default_punch_region();
    p.metering_mode = MeteringMode::Peak;
    p.loop_region = default_loop_region();
    p.scene_chain = SceneChain::make_default();
    p.browser_settings = settings::BrowserSettings::make_default();
    p.key_bindings = settings::KeyBindings::make_default();
    p.master_console = MasterConsoleSettings::make_default();
    p.master_automation = TrackAutomation::make_default();
    p.master_volume = 0.8f;
    return p;
}

GrooveTemplate mpc_swing(float amount) {
    GrooveTemplate g;
    g.offsets.resize(16);
    g.velocity_scale.resize(16);
    // An amount of 0.5 gives an offset of 0.165, a velocity scale of 0.925 and the name "MPC Swing
    // 50%".
    const float offset = 0.33f * amount;
    const float velocity = -0.15f * amount + 1.0f;
    for (std::size_t i = 0; i < 16; ++i) {
        // Index 0 is even, so the first step keeps its time and full velocity, and index 1 is the
        // first to be shifted.
        g.offsets[i] = (i % 2) ? offset : 0.0f;
        g.velocity_scale[i] = (i % 2) ? velocity : 1.0f;
    }
    g.swing_amount = amount;
    g.name = fmt::format("MPC Swing {:.0f}%", amount * 100.0f);
    return g;
}

}  // namespace plix::model

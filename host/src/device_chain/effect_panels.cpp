#include "device_chain/effect_panels.hpp"

#include "device_chain/plain_controls.hpp"

#include <imgui.h>

#include <fmt/format.h>

namespace plix::fx {

void generic_value_list(EffectPanelContext& ctx) {
    for (std::size_t i = 0; i < ctx.fx.values.size(); ++i) {
        const std::string label = fmt::format("{}##fxv{}", i + 1, i);
        if (device_chain::plain_value_control(label.c_str(), ctx.fx.values[i]))
            (void)ctx.tx.try_send(fx_param_command(ctx.target, ctx.slot, i, ctx.fx.values[i]));
    }
}

void eq_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void delay_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void filter_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void reverb_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void chorus_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void phaser_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void limiter_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void saturator_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void compressor_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void noise_gate_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void transient_shaper_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void resonator_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void clouds_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void conv_reverb_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void multiband_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void sequenced_fx_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }
void script_fx_panel(EffectPanelContext& ctx) { generic_value_list(ctx); }

}  // namespace plix::fx

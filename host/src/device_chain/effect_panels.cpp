#include "device_chain/effect_panels.hpp"

#include "app/drag_label.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "device_chain/plain_controls.hpp"
#include "ui/context.hpp"
#include "ui/fx/panels.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <chrono>

namespace plix::fx {

void generic_value_list(EffectPanelContext& ctx) {
    for (std::size_t i = 0; i < ctx.fx.values.size(); ++i) {
        const std::string label = fmt::format("{}##fxv{}", i + 1, i);
        if (device_chain::plain_value_control(label.c_str(), ctx.fx.values[i]))
            (void)ctx.tx.try_send(fx_param_command(ctx.target, ctx.slot, i, ctx.fx.values[i]));
    }
}

namespace {

FxParamTarget target_of(const FxTarget& t) {
    using Tag = FxParamTarget::Tag;
    FxParamTarget out;
    out.tag = t.kind == FxTarget::Kind::Track ? Tag::Track : t.kind == FxTarget::Kind::ReturnBus ? Tag::ReturnBus : Tag::Master;
    out.index = t.kind == FxTarget::Kind::Master ? 0 : t.index;
    return out;
}

template <class Panel>
void open(EffectPanelContext& ctx, Panel panel) {
    FxPanelArgs args{ctx.fx, ctx.tx, target_of(ctx.target), ctx.slot, ctx.taps, ctx.sidechain, ctx.sample_rate};
    if (ctx.target.kind != FxTarget::Kind::Track) args.sidechain.reset();
    panel(args);
}

}  // namespace

void eq_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { eq_panel(a); }); }
void delay_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { delay_panel(a); }); }
void filter_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { filter_panel(a); }); }
void reverb_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { reverb_panel(a); }); }
void chorus_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { chorus_panel(a); }); }
void phaser_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { phaser_panel(a); }); }
void limiter_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { limiter_panel(a); }); }
void saturator_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { saturator_panel(a); }); }
void compressor_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { compressor_panel(a); }); }
void noise_gate_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { gate_panel(a); }); }
void transient_shaper_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { transient_shaper_panel(a); }); }
void resonator_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { resonator_panel(a); }); }
void clouds_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { clouds_panel(a); }); }
void conv_reverb_panel(EffectPanelContext& ctx) {
    // A file dragged from the browser loads as the response; while a load runs the window is
    // drawn again every so often, so that the page sees its end without other input.
    ConvPageHooks hooks{
        ctx.pick_audio_file,
        [] {
            std::optional<std::string> path;
            if (auto p = app::get_drag_payload())
                if (const auto* f = std::get_if<app::drag::AudioFile>(&*p)) path = f->path;
            return path;
        },
        [] {
            std::optional<std::string> path;
            if (auto p = app::get_drag_payload())
                if (const auto* f = std::get_if<app::drag::AudioFile>(&*p)) {
                    path = f->path;
                    (void)app::take_drag_payload();
                }
            return path;
        },
        [](int ms) { ui::repaint().request_repaint_after(std::chrono::milliseconds(ms)); },
        {}};
    if (ctx.request_generated_ir)
        hooks.request_generated_ir = [&ctx](const FxParamTarget&, std::uint64_t slot) { ctx.request_generated_ir(ctx.target, slot); };
    open(ctx, [&hooks](FxPanelArgs& a) { conv_reverb_panel(a, &hooks); });
}
void multiband_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { multiband_panel(a); }); }
void sequenced_fx_panel(EffectPanelContext& ctx) {
    const auto transport = update_logic::published_transport(ui::memory());
    SequencedHooks hooks;
    hooks.playing = transport.playing;
    hooks.beat = transport.beat;
    hooks.repaint_after_ms = [](int ms) { ui::repaint().request_repaint_after(std::chrono::milliseconds(ms)); };
    if (auto* d = ctx.dialogs) {
        hooks.save_preset_file = [d] {
            return d->save_file(app::FileFilter{"Sequenced FX Preset", "sfxp", {}, "Save Sequenced FX Preset", "preset.sfxp"});
        };
        hooks.open_preset_file = [d] {
            return d->open_file(app::FileFilter{"Sequenced FX Preset", "sfxp", {}, "Load Sequenced FX Preset", {}});
        };
        hooks.open_script_file = [d] { return d->open_file(app::FileFilter{"PlixScript FX", "plfx", {}, {}, {}}); };
    }
    open(ctx, [&hooks](FxPanelArgs& a) { sequenced_fx_panel(a, &hooks); });
}
void script_fx_panel(EffectPanelContext& ctx) { open(ctx, [](FxPanelArgs& a) { script_fx_panel(a); }); }

}  // namespace plix::fx

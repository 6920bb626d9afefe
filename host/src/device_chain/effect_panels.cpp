/*
 * Draws the body of one effect card from the inputs its chain's page was given. effect_card_body
 * packs them with the slot into an EffectPanelContext, then goes by the slot: a built-in kind, a
 * script, or a plug-in path, in that order. The panel functions in between are thin: they go
 * through open, which turns the context into the arguments of the devices::fx panel of that
 * effect. The convolution and sequenced panels also hand over hooks for files, drags and repaints,
 * which live only for the call. The one value stored here from frame to frame is the height of the
 * sequenced effect's body.
 */
#include "device_chain/effect_panels.hpp"

#include "commands/effect_chain_commands.hpp"
#include "app/drag_label.hpp"
#include "app/file_choosers.hpp"
#include "commands/engine_command.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "devices/fx/panels.hpp"
#include "devices/fx_chain_view.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace plix::device_chain {

namespace {

// The master has no index, so 0 stands there whatever the given target holds: a return bus with
// index 2 stays at 2, a master target with index 2 becomes 0.
devices::fx::FxParamTarget target_of(const devices::fx::FxTarget& t) {
    using Tag = devices::fx::FxParamTarget::Tag;
    devices::fx::FxParamTarget out;
    // Master is the fallback of this choice, so a kind added to the enum is treated as the master
    // until it has its own branch.
    out.tag = t.kind == devices::fx::FxTarget::Kind::Track ? Tag::Track : t.kind == devices::fx::FxTarget::Kind::ReturnBus ? Tag::ReturnBus : Tag::Master;
    out.index = t.kind == devices::fx::FxTarget::Kind::Master ? 0 : t.index;
    return out;
}

// The chain of a file chooser's question: the track's id on a track, else the bus.
std::string chain_name(const EffectPanelContext& ctx) {
    // The name becomes part of the text under which a file answer is asked for, so it has to come
    // out the same in each frame until the answer is there. The kind's number keeps two chains
    // with the same index but different kinds apart.
    if (!ctx.track_id.empty()) return ctx.track_id;
    return fmt::format("{} {}", static_cast<int>(ctx.target.kind), ctx.target.index);
}

// Each panel goes through here, so a value that all of them need is added to the arguments in this
// one place. The fields are filled by position and must follow the order of FxPanelArgs.
template <class Panel>
void open(EffectPanelContext& ctx, Panel panel) {
    devices::fx::FxPanelArgs args{ctx.fx,          ctx.tx,           target_of(ctx.target), ctx.slot, ctx.taps, ctx.sidechain,
                     ctx.sample_rate, ctx.project_seed, ctx.track_id};
    // Sidechain sources count on track chains alone; they are dropped here even when the caller
    // filled them in for a bus.
    if (ctx.target.kind != devices::fx::FxTarget::Kind::Track) args.sidechain.reset();
    panel(args);
}

}  // namespace

// The inner call is no recursion: its argument is an FxPanelArgs, so the overload in devices::fx
// is found through the argument's namespace. The wrappers below work the same way.
void eq_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { eq_panel(a); }); }
void delay_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { delay_panel(a); }); }
void filter_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { filter_panel(a); }); }
void reverb_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { reverb_panel(a); }); }
void chorus_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { chorus_panel(a); }); }
void phaser_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { phaser_panel(a); }); }
void limiter_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { limiter_panel(a); }); }
void saturator_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { saturator_panel(a); }); }
void compressor_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { compressor_panel(a); }); }
// This effect goes by a shorter name in devices::fx, gate_panel, hence the spelled-out call.
void noise_gate_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { devices::fx::gate_panel(a); }); }
void transient_shaper_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { transient_shaper_panel(a); }); }
void resonator_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { resonator_panel(a); }); }
void clouds_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { clouds_panel(a); }); }
void conv_reverb_panel(EffectPanelContext& ctx) {
    // A file dragged from the browser loads as the response; while a load runs the window is
    // drawn again every so often, so that the page sees its end without other input.
    devices::fx::ConvPageHooks hooks{
        {},
        [] {
            // Only looks at the payload and leaves it in place, so the page can ask in each frame
            // while the file is still being dragged.
            std::optional<std::string> path;
            if (auto p = app::get_drag_payload())
                if (const auto* f = std::get_if<app::drag::AudioFile>(&*p)) path = f->path;
            return path;
        },
        [] {
            // The drop itself: the path is copied out, then the payload is taken. A payload of
            // another kind stays where it is and the result is empty.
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
    // The chosen response arrives in a later frame, to the slot that asked.
    if (ctx.pick_audio_file) hooks.pick_file = ctx.pick_audio_file(fmt::format("impulse response {} {}", chain_name(ctx), ctx.slot));
    // The page's own target argument is ignored, because the context's callback wants the FxTarget
    // the card was opened with. The hook refers to ctx and must not be kept beyond this call.
    if (ctx.request_generated_ir)
        hooks.request_generated_ir = [&ctx](const devices::fx::FxParamTarget&, std::uint64_t slot) { ctx.request_generated_ir(ctx.target, slot); };
    // The hooks are a local captured by reference, which is enough because open calls the panel
    // before it returns.
    open(ctx, [&hooks](devices::fx::FxPanelArgs& a) { conv_reverb_panel(a, &hooks); });
}
void multiband_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { multiband_panel(a); }); }
void sequenced_fx_panel(EffectPanelContext& ctx) {
    devices::fx::SequencedHooks hooks;
    hooks.playing = ctx.transport.playing;
    hooks.beat = ctx.transport.beat;
    hooks.repaint_after_ms = [](int ms) { ui::repaint().request_repaint_after(std::chrono::milliseconds(ms)); };
    // Without both the dialogs and the chooser the three file hooks stay empty, while the playhead
    // and repaint hooks are set in either case.
    if (ctx.dialogs && ctx.file_picks) {
        // The answers come in a later frame, to the slot that asked.
        const std::string at = fmt::format("sequenced fx {} {} ", chain_name(ctx), ctx.slot);
        auto& picks = *ctx.file_picks;
        // The last words of the purpose keep the three questions of one slot apart: slot 2 asks
        // under "sequenced fx", the chain's name, "2" and then "save preset", "load preset" or
        // "script".
        hooks.save_preset_file = app::file_choice(picks, ctx.dialogs, at + "save preset",
                                                  app::FileFilter{"Sequenced FX Preset", "sfxp", {}, "Save Sequenced FX Preset", "preset.sfxp"},
                                                  app::FileAction::Save);
        hooks.open_preset_file = app::file_choice(picks, ctx.dialogs, at + "load preset",
                                                  app::FileFilter{"Sequenced FX Preset", "sfxp", {}, "Load Sequenced FX Preset", {}});
        hooks.open_script_file = app::file_choice(picks, ctx.dialogs, at + "script",
                                                  app::FileFilter{"PlixScript FX", "plfx", {}, "Open PlixScript File", {}});
    }
    open(ctx, [&hooks](devices::fx::FxPanelArgs& a) { sequenced_fx_panel(a, &hooks); });
}
void script_fx_panel(EffectPanelContext& ctx) { open(ctx, [](devices::fx::FxPanelArgs& a) { script_fx_panel(a); }); }

namespace {
// Rows beyond the card's height scroll inside it. The area keeps the card's width and is no
// taller than its rows were last frame, nor than what is left of the card.
void sequenced_fx_body(EffectPanelContext& p) {
    // The storage and the id are taken before BeginChild, so they belong to the surrounding window
    // and are the same ones when the height is written back after EndChild.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID height_id = ImGui::GetID("seq_fx_body_h");
    // With no stored height yet, the area takes all that is left. Later, rows of 180 in a space of
    // 240 give 180, and rows of 400 give 240 and scroll. The floor of 1 matters because ImGui
    // reads a child size of zero or less as "fill the rest".
    const float content = memory->GetFloat(height_id, avail.y);
    ImGui::BeginChild("seq_fx_body", ImVec2(avail.x, std::max(std::min(content, avail.y), 1.0f)), false,
                      ImGuiWindowFlags_NoBackground);
    sequenced_fx_panel(p);
    // Has to be read before EndChild, while the child is still the current window. ImGui works out
    // ContentSize when a window begins, from the rows of its previous frame, so the height follows
    // a change of rows with a short delay.
    const float used = ImGui::GetCurrentWindow()->ContentSize.y + 2 * ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    memory->SetFloat(height_id, used);
}
}  // namespace

void effect_card_body(const EffectPageInputs& in, std::uint64_t slot_index, model::FxSlotData& slot) {
    // Filled by position: the order must match the fields of EffectPanelContext. The slot goes in
    // by reference, so the panels work on the caller's data.
    EffectPanelContext p{in.target,       slot_index,      slot,       in.tx,
                         in.sample_rate,  in.taps,         in.sidechain, in.pick_audio_file,
                         in.dialogs,      in.file_picks,   in.request_generated_ir, in.project_seed,
                         in.track_id,      in.transport};
    // Each built-in case returns, so what comes after the switch is reached only by slots without
    // a built-in kind or with one of the four kinds that break.
    if (const auto kind = devices::fx_chain_view::builtin_kind(slot)) {
        using K = model::FxKind;
        switch (*kind) {
            case K::Eq: return eq_panel(p);
            case K::Delay: return delay_panel(p);
            case K::Filter: return filter_panel(p);
            case K::Reverb: return reverb_panel(p);
            case K::Chorus: return chorus_panel(p);
            case K::Phaser: return phaser_panel(p);
            case K::Limiter: return limiter_panel(p);
            case K::Saturator: return saturator_panel(p);
            case K::Compressor: return compressor_panel(p);
            case K::Gate: return noise_gate_panel(p);
            case K::SequencedFx: return sequenced_fx_body(p);
            case K::ModalResonator: return resonator_panel(p);
            case K::GranularClouds: return clouds_panel(p);
            case K::TransientShaper: return transient_shaper_panel(p);
            case K::ConvolutionReverb: return conv_reverb_panel(p);
            case K::MultibandDynamics: return multiband_panel(p);
            // No stored name leads to the plug-in and script kinds: their slots name a path.
            case K::Clap:
            case K::Vst3:
            case K::Lv2:
            case K::Script: break;
        }
    }
    if (devices::fx_chain_view::is_script(slot)) return script_fx_panel(p);
    const std::string path = slot.plugin_path.value_or("");
    if (path.empty() || path.rfind("builtin://", 0) == 0) {
        ui::label("Unknown FX type");
        return;
    }
    const float z = ui::panel_zoom();
    ImGui::Dummy(ImVec2(0, 4 * z));
    const std::string file = std::filesystem::path(path).filename().string();
    // A path that ends in a separator has no file name; the whole path is shown then.
    ui::label_sized(file.empty() ? path : file, 10 * z, ui::rgb(0x9B, 0xA0, 0xAA));
    ImGui::Dummy(ImVec2(0, 8 * z));
    ImGui::PushStyleColor(ImGuiCol_Button, ui::rgb(0x26, 0x28, 0x2E));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::rgb(0xEB, 0xEB, 0xF0));
    ImGui::PushFont(ui::current_window().shared().fonts.font(13 * z));
    // The part after ## is not shown, but makes the button's id differ from slot to slot.
    const std::string show = ui::icons::text(ui::icons::gear) + " Show GUI##fxgui" + std::to_string(slot_index);
    const bool open = ImGui::Button(show.c_str(), ImVec2(120 * z, 28 * z));
    ImGui::PopFont();
    ImGui::PopStyleColor(2);
    // The log entry and the tooltip both refer to the last item, so they must directly follow the
    // button. Font and colours are popped first, so that the tooltip does not inherit them.
    ui::log_last_item(ui::icons::text(ui::icons::gear) + " Show GUI");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open plugin's native GUI window");
    if (open) (void)in.tx.try_send(commands::open_effect_editor_command(in.target, slot_index));
    ImGui::Dummy(ImVec2(0, 4 * z));
    // A lighter grey than the first one (#50555F, 2.2 to 2.6:1 on the panels), so that it reads at 4.5:1.
    ImGui::PushStyleColor(ImGuiCol_Text, ui::rgb(0x8A, 0x90, 0x9C));
    ImGui::PushFont(ui::current_window().shared().fonts.font(9 * z));
    const char* note = "External plugin (CLAP/VST3/LV2) \u2014 use native GUI for parameters";
    ImGui::TextWrapped("%s", note);
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ui::log_last_item(note);
}

}  // namespace plix::device_chain

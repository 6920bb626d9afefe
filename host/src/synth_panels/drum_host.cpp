#include "synth_panels/drum_host.hpp"

#include "synth_panels/drum_page.hpp"

#include "commands/areas/drum_synth.hpp"
#include "commands/command_channel.hpp"
#include "synth_panels/subtractive_frame.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>

#include <utility>

namespace plix::synth_panels::zirka_ui {

namespace {
MainPage installed_page = nullptr;
}  // namespace

void main_page(PageContext& ctx) {
    if (installed_page) installed_page(ctx);
    else editor_page(ctx);
}

MainPage install_main_page(MainPage page) { return std::exchange(installed_page, page); }

}  // namespace plix::synth_panels::zirka_ui

namespace plix::synth_panels {

namespace {

ImGuiID state_key(const Uuid& track) { return ui::memory_id(fmt::format("zirka_editor_state{}", track.to_string())); }

void send_pattern(commands::CommandSender& tx, const zirkan::Pattern& pattern, std::uint64_t track) {
    // The encoding is made here so that the audio thread only swaps it into the clip.
    (void)tx.try_send(commands::prepare_drum_pattern(pattern, track));
}

// The clip's pattern, when it holds one that decodes.
std::optional<zirkan::Pattern> clip_pattern(const model::Clip& clip) {
    if (!clip.zirka_pattern_bytes) return std::nullopt;
    auto decoded = zirkan::decode_pattern_channels(*clip.zirka_pattern_bytes);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

void store_into_clip(std::vector<model::Clip>* clips, std::optional<std::uint64_t> index,
                     const zirkan::Pattern& pattern) {
    if (clips && index && *index < clips->size())
        (*clips)[*index].zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
}

void follow_selection(ZirkaEditorState& state, ZirkaHostInputs& in, commands::CommandSender& tx,
                      std::uint64_t track) {
    const auto selected = in.selected_clip;
    auto& last = state.last_selected_clip;
    if (last && selected && *last == *selected) return;
    if (last) store_into_clip(in.clips, last, state.pattern);
    if (!last && !selected) return;
    last = selected;
    if (!selected || !in.clips || *selected >= in.clips->size()) return;
    if (auto pattern = clip_pattern((*in.clips)[*selected])) {
        state.pattern = std::move(*pattern);
        send_pattern(tx, state.pattern, track);
    }
}

void fill_macro_lists(ZirkaEditorState& state, const std::vector<model::MacroAssignment>* assignments) {
    if (!assignments) return;
    for (const auto& list : state.macro_lists)
        if (!list.empty()) return;
    for (const auto& a : *assignments) {
        if (a.channel >= zirkan::kChannelCount) continue;
        auto& list = state.macro_lists[a.channel];
        if (list.size() >= kZirkaMacrosPerChannel) continue;
        list.push_back({a.name, a.local_param_id, a.min, a.max, a.log_scale});
    }
}

}  // namespace

ZirkaEditorState* zirka_editor_state(const Uuid& track) {
    return ui::memory().get_persisted<ZirkaEditorState>(state_key(track));
}

void zirka_editor_host(InstrumentPanelArgs& args, ZirkaHostInputs& in) {
    ZirkaEditorState& state =
        ui::memory().persisted_or<ZirkaEditorState>(state_key(args.track_id), [] { return ZirkaEditorState::make_default(); });

    if (in.pending_pattern && *in.pending_pattern) {
        zirkan::Pattern pending = std::move(**in.pending_pattern);
        in.pending_pattern->reset();
        state = ZirkaEditorState::make_default();
        state.pattern = std::move(pending);
        send_pattern(args.command_tx, state.pattern, args.track);
        // The queued pattern becomes the selected clip's own, so that following the selection
        // below does not put the clip's old pattern back over it.
        store_into_clip(in.clips, in.selected_clip, state.pattern);
        state.last_selected_clip = in.selected_clip;
    }
    follow_selection(state, in, args.command_tx, args.track);
    fill_macro_lists(state, in.macro_assignments);

    if (state.exchange_params) std::swap(state.stored_params, args.overrides);

    const float z = args.detached ? args.zoom : 1.0f;
    if (ui::has_current_window()) args.zoom = zoom_after_keys(args.zoom, args.detached, ui::input());

    ImGui::BeginGroup();
    synth_panels::zirka_ui::PageContext page{z,
                               state,
                               args.command_tx,
                               args.track,
                               args.overrides,
                               zirka_palette[0],
                               args.detached,
                               args.zoom,
                               args.descriptors,
                               {zirka_palette[1], zirka_palette[2], zirka_palette[3], zirka_palette[4],
                                zirka_palette[5], zirka_palette[6]},
                               in.clips,
                               in.selected_clip,
                               in.macro_assignments,
                               args.file_dialogs,
                               args.file_picks,
                               args.track_id,
                               args.transport,
                               args.edits};
    synth_panels::zirka_ui::main_page(page);
    ImGui::EndGroup();

    if (state.exchange_params) std::swap(state.stored_params, args.overrides);
}

void zirka_editor_host(InstrumentPanelArgs& args) {
    ZirkaHostInputs none;
    zirka_editor_host(args, args.drum_host ? *args.drum_host : none);
}

}  // namespace plix::synth_panels

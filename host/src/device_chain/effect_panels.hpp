#pragma once
// The bodies of the effect cards, one entry point per built-in effect, and the script effect's.
// Each draws the effect's own controls into the card's body area; until an effect has its own
// panel, its body is the generic list of its values.

#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "commands/command_channel.hpp"
#include "devices/add_fx_menu.hpp"
#include "model/fx_slots.hpp"
#include "devices/fx/dispatch.hpp"
#include "ui/file_choice.hpp"
#include "ui/transport_snapshot.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plix::device_chain {

struct EffectPanelContext {
    devices::fx::FxTarget target;
    std::uint64_t slot = 0;
    model::FxSlotData& fx;
    commands::CommandSender& tx;
    float sample_rate = 48000.0f;
    // What the EQ, filter and multiband panels draw their spectra from, when the engine runs.
    const mixbus::SpectrumTapTable* taps = nullptr;
    // The sidechain sources, for track chains only.
    std::optional<devices::fx::SidechainSources> sidechain;
    // The chooser of an audio file (the convolution page's impulse response); none: cancelled.
    ui::FileChooser pick_audio_file;
    // The native dialogs and the window's one chooser (presets and scripts of the sequenced
    // effect); either none: every dialog cancels.
    app::FileDialogs* dialogs = nullptr;
    app::FilePicks* file_picks = nullptr;
    // Leaves the convolution page's request for a generated impulse response where the
    // sound-generation window reads it; none: the page's generate button is off.
    std::function<void(const devices::fx::FxTarget&, std::uint64_t slot)> request_generated_ir;
    // Where new MIDI rows of a sequenced effect draw from; the track's id on a track's chain.
    std::uint64_t project_seed = model::kDefaultRandomSeed;
    std::string track_id;
    ui::TransportSnapshot transport{};  // the playhead the sequenced effect's page follows
};

void eq_panel(EffectPanelContext& ctx);
void delay_panel(EffectPanelContext& ctx);
void filter_panel(EffectPanelContext& ctx);
void reverb_panel(EffectPanelContext& ctx);
void chorus_panel(EffectPanelContext& ctx);
void phaser_panel(EffectPanelContext& ctx);
void limiter_panel(EffectPanelContext& ctx);
void saturator_panel(EffectPanelContext& ctx);
void compressor_panel(EffectPanelContext& ctx);
void noise_gate_panel(EffectPanelContext& ctx);
void transient_shaper_panel(EffectPanelContext& ctx);
void resonator_panel(EffectPanelContext& ctx);
void clouds_panel(EffectPanelContext& ctx);
void conv_reverb_panel(EffectPanelContext& ctx);
void multiband_panel(EffectPanelContext& ctx);
void sequenced_fx_panel(EffectPanelContext& ctx);
void script_fx_panel(EffectPanelContext& ctx);

// What the pages of one chain's cards are opened with besides their slot.
struct EffectPageInputs {
    devices::fx::FxTarget target;
    commands::CommandSender& tx;
    float sample_rate = 48000.0f;
    const mixbus::SpectrumTapTable* taps = nullptr;
    std::optional<devices::fx::SidechainSources> sidechain;  // track chains only
    ui::FileChooser pick_audio_file;
    app::FileDialogs* dialogs = nullptr;
    app::FilePicks* file_picks = nullptr;
    std::function<void(const devices::fx::FxTarget&, std::uint64_t slot)> request_generated_ir;
    std::uint64_t project_seed = model::kDefaultRandomSeed;
    std::string track_id;  // track chains only
    ui::TransportSnapshot transport{};
};

// A card's body: the page of the slot's built-in effect or script, or for a plug-in its file
// name and the button that opens its own window.
void effect_card_body(const EffectPageInputs& in, std::uint64_t slot_index, model::FxSlotData& slot);

}  // namespace plix::device_chain

#pragma once
// The chemistry synthesizer's editor: a tool row with the window buttons, then a frame with a
// header of global controls (oscillator model, filter model, saturation curve, master level) and
// the reaction page below it, laid out with column widths computed here. The patch lives in the
// engine as one record; the panel edits it through the flat override map, which it seeds once
// from the engine's saved state.

#include "synth_panels/instrument_dispatch.hpp"
#include "model/alchemy.hpp"
#include "devices/param_owners.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>

namespace plix::synth_panels {

// Where the patch's fields live in the override map.
namespace alchemy_ids {
inline constexpr std::uint32_t master_gain = 10;
inline constexpr std::uint32_t reverb_mix_user = 11;
inline constexpr std::uint32_t osc_shape = 13;
inline constexpr std::uint32_t filter_model = 15;
inline constexpr std::uint32_t filter_curve = 16;
inline constexpr std::uint32_t reverb_damp = 37;
inline constexpr std::uint32_t matrix = 1000;        // + 2k target, + 2k + 1 amount
inline constexpr std::uint32_t ingredient = 4096;    // + i element number
inline constexpr std::uint32_t stoichiometry = 4352; // + i
inline constexpr std::uint32_t synced = 8176;        // 1 once the engine's patch was read
inline constexpr std::uint32_t weather_seed = 8177;
inline constexpr std::uint32_t ampoules = 8192;      // + 256 slot + offset
inline constexpr std::uint32_t ampoule_stride = 256;
inline constexpr std::size_t ampoule_slots = 9;
inline constexpr std::size_t ingredient_places = 6;
}  // namespace alchemy_ids

// Writes the whole block of ampoule slot `slot` (66 values); sends nothing.
void write_ampoule_params(std::map<std::uint32_t, float>& overrides, std::size_t slot,
                          const model::AlchemyAmpoule& ampoule);
// Copies a parsed patch into the map and sets the synchronised marker.
void seed_alchemy_overrides(std::map<std::uint32_t, float>& overrides, const model::AlchemyData& data);

struct ReactorColumns {
    float a = 0, gap = 0, b = 0, c = 0, f = 0, d = 0, e = 0;
};
// The reaction page's columns for `available` points at zoom z.
ReactorColumns reactor_column_widths(float available, float z);

// The oscillator model's name for a stored value: "Auto" for 0, "?" past the table.
const char* alchemy_osc_model_name(float value);
extern const std::array<const char*, 12> alchemy_filter_models;
extern const std::array<const char*, 8> alchemy_filter_curves;

// The state request of one track: asked at most once at a time, its answer polled every frame
// without waiting, so a stalled engine never holds up a frame. True once the map is seeded (or
// the answer could not be read, which also ends the requests).
bool poll_alchemy_state(devices::InstrumentParamContext& ctx);

void alchemy_reactor_toolbar(bool& detached, float& zoom);
// The "Osc" box's list; true when an entry was picked.
bool alchemy_osc_model_list(devices::InstrumentParamContext& ctx);

}  // namespace plix::synth_panels

namespace plix::synth_panels::alchemy {

struct ReactionPageContext {
    devices::InstrumentParamContext& ctx;
    synth_panels::ReactorColumns columns;
};

// The reaction page below the Reactor header: the six cards of `draw_reaction_page`, unless a
// test installed a page of its own with `install_reaction_page`.
void reaction_page(ReactionPageContext& page);
void draw_reaction_page(ReactionPageContext& page);

// The inset look of a section: shadows along the top and left edges, then a thin border.
void recessed_frame(ImDrawList* painter, ImVec2 min, ImVec2 max, float z);

using ReactionPage = void (*)(ReactionPageContext&);
ReactionPage install_reaction_page(ReactionPage page);

}  // namespace plix::synth_panels::alchemy

#include "device_chain/mod_overlay.hpp"

#include "ui/color.hpp"

#include <algorithm>
#include <cmath>

namespace plix::device_chain {

ImU32 modulator_colour(const model::LiveModulator& m) {
    static constexpr ImU32 by_kind[] = {
        IM_COL32(0x4c, 0xd9, 0x64, 255), IM_COL32(0x5a, 0x96, 0xff, 255), IM_COL32(0xff, 0xbe, 0x3c, 255),
        IM_COL32(0xb4, 0x64, 0xf0, 255), IM_COL32(0x3c, 0xb4, 0xff, 255), IM_COL32(0xff, 0x8c, 0x3c, 255),
        IM_COL32(0x8c, 0xdc, 0xbe, 255), IM_COL32(0x78, 0xc8, 0x50, 255), IM_COL32(0xe6, 0x64, 0xb4, 255),
        IM_COL32(0x50, 0xaa, 0xd2, 255), IM_COL32(0xf0, 0x78, 0xc8, 255), IM_COL32(0xa0, 0x8c, 0xff, 255),
        IM_COL32(0x64, 0xdc, 0xdc, 255), IM_COL32(0xff, 0x78, 0x5a, 255), IM_COL32(0xff, 0xc8, 0x3c, 255),
    };
    std::size_t k = static_cast<std::size_t>(m.source_kind);
    if (m.script_path || m.source_kind == model::ModSourceKind::Script) k = 14;
    return by_kind[std::min<std::size_t>(k, std::size(by_kind) - 1)];
}

void add_rack_overlay(widgets::ModOverlayMap& map, const std::vector<model::LiveModulator>& rack,
                      const commands::RackLocation& location, std::optional<std::uint64_t> return_filter,
                      const core::ModulatorValueTable* values) {
    const std::size_t row = core::display_rack(location.kind, location.index);
    using Kind = model::LiveModTarget::Kind;
    using Key = widgets::ModOverlayKey;
    for (std::size_t p = 0; p < rack.size(); ++p) {
        const auto& m = rack[p];
        if (!m.enabled) continue;
        std::uint32_t accent = 0;
        if (m.source_kind == model::ModSourceKind::Lfo && m.params.size() >= 10 && std::isfinite(m.params[9]))
            accent = static_cast<std::uint32_t>(std::clamp(m.params[9], 0.0f, 255.0f));
        const float live = values ? values->value(row, p) : 0.0f;
        for (const auto& r : m.routings) {
            if (!r.enabled) continue;
            const auto& t = r.target;
            std::optional<Key> key;
            switch (t.kind) {
                case Kind::SynthParam:
                case Kind::PluginParam: key = Key::synth(t.param_id); break;
                case Kind::FxParam:
                case Kind::MasterFxParam: key = Key::fx(t.slot_index, t.param_index); break;
                case Kind::ReturnFxParam:
                    if (return_filter && *return_filter == t.return_index)
                        key = Key::fx(t.slot_index, t.param_index);
                    break;
                case Kind::MidiFxParam: key = Key::midi_fx(t.slot_index, t.param_index); break;
                case Kind::ModulatorParam: key = Key::modulator(t.param_id, t.modulator_id); break;
                case Kind::TrackVolume:
                case Kind::TrackPan:
                case Kind::Other: break;
            }
            if (!key) continue;
            widgets::ModRouteView view;
            view.position = p;
            view.amount = r.amount;
            view.colour = modulator_colour(m);
            view.value = live;
            view.accent = accent;
            map.routes[*key].push_back(view);
        }
    }
}

}  // namespace plix::device_chain

/*
 * Turns a rack's modulators into drawing records, one per enabled routing of an enabled modulator
 * that drives a keyed parameter. The map is only added to, so several racks can be laid over one
 * another by calling in turn, and a parameter driven by several routings collects them in the
 * order they arrive.
 */
#include "device_chain/mod_overlay.hpp"

#include "devices/modulators/card.hpp"

#include <algorithm>
#include <cmath>

namespace plix::device_chain {

ImU32 modulator_colour(const model::LiveModulator& m) {
    return devices::modulators::kind_colour(m.script_path ? model::ModSourceKind::Script : m.source_kind);
}

void add_rack_overlay(devices::ModOverlayMap& map, const std::vector<model::LiveModulator>& rack,
                      const commands::RackLocation& location, std::optional<std::uint64_t> return_filter,
                      const core::ModulatorValueTable* values) {
    // The whole rack shares this row of the value table and a modulator's position picks the cell,
    // so disabled ones are skipped but still counted.
    const std::size_t row = core::display_rack(location.kind, location.index);
    using Kind = model::LiveModTarget::Kind;
    using Key = devices::ModOverlayKey;
    for (std::size_t p = 0; p < rack.size(); ++p) {
        const auto& m = rack[p];
        if (!m.enabled) continue;
        std::uint32_t accent = 0;
        // A NaN would pass through the clamp and make the integer conversion undefined, hence the
        // finite test; 300 becomes 255 and 12.7 becomes 12.
        if (m.source_kind == model::ModSourceKind::Lfo && m.params.size() >= 10 && std::isfinite(m.params[9]))
            accent = static_cast<std::uint32_t>(std::clamp(m.params[9], 0.0f, 255.0f));
        const float live = values ? values->output(row, p) : 0.0f;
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
            // No key means a volume, pan or other target, or an effect on a return bus that was
            // not asked for.
            if (!key) continue;
            devices::ModRouteView view;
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

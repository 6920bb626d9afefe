#pragma once
// An open project for a control or panel drawn alone: an effect's value reaches the engine only
// through the document, as in the window, so a test that reads the engine's commands needs one that
// holds the effect where the control names it.

#include "devices/param_owners.hpp"
#include "document/edit_inlet.hpp"
#include "document/edit_target.hpp"
#include "document/project_document.hpp"
#include "model/fx_slots.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <span>

namespace plix::devices::test {

class PanelDocument {
public:
    explicit PanelDocument(commands::CommandSender& tx) : tx_(tx) { hand_over(); }
    ~PanelDocument() { stop_handing_param_edits_to(&document); }
    PanelDocument(const PanelDocument&) = delete;
    PanelDocument& operator=(const PanelDocument&) = delete;

    // The controls' edits go to this document (the last one handed over takes them).
    void hand_over() {
        hand_param_edits_to(&document, document::EditInlet{document, [this] { return document::EditTarget{document, tx_}; }});
    }

    // The record's slot at `slot` of the chain `where` names (a track's or a return bus's by its
    // place, the master's), made with the tracks, buses and slots before it when missing. None for a
    // sequenced effect's row, which the grid holds.
    model::FxSlotData* slot_at(const FxSlotLocation& where, std::uint64_t slot) {
        using Tag = FxSlotLocation::Tag;
        auto& state = document.state;
        std::vector<model::FxSlotData>* chain = nullptr;
        switch (where.tag) {
            case Tag::Track:
                while (state.tracks.size() <= where.index) state.tracks.push_back(project::new_track_state());
                chain = &state.tracks[where.index].data.fx_slots;
                break;
            case Tag::ReturnBus:
                while (state.return_buses.size() <= where.index) state.return_buses.emplace_back();
                chain = &state.return_buses[where.index].fx;
                break;
            case Tag::Master: chain = &state.master_fx; break;
            default: return nullptr;
        }
        if (chain->size() <= slot) chain->resize(slot + 1);
        return &(*chain)[slot];
    }

    // The record holds a copy of `shown` at its place, its list filled with the effect's defaults
    // as the window's record is before a knob past the list is written. A sequenced effect's grid
    // stays out: its panel writes and tells the grid itself when no document holds it.
    void hold(const FxSlotLocation& where, std::uint64_t slot, const model::FxSlotData& shown,
              std::span<const nodes::ParamDescriptor> defaults) {
        model::FxSlotData* held = slot_at(where, slot);
        if (!held) return;
        *held = shown;
        held->sequenced_grid.reset();
        for (const auto& d : defaults) {
            if (held->values.size() <= d.index) held->values.resize(static_cast<std::size_t>(d.index) + 1, 0.0f);
            if (d.index >= shown.values.size()) held->values[d.index] = d.default_value;
        }
    }

    document::Document document;

private:
    commands::CommandSender& tx_;
};

}  // namespace plix::devices::test

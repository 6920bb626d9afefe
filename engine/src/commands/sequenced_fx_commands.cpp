#include "commands/sequenced_fx_commands.hpp"

#include "commands/engine_parts.hpp"
#include "commands/handler_support.hpp"
#include "mixbus/sequenced_rows.hpp"
#include "rt/garbage.hpp"

#include <algorithm>

namespace plix::commands {

namespace {

using model::SequencedFxRowData;

mixbus::EffectChain* chain_of(EngineContext& ctx, const EffectChainTarget& t) {
    auto* bus = full_mix_bus(ctx);
    if (!bus) return nullptr;
    switch (t.kind) {
        case EffectChainTarget::Kind::Track: return t.index < bus->track_fx_chains.size() ? &bus->track_fx_chains[t.index] : nullptr;
        case EffectChainTarget::Kind::ReturnBus:
            return t.index < bus->return_buses.size() ? &bus->return_buses[t.index].chain : nullptr;
        case EffectChainTarget::Kind::Master: return &bus->master_chain;
    }
    return nullptr;
}

SequencedFxEditor* editor_of(EngineContext& ctx, const EffectChainTarget& t, uint64_t slot) {
    auto* chain = chain_of(ctx, t);
    if (!chain || slot >= chain->effects.size() || !chain->effects[slot]) return nullptr;
    return chain->effects[slot]->as<SequencedFxEditor>();
}

SequencedFxRowData* row_of(SequencedFxEditor* ed, uint64_t row) {
    if (!ed) return nullptr;
    auto& rows = ed->grid().rows;
    return row < rows.size() ? &rows[row] : nullptr;
}

// The track's MIDI grid for the slot, when it exists.
mixbus::SequencedMidiFx* midi_grid(EngineContext& ctx, uint64_t track, uint64_t slot) {
    auto* bus = full_mix_bus(ctx);
    if (!bus || track >= bus->sequenced_midi_fx.size()) return nullptr;
    auto& grids = bus->sequenced_midi_fx[track];
    return slot < grids.size() && grids[slot].id >= 0 ? &grids[slot] : nullptr;
}
mixbus::SequencedMidiFx* midi_grid(EngineContext& ctx, const EffectChainTarget& t, uint64_t slot) {
    return t.kind == EffectChainTarget::Kind::Track ? midi_grid(ctx, t.index, slot) : nullptr;
}
mixbus::SequencedMidiRow* midi_row(mixbus::SequencedMidiFx* g, uint64_t row) {
    return g && row < g->rows.size() ? &g->rows[row] : nullptr;
}

// A full list moves into the sender's storage (`room`, empty), whose old storage then leaves with
// the message; false when the list is full and the sender gave no room.
template <class T>
bool make_room(std::vector<T>& list, std::vector<T>& room) {
    if (list.size() < list.capacity()) return true;
    if (room.capacity() <= list.size()) return false;
    for (auto& x : list) room.push_back(std::move(x));
    list.swap(room);
    return true;
}

uint64_t limit_steps(uint64_t count) { return std::clamp<uint64_t>(count, 1, max_sequenced_steps); }
double limit_length(double beats) {
    if (!(beats >= 0.0625)) return 0.0625;  // also a NaN
    return std::min(beats, 4.0);
}

// The value lists of the steps cut off move into `cut_out` (room made by the sender), so that
// the cut frees nothing here.
void resize_cells(SequencedFxRowData& row, uint64_t count, std::vector<std::vector<float>>& cut_out) {
    for (uint64_t s = count; s < row.grid.size(); ++s) {
        auto& params = row.grid[s].params;
        if (params && params->capacity() > 0 && cut_out.size() < cut_out.capacity()) {
            cut_out.push_back(std::move(*params));
            params.reset();
        }
    }
    row.grid.resize(count);
}
void resize_flags(mixbus::SequencedMidiRow& row, uint64_t count) { row.grid.resize(count, 0); }

template <class Seq>
void rotate_steps(Seq& steps, int32_t direction) {
    if (steps.size() < 2) return;
    if (direction >= 1) std::rotate(steps.rbegin(), steps.rbegin() + 1, steps.rend());
    else std::rotate(steps.begin(), steps.begin() + 1, steps.end());
}

bool draw(EngineContext& ctx, float density) { return density > ctx.rng.next_f32(); }

void randomize_cells(EngineContext& ctx, SequencedFxRowData& row, float density) {
    for (auto& cell : row.grid) cell.active = draw(ctx, density);
}
void randomize_flags(EngineContext& ctx, mixbus::SequencedMidiRow& row, float density) {
    for (auto& f : row.grid) f = draw(ctx, density) ? 1 : 0;
}

void set_row_step_count(SequencedFxRowData& row, uint64_t count, uint64_t grid_steps,
                        std::vector<std::vector<float>>& cut_out) {
    row.row_step_count = std::min(count, max_sequenced_steps);
    resize_cells(row, count == 0 ? grid_steps : row.row_step_count, cut_out);
}
void set_midi_row_step_count(mixbus::SequencedMidiFx& g, mixbus::SequencedMidiRow& row, uint64_t count) {
    row.row_step_count = std::min(count, max_sequenced_steps);
    resize_flags(row, count == 0 ? g.step_count : row.row_step_count);
}

void set_midi_step_count(mixbus::SequencedMidiFx& g, uint64_t count) {
    g.step_count = limit_steps(count);
    for (auto& r : g.rows)
        if (r.row_step_count == 0) resize_flags(r, g.step_count);
}

}  // namespace

// ---- audio rows ----

cmd::AddSequencedFxRow prepare_add_sequenced_fx_row(EffectChainTarget target, std::string effect_name,
                                                    std::vector<float> values, uint64_t slot,
                                                    nodes::EffectNodePtr effect) {
    cmd::AddSequencedFxRow c{target, effect_name, values, slot, std::move(effect), std::nullopt, {}, {}};
    SequencedFxRowData row;
    row.fx_type_str = std::move(effect_name);
    row.base_values = std::move(values);
    // Room for the longest grid, so that neither the grid's step count nor the row's own grows
    // it on the audio thread.
    row.grid.reserve(max_sequenced_steps);
    c.row = std::move(row);
    c.row_room.reserve(max_sequenced_steps);
    c.effect_room.reserve(max_sequenced_steps);
    return c;
}

void handle(EngineContext& ctx, cmd::AddSequencedFxRow& c) {
    auto* ed = editor_of(ctx, c.target, c.slot);
    if (!ed || !c.effect || ed->grid().rows.size() >= max_sequenced_steps) return;
    auto& grid = ed->grid();
    auto& effects = ed->row_effects();
    if (c.row) {
        if (!make_room(grid.rows, c.row_room) || !make_room(effects, c.effect_room)) return;
        c.row->grid.resize(grid.step_count);
        grid.rows.push_back(std::move(*c.row));
        effects.push_back(std::move(c.effect));
        return;
    }
    SequencedFxRowData row;
    exchange_into(row.fx_type_str, c.effect_name);
    exchange_into(row.base_values, c.values);
    row.grid.resize(grid.step_count);
    grid.rows.push_back(std::move(row));
    effects.push_back(std::move(c.effect));
}

void handle(EngineContext& ctx, cmd::RemoveSequencedFxRow& c) {
    auto* ed = editor_of(ctx, c.target, c.slot);
    if (!row_of(ed, c.row)) return;
    // The row leaves with the message: turned to the end of the list and moved out, so that its
    // cells and values are freed where the message is, not here.
    auto& rows = ed->grid().rows;
    std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(c.row), rows.begin() + static_cast<std::ptrdiff_t>(c.row) + 1,
                rows.end());
    c.row_out = std::move(rows.back());
    rows.pop_back();
    auto& fx = ed->row_effects();
    if (c.row < fx.size()) {
        // The row's effect (its delay lines, its convolution) is destroyed on the collector.
        nodes::EffectNodePtr gone = std::move(fx[c.row]);
        fx.erase(fx.begin() + static_cast<std::ptrdiff_t>(c.row));
        retire_effect(ctx, std::move(gone));
    }
}

void handle(EngineContext& ctx, cmd::SetSequencedFxCellActive& c) {
    auto* row = row_of(editor_of(ctx, c.target, c.slot), c.row);
    if (row && c.step < row->grid.size()) row->grid[c.step].active = c.active;
}

void handle(EngineContext& ctx, cmd::SetSequencedFxStepCount& c) {
    if (auto* ed = editor_of(ctx, c.target, c.slot)) {
        auto& grid = ed->grid();
        grid.step_count = limit_steps(c.count);
        for (auto& r : grid.rows)
            if (r.row_step_count == 0) resize_cells(r, grid.step_count, c.cut_out);
        if (auto* g = midi_grid(ctx, c.target, c.slot)) set_midi_step_count(*g, c.count);
    }
}

void handle(EngineContext& ctx, cmd::SetSequencedFxStepLength& c) {
    if (auto* ed = editor_of(ctx, c.target, c.slot)) {
        ed->grid().step_length_beats = limit_length(c.beats);
        if (auto* g = midi_grid(ctx, c.target, c.slot)) g->step_length_beats = limit_length(c.beats);
    }
}

void handle(EngineContext& ctx, cmd::SetSequencedFxRowBaseValue& c) {
    auto* ed = editor_of(ctx, c.target, c.slot);
    auto* row = row_of(ed, c.row);
    if (!row) return;
    if (c.param < row->base_values.size()) row->base_values[c.param] = c.value;
    auto& fx = ed->row_effects();
    if (c.row < fx.size() && fx[c.row]) {
        // The row's whole list goes in as a loaded state would take it, flag first, then value by
        // value: building that state here would allocate on the audio thread at every knob step.
        fx[c.row]->set_bypassed(row->bypass);
        for (std::size_t i = 0; i < row->base_values.size(); ++i) fx[c.row]->set_value(i, row->base_values[i]);
    }
}

// Rows are numbered within their kind: audio row r and MIDI row r are different rows, so a row's
// step count, mute and solo stay with the audio row; the MIDI rows have commands of their own.
void handle(EngineContext& ctx, cmd::SetSequencedFxRowStepCount& c) {
    auto* ed = editor_of(ctx, c.target, c.slot);
    auto* row = row_of(ed, c.row);
    if (!row) return;
    set_row_step_count(*row, c.count, ed->grid().step_count, c.cut_out);
}

void handle(EngineContext& ctx, cmd::SetSequencedFxRowMute& c) {
    if (auto* row = row_of(editor_of(ctx, c.target, c.slot), c.row)) row->mute = c.mute;
}

void handle(EngineContext& ctx, cmd::SetSequencedFxRowSolo& c) {
    if (auto* row = row_of(editor_of(ctx, c.target, c.slot), c.row)) row->solo = c.solo;
}

void handle(EngineContext& ctx, cmd::RotateSequencedFxRow& c) {
    if (auto* row = row_of(editor_of(ctx, c.target, c.slot), c.row)) rotate_steps(row->grid, c.direction);
}

void handle(EngineContext& ctx, cmd::RandomizeSequencedFxRow& c) {
    if (auto* row = row_of(editor_of(ctx, c.target, c.slot), c.row)) randomize_cells(ctx, *row, c.density);
}

void handle(EngineContext& ctx, cmd::RandomizeSequencedFxGrid& c) {
    auto* ed = editor_of(ctx, c.target, c.slot);
    if (!ed) return;
    for (auto& r : ed->grid().rows) randomize_cells(ctx, r, c.density);
    if (auto* g = midi_grid(ctx, c.target, c.slot))
        for (auto& r : g->rows) randomize_flags(ctx, r, c.density);
}

void handle(EngineContext& ctx, cmd::SetSequencedFxRowValues& c) {
    auto* ed = editor_of(ctx, c.target, c.slot);
    auto* row = row_of(ed, c.row);
    if (!row) return;
    auto& fx = ed->row_effects();
    if (c.row < fx.size() && fx[c.row]) {
        c.state.bypassed = row->bypass;
        fx[c.row]->load_state(c.state);
    }
    // The row keeps the sender's list; its old one leaves with the message.
    exchange_into(row->base_values, c.state.values);
}

void handle(EngineContext& ctx, cmd::SetSequencedFxRowBypass& c) {
    if (auto* row = row_of(editor_of(ctx, c.target, c.slot), c.row)) row->bypass = c.bypass;
}

void handle(EngineContext& ctx, cmd::SetSequencedFxCellParams& c) {
    auto* row = row_of(editor_of(ctx, c.target, c.slot), c.row);
    if (row && c.step < row->grid.size()) exchange_into(row->grid[c.step].params, c.params);
}

// ---- MIDI rows ----

cmd::AddSequencedMidiFxRow prepare_add_sequenced_midi_fx_row(std::vector<float> values, model::MidiFxType fx_type,
                                                             uint64_t track, uint64_t slot, nodes::MidiEffectPtr effect) {
    cmd::AddSequencedMidiFxRow c{{}, std::move(fx_type), track, slot, std::move(effect), std::nullopt, {}, {}};
    mixbus::SequencedMidiRow row;
    row.base_values = std::move(values);
    // Room for the longest grid, so that neither the grid's step count nor the row's own grows
    // it on the audio thread.
    row.grid.reserve(max_sequenced_steps);
    c.row = std::move(row);
    c.row_room.reserve(max_sequenced_midi_rows);
    // The slot's grid and those before it, each with its event lists' room, for a track whose
    // list of grids is shorter than that.
    if (slot < max_sequenced_midi_slots) c.grid_room.resize(slot + 1);
    return c;
}

void handle(EngineContext& ctx, cmd::AddSequencedMidiFxRow& c) {
    auto* bus = full_mix_bus(ctx);
    if (!bus || !c.effect || c.track >= core::max_command_tracks || c.slot >= max_sequenced_midi_slots) return;
    if (bus->sequenced_midi_fx.size() <= c.track) bus->sequenced_midi_fx.resize(c.track + 1);
    auto& grids = bus->sequenced_midi_fx[c.track];
    if (grids.size() <= c.slot) {
        if (c.grid_room.size() > c.slot) {
            // The grids there are change places with the sender's fresh ones, and the fresh list
            // moves in: what leaves with the message is the old list's storage and fresh grids.
            for (std::size_t i = 0; i < grids.size(); ++i) std::swap(grids[i], c.grid_room[i]);
            grids.swap(c.grid_room);
        } else {
            grids.resize(c.slot + 1);
        }
    }
    auto& g = grids[c.slot];
    if (g.id < 0) {
        g.id = static_cast<int64_t>(c.slot);
        g.step_count = 16;
        g.step_length_beats = 0.25;
        // A new MIDI grid runs on the slot's grid: its step count and length were set before
        // the first MIDI row existed.
        if (auto* ed = editor_of(ctx, EffectChainTarget{EffectChainTarget::Kind::Track, c.track}, c.slot)) {
            g.step_count = limit_steps(ed->grid().step_count);
            g.step_length_beats = limit_length(ed->grid().step_length_beats);
        }
    }
    if (g.rows.size() >= max_sequenced_midi_rows) return;
    if (c.row) {
        if (!make_room(g.rows, c.row_room)) return;
        mixbus::SequencedMidiRow& row = *c.row;
        if (!row.base_values.empty()) c.effect->set_params(row.base_values);
        row.grid.assign(g.step_count, 0);
        row.effect = std::move(c.effect);
        g.rows.push_back(std::move(row));
        return;
    }
    if (!c.values.empty()) c.effect->set_params(c.values);
    mixbus::SequencedMidiRow row;
    exchange_into(row.base_values, c.values);
    row.grid.assign(g.step_count, 0);
    row.effect = std::move(c.effect);
    g.rows.push_back(std::move(row));
}

void handle(EngineContext& ctx, cmd::RemoveSequencedMidiRow& c) {
    auto* g = midi_grid(ctx, c.track, c.slot);
    // The row leaves with the message, its effect through the collector.
    if (!g || !mixbus::remove_midi_row(*g, c.row, c.row_out)) return;
    rt::retire(ctx.links.gc_tx, std::move(c.row_out.effect));
}

void handle(EngineContext& ctx, cmd::SetSequencedMidiStepActive& c) {
    auto* r = midi_row(midi_grid(ctx, c.track, c.slot), c.row);
    if (r && c.step < r->grid.size()) r->grid[c.step] = c.active ? 1 : 0;
}

void handle(EngineContext& ctx, cmd::SetSequencedMidiRowParam& c) {
    auto* r = midi_row(midi_grid(ctx, c.track, c.slot), c.row);
    if (!r || c.param >= r->base_values.size()) return;
    r->base_values[c.param] = c.value;
    if (r->effect) r->effect->set_params(r->base_values);
}

void handle(EngineContext& ctx, cmd::SetSequencedMidiRowStepCount& c) {
    auto* g = midi_grid(ctx, c.track, c.slot);
    if (auto* r = midi_row(g, c.row)) set_midi_row_step_count(*g, *r, c.count);
}

void handle(EngineContext& ctx, cmd::SetSequencedMidiRowMute& c) {
    if (auto* r = midi_row(midi_grid(ctx, c.track, c.slot), c.row)) r->mute = c.mute;
}

void handle(EngineContext& ctx, cmd::SetSequencedMidiRowSolo& c) {
    if (auto* r = midi_row(midi_grid(ctx, c.track, c.slot), c.row)) r->solo = c.solo;
}

void handle(EngineContext& ctx, cmd::RotateSequencedMidiRow& c) {
    if (auto* r = midi_row(midi_grid(ctx, c.track, c.slot), c.row)) rotate_steps(r->grid, c.direction);
}

void handle(EngineContext& ctx, cmd::RandomizeSequencedMidiRow& c) {
    if (auto* r = midi_row(midi_grid(ctx, c.track, c.slot), c.row)) randomize_flags(ctx, *r, c.density);
}

void handle(EngineContext& ctx, cmd::RandomizeSequencedMidiGrid& c) {
    if (auto* g = midi_grid(ctx, c.track, c.slot))
        for (auto& r : g->rows) randomize_flags(ctx, r, c.density);
}

void handle(EngineContext& ctx, cmd::SetSequencedMidiRowValues& c) {
    auto* r = midi_row(midi_grid(ctx, c.track, c.slot), c.row);
    if (!r) return;
    exchange_into(r->base_values, c.values);
    if (r->effect) r->effect->set_params(r->base_values);
}

void handle(EngineContext& ctx, cmd::SetSequencedMidiRowBypass& c) {
    if (auto* r = midi_row(midi_grid(ctx, c.track, c.slot), c.row)) r->bypass = c.bypass;
}

}  // namespace plix::commands

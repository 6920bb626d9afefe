#include "document/sequenced_grid_sends.hpp"

#include "builtin_fx/factory.hpp"
#include "builtin_fx/sequenced_fx.hpp"
#include "commands/areas/sequenced_fx.hpp"
#include "commands/engine_command.hpp"
#include "midi_fx/chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace plix::document {

namespace {

namespace cmd = commands::cmd;
using Grid = model::SequencedFxGridData;
using Row = model::SequencedFxRowData;
using Cells = std::vector<model::SequencedFxCellData>;

// Commands address a row by its place among the rows of its own kind.
std::uint64_t kind_index(const Grid& g, std::size_t r) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < r; ++i) n += g.rows[i].is_midi() == g.rows[r].is_midi() ? 1 : 0;
    return n;
}

// The same effect at the same place: what else differs is sent to the row the engine holds.
bool same_row(const Row& a, const Row& b) {
    return a.is_midi() == b.is_midi() && a.fx_type_str == b.fx_type_str && a.midi_fx_type == b.midi_fx_type;
}

// A row's MIDI effect: its own type, else the kind its name gives (a script's row, which holds no
// file, or an unknown name plays as the arpeggiator).
model::MidiFxType midi_type_of(const Row& row) {
    if (row.midi_fx_type) return *row.midi_fx_type;
    using K = model::MidiFxKind;
    const auto kind = model::MidiFxType::from_variant_name(row.fx_type_str);
    return model::MidiFxType::of(kind && *kind != K::Script ? *kind : K::Arpeggiator);
}

bool same_value(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// One row's commands, by kind.
struct RowSender {
    const GridPlace& at;
    const Grid& g;
    std::size_t r;
    commands::CommandSender& tx;

    bool midi() const { return g.rows[r].is_midi(); }
    std::uint64_t k() const { return kind_index(g, r); }
    template <class C>
    void send(C c) const {
        // A command that cannot be sent is dropped; the record keeps the change.
        (void)tx.try_send(std::move(c));
    }
    void cell(std::uint64_t step, bool on) const {
        if (midi()) send(cmd::SetSequencedMidiStepActive{at.chain.index, at.slot, k(), step, on});
        else send(cmd::SetSequencedFxCellActive{at.chain, at.slot, k(), step, on});
    }
    void step_count(std::uint64_t n) const {
        if (midi()) send(cmd::SetSequencedMidiRowStepCount{at.chain.index, at.slot, k(), n});
        else send(cmd::SetSequencedFxRowStepCount{at.chain, at.slot, k(), n});
    }
    void mute(bool on) const {
        if (midi()) send(cmd::SetSequencedMidiRowMute{at.chain.index, at.slot, k(), on});
        else send(cmd::SetSequencedFxRowMute{at.chain, at.slot, k(), on});
    }
    void solo(bool on) const {
        if (midi()) send(cmd::SetSequencedMidiRowSolo{at.chain.index, at.slot, k(), on});
        else send(cmd::SetSequencedFxRowSolo{at.chain, at.slot, k(), on});
    }
    void rotate(int dir) const {
        if (midi()) send(cmd::RotateSequencedMidiRow{at.chain.index, at.slot, k(), dir});
        else send(cmd::RotateSequencedFxRow{at.chain, at.slot, k(), dir});
    }
    void bypass(bool on) const {
        if (midi()) send(cmd::SetSequencedMidiRowBypass{at.chain.index, at.slot, k(), on});
        else send(cmd::SetSequencedFxRowBypass{at.chain, at.slot, k(), on});
    }
    // A step's own values: audio rows only, the MIDI grid keeps none.
    void cell_params(std::uint64_t step, const std::optional<std::vector<float>>& params) const {
        if (!midi()) send(cmd::SetSequencedFxCellParams{at.chain, at.slot, k(), step, params});
    }
    void value(std::uint64_t p, float v) const {
        if (midi()) send(cmd::SetSequencedMidiRowParam{at.chain.index, at.slot, k(), p, v});
        else send(row_value_command(at.chain, at.slot, k(), p, v));
    }
    void values() const {
        const auto& row = g.rows[r];
        if (midi()) {
            send(cmd::SetSequencedMidiRowValues{at.chain.index, at.slot, k(), row.base_values});
            return;
        }
        nodes::EffectState state;
        state.values = row.base_values;
        send(row_values_command(at.chain, at.slot, k(), std::move(state)));
    }
    void remove() const {
        if (midi()) send(cmd::RemoveSequencedMidiRow{at.chain.index, at.slot, k()});
        else send(cmd::RemoveSequencedFxRow{at.chain, at.slot, k()});
    }
    // The row as it stands, made anew in the engine: the effect is built here.
    void add() const {
        const auto& row = g.rows[r];
        if (row.is_midi()) {
            const auto type = midi_type_of(row);
            auto effect = midi_fx::create(type);
            // Seeded as a project's load seeds the row, so it draws the same before and after a save.
            if (effect) effect->seed_random(midi_fx::sequenced_row_seed(at.project_seed, at.track_id, at.slot, k()));
            send(commands::prepare_add_sequenced_midi_fx_row(row.base_values, type, at.chain.index, at.slot, std::move(effect)));
            return;
        }
        auto effect = builtin_fx::create(builtin_fx::sequenced_row_kind(row.fx_type_str), at.sample_rate);
        if (effect) {
            nodes::EffectState st;
            st.fx_type = builtin_fx::sequenced_row_kind(row.fx_type_str);
            st.values = row.base_values;
            effect->load_state(st);
        }
        send(commands::prepare_add_sequenced_fx_row(at.chain, row.fx_type_str, row.base_values, at.slot, std::move(effect)));
    }
    // A row made anew: its own step count first (its cells may lie beyond the grid's), then the
    // cells and step values it holds and its flags; `whole` sends the flags and count even where
    // they are a new row's.
    void fill(bool whole) const {
        const auto& row = g.rows[r];
        if (whole || row.row_step_count != 0) step_count(row.row_step_count);
        for (std::size_t i = 0; i < row.grid.size(); ++i) {
            if (row.grid[i].active) cell(i, true);
            if (row.grid[i].params) cell_params(i, row.grid[i].params);
        }
        if (whole || row.bypass) bypass(row.bypass);
        if (whole || row.mute) mute(row.mute);
        if (whole || row.solo) solo(row.solo);
    }
};

Cells turned(Cells cells, int direction) {
    if (cells.size() < 2) return cells;
    if (direction < 0) std::rotate(cells.begin(), cells.begin() + 1, cells.end());
    else std::rotate(cells.rbegin(), cells.rbegin() + 1, cells.rend());
    return cells;
}

// What changed of a row that stays, `was` as the engine holds it.
void send_row_change(const RowSender& s, const Row& was, bool redrawn) {
    const Row& now = s.g.rows[s.r];
    if (now.row_step_count != was.row_step_count) s.step_count(now.row_step_count);
    // A turn by one step is one command, as the engine turns the row itself.
    int turn = 0;
    if (now.row_step_count == was.row_step_count && now.grid.size() >= 2 && now.grid != was.grid &&
        now.grid.size() == was.grid.size())
        for (int dir : {-1, +1})
            if (turned(was.grid, dir) == now.grid) turn = dir;
    if (turn != 0 && !redrawn) {
        s.rotate(turn);
    } else {
        // Cells past the row's steps are cut off by the engine's own count.
        for (std::size_t i = 0; i < now.grid.size(); ++i) {
            const bool on = now.grid[i].active;
            const bool had = i < was.grid.size() && was.grid[i].active;
            if (on != had || (redrawn && now.grid != was.grid)) s.cell(i, on);
            const auto none = std::optional<std::vector<float>>{};
            const auto& had_params = i < was.grid.size() ? was.grid[i].params : none;
            if (now.grid[i].params != had_params) s.cell_params(i, now.grid[i].params);
        }
    }
    if (now.base_values.size() > was.base_values.size()) {
        // The engine sets a single value only within the list it holds.
        s.values();
    } else if (now.base_values != was.base_values) {
        for (std::size_t p = 0; p < now.base_values.size(); ++p)
            if (!same_value(now.base_values[p], was.base_values[p])) s.value(p, now.base_values[p]);
    }
    if (now.bypass != was.bypass) s.bypass(now.bypass);
    if (now.mute != was.mute) s.mute(now.mute);
    if (now.solo != was.solo) s.solo(now.solo);
}

}  // namespace

commands::EngineCommand row_value_command(commands::EffectChainTarget chain, std::uint64_t slot, std::uint64_t row,
                                          std::uint64_t param, float value) {
    return cmd::SetSequencedFxRowBaseValue{chain, slot, row, param, value};
}

commands::EngineCommand row_values_command(commands::EffectChainTarget chain, std::uint64_t slot, std::uint64_t row,
                                           nodes::EffectState values) {
    return cmd::SetSequencedFxRowValues{chain, slot, row, std::move(values)};
}

void send_grid_change(const GridPlace& place, const Grid& was, const Grid& now, commands::CommandSender& tx, bool redrawn) {
    if (was == now) return;
    // The rows that stay: those before the first that differs in its effect.
    std::size_t kept = 0;
    while (kept < was.rows.size() && kept < now.rows.size() && same_row(was.rows[kept], now.rows[kept])) ++kept;
    // One row taken out with the others in their places: that row alone goes.
    std::optional<std::size_t> removed;
    if (now.rows.size() + 1 == was.rows.size()) {
        bool rest = true;
        for (std::size_t r = kept; r < now.rows.size(); ++r) rest = rest && same_row(was.rows[r + 1], now.rows[r]);
        if (rest) removed = kept;
    }
    const bool appended = kept == was.rows.size();
    const bool rebuilt = !removed && !appended;
    if (removed) {
        RowSender{place, was, *removed, tx}.remove();
    } else if (rebuilt) {
        for (std::size_t r = was.rows.size(); r-- > kept;) RowSender{place, was, r, tx}.remove();
    }
    if (now.step_count != was.step_count)
        (void)tx.try_send(cmd::SetSequencedFxStepCount{place.chain, place.slot, now.step_count});
    if (now.step_length_beats != was.step_length_beats)
        (void)tx.try_send(cmd::SetSequencedFxStepLength{place.chain, place.slot, now.step_length_beats});
    // The rows that stay, the engine's as `was` held them (one removed: the later ones moved up).
    for (std::size_t r = 0; r < now.rows.size(); ++r) {
        const bool stays = r < kept || (removed && r >= *removed);
        if (!stays) continue;
        const std::size_t from = removed && r >= *removed ? r + 1 : r;
        send_row_change(RowSender{place, now, r, tx}, was.rows[from], redrawn);
    }
    if (removed) return;
    for (std::size_t r = kept; r < now.rows.size(); ++r) {
        const RowSender s{place, now, r, tx};
        s.add();
        s.fill(rebuilt);
    }
}

}  // namespace plix::document
